// Synthetic measurements for the benchmarks, made once by tervane3-synth and kept in the
// benchmark folder (TERVANE3_BENCH_DIR, else the system's temporary folder) for later runs.
// A benchmark that generates files defines TERVANE3_SYNTH_PATH (see bench/CMakeLists.txt).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace Tervane3::Bench {

inline std::string benchDir()
{
    const char* dir = std::getenv("TERVANE3_BENCH_DIR");
    return dir ? dir : std::filesystem::temp_directory_path().string();
}

// The file `name` in the benchmark folder, made by `write(path)` unless it exists. The writer
// writes under a temporary name that takes the file's name only once it has returned, so an
// interrupted run leaves no half-written file to be taken for a whole one later.
template <class Writer>
std::string ensureWrittenFile(const std::string& name, Writer&& write)
{
    const std::string path = benchDir() + "/" + name;
    if (!std::filesystem::exists(path)) {
        write(path + ".part");
        std::filesystem::rename(path + ".part", path);
    }
    return path;
}

#ifdef TERVANE3_SYNTH_PATH
// The file `name` in the benchmark folder, generated with the arguments unless it exists.
inline std::string ensureSynthFile(const std::string& name, const std::string& arguments)
{
    const std::string path = benchDir() + "/" + name;
    if (!std::filesystem::exists(path)) {
        const std::string command = std::string("\"") + TERVANE3_SYNTH_PATH + "\" \"" + path + ".part\" " + arguments;
        std::cerr << "Generating " << path << " ..." << std::endl;
        if (std::system(command.c_str()) != 0) {
            std::cerr << "generator failed: " << command << std::endl;
            std::exit(1);
        }
        std::filesystem::rename(path + ".part", path);
    }
    return path;
}
// Ten different measurements of a million events each (seeds 100 .. 109), as a day's files
// are: shared by the benchmarks that open ten files, so that no figure rests on one file read
// under several names.
inline std::vector<std::string> tenDistinctMillionEventFiles()
{
    std::vector<std::string> files;
    for (int i = 0; i < 10; ++i)
        files.push_back(ensureSynthFile("tervane3_bench_close_1M_" + std::to_string(i) + ".rtdc",
                                        "--events 1000000 --seed " + std::to_string(100 + i)));
    return files;
}
#endif

// A field of /proc/self/status or /proc/meminfo (given in kB) in MiB; 0 when it is absent.
inline double procFieldMiB(const char* file, const std::string& key)
{
    std::ifstream in(file);
    std::string line;
    const std::string prefix = key + ":";
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;
    }
    return 0.0;
}

// A field of /proc/self/status (VmRSS, VmHWM, ...) in MiB.
inline double statusMiB(const std::string& key) { return procFieldMiB("/proc/self/status", key); }

} // namespace Tervane3::Bench
