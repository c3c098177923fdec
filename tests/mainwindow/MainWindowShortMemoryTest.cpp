// Memory that runs short: a measurement whose columns would not fit is refused before it is
// cached, naming both figures; memory that runs out while a dataset is cached closes that
// dataset again; and in a process under an address-space limit nothing of it ends the
// program: the datasets already open stay and the session can still be saved.
#include "MainWindowTestAccess.h"

#include "app/MemoryBudget.h"
#include "app/MemoryRelease.h"
#include "core/Hdf5Lock.h"
#include "mainwindow/CachingHook.h"
#include "support/TestSupport.h"

#include <H5Cpp.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <new>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

// `columns` columns of `events` events each, all 1.0: a few hundred kB on disk however many
// events, so that a small file can need more memory than a process is given.
void writeLargeConstantMeasurement(const std::string& path, hsize_t events, int columns)
{
    Hdf5Locker lock(hdf5Mutex());
    H5::H5File file(path, H5F_ACC_TRUNC);
    H5::Group group = file.createGroup("/events");
    const hsize_t chunk = 1 << 16;
    const std::vector<double> ones(chunk, 1.0);
    const char* names[] = {"area_um", "deform", "bright_avg", "size_x_um", "size_y_um", "aspect"};
    for (int c = 0; c < columns; ++c) {
        H5::DSetCreatPropList create;
        create.setChunk(1, &chunk);
        create.setDeflate(1);
        H5::DataSpace space(1, &events);
        H5::DataSet set = group.createDataSet(names[c], H5::PredType::IEEE_F64LE, space, create);
        for (hsize_t start = 0; start < events; start += chunk) {
            const hsize_t count = std::min(chunk, events - start);
            H5::DataSpace part = set.getSpace();
            part.selectHyperslab(H5S_SELECT_SET, &count, &start);
            set.write(ones.data(), H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, &count), part);
        }
    }
}

// `columns` columns of `events` events, a ramp each, chunked but stored without compression:
// the reading holds stored bytes as large as the columns themselves.
void writeUncompressedMeasurement(const std::string& path, hsize_t events, int columns)
{
    Hdf5Locker lock(hdf5Mutex());
    H5::H5File file(path, H5F_ACC_TRUNC);
    H5::Group group = file.createGroup("/events");
    const hsize_t chunk = 1 << 14;
    std::vector<double> values(events);
    for (hsize_t i = 0; i < events; ++i)
        values[i] = 0.5 * static_cast<double>(i);
    const char* names[] = {"area_um", "deform", "bright_avg", "size_x_um", "size_y_um", "aspect"};
    for (int c = 0; c < columns; ++c) {
        H5::DSetCreatPropList create;
        create.setChunk(1, &chunk);
        H5::DataSpace space(1, &events);
        group.createDataSet(names[c], H5::PredType::IEEE_F64LE, space, create)
            .write(values.data(), H5::PredType::NATIVE_DOUBLE);
    }
}

// `columns` columns of `events` events each, all 2.0, stored contiguously: the library reads
// each whole into the column it is given.
void writeContiguousMeasurement(const std::string& path, hsize_t events, int columns)
{
    Hdf5Locker lock(hdf5Mutex());
    H5::H5File file(path, H5F_ACC_TRUNC);
    H5::Group group = file.createGroup("/events");
    const std::vector<double> values(events, 2.0);
    const char* names[] = {"area_um", "deform", "bright_avg", "size_x_um", "size_y_um", "aspect"};
    for (int c = 0; c < columns; ++c) {
        H5::DataSpace space(1, &events);
        group.createDataSet(names[c], H5::PredType::IEEE_F64LE, space).write(values.data(), H5::PredType::NATIVE_DOUBLE);
    }
}

// What the window estimates caching the file takes, as a box names it.
QString neededText(const QString& path)
{
    RTDCReader reader;
    if (!reader.open(path.toStdString()))
        return QString();
    return formatBytes(cachingNeedBytes(reader.preloadCost()));
}

bool anyBoxSays(const ScriptedPrompts& prompts, const QString& text)
{
    for (const ScriptedPrompts::Call& call : prompts.calls()) {
        if (call.kind == ScriptedPrompts::Kind::Message && call.text.contains(text))
            return true;
    }
    return false;
}

// Regression: a measurement was cached whatever it needed; with too little memory the
// caching failed half way and the window ended with an exception, losing the session. Then
// the check counted the columns only: a file whose columns fitted, but not what reading them
// holds besides, passed it and ran out half way.
TEST(MainWindowShortMemoryTest, AMeasurementThatWouldNotFitIsRefusedNamingBothFigures)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    const QString small = dir.filePath("small.rtdc");
    const QString large = dir.filePath("large.rtdc");
    writeMeasurement(small.toStdString(), smallMeasurement());
    // 3 columns of 200,000 events: 4.8 MB cached, and as many stored bytes read meanwhile.
    writeUncompressedMeasurement(large.toStdString(), 200'000, 3);
    MainWindow w;
    Access::addDataset(w, small);
    ASSERT_TRUE(waitForCaching(w));
    // Room for the columns, not for the stored bytes read besides.
    setAvailableMemoryProbe([] { return std::optional<std::uint64_t>(6'000'000); });
    {
        ExpectQtWarnings logged;
        Access::addDataset(w, large);
        ASSERT_TRUE(waitForCaching(w));
        EXPECT_EQ(logged.count(), 1);
    }
    setAvailableMemoryProbe(nullptr);
    EXPECT_EQ(w.datasets().size(), 1u);
    EXPECT_EQ(QString::fromStdString(w.datasets().front()->filePath), small);
    ASSERT_NE(env.prompts->last(), nullptr);
    EXPECT_EQ(env.prompts->last()->title, QStringLiteral("Error"));
    const QString needed = neededText(large);
    EXPECT_EQ(env.prompts->last()->text,
              QStringLiteral("Failed to open: %1\nThere is not enough memory to load it: its 3 features of 200000 "
                             "events need about %2, but only 6 MB are available.")
                  .arg(large, needed));
    // With the memory there, the same file opens.
    setAvailableMemoryProbe([] { return std::optional<std::uint64_t>(100'000'000); });
    Access::addDataset(w, large);
    setAvailableMemoryProbe(nullptr);
    ASSERT_TRUE(waitForCaching(w));
    EXPECT_EQ(w.datasets().size(), 2u);
}

// Regression: an allocation failure of the caching task left the dataset marked loaded, and
// showing it read its columns on the GUI thread, failed again and ended the process.
TEST(MainWindowShortMemoryTest, MemoryThatRunsOutWhileCachingClosesThatDatasetOnly)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    const QString first = dir.filePath("first.rtdc");
    const QString second = dir.filePath("second.rtdc");
    writeMeasurement(first.toStdString(), smallMeasurement());
    writeMeasurement(second.toStdString(), tenEvents());
    MainWindow w;
    Access::addDataset(w, first);
    ASSERT_TRUE(waitForCaching(w));
    setAvailableMemoryProbe([] { return std::optional<std::uint64_t>(250'000'000); });
    const std::string failing = second.toStdString();
    setCachingHook([failing](const std::string& path, std::size_t done, std::size_t) {
        if (path == failing && done == 1)
            throw std::bad_alloc();
    });
    {
        ExpectQtWarnings logged;
        Access::addDataset(w, second);
        ASSERT_TRUE(waitForCaching(w));
        EXPECT_EQ(logged.count(), 1);
    }
    setCachingHook(nullptr);
    setAvailableMemoryProbe(nullptr);
    ASSERT_EQ(w.datasets().size(), 1u);
    EXPECT_EQ(QString::fromStdString(w.datasets().front()->filePath), first);
    EXPECT_EQ(Access::activeIndex(w), 0);
    ASSERT_NE(env.prompts->last(), nullptr);
    // Also catches a box that said only that the memory ran out, naming neither figure.
    const std::size_t columns = tenEvents().columns.size();
    EXPECT_EQ(env.prompts->last()->text,
              QStringLiteral("Failed to open: %1\nThere is not enough memory to load it: the memory ran out while "
                             "its features were read (its %2 features of 10 events need about %3; 250 MB were "
                             "available when the reading began), so it was closed again. The datasets already open "
                             "stay.")
                  .arg(second)
                  .arg(columns)
                  .arg(neededText(second)));
    // The session goes on: it can be saved.
    const QString session = dir.filePath("after.TN3");
    env.prompts->answerFiles({session});
    w.saveSession();
    EXPECT_TRUE(QFile::exists(session));
}

// Where the child of the next test writes what it saw.
const char* const childVariable = "TERVANE3_SHORT_MEMORY_CHILD";

std::uint64_t mappedBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// Runs only as the child of the next test, in a process whose address space is limited to
// what it has mapped when the window is up and some room: the file's columns take 96 MB.
TEST(MainWindowShortMemoryTest, ChildUnderAnAddressSpaceLimit)
{
    const QByteArray folder = qgetenv(childVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as the child of WindowUnderAnAddressSpaceLimitKeepsItsSession";
    // The allocator set up as the program does, before the window's threads start. With a heap
    // of their own, threads allocate inside the 64 MB of address space glibc reserves for each
    // such heap, which the limit below already counts as mapped: the caching then found room
    // beyond the limit now and then, and ran to its end.
    configureMemoryAllocator();
    const QDir dir(QString::fromLocal8Bit(folder));
    const QString large = dir.filePath("large.rtdc");
    MainWindowEnvironment env;
    // Refusals and failures are logged as warnings; what matters is what the window does.
    ExpectQtWarnings logged;
    MainWindow w;
    Access::addDataset(w, dir.filePath("small.rtdc"));
    ASSERT_TRUE(waitForCaching(w));

    RTDCReader::CachingCost cost;
    {
        RTDCReader reader;
        ASSERT_TRUE(reader.open(large.toStdString()));
        cost = reader.preloadCost();
    }
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
    // Regression: the check counted the columns alone, so a file given room for them passed it
    // and ran out of memory half way (or loaded by luck). Room for the columns and a little
    // more: refused before its caching starts, with what the caching takes (under an
    // address-space limit, the stacks of the reading threads too).
    limit.rlim_cur = mappedBytes() + cost.cachedBytes + (8u << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    const std::uint64_t needed = cachingNeedBytes(cost);
    Access::addDataset(w, large);
    ASSERT_TRUE(waitForCaching(w));
    EXPECT_EQ(w.datasets().size(), 1u);
    EXPECT_TRUE(anyBoxSays(*env.prompts, QStringLiteral("need about %1, but only").arg(formatBytes(needed))));

    // Given the room the window asks for, it loads whole.
    env.prompts->clear();
    limit.rlim_cur = mappedBytes() + needed + (16u << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    Access::addDataset(w, large);
    ASSERT_TRUE(waitForCaching(w));
    for (const ScriptedPrompts::Call& call : env.prompts->calls())
        ADD_FAILURE() << call.text.toStdString();
    ASSERT_EQ(w.datasets().size(), 2u);
    const RTDCReader& loaded = *w.datasets().back()->reader;
    for (const std::string& name : loaded.fileFeatureNames())
        EXPECT_EQ(loaded.getFeature(name).size(), 3'000'000u) << name;

    // Regression: columns the library reads whole (stored contiguously) that did not fit were
    // left out one by one, and the dataset stayed open without them, with no word but the
    // log's. Like decoded ones, they close the dataset again with a box naming both figures.
    const QString contiguous = dir.filePath("contiguous.rtdc");
    std::uint64_t contiguousNeeded = 0;
    {
        RTDCReader reader;
        ASSERT_TRUE(reader.open(contiguous.toStdString()));
        contiguousNeeded = cachingNeedBytes(reader.preloadCost());
    }
    limit.rlim_cur = mappedBytes() + (48u << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    setAvailableMemoryProbe([] { return std::optional<std::uint64_t>(std::uint64_t(1) << 40); });
    env.prompts->clear();
    Access::addDataset(w, contiguous);
    ASSERT_TRUE(waitForCaching(w));
    setAvailableMemoryProbe(nullptr);
    EXPECT_TRUE(anyBoxSays(*env.prompts, QStringLiteral("need about %1; 1099.5 GB were available").arg(formatBytes(contiguousNeeded))));
    for (const auto& dataset : w.datasets())
        EXPECT_NE(QString::fromStdString(dataset->filePath), contiguous);
    ASSERT_EQ(w.datasets().size(), 2u);

    // Told that the memory is there, the caching runs out of it: the window stays, and so do
    // the datasets opened before. (Another spelling of the path makes another dataset.)
    limit.rlim_cur = mappedBytes() + (48u << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    setAvailableMemoryProbe([] { return std::optional<std::uint64_t>(std::uint64_t(1) << 40); });
    env.prompts->clear();
    Access::addDataset(w, dir.path() + QStringLiteral("/./large.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    setAvailableMemoryProbe(nullptr);
    EXPECT_EQ(QString::fromStdString(w.datasets().front()->filePath), dir.filePath("small.rtdc"));
    // Where it ran out decides what says so: the caching (the dataset is closed again, with
    // a box naming both figures) or the plot of a dataset that was cached (the info line).
    const QString figures = QStringLiteral("need about %1; 1099.5 GB were available").arg(formatBytes(needed));
    EXPECT_TRUE(anyBoxSays(*env.prompts, figures)
                || Access::infoLabel(w)->text().contains(QStringLiteral("not enough memory")))
        << Access::infoLabel(w)->text().toStdString();
    QCoreApplication::processEvents();

    const QString session = dir.filePath("after.TN3");
    env.prompts->answerFiles({session});
    w.saveSession();
    EXPECT_TRUE(QFile::exists(session));
}

// Regression: ten measurements opened in a window limited to 3 GB of address space ended the
// process (the caching task's allocation failure, then a column read on the GUI thread that
// failed again and escaped through Qt's event loop). The real limit, in a child process.
TEST(MainWindowShortMemoryTest, WindowUnderAnAddressSpaceLimitKeepsItsSession)
{
    if (!qgetenv(childVariable).isEmpty())
        GTEST_SKIP();
    QTemporaryDir dir;
    writeMeasurement(dir.filePath("small.rtdc").toStdString(), smallMeasurement());
    writeLargeConstantMeasurement(dir.filePath("large.rtdc").toStdString(), 3'000'000, 4);
    writeContiguousMeasurement(dir.filePath("contiguous.rtdc").toStdString(), 3'000'000, 4);
    EXPECT_TRUE(passesInChildProcess("MainWindowShortMemoryTest.ChildUnderAnAddressSpaceLimit", childVariable, dir.path()));
}

} // namespace
