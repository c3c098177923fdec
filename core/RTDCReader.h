// Read access to one .rtdc measurement (an HDF5 file): feature columns with their cache and
// the computed columns that calculations add, single event images and masks, fluorescence
// traces (stored and derived) and the root metadata. Opens files read-only, never writes.
//
// Threads: readers are shared by pointer between the GUI thread and pool threads. Every call
// into the HDF5 library holds the process-wide hdf5Mutex(); the name lists, sets and the
// column cache are guarded by a reader-state mutex, so name queries never wait for a file
// read. Lock order: hdf5Mutex() before the state mutex, never the other way round.
// Columns: a reference returned by getFeature() stays valid until the reader is closed or
// destroyed, also when setFeature() replaces the column (the old one is kept aside).
// open(), close() and the destructor must not run while another thread uses the reader.
#pragma once

#include "core/CachingCost.h"
#include "core/Metadata.h"
#include "core/TraceProcessing.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Tervane3 {

struct StoredChunks;
struct TraceSet;
class ChunkDecoder;

// The one shared empty column handed out when there is no column to give. Callers test a
// column for emptiness and for a length below eventCount() before they index it.
const std::vector<double>& emptyColumn();

// False for exactly "image", "mask" and "contour": every list of scalar features is
// RTDCReader::featureNames() filtered by this.
bool isScalarFeatureName(const std::string& name);

// Where the reader's error and warning lines go besides the standard error stream, which
// always gets them: the application hands them on to its log, the probe program to its
// parent. Process-wide; may be called from any thread (a null sink: standard error only).
// The sink runs while the reader may hold hdf5Mutex(): it must not call back into a reader.
using ReaderMessageSink = std::function<void(const std::string& line)>;
void setReaderMessageSink(ReaderMessageSink sink);
// Sends a line where the reader's own messages go (standard error and the sink), for callers
// that gather many failed reads into one line.
void sendReaderMessage(const std::string& line);

// The column storage of a reader that closes (file and computed columns, replaced ones too).
using ColumnStorage = std::vector<std::unique_ptr<std::vector<double>>>;
// Where closing readers send their column storage to be freed. Freeing the columns of large
// measurements hands gigabytes of pages back to the system, long enough to stall the thread
// that closes them (the GUI thread, on Clear Session or a removal); the application frees them
// on a thread of its own. The disposer runs on the closing thread while it may hold
// hdf5Mutex(): it must return at once and must not call into a reader. Nobody reads the
// columns any more when they are handed over (references into them end with close()).
using ColumnDisposer = std::function<void(ColumnStorage&& storage)>;
// Frees column storage so that its memory is back with the system at once: each column's
// whole pages are returned (and a huge-page advice on them withdrawn) before its block goes
// back to the allocator. Columns of a million events lie in the allocator's heaps; freed
// plainly, their pages stay resident until a trim, which holds the heap's lock (and with it
// every allocation of the GUI thread) while it walks gigabytes, and a huge-page advice left on
// freed heap lets the kernel fill whole 2 MiB pages again around any small block placed there
// later. Takes about as long as the pages are many (a few hundred milliseconds for
// gigabytes) but holds no lock: for a disposer's own thread.
void freeColumnStorage(ColumnStorage&& storage);
// Process-wide, any thread. Returns a ticket for removeColumnDisposer(). Without a disposer
// (at start, or after its removal) the closing thread frees the storage itself.
std::uint64_t installColumnDisposer(ColumnDisposer disposer);
// Removes the disposer installed with the ticket, if it is still the installed one; a call
// of it still running on another thread has ended when this returns.
void removeColumnDisposer(std::uint64_t ticket);

// Rows [first, last) of a dataset with one row per event, counted in events.
struct RowRange
{
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    bool operator==(const RowRange& other) const { return first == other.first && last == other.last; }
};
// Sorted, disjoint and not touching.
using RowRanges = std::vector<RowRange>;

// Whether `row` lies in one of the ranges.
bool rowsHold(const RowRanges& ranges, std::uint64_t row);

// What an export stores, and declares as the column's fill value, for a value its source never
// wrote: a not-a-number of its own. The reader reads a float column's rows that hold the
// column's fill value as never written when that value is such a not-a-number (one other than
// those arithmetic gives), as the library gives the fill value where nothing was written;
// every other program reads not-a-number there.
double neverWrittenValue();

// Why the row of `event` gives nothing: it lies in one of the `unwritten` rows of a dataset
// whose first `rows` rows are read. `singular` and `plural` name what a row holds ("image",
// "images"). "the images of events 40 to 99 were never written (the file holds images only
// for events 0 to 39)"; the same sentence for every event of the run. Empty when the event
// is written.
std::string describeUnwrittenRow(const std::string& singular, const std::string& plural, const RowRanges& unwritten,
                                 std::uint64_t rows, std::uint64_t event);
// "events 40 to 99, 120 to 129" (at most a few runs named, the rest counted).
std::string describeEventRuns(const RowRanges& runs);

// What the file system and the first bytes tell about a file that would not open.
struct OpenFailureFacts
{
    bool exists = true;
    // The path leads through symbolic links in a loop (ELOOP): there is nothing to open.
    bool symlinkLoop = false;
    bool isFolder = false;
    // What the path is when it is neither a regular file nor a folder ("a named pipe (FIFO)",
    // "a device", "a socket"); such a path is never opened.
    std::string notAFile;
    bool readable = true;
    std::uint64_t size = 0;
    bool hdf5Signature = false; // "\x89HDF\r\n\x1a\n" at offset 0, 512, 1024, 2048, ...
    bool truncated = false;     // the library found the file shorter than its header says
};
OpenFailureFacts examineUnopenedFile(const std::string& path, bool truncatedPerLibrary);
// The reason in plain words, one sentence: a symbolic link loop, a missing file, a folder,
// a named pipe, device or socket, no permission, an empty file, not an HDF5 file, a truncated
// file, or a damaged one.
std::string describeOpenFailure(const OpenFailureFacts& facts);

class RTDCReader
{
public:
    RTDCReader();
    ~RTDCReader();
    RTDCReader(const RTDCReader&) = delete;
    RTDCReader& operator=(const RTDCReader&) = delete;

    // Opens the file read-only and indexes /events and /events/trace. On failure prints
    // "Error opening file: " + detail and leaves the reader closed.
    bool open(const std::string& path);
    // Why the last open() failed, in plain words (describeOpenFailure); empty after a
    // successful open.
    std::string openError() const;
    // What the last open() passed over that the user is told of, one sentence each: an entry
    // of /events that is no dataset (a named datatype, a group other than "trace" and
    // "contour") and a trace of /events/trace that is none, so that no feature or trace
    // disappears without a word ("'/events/area_um' is not read: it is a named datatype, not
    // a dataset."). The log got each as a warning when the file opened. Empty when closed.
    // Any thread.
    std::vector<std::string> openNotes() const;
    // Back to the closed state: the file is closed at once; the cached file and computed
    // columns go to the column disposer, or are freed here without one (references to them
    // dangle afterwards either way). Computed-name registrations, derived traces and the trace
    // settings stay.
    void close();

    bool isOpen() const;
    std::string path() const;
    std::uint64_t eventCount() const;

    // ---- scalar features and columns -------------------------------------------------
    // Every feature name (listed datasets of /events, "image" and "mask" when present,
    // computed columns), ascending byte order. A copy: safe while workers call setFeature.
    std::vector<std::string> featureNames() const;
    // The names listed from the file at open(), ascending; unaffected by setFeature, also
    // when a calculation replaces a column the file holds. For fingerprints of the file.
    std::vector<std::string> fileFeatureNames() const;
    bool hasFeature(const std::string& name) const;
    // True for names stored by setFeature().
    bool isComputedFeature(const std::string& name) const;
    bool hasImage() const;
    bool hasMask() const;

    // The column of a feature (cached, computed, or read from the file and converted to
    // double), else emptyColumn(). A column is read at its stored length, but no further than
    // the event count: a longer one (an unlimited dataset resized past the events) gives as
    // many values as there are events, and a length no measurement can have is refused. Read
    // errors print "Error reading feature '...': ".
    const std::vector<double>& getFeature(const std::string& name) const;
    // Why the column gave no values when it was last read from the file (the reason of its
    // "Error reading feature" line), for the messages that name the column; empty when that
    // read did not fail (or gave no reason) and once the column has been read whole.
    std::string columnFailure(const std::string& name) const;
    // The rows below the event count whose values the file never wrote (a writer that resized
    // the dataset and wrote only part of it, legal in HDF5; known by the chunks its index does
    // not list), and those holding the column's fill value where that marks a value never
    // written (neverWrittenValue()). getFeature() gives them as not-a-number, never as the
    // fill value, and the log says so once per column. Reads the column when it is not cached yet; empty for a
    // computed column and one that gave no values.
    RowRanges unwrittenColumnRows(const std::string& name) const;
    // Stores a computed column under the name (replacing an older one, whose storage stays
    // alive until the reader is closed or destroyed) and marks the name available and
    // computed. Works on a closed reader too; the length is not checked.
    void setFeature(const std::string& name, std::vector<double>&& values);
    // Reads every scalar column once; `progress` (optional, any thread) gets the number of
    // columns done and the total after each column. Chunked columns are read under
    // hdf5Mutex() chunk by chunk and decoded on worker threads without it; a column enters the
    // cache only when it is complete, so a getFeature() meanwhile either finds it whole or
    // reads it itself. A column that cannot be read is reported as getFeature() reports it;
    // memory that runs out throws std::bad_alloc, whichever way the column is read. `stop`
    // (optional, any thread) ends the preload between chunks; returns false when it did (the
    // columns not yet cached are read on demand later). Must not overlap close().
    bool preloadAllFeatures(const std::function<void(std::size_t done, std::size_t total)>& progress = {},
                            const std::atomic<bool>* stop = nullptr) const;

    // What preloadAllFeatures() will take, for a check before it runs: the columns it reads
    // (those not cached yet), the values it caches (each column up to the event count: a
    // longer column is read no further), and what it holds only while it runs. Reads no
    // values, only the columns' headers and chunk indexes (under hdf5Mutex()); of a file
    // changed on disk since open() not even those (no values, nothing to hold).
    using CachingCost = ::Tervane3::CachingCost;
    CachingCost preloadCost() const;

    // The smallest and largest finite value of a feature's column (NaN and infinities
    // skipped); nothing for a missing or empty column or one without a finite value.
    // Computed once per column and kept until setFeature() replaces the column or the
    // reader is closed, so filter rows never rescan a million values.
    struct FiniteRange
    {
        double min = 0.0;
        double max = 0.0;
    };
    std::optional<FiniteRange> finiteRange(const std::string& name) const;

    // The display text of a key from the catalogue (instrument rows when the instrument
    // flag is set). No lock, never fails.
    std::string featureLabel(const std::string& key) const;
    // Set by readMetadata() for measurements of the instrument, cleared by close().
    bool isInstrumentData() const;

    // ---- images and masks -----------------------------------------------------------
    // One event's frame, height rows of width unsigned 8-bit pixels. Empty (sizes
    // untouched) when closed, absent, the index is not below the frame count or the
    // dataset is not three-dimensional.
    std::vector<std::uint8_t> readImage(std::uint64_t eventIndex, int& width, int& height) const;
    std::vector<std::uint8_t> readMask(std::uint64_t eventIndex, int& width, int& height) const;
    // Frames first .. first + count - 1 (fewer at the end of the stack) in one read, frame
    // after frame; the number read is size / (width x height). Much cheaper per frame than
    // single reads for calculations that walk all events. Empty as readImage/readMask.
    std::vector<std::uint8_t> readImages(std::uint64_t first, std::uint64_t count, int& width, int& height) const;
    std::vector<std::uint8_t> readMasks(std::uint64_t first, std::uint64_t count, int& width, int& height) const;
    // The same reads (mask stack or image stack) for callers that report failures themselves,
    // one line for a run of unreadable events instead of one per event: a failure is not
    // reported; it gives an empty result and the library's reason in `failure`, which stays
    // empty when nothing failed (also for events past the end of the stack).
    std::vector<std::uint8_t> readFramesUnreported(bool mask, std::uint64_t first, std::uint64_t count, int& width,
                                                   int& height, std::string& failure) const;
    // The frames below the event count the file never wrote (chunks its index does not list,
    // found when the stack is first opened, in the one walk of its index). Reading such an
    // event gives no pixels but the reason (describeUnwrittenRow: "the image of event 45 was
    // never written (...)") where failures go; a block of frames that holds one gives none.
    // The log says once per stack which events were never written. Empty for a stack that
    // gives no frames at all (refused, absent).
    RowRanges unwrittenFrameRows(bool mask) const;

    // ---- a file that changed after open() ----------------------------------------------
    // "<file name> changed on disk since it was opened" when the file under the reader's path
    // is no longer the one open() opened: another size, modification time or file (inode), or
    // shorter than the end its header records (the library would read zeros past its end).
    // Every read of values from the file then gives none and names this reason (said once per
    // opened file where the reader's messages go); columns cached before stay. Empty while the
    // file is unchanged and for a closed reader. One stat() per call, no HDF5 lock: any thread.
    std::string changedOnDisk() const;
    // True the first time it is asked once the change has to be said, when the reader has not
    // said it where its messages go yet: the caller says it in its own line then, so that the
    // log names the change once per opened file. False after that. Any thread.
    bool takeChangeReport() const;

    // ---- metadata -------------------------------------------------------------------
    // All root attributes as texts; sets the instrument flag. Empty record when closed.
    Metadata readMetadata();
    // The attributes of the group or dataset at the absolute `path` below the root
    // ("/events", "/events/deform", "/events/image", "/events/trace/fl1_raw") as the file
    // stores them, for exports, kept by the rules of the root's (Metadata::storedAttributes).
    // Nothing for an object the file does not hold (a computed column, a derived trace, a link
    // into another file) or a closed reader; of a file changed on disk since open() none, with
    // the change in ObjectAttributes::changed.
    ObjectAttributes readObjectAttributes(const std::string& path) const;

    // ---- traces ---------------------------------------------------------------------
    // Stored and derived trace names, ascending, each once (a copy).
    std::vector<std::string> traceNames() const;
    // True for a name registered with addDerivedTrace(): the file holds no such trace.
    bool isDerivedTrace(const std::string& name) const;
    // Samples per stored trace (0 without traces).
    std::uint64_t traceLength() const;
    bool hasTraces() const;
    // One event's trace; for a derived name the source trace of that event passed through
    // the enabled processing stages. Empty when there is no such trace or event.
    std::vector<float> getTrace(const std::string& name, std::uint64_t eventIndex) const;
    // The same read for callers that report failures themselves (as readFramesUnreported): a
    // failure is not reported; it gives an empty trace and the reason in `failure`, which stays
    // empty when nothing failed (also for an event past the end or a name without a trace).
    std::vector<float> getTraceUnreported(const std::string& name, std::uint64_t eventIndex,
                                          std::string& failure) const;
    // The rows of a stored trace below the event count the file never wrote, as for frames;
    // a derived trace has those of its source. Reading such a row gives no samples but the
    // reason where failures go.
    RowRanges unwrittenTraceRows(const std::string& name) const;
    // Registers derivedName as sourceName passed through the processing stages and lists
    // it. A registration that would make a derived trace its own source is refused.
    void addDerivedTrace(const std::string& derivedName, const std::string& sourceName);
    void setTraceProcessing(bool hampel1Enabled, int hampel1HalfWindow, float hampel1Threshold,
                            bool hampel2Enabled, int hampel2HalfWindow, float hampel2Threshold,
                            bool medianEnabled, int medianHalfWindow,
                            bool rollingMeanEnabled, int rollingMeanHalfWindow,
                            bool savitzkyGolayEnabled, int savitzkyGolayHalfWindow);
    // The same from one record (the twelve values above, in that order).
    void setTraceProcessing(const TraceProcessingSettings& settings);

    // ---- checking a file before it is used --------------------------------------------
    // Walks what opening and caching rely on, without reading whole columns: every /events
    // member's header (type, extent, storage layout and chunk index), the first frame of the
    // image and mask stacks and the first row of every trace; the failures of the open
    // steps (listing /events and /events/trace, the event count) and of the last
    // readMetadata() count as well. Returns the damage found, one plain sentence each;
    // empty for a sound file or a closed reader.
    std::vector<std::string> checkStructure() const;

private:
    struct FileHandles; // HDF5 objects; only touched under hdf5Mutex()
    using Column = std::vector<double>;

    // Steps of open(); the caller holds hdf5Mutex(). closeLocked() also hands the column
    // storage to the disposer.
    void closeLocked();
    void cacheFeatureNames();
    void cacheTraceInfo();
    void determineEventCount();
    // Where a listed column's values come from. Absent: no such one-dimensional dataset, or
    // no values (an empty column, no message). Chunks: chunked storage whose stored chunks
    // are now in `stored`, for the decoder. Library: contiguous or compact storage, read by the
    // library. LibraryChunks: chunked storage with a filter only the library undoes, every
    // chunk checked; the library reads it (`stored` tells which chunks were never written,
    // its bytes are not copied). NotNumbers: a type that holds no numbers (`detail` describes it). Refused: no
    // values, `detail` says why (values in another file, filters we do not decode, a damaged
    // index, or `stop` was set). Changed: no values, the file changed on disk since open()
    // (`detail` is changedOnDisk()), before the column was read or while its chunks were
    // copied. Caller holds hdf5Mutex().
    enum class ColumnSource { Absent, Chunks, Library, LibraryChunks, NotNumbers, Refused, Changed };
    ColumnSource readStoredColumn(const std::string& name, StoredChunks& stored, std::string& detail,
                                  const std::atomic<bool>* stop = nullptr) const;
    // readStoredColumn() without the look at the file on disk.
    ColumnSource copyStoredColumn(const std::string& name, StoredChunks& stored, std::string& detail,
                                  const std::atomic<bool>* stop) const;
    // getFeature() but for memory that runs out, which throws std::bad_alloc. Takes
    // hdf5Mutex() itself when it reads.
    const Column& readFeature(const std::string& name) const;
    // Reports "Error reading feature '<name>': <reason>" and keeps the reason for
    // columnFailure(). Any thread.
    void reportColumnFailure(const std::string& name, const std::string& reason) const;
    // The same for a column refused because the file changed on disk: the log says it once
    // per file.
    void reportColumnChange(const std::string& name, const std::string& reason) const;
    // Caller holds hdf5Mutex(). The column read alone, whichever its source; null (with the
    // message reported) when it gives no values.
    std::unique_ptr<Column> readColumnFromFile(const std::string& name) const;
    // Caller holds hdf5Mutex() (a type the decoder does not widen is converted by the
    // library). The values of a column whose stored chunks readStoredColumn() has put into
    // `stored` (ColumnSource::Chunks), decoded by `decoder`; null (with the message reported)
    // when they do not decode. Memory that runs out throws std::bad_alloc.
    std::unique_ptr<Column> columnFromStored(const std::string& name, const StoredChunks& stored,
                                             ChunkDecoder& decoder) const;
    // Caller holds hdf5Mutex(). The column as the library reads it, as far as the events go;
    // `unwritten` (rows no chunk holds) read as not-a-number, never as the fill value.
    std::unique_ptr<Column> readColumnThroughLibrary(const std::string& name, const RowRanges& unwritten = {}) const;
    // Puts a finished column into the cache unless the name has one already (read by a
    // getFeature() meanwhile, or computed) and returns the cached one; no HDF5 lock needed.
    const Column& cacheColumn(const std::string& name, std::unique_ptr<Column> column) const;
    // A failure is reported as a reader message, or, when `failure` is given, stored there
    // instead for the caller to report.
    // count > 1 reads that many frames from eventIndex on (fewer at the end), one after another.
    std::vector<std::uint8_t> readFrame(bool mask, std::uint64_t eventIndex, int& width,
                                        int& height, std::string* failure = nullptr, std::uint64_t count = 1) const;
    // Caller holds hdf5Mutex(). Opens and checks the image or mask stack once (throws an
    // H5::Exception with the reason, kept for later reads).
    void openFrames(bool mask) const;
    // Caller holds hdf5Mutex(). The stored trace, opened and checked once (throws as above).
    TraceSet& openStoredTrace(const std::string& name) const;
    // Sets the unwritten rows of a column read from the file to not-a-number, keeps them for
    // unwrittenColumnRows() and says so once. Any thread.
    void markUnwrittenValues(const std::string& name, const RowRanges& unwritten, Column& column) const;
    // Caller holds hdf5Mutex(); depth bounds the walk along chains of derived traces. With
    // `failure`, a failure is stored there instead of reported.
    std::vector<float> readTrace(const std::string& name, std::uint64_t eventIndex, int depth = 0,
                                 std::string* failure = nullptr) const;
    // A failure is reported unless `report` is false, and stored in `failure` when given.
    std::vector<float> readStoredTrace(const std::string& name, std::uint64_t eventIndex,
                                       std::string* failure = nullptr, bool report = true) const;
    // Says `context` + the change on disk where the reader's messages go, the first time the
    // opened file is found changed; later reads that find it so say nothing more.
    void reportChangeOnce(const std::string& context, const std::string& reason) const;
    static void parseMetadataEntry(const std::string& fullName, const std::string& value,
                                   Metadata& metadata);
    bool leadsTo(const std::string& from, const std::string& target) const;

    // Guarded by hdf5Mutex().
    std::unique_ptr<FileHandles> file;
    std::unordered_map<std::string, std::string> derivedTraces;
    TraceProcessingSettings traceSettings;
    mutable std::string cachedTraceName;
    mutable std::uint64_t cachedTraceEvent = ~std::uint64_t(0);
    mutable std::vector<float> cachedTrace;

    // Damage met by the open steps (listing /events, the traces, the event count); read by
    // checkStructure(). Guarded by hdf5Mutex().
    std::vector<std::string> openProblems;
    // Damage met by the last readMetadata(); also read by checkStructure().
    std::vector<std::string> metadataProblems;
    std::string lastOpenError;

    // What open() found on disk, for changedOnDisk(); the descriptor is the library's own
    // (-1 when the file driver has none). Guarded by stateMutex.
    struct DiskIdentity
    {
        bool known = false;
        int descriptor = -1;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        std::uint64_t allocatedEnd = 0; // the end of the file the header records
    };
    DiskIdentity openedAs;
    mutable std::atomic<bool> changeReported{false};

    // Written by open()/close() and readMetadata(); read by any thread.
    std::atomic<bool> opened{false};
    std::atomic<std::uint64_t> numEvents{0};
    std::atomic<bool> imagePresent{false};
    std::atomic<bool> maskPresent{false};
    std::atomic<bool> tracesPresent{false};
    std::atomic<bool> instrumentData{false};
    std::atomic<std::uint64_t> samplesPerTrace{0};

    // Guarded by stateMutex.
    mutable std::mutex stateMutex;
    std::string filePath;
    std::vector<std::string> featureNameList;          // sorted
    std::unordered_set<std::string> availableFeatures; // every name of featureNameList
    std::vector<std::string> fileFeatureList;          // sorted, as listed at open()
    std::vector<std::string> notes;                    // openNotes()
    std::unordered_set<std::string> fileFeatures;
    std::unordered_set<std::string> computedFeatures;
    mutable std::unordered_map<std::string, std::unique_ptr<Column>> columnCache;
    // columnFailure() by column name; a column that is cached has none.
    mutable std::unordered_map<std::string, std::string> columnFailures;
    // Columns replaced by setFeature(): kept until close so earlier references stay valid.
    std::vector<std::unique_ptr<Column>> retiredColumns;
    // unwrittenColumnRows() by column name, for columns read from the file.
    mutable std::unordered_map<std::string, RowRanges> unwrittenColumns;
    // finiteRange() results by column name; dropped with the column they describe.
    mutable std::unordered_map<std::string, std::optional<FiniteRange>> rangeCache;
    std::vector<std::string> traceNameList; // sorted
};

} // namespace Tervane3
