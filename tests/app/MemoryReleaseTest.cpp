// The release of freed memory on a thread of its own: requests return at once, one release
// runs at a time, requests meanwhile coalesce into one more, objects handed over are
// destroyed there before the next release, and destruction waits for a running release.
// Also run under ThreadSanitizer (./dev tsan).
#include "app/MemoryRelease.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace Tervane3;
using namespace std::chrono_literals;

namespace {

// A stand-in release that records its thread and stays blocked until opened (or a generous
// time limit passes, so a faulty releaser fails the test instead of hanging it).
class HeldRelease
{
public:
    void operator()()
    {
        std::unique_lock<std::mutex> lock(mutex);
        threads.push_back(std::this_thread::get_id());
        ++running;
        changed.notify_all();
        changed.wait_for(lock, 60s, [this] { return opened; });
        --running;
        ++finished;
        changed.notify_all();
    }
    void open()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        opened = true;
        changed.notify_all();
    }
    bool waitForStarts(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return threads.size() >= count; });
    }
    std::vector<std::thread::id> startedOn() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return threads;
    }
    int finishedCount() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return finished;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread::id> threads;
    int running = 0;
    int finished = 0;
    bool opened = false;
};

} // namespace

// Catches the release running on the thread that asks for it: the window stood still for
// a few hundred milliseconds per 2 GB freed.
TEST(MemoryReleaseTest, ARequestReturnsAtOnceAndTheReleaseRunsElsewhere)
{
    HeldRelease held;
    MemoryReleaser releaser([&] { held(); });
    releaser.request();
    ASSERT_TRUE(held.waitForStarts(1));
    EXPECT_TRUE(releaser.busy());
    EXPECT_NE(held.startedOn().front(), std::this_thread::get_id());
    held.open();
    releaser.waitUntilIdle();
    EXPECT_EQ(held.finishedCount(), 1);
    EXPECT_FALSE(releaser.busy());
}

// Catches overlapping releases (two walks of the heaps at once) and requests lost or piled
// up while one runs: those made meanwhile give exactly one release after it.
TEST(MemoryReleaseTest, RequestsWhileOneRunsCoalesceIntoOneMore)
{
    HeldRelease held;
    MemoryReleaser releaser([&] { held(); });
    releaser.request();
    ASSERT_TRUE(held.waitForStarts(1));
    for (int i = 0; i < 5; ++i)
        releaser.request();
    // Still the first one only: the second waits for it.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(held.startedOn().size(), 1u);
    held.open();
    releaser.waitUntilIdle();
    EXPECT_EQ(held.finishedCount(), 2);
    EXPECT_EQ(held.startedOn().size(), 2u);

    // Idle again: a new request is served.
    releaser.request();
    releaser.waitUntilIdle();
    EXPECT_EQ(held.finishedCount(), 3);
}

// Catches a release left running past its owner (the window, and then the process's exit
// with HDF5's own close-down): destruction waits for it and drops a request not yet served.
TEST(MemoryReleaseTest, DestructionWaitsForTheRunningReleaseAndDropsTheNext)
{
    HeldRelease held;
    std::thread opener;
    {
        MemoryReleaser releaser([&] { held(); });
        releaser.request();
        ASSERT_TRUE(held.waitForStarts(1));
        releaser.request();
        // Let go only once the destruction has begun (waitUntilIdle returns then; the held
        // release keeps it from returning before). A time instead let the release end first
        // on a busy machine, and the waiting request was served before the destruction.
        opener = std::thread([&] {
            releaser.waitUntilIdle();
            held.open();
        });
    }
    EXPECT_EQ(held.finishedCount(), 1);
    opener.join();
    EXPECT_EQ(held.startedOn().size(), 1u);

    // Never asked: no thread to wait for.
    { MemoryReleaser idle([&] { held(); }); }
    EXPECT_EQ(held.finishedCount(), 1);
}

namespace {

// Records the thread that destroys it and what the release had done by then.
struct Recorder
{
    std::mutex mutex;
    std::vector<std::thread::id> destroyedOn;
    std::vector<int> releasesFinishedBefore;
};

struct Garbage
{
    Garbage(Recorder& r, HeldRelease& h)
        : recorder(r), held(h)
    {
    }
    Garbage(const Garbage&) = delete;
    Garbage& operator=(const Garbage&) = delete;
    Recorder& recorder;
    HeldRelease& held;
    ~Garbage()
    {
        const std::lock_guard<std::mutex> lock(recorder.mutex);
        recorder.destroyedOn.push_back(std::this_thread::get_id());
        recorder.releasesFinishedBefore.push_back(held.finishedCount());
    }
};

} // namespace

// Catches freeing done by the thread that hands the objects over (closed datasets' columns
// freed on the GUI thread stood the window still for up to a second), and a release that
// starts before what was handed over meanwhile is freed (it would miss those pages).
TEST(MemoryReleaseTest, HandedObjectsAreDestroyedOnTheReleasersThreadBeforeTheNextRelease)
{
    HeldRelease held;
    Recorder recorder;
    MemoryReleaser releaser([&] { held(); });
    releaser.request();
    ASSERT_TRUE(held.waitForStarts(1));
    // While the first release runs: two objects handed over, one more release asked for.
    releaser.dispose(std::make_shared<Garbage>(recorder, held));
    releaser.dispose(std::make_shared<Garbage>(recorder, held));
    releaser.request();
    {
        const std::lock_guard<std::mutex> lock(recorder.mutex);
        EXPECT_TRUE(recorder.destroyedOn.empty());
    }
    EXPECT_TRUE(releaser.busy());
    held.open();
    releaser.waitUntilIdle();
    EXPECT_EQ(held.finishedCount(), 2);
    EXPECT_EQ(releaser.disposedCount(), 2u);
    const std::lock_guard<std::mutex> lock(recorder.mutex);
    ASSERT_EQ(recorder.destroyedOn.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(recorder.destroyedOn[i], held.startedOn().front());
        EXPECT_NE(recorder.destroyedOn[i], std::this_thread::get_id());
        // After the first release, before the second.
        EXPECT_EQ(recorder.releasesFinishedBefore[i], 1);
    }
}

// Catches objects lost (never destroyed) or destroyed twice when the releaser goes while
// they still wait, and a hand-over that alone (without a request) is never served.
TEST(MemoryReleaseTest, WaitingObjectsAreFreedAtDestructionAndAHandOverAloneIsServed)
{
    HeldRelease held;
    Recorder recorder;
    std::weak_ptr<Garbage> waiting;
    std::thread opener;
    {
        MemoryReleaser releaser([&] { held(); });
        releaser.request();
        ASSERT_TRUE(held.waitForStarts(1));
        auto garbage = std::make_shared<Garbage>(recorder, held);
        waiting = garbage;
        releaser.dispose(std::move(garbage));
        // Let go once the destruction has begun, so that the object still waits then.
        opener = std::thread([&] {
            releaser.waitUntilIdle();
            held.open();
        });
    }
    opener.join();
    EXPECT_TRUE(waiting.expired());
    {
        const std::lock_guard<std::mutex> lock(recorder.mutex);
        ASSERT_EQ(recorder.destroyedOn.size(), 1u);
        EXPECT_EQ(recorder.destroyedOn.front(), std::this_thread::get_id());
    }

    HeldRelease unused;
    unused.open();
    MemoryReleaser releaser([&] { unused(); });
    releaser.dispose(std::make_shared<Garbage>(recorder, held));
    releaser.waitUntilIdle();
    EXPECT_EQ(releaser.disposedCount(), 1u);
    EXPECT_EQ(unused.finishedCount(), 0);
    const std::lock_guard<std::mutex> lock(recorder.mutex);
    ASSERT_EQ(recorder.destroyedOn.size(), 2u);
    EXPECT_NE(recorder.destroyedOn.back(), std::this_thread::get_id());
}

// The real release is harmless with nothing freed and from any thread.
TEST(MemoryReleaseTest, TheRealReleaseRuns)
{
    MemoryReleaser releaser;
    std::vector<std::vector<double>> freed(8, std::vector<double>(1 << 17, 1.0));
    freed.clear();
    releaser.request();
    releaser.waitUntilIdle();
    EXPECT_FALSE(releaser.busy());
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

namespace {

// Resident pages among the whole pages of [begin, begin + bytes).
std::size_t residentPages(std::uintptr_t begin, std::size_t bytes)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + bytes) & ~(page - 1);
    std::vector<unsigned char> resident((last - first) / page);
    if (resident.empty() || mincore(reinterpret_cast<void*>(first), last - first, resident.data()) != 0)
        return 0;
    std::size_t count = 0;
    for (const unsigned char r : resident)
        count += r & 1;
    return count;
}

// Allocates `count` blocks of `bytes` each, writes a byte on each of their pages and frees
// them in the order they were made; returns the span they covered. Through volatile pointers,
// so that the compiler keeps the allocations and the writes.
std::pair<std::uintptr_t, std::size_t> allocateWriteAndFree(std::size_t bytes, std::size_t count)
{
    std::vector<char*> blocks(count);
    for (char*& block : blocks) {
        char* volatile made = static_cast<char*>(std::malloc(bytes));
        for (std::size_t at = 0; made && at < bytes; at += 1024)
            made[at] = 1;
        block = made;
    }
    std::uintptr_t from = UINTPTR_MAX;
    std::uintptr_t to = 0;
    for (char* block : blocks) {
        from = std::min(from, reinterpret_cast<std::uintptr_t>(block));
        to = std::max(to, reinterpret_cast<std::uintptr_t>(block) + bytes);
    }
    for (char* block : blocks)
        std::free(block);
    return {from, to - from};
}

constexpr const char* allocatorChildVariable = "TERVANE3_ALLOCATOR_CHILD";

} // namespace

// Run by the test below in a process of its own: the allocator's set-up takes effect only
// before any thread other than the main one has allocated.
TEST(MemoryReleaseTest, ChildFreedOnAPoolThreadIsBackAfterTheRelease)
{
    if (qEnvironmentVariableIsEmpty(allocatorChildVariable))
        GTEST_SKIP() << "run by FreedMemoryOfEveryThreadIsBackAfterTheRelease";
    ASSERT_TRUE(configureMemoryAllocator());
    // A closed column of three million events: by default a mapping of its own, whose return
    // raised the threshold below which the allocator keeps a heap's free top.
    allocateWriteAndFree(std::size_t(24) << 20, 1);
    struct Case
    {
        const char* name;
        std::size_t bytes;
        std::size_t count;
    };
    const Case cases[] = {
        {"a decoding buffer of 6 MB", std::size_t(6) << 20, 1},
        {"100,000 blocks of 64 bytes", 64, 100000},
    };
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::pair<std::uintptr_t, std::size_t> span;
        std::thread([&] { span = allocateWriteAndFree(c.bytes, c.count); }).join();
        releaseFreedMemory();
        ASSERT_GT(span.second / page, 1000u);
        // What the allocator keeps at the top of its heap (128 KiB) may stay; all of it stayed
        // at the top of the thread's own heap.
        EXPECT_LT(residentPages(span.first, span.second), span.second / page / 8);
    }
}

// Catches memory freed on a pool thread that stays resident through Clear Session: it lay at
// the top of the thread's own heap, which malloc_trim leaves alone (a decoding buffer freed
// below the raised trim threshold; small blocks freed together, which the trim joined to that
// top).
TEST(MemoryReleaseTest, FreedMemoryOfEveryThreadIsBackAfterTheRelease)
{
    if (!qEnvironmentVariableIsEmpty(allocatorChildVariable))
        GTEST_SKIP();
    EXPECT_TRUE(::Tervane3::Test::passesInChildProcess("MemoryReleaseTest.ChildFreedOnAPoolThreadIsBackAfterTheRelease",
                                                        allocatorChildVariable, QStringLiteral("1")));
}

#endif
