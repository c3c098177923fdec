// The check of session documents without a window: a document of the saver's shape passes
// (also with keys missing or unknown); each object or list of the wrong type is named with its
// place and what was found there; every list is bounded; and every rule is read as the loader
// reads it, a made-up one named with its dataset or group.
#include "io/SessionStructure.h"
#include "support/JsonFiles.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <cmath>

namespace Tervane3 {
namespace {

using ::Tervane3::Test::replaced;

// Every container the loader walks, filled once, as the saver writes it.
QJsonObject wellFormed()
{
    return QJsonDocument::fromJson(R"({
        "version": 1,
        "savedAt": "2024-05-01T10:20:30Z",
        "mainWindow": {"activeDatasetIndex": 0, "colorMapIndex": 0, "expertMode": false},
        "datasets": [
            {"filePath": "a.rtdc", "displayName": "A",
             "fingerprint": {"fileSize": 10, "eventCount": 6, "featureHash": "0123456789ab"},
             "filter": {"enabled": true, "combineMode": "AND",
                        "rules": [{"type": "Range", "featureName": "area_um", "minValue": 0, "maxValue": 1,
                                   "polygonVertices": []},
                                  {"type": "Polygon", "polygonVertices": [[1, 2], [3, -1e300], [5, 6]],
                                   "scaleXMode": 1, "scaleYMode": 2}]},
             "groupEnabled": [{"groupId": 0, "enabled": true}],
             "ctcApplied": true, "ctcChannels": [1, 2], "spilloverMatrix": [1, 0, 0, 1],
             "emodulusSettings": {"kept": "for whoever reads it"}},
            {"filePath": "a.rtdc", "isDuplicate": true, "duplicateOfIndex": 0}
        ],
        "filterGroups": [{"id": 0, "name": "g", "rules": [{"type": "Range", "minValue": 0, "maxValue": 1}]}],
        "nextGroupId": 1,
        "combineWindows": [{"displayMode": 0, "datasets": [{"datasetSessionIndex": 0}],
                            "exportSettings": {"pointSize": 4}}],
        "statEvalWindows": [{"categories": [{"name": "Baseline", "entries": [{"datasetSessionIndex": 0}]}],
                             "selectedFeatures": ["deform"]}]
    })")
        .object();
}

TEST(SessionStructureTest, TheSaversShapePasses)
{
    EXPECT_EQ(sessionStructureProblem(wellFormed()), QString());
    // Missing keys take their defaults; scalars of the wrong type that decide no event's fate
    // read as defaults too (the load names them).
    EXPECT_EQ(sessionStructureProblem(QJsonObject{{"version", 1}}), QString());
    QJsonObject scalars = wellFormed();
    scalars = replaced(scalars, {"datasets", "0", "displayName"}, 5).toObject();
    scalars = replaced(scalars, {"filterGroups", "0", "name"}, 7).toObject();
    scalars = replaced(scalars, {"datasets", "0", "ctcApplied"}, QStringLiteral("yes")).toObject();
    EXPECT_EQ(sessionStructureProblem(scalars), QString());
    // A switch without a group id switches group 0, one without "enabled" is off, a filter
    // without settings is off and combines with AND, a group without an id is passed over.
    QJsonObject missing = replaced(wellFormed(), {"datasets", "0", "groupEnabled"}, QJsonArray{QJsonObject{}}).toObject();
    missing = replaced(missing, {"datasets", "0", "filter"}, QJsonObject{}).toObject();
    missing = replaced(missing, {"filterGroups"}, QJsonArray{QJsonObject{{"name", "g"}}, QJsonObject{{"name", "h"}}}).toObject();
    EXPECT_EQ(sessionStructureProblem(missing), QString());
    // The saver writes a matrix that does not fit its channels empty, and a value that is not
    // finite as a text.
    EXPECT_EQ(sessionStructureProblem(replaced(wellFormed(), {"datasets", "0", "spilloverMatrix"}, QJsonArray{}).toObject()),
              QString());
    EXPECT_EQ(sessionStructureProblem(replaced(wellFormed(), {"datasets", "0", "spilloverMatrix"},
                                               QJsonArray{1, "inf", "-inf", "nan"})
                                          .toObject()),
              QString());
}

TEST(SessionStructureTest, WrongTypesAreNamedWithTheirPlace)
{
    QJsonArray manyValues;
    QJsonArray vertexOf501;
    for (int i = 0; i < 100000; ++i) {
        manyValues.append(i % 100);
        if (i < 501)
            vertexOf501.append(i);
    }
    const QJsonValue longVertex = manyValues;
    struct Case {
        QStringList path;
        QJsonValue value;
        const char* problem;
    };
    const Case cases[] = {
        {{"mainWindow"}, QJsonArray{}, "mainWindow is an array, not an object"},
        {{"datasets"}, QStringLiteral("a.rtdc"), "datasets is a string, not an array"},
        {{"datasets"}, QJsonObject{}, "datasets is an object, not an array"},
        {{"datasets", "1"}, 3, "datasets[1] is a number, not an object"},
        {{"datasets", "0", "fingerprint"}, QStringLiteral("0123"), "datasets[0].fingerprint is a string, not an object"},
        {{"datasets", "0", "filter"}, QJsonArray{}, "datasets[0].filter is an array, not an object"},
        {{"datasets", "0", "filter"}, QJsonValue(), "datasets[0].filter is null, not an object"},
        {{"datasets", "0", "filter", "rules"}, QStringLiteral("r"), "datasets[0].filter.rules is a string, not an array"},
        {{"datasets", "0", "filter", "rules", "1"}, true, "datasets[0].filter.rules[1] is a boolean, not an object"},
        {{"datasets", "0", "filter", "rules", "1", "polygonVertices"}, QJsonObject{},
         "datasets[0].filter.rules[1].polygonVertices is an object, not an array"},
        {{"datasets", "0", "filter", "rules", "1", "polygonVertices", "2"}, 5,
         "datasets[0].filter.rules[1].polygonVertices[2] is a number, not an [x, y] pair"},
        {{"datasets", "0", "filter", "rules", "1", "polygonVertices", "0"}, QJsonArray{1},
         "datasets[0].filter.rules[1].polygonVertices[0] has 1 value(s), not an [x, y] pair"},
        // Regression: a vertex of three or more values was read as its first two, and the
        // polygon drawn and filtered elsewhere than the file said, without a word.
        {{"datasets", "0", "filter", "rules", "1", "polygonVertices", "2"}, QJsonArray{60, 60, 0.09},
         "datasets[0].filter.rules[1].polygonVertices[2] has 3 value(s), not an [x, y] pair"},
        {{"datasets", "0", "filter", "rules", "1", "polygonVertices", "1"}, longVertex,
         "datasets[0].filter.rules[1].polygonVertices[1] has 100000 value(s), not an [x, y] pair"},
        {{"filterGroups", "0", "rules", "0", "polygonVertices"}, QJsonArray{QJsonArray{1, 2}, QJsonArray{20, 20, 0.01}},
         "filterGroups[0].rules[0].polygonVertices[1] has 3 value(s), not an [x, y] pair"},
        {{"filterGroups", "0", "rules", "0", "polygonVertices"}, QJsonArray{QJsonArray{5}},
         "filterGroups[0].rules[0].polygonVertices[0] has 1 value(s), not an [x, y] pair"},
        {{"filterGroups", "0", "rules", "0", "polygonVertices"}, QJsonArray{QJsonArray{1, 2}, QJsonArray{}, longVertex},
         "filterGroups[0].rules[0].polygonVertices[1] has 0 value(s), not an [x, y] pair"},
        {{"filterGroups", "0", "rules", "0", "polygonVertices"}, QJsonArray{vertexOf501},
         "filterGroups[0].rules[0].polygonVertices[0] has 501 value(s), not an [x, y] pair"},
        // Regression: a corner of "nan", "inf" or "-inf" loaded without a word; the gate was
        // drawn without it and passed other events.
        {{"datasets", "0", "filter", "rules", "1", "polygonVertices", "1"}, QJsonArray{"nan", 0.06},
         R"(datasets[0].filter.rules[1].polygonVertices[1][0] is the text "nan", not a finite number)"},
        {{"datasets", "0", "filter", "rules", "1", "polygonVertices", "2"}, QJsonArray{300, "inf"},
         R"(datasets[0].filter.rules[1].polygonVertices[2][1] is the text "inf", not a finite number)"},
        {{"filterGroups", "0", "rules", "0", "polygonVertices"}, QJsonArray{QJsonArray{1, 2}, QJsonArray{"-inf", "nan"}},
         R"(filterGroups[0].rules[0].polygonVertices[1][0] is the text "-inf", not a finite number)"},
        {{"datasets", "0", "groupEnabled"}, QJsonObject{}, "datasets[0].groupEnabled is an object, not an array"},
        {{"datasets", "0", "groupEnabled", "0"}, 1, "datasets[0].groupEnabled[0] is a number, not an object"},
        {{"datasets", "0", "ctcChannels"}, 1, "datasets[0].ctcChannels is a number, not an array"},
        {{"datasets", "0", "spilloverMatrix"}, QStringLiteral("1 0 0 1"),
         "datasets[0].spilloverMatrix is a string, not an array"},
        // Regression: channels and matrix values that were not numbers read as 0, and a matrix
        // of another size than the channels' square was dropped, each without a word; the
        // compensated fluorescence, and so the events a rule on it keeps, changed.
        {{"datasets", "0", "ctcChannels", "0"}, QStringLiteral("x"),
         "datasets[0].ctcChannels[0] is a string, not a channel number"},
        {{"datasets", "0", "ctcChannels", "1"}, 1.5, "datasets[0].ctcChannels[1] is 1.5, not a channel number"},
        {{"datasets", "0", "ctcChannels", "1"}, 3e9, "datasets[0].ctcChannels[1] is 3000000000, not a channel number"},
        {{"datasets", "0", "spilloverMatrix", "1"}, QStringLiteral("0.1"),
         "datasets[0].spilloverMatrix[1] is a string, not a number"},
        {{"datasets", "0", "spilloverMatrix", "3"}, QJsonValue(), "datasets[0].spilloverMatrix[3] is null, not a number"},
        {{"datasets", "0", "spilloverMatrix"}, QJsonArray{1, 0, 1},
         "datasets[0].spilloverMatrix holds 3 values for 2 channels, not 4"},
        {{"datasets", "0", "ctcChannels"}, QJsonArray{1, 2, 3},
         "datasets[0].spilloverMatrix holds 4 values for 3 channels, not 9"},
        {{"datasets", "0", "ctcChannels"}, QJsonValue(QJsonValue::Undefined),
         "datasets[0].spilloverMatrix holds 4 values for 0 channels, not 0"},
        {{"filterGroups"}, QJsonObject{}, "filterGroups is an object, not an array"},
        {{"filterGroups", "0"}, QStringLiteral("g"), "filterGroups[0] is a string, not an object"},
        {{"filterGroups", "0", "rules"}, 1, "filterGroups[0].rules is a number, not an array"},
        {{"filterGroups", "0", "rules", "0"}, QJsonArray{}, "filterGroups[0].rules[0] is an array, not an object"},
        {{"combineWindows"}, true, "combineWindows is a boolean, not an array"},
        {{"combineWindows", "0"}, QJsonArray{}, "combineWindows[0] is an array, not an object"},
        {{"statEvalWindows"}, QJsonValue(), "statEvalWindows is null, not an array"},
        {{"statEvalWindows", "0"}, 2, "statEvalWindows[0] is a number, not an object"},
        // Regression: the windows' own lists read as empty (a statistics window opened with
        // no categories) when they had another type.
        {{"statEvalWindows", "0", "categories"}, QStringLiteral("Baseline"),
         "statEvalWindows[0].categories is a string, not an array"},
        {{"statEvalWindows", "0", "categories", "0"}, 3, "statEvalWindows[0].categories[0] is a number, not an object"},
        {{"statEvalWindows", "0", "categories", "0", "entries"}, 0,
         "statEvalWindows[0].categories[0].entries is a number, not an array"},
        {{"statEvalWindows", "0", "categories", "0", "entries", "0"}, QStringLiteral("0"),
         "statEvalWindows[0].categories[0].entries[0] is a string, not an object"},
        {{"statEvalWindows", "0", "selectedFeatures"}, QJsonObject{{"deform", true}},
         "statEvalWindows[0].selectedFeatures is an object, not an array"},
        {{"combineWindows", "0", "datasets"}, QStringLiteral("a.rtdc"), "combineWindows[0].datasets is a string, not an array"},
        {{"combineWindows", "0", "datasets", "0"}, 0, "combineWindows[0].datasets[0] is a number, not an object"},
        {{"combineWindows", "0", "exportSettings"}, QJsonArray{}, "combineWindows[0].exportSettings is an array, not an object"},
        // Regression: values that decide which events pass read as their defaults without a
        // word: a filter's "enabled" "true" as off, its combine mode "OR" as AND; a switch's
        // group id "x" as group 0, its "enabled" "true" as off, a second switch of one group
        // as the only one; a group id -1, "0", 100000 or one given twice dropped the group.
        {{"datasets", "0", "filter", "enabled"}, QStringLiteral("true"),
         R"(datasets[0].filter.enabled is the text "true", not true or false)"},
        {{"datasets", "0", "filter", "enabled"}, 1, "datasets[0].filter.enabled is 1, not true or false"},
        {{"datasets", "0", "filter", "combineMode"}, QStringLiteral("OR"),
         R"(datasets[0].filter.combineMode is the text "OR", neither "AND" nor "NOT")"},
        {{"datasets", "0", "filter", "combineMode"}, QStringLiteral("not"),
         R"(datasets[0].filter.combineMode is the text "not", neither "AND" nor "NOT")"},
        {{"datasets", "0", "filter", "combineMode"}, 1, R"(datasets[0].filter.combineMode is 1, neither "AND" nor "NOT")"},
        {{"datasets", "0", "groupEnabled", "0", "groupId"}, QStringLiteral("x"),
         R"(datasets[0].groupEnabled[0].groupId is the text "x", not a group id (0 to 99999))"},
        {{"datasets", "0", "groupEnabled", "0", "groupId"}, -1,
         "datasets[0].groupEnabled[0].groupId is -1, not a group id (0 to 99999)"},
        {{"datasets", "0", "groupEnabled", "0", "groupId"}, 100000,
         "datasets[0].groupEnabled[0].groupId is 100000, not a group id (0 to 99999)"},
        {{"datasets", "0", "groupEnabled", "0", "groupId"}, 0.5,
         "datasets[0].groupEnabled[0].groupId is 0.5, not a group id (0 to 99999)"},
        {{"datasets", "0", "groupEnabled", "0", "enabled"}, QStringLiteral("true"),
         R"(datasets[0].groupEnabled[0].enabled is the text "true", not true or false)"},
        {{"datasets", "0", "groupEnabled"},
         QJsonArray{QJsonObject{{"groupId", 4}, {"enabled", true}}, QJsonObject{{"groupId", 0}},
                    QJsonObject{{"groupId", 4}, {"enabled", false}}},
         "datasets[0].groupEnabled[2] switches group 4 a second time (first in datasets[0].groupEnabled[0])"},
        {{"datasets", "0", "groupEnabled"}, QJsonArray{QJsonObject{{"enabled", true}}, QJsonObject{{"groupId", 0}}},
         "datasets[0].groupEnabled[1] switches group 0 a second time (first in datasets[0].groupEnabled[0])"},
        {{"filterGroups", "0", "id"}, -1, "filterGroups[0].id is -1, not a group id (0 to 99999)"},
        {{"filterGroups", "0", "id"}, QStringLiteral("0"), R"(filterGroups[0].id is the text "0", not a group id (0 to 99999))"},
        {{"filterGroups", "0", "id"}, 100000, "filterGroups[0].id is 100000, not a group id (0 to 99999)"},
        {{"filterGroups"}, QJsonArray{QJsonObject{{"id", 3}}, QJsonObject{{"id", 1}}, QJsonObject{{"id", 3}}},
         "filterGroups[2].id 3 repeats the id of filterGroups[0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        const QJsonObject document = replaced(wellFormed(), c.path, c.value).toObject();
        EXPECT_EQ(sessionStructureProblem(document).toStdString(), c.problem);
    }
}

QJsonArray copies(const QJsonValue& element, int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(element);
    return array;
}

// Copies of an object whose `key` numbers them from 0 (ids that may not repeat); plain copies
// without a key.
QJsonArray numberedCopies(const QJsonValue& element, int count, const char* key)
{
    if (!key)
        return copies(element, count);
    QJsonArray array;
    for (int i = 0; i < count; ++i) {
        QJsonObject object = element.toObject();
        object.insert(QLatin1String(key), i);
        array.append(object);
    }
    return array;
}

const QJsonObject kRange{{"type", "Range"}, {"featureName", "deform"}, {"minValue", 0}, {"maxValue", 1}};

// A polygon of `vertices` vertices on a circle.
QJsonObject polygon(int vertices)
{
    QJsonArray list;
    for (int i = 0; i < vertices; ++i)
        list.append(QJsonArray{std::cos(0.01 * i), std::sin(0.01 * i)});
    return QJsonObject{{"type", "Polygon"}, {"featureName", "area_um"}, {"featureNameY", "deform"},
                       {"polygonVertices", list}};
}

// Regression: nothing a session listed was bounded (a thousand statistics windows or dataset
// entries took gigabytes, a polygon of 200,000 vertices cost seconds per plot update). Each
// list at its bound passes; one element more is refused, naming the list and the bound.
TEST(SessionStructureTest, EveryListIsBounded)
{
    // Without the groups' rule, so that a dataset's own filter can fill the bounds alone; with
    // the most channels and an empty matrix, which fits any number of channels.
    QJsonObject base = replaced(wellFormed(), {"filterGroups", "0", "rules"}, QJsonArray{}).toObject();
    base = replaced(base, {"datasets", "0", "ctcChannels"}, copies(1, 100)).toObject();
    base = replaced(base, {"datasets", "0", "spilloverMatrix"}, QJsonArray{}).toObject();
    struct Case {
        QStringList path;
        QJsonValue element;
        int bound;
        const char* problem;
        const char* numberedKey = nullptr; // numbers the elements by this key
    };
    const Case cases[] = {
        {{"datasets"}, QJsonObject{{"filePath", "a.rtdc"}}, 500, "datasets holds 501 datasets, more than the 500 a session may hold"},
        {{"filterGroups"}, QJsonObject{{"name", "g"}}, 1000,
         "filterGroups holds 1001 filter groups, more than the 1000 a session may hold", "id"},
        {{"datasets", "0", "filter", "rules"}, kRange, 1000,
         "datasets[0].filter.rules holds 1001 rules, more than the 1000 a filter may have"},
        {{"filterGroups", "0", "rules"}, kRange, 1000, "filterGroups[0].rules holds 1001 rules, more than the 1000 a filter may have"},
        {{"datasets", "0", "filter", "rules", "1", "polygonVertices"}, QJsonArray{1, 2}, 500,
         "datasets[0].filter.rules[1].polygonVertices holds 501 vertices, more than the 500 a polygon may have"},
        {{"datasets", "0", "groupEnabled"}, QJsonObject{{"enabled", true}}, 1000,
         "datasets[0].groupEnabled holds 1001 group switches, more than the 1000 a dataset may have", "groupId"},
        {{"datasets", "0", "ctcChannels"}, 1, 100, "datasets[0].ctcChannels holds 101 channels, more than the 100 a compensation may have"},
        {{"datasets", "0", "spilloverMatrix"}, 0.5, 10000,
         "datasets[0].spilloverMatrix holds 10001 values, more than the 10000 a compensation's matrix may have"},
        {{"combineWindows"}, QJsonObject{}, 50, "combineWindows holds 51 combine plot windows, more than the 50 a session may hold"},
        {{"statEvalWindows"}, QJsonObject{}, 50,
         "statEvalWindows holds 51 statistical evaluation windows, more than the 50 a session may hold"},
        {{"combineWindows", "0", "datasets"}, QJsonObject{{"datasetSessionIndex", 0}}, 500,
         "combineWindows[0].datasets holds 501 rows, more than the 500 a combine plot window may have"},
        {{"statEvalWindows", "0", "categories"}, QJsonObject{{"name", "C"}}, 100,
         "statEvalWindows[0].categories holds 101 categories, more than the 100 a statistical evaluation window may have"},
        {{"statEvalWindows", "0", "categories", "0", "entries"}, QJsonObject{{"datasetSessionIndex", 0}}, 500,
         "statEvalWindows[0].categories[0].entries holds 501 datasets, more than the 500 a category may have"},
        {{"statEvalWindows", "0", "selectedFeatures"}, QStringLiteral("deform"), 1000,
         "statEvalWindows[0].selectedFeatures holds 1001 features, more than the 1000 a window may select"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        // The groups' rules at their bound leave no room for the dataset's own.
        const QJsonObject room = c.path.first() == QLatin1String("filterGroups")
                                     ? replaced(base, {"datasets", "0", "filter", "rules"}, QJsonArray{}).toObject()
                                     : base;
        EXPECT_EQ(sessionStructureProblem(replaced(room, c.path, numberedCopies(c.element, c.bound, c.numberedKey))
                                              .toObject())
                      .toStdString(),
                  "");
        EXPECT_EQ(sessionStructureProblem(replaced(room, c.path, numberedCopies(c.element, c.bound + 1, c.numberedKey))
                                              .toObject())
                      .toStdString(),
                  c.problem);
    }
}

// A dataset's filter meets its own rules and those of every group: the groups together, and
// each filter with them, keep a filter-group file's bounds of rules and vertices in all.
TEST(SessionStructureTest, RulesAndVerticesInAllAreBounded)
{
    const auto document = [](const QJsonArray& own, const std::vector<QJsonArray>& groups) {
        QJsonArray list;
        for (size_t g = 0; g < groups.size(); ++g)
            list.append(QJsonObject{{"id", static_cast<int>(g)}, {"name", "G"}, {"rules", groups[g]}});
        const QJsonObject dataset{{"displayName", "A"}, {"filter", QJsonObject{{"rules", own}}}};
        return QJsonObject{{"version", 1}, {"datasets", QJsonArray{QJsonObject{}, dataset}}, {"filterGroups", list}};
    };
    const QJsonArray starOf500 = copies(polygon(500), 1);
    const struct {
        const char* name;
        QJsonObject root;
        const char* problem;
    } cases[] = {
        {"rules at the bound", document(copies(kRange, 400), {copies(kRange, 300), copies(kRange, 300)}), ""},
        {"groups' rules above it", document({}, {copies(kRange, 600), copies(kRange, 401)}),
         "The filter groups hold 1001 rules in all, more than the 1000 they may have"},
        {"a filter's rules with the groups' above it", document(copies(kRange, 401), {copies(kRange, 600)}),
         "Dataset 2 (\"A\"): its filter and the filter groups hold 1001 rules in all, more than the 1000 a filter may meet"},
        {"vertices at the bound", document(copies(polygon(500), 2), {copies(polygon(500), 1), copies(polygon(500), 1)}), ""},
        {"groups' vertices above it", document({}, {copies(polygon(500), 4), copies(polygon(3), 1)}),
         "The filter groups hold 2003 polygon vertices in all, more than the 2000 they may have"},
        {"a filter's vertices with the groups' above it", document(copies(polygon(500), 2), {copies(polygon(500), 2), copies(polygon(3), 1)}),
         "Dataset 2 (\"A\"): its filter and the filter groups hold 2003 polygon vertices in all, more than the 2000 a filter "
         "may meet"},
        // A range rule's vertices filter nothing.
        {"vertices of range rules", document(copies(QJsonObject{{"type", "Range"}, {"minValue", 0}, {"maxValue", 1},
                                                                {"polygonVertices", polygon(500).value("polygonVertices")}},
                                                    5),
                                             {}),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sessionStructureProblem(c.root).toStdString(), c.problem);
    }
}

// Regression: a session's rules were read leniently while filter-group files refused the same
// rules: a group polygon typed "polygon" (or "Ellipse", or untyped) became a range rule that
// kept no event, a vertex [null, "x"] the vertex (0, 0), a bound "300" the bound 0, and a
// polygon's scale mode 1e300, 3, -7, null, "2" or 1.5 one of 0, 1 and 2, each without a word.
TEST(SessionStructureTest, MadeUpRulesAreRefusedNamingDatasetOrGroupAndRule)
{
    const QJsonObject triangle{{"type", "Polygon"}, {"featureName", "area_um"}, {"featureNameY", "deform"},
                               {"polygonVertices", QJsonArray{QJsonArray{0, 0}, QJsonArray{1, 0}, QJsonArray{0, 1}}}};
    const auto with = [](QJsonObject rule, const char* key, const QJsonValue& value) {
        if (value.isUndefined())
            rule.remove(QLatin1String(key));
        else
            rule.insert(QLatin1String(key), value);
        return rule;
    };
    const QJsonValue missing(QJsonValue::Undefined);
    struct Case {
        const char* name;
        QStringList path; // where the rule goes
        QJsonObject rule;
        const char* problem; // empty: read
    };
    const QStringList groupRule{"filterGroups", "0", "rules", "0"};
    const QStringList datasetRule{"datasets", "0", "filter", "rules", "0"};
    const Case cases[] = {
        {"group polygon in lower case", groupRule, with(triangle, "type", "polygon"),
         R"(Filter group 1 ("g"), rule 1: "type" is the text "polygon", neither "Range" nor "Polygon")"},
        {"group rule of a made-up type", groupRule, with(triangle, "type", "Ellipse"),
         R"(Filter group 1 ("g"), rule 1: "type" is the text "Ellipse", neither "Range" nor "Polygon")"},
        {"group rule without a type", groupRule, with(triangle, "type", missing), R"(Filter group 1 ("g"), rule 1: "type" is missing)"},
        {"vertex of null and text", datasetRule,
         with(triangle, "polygonVertices", QJsonArray{QJsonArray{0, 0}, QJsonArray{QJsonValue(), "x"}, QJsonArray{0, 1}}),
         R"(Dataset 1 ("A"), rule 1: vertex 2 of "polygonVertices" is [null, "x"], not a pair of numbers)"},
        {"bound as text", datasetRule, with(kRange, "minValue", "300"),
         R"(Dataset 1 ("A"), rule 1: "minValue" is the text "300", not a number)"},
        {"scale mode 1e300", datasetRule, with(triangle, "scaleXMode", 1e300),
         R"(Dataset 1 ("A"), rule 1: "scaleXMode" is 1e+300, not 0, 1 or 2)"},
        {"scale mode 3", groupRule, with(triangle, "scaleYMode", 3), R"(Filter group 1 ("g"), rule 1: "scaleYMode" is 3, not 0, 1 or 2)"},
        {"scale mode -7", datasetRule, with(triangle, "scaleYMode", -7), R"(Dataset 1 ("A"), rule 1: "scaleYMode" is -7, not 0, 1 or 2)"},
        {"scale mode null", datasetRule, with(triangle, "scaleXMode", QJsonValue()),
         R"(Dataset 1 ("A"), rule 1: "scaleXMode" is null, not 0, 1 or 2)"},
        {"scale mode as text", datasetRule, with(triangle, "scaleXMode", "2"),
         R"(Dataset 1 ("A"), rule 1: "scaleXMode" is the text "2", not 0, 1 or 2)"},
        {"scale mode 1.5", datasetRule, with(triangle, "scaleXMode", 1.5),
         R"(Dataset 1 ("A"), rule 1: "scaleXMode" is 1.5, not 0, 1 or 2)"},
        // Regression: a rule's switches of another type read as on and not inverted, its
        // feature name of another type as no feature, each without a word.
        {"enabled as text", groupRule, with(triangle, "enabled", "yes"),
         R"(Filter group 1 ("g"), rule 1: "enabled" is the text "yes", not true or false)"},
        {"inverted as text", datasetRule, with(kRange, "inverted", "true"),
         R"(Dataset 1 ("A"), rule 1: "inverted" is the text "true", not true or false)"},
        {"feature name as a number", groupRule, with(triangle, "featureName", 5),
         R"(Filter group 1 ("g"), rule 1: "featureName" is 5, not a feature name)"},
        // Keys whose default changes no event's fate keep their defaults.
        {"a range rule's scale mode", datasetRule, with(kRange, "scaleXMode", 3), ""},
        {"a polygon without scale modes", datasetRule, triangle, ""},
        {"a range rule's y feature and propagation id of other types", groupRule,
         with(with(kRange, "featureNameY", 5), "propagationId", QJsonArray{}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sessionStructureProblem(replaced(wellFormed(), c.path, c.rule).toObject()).toStdString(), c.problem);
    }
    // A dataset without a name (here a duplicate) is named by its file.
    const QJsonObject unnamed = replaced(wellFormed(), {"datasets", "1", "filter"},
                                         QJsonObject{{"rules", QJsonArray{kRange, with(triangle, "type", "Circle")}}})
                                    .toObject();
    EXPECT_EQ(sessionStructureProblem(unnamed).toStdString(),
              R"(Dataset 2 ("a.rtdc"), rule 2: "type" is the text "Circle", neither "Range" nor "Polygon")");
}


// Regression: keys no reader reads (a misspelt "contourMod") were dropped unsaid. Each object
// a load reads names such a key by its place; the keys the saver writes are not named.
TEST(SessionStructureTest, KeysNoReaderReadsAreNamedWithTheirPlace)
{
    QJsonObject known = replaced(wellFormed(), {"datasets", "0", "emodulusSettings"},
                                 QJsonObject{{"medium", 0}, {"temperature", 24.0}, {"pixelationCorrection", true}})
                            .toObject();
    EXPECT_EQ(unknownSessionKeys(known).join('\n').toStdString(), "");
    const struct {
        QStringList object; // the path of the object given the key
        const char* place;
    } cases[] = {
        {{}, "contourMod"},
        {{"mainWindow"}, "mainWindow.contourMod"},
        {{"datasets", "0"}, "datasets[0].contourMod"},
        {{"datasets", "1"}, "datasets[1].contourMod"},
        {{"datasets", "0", "fingerprint"}, "datasets[0].fingerprint.contourMod"},
        {{"datasets", "0", "filter"}, "datasets[0].filter.contourMod"},
        {{"datasets", "0", "filter", "rules", "1"}, "datasets[0].filter.rules[1].contourMod"},
        {{"datasets", "0", "groupEnabled", "0"}, "datasets[0].groupEnabled[0].contourMod"},
        {{"datasets", "0", "emodulusSettings"}, "datasets[0].emodulusSettings.contourMod"},
        {{"filterGroups", "0"}, "filterGroups[0].contourMod"},
        {{"filterGroups", "0", "rules", "0"}, "filterGroups[0].rules[0].contourMod"},
        {{"combineWindows", "0"}, "combineWindows[0].contourMod"},
        {{"combineWindows", "0", "exportSettings"}, "combineWindows[0].exportSettings.contourMod"},
        {{"combineWindows", "0", "datasets", "0"}, "combineWindows[0].datasets[0].contourMod"},
        {{"statEvalWindows", "0"}, "statEvalWindows[0].contourMod"},
        {{"statEvalWindows", "0", "categories", "0"}, "statEvalWindows[0].categories[0].contourMod"},
        {{"statEvalWindows", "0", "categories", "0", "entries", "0"},
         "statEvalWindows[0].categories[0].entries[0].contourMod"},
    };
    QJsonObject all = known;
    QStringList places;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        const QJsonObject one = replaced(known, c.object + QStringList{"contourMod"}, 3).toObject();
        EXPECT_EQ(sessionStructureProblem(one), QString()) << "not refused";
        EXPECT_EQ(unknownSessionKeys(one).join('\n').toStdString(), c.place);
        all = replaced(all, c.object + QStringList{"contourMod"}, 3).toObject();
        places << QLatin1String(c.place);
    }
    QStringList named = unknownSessionKeys(all);
    named.sort();
    places.sort();
    EXPECT_EQ(named.join('\n').toStdString(), places.join('\n').toStdString()) << "each once";
}

} // namespace
} // namespace Tervane3
