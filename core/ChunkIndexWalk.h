// The index of chunks of a chunked dataset read from the file's own bytes (a version 1 B-tree,
// the index every writer of these files uses), once, from the root to every leaf. The library
// trusts each node: a node that lost an entry ("entries used" one less) hides the chunks under
// it, and the rows they held read as fill values as if never written; a key moved elsewhere
// puts a chunk where it does not belong. Both leave the tree's own order broken: every node's
// first and last key equal the keys its parent separates it by, the keys rise strictly, and
// the last key of the whole tree closes a chunk (it is never one chunk's opening key). One read
// per node; the chunks are handed to the caller in the order of the dataset's rows.
#pragma once

#include <H5Ipublic.h>
#include <H5public.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Tervane3 {

struct ChunkIndexWalk
{
    enum class Outcome {
        Walked,    // every chunk was handed over, the tree is sound
        NotWalked, // another kind of index, another file driver, or no chunk at all
        Damaged,   // `damage` says why
    };
    Outcome outcome = Outcome::NotWalked;
    std::string damage;
    std::uint64_t chunks = 0;  // chunks the index lists
    // Of them, chunks whose key is no chunk of the dataset (outside its extent, or not on the
    // chunk grid): a chunk moved away by damage, not handed over.
    std::uint64_t outside = 0;
    // Of those, chunks whose key lies inside the extent but off the chunk grid: the index and
    // the layout's chunk size disagree (rather than a key moved past the end).
    std::uint64_t offGrid = 0;
};

// Walks the index of the open chunked dataset; `dims` and `chunk` are its extent and chunk
// dimensions (as the library reports them). `visit` gets each chunk's offset (dims.size()
// values), in rising order (unless the walk finds the order broken); it returns false to stop the walk (the outcome is then Walked with
// the chunks handed over so far). Caller holds hdf5Mutex().
ChunkIndexWalk walkChunkIndex(hid_t dataset, const std::vector<hsize_t>& dims, const std::vector<hsize_t>& chunk,
                              const std::function<bool(const hsize_t* offset)>& visit);

} // namespace Tervane3
