// Rows a writer never wrote (it resized a column, an image or mask stack or a trace and wrote
// only part of it, legal in HDF5) are told as such and never read as stored values: the reader
// names them, a frame or trace row of them gives the reason instead of pixels or samples, a
// column gives not-a-number there and the log says so once, and the file stays usable.
#include "core/RTDCReader.h"

#include "core/Hdf5Lock.h"
#include "core/MeasurementProbe.h"
#include "support/RtdcFixture.h"

#include "ReaderFileTest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace Tervane3;
using namespace Tervane3::Test;

namespace {

// Twelve events in chunks of 3 rows give four chunks per dataset: events 0-2, 3-5, 6-8 and 9-11.
// Frames are 3 high and 4 wide, and traces have 6 samples each.
constexpr hsize_t kEvents = 12;
constexpr hsize_t kChunkRows = 3;
constexpr hsize_t kHeight = 3;
constexpr hsize_t kWidth = 4;
constexpr hsize_t kSamples = 6;
// The fill value of every partly written dataset: a read that hands it out is recognisable.
constexpr std::uint8_t kFillPixel = 7;
// All three fill values are 7 in their own types, and none of the stored patterns below ever
// produces 7.
constexpr std::int16_t kFillSample = 7;
constexpr double kFillValue = 7.0;

// Part chooses which dataset a case writes only in part; Written chooses the pattern of written
// rows.
enum class Part { Column, Image, Mask, Trace };
enum class Written { Whole, LastChunksNever, MiddleChunkNever };

struct Case
{
    Part part;
    Written written;
};

// partName and writtenName only build SCOPED_TRACE text. The final return {} covers a value
// outside the enum.
std::string partName(Part part)
{
    switch (part) {
    case Part::Column:
        return "column";
    case Part::Image:
        return "image";
    case Part::Mask:
        return "mask";
    case Part::Trace:
        return "trace";
    }
    return {};
}

std::string writtenName(Written written)
{
    switch (written) {
    case Written::Whole:
        return "written whole";
    case Written::LastChunksNever:
        return "last chunks never written";
    case Written::MiddleChunkNever:
        return "a middle chunk never written";
    }
    return {};
}

// Written runs are [first, last) pairs: all 12 rows, only the first two chunks (events 0-5), or
// every chunk except chunk 1 (events 3-5).
std::vector<std::pair<hsize_t, hsize_t>> writtenRows(Written written)
{
    switch (written) {
    case Written::Whole:
        return {{0, kEvents}};
    case Written::LastChunksNever:
        return {{0, 6}};
    case Written::MiddleChunkNever:
        return {{0, 3}, {6, kEvents}};
    }
    return {};
}

// These are the complements of writtenRows as RowRanges with an exclusive end: {6, 12} for the
// missing tail and {3, 6} for the missing middle chunk. The list is empty when the dataset is
// written whole.
RowRanges unwrittenRows(Written written)
{
    switch (written) {
    case Written::Whole:
        return {};
    case Written::LastChunksNever:
        return {RowRange{6, kEvents}};
    case Written::MiddleChunkNever:
        return {RowRange{3, 6}};
    }
    return {};
}

// Stored values, none of them a fill value.
std::uint8_t pixelAt(hsize_t event, hsize_t i, bool mask)
{
    // Masks alternate between 1 and 255 by event plus pixel index. Images run from 20 and step 13
    // per event, topping out at 20 + 143 + 11 = 174, so neither ever equals the fill value 7.
    return static_cast<std::uint8_t>(mask ? 1 + (event + i) % 2 * 254 : 20 + event * 13 + i);
}

std::int16_t sampleAt(hsize_t event, hsize_t i)
{
    // Samples run from 100 up to 100 + 110 + 5 = 215, never 7.
    return static_cast<std::int16_t>(100 + event * 10 + i);
}

double valueAt(hsize_t event)
{
    // Values are 0.5, 1.5, … 11.5, never the fill value 7.0.
    return 0.5 + static_cast<double>(event);
}

// A measurement of kEvents events whose listed part is written as the case says; every
// other dataset is written whole (the column "deform" sorts first and gives the event count).
void writeMeasurement(const std::string& path, const Case& c)
{
    RtdcFixture fixture(path);
    std::vector<double> deform(kEvents);
    for (hsize_t e = 0; e < kEvents; ++e)
        deform[e] = 0.01 * static_cast<double>(e);
    fixture.addColumn("deform", deform);
    // rowsOf returns the case's written runs for the part under test and all 12 rows for every
    // other part. So each file has exactly one partly written dataset.
    const auto rowsOf = [&](Part part) {
        return part == c.part ? writtenRows(c.written) : std::vector<std::pair<hsize_t, hsize_t>>{{0, kEvents}};
    };

    std::vector<double> volume(kEvents);
    for (hsize_t e = 0; e < kEvents; ++e)
        volume[e] = valueAt(e);
    // volume is the column under test. Its rows outside the written runs keep the fill value 7.0
    // in the file.
    fixture.addPartlyWritten("/events/volume", H5::PredType::IEEE_F64LE, {kEvents}, kChunkRows, rowsOf(Part::Column),
                             H5::PredType::NATIVE_DOUBLE, volume.data(), &kFillValue);
    // The same loop writes the image stack and then the mask stack, each with its own pixel
    // pattern.
    for (const bool mask : {false, true}) {
        std::vector<std::uint8_t> pixels(kEvents * kHeight * kWidth);
        for (hsize_t e = 0; e < kEvents; ++e) {
            for (hsize_t i = 0; i < kHeight * kWidth; ++i)
                pixels[e * kHeight * kWidth + i] = pixelAt(e, i, mask);
        }
        fixture.addPartlyWritten(mask ? "/events/mask" : "/events/image", H5::PredType::STD_U8LE,
                                 {kEvents, kHeight, kWidth}, kChunkRows, rowsOf(mask ? Part::Mask : Part::Image),
                                 H5::PredType::NATIVE_UINT8, pixels.data(), &kFillPixel);
    }
    // Traces sit in a group under /events. fl1_median is 12 events by 6 int16 samples, chunked by
    // 3 rows like the other stacks.
    fixture.addGroup("/events/trace");
    std::vector<std::int16_t> samples(kEvents * kSamples);
    for (hsize_t e = 0; e < kEvents; ++e) {
        for (hsize_t i = 0; i < kSamples; ++i)
            samples[e * kSamples + i] = sampleAt(e, i);
    }
    fixture.addPartlyWritten("/events/trace/fl1_median", H5::PredType::STD_I16LE, {kEvents, kSamples}, kChunkRows,
                             rowsOf(Part::Trace), H5::PredType::NATIVE_INT16, samples.data(), &kFillSample);
    fixture.close();
}

// Maps each part to the reader query for it: columns and traces by name, images and masks through
// the bool flag of unwrittenFrameRows.
RowRanges unwrittenOf(const RTDCReader& reader, Part part)
{
    switch (part) {
    case Part::Column:
        return reader.unwrittenColumnRows("volume");
    case Part::Image:
        return reader.unwrittenFrameRows(false);
    case Part::Mask:
        return reader.unwrittenFrameRows(true);
    case Part::Trace:
        return reader.unwrittenTraceRows("fl1_median");
    }
    return {};
}

// The refusal of a row of the never written run of the case.
std::string refusalOf(Part part, Written written)
{
    // This is the reason text the unreported reads put in failure. Columns and traces use the word
    // "rows". A trace missing its tail, for example, gives "the rows of events 6 to 11 were never
    // written (the file holds rows only for events 0 to 5)".
    const std::string plural = part == Part::Image ? "images" : part == Part::Mask ? "masks" : "rows";
    if (written == Written::LastChunksNever)
        return "the " + plural + " of events 6 to 11 were never written (the file holds " + plural
               + " only for events 0 to 5)";
    return "the " + plural + " of events 3 to 5 were never written (the file holds " + plural
           + " for events 0 to 2 and 6 to 11)";
}

class RTDCReaderUnwrittenRowsTest : public ReaderFileTest
{
};

// Regression: rows a writer never wrote read as the fill value, shown and exported as the
// event's image (a flat frame), mask, trace (a flat line) or feature value.
TEST_F(RTDCReaderUnwrittenRowsTest, RowsNeverWrittenAreToldAndNeverReadAsValues)
{
    int number = 0;
    // Four parts times three patterns make twelve files, case1 to case12, each written and then
    // read.
    for (const Part part : {Part::Column, Part::Image, Part::Mask, Part::Trace}) {
        for (const Written written : {Written::Whole, Written::LastChunksNever, Written::MiddleChunkNever}) {
            SCOPED_TRACE(partName(part) + ", " + writtenName(written));
            const Case c{part, written};
            const std::string file = path("case" + std::to_string(++number) + ".rtdc");
            writeMeasurement(file, c);
            const RowRanges never = unwrittenRows(written);
            // isNever checks whether an event falls in a half-open never-written run. With {3, 6},
            // event 5 is in it and event 6 is not.
            const auto isNever = [&](hsize_t e) {
                return std::any_of(never.begin(), never.end(),
                                   [&](const RowRange& r) { return e >= r.first && e < r.last; });
            };

            // The column on both ways of reading: alone and in the preload of all columns.
            for (const bool preload : {false, true}) {
                // A fresh reader is used for each way of reading. The preload must mark the same
                // rows and give the same values as a single getFeature.
                SCOPED_TRACE(preload ? "preloaded" : "read alone");
                RTDCReader reader;
                ASSERT_TRUE(reader.open(file));
                ASSERT_EQ(reader.eventCount(), kEvents);
                // readerMessagesOf collects the reader's message lines emitted while the lambda
                // runs, so the warning count below covers only these reads.
                const std::vector<std::string> lines = readerMessagesOf([&] {
                    if (preload)
                        reader.preloadAllFeatures();
                    const std::vector<double>& volume = reader.getFeature("volume");
                    ASSERT_EQ(volume.size(), kEvents);
                    for (hsize_t e = 0; e < kEvents; ++e) {
                        const bool missing = part == Part::Column && isNever(e);
                        if (missing)
                            EXPECT_TRUE(std::isnan(volume[e])) << "event " << e << " reads " << volume[e];
                        else
                            EXPECT_EQ(volume[e], valueAt(e)) << "event " << e;
                    }
                    // This second read must come from the cache and add no warning, which keeps
                    // the expected count at one.
                    reader.getFeature("volume");
                });
                EXPECT_EQ(reader.unwrittenColumnRows("volume"), part == Part::Column ? never : RowRanges());
                const std::string warning = written == Written::LastChunksNever
                                                ? "Warning: feature 'volume': the values of events 6 to 11 were never "
                                                  "written; shown as not-a-number"
                                                : "Warning: feature 'volume': the values of events 3 to 5 were never "
                                                  "written; shown as not-a-number";
                // Only a partly written volume column warns here. Frame and trace warnings are
                // checked below on a separate reader.
                const bool told = part == Part::Column && written != Written::Whole;
                EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), told ? 1 : 0);
                EXPECT_EQ(lines.size(), told ? 1u : 0u) << (lines.empty() ? "" : lines.front());
            }

            RTDCReader reader;
            ASSERT_TRUE(reader.open(file));
            // Only the unwritten-row queries run inside this collection. For image, mask and trace
            // cases, this is where the single stack warning is expected.
            std::vector<std::string> lines = readerMessagesOf([&] {
                EXPECT_EQ(unwrittenOf(reader, part), never);
                for (const Part other : {Part::Column, Part::Image, Part::Mask, Part::Trace}) {
                    if (other != part) {
                        EXPECT_TRUE(unwrittenOf(reader, other).empty()) << partName(other);
                    }
                }
            });
            // The stack's warning, once, naming the events without a row.
            if (part == Part::Image || part == Part::Mask || part == Part::Trace) {
                // Stack warnings name the file path and the kind of rows, e.g. "rows of the trace
                // 'fl1_median'". The column warning above names neither.
                const std::string what = part == Part::Trace ? "rows of the trace 'fl1_median'" : partName(part) + "s";
                const std::string runs = written == Written::LastChunksNever ? "events 6 to 11" : "events 3 to 5";
                if (written == Written::Whole)
                    EXPECT_TRUE(lines.empty()) << lines.front();
                else
                    EXPECT_EQ(lines, std::vector<std::string>{"Warning: " + file + ": the " + what + " of " + runs
                                                              + " were never written; these events are shown and "
                                                                "exported without one"});
            }

            // Every event is read both ways: the reporting reads, and the unreported reads that
            // put the reason in failure instead.
            lines = readerMessagesOf([&] {
                for (hsize_t e = 0; e < kEvents; ++e) {
                    SCOPED_TRACE("event " + std::to_string(e));
                    const bool missing = isNever(e) && part != Part::Column;
                    for (const bool mask : {false, true}) {
                        int width = 0;
                        int height = 0;
                        const std::vector<std::uint8_t> frame =
                            mask ? reader.readMask(e, width, height) : reader.readImage(e, width, height);
                        std::string failure;
                        const std::vector<std::uint8_t> unreported =
                            reader.readFramesUnreported(mask, e, 1, width, height, failure);
                        // A never-written frame comes back empty from both calls, with the case's
                        // refusal in failure. continue skips the pixel checks for it.
                        if (missing && part == (mask ? Part::Mask : Part::Image)) {
                            EXPECT_TRUE(frame.empty());
                            EXPECT_TRUE(unreported.empty());
                            EXPECT_EQ(failure, refusalOf(part, written));
                            continue;
                        }
                        ASSERT_EQ(frame.size(), kHeight * kWidth);
                        EXPECT_EQ(unreported, frame);
                        EXPECT_EQ(failure, "");
                        // Written frames must match the stored pattern pixel by pixel, so the fill
                        // value 7 is never handed out as an image or mask.
                        for (hsize_t i = 0; i < frame.size(); ++i)
                            ASSERT_EQ(frame[i], pixelAt(e, i, mask)) << "pixel " << i;
                    }
                    // Traces come back as floats and are compared with the stored int16 samples.
                    const std::vector<float> trace = reader.getTrace("fl1_median", e);
                    std::string failure;
                    const std::vector<float> unreported = reader.getTraceUnreported("fl1_median", e, failure);
                    if (missing && part == Part::Trace) {
                        EXPECT_TRUE(trace.empty());
                        EXPECT_TRUE(unreported.empty());
                        EXPECT_EQ(failure, refusalOf(part, written));
                        continue;
                    }
                    ASSERT_EQ(trace.size(), kSamples);
                    EXPECT_EQ(unreported, trace);
                    for (hsize_t i = 0; i < kSamples; ++i)
                        EXPECT_EQ(trace[i], sampleAt(e, i)) << "sample " << i;
                }
            });
            // Said once per stack (above), not once per event read.
            EXPECT_TRUE(lines.empty()) << lines.front();

            if (written != Written::Whole && (part == Part::Image || part == Part::Mask)) {
                // A block of frames that holds a frame never written gives none, and names it.
                int width = 0;
                int height = 0;
                std::string failure;
                // Events 2 to 6 reach into the never-written run in both patterns, 3-5 or 6-11. So
                // the whole block is refused and no partial block is returned.
                EXPECT_TRUE(reader.readFramesUnreported(part == Part::Mask, 2, 5, width, height, failure).empty());
                EXPECT_EQ(failure, refusalOf(part, written));
            }
            if (written != Written::Whole && part == Part::Trace) {
                // A derived trace has its source's rows.
                reader.addDerivedTrace("fl1_refined", "fl1_median");
                // fl1_refined is derived from fl1_median and must report the same never-written
                // runs. Reading its first such event must be refused with the source's reason.
                EXPECT_EQ(reader.unwrittenTraceRows("fl1_refined"), never);
                std::string failure;
                EXPECT_TRUE(reader.getTraceUnreported("fl1_refined", never.front().first, failure).empty());
                EXPECT_EQ(failure, refusalOf(part, written));
            }

            // Written in part is no damage.
            EXPECT_TRUE(reader.checkStructure().empty());
            // Partly written data counts as no damage: checkStructure finds nothing, and the probe
            // calls the file usable with all 12 events.
            const ProbeFindings findings = probeMeasurement(file);
            EXPECT_TRUE(findings.usable) << findings.reason;
            EXPECT_EQ(findings.events, kEvents);
        }
    }
}

// Rows never written from the first event on: the structure check reads the first written
// one, and a stack never written at all is no damage either; neither is a column whose
// storage of a piece (contiguous) was never written.
TEST_F(RTDCReaderUnwrittenRowsTest, StacksNeverWrittenFromTheStartAreNoDamage)
{
    // There are two patterns: image and trace written only from event 6 on, and nothing written at
    // all. In both, volume is created but never written.
    for (const std::vector<std::pair<hsize_t, hsize_t>>& written :
         {std::vector<std::pair<hsize_t, hsize_t>>{{6, kEvents}}, std::vector<std::pair<hsize_t, hsize_t>>{}}) {
        SCOPED_TRACE(written.empty() ? "nothing written" : "the first chunks never written");
        const std::string file = path(written.empty() ? "none.rtdc" : "late.rtdc");
        {
            RtdcFixture fixture(file);
            fixture.addColumn("deform", std::vector<double>(kEvents, 0.1));
            // With nullptr as its data, the volume dataset is created without a write, so all 12
            // of its rows are never written in both patterns.
            fixture.addDataset("/events/volume", H5::PredType::IEEE_F64LE, {kEvents}, H5::PredType::NATIVE_DOUBLE,
                               nullptr);
            const std::vector<std::uint8_t> pixels(kEvents * kHeight * kWidth, 200);
            fixture.addPartlyWritten("/events/image", H5::PredType::STD_U8LE, {kEvents, kHeight, kWidth}, kChunkRows,
                                     written, H5::PredType::NATIVE_UINT8, pixels.data(), &kFillPixel);
            fixture.addGroup("/events/trace");
            const std::vector<std::int16_t> samples(kEvents * kSamples, 300);
            fixture.addPartlyWritten("/events/trace/fl1_raw", H5::PredType::STD_I16LE, {kEvents, kSamples}, kChunkRows,
                                     written, H5::PredType::NATIVE_INT16, samples.data(), &kFillSample);
        }
        RTDCReader reader;
        ASSERT_TRUE(reader.open(file));
        // The expected runs for the stacks: the first two chunks {0, 6}, or every row {0, 12} when
        // nothing was written.
        const RowRanges never = written.empty() ? RowRanges{RowRange{0, kEvents}} : RowRanges{RowRange{0, 6}};
        const std::vector<std::string> lines = readerMessagesOf([&] {
            const std::vector<double>& volume = reader.getFeature("volume");
            ASSERT_EQ(volume.size(), kEvents);
            EXPECT_TRUE(std::all_of(volume.begin(), volume.end(), [](double v) { return std::isnan(v); }));
        });
        EXPECT_EQ(lines, std::vector<std::string>{"Warning: feature 'volume': the values of events 0 to 11 were never "
                                                  "written; shown as not-a-number"});
        // The column reports all events 0 to 11 in both patterns, since its data was never written
        // either way.
        EXPECT_EQ(reader.unwrittenColumnRows("volume"), (RowRanges{RowRange{0, kEvents}}));
        EXPECT_EQ(reader.unwrittenFrameRows(false), never);
        EXPECT_EQ(reader.unwrittenTraceRows("fl1_raw"), never);
        int width = 0;
        int height = 0;
        std::string failure;
        EXPECT_TRUE(reader.readFramesUnreported(false, 0, 1, width, height, failure).empty());
        // The part in parentheses follows what the file does hold: "only for events 6 to 11", or
        // "no images at all".
        EXPECT_EQ(failure, written.empty() ? "the images of events 0 to 11 were never written (the file holds no "
                                             "images at all)"
                                           : "the images of events 0 to 5 were never written (the file holds images "
                                             "only for events 6 to 11)");
        // Both the structure check and the probe must accept stacks that begin unwritten,
        // including stacks never written at all.
        EXPECT_TRUE(reader.checkStructure().empty());
        EXPECT_TRUE(probeMeasurement(file).usable);
    }
}

// A float column whose fill value is a not-a-number of its own marks each row holding it as
// a value never written (an export stores it there for a value its source never wrote); the
// common not-a-number and a number as fill values mark nothing, and a measured not-a-number
// stays a value. Every way a column is read (contiguous through the library, chunked through
// our decoder, alone or in the preload) tells the same rows.
TEST_F(RTDCReaderUnwrittenRowsTest, RowsHoldingAFillValueThatMarksNoValueAreNeverWritten)
{
    // Marker uses the reader's own value for a value never written: neverWrittenValue for float64,
    // and for float32 the float built from floatMarkerBits. CommonNan is the ordinary quiet NaN.
    // Number is 7.0.
    enum class Fill { Marker, CommonNan, Number };
    struct Storage
    {
        const char* name;
        bool chunked;
        bool single; // float32
    };
    const Storage storages[] = {
        {"contiguous float64", false, false},
        {"chunked float64", true, false},
        {"contiguous float32", false, true},
        {"chunked float32", true, true},
    };
    // A float marker carries its payload in the bits a float keeps.
    const std::uint32_t floatMarkerBits = 0x7FC000A5u;
    float floatMarker = 0.0f;
    // memcpy moves the bit pattern into the float unchanged; an arithmetic conversion could alter
    // a NaN's bits.
    std::memcpy(&floatMarker, &floatMarkerBits, sizeof floatMarker);
    int number = 0;
    for (const Storage& storage : storages) {
        for (const Fill fill : {Fill::Marker, Fill::CommonNan, Fill::Number}) {
            SCOPED_TRACE(std::string(storage.name) + (fill == Fill::Marker      ? ", marker"
                                                      : fill == Fill::CommonNan ? ", common not-a-number"
                                                                                : ", number"));
            const double fillValue = fill == Fill::Marker    ? (storage.single ? floatMarker : neverWrittenValue())
                                     : fill == Fill::CommonNan ? std::numeric_limits<double>::quiet_NaN()
                                                               : 7.0;
            // Events 2 and 3 hold the fill value, event 5 a measured not-a-number.
            std::vector<double> values(kEvents);
            for (hsize_t e = 0; e < kEvents; ++e)
                values[e] = valueAt(e);
            // Events 2 and 3 are written with the fill value itself, not left unwritten. So the
            // reader must recognise the marker by value, not by missing storage.
            values[2] = values[3] = fillValue;
            values[5] = std::numeric_limits<double>::quiet_NaN();
            const std::string file = path("fill" + std::to_string(++number) + ".rtdc");
            {
                RtdcFixture fixture(file);
                fixture.addColumn("deform", std::vector<double>(kEvents, 0.1));
                // The lock holds the HDF5 mutex for the whole block, since the block calls the
                // library directly to create and write the dataset.
                Hdf5Locker lock(hdf5Mutex());
                H5::DSetCreatPropList create;
                if (storage.chunked) {
                    // Chunks of 3 rows with deflate level 4 make the chunked storage path; without
                    // setChunk the dataset is contiguous.
                    create.setChunk(1, &kChunkRows);
                    create.setDeflate(4);
                }
                const H5::PredType& memory = storage.single ? H5::PredType::NATIVE_FLOAT : H5::PredType::NATIVE_DOUBLE;
                const float singleFill = static_cast<float>(fillValue);
                if (storage.single)
                    create.setFillValue(memory, &singleFill);
                else
                    create.setFillValue(memory, &fillValue);
                H5::DataSet set = fixture.file().createDataSet(
                    "/events/volume", storage.single ? H5::PredType::IEEE_F32LE : H5::PredType::IEEE_F64LE,
                    H5::DataSpace(1, &kEvents), create);
                // singles is a float copy of values and is written only for float32 storage.
                std::vector<float> singles(values.begin(), values.end());
                if (storage.single)
                    singles[2] = singles[3] = singleFill; // the float's own bits, payload kept
                set.write(storage.single ? static_cast<const void*>(singles.data()) : values.data(), memory);
            }
            // Only the marker fill marks rows: {2, 4}, meaning events 2 and 3. The measured NaN at
            // event 5, and the common NaN or 7.0 as fill values, leave the list empty.
            const RowRanges expected = fill == Fill::Marker ? RowRanges{RowRange{2, 4}} : RowRanges{};
            for (const bool preload : {false, true}) {
                SCOPED_TRACE(preload ? "preloaded" : "read alone");
                RTDCReader reader;
                ASSERT_TRUE(reader.open(file));
                const std::vector<std::string> lines = readerMessagesOf([&] {
                    if (preload)
                        reader.preloadAllFeatures();
                    const std::vector<double>& volume = reader.getFeature("volume");
                    ASSERT_EQ(volume.size(), kEvents);
                    for (const hsize_t e : {hsize_t(2), hsize_t(3), hsize_t(5)})
                        EXPECT_TRUE(std::isnan(volume[e]) || fill == Fill::Number) << "event " << e;
                    EXPECT_EQ(volume[4], valueAt(4));
                });
                EXPECT_EQ(reader.unwrittenColumnRows("volume"), expected);
                // There is one warning when rows are marked and none otherwise, on both ways of
                // reading.
                EXPECT_EQ(lines.size(), expected.empty() ? 0u : 1u);
                EXPECT_TRUE(reader.checkStructure().empty());
            }
        }
    }
}

} // namespace
