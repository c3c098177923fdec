// Runs the probe program (tervane3-probe, app/ProbeMain.cpp) on a measurement before the
// application opens it, and turns what the child process did into a verdict: the file is
// usable, or refused with a reason (damage found, the library crashed, or the check ran out
// of its time or memory, naming the part it was on), or the probe could not run at all (then
// the file is opened as it is, and the caller logs that).
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

namespace Tervane3 {

struct ProbeVerdict
{
    enum class Outcome { Usable, Refused, NotRun };
    Outcome outcome = Outcome::NotRun;
    // Refused: why, in plain words. NotRun: why the probe did not run.
    QString reason;
    // The reader's error and warning lines in the probe.
    QStringList messages;
    // Every damaged part the probe found, one sentence each; the reason names the first
    // NamedDamagedParts (core/MeasurementProbe.h) of them.
    QStringList damage;
    // The part of the file the probe was on last (what it was on when it was stopped).
    QString part;
    quint64 events = 0;
    qint64 milliseconds = 0;
};

// How long a probe may take over one part of a file (its header, the metadata, a stack, a
// trace, the check of the datasets). The time counts from the probe's word that the part
// begins, so that neither a slow start of the program on a busy machine nor a file of many
// large stacks (each of whose chunk indexes takes its time to walk) is held against the file;
// a part that hangs is still stopped.
constexpr int ProbeTimeoutMs = 5000;
// How long the probe program may take to begin; one that has not begun by then is given up
// as not run (nothing is known about the file).
constexpr int ProbeStartTimeoutMs = 5000;
// How much memory the probe may use for its check, beside the program itself.
constexpr quint64 ProbeMemoryLimitBytes = quint64(3) << 30;

// The probe program: the path set here (tests), else "tervane3-probe" in the folder of the
// running executable. An empty path goes back to that default.
void setProbeProgram(const QString& path);
QString probeProgram();

// Ends a probe that runs on another thread at once (its verdict is then NotRun, "cancelled").
// Any thread; a probe started after cancel() ends at once as well.
class ProbeCancel
{
public:
    ProbeCancel();
    ~ProbeCancel();
    ProbeCancel(const ProbeCancel&) = delete;
    ProbeCancel& operator=(const ProbeCancel&) = delete;

    void cancel();
    bool cancelled() const { return done.load(); }
    // Readable once cancelled (the runner waits on it beside the child's output).
    int fd() const { return pipe[0]; }

private:
    int pipe[2] = {-1, -1};
    std::atomic<bool> done{false};
};

// Runs the probe on the file and waits for its verdict; a probe that spends more than
// timeoutMs on one part is killed (refused, naming the limit and the part it was on), or until `cancel` is cancelled. The probe may use memoryLimitBytes.
// The child is spawned without copying this process's address space (a fork of a window that
// holds gigabytes of columns copied its page tables and made every later first write to
// each of its pages fault), so its cost does not grow with the datasets open. Any thread.
ProbeVerdict probeMeasurementFile(const QString& path, int timeoutMs = ProbeTimeoutMs,
                                  const ProbeCancel* cancel = nullptr,
                                  quint64 memoryLimitBytes = ProbeMemoryLimitBytes);

// One line for the log: "Probe of <path>: usable (<n> events, <t> ms)" and the like.
QString describeProbeVerdict(const QString& path, const ProbeVerdict& verdict);

} // namespace Tervane3
