// Opening damaged and unusual measurements through the road the File > Open dialog takes,
// with the probe program checking each file in a process of its own: files without events,
// columns that hold no numbers, names too long for any screen, the reasons in the error box
// and the log, and damaged copies that must be opened or refused, never crash this process.
#include "DamagedOpening.h"
#include "MainWindowTestAccess.h"

#include "app/Log.h"
#include "app/MeasurementProbeRunner.h"
#include "core/Hdf5Lock.h"
#include "core/RTDCReader.h"
#include "mainwindow/CachingHook.h"
#include "plots/ImageViewer.h"
#include "plots/ScatterPlot.h"
#include "plots/StatisticsDockWidget.h"
#include "plots/TracePlot.h"
#include "support/DamagedCopy.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <qwt_plot_curve.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <random>

#include <H5Cpp.h>

#include <sys/stat.h>

#ifndef TERVANE3_PROBE_PROGRAM
#error "The test needs the probe program of the build"
#endif

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

// Every test opens its files the way the application does: probe first. The log is set up
// once for the process (in a folder of its own), so that tests can read what reached it.
class MainWindowUnusualFilesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static QTemporaryDir logDir;
        initLogging(logDir.path());
    }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setProbeProgram(QStringLiteral(TERVANE3_PROBE_PROGRAM));
    }
    void TearDown() override { setProbeProgram(QString()); }

    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    static int statisticsRows(MainWindow& w)
    {
        return w.findChild<StatisticsDockWidget*>(QStringLiteral("statisticsPanel"))->table()->topLevelItemCount();
    }

    QTemporaryDir dir;
    MainWindowEnvironment env;
};

// Six events with a 4 x 5 image each: what a dataset shows before an empty one is opened.
void writeShownMeasurement(const std::string& file)
{
    RtdcFixture f(file);
    for (const auto& [name, values] : smallMeasurement().columns)
        f.addColumn(name, values);
    f.addFrames("image", std::vector<std::uint8_t>(6 * 4 * 5, 90), 6, 4, 5);
    f.addStringAttribute("experiment:sample", "Shown first");
}

// Catches a dataset without events that stayed at "Loading: ..." and showed the previous
// dataset's points, highlighted event, image, statistics or axis titles under empty feature
// combos.
TEST_F(MainWindowUnusualFilesTest, FilesWithoutEventsShowEmptyViews)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> write;
    };
    const Case cases[] = {
        {"empty events group",
         [](const std::string& file) {
             RtdcFixture f(file);
             f.addStringAttribute("experiment:sample", "empty events group");
         }},
        {"no events group", [](const std::string& file) { writeHdf5WithoutEvents(file); }},
        {"zero-length columns",
         [](const std::string& file) {
             RtdcFixture f(file);
             f.addColumn("area_um", std::vector<double>{});
             f.addColumn("deform", std::vector<double>{});
             f.addStringAttribute("experiment:sample", "zero-length columns");
         }},
        {"image stack only",
         [](const std::string& file) {
             RtdcFixture f(file);
             f.addFrames("image", std::vector<std::uint8_t>(3 * 4 * 5, 200), 3, 4, 5);
             f.addStringAttribute("experiment:sample", "image stack only");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeShownMeasurement(path("shown.rtdc").toStdString());
        c.write(path("empty.rtdc").toStdString());
        MainWindow w;
        Access::addDataset(w, path("shown.rtdc"));
        ASSERT_TRUE(waitForCaching(w));
        ScatterPlot* plot = Access::scatterPlot(w);
        ASSERT_EQ(plot->pointCount(), 6);
        ASSERT_GE(plot->highlightedPoint(), 0);
        ASSERT_FALSE(Access::imageViewer(w)->currentImage().empty());
        ASSERT_GT(statisticsRows(w), 0);

        Access::addDataset(w, path("empty.rtdc"));
        ASSERT_TRUE(waitForCaching(w));
        ASSERT_EQ(w.datasets().size(), 2u);
        const QString name = w.datasets()[1]->displayName;
        const auto expectEmpty = [&] {
            EXPECT_EQ(Access::infoLabel(w)->text(), QStringLiteral("No events in ") + name);
            EXPECT_EQ(plot->pointCount(), 0);
            EXPECT_EQ(plot->highlightedPoint(), -1);
            EXPECT_TRUE(Access::imageViewer(w)->currentImage().empty());
            EXPECT_EQ(statisticsRows(w), 0);
            EXPECT_EQ(Access::eventTable(w)->rowCount(), 0);
            EXPECT_FALSE(Access::eventSpin(w)->isEnabled());
            EXPECT_TRUE(Access::plottedEventIndices(w).empty());
            // The titles name the features the boxes show, or nothing: never the previous
            // dataset's (the fault: "Area" and "Deformation" over an empty plot and empty boxes).
            for (const auto& [axis, box] : {std::pair<int, const char*>{QwtPlot::xBottom, "xFeatureCombo"},
                                            std::pair<int, const char*>{QwtPlot::yLeft, "yFeatureCombo"}}) {
                const std::string key = Access::combo(w, box)->currentData(Qt::UserRole).toString().toStdString();
                const QString title =
                    key.empty() ? QString() : QString::fromStdString(w.datasets()[1]->reader->featureLabel(key));
                EXPECT_EQ(plot->axisTitle(axis).text(), title) << box;
            }
        };
        expectEmpty();
        // Back and forth: the first dataset comes back whole, the empty one stays empty.
        Access::activate(w, 0);
        EXPECT_EQ(plot->pointCount(), 6);
        EXPECT_FALSE(Access::imageViewer(w)->currentImage().empty());
        Access::activate(w, 1);
        expectEmpty();
    }
}

// 400 events stored without compression: columns, an image stack and a trace, none of them
// zero, so that zeros read past the end of a cut file would show.
void writeUncompressedMeasurement(const std::string& file)
{
    constexpr hsize_t events = 400;
    RtdcFixture f(file);
    for (const auto& [name, offset] : {std::make_pair("area_um", 10.0), std::make_pair("deform", 0.01),
                                       std::make_pair("bright_avg", 100.0)}) {
        std::vector<double> values(events);
        for (hsize_t i = 0; i < events; ++i)
            values[i] = offset * (1.0 + static_cast<double>(i % 17));
        f.addColumn(name, values);
    }
    const std::vector<std::uint8_t> pixels(events * 6 * 8, 150);
    f.addDataset("/events/image", H5::PredType::NATIVE_UINT8, {events, 6, 8}, H5::PredType::NATIVE_UINT8,
                 pixels.data());
    const std::vector<std::int16_t> trace(events * 20, 700);
    f.addGroup("/events/trace");
    f.addDataset("/events/trace/fl1_median", H5::PredType::NATIVE_INT16, {events, 20}, H5::PredType::NATIVE_INT16,
                 trace.data());
}

void cutToHalf(const std::string& file)
{
    struct stat facts {};
    ASSERT_EQ(stat(file.c_str(), &facts), 0);
    ASSERT_EQ(truncate(file.c_str(), facts.st_size / 2), 0);
}

// Sets the caching hook for one test and takes it away again, also when the test fails.
struct CachingHookGuard
{
    explicit CachingHookGuard(std::function<void(const std::string&, std::size_t, std::size_t)> hook)
    {
        setCachingHook(std::move(hook));
    }
    ~CachingHookGuard() { setCachingHook(nullptr); }
};

// Catches a measurement cut short while it was being cached whose unread columns were
// plotted as zeros (mean 0, SD 0) without a word: the box, the info line and the log (once)
// name the change instead.
TEST_F(MainWindowUnusualFilesTest, AFileCutWhileCachingSaysSoInTheBoxInfoLineAndLogOnce)
{
    const std::string file = path("cut-while-caching.rtdc").toStdString();
    const QString words = QStringLiteral("cut-while-caching.rtdc changed on disk since it was opened");
    writeUncompressedMeasurement(file);
    forwardReaderMessagesToLog();
    // After open(), before the first column is read.
    CachingHookGuard hook([file](const std::string& cached, std::size_t done, std::size_t) {
        if (cached == file && done == 0)
            cutToHalf(file);
    });
    MainWindow w;
    ExpectQtWarnings warnings;
    Access::addDataset(w, path("cut-while-caching.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    setReaderMessageSink(nullptr);
    EXPECT_EQ(Access::scatterPlot(w)->pointCount(), 0);
    ASSERT_NE(env.prompts->last(), nullptr);
    EXPECT_EQ(env.prompts->last()->title, QStringLiteral("Error"));
    // The features and the file, with the one reason they share said once.
    const QString box = env.prompts->last()->text;
    EXPECT_TRUE(box.startsWith(QStringLiteral("Failed to read feature data: "))) << box.toStdString();
    EXPECT_TRUE(box.endsWith(QStringLiteral(" of %1.\n%2").arg(path("cut-while-caching.rtdc"), words))) << box.toStdString();
    EXPECT_EQ(box.count(words), 1) << box.toStdString();
    EXPECT_TRUE(Access::infoLabel(w)->text().contains(words)) << Access::infoLabel(w)->text().toStdString();
    // The reader says it once per file, however many columns the change cost.
    const QString log = recentLogText();
    EXPECT_EQ(log.count(QStringLiteral("no values are read from it any more")), 1) << log.toStdString();
}

// Catches an event of a file cut short after it was cached that showed a black image and a
// flat trace as its data: the viewer says why there is no image, no trace is drawn, the
// points cached before stay, and the info line and the log (once) name the change.
TEST_F(MainWindowUnusualFilesTest, AnEventOfAFileCutAfterCachingShowsNoImageOrTraceAndSaysWhy)
{
    const std::string file = path("cut-after-caching.rtdc").toStdString();
    const QString words = QStringLiteral("cut-after-caching.rtdc changed on disk since it was opened");
    writeUncompressedMeasurement(file);
    forwardReaderMessagesToLog();
    MainWindow w;
    ExpectQtWarnings warnings;
    Access::addDataset(w, path("cut-after-caching.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    ASSERT_EQ(Access::scatterPlot(w)->pointCount(), 400);
    const auto drawnCurves = [&w] {
        const std::vector<QwtPlotCurve*>& curves = Access::tracePlot(w)->curveList();
        return std::count_if(curves.begin(), curves.end(), [](const QwtPlotCurve* c) { return c->isVisible(); });
    };
    Access::displayEvent(w, 399);
    ASSERT_FALSE(Access::imageViewer(w)->currentImage().empty());
    ASSERT_EQ(drawnCurves(), 1);

    cutToHalf(file);
    for (const int event : {399, 398, 0}) {
        SCOPED_TRACE(event);
        Access::displayEvent(w, event);
        EXPECT_TRUE(Access::imageViewer(w)->currentImage().empty());
        EXPECT_EQ(Access::imageViewer(w)->caption(), QStringLiteral("No Image: ") + words);
        EXPECT_EQ(drawnCurves(), 0);
        EXPECT_EQ(Access::scatterPlot(w)->pointCount(), 400);
        EXPECT_TRUE(Access::infoLabel(w)->text().contains(words)) << Access::infoLabel(w)->text().toStdString();
    }
    setReaderMessageSink(nullptr);
    const QString log = recentLogText();
    EXPECT_EQ(log.count(words), 1) << log.toStdString();
}

// Catches columns of strings and of unusual integer sizes that read as zeros and were
// plotted and summarised as data the file does not hold.
TEST_F(MainWindowUnusualFilesTest, UnconvertibleColumnsAreNotANumberAndLoggedOnce)
{
    {
        RtdcFixture f(path("types.rtdc").toStdString());
        for (const auto& [name, values] : smallMeasurement().columns)
            f.addColumn(name, values);
        f.addStringColumn("userdef_text", {"a", "b", "c", "d", "e", "f"});
        H5::IntType int24(H5::PredType::STD_I32LE);
        int24.setPrecision(24);
        int24.setSize(3);
        f.addColumnAs("userdef_int24", int24, {1, 2, 3, 4, 5, 6});
    }
    forwardReaderMessagesToLog();
    MainWindow w;
    ExpectQtWarnings warnings;
    Access::addDataset(w, path("types.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    for (const char* key : {"userdef_text", "userdef_int24"}) {
        SCOPED_TRACE(key);
        const std::vector<double>& column = w.datasets()[0]->reader->getFeature(key);
        ASSERT_EQ(column.size(), 6u);
        EXPECT_TRUE(std::all_of(column.begin(), column.end(), [](double v) { return std::isnan(v); }));
        // Plotted against deformation: no point, nothing summarised.
        ASSERT_TRUE(Access::selectKey(Access::combo(w, "xFeatureCombo"), QString::fromLatin1(key)));
        EXPECT_EQ(Access::scatterPlot(w)->pointCount(), 0);
        EXPECT_TRUE(Access::scatterPlot(w)->plottedX().empty());
        EXPECT_TRUE(Access::plotXValues(w).empty());
        EXPECT_EQ(statisticsRows(w), 0);
        // No rule: every event passes, none has a value to plot.
        EXPECT_EQ(Access::infoLabel(w)->text(),
                  QStringLiteral("Loaded: types.rtdc (0/6 events shown (100.0% pass filter), 6 without a value on "
                                 "these axes)"));
    }
    setReaderMessageSink(nullptr);
    // Each feature named with its stored type, once, however often it is used.
    const QString log = recentLogText();
    EXPECT_EQ(log.count(QStringLiteral("feature 'userdef_text' is stored as text (strings)")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("feature 'userdef_int24' is stored as 3-byte integers")), 1) << log.toStdString();
}

// Adds soft links (target, link) to a measurement written before.
void addSoftLinks(const QString& file, const std::vector<std::pair<std::string, std::string>>& links)
{
    Hdf5Locker lock(hdf5Mutex());
    const hid_t h5 = H5Fopen(file.toUtf8().constData(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(h5, 0);
    for (const auto& [target, link] : links)
        EXPECT_GE(H5Lcreate_soft(target.c_str(), h5, link.c_str(), H5P_DEFAULT, H5P_DEFAULT), 0);
    H5Fclose(h5);
}

// Also catches a named pipe refused as "the HDF5 library hang" after the probe's 5 s, a loop
// of symbolic links refused as a missing file, soft links of /events in a loop or into
// another file that were dropped without a word, and a second damaged part only counted.
TEST_F(MainWindowUnusualFilesTest, OpenErrorsSayWhyAndLeaveTheOpenDatasetsAlone)
{
    writeMeasurement(path("good.rtdc").toStdString(), smallMeasurement());
    writeMeasurement(path("other.rtdc").toStdString(), smallMeasurement());
    writeNonHdf5File(path("text.rtdc").toStdString());
    QFile(path("empty.rtdc")).open(QIODevice::WriteOnly);
    QDir().mkpath(path("folder.rtdc"));
    ASSERT_EQ(mkfifo(path("pipe.rtdc").toUtf8().constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(path("loop-b.rtdc"), path("loop-a.rtdc")));
    ASSERT_TRUE(QFile::link(path("loop-a.rtdc"), path("loop-b.rtdc")));
    writeMeasurement(path("soft-loop.rtdc").toStdString(), smallMeasurement());
    addSoftLinks(path("soft-loop.rtdc"), {{"/events/fl1_max", "/events/fl1_max"}});
    writeMeasurement(path("soft-loops.rtdc").toStdString(), smallMeasurement());
    addSoftLinks(path("soft-loops.rtdc"), {{"/events/fl1_max", "/events/fl1_max"}, {"/events/loop", "/events/loop"}});
    writeMeasurement(path("soft-external.rtdc").toStdString(), smallMeasurement());
    {
        Hdf5Locker lock(hdf5Mutex());
        const hid_t h5 = H5Fopen(path("soft-external.rtdc").toUtf8().constData(), H5F_ACC_RDWR, H5P_DEFAULT);
        ASSERT_GE(h5, 0);
        EXPECT_GE(H5Lcreate_external(path("other.rtdc").toUtf8().constData(), "/events", h5, "/elsewhere",
                                     H5P_DEFAULT, H5P_DEFAULT),
                  0);
        H5Fclose(h5);
    }
    addSoftLinks(path("soft-external.rtdc"), {{"/elsewhere/deform", "/events/fl1_max"}});
    {
        const std::vector<char> bytes = readFileBytes(path("good.rtdc").toStdString());
        std::vector<char> half(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
        writeFileBytes(path("truncated.rtdc").toStdString(), half);
        // The signature stays, the superblock behind it is garbage.
        std::vector<char> header = bytes;
        std::fill(header.begin() + 8, header.begin() + 64, '\x5a');
        writeFileBytes(path("header.rtdc").toStdString(), header);
    }
    struct Case
    {
        const char* file;
        QString reason;
        // A member of the file the log names besides the file (empty: none).
        QString entry;
    };
    const Case cases[] = {
        {"missing.rtdc", QStringLiteral("The file does not exist."), {}},
        {"folder.rtdc", QStringLiteral("It is a folder, not a measurement file."), {}},
        {"pipe.rtdc", QStringLiteral("It is a named pipe (FIFO), not a measurement file."), {}},
        {"loop-a.rtdc", QStringLiteral("Its path leads through symbolic links in a loop, so there is no file to open."), {}},
        {"empty.rtdc", QStringLiteral("The file is empty (0 bytes)."), {}},
        {"text.rtdc", QStringLiteral("It is not an HDF5 file, so it cannot be an RT-DC measurement."), {}},
        {"truncated.rtdc", QStringLiteral("The file is truncated: it ends before the size its header records (an "
                                          "incomplete copy or download)."),
         {}},
        {"header.rtdc", QStringLiteral("The file is damaged: its HDF5 header cannot be read."), {}},
        {"soft-loop.rtdc",
         QStringLiteral("The entry '/events/fl1_max' is not read: it is a soft link to '/events/fl1_max', which leads "
                        "in a loop."),
         QStringLiteral("'/events/fl1_max'")},
        // Two damaged parts: the box names both (it counted the second one only).
        {"soft-loops.rtdc",
         QStringLiteral("The entry '/events/fl1_max' is not read: it is a soft link to '/events/fl1_max', which leads "
                        "in a loop. The entry '/events/loop' is not read: it is a soft link to '/events/loop', which "
                        "leads in a loop."),
         QStringLiteral("'/events/loop'")},
    };
    MainWindow w;
    Access::addDataset(w, path("good.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    Access::addDataset(w, path("other.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    const int active = Access::activeIndex(w);
    const std::vector<int> plotted = Access::plottedEventIndices(w);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ExpectQtWarnings warnings;
        Access::addDataset(w, path(c.file));
        ASSERT_NE(env.prompts->last(), nullptr);
        EXPECT_EQ(env.prompts->last()->title, QStringLiteral("Error"));
        EXPECT_EQ(env.prompts->last()->text, QStringLiteral("Failed to open: ") + path(c.file) + QLatin1Char('\n') + c.reason);
        const QString logged = QStringLiteral("Failed to open %1: %2").arg(path(c.file), c.reason);
        EXPECT_EQ(warnings.lastMessage(), logged.toStdString());
        if (!c.entry.isEmpty()) {
            const QString named = QStringLiteral("%1: %2 is not read: ").arg(path(c.file), c.entry);
            EXPECT_TRUE(recentLogText().contains(named)) << named.toStdString();
        }
        // The session is as it was.
        EXPECT_EQ(w.datasets().size(), 2u);
        EXPECT_EQ(Access::activeIndex(w), active);
        EXPECT_EQ(Access::plottedEventIndices(w), plotted);
        EXPECT_EQ(Access::scatterPlot(w)->pointCount(), 6);
    }
    EXPECT_EQ(env.prompts->countTitled(QStringLiteral("Error")), static_cast<int>(std::size(cases)));

    // A soft link through a link into another file is data kept elsewhere, as a direct link
    // into one: the file opens without that feature, and the log names it.
    {
        ExpectQtWarnings warnings;
        forwardReaderMessagesToLog();
        Access::addDataset(w, path("soft-external.rtdc"));
        const bool cached = waitForCaching(w);
        setReaderMessageSink(nullptr);
        ASSERT_TRUE(cached);
    }
    EXPECT_EQ(w.datasets().size(), 3u);
    EXPECT_FALSE(w.datasets().back()->reader->hasFeature("fl1_max"));
    const QString named = QStringLiteral("%1: '/events/fl1_max' is not read: it is a soft link to '/elsewhere/deform', "
                                         "which leads into another file")
                              .arg(path("soft-external.rtdc"));
    EXPECT_TRUE(recentLogText().contains(named)) << recentLogText().toStdString();
    EXPECT_EQ(env.prompts->countTitled(QStringLiteral("Error")), static_cast<int>(std::size(cases)));
}

// Regression: a feature whose entry in /events is not a dataset (header damage made it a named
// datatype, or a group) disappeared without a word: the file opened with one feature fewer
// than it lists. The groups of traces and contours stay quiet by design.
TEST_F(MainWindowUnusualFilesTest, EntriesOfEventsThatAreNoDatasetAreNamedOnOpening)
{
    writeMeasurement(path("passed-over.rtdc").toStdString(), smallMeasurement());
    {
        Hdf5Locker lock(hdf5Mutex());
        const hid_t h5 = H5Fopen(path("passed-over.rtdc").toUtf8().constData(), H5F_ACC_RDWR, H5P_DEFAULT);
        ASSERT_GE(h5, 0);
        const hid_t type = H5Tcopy(H5T_IEEE_F64LE);
        EXPECT_GE(H5Tcommit2(h5, "/events/fl1_max", type, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), 0);
        H5Tclose(type);
        for (const char* group : {"/events/volume", "/events/contour"})
            H5Gclose(H5Gcreate2(h5, group, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        H5Fclose(h5);
    }
    MainWindow w;
    {
        ExpectQtWarnings warnings;
        forwardReaderMessagesToLog();
        Access::addDataset(w, path("passed-over.rtdc"));
        const bool cached = waitForCaching(w);
        setReaderMessageSink(nullptr);
        ASSERT_TRUE(cached);
    }
    ASSERT_EQ(w.datasets().size(), 1u);
    EXPECT_EQ(w.datasets().front()->reader->fileFeatureNames().size(), 3u);
    const QString log = recentLogText();
    for (const QString& note : {QStringLiteral("'/events/fl1_max' is not read: it is a named datatype, not a dataset"),
                                QStringLiteral("'/events/volume' is not read: it is a group, not a dataset")}) {
        EXPECT_TRUE(log.contains(QStringLiteral("%1: %2").arg(path("passed-over.rtdc"), note))) << note.toStdString();
        EXPECT_TRUE(Access::statusText(w).contains(QStringLiteral("passed-over.rtdc: %1.").arg(note)))
            << Access::statusText(w).toStdString();
    }
    EXPECT_FALSE(Access::statusText(w).contains(QStringLiteral("contour")));
}

// Where the probe cannot run, files open as before and the log says they were not checked.
TEST_F(MainWindowUnusualFilesTest, WithoutTheProbeProgramFilesOpenUnchecked)
{
    setProbeProgram(path("no-such-probe"));
    writeMeasurement(path("good.rtdc").toStdString(), smallMeasurement());
    MainWindow w;
    Access::addDataset(w, path("good.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    EXPECT_EQ(w.datasets().size(), 1u);
    const QString log = recentLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Probe of %1: not run (the probe program %2 was not found); the file is "
                                            "opened unchecked")
                                 .arg(path("good.rtdc"), path("no-such-probe"))))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Opened %1: 6 events, 3 features").arg(path("good.rtdc"))));
    // Said where the user looks, not only in the log.
    EXPECT_EQ(Access::statusText(w), QStringLiteral("good.rtdc is opened without the check for damage: the probe "
                                                    "program %1 was not found.")
                                         .arg(path("no-such-probe")));
}

// A stand-in probe program with the given shell body (in the test's folder).
QString writeProbeScript(const QString& file, const QByteArray& body)
{
    QFile script(file);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n");
    script.write(body);
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return file;
}

// The progress window of a file's check while it is shown; null otherwise.
QProgressDialog* shownCheckProgress(MainWindow& w)
{
    auto* progress = w.findChild<QProgressDialog*>(QStringLiteral("fileCheckProgress"));
    return progress && progress->isVisible() ? progress : nullptr;
}

// Regression: the window gave a probe 5 s to begin and then opened the file unchecked (a
// damaged file, or one that crashes the library, on a busy machine), and blocked meanwhile.
// A probe that begins 6 s late now gives the refusal of a quiet machine, the window runs its
// timers while it waits, and the wait shows its progress window.
TEST_F(MainWindowUnusualFilesTest, ALateProbeIsWaitedForWhileTheWindowRuns)
{
    writeCompleteFixture(path("complete.rtdc").toStdString());
    ASSERT_TRUE(copyWithDamagedFrames(path("complete.rtdc").toStdString(), path("damaged.rtdc").toStdString(),
                                      {{"image", 0}}));
    const ProbeVerdict quiet = probeMeasurementFile(path("damaged.rtdc"));
    ASSERT_EQ(quiet.outcome, ProbeVerdict::Outcome::Refused);
    setProbeProgram(writeProbeScript(path("late-probe"), "sleep 6\nexec '" + QFile::encodeName(QStringLiteral(TERVANE3_PROBE_PROGRAM))
                                                             + "' \"$@\"\n"));
    MainWindow w;
    w.show();
    int timerTurns = 0;
    QString progressLabel;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &w, [&] {
        ++timerTurns;
        if (QProgressDialog* progress = shownCheckProgress(w))
            progressLabel = progress->labelText();
    });
    watch.start(50);
    ExpectQtWarnings warnings;
    Access::addDataset(w, path("damaged.rtdc"));
    watch.stop();
    EXPECT_GT(timerTurns, 0);
    EXPECT_EQ(progressLabel, QStringLiteral("Checking damaged.rtdc..."));
    EXPECT_EQ(shownCheckProgress(w), nullptr);
    EXPECT_TRUE(w.datasets().empty());
    ASSERT_NE(env.prompts->last(), nullptr);
    EXPECT_EQ(env.prompts->last()->title, QStringLiteral("Error"));
    EXPECT_EQ(env.prompts->last()->text,
              QStringLiteral("Failed to open: ") + path("damaged.rtdc") + QLatin1Char('\n') + quiet.reason);
}

// Catches a check that could only end by itself: a probe that waits (here for ever, without
// using a processor) is given up by a click on the progress window's Cancel; nothing is
// opened, no box comes, and the status line and the log say that the opening was cancelled.
TEST_F(MainWindowUnusualFilesTest, AWaitingCheckCanBeCancelled)
{
    writeMeasurement(path("good.rtdc").toStdString(), smallMeasurement());
    setProbeProgram(writeProbeScript(path("waiting-probe"), "exec sleep 600\n"));
    MainWindow w;
    w.show();
    bool clicked = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, &w, [&] {
        QProgressDialog* progress = shownCheckProgress(w);
        if (clicked || !progress || !progress->windowHandle())
            return;
        auto* button = progress->findChild<QPushButton*>();
        ASSERT_NE(button, nullptr);
        ASSERT_EQ(button->text(), QStringLiteral("Cancel"));
        clicked = true;
        // Through the window system's road, as the user's click comes.
        QTest::mouseClick(progress->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          button->mapTo(progress, button->rect().center()));
    });
    user.start(50);
    Access::addDataset(w, path("good.rtdc"));
    user.stop();
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(w.datasets().empty());
    EXPECT_EQ(env.prompts->countTitled(QStringLiteral("Error")), 0);
    EXPECT_EQ(Access::statusText(w), QStringLiteral("Opening good.rtdc was cancelled."));
    EXPECT_TRUE(recentLogText().contains(QStringLiteral("Opening %1 was cancelled").arg(path("good.rtdc"))));
    // The file opens as usual once the probe does its work.
    setProbeProgram(QStringLiteral(TERVANE3_PROBE_PROGRAM));
    Access::addDataset(w, path("good.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    EXPECT_EQ(w.datasets().size(), 1u);
}

// Regression: the verdict was logged only after the window had opened the file, so a file
// that took the process down left no line naming it. The probe's verdict now precedes
// everything the window's own reader does with the file (here its failed open).
TEST_F(MainWindowUnusualFilesTest, TheVerdictIsLoggedBeforeTheWindowOpensTheFile)
{
    writeNonHdf5File(path("text.rtdc").toStdString());
    // A probe that finds every file usable: the window's reader then meets the file itself.
    setProbeProgram(writeProbeScript(path("lenient-probe"), "cat >/dev/null\nprintf 'events 6\\nfeatures 3\\nusable\\n'\n"));
    MainWindow w;
    ExpectQtWarnings warnings;
    forwardReaderMessagesToLog();
    const int before = recentLogText().size();
    Access::addDataset(w, path("text.rtdc"));
    setReaderMessageSink(nullptr);
    const QString log = recentLogText().mid(before);
    const int verdict = log.indexOf(QStringLiteral("Probe of %1: usable").arg(path("text.rtdc")));
    const int opening = log.indexOf(QStringLiteral("Error opening file: "));
    ASSERT_GE(verdict, 0) << log.toStdString();
    ASSERT_GE(opening, 0) << log.toStdString();
    EXPECT_LT(verdict, opening) << log.toStdString();
}

// A small deterministic share of the damaged-file trial (bench/damaged_open_trial.cpp):
// copies of a complete measurement damaged mostly in the first 16 KiB (where the HDF5
// library's own faults sit) are opened through the dialog's road. Each must open or be
// refused with a reason; this process must survive all of them, and the dataset opened
// before them must not change.
TEST_F(MainWindowUnusualFilesTest, DamagedCopiesOpenOrAreRefusedWithAReason)
{
    using Outcome = DamagedCopyResult::Outcome;
    writeCompleteFixture(path("complete.rtdc").toStdString());
    const std::vector<char> bytes = readFileBytes(path("complete.rtdc").toStdString());
    MainWindow w;
    Access::addDataset(w, path("complete.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    const DatasetEntry& first = *w.datasets()[0];
    const MeasurementContent intact = readContent(*first.reader, first.metadata);
    ASSERT_GT(intact.events, 0u);
    ASSERT_FALSE(intact.images.empty());
    ASSERT_FALSE(intact.traces.empty());

    ExpectQtWarnings warnings;
    const auto messageCount = [&warnings] { return warnings.count(); };
    // An undamaged copy shows the same, with the fixture's own warnings (its text column).
    writeFileBytes(path("same.rtdc").toStdString(), bytes);
    const DamagedCopyResult same = openDamagedCopy(w, *env.prompts, path("same.rtdc"), intact, messageCount, 0, true);
    ASSERT_EQ(same.outcome, Outcome::Intact) << same.detail.toStdString();

    std::mt19937 rng(3);
    std::map<Outcome, int> counts;
    int crashes = 0;
    for (int copy = 0; copy < 40; ++copy) {
        SCOPED_TRACE(copy);
        const QString file = dir.filePath(QStringLiteral("copy%1.rtdc").arg(copy));
        writeFileBytes(file.toStdString(), damagedCopy(bytes, rng, copy % 4 == 3 ? bytes.size() : 16384));
        const DamagedCopyResult result =
            openDamagedCopy(w, *env.prompts, file, intact, messageCount, same.messages, true);
        ++counts[result.outcome];
        EXPECT_NE(result.outcome, Outcome::RefusedWithoutReason) << result.boxes.join(QLatin1Char('|')).toStdString();
        if (result.outcome == Outcome::Refused) {
            crashes += result.detail.contains(QStringLiteral("crashed the HDF5 library")) ? 1 : 0;
        } else {
            // Damaged column data shows when the plot reads it (the probe reads no columns).
            for (const QString& box : result.boxes)
                EXPECT_TRUE(box.startsWith(QStringLiteral("Failed to read feature data: "))) << box.toStdString();
        }
        ASSERT_EQ(w.datasets().size(), 1u);
    }
    std::printf("damaged copies: %d intact, %d changed with a message, %d changed without, %d refused "
                "(%d crashed the library in the probe)\n",
                counts[Outcome::Intact], counts[Outcome::ChangedWithMessage], counts[Outcome::ChangedWithoutMessage],
                counts[Outcome::Refused], crashes);
    EXPECT_GT(counts[Outcome::Intact] + counts[Outcome::ChangedWithMessage] + counts[Outcome::ChangedWithoutMessage], 0);
    EXPECT_GT(counts[Outcome::Refused], 0);
    EXPECT_EQ(firstDifference(readContent(*first.reader, first.metadata), intact), "");

    // The library's crashes on damaged files no longer come at will (the reader checks what
    // used to set them off), so a probe that crashes stands in for them: the copy is refused
    // with the reason and this process goes on with its dataset.
    const QString crashingProbe = path("crashing-probe");
    {
        QFile script(crashingProbe);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nkill -SEGV $$\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    setProbeProgram(crashingProbe);
    const DamagedCopyResult crashed =
        openDamagedCopy(w, *env.prompts, path("same.rtdc"), intact, messageCount, same.messages, true);
    EXPECT_EQ(crashed.outcome, Outcome::Refused);
    EXPECT_EQ(crashed.detail, QStringLiteral("The file is damaged: reading its structure crashed the HDF5 library."));
    ASSERT_EQ(w.datasets().size(), 1u);
    EXPECT_EQ(firstDifference(readContent(*first.reader, first.metadata), intact), "");
}

// Catches a probe stopped at its memory limit that was refused as a crash of the library, and
// a crash that did not say where: the box and the log give the probe's own words, naming the
// limit and the part, and the datasets open stay as they are.
TEST_F(MainWindowUnusualFilesTest, AProbeStoppedOnAPartSaysWhatStoppedItAndWhere)
{
    struct Case
    {
        const char* name;
        const char* body;
        QString reason;
    };
    const Case cases[] = {
        {"memory", "printf \"part the metadata\\npart the trace 'fl1_median'\\nlimit memory 3221225472\\n\"\nexit 1\n",
         QStringLiteral("Checking the file needed more than its memory limit of 3.2 GB: it was stopped while reading the "
                        "trace 'fl1_median'.")},
        {"crash", "printf 'part the mask stack\\n'\nkill -SEGV $$\n",
         QStringLiteral("The file is damaged: reading the mask stack crashed the HDF5 library.")},
    };
    writeMeasurement(path("good.rtdc").toStdString(), smallMeasurement());
    writeMeasurement(path("checked.rtdc").toStdString(), smallMeasurement());
    MainWindow w;
    Access::addDataset(w, path("good.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString probe = path(c.name);
        {
            QFile script(probe);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\n");
            script.write(c.body);
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        setProbeProgram(probe);
        ExpectQtWarnings warnings;
        Access::addDataset(w, path("checked.rtdc"));
        ASSERT_NE(env.prompts->last(), nullptr);
        EXPECT_EQ(env.prompts->last()->title, QStringLiteral("Error"));
        EXPECT_EQ(env.prompts->last()->text,
                  QStringLiteral("Failed to open: ") + path("checked.rtdc") + QLatin1Char('\n') + c.reason);
        EXPECT_EQ(warnings.lastMessage(),
                  QStringLiteral("Failed to open %1: %2").arg(path("checked.rtdc"), c.reason).toStdString());
        const QString probeLine = QStringLiteral("Probe of %1: refused after ").arg(path("checked.rtdc"));
        const QString log = recentLogText();
        EXPECT_TRUE(log.contains(probeLine) && log.contains(QStringLiteral(" ms: ") + c.reason)) << log.toStdString();
        EXPECT_EQ(w.datasets().size(), 1u);
    }
}

// Regression: a check ended from outside (here by the probe itself, as a user's kill or the
// system's out-of-memory killer ends it) gave "Failed to open ...: The file is damaged:
// reading its structure crashed the HDF5 library." One such end is followed by a second
// check, whose verdict counts (the sound file opens, the log says why it was checked twice);
// a second end keeps the file closed with a box and a log line that say what happened.
TEST_F(MainWindowUnusualFilesTest, ACheckEndedFromOutsideIsNoVerdictOnTheFile)
{
    writeMeasurement(path("good.rtdc").toStdString(), smallMeasurement());
    const QByteArray real = QFile::encodeName(QStringLiteral(TERVANE3_PROBE_PROGRAM));
    const QByteArray marker = QFile::encodeName(path("ended-once"));
    MainWindow w;
    setProbeProgram(writeProbeScript(path("ended-twice-probe"), "kill -KILL $$\n"));
    {
        ExpectQtWarnings warnings;
        Access::addDataset(w, path("good.rtdc"));
        const QString reason = QStringLiteral(
            "The check of good.rtdc was ended from outside twice (SIGKILL both times); the file was not opened. The "
            "system itself sends SIGKILL when its memory runs out. Nothing is known of damage: open the file again to "
            "check it once more.");
        EXPECT_TRUE(w.datasets().empty());
        ASSERT_NE(env.prompts->last(), nullptr);
        EXPECT_EQ(env.prompts->last()->title, QStringLiteral("Error"));
        EXPECT_EQ(env.prompts->last()->text,
                  QStringLiteral("Failed to open: ") + path("good.rtdc") + QLatin1Char('\n') + reason);
        EXPECT_EQ(warnings.lastMessage(),
                  QStringLiteral("Failed to open %1: %2").arg(path("good.rtdc"), reason).toStdString());
        const QString log = recentLogText();
        EXPECT_TRUE(log.contains(QStringLiteral("Probe of %1: ended from outside after ").arg(path("good.rtdc"))))
            << log.toStdString();
    }
    setProbeProgram(writeProbeScript(path("ended-once-probe"), "if [ -e '" + marker + "' ]; then exec '" + real
                                                                   + "' \"$@\"; fi\n: > '" + marker
                                                                   + "'\nkill -TERM $$\n"));
    const int boxes = env.prompts->countTitled(QStringLiteral("Error"));
    Access::addDataset(w, path("good.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    EXPECT_EQ(w.datasets().size(), 1u);
    EXPECT_EQ(env.prompts->countTitled(QStringLiteral("Error")), boxes);
    const QString log = recentLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Probe of %1: usable (6 events, ").arg(path("good.rtdc")))
                && log.contains(QStringLiteral(" (checked once more: the first check was ended from outside by "
                                               "SIGTERM)")))
        << log.toStdString();
}

// The window's size limits once three turns of the event loop in a row agree on them.
QSize settledMinimumSizeHint(QWidget& w)
{
    QSize hint = w.minimumSizeHint();
    int agreeing = 0;
    for (int turn = 0; turn < 100 && agreeing < 3; ++turn) {
        QApplication::processEvents();
        const QSize next = w.minimumSizeHint();
        agreeing = next == hint ? agreeing + 1 : 0;
        hint = next;
    }
    return hint;
}

TEST_F(MainWindowUnusualFilesTest, LongNamesNeverWidenTheWindow)
{
    Measurement m = smallMeasurement();
    m.attributes["experiment:sample"] = std::string(10000, 'S');
    m.attributes["setup:medium"] = std::string(5000, 'M');
    m.columns[std::string(3000, 'f')] = {1, 2, 3, 4, 5, 6};
    writeMeasurement(path("long.rtdc").toStdString(), m);
    writeMeasurement(path("short.rtdc").toStdString(), smallMeasurement());

    // Two files with short names first (a second dataset brings the all-datasets buttons,
    // differing plot settings the bold "Apply Plot Settings" button): what the long names
    // add is measured alone.
    writeMeasurement(path("short2.rtdc").toStdString(), smallMeasurement());
    MainWindow w;
    w.show();
    for (const char* name : {"short.rtdc", "short2.rtdc"}) {
        Access::addDataset(w, path(name));
        ASSERT_TRUE(waitForCaching(w));
    }
    ASSERT_TRUE(Access::selectKey(Access::combo(w, "colorFeatureCombo"), QStringLiteral("__density_kde__")));
    // The window's limits once its layouts have settled: on a busy machine the last change of
    // the plot settings reached the window's limits a turn of the event loop later.
    const QSize minimumBefore = settledMinimumSizeHint(w);
    const QSize sizeBefore = w.size();
    std::map<QWidget*, int> before;
    for (QWidget* child : w.findChildren<QWidget*>())
        before[child] = child->minimumSizeHint().width();
    Access::addDataset(w, path("long.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    const QString longKey = QString(3000, QLatin1Char('f'));
    for (const char* name : {"xFeatureCombo", "yFeatureCombo", "colorFeatureCombo"})
        ASSERT_TRUE(Access::selectKey(Access::combo(w, name), longKey));
    Access::metadataDock(w)->show();
    const QSize minimumAfter = settledMinimumSizeHint(w);
    for (QWidget* child : w.findChildren<QWidget*>()) {
        if (child->isVisible() && child->minimumSizeHint().width() > std::max(before[child], 300))
            ADD_FAILURE() << child->metaObject()->className() << " " << child->objectName().toStdString()
                          << " asks for " << child->minimumSizeHint().width() << " px";
    }
    EXPECT_LE(minimumAfter.width(), minimumBefore.width());
    EXPECT_LE(minimumAfter.height(), minimumBefore.height());
    EXPECT_LE(w.width(), sizeBefore.width());
    EXPECT_LE(w.height(), sizeBefore.height());
    // The name is there in full, for the tooltip.
    EXPECT_TRUE(Access::infoLabel(w)->text().contains(QString(10000, QLatin1Char('S'))));
}

} // namespace
