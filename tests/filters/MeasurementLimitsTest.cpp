// Rules from a measurement's acquisition limits, read from a fixture's root attributes: the
// soft-limit switch, range bounds and stored polygons, key order, texts that are no number
// (also under a comma locale) and polygons with non-finite points.
#include "filters/MeasurementLimits.h"

#include "app/DatasetEntry.h"
#include "core/FilterRuleJson.h"
#include "core/RTDCReader.h"
#include "support/FilterRules.h"
#include "support/RtdcFixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <clocale>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace Tervane3;


namespace {

// Used both as expected rule bounds (an open range keeps -inf or inf) and as stored polygon
// coordinates that must make a polygon be passed over.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

using Points = std::vector<std::pair<double, double>>;

// Everything one test case writes into the fixture's root attributes; both maps iterate in
// ascending key order, so the order in which a case lists its keys never reaches the file.
struct Limits
{
    std::map<std::string, std::string> texts;    // "online_filter:..." -> value
    std::map<std::string, Points> polygons;      // "<section>:x,y polygon points" -> points
};

// The rules the import adds to a fresh dataset of a file with these attributes, with the
// dataset's filtering switched off beforehand.
struct Imported
{
    // Taken from the import report's added count; each test checks that it equals the number of
    // rules in the dataset afterwards.
    int count = 0;
    // Read after the import; since importFrom switches filtering off first, true here means the
    // import itself switched it on.
    bool filteringOn = false;
    std::vector<FilterRule> rules;
    // One sentence per limit that was switched on but gave no rule.
    QStringList notImported;
};

// Builds a fixture file with one two-event deform column plus the given attributes, reopens it
// through RTDCReader, and runs the import on a fresh DatasetEntry holding only that metadata. The
// optional callback lets a case write attributes that Limits cannot express, such as a point array
// of the wrong shape.
Imported importFrom(const Limits& limits, const std::function<void(Tervane3::Test::RtdcFixture&)>& more = {})
{
    // The directory and the file in it are deleted when the function returns, so every call works
    // on its own file.
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("limits.rtdc")).toStdString();
    {
        // Scoped to the inner block so the fixture ends before the reader opens the same path.
        Tervane3::Test::RtdcFixture file(path);
        file.addColumn<double>("deform", {0.01, 0.02});
        for (const auto& [name, value] : limits.texts)
            file.addStringAttribute(name, value);
        for (const auto& [name, points] : limits.polygons)
            file.addPointsAttribute(name, points, H5::PredType::IEEE_F64LE);
        if (more)
            more(file);
    }
    RTDCReader reader;
    // EXPECT_TRUE rather than ASSERT_TRUE, because gtest's fatal assertions may only be used in
    // functions that return void, and this one returns Imported; a failed open therefore still
    // runs the import on whatever metadata the reader gives.
    EXPECT_TRUE(reader.open(path));
    DatasetEntry dataset;
    dataset.metadata = reader.readMetadata();
    // The import is expected to leave filtering off when it adds no rule and to switch it on
    // otherwise.
    dataset.filter.setEnabled(false);
    Imported result;
    const MeasurementLimitsImport report = importMeasurementSoftLimits(dataset);
    result.count = report.added;
    result.notImported = report.notImported;
    result.filteringOn = dataset.filter.isEnabled();
    result.rules = dataset.filter.rules;
    return result;
}

// Exact in single precision, as the reader reads stored polygons.
const Points kGate{{10, 0.5}, {20, 0.25}, {15, 0.75}};

// A stored polygon of one vertex more than a saved polygon may have.
Points overBoundGate()
{
    Points points;
    // The loop runs kMaxPolygonVertices + 1 times, because the bound is inclusive. With x cycling
    // through 10..16 and y through 0.5, 0.625 and 0.75, the points are not all on one line: for
    // example, i = 0, 1, 2 give (10, 0.5), (11, 0.625), (12, 0.75), but i = 3 gives (13, 0.5). So
    // the only thing wrong with this polygon is its size.
    for (int i = 0; i <= kMaxPolygonVertices; ++i)
        points.emplace_back(10 + i % 7, 0.5 + (i % 3) * 0.125);
    return points;
}

} // namespace

TEST(MeasurementLimits, SwitchedOnLimitsBecomeRulesInKeyOrder)
{
    struct Case
    {
        const char* name;
        Limits limits;
        std::vector<FilterRule> expected;
    };
    // Worked cases: "true" or "0" as the switch gives no rule. "  12.5 um" reads as 12.5 and "+80"
    // as 80. "1e999" overflows a double and is rejected like "abc" and "nan", while "-inf" is
    // kept. Area_um comes before deform because its keys sort first.
    const Case cases[] = {
        {"a range limit",
         {{{"online_filter:deform soft limit", "1"}, {"online_filter:deform min", "0.0"},
           {"online_filter:deform max", "0.05"}}, {}},
         {rangeRule("deform", 0.0, 0.05)}},
        {"switch must be the text 1",
         {{{"online_filter:area_um soft limit", "true"}, {"online_filter:area_um min", "1"},
           {"online_filter:area_um max", "2"}, {"online_filter:deform soft limit", "0"},
           {"online_filter:deform min", "0"}, {"online_filter:deform max", "1"}}, {}},
         {}},
        {"max missing", {{{"online_filter:area_um soft limit", "1"}, {"online_filter:area_um min", "5"}}, {}}, {}},
        {"a polygon limit, linear scales",
         {{{"online_filter:area_um,deform soft limit", "1"}}, {{"online_filter:area_um,deform polygon points", kGate}}},
         {gateRule("area_um", "deform", kGate)}},
        {"polygon switched on without a stored polygon",
         {{{"online_filter:area_um,deform soft limit", "1"}, {"online_filter:area_um,deform min", "0"},
           {"online_filter:area_um,deform max", "1"}}, {}},
         {}},
        {"a key that is only the ending", {{{"online_filter: soft limit", "1"}, {"online_filter: min", "0"},
                                            {"online_filter: max", "1"}}, {}}, {}},
        {"ascending key order",
         {{{"online_filter:deform soft limit", "1"}, {"online_filter:deform min", "0"},
           {"online_filter:deform max", "0.1"}, {"online_filter:area_um soft limit", "1"},
           {"online_filter:area_um min", "  12.5 um"}, {"online_filter:area_um max", "+80"}}, {}},
         {rangeRule("area_um", 12.5, 80), rangeRule("deform", 0, 0.1)}},
        {"bounds that are no number skip their feature, infinite ones stay",
         {{{"online_filter:a soft limit", "1"}, {"online_filter:a min", "abc"}, {"online_filter:a max", "1"},
           {"online_filter:b soft limit", "1"}, {"online_filter:b min", "0"}, {"online_filter:b max", "1e999"},
           {"online_filter:c soft limit", "1"}, {"online_filter:c min", "nan"}, {"online_filter:c max", "1"},
           {"online_filter:d soft limit", "1"}, {"online_filter:d min", "-inf"}, {"online_filter:d max", "2"}},
          {}},
         {rangeRule("d", -kInf, 2)}},
        {"a polygon with a non-finite point is passed over",
         {{{"online_filter:area_um,deform soft limit", "1"}},
          {{"offline_filter:area_um,deform polygon points", {{1, 1}, {kNaN, 2}, {3, 1}}},
           {"online_filter:area_um,deform polygon points", kGate}}},
         {gateRule("area_um", "deform", kGate)}},
        // Regression: such a polygon was imported, and the session saved with it was then
        // refused on loading for its vertex count.
        {"a polygon above the vertex bound of saved polygons is passed over",
         {{{"online_filter:area_um,deform soft limit", "1"}},
          {{"online_filter:area_um,deform polygon points", overBoundGate()}}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Imported imported = importFrom(c.limits);
        // The count must agree with the rules actually stored, not just with the report.
        EXPECT_EQ(imported.count, static_cast<int>(c.expected.size()));
        EXPECT_EQ(imported.rules, c.expected);
        // An import that adds nothing must not switch filtering on.
        EXPECT_EQ(imported.filteringOn, !c.expected.empty());
    }
}

// Regression: bounds were converted with the process locale's number reader, so under a
// German locale "0.05" read as 0 and an unparsable bound ended the import with an error.
TEST(MeasurementLimits, BoundsReadTheSameUnderACommaLocale)
{
    // setlocale returns null when the locale cannot be set, so the test is skipped rather than run
    // under the C locale, where it would prove nothing.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    const Imported imported = importFrom({{{"online_filter:deform soft limit", "1"},
                                           {"online_filter:deform min", "0.015"},
                                           {"online_filter:deform max", "0.05"}},
                                          {}});
    // Restored before the checks, so later tests in the process run under the C locale even if a
    // check fails.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(imported.rules, (std::vector<FilterRule>{rangeRule("deform", 0.015, 0.05)}));
}

// Regression: a polygon limit above the vertex bound was passed over in silence, and an
// import that took nothing else told the user no limit was switched on at all.
TEST(MeasurementLimits, APolygonLeftOutForItsVertexCountIsNamed)
{
    struct Case
    {
        const char* name;
        Limits limits;
        std::vector<FilterRule> expected;
        QStringList notImported;
    };
    // The note's numbers match overBoundGate only while kMaxPolygonVertices is 500: that function
    // writes one vertex more than the bound.
    const QString note = QStringLiteral("the polygon limit on area_um and deform has 501 vertices, more than the 500 "
                                        "a session may hold");
    // The third case shows that an over-bound polygon under another key prefix is not named when a
    // usable polygon on the same two features is found.
    const Case cases[] = {
        {"alone",
         {{{"online_filter:area_um,deform soft limit", "1"}},
          {{"online_filter:area_um,deform polygon points", overBoundGate()}}},
         {},
         {note}},
        {"beside a range limit, which is imported",
         {{{"online_filter:area_um,deform soft limit", "1"}, {"online_filter:deform soft limit", "1"},
           {"online_filter:deform min", "0"}, {"online_filter:deform max", "0.05"}},
          {{"online_filter:area_um,deform polygon points", overBoundGate()}}},
         {rangeRule("deform", 0, 0.05)},
         {note}},
        {"another stored polygon on the two features is taken instead",
         {{{"online_filter:area_um,deform soft limit", "1"}},
          {{"offline_filter:area_um,deform polygon points", overBoundGate()},
           {"online_filter:area_um,deform polygon points", kGate}}},
         {gateRule("area_um", "deform", kGate)},
         {}},
        {"a polygon switched off is not named",
         {{{"online_filter:area_um,deform soft limit", "0"}},
          {{"online_filter:area_um,deform polygon points", overBoundGate()}}},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Imported imported = importFrom(c.limits);
        EXPECT_EQ(imported.rules, c.expected);
        EXPECT_EQ(imported.count, static_cast<int>(c.expected.size()));
        // Compared as a whole list: a limit that is switched off, or one whose polygon was
        // replaced by another, must add no note.
        EXPECT_EQ(imported.notImported, c.notImported);
    }
}

// Regression: a limit switched on that gave no rule was passed over in silence (the import
// then said no limit was switched on at all), and ranges and gates that cannot gate came in
// as rules: a gate of 2 points passed every event, a min 100 above a max 20 none.
TEST(MeasurementLimits, EachLimitThatCannotGateIsLeftOutAndNamed)
{
    const std::pair<const char*, const char*> polygonOn{"online_filter:area_um,deform soft limit", "1"};
    const std::string points = "online_filter:area_um,deform polygon points";
    // A null pointer leaves that bound's key out of the file, so the cases can test one or both
    // bounds missing.
    const auto range = [](const char* lo, const char* hi) {
        std::map<std::string, std::string> texts{{"online_filter:area_um soft limit", "1"}};
        if (lo)
            texts["online_filter:area_um min"] = lo;
        if (hi)
            texts["online_filter:area_um max"] = hi;
        return Limits{texts, {}};
    };
    // A polygon limit that is switched on, with the given points stored under the online key.
    const auto gate = [&](const Points& p) { return Limits{{polygonOn}, {{points, p}}}; };
    // Each expected note is one of these prefixes followed by the reason, and so names the limit
    // and its features.
    const QString polygon = QStringLiteral("the polygon limit on area_um and deform ");
    const QString rangeOn = QStringLiteral("the range limit on area_um ");
    struct Case
    {
        const char* name;
        Limits limits;
        std::vector<FilterRule> expected;
        QString notImported;
        std::function<void(Tervane3::Test::RtdcFixture&)> more;
    };
    // Worked edge cases: three points on one line, or one point repeated three times, enclose no
    // area and are refused. A self-crossing four-point gate is kept. Min equal to max is kept as a
    // range of one value. "inf" as max is kept, while "1e999" is called no number.
    const Case cases[] = {
        {"polygon limit without a stored polygon", {{polygonOn}, {}}, {}, polygon + "has no stored polygon", {}},
        {"stored points that are no list of [x, y]", {{polygonOn}, {}}, {},
         polygon + QStringLiteral("has stored points that are not N \u00d7 2 numbers"),
         [&](Tervane3::Test::RtdcFixture& file) {
             // A 3 × 3 array of 32-bit floats: readable numbers, but not rows of two.
             file.addArrayAttribute(points, H5::PredType::IEEE_F32LE, {3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
         }},
        {"a point of NaN", gate({{1, 1}, {kNaN, 2}, {3, 1}}), {}, polygon + "has a point that is not a finite number", {}},
        {"a point at infinity", gate({{1, 1}, {3, kInf}, {3, 1}}), {}, polygon + "has a point that is not a finite number", {}},
        {"a gate of 2 points", gate({{10, 0.5}, {20, 0.25}}), {}, polygon + "has 2 point(s), fewer than the 3 a gate needs", {}},
        {"a gate on one straight line", gate({{10, 0.25}, {20, 0.5}, {30, 0.75}}), {},
         polygon + "has its points on one straight line, which no event lies inside", {}},
        {"a gate of one point thrice", gate({{10, 0.25}, {10, 0.25}, {10, 0.25}}), {},
         polygon + "has its points on one straight line, which no event lies inside", {}},
        {"max missing", range("5", nullptr), {}, rangeOn + R"(has no "area_um max")", {}},
        {"both bounds missing", range(nullptr, nullptr), {}, rangeOn + R"(has no "area_um min" and no "area_um max")", {}},
        {"min not a number", range("abc", "1"), {}, rangeOn + R"(has the min "abc", which is not a number)", {}},
        {"max NaN", range("0", "nan"), {}, rangeOn + R"(has the max "nan", which is not a number)", {}},
        {"max beyond a double", range("0", "1e999"), {}, rangeOn + R"(has the max "1e999", which is not a number)", {}},
        {"min above max", range("100", "20"), {}, rangeOn + R"(has the min "100" above the max "20", which no event passes)", {}},
        // What can gate comes in.
        {"min equal to max", range("20", "20"), {rangeRule("area_um", 20, 20)}, {}, {}},
        {"open above", range("20", "inf"), {rangeRule("area_um", 20, kInf)}, {}, {}},
        {"a gate crossing itself", gate({{0, 0}, {1, 1}, {1, 0}, {0, 1}}),
         {gateRule("area_um", "deform", {{0, 0}, {1, 1}, {1, 0}, {0, 1}})}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Imported imported = importFrom(c.limits, c.more);
        EXPECT_EQ(imported.rules, c.expected);
        EXPECT_EQ(imported.count, static_cast<int>(c.expected.size()));
        EXPECT_EQ(imported.filteringOn, !c.expected.empty());
        // The notes are joined one per line and compared as std::string, which gtest prints as
        // text when they differ; an empty expectation requires that no note was given.
        EXPECT_EQ(imported.notImported.join(QLatin1Char('\n')).toStdString(), c.notImported.toStdString());
    }
}
