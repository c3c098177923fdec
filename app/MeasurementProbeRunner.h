// Runs the probe program (tervane3-probe, app/ProbeMain.cpp) on a measurement before the
// application opens it, and turns what the child process did into a verdict: the file is
// usable, or refused with a reason (damage found, the library crashed, or the check used up
// its work budget of processor time or its memory, naming the part it was on), or the probe
// could not run at all (then the file is opened as it is, and the caller says so). The verdict
// comes from the file alone: the child is limited by the work it does, never by the time it
// takes, so a probe that starts late or waits for a processor gives the verdict of an idle
// machine; only a cancel ends the wait. Only a fault signal of the child (SIGSEGV, SIGBUS,
// SIGABRT, SIGFPE, SIGILL, SIGSYS) is a crash of the library on the file; a check ended from
// outside (SIGKILL from a user or the system short of memory, SIGTERM, SIGHUP, SIGINT, ...)
// is run once more, and a second such end keeps the file closed without a word of damage.
#pragma once

#include <QString>
#include <QStringList>

#include "core/ProbeWorkBudget.h"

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
    // The signals that ended checks of the file from outside ("SIGTERM"), in order: after the
    // first, the check was run once more.
    QStringList outsideEnds;
    // Refused because the check run once more was ended from outside as well: the reason says
    // so; nothing is known of the file.
    bool endedFromOutside = false;
    // From the start of the first child to the end of the last (for the log; it decides nothing).
    qint64 milliseconds = 0;
    // The processor time the child used (user and system) and the work budget it had, in
    // seconds of processor time (0 when it never said).
    qint64 cpuMilliseconds = 0;
    quint64 budgetSeconds = 0;
};

// How much memory the probe may use for its check, beside the program itself.
constexpr quint64 ProbeMemoryLimitBytes = quint64(3) << 30;

// What the child may use: memory, and processor time before the file's chunks are known (the
// probe then grants itself an allowance per chunk of the file's extents, up to a cap that the
// file's size sets; core/ProbeWorkBudget.h).
struct ProbeLimits
{
    quint64 memoryBytes = ProbeMemoryLimitBytes;
    quint64 baseCpuSeconds = ProbeBaseCpuSeconds;
};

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

// Runs the probe on the file and waits for its verdict, however long the machine makes it
// take, or until `cancel` is cancelled. A path that would block whoever opens it without using
// a processor (a named pipe, a device, a socket) or is a folder is refused from its type,
// before any child starts. The child is spawned without copying this process's address space
// (a fork of a window that holds gigabytes of columns copied its page tables and made every
// later first write to each of its pages fault), so its cost does not grow with the datasets
// open. Any thread; blocks the calling thread until the verdict.
ProbeVerdict probeMeasurementFile(const QString& path, const ProbeCancel* cancel = nullptr,
                                  const ProbeLimits& limits = ProbeLimits());

// The signals of a fault inside a process (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGSYS):
// only a child ended by one of these crashed on what it read. Any other end by a signal came
// from outside (a user, the system short of memory, a session ending) or from a limit set on
// the child, and says nothing of the file. A fault signal sent from outside cannot be told.
bool isFaultSignal(int signal);

// One line for the log: "Probe of <path>: usable (<n> events, <t> ms)" and the like.
QString describeProbeVerdict(const QString& path, const ProbeVerdict& verdict);

} // namespace Tervane3
