// Traces of the .rtdc reader: indexing /events/trace, reading one event's row of a stored
// trace, and derived traces (a source trace passed through the processing stages, with a
// one-entry cache for repeated reads of the same trace and event).
#include "core/RTDCReader.h"

#include "core/Hdf5Lock.h"
#include "core/Hdf5OwnFile.h"
#include "core/RTDCReaderPrivate.h"
#include "core/TraceProcessing.h"

#include <algorithm>

namespace Tervane3 {

using namespace Hdf5Detail;

namespace {

// A member counts as a trace when "_median" or "_raw" appears anywhere in its name; other members
// are skipped without a word, so they never reach the log, the problems or the notes.
bool isTraceDatasetName(const std::string& name)
{
    return name.find("_median") != std::string::npos || name.find("_raw") != std::string::npos;
}

} // namespace

// Lists /events/trace once per open: each entry that passes the name, link, kind, header and rank
// checks adds its name and its TraceShape. Damage goes to openProblems, and entries passed over go
// to notes. samplesPerTrace and tracesPresent are reset first, so a listing that fails leaves the
// reader with no traces.
void RTDCReader::cacheTraceInfo()
{
    std::vector<std::string> names;
    std::vector<std::string> passedOver;
    // Set only when the listing ends without a library exception; a listing that throws midway
    // shows no traces at all, even if some names were gathered.
    bool complete = false;
    samplesPerTrace = 0;
    tracesPresent = false;
    // Cleared even when the file is not opened, so shapes from an earlier listing are never mixed
    // with new ones.
    if (file)
        file->traceShapes.clear();
    if (opened && file) {
        try {
            const hid_t id = file->file.getId();
            // Links into other files are not followed (the features' listing reports /events).
            const bool own = linkExists(id, "/events") && linkReason(id, "events").empty();
            // Non-empty only when /events is the file's own and its trace link is refused (the
            // reason from linkReason); otherwise empty, and the branch below decides whether there
            // is a group to list.
            const std::string traceLink = own && linkExists(id, "/events/trace")
                                              ? linkReason(file->file.openGroup("/events").getId(), "trace")
                                              : std::string();
            // A refused trace group is a problem of the open, yet the listing still counts as
            // complete: the reader then shows no traces without adding a second "cannot be read"
            // problem.
            if (!traceLink.empty()) {
                reportReaderMessage("Error caching trace info: /events/trace is not read: " + traceLink);
                openProblems.push_back("The group /events/trace is not read: " + traceLink + ".");
            } else if (own && linkExists(id, "/events/trace")) {
                H5::Group group = file->file.openGroup("/events/trace");
                // memberNames walks the links once and does not ask for each name by its index.
                for (const std::string& name : memberNames(group.getId())) {
                    if (!isTraceDatasetName(name))
                        continue;
                    // A refused entry is always logged, but only a broken link becomes a problem
                    // of the open; a link into another file is just left out.
                    const std::string link = linkReason(group.getId(), name);
                    if (!link.empty()) {
                        reportReaderMessage("Warning: " + path() + ": '/events/trace/" + name + "' is not read: " + link);
                        // As for the features: a soft link that leads nowhere is damage.
                        if (isBrokenLink(group.getId(), name, link))
                            openProblems.push_back("The entry '/events/trace/" + name + "' is not read: " + link + ".");
                        continue;
                    }
                    // A trace whose header damage made it a named datatype or a group is said,
                    // as such an entry of /events is.
                    const H5O_type_t kind = group.childObjType(name);
                    // Other kinds go to notes, not openProblems; they are appended under
                    // stateMutex once the listing ends.
                    if (kind != H5O_TYPE_DATASET) {
                        const std::string what = kind == H5O_TYPE_GROUP            ? "a group"
                                                 : kind == H5O_TYPE_NAMED_DATATYPE ? "a named datatype"
                                                                                   : "an object of an unknown kind";
                        const std::string note =
                            "'/events/trace/" + name + "' is not read: it is " + what + ", not a dataset";
                        reportReaderMessage("Warning: " + path() + ": " + note);
                        passedOver.push_back(note + ".");
                        continue;
                    }
                    // Traces are events x samples; other ranks have no row to give.
                    TraceShape shape;
                    // As for the features: a trace whose header the library cannot read is
                    // damage of that trace; the others are listed on.
                    H5::DataSet set;
                    // Holds the library's reason; libraryReason is read inside the catch because
                    // any later library call empties the error stack.
                    std::string unopened;
                    try {
                        set = group.openDataSet(name);
                    } catch (const H5::Exception& e) {
                        unopened = libraryReason(e.getDetailMsg());
                    }
                    if (!unopened.empty()) {
                        reportReaderMessage("Error caching trace info: '" + name + "': its header cannot be read: " + unopened);
                        openProblems.push_back("The trace '" + name + "' is damaged (its header cannot be read: " + unopened
                                               + ").");
                        continue;
                    }
                    // An extent that cannot be read, or a rank other than events x samples, is
                    // skipped silently, with neither a name nor a shape.
                    if (!ownExtent(set, shape.dims, &shape.maxDims) || shape.dims.size() != 2)
                        continue;
                    // The name is kept before the type and layout are read; if they cannot be
                    // read, valueSize stays 0 and contiguous stays false.
                    names.push_back(name);
                    // H5Dget_type returns a new identifier that must be closed; a negative value
                    // means failure and there is nothing to close.
                    const hid_t type = H5Dget_type(set.getId());
                    if (type >= 0) {
                        shape.valueSize = H5Tget_size(type);
                        H5Tclose(type);
                    }
                    // The layout decides how stackSizeRefusal bounds the trace: by the file's size
                    // when contiguous, or by the best deflate ratio when chunked.
                    const hid_t create = H5Dget_create_plist(set.getId());
                    if (create >= 0) {
                        shape.contiguous = H5Pget_layout(create) == H5D_CONTIGUOUS;
                        H5Pclose(create);
                    }
                    file->traceShapes.push_back(std::move(shape));
                }
            }
            complete = true;
        } catch (const H5::Exception& e) {
            reportReaderMessage("Error caching trace info: " + e.getDetailMsg());
            openProblems.push_back("The list of traces in /events/trace cannot be read (" + e.getDetailMsg() + ").");
        }
    }
    // Sorted and without duplicates, so that addDerivedTrace can insert with lower_bound.
    // traceShapes keep the order found, which settledTraceLength uses to pick the first trace
    // listed.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // Needs a complete listing and at least one trace name.
    tracesPresent = complete && !names.empty();
    // traceNameList and notes are read by other threads through traceNames() and are only changed
    // under stateMutex.
    std::lock_guard<std::mutex> state(stateMutex);
    traceNameList = std::move(names);
    notes.insert(notes.end(), passedOver.begin(), passedOver.end());
}

// The first listed shape wins if its extent is within its maximum, its bytes fit the file, and it
// has samples. Example: shapes [1000 x 13893809 with maximum 177, 1000 x 177] give 177, because
// the first is skipped. All shapes have two dimensions, so dims[0] and dims[1] exist.
hsize_t Hdf5Detail::settledTraceLength(const std::vector<TraceShape>& traces, hsize_t events, hsize_t fileSize)
{
    for (const TraceShape& shape : traces) {
        // At least one row is checked, so even a count of 0 events has its per-row length held
        // against the file.
        if (extentBeyondMaximum(shape.dims, shape.maxDims).empty()
            && stackSizeRefusal(shape.dims, std::max<hsize_t>(stackRows(shape.dims[0], events), 1), shape.valueSize,
                                shape.contiguous, fileSize)
                   .empty()
            && shape.dims[1] > 0)
            return shape.dims[1];
    }
    return 0;
}

// Returns a copy so that the caller holds no reference into the list guarded by stateMutex.
std::vector<std::string> RTDCReader::traceNames() const
{
    std::lock_guard<std::mutex> state(stateMutex);
    return traceNameList;
}

std::uint64_t RTDCReader::traceLength() const
{
    return samplesPerTrace;
}

bool RTDCReader::hasTraces() const
{
    return tracesPresent;
}

// Passes no failure string, so readStoredTrace reports failures to the log itself.
std::vector<float> RTDCReader::getTrace(const std::string& name, std::uint64_t eventIndex) const
{
    Hdf5Locker lock(hdf5Mutex());
    quiet();
    return readTrace(name, eventIndex);
}

// The failure is cleared first; an empty failure with an empty trace means there was no row to
// give (an index past the events), not an error. The log is not written.
std::vector<float> RTDCReader::getTraceUnreported(const std::string& name, std::uint64_t eventIndex,
                                                  std::string& failure) const
{
    failure.clear();
    Hdf5Locker lock(hdf5Mutex());
    quiet();
    return readTrace(name, eventIndex, 0, &failure);
}

// A stored name goes straight to readStoredTrace. A derived name first reads its source (itself
// possibly derived), then passes that through applyTraceProcessing. The one-entry cache holds the
// last derived name and event read, and setTraceProcessing and addDerivedTrace clear it.
std::vector<float> RTDCReader::readTrace(const std::string& name, std::uint64_t eventIndex, int depth,
                                         std::string* failure) const
{
    const auto derived = derivedTraces.find(name);
    if (derived == derivedTraces.end())
        return readStoredTrace(name, eventIndex, failure, failure == nullptr);
    // The cache is checked before any reading, so stepping back and forth over one event of a
    // derived trace costs a single processing pass.
    if (cachedTraceName == name && cachedTraceEvent == eventIndex)
        return cachedTrace;
    // addDerivedTrace refuses cycles; the bound keeps a read finite whatever happens.
    if (depth > static_cast<int>(derivedTraces.size()))
        return {};
    // Copied, not referenced: the recursive read below uses the map while this entry's key is
    // still needed.
    const std::string source = derived->second;
    std::vector<float> trace = readTrace(source, eventIndex, depth + 1, failure);
    if (failure && !failure->empty())
        return trace; // not cached: a later read tells the failure again
    applyTraceProcessing(trace, traceSettings);
    cachedTraceName = name;
    cachedTraceEvent = eventIndex;
    cachedTrace = trace;
    return trace;
}

// Opens, checks and keeps a stored trace on its first use; later calls return the kept TraceSet or
// throw the kept refusal. Any check that fails throws a library exception with its reason. Only
// 2-byte integers keep their own kind; every other numeric type stays Float and is converted by
// the library when read.
TraceSet& RTDCReader::openStoredTrace(const std::string& name) const
{
    auto found = file->traces.find(name);
    if (found != file->traces.end())
        return found->second;
    const auto refused = file->refusedTraces.find(name);
    if (refused != file->refusedTraces.end())
        throw H5::DataSetIException("readTrace", refused->second);
    // Opened and checked once; a refusal is kept and said again without a new walk.
    TraceSet trace;
    try {
        // A "/" would address an object outside the trace group.
        if (name.empty() || name.find('/') != std::string::npos)
            throw H5::GroupIException("readTrace", "not a trace name");
        trace.set = openOwnDataSet(file->file.openGroup("/events/trace"), name, perEventAccess());
        checkStorageLayout(trace.set);
        H5::DataSpace space = trace.set.getSpace();
        if (space.getSimpleExtentNdims() != 2)
            throw H5::DataSetIException("readTrace", "not a two-dimensional trace dataset");
        hsize_t dims[2] = {0, 0};
        space.getSimpleExtentDims(dims);
        // Checked before stackRows, so a flipped or overwritten extent never becomes the number of
        // rows that is read.
        const std::string impossible = impossibleEventCount(dims[0]);
        if (!impossible.empty())
            throw H5::DataSetIException("readTrace", impossible);
        // Example: 1200 stored rows with numEvents 1000 read 1000 rows; with numEvents 0
        // (unknown), all 1200.
        trace.events = stackRows(dims[0], numEvents);
        trace.samples = dims[1];
        H5::DataType type = trace.set.getDataType();
        if (!isPlainNumber(type))
            throw H5::DataSetIException("readTrace", "samples are not stored as numbers");
        // The whole trace before anything is sized by it: a damaged header can make the
        // samples per event and their declared maximum lie alike.
        const std::string tooLarge =
            stackSizeRefusal({dims[0], dims[1]}, std::max<hsize_t>(trace.events, 1), type.getSize(),
                             trace.set.getCreatePlist().getLayout() == H5D_CONTIGUOUS, file->fileSize);
        // The size check runs before the chunk index walk and before any buffer is sized from
        // trace.samples.
        if (!tooLarge.empty())
            throw H5::DataSetIException("readTrace", tooLarge);
        if (type.getClass() == H5T_INTEGER && type.getSize() == 2)
            trace.kind = H5Tget_sign(type.getId()) == H5T_SGN_NONE ? TraceSet::Kind::UInt16 : TraceSet::Kind::Int16;
        // Throws when the chunk index disagrees with the rows read; otherwise it records the rows
        // that no chunk holds, for the warning below and for the reads.
        trace.chunks.prepare(trace.set, file->fileSize, trace.events, "trace");
    } catch (const H5::Exception& e) {
        // Only for a file as it was opened: a change on disk is told as such.
        if (changedOnDisk().empty())
            file->refusedTraces[name] =
                e.getDetailMsg().empty() ? std::string("the library gave no reason") : e.getDetailMsg();
        // When the file has changed on disk, nothing is kept, so the refusal is not later repeated
        // as damage; readStoredTrace's catch then reports the change instead.
        throw;
    }
    // Elements of an unordered_map keep their address when the map grows, so the returned
    // reference stays valid while the entry is kept.
    TraceSet& kept = file->traces.emplace(name, std::move(trace)).first->second;
    // Written in part is no damage; the log says once which events have no row.
    const RowRanges& unwritten = kept.chunks.unwrittenRows();
    // The warning is given once, because each later call returns the kept entry before reaching
    // this point.
    if (!unwritten.empty())
        reportReaderMessage("Warning: " + path() + ": "
                            + unwrittenStackWarning("row of the trace '" + name + "'", "rows of the trace '" + name + "'",
                                                    unwritten));
    return kept;
}

// Follows a derived name to the stored trace it is read from; a chain still derived after
// derivedTraces.size() + 1 steps (a cycle) gives no rows. Any failure to open gives empty ranges,
// never an exception.
RowRanges RTDCReader::unwrittenTraceRows(const std::string& name) const
{
    Hdf5Locker lock(hdf5Mutex());
    std::string stored = name;
    // A derived trace is read from its source's rows.
    for (std::size_t steps = 0; steps <= derivedTraces.size(); ++steps) {
        const auto derived = derivedTraces.find(stored);
        if (derived == derivedTraces.end())
            break;
        stored = derived->second;
    }
    if (!opened || !tracesPresent || !file || derivedTraces.count(stored) > 0 || !changedOnDisk().empty())
        return {};
    quiet();
    try {
        return openStoredTrace(stored).chunks.unwrittenRows();
    } catch (const H5::Exception&) {
        return {};
    }
}

// Gives one event's row as floats, or an empty vector. An index past the rows read gives empty
// with no failure set; a row never written sets the failure but is not logged; library errors are
// logged only when report is set.
std::vector<float> RTDCReader::readStoredTrace(const std::string& name, std::uint64_t eventIndex,
                                               std::string* failure, bool report) const
{
    if (!opened || !tracesPresent || !file)
        return {};
    // Checked before the read and after it, as for frames: a changed file gives no row.
    const auto refuseChanged = [&](const std::string& reason) {
        if (report)
            reportChangeOnce("Error reading trace '" + name + "' at index " + std::to_string(eventIndex) + ": ",
                             reason);
        if (failure)
            *failure = reason;
        return std::vector<float>();
    };
    std::string changed = changedOnDisk();
    if (!changed.empty())
        return refuseChanged(changed);
    try {
        TraceSet& trace = openStoredTrace(name);
        if (eventIndex >= trace.events)
            return {};
        // A row never written gives no samples, never the fill value; the trace's warning
        // said which when it was opened, so the reported reads say nothing more.
        if (unwrittenAmong(trace.chunks.unwrittenRows(), eventIndex, eventIndex + 1)) {
            if (failure)
                *failure = describeUnwrittenRow("row", "rows", trace.chunks.unwrittenRows(), trace.events, eventIndex);
            return {};
        }
        // A trace of 0 samples per event returns an empty row without touching the library.
        std::vector<float> samples(static_cast<std::size_t>(trace.samples));
        if (samples.empty())
            return samples;
        // The chunks are checked before the library reads them: a chunk that decodes short would
        // otherwise let the library hand back bytes past it.
        trace.chunks.checkRows(trace.set, eventIndex, 1);
        H5::DataSpace fileSpace = trace.set.getSpace();
        // One row is selected, {eventIndex, 0} by {1, samples}, and read into a one-dimensional
        // memory space of the same length.
        const hsize_t start[2] = {eventIndex, 0};
        const hsize_t count[2] = {1, trace.samples};
        fileSpace.selectHyperslab(H5S_SELECT_SET, count, start);
        H5::DataSpace memorySpace(1, &trace.samples);
        // 16-bit integers are read in their own type and widened to float; every other kind is
        // converted to float by the library during the read.
        switch (trace.kind) {
        case TraceSet::Kind::Int16: {
            std::vector<std::int16_t> raw(samples.size());
            trace.set.read(raw.data(), H5::PredType::NATIVE_INT16, memorySpace, fileSpace);
            std::copy(raw.begin(), raw.end(), samples.begin());
            break;
        }
        case TraceSet::Kind::UInt16: {
            // Read as signed, detector counts above 32767 would saturate and flatten peaks.
            std::vector<std::uint16_t> raw(samples.size());
            trace.set.read(raw.data(), H5::PredType::NATIVE_UINT16, memorySpace, fileSpace);
            std::copy(raw.begin(), raw.end(), samples.begin());
            break;
        }
        case TraceSet::Kind::Float:
            trace.set.read(samples.data(), H5::PredType::NATIVE_FLOAT, memorySpace, fileSpace);
            break;
        }
        // Checked again after the read: a file that changed during it gives no row, even when the
        // read itself succeeded.
        changed = changedOnDisk();
        if (!changed.empty())
            return refuseChanged(changed);
        return samples;
    } catch (const H5::Exception& e) {
        // The change is checked first, so a rewritten file is reported as changed and not as
        // damaged.
        changed = changedOnDisk();
        if (!changed.empty())
            return refuseChanged(changed);
        if (report)
            reportReaderMessage("Error reading trace '" + name + "' at index " + std::to_string(eventIndex) + ": "
                                + e.getDetailMsg());
        if (failure)
            *failure = e.getDetailMsg().empty() ? std::string("the library gave no reason") : e.getDetailMsg();
        return {};
    }
}

// Follows the derived chain from `from`, one link per step, and is true when it reaches target.
// Example: with A from B and B from C, leadsTo(A, C) reads B, then C, and is true. A chain longer
// than the map has entries can only be a cycle, and it also counts as leading to target.
bool RTDCReader::leadsTo(const std::string& from, const std::string& target) const
{
    std::string current = from;
    for (std::size_t steps = 0; steps <= derivedTraces.size(); ++steps) {
        const auto next = derivedTraces.find(current);
        if (next == derivedTraces.end())
            return false;
        current = next->second;
        if (current == target)
            return true;
    }
    return true; // a cycle that does not pass through target: refuse as well
}

bool RTDCReader::isDerivedTrace(const std::string& name) const
{
    Hdf5Locker lock(hdf5Mutex());
    return derivedTraces.count(name) > 0;
}

// Refuses a name derived from itself or any source whose chain reaches it, so that the chains
// readTrace follows stay finite.
void RTDCReader::addDerivedTrace(const std::string& derivedName, const std::string& sourceName)
{
    Hdf5Locker lock(hdf5Mutex());
    if (derivedName == sourceName || leadsTo(sourceName, derivedName)) {
        reportReaderMessage("Error adding derived trace '" + derivedName + "': its source '" + sourceName
                            + "' is derived from it");
        return;
    }
    const auto existing = derivedTraces.find(derivedName);
    // Re-adding the same pair changes nothing and keeps the cached row.
    if (existing == derivedTraces.end() || existing->second != sourceName) {
        derivedTraces[derivedName] = sourceName;
        // A cached row of the re-pointed name (or of a trace derived from it) is stale.
        cachedTraceName.clear();
        // The all-ones event index matches no event, so the next read of any derived trace is
        // processed afresh.
        cachedTraceEvent = ~std::uint64_t(0);
        cachedTrace.clear();
    }
    std::lock_guard<std::mutex> state(stateMutex);
    // The list stays sorted and free of duplicates; a derived name equal to a stored name is not
    // listed twice.
    const auto position = std::lower_bound(traceNameList.begin(), traceNameList.end(), derivedName);
    if (position == traceNameList.end() || *position != derivedName)
        traceNameList.insert(position, derivedName);
}

void RTDCReader::setTraceProcessing(bool hampel1Enabled, int hampel1HalfWindow, float hampel1Threshold,
                                    bool hampel2Enabled, int hampel2HalfWindow, float hampel2Threshold,
                                    bool medianEnabled, int medianHalfWindow,
                                    bool rollingMeanEnabled, int rollingMeanHalfWindow,
                                    bool savitzkyGolayEnabled, int savitzkyGolayHalfWindow)
{
    // Positional aggregate initialisation: the arguments must follow the order of
    // TraceProcessingSettings' members.
    setTraceProcessing(TraceProcessingSettings{
        hampel1Enabled, hampel1HalfWindow, hampel1Threshold, hampel2Enabled, hampel2HalfWindow,
        hampel2Threshold, medianEnabled, medianHalfWindow, rollingMeanEnabled, rollingMeanHalfWindow,
        savitzkyGolayEnabled, savitzkyGolayHalfWindow});
}

// New settings make the cached derived row stale, since it was processed with the old ones; stored
// traces are never cached and need no clearing.
void RTDCReader::setTraceProcessing(const TraceProcessingSettings& settings)
{
    Hdf5Locker lock(hdf5Mutex());
    traceSettings = settings;
    cachedTraceName.clear();
    cachedTraceEvent = ~std::uint64_t(0);
    cachedTrace.clear();
}

} // namespace Tervane3
