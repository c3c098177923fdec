// The session file without a window: feature hashes, the dataset object and its reading
// back with defaults and clamps, filter groups, reading a file (sizes, versions, JSON
// errors) and a save that fails without touching the old file.
#include "app/DatasetEntry.h"
#include "core/FilterRuleJson.h"
#include "core/RTDCReader.h"
#include "io/EmodulusSettingsJson.h"
#include "filters/FilterGroupFile.h"
#include "io/SessionFile.h"
#include "io/SessionStructure.h"
#include "support/FifoWatchdog.h"
#include "support/FileSizeLimit.h"
#include "support/RtdcFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>

#include <sys/stat.h>

namespace Tervane3 {
namespace {

// QJsonDocument::fromJson yields a null document for malformed text, and a top-level array has no
// object(), so either case turns into an empty object here rather than failing. The literals
// passed in are meant to be valid JSON objects.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Each test gets its own QTemporaryDir, which is removed when the fixture is destroyed, so files
// written by one case never reach another test.
class SessionFileTest : public ::testing::Test
{
protected:
    // Builds an absolute path inside the temporary folder as std::string, the form RtdcFixture and
    // RTDCReader::open take in this file. Names with a slash, such as "data/m.rtdc", need their
    // folder made first.
    std::string path(const char* name) { return dir.filePath(QLatin1String(name)).toStdString(); }

    QTemporaryDir dir;
};

// Checks that the feature hash depends only on what the file holds. The second file writes the
// same two columns in the other order and adds image and mask frames, and its expected hash
// differs. Columns set later on the reader do not change it.
TEST_F(SessionFileTest, FeatureHashDescribesTheFileOnly)
{
    {
        ::Tervane3::Test::RtdcFixture plain(path("plain.rtdc"));
        // The braces end each fixture before its file is opened for reading below.
        plain.addColumn<double>("deform", {0.1, 0.2});
        plain.addColumn<double>("area_um", {10, 20});
    }
    {
        ::Tervane3::Test::RtdcFixture images(path("images.rtdc"));
        images.addColumn<double>("area_um", {10, 20});
        images.addColumn<double>("deform", {0.1, 0.2});
        // A buffer of 2 * 4 * 4 = 32 bytes, matching the trailing 2, 4, 4 arguments, with every
        // byte set to 7; the mask below uses 1.
        images.addFrames("image", std::vector<std::uint8_t>(2 * 4 * 4, 7), 2, 4, 4);
        images.addFrames("mask", std::vector<std::uint8_t>(2 * 4 * 4, 1), 2, 4, 4);
    }
    RTDCReader plain;
    ASSERT_TRUE(plain.open(path("plain.rtdc")));
    // The expected hashes are fixed literals, so any change in how computeFeatureHash builds its
    // result fails here.
    EXPECT_EQ(computeFeatureHash(plain), QStringLiteral("dab44683e0ff"));
    RTDCReader images;
    ASSERT_TRUE(images.open(path("images.rtdc")));
    EXPECT_EQ(computeFeatureHash(images), QStringLiteral("d1737caee2ae"));
    // Computed columns, new or replacing a file column, leave the hash alone.
    plain.setFeature("emodulus", {1.0, 2.0});
    // Replaces a column that the file itself holds, not only adds a new one; the hash must still
    // match the one computed before either call.
    plain.setFeature("area_um", {11.0, 21.0});
    EXPECT_EQ(computeFeatureHash(plain), QStringLiteral("dab44683e0ff"));
}

// Writes one fully populated entry to JSON, checks the keys and their encodings, then reads it
// back onto an empty entry and compares the state.
TEST_F(SessionFileTest, DatasetObject)
{
    // "session" and "data" are sibling folders, so the stored path relative to the session folder
    // climbs one level: "../data/m.rtdc".
    QDir root(dir.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("session")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("data")));
    {
        ::Tervane3::Test::RtdcFixture file(path("data/m.rtdc"));
        file.addColumn<double>("area_um", {10, 20, 30});
        file.addColumn<double>("deform", {0.1, 0.2, 0.3});
    }
    DatasetEntry entry;
    entry.reader = std::make_shared<RTDCReader>();
    ASSERT_TRUE(entry.reader->open(path("data/m.rtdc")));
    entry.filePath = path("data/m.rtdc");
    entry.displayName = QStringLiteral("Donor 7");
    entry.xFeatureName = "area_um";
    entry.yFeatureName = "deform";
    entry.colorFeatureName = "__density_kde__";
    entry.currentEventIndex = 2;
    entry.contourMode = 1;
    entry.scaleXMode = 2;
    FilterRule range;
    range.featureName = "area_um";
    range.minValue = 15;
    range.maxValue = std::numeric_limits<double>::infinity();
    range.propagationId = "p1";
    entry.filter.addRule(range);
    entry.filter.setCombineMode(1);

    const QDir session(QString::fromStdString(path("session")));
    QJsonObject object = datasetToJson(entry, session, -1);
    EXPECT_EQ(object.value("filePath").toString(), QStringLiteral("../data/m.rtdc"));
    EXPECT_EQ(object.value("displayName").toString(), QStringLiteral("Donor 7"));
    EXPECT_EQ(object.value("colorFeatureName").toString(), QStringLiteral("__density_kde__"));
    EXPECT_EQ(object.value("currentEventIndex").toInt(), 2);
    EXPECT_FALSE(object.value("isDuplicate").toBool());
    EXPECT_EQ(object.value("duplicateOfIndex").toInt(), -1);
    const QJsonObject fingerprint = object.value("fingerprint").toObject();
    EXPECT_EQ(fingerprint.value("eventCount").toInt(), 3);
    // JSON numbers are doubles, so the file size is compared as a double against the size
    // QFileInfo reports.
    EXPECT_EQ(fingerprint.value("fileSize").toDouble(), static_cast<double>(QFileInfo(QString::fromStdString(entry.filePath)).size()));
    EXPECT_EQ(fingerprint.value("featureHash").toString(), QStringLiteral("dab44683e0ff"));
    const QJsonObject filter = object.value("filter").toObject();
    EXPECT_EQ(filter.value("combineMode").toString(), QStringLiteral("NOT"));
    const QJsonObject rule = filter.value("rules").toArray().at(0).toObject();
    // A Range rule still carries the polygon fields, written empty: an empty Y feature name and an
    // empty vertex list.
    EXPECT_EQ(rule.value("featureNameY").toString(), QString());
    EXPECT_TRUE(rule.value("polygonVertices").toArray().isEmpty());
    EXPECT_EQ(rule.value("maxValue").toString(), QStringLiteral("inf"));
    // Optional keys only where they apply.
    for (const char* key : {"ctcChannels", "spilloverMatrix", "groupEnabled"})
        EXPECT_FALSE(object.contains(QLatin1String(key))) << key;
    entry.ctcChannels = {1, 2};
    EXPECT_FALSE(datasetToJson(entry, session, -1).contains(QStringLiteral("ctcChannels")));
    entry.ctcApplied = true;
    // A 2 x 2 matrix for the two channels is flattened row by row into four values: {1.0, 0.1,
    // 0.2, 1.0}.
    entry.spilloverMatrix = {{1.0, 0.1}, {0.2, 1.0}};
    // Each group switch is written as an object with groupId and enabled, here one entry for group
    // 4.
    entry.groupEnabled[4] = false;
    object = datasetToJson(entry, session, 0);
    EXPECT_EQ(object.value("ctcChannels").toArray(), QJsonArray({1, 2}));
    EXPECT_EQ(object.value("spilloverMatrix").toArray(), QJsonArray({1.0, 0.1, 0.2, 1.0}));
    EXPECT_EQ(object.value("groupEnabled").toArray(), QJsonArray({QJsonObject{{"groupId", 4}, {"enabled", false}}}));
    EXPECT_TRUE(object.value("isDuplicate").toBool());
    EXPECT_EQ(object.value("duplicateOfIndex").toInt(), 0);
    // A matrix that does not fit the channels is written empty.
    entry.spilloverMatrix = SpilloverMatrix::identity(3);
    EXPECT_TRUE(datasetToJson(entry, session, -1).value("spilloverMatrix").toArray().isEmpty());
    // In the session's own folder: the bare name.
    EXPECT_EQ(datasetToJson(entry, QDir(QString::fromStdString(path("data"))), -1).value("filePath").toString(),
              QStringLiteral("m.rtdc"));

    // Read back onto a fresh entry: the same state.
    entry.spilloverMatrix = {{1.0, 0.1}, {0.2, 1.0}};
    DatasetEntry back;
    // The fresh entry has no reader and no file path; only the state stored in the object is
    // compared.
    applyDatasetJson(back, datasetToJson(entry, session, -1));
    EXPECT_EQ(back.displayName, entry.displayName);
    EXPECT_EQ(back.colorFeatureName, entry.colorFeatureName);
    EXPECT_EQ(back.currentEventIndex, 2);
    EXPECT_EQ(back.contourMode, 1);
    EXPECT_EQ(back.scaleXMode, 2);
    EXPECT_EQ(back.filter, entry.filter);
    EXPECT_EQ(back.ctcChannels, entry.ctcChannels);
    EXPECT_EQ(back.spilloverMatrix, entry.spilloverMatrix);
    EXPECT_EQ(back.groupEnabled, entry.groupEnabled);
}

// Each case applies one JSON object to a pre-set entry and checks which fields end up at their
// defaults.
TEST(SessionDatasetState, DefaultsAndClamps)
{
    // A named case: the JSON to apply and a check run on the resulting entry.
    struct Case {
        const char* name;
        const char* json;
        std::function<void(const DatasetEntry&)> check;
    };
    const Case cases[] = {
        {"empty object: the defaults", "{}",
         [](const DatasetEntry& e) {
             // The defaults for a missing key: event index -1 and contour fractions 0.1 and 0.67.
             EXPECT_EQ(e.currentEventIndex, -1);
             EXPECT_EQ(e.contourMode, 0);
             EXPECT_EQ(e.contourFraction1, 0.1);
             EXPECT_EQ(e.contourFraction2, 0.67);
             EXPECT_FALSE(e.filter.isEnabled());
             EXPECT_EQ(e.filter.ruleCount(), 0);
             EXPECT_TRUE(e.groupEnabled.empty());
         }},
        {"out-of-range modes", R"({"contourMode": 7, "scaleXMode": 3, "scaleYMode": -1, "currentEventIndex": -9})",
         [](const DatasetEntry& e) {
             EXPECT_EQ(e.contourMode, 0);
             EXPECT_EQ(e.scaleXMode, 0);
             EXPECT_EQ(e.scaleYMode, 0);
             EXPECT_EQ(e.currentEventIndex, -1);
         }},
        {"fractions not in 0..1 or not numbers",
         R"({"contourFraction1": "nan", "contourFraction2": 2.5})",
         [](const DatasetEntry& e) {
             EXPECT_EQ(e.contourFraction1, 0.1);
             EXPECT_EQ(e.contourFraction2, 0.67);
         }},
        {"numbers of the wrong kind", R"({"contourMode": "2", "currentEventIndex": 1e300, "displayName": 5})",
         [](const DatasetEntry& e) {
             EXPECT_EQ(e.contourMode, 0);
             EXPECT_EQ(e.currentEventIndex, -1);
             EXPECT_TRUE(e.displayName.isEmpty());
         }},
        {"3 matrix values for 2 channels", R"({"ctcApplied": true, "ctcChannels": [1, 2], "spilloverMatrix": [1, 0, 1]})",
         [](const DatasetEntry& e) {
             EXPECT_EQ(e.ctcChannels, (std::vector<int>{1, 2}));
             EXPECT_TRUE(e.spilloverMatrix.empty());
         }},
        {"channels without compensation are ignored", R"({"ctcApplied": false, "ctcChannels": [1, 2], "spilloverMatrix": [1, 0, 0, 1]})",
         [](const DatasetEntry& e) { EXPECT_TRUE(e.ctcChannels.empty()); }},
        {"a filter: enabled only when said",
         R"({"filter": {"rules": [{"type": "Range", "featureName": "a", "minValue": 0, "maxValue": 1}]}})",
         [](const DatasetEntry& e) {
             EXPECT_FALSE(e.filter.isEnabled());
             EXPECT_EQ(e.filter.ruleCount(), 1);
             EXPECT_EQ(e.filter.combineMode(), 0);
         }},
        {"group switches", R"({"groupEnabled": [{"groupId": 3, "enabled": true}, {"enabled": true}, 7]})",
         [](const DatasetEntry& e) {
             EXPECT_EQ(e.groupEnabled.size(), 2u);
             EXPECT_TRUE(e.groupEnabled.at(3));
             EXPECT_TRUE(e.groupEnabled.at(0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatasetEntry entry;
        // The entry starts with contourMode 2 and ctcChannels {9}, so each check shows the value
        // was reset by the reader, not merely left untouched.
        entry.contourMode = 2;
        entry.ctcChannels = {9};
        applyDatasetJson(entry, parse(c.json));
        c.check(entry);
    }
}

// The Young's-modulus settings travel with the flag, so that loading can compute the same
// column again; settings that could not compute it count as none (as in an older file).
TEST(SessionDatasetState, YoungsModulusSettings)
{
    // These values pass every check in the table below; for example, channel width 30 is above 0
    // and medium 2 lies within 0..4.
    EmodulusSettings settings;
    settings.medium = 2;
    settings.viscosityModel = 1;
    settings.manualViscosity = 0.0;
    settings.temperatureSource = 0;
    settings.temperature = 30.5;
    settings.channelWidth = 30.0;
    settings.flowRate = 0.12;
    settings.pixelSize = 0.25;
    settings.deformFeature = "deform_fc";
    settings.pixelationCorrection = false;
    DatasetEntry entry;
    entry.filePath = "/nowhere/m.rtdc";
    entry.emodApplied = true;
    entry.emodulusSettings = settings;
    // "/nowhere" need not exist: the entry has no reader, and the path is only made relative to
    // the folder.
    const QJsonObject object = datasetToJson(entry, QDir(QStringLiteral("/nowhere")), -1);
    const QJsonObject saved = object.value(QStringLiteral("emodulusSettings")).toObject();
    EXPECT_EQ(saved.value(QStringLiteral("temperature")).toDouble(), 30.5);
    EXPECT_EQ(saved.value(QStringLiteral("deformFeature")).toString(), QStringLiteral("deform_fc"));
    DatasetEntry back;
    applyDatasetJson(back, object);
    EXPECT_TRUE(back.emodApplied);
    ASSERT_TRUE(back.emodulusSettings.has_value());
    // EmodulusSettings is compared with its own operator==, hence EXPECT_TRUE rather than
    // EXPECT_EQ.
    EXPECT_TRUE(*back.emodulusSettings == settings);

    // Without the flag nothing is written, and nothing read.
    entry.emodApplied = false;
    EXPECT_FALSE(datasetToJson(entry, QDir(QStringLiteral("/nowhere")), -1).contains(QStringLiteral("emodulusSettings")));
    QJsonObject unflagged = object;
    unflagged.insert(QStringLiteral("emodApplied"), false);
    applyDatasetJson(back, unflagged);
    EXPECT_FALSE(back.emodulusSettings.has_value());

    // Each row spoils one thing. With a null key, the whole emodulusSettings value is removed
    // (null) or replaced (any other value); otherwise one key of the saved settings is removed
    // (undefined) or overwritten.
    const struct
    {
        const char* name;
        const char* key;
        QJsonValue value; // undefined: the key is left out
    } unusable[] = {
        {"no settings (an older file)", nullptr, QJsonValue()},
        {"settings not an object", nullptr, QJsonValue(3)},
        {"medium outside 0..4", "medium", 5},
        {"model outside 0..3", "viscosityModel", -1},
        {"temperature source outside 0..2", "temperatureSource", 3},
        {"a code that is not whole", "medium", 1.5},
        {"channel width 0", "channelWidth", 0.0},
        {"flow rate as text", "flowRate", QStringLiteral("0.16")},
        {"pixel size missing", "pixelSize", QJsonValue(QJsonValue::Undefined)},
        {"negative manual viscosity", "manualViscosity", -1.0},
        {"temperature not a number", "temperature", QStringLiteral("nan")},
        {"no deformation column", "deformFeature", QString()},
        {"correction not a bool", "pixelationCorrection", 1},
    };
    // Every row reads onto an entry that already has valid settings, so has_value() false proves
    // the reader cleared them.
    for (const auto& c : unusable) {
        SCOPED_TRACE(c.name);
        QJsonObject dataset = object;
        if (!c.key) {
            // A default QJsonValue() is Null, so the first row takes this branch and removes the
            // key.
            if (c.value.isUndefined() || c.value.isNull())
                dataset.remove(QStringLiteral("emodulusSettings"));
            else
                dataset.insert(QStringLiteral("emodulusSettings"), c.value);
        } else {
            QJsonObject changed = saved;
            if (c.value.isUndefined())
                changed.remove(QLatin1String(c.key));
            else
                changed.insert(QLatin1String(c.key), c.value);
            dataset.insert(QStringLiteral("emodulusSettings"), changed);
        }
        DatasetEntry read;
        read.emodulusSettings = settings;
        applyDatasetJson(read, dataset);
        // Unusable settings clear only the settings; the flag read from the object stays true.
        EXPECT_TRUE(read.emodApplied); // the window clears it and names the dataset
        EXPECT_FALSE(read.emodulusSettings.has_value());
    }
}

// Three groups come back in file order; the record without an id is skipped without a problem
// being reported.
TEST(SessionGroups, GroupsAreReadInOrderAndWithoutAnIdPassedOver)
{
    // Ids 5, 99999 and 0 are kept, including 0 and the upper bound 99999; a name given as the
    // number 3 is read as an empty name.
    const QJsonObject root = parse(R"({"filterGroups": [
        {"id": 5, "name": "live", "rules": [{"type": "Range", "featureName": "area_um", "minValue": 1, "maxValue": 2}]},
        {"name": "no id"}, {"id": 99999, "name": "last"}, {"id": 0, "name": 3}]})");
    QString problem;
    const std::vector<FilterGroup> groups = filterGroupsFromJson(root.value("filterGroups"), &problem);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].id, 5);
    EXPECT_EQ(groups[0].name, "live");
    ASSERT_EQ(groups[0].rules.size(), 1u);
    EXPECT_EQ(groups[0].rules[0].maxValue, 2.0);
    EXPECT_EQ(groups[1].id, 99999);
    EXPECT_EQ(groups[2].id, 0);
    EXPECT_EQ(groups[2].name, "");
    // Written and read again: the same groups.
    QJsonArray written;
    for (const FilterGroup& group : groups)
        written.append(filterGroupToJson(group));
    EXPECT_EQ(filterGroupsFromJson(written).size(), 3u);
}

// Regression: a group whose id was -1, a text, a fraction or above 99999 was dropped, and
// of two groups with one id the second, each without a word, although the datasets' switches
// name groups by id: another set of groups filtered the events. Each is refused, naming the
// place, and no group is read.
TEST(SessionGroups, IdsOfAnotherTypeOutOfRangeOrRepeatedAreRefused)
{
    const struct
    {
        const char* ids; // of the second and third group, after one with id 5
        const char* problem;
    } cases[] = {
        {R"(-1, 6)", "filterGroups[1].id is -1, not a group id (0 to 99999)"},
        {R"("0", 6)", R"(filterGroups[1].id is the text "0", not a group id (0 to 99999))"},
        {R"(100000, 6)", "filterGroups[1].id is 100000, not a group id (0 to 99999)"},
        {R"(2.5, 6)", "filterGroups[1].id is 2.5, not a group id (0 to 99999)"},
        {R"(null, 6)", "filterGroups[1].id is null, not a group id (0 to 99999)"},
        {R"(6, 1e300)", "filterGroups[2].id is 1e+300, not a group id (0 to 99999)"},
        {R"(5, 6)", "filterGroups[1].id 5 repeats the id of filterGroups[0]"},
        {R"(6, 5)", "filterGroups[2].id 5 repeats the id of filterGroups[0]"},
        {R"(6, 6)", "filterGroups[2].id 6 repeats the id of filterGroups[1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ids);
        // Splits the case's text on ", " into the ids of the second and third groups; for example,
        // "6, 5" gives ids 6 and 5.
        const QStringList ids = QString::fromLatin1(c.ids).split(QStringLiteral(", "));
        const QByteArray text = QStringLiteral(R"({"filterGroups": [{"id": 5, "name": "a"}, {"id": %1, "name": "b"},
            {"id": %2, "name": "c"}]})")
                                    .arg(ids[0], ids[1])
                                    .toUtf8();
        QString problem;
        // One bad id refuses the whole list, valid first group included, and the result is empty.
        EXPECT_TRUE(filterGroupsFromJson(parse(text.constData()).value("filterGroups"), &problem).empty());
        EXPECT_EQ(problem.toStdString(), c.problem);
    }
}

// Regression: a dataset value of another type or outside its range was replaced by its
// default without a word (a compensation or modulus flag "yes" dropped the compensation or
// the modulus, a scale mode "log" became linear). Each replacement is named with the key,
// the value, the dataset and what was taken; a missing key takes its default silently.
TEST(SessionDatasetState, ReplacedValuesAreNamed)
{
    // Default-constructed settings are serialised once as the valid base that settingsWith changes
    // one key of.
    const EmodulusSettings settings;
    const QJsonObject goodSettings = emodulusSettingsToJson(settings);
    // An undefined value removes the key; any other value overwrites it.
    const auto settingsWith = [&](const char* key, const QJsonValue& value) {
        QJsonObject changed = goodSettings;
        if (value.isUndefined())
            changed.remove(QLatin1String(key));
        else
            changed.insert(QLatin1String(key), value);
        return changed;
    };
    // The dataset label that each note's %1 is filled with, and that is passed to
    // applyDatasetJson.
    const QString of = QStringLiteral(R"( of dataset 2 ("B"))");
    struct Case
    {
        QJsonObject object;
        std::function<bool(const DatasetEntry&)> taken;
        QString note; // after "The "
    };
    // An object with only the flag set; with() copies it and adds one key, so each settings case
    // keeps emodApplied true.
    const QJsonObject emod{{"emodApplied", true}};
    // Takes the object by value, so emod itself is never changed.
    const auto with = [](QJsonObject object, const char* key, const QJsonValue& value) {
        object.insert(QLatin1String(key), value);
        return object;
    };
    const Case cases[] = {
        {{{"displayName", 5}}, [](const DatasetEntry& e) { return e.displayName.isEmpty(); },
         R"(displayName 5%1 is not a text; "" was taken.)"},
        {{{"xFeatureName", QJsonArray{"deform"}}}, [](const DatasetEntry& e) { return e.xFeatureName.empty(); },
         R"(xFeatureName (an array)%1 is not a text; "" was taken.)"},
        {{{"yFeatureName", QJsonValue()}}, [](const DatasetEntry& e) { return e.yFeatureName.empty(); },
         R"(yFeatureName null%1 is not a text; "" was taken.)"},
        {{{"colorFeatureName", true}}, [](const DatasetEntry& e) { return e.colorFeatureName.empty(); },
         R"(colorFeatureName true%1 is not a text; "" was taken.)"},
        {{{"currentEventIndex", "3"}}, [](const DatasetEntry& e) { return e.currentEventIndex == -1; },
         R"(currentEventIndex "3"%1 is not a number; -1 was taken.)"},
        {{{"currentEventIndex", 2.5}}, [](const DatasetEntry& e) { return e.currentEventIndex == -1; },
         R"(currentEventIndex 2.5%1 is not a whole number; -1 was taken.)"},
        {{{"currentEventIndex", -9}}, [](const DatasetEntry& e) { return e.currentEventIndex == -1; },
         R"(currentEventIndex -9%1 is outside -1 to 2147483647; -1 was taken.)"},
        {{{"currentEventIndex", 3e9}}, [](const DatasetEntry& e) { return e.currentEventIndex == -1; },
         R"(currentEventIndex 3000000000%1 is outside -1 to 2147483647; -1 was taken.)"},
        {{{"contourMode", 3}}, [](const DatasetEntry& e) { return e.contourMode == 0; },
         R"(contourMode 3%1 is none of the choices 0 to 2; 0 was taken.)"},
        {{{"contourFraction1", "nan"}}, [](const DatasetEntry& e) { return e.contourFraction1 == 0.1; },
         R"(contourFraction1 "nan"%1 is not a number; 0.1 was taken.)"},
        {{{"contourFraction2", -0.5}}, [](const DatasetEntry& e) { return e.contourFraction2 == 0.67; },
         R"(contourFraction2 -0.5%1 is outside 0 to 1; 0.67 was taken.)"},
        {{{"scaleXMode", "log"}}, [](const DatasetEntry& e) { return e.scaleXMode == 0; },
         R"(scaleXMode "log"%1 is none of the choices 0 to 2; 0 was taken.)"},
        {{{"scaleYMode", 1.5}}, [](const DatasetEntry& e) { return e.scaleYMode == 0; },
         R"(scaleYMode 1.5%1 is none of the choices 0 to 2; 0 was taken.)"},
        {{{"flRefinementApplied", 1}}, [](const DatasetEntry& e) { return !e.flRefinementApplied; },
         R"(flRefinementApplied 1%1 is not true or false; false was taken.)"},
        {{{"ctcApplied", "yes"}, {"ctcChannels", QJsonArray{1}}, {"spilloverMatrix", QJsonArray{1}}},
         [](const DatasetEntry& e) { return !e.ctcApplied && e.ctcChannels.empty(); },
         R"(ctcApplied "yes"%1 is not true or false; false was taken.)"},
        {{{"emodApplied", "true"}, {"emodulusSettings", goodSettings}},
         [](const DatasetEntry& e) { return !e.emodApplied && !e.emodulusSettings; },
         R"(emodApplied "true"%1 is not true or false; false was taken.)"},
        {{{"isDuplicate", "true"}}, [](const DatasetEntry&) { return true; },
         R"(isDuplicate "true"%1 is not true or false; false was taken.)"},
        {with(emod, "emodulusSettings", 3), [](const DatasetEntry& e) { return e.emodApplied && !e.emodulusSettings; },
         "emodulusSettings%1 cannot compute a Young's modulus: it is 3, not a group of settings; none were taken."},
        {with(emod, "emodulusSettings", settingsWith("medium", 5)),
         [](const DatasetEntry& e) { return e.emodApplied && !e.emodulusSettings; },
         "emodulusSettings%1 cannot compute a Young's modulus: its medium 5 is none of the codes 0 to 4; none were taken."},
        {with(emod, "emodulusSettings", settingsWith("flowRate", "0.16")),
         [](const DatasetEntry& e) { return e.emodApplied && !e.emodulusSettings; },
         R"(emodulusSettings%1 cannot compute a Young's modulus: its flowRate "0.16" is not a number; none were taken.)"},
        {with(emod, "emodulusSettings", settingsWith("channelWidth", 0)),
         [](const DatasetEntry& e) { return e.emodApplied && !e.emodulusSettings; },
         "emodulusSettings%1 cannot compute a Young's modulus: its channelWidth 0 is not above 0; none were taken."},
        {with(emod, "emodulusSettings", settingsWith("manualViscosity", -1)),
         [](const DatasetEntry& e) { return e.emodApplied && !e.emodulusSettings; },
         "emodulusSettings%1 cannot compute a Young's modulus: its manualViscosity -1 is below 0; none were taken."},
        {with(emod, "emodulusSettings", settingsWith("deformFeature", "")),
         [](const DatasetEntry& e) { return e.emodApplied && !e.emodulusSettings; },
         R"(emodulusSettings%1 cannot compute a Young's modulus: its deformFeature "" is not a column name; none were taken.)"},
        // A column no dataset gets: the restoration's computation failed ("no column x") instead.
        {with(emod, "emodulusSettings", settingsWith("deformFeature", "x")),
         [](const DatasetEntry& e) { return e.emodApplied && !e.emodulusSettings; },
         R"(emodulusSettings%1 cannot compute a Young's modulus: its deformFeature "x" is none of the deformations )"
         R"("deform", "deform_fc", "deform_odd"; none were taken.)"},
        {with(emod, "emodulusSettings", settingsWith("pixelationCorrection", 1)),
         [](const DatasetEntry& e) { return e.emodApplied && !e.emodulusSettings; },
         "emodulusSettings%1 cannot compute a Young's modulus: its pixelationCorrection 1 is not true or false; none "
         "were taken."},
        {with(emod, "emodulusSettings", settingsWith("pixelSize", QJsonValue(QJsonValue::Undefined))),
         [](const DatasetEntry& e) { return e.emodApplied && !e.emodulusSettings; },
         "emodulusSettings%1 cannot compute a Young's modulus: its pixelSize is missing; none were taken."},
    };
    // Each note is "The " plus the case's text with the dataset label filled in for %1.
    for (const Case& c : cases) {
        const QString note = QStringLiteral("The ") + c.note.arg(of);
        SCOPED_TRACE(note.toStdString());
        DatasetEntry entry;
        // Preset to non-default modes, so reading 0 afterwards shows the default replaced them.
        entry.contourMode = 2;
        entry.scaleXMode = 1;
        QStringList notes;
        // Notes are appended to the list, and exactly one note is expected per case.
        applyDatasetJson(entry, c.object, &notes, of);
        EXPECT_EQ(notes, QStringList{note});
        EXPECT_TRUE(c.taken(entry));
    }
    // Missing keys, an older file's settings and every value as the saver writes it: no note.
    DatasetEntry written;
    written.filePath = "/nowhere/b.rtdc";
    written.displayName = QStringLiteral("B");
    written.emodApplied = true;
    written.emodulusSettings = settings;
    // An empty object, the flag without settings (as an older file has it) and the saver's own
    // output must all read without any note.
    for (const QJsonObject& object : {QJsonObject{}, emod, datasetToJson(written, QDir(QStringLiteral("/nowhere")), -1)}) {
        DatasetEntry entry;
        QStringList notes;
        applyDatasetJson(entry, object, &notes, of);
        EXPECT_TRUE(notes.isEmpty()) << notes.join(QLatin1Char('\n')).toStdString();
    }
}

// Covers which versions are accepted, how broken JSON is refused, and refusals made before any
// reading: a missing file, an oversized file and a named pipe.
TEST_F(SessionFileTest, ReadingFiles)
{
    struct Case {
        const char* name;
        QByteArray content;
        // The version the document should report, or -1 when the file must be refused.
        int version; // -1: refused
        const char* error;
    };
    const Case cases[] = {
        {"version 1", R"({"version": 1})", 1, ""},
        {"newer version", R"({"version": 2})", 2, ""},
        {"missing version", R"({"datasets": []})", 0, ""},
        {"version 0", R"({"version": 0})", 0, ""},
        {"version as text", R"({"version": "1"})", 0, ""},
        {"version as array", R"({"version": [1]})", 0, ""},
        {"version not whole", R"({"version": 1.5})", 0, ""},
        {"top level not an object", R"([1, 2])", -1, "Invalid session file: "},
        {"not JSON", "garbage{", -1, "Invalid session file: "},
        {"empty file", "", -1, "Invalid session file: "},
        {"broken on line 3", "{\n  \"version\": 1,\n  \"datasets\": [1,, 2]\n}", -1, "Invalid session file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file name is rewritten with Truncate for every case, so no bytes from a longer
        // earlier case remain.
        const QString file = dir.filePath(QStringLiteral("s.TN3"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.content);
        out.close();
        QString error;
        const std::optional<SessionDocument> document = readSessionFile(file, &error);
        if (c.version < 0) {
            EXPECT_FALSE(document.has_value());
            EXPECT_TRUE(error.startsWith(QLatin1String(c.error))) << error.toStdString();
            // The message must go past the prefix, so it names more than just "Invalid session
            // file: ".
            EXPECT_GT(error.size(), QString::fromLatin1(c.error).size());
        } else {
            ASSERT_TRUE(document.has_value());
            EXPECT_EQ(document->version, c.version);
        }
    }
    QString error;
    // A file that does not exist gets its own message, with the full path.
    EXPECT_FALSE(readSessionFile(dir.filePath(QStringLiteral("missing.TN3")), &error).has_value());
    EXPECT_EQ(error, QStringLiteral("Failed to read session file: ") + dir.filePath(QStringLiteral("missing.TN3")));

    // An .rtdc chosen under "All Files" is refused unread once it passes 64 MB.
    const QString big = dir.filePath(QStringLiteral("big.rtdc"));
    QFile large(big);
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    // The file is one byte over sessionMaxFileBytes, so it is refused by size before it is read.
    ASSERT_TRUE(large.resize(sessionMaxFileBytes + 1));
    large.close();
    EXPECT_FALSE(readSessionFile(big, &error).has_value());
    EXPECT_EQ(error, QStringLiteral("Invalid session file: %1\nThe file is larger than 64 MB.").arg(big));

    // Catches a named pipe chosen as the session, whose opening waited for a writer for good
    // (the window hung): it is refused unopened, with what it is.
    const QString pipe = dir.filePath(QStringLiteral("pipe.TN3"));
    // mkfifo creates a named pipe with owner read and write; 0 means it was made.
    ASSERT_EQ(mkfifo(pipe.toUtf8().constData(), 0600), 0);
    {
        // The watchdog lives only for this read; hadToRelease() false asserts it never had to step
        // in, meaning the read returned by itself.
        Tervane3::Test::FifoWatchdog watchdog(pipe.toStdString());
        EXPECT_FALSE(readSessionFile(pipe, &error).has_value());
        EXPECT_FALSE(watchdog.hadToRelease());
    }
    EXPECT_EQ(error, QStringLiteral("Invalid session file: %1\nIt is not a regular file (a named pipe, a device or a "
                                    "socket).")
                         .arg(pipe));
}

// Regression: a file that is not JSON was refused with the parser's words only, without the
// file or the place.
TEST_F(SessionFileTest, TextThatIsNotJsonIsRefusedWithFileAndPlace)
{
    struct Case {
        const char* name;
        QByteArray content;
        const char* place;
    };
    const Case cases[] = {
        {"plain text", "garbage{", "illegal value at line 1, column 1."},
        {"empty file", "", "illegal value at line 1, column 1."},
        {"second comma on line 3", "{\n  \"version\": 1,\n  \"datasets\": [1,, 2]\n}", "illegal value at line 3, column 18."},
        {"cut off", "{\"version\": 1", "invalid termination by number at line 1, column 13."},
        {"multi-byte text before", "{\"n\": \"\u00b5m\u00b2\" x}", "unterminated object at line 1, column 13."},
        // Regression: an invalid first character of a file with a line break further on was
        // placed on the last line (column 6 here, column 312 in a binary file).
        {"text of two lines", "hello\nworld", "illegal value at line 1, column 1."},
        {"binary", QByteArray("\x89\x01\x02\n\x00\x7f{\n\xff\xfe\n", 11), "illegal value at line 1, column 1."},
    };
    const QString file = dir.filePath(QStringLiteral("s.TN3"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.content);
        out.close();
        QString error;
        EXPECT_FALSE(readSessionFile(file, &error).has_value());
        EXPECT_EQ(error.toStdString(), "Invalid session file: " + file.toStdString() + "\n" + c.place);
    }
}

// Regression: a key given twice was accepted silently, the last one winning (an empty last
// "datasets" emptied the workspace without a word), and a document whose top level is an
// array was refused without the file or the reason.
TEST_F(SessionFileTest, RepeatedKeysAndATopLevelArrayAreRefusedWithTheirReason)
{
    struct Case {
        const char* name;
        QByteArray content;
        const char* reason; // empty: read
    };
    const Case cases[] = {
        {"datasets twice", R"({"version": 1, "datasets": [{"filePath": "a.rtdc"}], "datasets": []})",
         "The key \"datasets\" is given twice."},
        {"spelt with an escape", R"({"version": 1, "datasets": [], "d\u0061tasets": []})",
         "The key \"datasets\" is given twice."},
        {"in a dataset's filter", R"({"version": 1, "datasets": [{}, {"filter": {"enabled": true, "enabled": false}}]})",
         "The key \"enabled\" is given twice in datasets[1].filter."},
        {"in a nested array", R"({"version": 1, "combineWindows": [{"a": [[{"k": 1, "k": 2}]]}]})",
         "The key \"k\" is given twice in combineWindows[0].a[0][0]."},
        {"one key in two objects", R"({"version": 1, "datasets": [{"filePath": "a"}, {"filePath": "b"}]})", ""},
        {"key text as a value", R"({"version": 1, "note": "\"version\": 2", "x": {"version": 3}})", ""},
        {"top-level array", R"([{"version": 1}])", "The top level is an array, not an object."},
    };
    const QString file = dir.filePath(QStringLiteral("s.TN3"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.content);
        out.close();
        QString error;
        const std::optional<SessionDocument> document = readSessionFile(file, &error);
        // An empty reason string, whose first character is 0, marks a case that must read.
        if (*c.reason == 0) {
            ASSERT_TRUE(document.has_value()) << error.toStdString();
            EXPECT_EQ(document->version, 1);
        } else {
            EXPECT_FALSE(document.has_value());
            EXPECT_EQ(error.toStdString(), "Invalid session file: " + file.toStdString() + "\n" + c.reason);
        }
    }
}

// Checks that a failed save leaves the previous file byte for byte and leaves no other file in the
// folder.
TEST_F(SessionFileTest, AFailedSaveLeavesTheOldFile)
{
    const QString file = dir.filePath(QStringLiteral("s.TN3"));
    // The first, successful save gives the bytes the failed saves must leave unchanged.
    ASSERT_TRUE(writeSessionFile(file, parse(R"({"version": 1, "old": true})")));
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray before = in.readAll();
    in.close();

    // The hook makes the write check report failure; it is reset to nullptr at once so later saves
    // use the normal check.
    setSessionWriteCheckForTesting([] { return false; });
    EXPECT_FALSE(writeSessionFile(file, parse(R"({"version": 1, "new": true})")));
    setSessionWriteCheckForTesting(nullptr);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), before);
    in.close();
    // Only the session file remains, so nothing written during the failed save is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("s.TN3")});
    // A folder that cannot exist: a file stands in its place.
    EXPECT_FALSE(writeSessionFile(file + QStringLiteral("/inner.TN3"), parse("{}")));

    // Regression: on a disk that took the first bytes only, the session was put in place cut
    // short and the save reported success.
    {
        ::Tervane3::Test::FileSizeLimit full(16);
        // The limit must really be in force, or the failure below would prove nothing; the braces
        // bound it.
        ASSERT_TRUE(full.isActive());
        EXPECT_FALSE(writeSessionFile(file, parse(R"({"version": 1, "new": true})")));
    }
    // After the cut-short write, both the bytes and the file list are as before.
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("s.TN3")});
}


// Regression: a filter-group record that a session refuses (a group that is no object, its
// "rules" no list) was imported from a filter-group file as an empty group, or as one
// without rules, with no word. Both files read the record through one reader and refuse it
// at the same place.
TEST(FilterGroupRecordTest, BothFilesRefuseTheSameRecordNamingThePlace)
{
    const struct {
        const char* name;
        QJsonValue record;
        // %1 becomes "groups" for the filter-group file and "filterGroups" for the session;
        // problems found inside a rule name the group instead.
        QString problem; // with %1 for the list's name
    } cases[] = {
        {"a number", 5, QStringLiteral("%1[0] is a number, not an object")},
        {"a list", QJsonArray{1, 2}, QStringLiteral("%1[0] is an array, not an object")},
        {"rules an object", QJsonObject{{"name", "A"}, {"rules", QJsonObject{{"type", "Range"}}}},
         QStringLiteral("%1[0].rules is an object, not an array")},
        {"rules a number", QJsonObject{{"name", "A"}, {"rules", 3}}, QStringLiteral("%1[0].rules is a number, not an array")},
        {"rules a text", QJsonObject{{"name", "A"}, {"rules", "none"}}, QStringLiteral("%1[0].rules is a string, not an array")},
        {"a rule no object", QJsonObject{{"name", "A"}, {"rules", QJsonArray{7}}},
         QStringLiteral("Filter group 1 (\"A\"), rule 1: the rule is not an object")},
        {"a made-up rule", QJsonObject{{"name", "A"}, {"rules", QJsonArray{QJsonObject{{"type", "Ellipse"}}}}},
         QStringLiteral("Filter group 1 (\"A\"), rule 1: \"type\" is the text \"Ellipse\", neither \"Range\" nor \"Polygon\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The record sits alone in a format-version-1 groups list, serialised to bytes as a file
        // would be.
        const FilterGroupFileContents file = readFilterGroupsDocument(
            QJsonDocument(QJsonObject{{"formatVersion", 1}, {"groups", QJsonArray{c.record}}}).toJson());
        // The filter-group file message ends with a blank line and "Nothing was imported.", and no
        // group is kept.
        EXPECT_EQ(file.error.toStdString(), QString(QString(c.problem).replace("%1", "groups") + ".\n\nNothing was imported.").toStdString());
        EXPECT_TRUE(file.groups.empty());

        // A session group needs an id, so objects get id 0 to reach the same check; a non-object
        // record is passed unchanged.
        QJsonValue sessionRecord = c.record;
        if (c.record.isObject()) {
            QJsonObject withId = c.record.toObject();
            withId.insert("id", 0);
            sessionRecord = withId;
        }
        QString problem;
        EXPECT_TRUE(filterGroupsFromJson(QJsonArray{sessionRecord}, &problem).empty());
        EXPECT_EQ(problem.toStdString(), QString(c.problem).replace("%1", "filterGroups").toStdString());
        // The check before a load refuses it too, naming the group.
        const QString refused
            = sessionStructureProblem(QJsonObject{{"version", 1}, {"filterGroups", QJsonArray{sessionRecord}}});
        EXPECT_TRUE(refused.contains(QStringLiteral("filterGroups[0]")) || refused.contains(QStringLiteral("Filter group 1")))
            << refused.toStdString();
    }
}

} // namespace
} // namespace Tervane3
