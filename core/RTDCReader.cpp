// The .rtdc reader: opening and indexing a file, feature columns and their cache, event
// images and masks. Metadata and traces are in RTDCReaderMetadata.cpp and
// RTDCReaderTraces.cpp; the HDF5 handles shared by all three are in RTDCReaderPrivate.h.
#include "core/RTDCReader.h"

#include "core/FeatureCatalogue.h"
#include "core/Hdf5Lock.h"
#include "core/Hdf5OwnFile.h"
#include "core/RTDCReaderPrivate.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <new>

#include <sys/stat.h>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace Tervane3 {

const std::vector<double>& emptyColumn()
{
    static const std::vector<double> empty;
    return empty;
}

bool isScalarFeatureName(const std::string& name)
{
    return name != "image" && name != "mask" && name != "contour";
}

namespace {

struct MessageSinkSlot
{
    std::mutex mutex;
    ReaderMessageSink sink;
};

MessageSinkSlot& messageSinkSlot()
{
    // Never destroyed: pool threads may still report while static objects are torn down.
    static MessageSinkSlot* slot = new MessageSinkSlot;
    return *slot;
}

struct ColumnDisposerSlot
{
    std::mutex mutex;
    ColumnDisposer disposer;
    std::uint64_t ticket = 0;
};

ColumnDisposerSlot& columnDisposerSlot()
{
    // Never destroyed, like the message sink: readers may close while statics are torn down.
    static ColumnDisposerSlot* slot = new ColumnDisposerSlot;
    return *slot;
}

// Hands the whole pages inside a column's values back to the system. Only pages within the
// values are touched: the allocator's own records lie before them and after them.
void returnColumnPages(const std::vector<double>& column)
{
#if defined(__linux__) && defined(MADV_DONTNEED)
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(column.data());
    const std::uintptr_t end = begin + column.capacity() * sizeof(double);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = end & ~(page - 1);
    if (last <= first)
        return;
#if defined(MADV_NOHUGEPAGE)
    // The range the column decoder may have advised (whole 2 MiB pages inside the values).
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const std::uintptr_t hugeFirst = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t hugeLast = end & ~(huge - 1);
    if (hugeLast > hugeFirst)
        madvise(reinterpret_cast<void*>(hugeFirst), hugeLast - hugeFirst, MADV_NOHUGEPAGE);
#endif
    madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
    (void)column;
#endif
}

// Hands the storage to the installed disposer, else frees it here. The disposer is called
// under the slot's mutex, so that its owner can remove it and then go away safely.
void disposeColumns(ColumnStorage&& storage)
{
    if (storage.empty())
        return;
    ColumnDisposerSlot& slot = columnDisposerSlot();
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        if (slot.disposer) {
            slot.disposer(std::move(storage));
            return;
        }
    }
    storage.clear();
}

// Whether the library's error stack (still that of the failed call) says the file ends
// before the end its superblock records.
bool libraryReportsTruncation()
{
    bool truncated = false;
    H5Ewalk2(
        H5E_DEFAULT, H5E_WALK_DOWNWARD,
        [](unsigned, const H5E_error2_t* error, void* data) -> herr_t {
            if (error && error->desc && std::string(error->desc).find("truncated file") != std::string::npos)
                *static_cast<bool*>(data) = true;
            return 0;
        },
        &truncated);
    return truncated;
}

// The last element of a path, as the user knows the file.
std::string fileNameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::int64_t modifiedNanosecondsOf(const struct stat& facts)
{
#if defined(__APPLE__)
    return facts.st_mtimespec.tv_nsec;
#else
    return facts.st_mtim.tv_nsec;
#endif
}

std::int64_t modifiedSecondsOf(const struct stat& facts)
{
#if defined(__APPLE__)
    return facts.st_mtimespec.tv_sec;
#else
    return facts.st_mtim.tv_sec;
#endif
}

// The library's own descriptor of the open file (its default driver keeps one), or -1.
int libraryDescriptor(const H5::H5File& file)
{
    int descriptor = -1;
    const hid_t access = H5Fget_access_plist(file.getId());
    if (access < 0)
        return descriptor;
    void* handle = nullptr;
    if (H5Pget_driver(access) == H5FD_SEC2 && H5Fget_vfd_handle(file.getId(), access, &handle) >= 0 && handle)
        descriptor = *static_cast<int*>(handle);
    H5Pclose(access);
    return descriptor;
}

} // namespace

void setReaderMessageSink(ReaderMessageSink sink)
{
    MessageSinkSlot& slot = messageSinkSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.sink = std::move(sink);
}

void freeColumnStorage(ColumnStorage&& storage)
{
    for (std::unique_ptr<std::vector<double>>& column : storage) {
        if (!column)
            continue;
        returnColumnPages(*column);
        column.reset();
    }
    storage.clear();
}

std::uint64_t installColumnDisposer(ColumnDisposer disposer)
{
    ColumnDisposerSlot& slot = columnDisposerSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.disposer = std::move(disposer);
    return ++slot.ticket;
}

void removeColumnDisposer(std::uint64_t ticket)
{
    ColumnDisposerSlot& slot = columnDisposerSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.ticket == ticket)
        slot.disposer = nullptr;
}

void sendReaderMessage(const std::string& line)
{
    Hdf5Detail::reportReaderMessage(line);
}

namespace Hdf5Detail {

void reportReaderMessage(const std::string& line)
{
    std::cerr << line << std::endl;
    MessageSinkSlot& slot = messageSinkSlot();
    ReaderMessageSink sink;
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        sink = slot.sink;
    }
    if (sink)
        sink(line);
}

std::vector<std::string> memberNames(hid_t group)
{
    std::vector<std::string> names;
    hsize_t position = 0;
    // In the order the links are stored: in name order the library first builds a table of
    // a group's densely stored links, which is what it releases wrongly.
    const herr_t status = H5Literate(
        group, H5_INDEX_NAME, H5_ITER_NATIVE, &position,
        [](hid_t, const char* name, const H5L_info_t*, void* data) -> herr_t {
            static_cast<std::vector<std::string>*>(data)->emplace_back(name);
            return 0;
        },
        &names);
    if (status < 0)
        throw H5::GroupIException("memberNames", libraryReason("its list of members cannot be read"));
    std::sort(names.begin(), names.end());
    return names;
}

std::string libraryReason(const std::string& fallback)
{
    std::string innermost;
    H5Ewalk2(
        H5E_DEFAULT, H5E_WALK_UPWARD,
        [](unsigned, const H5E_error2_t* error, void* data) -> herr_t {
            auto& text = *static_cast<std::string*>(data);
            if (text.empty() && error && error->desc && *error->desc)
                text = error->desc;
            return 0;
        },
        &innermost);
    return innermost.empty() ? fallback : innermost;
}

std::string describeStoredType(hid_t id)
{
    const std::size_t size = H5Tget_size(id);
    const std::string bytes = std::to_string(size) + "-byte ";
    switch (H5Tget_class(id)) {
    case H5T_STRING:
        return "text (strings)";
    case H5T_INTEGER:
        return isPlainNumberId(id) ? bytes + "integers" : "a damaged integer type";
    case H5T_FLOAT:
        return isPlainNumberId(id) ? bytes + "floating-point numbers" : "a damaged floating-point type";
    case H5T_ENUM:
        return "an enumeration over a damaged or non-integer type";
    case H5T_COMPOUND:
        return "records of several fields (compound)";
    case H5T_BITFIELD:
        return "bit fields";
    case H5T_OPAQUE:
        return "opaque bytes";
    case H5T_REFERENCE:
        return "references to other objects";
    case H5T_VLEN:
        return "variable-length sequences";
    case H5T_ARRAY:
        return "arrays";
    case H5T_TIME:
        return "time values";
    default:
        return "an unknown type";
    }
}

void quiet()
{
    // The library's automatic error printing is per thread in a thread-safe build, so the
    // switch made at start-up does not reach pool threads. Errors are reported by us.
    H5::Exception::dontPrint();
}

bool linkExists(hid_t location, const char* path)
{
    // H5Lexists reports an error (not false) when a middle group is missing; callers test
    // each level from the top.
    return H5Lexists(location, path, H5P_DEFAULT) > 0;
}

bool plausibleSize(hsize_t fileSize, hsize_t elements, std::size_t elementSize)
{
    // A damaged header can claim any extent. Refuse what the file cannot hold even at the
    // best deflate ratio (about 1:1030), so a bad file never makes us allocate gigabytes.
    constexpr hsize_t maxElements = hsize_t(1) << 40;
    if (elementSize == 0 || elements > maxElements)
        return false;
    const long double bytes = static_cast<long double>(elements) * elementSize;
    const long double limit = static_cast<long double>(fileSize) * 1100.0L + 16.0L * 1024 * 1024;
    return bytes <= limit;
}

std::string impossibleEventCount(hsize_t events)
{
    if (events <= kMostEvents)
        return std::string();
    return "it claims " + std::to_string(events) + " values, more than the " + std::to_string(kMostEvents)
           + " events any measurement can hold";
}

std::string extentBeyondMaximum(const std::vector<hsize_t>& dims, const std::vector<hsize_t>& maxDims)
{
    // What each dimension counts in the datasets the reader sizes by them: columns, traces
    // (events x samples), frame stacks (events x rows x columns).
    static const char* const column[] = {"values"};
    static const char* const trace[] = {"events", "samples per event"};
    static const char* const frames[] = {"events", "pixel rows per frame", "pixels per row"};
    for (std::size_t i = 0; i < dims.size() && i < maxDims.size(); ++i) {
        if (maxDims[i] == H5S_UNLIMITED || dims[i] <= maxDims[i])
            continue;
        const char* unit = dims.size() == 1   ? column[0]
                           : dims.size() == 2 ? trace[i]
                           : dims.size() == 3 ? frames[i]
                                              : nullptr;
        const std::string what = unit ? std::to_string(dims[i]) + " " + unit
                                      : std::to_string(dims[i]) + " in dimension " + std::to_string(i + 1);
        return "it claims " + what + ", more than the " + std::to_string(maxDims[i])
               + " its dataset declares as its largest";
    }
    return std::string();
}

ListedLength listedLength(const std::string& name, const H5::DataSet& set, const std::vector<hsize_t>& dims,
                          const std::vector<hsize_t>& maxDims, hsize_t fileSize)
{
    ListedLength listed;
    listed.name = name;
    listed.length = dims.empty() ? 0 : dims[0];
    listed.column = dims.size() == 1;
    listed.growable = !maxDims.empty() && (maxDims[0] == H5S_UNLIMITED || maxDims[0] > listed.length);
    listed.damage = extentBeyondMaximum(dims, maxDims);
    if (listed.damage.empty())
        listed.damage = impossibleEventCount(listed.length);
    // Bytes of one event: a value of the column, a frame of the stack.
    long double perEvent = 1;
    if (listed.column) {
        // A type that cannot be read is refused when the column is; it must not end the
        // listing of the others.
        const hid_t type = H5Dget_type(set.getId());
        if (type >= 0) {
            perEvent = static_cast<long double>(std::max<std::size_t>(H5Tget_size(type), 1));
            H5Tclose(type);
        }
    } else {
        for (std::size_t i = 1; i < dims.size(); ++i)
            perEvent *= static_cast<long double>(std::max<hsize_t>(dims[i], 1));
    }
    listed.borne = listed.damage.empty() && perEvent <= static_cast<long double>(std::size_t(1) << 40)
                   && plausibleSize(fileSize, listed.length, static_cast<std::size_t>(perEvent));
    return listed;
}

H5::DSetAccPropList perEventAccess()
{
    // Rows of one event are read one at a time: keep decompressed chunks of images and
    // traces around (the library default of 1 MiB holds about one image chunk).
    H5::DSetAccPropList access;
    access.setChunkCache(12421, 8 * 1024 * 1024, 0.75);
    return access;
}

void checkStorageLayout(const H5::DataSet& set)
{
    const H5::DSetCreatPropList create = set.getCreatePlist();
    const H5D_layout_t layout = create.getLayout();
    H5::DataSpace space = set.getSpace();
    {
        // Before anything is sized by the extent: a damaged one can claim billions of rows or
        // samples in a file of any size.
        const int rank = space.getSimpleExtentNdims();
        if (rank >= 1 && rank <= 32) {
            std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
            std::vector<hsize_t> maxDims(static_cast<std::size_t>(rank));
            space.getSimpleExtentDims(dims.data(), maxDims.data());
            const std::string beyond = extentBeyondMaximum(dims, maxDims);
            if (!beyond.empty())
                throw H5::DataSetIException("checkStorageLayout", beyond);
        }
    }
    if (layout == H5D_COMPACT) {
        const hssize_t points = space.getSimpleExtentNpoints();
        const long double needed =
            static_cast<long double>(points < 0 ? 0 : points) * set.getDataType().getSize();
        if (static_cast<long double>(set.getStorageSize()) < needed)
            throw H5::DataSetIException("checkStorageLayout", "stored data is smaller than the dataset's extent");
    } else if (layout == H5D_CHUNKED) {
        const int rank = space.getSimpleExtentNdims();
        if (rank < 1 || rank > 32)
            throw H5::DataSetIException("checkStorageLayout", "chunked dataset of impossible rank");
        std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
        std::vector<hsize_t> maxDims(static_cast<std::size_t>(rank));
        std::vector<hsize_t> chunk(static_cast<std::size_t>(rank) + 1, 0);
        space.getSimpleExtentDims(dims.data(), maxDims.data());
        if (create.getChunk(rank + 1, chunk.data()) != rank)
            throw H5::DataSetIException("checkStorageLayout", "chunks of another rank than the dataset");
        for (std::size_t i = 0; i < dims.size(); ++i)
            if (chunk[i] == 0 || (maxDims[i] != H5S_UNLIMITED && chunk[i] > maxDims[i]))
                throw H5::DataSetIException("checkStorageLayout", "chunks larger than the dataset");
    }
}

H5::DataSet openOwnDataSet(const H5::Group& group, const std::string& name, const H5::DSetAccPropList& access)
{
    const std::string link = linkReason(group.getId(), name);
    if (!link.empty())
        throw H5::DataSetIException("openOwnDataSet", link);
    H5::DataSet set = group.openDataSet(name, access);
    // Before its extent is asked for: the extent of a virtual dataset opens its sources.
    const std::string foreign = foreignStorageReason(set.getId());
    if (!foreign.empty())
        throw H5::DataSetIException("openOwnDataSet", foreign);
    return set;
}

bool ownExtent(const H5::DataSet& set, std::vector<hsize_t>& dims, std::vector<hsize_t>* maxDims)
{
    dims.clear();
    if (maxDims)
        maxDims->clear();
    const hid_t create = H5Dget_create_plist(set.getId());
    if (create < 0)
        return false;
    hid_t space = -1;
    if (H5Pget_layout(create) == H5D_VIRTUAL) {
        std::size_t mappings = 0;
        if (H5Pget_virtual_count(create, &mappings) >= 0 && mappings > 0)
            space = H5Pget_virtual_vspace(create, 0);
    } else {
        space = H5Dget_space(set.getId());
    }
    H5Pclose(create);
    if (space < 0)
        return false;
    const int rank = H5Sget_simple_extent_ndims(space);
    if (rank >= 1 && rank <= 32) {
        dims.resize(static_cast<std::size_t>(rank));
        if (maxDims)
            maxDims->resize(static_cast<std::size_t>(rank));
        H5Sget_simple_extent_dims(space, dims.data(), maxDims ? maxDims->data() : nullptr);
    }
    H5Sclose(space);
    return rank >= 0 && rank <= 32;
}

bool openColumnDataset(const H5::H5File& file, const std::string& name, H5::DataSet& set, hsize_t& length)
{
    if (!linkExists(file.getId(), "/events") || !linkReason(file.getId(), "events").empty())
        return false;
    H5::Group events = file.openGroup("/events");
    if (!linkExists(events.getId(), name.c_str()))
        return false;
    set = openOwnDataSet(events, name);
    H5::DataSpace space = set.getSpace();
    if (space.getSimpleExtentNdims() != 1)
        return false;
    checkStorageLayout(set);
    length = 0;
    space.getSimpleExtentDims(&length);
    return true;
}

bool isPlainNumber(const H5::DataType& type)
{
    return isPlainNumberId(type.getId());
}

bool isPlainNumberId(hid_t id)
{
    const H5T_class_t typeClass = H5Tget_class(id);
    const std::size_t size = H5Tget_size(id);
    if (size < 1 || size > 16)
        return false;
    if (typeClass == H5T_ENUM) {
        const hid_t base = H5Tget_super(id);
        if (base < 0)
            return false;
        const bool plain = H5Tget_class(base) == H5T_INTEGER && isPlainNumberId(base);
        H5Tclose(base);
        return plain;
    }
    if (typeClass != H5T_INTEGER && typeClass != H5T_FLOAT)
        return false;
    // Damaged bit fields make the library's conversions write past their buffers.
    const std::size_t bits = 8 * size;
    const std::size_t precision = H5Tget_precision(id);
    const int offset = H5Tget_offset(id);
    if (precision == 0 || offset < 0 || precision + static_cast<std::size_t>(offset) > bits)
        return false;
    if (typeClass == H5T_FLOAT) {
        std::size_t signPos = 0, expPos = 0, expSize = 0, mantPos = 0, mantSize = 0;
        if (H5Tget_fields(id, &signPos, &expPos, &expSize, &mantPos, &mantSize) < 0)
            return false;
        if (expSize == 0 || mantSize == 0 || signPos >= bits || expPos + expSize > bits
            || mantPos + mantSize > bits || expSize > 32)
            return false;
    }
    return true;
}

} // namespace Hdf5Detail

using namespace Hdf5Detail;

RTDCReader::RTDCReader() = default;

RTDCReader::~RTDCReader()
{
    Hdf5Locker lock(hdf5Mutex());
    closeLocked();
}

bool RTDCReader::open(const std::string& path)
{
    Hdf5Locker lock(hdf5Mutex());
    closeLocked();
    // A FIFO blocks whoever opens it for reading until something writes to it, a device gives
    // whatever it gives: neither is handed to the library.
    const std::string notAFile = refusalBeforeOpening(path);
    if (!notAFile.empty()) {
        reportReaderMessage("Error opening file: " + notAFile);
        lastOpenError = notAFile;
        return false;
    }
    // Checks the library against the headers this program was compiled with.
    H5check();
    H5open();
    confineHdf5ToOwnFiles();
    quiet();
    try {
        auto handles = std::make_unique<FileHandles>();
        handles->file.openFile(path, H5F_ACC_RDONLY);
        handles->fileSize = handles->file.getFileSize();
        file = std::move(handles);
    } catch (const H5::Exception& e) {
        // The library's error stack still describes the failed open.
        const bool truncated = libraryReportsTruncation();
        reportReaderMessage("Error opening file: " + e.getDetailMsg());
        file.reset();
        lastOpenError = describeOpenFailure(examineUnopenedFile(path, truncated));
        return false;
    }
    lastOpenError.clear();
    // What later reads compare the file with: a file cut short, rewritten or replaced after
    // this point must give no values (the library reads zeros past the end of a file).
    DiskIdentity identity;
    identity.descriptor = libraryDescriptor(file->file);
    struct stat facts {};
    if (identity.descriptor >= 0 ? fstat(identity.descriptor, &facts) == 0 : stat(path.c_str(), &facts) == 0) {
        identity.known = true;
        identity.device = static_cast<std::uint64_t>(facts.st_dev);
        identity.inode = static_cast<std::uint64_t>(facts.st_ino);
        identity.size = static_cast<std::uint64_t>(facts.st_size);
        identity.modifiedSeconds = modifiedSecondsOf(facts);
        identity.modifiedNanoseconds = modifiedNanosecondsOf(facts);
        haddr_t end = 0;
        if (H5Fget_eoa(file->file.getId(), &end) >= 0 && end != HADDR_UNDEF)
            identity.allocatedEnd = static_cast<std::uint64_t>(end);
    }
    changeReported = false;
    {
        std::lock_guard<std::mutex> state(stateMutex);
        filePath = path;
        openedAs = identity;
    }
    opened = true;
    cacheFeatureNames();
    cacheTraceInfo();
    determineEventCount();
    // Once the events are known: the traces are measured against them.
    samplesPerTrace = settledTraceLength(file->traceShapes, numEvents, file->fileSize);
    return true;
}

std::string RTDCReader::openError() const
{
    Hdf5Locker lock(hdf5Mutex());
    return lastOpenError;
}

std::vector<std::string> RTDCReader::openNotes() const
{
    std::lock_guard<std::mutex> state(stateMutex);
    return notes;
}

void RTDCReader::close()
{
    Hdf5Locker lock(hdf5Mutex());
    closeLocked();
}

void RTDCReader::closeLocked()
{
    file.reset();
    opened = false;
    numEvents = 0;
    imagePresent = false;
    maskPresent = false;
    tracesPresent = false;
    instrumentData = false;
    samplesPerTrace = 0;
    openProblems.clear();
    metadataProblems.clear();
    // The derived-trace cache describes the file that is being closed.
    cachedTraceName.clear();
    cachedTraceEvent = ~std::uint64_t(0);
    cachedTrace.clear();
    ColumnStorage storage;
    {
        std::lock_guard<std::mutex> state(stateMutex);
        filePath.clear();
        openedAs = DiskIdentity();
        featureNameList.clear();
        availableFeatures.clear();
        fileFeatureList.clear();
        fileFeatures.clear();
        notes.clear();
        storage = std::move(retiredColumns);
        retiredColumns.clear();
        storage.reserve(storage.size() + columnCache.size());
        for (auto& cached : columnCache)
            storage.push_back(std::move(cached.second));
        columnCache.clear();
        columnFailures.clear();
        unwrittenColumns.clear();
        rangeCache.clear();
        traceNameList.clear();
    }
    disposeColumns(std::move(storage));
}

bool RTDCReader::isOpen() const
{
    return opened;
}

std::string RTDCReader::path() const
{
    std::lock_guard<std::mutex> state(stateMutex);
    return filePath;
}

std::uint64_t RTDCReader::eventCount() const
{
    return numEvents;
}

std::string RTDCReader::changedOnDisk() const
{
    DiskIdentity identity;
    std::string path;
    {
        std::lock_guard<std::mutex> state(stateMutex);
        identity = openedAs;
        path = filePath;
    }
    if (!identity.known)
        return std::string();
    // The name first: a file replaced under it (another inode) is another file, even though
    // the library still reads the old one. A name that no longer leads anywhere leaves the
    // open file itself, whose bytes are still the ones opened unless it changed too.
    struct stat now {};
    bool same = stat(path.c_str(), &now) == 0;
    if (!same && identity.descriptor >= 0)
        same = fstat(identity.descriptor, &now) == 0;
    same = same && static_cast<std::uint64_t>(now.st_dev) == identity.device
           && static_cast<std::uint64_t>(now.st_ino) == identity.inode
           && static_cast<std::uint64_t>(now.st_size) == identity.size
           && modifiedSecondsOf(now) == identity.modifiedSeconds
           && modifiedNanosecondsOf(now) == identity.modifiedNanoseconds
           && static_cast<std::uint64_t>(now.st_size) >= identity.allocatedEnd;
    if (same)
        return std::string();
    return fileNameOf(path) + " changed on disk since it was opened";
}

bool RTDCReader::takeChangeReport() const
{
    return !changeReported.exchange(true);
}

void RTDCReader::reportChangeOnce(const std::string& context, const std::string& reason) const
{
    if (!changeReported.exchange(true))
        reportReaderMessage(context + reason + "; no values are read from it any more (those read before stay)");
}

void RTDCReader::cacheFeatureNames()
{
    std::vector<std::string> names;
    std::vector<std::string> passedOver;
    bool complete = false;
    std::string where;
    {
        std::lock_guard<std::mutex> state(stateMutex);
        where = filePath;
    }
    if (opened && file) {
        try {
            const std::string eventsLink = linkExists(file->file.getId(), "/events")
                                               ? linkReason(file->file.getId(), "events")
                                               : std::string();
            if (!eventsLink.empty()) {
                reportReaderMessage("Error caching features: /events is not read: " + eventsLink);
                openProblems.push_back("The group /events is not read: " + eventsLink + ".");
            } else if (linkExists(file->file.getId(), "/events")) {
                H5::Group events = file->file.openGroup("/events");
                for (const std::string& name : memberNames(events.getId())) {
                    const std::string link = linkReason(events.getId(), name);
                    if (!link.empty()) {
                        // Not a feature of this file; said once, so that it is not missed silently.
                        reportReaderMessage("Warning: " + where + ": '/events/" + name + "' is not read: " + link);
                        // A soft link that leads nowhere in the file is damage, unlike values
                        // kept in another file on purpose: the check before opening names it.
                        if (isBrokenLink(events.getId(), name, link))
                            openProblems.push_back("The entry '/events/" + name + "' is not read: " + link + ".");
                        continue;
                    }
                    // By the object the link leads to: a soft link to a dataset of the file
                    // is one. The groups of the traces and the contours are read elsewhere or
                    // not at all by design; anything else that is no dataset (a feature whose
                    // header damage made it a named datatype or a group) is said, so that no
                    // feature disappears without a word.
                    const H5O_type_t kind = events.childObjType(name);
                    if (kind != H5O_TYPE_DATASET) {
                        if (kind == H5O_TYPE_GROUP && (name == "trace" || name == "contour"))
                            continue;
                        const std::string what = kind == H5O_TYPE_GROUP            ? "a group"
                                                 : kind == H5O_TYPE_NAMED_DATATYPE ? "a named datatype"
                                                                                   : "an object of an unknown kind";
                        const std::string note = "'/events/" + name + "' is not read: it is " + what + ", not a dataset";
                        reportReaderMessage("Warning: " + where + ": " + note);
                        passedOver.push_back(note + ".");
                        continue;
                    }
                    // A dataset whose header the library cannot read is damage of that feature
                    // (or stack), named with the library's reason; the others are listed on.
                    H5::DataSet set;
                    std::string unopened;
                    try {
                        set = events.openDataSet(name);
                    } catch (const H5::Exception& e) {
                        unopened = libraryReason(e.getDetailMsg());
                    }
                    if (!unopened.empty()) {
                        reportReaderMessage("Error caching features: '" + name + "': its header cannot be read: " + unopened);
                        const std::string part = name == "image" ? "The image stack"
                                                 : name == "mask" ? "The mask stack"
                                                                  : "The feature '" + name + "'";
                        openProblems.push_back(part + " is damaged (its header cannot be read: " + unopened + ").");
                        continue;
                    }
                    // A virtual dataset is listed by the extent it was made with: asking it
                    // for its extent would open its sources. Reading it is refused later.
                    std::vector<hsize_t> dims;
                    std::vector<hsize_t> maxDims;
                    if (!ownExtent(set, dims, &maxDims))
                        continue;
                    const int rank = static_cast<int>(dims.size());
                    if (rank == 1 || name == "image" || name == "mask") {
                        names.push_back(name);
                        if (rank >= 1)
                            file->listedLengths.push_back(listedLength(name, set, dims, maxDims, file->fileSize));
                    }
                }
            }
            complete = eventsLink.empty();
        } catch (const H5::Exception& e) {
            reportReaderMessage("Error caching features: " + e.getDetailMsg());
            openProblems.push_back("The list of features in /events cannot be read (" + e.getDetailMsg() + ").");
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::lock_guard<std::mutex> state(stateMutex);
    featureNameList = names;
    availableFeatures = std::unordered_set<std::string>(names.begin(), names.end());
    fileFeatureList = names;
    fileFeatures = availableFeatures;
    notes = std::move(passedOver);
    imagePresent = complete && fileFeatures.count("image") > 0;
    maskPresent = complete && fileFeatures.count("mask") > 0;
}

void RTDCReader::determineEventCount()
{
    numEvents = 0;
    if (!opened || !file)
        return;
    std::vector<ListedLength>& listed = file->listedLengths;
    file->contradictedLengths.clear();
    if (listed.empty())
        return;
    std::sort(listed.begin(), listed.end(),
              [](const ListedLength& a, const ListedLength& b) { return a.name < b.name; });
    // The count is the length most datasets agree on, among those whose length the file can
    // bear: a column resized past the events (legal, its added part unwritten) or a damaged
    // extent in any of them, the first by name included, must not size every column, filter
    // and plot of the measurement. On a tie, a length that only datasets able to grow hold
    // gives way to a smaller one (they may have been resized past the events); of the rest,
    // the length of the first dataset by name, as the count was always taken.
    std::map<hsize_t, std::size_t> votes;
    std::map<hsize_t, bool> heldByFixed;
    for (const ListedLength& entry : listed) {
        if (!entry.borne)
            continue;
        ++votes[entry.length];
        heldByFixed[entry.length] = heldByFixed[entry.length] || !entry.growable;
    }
    if (votes.empty()) {
        const ListedLength& first = listed.front();
        const std::string reason =
            first.damage.empty() ? std::string("it claims more values than the file can hold") : first.damage;
        reportReaderMessage("Error determining event count: '" + first.name + "': " + reason);
        openProblems.push_back("The number of events cannot be read from '" + first.name + "' (" + reason + ").");
        return;
    }
    std::size_t agreeing = 0;
    for (const auto& vote : votes)
        agreeing = std::max(agreeing, vote.second);
    std::vector<hsize_t> tied;
    for (const auto& [length, count] : votes) {
        if (count == agreeing && (tied.empty() || heldByFixed[length]))
            tied.push_back(length);
    }
    numEvents = tied.front();
    for (const ListedLength& entry : listed) {
        if (entry.borne && std::find(tied.begin(), tied.end(), entry.length) != tied.end()) {
            numEvents = entry.length;
            break;
        }
    }
    // A column that cannot have been resized (its maximum is its length), longer than the
    // events on which every other dataset agrees, was not written that long: its extent is
    // damaged, and reading it up to the events would show values of a damaged column.
    const hsize_t events = numEvents;
    const auto others = static_cast<std::size_t>(listed.size() - 1);
    for (const ListedLength& entry : listed) {
        if (!entry.column || !entry.damage.empty() || entry.growable || entry.length <= events || others < 2)
            continue;
        const bool allOthersAgree = std::all_of(listed.begin(), listed.end(), [&](const ListedLength& other) {
            return &other == &entry || other.length == events;
        });
        if (allOthersAgree)
            file->contradictedLengths[entry.name] = "it claims " + std::to_string(entry.length)
                                                    + " values where every other dataset of /events holds "
                                                    + std::to_string(events);
    }
    // Each column is read up to its own length or the events, whichever is less, and the plot
    // shows only the events every plotted column covers, so a dataset that holds another
    // number (a damaged extent, an incomplete write) would otherwise change what is shown
    // without a word.
    std::string differing;
    std::size_t count = 0;
    for (const ListedLength& entry : listed) {
        if (entry.length == events)
            continue;
        if (++count <= 3)
            differing += (count > 1 ? ", '" : "'") + entry.name + "' " + std::to_string(entry.length);
    }
    if (count > 0) {
        reportReaderMessage("Warning: the event count " + std::to_string(events) + " is held by "
                            + std::to_string(agreeing) + " of the " + std::to_string(listed.size())
                            + " datasets of /events; " + std::to_string(count) + (count > 1 ? " hold" : " holds")
                            + " another number of events (" + differing + (count > 3 ? ", ..." : "") + ")");
    }
}

std::vector<std::string> RTDCReader::featureNames() const
{
    std::lock_guard<std::mutex> state(stateMutex);
    return featureNameList;
}

std::vector<std::string> RTDCReader::fileFeatureNames() const
{
    std::lock_guard<std::mutex> state(stateMutex);
    return fileFeatureList;
}

bool RTDCReader::hasFeature(const std::string& name) const
{
    std::lock_guard<std::mutex> state(stateMutex);
    return availableFeatures.count(name) > 0;
}

bool RTDCReader::isComputedFeature(const std::string& name) const
{
    std::lock_guard<std::mutex> state(stateMutex);
    return computedFeatures.count(name) > 0;
}

bool RTDCReader::hasImage() const
{
    return imagePresent;
}

bool RTDCReader::hasMask() const
{
    return maskPresent;
}

std::string RTDCReader::featureLabel(const std::string& key) const
{
    return formatFeatureLabel(key, instrumentData);
}

bool RTDCReader::isInstrumentData() const
{
    return instrumentData;
}

const std::vector<double>& RTDCReader::getFeature(const std::string& name) const
{
    try {
        return readFeature(name);
    } catch (const std::bad_alloc&) {
        // A column that does not fit counts as one that cannot be read: every caller copes
        // with that, and the program goes on with what it has.
        reportColumnFailure(name, "there is not enough memory for its " + std::to_string(eventCount()) + " values");
        return emptyColumn();
    }
}

const RTDCReader::Column& RTDCReader::readFeature(const std::string& name) const
{
    // Cached columns are answered without the HDF5 lock: their storage never moves and is
    // only freed by close(), so the GUI thread never waits for a pool thread's file read.
    {
        std::lock_guard<std::mutex> state(stateMutex);
        const auto it = columnCache.find(name);
        if (it != columnCache.end())
            return *it->second;
    }
    Hdf5Locker lock(hdf5Mutex());
    {
        std::lock_guard<std::mutex> state(stateMutex);
        const auto it = columnCache.find(name);
        if (it != columnCache.end())
            return *it->second;
        // Only names listed from /events are read; this also keeps names with "/" (which
        // would address other objects) and unlisted datasets of other ranks away from the
        // file.
        if (!opened || fileFeatures.count(name) == 0)
            return emptyColumn();
    }
    std::unique_ptr<Column> column = readColumnFromFile(name);
    if (!column || column->empty())
        return emptyColumn();
    // setFeature also takes the HDF5 lock, so the slot is normally still free.
    return cacheColumn(name, std::move(column));
}

void RTDCReader::setFeature(const std::string& name, std::vector<double>&& values)
{
    Hdf5Locker lock(hdf5Mutex());
    auto column = std::make_unique<Column>(std::move(values));
    std::lock_guard<std::mutex> state(stateMutex);
    auto& slot = columnCache[name];
    if (slot)
        retiredColumns.push_back(std::move(slot));
    slot = std::move(column);
    rangeCache.erase(name);
    computedFeatures.insert(name);
    if (availableFeatures.insert(name).second)
        featureNameList.insert(std::lower_bound(featureNameList.begin(), featureNameList.end(), name),
                               name);
}

std::optional<RTDCReader::FiniteRange> RTDCReader::finiteRange(const std::string& name) const
{
    {
        std::lock_guard<std::mutex> state(stateMutex);
        const auto it = rangeCache.find(name);
        if (it != rangeCache.end())
            return it->second;
    }
    const std::vector<double>& column = getFeature(name);
    std::optional<FiniteRange> range;
    for (double v : column) {
        if (!std::isfinite(v))
            continue;
        if (!range) {
            range = FiniteRange{v, v};
        } else {
            range->min = std::min(range->min, v);
            range->max = std::max(range->max, v);
        }
    }
    // Kept only while the scanned column is still the cached one: a setFeature() or
    // close() on another thread meanwhile leaves nothing stale behind.
    std::lock_guard<std::mutex> state(stateMutex);
    const auto cached = columnCache.find(name);
    if (cached != columnCache.end() && cached->second.get() == &column)
        rangeCache[name] = range;
    return range;
}

std::vector<std::uint8_t> RTDCReader::readImage(std::uint64_t eventIndex, int& width, int& height) const
{
    return readFrame(false, eventIndex, width, height);
}

std::vector<std::uint8_t> RTDCReader::readMask(std::uint64_t eventIndex, int& width, int& height) const
{
    return readFrame(true, eventIndex, width, height);
}

std::vector<std::uint8_t> RTDCReader::readImages(std::uint64_t first, std::uint64_t count, int& width,
                                                 int& height) const
{
    return readFrame(false, first, width, height, nullptr, count);
}

std::vector<std::uint8_t> RTDCReader::readMasks(std::uint64_t first, std::uint64_t count, int& width,
                                                int& height) const
{
    return readFrame(true, first, width, height, nullptr, count);
}

std::vector<std::uint8_t> RTDCReader::readFramesUnreported(bool mask, std::uint64_t first, std::uint64_t count,
                                                           int& width, int& height, std::string& failure) const
{
    failure.clear();
    return readFrame(mask, first, width, height, &failure, count);
}

void RTDCReader::openFrames(bool mask) const
{
    FrameSet& frames = mask ? file->mask : file->image;
    if (!frames.refusal.empty())
        throw H5::DataSetIException("readFrame", frames.refusal);
    if (frames.opened)
        return;
    try {
        frames.set = openOwnDataSet(file->file.openGroup("/events"), mask ? "mask" : "image", perEventAccess());
        checkStorageLayout(frames.set);
        const H5::DataType type = frames.set.getDataType();
        if (!isPlainNumber(type))
            throw H5::DataSetIException("readFrame", "pixels are not stored as numbers");
        H5::DataSpace space = frames.set.getSpace();
        frames.valid = space.getSimpleExtentNdims() == 3;
        if (frames.valid) {
            space.getSimpleExtentDims(frames.dims);
            const std::string impossible = impossibleEventCount(frames.dims[0]);
            if (!impossible.empty())
                throw H5::DataSetIException("readFrame", impossible);
            const std::vector<hsize_t> dims(frames.dims, frames.dims + 3);
            frames.rows = stackRows(frames.dims[0], numEvents);
            // The whole stack before anything is sized by it: a damaged header can make
            // the frame size and its declared maximum lie alike.
            const bool contiguous = frames.set.getCreatePlist().getLayout() == H5D_CONTIGUOUS;
            std::string refusal =
                stackSizeRefusal(dims, std::max<hsize_t>(frames.rows, 1), type.getSize(), contiguous, file->fileSize);
            if (refusal.empty() && (frames.dims[1] > INT_MAX || frames.dims[2] > INT_MAX))
                refusal = "it claims frames of " + std::to_string(frames.dims[1]) + " x "
                          + std::to_string(frames.dims[2]) + " pixels, more than a frame can have";
            if (!refusal.empty())
                throw H5::DataSetIException("readFrame", refusal);
            frames.chunks.prepare(frames.set, file->fileSize, frames.rows, mask ? "mask stack" : "image stack");
        }
    } catch (const H5::Exception& e) {
        // Only for a file as it was opened: a change on disk is told as such.
        if (changedOnDisk().empty())
            frames.refusal = e.getDetailMsg().empty() ? std::string("the library gave no reason") : e.getDetailMsg();
        throw;
    }
    frames.opened = true;
    // A stack written in part is no damage, but its unwritten frames are never shown as the
    // fill value: the log says once which events have none.
    const RowRanges& unwritten = frames.chunks.unwrittenRows();
    if (!unwritten.empty())
        reportReaderMessage("Warning: " + path() + ": " + unwrittenStackWarning(frameNoun(mask), frameNouns(mask), unwritten));
}

RowRanges RTDCReader::unwrittenFrameRows(bool mask) const
{
    if (!opened || !(mask ? maskPresent : imagePresent))
        return {};
    Hdf5Locker lock(hdf5Mutex());
    if (!file || !changedOnDisk().empty())
        return {};
    quiet();
    try {
        openFrames(mask);
    } catch (const H5::Exception&) {
        return {};
    }
    const FrameSet& frames = mask ? file->mask : file->image;
    return frames.valid ? frames.chunks.unwrittenRows() : RowRanges();
}

std::vector<std::uint8_t> RTDCReader::readFrame(bool mask, std::uint64_t eventIndex, int& width,
                                                int& height, std::string* failure, std::uint64_t count) const
{
    if (!opened || !(mask ? maskPresent : imagePresent) || count == 0)
        return {};
    Hdf5Locker lock(hdf5Mutex());
    if (!file)
        return {};
    quiet();
    FrameSet& frames = mask ? file->mask : file->image;
    // Before the read (its headers may be gone too) and after it (it may have been cut short
    // meanwhile): no frame of a changed file is handed out, not even zeros read past its end.
    const auto refuseChanged = [&](const std::string& reason) {
        if (failure)
            *failure = reason;
        else
            reportChangeOnce((mask ? "Error reading mask at index " : "Error reading image at index ")
                                 + std::to_string(eventIndex) + ": ",
                             reason);
        return std::vector<std::uint8_t>();
    };
    std::string changed = changedOnDisk();
    if (!changed.empty())
        return refuseChanged(changed);
    try {
        openFrames(mask);
        if (!frames.valid || eventIndex >= frames.rows)
            return {};
        // A block of frames is one read: the library walks each compressed chunk once.
        const hsize_t rows = std::min<hsize_t>(count, frames.rows - eventIndex);
        // Frames never written give none, never the fill value; the stack's warning said
        // which when it was opened, so the reported reads say nothing more.
        if (const RowRange* never = unwrittenAmong(frames.chunks.unwrittenRows(), eventIndex, eventIndex + rows)) {
            if (failure)
                *failure = describeUnwrittenRow(frameNoun(mask), frameNouns(mask), frames.chunks.unwrittenRows(),
                                                frames.rows, std::max<std::uint64_t>(never->first, eventIndex));
            return {};
        }
        height = static_cast<int>(frames.dims[1]);
        width = static_cast<int>(frames.dims[2]);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rows * frames.dims[1] * frames.dims[2]));
        if (pixels.empty())
            return pixels;
        frames.chunks.checkRows(frames.set, eventIndex, rows);
        H5::DataSpace fileSpace = frames.set.getSpace();
        const hsize_t start[3] = {eventIndex, 0, 0};
        const hsize_t extent[3] = {rows, frames.dims[1], frames.dims[2]};
        fileSpace.selectHyperslab(H5S_SELECT_SET, extent, start);
        H5::DataSpace memorySpace(3, extent);
        frames.set.read(pixels.data(), H5::PredType::NATIVE_UINT8, memorySpace, fileSpace);
        changed = changedOnDisk();
        if (!changed.empty())
            return refuseChanged(changed);
        return pixels;
    } catch (const H5::Exception& e) {
        changed = changedOnDisk();
        if (!changed.empty())
            return refuseChanged(changed);
        if (failure)
            *failure = e.getDetailMsg().empty() ? std::string("the library gave no reason") : e.getDetailMsg();
        else
            reportReaderMessage((mask ? "Error reading mask at index " : "Error reading image at index ")
                                + std::to_string(eventIndex) + ": " + e.getDetailMsg());
        return {};
    }
}

std::string describeEventRuns(const RowRanges& runs)
{
    // Named in full up to a few runs; a file written in hundreds of pieces is counted.
    constexpr std::size_t named = 4;
    std::uint64_t events = 0;
    for (const RowRange& run : runs)
        events += run.last - run.first;
    std::string text = events == 1 ? "event " : "events ";
    for (std::size_t i = 0; i < runs.size() && i < named; ++i) {
        if (i > 0)
            text += i + 1 == runs.size() ? " and " : ", ";
        text += std::to_string(runs[i].first);
        if (runs[i].last - runs[i].first > 1)
            text += " to " + std::to_string(runs[i].last - 1);
    }
    if (runs.size() > named)
        text += " and " + std::to_string(runs.size() - named) + " more runs";
    return text;
}

std::string Hdf5Detail::unwrittenStackWarning(const std::string& singular, const std::string& plural,
                                              const RowRanges& unwritten)
{
    std::uint64_t events = 0;
    for (const RowRange& run : unwritten)
        events += run.last - run.first;
    if (events == 1)
        return "the " + singular + " of " + describeEventRuns(unwritten)
               + " was never written; the event is shown and exported without one";
    return "the " + plural + " of " + describeEventRuns(unwritten)
           + " were never written; these events are shown and exported without one";
}

std::string describeUnwrittenRow(const std::string& singular, const std::string& plural, const RowRanges& unwritten,
                                 std::uint64_t rows, std::uint64_t event)
{
    const RowRange* run = Hdf5Detail::unwrittenAmong(unwritten, event, event + 1);
    if (!run)
        return std::string();
    const std::uint64_t last = std::min<std::uint64_t>(run->last, rows);
    const RowRanges one{RowRange{run->first, last}};
    std::string text = last - run->first == 1 ? "the " + singular + " of " + describeEventRuns(one) + " was never written"
                                              : "the " + plural + " of " + describeEventRuns(one) + " were never written";
    // What the file does hold, so that the user knows where to look instead.
    RowRanges written;
    std::uint64_t from = 0;
    for (const RowRange& gap : unwritten) {
        Hdf5Detail::appendRows(written, from, std::min<std::uint64_t>(gap.first, rows));
        from = std::max(from, gap.last);
    }
    Hdf5Detail::appendRows(written, from, rows);
    if (written.empty())
        return text + " (the file holds no " + plural + " at all)";
    return text + " (the file holds " + plural + (written.size() == 1 ? " only for " : " for ")
           + describeEventRuns(written) + ")";
}

} // namespace Tervane3
