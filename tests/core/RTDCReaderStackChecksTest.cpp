// Images, masks and traces held to the standard of the columns: a stack whose index of chunks
// holds a chunk outside it (the library reads the hole it leaves as fill values: a black
// frame, a trace of zeros), or whose length lies together with its declared maximum (millions
// or billions of samples or pixels per event), is damage named with the stack, before anything
// is sized by it: through the reader, its structure check, the probe's walk and the probe
// program, the latter beside CPU-bound load. Rows that were never written (the export leaves
// the rows of empty images so) are no damage.
#include "core/RTDCReader.h"

#ifdef TERVANE3_PROBE_PROGRAM
#include "app/MeasurementProbeRunner.h"
#endif
#include "core/Hdf5Lock.h"
#include "core/MeasurementProbe.h"
#include "support/DamagedCopy.h"

#include "ReaderFileTest.h"

#include <H5Cpp.h>

#include <atomic>
#include <cstring>
#include <thread>


using namespace Tervane3;
using namespace Tervane3::Test;

namespace {

constexpr hsize_t kEvents = 40;
constexpr hsize_t kHeight = 4;
constexpr hsize_t kWidth = 5;
constexpr hsize_t kSamples = 177;
constexpr hsize_t kTraceChunkRows = 4;

std::uint8_t pixelAt(hsize_t event, hsize_t i, bool mask)
{
    return static_cast<std::uint8_t>(mask ? 1 + (event + i) % 2 : 1 + (event * 7 + i) % 250);
}

std::int16_t sampleAt(hsize_t event, hsize_t i, int channel)
{
    return static_cast<std::int16_t>(100 * channel + 1 + (event * 3 + i) % 900);
}

// A measurement of kEvents events: a column, image and mask stacks of one frame per chunk and
// two traces of kTraceChunkRows events per chunk, all deflated (as an instrument writes them).
// `holes`: frame 3 and the trace rows 4..7 are never written.
void writeMeasurement(const std::string& path, bool holes)
{
    Hdf5Locker lock(hdf5Mutex());
    H5::H5File file(path, H5F_ACC_TRUNC);
    H5::Group events = file.createGroup("/events");
    std::vector<double> deform(kEvents);
    for (hsize_t i = 0; i < kEvents; ++i)
        deform[i] = 0.01 * static_cast<double>(i);
    const hsize_t n = kEvents;
    events.createDataSet("deform", H5::PredType::IEEE_F64LE, H5::DataSpace(1, &n))
        .write(deform.data(), H5::PredType::NATIVE_DOUBLE);
    for (const bool mask : {false, true}) {
        const hsize_t dims[3] = {kEvents, kHeight, kWidth};
        const hsize_t chunk[3] = {1, kHeight, kWidth};
        H5::DSetCreatPropList create;
        create.setChunk(3, chunk);
        create.setDeflate(4);
        H5::DataSet set = events.createDataSet(mask ? "mask" : "image", H5::PredType::STD_U8LE, H5::DataSpace(3, dims), create);
        const hsize_t frame[3] = {1, kHeight, kWidth};
        for (hsize_t e = 0; e < kEvents; ++e) {
            if (holes && e == 3)
                continue;
            std::vector<std::uint8_t> pixels(kHeight * kWidth);
            for (hsize_t i = 0; i < pixels.size(); ++i)
                pixels[i] = pixelAt(e, i, mask);
            H5::DataSpace part = set.getSpace();
            const hsize_t start[3] = {e, 0, 0};
            part.selectHyperslab(H5S_SELECT_SET, frame, start);
            set.write(pixels.data(), H5::PredType::NATIVE_UINT8, H5::DataSpace(3, frame), part);
        }
    }
    H5::Group traces = events.createGroup("trace");
    for (const int channel : {1, 2}) {
        const hsize_t dims[2] = {kEvents, kSamples};
        const hsize_t chunk[2] = {kTraceChunkRows, kSamples};
        H5::DSetCreatPropList create;
        create.setChunk(2, chunk);
        create.setDeflate(4);
        H5::DataSet set = traces.createDataSet("fl" + std::to_string(channel) + "_median", H5::PredType::STD_I16LE,
                                               H5::DataSpace(2, dims), create);
        const hsize_t row[2] = {1, kSamples};
        for (hsize_t e = 0; e < kEvents; ++e) {
            if (holes && e >= 4 && e < 8)
                continue;
            std::vector<std::int16_t> samples(kSamples);
            for (hsize_t i = 0; i < kSamples; ++i)
                samples[i] = sampleAt(e, i, channel);
            H5::DataSpace part = set.getSpace();
            const hsize_t start[2] = {e, 0};
            part.selectHyperslab(H5S_SELECT_SET, row, start);
            set.write(samples.data(), H5::PredType::NATIVE_INT16, H5::DataSpace(2, row), part);
        }
    }
}

std::uint64_t le64(const std::vector<char>& bytes, std::size_t at)
{
    std::uint64_t value = 0;
    std::memcpy(&value, &bytes[at], 8);
    return value;
}

// Moves the first chunk of the dataset to row `row` in its index (the left key of the first
// child in the leaf of its B-tree: chunk size, filter mask, then the chunk's coordinates), as
// a few changed bytes of an index node do: the index still holds the chunk, and the place it
// belonged to reads as fill values.
void moveFirstChunk(const std::string& path, const std::string& dataset, std::size_t rank, std::uint64_t row)
{
    haddr_t first = HADDR_UNDEF;
    {
        Hdf5Locker lock(hdf5Mutex());
        const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
        const hid_t set = H5Dopen2(file, dataset.c_str(), H5P_DEFAULT);
        const std::vector<hsize_t> origin(rank, 0);
        unsigned mask = 0;
        hsize_t size = 0;
        H5Dget_chunk_info_by_coord(set, origin.data(), &mask, &first, &size);
        H5Dclose(set);
        H5Fclose(file);
    }
    ASSERT_NE(first, HADDR_UNDEF);
    std::vector<char> bytes = readFileBytes(path);
    const std::size_t keySize = 8 + 8 * (rank + 1);
    std::size_t node = std::string::npos;
    for (std::size_t i = 0; i + 24 + keySize + 8 <= bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], "TREE", 4) == 0 && bytes[i + 4] == 1 && bytes[i + 5] == 0
            && le64(bytes, i + 24 + keySize) == first) {
            node = i;
            break;
        }
    }
    ASSERT_NE(node, std::string::npos) << dataset;
    std::memcpy(&bytes[node + 24 + 8], &row, 8);
    writeFileBytes(path, bytes);
}

// Overwrites the extent of the dataset (its dimensions and their maximum, stored alike in its
// dataspace message) with `to`: the length and its maximum lie together.
void patchExtent(const std::string& path, const std::string& dataset, const std::vector<std::uint64_t>& from,
                 const std::vector<std::uint64_t>& to)
{
    haddr_t header = HADDR_UNDEF;
    {
        Hdf5Locker lock(hdf5Mutex());
        const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
        H5O_info_t info{};
        if (H5Oget_info_by_name2(file, dataset.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT) >= 0)
            header = info.addr;
        H5Fclose(file);
    }
    ASSERT_NE(header, HADDR_UNDEF);
    std::vector<char> bytes = readFileBytes(path);
    std::vector<std::uint64_t> pattern = from;
    pattern.insert(pattern.end(), from.begin(), from.end());
    std::vector<std::uint64_t> damaged = to;
    damaged.insert(damaged.end(), to.begin(), to.end());
    const std::size_t length = pattern.size() * 8;
    for (std::size_t i = static_cast<std::size_t>(header); i + length <= bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], pattern.data(), length) == 0) {
            std::memcpy(&bytes[i], damaged.data(), length);
            writeFileBytes(path, bytes);
            return;
        }
    }
    FAIL() << "no extent of " << dataset;
}

// What the HDF5 library itself reads for row `row` of the dataset (empty when it fails).
std::vector<std::uint8_t> libraryRow(const std::string& path, const std::string& dataset, hsize_t row)
{
    Hdf5Locker lock(hdf5Mutex());
    std::vector<std::uint8_t> out;
    try {
        H5::H5File file(path, H5F_ACC_RDONLY);
        H5::DataSet set = file.openDataSet(dataset);
        H5::DataSpace space = set.getSpace();
        std::vector<hsize_t> dims(static_cast<std::size_t>(space.getSimpleExtentNdims()));
        space.getSimpleExtentDims(dims.data());
        std::vector<hsize_t> count = dims;
        count[0] = 1;
        std::vector<hsize_t> start(dims.size(), 0);
        start[0] = row;
        space.selectHyperslab(H5S_SELECT_SET, count.data(), start.data());
        hsize_t elements = 1;
        for (std::size_t i = 1; i < dims.size(); ++i)
            elements *= dims[i];
        const std::size_t size = set.getDataType().getSize();
        out.resize(static_cast<std::size_t>(elements) * size);
        set.read(out.data(), set.getDataType(), H5::DataSpace(1, &elements), space);
    } catch (const H5::Exception&) {
        out.clear();
    }
    return out;
}

enum class Stack { Image, Mask, Trace };
enum class Damage { ChunkOutside, LyingLength, Billion };

struct Case
{
    Stack stack;
    Damage damage;
};

std::string stackName(Stack stack)
{
    return stack == Stack::Image ? "image" : stack == Stack::Mask ? "mask" : "fl1_median";
}

std::string datasetOf(Stack stack)
{
    return stack == Stack::Trace ? "/events/trace/fl1_median" : "/events/" + stackName(stack);
}

std::string caseName(const Case& c)
{
    return stackName(c.stack) + (c.damage == Damage::ChunkOutside ? " chunk outside"
                                 : c.damage == Damage::LyingLength ? " lying length"
                                                                   : " 1.39 billion");
}

// Busy threads on every core while they live: the probe runs beside CPU-bound load.
class CpuLoad
{
public:
    CpuLoad()
    {
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            threads.emplace_back([this] {
                ++running;
                volatile std::uint64_t x = 0;
                while (!stop.load(std::memory_order_relaxed))
                    x = x * 6364136223846793005ull + 1;
            });
        }
        while (running.load() < threads.size())
            std::this_thread::yield();
    }
    ~CpuLoad()
    {
        stop = true;
        for (std::thread& t : threads)
            t.join();
    }

private:
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> running{0};
    std::vector<std::thread> threads;
};

class RTDCReaderStackChecksTest : public ReaderFileTest
{
};

// Regression: a stack's chunk missing from its index (moved outside the stack) was taken as
// never written, and the library's fill values were shown as the event's frame (black) or
// trace (177 zeros); a trace claiming 13,893,809 samples per event, or an image 5,439,738
// pixels wide, with the declared maximum lying alike, was compared with the file row by row
// only, and read at that length (or, at 1.39 billion, ran the probe out of memory). Each is
// now refused, naming the stack, before anything is sized by it, on every way to the file.
TEST_F(RTDCReaderStackChecksTest, DamagedIndexesAndLyingLengthsAreRefusedNamingTheStack)
{
#ifdef TERVANE3_PROBE_PROGRAM
    setProbeProgram(QStringLiteral(TERVANE3_PROBE_PROGRAM));
#endif
    const std::vector<Case> cases = {
        {Stack::Image, Damage::ChunkOutside}, {Stack::Mask, Damage::ChunkOutside}, {Stack::Trace, Damage::ChunkOutside},
        {Stack::Image, Damage::LyingLength},  {Stack::Mask, Damage::LyingLength},  {Stack::Trace, Damage::LyingLength},
        {Stack::Image, Damage::Billion},      {Stack::Mask, Damage::Billion},      {Stack::Trace, Damage::Billion},
    };
    std::vector<std::pair<std::string, std::string>> expectedVerdicts; // file, problem
    for (const Case& c : cases) {
        SCOPED_TRACE(caseName(c));
        std::string file = caseName(c) + ".rtdc";
        for (char& ch : file)
            ch = ch == ' ' ? '-' : ch;
        file = path(file);
        writeMeasurement(file, false);
        const bool trace = c.stack == Stack::Trace;
        const std::string dataset = datasetOf(c.stack);
        const std::uint64_t claimed = c.damage == Damage::Billion ? 1'392'528'928 : trace ? 13'893'809 : 5'439'738;
        if (c.damage == Damage::ChunkOutside) {
            moveFirstChunk(file, dataset, trace ? 2 : 3, 5000);
            // The damage is what the library reads as stored zeros.
            const std::vector<std::uint8_t> row = libraryRow(file, dataset, 0);
            ASSERT_FALSE(row.empty());
            EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](std::uint8_t b) { return b == 0; }));
        } else if (trace) {
            patchExtent(file, dataset, {kEvents, kSamples}, {kEvents, claimed});
        } else {
            patchExtent(file, dataset, {kEvents, kHeight, kWidth}, {kEvents, kHeight, claimed});
        }
        const auto size = static_cast<std::uint64_t>(readFileBytes(file).size());
        std::string reason;
        if (c.damage == Damage::ChunkOutside) {
            // The chunk moved away is the stack's own: the rows it held are named.
            reason = trace ? "its index of chunks no longer lists the chunks of rows 0–3"
                           : "its index of chunks no longer lists the chunks of row 0";
        } else {
            const std::uint64_t bytes = kEvents * (trace ? claimed * 2 : kHeight * claimed);
            reason = "it claims "
                     + (trace ? std::to_string(claimed) + " samples per event"
                              : "frames of " + std::to_string(kHeight) + " x " + std::to_string(claimed) + " pixels")
                     + ": its 40 events take " + std::to_string(bytes) + " bytes, more than a file of "
                     + std::to_string(size) + " bytes can hold";
        }
        const std::string problem = trace ? "The trace 'fl1_median' is damaged (" + reason + ")."
                                          : std::string(c.stack == Stack::Image ? "The image" : "The mask")
                                                + " stack is damaged (" + reason + ").";

        RTDCReader reader;
        ASSERT_TRUE(reader.open(file));
        EXPECT_EQ(reader.eventCount(), kEvents);
        // The trace length is never one a damaged trace claims.
        EXPECT_EQ(reader.traceLength(), kSamples);
        for (const hsize_t event : {hsize_t(0), hsize_t(3)}) {
            SCOPED_TRACE(event);
            int width = 0;
            int height = 0;
            std::vector<std::string> lines;
            if (trace) {
                lines = readerMessagesOf([&] { EXPECT_TRUE(reader.getTrace("fl1_median", event).empty()); });
                EXPECT_EQ(lines, std::vector<std::string>{"Error reading trace 'fl1_median' at index "
                                                          + std::to_string(event) + ": " + reason});
            } else {
                const bool mask = c.stack == Stack::Mask;
                lines = readerMessagesOf([&] {
                    EXPECT_TRUE((mask ? reader.readMask(event, width, height) : reader.readImage(event, width, height)).empty());
                });
                EXPECT_EQ(lines, std::vector<std::string>{std::string(mask ? "Error reading mask" : "Error reading image")
                                                          + " at index " + std::to_string(event) + ": " + reason});
                std::string failure;
                EXPECT_TRUE(reader.readFramesUnreported(mask, 0, 8, width, height, failure).empty());
                EXPECT_EQ(failure, reason);
            }
        }
        // The other stacks read as written.
        int width = 0;
        int height = 0;
        const std::vector<std::uint8_t> frame =
            c.stack == Stack::Image ? reader.readMask(5, width, height) : reader.readImage(5, width, height);
        ASSERT_EQ(frame.size(), kHeight * kWidth);
        EXPECT_EQ(frame[2], pixelAt(5, 2, c.stack == Stack::Image));
        const std::vector<float> other = reader.getTrace("fl2_median", 5);
        ASSERT_EQ(other.size(), kSamples);
        EXPECT_EQ(other[7], sampleAt(5, 7, 2));

        EXPECT_EQ(reader.checkStructure(), std::vector<std::string>{problem});
        const ProbeFindings findings = probeMeasurement(file);
        EXPECT_FALSE(findings.usable);
        EXPECT_EQ(findings.reason, problem);
        EXPECT_EQ(findings.events, kEvents);
        expectedVerdicts.emplace_back(file, problem);
    }

#ifdef TERVANE3_PROBE_PROGRAM
    // The probe program gives the same verdicts beside a busy processor: the checks read
    // nothing of the size a stack claims, so no verdict waits on the machine.
    CpuLoad load;
    for (const auto& [file, problem] : expectedVerdicts) {
        SCOPED_TRACE(file);
        const ProbeVerdict verdict = probeMeasurementFile(QString::fromStdString(file));
        EXPECT_EQ(verdict.outcome, ProbeVerdict::Outcome::Refused);
        EXPECT_EQ(verdict.reason.toStdString(), problem);
        EXPECT_EQ(verdict.events, kEvents);
    }
    setProbeProgram(QString());
#endif
}

// Rows never written (the export leaves the rows of empty images and traces so) are no
// damage: they give no frame or row but the reason (never the fill value as the event's), the
// rest read as written, each stack says once which events it lacks, and the file is usable.
TEST_F(RTDCReaderStackChecksTest, RowsNeverWrittenAreNoDamage)
{
    const std::string file = path("holes.rtdc");
    writeMeasurement(file, true);
    RTDCReader reader;
    ASSERT_TRUE(reader.open(file));
    int width = 0;
    int height = 0;
    const auto lines = readerMessagesOf([&] {
        for (const bool mask : {false, true}) {
            const std::vector<std::uint8_t> never = mask ? reader.readMask(3, width, height) : reader.readImage(3, width, height);
            EXPECT_TRUE(never.empty());
            std::string failure;
            EXPECT_TRUE(reader.readFramesUnreported(mask, 3, 1, width, height, failure).empty());
            EXPECT_EQ(failure, std::string("the ") + (mask ? "mask" : "image") + " of event 3 was never written (the file holds "
                                   + (mask ? "masks" : "images") + " for events 0 to 2 and 4 to 39)");
            const std::vector<std::uint8_t> frame = mask ? reader.readMask(4, width, height) : reader.readImage(4, width, height);
            ASSERT_EQ(frame.size(), kHeight * kWidth);
            EXPECT_EQ(frame[1], pixelAt(4, 1, mask));
        }
        EXPECT_TRUE(reader.getTrace("fl1_median", 5).empty());
        const std::vector<float> row = reader.getTrace("fl1_median", 8);
        ASSERT_EQ(row.size(), kSamples);
        EXPECT_EQ(row[0], sampleAt(8, 0, 1));
    });
    const std::string name = file;
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Warning: " + name + ": the image of event 3 was never written; the event is shown and "
                                              "exported without one",
                         "Warning: " + name + ": the mask of event 3 was never written; the event is shown and "
                                              "exported without one",
                         "Warning: " + name + ": the rows of the trace 'fl1_median' of events 4 to 7 were never "
                                              "written; these events are shown and exported without one"}));
    EXPECT_TRUE(reader.checkStructure().empty());
    EXPECT_TRUE(probeMeasurement(file).usable);
}

} // namespace
