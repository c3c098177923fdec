// A session listing many datasets over few files: 500 datasets over 4 files of 20,000
// events (each file listed 125 times, every dataset with plot settings and a filter of its
// own), loaded through Load Session with the probe program, against the same session listing
// each file once. Prints the time from the dialog's answer to the end of the load, the
// resident memory before and after, the peak, and the machine's load average.
// A measured trial, not a Google Benchmark: peak memory is the process's own, so each case
// runs in a child process of its own (run without arguments; one case: --entries N).
#include "bench/BenchApplication.h"
#include "bench/BenchFiles.h"
#include "mainwindow/MainWindowTestAccess.h"
#include "support/FilterRules.h"

#include "app/MeasurementProbeRunner.h"
#include "core/FilterRuleJson.h"
#include "core/RTDCReader.h"
#include "io/SessionFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

using namespace Tervane3;
using Access = MainWindowTestAccess;

namespace {

// With four files, the 500-dataset case lists each file path 125 times, and the 4-dataset case
// lists each path once.
constexpr int kFiles = 4;
constexpr int kEvents = 20000;

// Returns the four synthetic file paths. The seed is 300 plus the file index, so file 2 is asked
// for with "--events 20000 --seed 302". main calls this before it starts any child, and each child
// calls it again.
std::vector<std::string> benchFiles()
{
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i)
        files.push_back(Bench::ensureSynthFile("tervane3_bench_session_20k_" + std::to_string(i) + ".rtdc",
                                               "--events " + std::to_string(kEvents) + " --seed "
                                                   + std::to_string(300 + i)));
    return files;
}

// Returns the first three fields of /proc/loadavg, which are the 1-, 5- and 15-minute load
// averages. If the file cannot be opened, it returns "?" so the result line still prints.
std::string loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    // Splitting on spaces and keeping fields 0 to 2 drops the remaining fields of the line.
    return file.readAll().split(' ').mid(0, 3).join(' ').toStdString();
}

// The session file: `entries` datasets, dataset k of file k % 4, each with its own name,
// plot features, contour mode and range rule.
void writeSession(const QString& path, const std::vector<std::string>& files, int entries)
{
    // Each file gets one fingerprint, computed once and reused by every dataset of that file. The
    // 500-dataset session therefore opens each file once here, not 125 times.
    std::vector<QJsonObject> fingerprints;
    for (const std::string& file : files) {
        RTDCReader reader;
        // A file that cannot be opened ends this process with status 1, and main counts that as a
        // failed case.
        if (!reader.open(file)) {
            std::cerr << "cannot open " << file << std::endl;
            std::exit(1);
        }
        fingerprints.push_back(fingerprintToJson(fingerprintOf(reader, QString::fromStdString(file))));
    }
    const char* features[] = {"area_um", "deform", "bright_avg", "area_ratio"};
    QJsonArray datasets;
    for (int k = 0; k < entries; ++k) {
        // Dataset k uses file k % 4, so with 500 entries the datasets 0, 4, 8, … all point at file
        // 0.
        const size_t f = static_cast<size_t>(k % kFiles);
        // The bounds differ per dataset so that no two filters match. For k = 57 the rule keeps
        // area_um from 20 + 57 % 50 = 27 to 200 + 57 = 257.
        const QJsonObject rule = filterRuleToJson(rangeRule("area_um", 20.0 + k % 50, 200.0 + k));
        // The x feature cycles through the four names, the contour mode cycles through 0 to 2, and
        // the current event index is k itself.
        datasets.append(QJsonObject{{"filePath", QString::fromStdString(files[f])},
                                    {"displayName", QStringLiteral("Dataset %1").arg(k)},
                                    {"xFeatureName", features[k % 4]},
                                    {"yFeatureName", "deform"},
                                    {"colorFeatureName", "__density_kde__"},
                                    {"currentEventIndex", k},
                                    {"contourMode", k % 3},
                                    {"contourFraction1", 0.1},
                                    {"contourFraction2", 0.67},
                                    {"scaleXMode", 0},
                                    {"scaleYMode", 0},
                                    {"flRefinementApplied", false},
                                    {"ctcApplied", false},
                                    {"emodApplied", false},
                                    {"isDuplicate", false},
                                    {"duplicateOfIndex", -1},
                                    {"fingerprint", fingerprints[f]},
                                    {"filter", QJsonObject{{"enabled", true},
                                                           {"combineMode", "AND"},
                                                           {"rules", QJsonArray{rule}}}}});
    }
    // The filter groups, combine windows and statistics windows are all empty, so the load being
    // measured is made up of the datasets alone.
    const QJsonObject root{{"version", 1},
                           {"savedAt", "2026-01-01T00:00:00Z"},
                           {"mainWindow", QJsonObject{{"activeDatasetIndex", 0}, {"colorMapIndex", 0}, {"expertMode", false}}},
                           {"datasets", datasets},
                           {"filterGroups", QJsonArray()},
                           {"nextGroupId", 0},
                           {"combineWindows", QJsonArray()},
                           {"statEvalWindows", QJsonArray()}};
    QFile out(path);
    // If the open fails, or the write reports zero or fewer bytes, the process ends with status 1.
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(root).toJson()) <= 0) {
        std::cerr << "cannot write " << path.toStdString() << std::endl;
        std::exit(1);
    }
}

// Measures one case in this process and returns 0 only if the window ends up holding exactly
// `entries` datasets.
int runCase(int entries)
{
    // The load checks each file through the probe program, whose path is fixed at build time by
    // TERVANE3_PROBE_PROGRAM.
    setProbeProgram(QStringLiteral(TERVANE3_PROBE_PROGRAM));
    const std::vector<std::string> files = benchFiles();
    // QTemporaryDir deletes the folder, and the session file in it, when runCase returns.
    QTemporaryDir sessionDir;
    const QString session = sessionDir.filePath(QStringLiteral("entries.TN3"));
    writeSession(session, files, entries);

    Test::MainWindowEnvironment env;
    MainWindow window;
    window.resize(1400, 900);
    // The window is shown and pending events are processed before the "before" memory is read, so
    // the window's own start-up memory belongs to the baseline and not to the load.
    window.show();
    QCoreApplication::processEvents();
    const double before = Bench::statusMiB("VmRSS");
    const std::string loadBefore = loadAverage();

    // The file prompt is answered in advance, so loadSession's dialog returns the session at once.
    // The timer starts only after this, so the times run from the dialog's answer.
    env.prompts->answerFiles({session});
    QElapsedTimer timer;
    timer.start();
    window.loadSession();
    // phase1 is the time until loadSession returns. The rest of the load runs on until
    // sessionLoading turns false and caching ends, and each of these waits allows up to 3,600,000
    // ms.
    const qint64 phase1 = timer.elapsed();
    Test::waitUntil([&] { return !Access::sessionLoading(window); }, 3600000);
    Test::waitForCaching(window, 3600000);
    const qint64 whole = timer.elapsed();
    // Readers are counted by distinct pointer, so datasets that share one reader count once. The
    // figure shows how many readers the 500 entries ended up with.
    std::vector<const RTDCReader*> readers;
    for (const auto& entry : window.datasets())
        if (std::find(readers.begin(), readers.end(), entry->reader.get()) == readers.end())
            readers.push_back(entry->reader.get());
    std::cout << "entries " << entries << ": datasets " << window.datasets().size() << ", readers "
              << readers.size() << ", phase 1 " << phase1 << " ms, whole load " << whole << " ms, RSS before "
              << before << " MiB, after " << Bench::statusMiB("VmRSS") << " MiB, peak " << Bench::statusMiB("VmHWM")
              << " MiB, load average before " << loadBefore << ", after " << loadAverage() << std::endl;
    return window.datasets().size() == static_cast<size_t>(entries) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Bench::BenchApplication app(argc, argv);
    // The loop stops one short of argc, so argv[i + 1] always exists. "--entries N" runs a single
    // case in this process and exits with that case's result.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--entries")
            return runCase(std::atoi(argv[i + 1]));
    // The files are requested in the parent before the loop, ahead of either child.
    benchFiles();
    int failed = 0;
    // Each case runs in its own child process, so the peak memory it reports covers that case
    // alone. The 4-entry case runs first, then the 500-entry case.
    for (const int entries : {kFiles, 500}) {
        QProcess child;
        // ForwardedChannels passes the child's output straight through to this process's output.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--entries"), QString::number(entries)});
        child.waitForFinished(-1);
        // A nonzero exit code adds one to the count, and main returns the number of failed cases.
        failed += child.exitCode() != 0 ? 1 : 0;
    }
    return failed;
}
