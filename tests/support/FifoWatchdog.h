// For tests that hand a named pipe (FIFO) to code that must refuse it unopened: opening a FIFO
// for reading waits until something opens it for writing, so code that opens it would hang
// the test for good. The watchdog lets such an open through after a generous limit (again
// and again, until the test is done) and tells the test that it had to.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace Tervane3::Test {

class FifoWatchdog
{
public:
    explicit FifoWatchdog(std::string fifoPath, std::chrono::seconds limit = std::chrono::seconds(30))
        : fifo(std::move(fifoPath))
    {
        watcher = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(mutex);
            if (changed.wait_for(lock, limit, [this] { return done; }))
                return;
            released = true;
            // A reader blocked in open() returns once a writer has opened the FIFO; closing
            // it again gives that reader an end of file.
            while (!changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return done; })) {
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
        });
    }
    ~FifoWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        changed.notify_all();
        watcher.join();
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    // Whether something waited in opening the FIFO past the limit.
    bool hadToRelease()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return released;
    }

private:
    std::string fifo;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool released = false;
    std::thread watcher;
};

} // namespace Tervane3::Test
