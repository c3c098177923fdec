// Memory given back when datasets close, and whether the window keeps answering meanwhile.
// A fresh window's resident set size is the reference. Each run opens ten cached
// 1,000,000-event datasets (one synthetic file under ten spellings of its path, so each is
// a dataset of its own with its own columns; ten different files with --distinct), shows them
// in a combine plot, a statistical evaluation and the image gallery, adds a rule and a filter
// group (their widgets hold the active reader), then clears the session from the event loop,
// as a menu click does, and samples the resident set every 100 ms for 15 s while the loop
// runs. A 10 ms timer ticks throughout: the longest gap between its ticks is the longest the
// window stood still. After the runs the ten are opened once more and removed one by one from
// the dataset list. The program's look, names and allocator settings are those of the program.
//
// Per run it prints the seconds the ten took to open and cache, the resident set then, the
// milliseconds the Clear Session click itself took, the longest tick gap from the click until
// memory was back, the time from which on the resident set stayed within 10 % of the fresh
// window's, and where it ended.
//
// What is kept from one run to the next shows over runs in one process; what a first run
// leaves (and how that varies) shows in fresh processes: --processes N runs this program N
// times with one run each and prints a line per process and the spread. --load N keeps N
// threads busy in a process of its own meanwhile (CPU-bound work beside the window).
//
// A measured trial, not a Google Benchmark: run it alone. It stops early when the machine
// has less than 3 GB left. Options: --runs N (default 8), --seconds S (default 15),
// --processes N, --load N, --distinct, --no-release (the GUI thread frees the columns plainly
// and nothing is trimmed: what the closing alone costs the loop), --no-trim (columns freed as
// the window frees them, no trim), --allocator-defaults (the C library's own set-up, heaps of
// their own for threads, as before configureMemoryAllocator), --diagnose (after each run, where the resident memory lies:
// main heap and what keeps its pages, thread heaps and their tops, stacks, mappings, the
// allocator's account), --trace (where it lies every 500 ms after the click), --line (one
// line of figures per run, for --processes).
// TERVANE3_BENCH_DIR chooses the folder of the files (default: the temporary folder).
#include "bench/BenchApplication.h"
#include "bench/BenchFiles.h"
#include "app/MemoryRelease.h"
#include "app/Startup.h"
#include "core/RTDCReader.h"
#include "mainwindow/DatasetListWidget.h"
#include "mainwindow/MainWindowTestAccess.h"
#include "support/FilterRules.h"
#include "windows/CombinePlotWindow.h"

#include <H5Fpublic.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace Tervane3;
using Access = MainWindowTestAccess;

namespace {

constexpr int datasetCount = 10;
constexpr double withinFraction = 1.10;

double rss() { return Bench::statusMiB("VmRSS"); }

// One anonymous or named mapping of /proc/self/smaps with its resident figures (KiB).
struct Mapping
{
    unsigned long long from = 0;
    unsigned long long to = 0;
    bool accessible = false;
    std::string name;
    double rssKiB = 0;
    double hugeKiB = 0;
};

std::vector<Mapping> readMappings()
{
    std::vector<Mapping> mappings;
    std::ifstream in("/proc/self/smaps");
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long from = 0;
        unsigned long long to = 0;
        char perms[8] = {};
        int used = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %*s %*s %*s%n", &from, &to, perms, &used) >= 3 && used > 0) {
            Mapping m;
            m.from = from;
            m.to = to;
            m.accessible = perms[0] == 'r' || perms[1] == 'w';
            const std::size_t nameAt = line.find_first_not_of(' ', static_cast<std::size_t>(used));
            m.name = nameAt == std::string::npos ? std::string() : line.substr(nameAt);
            mappings.push_back(m);
        } else if (!mappings.empty() && line.compare(0, 4, "Rss:") == 0) {
            mappings.back().rssKiB += std::strtod(line.c_str() + 4, nullptr);
        } else if (!mappings.empty() && line.compare(0, 14, "AnonHugePages:") == 0) {
            mappings.back().hugeKiB += std::strtod(line.c_str() + 14, nullptr);
        }
    }
    return mappings;
}

// What a mapping is. glibc places the heaps of its thread arenas at multiples of 64 MiB and
// reserves the whole 64 MiB (advice on parts of a heap splits it into several mappings); thread
// stacks are one mapping of the default stack size with an inaccessible guard page below;
// large blocks get mappings of their own.
constexpr unsigned long long arenaHeapAlignment = 64ULL << 20;

std::string mappingKind(const Mapping& m, const Mapping* below, std::size_t stackBytes,
                        const std::set<unsigned long long>& heapBases)
{
    if (!m.name.empty() && m.name[0] == '[')
        return m.name == "[heap]" ? "main heap" : "other";
    if (!m.name.empty())
        return "files";
    if (!m.accessible)
        return "reserved";
    if (heapBases.count(m.from & ~(arenaHeapAlignment - 1)) != 0)
        return "thread arena heaps";
    const unsigned long long bytes = m.to - m.from;
    const bool guardBelow = below && !below->accessible && below->to == m.from && below->to - below->from < (1ULL << 20);
    if (guardBelow && (bytes == stackBytes || bytes + (below->to - below->from) == stackBytes))
        return "thread stacks";
    return bytes >= (1ULL << 20) ? "anon >=1 MiB" : "anon <1 MiB";
}

std::size_t defaultStackBytes()
{
    pthread_attr_t attributes;
    std::size_t bytes = 0;
    if (pthread_getattr_default_np(&attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &bytes);
        pthread_attr_destroy(&attributes);
    }
    return bytes;
}

struct KindFigures
{
    int mappings = 0;
    double rssMiB = 0;
    double hugeMiB = 0;
    double largestMiB = 0;
};

std::map<std::string, KindFigures> residentByKind()
{
    const std::vector<Mapping> mappings = readMappings();
    const std::size_t stackBytes = defaultStackBytes();
    std::set<unsigned long long> heapBases;
    for (const Mapping& m : mappings) {
        if (m.name.empty() && m.accessible && m.from % arenaHeapAlignment == 0)
            heapBases.insert(m.from);
    }
    std::map<std::string, KindFigures> kinds;
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        KindFigures& k = kinds[mappingKind(mappings[i], i > 0 ? &mappings[i - 1] : nullptr, stackBytes, heapBases)];
        ++k.mappings;
        k.rssMiB += mappings[i].rssKiB / 1024.0;
        k.hugeMiB += mappings[i].hugeKiB / 1024.0;
        k.largestMiB = std::max(k.largestMiB, mappings[i].rssKiB / 1024.0);
    }
    return kinds;
}

// Bytes the program holds in the allocator's heaps and mappings (0 without glibc).
double heapBytesInUse()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
#else
    return 0;
#endif
}

int threadCount()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 8, "Threads:") == 0)
            return std::atoi(line.c_str() + 8);
    }
    return 0;
}

#if defined(__GLIBC__)
// Each arena's size and free bytes from the allocator's own report (malloc_info), one line
// per arena that has more than 1 MiB free.
void printArenas()
{
    char* text = nullptr;
    std::size_t length = 0;
    FILE* stream = open_memstream(&text, &length);
    if (!stream)
        return;
    malloc_info(0, stream);
    std::fclose(stream);
    const std::string xml(text, length);
    std::free(text);
    const auto number = [](const std::string& report, const char* element) {
        const std::size_t at = report.find(element);
        const std::size_t size = at == std::string::npos ? at : report.find("size=\"", at);
        return size == std::string::npos ? 0.0 : std::strtod(report.c_str() + size + 6, nullptr);
    };
    for (std::size_t at = xml.find("<heap nr="); at != std::string::npos; at = xml.find("<heap nr=", at + 1)) {
        const std::size_t end = xml.find("</heap>", at);
        const std::string heap = xml.substr(at, end - at);
        const std::size_t restAt = heap.find("<total type=\"rest\" count=\"");
        const long freeChunks = restAt == std::string::npos ? 0 : std::atol(heap.c_str() + restAt + 26);
        const double fast = number(heap, "<total type=\"fast\"");
        const double rest = number(heap, "<total type=\"rest\"");
        const double system = number(heap, "<system type=\"current\"");
        if (fast + rest > 1048576.0)
            std::printf("    arena %3d: %7.1f MiB from the system, %7.1f MiB free in %ld blocks, %6.1f MiB in use\n",
                        std::atoi(heap.c_str() + 10), system / 1048576.0, (fast + rest) / 1048576.0, freeChunks,
                        (system - fast - rest) / 1048576.0);
    }
}
#endif

// What keeps the main heap's pages resident: walks its blocks (glibc's layout: a size word
// before each block, whose lowest bit in the next block says the block is in use; blocks in
// the per-thread caches count as in use) and asks the system which pages are resident. A
// resident page holding a few live bytes among free ones is fragmentation; a resident page
// holding none is what a trim leaves (the first page of each free block keeps its links).
// Only where nothing else allocates from the main heap meanwhile (the window stands idle).
void printMainHeapPages()
{
#if defined(__GLIBC__) && defined(__x86_64__)
    unsigned long long from = 0;
    unsigned long long to = 0;
    for (const Mapping& m : readMappings()) {
        if (m.name == "[heap]") {
            from = from == 0 ? m.from : from;
            to = m.to;
        }
    }
    const auto top = reinterpret_cast<unsigned long long>(sbrk(0));
    if (from == 0 || top > to || top <= from)
        return;
    constexpr unsigned long long page = 4096;
    const std::size_t pages = (top - from) / page;
    std::vector<unsigned char> resident(pages);
    if (mincore(reinterpret_cast<void*>(from), pages * page, resident.data()) != 0)
        return;
    std::vector<std::uint32_t> liveBytes(pages, 0);
    long blocks = 0;
    for (unsigned long long p = from; p + 16 < top;) {
        const unsigned long long size = *reinterpret_cast<const unsigned long long*>(p + 8) & ~7ULL;
        if (size < 32 || p + size > top)
            break;
        const unsigned long long next = p + size;
        const bool inUse = next + 16 >= top || (*reinterpret_cast<const unsigned long long*>(next + 8) & 1ULL) != 0;
        if (inUse) {
            ++blocks;
            for (unsigned long long b = p + 16; b < next;) {
                const unsigned long long pageEnd = std::min(next, (b / page + 1) * page);
                liveBytes[(b - from) / page] += static_cast<std::uint32_t>(pageEnd - b);
                b = pageEnd;
            }
        }
        p = next;
    }
    std::size_t residentFree = 0;
    std::size_t residentSparse = 0;
    std::size_t residentTotal = 0;
    for (std::size_t i = 0; i < pages; ++i) {
        if ((resident[i] & 1) == 0)
            continue;
        ++residentTotal;
        residentFree += liveBytes[i] == 0 ? 1 : 0;
        residentSparse += liveBytes[i] > 0 && liveBytes[i] < 1024 ? 1 : 0;
    }
    std::printf("  main heap below its top: %.1f MiB resident in %ld blocks in use; resident pages holding no live "
                "byte %.1f MiB, under 1 KiB of live bytes %.1f MiB\n",
                residentTotal * page / 1048576.0, blocks, residentFree * page / 1048576.0,
                residentSparse * page / 1048576.0);
#endif
}

// How much of the thread arenas' heaps is resident at and above each arena's top block (the
// free end of the heap, which malloc_trim leaves alone in arenas other than the main one) and
// below it. Reads glibc's own records: a heap starts with its arena's address, and the arena
// keeps its top block after its lock, its flags and ten fast-bin heads.
void printArenaTops()
{
#if defined(__GLIBC__) && defined(__x86_64__)
    constexpr unsigned long long page = 4096;
    constexpr std::size_t topOffset = 16 + 10 * sizeof(void*);
    const std::vector<Mapping> mappings = readMappings();
    std::set<unsigned long long> heapBases;
    for (const Mapping& m : mappings) {
        if (m.name.empty() && m.accessible && m.from % arenaHeapAlignment == 0)
            heapBases.insert(m.from);
    }
    double topMiB = 0;
    double belowMiB = 0;
    for (const Mapping& m : mappings) {
        const unsigned long long base = m.from & ~(arenaHeapAlignment - 1);
        if (!m.name.empty() || !m.accessible || heapBases.count(base) == 0)
            continue;
        const auto arena = *reinterpret_cast<const unsigned long long*>(base);
        const auto top = arena == 0 ? 0 : *reinterpret_cast<const unsigned long long*>(arena + topOffset);
        const bool topHere = top >= base && top < base + arenaHeapAlignment;
        const std::size_t pages = (m.to - m.from) / page;
        std::vector<unsigned char> resident(pages);
        if (mincore(reinterpret_cast<void*>(m.from), pages * page, resident.data()) != 0)
            continue;
        for (std::size_t i = 0; i < pages; ++i) {
            if ((resident[i] & 1) != 0)
                (topHere && m.from + (i + 1) * page > top ? topMiB : belowMiB) += 4.0 / 1024.0;
        }
    }
    std::printf("  thread arena heaps: %.1f MiB resident from their arena's top block on, %.1f MiB below; tops of "
                "1 MiB and more:",
                topMiB, belowMiB);
    std::set<unsigned long long> arenas;
    for (const unsigned long long base : heapBases)
        arenas.insert(*reinterpret_cast<const unsigned long long*>(base));
    for (const unsigned long long arena : arenas) {
        if (arena == 0)
            continue;
        const auto top = *reinterpret_cast<const unsigned long long*>(arena + topOffset);
        const auto size = *reinterpret_cast<const unsigned long long*>(top + 8) & ~7ULL;
        if (size >= (1ULL << 20))
            std::printf(" %.1f MiB", size / 1048576.0);
    }
    std::printf("\n");
#endif
}

// Where the resident memory lies (--diagnose): the main heap, the heaps of thread arenas,
// thread stacks, other anonymous mappings by size and transparent huge pages in them, then
// the allocator's own account of each arena.
void printResidentBreakdown()
{
    for (const auto& [name, k] : residentByKind()) {
        if (name != "reserved")
            std::printf("  %-20s %5d maps %9.1f MiB resident (largest map %6.1f), %6.1f MiB in huge pages\n",
                        name.c_str(), k.mappings, k.rssMiB, k.largestMiB, k.hugeMiB);
    }
    std::printf("  %d threads, %d widgets, %d objects of HDF5 files open\n", threadCount(),
                QApplication::allWidgets().size(), static_cast<int>(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL)));
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    std::printf("  allocator: %.1f MiB in use in heaps, %.1f MiB free in heaps, %.1f MiB in %zu mappings of "
                "their own, %.1f MiB at the top of the main heap\n",
                info.uordblks / 1048576.0, info.fordblks / 1048576.0, info.hblkhd / 1048576.0, info.hblks,
                info.keepcost / 1048576.0);
    printArenas();
    printMainHeapPages();
    printArenaTops();
#endif
    std::fflush(stdout);
}

// The resident set once more after a trim of every heap now: what the window's own release
// left because it was freed later, as against what stays whatever is trimmed.
void printAfterTrim()
{
#if defined(__GLIBC__)
    malloc_trim(0);
    std::printf("  after one more trim now: %.1f MiB resident\n", rss());
    std::fflush(stdout);
#endif
}

// Lets deferred deletions and queued signals run, as the event loop would after a click.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Ticks every 10 ms on the GUI thread and keeps the longest gap between two ticks since
// the last reset.
class Ticker
{
public:
    Ticker()
    {
        timer.setInterval(10);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            longest = std::max(longest, clock.restart());
        });
        clock.start();
        timer.start();
    }
    void reset()
    {
        clock.restart();
        longest = 0;
    }
    qint64 longestGap() const { return std::max(longest, clock.elapsed()); }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
};

// Opens each file of `files` under a new spelling of its folder (`spelling` counts them), so
// that each becomes a dataset of its own however often it was opened; false when memory ran
// short first.
bool openDatasets(MainWindow& window, const std::vector<std::string>& files, int& spelling)
{
    for (const std::string& path : files) {
        if (Bench::procFieldMiB("/proc/meminfo", "MemAvailable") < 3072.0) {
            std::cerr << "stopped: less than 3 GB available" << std::endl;
            return false;
        }
        // "/tmp/./file", "/tmp/././file", ...: the same file, another dataset each time.
        std::string spelled = path.substr(0, path.rfind('/'));
        ++spelling;
        for (int i = 0; i < spelling; ++i)
            spelled += "/.";
        Access::addDataset(window, QString::fromStdString(spelled + path.substr(path.rfind('/'))));
        Test::waitForCaching(window, 600000);
    }
    settle();
    return true;
}

// What holds readers besides the datasets: rule rows and group boxes of the filter panel,
// the tool windows.
void openToolWindows(MainWindow& window)
{
    Access::entry(window, datasetCount - 1).filter.addRule(rangeRule("deform", 0.0, 0.1));
    window.addFilterGroup("gate");
    window.refreshFilterGroupPanel();
    window.openCombinePlotWindow();
    for (const auto& entry : window.datasets())
        Access::combineWindows(window).front()->addDataset(entry->id);
    window.openStatisticalEvalWindow();
    window.openImageGalleryWindow();
    settle();
}

struct ClearRun
{
    qint64 clickMs = 0;
    qint64 longestGapMs = 0;
    qint64 backMs = -1;
    double finalPercent = 0;
};

// Clears the session from the event loop and samples the resident set every 100 ms for
// `seconds` while the loop runs; with `trace`, prints where it lies every 500 ms.
ClearRun clearAndSample(MainWindow& window, Test::MainWindowEnvironment& env, double fresh, int seconds, bool trace)
{
    ClearRun run;
    Ticker ticker;
    QElapsedTimer since;
    QEventLoop loop;
    QTimer sampler;
    sampler.setInterval(100);
    int samples = 0;
    if (trace)
        std::printf("%7s %8s %8s %8s %8s %8s %8s %8s %7s\n", "t_s", "rss", "heap", "arenas", "stacks", "anon>=1M",
                    "anon<1M", "in_use", "threads");
    QObject::connect(&sampler, &QTimer::timeout, &sampler, [&] {
        // From when on it stays within: a figure that dips below and rises again is not back.
        const double now = rss();
        if (now > withinFraction * fresh) {
            run.backMs = -1;
        } else if (run.backMs < 0) {
            run.backMs = since.elapsed();
            run.longestGapMs = ticker.longestGap();
        }
        if (trace && ++samples % 5 == 0) {
            auto kinds = residentByKind();
            std::printf("%7.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %7d\n", since.elapsed() / 1000.0, now,
                        kinds["main heap"].rssMiB, kinds["thread arena heaps"].rssMiB, kinds["thread stacks"].rssMiB,
                        kinds["anon >=1 MiB"].rssMiB, kinds["anon <1 MiB"].rssMiB, heapBytesInUse() / 1048576.0,
                        threadCount());
            std::fflush(stdout);
        }
        if (since.elapsed() >= seconds * 1000)
            loop.quit();
    });
    env.prompts->answerMessage(QStringLiteral("OK"));
    QTimer::singleShot(0, [&] {
        ticker.reset();
        since.start();
        QElapsedTimer click;
        click.start();
        window.clearSession();
        run.clickMs = click.elapsed();
        sampler.start();
    });
    loop.exec();
    if (run.backMs < 0)
        run.longestGapMs = ticker.longestGap();
    run.finalPercent = 100.0 * rss() / fresh;
    return run;
}

bool flag(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return true;
    }
    return false;
}

int option(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return std::max(1, std::atoi(argv[i + 1]));
    }
    return fallback;
}

double loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double oneMinute = 0;
    in >> oneMinute;
    return oneMinute;
}

// --load N: a process of its own that keeps N threads busy until it is killed.
int spin(int threads)
{
    std::vector<std::thread> spinners;
    for (int i = 0; i < threads; ++i) {
        spinners.emplace_back([] {
            for (volatile unsigned long long n = 0;; n = n + 1) {
            }
        });
    }
    for (std::thread& t : spinners)
        t.join();
    return 0;
}

// The busy loops beside the measurement (--load N), started as a child process of this
// program and ended by its own id.
class Load
{
public:
    explicit Load(int threads)
    {
        if (threads <= 0)
            return;
        process.setProgram(QCoreApplication::applicationFilePath());
        process.setArguments({QStringLiteral("--spin"), QString::number(threads)});
        process.start();
        process.waitForStarted();
    }
    ~Load()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

private:
    QProcess process;
};

// --processes N: runs this program N times, each a fresh process with one Clear Session
// (--line), and prints each one's figures and the spread. The other options are handed on.
int runFreshProcesses(int argc, char** argv, int processes, int seconds)
{
    QStringList arguments{QStringLiteral("--line"), QStringLiteral("--runs"), QStringLiteral("1")};
    for (int i = 1; i < argc; ++i) {
        const bool takesValue = std::strcmp(argv[i], "--processes") == 0 || std::strcmp(argv[i], "--runs") == 0
            || std::strcmp(argv[i], "--load") == 0;
        if (takesValue)
            ++i;
        else
            arguments << QString::fromLocal8Bit(argv[i]);
    }
    std::printf("%d fresh processes, each: ten 1M-event datasets, tool windows, Clear Session, %d s sampled%s\n",
                processes, seconds, flag(argc, argv, "--distinct") ? " (ten different files)" : "");
    std::printf("%-8s %9s %7s %9s %9s %12s %12s %9s %8s\n", "process", "fresh_MiB", "open_s", "open_MiB",
                "click_ms", "longest_gap", "within_10%", "final_%", "load_1m");
    std::fflush(stdout);
    std::vector<double> backs;
    int within = 0;
    for (int p = 1; p <= processes; ++p) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::printf("%-8d failed (exit code %d)\n", p, child.exitCode());
            continue;
        }
        double fresh = 0;
        double openSeconds = 0;
        double open = 0;
        long long click = 0;
        long long gap = 0;
        long long back = 0;
        double final = 0;
        const QByteArray line = child.readAllStandardOutput().trimmed().split('\n').last();
        if (std::sscanf(line.constData(), "%lf %lf %lf %lld %lld %lld %lf", &fresh, &openSeconds, &open, &click, &gap,
                        &back, &final)
            != 7) {
            std::printf("%-8d unreadable: %s\n", p, line.constData());
            continue;
        }
        const std::string backText = back < 0 ? std::string("never") : std::to_string(back) + " ms";
        std::printf("%-8d %9.1f %7.1f %9.1f %9lld %9lld ms %12s %8.1f%% %8.2f\n", p, fresh, openSeconds, open, click,
                    gap, backText.c_str(), final, loadAverage());
        std::fflush(stdout);
        within += back >= 0 && back <= 10000 ? 1 : 0;
        backs.push_back(back < 0 ? 1e9 : static_cast<double>(back));
    }
    std::sort(backs.begin(), backs.end());
    if (!backs.empty()) {
        const auto text = [](double ms) { return ms >= 1e9 ? std::string("never") : std::to_string(int(ms)) + " ms"; };
        std::printf("within 10 %% of the fresh window's in 10 s: %d of %d processes; time until within 10 %%: "
                    "min %s, median %s, max %s\n",
                    within, processes, text(backs.front()).c_str(), text(backs[backs.size() / 2]).c_str(),
                    text(backs.back()).c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (flag(argc, argv, "--spin"))
        return spin(option(argc, argv, "--spin", 1));
    // As the program starts, unless the comparison asks for the C library's own settings.
    if (!flag(argc, argv, "--allocator-defaults"))
        configureMemoryAllocator();
    Bench::BenchApplication app(argc, argv);
    // The program's names, resources and look: its style sheet decides what Qt keeps per widget.
    configureApplication(app.application());
    const int runs = option(argc, argv, "--runs", 8);
    const int seconds = option(argc, argv, "--seconds", 15);
    // The files first, so that a fresh process only measures.
    std::vector<std::string> files;
    if (flag(argc, argv, "--distinct"))
        files = Bench::tenDistinctMillionEventFiles();
    else
        files.assign(datasetCount, Bench::ensureSynthFile("tervane3_bench_mainplot_1M.rtdc", "--events 1000000 --seed 7"));
    const Load load(flag(argc, argv, "--line") ? 0 : option(argc, argv, "--load", 0));
    if (flag(argc, argv, "--processes"))
        return runFreshProcesses(argc, argv, option(argc, argv, "--processes", 10), seconds);
    const bool line = flag(argc, argv, "--line");
    const bool diagnose = flag(argc, argv, "--diagnose");
    const bool trace = flag(argc, argv, "--trace");

    Test::MainWindowEnvironment env;
    MainWindow window;
    if (flag(argc, argv, "--no-release")) {
        // Columns freed by the closing (GUI) thread, as plain frees.
        installColumnDisposer({});
        Access::memoryReleaser(window) = std::make_unique<MemoryReleaser>([] {});
    }
    if (flag(argc, argv, "--no-trim"))
        Access::memoryReleaser(window) = std::make_unique<MemoryReleaser>([] {});
    window.resize(1400, 900);
    window.show();
    // Shown and painted at its size: the backing store counts in both figures.
    settle();
    window.repaint();
    settle();
    const double fresh = rss();
    if (!line) {
        std::printf("fresh window: %.1f MiB\n", fresh);
        if (diagnose)
            printResidentBreakdown();
        std::printf("%-4s %7s %10s %10s %12s %12s %10s\n", "run", "open_s", "open_MiB", "click_ms", "longest_gap",
                    "within_10%", "final_%");
        std::fflush(stdout);
    }

    int spelling = 0;
    std::vector<ClearRun> results;
    for (int r = 1; r <= runs; ++r) {
        QElapsedTimer opening;
        opening.start();
        if (!openDatasets(window, files, spelling))
            return 1;
        const double openSeconds = opening.elapsed() / 1000.0;
        openToolWindows(window);
        const double open = rss();
        const ClearRun run = clearAndSample(window, env, fresh, seconds, trace);
        results.push_back(run);
        if (line) {
            // Read by --processes: fresh, open time, open, click, gap, within (-1: never), final.
            std::printf("%.1f %.1f %.1f %lld %lld %lld %.1f\n", fresh, openSeconds, open, static_cast<long long>(run.clickMs),
                        static_cast<long long>(run.longestGapMs), static_cast<long long>(run.backMs),
                        run.finalPercent);
        } else {
            const std::string back = run.backMs < 0 ? std::string("never") : std::to_string(run.backMs) + " ms";
            std::printf("%-4d %7.1f %10.1f %10lld %9lld ms %12s %9.1f%%\n", r, openSeconds, open,
                        static_cast<long long>(run.clickMs),
                        static_cast<long long>(run.longestGapMs), back.c_str(), run.finalPercent);
        }
        std::fflush(stdout);
        if (diagnose) {
            printResidentBreakdown();
            printAfterTrim();
        }
    }
    if (line)
        return 0;

    // The ten once more, removed one by one: each removal from the event loop, then the loop
    // runs on until memory is back (or 5 s); the longest tick gap outside the removals
    // themselves (each activates the next 1M-event dataset and draws it).
    if (!openDatasets(window, files, spelling))
        return 1;
    auto* list = window.findChild<DatasetListWidget*>(QStringLiteral("datasetList"));
    qint64 longestAfterRemoval = 0;
    for (int left = datasetCount - 1; left >= 0; --left) {
        Ticker ticker;
        QEventLoop loop;
        QTimer::singleShot(0, [&] {
            list->setCurrentRow(0);
            window.removeDataset();
            ticker.reset();
            QTimer::singleShot(left == 0 ? 5000 : 1000, &loop, &QEventLoop::quit);
        });
        loop.exec();
        longestAfterRemoval = std::max(longestAfterRemoval, ticker.longestGap());
    }
    std::printf("removed one by one: %.1f %% of the fresh window's; longest tick gap after a removal: %lld ms\n",
                100.0 * rss() / fresh, static_cast<long long>(longestAfterRemoval));

    int within = 0;
    for (const ClearRun& run : results)
        within += run.backMs >= 0 && run.backMs <= 10000 ? 1 : 0;
    std::printf("Clear Session: %d of %zu runs within 10 %% of the fresh window's in 10 s (targets: every run; "
                "no tick gap above 100 ms; load average %.2f)\n",
                within, results.size(), loadAverage());
    return 0;
}
