// Session-file objects, fingerprints and the file itself. GUI thread (the reader's feature
// names are copies, so a caching task may run meanwhile).
#include "io/SessionFile.h"

#include "app/DatasetEntry.h"
#include "app/ExportFailure.h"
#include "app/SavedStateReader.h"
#include "app/WholeFile.h"
#include "core/FilterRuleJson.h"
#include "core/RepeatedJsonKey.h"
#include "core/RTDCReader.h"
#include "filters/FilterGroupFile.h"
#include "io/EmodulusSettingsJson.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace Tervane3 {

namespace {

std::function<bool()>& writeCheck()
{
    static std::function<bool()> check;
    return check;
}

// A whole JSON number within [low, high]; anything else gives the fallback (never an
// out-of-range conversion).
int intFromJson(const QJsonValue& value, int fallback, int low, int high)
{
    int number = 0;
    return SavedStateReader::wholeNumber(value, number) && number >= low && number <= high ? number : fallback;
}

std::int64_t int64FromJson(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // Doubles hold whole numbers exactly up to 2^53, far beyond any file size.
    if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > 9.0e15)
        return 0;
    return static_cast<std::int64_t>(number);
}

QString text(const QJsonValue& value)
{
    return value.toString();
}

} // namespace

QString computeFeatureHash(const RTDCReader& reader)
{
    std::vector<std::string> names = reader.fileFeatureNames();
    std::sort(names.begin(), names.end());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const std::string& name : names)
        hash.addData(name.data(), static_cast<int>(name.size()));
    return QString::fromLatin1(hash.result().toHex()).left(12);
}

DatasetFingerprint fingerprintOf(const RTDCReader& reader, const QString& path)
{
    DatasetFingerprint fingerprint;
    const QFileInfo info(path);
    fingerprint.fileSize = info.exists() ? info.size() : 0;
    fingerprint.eventCount = static_cast<std::int64_t>(reader.eventCount());
    fingerprint.featureHash = computeFeatureHash(reader);
    return fingerprint;
}

QJsonObject fingerprintToJson(const DatasetFingerprint& fingerprint)
{
    QJsonObject object;
    object.insert(QStringLiteral("fileSize"), static_cast<double>(fingerprint.fileSize));
    object.insert(QStringLiteral("eventCount"), static_cast<double>(fingerprint.eventCount));
    object.insert(QStringLiteral("featureHash"), fingerprint.featureHash);
    return object;
}

DatasetFingerprint fingerprintFromJson(const QJsonObject& object)
{
    DatasetFingerprint fingerprint;
    // A figure the file does not give is not shown as one: the question names what it holds.
    const auto count = [&](const char* key, std::int64_t& figure, QString& unread) {
        const QJsonValue value = object.value(QLatin1String(key));
        figure = int64FromJson(value);
        const bool whole = value.isDouble() && std::isfinite(value.toDouble())
                           && value.toDouble() == std::floor(value.toDouble()) && value.toDouble() >= 0.0
                           && value.toDouble() <= 9.0e15;
        if (!value.isUndefined() && !whole) {
            figure = 0;
            unread = SavedStateReader::shown(value);
        }
    };
    count("fileSize", fingerprint.fileSize, fingerprint.unreadFileSize);
    count("eventCount", fingerprint.eventCount, fingerprint.unreadEventCount);
    const QJsonValue hash = object.value(QStringLiteral("featureHash"));
    fingerprint.featureHash = text(hash);
    if (!hash.isUndefined() && !hash.isString())
        fingerprint.unreadFeatureHash = SavedStateReader::shown(hash);
    return fingerprint;
}

QJsonObject filterToJson(const EventFilter& filter)
{
    QJsonObject object;
    object.insert(QStringLiteral("enabled"), filter.isEnabled());
    object.insert(QStringLiteral("combineMode"),
                  filter.combineMode() == 0 ? QStringLiteral("AND") : QStringLiteral("NOT"));
    QJsonArray rules;
    for (const FilterRule& rule : filter.rules)
        rules.append(filterRuleToJson(rule));
    object.insert(QStringLiteral("rules"), rules);
    return object;
}

namespace {

// The rules of a "rules" array in order, each through the checked reading; false at the
// first rule it refuses, with its position (from 1) and the reason. Every element is an
// object: sessionStructureProblem refuses any other before the rules are read. A value the
// reading replaced is named in `notes` (when given), " of rule <n>" and `of` naming the rule.
bool rulesFromJson(const QJsonValue& array, std::vector<FilterRule>& rules, int& refusedRule, QString& reason,
                   QStringList* notes = nullptr, const QString& of = QString())
{
    const QJsonArray elements = array.toArray();
    for (int r = 0; r < elements.size(); ++r) {
        FilterRule rule;
        if (!filterRuleFromJson(elements.at(r).toObject(), rule, reason, notes,
                                QStringLiteral(" of rule %1").arg(r + 1) + of)) {
            refusedRule = r + 1;
            return false;
        }
        rules.push_back(std::move(rule));
    }
    return true;
}

} // namespace

bool filterSettingsFromJson(const QJsonObject& object, const QString& path, bool& enabled, int& combineMode,
                            QString& problem)
{
    enabled = false;
    combineMode = 0;
    const QJsonValue enabledValue = object.value(QStringLiteral("enabled"));
    if (enabledValue.isBool()) {
        enabled = enabledValue.toBool();
    } else if (!enabledValue.isUndefined()) {
        problem = QStringLiteral("%1.enabled is %2, not true or false").arg(path, jsonValueInMessage(enabledValue));
        return false;
    }
    // The saver writes exactly these two; "OR", "not" or 1 would be a guess either way.
    const QJsonValue mode = object.value(QStringLiteral("combineMode"));
    if (mode == QJsonValue(QStringLiteral("NOT"))) {
        combineMode = 1;
    } else if (!mode.isUndefined() && mode != QJsonValue(QStringLiteral("AND"))) {
        problem = QStringLiteral("%1.combineMode is %2, neither \"AND\" nor \"NOT\"").arg(path, jsonValueInMessage(mode));
        return false;
    }
    return true;
}

EventFilter filterFromJson(const QJsonObject& object, QString* problem, QStringList* notes, const QString& of)
{
    EventFilter filter;
    bool enabled = false;
    int combineMode = 0;
    int refusedRule = 0;
    QString reason;
    if (!filterSettingsFromJson(object, QStringLiteral("filter"), enabled, combineMode, reason)) {
        if (problem)
            *problem = reason;
    } else if (!rulesFromJson(object.value(QStringLiteral("rules")), filter.rules, refusedRule, reason, notes, of)) {
        if (problem)
            *problem = refusedRuleText(refusedRule, reason);
    } else {
        filter.setEnabled(enabled);
        filter.setCombineMode(combineMode);
        return filter;
    }
    EventFilter off;
    off.setEnabled(false);
    return off;
}

namespace {

// A group id as a file holds it; false (and a problem naming `place`) for anything else.
bool groupIdFromJson(const QJsonValue& value, const QString& place, int& id, QString& problem)
{
    if (SavedStateReader::wholeNumber(value, id) && id >= 0 && id <= sessionMaxGroupId)
        return true;
    problem = QStringLiteral("%1 is %2, not a group id (0 to %3)")
                  .arg(place, jsonValueInMessage(value))
                  .arg(sessionMaxGroupId);
    return false;
}

} // namespace

bool groupSwitchesFromJson(const QJsonValue& array, const QString& path, std::unordered_map<int, bool>& switches,
                           QString& problem)
{
    switches.clear();
    // Where each group was switched first, for the refusal of a second switch.
    std::unordered_map<int, int> firstSwitch;
    const QJsonArray elements = array.toArray();
    for (int i = 0; i < elements.size(); ++i) {
        if (!elements.at(i).isObject())
            continue;
        const QJsonObject entry = elements.at(i).toObject();
        const QString place = QStringLiteral("%1[%2]").arg(path).arg(i);
        int id = 0;
        const QJsonValue idValue = entry.value(QStringLiteral("groupId"));
        if (!idValue.isUndefined() && !groupIdFromJson(idValue, place + QStringLiteral(".groupId"), id, problem))
            return false;
        const QJsonValue enabled = entry.value(QStringLiteral("enabled"));
        if (!enabled.isUndefined() && !enabled.isBool()) {
            problem = QStringLiteral("%1.enabled is %2, not true or false").arg(place, jsonValueInMessage(enabled));
            return false;
        }
        const auto [first, isFirst] = firstSwitch.emplace(id, i);
        if (!isFirst) {
            problem = QStringLiteral("%1 switches group %2 a second time (first in %3[%4])")
                          .arg(place)
                          .arg(id)
                          .arg(path)
                          .arg(first->second);
            return false;
        }
        switches[id] = enabled.toBool(false);
    }
    return true;
}

QString sessionDatasetName(const QJsonObject& dataset)
{
    QString name = dataset.value(QStringLiteral("displayName")).toString();
    if (name.isEmpty())
        name = dataset.value(QStringLiteral("filePath")).toString();
    return quotedName(name);
}

QString sessionRelativePath(const QString& filePath, const QDir& sessionFolder)
{
    const QString absolute = QFileInfo(filePath).absoluteFilePath();
    const QString relative = sessionFolder.relativeFilePath(absolute);
    // On another drive there is no relative path: the result is still absolute.
    return relative.isEmpty() ? absolute : relative;
}

QString sessionAbsolutePath(const QString& storedPath, const QDir& sessionFolder)
{
    if (QFileInfo(storedPath).isAbsolute())
        return storedPath;
    return QDir::cleanPath(sessionFolder.absoluteFilePath(storedPath));
}

QJsonObject datasetToJson(const DatasetEntry& dataset, const QDir& sessionFolder, int duplicateOfIndex)
{
    const QString path = QString::fromStdString(dataset.filePath);
    QJsonObject object;
    object.insert(QStringLiteral("filePath"), sessionRelativePath(path, sessionFolder));
    object.insert(QStringLiteral("displayName"), dataset.displayName);
    object.insert(QStringLiteral("xFeatureName"), QString::fromStdString(dataset.xFeatureName));
    object.insert(QStringLiteral("yFeatureName"), QString::fromStdString(dataset.yFeatureName));
    object.insert(QStringLiteral("colorFeatureName"), QString::fromStdString(dataset.colorFeatureName));
    object.insert(QStringLiteral("currentEventIndex"), dataset.currentEventIndex);
    object.insert(QStringLiteral("contourMode"), dataset.contourMode);
    object.insert(QStringLiteral("contourFraction1"), numberToJson(dataset.contourFraction1));
    object.insert(QStringLiteral("contourFraction2"), numberToJson(dataset.contourFraction2));
    object.insert(QStringLiteral("scaleXMode"), dataset.scaleXMode);
    object.insert(QStringLiteral("scaleYMode"), dataset.scaleYMode);
    object.insert(QStringLiteral("flRefinementApplied"), dataset.flRefinementApplied);
    object.insert(QStringLiteral("ctcApplied"), dataset.ctcApplied);
    object.insert(QStringLiteral("emodApplied"), dataset.emodApplied);
    if (dataset.emodApplied && dataset.emodulusSettings)
        object.insert(QStringLiteral("emodulusSettings"), emodulusSettingsToJson(*dataset.emodulusSettings));
    if (dataset.ctcApplied && !dataset.ctcChannels.empty()) {
        QJsonArray channels;
        for (const int channel : dataset.ctcChannels)
            channels.append(channel);
        object.insert(QStringLiteral("ctcChannels"), channels);
        // A matrix that does not fit the channels is written empty: it loads as channels
        // without a matrix, never as a matrix of the wrong shape.
        const std::size_t n = dataset.ctcChannels.size();
        QJsonArray matrix;
        if (dataset.spilloverMatrix.rows() == n && dataset.spilloverMatrix.columns() == n) {
            for (std::size_t row = 0; row < n; ++row)
                for (std::size_t column = 0; column < n; ++column)
                    matrix.append(numberToJson(dataset.spilloverMatrix(row, column)));
        }
        object.insert(QStringLiteral("spilloverMatrix"), matrix);
    }
    object.insert(QStringLiteral("isDuplicate"), duplicateOfIndex >= 0);
    object.insert(QStringLiteral("duplicateOfIndex"), duplicateOfIndex >= 0 ? duplicateOfIndex : -1);
    DatasetFingerprint fingerprint;
    if (dataset.reader)
        fingerprint = fingerprintOf(*dataset.reader, path);
    else
        fingerprint.fileSize = QFileInfo(path).size();
    object.insert(QStringLiteral("fingerprint"), fingerprintToJson(fingerprint));
    object.insert(QStringLiteral("filter"), filterToJson(dataset.filter));
    if (!dataset.groupEnabled.empty()) {
        // Sorted by id, so the same state always writes the same file.
        std::vector<std::pair<int, bool>> switches(dataset.groupEnabled.begin(), dataset.groupEnabled.end());
        std::sort(switches.begin(), switches.end());
        QJsonArray array;
        for (const auto& [id, enabled] : switches) {
            QJsonObject entry;
            entry.insert(QStringLiteral("groupId"), id);
            entry.insert(QStringLiteral("enabled"), enabled);
            array.append(entry);
        }
        object.insert(QStringLiteral("groupEnabled"), array);
    }
    return object;
}

void applyDatasetJson(DatasetEntry& dataset, const QJsonObject& object, QStringList* notes, const QString& of,
                      QString* unusableModulusSettings)
{
    QStringList unused;
    SavedStateReader read(notes ? *notes : unused);
    dataset.displayName = trimmedDatasetName(read.text(object, "displayName", QString(), of));
    dataset.xFeatureName = read.text(object, "xFeatureName", QString(), of).toStdString();
    dataset.yFeatureName = read.text(object, "yFeatureName", QString(), of).toStdString();
    dataset.colorFeatureName = read.text(object, "colorFeatureName", QString(), of).toStdString();
    // An event the dataset does not have would be replaced by event 0 when it is shown.
    const int lastEvent = dataset.reader && dataset.reader->eventCount() > 0
                              ? static_cast<int>(std::min<std::uint64_t>(dataset.reader->eventCount() - 1, 2147483647))
                              : 2147483647;
    dataset.currentEventIndex = read.wholeWithin(object, "currentEventIndex", -1, -1, lastEvent, of);
    dataset.contourMode = read.choice(object, "contourMode", 0, 3, of);
    // The plot takes the fractions from their boxes: what a box cannot hold is named here.
    const NumberBoxShape contourBox{kContourPercentMin, kContourPercentMax, kContourPercentDecimals, 100.0};
    for (auto [key, fraction, fallback] : {std::make_tuple("contourFraction1", &dataset.contourFraction1, 0.1),
                                           std::make_tuple("contourFraction2", &dataset.contourFraction2, 0.67)})
        *fraction = read.held(key, object.value(QLatin1String(key)),
                              read.numberWithin(object, key, fallback, 0.0, 1.0, of), contourBox, of);
    dataset.scaleXMode = read.choice(object, "scaleXMode", 0, 3, of);
    dataset.scaleYMode = read.choice(object, "scaleYMode", 0, 3, of);
    dataset.flRefinementApplied = read.boolean(object, "flRefinementApplied", false, of);
    dataset.ctcApplied = read.boolean(object, "ctcApplied", false, of);
    dataset.emodApplied = read.boolean(object, "emodApplied", false, of);
    // Phase 1 took a dataset whose flag is of another type for one of its own.
    const bool duplicate = read.boolean(object, "isDuplicate", false, of);
    // A dataset of its own is saved with -1 as its source; any other source is not used.
    const QJsonValue source = object.value(QStringLiteral("duplicateOfIndex"));
    if (!duplicate && !source.isUndefined() && source != QJsonValue(-1))
        read.note("duplicateOfIndex", source, of, QStringLiteral("is not used by a dataset that is no duplicate"),
                  QStringLiteral("-1"));
    dataset.emodulusSettings.reset();
    if (dataset.emodApplied) {
        const QJsonValue settings = object.value(QStringLiteral("emodulusSettings"));
        QString unusable;
        dataset.emodulusSettings = emodulusSettingsFromJson(settings, &unusable);
        // Without settings (an older file) the window names the dataset in its own box.
        if (!settings.isUndefined() && !dataset.emodulusSettings) {
            read.add(QStringLiteral("The emodulusSettings%1 cannot compute a Young's modulus: %2; none were taken.")
                         .arg(of, unusable));
            if (unusableModulusSettings)
                *unusableModulusSettings = unusable;
        }
    }
    // What a calculation the file does not record as applied was computed with is not used
    // (a flag of another type was named above, with all that goes with it).
    const auto unusedWithout = [&](const char* key, const char* flag, const QString& taken) {
        const QJsonValue value = object.value(QLatin1String(key));
        const QJsonValue flagValue = object.value(QLatin1String(flag));
        if (!value.isUndefined() && (flagValue.isUndefined() || flagValue.isBool()))
            read.note(key, value, of, QStringLiteral("is not used without %1 true").arg(QLatin1String(flag)), taken);
    };
    if (!dataset.emodApplied)
        unusedWithout("emodulusSettings", "emodApplied", QStringLiteral("none"));
    if (!dataset.ctcApplied) {
        unusedWithout("ctcChannels", "ctcApplied", QStringLiteral("none"));
        unusedWithout("spilloverMatrix", "ctcApplied", QStringLiteral("none"));
    }
    dataset.ctcChannels.clear();
    dataset.spilloverMatrix.clear();
    if (dataset.ctcApplied && object.contains(QStringLiteral("ctcChannels")) &&
        object.contains(QStringLiteral("spilloverMatrix"))) {
        for (const QJsonValue& channel : object.value(QStringLiteral("ctcChannels")).toArray())
            dataset.ctcChannels.push_back(
                intFromJson(channel, 0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        const QJsonArray matrix = object.value(QStringLiteral("spilloverMatrix")).toArray();
        const std::size_t n = dataset.ctcChannels.size();
        if (n > 0 && static_cast<std::size_t>(matrix.size()) == n * n) {
            dataset.spilloverMatrix = SpilloverMatrix(n, n);
            for (std::size_t row = 0; row < n; ++row)
                for (std::size_t column = 0; column < n; ++column)
                    dataset.spilloverMatrix(row, column) =
                        numberFromJson(matrix.at(static_cast<int>(row * n + column)), 0.0);
        }
    }
    dataset.filter = object.contains(QStringLiteral("filter"))
                         ? filterFromJson(object.value(QStringLiteral("filter")).toObject(), nullptr,
                                          notes, of)
                         : [] {
                               EventFilter off;
                               off.setEnabled(false);
                               return off;
                           }();
    // A refused list (never one sessionStructureProblem passed) switches no group on.
    QString refused;
    if (!groupSwitchesFromJson(object.value(QStringLiteral("groupEnabled")), QStringLiteral("groupEnabled"),
                               dataset.groupEnabled, refused))
        dataset.groupEnabled.clear();
}

QJsonObject filterGroupToJson(const FilterGroup& group)
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), group.id);
    object.insert(QStringLiteral("name"), QString::fromStdString(group.name));
    QJsonArray rules;
    for (const FilterRule& rule : group.rules)
        rules.append(filterRuleToJson(rule));
    object.insert(QStringLiteral("rules"), rules);
    return object;
}

std::vector<FilterGroup> filterGroupsFromJson(const QJsonValue& array, QString* problem, QStringList* notes)
{
    QStringList unused;
    SavedStateReader read(notes ? *notes : unused);
    std::vector<FilterGroup> groups;
    // Each group's position by its id.
    std::unordered_map<int, int> firstPosition;
    const QJsonArray elements = array.toArray();
    for (int g = 0; g < elements.size(); ++g) {
        const QJsonValue element = elements.at(g);
        const QJsonObject object = element.toObject();
        const QJsonValue id = object.value(QStringLiteral("id"));
        if (element.isObject() && id.isUndefined()) {
            // No dataset can switch it on; the file loses it, and the report says so.
            read.add(QStringLiteral("Filter group %1 (\"%2\") has no id; it was left out.")
                         .arg(g + 1)
                         .arg(quotedName(object.value(QStringLiteral("name")).toString())));
            continue;
        }
        // The record as a filter-group file's is read: what one refuses, the other does.
        FilterGroup group;
        QString reason;
        if (!filterGroupRecordFromJson(element, QStringLiteral("filterGroups[%1]").arg(g), g + 1, QString(), group,
                                       reason, notes)) {
            if (problem)
                *problem = reason;
            return {};
        }
        const QString place = QStringLiteral("filterGroups[%1].id").arg(g);
        if (!groupIdFromJson(id, place, group.id, reason)) {
            if (problem)
                *problem = reason;
            return {};
        }
        if (const auto first = firstPosition.find(group.id); first != firstPosition.end()) {
            if (problem)
                *problem = QStringLiteral("%1 %2 repeats the id of filterGroups[%3]")
                               .arg(place)
                               .arg(group.id)
                               .arg(first->second);
            return {};
        }
        firstPosition.emplace(group.id, g);
        groups.push_back(std::move(group));
    }
    return groups;
}

std::optional<SessionDocument> readSessionFile(const QString& path, QString* error)
{
    // A named pipe blocks whoever opens it for reading until something writes to it (the
    // window would wait for good), a device gives whatever it gives: only a file is read.
    const QFileInfo info(path);
    if (info.exists() && !info.isDir() && !info.isFile()) {
        *error = QStringLiteral("Invalid session file: %1\nIt is not a regular file (a named pipe, a device or a socket).")
                     .arg(path);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Failed to read session file: ") + path;
        return std::nullopt;
    }
    if (file.size() > sessionMaxFileBytes) {
        *error = QStringLiteral("Invalid session file: %1\nThe file is larger than 64 MB.").arg(path);
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError) {
        // The parser reports a byte offset just past the character it stopped at; a user
        // finds that character by line and column.
        const int offset = std::clamp(parse.offset - 1, 0, static_cast<int>(bytes.size()));
        // (A search from -1 would start at the end of the file.)
        const int lineStart = offset > 0 ? bytes.lastIndexOf('\n', offset - 1) + 1 : 0;
        const int line = static_cast<int>(bytes.left(offset).count('\n')) + 1;
        const int column = QString::fromUtf8(bytes.mid(lineStart, offset - lineStart)).size() + 1;
        *error = QStringLiteral("Invalid session file: %1\n%2 at line %3, column %4.")
                     .arg(path, parse.errorString())
                     .arg(line)
                     .arg(column);
        return std::nullopt;
    }
    // The parser keeps the last of a repeated key: an empty last "datasets" list would
    // empty the workspace.
    if (const std::optional<RepeatedJsonKey> repeated = firstRepeatedJsonKey(bytes)) {
        *error = repeated->place.isEmpty()
                     ? QStringLiteral("Invalid session file: %1\nThe key \"%2\" is given twice.").arg(path, repeated->key)
                     : QStringLiteral("Invalid session file: %1\nThe key \"%2\" is given twice in %3.")
                           .arg(path, repeated->key, repeated->place);
        return std::nullopt;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("Invalid session file: %1\nThe top level is an array, not an object.").arg(path);
        return std::nullopt;
    }
    SessionDocument session;
    session.root = document.object();
    session.version = intFromJson(session.root.value(QStringLiteral("version")), 0, 0, 2147483647);
    return session;
}

bool writeSessionFile(const QString& path, const QJsonObject& root, QString* reason)
{
    QSaveFile file(path);
    const auto fail = [&](const QString& fallback) {
        if (reason)
            *reason = fileFailureReason(file, fallback);
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("the file could not be created"));
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    // Qt 5.15's commit() puts a file cut short by its last flush in place and succeeds.
    if (!writeAllBytes(file, bytes.constData(), bytes.size()) || !flushAll(file))
        return fail(QStringLiteral("not every byte could be written"));
    if (writeCheck() && !writeCheck()())
        return fail(QStringLiteral("the written file did not pass its check"));
    if (!file.commit())
        return fail(QStringLiteral("the finished file could not be put in place"));
    return true;
}

void setSessionWriteCheckForTesting(std::function<bool()> check)
{
    writeCheck() = std::move(check);
}

} // namespace Tervane3
