// tervane3-probe: checks one measurement for the application in a process of its own, so
// that a crash or hang of the HDF5 library on a damaged file ends this process and not the
// application. Installed beside the application's executable.
//
//   tervane3-probe [--memory-limit <bytes>] [<file>]
//                             the path on standard input when no file is given (the
//                             application's way: any bytes, no encoding of the command line
//                             in between)
// Writes the findings (core/MeasurementProbe.h) to standard output, with a "part" line at the
// start of each part of the walk, so that the application can name the part a probe it stops
// was on; exit status 0 usable, 1 refused or out of memory, 2 wrong use.
#include "core/MeasurementProbe.h"
#include "core/RTDCReader.h"

#include <H5Cpp.h>

#include <cerrno>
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

} // namespace

int main(int argc, char** argv)
{
    std::string path;
    unsigned long long memoryLimit = DefaultMemoryLimit;
    bool wrongUse = false;
    bool pathGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--memory-limit") == 0) {
            wrongUse = wrongUse || i + 1 >= argc || !parseCount(argv[i + 1], memoryLimit) || memoryLimit == 0;
            ++i;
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
        std::cerr << "usage: tervane3-probe [--memory-limit <bytes>] <file.rtdc>  (or the path on standard input)\n";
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
    // The application stops waiting after a few seconds; this ends a hang it left behind.
    alarm(60);

    std::vector<std::string> messages;
    Tervane3::setReaderMessageSink([&messages](const std::string& line) { messages.push_back(line); });
    Tervane3::ProbeFindings findings = Tervane3::probeMeasurement(path, [](const std::string& part) {
        std::cout << Tervane3::formatProbePart(part) << std::flush;
    });
    findings.messages = messages;
    findings.memoryLimit = memoryLimit;
    std::cout << Tervane3::formatProbeFindings(findings) << std::flush;
    return findings.usable ? 0 : 1;
}
