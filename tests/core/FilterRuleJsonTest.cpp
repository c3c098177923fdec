// The JSON form of a filter rule: a round trip through the document text (non-finite bounds
// included), the keys written, the defaults for keys that decide no event's fate, and the
// refusal of made-up scale modes, switches and feature names where they decide it.
#include "core/FilterRuleJson.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

using namespace Tervane3;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The rule read from an object the reading must accept.
FilterRule parse(const QJsonObject& object)
{
    FilterRule rule;
    QString problem;
    EXPECT_TRUE(filterRuleFromJson(object, rule, problem)) << problem.toStdString();
    EXPECT_TRUE(problem.isEmpty());
    return rule;
}

FilterRule parse(const char* json)
{
    return parse(QJsonDocument::fromJson(QByteArray(json)).object());
}

// Writes the rule as a document, parses the text again and reads the rule back.
FilterRule throughText(const FilterRule& rule)
{
    const QByteArray text = QJsonDocument(filterRuleToJson(rule)).toJson(QJsonDocument::Indented);
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    return parse(parsed.object());
}

bool sameBits(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}


} // namespace

TEST(FilterRuleJson, RoundTripKeepsEveryFieldAndNonFiniteNumbers)
{
    FilterRule polygon;
    polygon.type = PolygonRule;
    polygon.featureName = "area_um";
    polygon.featureNameY = "deform";
    polygon.minValue = -kInf;
    polygon.maxValue = kNaN;
    polygon.polygonVertices = {{1.5, 0.01}, {1e300, 0.02}, {3.0, -1e-300}, {0.1 + 0.2, 5e-300}};
    polygon.scaleXMode = 1;
    polygon.scaleYMode = 2;
    polygon.enabled = false;
    polygon.inverted = true;
    polygon.propagationId = "{0b5a3c1e-1111-2222-3333-444455556666}";

    FilterRule range;
    range.featureName = "bright_avg";
    range.minValue = 12.345678901234567;
    range.maxValue = kInf;

    for (const FilterRule& rule : {polygon, range}) {
        SCOPED_TRACE(rule.featureName);
        const FilterRule back = throughText(rule);
        EXPECT_EQ(back.type, rule.type);
        EXPECT_EQ(back.featureName, rule.featureName);
        EXPECT_EQ(back.featureNameY, rule.featureNameY);
        EXPECT_TRUE(sameBits(back.minValue, rule.minValue)) << back.minValue;
        EXPECT_TRUE(sameBits(back.maxValue, rule.maxValue)) << back.maxValue;
        ASSERT_EQ(back.polygonVertices.size(), rule.polygonVertices.size());
        for (size_t i = 0; i < rule.polygonVertices.size(); ++i) {
            EXPECT_TRUE(sameBits(back.polygonVertices[i].first, rule.polygonVertices[i].first)) << i;
            EXPECT_TRUE(sameBits(back.polygonVertices[i].second, rule.polygonVertices[i].second)) << i;
        }
        EXPECT_EQ(back.scaleXMode, rule.scaleXMode);
        EXPECT_EQ(back.scaleYMode, rule.scaleYMode);
        EXPECT_EQ(back.enabled, rule.enabled);
        EXPECT_EQ(back.inverted, rule.inverted);
        EXPECT_EQ(back.propagationId, rule.propagationId);
    }
}

TEST(FilterRuleJson, WritesTheDocumentedKeysAndTypeNames)
{
    FilterRule rule;
    rule.type = 5; // an unknown type counts as a polygon in the file
    rule.minValue = -kInf;
    const QJsonObject object = filterRuleToJson(rule);
    EXPECT_EQ(object.keys(), (QStringList{"enabled", "featureName", "featureNameY", "inverted", "maxValue", "minValue",
                                          "polygonVertices", "propagationId", "scaleXMode", "scaleYMode", "type"}));
    EXPECT_EQ(object.value("type").toString(), "Polygon");
    EXPECT_EQ(object.value("minValue").toString(), "-inf");
    EXPECT_TRUE(object.value("polygonVertices").toArray().isEmpty());
    rule.type = RangeRule;
    EXPECT_EQ(filterRuleToJson(rule).value("type").toString(), "Range");
}

TEST(FilterRuleJson, KeysThatDecideNoEventsFateTakeTheirDefaults)
{
    const FilterRule defaults;
    const struct {
        const char* name;
        const char* json;
    } cases[] = {
        {"only what a range rule needs", R"({"type": "Range", "minValue": 0, "maxValue": 0})"},
        {"every other key of another type",
         R"({"type": "Range", "minValue": 0, "maxValue": 0, "featureNameY": [], "propagationId": {},
             "scaleXMode": "1", "scaleYMode": null})"},
        // A range rule compares raw values: its scale modes change no event's fate.
        {"a range rule's made-up scale modes", R"({"type": "Range", "minValue": 0, "maxValue": 0,
             "scaleXMode": 3, "scaleYMode": 1.5})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.json), defaults);
    }
}

// Regression: a polygon's scale mode outside 0, 1 and 2 was mapped to one of them without a
// word (1e300 and 3 to 2; -7, null and "2" to 0; 1.5 to 1), and the mode decides which events
// lie inside the polygon.
TEST(FilterRuleJson, APolygonsScaleModesAreTheNumbersZeroOneOrTwo)
{
    const auto polygon = [](const char* key, const char* mode) -> QByteArray {
        return QByteArray(R"({"type": "Polygon", "featureName": "area_um", "featureNameY": "deform",
            "polygonVertices": [[0, 0], [1, 0], [0, 1]], ")") + key + "\": " + mode + "}";
    };
    const struct {
        const char* mode;
        int read; // -1: refused
        const char* shown;
    } cases[] = {
        {"0", 0, ""}, {"1", 1, ""}, {"2", 2, ""}, {"2.0", 2, ""}, {"-0", 0, ""},
        {"1e300", -1, "1e+300"}, {"3", -1, "3"}, {"-7", -1, "-7"}, {"null", -1, "null"},
        {"\"2\"", -1, "the text \"2\""}, {"1.5", -1, "1.5"}, {"true", -1, "true"}, {"[1]", -1, "[1]"},
    };
    for (const char* key : {"scaleXMode", "scaleYMode"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(key) + " " + c.mode);
            FilterRule rule;
            QString problem;
            const bool read = filterRuleFromJson(QJsonDocument::fromJson(polygon(key, c.mode)).object(), rule, problem);
            if (c.read >= 0) {
                ASSERT_TRUE(read) << problem.toStdString();
                EXPECT_EQ(std::string(key) == "scaleXMode" ? rule.scaleXMode : rule.scaleYMode, c.read);
            } else {
                EXPECT_FALSE(read);
                EXPECT_EQ(problem, QStringLiteral("\"%1\" is %2, not 0, 1 or 2").arg(QLatin1String(key), QLatin1String(c.shown)));
            }
        }
    }
    // Missing, a polygon's mode is linear.
    const FilterRule plain = parse(R"({"type": "Polygon", "polygonVertices": [[0, 0], [1, 0], [0, 1]]})");
    EXPECT_EQ(plain.scaleXMode, 0);
    EXPECT_EQ(plain.scaleYMode, 0);
}

// Regression: a rule's "enabled" or "inverted" of another type read as on and not inverted
// (the text "false" left the rule on, "true" left it not inverted), and a feature name of
// another type as no feature (a rule that filters nothing), each without a word.
TEST(FilterRuleJson, SwitchesAndFeatureNamesOfAnotherTypeAreRefused)
{
    const QByteArray range = R"({"type": "Range", "featureName": "area_um", "minValue": 0, "maxValue": 1)";
    const QByteArray polygon =
        R"({"type": "Polygon", "featureName": "area_um", "featureNameY": "deform", "polygonVertices": [[0, 0], [1, 0], [0, 1]])";
    const struct {
        QByteArray json;
        const char* problem; // empty: read
    } cases[] = {
        {range + R"(, "enabled": "false"})", R"("enabled" is the text "false", not true or false)"},
        {range + R"(, "enabled": 0})", R"("enabled" is 0, not true or false)"},
        {polygon + R"(, "enabled": null})", R"("enabled" is null, not true or false)"},
        {range + R"(, "inverted": "true"})", R"("inverted" is the text "true", not true or false)"},
        {polygon + R"(, "inverted": 1})", R"("inverted" is 1, not true or false)"},
        {polygon + R"(, "inverted": [true]})", R"("inverted" is [true], not true or false)"},
        {R"({"type": "Range", "featureName": 3, "minValue": 0, "maxValue": 1})", R"("featureName" is 3, not a feature name)"},
        {R"({"type": "Polygon", "featureName": ["area_um"], "featureNameY": "deform"})",
         R"("featureName" is ["area_um"], not a feature name)"},
        {R"({"type": "Polygon", "featureName": "area_um", "featureNameY": {}})", R"("featureNameY" is an object, not a feature name)"},
        // A range rule has no y feature, and missing switches take their defaults.
        {range + R"(, "featureNameY": 5})", ""},
        {polygon + "}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        FilterRule rule;
        QString problem;
        const bool read = filterRuleFromJson(QJsonDocument::fromJson(c.json).object(), rule, problem);
        EXPECT_EQ(read, *c.problem == '\0');
        EXPECT_EQ(problem.toStdString(), c.problem);
        if (read) {
            EXPECT_TRUE(rule.enabled);
            EXPECT_FALSE(rule.inverted);
        }
    }
}

// The reading for handed-in files gives back exactly what the writer wrote, non-finite
// bounds and an inert type's "Polygon" included, and refuses what the lenient one makes up.
TEST(FilterRuleJson, StrictReadingKeepsWrittenRulesAndRefusesMadeUpOnes)
{
    FilterRule polygon;
    polygon.type = PolygonRule;
    polygon.featureName = "fl1_max";
    polygon.featureNameY = "fl2_max";
    polygon.polygonVertices = {{-1e300, 0.5}, {3.0, 1e-300}, {1e300, -2.0}};
    polygon.scaleXMode = 2;
    polygon.inverted = true;
    polygon.enabled = false;
    polygon.propagationId = "{p}";
    FilterRule range;
    range.featureName = "area_um";
    range.minValue = kNaN;
    range.maxValue = -kInf;
    for (const FilterRule& written : {polygon, range}) {
        SCOPED_TRACE(written.featureName);
        const QByteArray text = QJsonDocument(filterRuleToJson(written)).toJson();
        FilterRule back;
        QString problem;
        // What is written reads back without a note of a replaced value.
        QStringList notes;
        ASSERT_TRUE(filterRuleFromJson(QJsonDocument::fromJson(text).object(), back, problem, &notes))
            << problem.toStdString();
        EXPECT_TRUE(problem.isEmpty());
        EXPECT_TRUE(notes.isEmpty()) << notes.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(back.type, written.type);
        EXPECT_EQ(back.featureName, written.featureName);
        EXPECT_EQ(back.featureNameY, written.featureNameY);
        EXPECT_TRUE(sameBits(back.minValue, written.minValue));
        EXPECT_TRUE(sameBits(back.maxValue, written.maxValue));
        ASSERT_EQ(back.polygonVertices.size(), written.polygonVertices.size());
        for (size_t i = 0; i < written.polygonVertices.size(); ++i) {
            EXPECT_TRUE(sameBits(back.polygonVertices[i].first, written.polygonVertices[i].first));
            EXPECT_TRUE(sameBits(back.polygonVertices[i].second, written.polygonVertices[i].second));
        }
        EXPECT_EQ(back.scaleXMode, written.scaleXMode);
        EXPECT_EQ(back.enabled, written.enabled);
        EXPECT_EQ(back.inverted, written.inverted);
        EXPECT_EQ(back.propagationId, written.propagationId);
    }

    FilterRule back;
    QString problem;
    EXPECT_FALSE(filterRuleFromJson(QJsonDocument::fromJson(R"({"type": "Range", "minValue": 0, "maxValue": "1e3"})")
                                        .object(),
                                    back, problem));
    EXPECT_EQ(problem, R"("maxValue" is the text "1e3", not a number)");
}
