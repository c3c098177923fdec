// Filter-group files (.tn3fg): JSON text with "formatVersion" 1 and "groups", one object per
// group with "name" and "rules" (rule objects as in session files). Ids and the datasets'
// switches are not stored: imported groups get new ids and start off everywhere.
//
// A file is hostile input: it is refused whole above 16 MiB, with a key given twice in one
// object, with a "formatVersion" above 1 (a newer format), with more than 1000 groups, 1000
// rules or 2000 polygon vertices in all, and for any rule that the rule reading
// (core/FilterRuleJson.h) refuses (a made-up type, bound, vertex or polygon scale mode, a
// switch or feature name of another type, a polygon above its vertex limit). Values whose
// default changes no event's fate take their defaults, and imported rules carry no
// propagation id.
#pragma once

#include "filters/FilterGroup.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <string>
#include <unordered_set>
#include <vector>

namespace Tervane3 {

// The format written; a file of a higher one is refused.
constexpr int kFilterGroupFileVersion = 1;
constexpr qint64 kMaxFilterGroupFileBytes = 16 * 1024 * 1024;
constexpr int kMaxFilterGroupsInFile = 1000;
// Each rule becomes a row of widgets in the filter panel.
constexpr int kMaxFilterRulesInFile = 1000;
// Polygon vertices of all rules together: every plot update tests each event against the
// polygons, and at this bound even outlines of sharp spikes (the crossing test's worst case)
// keep the filter of a million events well under a second. Far more than people draw.
constexpr int kMaxPolygonVerticesInFile = 2000;

// The document of these groups, in this order, as indented UTF-8 JSON.
QByteArray filterGroupsDocument(const std::vector<const FilterGroup*>& groups);

struct FilterGroupFileContents
{
    // Empty when the file was read; else the text to show (the file is refused whole, and
    // `groups` is empty).
    QString error;
    // In file order, ids -1; an empty or missing name is "Imported group"; the rules
    // without propagation ids. A "groups" that is not a list, a group that is not an
    // object and "rules" that is not a list refuse the file, naming the place.
    std::vector<FilterGroup> groups;
    // Each present value of another type or out of range that was read as its default (a
    // group's name; a rule's values that decide no event's fate, core/FilterRuleJson.h),
    // named with what was taken, for the import's report.
    QStringList notes;
};
FilterGroupFileContents readFilterGroupsDocument(const QByteArray& bytes);

// A name as a message quotes it: longer ones cut after 60 characters with "...".
QString quotedName(const QString& name);
// Where a refused rule sits and why, as the messages of filter-group files and sessions say
// it: "rule 3: <reason>", and "Filter group 2 (\"Gates\"), rule 3: <reason>" (the group by
// its position, counted from 1, and its quoted name).
QString refusedRuleText(int ruleNumber, const QString& reason);
QString refusedGroupRuleText(int groupNumber, const QString& groupName, int ruleNumber, const QString& reason);

// A JSON value's type as a refusal names it: "a number", "an array", "null".
QString jsonTypeName(const QJsonValue& value);

// One filter-group record ("name" and "rules"), read as every file that holds one reads it: a
// filter-group file's "groups" and a session's "filterGroups". `path` names the record in
// refusals ("groups[2]"), `number` (from 1) and its name in the rules' ones. Refused (false,
// `problem` says where and why): a record that is not an object, "rules" that is not a list,
// a rule that is not an object or that the rule reading refuses. A missing name gives
// `fallbackName`, one of another type too, named in `notes` (when given); the rules lose
// their propagation ids (named as well). Other keys are not read.
bool filterGroupRecordFromJson(const QJsonValue& record, const QString& path, int number, const QString& fallbackName,
                               FilterGroup& group, QString& problem, QStringList* notes);

// The first of base, "base (2)", "base (3)", ... that `taken` does not hold (exact,
// case-sensitive); added to `taken`.
std::string freeGroupName(const std::string& base, std::unordered_set<std::string>& taken);

} // namespace Tervane3
