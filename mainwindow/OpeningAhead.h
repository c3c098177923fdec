// Opening a measurement before its turn: while one file is cached, the next file waiting in
// the queue is probed (in its child process) and opened on a thread of its own, so that when
// its turn comes the window only makes its entry and starts its caching. Only files are
// opened ahead, never cached: one caching task at a time stays the rule.
#pragma once

#include "app/MeasurementProbeRunner.h"
#include "core/Metadata.h"
#include "core/RTDCReader.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace Tervane3 {

// One file probed and opened, or refused with its reason.
struct OpenedMeasurement
{
    QString path;
    // Open, with its metadata read, when `refusal` is empty; null otherwise.
    std::shared_ptr<RTDCReader> reader;
    Metadata metadata;
    ProbeVerdict verdict;
    // Why the file cannot be opened (the probe's reason or the reader's); empty when open.
    QString refusal;
    // What caching the open reader will take: weighed before its entry is made, and named
    // should the memory still run out while it is read.
    RTDCReader::CachingCost cachingCost;
};

// Probes the file, logs the verdict, then opens it, reads its metadata and weighs its caching.
// Any thread (the reader's file accesses hold the HDF5 lock; the log takes lines from any
// thread). Takes as long as the probe needs: the window waits for it off its own thread. A
// cancelled probe refuses with "cancelled" (and logs nothing).
OpenedMeasurement openMeasurement(const QString& path, const ProbeCancel* cancel = nullptr);

// The log lines of a probe's verdict, written before the file is opened in this process.
void logProbeVerdict(const QString& path, const ProbeVerdict& verdict);

// At most one file opened ahead at a time. GUI thread only (the work runs on a thread the
// object owns and joins).
class OpeningAhead
{
public:
    OpeningAhead() = default;
    ~OpeningAhead();
    OpeningAhead(const OpeningAhead&) = delete;
    OpeningAhead& operator=(const OpeningAhead&) = delete;

    // Starts opening `path` unless it is being opened or was opened already; a file opened
    // ahead for another path is given up.
    void start(const QString& path);
    // The file opened ahead for `path`, waiting for the work if it still runs; nothing when
    // none was started for it, when the probe was cancelled, or when the file changed on
    // disk since it was opened (the caller then opens it itself). Whatever was opened ahead
    // for another path is given up too.
    std::optional<OpenedMeasurement> take(const QString& path);
    // Gives up what runs or waits: a running probe is ended at once; returns once the work
    // has ended.
    void cancel();
    // The path being opened or opened ahead; empty when none.
    QString pendingPath() const { return path; }
    // The work for pendingPath() has ended: take() returns without waiting.
    bool ready() const { return !path.isEmpty() && workEnded.load(); }

private:
    // Identity of a file on disk (device, inode, size, modification time).
    struct FileStamp
    {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        long long size = -1;
        long long modifiedNs = 0;
        bool operator==(const FileStamp& other) const
        {
            return device == other.device && inode == other.inode && size == other.size
                   && modifiedNs == other.modifiedNs;
        }
    };
    static FileStamp stampOf(const QString& path);

    QString path;
    FileStamp stamp;
    std::unique_ptr<ProbeCancel> cancelHandle;
    std::thread worker;
    // Written by the worker, read after it was joined.
    std::optional<OpenedMeasurement> result;
    // Set by the worker as its last step.
    std::atomic<bool> workEnded{false};
};

} // namespace Tervane3
