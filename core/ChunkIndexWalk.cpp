// Walking a chunked dataset's version 1 B-tree from the file's bytes: the object header gives
// the layout message and with it the root node; each node is read once, checked against the
// keys its parent holds for it, and its leaves' keys handed over. Cost: one read per node (a
// node holds up to 64 chunks), nothing kept per chunk.
#include "core/ChunkIndexWalk.h"

#include <H5Dpublic.h>
#include <H5FDsec2.h>
#include <H5Fpublic.h>
#include <H5Opublic.h>
#include <H5Ppublic.h>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace Tervane3 {

namespace {

// Levels of a tree at most: with the smallest fan-out the library allows (two) this is more
// chunks than any file can hold.
constexpr unsigned kMostLevels = 64;
// Bytes of one object header chunk read at most; real ones are a few kB.
constexpr std::uint64_t kMostHeaderChunk = std::uint64_t(4) << 20;
// Header chunks followed at most (continuations).
constexpr int kMostHeaderChunks = 64;
constexpr std::uint8_t kLayoutMessage = 0x08;
constexpr std::uint8_t kContinuationMessage = 0x10;

std::uint64_t readLe(const std::uint8_t* p, std::size_t n)
{
    std::uint64_t value = 0;
    for (std::size_t i = n; i-- > 0;)
        value = (value << 8) | p[i];
    return value;
}

bool undefinedAddress(std::uint64_t address, std::size_t size)
{
    return size >= 8 ? address == ~std::uint64_t(0) : address == (std::uint64_t(1) << (8 * size)) - 1;
}

// The file's bytes through the descriptor the library reads by.
class FileBytes
{
public:
    FileBytes(int descriptor, std::uint64_t baseAddress) : fd(descriptor), base(baseAddress)
    {
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_size > 0)
            size = static_cast<std::uint64_t>(st.st_size);
    }
    bool read(std::uint64_t address, std::uint64_t length, std::vector<std::uint8_t>& out) const
    {
        if (address > size || base > size - address || length > size - address - base)
            return false;
        out.resize(static_cast<std::size_t>(length));
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t got = ::pread(fd, out.data() + done, out.size() - done,
                                        static_cast<off_t>(base + address + done));
            if (got <= 0)
                return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }
    std::uint64_t fileSize() const { return size; }

private:
    int fd = -1;
    std::uint64_t base = 0;
    std::uint64_t size = 0;
};

struct Sizes
{
    std::size_t address = 8;
    std::size_t length = 8;
    unsigned entries = 64; // entries a node holds at most (twice the file's K)
};

// Where the dataset's B-tree starts, from the layout message of its object header. False when
// the header cannot be read; `isBTree` false for another layout or index.
bool findTreeRoot(const FileBytes& bytes, const Sizes& sizes, std::uint64_t header, std::size_t rank,
                  bool& isBTree, std::uint64_t& root)
{
    isBTree = false;
    std::vector<std::uint8_t> buffer;
    struct Block
    {
        std::uint64_t address;
        std::uint64_t length;
        bool first;
    };
    std::vector<Block> blocks{{header, 0, true}};
    bool version2 = false;
    std::uint8_t headerFlags = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (b >= static_cast<std::size_t>(kMostHeaderChunks))
            return false;
        std::size_t start = 0;
        std::size_t end = 0;
        if (blocks[b].first) {
            std::vector<std::uint8_t> prefix;
            if (!bytes.read(header, 16, prefix))
                return false;
            if (std::memcmp(prefix.data(), "OHDR", 4) == 0) {
                version2 = true;
                headerFlags = prefix[5];
                std::size_t at = 6 + ((headerFlags & 0x20) ? 16 : 0) + ((headerFlags & 0x10) ? 4 : 0);
                const std::size_t width = std::size_t(1) << (headerFlags & 3);
                std::vector<std::uint8_t> more;
                if (!bytes.read(header, at + width, more))
                    return false;
                const std::uint64_t length = readLe(more.data() + at, width);
                start = at + width;
                if (length > kMostHeaderChunk || !bytes.read(header, start + length, buffer))
                    return false;
                end = start + static_cast<std::size_t>(length);
            } else if (prefix[0] == 1) {
                const std::uint64_t length = readLe(prefix.data() + 8, 4);
                start = 16;
                if (length > kMostHeaderChunk || !bytes.read(header, start + length, buffer))
                    return false;
                end = start + static_cast<std::size_t>(length);
            } else {
                return false;
            }
        } else {
            if (blocks[b].length > kMostHeaderChunk || !bytes.read(blocks[b].address, blocks[b].length, buffer))
                return false;
            end = buffer.size();
            if (version2) {
                if (buffer.size() < 8 || std::memcmp(buffer.data(), "OCHK", 4) != 0)
                    return false;
                start = 4;
                end -= 4; // the checksum
            }
        }
        const std::size_t messageHeader = version2 ? 4 + ((headerFlags & 0x04) ? 2 : 0) : 8;
        std::size_t at = start;
        while (at + messageHeader <= end) {
            const std::uint16_t type =
                version2 ? buffer[at] : static_cast<std::uint16_t>(readLe(buffer.data() + at, 2));
            const auto size = static_cast<std::size_t>(readLe(buffer.data() + at + (version2 ? 1 : 2), 2));
            const std::size_t data = at + messageHeader;
            if (size > end - data)
                return false;
            const std::uint8_t* d = buffer.data() + data;
            if (type == kContinuationMessage) {
                if (size < sizes.address + sizes.length)
                    return false;
                blocks.push_back({readLe(d, sizes.address), readLe(d + sizes.address, sizes.length), false});
            } else if (type == kLayoutMessage && size >= 2) {
                const std::uint8_t version = d[0];
                std::size_t dimensionality = 0;
                std::size_t addressAt = 0;
                if (version == 1 || version == 2) {
                    if (size < 8 + sizes.address || d[2] != 2)
                        return true; // not chunked
                    dimensionality = d[1];
                    addressAt = 8;
                } else if (version == 3) {
                    if (d[1] != 2)
                        return true;
                    if (size < 3 + sizes.address)
                        return false;
                    dimensionality = d[2];
                    addressAt = 3;
                } else {
                    return true; // version 4 keeps its chunks in other kinds of index
                }
                if (dimensionality != rank + 1)
                    return false;
                isBTree = true;
                root = readLe(d + addressAt, sizes.address);
                return true;
            }
            at = data + size;
        }
    }
    return false;
}

class TreeWalk
{
public:
    TreeWalk(const FileBytes& file, const Sizes& fileSizes, const std::vector<hsize_t>& extent,
             const std::vector<hsize_t>& chunkDims, const std::function<bool(const hsize_t*)>& onChunk)
        : bytes(file), sizes(fileSizes), dims(extent), chunk(chunkDims), visit(onChunk),
          coords(extent.size() + 1), keySize(8 + 8 * coords)
    {
        // Every node takes at least its header in the file: more visits than that is a node
        // reached twice.
        mostVisits = bytes.fileSize() / 24 + 1;
    }

    void run(std::uint64_t root, ChunkIndexWalk& result)
    {
        out = &result;
        node(root, -1, nullptr, nullptr);
        if (!stopped && out->damage.empty() && closing.size() == coords && closing[coords - 1] == 0) {
            // The tree's last key opens a chunk instead of closing one: the last entry of a
            // node on its right edge is lost with every chunk below it.
            lost(closing[0], dims[0]);
        }
        if (!out->damage.empty())
            out->outcome = ChunkIndexWalk::Outcome::Damaged;
        else if (out->outcome != ChunkIndexWalk::Outcome::Damaged)
            out->outcome = ChunkIndexWalk::Outcome::Walked;
    }

private:
    void damaged(const std::string& why)
    {
        if (out->damage.empty())
            out->damage = why;
    }
    void lost(hsize_t from, hsize_t to)
    {
        const hsize_t end = std::min(to, dims[0]);
        if (from + 1 >= end)
            damaged("its index of chunks no longer lists the chunks of row " + std::to_string(from));
        else
            damaged("its index of chunks no longer lists the chunks of rows " + std::to_string(from) + "–"
                    + std::to_string(end - 1));
    }
    static int compare(const hsize_t* a, const hsize_t* b, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            if (a[i] != b[i])
                return a[i] < b[i] ? -1 : 1;
        }
        return 0;
    }

    // Reads the node at `address` of the given level (-1: the root, any level) whose first and
    // last keys its parent gave as `low` and `high`.
    void node(std::uint64_t address, int level, const hsize_t* low, const hsize_t* high)
    {
        if (stopped || !out->damage.empty())
            return;
        if (++visits > mostVisits) {
            damaged("its index of chunks reaches a node twice");
            return;
        }
        const std::size_t head = 8 + 2 * sizes.address;
        std::vector<std::uint8_t> buffer;
        if (!bytes.read(address, head, buffer) || std::memcmp(buffer.data(), "TREE", 4) != 0 || buffer[4] != 1) {
            damaged("its index of chunks cannot be read");
            return;
        }
        const int nodeLevel = buffer[5];
        const auto entries = static_cast<unsigned>(readLe(buffer.data() + 6, 2));
        // A dataset shrunk to no rows keeps a root without entries. With rows, an empty root
        // is an entry lost: every row would read as the fill value.
        if (entries == 0 && level < 0 && dims[0] == 0)
            return;
        if ((level >= 0 && nodeLevel != level) || static_cast<unsigned>(nodeLevel) > kMostLevels || entries == 0
            || entries > sizes.entries) {
            damaged("its index of chunks cannot be read");
            return;
        }
        const std::size_t entry = keySize + sizes.address;
        if (!bytes.read(address + head, entries * entry + keySize, buffer)) {
            damaged("its index of chunks cannot be read");
            return;
        }
        // Keys as coordinates (the chunk's offset in each dimension and the element's byte).
        std::vector<hsize_t> keys((entries + 1) * coords);
        std::vector<std::uint64_t> children(entries);
        for (unsigned i = 0; i <= entries; ++i) {
            const std::uint8_t* key = buffer.data() + i * entry + 8;
            for (std::size_t c = 0; c < coords; ++c)
                keys[i * coords + c] = readLe(key + 8 * c, 8);
            if (i < entries)
                children[i] = readLe(buffer.data() + i * entry + keySize, sizes.address);
        }
        const hsize_t* first = keys.data();
        const hsize_t* last = keys.data() + entries * coords;
        const bool leaf = nodeLevel == 0;
        // A leaf's first key is its first chunk's: one moved outside the dataset is counted
        // with the chunks outside below, and named by the caller.
        if (low && compare(first, low, coords) != 0 && !(leaf && !insideExtent(first))) {
            damaged("its index of chunks holds the chunk of row " + std::to_string(std::min(first[0], low[0])) + " out of order");
            return;
        }
        if (high && compare(last, high, coords) != 0) {
            if (compare(last, high, coords) < 0)
                lost(last[0], high[coords - 1] != 0 ? high[0] + chunk[0] : high[0]);
            else
                damaged("its index of chunks holds the chunk of row " + std::to_string(high[0]) + " out of order");
            return;
        }
        if (!high)
            closing.assign(last, last + coords);
        for (unsigned i = 0; i < entries; ++i) {
            const hsize_t* key = keys.data() + i * coords;
            const hsize_t* next = key + coords;
            if (compare(key, next, coords) < 0)
                continue;
            if (leaf && (!insideExtent(key) || (i + 1 < entries && !insideExtent(next))))
                continue;
            damaged("its index of chunks holds the chunk of row " + std::to_string(next[0]) + " out of order");
            return;
        }
        if (leaf) {
            for (unsigned i = 0; i < entries && !stopped; ++i) {
                const hsize_t* key = keys.data() + i * coords;
                ++out->chunks;
                if (!insideExtent(key)) {
                    ++out->outside;
                    if (withinExtent(key))
                        ++out->offGrid;
                }
                else if (!visit(key))
                    stopped = true;
            }
            return;
        }
        for (unsigned i = 0; i < entries && !stopped && out->damage.empty(); ++i)
            node(children[i], nodeLevel - 1, keys.data() + i * coords, keys.data() + (i + 1) * coords);
    }

    // Whether the key opens a chunk of the dataset: a multiple of the chunk inside the extent.
    bool insideExtent(const hsize_t* key) const
    {
        if (key[coords - 1] != 0)
            return false;
        for (std::size_t d = 0; d + 1 < coords; ++d) {
            if (key[d] >= dims[d] || key[d] % chunk[d] != 0)
                return false;
        }
        return true;
    }

    // Whether the key's coordinates lie inside the extent, on the chunk grid or not.
    bool withinExtent(const hsize_t* key) const
    {
        for (std::size_t d = 0; d + 1 < coords; ++d) {
            if (key[d] >= dims[d])
                return false;
        }
        return true;
    }

    const FileBytes& bytes;
    Sizes sizes;
    const std::vector<hsize_t>& dims;
    const std::vector<hsize_t>& chunk;
    const std::function<bool(const hsize_t*)>& visit;
    std::size_t coords;
    std::size_t keySize;
    std::uint64_t visits = 0;
    std::uint64_t mostVisits = 0;
    bool stopped = false;
    std::vector<hsize_t> closing;
    ChunkIndexWalk* out = nullptr;
};

} // namespace

ChunkIndexWalk walkChunkIndex(hid_t dataset, const std::vector<hsize_t>& dims, const std::vector<hsize_t>& chunk,
                              const std::function<bool(const hsize_t* offset)>& visit)
{
    ChunkIndexWalk result;
    if (dims.empty() || chunk.size() != dims.size())
        return result;
    for (const hsize_t c : chunk) {
        if (c == 0)
            return result;
    }
    const hid_t file = H5Iget_file_id(dataset);
    if (file < 0)
        return result;
    const hid_t access = H5Fget_access_plist(file);
    const hid_t create = H5Fget_create_plist(file);
    Sizes sizes;
    hsize_t userBlock = 0;
    unsigned chunkK = 0;
    void* handle = nullptr;
    H5O_info_t info{};
    bool usable = access >= 0 && create >= 0 && H5Pget_driver(access) == H5FD_SEC2
                  && H5Pget_sizes(create, &sizes.address, &sizes.length) >= 0
                  && H5Pget_userblock(create, &userBlock) >= 0 && H5Pget_istore_k(create, &chunkK) >= 0
                  && H5Fget_vfd_handle(file, access, &handle) >= 0 && handle
                  && H5Oget_info2(dataset, &info, H5O_INFO_BASIC) >= 0;
    if (create >= 0)
        H5Pclose(create);
    if (access >= 0)
        H5Pclose(access);
    H5Fclose(file);
    if (!usable || sizes.address < 2 || sizes.address > 8 || sizes.length < 2 || sizes.length > 8 || chunkK == 0)
        return result;
    sizes.entries = 2 * chunkK;
    const FileBytes bytes(*static_cast<int*>(handle), userBlock);
    bool isBTree = false;
    std::uint64_t root = 0;
    if (!findTreeRoot(bytes, sizes, info.addr, dims.size(), isBTree, root) || !isBTree)
        return result;
    if (undefinedAddress(root, sizes.address)) {
        result.outcome = ChunkIndexWalk::Outcome::Walked; // no chunk written
        return result;
    }
    TreeWalk walk(bytes, sizes, dims, chunk, visit);
    walk.run(root, result);
    return result;
}

} // namespace Tervane3
