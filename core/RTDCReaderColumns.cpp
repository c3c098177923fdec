// Reading scalar columns: one column alone (getFeature) and every column at once (the
// preload). Both ways decide alike where a column's values come from: a chunked column's
// stored chunks are copied under the HDF5 lock and decoded by our own code, which checks
// that every chunk gives exactly a chunk's bytes (the library does not, and hands back the
// bytes past a short chunk as values); contiguous and compact columns are read by the library;
// a column whose values lie in another file, or whose filters we do not decode, gives none.
// The preload reads the chunks on the calling thread (the only part that touches the file)
// and decodes them on worker threads without the lock; a column in a type the decoder does
// not widen is decoded from those same bytes on the calling thread and converted by the
// library under the lock.
#include "core/RTDCReader.h"

#include "core/ChunkIndexWalk.h"
#include "core/Hdf5Lock.h"
#include "core/Hdf5OwnFile.h"
#include "core/ParallelFor.h"
#include "core/RTDCReaderPrivate.h"
#include "core/StoredChunks.h"

#include <H5Dpublic.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <pthread.h>

namespace Tervane3 {

using namespace Hdf5Detail;

namespace {

// Compressed bytes waiting for a decoding thread at most (a column is always let through):
// enough to keep eight threads busy with columns of a million doubles.
constexpr std::size_t kQueuedBytesLimit = std::size_t(48) << 20;
// Stored bytes a job keeps between columns; more is given back after the column.
constexpr std::size_t kKeptJobBytes = std::size_t(8) << 20;
// Filters per pipeline that a chunk's filter mask can describe.
constexpr int kMaxFilters = 32;
// Parameters of one filter read at most, and the number the scale-offset filter has.
constexpr std::size_t kMostFilterValues = 32;
constexpr std::size_t kScaleOffsetValues = 20;

std::atomic<std::uint64_t> inflatedColumns{0};
std::atomic<std::uint64_t> lockedNanoseconds{0};

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kLittleEndianHost = true;
#else
constexpr bool kLittleEndianHost = false;
#endif

StoredNumber storedNumberOf(hid_t type)
{
    if (!kLittleEndianHost)
        return StoredNumber::Other;
    const std::pair<hid_t, StoredNumber> known[] = {
        {H5T_IEEE_F32LE, StoredNumber::Float32}, {H5T_IEEE_F64LE, StoredNumber::Float64},
        {H5T_STD_I8LE, StoredNumber::Int8},      {H5T_STD_U8LE, StoredNumber::UInt8},
        {H5T_STD_I16LE, StoredNumber::Int16},    {H5T_STD_U16LE, StoredNumber::UInt16},
        {H5T_STD_I32LE, StoredNumber::Int32},    {H5T_STD_U32LE, StoredNumber::UInt32},
        {H5T_STD_I64LE, StoredNumber::Int64},    {H5T_STD_U64LE, StoredNumber::UInt64},
    };
    for (const auto& [id, number] : known) {
        if (H5Tequal(type, id) > 0)
            return number;
    }
    return StoredNumber::Other;
}

// What unwritten chunks read as: the library fills them with the fill value, or leaves the
// caller's buffer (zeros here) when it never fills or has no value to fill with.
std::vector<std::uint8_t> fillValueOf(hid_t create, hid_t type, std::size_t size)
{
    H5D_fill_time_t time = H5D_FILL_TIME_IFSET;
    H5D_fill_value_t status = H5D_FILL_VALUE_UNDEFINED;
    if (H5Pget_fill_time(create, &time) < 0 || H5Pfill_value_defined(create, &status) < 0)
        return {};
    if (time == H5D_FILL_TIME_NEVER || status != H5D_FILL_VALUE_USER_DEFINED)
        return {};
    std::vector<std::uint8_t> value(std::max<std::size_t>(size, 8), 0);
    if (H5Pget_fill_value(create, type, value.data()) < 0)
        return {};
    value.resize(size);
    return value;
}

// The values of a column stored in a type the decoder does not widen, converted by the
// library from the stored bytes as its own read would convert them.
std::unique_ptr<std::vector<double>> convertStoredBytes(const H5::DataType& type, std::vector<std::uint8_t>& bytes,
                                                        std::size_t count,
                                                        const std::vector<std::pair<std::uint64_t, std::uint64_t>>& zeroed)
{
    auto column = std::make_unique<std::vector<double>>();
    const std::size_t size = type.getSize();
    const bool wideInteger = type.getClass() == H5T_INTEGER && size == 8;
    // In place: the buffer must hold the wider of the two types.
    bytes.resize(std::max<std::size_t>(bytes.size(), count * std::max<std::size_t>(size, 8)));
    if (wideInteger) {
        // As the library's read of 64-bit integers: to a 64-bit integer of the stored sign first,
        // since a signed target would saturate values above 2^63 - 1.
        const bool unsignedValues = H5Tget_sign(type.getId()) == H5T_SGN_NONE;
        const hid_t target = unsignedValues ? H5T_NATIVE_UINT64 : H5T_NATIVE_INT64;
        if (H5Tconvert(type.getId(), target, count, bytes.data(), nullptr, H5P_DEFAULT) < 0)
            throw H5::DataTypeIException("convertStoredBytes", "the stored values cannot be converted");
        column->resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (unsignedValues) {
                std::uint64_t v;
                std::memcpy(&v, bytes.data() + i * 8, 8);
                (*column)[i] = static_cast<double>(v);
            } else {
                std::int64_t v;
                std::memcpy(&v, bytes.data() + i * 8, 8);
                (*column)[i] = static_cast<double>(v);
            }
        }
    } else {
        if (H5Tconvert(type.getId(), H5T_NATIVE_DOUBLE, count, bytes.data(), nullptr, H5P_DEFAULT) < 0)
            throw H5::DataTypeIException("convertStoredBytes", "the stored values cannot be converted");
        column->resize(count);
        std::memcpy(column->data(), bytes.data(), count * sizeof(double));
    }
    for (const auto& [from, to] : zeroed)
        std::fill(column->begin() + static_cast<std::ptrdiff_t>(from), column->begin() + static_cast<std::ptrdiff_t>(to),
                  0.0);
    return column;
}

// Whether a column's stored type holds numbers the reader gives as doubles: floats,
// enumerations and integers of 1, 2, 4 or 8 bytes. Strings, compounds, integers of other
// sizes and damaged number types hold none.
bool convertibleNumber(const H5::DataType& type)
{
    if (!isPlainNumber(type))
        return false;
    const H5T_class_t typeClass = type.getClass();
    const std::size_t size = type.getSize();
    return typeClass == H5T_FLOAT || typeClass == H5T_ENUM
           || (typeClass == H5T_INTEGER && (size == 1 || size == 2 || size == 4 || size == 8));
}

// The most bytes a chunk of `chunkBytes` bytes is stored with after `filters` filters
// (deflate's growth on bytes that do not compress, a checksum per filter, a margin); larger
// stored chunks are damage. Saturates instead of wrapping for absurd chunk layouts.
std::uint64_t mostStoredChunkBytes(std::uint64_t chunkBytes, std::size_t filters)
{
    const std::uint64_t margin = chunkBytes / 8 + 1024 + 4 * std::uint64_t(filters);
    return chunkBytes > std::numeric_limits<std::uint64_t>::max() - margin
               ? std::numeric_limits<std::uint64_t>::max()
               : chunkBytes + margin;
}

// The decoding threads preloadAllFeatures() starts for `columns` columns to read, besides the
// calling thread, which reads the stored chunks and decodes as well: one core is left to it.
std::size_t decodingThreadsFor(std::size_t columns)
{
    return std::min(static_cast<std::size_t>(std::max(workerThreadCount() - 1, 0)), columns);
}

bool stopRequested(const std::atomic<bool>* stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

// The address space a thread started with the default attributes maps for its stack.
std::uint64_t threadStackBytes()
{
#if defined(__GLIBC__)
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) == 0) {
        std::size_t stack = 0;
        std::size_t guard = 0;
        const bool known = pthread_attr_getstacksize(&attributes, &stack) == 0
                           && pthread_attr_getguardsize(&attributes, &guard) == 0 && stack > 0;
        pthread_attr_destroy(&attributes);
        if (known)
            return stack + guard;
    }
#endif
    return std::uint64_t(8) << 20;
}

// Chunks of an index the walk below looks through at most: the library finds the chunk of a
// given index by walking the index from its start.
constexpr hsize_t kMostChunksWalked = 4096;

// Whether exactly `expected` of the `indexed` chunks of a dataset start at or past the row
// `from` of its first dimension. False also when the index is too large to walk.
bool chunksLiePast(const H5::DataSet& set, std::size_t rank, hsize_t indexed, hsize_t from, hsize_t expected)
{
    if (indexed > kMostChunksWalked)
        return false;
    H5::DataSpace all = set.getSpace();
    all.selectAll();
    std::vector<hsize_t> offset(std::max<std::size_t>(rank, 1), 0);
    hsize_t past = 0;
    for (hsize_t i = 0; i < indexed; ++i) {
        unsigned filterMask = 0;
        haddr_t address = HADDR_UNDEF;
        hsize_t bytes = 0;
        if (H5Dget_chunk_info(set.getId(), all.getId(), i, offset.data(), &filterMask, &address, &bytes) < 0)
            return false;
        if (offset[0] >= from)
            ++past;
    }
    return past == expected;
}

// The values of a column whose chunks the index does not list: never written.
RowRanges unwrittenValues(const StoredChunks& stored)
{
    RowRanges ranges;
    for (std::size_t k = 0; k < stored.chunks.size(); ++k) {
        if (!stored.chunks[k].written) {
            const std::uint64_t first = k * stored.chunkValues;
            appendRows(ranges, first, std::min<std::uint64_t>(first + stored.chunkValues, stored.values));
        }
    }
    return ranges;
}

// The fill value of a float column, as the bits of a double, when it marks values never
// written: a not-a-number other than the two that arithmetic and most writers give. The
// library gives the fill value wherever nothing was written, and a writer that stores it in
// a row (as our export does where its source held no value) says the same of that row.
// Nothing for a fill value that is a number, or the common not-a-number, which a measured
// value may equal.
std::optional<std::uint64_t> missingMarkerOf(double fill)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &fill, sizeof bits);
    if (!std::isnan(fill) || bits == 0x7FF8000000000000ULL || bits == 0xFFF8000000000000ULL)
        return std::nullopt;
    return bits;
}

std::optional<std::uint64_t> missingMarkerOf(const StoredChunks& stored)
{
    if (stored.fillValue.size() != stored.valueSize)
        return std::nullopt;
    if (stored.type == StoredNumber::Float64) {
        double fill = 0.0;
        std::memcpy(&fill, stored.fillValue.data(), sizeof fill);
        return missingMarkerOf(fill);
    }
    if (stored.type == StoredNumber::Float32) {
        float fill = 0.0f;
        std::memcpy(&fill, stored.fillValue.data(), sizeof fill);
        return missingMarkerOf(static_cast<double>(fill));
    }
    return std::nullopt;
}

// The same for a column read by the library, which converts the fill value as it converts
// the values.
std::optional<std::uint64_t> missingMarkerOf(const H5::DataSet& set)
{
    const H5::DataType type = set.getDataType();
    if (type.getClass() != H5T_FLOAT)
        return std::nullopt;
    const H5::DSetCreatPropList create = set.getCreatePlist();
    H5D_fill_time_t time = H5D_FILL_TIME_IFSET;
    H5D_fill_value_t status = H5D_FILL_VALUE_UNDEFINED;
    double fill = 0.0;
    if (H5Pget_fill_time(create.getId(), &time) < 0 || H5Pfill_value_defined(create.getId(), &status) < 0
        || status != H5D_FILL_VALUE_USER_DEFINED || H5Pget_fill_value(create.getId(), H5T_NATIVE_DOUBLE, &fill) < 0)
        return std::nullopt;
    return missingMarkerOf(fill);
}

// `unwritten` joined by the rows of the column that hold the marker.
RowRanges withMarkedRows(const RowRanges& unwritten, const std::vector<double>& column,
                         std::optional<std::uint64_t> marker)
{
    if (!marker)
        return unwritten;
    RowRanges marked;
    for (std::size_t i = 0; i < column.size(); ++i) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &column[i], sizeof bits);
        if (bits == *marker)
            appendRows(marked, i, i + 1);
    }
    if (marked.empty())
        return unwritten;
    RowRanges all;
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < unwritten.size() || b < marked.size()) {
        const bool fromA = b == marked.size() || (a < unwritten.size() && unwritten[a].first <= marked[b].first);
        const RowRange& next = fromA ? unwritten[a++] : marked[b++];
        appendRows(all, next.first, next.last);
    }
    return all;
}

// Checks every written chunk of a column whose filters only the library undoes, one at a
// time, before the library reads them (storedChunkFailure); `places` holds each chunk's
// address and stored size. Empty when every chunk is sound, else the reason.
std::string checkChunksForLibrary(const H5::DataSet& set, const StoredChunks& column,
                                  const std::vector<std::pair<haddr_t, hsize_t>>& places,
                                  const std::atomic<bool>* stop)
{
    ChunkDecoder decoder;
    StoredChunks scratch;
    std::vector<std::uint8_t> decoded;
    const std::uint64_t extent = std::max(column.extent, column.values);
    for (std::size_t k = 0; k < column.chunks.size(); ++k) {
        if (!column.chunks[k].written)
            continue;
        if (stopRequested(stop))
            return "stopped";
        const hsize_t offset = k * column.chunkValues;
        const std::string which = "chunk " + std::to_string(k + 1) + " of " + std::to_string(column.chunks.size());
        std::uint32_t mask = 0;
        const auto storedSize = static_cast<std::size_t>(places[k].second);
        if (H5Dread_chunk(set.getId(), H5P_DEFAULT, &offset, &mask, scratch.reserveBytes(std::max<std::size_t>(storedSize, 1)))
            < 0)
            return which + " cannot be read";
        const bool partial = offset + column.chunkValues > extent;
        const std::string failure =
            storedChunkFailure(decoder, scratch, decoded,
                               partial && column.edgeChunkUnfiltered ? std::vector<ChunkFilterStep>() : column.pipeline,
                               mask, storedSize, column.chunkValues, column.valueSize,
                               std::min<std::uint64_t>(column.chunkValues, std::uint64_t(1) << 17));
        decoder.trimScratch();
        scratch.releaseBytesAbove(std::size_t(8) << 20);
        if (!failure.empty())
            return which + " " + failure;
    }
    return std::string();
}

// "row 99", "rows 0–4", "rows 0–4, 9 and 12–13" (a few runs named, the rest counted): the
// words the walk of the index uses for rows it no longer lists.
std::string describeRowRuns(const RowRanges& runs)
{
    constexpr std::size_t named = 4;
    std::uint64_t rows = 0;
    for (const RowRange& run : runs)
        rows += run.last - run.first;
    std::string text = rows == 1 ? "row " : "rows ";
    for (std::size_t i = 0; i < runs.size() && i < named; ++i) {
        if (i > 0)
            text += i + 1 == runs.size() ? " and " : ", ";
        text += std::to_string(runs[i].first);
        if (runs[i].last - runs[i].first > 1)
            text += "–" + std::to_string(runs[i].last - 1);
    }
    if (runs.size() > named)
        text += " and " + std::to_string(runs.size() - named) + " more runs";
    return text;
}

std::string countText(long double count)
{
    if (count < 18446744073709551615.0L)
        return std::to_string(static_cast<std::uint64_t>(count));
    return "more than 18446744073709551615";
}

} // namespace

FilterPipeline Hdf5Detail::filterPipeline(hid_t create, hid_t type, std::uint64_t chunkValues)
{
    FilterPipeline pipeline;
    const int filters = H5Pget_nfilters(create);
    if (filters < 0 || filters > kMaxFilters) {
        pipeline.damage = "its list of filters is damaged";
        return pipeline;
    }
    // What the library writes into the parameters when it makes the dataset: the values'
    // type and the chunk's size.
    const H5T_class_t typeClass = H5Tget_class(type);
    const std::size_t size = H5Tget_size(type);
    const H5T_order_t order = H5Tget_order(type);
    const unsigned orderCode = order == H5T_ORDER_BE ? 1u : 0u;
    const bool atomic = typeClass == H5T_INTEGER || typeClass == H5T_FLOAT;
    const std::size_t precision = atomic ? H5Tget_precision(type) : 0;
    const int offset = atomic ? H5Tget_offset(type) : 0;
    const auto damaged = [&](const std::string& why) {
        pipeline.damage = why;
        pipeline.steps.clear();
        return pipeline;
    };
    const auto chunkText = [](std::uint64_t values) {
        return std::to_string(values) + (values == 1 ? " value" : " values");
    };
    for (int i = 0; i < filters; ++i) {
        unsigned flags = 0;
        unsigned values[kMostFilterValues] = {};
        std::size_t count = kMostFilterValues;
        char name[128] = {};
        unsigned config = 0;
        const H5Z_filter_t id =
            H5Pget_filter2(create, static_cast<unsigned>(i), &flags, &count, values, sizeof name - 1, name, &config);
        ChunkFilterStep step;
        if (id == H5Z_FILTER_DEFLATE) {
            // The library's deflate filter refuses other parameters before it inflates.
            if (count != 1)
                return damaged("its deflate filter has " + std::to_string(count) + " parameters instead of one");
            if (values[0] > 9)
                return damaged("its deflate filter has the damaged level " + std::to_string(values[0]));
            step.filter = ChunkFilter::Deflate;
        } else if (id == H5Z_FILTER_SHUFFLE) {
            // The library writes the size of the values there, whatever it was given.
            if (count != 1)
                return damaged("its shuffle filter has " + std::to_string(count) + " parameters instead of one");
            if (values[0] != size)
                return damaged("its shuffle filter names " + std::to_string(values[0]) + "-byte values where its values have "
                               + std::to_string(size) + (size == 1 ? " byte" : " bytes"));
            step.filter = ChunkFilter::Shuffle;
            step.shuffleSize = values[0];
        } else if (id == H5Z_FILTER_FLETCHER32) {
            step.filter = ChunkFilter::Fletcher32;
        } else if (id == H5Z_FILTER_SCALEOFFSET) {
            // Scale type, scale factor, values per chunk, class (0 integer, 1 float), size,
            // sign (integers), byte order (0 little-, 1 big-endian), then the fill value.
            if (count != kScaleOffsetValues)
                return damaged("its scale-offset filter has " + std::to_string(count) + " parameters instead of "
                               + std::to_string(kScaleOffsetValues));
            const bool integer = typeClass == H5T_INTEGER;
            if (!atomic || (!integer && size != 4 && size != 8))
                return damaged("its scale-offset filter is set on values it cannot take (" + describeStoredType(type)
                               + ")");
            if (values[2] != chunkValues)
                return damaged("its scale-offset filter names chunks of " + chunkText(values[2]) + " where its chunks hold "
                               + chunkText(chunkValues));
            const bool sameSign = !integer || values[5] == (H5Tget_sign(type) == H5T_SGN_NONE ? 0u : 1u);
            if (values[3] != (integer ? 0u : 1u) || values[4] != size || !sameSign || values[6] != orderCode
                || (integer ? values[0] != 2 : values[0] > 1))
                return damaged("its scale-offset filter describes other values than its own ("
                               + describeStoredType(type) + ")");
            step.filter = ChunkFilter::ScaleOffset;
        } else if (id == H5Z_FILTER_NBIT) {
            // The number of parameters, whether the values keep every bit, values per chunk;
            // for numbers: class 1, size, byte order, precision and offset of the bits kept.
            if (count == 0 || values[0] != count || count > kMostFilterValues)
                return damaged("its N-bit filter has damaged parameters");
            if (count >= 3 && values[2] != chunkValues)
                return damaged("its N-bit filter names chunks of " + chunkText(values[2]) + " where its chunks hold "
                               + chunkText(chunkValues));
            const bool whole = !atomic || precision == 8 * size;
            if (atomic
                && (count != 8 || values[3] != 1 || values[4] != size || values[5] != orderCode || values[6] != precision
                    || values[7] != static_cast<unsigned>(offset) || values[1] != (whole ? 1u : 0u)))
                return damaged("its N-bit filter describes other values than its own (" + describeStoredType(type) + ")");
            if (!atomic && (count != 3 || values[1] != 1))
                return damaged("its N-bit filter describes other values than its own (" + describeStoredType(type) + ")");
            step.filter = ChunkFilter::NBit;
            step.keptBits = whole ? 0 : precision;
        } else {
            // Built into the library (szip) it undoes it; one the library does not have (a
            // plugin, never loaded) is undone by nobody, but a chunk that skipped it (its
            // mask says so, as an optional filter that failed leaves it) reads without it,
            // as the library reads it: each chunk is held to that.
            step.filter = ChunkFilter::Library;
            if (H5Zfilter_avail(id) <= 0) {
                step.unavailable = true;
                step.name = name[0] ? "'" + std::string(name) + "' (" + std::to_string(id) + ")" : std::to_string(id);
            }
        }
        pipeline.steps.push_back(step);
    }
    return pipeline;
}

std::uint64_t Hdf5Detail::preloadInflatedColumns()
{
    return inflatedColumns.load();
}

double Hdf5Detail::preloadLockedSeconds()
{
    return static_cast<double>(lockedNanoseconds.load()) * 1e-9;
}

hsize_t Hdf5Detail::stackRows(hsize_t length, hsize_t events)
{
    return events > 0 ? std::min(length, events) : length;
}

std::string Hdf5Detail::stackSizeRefusal(const std::vector<hsize_t>& dims, hsize_t rows, std::size_t valueSize,
                                         bool contiguous, hsize_t fileSize)
{
    if (dims.size() < 2 || rows == 0)
        return std::string();
    long double rowValues = 1;
    for (std::size_t i = 1; i < dims.size(); ++i)
        rowValues *= static_cast<long double>(dims[i]);
    const long double bytes = static_cast<long double>(rows) * rowValues * static_cast<long double>(std::max<std::size_t>(valueSize, 1));
    if (bytes == 0)
        return std::string();
    // Values stored whole take their bytes in the file; compressed chunks at most the ratio
    // plausibleSize allows, with its margin for small files.
    const bool fits = contiguous ? bytes <= static_cast<long double>(fileSize)
                                 : bytes <= static_cast<long double>(fileSize) * 1100.0L + 16.0L * 1024 * 1024;
    if (fits)
        return std::string();
    const std::string row = dims.size() == 2 ? std::to_string(dims[1]) + " samples per event"
                            : dims.size() == 3
                                ? "frames of " + std::to_string(dims[1]) + " x " + std::to_string(dims[2]) + " pixels"
                                : countText(rowValues) + " values per event";
    return "it claims " + row + ": its " + std::to_string(rows) + (rows == 1 ? " event takes " : " events take ")
           + countText(bytes) + " bytes, more than a file of " + std::to_string(fileSize) + " bytes can hold";
}

// chunkIndexRefusal() but for clearing `unwritten` when the index is refused.
static std::string chunkIndexRefusalOf(const H5::DataSet& set, const std::vector<hsize_t>& dims,
                                       const std::vector<hsize_t>& chunk, hsize_t rows, const std::string& owner,
                                       const hsize_t* known, RowRanges* unwritten);

void Hdf5Detail::appendRows(RowRanges& ranges, std::uint64_t first, std::uint64_t last)
{
    if (last <= first)
        return;
    if (!ranges.empty() && ranges.back().last >= first)
        ranges.back().last = std::max(ranges.back().last, last);
    else
        ranges.push_back(RowRange{first, last});
}

double neverWrittenValue()
{
    // A quiet not-a-number with a payload of its own: arithmetic gives 0x7FF8... or 0xFFF8....
    const std::uint64_t bits = 0x7FF80000000000A5ULL;
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool rowsHold(const RowRanges& ranges, std::uint64_t row)
{
    return Hdf5Detail::unwrittenAmong(ranges, row, row + 1) != nullptr;
}

const RowRange* Hdf5Detail::unwrittenAmong(const RowRanges& unwritten, std::uint64_t first, std::uint64_t last)
{
    // The first range ending past `first`: ranges are sorted and disjoint.
    const auto it = std::upper_bound(unwritten.begin(), unwritten.end(), first,
                                     [](std::uint64_t row, const RowRange& range) { return row < range.last; });
    return it != unwritten.end() && it->first < last ? &*it : nullptr;
}

std::string Hdf5Detail::chunkIndexRefusal(const H5::DataSet& set, const std::vector<hsize_t>& dims,
                                          const std::vector<hsize_t>& chunk, hsize_t rows, const std::string& owner,
                                          const hsize_t* known, RowRanges* unwritten)
{
    if (unwritten)
        unwritten->clear();
    const std::string refusal = chunkIndexRefusalOf(set, dims, chunk, rows, owner, known, known ? nullptr : unwritten);
    if (!refusal.empty() && unwritten)
        unwritten->clear();
    return refusal;
}

static std::string chunkIndexRefusalOf(const H5::DataSet& set, const std::vector<hsize_t>& dims,
                                       const std::vector<hsize_t>& chunk, hsize_t rows, const std::string& owner,
                                       const hsize_t* known, RowRanges* unwritten)
{
    const std::size_t rank = dims.size();
    if (rank == 0 || chunk.size() < rank)
        return "its chunk layout is damaged";
    for (std::size_t i = 0; i < rank; ++i) {
        if (chunk[i] == 0)
            return "its chunk layout is damaged";
    }
    const hsize_t chunkRows = rows / chunk[0] + (rows % chunk[0] != 0 ? 1 : 0);
    // Chunks across the other dimensions: one row of chunks holds them all.
    std::vector<hsize_t> across(rank, 1);
    long double perRowCount = 1;
    for (std::size_t i = 1; i < rank; ++i) {
        across[i] = dims[i] / chunk[i] + (dims[i] % chunk[i] != 0 ? 1 : 0);
        perRowCount *= static_cast<long double>(across[i]);
    }
    const long double positions = static_cast<long double>(chunkRows) * perRowCount;

    // The index read from the file's bytes, once: a node that lost entries or a key moved
    // breaks the tree's order, which the library does not look at (it reads the rows of the
    // chunks it no longer finds as fill values).
    {
        const hsize_t readRows = chunkRows * chunk[0];
        hsize_t row = ~hsize_t(0);
        long double inRow = 0;
        std::string partial;
        // The rows before this one are held by a chunk or noted as never written.
        hsize_t covered = 0;
        // Rows of the whole extent that no chunk holds, for naming the rows whose chunk a key
        // moved out of the dataset took away.
        RowRanges holes;
        hsize_t held = 0;
        const auto closeRow = [&] {
            if (row != ~hsize_t(0) && row < readRows && inRow != perRowCount && partial.empty())
                partial = "its index of chunks holds only part of the chunks of the row at " + std::to_string(row);
        };
        const ChunkIndexWalk walk = walkChunkIndex(set.getId(), dims, chunk, [&](const hsize_t* offset) {
            if (offset[0] != row) {
                closeRow();
                row = offset[0];
                inRow = 0;
                if (row >= held) {
                    appendRows(holes, held, row);
                    held = row + chunk[0];
                }
                if (unwritten && row >= covered) {
                    appendRows(*unwritten, std::min<hsize_t>(covered, rows), std::min<hsize_t>(row, rows));
                    covered = row + chunk[0];
                }
            }
            inRow += 1;
            return true;
        });
        if (walk.outcome != ChunkIndexWalk::Outcome::NotWalked) {
            if (walk.outside > 0) {
                // A key moved past the dataset's end: its chunk is one of the dataset's, lost to
                // the rows it held. Those rows are the ones no chunk holds now (with any never
                // written); without such rows the index holds a chunk too many. Keys off the
                // chunk grid inside the extent are an index that does not fit the layout.
                appendRows(holes, std::min<hsize_t>(held, dims[0]), dims[0]);
                if (!holes.empty() && walk.offGrid == 0)
                    return "its index of chunks no longer lists the chunks of " + describeRowRuns(holes);
                return "its index of chunks holds " + std::to_string(walk.chunks) + " chunks where "
                       + std::to_string(walk.chunks - walk.outside) + " belong to the " + owner;
            }
            if (walk.outcome == ChunkIndexWalk::Outcome::Damaged)
                return walk.damage;
            closeRow();
            if (unwritten)
                appendRows(*unwritten, std::min<hsize_t>(covered, rows), rows);
            // A row of chunks is written whole; a column's one chunk per row always is.
            return partial;
        }
        if (unwritten)
            unwritten->clear();
    }

    hsize_t indexed = 0;
    {
        H5::DataSpace all = set.getSpace();
        all.selectAll();
        if (H5Dget_num_chunks(set.getId(), all.getId(), &indexed) < 0)
            return "its index of chunks cannot be read";
    }
    hsize_t written = 0;
    if (known) {
        written = *known;
    } else {
        std::vector<hsize_t> offset(rank, 0);
        // Once every chunk of the index is found, the rest were never written.
        hsize_t row = 0;
        for (; row < chunkRows && written < indexed; ++row) {
            offset[0] = row * chunk[0];
            for (long double rest = 0; rest < perRowCount; rest += 1) {
                auto left = static_cast<std::uint64_t>(rest);
                for (std::size_t i = rank; i-- > 1;) {
                    offset[i] = (left % across[i]) * chunk[i];
                    left /= across[i];
                }
                // The library reports a chunk that is not in the index as an error.
                hsize_t bytes = 0;
                if (H5Dget_chunk_storage_size(set.getId(), offset.data(), &bytes) < 0)
                    bytes = 0;
                if (bytes == 0) {
                    if (rest == 0) {
                        // A row never written.
                        if (unwritten)
                            appendRows(*unwritten, offset[0], std::min<hsize_t>(offset[0] + chunk[0], rows));
                        break;
                    }
                    return "its index of chunks holds only part of the chunks of the row at " + std::to_string(offset[0]);
                }
                ++written;
            }
        }
        if (unwritten)
            appendRows(*unwritten, std::min<hsize_t>(row * chunk[0], rows), rows);
    }
    if (written == indexed)
        return std::string();
    // More chunks than those read: chunks of the dataset's own rows past them are its own (a
    // column longer than the events), as long as no hole among the rows read could be one of
    // them moved away.
    const bool holes = static_cast<long double>(written) < positions;
    if (written < indexed && dims[0] > rows
        && (!holes || chunksLiePast(set, rank, indexed, chunkRows * chunk[0], indexed - written)))
        return std::string();
    return "its index of chunks holds " + std::to_string(indexed) + " chunks where " + std::to_string(written)
           + " belong to the " + owner;
}

std::string Hdf5Detail::storedChunkFailure(ChunkDecoder& decoder, StoredChunks& scratch, std::vector<std::uint8_t>& decoded,
                                           const std::vector<ChunkFilterStep>& pipeline, std::uint32_t skipped,
                                           std::size_t storedSize, std::uint64_t chunkValues, std::size_t valueSize,
                                           std::uint64_t neededValues, bool* unreadFilter)
{
    std::string failure;
    // What the chunk went through: its mask names the filters it skipped.
    std::vector<ChunkFilterStep> applied;
    for (std::size_t i = 0; i < pipeline.size(); ++i) {
        if (i < 32 && ((skipped >> i) & 1u) != 0)
            continue;
        if (pipeline[i].unavailable) {
            if (unreadFilter)
                *unreadFilter = true;
            return "is stored with the filter " + pipeline[i].name + ", which this program does not read";
        }
        applied.push_back(pipeline[i]);
    }
    if (!decodedHere(applied)) {
        if (!decoder.checkLibraryInput(applied, 0, scratch.bytes(), storedSize, chunkValues, valueSize, failure))
            return failure.empty() ? std::string("cannot be read") : failure;
        return std::string();
    }
    scratch.type = StoredNumber::Other;
    scratch.valueSize = valueSize;
    scratch.values = std::min(neededValues, chunkValues);
    scratch.chunkValues = chunkValues;
    scratch.extent = chunkValues;
    scratch.edgeChunkUnfiltered = false;
    scratch.pipeline = std::move(applied);
    scratch.fillValue.clear();
    scratch.chunks = {StoredChunk{storedSize, 0, true}};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> zeroed;
    if (decoder.decodeBytes(scratch, decoded, zeroed, failure))
        return std::string();
    // "chunk 1 of 1 inflates to ..." for the one chunk handed over.
    const std::string prefix = "chunk 1 of 1 ";
    if (failure.rfind(prefix, 0) == 0)
        failure.erase(0, prefix.size());
    return failure.empty() ? std::string("cannot be read") : failure;
}

std::string Hdf5Detail::firstChunkRefusal(const H5::DataSet& set, hsize_t length, hsize_t chunkValues,
                                          const std::vector<ChunkFilterStep>& pipeline, bool edgeUnfiltered,
                                          hsize_t fileSize)
{
    H5::DataSpace all = set.getSpace();
    all.selectAll();
    hsize_t offset = 0;
    unsigned mask = 0;
    haddr_t address = HADDR_UNDEF;
    hsize_t bytes = 0;
    if (H5Dget_chunk_info(set.getId(), all.getId(), 0, &offset, &mask, &address, &bytes) < 0)
        return "its index of chunks cannot be read";
    if (address == HADDR_UNDEF)
        return std::string();
    const std::size_t valueSize = std::max<std::size_t>(set.getDataType().getSize(), 1);
    if (chunkValues > std::numeric_limits<std::size_t>::max() / 16 / valueSize)
        return "its chunk layout is damaged";
    const std::uint64_t chunkBytes = chunkValues * valueSize;
    const std::string which = "the chunk at row " + std::to_string(offset);
    if (bytes == 0 || bytes > mostStoredChunkBytes(chunkBytes, pipeline.size()) || address > fileSize
        || bytes > fileSize - address)
        return which + " is stored with " + std::to_string(bytes) + " bytes, which no chunk of "
               + std::to_string(chunkBytes) + " bytes can take";
    StoredChunks scratch;
    std::uint32_t readMask = 0;
    if (H5Dread_chunk(set.getId(), H5P_DEFAULT, &offset, &readMask, scratch.reserveBytes(static_cast<std::size_t>(bytes)))
        < 0)
        return which + " cannot be read";
    ChunkDecoder decoder;
    std::vector<std::uint8_t> decoded;
    const bool partial = offset + chunkValues > length;
    bool unread = false;
    const std::string failure =
        storedChunkFailure(decoder, scratch, decoded, partial && edgeUnfiltered ? std::vector<ChunkFilterStep>() : pipeline,
                           readMask, static_cast<std::size_t>(bytes), chunkValues, valueSize,
                           std::min<std::uint64_t>(chunkValues, std::uint64_t(1) << 17), &unread);
    // A filter the library does not have is no damage: the column is only not read, and its
    // reading says why.
    return failure.empty() || unread ? std::string() : which + " " + failure;
}

void ChunkCheck::prepare(const H5::DataSet& set, hsize_t size, hsize_t rows, const std::string& owner)
{
    fileSize = size;
    unwritten.clear();
    unreadFilter = false;
    const H5::DSetCreatPropList create = set.getCreatePlist();
    chunked = create.getLayout() == H5D_CHUNKED;
    if (!chunked) {
        // Contiguous storage is allocated on the first write: never allocated, never written
        // (the library reads the fill value for every row).
        H5D_space_status_t status = H5D_SPACE_STATUS_ERROR;
        if (create.getLayout() == H5D_CONTIGUOUS && H5Dget_space_status(set.getId(), &status) >= 0
            && status == H5D_SPACE_STATUS_NOT_ALLOCATED)
            appendRows(unwritten, 0, rows);
        return;
    }
    H5::DataSpace space = set.getSpace();
    const int rank = space.getSimpleExtentNdims();
    if (rank < 1 || rank > 32)
        throw H5::DataSetIException("ChunkCheck", "its rank is impossible");
    dims.assign(static_cast<std::size_t>(rank), 0);
    chunk.assign(static_cast<std::size_t>(rank), 0);
    space.getSimpleExtentDims(dims.data());
    if (H5Pget_chunk(create.getId(), rank, chunk.data()) != rank)
        throw H5::DataSetIException("ChunkCheck", "its chunk layout is damaged");
    valueSize = std::max<std::size_t>(set.getDataType().getSize(), 1);
    // What one chunk holds; past a few hundred MiB no frame or trace file was ever written.
    long double bytes = static_cast<long double>(valueSize);
    for (const hsize_t c : chunk) {
        if (c == 0)
            throw H5::DataSetIException("ChunkCheck", "its chunk layout is damaged");
        bytes *= static_cast<long double>(c);
    }
    if (bytes > static_cast<long double>(std::size_t(256) << 20))
        throw H5::DataSetIException("ChunkCheck", "its chunks are too large to check");
    unsigned options = 0;
    H5Pget_chunk_opts(create.getId(), &options);
    edgeUnfiltered = (options & H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS) != 0;
    std::uint64_t elements = 1;
    for (const hsize_t c : chunk)
        elements *= c;
    const FilterPipeline filters = filterPipeline(create.getId(), set.getDataType().getId(), elements);
    if (!filters.damage.empty())
        throw H5::DataSetIException("ChunkCheck", filters.damage);
    pipeline = filters.steps;
    const std::string refusal = chunkIndexRefusal(set, dims, chunk, rows, owner, nullptr, &unwritten);
    if (!refusal.empty())
        throw H5::DataSetIException("ChunkCheck", refusal);
    checked.clear();
}

void ChunkCheck::checkRows(const H5::DataSet& set, hsize_t first, hsize_t count)
{
    if (!chunked || count == 0 || dims.empty())
        return;
    const std::size_t rank = dims.size();
    std::uint64_t values = 1;
    std::vector<hsize_t> across(rank, 1); // chunks along each dimension
    for (std::size_t i = 0; i < rank; ++i) {
        values *= chunk[i];
        across[i] = (dims[i] + chunk[i] - 1) / chunk[i];
    }
    const std::size_t chunkBytes = static_cast<std::size_t>(values) * valueSize;
    const std::uint64_t maxStored = mostStoredChunkBytes(chunkBytes, pipeline.size());
    std::uint64_t perRow = 1;
    for (std::size_t i = 1; i < rank; ++i)
        perRow *= across[i];
    std::vector<hsize_t> offset(rank, 0);
    for (hsize_t row = first / chunk[0]; row <= (first + count - 1) / chunk[0] && row < across[0]; ++row) {
        for (std::uint64_t rest = 0; rest < perRow; ++rest) {
            const std::uint64_t key = row * perRow + rest;
            if (checked.count(key) > 0)
                continue;
            offset[0] = row * chunk[0];
            bool partial = offset[0] + chunk[0] > dims[0];
            std::uint64_t left = rest;
            for (std::size_t i = rank; i-- > 1;) {
                offset[i] = (left % across[i]) * chunk[i];
                left /= across[i];
                partial = partial || offset[i] + chunk[i] > dims[i];
            }
            unsigned filterMask = 0;
            haddr_t address = HADDR_UNDEF;
            hsize_t stored = 0;
            if (H5Dget_chunk_info_by_coord(set.getId(), offset.data(), &filterMask, &address, &stored) < 0)
                throw H5::DataSetIException("ChunkCheck", "its index of chunks cannot be read");
            if (address != HADDR_UNDEF) {
                const std::string which = "the chunk at row " + std::to_string(offset[0]);
                if (stored == 0 || stored > maxStored || address > fileSize || stored > fileSize - address)
                    throw H5::DataSetIException("ChunkCheck", which + " is stored with " + std::to_string(stored)
                                                                  + " bytes, which no chunk of "
                                                                  + std::to_string(chunkBytes) + " bytes can take");
                std::uint32_t readMask = 0;
                if (H5Dread_chunk(set.getId(), H5P_DEFAULT, offset.data(), &readMask,
                                  scratch.reserveBytes(static_cast<std::size_t>(stored)))
                    < 0)
                    throw H5::DataSetIException("ChunkCheck", which + " cannot be read");
                if (!decoder)
                    decoder = std::make_unique<ChunkDecoder>();
                const std::string failure = storedChunkFailure(
                    *decoder, scratch, decoded, partial && edgeUnfiltered ? std::vector<ChunkFilterStep>() : pipeline,
                    readMask, static_cast<std::size_t>(stored), values, valueSize, values, &unreadFilter);
                decoder->trimScratch();
                scratch.releaseBytesAbove(std::size_t(1) << 20);
                if (!failure.empty())
                    throw H5::DataSetIException("ChunkCheck", which + " " + failure);
            }
            checked.insert(key);
        }
    }
    if (decoded.capacity() > (std::size_t(1) << 20))
        std::vector<std::uint8_t>().swap(decoded);
}

std::string Hdf5Detail::columnLengthRefusal(const std::unordered_map<std::string, std::string>& contradicted,
                                            hsize_t fileSize, hsize_t events, const std::string& name, hsize_t n,
                                            std::size_t valueSize)
{
    std::string refusal = impossibleEventCount(n);
    if (!refusal.empty())
        return refusal;
    const auto found = contradicted.find(name);
    if (found != contradicted.end())
        return found->second;
    // What is read: a column resized past the events (its added part never written) may claim
    // far more than the file holds, and is read no further than they go.
    if (!plausibleSize(fileSize, std::min(n, events), std::max<std::size_t>(valueSize, 1)))
        return "it claims more values than the file can hold";
    return refusal;
}

RTDCReader::ColumnSource RTDCReader::readStoredColumn(const std::string& name, StoredChunks& stored,
                                                      std::string& detail, const std::atomic<bool>* stop) const
{
    // Before the column is looked at (its headers may be gone too) and after its chunks are
    // copied (the file may have been cut meanwhile, and the library reads zeros past its end).
    // A column read by the library is checked again after that read.
    detail = changedOnDisk();
    if (!detail.empty())
        return ColumnSource::Changed;
    const ColumnSource source = copyStoredColumn(name, stored, detail, stop);
    if (source == ColumnSource::Chunks || source == ColumnSource::Refused) {
        const std::string changed = changedOnDisk();
        if (!changed.empty()) {
            detail = changed;
            return ColumnSource::Changed;
        }
    }
    return source;
}

RTDCReader::ColumnSource RTDCReader::copyStoredColumn(const std::string& name, StoredChunks& stored,
                                                      std::string& detail, const std::atomic<bool>* stop) const
{
    detail.clear();
    quiet();
    try {
        {
            std::lock_guard<std::mutex> state(stateMutex);
            if (!opened || fileFeatures.count(name) == 0)
                return ColumnSource::Absent;
        }
        H5::DataSet set;
        hsize_t n = 0;
        if (!file || !openColumnDataset(file->file, name, set, n))
            return ColumnSource::Absent;
        H5::DataType type = set.getDataType();
        const std::size_t size = type.getSize();
        detail = columnLengthRefusal(file->contradictedLengths, file->fileSize, numEvents, name, n, size);
        if (!detail.empty())
            return ColumnSource::Refused;
        // A column longer than the measurement's events (an unlimited dataset resized past
        // them, its unwritten part reading as the fill value) is read no further than they go.
        const hsize_t wanted = std::min<hsize_t>(n, numEvents);
        stored.values = wanted;
        stored.extent = n;
        if (wanted == 0)
            return ColumnSource::Absent;
        if (!convertibleNumber(type)) {
            detail = describeStoredType(type.getId());
            return ColumnSource::NotNumbers;
        }
        const H5::DSetCreatPropList create = set.getCreatePlist();
        if (create.getLayout() != H5D_CHUNKED)
            return ColumnSource::Library;

        stored.type = storedNumberOf(type.getId());
        stored.valueSize = size;
        hsize_t chunkValues = 0;
        unsigned options = 0;
        if (H5Pget_chunk(create.getId(), 1, &chunkValues) != 1 || chunkValues == 0
            || chunkValues > std::numeric_limits<std::size_t>::max() / size
            || H5Pget_chunk_opts(create.getId(), &options) < 0) {
            detail = "its chunk layout is damaged";
            return ColumnSource::Refused;
        }
        stored.chunkValues = chunkValues;
        stored.edgeChunkUnfiltered = (options & H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS) != 0;
        {
            FilterPipeline filters = filterPipeline(create.getId(), type.getId(), chunkValues);
            detail = filters.damage;
            if (!detail.empty())
                return ColumnSource::Refused;
            stored.pipeline = std::move(filters.steps);
        }
        stored.fillValue = fillValueOf(create.getId(), type.getId(), size);
        // Filters only the library undoes: it reads the column, once every chunk is checked.
        const bool library = !decodedHere(stored.pipeline);

        // Where each chunk lies, checked against the file before a byte is read: a damaged
        // index must not make us allocate or copy more than the file holds.
        const hsize_t chunks = (wanted + chunkValues - 1) / chunkValues;
        const std::size_t chunkBytes = static_cast<std::size_t>(chunkValues) * size;
        const std::uint64_t maxStored = mostStoredChunkBytes(chunkBytes, stored.pipeline.size());
        std::vector<std::pair<haddr_t, hsize_t>> places(static_cast<std::size_t>(chunks));
        stored.chunks.assign(static_cast<std::size_t>(chunks), StoredChunk{});
        std::size_t total = 0;
        hsize_t written = 0;
        for (hsize_t k = 0; k < chunks; ++k) {
            const hsize_t offset = k * chunkValues;
            unsigned filterMask = 0;
            haddr_t address = HADDR_UNDEF;
            hsize_t bytes = 0;
            if (H5Dget_chunk_info_by_coord(set.getId(), &offset, &filterMask, &address, &bytes) < 0) {
                detail = "its index of chunks cannot be read";
                return ColumnSource::Refused;
            }
            StoredChunk& chunk = stored.chunks[static_cast<std::size_t>(k)];
            if (address == HADDR_UNDEF) {
                chunk.written = false;
                continue;
            }
            const std::string which = "chunk " + std::to_string(k + 1) + " of " + std::to_string(chunks);
            if (bytes == 0 || bytes > maxStored) {
                detail = which + " is stored with " + std::to_string(bytes) + " bytes, which no chunk of "
                         + std::to_string(chunkBytes) + " bytes can take";
                return ColumnSource::Refused;
            }
            if (address > file->fileSize || bytes > file->fileSize - address) {
                detail = which + " lies outside the file";
                return ColumnSource::Refused;
            }
            chunk.skippedFilters = filterMask;
            places[static_cast<std::size_t>(k)] = {address, bytes};
            total += static_cast<std::size_t>(bytes);
            ++written;
        }
        // Every chunk the index holds must be one of the column's: a damaged index can move a
        // chunk onto another one's place, leaving a hole that would read as fill values. Past
        // the events read, a longer column may hold chunks of its own.
        detail = chunkIndexRefusal(set, {n}, {chunkValues}, wanted, "column", &written);
        if (!detail.empty())
            return ColumnSource::Refused;
        if (total > file->fileSize) {
            detail = "its chunks overlap";
            return ColumnSource::Refused;
        }
        if (library) {
            detail = checkChunksForLibrary(set, stored, places, stop);
            return detail.empty() ? ColumnSource::LibraryChunks : ColumnSource::Refused;
        }
        std::uint8_t* bytes = stored.reserveBytes(std::max<std::size_t>(total, 1));
        std::size_t end = 0;
        for (hsize_t k = 0; k < chunks; ++k) {
            if (stopRequested(stop)) {
                detail = "stopped";
                return ColumnSource::Refused;
            }
            StoredChunk& chunk = stored.chunks[static_cast<std::size_t>(k)];
            if (chunk.written) {
                const hsize_t offset = k * chunkValues;
                std::uint32_t filterMask = 0;
                if (H5Dread_chunk(set.getId(), H5P_DEFAULT, &offset, &filterMask, bytes + end) < 0
                    || filterMask != chunk.skippedFilters) {
                    detail = "chunk " + std::to_string(k + 1) + " of " + std::to_string(chunks) + " cannot be read";
                    return ColumnSource::Refused;
                }
                end += static_cast<std::size_t>(places[static_cast<std::size_t>(k)].second);
            }
            chunk.end = end;
        }
        return ColumnSource::Chunks;
    } catch (const H5::Exception& e) {
        detail = e.getDetailMsg().empty() ? std::string("the library gave no reason") : e.getDetailMsg();
        return ColumnSource::Refused;
    }
}

std::unique_ptr<RTDCReader::Column> RTDCReader::readColumnFromFile(const std::string& name) const
{
    StoredChunks stored;
    std::string detail;
    switch (readStoredColumn(name, stored, detail)) {
    case ColumnSource::Absent:
        return nullptr;
    case ColumnSource::Refused:
        reportColumnFailure(name, detail);
        return nullptr;
    case ColumnSource::Changed:
        reportColumnChange(name, detail);
        return nullptr;
    case ColumnSource::NotNumbers:
        // Strings, compounds, integers of unusual sizes and damaged number types: no value of
        // the file can be shown, and a zero would be one the file does not hold.
        reportReaderMessage("Warning: feature '" + name + "' is stored as " + detail
                            + ", which cannot be read as numbers; its " + std::to_string(stored.values)
                            + " values are shown as not-a-number");
        return std::make_unique<Column>(static_cast<std::size_t>(stored.values), std::numeric_limits<double>::quiet_NaN());
    case ColumnSource::Library:
        return readColumnThroughLibrary(name);
    case ColumnSource::LibraryChunks:
        return readColumnThroughLibrary(name, unwrittenValues(stored));
    case ColumnSource::Chunks:
        break;
    }
    ChunkDecoder decoder;
    return columnFromStored(name, stored, decoder);
}

std::unique_ptr<RTDCReader::Column> RTDCReader::columnFromStored(const std::string& name, const StoredChunks& stored,
                                                                 ChunkDecoder& decoder) const
{
    std::string failure;
    try {
        if (stored.type != StoredNumber::Other) {
            auto column = std::make_unique<Column>();
            if (decoder.decode(stored, *column, failure)) {
                markUnwrittenValues(name, withMarkedRows(unwrittenValues(stored), *column, missingMarkerOf(stored)),
                                    *column);
                return column;
            }
        } else {
            // Room for the converted values from the start: the conversion works in place.
            std::vector<std::uint8_t> bytes;
            bytes.reserve(static_cast<std::size_t>(stored.values) * std::max<std::size_t>(stored.valueSize, 8));
            std::vector<std::pair<std::uint64_t, std::uint64_t>> zeroed;
            if (decoder.decodeBytes(stored, bytes, zeroed, failure)) {
                H5::DataSet set;
                hsize_t n = 0;
                if (file && openColumnDataset(file->file, name, set, n)) {
                    auto column = convertStoredBytes(set.getDataType(), bytes, static_cast<std::size_t>(stored.values),
                                                     zeroed);
                    markUnwrittenValues(name, unwrittenValues(stored), *column);
                    return column;
                }
                failure = "the dataset cannot be opened again";
            }
        }
    } catch (const H5::Exception& e) {
        failure = e.getDetailMsg();
    }
    reportColumnFailure(name, failure);
    return nullptr;
}

std::unique_ptr<RTDCReader::Column> RTDCReader::readColumnThroughLibrary(const std::string& name,
                                                                         const RowRanges& unwritten) const
{
    try {
        H5::DataSet set;
        hsize_t n = 0;
        if (!file || !openColumnDataset(file->file, name, set, n))
            return nullptr;
        H5::DataType type = set.getDataType();
        const std::size_t size = type.getSize();
        const bool isInteger = type.getClass() == H5T_INTEGER;
        // As far as the events go (readStoredColumn has checked the length).
        const hsize_t wanted = std::min<hsize_t>(n, numEvents);
        auto column = std::make_unique<Column>(static_cast<std::size_t>(wanted), 0.0);
        if (wanted == 0)
            return column;
        // Contiguous storage is allocated on the first write: never allocated, no value of
        // the column was written (the library would give the fill value for each).
        H5D_space_status_t status = H5D_SPACE_STATUS_ERROR;
        if (set.getCreatePlist().getLayout() == H5D_CONTIGUOUS && H5Dget_space_status(set.getId(), &status) >= 0
            && status == H5D_SPACE_STATUS_NOT_ALLOCATED) {
            markUnwrittenValues(name, RowRanges{RowRange{0, wanted}}, *column);
            return column;
        }
        H5::DataSpace fileSpace = set.getSpace();
        const hsize_t start = 0;
        fileSpace.selectHyperslab(H5S_SELECT_SET, &wanted, &start);
        const H5::DataSpace memorySpace(1, &wanted);
        if (isInteger && H5Tget_sign(type.getId()) == H5T_SGN_NONE && size == 8) {
            // Read as signed 64-bit, values above 2^63 - 1 would saturate.
            std::vector<std::uint64_t> raw(column->size());
            set.read(raw.data(), H5::PredType::NATIVE_UINT64, memorySpace, fileSpace);
            std::transform(raw.begin(), raw.end(), column->begin(),
                           [](std::uint64_t v) { return static_cast<double>(v); });
        } else if (isInteger && size == 8) {
            std::vector<std::int64_t> raw(column->size());
            set.read(raw.data(), H5::PredType::NATIVE_INT64, memorySpace, fileSpace);
            std::transform(raw.begin(), raw.end(), column->begin(),
                           [](std::int64_t v) { return static_cast<double>(v); });
        } else {
            // The library converts exactly: 8-, 16- and 32-bit integers (signed or not as
            // stored), 32-bit floats widened, enumerations by their integer values.
            set.read(column->data(), H5::PredType::NATIVE_DOUBLE, memorySpace, fileSpace);
        }
        // Cut meanwhile, the file gave zeros for what lies past its end.
        const std::string changed = changedOnDisk();
        if (!changed.empty()) {
            reportColumnChange(name, changed);
            return nullptr;
        }
        markUnwrittenValues(name, withMarkedRows(unwritten, *column, missingMarkerOf(set)), *column);
        return column;
    } catch (const H5::Exception& e) {
        const std::string changed = changedOnDisk();
        if (!changed.empty())
            reportColumnChange(name, changed);
        else
            reportColumnFailure(name, e.getDetailMsg());
        return nullptr;
    }
}

RTDCReader::CachingCost RTDCReader::preloadCost() const
{
    CachingCost cost;
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> state(stateMutex);
        for (const std::string& name : featureNameList) {
            if (isScalarFeatureName(name) && columnCache.count(name) == 0)
                names.push_back(name);
        }
    }
    cost.columns = names.size();
    std::uint64_t storedTotal = 0;
    std::uint64_t storedMost = 0;
    std::uint64_t scratchMost = 0;
    std::uint64_t copyMost = 0;
    // The headers of a file changed on disk are not walked: its columns give no values.
    if (changedOnDisk().empty()) {
        Hdf5Locker lock(hdf5Mutex());
        quiet();
        for (const std::string& name : names) {
            try {
                {
                    std::lock_guard<std::mutex> state(stateMutex);
                    if (!opened || fileFeatures.count(name) == 0)
                        continue;
                }
                H5::DataSet set;
                hsize_t n = 0;
                if (!file || !openColumnDataset(file->file, name, set, n))
                    continue;
                const H5::DataType type = set.getDataType();
                const std::size_t size = type.getSize();
                // Refused columns (readStoredColumn's checks) give no values.
                if (!columnLengthRefusal(file->contradictedLengths, file->fileSize, numEvents, name, n, size).empty())
                    continue;
                const hsize_t wanted = std::min<hsize_t>(n, numEvents);
                cost.values += wanted;
                if (!convertibleNumber(type) || wanted == 0)
                    continue;
                const H5::DSetCreatPropList create = set.getCreatePlist();
                if (create.getLayout() != H5D_CHUNKED) {
                    // Read by the library, 64-bit integers through a copy of their own.
                    if (type.getClass() == H5T_INTEGER && size == 8)
                        copyMost = std::max<std::uint64_t>(copyMost, wanted * 8);
                    continue;
                }
                hsize_t chunkValues = 0;
                if (H5Pget_chunk(create.getId(), 1, &chunkValues) != 1 || chunkValues == 0
                    || chunkValues > std::numeric_limits<std::size_t>::max() / size)
                    continue;
                const FilterPipeline filters = filterPipeline(create.getId(), type.getId(), chunkValues);
                if (!filters.damage.empty())
                    continue;
                const std::vector<ChunkFilterStep>& steps = filters.steps;
                if (!decodedHere(steps)) {
                    // Read by the library into the column (64-bit integers through a copy of
                    // their own); its chunks are checked one at a time.
                    scratchMost = std::max<std::uint64_t>(scratchMost, 2 * (chunkValues * size + 4));
                    if (type.getClass() == H5T_INTEGER && size == 8)
                        copyMost = std::max<std::uint64_t>(copyMost, wanted * 8);
                    continue;
                }
                const bool deflated = std::any_of(steps.begin(), steps.end(), [](const ChunkFilterStep& step) {
                    return step.filter == ChunkFilter::Deflate;
                });
                const std::uint64_t chunkBytes = chunkValues * size;
                // The stored bytes of the chunks read, at most what readStoredColumn accepts.
                const auto perChunk = static_cast<long double>(mostStoredChunkBytes(chunkBytes, steps.size()));
                const long double chunksRead = static_cast<long double>((wanted + chunkValues - 1) / chunkValues);
                const long double allocated = static_cast<long double>(H5Dget_storage_size(set.getId()));
                const auto stored = static_cast<std::uint64_t>(std::min(allocated, chunksRead * perChunk));
                storedTotal += stored;
                storedMost = std::max(storedMost, stored);
                const auto needed = static_cast<std::size_t>(std::min(chunkValues, wanted) * size);
                scratchMost = std::max<std::uint64_t>(
                    scratchMost, ChunkDecoder::scratchBytesFor(static_cast<std::size_t>(chunkBytes), needed, deflated));
                // A type the decoder does not widen: decoded on the reading thread into bytes
                // with room for the library's conversion in place (the stored bytes are counted
                // with the reading thread's column below).
                if (storedNumberOf(type.getId()) == StoredNumber::Other)
                    copyMost = std::max<std::uint64_t>(copyMost, wanted * std::max<std::size_t>(size, 8));
            } catch (const H5::Exception&) {
                // A column that cannot be read is cached by nobody.
            }
        }
    }
    cost.cachedBytes = cost.values * sizeof(double);
    // As preloadAllFeatures() runs them: decoding threads besides the calling one, which
    // decodes as well.
    const std::uint64_t threads = decodingThreadsFor(names.size());
    // Stored bytes wait for the decoding threads up to the queue's limit, and each thread and
    // the reading one hold a column's; alone, the calling thread reads a column only once it
    // has decoded the one before.
    const std::uint64_t ahead = threads == 0 ? 2 * storedMost : kQueuedBytesLimit + (threads + 2) * storedMost;
    cost.workingBytes = (threads + 1) * scratchMost + std::min(storedTotal, ahead) + copyMost;
    cost.threadStackBytes = threads * threadStackBytes();
    return cost;
}

const RTDCReader::Column& RTDCReader::cacheColumn(const std::string& name, std::unique_ptr<Column> column) const
{
    std::lock_guard<std::mutex> state(stateMutex);
    columnFailures.erase(name);
    auto& slot = columnCache[name];
    if (!slot)
        slot = std::move(column);
    return *slot;
}

void RTDCReader::reportColumnFailure(const std::string& name, const std::string& reason) const
{
    // A refused column is asked for again by every view that plots, filters or lists it; the
    // log says its reason once (again only when the reason changes).
    {
        std::lock_guard<std::mutex> state(stateMutex);
        const auto [slot, added] = columnFailures.try_emplace(name, reason);
        if (!added && slot->second == reason)
            return;
        slot->second = reason;
    }
    reportReaderMessage("Error reading feature '" + name + "': " + reason);
}

void RTDCReader::reportColumnChange(const std::string& name, const std::string& reason) const
{
    // Said once per file in the log; every column it cost keeps the reason for its box.
    reportChangeOnce("Error reading feature '" + name + "': ", reason);
    std::lock_guard<std::mutex> state(stateMutex);
    columnFailures[name] = reason;
}

void RTDCReader::markUnwrittenValues(const std::string& name, const RowRanges& unwritten, Column& column) const
{
    if (unwritten.empty())
        return;
    // Never a stored value: not-a-number is left out by plots, filters and statistics alike.
    for (const RowRange& range : unwritten) {
        const auto last = std::min<std::uint64_t>(range.last, column.size());
        if (range.first < last)
            std::fill(column.begin() + static_cast<std::ptrdiff_t>(range.first),
                      column.begin() + static_cast<std::ptrdiff_t>(last), std::numeric_limits<double>::quiet_NaN());
    }
    {
        // Said once per column: it is read again only after it left the cache.
        std::lock_guard<std::mutex> state(stateMutex);
        const auto [slot, added] = unwrittenColumns.try_emplace(name, unwritten);
        if (!added && slot->second == unwritten)
            return;
        slot->second = unwritten;
    }
    std::uint64_t count = 0;
    for (const RowRange& range : unwritten)
        count += range.last - range.first;
    reportReaderMessage("Warning: feature '" + name + "': the " + (count == 1 ? "value of " : "values of ")
                        + describeEventRuns(unwritten) + (count == 1 ? " was" : " were")
                        + " never written; shown as not-a-number");
}

RowRanges RTDCReader::unwrittenColumnRows(const std::string& name) const
{
    if (isComputedFeature(name))
        return {};
    getFeature(name);
    std::lock_guard<std::mutex> state(stateMutex);
    if (computedFeatures.count(name) > 0)
        return {};
    const auto it = unwrittenColumns.find(name);
    return it == unwrittenColumns.end() ? RowRanges() : it->second;
}

std::string RTDCReader::columnFailure(const std::string& name) const
{
    std::lock_guard<std::mutex> state(stateMutex);
    const auto it = columnFailures.find(name);
    return it == columnFailures.end() ? std::string() : it->second;
}

bool RTDCReader::preloadAllFeatures(const std::function<void(std::size_t done, std::size_t total)>& progress,
                                    const std::atomic<bool>* stop) const
{
    std::vector<std::string> names;
    for (std::string& name : featureNames()) {
        if (isScalarFeatureName(name))
            names.push_back(std::move(name));
    }
    const std::size_t total = names.size();
    std::mutex progressMutex;
    std::size_t done = 0;
    // Serialised, so that `done` reaches the callback in rising order from any thread.
    const auto columnDone = [&] {
        std::lock_guard<std::mutex> lock(progressMutex);
        ++done;
        if (progress)
            progress(done, total);
    };

    struct Job
    {
        std::string name;
        StoredChunks stored;
    };
    std::mutex queueMutex;
    std::condition_variable jobReady;
    std::deque<std::unique_ptr<Job>> queue;
    std::size_t queuedBytes = 0;
    // Jobs whose column is done, kept for their buffer of stored bytes.
    std::vector<std::unique_ptr<Job>> spareJobs;
    bool producing = true;
    std::exception_ptr failure;

    // Decodes a queued job on the calling thread, whichever it is. A column whose chunks do
    // not decode gives no values: it is never handed to the library's read.
    const auto finish = [&](ChunkDecoder& decoder, std::unique_ptr<Job> job) {
        auto column = std::make_unique<Column>();
        std::string why;
        const bool decoded = decoder.decode(job->stored, *column, why, stop);
        decoder.trimScratch();
        if (decoded) {
            markUnwrittenValues(job->name,
                                withMarkedRows(unwrittenValues(job->stored), *column, missingMarkerOf(job->stored)),
                                *column);
            cacheColumn(job->name, std::move(column));
            ++inflatedColumns;
        } else if (!stopRequested(stop)) {
            reportColumnFailure(job->name, why);
        }
        if (decoded || !stopRequested(stop))
            columnDone();
        const std::size_t held = job->stored.capacity();
        job->stored.releaseBytesAbove(kKeptJobBytes);
        std::lock_guard<std::mutex> lock(queueMutex);
        queuedBytes -= held;
        spareJobs.push_back(std::move(job));
    };
    // The next queued job, or nothing; the caller holds queueMutex.
    const auto takeJob = [&]() {
        std::unique_ptr<Job> job;
        if (!queue.empty()) {
            job = std::move(queue.front());
            queue.pop_front();
        }
        return job;
    };
    const auto decodeQueued = [&] {
        try {
            ChunkDecoder decoder;
            for (;;) {
                std::unique_ptr<Job> job;
                {
                    std::unique_lock<std::mutex> lock(queueMutex);
                    jobReady.wait(lock, [&] { return !queue.empty() || !producing; });
                    job = takeJob();
                }
                if (!job)
                    return;
                finish(decoder, std::move(job));
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(queueMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };

    std::vector<std::thread> decoders;
    // Ends the decoding threads once they have run out of queued columns: called when the
    // reading is done, and on every other way out (also when the reading thread throws).
    struct Joiner
    {
        std::vector<std::thread>& running;
        std::mutex& mutex;
        bool& stillProducing;
        std::condition_variable& ready;
        void end()
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                stillProducing = false;
            }
            ready.notify_all();
            for (std::thread& thread : running)
                thread.join();
            running.clear();
        }
        ~Joiner() { end(); }
    } joiner{decoders, queueMutex, producing, jobReady};
    // The calling thread copies the stored bytes (the part under the lock, which sets the
    // pace) and decodes too whenever it would otherwise wait. Threads only for the columns
    // still to read, as preloadCost() counts them: cached ones are answered from the cache.
    std::size_t toRead = 0;
    {
        std::lock_guard<std::mutex> state(stateMutex);
        for (const std::string& name : names)
            toRead += columnCache.count(name) == 0 ? 1 : 0;
    }
    const std::size_t decoderCount = decodingThreadsFor(toRead);
    for (std::size_t t = 0; t < decoderCount; ++t) {
        try {
            decoders.emplace_back(decodeQueued);
        } catch (const std::system_error&) {
            // No room for another thread (a short address space, a busy machine): the
            // threads made so far and this one do the work.
            break;
        }
    }
    ChunkDecoder ownDecoder;
    // Alone, the calling thread decodes each column before it reads the next.
    const std::size_t queueLimit = decoders.empty() ? 0 : kQueuedBytesLimit;

    for (const std::string& name : names) {
        if (stopRequested(stop))
            break;
        std::unique_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            // Rather than wait for room, decode the oldest queued column here.
            while (!failure && !queue.empty() && queuedBytes >= queueLimit) {
                std::unique_ptr<Job> oldest = takeJob();
                lock.unlock();
                finish(ownDecoder, std::move(oldest));
                lock.lock();
            }
            if (failure)
                break;
            if (!spareJobs.empty()) {
                job = std::move(spareJobs.back());
                spareJobs.pop_back();
            }
        }
        if (!job)
            job = std::make_unique<Job>();
        job->name = name;
        ColumnSource source = ColumnSource::Absent;
        std::string detail;
        {
            Hdf5Locker lock(hdf5Mutex());
            const auto locked = std::chrono::steady_clock::now();
            bool cached = false;
            {
                std::lock_guard<std::mutex> state(stateMutex);
                cached = columnCache.count(name) > 0;
            }
            if (!cached)
                source = readStoredColumn(name, job->stored, detail, stop);
            lockedNanoseconds += static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - locked).count());
        }
        if (stopRequested(stop))
            break;
        if (source != ColumnSource::Chunks || job->stored.type == StoredNumber::Other) {
            // A column that does not fit ends the preload as it does for decoded ones.
            if (source == ColumnSource::LibraryChunks) {
                // Checked chunk by chunk just now: the library reads it, under the lock.
                std::unique_ptr<Column> column;
                {
                    Hdf5Locker lock(hdf5Mutex());
                    column = readColumnThroughLibrary(name, unwrittenValues(job->stored));
                }
                if (column && !column->empty())
                    cacheColumn(name, std::move(column));
            } else if (source == ColumnSource::Chunks) {
                // A type the decoder does not widen: decoded here from the bytes just read and
                // converted by the library, under the lock, as a column read alone is.
                std::unique_ptr<Column> column;
                {
                    Hdf5Locker lock(hdf5Mutex());
                    column = columnFromStored(name, job->stored, ownDecoder);
                }
                ownDecoder.trimScratch();
                if (column && !column->empty())
                    cacheColumn(name, std::move(column));
            } else {
                // Read alone, as getFeature() reads it: the same messages and refusals.
                readFeature(name);
            }
            columnDone();
            job->stored.releaseBytesAbove(kKeptJobBytes);
            std::lock_guard<std::mutex> lock(queueMutex);
            spareJobs.push_back(std::move(job));
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            queuedBytes += job->stored.capacity();
            queue.push_back(std::move(job));
        }
        jobReady.notify_one();
    }
    // Help with what is left, then wait for the decoding threads.
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            if (failure)
                break;
            job = takeJob();
        }
        if (!job)
            break;
        finish(ownDecoder, std::move(job));
    }
    joiner.end();
    if (failure)
        std::rethrow_exception(failure);
    return !stopRequested(stop);
}

} // namespace Tervane3
