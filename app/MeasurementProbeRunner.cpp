// The child process runs the same reader code as the application; all it hands back is text
// on its standard output (core/MeasurementProbe.h: the part it is on as it goes, its work
// budget, then its findings), its exit status and the processor time it used. The system
// ends a child that used up its processor time (SIGXCPU, or SIGKILL at the hard limit).
#include "app/MeasurementProbeRunner.h"

#include "app/MemoryBudget.h"
#include "core/MeasurementProbe.h"
#include "core/RTDCReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace Tervane3 {

namespace {

QMutex programMutex;
QString programOverride;

QString defaultProgram()
{
    const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("tervane3-probe"));
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Writes all of `bytes` to a pipe whose reader may be gone: the write then fails with EPIPE
// instead of sending this process SIGPIPE, whose default action would end it.
void writeToChild(int fd, const QByteArray& bytes)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    bool broken = false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            broken = errno == EPIPE;
            break;
        }
        written += n;
    }
    if (broken && !sigismember(&before, SIGPIPE)) {
        // Take the signal the write raised for this thread before it is unblocked.
        const timespec now{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The child: `program` with the memory it may use as its arguments, the path on its standard
// input, its output on a pipe and its error output discarded. Returns the child's pid, or -1
// with `error` set.
pid_t spawnProbe(const QByteArray& program, const ProbeLimits& limits, int& output, int& input, QString& error)
{
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        closeFd(in[0]);
        closeFd(in[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with no signal blocked and every signal at its default action,
    // whatever this thread blocks or this process ignores.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    QByteArray limit = QByteArray::number(limits.memoryBytes);
    QByteArray cpuBase = QByteArray::number(limits.baseCpuSeconds);
    char memoryOption[] = "--memory-limit";
    char cpuOption[] = "--cpu-base";
    char* argv[] = {const_cast<char*>(program.constData()), memoryOption, limit.data(), cpuOption, cpuBase.data(),
                    nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.constData(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    closeFd(in[0]);
    closeFd(out[1]);
    if (failed != 0) {
        error = QString::fromLocal8Bit(std::strerror(failed));
        closeFd(in[1]);
        closeFd(out[0]);
        return -1;
    }
    output = out[0];
    input = in[1];
    return pid;
}

// Waits for the child to end; returns its wait status and the processor time it used.
int reap(pid_t pid, qint64& cpuMilliseconds)
{
    int status = 0;
    rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    cpuMilliseconds = (static_cast<qint64>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000
                      + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    return status;
}

// The child's limits, set before it is given the path (it reads the path before it does
// anything else): its processor time to the base budget, which the probe raises by the file's
// chunks up to the cap the file's size allows (one second more is the hard limit, where the
// system kills it), and no core file of a child that is stopped or crashes.
void limitChild(pid_t pid, const ProbeLimits& limits, quint64 fileBytes)
{
    const quint64 cap = probeCpuCapSeconds(limits.baseCpuSeconds, fileBytes);
    const rlimit cpu{static_cast<rlim_t>(limits.baseCpuSeconds), static_cast<rlim_t>(cap + 1)};
    ::prlimit(pid, RLIMIT_CPU, &cpu, nullptr);
    const rlimit core{0, 0};
    ::prlimit(pid, RLIMIT_CORE, &core, nullptr);
}

// The "budget <seconds>" line of the probe's output (0 when it never wrote one).
quint64 budgetOf(const std::string& text)
{
    quint64 budget = 0;
    std::size_t at = 0;
    while ((at = text.find("budget ", at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n')
            budget = std::strtoull(text.c_str() + at + 7, nullptr, 10);
        at += 7;
    }
    return budget;
}

// One run of the probe program on a file.
struct ProbeRun
{
    // False when the child did not start (`error` says why).
    bool started = false;
    QString error;
    // Ended by a cancel (the child was killed; status and text mean nothing then).
    bool cancelled = false;
    // The child's wait status, what it wrote and the processor time it used.
    int status = 0;
    std::string text;
    qint64 cpuMilliseconds = 0;
};

// Starts the child, hands it the path and waits for its end, reading what it writes, or
// until the probe is cancelled; no time limit.
ProbeRun runProbe(const QString& program, const QString& path, quint64 fileBytes, const ProbeCancel* cancel,
                  const ProbeLimits& limits)
{
    ProbeRun run;
    int output = -1;
    int input = -1;
    const pid_t pid = spawnProbe(QFile::encodeName(program), limits, output, input, run.error);
    if (pid < 0)
        return run;
    run.started = true;
    limitChild(pid, limits, fileBytes);
    // The path as the application opens it (UTF-8), not re-encoded for a command line.
    writeToChild(input, path.toUtf8());
    closeFd(input);

    // The child's output until it has ended or the probe is cancelled. The end of the child
    // is waited for through a descriptor of its own: a child that closed its output may
    // still run (and then uses up its budget).
    const int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    std::string& text = run.text;
    bool exited = false;
    while (!exited) {
        pollfd waits[3] = {{output, POLLIN, 0}, {exitFd, POLLIN, 0}, {cancel ? cancel->fd() : -1, POLLIN, 0}};
        // Without a descriptor for the child's end, its end is looked for now and then.
        const int ready = ::poll(waits, 3, exitFd < 0 ? 100 : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (waits[2].revents != 0 || (cancel && cancel->cancelled())) {
            run.cancelled = true;
            break;
        }
        if (waits[0].revents != 0) {
            char buffer[4096];
            const ssize_t n = ::read(output, buffer, sizeof buffer);
            if (n > 0) {
                text.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // The output is closed: from now on only the child's end is waited for.
            closeFd(output);
        }
        if (exitFd >= 0) {
            exited = waits[1].revents != 0;
        } else {
            siginfo_t info{};
            exited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        }
    }
    if (run.cancelled)
        ::kill(pid, SIGKILL);
    run.status = reap(pid, run.cpuMilliseconds);
    if (exitFd >= 0)
        ::close(exitFd);
    // Whatever the child wrote before it ended or was stopped (without waiting for more: a
    // process it started may still hold the pipe open).
    if (output >= 0) {
        ::fcntl(output, F_SETFL, ::fcntl(output, F_GETFL) | O_NONBLOCK);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(output, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0)
                text.append(buffer, static_cast<size_t>(n));
        }
    }
    closeFd(output);
    return run;
}

// Whether a child ended by `signal` was ended from outside (a user, a session ending, the
// system short of memory): neither a fault of its own nor the system's end of its work
// budget. The system sends SIGXCPU at the budget in force (the probe's "budget" line, else
// the base) and SIGKILL at the hard limit, one second beyond the cap; either sent before the
// child had used that much processor time came from outside. A second of slack covers the
// rounding of the time the child is charged.
bool endedFromOutside(int signal, const ProbeRun& run, const ProbeLimits& limits, quint64 fileBytes)
{
    if (isFaultSignal(signal))
        return false;
    if (signal == SIGXCPU) {
        const quint64 budget = budgetOf(run.text);
        const quint64 softLimit = budget > 0 ? budget : limits.baseCpuSeconds;
        return quint64(run.cpuMilliseconds) + 1000 < softLimit * 1000;
    }
    if (signal == SIGKILL)
        return quint64(run.cpuMilliseconds) / 1000 < probeCpuCapSeconds(limits.baseCpuSeconds, fileBytes);
    return true;
}

// "SIGTERM" and the like; "signal 40" for one without a name.
QString signalName(int signal)
{
    if (const char* name = ::sigabbrev_np(signal))
        return QStringLiteral("SIG") + QLatin1String(name);
    return QStringLiteral("signal %1").arg(signal);
}

// Why a file whose check was ended from outside twice is not opened: what ended the checks,
// and that nothing is known of the file.
QString describeOutsideEnds(const QString& fileName, const QStringList& ends)
{
    const QString how = ends.size() == 2 && ends[0] != ends[1] ? QStringLiteral("%1, then %2").arg(ends[0], ends[1])
                                                               : QStringLiteral("%1 both times").arg(ends.value(0));
    QString text = QStringLiteral("The check of %1 was ended from outside twice (%2); the file was not opened.")
                       .arg(fileName, how);
    if (ends.contains(QStringLiteral("SIGKILL")))
        text += QStringLiteral(" The system itself sends SIGKILL when its memory runs out.");
    return text + QStringLiteral(" Nothing is known of damage: open the file again to check it once more.");
}

} // namespace

ProbeCancel::ProbeCancel()
{
    if (pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        pipe[0] = pipe[1] = -1;
}

ProbeCancel::~ProbeCancel()
{
    closeFd(pipe[0]);
    closeFd(pipe[1]);
}

void ProbeCancel::cancel()
{
    if (done.exchange(true))
        return;
    if (pipe[1] >= 0) {
        const char byte = 1;
        while (::write(pipe[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }
}

bool isFaultSignal(int signal)
{
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGABRT || signal == SIGFPE || signal == SIGILL
           || signal == SIGSYS;
}

void setProbeProgram(const QString& path)
{
    QMutexLocker lock(&programMutex);
    programOverride = path;
}

QString probeProgram()
{
    {
        QMutexLocker lock(&programMutex);
        if (!programOverride.isEmpty())
            return programOverride;
    }
    return defaultProgram();
}

ProbeVerdict probeMeasurementFile(const QString& path, const ProbeCancel* cancel, const ProbeLimits& limits)
{
    ProbeVerdict verdict;
    QElapsedTimer clock;
    clock.start();
    const QString program = probeProgram();
    const QFileInfo programInfo(program);
    if (program.isEmpty() || !programInfo.isFile() || !programInfo.isExecutable()) {
        verdict.reason = QStringLiteral("the probe program %1 was not found").arg(program);
        return verdict;
    }
    if (cancel && cancel->cancelled()) {
        verdict.reason = QStringLiteral("cancelled");
        return verdict;
    }
    // A named pipe blocks whoever opens it until something writes to it, without using a
    // processor: no work budget would end that wait. Told from the type of the path.
    const OpenFailureFacts facts = examineUnopenedFile(path.toUtf8().toStdString(), false);
    if (facts.symlinkLoop || facts.isFolder || !facts.notAFile.empty()) {
        verdict.outcome = ProbeVerdict::Outcome::Refused;
        verdict.reason = QString::fromStdString(describeOpenFailure(facts));
        verdict.milliseconds = clock.elapsed();
        return verdict;
    }

    // A check ended from outside says nothing of the file: it is run once more, and only a
    // second such end is told as what it is.
    ProbeRun run;
    for (int attempt = 0; attempt < 2; ++attempt) {
        run = runProbe(program, path, facts.size, cancel, limits);
        if (!run.started) {
            verdict.reason = QStringLiteral("the probe program %1 did not start (%2)").arg(program, run.error);
            return verdict;
        }
        verdict.cpuMilliseconds = run.cpuMilliseconds;
        if (run.cancelled) {
            verdict.milliseconds = clock.elapsed();
            verdict.reason = QStringLiteral("cancelled");
            return verdict;
        }
        if (!WIFSIGNALED(run.status) || !endedFromOutside(WTERMSIG(run.status), run, limits, facts.size))
            break;
        verdict.outsideEnds << signalName(WTERMSIG(run.status));
    }
    verdict.milliseconds = clock.elapsed();
    const std::string& text = run.text;
    const int status = run.status;
    ProbeFindings findings;
    const bool complete = parseProbeFindings(text, findings);
    for (const std::string& message : findings.messages)
        verdict.messages << QString::fromStdString(message);
    for (const std::string& sentence : findings.damage)
        verdict.damage << QString::fromStdString(sentence);
    verdict.events = findings.events;
    verdict.part = QString::fromStdString(findings.part);
    verdict.budgetSeconds = budgetOf(text);
    // "... while reading the trace 'fl1_raw'", when the probe had said what it was on.
    const QString onPart = verdict.part.isEmpty() ? QString() : QStringLiteral(" while reading ") + verdict.part;
    if (WIFSIGNALED(status)) {
        verdict.outcome = ProbeVerdict::Outcome::Refused;
        const int signal = WTERMSIG(status);
        if (endedFromOutside(signal, run, limits, facts.size)) {
            verdict.endedFromOutside = true;
            verdict.reason = describeOutsideEnds(QFileInfo(path).fileName(), verdict.outsideEnds);
            return verdict;
        }
        if (!isFaultSignal(signal)) {
            const quint64 budget = verdict.budgetSeconds > 0 ? verdict.budgetSeconds : limits.baseCpuSeconds;
            verdict.reason = QStringLiteral("Checking the file used up its work budget of %1 s of processor time: it "
                                            "was stopped%2.")
                                 .arg(budget)
                                 .arg(onPart);
            return verdict;
        }
        verdict.reason = verdict.part.isEmpty()
                             ? QStringLiteral("The file is damaged: reading its structure crashed the HDF5 library.")
                             : QStringLiteral("The file is damaged: reading %1 crashed the HDF5 library.").arg(verdict.part);
        return verdict;
    }
    if (!complete) {
        // Not the file's fault that can be told: a probe program that does not do its work.
        verdict.reason = QStringLiteral("the probe program %1 gave no verdict (exit status %2)")
                             .arg(program)
                             .arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return verdict;
    }
    if (findings.outOfMemory) {
        verdict.outcome = ProbeVerdict::Outcome::Refused;
        verdict.reason = QStringLiteral("Checking the file needed more than its memory limit of %1: it was "
                                        "stopped%2.")
                             .arg(formatBytes(findings.memoryLimit), onPart);
        return verdict;
    }
    verdict.outcome = findings.usable ? ProbeVerdict::Outcome::Usable : ProbeVerdict::Outcome::Refused;
    verdict.reason = QString::fromStdString(findings.reason);
    return verdict;
}

QString describeProbeVerdict(const QString& path, const ProbeVerdict& verdict)
{
    QString line;
    switch (verdict.outcome) {
    case ProbeVerdict::Outcome::Usable:
        line = QStringLiteral("Probe of %1: usable (%2 events, %3 ms)").arg(path).arg(verdict.events).arg(verdict.milliseconds);
        break;
    case ProbeVerdict::Outcome::Refused:
        if (verdict.endedFromOutside)
            return QStringLiteral("Probe of %1: ended from outside after %2 ms: %3")
                .arg(path)
                .arg(verdict.milliseconds)
                .arg(verdict.reason);
        line = QStringLiteral("Probe of %1: refused after %2 ms: %3").arg(path).arg(verdict.milliseconds).arg(verdict.reason);
        break;
    case ProbeVerdict::Outcome::NotRun:
        return QStringLiteral("Probe of %1: not run (%2); the file is opened unchecked").arg(path, verdict.reason);
    }
    // The verdict of the check run once more, after the first was ended from outside.
    if (!verdict.outsideEnds.isEmpty())
        line += QStringLiteral(" (checked once more: the first check was ended from outside by %1)")
                    .arg(verdict.outsideEnds.first());
    return line;
}

} // namespace Tervane3
