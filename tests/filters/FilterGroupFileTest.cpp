// Filter-group files on their own: the document written, the defaults of what is read, the
// files refused whole, and free names for imported groups.
#include "filters/FilterGroupFile.h"

#include "core/FilterRuleJson.h"
#include "support/FilterRules.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <string>

using namespace Tervane3;

namespace {

FilterGroup group(const std::string& name, std::vector<FilterRule> rules)
{
    FilterGroup g;
    g.id = 7;
    g.name = name;
    g.rules = std::move(rules);
    return g;
}

} // namespace

TEST(FilterGroupFile, DocumentRoundTripKeepsNamesAndRulesInOrder)
{
    FilterRule gate;
    gate.type = PolygonRule;
    gate.featureName = "area_um";
    gate.featureNameY = "deform";
    gate.polygonVertices = {{1, 2}, {3, 4}, {5, 0}};
    gate.scaleXMode = 2;
    const FilterGroup a = group("Singlets", {rangeRule("deform", 0, 0.05), gate});
    const FilterGroup b = group("Ünïcode", {});
    const QByteArray text = filterGroupsDocument({&b, &a});
    const QJsonObject root = QJsonDocument::fromJson(text).object();
    EXPECT_EQ(root.value("formatVersion").toInt(), 1);
    EXPECT_EQ(root.keys(), (QStringList{"formatVersion", "groups"}));
    EXPECT_FALSE(root.value("groups").toArray().at(0).toObject().contains("id"));

    const FilterGroupFileContents back = readFilterGroupsDocument(text);
    EXPECT_TRUE(back.error.isEmpty());
    ASSERT_EQ(back.groups.size(), 2u);
    EXPECT_EQ(back.groups[0].name, "Ünïcode");
    EXPECT_EQ(back.groups[1].name, "Singlets");
    EXPECT_EQ(back.groups[1].rules, a.rules);
    EXPECT_EQ(back.groups[1].id, -1);
}

TEST(FilterGroupFile, WhatIsMissingOrOfAnotherTypeTakesTheDefaults)
{
    // Only keys whose default changes no event's fate: names, a missing "enabled", missing
    // "rules", the scale modes, a polygon's bounds.
    const FilterGroupFileContents read = readFilterGroupsDocument(R"({
        "groups": [
            {"rules": [{"type": "Range", "featureName": "deform", "minValue": 0, "maxValue": 0.1,
                        "propagationId": "{shared}"},
                       {"type": "Range", "minValue": "-inf", "maxValue": "nan"}]},
            {"name": ""},
            {},
            {"name": 12, "rules": [{"scaleXMode": 2, "type": "Polygon", "minValue": "10", "maxValue": null}]}
        ]})");
    ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    ASSERT_EQ(read.groups.size(), 4u);
    for (const FilterGroup& g : read.groups)
        EXPECT_EQ(g.name, "Imported group");
    // The imported rule loses its id, which is named (a group's rules are never applied to
    // all datasets); a missing "enabled" reads as on, and the codec carries non-finite bounds.
    EXPECT_TRUE(read.notes.contains(QStringLiteral(
        R"(The propagationId "{shared}" of rule 1 of filter group 1 ("Imported group") is not used by a )"
        R"(filter group's rule; "" was taken.)")))
        << read.notes.join('\n').toStdString();
    ASSERT_EQ(read.groups[0].rules.size(), 2u);
    EXPECT_EQ(read.groups[0].rules[0], rangeRule("deform", 0, 0.1));
    EXPECT_TRUE(read.groups[0].rules[1].enabled);
    EXPECT_EQ(read.groups[0].rules[1].minValue, -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(read.groups[0].rules[1].maxValue));
    EXPECT_TRUE(read.groups[1].rules.empty());
    EXPECT_TRUE(read.groups[2].rules.empty());
    ASSERT_EQ(read.groups[3].rules.size(), 1u);
    EXPECT_EQ(read.groups[3].rules[0].type, PolygonRule);
    EXPECT_EQ(read.groups[3].rules[0].scaleXMode, 2);
    EXPECT_TRUE(read.groups[3].rules[0].polygonVertices.empty());

    EXPECT_TRUE(readFilterGroupsDocument(R"({"groups": []})").groups.empty());
    EXPECT_TRUE(readFilterGroupsDocument(R"({"formatVersion": 1})").groups.empty());
}

// Regression: a made-up kind, bound or vertex became a rule the file never asked for (an
// unknown "type" a range rule of bounds 0 .. 0 that keeps almost no event, the bound "10"
// the bound 0, the vertex [null, "x"] the vertex (0, 0)).
TEST(FilterGroupFile, MadeUpRulesRefuseTheFileNamingGroupAndRule)
{
    std::string longVertexRule = R"({"type": "Polygon", "polygonVertices": [[0, 0], [1, 0], [0)";
    for (int i = 1; i < 501; ++i)
        longVertexRule += ", " + std::to_string(i);
    longVertexRule += "]]}";
    const struct {
        const char* name;
        const char* rule;
        const char* problem;
    } cases[] = {
        {"unknown type", R"({"type": "Ellipse", "featureName": "deform", "minValue": 0, "maxValue": 1})",
         R"("type" is the text "Ellipse", neither "Range" nor "Polygon")"},
        {"lower-case polygon", R"({"type": "polygon", "polygonVertices": [[0, 0], [1, 0], [0, 1]]})",
         R"("type" is the text "polygon", neither "Range" nor "Polygon")"},
        {"no type", R"({"featureName": "deform", "minValue": 0, "maxValue": 1})", R"("type" is missing)"},
        {"type as a number", R"({"type": 1})", R"("type" is 1, neither "Range" nor "Polygon")"},
        {"bound as text", R"({"type": "Range", "featureName": "area_um", "minValue": "10", "maxValue": 100})",
         R"("minValue" is the text "10", not a number)"},
        {"missing bound", R"({"type": "Range", "featureName": "area_um", "minValue": 10})", R"("maxValue" is missing)"},
        {"null bound", R"({"type": "Range", "minValue": null, "maxValue": 1})", R"("minValue" is null, not a number)"},
        {"vertex of null and text", R"({"type": "Polygon", "polygonVertices": [[0, 0], [null, "x"], [1, 1]]})",
         R"(vertex 2 of "polygonVertices" is [null, "x"], not a pair of numbers)"},
        {"vertex of one entry", R"({"type": "Polygon", "polygonVertices": [[0, 0], [5], [1, 1], [2, 0]]})",
         R"(vertex 2 of "polygonVertices" has 1 value(s), not a pair of numbers)"},
        // Regression: a vertex of three or more values was read as its first two, and the
        // import said "Imported 1 filter group(s)." of a polygon the file did not describe.
        {"vertex of three values", R"({"type": "Polygon", "polygonVertices": [[0, 0], [20, 20, 0.01], [1, 1]]})",
         R"(vertex 2 of "polygonVertices" has 3 value(s), not a pair of numbers)"},
        {"vertex of 501 values", longVertexRule.c_str(),
         R"(vertex 3 of "polygonVertices" has 501 value(s), not a pair of numbers)"},
        {"empty vertex", R"({"type": "Polygon", "polygonVertices": [[0, 0], [1, 0], []]})",
         R"(vertex 3 of "polygonVertices" has 0 value(s), not a pair of numbers)"},
        {"vertex that is a number", R"({"type": "Polygon", "polygonVertices": [7, [0, 0], [1, 1], [2, 0]]})",
         R"(vertex 1 of "polygonVertices" is 7, not a pair of numbers)"},
        // Regression: a corner of "nan", "inf" or "-inf" was read as such, and the imported
        // gate passed other events than the one drawn without that corner.
        {"vertex x nan", R"({"type": "Polygon", "polygonVertices": [[0, 0], ["nan", 0.06], [1, 1]]})",
         R"(the x of vertex 2 of "polygonVertices" is the text "nan", not a finite number)"},
        {"vertex y inf", R"({"type": "Polygon", "polygonVertices": [[0, 0], [1, 1], [300, "inf"]]})",
         R"(the y of vertex 3 of "polygonVertices" is the text "inf", not a finite number)"},
        {"vertex of -inf in a range rule", R"({"type": "Range", "minValue": 0, "maxValue": 1, "polygonVertices": [["-inf", 2]]})",
         R"(the x of vertex 1 of "polygonVertices" is the text "-inf", not a finite number)"},
        {"vertices as an object", R"({"type": "Polygon", "polygonVertices": {"x": 1}})",
         R"("polygonVertices" is an object, not an array of vertices)"},
        {"rule that is not an object", R"(3)", "the rule is not an object"},
        // Regression: a polygon's mode outside 0, 1 and 2 was mapped to one without a word,
        // and the mode decides which events lie inside.
        {"polygon scale mode 3", R"({"type": "Polygon", "polygonVertices": [[0, 0], [1, 0], [0, 1]], "scaleXMode": 3})",
         R"("scaleXMode" is 3, not 0, 1 or 2)"},
        {"polygon scale mode as text", R"({"type": "Polygon", "polygonVertices": [[0, 0], [1, 0], [0, 1]], "scaleYMode": "2"})",
         R"("scaleYMode" is the text "2", not 0, 1 or 2)"},
        {"polygon scale mode null", R"({"type": "Polygon", "polygonVertices": [[0, 0], [1, 0], [0, 1]], "scaleXMode": null})",
         R"("scaleXMode" is null, not 0, 1 or 2)"},
        // Regression: a switch of another type read as on and not inverted, a feature name of
        // another type as no feature, and the group filtered other events once switched on.
        {"enabled as text", R"({"type": "Range", "featureName": "deform", "minValue": 0, "maxValue": 1, "enabled": "false"})",
         R"("enabled" is the text "false", not true or false)"},
        {"inverted as a number", R"({"type": "Range", "featureName": "deform", "minValue": 0, "maxValue": 1, "inverted": 1})",
         R"("inverted" is 1, not true or false)"},
        {"feature name as a number", R"({"type": "Range", "featureName": 7, "minValue": 0, "maxValue": 1})",
         R"("featureName" is 7, not a feature name)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray document = QByteArray(R"({"groups": [{"name": "Kept", "rules": []},
            {"name": "Gates", "rules": [{"type": "Range", "minValue": 0, "maxValue": 1}, )") + c.rule + "]}]}";
        const FilterGroupFileContents read = readFilterGroupsDocument(document);
        EXPECT_EQ(read.error, QStringLiteral("Filter group 2 (\"Gates\"), rule 2: %1.\n\nNothing was imported.")
                                  .arg(QString::fromUtf8(c.problem)));
        EXPECT_TRUE(read.groups.empty());
    }
}

// Regression: a polygon of a million vertices stood the window still for minutes at every
// plot update, and 200,000 rules took 150 MB and a widget each.
TEST(FilterGroupFile, PolygonsAndRuleListsAboveTheirLimitsAreRefused)
{
    const auto polygon = [](int vertices) {
        QJsonArray list;
        for (int i = 0; i < vertices; ++i)
            list.append(QJsonArray{std::cos(i * 0.001), std::sin(i * 0.001)});
        return QJsonObject{{"type", "Polygon"}, {"featureName", "area_um"}, {"featureNameY", "deform"},
                           {"polygonVertices", list}};
    };
    const auto document = [](const std::vector<QJsonArray>& groups) {
        QJsonArray list;
        for (const QJsonArray& rules : groups)
            list.append(QJsonObject{{"name", "G"}, {"rules", rules}});
        return QJsonDocument(QJsonObject{{"groups", list}}).toJson();
    };
    const FilterGroupFileContents atLimit = readFilterGroupsDocument(document({{polygon(kMaxPolygonVertices)}}));
    ASSERT_TRUE(atLimit.error.isEmpty()) << atLimit.error.toStdString();
    EXPECT_EQ(atLimit.groups.at(0).rules.at(0).polygonVertices.size(), static_cast<size_t>(kMaxPolygonVertices));
    EXPECT_EQ(readFilterGroupsDocument(document({{polygon(kMaxPolygonVertices + 1)}})).error,
              "Filter group 1 (\"G\"), rule 1: \"polygonVertices\" holds 501 vertices, more than the 500 a "
              "polygon may have.\n\nNothing was imported.");

    // The rules of all groups together count.
    const QJsonObject range{{"type", "Range"}, {"featureName", "deform"}, {"minValue", 0}, {"maxValue", 1}};
    QJsonArray half;
    for (int i = 0; i < kMaxFilterRulesInFile / 2; ++i)
        half.append(range);
    const FilterGroupFileContents full = readFilterGroupsDocument(document({half, half}));
    ASSERT_TRUE(full.error.isEmpty()) << full.error.toStdString();
    EXPECT_EQ(full.groups.size(), 2u);
    QJsonArray more = half;
    more.append(range);
    const FilterGroupFileContents over = readFilterGroupsDocument(document({half, more}));
    EXPECT_EQ(over.error, "The file holds 1001 filter rules, more than the 1000 that can be imported.");
    EXPECT_TRUE(over.groups.empty());

    // So do the vertices of all polygons together: a thousand rules of 500 vertices each
    // stood every plot update still for minutes.
    static_assert(kMaxPolygonVerticesInFile % kMaxPolygonVertices == 0, "the groups below fill the bound");
    QJsonArray polygons;
    for (int i = 0; i < kMaxPolygonVerticesInFile / kMaxPolygonVertices; ++i)
        polygons.append(polygon(kMaxPolygonVertices));
    ASSERT_TRUE(readFilterGroupsDocument(document({polygons})).error.isEmpty());
    const FilterGroupFileContents tooMany = readFilterGroupsDocument(document({polygons, QJsonArray{polygon(3)}}));
    EXPECT_EQ(tooMany.error, "The file holds 2003 polygon vertices in all, more than the 2000 that can be "
                             "imported.\n\nNothing was imported.");
    EXPECT_TRUE(tooMany.groups.empty());
}

TEST(FilterGroupFile, HostileFilesAreRefusedWhole)
{
    QByteArray manyGroups = "{\"groups\": [";
    for (int i = 0; i <= kMaxFilterGroupsInFile; ++i)
        manyGroups += i ? ",{}" : "{}";
    manyGroups += "]}";
    QByteArray large = R"({"groups": [{"name": ")";
    large += QByteArray(static_cast<int>(kMaxFilterGroupFileBytes), 'x');
    large += "\"}]}";
    const QByteArray deep = QByteArray(5000, '[') + QByteArray(5000, ']');

    const struct {
        const char* name;
        QByteArray bytes;
        QString error;
    } cases[] = {
        {"not JSON", "groups: A", "File is not a valid filter-groups JSON: "},
        {"empty file", "", "File is not a valid filter-groups JSON: "},
        {"top level is an array", "[{\"name\": \"A\"}]",
         "File is not a valid filter-groups JSON: the top level is not an object"},
        {"deep nesting", deep, "File is not a valid filter-groups JSON: "},
        {"more than 1000 groups", manyGroups, "The file holds 1001 filter groups"},
        {"larger than 16 MiB", large, "The file is larger than 16 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FilterGroupFileContents read = readFilterGroupsDocument(c.bytes);
        EXPECT_TRUE(read.error.startsWith(c.error)) << read.error.toStdString();
        // A parser's complaint is named, never "no error occurred".
        EXPECT_FALSE(read.error.contains("no error occurred"));
        EXPECT_GT(read.error.size(), c.error.size() - 1);
        EXPECT_TRUE(read.groups.empty());
    }
}

// Regression: a "formatVersion" above 1 was read as version 1 without a word, and a key given
// twice in one rule silently took its last value (another bound, other events passing).
TEST(FilterGroupFile, NewerVersionsAndRepeatedKeysAreRefused)
{
    const QByteArray rule = R"({"type": "Range", "featureName": "area_um", "minValue": 10, "maxValue": 80})";
    const struct {
        const char* name;
        QByteArray bytes;
        const char* error; // empty: read, one group of one rule
    } cases[] = {
        {"version 1", R"({"formatVersion": 1, "groups": [{"name": "A", "rules": [)" + rule + "]}]}", ""},
        {"no version", R"({"groups": [{"name": "A", "rules": [)" + rule + "]}]}", ""},
        // Not versions any writer gave: they say nothing about a newer format.
        {"version 0", R"({"formatVersion": 0, "groups": [{"name": "A", "rules": [)" + rule + "]}]}", ""},
        {"version as text", R"({"formatVersion": "2", "groups": [{"name": "A", "rules": [)" + rule + "]}]}", ""},
        {"version 2", R"({"formatVersion": 2, "groups": [{"name": "A", "rules": [)" + rule + "]}]}",
         "The file was written by a newer version of Tervane3 (filter-groups format 2); this version reads "
         "format 1.\n\nNothing was imported."},
        {"version 1.5", R"({"formatVersion": 1.5, "groups": [{"name": "A", "rules": [)" + rule + "]}]}",
         "The file was written by a newer version of Tervane3 (filter-groups format 1.5); this version reads "
         "format 1.\n\nNothing was imported."},
        {"version 1e300", R"({"formatVersion": 1e300, "groups": []})",
         "The file was written by a newer version of Tervane3 (filter-groups format 1e+300); this version reads "
         "format 1.\n\nNothing was imported."},
        {"a bound twice in a rule",
         R"({"groups": [{"name": "A", "rules": [{"type": "Range", "featureName": "area_um", "minValue": 10,
            "maxValue": 80, "minValue": 20}]}]})",
         "File is not a valid filter-groups JSON: the key \"minValue\" is given twice in groups[0].rules[0]"},
        {"the type twice in a later rule, spelt with an escape",
         R"({"groups": [{"name": "A", "rules": [)" + rule + R"(, {"type": "Range", "t\u0079pe": "Polygon"}]}]})",
         "File is not a valid filter-groups JSON: the key \"type\" is given twice in groups[0].rules[1]"},
        {"groups twice", R"({"groups": [{"name": "A", "rules": [)" + rule + R"(]}], "groups": []})",
         "File is not a valid filter-groups JSON: the key \"groups\" is given twice"},
        {"a name twice in a group", R"({"groups": [{"name": "A", "name": "B"}]})",
         "File is not a valid filter-groups JSON: the key \"name\" is given twice in groups[0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FilterGroupFileContents read = readFilterGroupsDocument(c.bytes);
        EXPECT_EQ(read.error.toStdString(), c.error);
        if (*c.error == '\0') {
            ASSERT_EQ(read.groups.size(), 1u);
            ASSERT_EQ(read.groups[0].rules.size(), 1u);
            EXPECT_EQ(read.groups[0].rules[0].minValue, 10.0);
        } else {
            EXPECT_TRUE(read.groups.empty());
        }
    }
    // The same keys in different objects are no repeat.
    EXPECT_TRUE(readFilterGroupsDocument(R"({"groups": [{"name": "A", "rules": [)" + rule + "," + rule + R"(]},
        {"name": "B", "rules": [)" + rule + "]}]}")
                    .error.isEmpty());
}

TEST(FilterGroupFile, FreeNamesFollowTheRestartingScan)
{
    const struct {
        const char* name;
        std::vector<std::string> existing;
        std::vector<std::string> imported;
        std::vector<std::string> expected;
    } cases[] = {
        {"two clashes with one existing", {"A"}, {"A", "A"}, {"A (2)", "A (3)"}},
        {"a later number is met after the restart", {"A (2)", "A"}, {"A"}, {"A (3)"}},
        {"case-sensitive", {"A"}, {"a"}, {"a"}},
        {"default names", {}, {"Imported group", "Imported group"}, {"Imported group", "Imported group (2)"}},
        {"numbered name clashes too", {"B", "B (2)"}, {"B (2)", "B"}, {"B (2) (2)", "B (3)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unordered_set<std::string> taken(c.existing.begin(), c.existing.end());
        std::vector<std::string> names;
        for (const std::string& base : c.imported)
            names.push_back(freeGroupName(base, taken));
        EXPECT_EQ(names, c.expected);
    }
}
