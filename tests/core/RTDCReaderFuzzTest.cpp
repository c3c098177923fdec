// Damaged files: a few hundred randomly corrupted copies of a complete fixture (fixed seed)
// are opened and read in every way the reader offers. Our code must neither crash, hang nor
// allocate what the file cannot hold; failures show up as messages and empty results.
//
// Each copy is read in a child process, because the HDF5 library itself (1.10.8) crashes
// inside a few of its own functions on some damaged files whatever its caller does. A crash
// whose stack passes through one of those known functions, or a sanitizer report of the
// library reading past its own buffers, is counted and reported; any other crash, sanitizer
// report or abnormal exit fails the test.
#include "core/RTDCReader.h"

#include "support/ChunkTreeBytes.h"
#include "support/DamagedCopy.h"
#include "support/RtdcFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>

using namespace Tervane3;
using namespace Tervane3::Test;

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));
extern "C" int __asan_report_present() __attribute__((weak));
extern "C" int __asan_get_report_access_type() __attribute__((weak));

// A damaged length of a variable-length string makes the library allocate and clear up to
// 4 GiB per string. Let such allocations fail (the read then fails cleanly) instead of
// filling the machine's memory; under AddressSanitizer the address-space limit below
// cannot be used, so its allocator is told instead.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=1024:detect_leaks=0";
}

namespace {

constexpr int kOpened = 10;
constexpr int kNotOpened = 11;
constexpr int kKnownLibraryFault = 12;
constexpr int kOtherCrash = 13;
// The reader gave a row of a stack that the intact file does not hold.
constexpr int kWrongRow = 14;
// The library read a row the intact file does not hold (fill values where a chunk went
// missing from the index); the reader refused it.
constexpr int kLibraryWrongReaderRefused = 15;

// Functions of the HDF5 library that crash or hang on damaged input whatever the caller does:
// reading a variable-length string with a damaged length or from a damaged global heap, and
// building (or releasing) the table of a damaged attribute message.
const char* const knownLibraryFaults[] = {"H5HG_read", "H5T__conv_vlen", "H5A__compact_build_table",
                                          "H5A__attr_release_table"};

int diagnosticsFd = -1;

// Runs in the dying child: classify the stack, write it to the diagnostics file, exit.
// A sanitizer report of a read (not a write) made inside the library is the library reading
// past its own buffers; a write there could be a buffer of ours that is too small.
[[noreturn]] void classifyCrashAndExit()
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    bool known = false;
    bool inLibrary = false;
    for (int i = 0; i < count; ++i) {
        Dl_info info;
        if (!dladdr(frames[i], &info))
            continue;
        if (info.dli_fname && std::strstr(info.dli_fname, "libhdf5"))
            inLibrary = true;
        if (info.dli_sname)
            for (const char* name : knownLibraryFaults)
                known = known || std::strcmp(info.dli_sname, name) == 0;
    }
    const bool libraryRead = __asan_report_present && __asan_report_present()
                             && __asan_get_report_access_type && __asan_get_report_access_type() == 0
                             && inLibrary;
    if (diagnosticsFd >= 0)
        backtrace_symbols_fd(frames, count, diagnosticsFd);
    _exit(known || libraryRead ? kKnownLibraryFault : kOtherCrash);
}

void onFatalSignal(int)
{
    classifyCrashAndExit();
}

void onSanitizerDeath()
{
    classifyCrashAndExit();
}

// Reads everything the reader offers; returns a number so that nothing is optimised away.
double readEverything(RTDCReader& reader)
{
    double sum = 0;
    const Metadata metadata = reader.readMetadata();
    sum += static_cast<double>(metadata.allEntries.size() + metadata.polygonFilters.size());
    for (const auto& name : reader.featureNames()) {
        const auto& column = reader.getFeature(name);
        sum += static_cast<double>(column.size());
        if (!column.empty())
            sum += column.front() == column.front() ? 1 : 0;
    }
    reader.preloadAllFeatures();
    const std::uint64_t frames = std::min<std::uint64_t>(reader.eventCount(), 8);
    for (std::uint64_t e = 0; e <= frames; ++e) {
        int width = 0;
        int height = 0;
        sum += static_cast<double>(reader.readImage(e, width, height).size());
        sum += static_cast<double>(reader.readMask(e, width, height).size());
    }
    int width = 0;
    int height = 0;
    sum += static_cast<double>(reader.readImage(~std::uint64_t(0), width, height).size());
    for (const auto& name : reader.traceNames())
        for (std::uint64_t e = 0; e < 7; ++e)
            sum += static_cast<double>(reader.getTrace(name, e).size());
    reader.addDerivedTrace("fl1_raw_rf", "fl1_raw");
    sum += static_cast<double>(reader.getTrace("fl1_raw_rf", 0).size());
    return sum;
}

// In a forked child that reads a damaged copy: its diagnostics file, its standard error
// silenced (the reader's error lines are expected there), every fatal signal and sanitizer
// report classified, its memory bounded and a hang ended like a crash when it has used a
// minute of processor time (SIGXCPU): the work it did, never the time a busy machine took.
void prepareChild(const std::string& diagnostics)
{
    diagnosticsFd = ::open(diagnostics.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!std::freopen("/dev/null", "w", stderr))
        _exit(kOtherCrash);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onFatalSignal;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU})
        sigaction(sig, &action, nullptr);
#ifndef __SANITIZE_ADDRESS__
    const rlimit limit{rlim_t(3) << 30, rlim_t(3) << 30};
    setrlimit(RLIMIT_AS, &limit);
#endif
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(onSanitizerDeath);
    const rlimit cpu{60, 70};
    setrlimit(RLIMIT_CPU, &cpu);
}

// Runs `work` in a forked child prepared as above (it ends the child with _exit, leaving the
// reader of a damaged file unclosed); returns the child's exit code, or minus the signal that
// ended it. The child's own faults and its processor-time limit end it through the handlers,
// with an exit code: a child ended by a signal was ended from outside (a user, the system
// short of memory), which says nothing of the copy, so the copy is read once more.
template <typename Work>
int runInChild(const std::string& diagnostics, Work work)
{
    int result = -1000;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid == 0) {
            prepareChild(diagnostics);
            work();
            _exit(kOtherCrash);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        result = WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
    }
    return result;
}


// Every row of every stack (image, mask, each stored trace) as bytes, read by our reader; a
// row it does not give is empty.
using StackRows = std::map<std::string, std::vector<std::vector<std::uint8_t>>>;

StackRows readerRows(RTDCReader& reader, std::uint64_t events)
{
    StackRows rows;
    for (const bool mask : {false, true}) {
        auto& frames = rows[mask ? "mask" : "image"];
        for (std::uint64_t e = 0; e < events; ++e) {
            int width = 0;
            int height = 0;
            frames.push_back(mask ? reader.readMask(e, width, height) : reader.readImage(e, width, height));
        }
    }
    // The chunked column, value by value: a row the reader does not give is empty, and so is
    // one it gives as not-a-number (a value it cannot read: never written, or of a type that
    // holds no numbers).
    {
        const std::vector<double>& column = reader.getFeature("deform");
        auto& values = rows["deform"];
        for (std::uint64_t e = 0; e < events; ++e) {
            std::vector<std::uint8_t> bytes;
            if (e < column.size() && !std::isnan(column[e])) {
                bytes.resize(sizeof(double));
                std::memcpy(bytes.data(), &column[e], sizeof(double));
            }
            values.push_back(std::move(bytes));
        }
    }
    for (const std::string& name : reader.traceNames()) {
        auto& trace = rows["trace/" + name];
        for (std::uint64_t e = 0; e < events; ++e) {
            const std::vector<float> samples = reader.getTrace(name, e);
            std::vector<std::uint8_t> bytes(samples.size() * sizeof(float));
            if (!bytes.empty()) // a refused row is empty: no data pointer to copy from
                std::memcpy(bytes.data(), samples.data(), bytes.size());
            trace.push_back(std::move(bytes));
        }
    }
    return rows;
}

// The same rows as the HDF5 library reads them (pixels as unsigned 8-bit, samples as float);
// In a child: whether the reader gave row `e` of `name`. A row given otherwise than the intact
// file holds it ends the child with kWrongRow, naming the row in the diagnostics.
bool givenAsIntact(const StackRows& ours, const std::string& name, std::size_t e, const std::vector<std::uint8_t>& intact)
{
    const auto found = ours.find(name);
    const bool given = found != ours.end() && e < found->second.size() && !found->second[e].empty();
    if (given && found->second[e] != intact) {
        if (diagnosticsFd >= 0)
            dprintf(diagnosticsFd, "%s row %zu differs from the intact file\n", name.c_str(), e);
        _exit(kWrongRow);
    }
    return given;
}

// a row it cannot read is empty.
StackRows libraryRows(const std::string& file, const StackRows& like)
{
    StackRows rows;
    std::unique_ptr<H5::H5File> h5;
    try {
        h5 = std::make_unique<H5::H5File>(file, H5F_ACC_RDONLY);
    } catch (const H5::Exception&) {
    }
    for (const auto& [name, intact] : like) {
        auto& out = rows[name];
        for (std::size_t e = 0; e < intact.size(); ++e) {
            std::vector<std::uint8_t> row(intact[e].size());
            try {
                if (!h5)
                    throw H5::FileIException("libraryRows", "not opened");
                H5::DataSet set = h5->openDataSet("/events/" + name);
                H5::DataSpace space = set.getSpace();
                const int rank = space.getSimpleExtentNdims();
                std::vector<hsize_t> dims(static_cast<std::size_t>(std::max(rank, 1)));
                space.getSimpleExtentDims(dims.data());
                std::vector<hsize_t> count = dims;
                count[0] = 1;
                std::vector<hsize_t> start(dims.size(), 0);
                start[0] = e;
                hsize_t elements = 1;
                for (std::size_t i = 1; i < dims.size(); ++i)
                    elements *= dims[i];
                const bool frame = name == "image" || name == "mask";
                const bool column = dims.size() == 1;
                const std::size_t valueSize = frame ? 1 : column ? sizeof(double) : sizeof(float);
                if (elements * valueSize != row.size() || e >= dims[0])
                    throw H5::DataSetIException("libraryRows", "another shape");
                space.selectHyperslab(H5S_SELECT_SET, count.data(), start.data());
                set.read(row.data(),
                         frame    ? H5::PredType::NATIVE_UINT8
                         : column ? H5::PredType::NATIVE_DOUBLE
                                  : H5::PredType::NATIVE_FLOAT,
                         H5::DataSpace(1, &elements), space);
            } catch (const H5::Exception&) {
                row.clear();
            }
            out.push_back(std::move(row));
        }
    }
    return rows;
}

// Where the nodes of the file's chunk indexes lie (version 1 B-tree nodes of raw data chunks)
// and how many bytes of each hold keys and children: a header (signature, type, level, entries,
// two sibling addresses), then a key (chunk size, filter mask, rank + 1 coordinates of 8
// bytes) before and after each child address. In the newest format the indexes are fixed and
// extensible arrays and version-2 B-trees instead: their headers and blocks, each by its
// signature, with the bytes after it that hold its entries.
std::vector<std::pair<std::size_t, std::size_t>> chunkIndexNodes(const std::vector<char>& bytes, std::size_t addressSize)
{
    std::vector<std::pair<std::size_t, std::size_t>> nodes;
    const std::size_t header = treeHeaderSize(addressSize);
    for (std::size_t i = 0; i + header <= bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], "TREE", 4) == 0 && bytes[i + 4] == 1) {
            const auto entries = static_cast<std::size_t>(static_cast<unsigned char>(bytes[i + 6]))
                                 | (static_cast<std::size_t>(static_cast<unsigned char>(bytes[i + 7])) << 8);
            // Keys of the frames (rank 3) are the longest.
            const std::size_t keySize = treeKeySize(3);
            nodes.emplace_back(i, header + entries * (keySize + addressSize) + keySize);
            continue;
        }
        for (const char* signature : {"FAHD", "FADB", "EAHD", "EAIB", "EASB", "EADB", "BTHD", "BTIN", "BTLF"}) {
            if (std::memcmp(&bytes[i], signature, 4) == 0)
                nodes.emplace_back(i, 64);
        }
    }
    return nodes;
}

// Opens the damaged copy in a child process and compares every stack row with the intact
// ones: the reader gives each row as the intact file holds it, or not at all.
int compareRowsInChild(const std::string& file, const StackRows& intact, const std::string& diagnostics)
{
    return runInChild(diagnostics, [&] {
        RTDCReader reader;
        if (!reader.open(file))
            _exit(kNotOpened);
        const StackRows ours = readerRows(reader, intact.begin()->second.size());
        reader.close();
        const StackRows library = libraryRows(file, intact);
        bool libraryWrong = false;
        for (const auto& [name, rows] : intact) {
            for (std::size_t e = 0; e < rows.size(); ++e) {
                const bool given = givenAsIntact(ours, name, e, rows[e]);
                const std::vector<std::uint8_t>& theirs = library.at(name)[e];
                libraryWrong = libraryWrong || (!theirs.empty() && theirs != rows[e] && !given);
            }
        }
        _exit(libraryWrong ? kLibraryWrongReaderRefused : kOpened);
    });
}

// Opens and reads the file in a child process in every way the reader offers, then compares
// every row of the stacks and the chunked column with the intact ones: the reader gives each
// as the intact file holds it, or not at all. Returns the child's exit code (or -signal).
int readInChild(const std::string& file, const StackRows& intact, const std::string& diagnostics)
{
    return runInChild(diagnostics, [&file, &intact] {
        RTDCReader reader;
        if (!reader.open(file))
            _exit(kNotOpened);
        readEverything(reader);
        const StackRows ours = readerRows(reader, intact.begin()->second.size());
        for (const auto& [name, rows] : intact) {
            for (std::size_t e = 0; e < rows.size(); ++e)
                givenAsIntact(ours, name, e, rows[e]);
        }
        _exit(kOpened);
    });
}

// The bases the damage is done to: the layout most files have, and two other legal layouts
// whose structures the reader also reads by itself (offsets and lengths of 4 bytes; the newest
// format, whose chunk indexes and headers carry check sums). Fewer rounds for the other two:
// the damage is the same, and the suite runs on two cores.
struct FuzzBase
{
    const char* name;
    FileFormat format;
    int indexRounds;
    int copyRounds;
};

const FuzzBase kBases[] = {
    {"the usual layout", FileFormat{}, 120, 300},
    {"offsets and lengths of 4 bytes", FileFormat{4, false}, 20, 50},
    {"the newest format", FileFormat{8, true}, 20, 50},
};

int roundsOf(int rounds)
{
    return qEnvironmentVariableIsSet("TERVANE3_FUZZ_ROUNDS") ? qEnvironmentVariableIntValue("TERVANE3_FUZZ_ROUNDS")
                                                             : rounds;
}

// Every row of the intact base, as read by the reader; none of them may be missing, and the
// base itself is sound to the reader.
StackRows intactRows(const std::string& original)
{
    RTDCReader reader;
    EXPECT_TRUE(reader.open(original));
    reader.readMetadata();
    const std::vector<std::string> problems = reader.checkStructure();
    EXPECT_TRUE(problems.empty()) << problems.front();
    StackRows intact = readerRows(reader, reader.eventCount());
    EXPECT_FALSE(intact.empty());
    for (const auto& [name, rows] : intact)
        for (const auto& row : rows)
            EXPECT_FALSE(row.empty()) << name;
    return intact;
}

} // namespace

// Regression: a chunk of a stack moved out of its place by damage to the index of chunks left
// a hole that the library reads as fill values, and the reader gave them as the event's frame
// or trace; an index entry dropped or a key moved past the end did the same to stacks and
// columns. A few changed bytes in the nodes of the indexes, an entry dropped or a key moved:
// the reader gives every row of the stacks and the chunked column as the intact file holds
// it, or refuses it, also where the library reads fill values.
TEST(RTDCReaderFuzzTest, IndexDamageNeverShowsRowsTheFileDoesNotHold)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    H5::Exception::dontPrint();
    std::uint32_t seed = 20261213u;
    for (const FuzzBase& base : kBases) {
        SCOPED_TRACE(base.name);
        const std::string original = dir.filePath("complete.rtdc").toStdString();
        writeCompleteFixture(original, base.format);
        const std::vector<char> bytes = readFileBytes(original);
        const StackRows intact = intactRows(original);
        if (HasFailure())
            return;
        const auto nodes = chunkIndexNodes(bytes, base.format.sizes);
        ASSERT_GE(nodes.size(), 4u);
        // The index of each part by its own tree, for damage of the forms an index takes: an
        // entry dropped ("entries used" one less), a chunk's key moved elsewhere (past the end,
        // onto another chunk's row, anywhere). The newest format's indexes are no such trees.
        struct PartTree
        {
            std::vector<ChunkTreeNode> nodes;
            std::size_t rank;
        };
        std::vector<PartTree> trees;
        if (!base.format.newest) {
            for (const auto& [name, rows] : intact) {
                const std::string dataset = "/events/" + name;
                PartTree tree{chunkTreeNodes(bytes, original, dataset), name == "image" || name == "mask" ? 3u
                                                                         : name == "deform"             ? 1u
                                                                                                        : 2u};
                if (!tree.nodes.empty())
                    trees.push_back(std::move(tree));
            }
            ASSERT_GE(trees.size(), 5u); // image, mask, three traces and the column at least
        }
        const auto events = static_cast<std::uint64_t>(intact.begin()->second.size());

        const int rounds = roundsOf(base.indexRounds);
        const auto baseSeed = seed++;
        std::mt19937 rng(baseSeed);
        std::uniform_int_distribution<int> byteValue(0, 255);
        const std::string damaged = dir.filePath("damaged.rtdc").toStdString();
        const std::string diagnostics = dir.filePath("rows.txt").toStdString();
        int caught = 0;
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(round);
            std::vector<char> copy = bytes;
            const int form = trees.empty() ? byteValue(rng) % 2 : byteValue(rng) % 4;
            if (form < 2) {
                const auto& [node, span] = nodes[std::uniform_int_distribution<std::size_t>(0, nodes.size() - 1)(rng)];
                std::uniform_int_distribution<std::size_t> position(node + 4, std::min(node + span, copy.size()) - 1);
                const int changes = 1 + byteValue(rng) % 3;
                for (int i = 0; i < changes; ++i)
                    copy[position(rng)] = static_cast<char>(byteValue(rng));
            } else {
                const PartTree& tree = trees[std::uniform_int_distribution<std::size_t>(0, trees.size() - 1)(rng)];
                const ChunkTreeNode& node =
                    tree.nodes[std::uniform_int_distribution<std::size_t>(0, tree.nodes.size() - 1)(rng)];
                if (form == 2) {
                    dropLastEntry(copy, node);
                } else {
                    const std::size_t key = std::uniform_int_distribution<std::size_t>(0, node.entries)(rng);
                    const std::uint64_t rows[] = {events, events + 1, 5000, keyRow(copy, node, tree.rank, 0),
                                                  static_cast<std::uint64_t>(byteValue(rng)) % (2 * events)};
                    setKeyRow(copy, node, tree.rank, key, rows[byteValue(rng) % 5]);
                }
            }
            writeFileBytes(damaged, copy);
            const int result = compareRowsInChild(damaged, intact, diagnostics);
            if (result == kLibraryWrongReaderRefused)
                ++caught;
            if (result != kOpened && result != kNotOpened && result != kKnownLibraryFault
                && result != kLibraryWrongReaderRefused) {
                std::ifstream in(diagnostics);
                std::stringstream what;
                what << in.rdbuf();
                ADD_FAILURE() << "reading a copy with a damaged index of chunks ended with " << result << "\n" << what.str();
                writeFileBytes(dir.filePath(QStringLiteral("index%1-%2.rtdc").arg(baseSeed).arg(round)).toStdString(), copy);
                writeFileBytes(dir.filePath(QStringLiteral("intact%1.rtdc").arg(baseSeed)).toStdString(), bytes);
                dir.setAutoRemove(false);
            }
        }
        std::printf("damaged indexes (%s): %d copies where the library reads rows the file does not hold\n", base.name,
                    caught);
        // The damage reaches what the guarantee is about: the library's reading of indexes
        // without check sums.
        if (!base.format.newest) {
            EXPECT_GT(caught, 0);
        }
    }
}

TEST(RTDCReaderFuzzTest, CorruptedCopiesNeverCrashTheReader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    H5::Exception::dontPrint();
    // Longer explorations: TERVANE3_FUZZ_ROUNDS and TERVANE3_FUZZ_SEED.
    auto seed = qEnvironmentVariableIsSet("TERVANE3_FUZZ_SEED")
                    ? static_cast<std::mt19937::result_type>(qEnvironmentVariableIntValue("TERVANE3_FUZZ_SEED"))
                    : 20240517u;
    for (const FuzzBase& base : kBases) {
        SCOPED_TRACE(base.name);
        const std::string original = dir.filePath("complete.rtdc").toStdString();
        writeCompleteFixture(original, base.format);
        const std::vector<char> bytes = readFileBytes(original);
        ASSERT_GT(bytes.size(), 1000u);
        {
            RTDCReader intact;
            ASSERT_TRUE(intact.open(original));
            EXPECT_GT(readEverything(intact), 0.0);
        }
        const StackRows intact = intactRows(original);
        if (HasFailure())
            return;

        const int rounds = roundsOf(base.copyRounds);
        const auto baseSeed = seed++;
        std::mt19937 rng(baseSeed);
        const std::string damaged = dir.filePath("damaged.rtdc").toStdString();
        const std::string diagnostics = dir.filePath("crash.txt").toStdString();
        int opened = 0;
        int libraryFaults = 0;
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(round);
            writeFileBytes(damaged, damagedCopy(bytes, rng));
            const int result = readInChild(damaged, intact, diagnostics);
            if (result == kOpened) {
                ++opened;
            } else if (result == kKnownLibraryFault) {
                ++libraryFaults;
            } else if (result != kNotOpened) {
                std::ifstream in(diagnostics);
                std::stringstream stack;
                stack << in.rdbuf();
                ADD_FAILURE() << "reading a damaged copy ended with " << result << "\n" << stack.str();
                writeFileBytes(dir.filePath(QStringLiteral("failed%1-%2.rtdc").arg(baseSeed).arg(round)).toStdString(),
                               readFileBytes(damaged));
                writeFileBytes(dir.filePath(QStringLiteral("intact%1.rtdc").arg(baseSeed)).toStdString(), bytes);
                dir.setAutoRemove(false);
            }
        }
        std::printf("damaged copies (%s): %d opened and read, %d hit known faults of the HDF5 library\n", base.name,
                    opened, libraryFaults);
        // Most damage lands in data or in headers read after the superblock.
        EXPECT_GT(opened, rounds / 3);
    }
}
