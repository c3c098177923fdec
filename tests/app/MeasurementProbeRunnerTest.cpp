// The probe run in a child process: the real probe program's verdicts, and what becomes of a
// probe that crashes, uses up its work budget or memory, says nothing useful, cannot be
// found, starts late or is stopped on the way.
#include "app/MeasurementProbeRunner.h"

#include "core/Hdf5Lock.h"
#include "core/MeasurementProbe.h"
#include "support/RtdcFixture.h"

#include "support/ChunkIndexDamage.h"
#include "support/DamagedCopy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <H5Cpp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if !defined(TERVANE3_PROBE_PROGRAM) || !defined(TERVANE3_STOPPABLE_PROBE_PROGRAM)
#error "The test needs the probe program of the build and its stoppable build"
#endif

extern char** environ;

using namespace Tervane3;
using namespace Tervane3::Test;

namespace {

class MeasurementProbeRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { setProbeProgram(QString()); }

    // A stand-in probe program: a shell script with the given body.
    QString script(const char* name, const char* body)
    {
        const QString file = dir.filePath(QLatin1String(name));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("#!/bin/sh\n");
        out.write(body);
        out.close();
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return file;
    }

    QTemporaryDir dir;
};

TEST_F(MeasurementProbeRunnerTest, RealProbeJudgesSoundAndUnusableFiles)
{
    setProbeProgram(QStringLiteral(TERVANE3_PROBE_PROGRAM));
    // A name that a command line would have to encode: the path travels as UTF-8 bytes.
    const QString sound = dir.filePath(QStringLiteral("Probe µ ü\nname.rtdc"));
    writeCompleteFixture(sound.toStdString());
    const ProbeVerdict usable = probeMeasurementFile(sound);
    EXPECT_EQ(usable.outcome, ProbeVerdict::Outcome::Usable) << usable.reason.toStdString();
    EXPECT_EQ(usable.events, 6u);
    EXPECT_TRUE(describeProbeVerdict(sound, usable).startsWith(QStringLiteral("Probe of %1: usable (6 events, ").arg(sound)));

    writeNonHdf5File(dir.filePath(QStringLiteral("text.rtdc")).toStdString());
    const ProbeVerdict refused = probeMeasurementFile(dir.filePath(QStringLiteral("text.rtdc")));
    EXPECT_EQ(refused.outcome, ProbeVerdict::Outcome::Refused);
    EXPECT_EQ(refused.reason, QStringLiteral("It is not an HDF5 file, so it cannot be an RT-DC measurement."));
    EXPECT_EQ(refused.messages, QStringList{QStringLiteral("Error opening file: H5Fopen failed")});
}

// Also catches a probe stopped at its work budget or memory limit that was refused as a file
// that "crashed the HDF5 library": the reason names the limit and the part the probe had said
// it was on, and only a signal other than the processor-time limit's is named a crash. The
// children that loop use their processor time (1 s each), as a hang inside the library does.
TEST_F(MeasurementProbeRunnerTest, WhatTheChildDidBecomesTheVerdict)
{
    struct Case
    {
        const char* name;
        const char* body;
        ProbeVerdict::Outcome outcome;
        const char* reason;
        const char* part;
    };
    const Case cases[] = {
        {"crash", "kill -SEGV $$\n", ProbeVerdict::Outcome::Refused,
         "The file is damaged: reading its structure crashed the HDF5 library.", ""},
        {"crash on a part", "printf \"part the trace 'fl1_raw'\\n\"\nkill -SEGV $$\n", ProbeVerdict::Outcome::Refused,
         "The file is damaged: reading the trace 'fl1_raw' crashed the HDF5 library.", "the trace 'fl1_raw'"},
        {"loop on a part", "printf 'part the metadata\\npart the image stack\\n'\nwhile :; do :; done\n",
         ProbeVerdict::Outcome::Refused,
         "Checking the file used up its work budget of 1 s of processor time: it was stopped while reading the image "
         "stack.",
         "the image stack"},
        // Its output closed, the child still works: its budget ends it.
        {"closed then loop", "printf 'part the metadata\\n'\nexec >&-\nwhile :; do :; done\n",
         ProbeVerdict::Outcome::Refused,
         "Checking the file used up its work budget of 1 s of processor time: it was stopped while reading the "
         "metadata.",
         "the metadata"},
        // SIGXCPU ignored: the system kills the child at the hard limit, one second later.
        {"loop past the budget signal", "trap '' XCPU\nprintf 'part the metadata\\n'\nwhile :; do :; done\n",
         ProbeVerdict::Outcome::Refused,
         "Checking the file used up its work budget of 1 s of processor time: it was stopped while reading the "
         "metadata.",
         "the metadata"},
        {"out of memory", "printf \"part the trace 'fl1_median'\\nlimit memory 3221225472\\n\"\nexit 1\n",
         ProbeVerdict::Outcome::Refused,
         "Checking the file needed more than its memory limit of 3.2 GB: it was stopped while reading the trace "
         "'fl1_median'.",
         "the trace 'fl1_median'"},
        {"silent", "exit 0\n", ProbeVerdict::Outcome::NotRun, nullptr, ""},
        {"verdict", "cat >/dev/null\nprintf 'events 4\\nfeatures 2\\nrefused Because.\\n'\nexit 1\n",
         ProbeVerdict::Outcome::Refused, "Because.", ""},
    };
    ProbeLimits limits;
    limits.baseCpuSeconds = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setProbeProgram(script(c.name, c.body));
        const ProbeVerdict verdict = probeMeasurementFile(dir.filePath(QStringLiteral("any.rtdc")), nullptr, limits);
        EXPECT_EQ(verdict.outcome, c.outcome);
        if (c.reason) {
            EXPECT_EQ(verdict.reason, QString::fromUtf8(c.reason));
        }
        EXPECT_EQ(verdict.part, QString::fromUtf8(c.part));
    }
}

// Catches a verdict that waited on nothing but the child: a named pipe, which blocks whoever
// opens it without using a processor, and a folder are refused from their type, and no
// child is started for them (the stand-in probe would hang).
TEST_F(MeasurementProbeRunnerTest, PathsThatBlockAreRefusedFromTheirType)
{
    setProbeProgram(script("hang", "exec sleep 600\n"));
    const QString fifo = dir.filePath(QStringLiteral("pipe.rtdc"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.rtdc"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const std::pair<QString, QString> cases[] = {
        {fifo, QStringLiteral("It is a named pipe (FIFO), not a measurement file.")},
        {folder, QStringLiteral("It is a folder, not a measurement file.")},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path.toStdString());
        const ProbeVerdict verdict = probeMeasurementFile(path);
        EXPECT_EQ(verdict.outcome, ProbeVerdict::Outcome::Refused);
        EXPECT_EQ(verdict.reason, reason);
    }
}

// A sound measurement whose one trace holds 16 million samples per event (stored compressed,
// so the file is small): reading its first row takes 64 MB.
void writeLongTraceMeasurement(const std::string& file)
{
    RtdcFixture f(file);
    f.addColumn("area_um", std::vector<double>{12.5});
    f.addGroup("/events/trace");
    Hdf5Locker lock(hdf5Mutex());
    constexpr hsize_t samples = 16ull << 20;
    constexpr hsize_t chunkSamples = 1ull << 20;
    const hsize_t dims[2] = {1, samples};
    const hsize_t chunk[2] = {1, chunkSamples};
    H5::DSetCreatPropList create;
    create.setChunk(2, chunk);
    create.setDeflate(1);
    H5::DataSet trace = f.file().createDataSet("/events/trace/fl1_raw", H5::PredType::STD_I16LE,
                                               H5::DataSpace(2, dims), create);
    const std::vector<std::int16_t> zeros(chunkSamples, 0);
    const H5::DataSpace memory(2, chunk);
    for (hsize_t start = 0; start < samples; start += chunkSamples) {
        H5::DataSpace part = trace.getSpace();
        const hsize_t offset[2] = {0, start};
        part.selectHyperslab(H5S_SELECT_SET, chunk, offset);
        trace.write(zeros.data(), H5::PredType::NATIVE_INT16, memory, part);
    }
    // Room that makes the file large enough for its compressed samples to be believed.
    const std::vector<std::uint8_t> padding(100'000, 1);
    const hsize_t paddingSize = padding.size();
    f.file()
        .createDataSet("/padding", H5::PredType::STD_U8LE, H5::DataSpace(1, &paddingSize))
        .write(padding.data(), H5::PredType::NATIVE_UINT8);
}

// Catches a probe that ran out of its memory and was taken for a crash of the library: the
// real probe, given less memory than the trace's first row takes, names the limit and the
// trace; given the usual limit, it finds the same file usable.
TEST_F(MeasurementProbeRunnerTest, RealProbeOutOfMemoryNamesTheLimitAndThePart)
{
    setProbeProgram(QStringLiteral(TERVANE3_PROBE_PROGRAM));
    const QString file = dir.filePath(QStringLiteral("long-trace.rtdc"));
    writeLongTraceMeasurement(file.toStdString());
    ProbeLimits limits;
    limits.memoryBytes = 40'000'000;
    const ProbeVerdict tight = probeMeasurementFile(file, nullptr, limits);
    EXPECT_EQ(tight.outcome, ProbeVerdict::Outcome::Refused);
    EXPECT_EQ(tight.reason, QStringLiteral("Checking the file needed more than its memory limit of 40 MB: it was "
                                           "stopped while reading the trace 'fl1_raw'."));
    EXPECT_EQ(describeProbeVerdict(QStringLiteral("f.rtdc"), tight),
              QStringLiteral("Probe of f.rtdc: refused after %1 ms: %2").arg(tight.milliseconds).arg(tight.reason));
    const ProbeVerdict usual = probeMeasurementFile(file);
    EXPECT_EQ(usual.outcome, ProbeVerdict::Outcome::Usable) << usual.reason.toStdString();
}

// Catches a refusal that counted damaged parts without naming them ("1 more part is damaged
// as well."): the first few are named by their sentences, only the rest are counted.
TEST(DamagedPartsTextTest, NamesTheFirstFewAndCountsTheRest)
{
    const std::string a = "The feature 'a' is damaged (x).";
    const std::string b = "The entry '/events/loop' is not read: it is a soft link to '/events/loop', which leads in a loop.";
    const std::string c = "The image stack is damaged (y).";
    const std::string d = "The trace 'fl1_raw' is damaged (z).";
    const std::string e = "The metadata cannot be read (w).";
    struct Case
    {
        std::vector<std::string> damage;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{a}, a},
        {{a, b}, a + " " + b},
        {{a, b, c}, a + " " + b + " " + c},
        {{a, b, c, d}, a + " " + b + " " + c + " 1 more part is damaged as well (the log names it)."},
        {{a, b, c, d, e}, a + " " + b + " " + c + " 2 more parts are damaged as well (the log names them)."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.damage.size());
        EXPECT_EQ(describeDamagedParts(k.damage), k.text);
    }
}

// What the probe program writes, the runner reads back: the damaged parts, the part it was
// on and a memory verdict, besides what the reason and messages carried before.
TEST(ProbeFindingsLinesTest, DamagePartAndMemoryVerdictRoundTrip)
{
    ProbeFindings refused;
    refused.reason = "The feature 'a' is damaged (x).";
    refused.damage = {"The feature 'a' is damaged (x).", "The trace 'b' is\ndamaged."};
    refused.part = "the header and chunk index of each dataset in /events";
    ProbeFindings memory;
    memory.outOfMemory = true;
    memory.memoryLimit = 3221225472ull;
    memory.part = "the trace 'fl1_raw'";
    memory.events = 7;
    for (const ProbeFindings& original : {refused, memory}) {
        ProbeFindings back;
        ASSERT_TRUE(parseProbeFindings(formatProbeFindings(original), back));
        EXPECT_EQ(back.usable, false);
        EXPECT_EQ(back.reason, original.reason);
        EXPECT_EQ(back.part, original.part);
        EXPECT_EQ(back.outOfMemory, original.outOfMemory);
        EXPECT_EQ(back.memoryLimit, original.outOfMemory ? original.memoryLimit : 0u);
        EXPECT_EQ(back.events, original.events);
        EXPECT_EQ(back.damage.size(), original.damage.size());
    }
    ProbeFindings back;
    ASSERT_TRUE(parseProbeFindings(formatProbeFindings(refused), back));
    EXPECT_EQ(back.damage[1], "The trace 'b' is damaged.");
    // The parts written while the walk went on: the last one counts; no verdict, no findings.
    EXPECT_FALSE(parseProbeFindings(formatProbePart("the metadata") + formatProbePart("the mask stack"), back));
    EXPECT_EQ(back.part, "the mask stack");
}

// Catches a probe that could only end by itself: the window gives up a file opened ahead of
// its turn when the session closes, and the user may give up a check that waits on a busy
// machine; neither may wait for a probe that never ends.
TEST_F(MeasurementProbeRunnerTest, ACancelEndsARunningProbe)
{
    setProbeProgram(script("hang", "exec sleep 600\n"));
    ProbeCancel cancel;
    ProbeVerdict verdict;
    std::thread probing([&] { verdict = probeMeasurementFile(dir.filePath(QStringLiteral("any.rtdc")), &cancel); });
    cancel.cancel();
    probing.join();
    EXPECT_EQ(verdict.outcome, ProbeVerdict::Outcome::NotRun);
    EXPECT_EQ(verdict.reason, QStringLiteral("cancelled"));
    // Cancelled before it starts: no child at all.
    const ProbeVerdict later = probeMeasurementFile(dir.filePath(QStringLiteral("any.rtdc")), &cancel);
    EXPECT_EQ(later.reason, QStringLiteral("cancelled"));
}

TEST_F(MeasurementProbeRunnerTest, MissingProgramIsNotRun)
{
    const QString missing = dir.filePath(QStringLiteral("nowhere/tervane3-probe"));
    setProbeProgram(missing);
    const ProbeVerdict verdict = probeMeasurementFile(dir.filePath(QStringLiteral("any.rtdc")));
    EXPECT_EQ(verdict.outcome, ProbeVerdict::Outcome::NotRun);
    EXPECT_EQ(describeProbeVerdict(QStringLiteral("f.rtdc"), verdict),
              QStringLiteral("Probe of f.rtdc: not run (the probe program %1 was not found); the file is opened "
                             "unchecked")
                  .arg(missing));
    // Without a path of its own the probe is looked for beside the running executable.
    setProbeProgram(QString());
    EXPECT_TRUE(probeProgram().endsWith(QStringLiteral("/tervane3-probe")));
}

// A sound measurement of `events` events whose "deform" column is stored two values per
// chunk (as many chunks as a stack written one event per chunk has for half the events)
// beside a contiguous "area_um".
void writeManyChunkMeasurement(const std::string& file, std::size_t events)
{
    RtdcFixture f(file);
    std::vector<double> deform(events);
    std::vector<double> area(events);
    for (std::size_t i = 0; i < events; ++i) {
        deform[i] = 0.01 + 0.001 * static_cast<double>(i % 50);
        area[i] = 20.0 + static_cast<double>(i % 70);
    }
    f.addColumn("deform", deform, true);
    f.addColumn("area_um", area);
}

// The pids the stand-in probes write to the named pipe `fifo`, one a line, until `count` came;
// fewer when none came for a long while (a probe that never started).
std::vector<pid_t> pidsFromPipe(int fifo, std::size_t count)
{
    std::vector<pid_t> pids;
    std::string pending;
    while (pids.size() < count) {
        pollfd wait{fifo, POLLIN, 0};
        if (::poll(&wait, 1, 120'000) <= 0)
            break;
        char buffer[256];
        const ssize_t n = ::read(fifo, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end = 0;
        while ((end = pending.find('\n')) != std::string::npos) {
            pids.push_back(static_cast<pid_t>(std::stol(pending.substr(0, end))));
            pending.erase(0, end + 1);
        }
    }
    return pids;
}

// Blocks until the child `pid` has stopped (true) or ended (false), leaving its state to be
// waited for by the runner.
bool waitUntilStopped(pid_t pid)
{
    siginfo_t info{};
    int result = 0;
    do
        result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT);
    while (result != 0 && errno == EINTR);
    return result == 0 && info.si_code == CLD_STOPPED;
}

// Probes every file at once, each on a thread of its own (as the window probes the next file
// while the user opens another).
std::vector<ProbeVerdict> probeAtOnce(const std::vector<QString>& files, std::vector<std::atomic<bool>>& ended)
{
    std::vector<ProbeVerdict> verdicts(files.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < files.size(); ++i) {
        threads.emplace_back([&, i] {
            verdicts[i] = probeMeasurementFile(files[i]);
            ended[i] = true;
        });
    }
    for (std::thread& t : threads)
        t.join();
    return verdicts;
}

// Regression: the verdict depended on the machine's load. A probe that had not begun within
// 5 s was "not run" and the file opened unchecked; one that took more than 5 s over a part
// (a sound file of many chunks beside busy processes) refused the file. A probe that begins
// 6 s late, and one stopped for 6 s in mid-check (what a starved probe does: nothing), now
// give the verdict of a quiet machine, for a sound file, a damaged one, one of many chunks and
// every case of the index-damage table. The probes of all files run at once, each its own child.
TEST_F(MeasurementProbeRunnerTest, AProbeThatStartsLateOrIsStoppedGivesTheVerdictOfAQuietMachine)
{
    const QString sound = dir.filePath(QStringLiteral("sound.rtdc"));
    writeCompleteFixture(sound.toStdString());
    const QString damaged = dir.filePath(QStringLiteral("damaged.rtdc"));
    ASSERT_TRUE(copyWithDamagedFrames(sound.toStdString(), damaged.toStdString(), {{"image", 0}}));
    const QString many = dir.filePath(QStringLiteral("many-chunks.rtdc"));
    constexpr std::size_t manyEvents = 100'000;
    writeManyChunkMeasurement(many.toStdString(), manyEvents);
    std::vector<QString> files = {sound, damaged, many};
    std::vector<std::string> names = {"sound", "damaged image", "many chunks"};
    // The index-damage table: what the probe of a quiet machine must say of each case.
    struct TableCase
    {
        std::size_t file;
        ProbeVerdict::Outcome outcome;
        std::string reason;
    };
    std::vector<TableCase> table;
    for (const ChunkIndexDamage::Part part : ChunkIndexDamage::kParts) {
        for (const ChunkIndexDamage::Damage damage : ChunkIndexDamage::kDamages) {
            const QString file = dir.filePath(QStringLiteral("case%1.rtdc").arg(files.size()));
            std::vector<hsize_t> lostRows;
            bool ok = false;
            const std::string reason = ChunkIndexDamage::writeCase(file.toStdString(), part, damage, lostRows, ok);
            ASSERT_TRUE(ok);
            table.push_back({files.size(),
                             damage == ChunkIndexDamage::Damage::None ? ProbeVerdict::Outcome::Usable
                                                                      : ProbeVerdict::Outcome::Refused,
                             ChunkIndexDamage::caseProblem(part, damage, reason)});
            files.push_back(file);
            names.push_back(ChunkIndexDamage::partName(part) + ": " + ChunkIndexDamage::damageName(damage));
        }
    }

    const QString probe = QStringLiteral(TERVANE3_PROBE_PROGRAM);
    setProbeProgram(probe);
    std::vector<ProbeVerdict> quiet;
    {
        std::vector<std::atomic<bool>> ended(files.size());
        quiet = probeAtOnce(files, ended);
    }
    ASSERT_EQ(quiet[0].outcome, ProbeVerdict::Outcome::Usable) << quiet[0].reason.toStdString();
    ASSERT_EQ(quiet[1].outcome, ProbeVerdict::Outcome::Refused);
    ASSERT_TRUE(quiet[1].reason.startsWith(QStringLiteral("The image stack is damaged"))) << quiet[1].reason.toStdString();
    ASSERT_EQ(quiet[2].outcome, ProbeVerdict::Outcome::Usable) << quiet[2].reason.toStdString();
    EXPECT_EQ(quiet[2].events, manyEvents);
    // The work budget grew with the chunks of the extents: 50,000 of "deform", one of "area_um".
    EXPECT_EQ(quiet[2].budgetSeconds, probeCpuBudgetSeconds(ProbeBaseCpuSeconds, manyEvents / 2 + 1));
    for (const TableCase& c : table) {
        SCOPED_TRACE(names[c.file]);
        EXPECT_EQ(quiet[c.file].outcome, c.outcome);
        EXPECT_EQ(quiet[c.file].reason.toStdString(), c.reason);
    }

    const auto expectSameVerdicts = [&](const std::vector<ProbeVerdict>& verdicts) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(names[i]);
            EXPECT_EQ(verdicts[i].outcome, quiet[i].outcome);
            EXPECT_EQ(verdicts[i].reason, quiet[i].reason);
            EXPECT_EQ(verdicts[i].events, quiet[i].events);
        }
    };
    const QByteArray quoted = "'" + QFile::encodeName(probe) + "'";

    {
        SCOPED_TRACE("begins 6 s late");
        setProbeProgram(script("late", QByteArray("sleep 6\nexec " + quoted + " \"$@\"\n").constData()));
        std::vector<std::atomic<bool>> ended(files.size());
        const std::vector<ProbeVerdict> late = probeAtOnce(files, ended);
        expectSameVerdicts(late);
        for (const ProbeVerdict& verdict : late)
            EXPECT_GE(verdict.milliseconds, 6000);
    }
    {
        SCOPED_TRACE("stopped for 6 s in mid-check");
        // Each probe says its pid through a named pipe that this end holds open for reading
        // and writing, so that neither side waits for the other to open it.
        const QString pipePath = dir.filePath(QStringLiteral("pids"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipePath).constData(), 0600), 0);
        const int fifo = ::open(QFile::encodeName(pipePath).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fifo, 0);
        setProbeProgram(script("stopped", QByteArray("echo $$ > '" + QFile::encodeName(pipePath) + "'\nexec '"
                                                     + QFile::encodeName(QStringLiteral(TERVANE3_STOPPABLE_PROBE_PROGRAM))
                                                     + "' --stop-before 'the metadata' \"$@\"\n")
                                              .constData()));
        std::vector<std::atomic<bool>> ended(files.size());
        std::vector<ProbeVerdict> stopped;
        std::thread probing([&] { stopped = probeAtOnce(files, ended); });
        // Every probe has opened its file and stands still before its metadata.
        const std::vector<pid_t> listed = pidsFromPipe(fifo, files.size());
        EXPECT_EQ(listed.size(), files.size());
        for (const pid_t pid : listed)
            EXPECT_TRUE(waitUntilStopped(pid)) << "probe " << pid << " ended before its stop";
        // The stop itself: what a probe that gets no processor does for 6 s.
        std::this_thread::sleep_for(std::chrono::seconds(6));
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_FALSE(ended[i]) << names[i] << ": a verdict came while its probe stood still";
        for (const pid_t pid : listed)
            ::kill(pid, SIGCONT);
        probing.join();
        ::close(fifo);
        expectSameVerdicts(stopped);
    }
}

// Sends `signal` to the child `pid` once it has stopped, then lets it go on (a signal that
// only ends a running process takes effect then). Through a descriptor of the process, so
// that the continue never reaches another process that took the number meanwhile.
void signalStoppedProbe(pid_t pid, int signal)
{
    ASSERT_TRUE(waitUntilStopped(pid)) << "probe " << pid << " ended before its stop";
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(process, 0);
    EXPECT_EQ(::syscall(SYS_pidfd_send_signal, process, signal, nullptr, 0), 0);
    ::syscall(SYS_pidfd_send_signal, process, SIGCONT, nullptr, 0);
    ::close(process);
}

// The probes of one file that a test stops and signals: the stand-in program says its pid
// through a named pipe and runs the stoppable probe, which stops before the metadata (after
// the file has opened); with `thenReal`, only the first run does, and later runs are the
// probe as it ships. Every run is counted in a file.
class StoppedProbes
{
public:
    StoppedProbes(QTemporaryDir& dir, const QString& name, bool thenReal)
        : runs(dir.filePath(name + QStringLiteral(".runs")))
    {
        const QString pipePath = dir.filePath(name + QStringLiteral(".pids"));
        EXPECT_EQ(::mkfifo(QFile::encodeName(pipePath).constData(), 0600), 0);
        fifo = ::open(QFile::encodeName(pipePath).constData(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fifo, 0);
        const QByteArray marker = QFile::encodeName(dir.filePath(name + QStringLiteral(".started")));
        QByteArray body = "echo run >> '" + QFile::encodeName(runs) + "'\n";
        if (thenReal)
            body += "if [ -e '" + marker + "' ]; then exec '" + QByteArray(TERVANE3_PROBE_PROGRAM) + "' \"$@\"; fi\n: > '"
                    + marker + "'\n";
        // A sanitizer build's probe would take the fault signals as its own reports (exit 1).
        body += "echo $$ > '" + QFile::encodeName(pipePath)
                + "'\nexport ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0:handle_sigbus=0:"
                  "handle_sigfpe=0:handle_abort=0:handle_sigill=0\"\nexec '"
                + QByteArray(TERVANE3_STOPPABLE_PROBE_PROGRAM) + "' --stop-before 'the metadata' \"$@\"\n";
        program = dir.filePath(name);
        QFile out(program);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("#!/bin/sh\n" + body);
        out.close();
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~StoppedProbes() { ::close(fifo); }

    // The next probe that started, once stopped, is sent `signal`.
    void signalNext(int signal)
    {
        const std::vector<pid_t> pids = pidsFromPipe(fifo, 1);
        ASSERT_EQ(pids.size(), 1u) << "no probe started";
        signalStoppedProbe(pids[0], signal);
    }
    int runCount() const
    {
        QFile in(runs);
        return in.open(QIODevice::ReadOnly) ? in.readAll().count('\n') : 0;
    }

    QString program;

private:
    QString runs;
    int fifo = -1;
};

// Regression: every end of the probe by a signal was a crash of the HDF5 library on the file
// ("The file is damaged: ..."), also a sound file's check ended from outside (the system's
// out-of-memory killer, a user's kill, a session ending). Only a fault signal of the probe
// is now a crash; after any other end the file is checked once more and, sound, is usable.
TEST_F(MeasurementProbeRunnerTest, OnlyAFaultOfTheProbeIsACrashOfTheLibrary)
{
    const QString sound = dir.filePath(QStringLiteral("sound.rtdc"));
    writeCompleteFixture(sound.toStdString());
    struct Case
    {
        int signal;
        QString name;
        bool fault;
    };
    // The fault signals, then every other signal whose default action ends a process; SIGXCPU
    // and SIGKILL long before the probe has used its processor time are not the system's end
    // of its work budget.
    const Case cases[] = {
        {SIGSEGV, QStringLiteral("SIGSEGV"), true},     {SIGBUS, QStringLiteral("SIGBUS"), true},
        {SIGABRT, QStringLiteral("SIGABRT"), true},     {SIGFPE, QStringLiteral("SIGFPE"), true},
        {SIGILL, QStringLiteral("SIGILL"), true},       {SIGSYS, QStringLiteral("SIGSYS"), true},
        {SIGKILL, QStringLiteral("SIGKILL"), false},    {SIGTERM, QStringLiteral("SIGTERM"), false},
        {SIGHUP, QStringLiteral("SIGHUP"), false},      {SIGINT, QStringLiteral("SIGINT"), false},
        {SIGQUIT, QStringLiteral("SIGQUIT"), false},    {SIGPIPE, QStringLiteral("SIGPIPE"), false},
        {SIGALRM, QStringLiteral("SIGALRM"), false},    {SIGUSR1, QStringLiteral("SIGUSR1"), false},
        {SIGUSR2, QStringLiteral("SIGUSR2"), false},    {SIGXCPU, QStringLiteral("SIGXCPU"), false},
        {SIGXFSZ, QStringLiteral("SIGXFSZ"), false},    {SIGVTALRM, QStringLiteral("SIGVTALRM"), false},
        {SIGPROF, QStringLiteral("SIGPROF"), false},    {SIGTRAP, QStringLiteral("SIGTRAP"), false},
        {SIGPWR, QStringLiteral("SIGPWR"), false},      {SIGSTKFLT, QStringLiteral("SIGSTKFLT"), false},
        {SIGRTMIN, QStringLiteral("signal %1").arg(SIGRTMIN), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        StoppedProbes probes(dir, QStringLiteral("probe%1").arg(c.signal), true);
        setProbeProgram(probes.program);
        ProbeVerdict verdict;
        std::thread probing([&] { verdict = probeMeasurementFile(sound); });
        probes.signalNext(c.signal);
        probing.join();
        if (c.fault) {
            EXPECT_EQ(verdict.outcome, ProbeVerdict::Outcome::Refused);
            EXPECT_EQ(verdict.reason.toStdString(), "The file is damaged: reading the metadata crashed the HDF5 library.");
            EXPECT_EQ(probes.runCount(), 1);
            continue;
        }
        EXPECT_FALSE(verdict.reason.contains(QStringLiteral("damaged"))) << verdict.reason.toStdString();
        EXPECT_EQ(verdict.outcome, ProbeVerdict::Outcome::Usable) << verdict.reason.toStdString();
        EXPECT_EQ(verdict.events, 6u);
        EXPECT_EQ(probes.runCount(), 2);
        EXPECT_EQ(verdict.outsideEnds.join(QLatin1Char(' ')).toStdString(), c.name.toStdString());
        EXPECT_TRUE(describeProbeVerdict(sound, verdict)
                        .endsWith(QStringLiteral(" (checked once more: the first check was ended from outside by %1)")
                                      .arg(c.name)))
            << describeProbeVerdict(sound, verdict).toStdString();
    }
}

// Catches a second end from outside taken for damage or for a verdict of any kind: the file
// is not opened, and the reason says what ended both checks and that nothing is known of
// damage.
TEST_F(MeasurementProbeRunnerTest, ACheckEndedFromOutsideTwiceSaysSoAndOpensNothing)
{
    const QString sound = dir.filePath(QStringLiteral("twice.rtdc"));
    writeCompleteFixture(sound.toStdString());
    struct Case
    {
        const char* name;
        int first;
        int second;
        const char* reason;
    };
    const Case cases[] = {
        {"term then hup", SIGTERM, SIGHUP,
         "The check of twice.rtdc was ended from outside twice (SIGTERM, then SIGHUP); the file was not opened. "
         "Nothing is known of damage: open the file again to check it once more."},
        {"kill twice", SIGKILL, SIGKILL,
         "The check of twice.rtdc was ended from outside twice (SIGKILL both times); the file was not opened. The "
         "system itself sends SIGKILL when its memory runs out. Nothing is known of damage: open the file again to "
         "check it once more."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoppedProbes probes(dir, QString::fromLatin1(c.name), false);
        setProbeProgram(probes.program);
        ProbeVerdict verdict;
        std::thread probing([&] { verdict = probeMeasurementFile(sound); });
        probes.signalNext(c.first);
        probes.signalNext(c.second);
        probing.join();
        EXPECT_EQ(probes.runCount(), 2);
        EXPECT_EQ(verdict.outcome, ProbeVerdict::Outcome::Refused);
        EXPECT_TRUE(verdict.endedFromOutside);
        EXPECT_EQ(verdict.reason.toStdString(), c.reason);
        EXPECT_EQ(describeProbeVerdict(QStringLiteral("f.rtdc"), verdict).toStdString(),
                  QStringLiteral("Probe of f.rtdc: ended from outside after %1 ms: %2")
                      .arg(verdict.milliseconds)
                      .arg(verdict.reason)
                      .toStdString());
    }
}

// Regression: the probe that ships stopped itself before a part named in the environment
// (TERVANE3_PROBE_STOP_BEFORE), a hook of the tests: a user who had it set saw every file's
// check stand still until Cancel. The shipped probe neither reads the variable nor takes the
// tests' argument; it is started here as a user's environment would start it, and waited for
// until it ends or stops.
TEST(ShippedProbeTest, HasNoHookThatStopsIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("sound.rtdc")));
    writeCompleteFixture(file.toStdString());
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        bool variable;
        int exitStatus;
    };
    const Case cases[] = {
        {"variable set", {file.toStdString()}, true, 0},
        {"tests' argument", {"--stop-before", "the", file.toStdString()}, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            environment.emplace_back(*entry);
        if (c.variable)
            environment.emplace_back("TERVANE3_PROBE_STOP_BEFORE=the");
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = TERVANE3_PROBE_PROGRAM;
        std::vector<std::string> arguments = c.arguments;
        std::vector<char*> argv{program.data()};
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        while (::waitpid(pid, &status, WUNTRACED) < 0 && errno == EINTR) {
        }
        if (WIFSTOPPED(status)) {
            ADD_FAILURE() << "the probe stopped itself";
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitStatus);
    }
}

} // namespace
