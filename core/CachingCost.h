// What caching every column of a measurement takes (RTDCReader::preloadCost), weighed before
// it starts.
#pragma once

#include <cstdint>

namespace Tervane3 {

struct CachingCost
{
    std::uint64_t columns = 0;
    std::uint64_t values = 0;
    // A double per value, held as long as the reader.
    std::uint64_t cachedBytes = 0;
    // Held while the preload runs, at most: the stored bytes read ahead of the decoding
    // threads, each decoder's scratch, and the copy of a column that the library converts.
    std::uint64_t workingBytes = 0;
    // The stacks of the decoding threads: address space rather than memory (their pages are
    // hardly touched), and a thread that finds no room is not started.
    std::uint64_t threadStackBytes = 0;
};

} // namespace Tervane3
