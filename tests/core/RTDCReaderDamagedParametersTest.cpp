// Parameters the reader takes from a file are checked against what they describe: a filter's
// parameters against the values' type and the chunk (as the library writes them), the order of
// the filters against the stored chunks, a chunk's rank and size against the dataset's. What
// no writer could have written is damage of the part it belongs to, a column, the image or
// mask stack or a trace, refused naming that part by the reader, its structure check, the
// probe's walk and the probe program, and never read as values.
#include "core/RTDCReader.h"

#ifdef TERVANE3_PROBE_PROGRAM
#include "app/MeasurementProbeRunner.h"
#endif
#include "core/Hdf5Lock.h"
#include "core/MeasurementProbe.h"
#include "support/DamagedCopy.h"
#include "support/StoredParts.h"

#include "ReaderFileTest.h"

#include <hdf5.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace Tervane3;
using namespace Tervane3::Test;

namespace {

constexpr hsize_t kEvents = 12;
constexpr hsize_t kHeight = 3;
constexpr hsize_t kWidth = 4;
constexpr hsize_t kSamples = 5;
constexpr hsize_t kChunkRows = 4;

enum class Pipeline { ShuffleDeflateChecksum, ScaleOffset, NBit };

std::string partName(Part part)
{
    switch (part) {
    case Part::Column:
        return "bright_avg";
    case Part::Image:
        return "image";
    case Part::Mask:
        return "mask";
    case Part::Trace:
        return "fl1_raw";
    }
    return {};
}

std::string datasetOf(Part part)
{
    return part == Part::Trace ? "/events/trace/fl1_raw" : "/events/" + partName(part);
}

std::size_t rankOf(Part part)
{
    return part == Part::Column ? 1 : part == Part::Trace ? 2 : 3;
}

std::string problemOf(Part part, const std::string& reason)
{
    switch (part) {
    case Part::Column:
        return "The feature 'bright_avg' is damaged (" + reason + ").";
    case Part::Image:
        return "The image stack is damaged (" + reason + ").";
    case Part::Mask:
        return "The mask stack is damaged (" + reason + ").";
    case Part::Trace:
        return "The trace 'fl1_raw' is damaged (" + reason + ").";
    }
    return {};
}

// The stored type of each part: 4-byte floats, unsigned bytes, 2-byte integers.
hid_t typeOf(Part part)
{
    return part == Part::Column ? H5T_IEEE_F32LE : part == Part::Trace ? H5T_STD_I16LE : H5T_STD_U8LE;
}

double valueAt(Part part, hsize_t i)
{
    switch (part) {
    case Part::Column:
        return 107.363 + static_cast<double>(i);
    case Part::Image:
        return static_cast<double>((i * 7) % 200);
    case Part::Mask:
        return i % 3 == 0 ? 255.0 : 0.0;
    case Part::Trace:
        return static_cast<double>(i * 11) - 300.0;
    }
    return 0;
}

// A measurement of kEvents events whose four parts are chunked (kChunkRows events a chunk)
// and filtered alike; a sound contiguous column beside them holds the event count.
void writeMeasurement(const std::string& path, Pipeline pipeline)
{
    Hdf5Locker lock(hdf5Mutex());
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t events = H5Gcreate2(file, "/events", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t traces = H5Gcreate2(events, "trace", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    {
        const hsize_t n = kEvents;
        const hid_t space = H5Screate_simple(1, &n, nullptr);
        const hid_t set = H5Dcreate2(events, "deform", H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        std::vector<double> values(kEvents, 0.02);
        H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
        H5Dclose(set);
        H5Sclose(space);
    }
    for (const Part part : {Part::Column, Part::Image, Part::Mask, Part::Trace}) {
        std::vector<hsize_t> dims = {kEvents};
        if (part == Part::Trace)
            dims.push_back(kSamples);
        if (part == Part::Image || part == Part::Mask) {
            dims.push_back(kHeight);
            dims.push_back(kWidth);
        }
        std::vector<hsize_t> chunk = dims;
        chunk[0] = kChunkRows;
        const hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
        H5Pset_chunk(plist, static_cast<int>(chunk.size()), chunk.data());
        switch (pipeline) {
        case Pipeline::ShuffleDeflateChecksum:
            H5Pset_shuffle(plist);
            H5Pset_deflate(plist, 4);
            H5Pset_fletcher32(plist);
            break;
        case Pipeline::ScaleOffset:
            if (part == Part::Column)
                H5Pset_scaleoffset(plist, H5Z_SO_FLOAT_DSCALE, 3);
            else
                H5Pset_scaleoffset(plist, H5Z_SO_INT, H5Z_SO_INT_MINBITS_DEFAULT);
            break;
        case Pipeline::NBit:
            H5Pset_nbit(plist);
            break;
        }
        const hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
        const hid_t set = H5Dcreate2(part == Part::Trace ? traces : events, partName(part).c_str(), typeOf(part), space,
                                     H5P_DEFAULT, plist, H5P_DEFAULT);
        hsize_t count = 1;
        for (const hsize_t d : dims)
            count *= d;
        std::vector<double> values(count);
        for (hsize_t i = 0; i < count; ++i)
            values[i] = valueAt(part, i);
        H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
        H5Dclose(set);
        H5Sclose(space);
        H5Pclose(plist);
    }
    H5Gclose(traces);
    H5Gclose(events);
    H5Fclose(file);
}

// Where the dataset's object header starts in the file.
std::size_t headerOf(const std::string& path, const std::string& dataset)
{
    Hdf5Locker lock(hdf5Mutex());
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t set = H5Dopen2(file, dataset.c_str(), H5P_DEFAULT);
    H5O_info_t info{};
    H5Oget_info2(set, &info, H5O_INFO_BASIC);
    H5Dclose(set);
    H5Fclose(file);
    return static_cast<std::size_t>(info.addr);
}

std::uint32_t le32(const std::vector<char>& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

void putLe32(std::vector<char>& bytes, std::size_t at, std::uint32_t value)
{
    std::memcpy(&bytes[at], &value, 4);
}

// Where the description of a filter starts in the dataset's filter pipeline message (version
// 1): its id (2 bytes), the length of its name (2), flags (2), the number of its parameters
// (2), the name padded to 8 bytes, then the parameters of 4 bytes each.
std::size_t findFilter(const std::vector<char>& bytes, std::size_t header, std::uint16_t id, const std::string& name)
{
    const std::size_t padded = (name.size() + 1 + 7) / 8 * 8;
    for (std::size_t i = header; i + 8 + padded <= bytes.size() && i < header + 4096; ++i) {
        if (static_cast<unsigned char>(bytes[i]) == (id & 0xff) && bytes[i + 1] == 0
            && static_cast<unsigned char>(bytes[i + 2]) == padded && bytes[i + 3] == 0
            && std::memcmp(&bytes[i + 8], name.c_str(), name.size() + 1) == 0)
            return i;
    }
    return std::string::npos;
}

// Where the chunked layout message (version 3) of the dataset starts: version 3, class 2, the
// number of dimensions (the rank and one for the value's size), the index's address, then the
// chunk's dimensions and the value's size, 4 bytes each.
std::size_t findLayout(const std::vector<char>& bytes, std::size_t header, std::size_t rank, std::size_t valueSize)
{
    for (std::size_t i = header; i + 11 + 4 * (rank + 1) <= bytes.size() && i < header + 4096; ++i) {
        if (bytes[i] != 3 || bytes[i + 1] != 2 || static_cast<std::size_t>(bytes[i + 2]) != rank + 1)
            continue;
        if (le32(bytes, i + 11) == kChunkRows && le32(bytes, i + 11 + 4 * rank) == valueSize)
            return i;
    }
    return std::string::npos;
}

struct DamageCase
{
    const char* name;
    Pipeline pipeline;
    // Damages the part's bytes (its object header starts at `header`); returns the reason
    // the reader must give, empty when the case cannot be made.
    std::function<std::string(std::vector<char>& bytes, std::size_t header, Part part)> damage;
};

std::size_t valueSizeOf(Part part)
{
    return part == Part::Column ? 4 : part == Part::Trace ? 2 : 1;
}

std::size_t chunkValuesOf(Part part)
{
    return rankOf(part) == 1 ? kChunkRows : rankOf(part) == 2 ? kChunkRows * kSamples : kChunkRows * kHeight * kWidth;
}

std::string bytesWord(std::size_t size)
{
    return std::to_string(size) + (size == 1 ? " byte" : " bytes");
}

const std::vector<DamageCase>& damageCases()
{
    static const std::vector<DamageCase> cases = {
        {"the shuffle's element size", Pipeline::ShuffleDeflateChecksum,
         [](std::vector<char>& bytes, std::size_t header, Part part) -> std::string {
             const std::size_t at = findFilter(bytes, header, 2, "shuffle");
             if (at == std::string::npos || le32(bytes, at + 16) != valueSizeOf(part))
                 return {};
             putLe32(bytes, at + 16, 989855748);
             return "its shuffle filter names 989855748-byte values where its values have " + bytesWord(valueSizeOf(part));
         }},
        {"the order of deflate and the checksum", Pipeline::ShuffleDeflateChecksum,
         [](std::vector<char>& bytes, std::size_t header, Part part) -> std::string {
             // Both descriptions take 24 bytes: swapping them swaps the filters.
             const std::size_t deflate = findFilter(bytes, header, 1, "deflate");
             const std::size_t checksum = findFilter(bytes, header, 3, "fletcher32");
             if (deflate == std::string::npos || checksum != deflate + 24)
                 return {};
             std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(deflate),
                              bytes.begin() + static_cast<std::ptrdiff_t>(checksum),
                              bytes.begin() + static_cast<std::ptrdiff_t>(checksum));
             // The deflate stream, undone first, gives the chunk without the checksum it
             // should still hold.
             const std::size_t chunkBytes = chunkValuesOf(part) * valueSizeOf(part);
             return "inflates to " + std::to_string(chunkBytes) + " bytes where the chunk holds "
                    + std::to_string(chunkBytes + 4) + " bytes";
         }},
        {"the chunk's rank", Pipeline::ShuffleDeflateChecksum,
         [](std::vector<char>& bytes, std::size_t header, Part part) -> std::string {
             const std::size_t at = findLayout(bytes, header, rankOf(part), valueSizeOf(part));
             if (at == std::string::npos)
                 return {};
             // One dimension more: the value's size is taken as a chunk dimension, and what
             // follows the message as the value's size. After a column's and a stack's layout
             // that is a zero, which the library refuses when it opens the dataset; after a
             // trace's it is not, and the chunks have another rank than the trace.
             bytes[at + 2] = static_cast<char>(rankOf(part) + 2);
             return part == Part::Trace ? "chunks of another rank than the dataset"
                                        : "its header cannot be read: chunk dimension must be positive";
         }},
        {"the chunk's rows", Pipeline::ShuffleDeflateChecksum,
         [](std::vector<char>& bytes, std::size_t header, Part part) -> std::string {
             const std::size_t at = findLayout(bytes, header, rankOf(part), valueSizeOf(part));
             if (at == std::string::npos)
                 return {};
             putLe32(bytes, at + 11, kChunkRows + 1);
             // The index's chunks no longer lie on the chunk grid (rows 0, 4, 8 of 5-row chunks).
             return "its index of chunks holds 3 chunks where 1 belong to the "
                    + std::string(part == Part::Column  ? "column"
                                  : part == Part::Trace ? "trace"
                                  : part == Part::Image ? "image stack"
                                                        : "mask stack");
         }},
        {"scale-offset's values per chunk", Pipeline::ScaleOffset,
         [](std::vector<char>& bytes, std::size_t header, Part part) -> std::string {
             const std::size_t at = findFilter(bytes, header, 6, "scaleoffset");
             const std::size_t chunkValues = chunkValuesOf(part);
             // Parameter 2: the values of a chunk.
             if (at == std::string::npos || le32(bytes, at + 24 + 8) != chunkValues)
                 return {};
             putLe32(bytes, at + 24 + 8, static_cast<std::uint32_t>(chunkValues * 4));
             return "its scale-offset filter names chunks of " + std::to_string(chunkValues * 4)
                    + " values where its chunks hold " + std::to_string(chunkValues) + " values";
         }},
        {"N-bit's precision", Pipeline::NBit,
         [](std::vector<char>& bytes, std::size_t header, Part part) -> std::string {
             const std::size_t at = findFilter(bytes, header, 5, "nbit");
             // Parameter 6: the bits each value keeps.
             if (at == std::string::npos || le32(bytes, at + 16 + 24) != 8 * valueSizeOf(part))
                 return {};
             putLe32(bytes, at + 16 + 24, 3);
             return "its N-bit filter describes other values than its own";
         }},
    };
    return cases;
}

class RTDCReaderDamagedParametersTest : public ReaderFileTest
{
};

// Regression: a column whose shuffle filter names 989,855,748-byte elements where its values
// have 4 passed the probe as usable and read as garbage ("-2.22747e+24" where 107.363 is
// stored); the other parameters the reader takes on trust let damaged filters and chunk
// layouts through the same way. Each is refused naming the part, and no value is given.
TEST_F(RTDCReaderDamagedParametersTest, ParametersNoWriterGivesAreRefusedNamingThePart)
{
#ifdef TERVANE3_PROBE_PROGRAM
    setProbeProgram(QStringLiteral(TERVANE3_PROBE_PROGRAM));
#endif
    int number = 0;
    for (const DamageCase& c : damageCases()) {
        for (const Part part : {Part::Column, Part::Image, Part::Mask, Part::Trace}) {
            SCOPED_TRACE(std::string(c.name) + " of " + partName(part));
            const std::string file = path("case" + std::to_string(++number) + ".rtdc");
            writeMeasurement(file, c.pipeline);
            std::vector<char> bytes = readFileBytes(file);
            const std::string reason = c.damage(bytes, headerOf(file, datasetOf(part)), part);
            ASSERT_FALSE(reason.empty()) << "the case cannot be made";
            writeFileBytes(file, bytes);

            RTDCReader reader;
            std::vector<std::vector<double>> rows;
            const std::vector<std::string> lines = readerMessagesOf([&] {
                ASSERT_TRUE(reader.open(file)) << reader.openError();
                rows = readRows(reader, part, kEvents, "bright_avg", "fl1_raw");
            });
            if (HasFatalFailure())
                return;
            for (hsize_t e = 0; e < kEvents; ++e)
                EXPECT_TRUE(rows[e].empty()) << "row " << e;
            // The reader's line (when the part is read, or when the file is opened) names the
            // part and the reason.
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.rfind("Error ", 0) == 0 && line.find(partName(part)) != std::string::npos
                       && line.find(reason) != std::string::npos;
            })) << (lines.empty() ? "nothing said" : lines.front());

            const std::vector<std::string> problems = reader.checkStructure();
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_EQ(problems.front().rfind(problemOf(part, "").substr(0, problemOf(part, "").size() - 3), 0), 0u)
                << problems.front();
            EXPECT_NE(problems.front().find(reason), std::string::npos) << problems.front();
            const ProbeFindings findings = probeMeasurement(file);
            EXPECT_FALSE(findings.usable);
            EXPECT_EQ(findings.reason, problems.front());
#ifdef TERVANE3_PROBE_PROGRAM
            const ProbeVerdict verdict = probeMeasurementFile(QString::fromStdString(file));
            EXPECT_EQ(verdict.outcome, ProbeVerdict::Outcome::Refused);
            EXPECT_EQ(verdict.reason.toStdString(), problems.front());
#endif
        }
    }
#ifdef TERVANE3_PROBE_PROGRAM
    setProbeProgram(QString());
#endif
}

} // namespace
