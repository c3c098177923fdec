// Filter-group files.
#include "filters/FilterGroupFile.h"

#include "app/SavedStateReader.h"
#include "core/FilterRuleJson.h"
#include "core/RepeatedJsonKey.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Tervane3 {

// Names of 60 characters or fewer come back unchanged. A 75-character name becomes its first 60
// characters plus "...", 63 in all. QString::size counts UTF-16 code units, not visible
// characters.
QString quotedName(const QString& name)
{
    constexpr int kLongest = 60;
    return name.size() <= kLongest ? name : name.left(kLongest) + QStringLiteral("...");
}

QString refusedRuleText(int ruleNumber, const QString& reason)
{
    return QStringLiteral("rule %1: %2").arg(ruleNumber).arg(reason);
}

QString refusedGroupRuleText(int groupNumber, const QString& groupName, int ruleNumber, const QString& reason)
{
    // The multi-argument arg fills all three places in one pass, so a "%1" inside a group name or
    // a reason is kept as text and never treated as a placeholder.
    return QStringLiteral("Filter group %1 (\"%2\"), %3")
        .arg(QString::number(groupNumber), quotedName(groupName), refusedRuleText(ruleNumber, reason));
}

// Writes each group's name and rules but not its id. Ids are assigned anew on import, so the file
// carries none.
QByteArray filterGroupsDocument(const std::vector<const FilterGroup*>& groups)
{
    QJsonArray array;
    for (const FilterGroup* group : groups) {
        QJsonArray rules;
        for (const FilterRule& rule : group->rules)
            rules.append(filterRuleToJson(rule));
        QJsonObject object;
        object.insert(QStringLiteral("name"), QString::fromStdString(group->name));
        object.insert(QStringLiteral("rules"), rules);
        array.append(object);
    }
    QJsonObject root;
    root.insert(QStringLiteral("formatVersion"), kFilterGroupFileVersion);
    root.insert(QStringLiteral("groups"), array);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Checks run from cheapest to dearest: size, parse, repeated keys, shape, version, then the group
// and rule counts taken from the raw JSON before any rule is built. After that the groups are
// read, and the vertex total is checked last. Any failure returns with `error` set and no groups.
FilterGroupFileContents readFilterGroupsDocument(const QByteArray& bytes)
{
    FilterGroupFileContents contents;
    const QString invalid = QStringLiteral("File is not a valid filter-groups JSON: ");
    // Compared before parsing, so an oversized file is never parsed.
    if (bytes.size() > kMaxFilterGroupFileBytes) {
        contents.error = QStringLiteral("The file is larger than 16 MiB and is not read as filter groups.");
        return contents;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        contents.error = invalid + parseError.errorString();
        return contents;
    }
    // The parser keeps the last of a repeated key: a rule would filter by a bound the file
    // gives and overrides in the same breath.
    if (const std::optional<RepeatedJsonKey> repeated = firstRepeatedJsonKey(bytes)) {
        contents.error = invalid
                         + (repeated->place.isEmpty()
                                ? QStringLiteral("the key \"%1\" is given twice").arg(repeated->key)
                                : QStringLiteral("the key \"%1\" is given twice in %2").arg(repeated->key, repeated->place));
        return contents;
    }
    if (!document.isObject()) {
        contents.error = invalid + QStringLiteral("the top level is not an object");
        return contents;
    }
    // Version 1 is the only one written so far; a later one may hold rules this reading would
    // take for something else. Other values (missing, text, 1 or below) are not versions any
    // writer gave and say nothing about newer contents: they are not looked at.
    const QJsonValue version = document.object().value(QStringLiteral("formatVersion"));
    // A formatVersion of 2 is refused. A missing value, a string such as "1", or the numbers 1 or
    // 0 all pass and are read as format 1.
    if (version.isDouble() && version.toDouble() > kFilterGroupFileVersion) {
        // The 'g' format with 12 digits prints 2 as "2" and 1.5 as "1.5", so a whole version shows
        // without a decimal part.
        contents.error = QStringLiteral("The file was written by a newer version of Tervane3 (filter-groups format "
                                        "%1); this version reads format %2.\n\nNothing was imported.")
                             .arg(QString::number(version.toDouble(), 'g', 12))
                             .arg(kFilterGroupFileVersion);
        return contents;
    }
    const QJsonValue groupsValue = document.object().value(QStringLiteral("groups"));
    // A missing "groups" is allowed: toArray of an undefined value is empty, so the file reads as
    // zero groups with no error.
    if (!groupsValue.isUndefined() && !groupsValue.isArray()) {
        contents.error = invalid + QStringLiteral("groups is %1, not a list of filter groups").arg(jsonTypeName(groupsValue));
        return contents;
    }
    const QJsonArray groups = groupsValue.toArray();
    if (groups.size() > kMaxFilterGroupsInFile) {
        contents.error = QStringLiteral("The file holds %1 filter groups, more than the %2 that can be imported.")
                             .arg(groups.size())
                             .arg(kMaxFilterGroupsInFile);
        return contents;
    }
    // Counts rules without reading them. An element that is not an object, or whose "rules" is not
    // a list, adds 0 here and is refused or yields no rules later.
    qint64 ruleCount = 0;
    for (const QJsonValue& element : groups)
        ruleCount += element.toObject().value(QStringLiteral("rules")).toArray().size();
    if (ruleCount > kMaxFilterRulesInFile) {
        contents.error = QStringLiteral("The file holds %1 filter rules, more than the %2 that can be imported.")
                             .arg(ruleCount)
                             .arg(kMaxFilterRulesInFile);
        return contents;
    }
    // The path is zero-based ("groups[0]") while the number counts from 1, as the messages word
    // them. The first refused group stops the import, and the groups already read are discarded.
    for (int g = 0; g < groups.size(); ++g) {
        FilterGroup group;
        QString problem;
        if (!filterGroupRecordFromJson(groups.at(g), QStringLiteral("groups[%1]").arg(g), g + 1,
                                       QStringLiteral("Imported group"), group, problem, &contents.notes)) {
            contents.error = problem + QStringLiteral(".\n\nNothing was imported.");
            contents.groups.clear();
            return contents;
        }
        contents.groups.push_back(std::move(group));
    }
    // The vertex limit applies to the whole file, not to each rule. For example, three polygons of
    // 800 vertices each make 2400, above 2000, so the file is refused even though each polygon
    // alone passes.
    std::size_t vertices = 0;
    for (const FilterGroup& group : contents.groups) {
        for (const FilterRule& rule : group.rules)
            vertices += rule.type == PolygonRule ? rule.polygonVertices.size() : 0;
    }
    if (vertices > static_cast<std::size_t>(kMaxPolygonVerticesInFile)) {
        contents.groups.clear();
        contents.error = QStringLiteral("The file holds %1 polygon vertices in all, more than the %2 that can be "
                                        "imported.\n\nNothing was imported.")
                             .arg(vertices)
                             .arg(kMaxPolygonVerticesInFile);
    }
    return contents;
}

QString jsonTypeName(const QJsonValue& value)
{
    // An undefined value, such as a key that is absent, is reported as "nothing".
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

bool filterGroupRecordFromJson(const QJsonValue& record, const QString& path, int number, const QString& fallbackName,
                               FilterGroup& group, QString& problem, QStringList* notes)
{
    if (!record.isObject()) {
        problem = QStringLiteral("%1 is %2, not an object").arg(path, jsonTypeName(record));
        return false;
    }
    const QJsonObject object = record.toObject();
    QStringList unused;
    // Without a caller's list, notes go into a local list that is dropped on return.
    SavedStateReader read(notes ? *notes : unused);
    const QString of = QStringLiteral(" of filter group %1").arg(number);
    group.name = read.text(object, "name", fallbackName, of).toStdString();
    // An empty string in the file also becomes the fallback name, so "" is read as "Imported
    // group" on import.
    if (group.name.empty())
        group.name = fallbackName.toStdString();
    const QJsonValue rulesValue = object.value(QStringLiteral("rules"));
    if (!rulesValue.isUndefined() && !rulesValue.isArray()) {
        problem = QStringLiteral("%1.rules is %2, not an array").arg(path, jsonTypeName(rulesValue));
        return false;
    }
    // The group by its number, and by its name when it has one.
    const QString named = group.name.empty() ? of
                                             : QStringLiteral(" of filter group %1 (\"%2\")")
                                                   .arg(number)
                                                   .arg(quotedName(QString::fromStdString(group.name)));
    const QJsonArray rules = rulesValue.toArray();
    // Rules are read in order, and the first refused rule refuses the whole record, its position
    // given counting from 1.
    for (int r = 0; r < rules.size(); ++r) {
        FilterRule rule;
        QString reason;
        if (!rules.at(r).isObject())
            reason = QStringLiteral("the rule is not an object");
        else
            filterRuleFromJson(rules.at(r).toObject(), rule, reason, notes, QStringLiteral(" of rule %1").arg(r + 1) + named);
        if (!reason.isEmpty()) {
            problem = refusedGroupRuleText(number, QString::fromStdString(group.name), r + 1, reason);
            return false;
        }
        // Only rules that were accepted reach this step, and each stored rule leaves without a
        // propagation id.
        dropGroupRulePropagationId(rule, notes, QStringLiteral(" of rule %1").arg(r + 1) + named);
        group.rules.push_back(std::move(rule));
    }
    return true;
}

// Suppose taken holds "A" and "A (2)". Then "A" is taken, n=2 gives "A (2)", also taken, and n=3
// gives "A (3)", which is free and returned. Because the result is inserted into taken, a second
// call with the same base returns "A (4)".
std::string freeGroupName(const std::string& base, std::unordered_set<std::string>& taken)
{
    std::string candidate = base;
    for (int n = 2; taken.count(candidate) > 0; ++n)
        candidate = base + " (" + std::to_string(n) + ")";
    taken.insert(candidate);
    return candidate;
}

} // namespace Tervane3
