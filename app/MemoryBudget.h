// How much memory the system can still give this process, so that a measurement whose
// columns would not fit is refused before it is cached instead of ending in an allocation
// failure half way (or in the kernel's out-of-memory killer).
#pragma once

#include "core/RTDCReader.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace Tervane3 {

// The bytes this process can still allocate now: the system's available memory
// (MemAvailable), bounded by what the process's address-space limit leaves unmapped and by
// its control group's memory limit. Nothing where none of them can be read (other systems).
std::optional<std::uint64_t> availableMemoryBytes();

// Replaces availableMemoryBytes() (tests); an empty function restores it.
void setAvailableMemoryProbe(std::function<std::optional<std::uint64_t>()> probe);

// What caching a measurement takes from what availableMemoryBytes() measures: the columns it
// caches and what the preload holds while it runs, and, where the process's address space
// is limited, the stacks of its threads as well (elsewhere they take hardly any memory).
std::uint64_t cachingNeedBytes(const RTDCReader::CachingCost& cost);

// "1.2 GB", "340 MB", "12 kB": sizes as the boxes name them (powers of 1000).
QString formatBytes(std::uint64_t bytes);

// Empty when caching `columns` columns of `events` events, which needs `neededBytes`, fits
// into the available memory (or nothing is known of it); otherwise the reason, naming both
// figures.
QString memoryShortfall(std::uint64_t events, std::uint64_t columns, std::uint64_t neededBytes);
// The reason when the memory ran out while the columns were read after all, with the same
// figures: what they need, and what was available when the reading began (if known).
QString memoryRanOutReason(std::uint64_t events, std::uint64_t columns, std::uint64_t neededBytes,
                           std::optional<std::uint64_t> availableAtStart);

} // namespace Tervane3
