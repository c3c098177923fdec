// Giving freed heap memory back to the system once datasets have closed, off the thread
// that asks for it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Tervane3 {

// Sets up the C library's allocator; call first in main(), before any other thread allocates
// (glibc fixes its count of heaps when the first thread needs one). Every thread then takes
// its blocks from the main heap, the one heap whose free top malloc_trim hands back: glibc
// otherwise gives threads heaps of their own, and what was freed at the top of those stayed
// resident through every release (a decoding buffer of 6 MB freed on a pool thread, below the
// trim threshold that glibc raises to twice the largest block given back; the small blocks of
// HDF5's emptied free lists, which the trim itself joined to the top): up to +86 % of a fresh
// window's resident memory after Clear Session with ten different files, until a pool thread
// ended. The threads' work allocates few large blocks, so they seldom wait for each other.
// Returns false where nothing was set (other C libraries).
bool configureMemoryAllocator();

// Returns the free pages of every malloc arena to the system (glibc's malloc_trim); does
// nothing with other C libraries. The allocator keeps freed blocks for reuse and gives back
// only what lies at the top of a heap, so the columns of closed datasets (about 0.5 GB per
// million events, many of them read on pool threads into arenas of their own) otherwise
// stay resident. Also empties the HDF5 library's free lists when no file operation holds
// the HDF5 lock. Takes a few hundred milliseconds after gigabytes were freed; any thread.
void releaseFreedMemory();

// Frees what it is handed and runs the release on a thread of its own, so that the thread
// asking (the GUI thread) never waits for either. At most one release runs at a time: a
// request while one runs is coalesced into a single further release once it ends, which
// covers whatever was freed meanwhile. What was handed over is freed before the next release
// starts. The thread starts with the first request or hand-over. The destructor waits for a
// running release and drops one not yet started, so the owner's teardown (and with it the
// process's exit, when HDF5 closes down) never overlaps a release; what is still waiting to
// be freed is freed by the destroying thread.
class MemoryReleaser
{
public:
    // `release` replaces releaseFreedMemory (tests).
    explicit MemoryReleaser(std::function<void()> release = releaseFreedMemory);
    ~MemoryReleaser();
    MemoryReleaser(const MemoryReleaser&) = delete;
    MemoryReleaser& operator=(const MemoryReleaser&) = delete;

    // Returns at once.
    void request();
    // Drops the reference (normally the last one) on the releaser's thread, so that the
    // object is destroyed there; returns at once. Any thread.
    void dispose(std::shared_ptr<void> garbage);
    // A release or a hand-over runs or waits to run.
    bool busy() const;
    // Objects handed over and destroyed on the releaser's thread so far (tests).
    std::size_t disposedCount() const;
    // Blocks until no release runs or waits and everything handed over is freed, or until
    // the destructor has begun (tests and benchmarks: a test holding its release learns so
    // when the destruction starts, which it waits for instead of a time).
    void waitUntilIdle();

private:
    void serve();
    // Starts the thread unless it runs; the caller holds `mutex`.
    void startWorker();

    const std::function<void()> release;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<void>> garbage;
    std::size_t disposed = 0;
    bool requested = false;
    bool running = false;
    bool freeing = false;
    bool stopping = false;
    std::thread worker;
};

} // namespace Tervane3
