// The check of a session document before a load closes anything. It walks the same objects
// and lists as the loader, and reads the rules with the loader's own reading, so that what
// the loader would refuse, cut or misread is refused while the current session still stands.
#include "io/SessionStructure.h"

#include "app/StatisticsLimits.h"
#include "core/FilterRuleJson.h"
#include "filters/FilterBounds.h"
#include "filters/FilterGroupFile.h"
#include "io/SessionFile.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <unordered_map>

namespace Tervane3 {

namespace {

QString typeName(const QJsonValue& value)
{
    return jsonTypeName(value);
}

QString element(const QString& path, int index)
{
    return QStringLiteral("%1[%2]").arg(path).arg(index);
}

QString member(const QString& path, const char* key)
{
    if (path.isEmpty())
        return QLatin1String(key);
    return path + QLatin1Char('.') + QLatin1String(key);
}

QString wrongType(const QString& path, const QJsonValue& value, const char* expected)
{
    return QStringLiteral("%1 is %2, not %3").arg(path, typeName(value), QLatin1String(expected));
}

// The first non-empty result of the checks, run in order until one finds a problem.
template<typename... Checks>
QString firstProblem(const Checks&... checks)
{
    QString problem;
    ((problem.isEmpty() ? static_cast<void>(problem = checks()) : static_cast<void>(0)), ...);
    return problem;
}

// The most elements a list may hold, and how a refusal names them: "datasets holds 501
// datasets, more than the 500 a session may hold".
struct Bound
{
    int most;
    const char* elements;
    const char* holder;
};

constexpr Bound kDatasets{sessionMaxDatasets, "datasets", "a session may hold"};
constexpr Bound kGroups{kMaxFilterGroupsInFile, "filter groups", "a session may hold"};
constexpr Bound kRules{kMaxFilterRulesInFile, "rules", "a filter may have"};
constexpr Bound kVertices{kMaxPolygonVertices, "vertices", "a polygon may have"};
constexpr Bound kSwitches{kMaxFilterGroupsInFile, "group switches", "a dataset may have"};
constexpr Bound kChannels{sessionMaxFluorescenceChannels, "channels", "a compensation may have"};
constexpr Bound kMatrix{sessionMaxFluorescenceChannels * sessionMaxFluorescenceChannels, "values",
                        "a compensation's matrix may have"};
constexpr Bound kCombineWindows{sessionMaxCombineWindows, "combine plot windows", "a session may hold"};
constexpr Bound kStatisticsWindows{sessionMaxStatisticsWindows, "statistical evaluation windows",
                                   "a session may hold"};
constexpr Bound kRows{sessionMaxDatasets, "rows", "a combine plot window may have"};
constexpr Bound kCategories{kMaxStatisticsCategories, "categories", "a statistical evaluation window may have"};
constexpr Bound kEntries{sessionMaxDatasets, "datasets", "a category may have"};
constexpr Bound kSelected{sessionMaxSelectedFeatures, "features", "a window may select"};

// Each checker returns the first problem found, empty when there is none.

// A key that may be missing; when present it must be an object.
QString checkOptionalObject(const QJsonObject& parent, const char* key, const QString& parentPath)
{
    const QJsonValue value = parent.value(QLatin1String(key));
    if (value.isUndefined() || value.isObject())
        return QString();
    return wrongType(member(parentPath, key), value, "an object");
}

// A key that may be missing; when present an array of at most `bound.most` elements, each
// passing `checkElement`. The length is looked at before any element.
template<typename ElementCheck>
QString checkOptionalArray(const QJsonObject& parent, const char* key, const QString& parentPath,
                           const Bound& bound, ElementCheck checkElement)
{
    const QJsonValue value = parent.value(QLatin1String(key));
    const QString path = member(parentPath, key);
    if (value.isUndefined())
        return QString();
    if (!value.isArray())
        return wrongType(path, value, "an array");
    const QJsonArray array = value.toArray();
    if (array.size() > bound.most)
        return QStringLiteral("%1 holds %2 %3, more than the %4 %5")
            .arg(path)
            .arg(array.size())
            .arg(QLatin1String(bound.elements))
            .arg(bound.most)
            .arg(QLatin1String(bound.holder));
    for (int i = 0; i < array.size(); ++i) {
        const QString problem = checkElement(array.at(i), element(path, i));
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

QString anyElement(const QJsonValue&, const QString&)
{
    return QString();
}

QString plainObject(const QJsonValue& value, const QString& path)
{
    return value.isObject() ? QString() : wrongType(path, value, "an object");
}

QString vertex(const QJsonValue& value, const QString& path)
{
    // The rule reader refuses a vertex of any other length too; here the refusal names the
    // place in the session.
    if (!value.isArray())
        return wrongType(path, value, "an [x, y] pair");
    const QJsonArray pair = value.toArray();
    if (pair.size() != 2)
        return QStringLiteral("%1 has %2 value(s), not an [x, y] pair").arg(path).arg(pair.size());
    // A corner given as "nan", "inf" or "-inf" (or as a number beyond a double's range) has no
    // place on the plot. Values that are no number at all the rule reader names.
    for (int i = 0; i < 2; ++i) {
        if (isJsonNumber(pair.at(i)) && !std::isfinite(numberFromJson(pair.at(i), 0.0)))
            return QStringLiteral("%1 is %2, not a finite number").arg(element(path, i), jsonValueInMessage(pair.at(i)));
    }
    return QString();
}

QString rule(const QJsonValue& value, const QString& path)
{
    if (!value.isObject())
        return wrongType(path, value, "an object");
    return checkOptionalArray(value.toObject(), "polygonVertices", path, kVertices, vertex);
}

// The saver writes the number N of each channel's "flN_max" feature; the loader reads any
// other value as channel 0, which compensates other columns or none.
QString channelNumber(const QJsonValue& value, const QString& path)
{
    if (!value.isDouble())
        return wrongType(path, value, "a channel number");
    const double number = value.toDouble();
    if (number == std::floor(number) && number >= std::numeric_limits<int>::min()
        && number <= std::numeric_limits<int>::max())
        return QString();
    return QStringLiteral("%1 is %2, not a channel number").arg(path, QString::number(number, 'g', 12));
}

// A matrix value as the saver writes it: a number, or "inf", "-inf" or "nan" for one that
// is not finite. The loader reads any other value as 0.
QString matrixValue(const QJsonValue& value, const QString& path)
{
    return isJsonNumber(value) ? QString() : wrongType(path, value, "a number");
}

// The saver writes a value for each pair of channels, or none when the matrix did not fit its
// channels; the loader drops a matrix of any other length, and the dataset is not compensated
// again.
QString matrixSize(const QJsonObject& dataset, const QString& datasetPath)
{
    const qint64 values = dataset.value(QLatin1String("spilloverMatrix")).toArray().size();
    const qint64 channels = dataset.value(QLatin1String("ctcChannels")).toArray().size();
    if (values == 0 || values == channels * channels)
        return QString();
    return QStringLiteral("%1 holds %2 values for %3 channels, not %4")
        .arg(member(datasetPath, "spilloverMatrix"))
        .arg(values)
        .arg(channels)
        .arg(channels * channels);
}

QString filter(const QJsonObject& dataset, const QString& datasetPath)
{
    QString problem = checkOptionalObject(dataset, "filter", datasetPath);
    if (!problem.isEmpty() || !dataset.contains(QLatin1String("filter")))
        return problem;
    const QJsonObject object = dataset.value(QLatin1String("filter")).toObject();
    const QString path = member(datasetPath, "filter");
    problem = checkOptionalArray(object, "rules", path, kRules, rule);
    bool enabled = false;
    int combineMode = 0;
    if (problem.isEmpty())
        filterSettingsFromJson(object, path, enabled, combineMode, problem);
    return problem;
}

// The switches as the loader reads them (the list's shape is checked before).
QString groupSwitches(const QJsonObject& dataset, const QString& datasetPath)
{
    std::unordered_map<int, bool> switches;
    QString problem;
    groupSwitchesFromJson(dataset.value(QLatin1String("groupEnabled")), member(datasetPath, "groupEnabled"), switches,
                          problem);
    return problem;
}

QString dataset(const QJsonValue& value, const QString& path)
{
    if (!value.isObject())
        return wrongType(path, value, "an object");
    const QJsonObject object = value.toObject();
    return firstProblem([&] { return checkOptionalObject(object, "fingerprint", path); },
                        [&] { return filter(object, path); },
                        [&] { return checkOptionalArray(object, "groupEnabled", path, kSwitches, plainObject); },
                        [&] { return groupSwitches(object, path); },
                        [&] { return checkOptionalArray(object, "ctcChannels", path, kChannels, channelNumber); },
                        [&] { return checkOptionalArray(object, "spilloverMatrix", path, kMatrix, matrixValue); },
                        [&] { return matrixSize(object, path); });
}

QString filterGroup(const QJsonValue& value, const QString& path)
{
    if (!value.isObject())
        return wrongType(path, value, "an object");
    return checkOptionalArray(value.toObject(), "rules", path, kRules, rule);
}

QString combineWindow(const QJsonValue& value, const QString& path)
{
    if (!value.isObject())
        return wrongType(path, value, "an object");
    const QJsonObject object = value.toObject();
    return firstProblem([&] { return checkOptionalArray(object, "datasets", path, kRows, plainObject); },
                        [&] { return checkOptionalObject(object, "exportSettings", path); });
}

QString category(const QJsonValue& value, const QString& path)
{
    if (!value.isObject())
        return wrongType(path, value, "an object");
    return checkOptionalArray(value.toObject(), "entries", path, kEntries, plainObject);
}

QString statisticsWindow(const QJsonValue& value, const QString& path)
{
    if (!value.isObject())
        return wrongType(path, value, "an object");
    const QJsonObject object = value.toObject();
    // Feature keys that are not text match no feature: only the list itself is checked.
    return firstProblem([&] { return checkOptionalArray(object, "categories", path, kCategories, category); },
                        [&] { return checkOptionalArray(object, "selectedFeatures", path, kSelected, anyElement); });
}

QString shapeProblem(const QJsonObject& root)
{
    const QString top;
    return firstProblem([&] { return checkOptionalObject(root, "mainWindow", top); },
                        [&] { return checkOptionalArray(root, "datasets", top, kDatasets, dataset); },
                        [&] { return checkOptionalArray(root, "filterGroups", top, kGroups, filterGroup); },
                        [&] { return checkOptionalArray(root, "combineWindows", top, kCombineWindows, combineWindow); },
                        [&] { return checkOptionalArray(root, "statEvalWindows", top, kStatisticsWindows, statisticsWindow); });
}

QString datasetName(const QJsonObject& dataset, int index)
{
    return QStringLiteral("Dataset %1 (\"%2\")").arg(index + 1).arg(sessionDatasetName(dataset));
}

// Every rule read as the loader reads it. A dataset's filter meets its own rules and those of
// every group it may switch on, so both together keep a filter-group file's bounds: a plot
// update of a million events through them stays under a second.
QString rulesProblem(const QJsonObject& root)
{
    QString problem;
    const std::vector<FilterGroup> groups = filterGroupsFromJson(root.value(QStringLiteral("filterGroups")), &problem);
    if (!problem.isEmpty())
        return problem;
    RuleLoad shared;
    for (const FilterGroup& group : groups)
        shared.add(group.rules);
    if (shared.rules > kMaxFilterRulesInFile)
        return QStringLiteral("The filter groups hold %1 rules in all, more than the %2 they may have")
            .arg(shared.rules)
            .arg(kMaxFilterRulesInFile);
    if (shared.vertices > kMaxPolygonVerticesInFile)
        return QStringLiteral("The filter groups hold %1 polygon vertices in all, more than the %2 they may have")
            .arg(shared.vertices)
            .arg(kMaxPolygonVerticesInFile);
    const QJsonArray datasets = root.value(QStringLiteral("datasets")).toArray();
    for (int i = 0; i < datasets.size(); ++i) {
        const QJsonObject object = datasets.at(i).toObject();
        const EventFilter own = filterFromJson(object.value(QStringLiteral("filter")).toObject(), &problem);
        if (!problem.isEmpty())
            return datasetName(object, i) + QStringLiteral(", ") + problem;
        RuleLoad met = shared;
        met.add(own.rules);
        if (met.rules > kMaxFilterRulesInFile)
            return QStringLiteral("%1: its filter and the filter groups hold %2 rules in all, more than the %3 "
                                  "a filter may meet")
                .arg(datasetName(object, i))
                .arg(met.rules)
                .arg(kMaxFilterRulesInFile);
        if (met.vertices > kMaxPolygonVerticesInFile)
            return QStringLiteral("%1: its filter and the filter groups hold %2 polygon vertices in all, more than "
                                  "the %3 a filter may meet")
                .arg(datasetName(object, i))
                .arg(met.vertices)
                .arg(kMaxPolygonVerticesInFile);
    }
    return QString();
}

// The keys each kind of object of a session may hold: what the savers write and the readers
// read (io/SessionFile.cpp, the main window's session loading, the combine plot and
// statistical evaluation windows' restoreFromJson, core/FilterRuleJson.cpp,
// io/EmodulusSettingsJson.cpp, windows/CombineExportSettings.cpp).
using KeySet = std::initializer_list<const char*>;
constexpr KeySet kRootKeys{"version", "savedAt", "datasets", "filterGroups", "nextGroupId",
                           "mainWindow", "combineWindows", "statEvalWindows"};
constexpr KeySet kMainWindowKeys{"colorMapIndex", "expertMode", "activeDatasetIndex"};
constexpr KeySet kDatasetKeys{"filePath", "displayName", "xFeatureName", "yFeatureName", "colorFeatureName",
                              "currentEventIndex", "contourMode", "contourFraction1", "contourFraction2",
                              "scaleXMode", "scaleYMode", "flRefinementApplied", "ctcApplied", "emodApplied",
                              "ctcChannels", "spilloverMatrix", "isDuplicate", "duplicateOfIndex", "fingerprint",
                              "filter", "groupEnabled", "emodulusSettings"};
constexpr KeySet kFingerprintKeys{"fileSize", "eventCount", "featureHash"};
constexpr KeySet kFilterKeys{"enabled", "combineMode", "rules"};
constexpr KeySet kRuleKeys{"type", "featureName", "featureNameY", "minValue", "maxValue", "enabled",
                           "inverted", "propagationId", "polygonVertices", "scaleXMode", "scaleYMode"};
constexpr KeySet kSwitchKeys{"groupId", "enabled"};
constexpr KeySet kGroupKeys{"id", "name", "rules"};
constexpr KeySet kModulusKeys{"medium", "viscosityModel", "manualViscosity", "temperatureSource", "temperature",
                              "channelWidth", "flowRate", "pixelSize", "deformFeature", "pixelationCorrection"};
constexpr KeySet kCombineKeys{"displayMode", "colorMode", "syncFeatures", "syncAxes", "manualLimits", "showLegend",
                              "contourMode", "contourFraction1", "contourFraction2", "isoelasticity", "isoLabels",
                              "xMin", "xMax", "yMin", "yMax", "manualArraySize", "arrayCols", "arrayRows",
                              "showCount", "showStats", "exportSettings", "datasets"};
constexpr KeySet kCombineRowKeys{"datasetSessionIndex", "xFeatureName", "yFeatureName", "color", "colorAlpha",
                                 "scaleXMode", "scaleYMode"};
constexpr KeySet kExportKeys{"tickLabelSize", "axisLabelSize", "showTitle", "titleSize", "titleBold",
                             "titleUseColor", "plotWidthMm", "plotHeightMm", "pointSize", "axisLineWidth",
                             "showGrid", "showRightTopAxes", "uniformColor"};
constexpr KeySet kStatisticsKeys{"categories", "selectedFeatures", "alpha", "correctionMethod", "averageMethod",
                                 "pairingMode", "technicalReplicates", "connectionLines", "distributionMode",
                                 "nextCategoryIndex", "activeTab"};
constexpr KeySet kCategoryKeys{"name", "removable", "color", "entries"};
constexpr KeySet kEntryKeys{"datasetSessionIndex", "numberId", "bioRepId", "techRepId"};

// The keys of `object` not in `known`, by their place below `path`.
void unknownKeys(const QJsonObject& object, const QString& path, KeySet known, QStringList& out)
{
    for (const QString& key : object.keys()) {
        const bool read = std::any_of(known.begin(), known.end(), [&](const char* k) { return key == QLatin1String(k); });
        if (!read)
            out << (path.isEmpty() ? key : path + QLatin1Char('.') + key);
    }
}

// Each object of the list `key` of `parent` (other elements are not entered).
template<typename Visit>
void eachObject(const QJsonObject& parent, const char* key, const QString& parentPath, Visit visit)
{
    const QJsonArray array = parent.value(QLatin1String(key)).toArray();
    for (int i = 0; i < array.size(); ++i)
        if (array.at(i).isObject())
            visit(array.at(i).toObject(), element(member(parentPath, key), i));
}

// The object `key` of `parent`, when it is one.
template<typename Visit>
void inObject(const QJsonObject& parent, const char* key, const QString& parentPath, Visit visit)
{
    const QJsonValue value = parent.value(QLatin1String(key));
    if (value.isObject())
        visit(value.toObject(), member(parentPath, key));
}

void unknownRuleKeys(const QJsonObject& holder, const QString& path, QStringList& out)
{
    eachObject(holder, "rules", path,
               [&](const QJsonObject& rule, const QString& at) { unknownKeys(rule, at, kRuleKeys, out); });
}

} // namespace

QStringList unknownSessionKeys(const QJsonObject& root)
{
    QStringList out;
    const QString top;
    unknownKeys(root, top, kRootKeys, out);
    inObject(root, "mainWindow", top,
             [&](const QJsonObject& o, const QString& at) { unknownKeys(o, at, kMainWindowKeys, out); });
    eachObject(root, "datasets", top, [&](const QJsonObject& dataset, const QString& at) {
        unknownKeys(dataset, at, kDatasetKeys, out);
        inObject(dataset, "fingerprint", at,
                 [&](const QJsonObject& o, const QString& in) { unknownKeys(o, in, kFingerprintKeys, out); });
        inObject(dataset, "filter", at, [&](const QJsonObject& o, const QString& in) {
            unknownKeys(o, in, kFilterKeys, out);
            unknownRuleKeys(o, in, out);
        });
        eachObject(dataset, "groupEnabled", at,
                   [&](const QJsonObject& o, const QString& in) { unknownKeys(o, in, kSwitchKeys, out); });
        inObject(dataset, "emodulusSettings", at,
                 [&](const QJsonObject& o, const QString& in) { unknownKeys(o, in, kModulusKeys, out); });
    });
    eachObject(root, "filterGroups", top, [&](const QJsonObject& group, const QString& at) {
        unknownKeys(group, at, kGroupKeys, out);
        unknownRuleKeys(group, at, out);
    });
    eachObject(root, "combineWindows", top, [&](const QJsonObject& window, const QString& at) {
        unknownKeys(window, at, kCombineKeys, out);
        inObject(window, "exportSettings", at,
                 [&](const QJsonObject& o, const QString& in) { unknownKeys(o, in, kExportKeys, out); });
        eachObject(window, "datasets", at,
                   [&](const QJsonObject& o, const QString& in) { unknownKeys(o, in, kCombineRowKeys, out); });
    });
    eachObject(root, "statEvalWindows", top, [&](const QJsonObject& window, const QString& at) {
        unknownKeys(window, at, kStatisticsKeys, out);
        eachObject(window, "categories", at, [&](const QJsonObject& category, const QString& in) {
            unknownKeys(category, in, kCategoryKeys, out);
            eachObject(category, "entries", in,
                       [&](const QJsonObject& o, const QString& entry) { unknownKeys(o, entry, kEntryKeys, out); });
        });
    });
    return out;
}

QString sessionStructureProblem(const QJsonObject& root)
{
    return firstProblem([&] { return shapeProblem(root); }, [&] { return rulesProblem(root); });
}

} // namespace Tervane3
