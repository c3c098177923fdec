// The session file (.TN3): JSON text that records the working state of the main window
// (datasets by path with their plot settings, own filters, calculation flags and group
// switches; the filter groups; the tool windows' own objects), never measurement data.
// Everything here is free of widgets: the main window gathers and applies the state, these
// functions turn it into JSON and back, check fingerprints and write files safely.
#pragma once

#include "core/EventFilter.h"
#include "filters/FilterGroup.h"

#include <QByteArray>
#include <QDir>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Tervane3 {

struct DatasetEntry;
class RTDCReader;

inline constexpr int sessionFormatVersion = 1;
// A session file is a few kilobytes per dataset; anything larger (an .rtdc chosen under
// "All Files") is refused unread.
inline constexpr qint64 sessionMaxFileBytes = 64LL * 1024 * 1024;
// Group ids a session file may carry (the counter never comes near).
inline constexpr int sessionMaxGroupId = kMaxFilterGroupId;

// What a session may list, far above what people make and low enough that a made-up file
// cannot hold the window for minutes or take gigabytes: every listed file is probed and
// opened (and cached in full) before anything is shown, once for all the datasets listing
// it (they share its reader and columns, unless they restore different calculations), and
// every tool window is built with its widgets. Filter groups and rules keep the bounds of filter-group files
// (filters/FilterGroupFile.h, core/FilterRuleJson.h); a statistical evaluation window holds
// at most kMaxStatisticsCategories categories (app/StatisticsLimits.h).
inline constexpr int sessionMaxDatasets = 500;
inline constexpr int sessionMaxCombineWindows = 50;
inline constexpr int sessionMaxStatisticsWindows = 50;
// Features selected in one statistical evaluation window: far more than a measurement has.
inline constexpr int sessionMaxSelectedFeatures = 1000;
// Fluorescence channels of one dataset's crosstalk compensation (its matrix holds the square).
inline constexpr int sessionMaxFluorescenceChannels = 100;

// The first 12 hexadecimal digits of SHA-256 over the file's own feature names (sorted,
// concatenated; computed columns left out, so a dataset saved after a calculation matches
// its freshly opened file).
QString computeFeatureHash(const RTDCReader& reader);

struct DatasetFingerprint
{
    std::int64_t fileSize = 0;
    std::int64_t eventCount = 0;
    QString featureHash;
    // Read from a session file: what it holds in place of a figure it cannot give (a size
    // that is no whole number of bytes, a hash that is no text), as a note shows it; empty
    // when the figure was read or missing. Such a fingerprint matches no file.
    QString unreadFileSize;
    QString unreadEventCount;
    QString unreadFeatureHash;

    bool operator==(const DatasetFingerprint& other) const
    {
        return fileSize == other.fileSize && eventCount == other.eventCount && featureHash == other.featureHash
               && unreadFileSize == other.unreadFileSize && unreadEventCount == other.unreadEventCount
               && unreadFeatureHash == other.unreadFeatureHash;
    }
};
// Size of the file at `path` (0 when missing), the reader's events and its feature hash.
DatasetFingerprint fingerprintOf(const RTDCReader& reader, const QString& path);
QJsonObject fingerprintToJson(const DatasetFingerprint& fingerprint);
// Missing keys give 0, 0 and "". A present value that is not a whole number from 0 (the
// counts) or not a text (the hash) gives the same and is kept as shown in the unread fields.
DatasetFingerprint fingerprintFromJson(const QJsonObject& object);

// The dataset's own filter: "enabled", "combineMode" ("AND" for 0, "NOT" otherwise), "rules".
QJsonObject filterToJson(const EventFilter& filter);
// The filter's own settings, which decide with its rules which events pass: "enabled" true or
// false (missing: false) and "combineMode" exactly "AND" (0) or "NOT" (1) (missing: 0). Any
// other value is refused: false, with `problem` naming it below `path`, the filter object's
// place in the file ("datasets[0].filter.enabled is the text \"true\", not true or false").
bool filterSettingsFromJson(const QJsonObject& object, const QString& path, bool& enabled, int& combineMode,
                            QString& problem);
// The settings as filterSettingsFromJson reads them, then the rules in order, each through the
// one rule reading (core/FilterRuleJson.h; an element that is not an object reads as a rule
// without a type). A setting or rule it refuses gives a disabled filter without rules and sets
// `problem` (when given) to the place and the reason: "filter.enabled is ...", "rule 2:
// \"type\" is missing". sessionStructureProblem refuses such a document before anything is
// closed or applied. A rule value the reading replaced by its default is named in `notes`
// (when given), `of` naming the filter's owner after the rule (" of rule 2 of dataset 1").
EventFilter filterFromJson(const QJsonObject& object, QString* problem = nullptr, QStringList* notes = nullptr,
                           const QString& of = QString());

// A dataset's "groupEnabled" list: each object one switch, "groupId" a whole number from 0 to
// sessionMaxGroupId (missing: 0) and "enabled" true or false (missing: false); an element that
// is not an object is passed over (sessionStructureProblem refuses it). A switch may name a
// group the session does not hold: the window keeps the switches of datasets opened while a
// session loaded, whose groups the loaded ones replace. A value of another type, an id out of
// range or a group switched twice is refused: false, with `problem` naming it below `path`
// ("datasets[0].groupEnabled[1].groupId is the text \"x\", not a group id (0 to 99999)");
// `switches` then holds those before it.
bool groupSwitchesFromJson(const QJsonValue& array, const QString& path, std::unordered_map<int, bool>& switches,
                           QString& problem);

// How loads name a dataset object: its "displayName", or its "filePath" when it has none,
// cut as quotedName cuts it.
QString sessionDatasetName(const QJsonObject& dataset);

// The path as stored: relative to the session folder ('/' separators, ".." allowed), the
// absolute path when no relative one exists.
QString sessionRelativePath(const QString& filePath, const QDir& sessionFolder);
// The absolute path of a stored one (an absolute one stays as it is).
QString sessionAbsolutePath(const QString& storedPath, const QDir& sessionFolder);

// One dataset object. `duplicateOfIndex` is the list position of the first earlier dataset
// sharing the reader, -1 for none.
QJsonObject datasetToJson(const DatasetEntry& dataset, const QDir& sessionFolder, int duplicateOfIndex);
// Sets the saved state of a dataset object on an entry (names, plot settings, current
// event, calculation flags, crosstalk channels and matrix, own filter, group switches).
// A missing key takes its default without a word: names empty, event -1, contour mode 0,
// fractions 0.1 and 0.67, scale modes 0, flags false. A present value of another type or out
// of its range (contour and scale modes 0..2, finite fractions in 0..1, an event index from
// -1, Young's-modulus settings that could not compute a modulus) takes the default as well,
// and a note in `notes` (when given) names the key, the value and what was taken, `of`
// naming the dataset (" of dataset 2 (\"A\")"); so does an "isDuplicate" that is not true or
// false (the dataset was opened as one of its own). The object is one that
// sessionStructureProblem accepted: its filter and group switches read whole, its crosstalk
// channels are whole numbers and its matrix numbers, one for each pair of channels or none.
// The notes also name a rule value the rule reading replaced (core/FilterRuleJson.h), a
// current event the dataset's reader does not have (it takes -1), and a "duplicateOfIndex"
// other than -1 of a dataset that is no duplicate (not used; -1 is taken). Young's-modulus
// settings that could not compute a modulus also leave their first unusable value in
// `unusableModulusSettings` (when given), for the box that names the dataset.
void applyDatasetJson(DatasetEntry& dataset, const QJsonObject& object, QStringList* notes = nullptr,
                      const QString& of = QString(), QString* unusableModulusSettings = nullptr);

QJsonObject filterGroupToJson(const FilterGroup& group);
// The groups of a "filterGroups" array in order, each record read as a filter-group file's
// (filterGroupRecordFromJson: an element that is not an object or whose "rules" is not a list
// is refused, naming the place); groups without "id" (its default -1 is no group id) are
// passed over. An "id" that is not a whole
// number from 0 to sessionMaxGroupId, or that an earlier group has, is refused: the datasets'
// switches name groups by id. A refusal gives no groups at all and sets `problem` (when given)
// to the place and the reason: "filterGroups[1].id is the text \"0\", not a group id (0 to
// 99999)", "filterGroups[2].id 4 repeats the id of filterGroups[0]". Rules as in filterFromJson,
// a refused one named by the group's position and name, the rule and the reason: "Filter group
// 2 (\"Gates\"), rule 1: ...". With `notes`, a group passed over for its missing id, a
// "name" of another type (read as empty) and a rule value the rule reading replaced are named
// there for the load's report.
std::vector<FilterGroup> filterGroupsFromJson(const QJsonValue& array, QString* problem = nullptr,
                                              QStringList* notes = nullptr);

// Reads a session file whole: nullopt with `error` set to the box text ("Failed to read
// session file: …", "Invalid session file: <path>\n<reason>") when it cannot be read, is
// too large, is not JSON (the reason gives line and column), gives a key twice in one
// object (the reason names the key and, below the top level, the object) or holds an array
// instead of an object.
struct SessionDocument
{
    QJsonObject root;
    int version = 0; // 0 when missing, not a whole number or not positive
};
std::optional<SessionDocument> readSessionFile(const QString& path, QString* error);

// Writes the document through a save file (write, check, commit): the old file stays as it
// was unless the new one is complete. False on any failure, with the system's reason in
// `reason` when given ("Not a directory", "File too large").
bool writeSessionFile(const QString& path, const QJsonObject& root, QString* reason = nullptr);
// Test seam: when set, called after the content was written and before the commit; false
// makes the save fail there.
void setSessionWriteCheckForTesting(std::function<bool()> check);

} // namespace Tervane3
