// Files whose columns cannot give what they claim: chunks that yield another number of bytes
// than a chunk holds, filter settings the library refuses, values stored in another file, a
// virtual dataset, links into other files, chunks far larger than their column, columns far
// longer than the events and lengths no measurement can have. Each column gives exactly its
// stored values or none (with the reason reported), the same on both ways of reading (a
// column alone and the preload of all columns); nothing outside the file is opened, and a
// small file never costs gigabytes.
#include "core/RTDCReader.h"

#include "core/Hdf5Lock.h"
#include "core/MeasurementProbe.h"
#include "core/ParallelFor.h"
#include "core/StoredChunks.h"
#include "support/DamagedCopy.h"
#include "support/RtdcFixture.h"

#include "ReaderFileTest.h"

#include <H5Cpp.h>
#include <H5PLpublic.h>

#include <zlib.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using namespace Tervane3;
using namespace Tervane3::Test;

namespace {

// A chunk dimension no other number of the file is likely to share, so that the layout
// message can be found among the file's bytes.
constexpr hsize_t kChunk = 4951;

std::vector<double> ramp(std::size_t count, double offset = 0.0)
{
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = offset + 0.25 * static_cast<double>(i);
    return values;
}

struct ColumnSpec
{
    std::string name;
    std::vector<double> values;
    hsize_t chunk = kChunk;
    bool deflate = true;
    bool shuffle = false;
};

void writeColumns(const std::string& path, const std::vector<ColumnSpec>& columns)
{
    Hdf5Locker lock(hdf5Mutex());
    H5::H5File file(path, H5F_ACC_TRUNC);
    H5::Group events = file.createGroup("/events");
    for (const ColumnSpec& c : columns) {
        const hsize_t n = c.values.size();
        const hsize_t unlimited = H5S_UNLIMITED;
        H5::DataSpace space(1, &n, &unlimited);
        H5::DSetCreatPropList create;
        create.setChunk(1, &c.chunk);
        if (c.shuffle)
            create.setShuffle();
        if (c.deflate)
            create.setDeflate(6);
        events.createDataSet(c.name, H5::PredType::IEEE_F64LE, space, create)
            .write(c.values.data(), H5::PredType::NATIVE_DOUBLE);
    }
}

// The zlib stream of these doubles as the library's deflate filter stores it.
std::vector<std::uint8_t> deflated(const std::vector<double>& values)
{
    uLongf size = compressBound(static_cast<uLong>(values.size() * sizeof(double)));
    std::vector<std::uint8_t> out(size);
    compress2(out.data(), &size, reinterpret_cast<const Bytef*>(values.data()),
              static_cast<uLong>(values.size() * sizeof(double)), 6);
    out.resize(size);
    return out;
}

// Replaces the stored bytes of chunk `index` of /events/<name> (direct chunk write).
void replaceChunk(const std::string& path, const std::string& name, hsize_t index, const std::vector<std::uint8_t>& bytes,
                  std::uint32_t filterMask = 0)
{
    Hdf5Locker lock(hdf5Mutex());
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    const hid_t set = H5Dopen2(file, ("/events/" + name).c_str(), H5P_DEFAULT);
    hsize_t chunk = 0;
    const hid_t create = H5Dget_create_plist(set);
    H5Pget_chunk(create, 1, &chunk);
    H5Pclose(create);
    const hsize_t offset = index * chunk;
    ASSERT_GE(H5Dwrite_chunk(set, H5P_DEFAULT, filterMask, &offset, bytes.size(), bytes.data()), 0);
    H5Dclose(set);
    H5Fclose(file);
}

void putLE32(std::vector<char>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Where the chunked layout message of a one-dimensional dataset of doubles with chunk
// dimension kChunk keeps that dimension: version 3, class 2 (chunked), dimensionality 2, the
// index address, the dimension and the element size 8.
std::size_t findChunkDimension(const std::vector<char>& bytes)
{
    for (std::size_t i = 0; i + 19 <= bytes.size(); ++i) {
        if (bytes[i] != 3 || bytes[i + 1] != 2 || bytes[i + 2] != 2)
            continue;
        std::uint32_t dim = 0;
        std::uint32_t element = 0;
        std::memcpy(&dim, &bytes[i + 11], 4);
        std::memcpy(&element, &bytes[i + 15], 4);
        if (dim == kChunk && element == 8)
            return i + 11;
    }
    return std::string::npos;
}

// Where the first key's first offset after `skip` keys lies in the B-tree node of a dataset's
// chunks ("TREE", type 1): keys of 4 + 4 + 2 x 8 bytes, each followed by a child address.
std::size_t findChunkKeyOffset(const std::vector<char>& bytes, int key)
{
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], "TREE", 4) != 0 || bytes[i + 4] != 1 || bytes[i + 5] != 0)
            continue;
        const std::size_t keys = i + 24;
        return keys + static_cast<std::size_t>(key) * (24 + 8) + 8;
    }
    return std::string::npos;
}

// Where the deflate filter's description lies in the filter pipeline message (version 1):
// id 1, name length 8, flags, number of parameters, "deflate\0", the level.
std::size_t findDeflateFilter(const std::vector<char>& bytes)
{
    static const char name[] = "deflate";
    for (std::size_t i = 8; i + 20 <= bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], name, 8) == 0 && bytes[i - 8] == 1 && bytes[i - 7] == 0 && bytes[i - 6] == 8)
            return i - 8;
    }
    return std::string::npos;
}

bool mentions(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// A column read alone and by the preload (one thread, then all): `check` sees each result
// with the messages reported meanwhile.
void onBothWays(const std::string& file, const std::string& name,
                const std::function<void(const std::vector<double>&, const std::vector<std::string>&)>& check)
{
    {
        SCOPED_TRACE("read alone");
        RTDCReader reader;
        ASSERT_TRUE(reader.open(file));
        std::vector<double> column;
        const auto lines = readerMessagesOf([&] { column = reader.getFeature(name); });
        check(column, lines);
    }
    for (const int limit : {1, 0}) {
        SCOPED_TRACE(limit == 1 ? "preload on one thread" : "preload on all threads");
        setWorkerThreadLimit(limit);
        RTDCReader reader;
        ASSERT_TRUE(reader.open(file));
        const auto lines = readerMessagesOf([&] { reader.preloadAllFeatures(); });
        std::vector<double> column;
        const auto later = readerMessagesOf([&] { column = reader.getFeature(name); });
        check(column, lines);
        // A refused column asked for again gives no values and no second line: its reason is
        // in the log once.
        EXPECT_TRUE(later.empty()) << later.front();
    }
    setWorkerThreadLimit(0);
}

// Runs `body` on a thread of its own and waits for it with a generous limit; when the limit
// passes, `unblock` is called (so that the thread can end) and the test fails.
void withoutHanging(const std::function<void()>& body, const std::function<void()>& unblock)
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread worker([&] {
        body();
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) {
            ADD_FAILURE() << "the read waits for something outside the file";
            lock.unlock();
            unblock();
        }
    }
    worker.join();
}

// Opening a FIFO for writing (without blocking) releases a reader blocked in opening it.
void releaseFifoReader(const std::string& fifo)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        std::this_thread::yield();
    }
}

class RTDCReaderHostileStorageTest : public ReaderFileTest
{
};

// Regression: the library copies a whole chunk out of a buffer that holds fewer bytes
// whenever a chunk yields less than a chunk, and hands back whatever lies past it (values
// that change from read to read). Such columns were shown as measured data.
TEST_F(RTDCReaderHostileStorageTest, ChunksThatDoNotGiveExactlyAChunkGiveNoValues)
{
    struct Case
    {
        const char* name;
        const char* reason; // words of the reported reason
        std::function<void(const std::string& file)> damage;
    };
    const std::vector<double> values = ramp(3 * kChunk + 100);
    const std::vector<Case> cases = {
        {"a deflate stream that inflates 8 bytes short", "inflates to",
         [&](const std::string& file) { replaceChunk(file, "x", 1, deflated(ramp(kChunk - 1))); }},
        {"a deflate stream that inflates 8 bytes long", "inflates to more than",
         [&](const std::string& file) { replaceChunk(file, "x", 1, deflated(ramp(kChunk + 1))); }},
        {"a chunk whose filters were skipped but whose bytes are compressed", "is stored with",
         [&](const std::string& file) { replaceChunk(file, "x", 2, deflated(ramp(kChunk)), 0x1); }},
        {"a chunk dimension changed in the layout message", "index of chunks holds",
         [&](const std::string& file) {
             std::vector<char> bytes = readFileBytes(file);
             const std::size_t at = findChunkDimension(bytes);
             ASSERT_NE(at, std::string::npos);
             putLE32(bytes, at, kChunk + 1);
             writeFileBytes(file, bytes);
         }},
        {"a chunk moved onto another chunk's place in the index", "index of chunks holds",
         [&](const std::string& file) {
             std::vector<char> bytes = readFileBytes(file);
             const std::size_t at = findChunkKeyOffset(bytes, 1);
             ASSERT_NE(at, std::string::npos);
             std::uint64_t offset = 0;
             std::memcpy(&offset, &bytes[at], 8);
             ASSERT_EQ(offset, kChunk);
             offset = 3 * kChunk;
             std::memcpy(&bytes[at], &offset, 8);
             writeFileBytes(file, bytes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("short.rtdc");
        writeColumns(file, {{"x", values}, {"y", ramp(values.size(), 7.0)}});
        c.damage(file);
        if (HasFatalFailure())
            return;
        onBothWays(file, "x", [&](const std::vector<double>& column, const std::vector<std::string>& lines) {
            EXPECT_TRUE(column.empty());
            EXPECT_TRUE(mentions(lines, "Error reading feature 'x': ")) << (lines.empty() ? "" : lines.front());
            EXPECT_TRUE(mentions(lines, c.reason)) << (lines.empty() ? "" : lines.front());
        });
        // The sound column of the same file reads as written.
        onBothWays(file, "y", [&](const std::vector<double>& column, const std::vector<std::string>& lines) {
            EXPECT_EQ(column, ramp(values.size(), 7.0));
            EXPECT_FALSE(mentions(lines, "'y'"));
        });
    }
}

// An unfiltered column whose chunk is stored with fewer bytes than a chunk holds: the
// library reads on past it into whatever the file holds there.
TEST_F(RTDCReaderHostileStorageTest, AnUnfilteredChunkWithFewerBytesGivesNoValues)
{
    const std::string file = path("unfiltered.rtdc");
    {
        Hdf5Locker lock(hdf5Mutex());
        H5::H5File h5(file, H5F_ACC_TRUNC);
        const hsize_t n = 2 * kChunk;
        const hsize_t unlimited = H5S_UNLIMITED;
        H5::DSetCreatPropList create;
        create.setChunk(1, &kChunk);
        h5.createGroup("/events").createDataSet("x", H5::PredType::IEEE_F64LE, H5::DataSpace(1, &n, &unlimited), create);
    }
    const auto rawBytes = [](const std::vector<double>& values) {
        std::vector<std::uint8_t> bytes(values.size() * sizeof(double));
        std::memcpy(bytes.data(), values.data(), bytes.size());
        return bytes;
    };
    replaceChunk(file, "x", 0, rawBytes(ramp(kChunk - 1)));
    replaceChunk(file, "x", 1, rawBytes(ramp(kChunk)));
    onBothWays(file, "x", [&](const std::vector<double>& column, const std::vector<std::string>& lines) {
        EXPECT_TRUE(column.empty());
        EXPECT_TRUE(mentions(lines, "is stored with 39600 bytes where the chunk holds 39608 bytes"))
            << (lines.empty() ? "" : lines.front());
    });
}

// Regression guard for the filters only the library undoes: it reads a scale-offset or N-bit
// chunk by what the chunk's own header and the filter's parameters say, past the chunk's
// stored bytes when they are fewer. Such a chunk is refused before the library reads it.
TEST_F(RTDCReaderHostileStorageTest, ChunksShorterThanTheLibrarysFilterNeedsGiveNoValues)
{
    struct Case
    {
        const char* name;
        std::function<void(H5::DSetCreatPropList&)> filter;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"scale-offset", [](H5::DSetCreatPropList& p) { H5Pset_scaleoffset(p.getId(), H5Z_SO_INT, H5Z_SO_INT_MINBITS_DEFAULT); },
         "where the scale-offset filter needs"},
        {"N-bit", [](H5::DSetCreatPropList& p) { p.setNbit(); }, "where the N-bit filter needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("library-filter.rtdc");
        {
            Hdf5Locker lock(hdf5Mutex());
            H5::H5File h5(file, H5F_ACC_TRUNC);
            H5::Group events = h5.createGroup("/events");
            const hsize_t n = 3 * kChunk;
            H5::DSetCreatPropList create;
            create.setChunk(1, &kChunk);
            c.filter(create);
            // 20 bits of a 32-bit integer: what N-bit packs; scale-offset keeps what the
            // values' range needs.
            H5::IntType type(H5::PredType::STD_I32LE);
            type.setPrecision(20);
            std::vector<std::int32_t> values(n);
            for (hsize_t i = 0; i < n; ++i)
                values[i] = static_cast<std::int32_t>((i * 7919) % 500000);
            events.createDataSet("x", type, H5::DataSpace(1, &n), create).write(values.data(), H5::PredType::NATIVE_INT32);
            events.createDataSet("y", H5::PredType::IEEE_F64LE, H5::DataSpace(1, &n))
                .write(ramp(n).data(), H5::PredType::NATIVE_DOUBLE);
        }
        {
            // Chunk 2 cut to half its stored bytes.
            Hdf5Locker lock(hdf5Mutex());
            const hid_t h5 = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
            const hid_t set = H5Dopen2(h5, "/events/x", H5P_DEFAULT);
            const hsize_t offset = kChunk;
            hsize_t size = 0;
            ASSERT_GE(H5Dget_chunk_storage_size(set, &offset, &size), 0);
            std::vector<std::uint8_t> bytes(size);
            std::uint32_t mask = 0;
            ASSERT_GE(H5Dread_chunk(set, H5P_DEFAULT, &offset, &mask, bytes.data()), 0);
            bytes.resize(size / 2);
            ASSERT_GE(H5Dwrite_chunk(set, H5P_DEFAULT, mask, &offset, bytes.size(), bytes.data()), 0);
            H5Dclose(set);
            H5Fclose(h5);
        }
        onBothWays(file, "x", [&](const std::vector<double>& column, const std::vector<std::string>& lines) {
            EXPECT_TRUE(column.empty());
            EXPECT_TRUE(mentions(lines, "Error reading feature 'x': chunk 2 of 3 is stored with ")) << (lines.empty() ? "" : lines.front());
            EXPECT_TRUE(mentions(lines, c.reason)) << (lines.empty() ? "" : lines.front());
        });
        onBothWays(file, "y", [&](const std::vector<double>& column, const std::vector<std::string>& lines) {
            EXPECT_EQ(column, ramp(3 * kChunk));
            EXPECT_FALSE(mentions(lines, "'y'"));
        });
    }
}

// Where the library refuses a column and the decoder alone would take it, both ways of
// reading refuse it too (they used to differ: the preload showed it, a column read alone
// refused it).
TEST_F(RTDCReaderHostileStorageTest, FilterSettingsTheLibraryRefusesAreRefusedBothWays)
{
    struct Case
    {
        const char* name;
        const char* reason;
        std::function<void(std::vector<char>&, std::size_t filter)> damage;
    };
    const std::vector<Case> cases = {
        {"deflate level 10", "damaged level 10", [](std::vector<char>& b, std::size_t f) { b[f + 16] = 10; }},
        {"two deflate parameters", "2 parameters", [](std::vector<char>& b, std::size_t f) { b[f + 6] = 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("filters.rtdc");
        writeColumns(file, {{"x", ramp(kChunk + 10)}});
        std::vector<char> bytes = readFileBytes(file);
        const std::size_t filter = findDeflateFilter(bytes);
        ASSERT_NE(filter, std::string::npos);
        ASSERT_EQ(bytes[filter + 16], 6);
        c.damage(bytes, filter);
        writeFileBytes(file, bytes);
        {
            // What the library does with it.
            Hdf5Locker lock(hdf5Mutex());
            H5::H5File h5(file, H5F_ACC_RDONLY);
            std::vector<double> out(kChunk + 10);
            EXPECT_ANY_THROW(h5.openDataSet("/events/x").read(out.data(), H5::PredType::NATIVE_DOUBLE));
        }
        onBothWays(file, "x", [&](const std::vector<double>& column, const std::vector<std::string>& lines) {
            EXPECT_TRUE(column.empty());
            EXPECT_TRUE(mentions(lines, c.reason)) << (lines.empty() ? "" : lines.front());
        });
    }
}

// A damaged zlib header: the decoder's answer agrees with the library's inflater (zlib) for
// every header a chunk can carry; where both take a stream, they give the same bytes.
TEST_F(RTDCReaderHostileStorageTest, ZlibHeadersAreTakenExactlyAsTheLibrarysInflaterTakesThem)
{
    const std::vector<double> values = ramp(64);
    std::vector<std::uint8_t> stream = deflated(values);
    ChunkDecoder decoder;
    int disagreements = 0;
    for (unsigned header = 0; header < 65536; ++header) {
        stream[0] = static_cast<std::uint8_t>(header >> 8);
        stream[1] = static_cast<std::uint8_t>(header & 0xff);
        std::vector<double> zlibOut(values.size() + 1);
        uLongf zlibSize = static_cast<uLongf>(zlibOut.size() * sizeof(double));
        const bool zlibTakes = uncompress(reinterpret_cast<Bytef*>(zlibOut.data()), &zlibSize, stream.data(),
                                          static_cast<uLong>(stream.size()))
                                   == Z_OK
                               && zlibSize == values.size() * sizeof(double);
        StoredChunks column;
        column.values = values.size();
        column.chunkValues = values.size();
        column.pipeline = {{ChunkFilter::Deflate}};
        std::memcpy(column.reserveBytes(stream.size()), stream.data(), stream.size());
        column.chunks = {StoredChunk{stream.size()}};
        std::vector<double> out;
        std::string failure;
        const bool decoderTakes = decoder.decode(column, out, failure);
        if (zlibTakes != decoderTakes)
            ++disagreements;
        if (decoderTakes) {
            EXPECT_EQ(out, values);
        }
    }
    EXPECT_EQ(disagreements, 0);
}

// Regression: raw data stored in another file showed that file's bytes as measured values,
// and raw data in a FIFO blocked the caching thread for good while it held the HDF5 lock.
TEST_F(RTDCReaderHostileStorageTest, ValuesStoredInAnotherFileAreNeitherReadNorOpened)
{
    const std::string raw = path("private.bin");
    {
        std::ofstream out(raw, std::ios::binary);
        const std::vector<double> secret = ramp(1000, 42.0);
        out.write(reinterpret_cast<const char*>(secret.data()), static_cast<std::streamsize>(secret.size() * 8));
    }
    const std::string fifo = path("values.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& target : {raw, fifo}) {
        SCOPED_TRACE(target);
        const std::string file = path("external.rtdc");
        {
            Hdf5Locker lock(hdf5Mutex());
            H5::H5File h5(file, H5F_ACC_TRUNC);
            H5::Group events = h5.createGroup("/events");
            const hsize_t n = 1000;
            H5::DSetCreatPropList create;
            create.setExternal(target.c_str(), 0, n * 8);
            create.setFillTime(H5D_FILL_TIME_NEVER);
            events.createDataSet("x", H5::PredType::IEEE_F64LE, H5::DataSpace(1, &n), create);
            const std::vector<double> own = ramp(n);
            events.createDataSet("y", H5::PredType::IEEE_F64LE, H5::DataSpace(1, &n))
                .write(own.data(), H5::PredType::NATIVE_DOUBLE);
        }
        withoutHanging(
            [&] {
                onBothWays(file, "x", [&](const std::vector<double>& column, const std::vector<std::string>& lines) {
                    EXPECT_TRUE(column.empty());
                    EXPECT_TRUE(mentions(lines, "its values are stored in another file ('" + target + "')"))
                        << (lines.empty() ? "" : lines.front());
                });
                onBothWays(file, "y", [&](const std::vector<double>& column, const std::vector<std::string>&) {
                    EXPECT_EQ(column, ramp(1000));
                });
            },
            [&] { releaseFifoReader(fifo); });
    }
}

// Regression: a virtual dataset mapped onto another measurement showed that measurement's
// values as this one's.
TEST_F(RTDCReaderHostileStorageTest, AVirtualDatasetIsRefusedWithoutOpeningItsSources)
{
    const std::string other = path("other.rtdc");
    writeColumns(other, {{"deform", ramp(500, 0.5)}});
    const std::string fifo = path("source.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& source : {other, fifo}) {
        SCOPED_TRACE(source);
        const std::string file = path("virtual.rtdc");
        {
            Hdf5Locker lock(hdf5Mutex());
            H5::H5File h5(file, H5F_ACC_TRUNC);
            H5::Group events = h5.createGroup("/events");
            const hsize_t n = 500;
            H5::DataSpace space(1, &n);
            H5::DSetCreatPropList create;
            ASSERT_GE(H5Pset_virtual(create.getId(), space.getId(), source.c_str(), "/events/deform", space.getId()), 0);
            events.createDataSet("deform", H5::PredType::IEEE_F64LE, space, create);
        }
        withoutHanging(
            [&] {
                onBothWays(file, "deform", [&](const std::vector<double>& column, const std::vector<std::string>& lines) {
                    EXPECT_TRUE(column.empty());
                    EXPECT_TRUE(mentions(lines, "it is a virtual dataset")) << (lines.empty() ? "" : lines.front());
                });
            },
            [&] { releaseFifoReader(fifo); });
    }
}

// External links are never followed: a column linked into another file is not a feature, and
// a group /events linked elsewhere gives none (the file it names is not opened: a FIFO there
// would block for good).
TEST_F(RTDCReaderHostileStorageTest, LinksIntoOtherFilesAreNotFollowed)
{
    const std::string other = path("other.rtdc");
    writeColumns(other, {{"deform", ramp(500, 0.5)}});
    const std::string fifo = path("group.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string columnLink = path("column-link.rtdc");
    const std::string groupLink = path("group-link.rtdc");
    {
        Hdf5Locker lock(hdf5Mutex());
        {
            H5::H5File h5(columnLink, H5F_ACC_TRUNC);
            H5::Group events = h5.createGroup("/events");
            const hsize_t n = 500;
            const std::vector<double> own = ramp(n);
            events.createDataSet("area_um", H5::PredType::IEEE_F64LE, H5::DataSpace(1, &n))
                .write(own.data(), H5::PredType::NATIVE_DOUBLE);
            ASSERT_GE(H5Lcreate_external(other.c_str(), "/events/deform", events.getId(), "deform", H5P_DEFAULT,
                                         H5P_DEFAULT),
                      0);
        }
        {
            H5::H5File h5(groupLink, H5F_ACC_TRUNC);
            ASSERT_GE(H5Lcreate_external(fifo.c_str(), "/events", h5.getId(), "events", H5P_DEFAULT, H5P_DEFAULT), 0);
        }
    }
    withoutHanging(
        [&] {
            RTDCReader reader;
            ASSERT_TRUE(reader.open(columnLink));
            EXPECT_FALSE(reader.hasFeature("deform"));
            EXPECT_TRUE(reader.getFeature("deform").empty());
            EXPECT_EQ(reader.getFeature("area_um"), ramp(500));
            RTDCReader group;
            ASSERT_TRUE(group.open(groupLink));
            EXPECT_TRUE(group.featureNames().empty());
            EXPECT_EQ(group.eventCount(), 0u);
            // The check before opening refuses such a file with the reason.
            const std::vector<std::string> problems = group.checkStructure();
            ASSERT_FALSE(problems.empty());
            EXPECT_NE(problems.front().find("The group /events is not read: it is a link into another file ('" + fifo),
                      std::string::npos)
                << problems.front();
        },
        [&] { releaseFifoReader(fifo); });
    // No filter plugin is loaded from disk for a file either.
    unsigned state = 1;
    ASSERT_GE(H5PLget_loading_state(&state), 0);
    EXPECT_EQ(state, 0u);
}

// Writes /events/deform (and /events/trace/fl1_raw when `traces`), then lets `links` add
// links with the C API to the open file.
void writeWithLinks(const std::string& path, bool traces, const std::function<void(hid_t file)>& links)
{
    Hdf5Locker lock(hdf5Mutex());
    H5::H5File h5(path, H5F_ACC_TRUNC);
    H5::Group events = h5.createGroup("/events");
    const hsize_t n = 5;
    const std::vector<double> values = ramp(n);
    events.createDataSet("deform", H5::PredType::IEEE_F64LE, H5::DataSpace(1, &n))
        .write(values.data(), H5::PredType::NATIVE_DOUBLE);
    if (traces) {
        H5::Group trace = events.createGroup("trace");
        const hsize_t dims[2] = {n, 4};
        const std::vector<std::int16_t> samples(n * 4, 7);
        trace.createDataSet("fl2_raw", H5::PredType::STD_I16LE, H5::DataSpace(2, dims))
            .write(samples.data(), H5::PredType::NATIVE_INT16);
    }
    links(h5.getId());
}

// Catches refusals that gave the wrong reason or none: a FIFO given as the file blocked the
// open (in the probe: "the HDF5 library hang" after 5 s), a socket read as an empty file, a
// loop of symbolic links read as "does not exist", and a member of /events or
// /events/trace that is a soft link in a loop, to nothing, or through a link into another
// file was dropped without a word (the probe found the file sound).
TEST_F(RTDCReaderHostileStorageTest, WhatIsNoMeasurementOrLeadsNowhereIsRefusedWithItsReason)
{
    const std::string other = path("other.rtdc");
    writeColumns(other, {{"deform", ramp(5, 0.5)}});
    const std::string fifo = path("pipe.rtdc");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = path("socket.rtdc");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::symlink(path("loop-b.rtdc").c_str(), path("loop-a.rtdc").c_str()), 0);
    ASSERT_EQ(::symlink(path("loop-a.rtdc").c_str(), path("loop-b.rtdc").c_str()), 0);
    ASSERT_EQ(::mkdir(path("folder.rtdc").c_str(), 0700), 0);
    const auto soft = [](hid_t file, const char* target, const char* link) {
        ASSERT_GE(H5Lcreate_soft(target, file, link, H5P_DEFAULT, H5P_DEFAULT), 0);
    };
    // A soft link to a dataset of the file is a name for it, and a column like any other.
    writeWithLinks(path("soft-loop.rtdc"), false, [&](hid_t file) {
        soft(file, "/events/deform", "/events/area_um");
        H5Gclose(H5Gcreate2(file, "/loops", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        soft(file, "/loops/back", "/events/bright_avg");
        soft(file, "/events/bright_avg", "/loops/back");
    });
    writeWithLinks(path("soft-external.rtdc"), false, [&](hid_t file) {
        soft(file, "/events/deform", "/events/area_um");
        ASSERT_GE(H5Lcreate_external(other.c_str(), "/events", file, "/elsewhere", H5P_DEFAULT, H5P_DEFAULT), 0);
        soft(file, "/elsewhere/deform", "/events/bright_avg");
    });
    writeWithLinks(path("soft-nowhere.rtdc"), false, [&](hid_t file) {
        soft(file, "/events/deform", "/events/area_um");
        soft(file, "missing/deform", "/events/bright_avg");
    });
    writeWithLinks(path("trace-loop.rtdc"), true, [&](hid_t file) {
        soft(file, "/events/deform", "/events/area_um");
        soft(file, "fl1_raw", "/events/trace/fl1_raw");
    });
    struct Case
    {
        const char* file;
        bool opens;
        std::string reason;
    };
    const std::string inLoop = "it is a soft link to '/loops/back', which leads in a loop";
    const std::string intoOther =
        "it is a soft link to '/elsewhere/deform', which leads into another file ('" + other + "', object '/events')";
    const std::string toNothing = "it is a soft link to 'missing/deform', which does not exist";
    const std::string traceLoop = "it is a soft link to 'fl1_raw', which leads in a loop";
    const Case cases[] = {
        {"pipe.rtdc", false, "It is a named pipe (FIFO), not a measurement file."},
        {"socket.rtdc", false, "It is a socket, not a measurement file."},
        {"loop-a.rtdc", false, "Its path leads through symbolic links in a loop, so there is no file to open."},
        {"missing.rtdc", false, "The file does not exist."},
        {"folder.rtdc", false, "It is a folder, not a measurement file."},
        {"soft-loop.rtdc", true, "The entry '/events/bright_avg' is not read: " + inLoop + "."},
        // Kept in another file, as a direct link into one: named, but no damage.
        {"soft-external.rtdc", true, "The entry '/events/bright_avg' is not read: " + intoOther + "."},
        {"soft-nowhere.rtdc", true, "The entry '/events/bright_avg' is not read: " + toNothing + "."},
        {"trace-loop.rtdc", true, "The entry '/events/trace/fl1_raw' is not read: " + traceLoop + "."},
    };
    withoutHanging(
        [&] {
            for (const Case& c : cases) {
                SCOPED_TRACE(c.file);
                const std::string file = path(c.file);
                const bool elsewhere = std::string(c.file) == "soft-external.rtdc";
                RTDCReader reader;
                bool opened = false;
                const std::vector<std::string> lines = readerMessagesOf([&] { opened = reader.open(file); });
                ASSERT_EQ(opened, c.opens);
                if (!c.opens) {
                    EXPECT_EQ(reader.openError(), c.reason);
                } else {
                    // The member is named with its file where the lines go (the log), the
                    // soft link to a dataset is listed, and the file is refused by the check.
                    const std::string entry = c.reason.substr(10, c.reason.find(" is not read") - 10);
                    EXPECT_TRUE(mentions(lines, "Warning: " + file + ": " + entry + " is not read: "))
                        << (lines.empty() ? "" : lines.front());
                    EXPECT_EQ(reader.featureNames(), (std::vector<std::string>{"area_um", "deform"}));
                    EXPECT_EQ(reader.getFeature("area_um"), ramp(5));
                    EXPECT_EQ(reader.eventCount(), 5u);
                    if (elsewhere) {
                        EXPECT_TRUE(reader.checkStructure().empty());
                        continue;
                    }
                    EXPECT_EQ(reader.checkStructure(), std::vector<std::string>{c.reason});
                }
                const ProbeFindings findings = probeMeasurement(file);
                EXPECT_FALSE(findings.usable);
                EXPECT_EQ(findings.reason, c.reason);
            }
        },
        [&] {
            // Without the refusal, each open of the FIFO waits for a writer: let every one
            // through until the body has failed.
            for (int i = 0; i < 100; ++i) {
                releaseFifoReader(fifo);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    ::close(socketFd);
}

// Opening a file walks every member of /events and its traces: a virtual dataset whose
// mapping is unlimited opens its sources as soon as its extent is asked for, and image,
// mask or trace data stored in a FIFO would block the first event's display for good.
TEST_F(RTDCReaderHostileStorageTest, FramesTracesAndListingsNeverOpenAnotherFile)
{
    const std::string fifo = path("elsewhere.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string file = path("frames.rtdc");
    {
        Hdf5Locker lock(hdf5Mutex());
        H5::H5File h5(file, H5F_ACC_TRUNC);
        H5::Group events = h5.createGroup("/events");
        // Sorts first, so it also gives the event count.
        const hsize_t n = 4;
        const hsize_t unlimited = H5S_UNLIMITED;
        H5::DataSpace virtualSpace(1, &n, &unlimited);
        const hsize_t start = 0;
        const hsize_t stride = 1;
        const hsize_t count = H5S_UNLIMITED;
        const hsize_t block = 1;
        virtualSpace.selectHyperslab(H5S_SELECT_SET, &count, &start, &stride, &block);
        H5::DSetCreatPropList mapped;
        ASSERT_GE(H5Pset_virtual(mapped.getId(), virtualSpace.getId(), fifo.c_str(), "/x", virtualSpace.getId()), 0);
        events.createDataSet("aaa", H5::PredType::IEEE_F64LE, virtualSpace, mapped);
        const std::vector<double> own = ramp(n);
        events.createDataSet("area_um", H5::PredType::IEEE_F64LE, H5::DataSpace(1, &n))
            .write(own.data(), H5::PredType::NATIVE_DOUBLE);
        const hsize_t frames[3] = {n, 3, 5};
        H5::DSetCreatPropList external;
        external.setExternal(fifo.c_str(), 0, n * 15);
        external.setFillTime(H5D_FILL_TIME_NEVER);
        events.createDataSet("image", H5::PredType::STD_U8LE, H5::DataSpace(3, frames), external);
        H5::Group traces = events.createGroup("trace");
        const hsize_t traceDims[2] = {n, 8};
        H5::DSetCreatPropList externalTrace;
        externalTrace.setExternal(fifo.c_str(), 0, n * 16);
        externalTrace.setFillTime(H5D_FILL_TIME_NEVER);
        traces.createDataSet("fl1_raw", H5::PredType::STD_I16LE, H5::DataSpace(2, traceDims), externalTrace);
    }
    withoutHanging(
        [&] {
            RTDCReader reader;
            std::vector<std::string> lines = readerMessagesOf([&] { ASSERT_TRUE(reader.open(file)); });
            EXPECT_EQ(reader.eventCount(), 4u);
            EXPECT_TRUE(reader.hasImage());
            lines = readerMessagesOf([&] {
                reader.checkStructure();
                int width = 0;
                int height = 0;
                EXPECT_TRUE(reader.readImage(0, width, height).empty());
                EXPECT_TRUE(reader.getTrace("fl1_raw", 0).empty());
                EXPECT_TRUE(reader.getFeature("aaa").empty());
                EXPECT_EQ(reader.getFeature("area_um"), ramp(4));
            });
            EXPECT_TRUE(mentions(lines, "Error reading image at index 0: its values are stored in another file"));
            EXPECT_TRUE(mentions(lines, "Error reading trace 'fl1_raw' at index 0: its values are stored in another file"));
            EXPECT_TRUE(mentions(lines, "Error reading feature 'aaa': it is a virtual dataset"));
        },
        [&] { releaseFifoReader(fifo); });
}

// The zlib stream of raw bytes.
std::vector<std::uint8_t> deflatedBytes(const std::vector<std::uint8_t>& bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> out(size);
    compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 6);
    out.resize(size);
    return out;
}

void replaceChunkAt(const std::string& path, const std::string& dataset, const std::vector<hsize_t>& offset,
                    const std::vector<std::uint8_t>& bytes)
{
    Hdf5Locker lock(hdf5Mutex());
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    const hid_t set = H5Dopen2(file, dataset.c_str(), H5P_DEFAULT);
    ASSERT_GE(H5Dwrite_chunk(set, H5P_DEFAULT, 0, offset.data(), bytes.size(), bytes.data()), 0);
    H5Dclose(set);
    H5Fclose(file);
}

// Regression: an image, mask or trace chunk that inflates short was copied whole out of the
// smaller buffer, and the bytes past it were shown as pixels and samples.
TEST_F(RTDCReaderHostileStorageTest, FramesAndTracesWithShortChunksGiveNothing)
{
    const std::string file = path("short-frames.rtdc");
    {
        RtdcFixture fixture(file);
        fixture.addColumn<double>("deform", ramp(6));
        std::vector<std::uint8_t> pixels(6 * 4 * 5);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(i);
        fixture.addFrames("image", pixels, 6, 4, 5);
        std::vector<std::int16_t> samples(6 * 8);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(100 + i);
        fixture.addTrace<std::int16_t>("fl1_raw", samples, 6, 8);
    }
    // Frame 2 gives 19 of its 20 pixels; rows 2 and 3 of the trace 30 of their 32 bytes.
    replaceChunkAt(file, "/events/image", {2, 0, 0}, deflatedBytes(std::vector<std::uint8_t>(19, 7)));
    replaceChunkAt(file, "/events/trace/fl1_raw", {2, 0}, deflatedBytes(std::vector<std::uint8_t>(30, 9)));
    RTDCReader reader;
    ASSERT_TRUE(reader.open(file));
    int width = 0;
    int height = 0;
    std::vector<std::string> lines = readerMessagesOf([&] {
        EXPECT_TRUE(reader.readImage(2, width, height).empty());
        EXPECT_TRUE(reader.readImages(0, 4, width, height).empty());
        EXPECT_TRUE(reader.getTrace("fl1_raw", 3).empty());
    });
    EXPECT_TRUE(mentions(lines, "Error reading image at index 2: the chunk at row 2 inflates to 19 bytes where the chunk holds 20 bytes"))
        << (lines.empty() ? "" : lines.front());
    EXPECT_TRUE(mentions(lines, "Error reading trace 'fl1_raw' at index 3: the chunk at row 2 inflates to 30 bytes"));
    // The sound neighbours read as written.
    const std::vector<std::uint8_t> frame = reader.readImage(1, width, height);
    ASSERT_EQ(frame.size(), 20u);
    EXPECT_EQ(frame[0], 20);
    const std::vector<float> trace = reader.getTrace("fl1_raw", 4);
    ASSERT_EQ(trace.size(), 8u);
    EXPECT_EQ(trace[0], 132.0f);
}

// The peak resident memory of this process since the last reset, where the system tells.
long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

bool resetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

// Regression: the decoder's scratch was sized in doubles for any stored type and kept per
// thread, so a legal 0.5 MB file of 1-byte columns of 1,000 values, each in one chunk of 60
// million values, took the preload to 7.5 GB.
TEST_F(RTDCReaderHostileStorageTest, ChunksFarLargerThanTheirColumnCostLittleMemory)
{
    const std::string file = path("large-chunks.rtdc");
    constexpr hsize_t chunk = 60'000'000;
    constexpr int columns = 4;
    std::vector<std::vector<std::uint8_t>> written;
    {
        Hdf5Locker lock(hdf5Mutex());
        H5::H5File h5(file, H5F_ACC_TRUNC);
        H5::Group events = h5.createGroup("/events");
        for (int c = 0; c < columns; ++c) {
            const hsize_t n = 1000;
            const hsize_t unlimited = H5S_UNLIMITED;
            H5::DSetCreatPropList create;
            create.setChunk(1, &chunk);
            if (c % 2)
                create.setShuffle();
            create.setDeflate(6);
            std::vector<std::uint8_t> values(n);
            for (hsize_t i = 0; i < n; ++i)
                values[i] = static_cast<std::uint8_t>((i * 7 + static_cast<hsize_t>(c)) & 0xff);
            events.createDataSet("c" + std::to_string(c), H5::PredType::STD_U8LE, H5::DataSpace(1, &n, &unlimited),
                                 create)
                .write(values.data(), H5::PredType::NATIVE_UINT8);
            written.push_back(values);
        }
    }
    const bool measured = resetPeakResident();
    const long before = peakResidentKiB();
    RTDCReader reader;
    ASSERT_TRUE(reader.open(file));
    const auto lines = readerMessagesOf([&] { reader.preloadAllFeatures(); });
    EXPECT_TRUE(lines.empty()) << (lines.empty() ? "" : lines.front());
    for (int c = 0; c < columns; ++c) {
        const std::vector<double>& column = reader.getFeature("c" + std::to_string(c));
        ASSERT_EQ(column.size(), 1000u);
        for (std::size_t i = 0; i < column.size(); ++i)
            ASSERT_EQ(column[i], written[static_cast<std::size_t>(c)][i]) << c << " " << i;
    }
    if (measured && before > 0) {
        const long grown = peakResidentKiB() - before;
        EXPECT_LT(grown, 128 * 1024) << "KiB more at the peak";
    }
}

// Clear Session and closing the window stop a running preload between chunks instead of
// waiting for it.
TEST_F(RTDCReaderHostileStorageTest, APreloadStopsBetweenColumnsWhenAsked)
{
    const std::string file = path("stop.rtdc");
    std::vector<ColumnSpec> specs;
    for (int c = 0; c < 6; ++c)
        specs.push_back({"c" + std::to_string(c), ramp(3 * kChunk, c)});
    writeColumns(file, specs);
    for (const int limit : {1, 0}) {
        setWorkerThreadLimit(limit);
        RTDCReader reader;
        ASSERT_TRUE(reader.open(file));
        std::atomic<bool> stop{false};
        std::size_t calls = 0;
        const bool complete = reader.preloadAllFeatures(
            [&](std::size_t, std::size_t) {
                ++calls;
                stop = true;
            },
            &stop);
        EXPECT_FALSE(complete);
        EXPECT_LT(calls, 6u);
        // What was not cached is read on demand, as ever.
        EXPECT_EQ(reader.getFeature("c5"), ramp(3 * kChunk, 5));
    }
    setWorkerThreadLimit(0);
}

// One column of the table below: a resizable dataset of `extent` values of which only the
// chunks listed were written (value i % 251 at event i); the others read as the fill value 9.
struct LongColumn
{
    std::string name;
    hsize_t extent = 0;
    hsize_t chunk = 1000;
    std::vector<hsize_t> writtenChunks{0};
    // Fixed-size contiguous storage, every value written (read by the library).
    bool contiguous = false;
    // Stored as big-endian 16-bit integers, which the decoder hands to the library to convert.
    bool bigEndian = false;
    // A partial chunk at the dataset's end is stored without its filters.
    bool edgeChunkUnfiltered = false;
};

constexpr std::uint8_t kFill = 9;

// `padding` bytes in a dataset outside /events make the file as large as a real measurement
// whose extents a flip could turn into billions without looking larger than the file.
void writeLongColumns(const std::string& path, const std::vector<LongColumn>& columns, hsize_t padding)
{
    Hdf5Locker lock(hdf5Mutex());
    H5::H5File file(path, H5F_ACC_TRUNC);
    H5::Group events = file.createGroup("/events");
    for (const LongColumn& c : columns) {
        const H5::PredType& type = c.bigEndian ? H5::PredType::STD_U16BE : H5::PredType::STD_U8LE;
        H5::DSetCreatPropList create;
        const std::uint16_t fill = kFill;
        create.setFillValue(H5::PredType::NATIVE_UINT16, &fill);
        const hsize_t unlimited = H5S_UNLIMITED;
        H5::DataSet set;
        if (c.contiguous) {
            set = events.createDataSet(c.name, type, H5::DataSpace(1, &c.extent), create);
        } else {
            create.setChunk(1, &c.chunk);
            create.setDeflate(6);
            if (c.edgeChunkUnfiltered)
                H5Pset_chunk_opts(create.getId(), H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS);
            set = events.createDataSet(c.name, type, H5::DataSpace(1, &c.extent, &unlimited), create);
        }
        const std::vector<hsize_t> chunks = c.contiguous ? std::vector<hsize_t>{0} : c.writtenChunks;
        const hsize_t length = c.contiguous ? c.extent : c.chunk;
        for (const hsize_t k : chunks) {
            const hsize_t start = k * length;
            // The last chunk reaches past the end.
            const hsize_t count = std::min(length, c.extent - start);
            std::vector<std::uint16_t> values(count);
            for (hsize_t i = 0; i < count; ++i)
                values[i] = static_cast<std::uint16_t>((start + i) % 251);
            H5::DataSpace part = set.getSpace();
            part.selectHyperslab(H5S_SELECT_SET, &count, &start);
            set.write(values.data(), H5::PredType::NATIVE_UINT16, H5::DataSpace(1, &count), part);
        }
    }
    if (padding > 0) {
        const std::vector<std::uint8_t> bytes(padding, 1);
        file.createDataSet("/padding", H5::PredType::STD_U8LE, H5::DataSpace(1, &padding))
            .write(bytes.data(), H5::PredType::NATIVE_UINT8);
    }
}

// What a column gives for `events` events: its written values, not-a-number in its holes
// (never the fill value).
std::vector<double> expectedValues(const LongColumn& c, hsize_t events)
{
    std::vector<double> values(static_cast<std::size_t>(std::min(c.extent, events)),
                               std::numeric_limits<double>::quiet_NaN());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const bool written = c.contiguous
                             || std::find(c.writtenChunks.begin(), c.writtenChunks.end(), i / c.chunk)
                                    != c.writtenChunks.end();
        if (written)
            values[i] = static_cast<double>(i % 251);
    }
    return values;
}

// Regression: a column was read and cached at its stored length. A legal 0.5 MB file whose
// column was resized to 300 million values and left unwritten took 2.4 GB to show 1,000
// events, and a flipped extent of 3.9 billion values made the window report that the memory
// ran out instead of a damaged file. A column is read no further than the measurement's
// events, on both ways of reading, and caching counts only that; a length no measurement can
// have is refused as damage of the column it belongs to, by the check before opening too.
TEST_F(RTDCReaderHostileStorageTest, ColumnsAreReadNoFurtherThanTheEventsAndImpossibleLengthsAreRefused)
{
    const LongColumn events1000{"a", 1000};
    const hsize_t flipped = 3'900'000'000;
    struct Case
    {
        const char* file;
        std::vector<LongColumn> columns;
        hsize_t padding;
        hsize_t events;
        // Columns refused as damaged (the others give expectedValues).
        std::vector<std::string> refused;
    };
    const std::vector<Case> cases = {
        // Eight 1-byte columns of 1,000 values, one resized to 20 million and left unwritten.
        {"resized.rtdc",
         {events1000, {"b", 1000}, {"c", 1000}, {"d", 20'000'000}, {"e", 1000}, {"f", 1000}, {"g", 1000}, {"h", 1000}},
         0, 1000, {}},
        // Longer columns written past the events: chunked, contiguous, in a type the library
        // converts, and with the dataset's partial last chunk unfiltered (the last chunk read
        // ends past the events but not past the dataset: it is filtered).
        {"written-past.rtdc",
         {events1000,
          {"b", 2500, 1000, {0, 1, 2}},
          {"c", 1800, 0, {}, true},
          {"d", 1500, 500, {0, 1, 2}, false, true},
          {"e", 1400, 300, {0, 1, 2, 3, 4}, false, false, true}},
         0, 1000, {}},
        // Holes inside the events (read as the fill value), chunks written past them.
        {"holes.rtdc", {events1000, {"b", 2000, 100, {0, 1, 2, 3, 6, 7, 8, 9, 15, 16, 17, 18, 19}}}, 0, 1000, {}},
        // A flipped extent in a column of a file large enough not to give it away by its size.
        {"flipped.rtdc", {events1000, {"b", 1000}, {"z", flipped}}, 4'000'000, 1000, {"z"}},
        // ... and in the column whose name sorts first: the count comes from the column that
        // can hold it, so nothing of the measurement is sized by the flip (the structure
        // check names it).
        {"flipped-first.rtdc", {{"a", flipped}, {"b", 1000}}, 4'000'000, 1000, {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = path(c.file);
        writeLongColumns(file, c.columns, c.padding);
        RTDCReader reader;
        ASSERT_TRUE(reader.open(file));
        EXPECT_EQ(reader.eventCount(), c.events);

        std::uint64_t values = 0;
        for (const LongColumn& column : c.columns) {
            SCOPED_TRACE(column.name);
            const bool damaged = std::find(c.refused.begin(), c.refused.end(), column.name) != c.refused.end();
            const std::vector<double> expected = damaged ? std::vector<double>() : expectedValues(column, c.events);
            values += expected.size();
            const bool holes = std::any_of(expected.begin(), expected.end(), [](double v) { return std::isnan(v); });
            onBothWays(file, column.name, [&](const std::vector<double>& got, const std::vector<std::string>& lines) {
                ASSERT_EQ(got.size(), expected.size());
                for (std::size_t i = 0; i < got.size(); ++i) {
                    if (std::isnan(expected[i]))
                        ASSERT_TRUE(std::isnan(got[i])) << "value " << i << " reads " << got[i];
                    else
                        ASSERT_EQ(got[i], expected[i]) << "value " << i;
                }
                if (holes) {
                    EXPECT_TRUE(mentions(lines, "Warning: feature '" + column.name + "': the values of events 400 to "
                                                    "599 were never written; shown as not-a-number"))
                        << (lines.empty() ? "" : lines.front());
                } else if (damaged) {
                    EXPECT_TRUE(mentions(lines, "Error reading feature '" + column.name + "': it claims "
                                                    + std::to_string(flipped) + " values, more than the 2147483647 "
                                                    + "events any measurement can hold"))
                        << (lines.empty() ? "" : lines.front());
                } else {
                    // (The preload reports the damaged column of the file on the way.)
                    EXPECT_FALSE(mentions(lines, "'" + column.name + "'"));
                }
            });
        }
        // What the memory check before caching counts: the values caching will read.
        const RTDCReader::CachingCost cost = reader.preloadCost();
        EXPECT_EQ(cost.columns, c.columns.size());
        EXPECT_EQ(cost.values, values);
        EXPECT_EQ(cost.cachedBytes, 8 * values);

        const std::vector<std::string> problems = reader.checkStructure();
        std::vector<std::string> expectedProblems;
        for (const std::string& name : c.refused)
            expectedProblems.push_back("The feature '" + name + "' is damaged (it claims " + std::to_string(flipped)
                                       + " values, more than the 2147483647 events any measurement can hold).");
        EXPECT_EQ(problems, expectedProblems);
        const ProbeFindings findings = probeMeasurement(file);
        EXPECT_EQ(findings.usable, c.refused.empty());
        if (!c.refused.empty()) {
            // Each problem by its sentence.
            ASSERT_LE(expectedProblems.size(), 2u);
            EXPECT_EQ(findings.reason, expectedProblems.size() == 1
                                           ? expectedProblems.front()
                                           : expectedProblems.front() + " " + expectedProblems.back());
        }
    }
}

// The same for stacks of frames and traces: a flipped number of rows is damage of the stack
// (and the check before opening refuses the file), a row is still read from a sound one.
TEST_F(RTDCReaderHostileStorageTest, FrameAndTraceStacksOfImpossibleLengthAreRefused)
{
    const hsize_t flipped = 3'900'000'000;
    const std::string file = path("flipped-stacks.rtdc");
    {
        Hdf5Locker lock(hdf5Mutex());
        H5::H5File h5(file, H5F_ACC_TRUNC);
        H5::Group events = h5.createGroup("/events");
        const std::vector<double> area{1, 2, 3, 4};
        const hsize_t four = 4;
        events.createDataSet("area_um", H5::PredType::IEEE_F64LE, H5::DataSpace(1, &four))
            .write(area.data(), H5::PredType::NATIVE_DOUBLE);
        const hsize_t unlimited[3] = {H5S_UNLIMITED, H5S_UNLIMITED, H5S_UNLIMITED};
        const std::vector<std::uint8_t> pixels(4 * 2 * 3, 7);
        const hsize_t frames[3] = {flipped, 2, 3};
        const hsize_t frameChunk[3] = {1, 2, 3};
        const hsize_t written[3] = {4, 2, 3};
        const hsize_t origin[3] = {0, 0, 0};
        H5::DSetCreatPropList frameCreate;
        frameCreate.setChunk(3, frameChunk);
        H5::DataSet image = events.createDataSet("image", H5::PredType::STD_U8LE, H5::DataSpace(3, frames, unlimited),
                                                 frameCreate);
        H5::DataSpace part = image.getSpace();
        part.selectHyperslab(H5S_SELECT_SET, written, origin);
        image.write(pixels.data(), H5::PredType::NATIVE_UINT8, H5::DataSpace(3, written), part);
        H5::Group traces = events.createGroup("trace");
        const hsize_t rows[2] = {flipped, 8};
        const hsize_t traceChunk[2] = {1, 8};
        const hsize_t traceWritten[2] = {4, 8};
        H5::DSetCreatPropList traceCreate;
        traceCreate.setChunk(2, traceChunk);
        H5::DataSet trace = traces.createDataSet("fl1_raw", H5::PredType::STD_I16LE, H5::DataSpace(2, rows, unlimited),
                                                 traceCreate);
        const std::vector<std::int16_t> samples(4 * 8, 5);
        H5::DataSpace tracePart = trace.getSpace();
        tracePart.selectHyperslab(H5S_SELECT_SET, traceWritten, origin);
        trace.write(samples.data(), H5::PredType::NATIVE_INT16, H5::DataSpace(2, traceWritten), tracePart);
        const std::vector<std::uint8_t> padding(4'000'000, 1);
        const hsize_t paddingSize = padding.size();
        h5.createDataSet("/padding", H5::PredType::STD_U8LE, H5::DataSpace(1, &paddingSize))
            .write(padding.data(), H5::PredType::NATIVE_UINT8);
    }
    const std::string reason = "it claims " + std::to_string(flipped)
                               + " values, more than the 2147483647 events any measurement can hold";
    RTDCReader reader;
    ASSERT_TRUE(reader.open(file));
    int width = 0;
    int height = 0;
    std::vector<std::string> lines = readerMessagesOf([&] { EXPECT_TRUE(reader.readImage(0, width, height).empty()); });
    EXPECT_EQ(lines, std::vector<std::string>{"Error reading image at index 0: " + reason});
    lines = readerMessagesOf([&] { EXPECT_TRUE(reader.getTrace("fl1_raw", 0).empty()); });
    EXPECT_EQ(lines, std::vector<std::string>{"Error reading trace 'fl1_raw' at index 0: " + reason});
    const std::vector<std::string> problems = reader.checkStructure();
    EXPECT_EQ(problems, (std::vector<std::string>{"The image stack is damaged (" + reason + ").",
                                                  "The trace 'fl1_raw' is damaged (" + reason + ")."}));
    EXPECT_FALSE(probeMeasurement(file).usable);
}

// One dataset of the files below: made at `made` rows (every value written, value i % 251 at
// element i), its maximum `maxDims` (H5S_UNLIMITED where it may grow), then resized to
// `dims` (legal: within the maximum; the added rows are never written).
struct StoredSet
{
    std::string path;
    std::vector<hsize_t> made;
    std::vector<hsize_t> maxDims;
    std::vector<hsize_t> dims;
    hid_t type = H5T_STD_U8LE;
};

constexpr hsize_t kEvents = 1013;
constexpr hsize_t kUnlimited = H5S_UNLIMITED;

void writeStoredSets(const std::string& path, const std::vector<StoredSet>& sets)
{
    Hdf5Locker lock(hdf5Mutex());
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    for (const char* group : {"/events", "/events/trace"})
        H5Gclose(H5Gcreate2(file, group, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    for (const StoredSet& set : sets) {
        const int rank = static_cast<int>(set.made.size());
        const hid_t space = H5Screate_simple(rank, set.made.data(), set.maxDims.data());
        const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
        // One row of frames and traces per chunk, a whole column in one.
        std::vector<hsize_t> chunk = set.made;
        if (rank > 1)
            chunk[0] = 1;
        H5Pset_chunk(create, rank, chunk.data());
        H5Pset_deflate(create, 4);
        const hid_t data = H5Dcreate2(file, set.path.c_str(), set.type, space, H5P_DEFAULT, create, H5P_DEFAULT);
        hsize_t elements = 1;
        for (const hsize_t d : set.made)
            elements *= d;
        std::vector<std::uint16_t> values(elements);
        for (hsize_t i = 0; i < elements; ++i)
            values[i] = static_cast<std::uint16_t>(i % 251);
        H5Dwrite(data, H5T_NATIVE_UINT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
        if (set.dims != set.made) {
            EXPECT_GE(H5Dset_extent(data, set.dims.data()), 0) << set.path;
        }
        H5Dclose(data);
        H5Pclose(create);
        H5Sclose(space);
    }
    H5Fclose(file);
}

// Overwrites the one place where the file stores an extent as `from` (dimensions, then the
// maximum, each a little-endian 64-bit number, as in the dataspace message) with `to`: damage
// the library cannot be made to write.
void patchExtent(const std::string& path, const std::vector<std::uint64_t>& from, const std::vector<std::uint64_t>& to)
{
    std::vector<char> bytes = readFileBytes(path);
    std::vector<char> pattern(from.size() * 8);
    std::memcpy(pattern.data(), from.data(), pattern.size());
    std::size_t found = std::string::npos;
    int places = 0;
    for (std::size_t i = 0; i + pattern.size() <= bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], pattern.data(), pattern.size()) == 0) {
            found = i;
            ++places;
        }
    }
    ASSERT_EQ(places, 1);
    std::memcpy(&bytes[found], to.data(), to.size() * 8);
    writeFileBytes(path, bytes);
}

// Regression: the event count was the stored length of the column whose name sorts first,
// believed up to two billion values and 1,100 times the file size. A damaged extent of that
// column (beyond its dataset's own maximum) made a measurement of 1,013 events one of 1.39
// billion that the check before opening passed; a legal column resized past the events made
// the count its length when it came first and refused the whole file when it came later; and
// a trace claiming millions of samples per event (its maximum 177) was read at that length.
// The count is what the datasets agree on, a legal long column is read up to it in any
// place, and every extent beyond its maximum, or a fixed column every other dataset
// contradicts, is damage named with its dataset before anything is sized by it.
TEST_F(RTDCReaderHostileStorageTest, LengthsAreBelievedOnlyWhereTheFileCanBearThem)
{
    const std::vector<hsize_t> column{kEvents};
    const std::vector<hsize_t> growing{kUnlimited};
    const StoredSet b{"/events/b", column, growing, column};
    const StoredSet c{"/events/c", column, growing, column};
    const StoredSet image{"/events/image", {kEvents, 4, 5}, {kUnlimited, kUnlimited, kUnlimited}, {kEvents, 4, 5}};
    const StoredSet fixedTrace{"/events/trace/fl1_raw", {kEvents, 177}, {kEvents, 177}, {kEvents, 177}, H5T_STD_I16LE};
    const StoredSet soundTrace{"/events/trace/fl2_raw", {kEvents, 177}, {kUnlimited, 177}, {kEvents, 177},
                               H5T_STD_I16LE};
    const StoredSet fixedA{"/events/a", column, column, column};
    const StoredSet longA{"/events/a", column, growing, {300'000'000}};
    const StoredSet longZ{"/events/z", column, growing, {300'000'000}};
    const std::uint64_t unlimited = kUnlimited;

    struct Case
    {
        const char* file;
        std::vector<StoredSet> sets;
        // Dimensions and maxima as stored, and as the damage leaves them; none: legal.
        std::vector<std::uint64_t> extent;
        std::vector<std::uint64_t> damaged;
        // The dataset refused and why; empty: nothing is.
        std::string refused;
        std::string reason;
        std::uint64_t traceLength;
    };
    const std::string beyond = "it claims 1392528928 values, more than the 1013 its dataset declares as its largest";
    const std::vector<Case> cases = {
        {"later-long-legal.rtdc", {fixedA, b, c, longZ}, {}, {}, "", "", 0},
        {"first-long-legal.rtdc", {longA, b, c}, {}, {}, "", "", 0},
        {"first-beyond-maximum.rtdc", {fixedA, b, c, image}, {kEvents, kEvents}, {1392528928, kEvents}, "a", beyond, 0},
        // Both numbers damaged alike: only the other datasets tell.
        {"contradicted.rtdc", {fixedA, b, c, image}, {kEvents, kEvents}, {2'000'000, 2'000'000}, "a",
         "it claims 2000000 values where every other dataset of /events holds 1013", 0},
        {"trace-samples-beyond.rtdc", {fixedA, b, fixedTrace, soundTrace}, {kEvents, 177, kEvents, 177},
         {kEvents, 2'000'000, kEvents, 177}, "fl1_raw",
         "it claims 2000000 samples per event, more than the 177 its dataset declares as its largest", 177},
        {"trace-events-beyond.rtdc", {fixedA, b, fixedTrace, soundTrace}, {kEvents, 177, kEvents, 177},
         {5000, 177, kEvents, 177}, "fl1_raw", "it claims 5000 events, more than the 1013 its dataset declares as its largest",
         177},
        {"image-rows-beyond.rtdc", {b, c, image}, {kEvents, 4, 5, unlimited, unlimited, unlimited},
         {kEvents, 4'000'000, 5, kEvents, 4, 5}, "image",
         "it claims 4000000 pixel rows per frame, more than the 4 its dataset declares as its largest", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        const std::string file = path(k.file);
        writeStoredSets(file, k.sets);
        if (!k.extent.empty())
            patchExtent(file, k.extent, k.damaged);
        RTDCReader reader;
        ASSERT_TRUE(reader.open(file));
        EXPECT_EQ(reader.eventCount(), kEvents);
        EXPECT_EQ(reader.traceLength(), k.traceLength);

        std::uint64_t values = 0;
        for (const StoredSet& set : k.sets) {
            const std::string name = set.path.substr(set.path.rfind('/') + 1);
            SCOPED_TRACE(name);
            const bool refused = name == k.refused;
            std::vector<std::string> lines;
            if (set.made.size() == 1) {
                // Up to the events: what was written, never what a length claims beyond them.
                std::vector<double> expected(kEvents);
                for (hsize_t i = 0; i < kEvents; ++i)
                    expected[i] = static_cast<double>(i % 251);
                if (refused)
                    expected.clear();
                values += expected.size();
                onBothWays(file, name, [&](const std::vector<double>& got, const std::vector<std::string>& said) {
                    EXPECT_EQ(got, expected);
                    EXPECT_EQ(mentions(said, "Error reading feature '" + name + "': " + k.reason), refused);
                });
            } else if (set.path.find("/trace/") != std::string::npos) {
                std::vector<float> trace;
                lines = readerMessagesOf([&] { trace = reader.getTrace(name, 0); });
                EXPECT_EQ(trace.size(), refused ? 0u : 177u);
                EXPECT_EQ(lines, refused ? std::vector<std::string>{"Error reading trace '" + name + "' at index 0: "
                                                                    + k.reason}
                                         : std::vector<std::string>{});
            } else {
                int width = 0;
                int height = 0;
                std::vector<std::uint8_t> frame;
                lines = readerMessagesOf([&] { frame = reader.readImage(0, width, height); });
                EXPECT_EQ(frame.size(), refused ? 0u : 20u);
                EXPECT_EQ(lines, refused ? std::vector<std::string>{"Error reading image at index 0: " + k.reason}
                                         : std::vector<std::string>{});
            }
        }
        // The memory check before caching counts what caching reads: the events' values.
        EXPECT_EQ(reader.preloadCost().values, values);

        std::vector<std::string> problems;
        if (k.refused == "image")
            problems = {"The feature 'image' is damaged (" + k.reason + ").", "The image stack is damaged (" + k.reason + ")."};
        else if (k.refused.rfind("fl", 0) == 0)
            problems = {"The trace '" + k.refused + "' is damaged (" + k.reason + ")."};
        else if (!k.refused.empty())
            problems = {"The feature '" + k.refused + "' is damaged (" + k.reason + ")."};
        EXPECT_EQ(reader.checkStructure(), problems);
        const ProbeFindings findings = probeMeasurement(file);
        EXPECT_EQ(findings.usable, problems.empty());
        EXPECT_EQ(findings.events, kEvents);
        if (!problems.empty()) {
            EXPECT_EQ(findings.reason, problems.size() == 1 ? problems.front()
                                                            : problems.front() + " " + problems.back());
        }
    }
}

} // namespace
