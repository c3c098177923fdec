// HDF5 objects of an open RTDCReader and small helpers shared by the reader's source files.
// Everything here is used only while hdf5Mutex() is held.
#pragma once

#include "core/RTDCReader.h"
#include "core/StoredChunks.h"

#include <H5Cpp.h>

#include <memory>
#include <unordered_set>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Tervane3 {

namespace Hdf5Detail {
// One line of the reader on the standard error stream (newline and flush) and to the
// message sink, if one is set.
void reportReaderMessage(const std::string& line);
// The reason (describeOpenFailure) when the path must not be handed to the library at all:
// a symbolic link loop, or what is no regular file and no folder (a FIFO would block the
// opening thread). Empty otherwise. Looks at the path without opening it.
std::string refusalBeforeOpening(const std::string& path);
// Switches the library's automatic error printing off for the calling thread.
void quiet();
// The names of the group's members in the library's name order, from one walk of its links.
// Asking for each name by its index rebuilds a table of all links for every name in a group
// whose links are stored densely (the newest format, more than a few members), and HDF5 1.10
// releases a half-built table of a damaged link through pointers it never set. Throws the
// library's exception type when the walk fails.
std::vector<std::string> memberNames(hid_t group);
// The innermost reason on the library's error stack of the calling thread ("chunk
// dimension must be positive: ..."), or `fallback` when it holds none. Only right after the
// failed call: any later call of the library empties the stack.
std::string libraryReason(const std::string& fallback);
// Whether the link exists; false also when the library reports an error for the path.
bool linkExists(hid_t location, const char* path);
// Whether elements x elementSize bytes could plausibly come from a file of fileSize bytes.
bool plausibleSize(hsize_t fileSize, hsize_t elements, std::size_t elementSize);
// The most events a measurement can hold: the program counts and addresses events as int
// (the plot's event indices, the event spin box, the rows of the event table). A stored
// number of events beyond it is an extent that was flipped or overwritten, never a
// measurement's.
constexpr hsize_t kMostEvents = 2147483647;
// Why a dataset that holds one row per event cannot hold `events` rows ("it claims ... values,
// more than ..."); empty when it can.
std::string impossibleEventCount(hsize_t events);
// Why an extent lies beyond the largest its dataset declares ("it claims 13893809 samples per
// event, more than the 177 its dataset declares as its largest"); empty when none does. The
// library never extends a dataset past its maximum, so only damage to the stored extent
// makes one: such a length is never believed, whatever the file's size.
std::string extentBeyondMaximum(const std::vector<hsize_t>& dims, const std::vector<hsize_t>& maxDims);
// What the listing of /events keeps of a dataset for choosing the event count.
struct ListedLength
{
    std::string name;
    hsize_t length = 0;
    // Why the stored extent is damage (beyond the declared maximum, more events than any
    // measurement holds); empty when it is not.
    std::string damage;
    // Whether the file can hold that many rows (plausibleSize): a dataset resized past the
    // events may legally claim more, but such a length is no event count.
    bool borne = false;
    // Its declared maximum lets it grow beyond its length: it may have been resized past the
    // events.
    bool growable = false;
    // A one-dimensional column (not the image or mask stack).
    bool column = false;
};
// The entry of a listed dataset of the given extent; reads only its type's size.
ListedLength listedLength(const std::string& name, const H5::DataSet& set, const std::vector<hsize_t>& dims,
                          const std::vector<hsize_t>& maxDims, hsize_t fileSize);
// Why the listed column `name` of stored length n and values of valueSize bytes gives no
// values in a measurement of `events` events: a length no measurement can have, one the
// other datasets showed to be damaged (`contradicted`, by name), or more values up to the
// events than a file of fileSize bytes can hold; empty when it gives them. The one check of
// a column's length, for reading, the cost of caching and the structure check alike (an
// extent beyond its maximum is refused on opening the dataset).
std::string columnLengthRefusal(const std::unordered_map<std::string, std::string>& contradicted, hsize_t fileSize,
                                hsize_t events, const std::string& name, hsize_t n, std::size_t valueSize);
// The rows of a stack (frames, trace rows) that are read in a measurement of `events` events:
// as far as the events go, or all of them when the count is unknown (0). Rows past the events
// (a stack resized beyond them, never written) are read no more than a column's values are.
hsize_t stackRows(hsize_t length, hsize_t events);
// Why a stack of per-event rows (an image or mask stack: events x rows x pixels; a trace:
// events x samples) cannot give its first `rows` rows: their bytes (rows x row length x
// valueSize) exceed what the file can hold, the file size itself where the values are stored
// whole (contiguous), at the best deflate ratio where they may be compressed (chunks). The one
// check of a stack's length, before anything is sized by it; a damaged header can make the
// length and its declared maximum lie alike. Empty when it can.
std::string stackSizeRefusal(const std::vector<hsize_t>& dims, hsize_t rows, std::size_t valueSize, bool contiguous,
                             hsize_t fileSize);
// The one check of a chunked dataset's index of chunks against the chunks that belong to what
// is read of it: the first `rows` rows (a column's values up to the events, a stack's events).
// Every chunk the index holds must be one of them, or lie in the dataset's own rows past them;
// a chunk never written is no damage (the writer resized the dataset and wrote part of it;
// its rows are told as never written, never shown as the fill value), but a chunk whose place
// in the index was damaged leaves a hole that the library would read as fill values. A
// stack's rows are written whole, so a row of chunks that is partly in the index is damage as
// well. `written`, when given, is the number of chunks among those rows the caller has found
// in the index already; otherwise they are looked up here (a lookup per chunk, stopping once
// every indexed chunk is found). `unwritten`, when given and without `written`, gets the rows
// among the first `rows` that no chunk of the index holds, found on the same pass. Empty when
// the index agrees; else the reason ("its index of chunks holds 3 chunks where 2 belong to
// the column").
std::string chunkIndexRefusal(const H5::DataSet& set, const std::vector<hsize_t>& dims,
                              const std::vector<hsize_t>& chunk, hsize_t rows, const std::string& owner,
                              const hsize_t* written = nullptr, RowRanges* unwritten = nullptr);
// Adds rows [first, last) after the sorted ranges (whose last one ends at or before `first`),
// joining a range it touches; an empty span adds nothing.
void appendRows(RowRanges& ranges, std::uint64_t first, std::uint64_t last);
// The log's line on a stack with rows never written, said once when it is opened: "the images
// of events 40 to 99 were never written; these events are shown and exported without one".
std::string unwrittenStackWarning(const std::string& singular, const std::string& plural, const RowRanges& unwritten);
// The first unwritten range that overlaps rows [first, last), or null.
const RowRange* unwrittenAmong(const RowRanges& unwritten, std::uint64_t first, std::uint64_t last);
// Dataset access with a chunk cache large enough for per-event reads.
H5::DSetAccPropList perEventAccess();
// Throws for storage layouts that cannot belong to an intact file and that the library
// would read past its own buffers or size reads by: an extent beyond the dataset's declared
// maximum, compact data smaller than the extent, chunks larger than a fixed dimension or of
// another rank.
void checkStorageLayout(const H5::DataSet& set);
// The dataset `name` of the group, for reading its values: throws, with the reason, when the
// link leads into another file or the values lie outside the file (a virtual dataset, raw data
// in other files); nothing of another file is opened.
H5::DataSet openOwnDataSet(const H5::Group& group, const std::string& name,
                           const H5::DSetAccPropList& access = H5::DSetAccPropList::DEFAULT);
// The dimensions of a dataset without opening anything outside the file: a virtual dataset
// gives the extent it was made with (its current extent would open its sources). False when
// they cannot be read; a scalar dataset gives none. `maxDims`, when given, gets the declared
// maximum of each dimension.
bool ownExtent(const H5::DataSet& set, std::vector<hsize_t>& dims, std::vector<hsize_t>* maxDims = nullptr);
// The one-dimensional dataset /events/<name> with its storage layout checked and its length;
// false when the file has no such dataset or it has another rank. Throws, with the reason, for
// an impossible layout and for a link into another file or values stored outside the file
// (nothing of another file is opened).
bool openColumnDataset(const H5::H5File& file, const std::string& name, H5::DataSet& set, hsize_t& length);
// Integer, floating-point or enumeration (over an integer) of at most 16 bytes with bit
// fields inside its size: what per-event data is stored as. Damaged headers can claim
// element sizes of megabytes or precisions beyond the size.
bool isPlainNumber(const H5::DataType& type);
bool isPlainNumberId(hid_t type);
// Columns that preloadAllFeatures() has decoded on its worker threads since the program
// started; tests tell by it which way a column was read.
std::uint64_t preloadInflatedColumns();
// Time the preload's reading thread has held hdf5Mutex() for the stored chunks since the
// program started (columns read through the library not included); for the benchmark.
double preloadLockedSeconds();
// How a stored type reads to a person: "text (strings)", "3-byte integers", ...
std::string describeStoredType(hid_t type);

// The filters of a chunked dataset's pipeline, each with the parameters the reader relies on
// checked against what they describe: the values' type and the chunk's `chunkValues` values,
// as the library writes them when it makes the dataset (the element size of the shuffle, the
// type and chunk size of scale-offset and N-bit), and as the library checks them before it
// applies a filter (deflate's level).
struct FilterPipeline
{
    // A filter the library does not have either (a plugin, which this program never loads) is
    // a step of its own, refused by each chunk that applied it (storedChunkFailure).
    std::vector<ChunkFilterStep> steps;
    // A parameter no writer gives: the dataset is damaged and gives no values.
    std::string damage;
};
FilterPipeline filterPipeline(hid_t create, hid_t type, std::uint64_t chunkValues);
// Why the first chunk the index of a chunked column (`length` values in chunks of
// `chunkValues`, filtered by `pipeline`) lists cannot give its values, as reading the column
// holds every chunk (storedChunkFailure): one chunk, so that damage to the filters or their
// order is found without reading whole columns. Empty when it can. For a column whose index
// lists a chunk.
std::string firstChunkRefusal(const H5::DataSet& set, hsize_t length, hsize_t chunkValues,
                              const std::vector<ChunkFilterStep>& pipeline, bool edgeUnfiltered, hsize_t fileSize);
// Why one chunk, whose `storedSize` stored bytes are in `scratch`, cannot be handed to the
// library: filters the decoder undoes must give exactly a chunk's bytes (of which the first
// `neededValues` values are kept in `decoded`, so that a chunk far larger than what is read
// costs no more than that); for a filter only the library undoes, what reaches it must be
// what it can have written (ChunkDecoder::checkLibraryInput). `pipeline` is the dataset's
// (empty for a partial chunk stored unfiltered), `skipped` the chunk's mask of filters it did
// not apply; a chunk that applied a filter the library does not have cannot be read, and
// `unreadFilter` (when given) is set then. Empty when the chunk is sound; else the reason,
// following "the chunk at row 5 ".
std::string storedChunkFailure(ChunkDecoder& decoder, StoredChunks& scratch, std::vector<std::uint8_t>& decoded,
                               const std::vector<ChunkFilterStep>& pipeline, std::uint32_t skipped,
                               std::size_t storedSize, std::uint64_t chunkValues, std::size_t valueSize,
                               std::uint64_t neededValues, bool* unreadFilter = nullptr);
} // namespace Hdf5Detail

// The chunks of a frame or trace dataset, checked before the library reads them: the library
// hands back the bytes past a chunk that yields less than a chunk's size. Each chunk that a
// read touches is decoded once here and must give exactly a chunk's bytes. Used under
// hdf5Mutex() only.
class ChunkCheck
{
public:
    // Reads the layout and compares the index of chunks with the chunks of the first `rows`
    // rows (chunkIndexRefusal; `owner` names the stack in the reason); datasets that are not
    // chunked need no check. Throws (an H5::Exception with the reason) for filters the decoder
    // does not take and for an index that does not agree.
    void prepare(const H5::DataSet& set, hsize_t fileSize, hsize_t rows, const std::string& owner);
    // Checks the chunks holding rows [first, first + count) of the first dimension; throws an
    // H5::DataSetIException with the reason for the first that fails.
    void checkRows(const H5::DataSet& set, hsize_t first, hsize_t count);
    // The rows among those prepared that the file never wrote: chunks the index does not list,
    // or contiguous storage never allocated.
    const RowRanges& unwrittenRows() const { return unwritten; }
    // A chunk that applied a filter the library does not have refused the stack: no damage of
    // the file, the stack is only not read.
    bool refusedUnreadFilter() const { return unreadFilter; }

private:
    RowRanges unwritten;
    bool unreadFilter = false;
    bool chunked = false;
    hsize_t fileSize = 0;
    std::vector<hsize_t> dims;
    std::vector<hsize_t> chunk;
    std::size_t valueSize = 0;
    bool edgeUnfiltered = false;
    std::vector<ChunkFilterStep> pipeline;
    std::unordered_set<std::uint64_t> checked;
    std::unique_ptr<ChunkDecoder> decoder;
    StoredChunks scratch;
    std::vector<std::uint8_t> decoded;
};

// The image or mask stack, opened on first use and kept open so its chunk cache survives
// between the reads of single events.
struct FrameSet
{
    bool opened = false;
    bool valid = false;
    H5::DataSet set;
    hsize_t dims[3] = {0, 0, 0};
    // The frames read: as far as the events go.
    hsize_t rows = 0;
    ChunkCheck chunks;
    // Why the stack gives no frames, once its checks refused it: said again without
    // walking its index again.
    std::string refusal;
};

// What a row of each stack holds, for describeUnwrittenRow().
inline const char* frameNoun(bool mask) { return mask ? "mask" : "image"; }
inline const char* frameNouns(bool mask) { return mask ? "masks" : "images"; }

// One stored trace dataset, kept open like the frames.
struct TraceSet
{
    enum class Kind { Int16, UInt16, Float };
    H5::DataSet set;
    hsize_t events = 0; // the rows read: as far as the measurement's events go
    hsize_t samples = 0;
    Kind kind = Kind::Float;
    ChunkCheck chunks;
};

// What the listing of /events/trace keeps of a trace for choosing the trace length once the
// event count is known.
struct TraceShape
{
    std::vector<hsize_t> dims;
    std::vector<hsize_t> maxDims;
    std::size_t valueSize = 0;
    bool contiguous = false;
};

namespace Hdf5Detail {
// The length every trace row is shown and exported at, in a measurement of `events` events:
// that of the first trace listed, never one a damaged trace claims (beyond its maximum, or
// more than the file can hold); 0 when none gives one.
hsize_t settledTraceLength(const std::vector<TraceShape>& traces, hsize_t events, hsize_t fileSize);
} // namespace Hdf5Detail

struct RTDCReader::FileHandles
{
    H5::H5File file;
    hsize_t fileSize = 0;
    FrameSet image;
    FrameSet mask;
    std::unordered_map<std::string, TraceSet> traces;
    // Traces whose checks refused them, with the reason (said again without a new walk).
    std::unordered_map<std::string, std::string> refusedTraces;
    // The traces listed, in the order found (cacheTraceInfo).
    std::vector<TraceShape> traceShapes;
    // The first dimension of every listed dataset of /events, gathered while listing: the
    // event count is chosen from them.
    std::vector<Hdf5Detail::ListedLength> listedLengths;
    // Columns whose stored length the other datasets of /events show to be damaged, with the
    // reason (set with the event count).
    std::unordered_map<std::string, std::string> contradictedLengths;
};

} // namespace Tervane3
