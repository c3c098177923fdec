// Undoing a column's filters chunk by chunk, checking that each chunk gives exactly a chunk's
// bytes, and widening the values that belong to the column. The library stores the last,
// partial chunk at full size too; only its first values count.
#include "core/StoredChunks.h"

#include "core/FreshPages.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

namespace Tervane3 {

namespace {

// Above this many bytes per chunk a deflated chunk is inflated through a window instead of
// whole, so that scratch never grows with a chunk dimension the column does not need.
constexpr std::size_t kWholeChunkLimit = std::size_t(4) << 20;
constexpr std::size_t kWindowBytes = std::size_t(256) << 10;
// Deflate cannot expand data by more than about 1:1032; a chunk that claims more than this
// per stored byte cannot be what its bytes inflate to.
constexpr std::size_t kMaxInflateRatio = 1100;

std::string bytesText(std::uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// The checksum of the library's Fletcher-32 filter: 16-bit words, most significant byte
// first, with the sums folded every 360 words.
std::uint32_t fletcher32(const std::uint8_t* data, std::size_t length)
{
    std::size_t words = length / 2;
    std::uint32_t sum1 = 0;
    std::uint32_t sum2 = 0;
    while (words) {
        std::size_t block = words > 360 ? 360 : words;
        words -= block;
        do {
            sum1 += (static_cast<std::uint32_t>(data[0]) << 8) | data[1];
            data += 2;
            sum2 += sum1;
        } while (--block);
        sum1 = (sum1 & 0xffff) + (sum1 >> 16);
        sum2 = (sum2 & 0xffff) + (sum2 >> 16);
    }
    if (length % 2) {
        sum1 += static_cast<std::uint32_t>(*data) << 8;
        sum2 += sum1;
        sum1 = (sum1 & 0xffff) + (sum1 >> 16);
        sum2 = (sum2 & 0xffff) + (sum2 >> 16);
    }
    sum1 = (sum1 & 0xffff) + (sum1 >> 16);
    sum2 = (sum2 & 0xffff) + (sum2 >> 16);
    return (sum2 << 16) | sum1;
}

// The last four bytes hold the checksum of the others, little-endian. Files of library
// versions before 1.6.3 stored it with the bytes of each half swapped; the library accepts
// both, and so do we.
bool checksumMatches(const std::uint8_t* data, std::size_t size)
{
    const std::size_t length = size - 4;
    const std::uint32_t stored = static_cast<std::uint32_t>(data[length]) | (std::uint32_t(data[length + 1]) << 8)
                                 | (std::uint32_t(data[length + 2]) << 16) | (std::uint32_t(data[length + 3]) << 24);
    const std::uint32_t sum = fletcher32(data, length);
    const std::uint32_t swapped = ((sum & 0x00ff00ffu) << 8) | ((sum & 0xff00ff00u) >> 8);
    return stored == sum || stored == swapped;
}

// The shuffle filter stores byte b of every element together: byte b of element j is at
// b * elements + j; bytes past the last whole element stay where they are.
void unshuffle(const std::uint8_t* in, std::uint8_t* out, std::size_t size, std::size_t elementSize)
{
    const std::size_t elements = size / elementSize;
    for (std::size_t b = 0; b < elementSize; ++b) {
        const std::uint8_t* plane = in + b * elements;
        for (std::size_t j = 0; j < elements; ++j)
            out[j * elementSize + b] = plane[j];
    }
    const std::size_t whole = elements * elementSize;
    std::memcpy(out + whole, in + whole, size - whole);
}

// Reads the stored values as T and yields them as doubles, so that appending a chunk to the
// column writes each value once. The host is little-endian (the reader sends only
// little-endian types on such hosts), so a value's bytes are the native object; the casts
// are those of the library's conversions.
template <typename T>
class WideningIterator
{
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = double;
    using difference_type = std::ptrdiff_t;
    using pointer = const double*;
    using reference = double;

    explicit WideningIterator(const std::uint8_t* at)
        : position(at)
    {
    }
    double operator*() const
    {
        T value;
        std::memcpy(&value, position, sizeof(T));
        return static_cast<double>(value);
    }
    WideningIterator& operator++()
    {
        position += sizeof(T);
        return *this;
    }
    WideningIterator operator++(int)
    {
        WideningIterator before = *this;
        position += sizeof(T);
        return before;
    }
    WideningIterator& operator--()
    {
        position -= sizeof(T);
        return *this;
    }
    WideningIterator operator--(int)
    {
        WideningIterator before = *this;
        position -= sizeof(T);
        return before;
    }
    double operator[](difference_type n) const { return *(*this + n); }
    WideningIterator operator-(difference_type n) const { return *this + (-n); }
    WideningIterator& operator-=(difference_type n) { return *this += -n; }
    bool operator<(const WideningIterator& other) const { return position < other.position; }
    bool operator>(const WideningIterator& other) const { return position > other.position; }
    bool operator<=(const WideningIterator& other) const { return position <= other.position; }
    bool operator>=(const WideningIterator& other) const { return position >= other.position; }
    difference_type operator-(const WideningIterator& other) const
    {
        return (position - other.position) / static_cast<difference_type>(sizeof(T));
    }
    WideningIterator operator+(difference_type n) const
    {
        return WideningIterator(position + n * static_cast<difference_type>(sizeof(T)));
    }
    WideningIterator& operator+=(difference_type n)
    {
        position += n * static_cast<difference_type>(sizeof(T));
        return *this;
    }
    bool operator==(const WideningIterator& other) const { return position == other.position; }
    bool operator!=(const WideningIterator& other) const { return position != other.position; }

private:
    const std::uint8_t* position;
};

template <typename T>
void appendWidened(std::vector<double>& out, const std::uint8_t* stored, std::size_t count)
{
    out.insert(out.end(), WideningIterator<T>(stored), WideningIterator<T>(stored + count * sizeof(T)));
}

void appendWidened(StoredNumber type, std::vector<double>& out, const std::uint8_t* stored, std::size_t count)
{
    switch (type) {
    case StoredNumber::Float32: appendWidened<float>(out, stored, count); break;
    case StoredNumber::Float64: appendWidened<double>(out, stored, count); break;
    case StoredNumber::Int8: appendWidened<std::int8_t>(out, stored, count); break;
    case StoredNumber::UInt8: appendWidened<std::uint8_t>(out, stored, count); break;
    case StoredNumber::Int16: appendWidened<std::int16_t>(out, stored, count); break;
    case StoredNumber::UInt16: appendWidened<std::uint16_t>(out, stored, count); break;
    case StoredNumber::Int32: appendWidened<std::int32_t>(out, stored, count); break;
    case StoredNumber::UInt32: appendWidened<std::uint32_t>(out, stored, count); break;
    case StoredNumber::Int64: appendWidened<std::int64_t>(out, stored, count); break;
    case StoredNumber::UInt64: appendWidened<std::uint64_t>(out, stored, count); break;
    case StoredNumber::Other: break;
    }
}

bool stopped(const std::atomic<bool>* stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

template <typename T>
void ensureSize(std::vector<T>& buffer, std::size_t size)
{
    if (buffer.size() < size) {
        std::vector<T>().swap(buffer);
        buffer.resize(size);
    }
}

// The most bytes deflate stores `size` bytes with (stored blocks of bytes that do not
// compress add a few bytes per 64 KiB); saturates.
std::size_t mostDeflatedBytes(std::size_t size)
{
    const std::size_t margin = size / 8 + 1024;
    return size > std::numeric_limits<std::size_t>::max() - margin ? std::numeric_limits<std::size_t>::max()
                                                                  : size + margin;
}

// The scale-offset filter's header before the packed values: the bits each value keeps
// (4 bytes, little-endian), the size of the minimum and the minimum, padded.
constexpr std::size_t kScaleOffsetHeader = 21;

} // namespace

bool decodedHere(const std::vector<ChunkFilterStep>& pipeline)
{
    return std::all_of(pipeline.begin(), pipeline.end(), [](const ChunkFilterStep& step) {
        return step.filter == ChunkFilter::Deflate || step.filter == ChunkFilter::Shuffle
               || step.filter == ChunkFilter::Fletcher32 || (step.filter == ChunkFilter::NBit && step.keptBits == 0);
    });
}

std::size_t storedNumberSize(StoredNumber type)
{
    switch (type) {
    case StoredNumber::Int8:
    case StoredNumber::UInt8:
        return 1;
    case StoredNumber::Int16:
    case StoredNumber::UInt16:
        return 2;
    case StoredNumber::Float32:
    case StoredNumber::Int32:
    case StoredNumber::UInt32:
        return 4;
    case StoredNumber::Float64:
    case StoredNumber::Int64:
    case StoredNumber::UInt64:
    case StoredNumber::Other:
        return 8;
    }
    return 8;
}

std::uint8_t* StoredChunks::reserveBytes(std::size_t size)
{
    if (size > bufferSize) {
        buffer.reset();
        buffer.reset(new std::uint8_t[size]);
        bufferSize = size;
        // Filled under the HDF5 lock: faults there would hold everybody else up.
        mapPagesNow(buffer.get(), size);
    }
    return buffer.get();
}

void StoredChunks::releaseBytesAbove(std::size_t keep)
{
    if (bufferSize > keep) {
        buffer.reset();
        bufferSize = 0;
    }
}

// Where the values of each chunk go: widened into the column, or kept as stored bytes.
struct ChunkDecoder::Sink
{
    virtual ~Sink() = default;
    virtual void begin(std::uint64_t values) = 0;
    virtual void append(const std::uint8_t* stored, std::size_t count) = 0;
    // `count` values of a chunk never written.
    virtual void fill(const StoredChunks& column, std::size_t count) = 0;
};

ChunkDecoder::ChunkDecoder()
    : decompressor(libdeflate_alloc_decompressor())
{
    if (!decompressor)
        throw std::bad_alloc();
}

ChunkDecoder::~ChunkDecoder()
{
    libdeflate_free_decompressor(decompressor);
}

std::size_t ChunkDecoder::scratchBytes() const
{
    return first.capacity() + second.capacity();
}

std::size_t ChunkDecoder::scratchBytesFor(std::size_t chunkBytes, std::size_t neededBytes, bool deflated)
{
    // Chunks are undone in two buffers of a chunk (and a checksum) each, except deflated
    // chunks above the limit, which keep the bytes needed and one window.
    if (deflated && chunkBytes > kWholeChunkLimit)
        return std::min(chunkBytes, neededBytes) + kWindowBytes;
    return 2 * (chunkBytes + 4);
}

void ChunkDecoder::trimScratch()
{
    // Ordinary chunks (16,384 doubles, 128 KiB) stay; what a large chunk needed goes.
    constexpr std::size_t keep = std::size_t(1) << 20;
    if (first.capacity() > keep)
        std::vector<std::uint8_t>().swap(first);
    if (second.capacity() > keep)
        std::vector<std::uint8_t>().swap(second);
}

bool ChunkDecoder::decode(const StoredChunks& column, std::vector<double>& out, std::string& failure,
                          const std::atomic<bool>* stop)
{
    struct Widen : Sink
    {
        std::vector<double>& out;
        StoredNumber type;
        Widen(std::vector<double>& column, StoredNumber stored)
            : out(column)
            , type(stored)
        {
        }
        void begin(std::uint64_t values) override
        {
            out.clear();
            out.reserve(static_cast<std::size_t>(values));
            // A column of a million values spans thousands of fresh pages, written once.
            prepareFreshPages(out.data(), out.capacity() * sizeof(double));
        }
        void append(const std::uint8_t* stored, std::size_t count) override
        {
            appendWidened(type, out, stored, count);
        }
        void fill(const StoredChunks& column, std::size_t count) override
        {
            if (column.fillValue.size() == column.valueSize) {
                std::vector<double> one;
                appendWidened(type, one, column.fillValue.data(), 1);
                out.insert(out.end(), count, one.front());
            } else {
                out.insert(out.end(), count, 0.0);
            }
        }
    };
    out.clear();
    if (column.type == StoredNumber::Other) {
        failure = "the stored type is not one the decoder widens";
        return false;
    }
    Widen sink(out, column.type);
    return run(column, sink, failure, stop);
}

bool ChunkDecoder::decodeBytes(const StoredChunks& column, std::vector<std::uint8_t>& out,
                               std::vector<std::pair<std::uint64_t, std::uint64_t>>& zeroed, std::string& failure,
                               const std::atomic<bool>* stop)
{
    struct Keep : Sink
    {
        std::vector<std::uint8_t>& out;
        std::vector<std::pair<std::uint64_t, std::uint64_t>>& zeroed;
        std::size_t valueSize;
        Keep(std::vector<std::uint8_t>& bytes, std::vector<std::pair<std::uint64_t, std::uint64_t>>& zeros,
             std::size_t size)
            : out(bytes)
            , zeroed(zeros)
            , valueSize(size)
        {
        }
        void begin(std::uint64_t values) override
        {
            out.clear();
            out.reserve(static_cast<std::size_t>(values) * valueSize);
        }
        void append(const std::uint8_t* stored, std::size_t count) override
        {
            out.insert(out.end(), stored, stored + count * valueSize);
        }
        void fill(const StoredChunks& column, std::size_t count) override
        {
            const std::uint64_t at = out.size() / valueSize;
            if (column.fillValue.size() == valueSize) {
                for (std::size_t i = 0; i < count; ++i)
                    out.insert(out.end(), column.fillValue.begin(), column.fillValue.end());
            } else {
                out.insert(out.end(), count * valueSize, 0);
                zeroed.emplace_back(at, at + count);
            }
        }
    };
    out.clear();
    zeroed.clear();
    Keep sink(out, zeroed, column.valueSize);
    return run(column, sink, failure, stop);
}

bool ChunkDecoder::run(const StoredChunks& column, Sink& sink, std::string& failure, const std::atomic<bool>* stop)
{
    failure.clear();
    if (column.values == 0)
        return column.chunks.empty();
    if (column.chunkValues == 0 || column.valueSize == 0
        || column.chunkValues > std::numeric_limits<std::size_t>::max() / column.valueSize) {
        failure = "its chunk dimension is impossible";
        return false;
    }
    const std::uint64_t chunks = (column.values + column.chunkValues - 1) / column.chunkValues;
    if (column.chunks.size() != chunks) {
        failure = "its index of chunks is incomplete";
        return false;
    }
    sink.begin(column.values);
    std::size_t start = 0;
    for (std::uint64_t k = 0; k < chunks; ++k) {
        if (stopped(stop)) {
            failure = "stopped";
            return false;
        }
        const StoredChunk& chunk = column.chunks[static_cast<std::size_t>(k)];
        const auto count = static_cast<std::size_t>(
            std::min<std::uint64_t>(column.chunkValues, column.values - k * column.chunkValues));
        if (!chunk.written) {
            sink.fill(column, count);
            continue;
        }
        if (chunk.end < start || chunk.end > column.capacity()) {
            failure = "its index of chunks is damaged";
            return false;
        }
        const std::uint8_t* values = nullptr;
        if (!decodeChunk(column, static_cast<std::size_t>(k), column.bytes() + start, chunk.end - start,
                         count * column.valueSize, values, failure, stop))
            return false;
        sink.append(values, count);
        start = chunk.end;
    }
    return true;
}

bool ChunkDecoder::decodeChunk(const StoredChunks& column, std::size_t index, const std::uint8_t* stored,
                               std::size_t storedSize, std::size_t neededBytes, const std::uint8_t*& result,
                               std::string& failure, const std::atomic<bool>* stop)
{
    const std::size_t chunkBytes = static_cast<std::size_t>(column.chunkValues) * column.valueSize;
    const auto which = [&] {
        return "chunk " + std::to_string(index + 1) + " of " + std::to_string(column.chunks.size());
    };
    // A chunk that reaches past the dataset's end (not only past the values read).
    const std::uint64_t extent = std::max(column.extent, column.values);
    const bool partial = (static_cast<std::uint64_t>(index) + 1) * column.chunkValues > extent;
    const StoredChunk& chunk = column.chunks[index];

    // The filters to undo, last applied first.
    std::vector<ChunkFilterStep>& steps = stepScratch;
    steps.clear();
    if (!(partial && column.edgeChunkUnfiltered)) {
        for (std::size_t i = column.pipeline.size(); i-- > 0;) {
            if (i < 32 && (chunk.skippedFilters >> i) & 1u)
                continue;
            steps.push_back(column.pipeline[i]);
        }
    }
    // What each step must give: the last one a whole chunk, a checksum step four bytes more
    // than the step after it takes. Under a deflate step (deflate under deflate, a checksum
    // of compressed bytes) the sizes are no longer fixed: such a step gives at most what
    // deflate can have made of the bytes after it (`exact` false), whatever it gives is
    // passed on, and the last step is held to the whole chunk.
    std::vector<std::size_t>& required = requiredScratch;
    required.assign(steps.size(), 0);
    std::vector<bool>& exact = exactScratch;
    exact.assign(steps.size(), true);
    std::size_t need = chunkBytes;
    bool known = true;
    for (std::size_t j = steps.size(); j-- > 0;) {
        required[j] = need;
        exact[j] = known;
        switch (steps[j].filter) {
        case ChunkFilter::Fletcher32:
            need = need > std::numeric_limits<std::size_t>::max() - 4 ? need : need + 4;
            break;
        case ChunkFilter::Deflate:
            need = mostDeflatedBytes(need);
            known = false;
            break;
        case ChunkFilter::Shuffle:
            break;
        case ChunkFilter::NBit:
            if (steps[j].keptBits == 0)
                break;
            [[fallthrough]];
        case ChunkFilter::ScaleOffset:
        case ChunkFilter::Library:
            failure = which() + " is stored with a filter that only the HDF5 library undoes";
            return false;
        }
    }
    const bool deflated = std::any_of(steps.begin(), steps.end(),
                                      [](const ChunkFilterStep& s) { return s.filter == ChunkFilter::Deflate; });
    if (deflated && chunkBytes / kMaxInflateRatio > storedSize + 1024) {
        failure = which() + " holds " + bytesText(storedSize) + ", which cannot inflate to the chunk's "
                  + bytesText(chunkBytes);
        return false;
    }

    // Large deflated chunks: the checksums over the stored bytes, then one deflate step
    // through the window, then at most one shuffle. Other orders are undone whole below, as
    // the library undoes them.
    if (deflated && chunkBytes > kWholeChunkLimit) {
        const auto checksums = std::find_if(steps.begin(), steps.end(), [](const ChunkFilterStep& s) {
            return s.filter != ChunkFilter::Fletcher32;
        });
        const auto j = static_cast<std::size_t>(checksums - steps.begin());
        const bool windowed = j < steps.size() && steps[j].filter == ChunkFilter::Deflate
                              && (j + 1 == steps.size()
                                  || (j + 2 == steps.size() && steps[j + 1].filter == ChunkFilter::Shuffle));
        if (windowed) {
            std::size_t size = storedSize;
            for (std::size_t k = 0; k < j; ++k) {
                if (size < 4 || !checksumMatches(stored, size)) {
                    failure = which() + " fails its Fletcher-32 checksum";
                    return false;
                }
                size -= 4;
            }
            const std::size_t shuffleSize = j + 2 == steps.size() ? steps[j + 1].shuffleSize : 0;
            if (!inflateThroughWindow(column, index, stored, size, shuffleSize, neededBytes, failure, stop))
                return false;
            result = first.data();
            return true;
        }
    }

    Undoing at{stored, storedSize};
    for (std::size_t j = 0; j < steps.size(); ++j) {
        switch (undoStep(steps[j], required[j], at)) {
        case StepOutcome::Done:
            break;
        case StepOutcome::ChecksumFails:
            failure = which() + " fails its Fletcher-32 checksum";
            return false;
        case StepOutcome::InflatesPastCapacity:
            failure = which() + " inflates to more than the chunk's " + bytesText(chunkBytes);
            return false;
        case StepOutcome::NotDeflate:
            failure = which() + " is not a valid deflate stream (or fails its check sum)";
            return false;
        }
        if (steps[j].filter == ChunkFilter::Deflate && exact[j] && at.size != required[j]) {
            failure = which() + " inflates to " + bytesText(at.size) + " where the chunk holds "
                      + bytesText(required[j]);
            return false;
        }
    }
    const std::uint8_t* current = at.current;
    const std::size_t size = at.size;
    if (size != chunkBytes) {
        failure = which() + " is stored with " + bytesText(size) + " where the chunk holds " + bytesText(chunkBytes);
        return false;
    }
    result = current;
    return true;
}

ChunkDecoder::StepOutcome ChunkDecoder::undoStep(const ChunkFilterStep& step, std::size_t capacity, Undoing& at)
{
    const auto target = [&]() -> std::vector<std::uint8_t>& { return at.in == 1 ? second : first; };
    switch (step.filter) {
    case ChunkFilter::Fletcher32:
        if (at.size < 4 || !checksumMatches(at.current, at.size))
            return StepOutcome::ChecksumFails;
        at.size -= 4;
        break;
    case ChunkFilter::Shuffle:
        if (step.shuffleSize > 1 && at.size / step.shuffleSize > 1) {
            std::vector<std::uint8_t>& out = target();
            ensureSize(out, at.size);
            unshuffle(at.current, out.data(), at.size, step.shuffleSize);
            at.current = out.data();
            at.in = &out == &first ? 1 : 2;
        }
        break;
    case ChunkFilter::Deflate: {
        std::vector<std::uint8_t>& out = target();
        ensureSize(out, capacity);
        std::size_t used = 0;
        std::size_t inflated = 0;
        const libdeflate_result outcome =
            libdeflate_zlib_decompress_ex(decompressor, at.current, at.size, out.data(), capacity, &used, &inflated);
        if (outcome == LIBDEFLATE_INSUFFICIENT_SPACE)
            return StepOutcome::InflatesPastCapacity;
        if (outcome != LIBDEFLATE_SUCCESS)
            return StepOutcome::NotDeflate;
        at.current = out.data();
        at.in = &out == &first ? 1 : 2;
        at.size = inflated;
        break;
    }
    case ChunkFilter::NBit:
        // Keeps every bit where it is undone here: the library's filter leaves the bytes as they are.
    case ChunkFilter::ScaleOffset:
    case ChunkFilter::Library:
        break; // the library undoes these (decodeChunk refuses them before)
    }
    return StepOutcome::Done;
}

bool ChunkDecoder::checkLibraryInput(const std::vector<ChunkFilterStep>& pipeline, std::uint32_t skipped,
                                     const std::uint8_t* stored, std::size_t storedSize, std::uint64_t chunkValues,
                                     std::size_t valueSize, std::string& failure)
{
    const auto applied = [&](std::size_t i) { return i >= 32 || ((skipped >> i) & 1u) == 0; };
    // The filter of the library that the stored bytes reach first when read.
    std::size_t inner = pipeline.size();
    for (std::size_t i = pipeline.size(); i-- > 0;) {
        if (applied(i) && !decodedHere({pipeline[i]})) {
            inner = i;
            break;
        }
    }
    if (inner == pipeline.size())
        return true;
    if (chunkValues == 0 || valueSize == 0 || chunkValues > std::numeric_limits<std::size_t>::max() / 16 / valueSize) {
        failure = "has an impossible size";
        return false;
    }
    const std::size_t chunkBytes = static_cast<std::size_t>(chunkValues) * valueSize;
    // What the library's filter can have written for the chunk at most, for the steps after it.
    std::size_t bound = mostDeflatedBytes(kScaleOffsetHeader + chunkBytes + 8);
    Undoing at{stored, storedSize};
    for (std::size_t i = pipeline.size(); i-- > inner + 1;) {
        if (!applied(i))
            continue;
        // NBit, scale-offset and the library's own filters keep every bit after `inner`.
        switch (undoStep(pipeline[i], bound, at)) {
        case StepOutcome::Done:
            break;
        case StepOutcome::ChecksumFails:
            failure = "fails its Fletcher-32 checksum";
            return false;
        case StepOutcome::InflatesPastCapacity:
            failure = "inflates to more than the chunk's " + bytesText(chunkBytes) + " can be stored with";
            return false;
        case StepOutcome::NotDeflate:
            failure = "is not a valid deflate stream (or fails its check sum)";
            return false;
        }
    }
    const std::uint8_t* current = at.current;
    std::size_t size = at.size;
    const ChunkFilterStep& library = pipeline[inner];
    std::size_t needed = 0;
    std::string filter;
    if (library.filter == ChunkFilter::ScaleOffset) {
        filter = "scale-offset";
        if (size < kScaleOffsetHeader) {
            failure = "is stored with " + bytesText(size) + ", fewer than the scale-offset filter's header of "
                      + bytesText(kScaleOffsetHeader);
            return false;
        }
        const std::uint32_t bits = static_cast<std::uint32_t>(current[0]) | (std::uint32_t(current[1]) << 8)
                                   | (std::uint32_t(current[2]) << 16) | (std::uint32_t(current[3]) << 24);
        if (bits > 8 * valueSize) {
            failure = "keeps " + std::to_string(bits) + " bits of values of " + std::to_string(8 * valueSize)
                      + " bits in its scale-offset header";
            return false;
        }
        // Whole values are stored as they are; fewer bits packed one value after another.
        needed = kScaleOffsetHeader
                 + (bits == 8 * valueSize ? chunkBytes
                                          : static_cast<std::size_t>((chunkValues / 8) * bits + (chunkValues % 8) * bits / 8));
    } else if (library.filter == ChunkFilter::NBit) {
        filter = "N-bit";
        needed = static_cast<std::size_t>((chunkValues / 8) * library.keptBits
                                          + ((chunkValues % 8) * library.keptBits + 7) / 8);
    } else {
        return true; // the library's other filters check their own sizes
    }
    if (size < needed) {
        failure = "is stored with " + bytesText(size) + " where the " + filter + " filter needs "
                  + bytesText(needed) + " for its " + std::to_string(chunkValues) + " values";
        return false;
    }
    return true;
}

bool ChunkDecoder::inflateThroughWindow(const StoredChunks& column, std::size_t index, const std::uint8_t* stored,
                                        std::size_t storedSize, std::size_t shuffleSize, std::size_t neededBytes,
                                        std::string& failure, const std::atomic<bool>* stop)
{
    const std::size_t chunkBytes = static_cast<std::size_t>(column.chunkValues) * column.valueSize;
    const auto which = [&] {
        return "chunk " + std::to_string(index + 1) + " of " + std::to_string(column.chunks.size());
    };
    // Only the bytes of the values the column needs are kept, already unshuffled.
    ensureSize(first, neededBytes);
    ensureSize(second, kWindowBytes);
    const std::size_t elements = shuffleSize > 1 ? chunkBytes / shuffleSize : 0;
    const bool shuffled = shuffleSize > 1 && elements > 1;
    const std::size_t whole = shuffled ? elements * shuffleSize : 0;

    const auto keep = [&](const std::uint8_t* window, std::size_t from, std::size_t length) {
        const std::size_t to = from + length;
        if (!shuffled) {
            if (from < neededBytes)
                std::memcpy(first.data() + from, window, std::min(to, neededBytes) - from);
            return;
        }
        // Plane b holds byte b of every element; element j's byte goes to j * size + b.
        for (std::size_t b = from / elements; b < shuffleSize && b * elements < std::min(to, whole); ++b) {
            if (b >= neededBytes)
                break;
            const std::size_t wanted = std::min(elements, (neededBytes - b + shuffleSize - 1) / shuffleSize);
            const std::size_t planeStart = b * elements;
            const std::size_t lo = std::max(from, planeStart);
            const std::size_t hi = std::min(to, planeStart + wanted);
            for (std::size_t p = lo; p < hi; ++p)
                first[(p - planeStart) * shuffleSize + b] = window[p - from];
        }
        // Bytes past the last whole element are not shuffled.
        for (std::size_t p = std::max(from, whole); p < to && p < neededBytes; ++p)
            first[p] = window[p - from];
    };

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        failure = "the inflater cannot start";
        return false;
    }
    stream.next_in = const_cast<Bytef*>(stored);
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(storedSize, std::numeric_limits<uInt>::max()));
    std::size_t produced = 0;
    bool ok = false;
    for (;;) {
        if (stopped(stop)) {
            failure = "stopped";
            break;
        }
        stream.next_out = second.data();
        stream.avail_out = static_cast<uInt>(kWindowBytes);
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t got = kWindowBytes - stream.avail_out;
        if (produced + got > chunkBytes) {
            failure = which() + " inflates to more than the chunk's " + bytesText(chunkBytes);
            break;
        }
        keep(second.data(), produced, got);
        produced += got;
        if (status == Z_STREAM_END) {
            ok = produced == chunkBytes;
            if (!ok)
                failure = which() + " inflates to " + bytesText(produced) + " where the chunk holds "
                          + bytesText(chunkBytes);
            break;
        }
        if (status != Z_OK) {
            failure = which() + " is not a valid deflate stream (or fails its check sum)";
            break;
        }
    }
    inflateEnd(&stream);
    return ok;
}

} // namespace Tervane3
