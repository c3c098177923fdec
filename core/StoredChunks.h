// Turning the stored chunks of a one-dimensional column into its values without the HDF5
// library. Every chunked column is read this way, on both ways of reading (a column alone and
// the preload of all columns), because the library does not check what its filters give:
// a chunk that yields fewer bytes than a chunk holds (a short deflate stream, a pipeline that
// lost its filters, a chunk dimension in the layout that disagrees with the stored chunks)
// is copied whole out of the smaller buffer, and the bytes past it are handed back as values.
// Here every chunk must give exactly a chunk's bytes, or the column gives no values.
//
// The filters decoded are those of the library itself: deflate, shuffle and the Fletcher-32
// checksum, in any order; the values come out exactly as the library's conversion to double
// gives them. Chunks far larger than a column (a legal file may keep 1,000 values in one
// chunk of 60 million) are inflated through a small window, so that a small file never costs
// gigabytes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct libdeflate_decompressor;

namespace Tervane3 {

// The stored number types widened here; Other is any other number type, which the decoder
// hands back as stored bytes for the caller to convert through the library.
enum class StoredNumber { Float32, Float64, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Other };

std::size_t storedNumberSize(StoredNumber type);

// One filter of a chunk's pipeline; the pipeline lists them in the order the writer applied
// them, so reading applies them in reverse. The decoder undoes deflate, shuffle, Fletcher-32
// and an N-bit filter that keeps every bit (which leaves the bytes as they are); a pipeline
// with any other filter the library has (scale-offset, N-bit that packs bits, szip, ...) is
// read by the library, after checkLibraryInput().
enum class ChunkFilter { Deflate, Shuffle, Fletcher32, ScaleOffset, NBit, Library };

struct ChunkFilterStep
{
    ChunkFilter filter = ChunkFilter::Deflate;
    std::size_t shuffleSize = 0; // the shuffle's element size (its one parameter)
    // N-bit: the bits each value keeps (its precision); 0 when it keeps the whole value and
    // stores the bytes unchanged.
    std::size_t keptBits = 0;
    // Library: a filter the library does not have either (a plugin filter, which chunks may
    // have skipped), named "'name' (id)"; a chunk that applied it is not read.
    bool unavailable = false;
    std::string name = std::string();
};

// Whether the decoder undoes every filter of the pipeline.
bool decodedHere(const std::vector<ChunkFilterStep>& pipeline);

struct StoredChunk
{
    std::size_t end = 0;              // where the chunk's bytes end in StoredChunks::bytes()
    std::uint32_t skippedFilters = 0; // bit i set: filter i of the pipeline was not applied
    bool written = true;              // false: never written, the column takes the fill value
};

// The stored bytes of every chunk of one column, in the order of the column.
struct StoredChunks
{
    StoredNumber type = StoredNumber::Float64;
    std::size_t valueSize = 8;     // bytes per stored value
    std::uint64_t values = 0;      // the values read: the column's length, or fewer
    std::uint64_t chunkValues = 0; // values per chunk; of the last chunk only the first ones count
    // The dataset's length, when it holds more values than are read (0: `values`): whether
    // the last chunk read is a partial chunk of the dataset depends on it.
    std::uint64_t extent = 0;
    std::vector<ChunkFilterStep> pipeline;
    bool edgeChunkUnfiltered = false; // a partial last chunk is stored without its filters
    std::vector<StoredChunk> chunks;
    // One stored value for chunks never written; empty: such values read as zero.
    std::vector<std::uint8_t> fillValue;

    // Room for at least `size` stored bytes. Grows without keeping or clearing the old
    // bytes: buffers are handed from column to column, and clearing fresh memory would cost
    // more than the copy from the file.
    std::uint8_t* reserveBytes(std::size_t size);
    const std::uint8_t* bytes() const { return buffer.get(); }
    std::size_t capacity() const { return bufferSize; }
    // Gives the buffer back when it is larger than `keep` bytes.
    void releaseBytesAbove(std::size_t keep);

private:
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t bufferSize = 0;
};

// One decoding thread's state: a decompressor and scratch buffers sized by the stored bytes
// of a chunk (never more than a few MiB: larger chunks go through the window). Not shared
// between threads.
class ChunkDecoder
{
public:
    ChunkDecoder();
    ~ChunkDecoder();
    ChunkDecoder(const ChunkDecoder&) = delete;
    ChunkDecoder& operator=(const ChunkDecoder&) = delete;

    // Fills `out` with the column's values widened to double (its earlier contents are
    // dropped). False, with the reason in `failure`, when a chunk does not give exactly a
    // chunk's bytes, a checksum or a deflate stream is wrong, or `stop` was set (checked
    // between chunks and while a large chunk inflates); `out` then holds an unspecified part.
    // Not for StoredNumber::Other.
    bool decode(const StoredChunks& column, std::vector<double>& out, std::string& failure,
                const std::atomic<bool>* stop = nullptr);
    // For any type: the stored bytes of the column's values in order, values × valueSize
    // bytes; `zeroed` gets the [first, last) value ranges of unwritten chunks without a fill
    // value, which the library leaves at zero rather than converting.
    bool decodeBytes(const StoredChunks& column, std::vector<std::uint8_t>& out,
                     std::vector<std::pair<std::uint64_t, std::uint64_t>>& zeroed, std::string& failure,
                     const std::atomic<bool>* stop = nullptr);

    // For a chunk whose pipeline holds a filter only the library undoes (decodedHere() is
    // false): undoes the filters applied after the last such filter (they are undone first)
    // and checks that what then reaches that filter can be what it wrote for a chunk of
    // `chunkValues` values of `valueSize` bytes, so that the library, which reads it on
    // trust, never reads past it. `skipped`: the chunk's mask of filters not applied. False,
    // with the reason ("is stored with ...", "fails its Fletcher-32 checksum"), when it
    // cannot be.
    bool checkLibraryInput(const std::vector<ChunkFilterStep>& pipeline, std::uint32_t skipped,
                           const std::uint8_t* stored, std::size_t storedSize, std::uint64_t chunkValues,
                           std::size_t valueSize, std::string& failure);

    // The bytes this thread keeps for chunks at the moment.
    std::size_t scratchBytes() const;
    // The most scratch a decoder holds for chunks of `chunkBytes` bytes of which it needs
    // `neededBytes` (fewer in the last chunk of a column or a chunk far larger than it).
    static std::size_t scratchBytesFor(std::size_t chunkBytes, std::size_t neededBytes, bool deflated);
    // Gives scratch larger than the ordinary chunk size back (after a column of large chunks).
    void trimScratch();

private:
    struct Sink;
    bool run(const StoredChunks& column, Sink& sink, std::string& failure, const std::atomic<bool>* stop);
    bool decodeChunk(const StoredChunks& column, std::size_t index, const std::uint8_t* stored,
                     std::size_t storedSize, std::size_t neededBytes, const std::uint8_t*& result,
                     std::string& failure, const std::atomic<bool>* stop);
    bool inflateThroughWindow(const StoredChunks& column, std::size_t index, const std::uint8_t* stored,
                              std::size_t storedSize, std::size_t shuffleSize, std::size_t neededBytes,
                              std::string& failure, const std::atomic<bool>* stop);

    // Undoing one filter step of a chunk: the bytes at `current` (`size` of them; in the
    // stored bytes or a scratch buffer, as `in` tells) become the step's input, in the other
    // buffer where the step moves bytes. A deflate step inflates to at most `capacity`.
    enum class StepOutcome { Done, ChecksumFails, InflatesPastCapacity, NotDeflate };
    struct Undoing {
        const std::uint8_t* current;
        std::size_t size;
        int in = 0; // 0 the stored bytes, 1 first, 2 second
    };
    StepOutcome undoStep(const ChunkFilterStep& step, std::size_t capacity, Undoing& at);

    libdeflate_decompressor* decompressor = nullptr;
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
    // Per chunk: the filters to undo and what each must give (kept to spare allocations).
    std::vector<ChunkFilterStep> stepScratch;
    std::vector<std::size_t> requiredScratch;
    std::vector<bool> exactScratch;
};

} // namespace Tervane3
