// A measurement cut short, rewritten in place or replaced by another file after it was
// opened: every way of reading values (a column alone, the preload, frames, traces, and the
// reads whose callers report failures themselves) gives none and names the change, on both
// storage layouts; what was cached before stays, and the change is said once per file.
#include "core/RTDCReader.h"

#include "support/RtdcFixture.h"

#include "ReaderFileTest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

using namespace Tervane3;
using namespace Tervane3::Test;

namespace {

constexpr hsize_t kEvents = 300;
constexpr hsize_t kHeight = 8;
constexpr hsize_t kWidth = 12;
constexpr hsize_t kSamples = 16;
const char* const kColumns[] = {"area_um", "bright_avg", "deform"};

// Values that are never zero, so that zeros read past the end of a cut file cannot pass
// for them; `offset` makes a second file with other values.
std::vector<double> columnValues(std::size_t column, double offset)
{
    std::vector<double> values(kEvents);
    for (hsize_t i = 0; i < kEvents; ++i)
        values[i] = offset + 1.0 + static_cast<double>(column) * 1000.0 + 0.5 * static_cast<double>(i);
    return values;
}

// Columns, image and mask stacks and a trace, all stored contiguously or all chunked and
// deflated.
void writeMeasurement(const std::string& path, bool chunked, double offset = 0.0)
{
    RtdcFixture f(path);
    for (std::size_t c = 0; c < std::size(kColumns); ++c)
        f.addColumn(kColumns[c], columnValues(c, offset), chunked);
    std::vector<std::uint8_t> pixels(kEvents * kHeight * kWidth);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(1 + (i + static_cast<std::size_t>(offset)) % 250);
    std::vector<std::uint8_t> mask(pixels.size(), 255);
    std::vector<std::int16_t> trace(kEvents * kSamples);
    for (std::size_t i = 0; i < trace.size(); ++i)
        trace[i] = static_cast<std::int16_t>(100 + i % 900 + static_cast<std::size_t>(offset));
    if (chunked) {
        f.addFrames("image", pixels, kEvents, kHeight, kWidth);
        f.addFrames("mask", mask, kEvents, kHeight, kWidth);
        f.addTrace("fl1_raw", trace, kEvents, kSamples);
    } else {
        const std::vector<hsize_t> frames{kEvents, kHeight, kWidth};
        f.addDataset("/events/image", H5::PredType::NATIVE_UINT8, frames, H5::PredType::NATIVE_UINT8, pixels.data());
        f.addDataset("/events/mask", H5::PredType::NATIVE_UINT8, frames, H5::PredType::NATIVE_UINT8, mask.data());
        f.addGroup("/events/trace");
        f.addDataset("/events/trace/fl1_raw", H5::PredType::NATIVE_INT16, {kEvents, kSamples},
                     H5::PredType::NATIVE_INT16, trace.data());
    }
    f.close();
}

off_t fileSize(const std::string& path)
{
    struct stat facts {};
    return stat(path.c_str(), &facts) == 0 ? facts.st_size : -1;
}

struct Change
{
    const char* name;
    std::function<void(const std::string& path, bool chunked)> apply;
};

const Change kChanges[] = {
    {"cut to half its size",
     [](const std::string& path, bool) { ASSERT_EQ(truncate(path.c_str(), fileSize(path) / 2), 0); }},
    // Same file, same size: only the modification time tells (the file was dated back before
    // it was opened, so that the change cannot fall into the same clock tick).
    {"cut and grown back to its size in place",
     [](const std::string& path, bool) {
         const off_t size = fileSize(path);
         const int fd = ::open(path.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(ftruncate(fd, size / 2), 0);
         EXPECT_EQ(ftruncate(fd, size), 0);
         ::close(fd);
     }},
    // The reader still holds the old file, whose bytes are intact; the name now means another.
    {"replaced by another measurement",
     [](const std::string& path, bool chunked) {
         const std::string other = path + ".new";
         writeMeasurement(other, chunked, 7.0);
         ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
     }},
};

struct ReadingPath
{
    const char* name;
    bool reported; // false: the failure is handed back, not reported
    // Reads; true when values came back. `failure` gets what an unreported read hands back.
    std::function<bool(RTDCReader& reader, std::string& failure)> read;
};

const ReadingPath kPaths[] = {
    {"getFeature", true, [](RTDCReader& r, std::string&) { return !r.getFeature("deform").empty(); }},
    // Nothing cached by it: every column is still to be read afterwards.
    {"preloadAllFeatures", true,
     [](RTDCReader& r, std::string&) {
         r.preloadAllFeatures();
         return r.preloadCost().columns != std::size(kColumns);
     }},
    {"readImage", true,
     [](RTDCReader& r, std::string&) {
         int w = 0, h = 0;
         return !r.readImage(kEvents - 1, w, h).empty();
     }},
    {"readMask", true,
     [](RTDCReader& r, std::string&) {
         int w = 0, h = 0;
         return !r.readMask(kEvents - 1, w, h).empty();
     }},
    {"readImages", true,
     [](RTDCReader& r, std::string&) {
         int w = 0, h = 0;
         return !r.readImages(0, kEvents, w, h).empty();
     }},
    {"getTrace", true, [](RTDCReader& r, std::string&) { return !r.getTrace("fl1_raw", kEvents - 1).empty(); }},
    {"readFramesUnreported", false,
     [](RTDCReader& r, std::string& failure) {
         int w = 0, h = 0;
         return !r.readFramesUnreported(true, kEvents - 2, 2, w, h, failure).empty();
     }},
    {"getTraceUnreported", false,
     [](RTDCReader& r, std::string& failure) { return !r.getTraceUnreported("fl1_raw", kEvents - 1, failure).empty(); }},
};

// Dates the file back a day, so that any later write gives it another modification time.
void dateBack(const std::string& path)
{
    struct stat facts {};
    ASSERT_EQ(stat(path.c_str(), &facts), 0);
    const struct timespec times[2] = {{facts.st_atim.tv_sec - 86400, 0}, {facts.st_mtim.tv_sec - 86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

using RTDCReaderChangedOnDiskTest = ReaderFileTest;

// Catches reads of a file changed after open() that handed out the zeros the library reads
// past the end of a cut file (or the old file's values under a replaced name) as data, and
// chunked reads that failed with a decoder's words instead of the cause.
TEST_F(RTDCReaderChangedOnDiskTest, EveryReadOfAChangedFileGivesNoValuesAndSaysWhy)
{
    const std::string file = path("measurement.rtdc");
    const std::string words = "measurement.rtdc changed on disk since it was opened";
    for (const bool chunked : {false, true}) {
        for (const Change& change : kChanges) {
            for (const ReadingPath& reading : kPaths) {
                SCOPED_TRACE(std::string(chunked ? "chunked, " : "contiguous, ") + change.name + ", " + reading.name);
                writeMeasurement(file, chunked);
                dateBack(file);
                RTDCReader reader;
                ASSERT_TRUE(reader.open(file));
                ASSERT_EQ(reader.changedOnDisk(), "");
                change.apply(file, chunked);
                EXPECT_EQ(reader.changedOnDisk(), words);
                std::string failure;
                bool values = true;
                const std::vector<std::string> lines =
                    readerMessagesOf([&] { values = reading.read(reader, failure); });
                EXPECT_FALSE(values);
                if (reading.reported) {
                    EXPECT_EQ(lines.size(), 1u);
                    EXPECT_TRUE(!lines.empty() && lines[0].find(words) != std::string::npos);
                } else {
                    EXPECT_TRUE(lines.empty());
                    EXPECT_EQ(failure, words);
                }
            }
        }
    }
}

// Catches a change that made the reader drop or refuse what it had read before, and one
// line in the log per failed read instead of one for the file.
TEST_F(RTDCReaderChangedOnDiskTest, CachedColumnsStayAndTheChangeIsSaidOnce)
{
    const std::string file = path("cached.rtdc");
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "contiguous");
        writeMeasurement(file, chunked);
        RTDCReader reader;
        ASSERT_TRUE(reader.open(file));
        ASSERT_EQ(reader.getFeature("deform"), columnValues(2, 0.0));
        int w = 0, h = 0;
        ASSERT_FALSE(reader.readImage(0, w, h).empty());
        ASSERT_EQ(truncate(file.c_str(), fileSize(file) / 2), 0);
        const std::vector<std::string> lines = readerMessagesOf([&] {
            for (int round = 0; round < 3; ++round) {
                EXPECT_EQ(reader.getFeature("deform"), columnValues(2, 0.0));
                EXPECT_TRUE(reader.getFeature("area_um").empty());
                EXPECT_TRUE(reader.readImage(static_cast<std::uint64_t>(round), w, h).empty());
                EXPECT_TRUE(reader.getTrace("fl1_raw", static_cast<std::uint64_t>(round)).empty());
            }
            reader.preloadAllFeatures();
        });
        EXPECT_EQ(reader.getFeature("deform"), columnValues(2, 0.0));
        EXPECT_EQ(reader.preloadCost().columns, 2u);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("cached.rtdc changed on disk since it was opened"), std::string::npos) << lines[0];
    }
}

} // namespace
