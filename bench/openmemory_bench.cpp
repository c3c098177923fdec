// Memory of open measurements: opens the synthetic 1,000,000-event measurement (made by
// tervane3-synth) 20 times under different spellings of its path, so that each becomes a
// dataset of its own with its own cached columns, and prints for each the resident set and
// the mapped address space once it is cached and shown, what they grew by, the peak growth
// while it was cached and shown (sampled every millisecond), and what the window's check
// before caching counts: the memory (cached columns and the reading's working memory) and,
// under an address-space limit, the address space (the reading threads' stacks as well). The
// last two columns are the peaks against those figures: at most 1 means the check never let a
// file through that then ran out half way. A measured trial, not a Google Benchmark: run it
// alone. It stops early when the machine has less than 3 GB left.
//
// TERVANE3_BENCH_DIR chooses the folder of the file (default: the temporary folder); a
// first argument gives the number of datasets (default 20). With a second argument "queued"
// all of them are given to the window at once, as one File > Open of that many files does (the
// next file is opened ahead and cached while the one before is shown), and only the outcome
// is printed: run it under an address-space limit (ulimit -v) to see each file either loaded
// whole or refused before its caching, with both figures in the log.
#include "bench/BenchApplication.h"
#include "bench/BenchFiles.h"
#include "app/MemoryRelease.h"
#include "mainwindow/CachingHook.h"
#include "core/RTDCReader.h"
#include "mainwindow/MainWindowTestAccess.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <thread>

using namespace Tervane3;
using Access = MainWindowTestAccess;

namespace {

// The peaks of the resident set and the mapped size: while the caching runs (until its last
// column is cached) and until the dataset is shown as well.
class Sampler
{
public:
    Sampler()
        : thread([this] {
            while (!done) {
                sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        })
    {
    }
    ~Sampler() { stop(); }
    // Called on the caching thread when the last column is cached.
    void cachingOver()
    {
        sample();
        caching = false;
    }
    void stop()
    {
        done = true;
        if (thread.joinable())
            thread.join();
        sample();
    }
    std::atomic<double> rssCaching{0.0};
    std::atomic<double> sizeCaching{0.0};
    std::atomic<double> rssPeak{0.0};
    std::atomic<double> sizePeak{0.0};

private:
    void sample()
    {
        const double rss = Bench::statusMiB("VmRSS");
        const double size = Bench::statusMiB("VmSize");
        const auto raise = [](std::atomic<double>& peak, double value) {
            double old = peak.load();
            while (value > old && !peak.compare_exchange_weak(old, value)) {
            }
        };
        if (caching) {
            raise(rssCaching, rss);
            raise(sizeCaching, size);
        }
        raise(rssPeak, rss);
        raise(sizePeak, size);
    }

    std::atomic<bool> caching{true};
    std::atomic<bool> done{false};
    std::thread thread;
};

} // namespace

int main(int argc, char** argv)
{
    // As the program starts (app/main.cpp).
    configureMemoryAllocator();
    Bench::BenchApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    const std::string path = Bench::ensureSynthFile("tervane3_bench_mainplot_1M.rtdc", "--events 1000000 --seed 7");
    const std::string folder = path.substr(0, path.rfind('/'));

    {
        Test::MainWindowEnvironment env;
        MainWindow window;
        window.resize(1400, 900);
        window.show();
        QCoreApplication::processEvents();
        std::cout << std::fixed << std::setprecision(1);
        if (argc > 2 && std::string(argv[2]) == "queued") {
            std::string spelling = folder;
            for (int i = 1; i <= count; ++i) {
                spelling += "/.";
                Access::addDataset(window, QString::fromStdString(spelling + "/tervane3_bench_mainplot_1M.rtdc"));
            }
            Test::waitForCaching(window, 600000);
            int whole = 0;
            for (const auto& entry : window.datasets()) {
                bool complete = entry->featuresLoaded;
                for (const std::string& name : entry->reader->fileFeatureNames())
                    complete = complete && entry->reader->getFeature(name).size() == entry->reader->eventCount();
                whole += complete ? 1 : 0;
            }
            std::cout << count << " files given, " << window.datasets().size() << " open, " << whole
                      << " of them with every column cached; rss " << Bench::statusMiB("VmRSS") << " MiB, mapped "
                      << Bench::statusMiB("VmSize") << " MiB" << std::endl;
            return 0;
        }
        std::cout << "MiB (caching: until the last column is cached; shown: until the plot is drawn)\n"
                     "datasets  rss  mapped  rss_grew  mapped_grew  caching_peak_rss  caching_peak_mapped  "
                     "shown_peak_rss  shown_peak_mapped  check_memory  check_address  "
                     "caching_peak_rss/check_memory  caching_peak_mapped/check_address"
                  << std::endl;
        std::cout << "0  " << Bench::statusMiB("VmRSS") << "  " << Bench::statusMiB("VmSize") << std::endl;
        std::string spelling = folder;
        for (int i = 1; i <= count; ++i) {
            if (Bench::procFieldMiB("/proc/meminfo", "MemAvailable") < 3072.0) {
                std::cout << "stopped: less than 3 GB available" << std::endl;
                break;
            }
            // "/tmp/./file", "/tmp/././file", ...: the same file, another dataset each time.
            spelling += "/.";
            const std::string file = spelling + "/tervane3_bench_mainplot_1M.rtdc";
            RTDCReader::CachingCost cost;
            {
                RTDCReader reader;
                reader.open(file);
                cost = reader.preloadCost();
            }
            const double memory = static_cast<double>(cost.cachedBytes + cost.workingBytes) / 1048576.0;
            const double address = memory + static_cast<double>(cost.threadStackBytes) / 1048576.0;
            const double rssBefore = Bench::statusMiB("VmRSS");
            const double sizeBefore = Bench::statusMiB("VmSize");
            Sampler sampler;
            setCachingHook([&sampler](const std::string&, std::size_t done, std::size_t total) {
                if (total > 0 && done == total)
                    sampler.cachingOver();
            });
            Access::addDataset(window, QString::fromStdString(file));
            Test::waitForCaching(window, 600000);
            sampler.stop();
            setCachingHook(nullptr);
            const double rss = Bench::statusMiB("VmRSS");
            const double size = Bench::statusMiB("VmSize");
            const double cachingRss = sampler.rssCaching - rssBefore;
            const double cachingSize = sampler.sizeCaching - sizeBefore;
            std::cout << i << "  " << rss << "  " << size << "  " << rss - rssBefore << "  " << size - sizeBefore
                      << "  " << cachingRss << "  " << cachingSize << "  " << sampler.rssPeak - rssBefore << "  "
                      << sampler.sizePeak - sizeBefore << "  " << memory << "  " << address << "  "
                      << std::setprecision(2) << cachingRss / memory << "  " << cachingSize / address
                      << std::setprecision(1) << std::endl;
        }
    }
    return 0;
}
