// The measurement reader on tiny fixture files: opening and its failures, the feature list and
// event count, column types, the cache and computed columns, images and masks, and the neutral
// answers for names and ranks the reader must not follow.
#include "core/RTDCReader.h"

#include "ReaderFileTest.h"
#include "support/RtdcFixture.h"
#include "support/TestSupport.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>

using namespace Tervane3;
using namespace Tervane3::Test;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

using RTDCReaderTest = ReaderFileTest;

} // namespace

// The loop sends three different failures through the same checks: a path that does not exist, a
// file that is not HDF5, and a valid fixture cut to half its size. Each must make open return
// false and write a message to standard error that starts with "Error opening file: " and ends in
// a newline. Each must also leave the reader closed, with no names, zero events, an empty path,
// and getFeature returning the shared emptyColumn object itself.
TEST_F(RTDCReaderTest, OpenFailsCleanlyOnFilesItCannotRead)
{
    writeNonHdf5File(path("text.rtdc"));
    writeCompleteFixture(path("complete.rtdc"));
    {
        // Cut the file in half: the superblock is intact, the rest is missing.
        const auto size = std::filesystem::file_size(path("complete.rtdc"));
        std::filesystem::copy_file(path("complete.rtdc"), path("truncated.rtdc"));
        // Halving keeps the start of the file. A 4000-byte fixture, for example, becomes 2000
        // bytes with its superblock intact, so open must fail on the structures further in, not on
        // the header check.
        std::filesystem::resize_file(path("truncated.rtdc"), size / 2);
    }
    const char* files[] = {"missing.rtdc", "text.rtdc", "truncated.rtdc"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        RTDCReader reader;
        // Capture starts before open because open writes the error text. GetCapturedStderr ends
        // the capture, so every pass of the loop starts it again.
        CaptureStderr();
        EXPECT_FALSE(reader.open(path(name)));
        const std::string err = GetCapturedStderr();
        // rfind with a start position of 0 looks for the text only at index 0, so a result of 0
        // means the message begins with the prefix.
        EXPECT_EQ(err.rfind("Error opening file: ", 0), 0u) << err;
        EXPECT_EQ(err.back(), '\n');
        EXPECT_FALSE(reader.isOpen());
        EXPECT_TRUE(reader.featureNames().empty());
        EXPECT_EQ(reader.eventCount(), 0u);
        EXPECT_EQ(reader.path(), "");
        // Comparing addresses, not contents, proves the reference handed back is the one shared
        // emptyColumn object and not just some empty vector.
        EXPECT_EQ(&reader.getFeature("deform"), &emptyColumn());
    }
}

// A valid HDF5 file without events is not an error. Open succeeds and keeps the path, but there
// are no names, no events, no image and no traces. The metadata is still read, which the
// experiment "sample" entry confirms.
TEST_F(RTDCReaderTest, FileWithoutEventsOpensEmpty)
{
    writeHdf5WithoutEvents(path("plain.h5"));
    RTDCReader reader;
    ASSERT_TRUE(reader.open(path("plain.h5")));
    EXPECT_TRUE(reader.isOpen());
    EXPECT_EQ(reader.path(), path("plain.h5"));
    EXPECT_TRUE(reader.featureNames().empty());
    EXPECT_EQ(reader.eventCount(), 0u);
    EXPECT_FALSE(reader.hasImage());
    EXPECT_FALSE(reader.hasTraces());
    // Asking an open file for a feature it lacks is a silent miss. Nothing may reach standard
    // error, unlike the unconvertible columns further down.
    CaptureStderr();
    EXPECT_EQ(&reader.getFeature("deform"), &emptyColumn());
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(reader.readMetadata().experiment.at("sample"), "no events");
}

TEST_F(RTDCReaderTest, ListsRankOneDatasetsImageAndMaskOnly)
{
    writeCompleteFixture(path("complete.rtdc"));
    RTDCReader reader;
    ASSERT_TRUE(reader.open(path("complete.rtdc")));
    // The expected list is in name order and holds image and mask next to the scalar columns.
    // hasFeature must still answer no for "extra" and "contour".
    const std::vector<std::string> expected{"area_um", "bright_avg", "deform",     "fl1_max",
                                            "fl2_max", "fl3_max",    "frame",      "image",
                                            "index",   "mask",       "ml_class",   "sample_name",
                                            "tilt",    "time"};
    EXPECT_EQ(reader.featureNames(), expected);
    // Before any setFeature, the full list and the file's own list are equal. They part only once
    // computed columns are added, as a later test shows.
    EXPECT_EQ(reader.fileFeatureNames(), expected);
    EXPECT_TRUE(reader.hasImage());
    EXPECT_TRUE(reader.hasMask());
    EXPECT_FALSE(reader.hasFeature("extra"));
    EXPECT_FALSE(reader.hasFeature("contour"));
    EXPECT_EQ(reader.eventCount(), 6u);
    // isScalarFeatureName judges the name alone. "images" being scalar shows the match against
    // "image" is exact, not a prefix match.
    EXPECT_FALSE(isScalarFeatureName("image"));
    EXPECT_FALSE(isScalarFeatureName("mask"));
    EXPECT_FALSE(isScalarFeatureName("contour"));
    EXPECT_TRUE(isScalarFeatureName("deform"));
    EXPECT_TRUE(isScalarFeatureName("images"));
}

// Also catches a count that another column contradicts passing without a word (a damaged
// extent changed what the plot showed and nothing said so). A shorter column keeps its length;
// a longer one is read no further than the events. Between two fixed-size columns the first
// name decides; where more datasets agree, they do.
TEST_F(RTDCReaderTest, EventCountIsWhatTheDatasetsAgreeOnAndNoColumnGoesPastIt)
{
    // Each case gives two column names and their lengths, plus the single warning line expected.
    // The warning is nullptr when the lengths agree and nothing may be reported.
    struct Case
    {
        const char* first;
        const char* second;
        std::size_t firstLength;
        std::size_t secondLength;
        const char* warning;
    };
    // With only two columns neither length has a majority, so the name that sorts first, "alpha",
    // decides. Lengths 10 and 12 give a count of 10 and cut beta's read to 10. Lengths 12 and 10
    // give 12 while beta keeps its 10 values. Lengths 7 and 7 give no warning.
    const Case cases[] = {
        {"alpha", "beta", 10, 12,
         "Warning: the event count 10 is held by 1 of the 2 datasets of /events; 1 holds another number of events "
         "('beta' 12)"},
        {"alpha", "beta", 12, 10,
         "Warning: the event count 12 is held by 1 of the 2 datasets of /events; 1 holds another number of events "
         "('beta' 10)"},
        {"alpha", "beta", 7, 7, nullptr},
    };
    int fileNo = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(fileNo);
        const std::string file = path(("counts" + std::to_string(fileNo++) + ".rtdc").c_str());
        {
            RtdcFixture f(file);
            // Written in reverse name order: the count must not depend on creation order.
            f.addColumn("beta", std::vector<double>(c.secondLength, 2.0));
            f.addColumn("alpha", std::vector<double>(c.firstLength, 1.0));
        }
        std::vector<std::string> lines;
        // The sink receives each reader warning as one line without a newline. It is reset to
        // nullptr right after open, so only the messages from open are compared and the next pass
        // starts fresh.
        setReaderMessageSink([&lines](const std::string& line) { lines.push_back(line); });
        RTDCReader reader;
        ASSERT_TRUE(reader.open(file));
        setReaderMessageSink(nullptr);
        EXPECT_EQ(lines, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
        EXPECT_EQ(reader.eventCount(), c.firstLength);
        EXPECT_EQ(reader.getFeature("alpha").size(), c.firstLength);
        // Beta's expected size is the shorter of its stored length and the event count: min(12,
        // 10) = 10 in the first case and min(10, 12) = 10 in the second.
        EXPECT_EQ(reader.getFeature("beta").size(), std::min(c.secondLength, c.firstLength));
    }
    // Many: the count most columns agree on, not the first column's; the first three
    // differing by name, the rest counted.
    {
        // Eight columns plus an image stack make nine datasets. Five columns hold 4 events, "a"
        // holds 5, "g" 3, "h" 2 and the image 6. The count 4 wins with 5 of 9, and the warning
        // names the first three dissenters in name order ('a', 'g', 'h'), with "..." standing for
        // the fourth, the image.
        RtdcFixture f(path("many.rtdc"));
        f.addColumn("a", std::vector<double>(5, 1.0));
        for (const char* name : {"b", "c", "d", "e", "f"})
            f.addColumn(name, std::vector<double>(4, 1.0));
        f.addColumn("g", std::vector<double>(3, 1.0));
        f.addColumn("h", std::vector<double>(2, 1.0));
        f.addFrames("image", std::vector<std::uint8_t>(6 * 2 * 2, 0), 6, 2, 2);
    }
    std::vector<std::string> lines;
    setReaderMessageSink([&lines](const std::string& line) { lines.push_back(line); });
    RTDCReader reader;
    ASSERT_TRUE(reader.open(path("many.rtdc")));
    setReaderMessageSink(nullptr);
    EXPECT_EQ(lines, std::vector<std::string>{"Warning: the event count 4 is held by 5 of the 9 datasets of /events; 4 "
                                              "hold another number of events ('a' 5, 'g' 3, 'h' 2, ...)"});
    EXPECT_EQ(reader.eventCount(), 4u);
    // Column "a" stores 5 values but is read only up to the agreed 4 events.
    EXPECT_EQ(reader.getFeature("a").size(), 4u);
}

TEST_F(RTDCReaderTest, ColumnsOfEveryStoredTypeReadExactly)
{
    // Two files are used. The complete fixture covers the usual integer and float widths.
    // types.rtdc adds a float32, a big-endian float64 and a compact int16. Its int24 and compound
    // datasets are written but not read by this test.
    writeCompleteFixture(path("complete.rtdc"));
    {
        RtdcFixture f(path("types.rtdc"));
        f.addColumn<float>("tenth", {0.1f});
        // A 24-bit integer stored in 3 bytes, made by narrowing a 32-bit little-endian type's
        // precision and then its size.
        H5::IntType int24(H5::PredType::STD_I32LE);
        int24.setPrecision(24);
        int24.setSize(3);
        f.addColumnAs("int24", int24, {1, 2, 3});
        H5::CompType pair(2 * sizeof(double));
        pair.insertMember("a", 0, H5::PredType::NATIVE_DOUBLE);
        pair.insertMember("b", sizeof(double), H5::PredType::NATIVE_DOUBLE);
        const double pairs[4] = {1, 2, 3, 4};
        f.addDataset("/events/pairs", pair, {2}, pair, pairs);
        f.addColumnAs("half", H5::PredType::IEEE_F64BE, {1.5, -2.25});
        // Small datasets may be stored inside their header.
        H5::DSetCreatPropList compact;
        // Compact layout keeps the values inside the dataset's object header. This is a third
        // storage path next to contiguous and chunked.
        compact.setLayout(H5D_COMPACT);
        const hsize_t three = 3;
        const std::int16_t values[3] = {-7, 0, 7};
        f.file().createDataSet("/events/compact", H5::PredType::STD_I16BE, H5::DataSpace(1, &three), compact)
            .write(values, H5::PredType::NATIVE_INT16);
    }
    struct Case
    {
        const char* file;
        const char* name;
        std::vector<double> expected;
    };
    // 2^63 is exactly representable as a double, as is its half. Both must come back exactly from
    // the unsigned 64-bit frame column.
    const double twoTo63 = 9223372036854775808.0;
    const Case cases[] = {
        {"complete.rtdc", "deform", {0.01, 0.02, 0.03, 0.04, 0.05, 0.06}},
        {"complete.rtdc", "area_um", {10.5, 11.5, 12.5, 13.5, 14.5, 15.5}},
        {"complete.rtdc", "bright_avg", {0, 1, 127, 128, 254, 255}},
        {"complete.rtdc", "tilt", {-128, -1, 0, 1, 2, 127}},
        {"complete.rtdc", "fl1_max", {-32768, -1, 0, 1, 1000, 32767}},
        {"complete.rtdc", "fl2_max", {0, 1, 32767, 32768, 40000, 65535}},
        {"complete.rtdc", "fl3_max", {-2147483648.0, -1, 0, 1, 100000, 2147483647.0}},
        {"complete.rtdc", "index", {1, 2, 3, 4, 5, 4294967295.0}},
        {"complete.rtdc", "time", {-5, 0, 5, 1000000, 9007199254740992.0, -1099511627776.0}},
        // Unsigned 64-bit values above 2^63 - 1 must not saturate.
        {"complete.rtdc", "frame", {0, 1, 2, 3, twoTo63, twoTo63 / 2}},
        {"complete.rtdc", "ml_class", {0, 1, 5, 5, 1, 0}},
        {"types.rtdc", "tenth", {static_cast<double>(0.1f)}},
        {"types.rtdc", "half", {1.5, -2.25}},
        {"types.rtdc", "compact", {-7, 0, 7}},
    };
    RTDCReader complete;
    RTDCReader types;
    ASSERT_TRUE(complete.open(path("complete.rtdc")));
    ASSERT_TRUE(types.open(path("types.rtdc")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file name of the case picks which of the two open readers serves it.
        RTDCReader& reader = std::string(c.file) == "complete.rtdc" ? complete : types;
        // A successful conversion must write nothing to standard error.
        CaptureStderr();
        const auto& column = reader.getFeature(c.name);
        EXPECT_EQ(GetCapturedStderr(), "");
        // The check is exact equality, with no tolerance. Each stored value must convert to one
        // exact double, so the float32 "tenth" case expects static_cast<double>(0.1f), which is
        // 0.100000001490116..., not 0.1.
        EXPECT_EQ(column, c.expected);
        // Cached: the same storage the second time.
        EXPECT_EQ(&reader.getFeature(c.name), &column);
    }
    // This check guards the "tenth" case. If 0.1f widened to exactly 0.1, that case could not tell
    // a float32 read from a float64 one.
    EXPECT_NE(static_cast<double>(0.1f), 0.1);
}

// Catches columns the reader cannot convert (strings, unusual integer sizes, compounds and
// other classes) that read as zeros: values the file does not hold.
TEST_F(RTDCReaderTest, UnconvertibleColumnsAreNotANumberWithOneMessage)
{
    // Four columns cannot be turned into numbers: a string column in the complete fixture, and in
    // types.rtdc a 3-byte integer, a compound of two doubles, and opaque bytes.
    writeCompleteFixture(path("complete.rtdc"));
    {
        RtdcFixture f(path("types.rtdc"));
        H5::IntType int24(H5::PredType::STD_I32LE);
        int24.setPrecision(24);
        int24.setSize(3);
        f.addColumnAs("int24", int24, {1, 2, 3});
        H5::CompType pair(2 * sizeof(double));
        pair.insertMember("a", 0, H5::PredType::NATIVE_DOUBLE);
        pair.insertMember("b", sizeof(double), H5::PredType::NATIVE_DOUBLE);
        const double pairs[4] = {1, 2, 3, 4};
        f.addDataset("/events/pairs", pair, {2}, pair, pairs);
        const std::uint8_t bytes[3] = {1, 2, 3};
        // An opaque type of size 1 is one byte per element with no numeric meaning the reader
        // could apply.
        f.addDataset("/events/opaque", H5::DataType(H5T_OPAQUE, 1), {3}, H5::DataType(H5T_OPAQUE, 1), bytes);
    }
    struct Case
    {
        const char* file;
        const char* name;
        std::size_t length;
        const char* stored;
    };
    const Case cases[] = {
        {"complete.rtdc", "sample_name", 6, "text (strings)"},
        {"types.rtdc", "int24", 3, "3-byte integers"},
        {"types.rtdc", "pairs", 2, "records of several fields (compound)"},
        {"types.rtdc", "opaque", 3, "opaque bytes"},
    };
    RTDCReader complete;
    RTDCReader types;
    ASSERT_TRUE(complete.open(path("complete.rtdc")));
    ASSERT_TRUE(types.open(path("types.rtdc")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RTDCReader& reader = std::string(c.file) == "complete.rtdc" ? complete : types;
        std::vector<std::string> lines;
        setReaderMessageSink([&lines](const std::string& line) { lines.push_back(line); });
        CaptureStderr();
        const auto& column = reader.getFeature(c.name);
        // The second call must be served from the cache, so the warning appears once in each
        // channel, not twice.
        reader.getFeature(c.name);
        const std::string err = GetCapturedStderr();
        setReaderMessageSink(nullptr);
        ASSERT_EQ(column.size(), c.length);
        // Every value must be NaN, and the column keeps the dataset's length: 6 for sample_name, 3
        // for int24.
        EXPECT_TRUE(std::all_of(column.begin(), column.end(), [](double v) { return std::isnan(v); }));
        // Once on the standard error stream and once to the sink: the column is cached.
        const std::string expected = "Warning: feature '" + std::string(c.name) + "' is stored as " + c.stored
                                     + ", which cannot be read as numbers; its " + std::to_string(c.length)
                                     + " values are shown as not-a-number";
        // The standard-error copy carries a trailing newline and the sink copy does not. For int24
        // the text reads "... is stored as 3-byte integers, ... its 3 values are shown as
        // not-a-number".
        EXPECT_EQ(err, expected + "\n");
        EXPECT_EQ(lines, std::vector<std::string>{expected});
    }
}

// Both empty datasets must return the shared emptyColumn on each of two calls. This shows an empty
// read is not stored in the cache as a vector of its own.
TEST_F(RTDCReaderTest, ZeroLengthColumnIsNeverCached)
{
    {
        RtdcFixture f(path("empty.rtdc"));
        f.addColumn("deform", std::vector<double>{});
        f.addColumn("nothing", std::vector<double>{}, true);
    }
    RTDCReader reader;
    ASSERT_TRUE(reader.open(path("empty.rtdc")));
    EXPECT_EQ(reader.eventCount(), 0u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(&reader.getFeature("deform"), &emptyColumn());
        EXPECT_EQ(&reader.getFeature("nothing"), &emptyColumn());
    }
    // A computed column under the name afterwards is served normally.
    reader.setFeature("deform", {1.0});
    // A computed column set later under the same name as an empty file column must still be
    // served. The earlier empty answer must not block it.
    EXPECT_EQ(reader.getFeature("deform"), std::vector<double>{1.0});
}

// The complete fixture is asked for names that are not plain rank-one datasets of /events. These
// are image and mask, contour paths, trace paths, absolute or trailing-slash paths, "", "/", "."
// and an unknown name. Each must return the shared empty column without a word on standard error.
TEST_F(RTDCReaderTest, NamesAndRanksTheReaderMustNotFollowGiveEmptyColumns)
{
    writeCompleteFixture(path("complete.rtdc"));
    {
        RtdcFixture f(path("nested.rtdc"));
        // nested.rtdc puts a subgroup with its own deform under /events, plus a rank-zero dataset.
        // Neither the group, the nested column nor the scalar may be listed or read.
        f.addColumn("deform", std::vector<double>{1, 2, 3});
        f.addGroup("/events/sub");
        f.addColumn("sub/deform", std::vector<double>{7, 8, 9});
        f.addColumn<double>("scalar_holder", {1});
        const double scalar = 4.0;
        f.addDataset("/events/zero_rank", H5::PredType::NATIVE_DOUBLE, {}, H5::PredType::NATIVE_DOUBLE, &scalar);
    }
    RTDCReader reader;
    ASSERT_TRUE(reader.open(path("complete.rtdc")));
    RTDCReader nested;
    ASSERT_TRUE(nested.open(path("nested.rtdc")));
    EXPECT_FALSE(nested.hasFeature("zero_rank"));
    EXPECT_FALSE(nested.hasFeature("sub"));
    const char* names[] = {"extra", "image", "mask", "contour", "contour/0", "", "/", "/events/deform",
                           "trace/fl1_raw", "deform/", ".", "does_not_exist"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        CaptureStderr();
        EXPECT_EQ(&reader.getFeature(name), &emptyColumn());
        EXPECT_EQ(GetCapturedStderr(), "");
    }
    // For the nested file only the address is checked; standard error is not captured here.
    for (const char* name : {"sub/deform", "zero_rank", "sub"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(&nested.getFeature(name), &emptyColumn());
    }
}

TEST_F(RTDCReaderTest, ComputedColumnsJoinTheListAndReplacedColumnsStayReadable)
{
    writeCompleteFixture(path("complete.rtdc"));
    RTDCReader reader;
    ASSERT_TRUE(reader.open(path("complete.rtdc")));
    // A copy of the file's names, taken before any computed column exists, is the baseline for the
    // counts below.
    const auto fileNames = reader.featureNames();

    reader.setFeature("emodulus", {1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(reader.hasFeature("emodulus"));
    EXPECT_TRUE(reader.isComputedFeature("emodulus"));
    EXPECT_FALSE(reader.isComputedFeature("deform"));
    auto names = reader.featureNames();
    // A computed name is merged into the sorted list exactly once.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::count(names.begin(), names.end(), "emodulus"), 1);
    EXPECT_EQ(names.size(), fileNames.size() + 1);

    // Stored again: listed once, the new values served, the old reference still valid.
    const auto& first = reader.getFeature("emodulus");
    // The reference taken before this call must stay valid and keep {1..6}. Storing new values
    // under a name must not free or overwrite the vector handed out earlier.
    reader.setFeature("emodulus", {6, 5, 4, 3, 2, 1});
    EXPECT_EQ(reader.featureNames().size(), fileNames.size() + 1);
    EXPECT_EQ(reader.getFeature("emodulus"), (std::vector<double>{6, 5, 4, 3, 2, 1}));
    // Regression: replacing a column freed it while the GUI thread still read it.
    EXPECT_EQ(first, (std::vector<double>{1, 2, 3, 4, 5, 6}));

    // Replacing a file column: marked computed, the list and the file names unchanged.
    const auto& fileDeform = reader.getFeature("deform");
    // Replacing a file column marks deform as computed. The name count stays at one above the
    // baseline, since only emodulus is new. The earlier reference to the file values is left
    // intact, so fileDeform[5] still reads 0.06.
    reader.setFeature("deform", {9, 9, 9, 9, 9, 9});
    EXPECT_TRUE(reader.isComputedFeature("deform"));
    EXPECT_EQ(reader.getFeature("deform"), std::vector<double>(6, 9.0));
    EXPECT_NEAR_REL(fileDeform[5], 0.06, 1e-15);
    EXPECT_EQ(reader.featureNames().size(), fileNames.size() + 1);
    // The file's own names stay apart from what calculations did.
    EXPECT_EQ(reader.fileFeatureNames(), fileNames);

    // preload reads every scalar column of the file into the cache.
    reader.preloadAllFeatures();
    // After the preload, a column never requested before, fl2_max, reads its stored uint16 maximum
    // of 65535.
    EXPECT_EQ(reader.getFeature("fl2_max")[5], 65535.0);
}

// finiteRange gives the minimum and maximum over finite values only. For {2.0, NaN, 3.5, inf,
// -inf, 2.5} that is 2.0 and 3.5. An all-NaN column and an unknown name give no value.
TEST_F(RTDCReaderTest, FiniteRangeSkipsNonFiniteValuesAndFollowsReplacedColumns)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    {
        RtdcFixture file(path("ranges.rtdc"));
        file.addColumn<double>("area_um", {2.0, nan, 3.5, inf, -inf, 2.5});
        file.addColumn<double>("deform", {nan, nan, nan, nan, nan, nan});
        file.close();
    }
    RTDCReader reader;
    ASSERT_TRUE(reader.open(path("ranges.rtdc")));
    const auto area = reader.finiteRange("area_um");
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(area->min, 2.0);
    EXPECT_EQ(area->max, 3.5);
    EXPECT_FALSE(reader.finiteRange("deform").has_value());
    EXPECT_FALSE(reader.finiteRange("missing").has_value());

    // A replaced column must not answer with the range of the column it replaced.
    reader.setFeature("area_um", {-7.0, 1.0});
    // After setFeature the range is taken from {-7.0, 1.0}, not from a range kept for the file
    // column.
    const auto replaced = reader.finiteRange("area_um");
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->min, -7.0);
    EXPECT_EQ(replaced->max, 1.0);
    // Nor a reopened file with the range of the closed one.
    reader.close();
    // After close, area_um has no range at all, neither the file's nor the computed one's.
    EXPECT_FALSE(reader.finiteRange("area_um").has_value());
}

// On a reader that was never opened, image, mask, metadata and trace reads all return empty and
// leave width at -1. A computed column set now is still served and listed.
TEST_F(RTDCReaderTest, ClosedReaderServesOnlyComputedColumns)
{
    RTDCReader reader;
    EXPECT_FALSE(reader.isOpen());
    int width = -1;
    int height = -1;
    EXPECT_TRUE(reader.readImage(0, width, height).empty());
    EXPECT_TRUE(reader.readMask(0, width, height).empty());
    EXPECT_EQ(width, -1);
    EXPECT_TRUE(reader.readMetadata().allEntries.empty());
    EXPECT_TRUE(reader.getTrace("fl1_raw", 0).empty());
    EXPECT_EQ(&reader.getFeature("deform"), &emptyColumn());
    reader.setFeature("dim_1", {0.5, 1.5});
    EXPECT_EQ(reader.getFeature("dim_1"), (std::vector<double>{0.5, 1.5}));
    EXPECT_TRUE(reader.hasFeature("dim_1"));
    // "dim_1" has no file behind it, so it is the only name listed while the file list stays
    // empty.
    EXPECT_EQ(reader.featureNames(), std::vector<std::string>{"dim_1"});
    EXPECT_TRUE(reader.fileFeatureNames().empty());
}

// Opening a second file on the same reader, without calling close, must drop the first file's
// names, event count, image and cached deform.
TEST_F(RTDCReaderTest, ReopeningReplacesTheIndexOfThePreviousFile)
{
    writeCompleteFixture(path("complete.rtdc"));
    writeHdf5WithoutEvents(path("plain.h5"));
    RTDCReader reader;
    ASSERT_TRUE(reader.open(path("complete.rtdc")));
    // This read puts deform in the cache. The later emptyColumn check proves the cache does not
    // survive the reopen.
    reader.getFeature("deform");
    ASSERT_TRUE(reader.open(path("plain.h5")));
    EXPECT_TRUE(reader.featureNames().empty());
    EXPECT_EQ(reader.eventCount(), 0u);
    EXPECT_FALSE(reader.hasImage());
    EXPECT_FALSE(reader.hasTraces());
    EXPECT_EQ(&reader.getFeature("deform"), &emptyColumn());
    reader.close();
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.path(), "");
}

// Frames in the fixture are 5 wide and 4 high, 20 bytes each. Pixel (r, c) of event e holds 20e +
// 5r + c, so event 2, row 1, column 3 holds 48. The mask is 255 where r + c + e is odd and 0
// otherwise.
TEST_F(RTDCReaderTest, ImagesAndMasksAreReadOneFrameAtATime)
{
    writeCompleteFixture(path("complete.rtdc"));
    RTDCReader reader;
    ASSERT_TRUE(reader.open(path("complete.rtdc")));
    for (std::uint64_t e = 0; e < 6; ++e) {
        SCOPED_TRACE(e);
        int width = 0;
        int height = 0;
        const auto image = reader.readImage(e, width, height);
        ASSERT_EQ(width, 5);
        ASSERT_EQ(height, 4);
        ASSERT_EQ(image.size(), 20u);
        const auto mask = reader.readMask(e, width, height);
        ASSERT_EQ(mask.size(), 20u);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5; ++c) {
                EXPECT_EQ(image[r * 5 + c], 20 * e + 5 * r + c);
                EXPECT_EQ(mask[r * 5 + c], (r + c + e) % 2 ? 255 : 0);
            }
    }
    int width = -1;
    int height = -1;
    CaptureStderr();
    // Event 6 is one past the last of six and 1000 is far past it. Both give empty vectors without
    // a message and leave width and height at -1.
    EXPECT_TRUE(reader.readImage(6, width, height).empty());
    EXPECT_TRUE(reader.readMask(1000, width, height).empty());
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
}

TEST_F(RTDCReaderTest, BlocksOfFramesAreTheSingleFramesInARow)
{
    writeCompleteFixture(path("complete.rtdc"));
    RTDCReader reader;
    ASSERT_TRUE(reader.open(path("complete.rtdc")));
    const struct
    {
        std::uint64_t first, count, expectedFrames;
    } cases[] = {{0, 6, 6}, {2, 3, 3}, {4, 10, 2}, {5, 1, 1}, {6, 2, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.count));
        for (bool masks : {false, true}) {
            int width = -1;
            int height = -1;
            const auto block = masks ? reader.readMasks(c.first, c.count, width, height)
                                     : reader.readImages(c.first, c.count, width, height);
            // A block is its frames laid end to end, 20 bytes each, so frame k starts at byte k *
            // 20. The loop below compares each slice with the single-frame read.
            ASSERT_EQ(block.size(), c.expectedFrames * 20);
            for (std::uint64_t k = 0; k < c.expectedFrames; ++k) {
                int w = 0;
                int h = 0;
                const auto single = masks ? reader.readMask(c.first + k, w, h) : reader.readImage(c.first + k, w, h);
                EXPECT_TRUE(std::equal(single.begin(), single.end(), block.begin() + static_cast<std::ptrdiff_t>(k * 20)));
                EXPECT_EQ(width, 5);
                EXPECT_EQ(height, 4);
            }
        }
    }
}

TEST_F(RTDCReaderTest, FramesOfUnexpectedRankOrAbsenceGiveNothing)
{
    {
        RtdcFixture f(path("flat.rtdc"));
        f.addColumn("deform", std::vector<double>{1, 2});
        std::vector<std::uint8_t> flat(2 * 20, 7);
        // The image is stored as rank 2, events by 20 pixels, with no separate height and width
        // axes. It still counts as an image, but no frame can be read from it.
        f.addDataset("/events/image", H5::PredType::NATIVE_UINT8, {2, 20}, H5::PredType::NATIVE_UINT8, flat.data());
    }
    RTDCReader reader;
    ASSERT_TRUE(reader.open(path("flat.rtdc")));
    EXPECT_TRUE(reader.hasImage());
    EXPECT_FALSE(reader.hasMask());
    int width = -1;
    int height = -1;
    CaptureStderr();
    // Both reads return empty without a message and leave width at -1. There is no mask dataset,
    // so hasMask is false and readMask has nothing to read.
    EXPECT_TRUE(reader.readImage(0, width, height).empty());
    EXPECT_TRUE(reader.readMask(0, width, height).empty());
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(width, -1);
}
