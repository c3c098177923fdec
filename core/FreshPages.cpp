#include "core/FreshPages.h"

#include "core/ParallelFor.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace Tervane3 {

namespace {

void mapPagesAtOnce(std::uintptr_t from, std::uintptr_t to)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)from;
    (void)to;
#endif
}

} // namespace

void mapPagesNow(const void* begin, std::size_t size)
{
    constexpr std::uintptr_t page = 4096;
    const auto from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(begin) + size) & ~(page - 1);
    if (to <= from)
        return;
    // Shares of at least 2 MiB, so that a thread's start is paid back.
    constexpr std::uintptr_t share = std::uintptr_t(2) << 20;
    const auto pages = static_cast<std::size_t>((to - from) / page);
    if (to - from < 4 * share) {
        mapPagesAtOnce(from, to);
        return;
    }
    parallelFor(pages, share / page, [from](std::size_t first, std::size_t last) {
        mapPagesAtOnce(from + first * page, from + last * page);
    });
}

void prepareFreshPages(const void* begin, std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    const auto from = (first + huge - 1) & ~(huge - 1);
    const auto to = (first + size) & ~(huge - 1);
    if (to > from) {
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
        // The huge pages are left to their first write: a fault maps 2 MiB at once and holds
        // no lock of the whole address space, while mapping them in one call held it (read)
        // for milliseconds per column. Decoding threads that grew their heaps or mapped new
        // columns meanwhile waited for it, and the faults of the others waited behind them:
        // the window's caching ran on two cores of eight. Only the small pages before and
        // after the huge ones are mapped now.
        mapPagesNow(begin, from - first);
        mapPagesNow(reinterpret_cast<const void*>(to), first + size - to);
        return;
    }
#endif
    mapPagesNow(begin, size);
}

} // namespace Tervane3
