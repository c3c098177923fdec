// The work the check of one measurement may do before it is stopped: processor time, never
// wall time, so that neither a busy machine nor a probe that waits for its turn changes the
// verdict. The check walks the chunk index of every column, stack and trace, so its budget
// grows with the chunks the datasets' extents hold; how many chunks an index can list at all
// is bounded by the file's size, and with it the budget a damaged extent can claim. A check
// that loops inside the library (a cycle in an index) uses its budget up and is stopped.
#pragma once

#include <cstdint>
#include <limits>

namespace Tervane3 {

// Processor seconds for the check before the file's chunks are known and besides the
// walk of their indexes (starting the program, the header, the metadata, the first frames).
constexpr std::uint64_t ProbeBaseCpuSeconds = 10;
// Processor seconds per million chunks in the extents; a walk takes about 1 to 3 s per
// million chunks on an idle machine (bench/probe_bench.cpp measures it).
constexpr std::uint64_t ProbeCpuSecondsPerMillionChunks = 20;
// The fewest bytes of the file one listed chunk takes (its entry in the index and at least
// one byte of data).
constexpr std::uint64_t ProbeLeastBytesPerChunk = 9;

// Base seconds plus the allowance for `chunks`, rounded up to whole seconds (the unit of the
// system's processor-time limit); saturates far below the largest value.
inline std::uint64_t probeCpuBudgetSeconds(std::uint64_t baseSeconds, std::uint64_t chunks)
{
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max() / 4;
    const std::uint64_t millions = chunks / 1000000;
    const std::uint64_t rest = chunks % 1000000;
    if (baseSeconds > most || millions > most / ProbeCpuSecondsPerMillionChunks)
        return most;
    const std::uint64_t seconds =
        millions * ProbeCpuSecondsPerMillionChunks + (rest * ProbeCpuSecondsPerMillionChunks + 999999) / 1000000;
    return seconds > most - baseSeconds ? most : baseSeconds + seconds;
}

// The most a check of a file of `fileBytes` may be granted: as if every byte beyond the
// least a chunk takes were chunks of the index.
inline std::uint64_t probeCpuCapSeconds(std::uint64_t baseSeconds, std::uint64_t fileBytes)
{
    return probeCpuBudgetSeconds(baseSeconds, fileBytes / ProbeLeastBytesPerChunk);
}

} // namespace Tervane3
