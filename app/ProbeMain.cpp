// tervane3-probe: checks one measurement for the application in a process of its own, so
// that a crash or hang of the HDF5 library on a damaged file ends this process and not the
// application. Installed beside the application's executable.
//
//   tervane3-probe [--memory-limit <bytes>] [--cpu-base <seconds>] [<file>]
//                             the path on standard input when no file is given (the
//                             application's way: any bytes, no encoding of the command line
//                             in between)
// Writes the findings (core/MeasurementProbe.h) to standard output, with a "part" line at the
// start of each part of the walk, so that the application can name the part a probe that was
// stopped was on, and a line "budget <seconds>" once its work budget is known; exit status 0
// usable, 1 refused or out of memory, 2 wrong use.
//
// Work, not time, is limited: the processor time of this process (core/ProbeWorkBudget.h) and
// its memory. The system ends the process with SIGXCPU when its processor time is used up.
//
// Built a second time for the tests only (tervane3-probe-stoppable, TERVANE3_PROBE_STOPS),
// it also takes "--stop-before <first words of a part>" and stops itself (SIGSTOP) before
// that part, as a probe starved of processor time stands still, or to be sent a signal at a
// known point. The program that ships has no such hook: nothing a user sets can stall it.
#include "core/Hdf5Lock.h"
#include "core/MeasurementProbe.h"
#include "core/ProbeWorkBudget.h"
#include "core/RTDCReader.h"

#include <H5Cpp.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the check may use beside what the program itself takes: a damaged length can make the
// library allocate and clear gigabytes for one string or row.
constexpr unsigned long long DefaultMemoryLimit = 3ULL << 30;

// Written by the terminate handler: a bad_alloc that escapes the walk (from a thread of the
// library or the reader) ends the probe with the same verdict as one the walk caught.
char memoryVerdict[64] = "limit memory 0\n";

[[noreturn]] void onTerminate()
{
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::bad_alloc&) {
            std::cout.flush();
            const ssize_t written = ::write(STDOUT_FILENO, memoryVerdict, std::strlen(memoryVerdict));
            static_cast<void>(written);
            ::_exit(1);
        } catch (...) {
        }
    }
    std::abort();
}

bool parseCount(const char* text, unsigned long long& value)
{
    if (!text || *text == '\0')
        return false;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    errno = 0;
    value = std::strtoull(text, nullptr, 10);
    return errno == 0;
}

// The address space this process has taken so far (its program, libraries and heap).
unsigned long long addressSpaceInUse()
{
    unsigned long long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages * static_cast<unsigned long long>(pageSize > 0 ? pageSize : 4096);
}

// Chunks the extents of the datasets the check walks can hold: for a chunked dataset the
// product over its dimensions of extent / chunk (rounded up), one for any other. Read from
// headers the reader's open() has read already; a dataset reached through a link into
// another file, or stored outside this one, is not the walk's and is not counted.
std::uint64_t extentChunks(const Tervane3::RTDCReader& reader)
{
    constexpr std::uint64_t most = std::uint64_t(1) << 62;
    std::vector<std::string> paths;
    for (const std::string& name : reader.fileFeatureNames())
        paths.push_back("/events/" + name);
    for (const std::string& name : reader.traceNames())
        paths.push_back("/events/trace/" + name);
    Tervane3::Hdf5Locker lock(Tervane3::hdf5Mutex());
    const hid_t file = H5Fopen(reader.path().c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0)
        return 0;
    std::uint64_t total = 0;
    for (const std::string& path : paths) {
        H5L_info_t link{};
        if (H5Lget_info(file, path.c_str(), &link, H5P_DEFAULT) < 0 || link.type != H5L_TYPE_HARD)
            continue;
        const hid_t set = H5Dopen2(file, path.c_str(), H5P_DEFAULT);
        if (set < 0)
            continue;
        std::uint64_t chunks = 1;
        const hid_t create = H5Dget_create_plist(set);
        if (create >= 0 && H5Pget_layout(create) == H5D_CHUNKED) {
            hsize_t chunk[H5S_MAX_RANK] = {};
            hsize_t dims[H5S_MAX_RANK] = {};
            const int chunkRank = H5Pget_chunk(create, H5S_MAX_RANK, chunk);
            const hid_t space = H5Dget_space(set);
            const int rank = space >= 0 ? H5Sget_simple_extent_ndims(space) : -1;
            if (rank > 0 && rank == chunkRank && H5Sget_simple_extent_dims(space, dims, nullptr) == rank) {
                for (int i = 0; i < rank; ++i) {
                    const std::uint64_t across = chunk[i] == 0 ? 1 : dims[i] / chunk[i] + (dims[i] % chunk[i] != 0);
                    chunks = across != 0 && chunks > most / across ? most : chunks * across;
                }
            }
            if (space >= 0)
                H5Sclose(space);
        }
        if (create >= 0)
            H5Pclose(create);
        H5Dclose(set);
        total = total > most - chunks ? most : total + chunks;
    }
    H5Fclose(file);
    return total;
}

// Raises this process's processor-time limit to the budget for the file's chunks, never
// beyond the hard limit the application set (one second below it, where the system sends
// SIGXCPU rather than SIGKILL). Returns the budget in force, in seconds.
std::uint64_t grantWorkBudget(std::uint64_t baseSeconds, std::uint64_t chunks)
{
    rlimit cpu{};
    if (getrlimit(RLIMIT_CPU, &cpu) != 0)
        return 0;
    std::uint64_t budget = Tervane3::probeCpuBudgetSeconds(baseSeconds, chunks);
    if (cpu.rlim_max != RLIM_INFINITY)
        budget = std::min<std::uint64_t>(budget, cpu.rlim_max > 1 ? cpu.rlim_max - 1 : 1);
    if (cpu.rlim_cur == RLIM_INFINITY || budget > cpu.rlim_cur) {
        cpu.rlim_cur = static_cast<rlim_t>(budget);
        if (setrlimit(RLIMIT_CPU, &cpu) != 0)
            return cpu.rlim_cur == RLIM_INFINITY ? 0 : static_cast<std::uint64_t>(cpu.rlim_cur);
    }
    return static_cast<std::uint64_t>(cpu.rlim_cur);
}

// Started without a limit set by the application (run by hand): the limits the application
// would set, from the file's size.
void limitWorkWhereUnlimited(const std::string& path, std::uint64_t baseSeconds)
{
    rlimit cpu{};
    if (getrlimit(RLIMIT_CPU, &cpu) != 0 || cpu.rlim_max != RLIM_INFINITY)
        return;
    struct stat facts {};
    const std::uint64_t size = ::stat(path.c_str(), &facts) == 0 ? static_cast<std::uint64_t>(facts.st_size) : 0;
    const std::uint64_t cap = Tervane3::probeCpuCapSeconds(baseSeconds, size);
    cpu.rlim_cur = static_cast<rlim_t>(baseSeconds);
    cpu.rlim_max = static_cast<rlim_t>(cap + 1);
    setrlimit(RLIMIT_CPU, &cpu);
}

} // namespace

int main(int argc, char** argv)
{
    std::string path;
    unsigned long long memoryLimit = DefaultMemoryLimit;
    unsigned long long cpuBase = Tervane3::ProbeBaseCpuSeconds;
    bool wrongUse = false;
    bool pathGiven = false;
#ifdef TERVANE3_PROBE_STOPS
    const char* stopBefore = nullptr;
#endif
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--memory-limit") == 0) {
            wrongUse = wrongUse || i + 1 >= argc || !parseCount(argv[i + 1], memoryLimit) || memoryLimit == 0;
            ++i;
        } else if (std::strcmp(argv[i], "--cpu-base") == 0) {
            wrongUse = wrongUse || i + 1 >= argc || !parseCount(argv[i + 1], cpuBase) || cpuBase == 0;
            ++i;
#ifdef TERVANE3_PROBE_STOPS
        } else if (std::strcmp(argv[i], "--stop-before") == 0) {
            wrongUse = wrongUse || i + 1 >= argc || *argv[i + 1] == '\0';
            stopBefore = i + 1 < argc ? argv[i + 1] : nullptr;
            ++i;
#endif
        } else if (!pathGiven) {
            path = argv[i];
            pathGiven = true;
        } else {
            wrongUse = true;
        }
    }
    if (!wrongUse && !pathGiven)
        path.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (path.empty() || wrongUse) {
        std::cerr << "usage: tervane3-probe [--memory-limit <bytes>] [--cpu-base <seconds>] <file.rtdc>  (or the path "
                     "on standard input)\n";
        return 2;
    }
    H5::Exception::dontPrint();
    std::snprintf(memoryVerdict, sizeof memoryVerdict, "limit memory %llu\n", memoryLimit);
    std::set_terminate(onTerminate);
    // Allocations beyond the limit fail here (the walk then reports the part it was on)
    // rather than fill the memory.
    const rlim_t total = static_cast<rlim_t>(addressSpaceInUse() + memoryLimit);
    const rlimit memory{total, total};
    setrlimit(RLIMIT_AS, &memory);
    limitWorkWhereUnlimited(path, cpuBase);

    std::vector<std::string> messages;
    Tervane3::setReaderMessageSink([&messages](const std::string& line) { messages.push_back(line); });
#ifdef TERVANE3_PROBE_STOPS
    const auto partStart = [stopBefore, stopped = false](const std::string& part) mutable {
        std::cout << Tervane3::formatProbePart(part) << std::flush;
        if (stopBefore && !stopped && part.rfind(stopBefore, 0) == 0) {
            stopped = true;
            std::raise(SIGSTOP);
        }
    };
#else
    const auto partStart = [](const std::string& part) {
        std::cout << Tervane3::formatProbePart(part) << std::flush;
    };
#endif
    const auto opened = [cpuBase](const Tervane3::RTDCReader& reader) {
        const std::uint64_t budget = grantWorkBudget(cpuBase, extentChunks(reader));
        std::cout << "budget " << budget << "\n" << std::flush;
    };
    Tervane3::ProbeFindings findings = Tervane3::probeMeasurement(path, partStart, opened);
    findings.messages = messages;
    findings.memoryLimit = memoryLimit;
    std::cout << Tervane3::formatProbeFindings(findings) << std::flush;
    return findings.usable ? 0 : 1;
}
