// The probe that checks each measurement in a process of its own before it is opened: its
// processor time per million chunks walked (a stack stored one event per chunk), the
// verdict's wall time beside busy loops started here (ratio to the child's processor time,
// with the load average), and from
// start to verdict on a synthetic 1,000,000-event measurement with traces (the child's start,
// the reader's open and the structure walk), the same walk in this process (what the child
// spends beyond starting), a 20,000-event file with images and masks, and 20 such 1M-event
// files opened one after another through the road File > Open takes, timed with and without
// the probe (each dataset is cached and removed again before the next, so memory stays at
// one dataset). The probe times the window logs are summed as well.
//
// The files are made on first run by tervane3-synth in the temporary folder (the same files
// as the reader and gallery benchmarks); TERVANE3_BENCH_DIR chooses another folder.
#include "bench/BenchApplication.h"
#include "bench/BenchFiles.h"
#include "mainwindow/MainWindowTestAccess.h"

#include "app/Log.h"
#include "app/MeasurementProbeRunner.h"
#include "core/MeasurementProbe.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <H5Cpp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

using namespace Tervane3;
using Access = MainWindowTestAccess;

namespace {

const std::string& largeFile()
{
    static const std::string path =
        Bench::ensureSynthFile("tervane3_bench_1M.rtdc", "--events 1000000 --traces --seed 1");
    return path;
}

const std::string& imageFile()
{
    static const std::string path =
        Bench::ensureSynthFile("tervane3_bench_images_20k.rtdc", "--events 20000 --images --masks --seed 2");
    return path;
}

void probeProgramOn(benchmark::State& state, const std::string& path)
{
    setProbeProgram(QStringLiteral(TERVANE3_PROBE_PROGRAM));
    const QString file = QString::fromStdString(path);
    for (auto _ : state) {
        const ProbeVerdict verdict = probeMeasurementFile(file);
        if (verdict.outcome != ProbeVerdict::Outcome::Usable) {
            state.SkipWithError("the probe did not find the file usable");
            return;
        }
    }
}

void BM_ProbeProgram1MEventsWithTraces(benchmark::State& state)
{
    probeProgramOn(state, largeFile());
}

void BM_ProbeProgram20kEventsWithImagesAndMasks(benchmark::State& state)
{
    probeProgramOn(state, imageFile());
}

// The same open and walk without a child process.
void BM_ProbeWalkInProcess1MEventsWithTraces(benchmark::State& state)
{
    for (auto _ : state) {
        const ProbeFindings findings = probeMeasurement(largeFile());
        if (!findings.usable) {
            state.SkipWithError("the walk did not find the file usable");
            return;
        }
    }
}

// A sound measurement of `events` events whose image stack is stored one event per chunk (as
// the program's own export writes images), with tiny frames: the probe's work is the walk of
// `events` chunks. Made once in the benchmark folder.
std::string oneEventPerChunkFile(hsize_t events)
{
    const std::string name = "tervane3_bench_chunks_" + std::to_string(events) + ".rtdc";
    return Bench::ensureWrittenFile(name, [events](const std::string& part) {
        H5::H5File file(part, H5F_ACC_TRUNC);
        H5::Group group = file.createGroup("/events");
        std::vector<double> deform(events);
        for (hsize_t i = 0; i < events; ++i)
            deform[i] = 0.01 + 0.001 * static_cast<double>(i % 50);
        group.createDataSet("deform", H5::PredType::IEEE_F64LE, H5::DataSpace(1, &events))
            .write(deform.data(), H5::PredType::NATIVE_DOUBLE);
        const hsize_t dims[3] = {events, 2, 2};
        const hsize_t chunk[3] = {1, 2, 2};
        H5::DSetCreatPropList create;
        create.setChunk(3, chunk);
        const std::vector<std::uint8_t> pixels(events * 4, 120);
        group.createDataSet("image", H5::PredType::STD_U8LE, H5::DataSpace(3, dims), create)
            .write(pixels.data(), H5::PredType::NATIVE_UINT8);
    });
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

// The probe's processor time (the child's user and system time) per million chunks walked.
void BM_ProbeCpuPerMillionChunks(benchmark::State& state)
{
    const auto events = static_cast<hsize_t>(state.range(0));
    const QString file = QString::fromStdString(oneEventPerChunkFile(events));
    setProbeProgram(QStringLiteral(TERVANE3_PROBE_PROGRAM));
    double cpu = 0.0;
    double wall = 0.0;
    std::uint64_t budget = 0;
    for (auto _ : state) {
        const ProbeVerdict verdict = probeMeasurementFile(file);
        if (verdict.outcome != ProbeVerdict::Outcome::Usable) {
            state.SkipWithError(("the probe did not find the file usable: " + verdict.reason.toStdString()).c_str());
            return;
        }
        cpu += static_cast<double>(verdict.cpuMilliseconds);
        wall += static_cast<double>(verdict.milliseconds);
        budget = verdict.budgetSeconds;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = cpu / runs;
    state.counters["cpu_s_per_million_chunks"] = cpu / runs / 1000.0 / (static_cast<double>(events) / 1e6);
    state.counters["wall_ms"] = wall / runs;
    state.counters["budget_s"] = static_cast<double>(budget);
    state.SetLabel("load " + loadAverage());
}

// The verdict's wall time on the million-chunk file beside `busy` loops in this process, as
// the ratio to the child's own processor time; the verdict must stay "usable" however large.
void BM_ProbeVerdictBesideBusyLoops(benchmark::State& state)
{
    const QString file = QString::fromStdString(oneEventPerChunkFile(1'000'000));
    setProbeProgram(QStringLiteral(TERVANE3_PROBE_PROGRAM));
    const auto busy = static_cast<unsigned>(state.range(0));
    std::atomic<bool> stop{false};
    std::vector<std::thread> loops;
    for (unsigned i = 0; i < busy; ++i) {
        loops.emplace_back([&stop] {
            volatile std::uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed))
                x = x * 6364136223846793005ull + 1;
        });
    }
    double cpu = 0.0;
    double wall = 0.0;
    bool usable = true;
    for (auto _ : state) {
        const ProbeVerdict verdict = probeMeasurementFile(file);
        usable = usable && verdict.outcome == ProbeVerdict::Outcome::Usable;
        cpu += static_cast<double>(verdict.cpuMilliseconds);
        wall += static_cast<double>(verdict.milliseconds);
    }
    const std::string load = loadAverage();
    stop = true;
    for (std::thread& t : loops)
        t.join();
    if (!usable) {
        state.SkipWithError("a verdict beside the busy loops was not \"usable\"");
        return;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["busy_loops"] = busy;
    state.counters["verdict_wall_ms"] = wall / runs;
    state.counters["child_cpu_ms"] = cpu / runs;
    state.counters["wall_per_cpu"] = cpu > 0.0 ? wall / cpu : 0.0;
    state.SetLabel("load " + load);
}

// The sum of the "Probe of ...: usable (n events, t ms)" lines the window logged since `from`.
long long loggedProbeMilliseconds(const QString& log)
{
    static const QRegularExpression line(QStringLiteral("Probe of .*: usable \\(\\d+ events, (\\d+) ms\\)"));
    long long sum = 0;
    for (auto match = line.globalMatch(log); match.hasNext();)
        sum += match.next().captured(1).toLongLong();
    return sum;
}

// 20 files through the dialog's road; the time of the 20 synchronous opening steps (probe,
// open, metadata, list item, activation), not of the background caching.
void openTwenty(benchmark::State& state, bool probe)
{
    setProbeProgram(probe ? QStringLiteral(TERVANE3_PROBE_PROGRAM) : QStringLiteral("/nonexistent/tervane3-probe"));
    const std::string path = largeFile();
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string name = path.substr(path.rfind('/'));
    for (auto _ : state) {
        Test::MainWindowEnvironment env;
        MainWindow window;
        window.resize(1200, 800);
        window.show();
        const QString logBefore = recentLogText();
        double opening = 0.0;
        std::string spelling = folder;
        for (int i = 0; i < 20; ++i) {
            // A path of its own each time (the window only selects a path it has open).
            spelling += "/.";
            QElapsedTimer clock;
            clock.start();
            Access::addDataset(window, QString::fromStdString(spelling + name));
            opening += static_cast<double>(clock.nsecsElapsed()) * 1e-9;
            Test::waitForCaching(window, 600000);
            window.removeDataset();
        }
        state.SetIterationTime(opening);
        const QString log = recentLogText();
        state.counters["logged_probe_ms"] = static_cast<double>(loggedProbeMilliseconds(log.mid(logBefore.size())));
    }
}

void BM_OpenTwenty1MFilesWithProbe(benchmark::State& state)
{
    openTwenty(state, true);
}

void BM_OpenTwenty1MFilesWithoutProbe(benchmark::State& state)
{
    openTwenty(state, false);
}

} // namespace

BENCHMARK(BM_ProbeProgram1MEventsWithTraces)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProbeWalkInProcess1MEventsWithTraces)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProbeProgram20kEventsWithImagesAndMasks)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProbeCpuPerMillionChunks)->Arg(250'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
// Idle, as many busy loops as processors, and four times as many.
BENCHMARK(BM_ProbeVerdictBesideBusyLoops)
    ->Arg(0)
    ->Arg(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->Arg(static_cast<int>(4 * std::max(1u, std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_OpenTwenty1MFilesWithProbe)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTwenty1MFilesWithoutProbe)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    H5::Exception::dontPrint();
    Bench::BenchApplication app(argc, argv);
    // The window logs each probe's verdict and time; the log folder is a temporary one.
    QTemporaryDir logDir;
    initLogging(logDir.path());
    Bench::runRegisteredBenchmarks(argc, argv);
    return 0;
}
