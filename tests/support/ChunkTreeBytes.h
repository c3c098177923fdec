// The nodes of a chunked dataset's index of chunks (a version 1 B-tree) in a file's bytes, for
// tests that damage an index as a few changed bytes of a node do: an entry dropped ("entries
// used" one less), a chunk's key moved to another row. A node: "TREE", type 1, level, entries
// used (2 bytes), two sibling addresses; then a key (chunk size, filter mask, rank + 1
// coordinates of 8 bytes) before and after each child address. Addresses take the file's
// width of offsets (8 bytes unless the file says otherwise). Header only, so the benchmarks
// can use it as well.
#pragma once

#include "core/Hdf5Lock.h"

#include <H5Cpp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace Tervane3::Test {

struct ChunkTreeNode
{
    std::size_t at = 0; // where the node starts in the file
    int level = 0;
    unsigned entries = 0;
    std::vector<std::uint64_t> children;
    std::size_t addressSize = 8; // the file's width of offsets
};

// The bytes of a node before its first key: signature, type, level, entries used, siblings.
inline std::size_t treeHeaderSize(std::size_t addressSize)
{
    return 8 + 2 * addressSize;
}

inline std::uint64_t treeLe(const std::vector<char>& bytes, std::size_t at, std::size_t n)
{
    std::uint64_t value = 0;
    for (std::size_t i = n; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

inline std::size_t treeKeySize(std::size_t rank)
{
    return 8 + 8 * (rank + 1);
}

// Where key `i` of the node starts.
inline std::size_t treeKeyAt(const ChunkTreeNode& node, std::size_t rank, std::size_t i)
{
    return node.at + treeHeaderSize(node.addressSize) + i * (treeKeySize(rank) + node.addressSize);
}

// The nodes of the dataset's index, the root first, then level by level, each level in the
// order of the rows. Empty when the dataset has no chunk.
inline std::vector<ChunkTreeNode> chunkTreeNodes(const std::vector<char>& bytes, const std::string& path,
                                                 const std::string& dataset)
{
    std::set<std::uint64_t> chunkAddresses;
    std::size_t rank = 0;
    std::size_t addressSize = 8;
    {
        Hdf5Locker lock(hdf5Mutex());
        const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
        const hid_t create = H5Fget_create_plist(file);
        std::size_t lengthSize = 8;
        H5Pget_sizes(create, &addressSize, &lengthSize);
        H5Pclose(create);
        const hid_t set = H5Dopen2(file, dataset.c_str(), H5P_DEFAULT);
        const hid_t space = H5Dget_space(set);
        rank = static_cast<std::size_t>(H5Sget_simple_extent_ndims(space));
        hsize_t count = 0;
        H5Dget_num_chunks(set, space, &count);
        std::vector<hsize_t> offset(rank);
        for (hsize_t i = 0; i < count; ++i) {
            unsigned mask = 0;
            haddr_t address = HADDR_UNDEF;
            hsize_t size = 0;
            if (H5Dget_chunk_info(set, space, i, offset.data(), &mask, &address, &size) >= 0)
                chunkAddresses.insert(address);
        }
        H5Sclose(space);
        H5Dclose(set);
        H5Fclose(file);
    }
    std::vector<ChunkTreeNode> all;
    const std::size_t header = treeHeaderSize(addressSize);
    for (std::size_t i = 0; i + header <= bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], "TREE", 4) != 0 || bytes[i + 4] != 1)
            continue;
        ChunkTreeNode node;
        node.at = i;
        node.addressSize = addressSize;
        node.level = static_cast<unsigned char>(bytes[i + 5]);
        node.entries = static_cast<unsigned>(treeLe(bytes, i + 6, 2));
        const std::size_t end = i + header + node.entries * (treeKeySize(rank) + addressSize) + treeKeySize(rank);
        if (end > bytes.size())
            continue;
        for (unsigned e = 0; e < node.entries; ++e)
            node.children.push_back(treeLe(bytes, treeKeyAt(node, rank, e) + treeKeySize(rank), addressSize));
        all.push_back(node);
    }
    // The leaves hold the dataset's chunks; each level above holds the nodes below.
    std::vector<ChunkTreeNode> levels;
    std::set<std::uint64_t> wanted = chunkAddresses;
    for (int level = 0; !wanted.empty(); ++level) {
        std::vector<ChunkTreeNode> found;
        for (const ChunkTreeNode& node : all) {
            if (node.level == level
                && std::any_of(node.children.begin(), node.children.end(),
                               [&](std::uint64_t child) { return wanted.count(child) > 0; }))
                found.push_back(node);
        }
        if (found.empty())
            break;
        wanted.clear();
        for (const ChunkTreeNode& node : found)
            wanted.insert(node.at);
        // Order of the rows: by the first key's row.
        std::sort(found.begin(), found.end(), [&](const ChunkTreeNode& a, const ChunkTreeNode& b) {
            return treeLe(bytes, treeKeyAt(a, rank, 0) + 8, 8) < treeLe(bytes, treeKeyAt(b, rank, 0) + 8, 8);
        });
        // Higher levels go first: the root leads.
        levels.insert(levels.begin(), found.begin(), found.end());
    }
    return levels;
}

// "Entries used" of the node one less: its last child (and every chunk under it) is no longer
// listed, its bytes stay in the file.
inline void dropLastEntry(std::vector<char>& bytes, const ChunkTreeNode& node)
{
    const unsigned entries = node.entries - 1;
    bytes[node.at + 6] = static_cast<char>(entries & 0xff);
    bytes[node.at + 7] = static_cast<char>(entries >> 8);
}

// The first coordinate (the row) of key `i` of the node set to `row`.
inline void setKeyRow(std::vector<char>& bytes, const ChunkTreeNode& node, std::size_t rank, std::size_t i,
                      std::uint64_t row)
{
    std::memcpy(&bytes[treeKeyAt(node, rank, i) + 8], &row, 8);
}

inline std::uint64_t keyRow(const std::vector<char>& bytes, const ChunkTreeNode& node, std::size_t rank, std::size_t i)
{
    return treeLe(bytes, treeKeyAt(node, rank, i) + 8, 8);
}

} // namespace Tervane3::Test
