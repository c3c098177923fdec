// Checks of the .rtdc reader that say why a file cannot be used: the reason a file would not
// open, in plain words, and the walk over what opening and caching rely on that the probe
// runs in a child process before the application opens a file itself.
#include "core/RTDCReader.h"

#include "core/Hdf5Lock.h"
#include "core/Hdf5OwnFile.h"
#include "core/RTDCReaderPrivate.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace Tervane3 {

using namespace Hdf5Detail;

namespace {

// The library looks for its signature at offset 0 and then at every power of two from 512
// (a user block may come first).
bool hasHdf5Signature(const std::string& path, std::uint64_t size)
{
    static const char signature[8] = {'\x89', 'H', 'D', 'F', '\r', '\n', '\x1a', '\n'};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    for (std::uint64_t offset = 0; offset + sizeof signature <= size; offset = offset == 0 ? 512 : offset * 2) {
        char bytes[sizeof signature] = {};
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(bytes, sizeof bytes))
            return false;
        if (std::memcmp(bytes, signature, sizeof signature) == 0)
            return true;
    }
    return false;
}

// What the file system says of the path, without opening it: the facts up to the kind of
// object (missing, a loop of symbolic links, a folder, not a regular file).
OpenFailureFacts examinePathKind(const std::string& path)
{
    namespace fs = std::filesystem;
    OpenFailureFacts facts;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error == std::errc::too_many_symbolic_link_levels) {
        facts.exists = false;
        facts.symlinkLoop = true;
        return facts;
    }
    if (error == std::errc::permission_denied) {
        // A folder on the way may not be searched: the file may well be there.
        facts.readable = false;
        return facts;
    }
    facts.exists = !error && fs::exists(status);
    if (!facts.exists)
        return facts;
    facts.isFolder = fs::is_directory(status);
    switch (status.type()) {
    case fs::file_type::regular:
    case fs::file_type::directory:
        break;
    case fs::file_type::fifo:
        facts.notAFile = "a named pipe (FIFO)";
        break;
    case fs::file_type::character:
    case fs::file_type::block:
        facts.notAFile = "a device";
        break;
    case fs::file_type::socket:
        facts.notAFile = "a socket";
        break;
    default:
        facts.notAFile = "a special file";
        break;
    }
    return facts;
}

} // namespace

std::string Hdf5Detail::refusalBeforeOpening(const std::string& path)
{
    const OpenFailureFacts facts = examinePathKind(path);
    return facts.symlinkLoop || !facts.notAFile.empty() ? describeOpenFailure(facts) : std::string();
}

OpenFailureFacts examineUnopenedFile(const std::string& path, bool truncatedPerLibrary)
{
    namespace fs = std::filesystem;
    OpenFailureFacts facts = examinePathKind(path);
    facts.truncated = truncatedPerLibrary;
    std::error_code error;
    // Only a regular file is opened below: opening a FIFO for reading blocks.
    if (!facts.exists || !facts.readable || facts.isFolder || !facts.notAFile.empty())
        return facts;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        facts.readable = errno != EACCES && errno != EPERM;
        if (!facts.readable)
            return facts;
    } else {
        ::close(fd);
    }
    const auto size = fs::file_size(path, error);
    facts.size = error ? 0 : static_cast<std::uint64_t>(size);
    facts.hdf5Signature = facts.size > 0 && hasHdf5Signature(path, facts.size);
    return facts;
}

std::string describeOpenFailure(const OpenFailureFacts& facts)
{
    if (facts.symlinkLoop)
        return "Its path leads through symbolic links in a loop, so there is no file to open.";
    if (!facts.exists)
        return "The file does not exist.";
    if (facts.isFolder)
        return "It is a folder, not a measurement file.";
    if (!facts.notAFile.empty())
        return "It is " + facts.notAFile + ", not a measurement file.";
    if (!facts.readable)
        return "There is no permission to read the file.";
    if (facts.size == 0)
        return "The file is empty (0 bytes).";
    if (!facts.hdf5Signature)
        return "It is not an HDF5 file, so it cannot be an RT-DC measurement.";
    if (facts.truncated)
        return "The file is truncated: it ends before the size its header records (an incomplete copy "
               "or download).";
    return "The file is damaged: its HDF5 header cannot be read.";
}

std::vector<std::string> RTDCReader::checkStructure() const
{
    std::vector<std::string> problems;
    if (!opened)
        return problems;
    Hdf5Locker lock(hdf5Mutex());
    if (!file)
        return problems;
    problems = openProblems;
    problems.insert(problems.end(), metadataProblems.begin(), metadataProblems.end());
    quiet();
    for (const std::string& name : fileFeatureNames()) {
        try {
            H5::DataSet set = file->file.openGroup("/events").openDataSet(name);
            // Values outside the file are refused when the column is read, with the reason;
            // nothing of them is walked here (a virtual dataset's extent opens its sources).
            if (!foreignStorageReason(set.getId()).empty())
                continue;
            H5::DataSpace space = set.getSpace();
            const int rank = space.getSimpleExtentNdims();
            H5::DataType type = set.getDataType();
            checkStorageLayout(set);
            const H5::DSetCreatPropList create = set.getCreatePlist();
            // Walks the whole chunk index: what reading the column will follow.
            hsize_t chunks = 0;
            if (create.getLayout() == H5D_CHUNKED) {
                H5::DataSpace all = set.getSpace();
                all.selectAll();
                if (H5Dget_num_chunks(set.getId(), all.getId(), &chunks) < 0)
                    throw H5::DataSetIException("checkStructure", "its index of chunks cannot be read");
            }
            if (rank == 1) {
                hsize_t n = 0;
                space.getSimpleExtentDims(&n);
                // A flipped or overwritten extent: every read of the column would be sized by it.
                std::string refusal =
                    columnLengthRefusal(file->contradictedLengths, file->fileSize, numEvents, name, n, type.getSize());
                // The index of chunks held to what reading the column holds it to: a chunk moved
                // out of it or lost from it refuses the file, as it does an image stack.
                hsize_t chunk = 0;
                if (refusal.empty() && create.getLayout() == H5D_CHUNKED) {
                    unsigned options = 0;
                    if (H5Pget_chunk(create.getId(), 1, &chunk) != 1 || chunk == 0
                        || H5Pget_chunk_opts(create.getId(), &options) < 0) {
                        refusal = "its chunk layout is damaged";
                    } else {
                        const FilterPipeline filters = filterPipeline(create.getId(), type.getId(), chunk);
                        refusal = filters.damage;
                        if (refusal.empty())
                            refusal = chunkIndexRefusal(set, {n}, {chunk}, stackRows(n, numEvents), "column");
                        if (refusal.empty() && chunks > 0)
                            refusal = firstChunkRefusal(set, n, chunk, filters.steps,
                                                        (options & H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS) != 0,
                                                        file->fileSize);
                    }
                }
                if (!refusal.empty())
                    throw H5::DataSetIException("checkStructure", refusal);
            }
        } catch (const H5::Exception& e) {
            problems.push_back("The feature '" + name + "' is damaged (" + e.getDetailMsg() + ").");
        }
    }
    // What showing the first event reads.
    for (const bool mask : {false, true}) {
        if (!(mask ? maskPresent : imagePresent))
            continue;
        std::string failure;
        int width = 0;
        int height = 0;
        readFrame(mask, 0, width, height, &failure);
        // A stack written in part is no damage: its first written frame is read instead.
        const FrameSet& frames = mask ? file->mask : file->image;
        const RowRanges& unwritten = frames.chunks.unwrittenRows();
        if (!failure.empty() && frames.opened && !unwritten.empty() && unwritten.front().first == 0) {
            failure.clear();
            if (unwritten.front().last < frames.rows)
                readFrame(mask, unwritten.front().last, width, height, &failure);
        }
        // A filter the library does not have: the stack is not read, and its reading says why.
        if (!failure.empty() && !frames.chunks.refusedUnreadFilter())
            problems.push_back(std::string(mask ? "The mask" : "The image") + " stack is damaged (" + failure + ").");
    }
    for (const std::string& name : traceNames()) {
        if (derivedTraces.count(name) > 0)
            continue;
        std::string failure;
        readStoredTrace(name, 0, &failure);
        // A trace written in part is no damage: its first written row is read instead.
        const auto trace = file->traces.find(name);
        if (!failure.empty() && trace != file->traces.end()) {
            const RowRanges& unwritten = trace->second.chunks.unwrittenRows();
            if (!unwritten.empty() && unwritten.front().first == 0) {
                failure.clear();
                if (unwritten.front().last < trace->second.events)
                    readStoredTrace(name, unwritten.front().last, &failure);
            }
        }
        const bool unread = trace != file->traces.end() && trace->second.chunks.refusedUnreadFilter();
        if (!failure.empty() && !unread)
            problems.push_back("The trace '" + name + "' is damaged (" + failure + ").");
    }
    return problems;
}

} // namespace Tervane3
