// Background caching and activation: one dataset cached at a time with files waiting in
// order, their count, names and column progress, each file shown once cached, a queue that
// goes on past files that fail or are open already, the completion of a session load, what a
// loading dataset shows, a dataset whose plotted columns cannot be read, and the panels of a
// loaded one.
#include "MainWindowTestAccess.h"

#include "core/FilterRule.h"
#include "core/RTDCReader.h"
#include "mainwindow/CachingHook.h"
#include "mainwindow/DatasetListWidget.h"
#include "mainwindow/OpeningAhead.h"
#include "plots/ScatterPlot.h"
#include "filters/FilterDockWidget.h"
#include "filters/RuleRowWidget.h"
#include "plots/StatisticsDockWidget.h"
#include "support/DamagedCopy.h"
#include "support/FilterRules.h"
#include "support/JsonFiles.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

// Holds every caching task after its first column until the test releases that file, so the
// window can be looked at while a known file is being cached. A task the window asks to stop
// is let go. Made before the window, so that the window (which waits for its task) goes
// first; release what is held before that.
class HeldCaching
{
public:
    HeldCaching()
    {
        setCachingHook([this](const std::string& path, std::size_t done, std::size_t) {
            std::unique_lock<std::mutex> lock(mutex);
            if (done == 0 && running != path) {
                running = path;
                started.push_back(path);
            }
            if (done != 1)
                return;
            held = path;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return everything || released.count(path) > 0; });
            held.clear();
        });
        setCachingStopHook([this] {
            std::lock_guard<std::mutex> lock(mutex);
            released.insert(running);
            changed.notify_all();
        });
    }
    ~HeldCaching()
    {
        releaseAll();
        setCachingHook(nullptr);
        setCachingStopHook(nullptr);
    }
    // The files whose caching began, in order.
    QStringList startedFiles()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList files;
        for (const std::string& path : started)
            files << QString::fromStdString(path);
        return files;
    }
    HeldCaching(const HeldCaching&) = delete;
    HeldCaching& operator=(const HeldCaching&) = delete;

    // True once the task of the file waits in the hook (the event loop runs meanwhile).
    bool waitHeld(const QString& path)
    {
        return waitUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return held == path.toStdString();
        });
    }
    void release(const QString& path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        released.insert(path.toStdString());
        changed.notify_all();
    }
    void releaseAll()
    {
        std::lock_guard<std::mutex> lock(mutex);
        everything = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::string running;
    std::vector<std::string> started;
    std::string held;
    std::set<std::string> released;
    bool everything = false;
};

struct Step
{
    size_t datasets;
    int active;
    int caching;
};

TEST(MainWindowCachingTest, FilesOpenedWhileCachingWaitAndFollowInOrder)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    QStringList paths;
    for (const char* name : {"a-first.rtdc", "b-second.rtdc", "c-third.rtdc", "d-fourth.rtdc"}) {
        paths << dir.filePath(name);
        writeMeasurement(paths.back().toStdString(), smallMeasurement());
    }
    MainWindow w;
    // After each caching task: how many datasets exist, which is active, which is cached.
    std::vector<Step> steps;
    QObject::connect(Access::preloadWatcher(w), &QFutureWatcher<void>::finished, &w, [&] {
        steps.push_back({w.datasets().size(), Access::activeIndex(w), Access::preloadIndex(w)});
    });

    Access::addDataset(w, paths[0]);
    ASSERT_TRUE(Access::preloadBusy(w));
    // Chosen in one dialog while the first is cached.
    env.prompts->answerFiles({paths[3], paths[1], paths[2]});
    w.openFile();
    EXPECT_EQ(w.datasets().size(), 1u);
    EXPECT_EQ(Access::pendingPaths(w), 3u);

    ASSERT_TRUE(waitForCaching(w));
    ASSERT_EQ(w.datasets().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(QString::fromStdString(w.datasets()[i]->filePath), paths[i]);
        EXPECT_TRUE(w.datasets()[i]->featuresLoaded);
    }
    // Each file was added only when the previous caching had ended and was the one cached
    // next; the one just cached was shown meanwhile (it became active when its caching ended).
    ASSERT_EQ(steps.size(), 4u);
    for (size_t k = 0; k + 1 < steps.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(steps[k].datasets, k + 2);
        EXPECT_EQ(steps[k].active, static_cast<int>(k));
        EXPECT_EQ(steps[k].caching, static_cast<int>(k + 1));
    }
    EXPECT_EQ(Access::activeIndex(w), 3);
    EXPECT_TRUE(Access::infoLabel(w)->text().startsWith(QStringLiteral("Loaded: d-fourth.rtdc")));
}

// Catches Save Session writing only the datasets listed (3 of 10) without a word while the
// other files chosen still waited to open. The box names them; Cancel saves nothing, and
// "Save Without Them" saves the listed ones; either way the waiting files open afterwards.
TEST(MainWindowCachingTest, SaveSessionNamesTheFilesThatStillWait)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 10; ++i) {
        paths << dir.filePath(QStringLiteral("m%1.rtdc").arg(i));
        writeMeasurement(paths.back().toStdString(), smallMeasurement());
    }
    const struct
    {
        const char* answer;
        bool saved;
    } cases[] = {{"Cancel", false}, {"Save Without Them", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const QString session = dir.filePath(QStringLiteral("%1.TN3").arg(c.saved ? "saved" : "cancelled"));
        HeldCaching caching;
        MainWindow w;
        for (int i = 0; i < 2; ++i) {
            caching.release(paths[i]);
            Access::addDataset(w, paths[i]);
            ASSERT_TRUE(waitForCaching(w));
        }
        // One file chosen twice is named once.
        env.prompts->answerFiles(paths.mid(2) << paths[5]);
        w.openFile();
        ASSERT_TRUE(caching.waitHeld(paths[2]));
        ASSERT_EQ(w.datasets().size(), 3u);
        ASSERT_EQ(Access::pendingPaths(w), 8u);

        env.prompts->clear();
        env.prompts->answerMessage(QString::fromLatin1(c.answer));
        if (c.saved)
            env.prompts->answerFiles({session});
        w.saveSession();
        EXPECT_EQ(env.prompts->count(ScriptedPrompts::Kind::SaveFileName), c.saved ? 1 : 0);
        ASSERT_FALSE(env.prompts->calls().empty());
        const auto& box = env.prompts->calls().front();
        EXPECT_EQ(box.title, QStringLiteral("Save Session"));
        EXPECT_EQ(box.buttons, (QStringList{QStringLiteral("Save Without Them"), QStringLiteral("Cancel")}));
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("7 files still wait to open and are not in the session:")))
            << box.text.toStdString();
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(box.text.count(QFileInfo(paths[i]).fileName()), i >= 3 ? 1 : 0) << i;
        EXPECT_EQ(QFileInfo::exists(session), c.saved);
        if (c.saved) {
            EXPECT_EQ(readJson(session).value(QStringLiteral("datasets")).toArray().size(), 3);
        }
        // Nothing that waited was let go.
        EXPECT_EQ(Access::pendingPaths(w), 8u);
        caching.releaseAll();
        ASSERT_TRUE(waitForCaching(w));
        EXPECT_EQ(w.datasets().size(), 10u);
    }
}

// Catches a stalled queue: a waiting file that fails to open, or that is open already, starts
// no caching task, and the files behind it used to wait for a task that never came.
TEST(MainWindowCachingTest, QueueGoesOnPastFailedAndOpenFiles)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    const QString first = dir.filePath("first.rtdc");
    const QString broken = dir.filePath("broken.rtdc");
    const QString last = dir.filePath("last.rtdc");
    const QString first2 = dir.filePath("after.rtdc");
    writeMeasurement(first.toStdString(), smallMeasurement());
    writeMeasurement(last.toStdString(), smallMeasurement());
    writeMeasurement(first2.toStdString(), smallMeasurement());
    writeNonHdf5File(broken.toStdString());

    MainWindow w;
    // The two files that fail are named in the log.
    ExpectQtWarnings logged;
    Access::addDataset(w, first);
    Access::addDataset(w, broken);
    Access::addDataset(w, last);
    // Open by the time its turn comes: only selected.
    Access::addDataset(w, last);
    Access::addDataset(w, dir.filePath("missing.rtdc"));
    Access::addDataset(w, first2);
    EXPECT_EQ(Access::pendingPaths(w), 5u);
    ASSERT_TRUE(waitForCaching(w));
    ASSERT_EQ(w.datasets().size(), 3u);
    EXPECT_EQ(QString::fromStdString(w.datasets()[1]->filePath), last);
    EXPECT_EQ(QString::fromStdString(w.datasets()[2]->filePath), first2);
    EXPECT_TRUE(w.datasets()[2]->featuresLoaded);
    EXPECT_EQ(w.activeDatasetId(), w.datasets()[2]->id);
    // Both named in one box.
    ASSERT_EQ(env.prompts->countTitled(QStringLiteral("Error")), 1);
    const QStringList lines = env.prompts->last()->text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("Failed to open 2 files:"));
    EXPECT_TRUE(lines[1].startsWith(broken + QStringLiteral(": "))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(dir.filePath("missing.rtdc") + QStringLiteral(": "))) << lines[2].toStdString();
}

// Catches a session load that never completed when one of its files failed to open.
TEST(MainWindowCachingTest, SessionLoadCompletesAfterAFailedFile)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    const QString first = dir.filePath("first.rtdc");
    const QString broken = dir.filePath("broken.rtdc");
    const QString third = dir.filePath("third.rtdc");
    writeMeasurement(first.toStdString(), smallMeasurement());
    writeMeasurement(third.toStdString(), smallMeasurement());
    writeNonHdf5File(broken.toStdString());

    MainWindow w;
    ExpectQtWarnings logged;
    Access::sessionLoading(w) = true;
    Access::sessionQueue(w).push({1, broken});
    Access::sessionQueue(w).push({2, third});
    Access::addDataset(w, first);
    ASSERT_TRUE(waitUntil([&] { return !Access::sessionLoading(w); }));
    ASSERT_EQ(w.datasets().size(), 2u);
    // The session's datasets come first, a file opened meanwhile after them; without a
    // saved state the session dataset keeps its file name. The load's ids are dropped.
    EXPECT_EQ(w.datasets()[0]->displayName, QStringLiteral("third.rtdc"));
    EXPECT_EQ(w.datasets()[1]->filePath, first.toStdString());
    EXPECT_TRUE(Access::sessionIds(w).empty());
    EXPECT_TRUE(Access::sessionQueue(w).empty());
    ASSERT_TRUE(waitForCaching(w));
}

TEST(MainWindowCachingTest, LoadingDatasetShowsEmptyDisabledViews)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    Measurement named = smallMeasurement();
    named.attributes["experiment:sample"] = "Donor 7";
    writeMeasurement(dir.filePath("a.rtdc").toStdString(), smallMeasurement());
    writeMeasurement(dir.filePath("b.rtdc").toStdString(), named);

    MainWindow w;
    Access::addDataset(w, dir.filePath("a.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    ScatterPlot* plot = Access::scatterPlot(w);
    ASSERT_GT(plot->pointCount(), 0);

    Access::addDataset(w, dir.filePath("b.rtdc"));
    // Still caching: the new dataset is active and shown as loading.
    EXPECT_EQ(Access::activeIndex(w), 1);
    EXPECT_EQ(Access::infoLabel(w)->text(), QStringLiteral("Loading: Donor 7..."));
    EXPECT_FALSE(Access::combo(w, "xFeatureCombo")->isEnabled());
    EXPECT_FALSE(Access::eventSpin(w)->isEnabled());
    auto* name = w.findChild<QLineEdit*>(QStringLiteral("datasetNameEdit"));
    EXPECT_FALSE(name->isEnabled());
    EXPECT_EQ(name->text(), QStringLiteral("Donor 7"));
    EXPECT_EQ(plot->pointCount(), 0);

    ASSERT_TRUE(waitForCaching(w));
    EXPECT_TRUE(Access::combo(w, "xFeatureCombo")->isEnabled());
    EXPECT_TRUE(name->isEnabled());
    EXPECT_EQ(plot->pointCount(), 6);
    EXPECT_TRUE(Access::infoLabel(w)->text().startsWith(QStringLiteral("Loaded: Donor 7 (")));
}

// Catches views drawn for a dataset that is still being cached: the scale and contour
// controls stay enabled while it loads, and changing them used to plot its points (with the
// previous dataset's features), its gates and the previous dataset's contour lines.
TEST(MainWindowCachingTest, ControlsChangedWhileLoadingDrawNothing)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    writeMeasurement(dir.filePath("a.rtdc").toStdString(), smallMeasurement());
    writeMeasurement(dir.filePath("b.rtdc").toStdString(), smallMeasurement());

    MainWindow w;
    Access::addDataset(w, dir.filePath("a.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    // A gate shared by every dataset (it carries a propagation id) and contour lines.
    FilterRule gate;
    gate.type = PolygonRule;
    gate.featureName = "area_um";
    gate.featureNameY = "deform";
    gate.polygonVertices = {{0, 0}, {100, 0}, {100, 1}};
    gate.propagationId = "shared-gate";
    Access::entry(w, 0).filter.addRule(gate);
    Access::combo(w, "contourModeCombo")->setCurrentIndex(1);
    Access::updatePlot(w);
    ScatterPlot* plot = Access::scatterPlot(w);
    ASSERT_EQ(plot->pointCount(), 6);
    ASSERT_EQ(plot->filterPolygonItems().size(), 1u);
    ASSERT_FALSE(plot->contourCurves().empty());

    // b takes the gate over and is shown as loading until the event loop reports its end.
    Access::addDataset(w, dir.filePath("b.rtdc"));
    ASSERT_EQ(Access::activeIndex(w), 1);
    ASSERT_FALSE(Access::entry(w, 1).featuresLoaded);
    ASSERT_EQ(Access::entry(w, 1).filter.ruleCount(), 1u);
    EXPECT_EQ(plot->pointCount(), 0);
    EXPECT_TRUE(plot->filterPolygonItems().empty());
    EXPECT_TRUE(plot->contourCurves().empty());

    Access::combo(w, "xScaleCombo")->setCurrentIndex(2);
    Access::innerSpin(w)->setValue(20);
    w.findChild<QCheckBox*>(QStringLiteral("isoelasticsCheck"))->setChecked(true);
    EXPECT_EQ(plot->pointCount(), 0);
    EXPECT_TRUE(plot->filterPolygonItems().empty());
    EXPECT_TRUE(plot->contourCurves().empty());
    EXPECT_TRUE(plot->isoCurves().empty());
    EXPECT_EQ(Access::infoLabel(w)->text(), QStringLiteral("Loading: b.rtdc..."));
    EXPECT_EQ(env.prompts->calls().size(), 0u);

    // Once cached, b is shown with its gate.
    ASSERT_TRUE(waitForCaching(w));
    EXPECT_EQ(plot->pointCount(), 6);
    EXPECT_EQ(plot->filterPolygonItems().size(), 1u);
}

TEST(MainWindowCachingTest, ActivationBringsBackTheStoredView)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    writeMeasurement(dir.filePath("a.rtdc").toStdString(), smallMeasurement());
    writeMeasurement(dir.filePath("b.rtdc").toStdString(), smallMeasurement());
    Measurement empty;
    empty.columns["area_um"] = {};
    empty.columns["deform"] = {};
    writeMeasurement(dir.filePath("empty.rtdc").toStdString(), empty);

    MainWindow w;
    Access::addDataset(w, dir.filePath("a.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    Access::addDataset(w, dir.filePath("b.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    Access::addDataset(w, dir.filePath("empty.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    // A dataset with no events: the event spin box is disabled at 0.
    EXPECT_FALSE(Access::eventSpin(w)->isEnabled());
    EXPECT_EQ(Access::eventSpin(w)->value(), 0);

    DatasetEntry& a = Access::entry(w, 0);
    a.xFeatureName = "bright_avg";
    a.yFeatureName = "area_um";
    a.colorFeatureName = "deform";
    a.scaleXMode = 1;
    a.scaleYMode = 2;
    a.contourMode = 1;
    a.contourFraction1 = 0.25;
    a.contourFraction2 = 0.75;
    a.currentEventIndex = 4;
    Access::activate(w, 0);

    EXPECT_EQ(Access::combo(w, "xFeatureCombo")->currentData().toString(), QStringLiteral("bright_avg"));
    EXPECT_EQ(Access::combo(w, "yFeatureCombo")->currentData().toString(), QStringLiteral("area_um"));
    EXPECT_EQ(Access::combo(w, "colorFeatureCombo")->currentData().toString(), QStringLiteral("deform"));
    EXPECT_EQ(Access::combo(w, "xScaleCombo")->currentIndex(), 1);
    EXPECT_EQ(Access::combo(w, "yScaleCombo")->currentIndex(), 2);
    ScatterPlot* plot = Access::scatterPlot(w);
    EXPECT_EQ(plot->axisScaleMode(QwtPlot::xBottom), 1);
    EXPECT_EQ(plot->axisScaleMode(QwtPlot::yLeft), 2);
    EXPECT_EQ(Access::combo(w, "contourModeCombo")->currentIndex(), 1);
    EXPECT_DOUBLE_EQ(Access::innerSpin(w)->value(), 25.0);
    EXPECT_DOUBLE_EQ(Access::outerSpin(w)->value(), 75.0);
    // The plot was updated after the widgets were set: brightness against area, coloured.
    EXPECT_EQ(plot->plottedX(), (std::vector<double>{100, 110, 120, 130, 140, 150}));
    EXPECT_TRUE(plot->isColored());
    EXPECT_FALSE(plot->contourCurves().empty());
    // The current event is highlighted at its plotted position.
    EXPECT_EQ(Access::eventSpin(w)->value(), 4);
    EXPECT_EQ(plot->highlightedPoint(), 4);

    // Activating the active dataset again does nothing: no save of the widgets.
    Access::combo(w, "contourModeCombo")->setCurrentIndex(0);
    Access::activate(w, 0);
    EXPECT_EQ(Access::entry(w, 0).contourMode, 1);

    // A stored event beyond the event count is shown at 0 and corrected in the entry.
    Access::entry(w, 1).currentEventIndex = 99;
    Access::activate(w, 1);
    EXPECT_EQ(Access::eventSpin(w)->value(), 0);
    EXPECT_EQ(Access::entry(w, 1).currentEventIndex, 0);
    // Leaving a stored the widgets into it.
    EXPECT_EQ(Access::entry(w, 0).contourMode, 0);
    EXPECT_EQ(Access::entry(w, 0).xFeatureName, "bright_avg");
}

TEST(MainWindowCachingTest, ListRowActivatesTheDataset)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    writeMeasurement(dir.filePath("a.rtdc").toStdString(), smallMeasurement());
    writeMeasurement(dir.filePath("b.rtdc").toStdString(), smallMeasurement());
    MainWindow w;
    Access::addDataset(w, dir.filePath("a.rtdc"));
    Access::addDataset(w, dir.filePath("b.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    auto* list = w.findChild<DatasetListWidget*>(QStringLiteral("datasetList"));
    ASSERT_EQ(list->count(), 2);
    list->setCurrentRow(0);
    EXPECT_EQ(w.activeDatasetId(), w.datasets()[0]->id);
    list->setCurrentRow(1);
    EXPECT_EQ(w.activeDatasetId(), w.datasets()[1]->id);
}

TEST(MainWindowCachingTest, ClosingWaitsForTheRunningTask)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    writeMeasurement(dir.filePath("a.rtdc").toStdString(), smallMeasurement());
    writeMeasurement(dir.filePath("b.rtdc").toStdString(), smallMeasurement());
    auto w = std::make_unique<MainWindow>();
    Access::addDataset(*w, dir.filePath("a.rtdc"));
    Access::addDataset(*w, dir.filePath("b.rtdc"));
    ASSERT_TRUE(Access::preloadBusy(*w));
    w->close();
    EXPECT_FALSE(Access::preloadWatcher(*w)->isRunning());
    // A finish delivered after closing starts nothing new.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->datasets().size(), 1u);
    w.reset();
}

// Regression: Clear Session and closing the window waited for a running caching task to read
// every column of a file that was going away (seconds for a large or odd file); they stop it
// between two columns instead.
TEST(MainWindowCachingTest, ClearSessionAndClosingStopTheCachingTask)
{
    for (const bool byClosing : {false, true}) {
        SCOPED_TRACE(byClosing ? "closing" : "Clear Session");
        MainWindowEnvironment env;
        QTemporaryDir dir;
        const QString path = dir.filePath("a.rtdc");
        writeMeasurement(path.toStdString(), smallMeasurement());
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
        std::size_t lastDone = 0;
        std::size_t lastTotal = 0;
        // Held after the first column until the window has asked the task to stop.
        setCachingHook([&](const std::string&, std::size_t done, std::size_t total) {
            std::unique_lock<std::mutex> lock(mutex);
            lastDone = done;
            lastTotal = total;
            if (done != 1)
                return;
            held = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
        });
        setCachingStopHook([&] {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
            changed.notify_all();
        });
        auto w = std::make_unique<MainWindow>();
        Access::addDataset(*w, path);
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return held;
        }));
        if (byClosing) {
            w->close();
        } else {
            env.prompts->answerMessage(QStringLiteral("OK"));
            w->clearSession();
        }
        EXPECT_FALSE(Access::preloadWatcher(*w)->isRunning());
        {
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_TRUE(released);
            EXPECT_EQ(lastTotal, 3u);
            EXPECT_LT(lastDone, lastTotal);
        }
        w.reset();
        setCachingHook(nullptr);
        setCachingStopHook(nullptr);
    }
}

// Catches a run of files whose count, waiting files and column progress the window did not
// show, and which showed every new file as loading (empty views) until the last one had been
// cached, taking the user away from a dataset chosen meanwhile each time.
TEST(MainWindowCachingTest, ARunOfFilesIsCountedListedAndShownFileByFile)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    QStringList paths;
    for (const char* name : {"a.rtdc", "b.rtdc", "c.rtdc", "d.rtdc", "e.rtdc"}) {
        paths << dir.filePath(QLatin1String(name));
        writeMeasurement(paths.back().toStdString(), smallMeasurement());
    }
    HeldCaching caching;
    MainWindow w;
    auto* loading = w.findChild<QLabel*>(QStringLiteral("loadingLabel"));
    auto* progress = w.findChild<QProgressBar*>(QStringLiteral("loadingProgress"));
    auto* waiting = w.findChild<QLabel*>(QStringLiteral("waitingFilesLabel"));
    ASSERT_TRUE(loading && progress && waiting);
    auto* list = w.findChild<DatasetListWidget*>(QStringLiteral("datasetList"));
    ScatterPlot* plot = Access::scatterPlot(w);
    const auto info = [&] { return Access::infoLabel(w)->text(); };
    const auto loadingShown = [&] {
        return loading->isVisibleTo(&w) && progress->isVisibleTo(&w);
    };
    EXPECT_FALSE(loadingShown());

    Access::addDataset(w, paths[0]);
    env.prompts->answerFiles({paths[1], paths[2], paths[3]});
    w.openFile();
    ASSERT_TRUE(caching.waitHeld(paths[0]));
    // The first file is active while it loads; the three chosen next wait, named in order.
    EXPECT_EQ(info(), QStringLiteral("Loading: a.rtdc..."));
    EXPECT_EQ(loading->text(), QStringLiteral("Loading 1 of 4: a.rtdc"));
    EXPECT_TRUE(loadingShown());
    EXPECT_TRUE(waiting->isVisibleTo(&w));
    EXPECT_EQ(waiting->text(), QStringLiteral("Waiting to open (3):\n  b.rtdc\n  c.rtdc\n  d.rtdc"));
    EXPECT_EQ(waiting->toolTip(), paths.mid(1, 3).join(QLatin1Char('\n')));
    // One of its three columns has been read.
    EXPECT_TRUE(waitUntil([&] { return progress->maximum() == 3 && progress->value() == 1; }));

    // a is shown as soon as it is cached, while b is cached behind it.
    caching.release(paths[0]);
    ASSERT_TRUE(caching.waitHeld(paths[1]));
    ASSERT_EQ(w.datasets().size(), 2u);
    EXPECT_EQ(Access::activeIndex(w), 0);
    EXPECT_EQ(plot->pointCount(), 6);
    EXPECT_TRUE(info().startsWith(QStringLiteral("Loaded: a.rtdc ("))) << info().toStdString();
    EXPECT_EQ(loading->text(), QStringLiteral("Loading 2 of 4: b.rtdc"));
    EXPECT_EQ(waiting->text(), QStringLiteral("Waiting to open (2):\n  c.rtdc\n  d.rtdc"));

    // b takes a's place once cached.
    caching.release(paths[1]);
    ASSERT_TRUE(caching.waitHeld(paths[2]));
    EXPECT_EQ(Access::activeIndex(w), 1);
    EXPECT_TRUE(info().startsWith(QStringLiteral("Loaded: b.rtdc ("))) << info().toStdString();
    EXPECT_EQ(loading->text(), QStringLiteral("Loading 3 of 4: c.rtdc"));
    EXPECT_EQ(waiting->text(), QStringLiteral("Waiting to open (1):\n  d.rtdc"));

    // The user goes back to a: the files cached later leave it on show.
    list->setCurrentRow(0);
    caching.release(paths[2]);
    caching.release(paths[3]);
    ASSERT_TRUE(waitForCaching(w));
    ASSERT_EQ(w.datasets().size(), 4u);
    EXPECT_EQ(Access::activeIndex(w), 0);
    EXPECT_TRUE(info().startsWith(QStringLiteral("Loaded: a.rtdc ("))) << info().toStdString();
    EXPECT_EQ(plot->pointCount(), 6);
    EXPECT_FALSE(loadingShown());
    EXPECT_FALSE(waiting->isVisibleTo(&w));

    // A file opened alone later is no run: no count.
    Access::addDataset(w, paths[4]);
    ASSERT_TRUE(caching.waitHeld(paths[4]));
    EXPECT_EQ(info(), QStringLiteral("Loading: e.rtdc..."));
    EXPECT_EQ(loading->text(), QStringLiteral("Loading: e.rtdc"));
    EXPECT_FALSE(waiting->isVisibleTo(&w));
    caching.releaseAll();
    ASSERT_TRUE(waitForCaching(w));
    EXPECT_EQ(Access::activeIndex(w), 4);
}

// Catches a dataset whose plotted column cannot be read (a damaged chunk) that kept the
// previous dataset's points, statistics and event count on show, under its own name, and
// an info line that stayed "Loading: ..." for good.
TEST(MainWindowCachingTest, AnUnreadablePlottedColumnShowsAnEmptyPlotWithTheReason)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    const std::string first = dir.filePath("first.rtdc").toStdString();
    const std::string intact = dir.filePath("intact.rtdc").toStdString();
    const std::string damaged = dir.filePath("damaged.rtdc").toStdString();
    writeMeasurement(first, tenEvents());
    {
        RtdcFixture file(intact);
        for (const auto& [name, values] : smallMeasurement().columns)
            file.addColumn(name, values, true);
        file.addStringAttribute("experiment:sample", "Damaged");
    }
    ASSERT_TRUE(copyWithDamagedFrames(intact, damaged, {{"area_um", 0}}));

    MainWindow w;
    Access::addDataset(w, QString::fromStdString(first));
    ASSERT_TRUE(waitForCaching(w));
    ScatterPlot* plot = Access::scatterPlot(w);
    auto* statistics = w.findChild<StatisticsDockWidget*>(QStringLiteral("statisticsPanel"));
    ASSERT_EQ(plot->pointCount(), 10);
    ASSERT_GT(statistics->table()->topLevelItemCount(), 0);

    ExpectQtWarnings unreadable;
    Access::addDataset(w, QString::fromStdString(damaged));
    ASSERT_TRUE(waitForCaching(w));
    ASSERT_EQ(w.datasets().size(), 2u);
    const QString area = QString::fromStdString(w.datasets()[1]->reader->featureLabel("area_um"));
    const auto expectOwnEmptyPlot = [&] {
        EXPECT_EQ(Access::activeIndex(w), 1);
        EXPECT_EQ(Access::infoLabel(w)->text(),
                  QStringLiteral("Loaded: Damaged (6 events; failed to read feature data: %1)").arg(area));
        EXPECT_EQ(plot->pointCount(), 0);
        EXPECT_TRUE(Access::plottedEventIndices(w).empty());
        EXPECT_EQ(statistics->table()->topLevelItemCount(), 0);
        ASSERT_NE(env.prompts->last(), nullptr);
        EXPECT_TRUE(env.prompts->last()->text.startsWith(
            QStringLiteral("Failed to read feature data: %1 of %2.\n%1: ").arg(area, QString::fromStdString(damaged))))
            << env.prompts->last()->text.toStdString();
    };
    expectOwnEmptyPlot();
    // Back and forth: each dataset shows its own.
    Access::activate(w, 0);
    EXPECT_EQ(plot->pointCount(), 10);
    EXPECT_TRUE(Access::infoLabel(w)->text().startsWith(QStringLiteral("Loaded: first.rtdc (")));
    env.prompts->clear();
    Access::activate(w, 1);
    expectOwnEmptyPlot();
}

// Catches an activation that built every rule row of the filter panel twice, once before
// the panels followed the dataset and once with them.
TEST(MainWindowCachingTest, ActivationBuildsEachRuleRowOnce)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    writeMeasurement(dir.filePath("a.rtdc").toStdString(), smallMeasurement());
    writeMeasurement(dir.filePath("b.rtdc").toStdString(), smallMeasurement());
    MainWindow w;
    Access::addDataset(w, dir.filePath("a.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    for (const char* feature : {"area_um", "deform", "bright_avg"})
        Access::entry(w, 0).filter.addRule(rangeRule(feature, 0, 1000));
    Access::addDataset(w, dir.filePath("b.rtdc"));
    ASSERT_TRUE(waitForCaching(w));
    ASSERT_EQ(Access::activeIndex(w), 1);
    // Rows taken off are deleted later: until then every row built since is a child.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Access::activate(w, 0);
    EXPECT_EQ(Access::filterPanel(w)->findChildren<RuleRowWidget*>().size(), 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Access::filterPanel(w)->findChildren<RuleRowWidget*>().size(), 3);
}

// Catches files that went on opening behind Clear Session's box, whose count of files
// waiting to open ("2 files waiting to open will not be opened") then no longer held.
TEST(MainWindowCachingTest, NoFileLeavesTheQueueWhileClearSessionAsks)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    QStringList paths;
    for (const char* name : {"a.rtdc", "b.rtdc", "c.rtdc"}) {
        paths << dir.filePath(name);
        writeMeasurement(paths.back().toStdString(), smallMeasurement());
    }
    HeldCaching caching;
    MainWindow w;
    for (const QString& path : paths)
        Access::addDataset(w, path);
    ASSERT_TRUE(caching.waitHeld(paths[0]));
    ASSERT_EQ(Access::pendingPaths(w), 2u);

    QString boxText;
    size_t datasetsWhileAsked = 0;
    size_t waitingWhileAsked = 0;
    env.prompts->whileOpen = [&](const ScriptedPrompts::Call& call) {
        if (call.title != QStringLiteral("Clear Session"))
            return;
        boxText = call.text;
        // The first file's caching ends while the box is open.
        caching.release(paths[0]);
        EXPECT_TRUE(waitUntil([&] { return w.datasets()[0]->featuresLoaded; }));
        datasetsWhileAsked = w.datasets().size();
        waitingWhileAsked = Access::pendingPaths(w);
    };
    env.prompts->answerMessage(QStringLiteral("Cancel"));
    w.clearSession();
    env.prompts->whileOpen = nullptr;
    EXPECT_TRUE(boxText.contains(QStringLiteral("2 files waiting to open will not be opened"))) << boxText.toStdString();
    EXPECT_EQ(datasetsWhileAsked, 1u);
    EXPECT_EQ(waitingWhileAsked, 2u);

    // Cancelled: the queue goes on where it stood.
    caching.releaseAll();
    ASSERT_TRUE(waitForCaching(w));
    ASSERT_EQ(w.datasets().size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(QString::fromStdString(w.datasets()[static_cast<size_t>(i)]->filePath), paths[i]);
}

// Catches a queue that stood still behind the box of a file that failed to open, with the
// status bar still counting the dataset that had finished ("Loading 1 of 3: a.rtdc").
TEST(MainWindowCachingTest, TheQueueGoesOnBehindTheBoxOfAFileThatFailsToOpen)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    const QString first = dir.filePath("a.rtdc");
    const QString broken = dir.filePath("b-broken.rtdc");
    const QString third = dir.filePath("c.rtdc");
    writeMeasurement(first.toStdString(), smallMeasurement());
    writeNonHdf5File(broken.toStdString());
    writeMeasurement(third.toStdString(), smallMeasurement());
    HeldCaching caching;
    MainWindow w;
    ExpectQtWarnings logged;
    for (const QString& path : {first, broken, third})
        Access::addDataset(w, path);
    ASSERT_TRUE(caching.waitHeld(first));

    int boxes = 0;
    bool thirdCachedBehindTheBox = false;
    QString statusWhileShown;
    env.prompts->whileOpen = [&](const ScriptedPrompts::Call& call) {
        if (call.title != QStringLiteral("Error"))
            return;
        ++boxes;
        thirdCachedBehindTheBox = caching.waitHeld(third);
        statusWhileShown = w.findChild<QLabel*>(QStringLiteral("loadingLabel"))->text();
    };
    caching.release(first);
    ASSERT_TRUE(waitUntil([&] { return boxes == 1; }));
    env.prompts->whileOpen = nullptr;
    EXPECT_TRUE(thirdCachedBehindTheBox);
    EXPECT_EQ(statusWhileShown, QStringLiteral("Loading 2 of 2: c.rtdc"));
    EXPECT_TRUE(env.prompts->last()->text.startsWith(QStringLiteral("Failed to open: ") + broken));
    caching.releaseAll();
    ASSERT_TRUE(waitForCaching(w));
    EXPECT_EQ(w.datasets().size(), 2u);
}

// Catches a file refused first in one File > Open (or drop) whose box held up the files
// chosen after it: while it was shown they were neither opened nor listed as waiting, and
// they opened only once it was closed. They go on behind it as behind any box of the queue,
// which names the refused files once none of the files chosen waits to be opened.
TEST(MainWindowCachingTest, TheQueueGoesOnBehindTheBoxOfAFileRefusedFirst)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    const QString truncated = dir.filePath("a-truncated.rtdc");
    const QString second = dir.filePath("b.rtdc");
    const QString third = dir.filePath("c.rtdc");
    writeMeasurement(second.toStdString(), smallMeasurement());
    writeMeasurement(third.toStdString(), smallMeasurement());
    {
        const std::vector<char> bytes = readFileBytes(second.toStdString());
        writeFileBytes(truncated.toStdString(), std::vector<char>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    }
    HeldCaching caching;
    MainWindow w;
    ExpectQtWarnings logged;

    size_t datasetsWhileShown = 0;
    size_t waitingWhileShown = 0;
    QString waitingLabelWhileShown;
    bool thirdCachedBehindTheBox = false;
    env.prompts->whileOpen = [&](const ScriptedPrompts::Call& call) {
        if (call.title != QStringLiteral("Error"))
            return;
        datasetsWhileShown = w.datasets().size();
        waitingWhileShown = Access::pendingPaths(w);
        waitingLabelWhileShown = w.findChild<QLabel*>(QStringLiteral("waitingFilesLabel"))->text();
        thirdCachedBehindTheBox = caching.waitHeld(third);
    };
    env.prompts->answerFiles({third, truncated, second});
    w.openFile();
    // The box names the refused files of the run once none of its files waits to be opened.
    EXPECT_EQ(env.prompts->countTitled(QStringLiteral("Error")), 0);
    ASSERT_TRUE(caching.waitHeld(second));
    caching.release(second);
    ASSERT_TRUE(waitUntil([&] { return env.prompts->countTitled(QStringLiteral("Error")) == 1; }));
    env.prompts->whileOpen = nullptr;
    EXPECT_TRUE(env.prompts->last()->text.startsWith(QStringLiteral("Failed to open: ") + truncated));
    EXPECT_EQ(datasetsWhileShown, 2u);
    EXPECT_EQ(waitingWhileShown, 0u);
    EXPECT_EQ(waitingLabelWhileShown, QString());
    EXPECT_TRUE(thirdCachedBehindTheBox);
    caching.releaseAll();
    ASSERT_TRUE(waitForCaching(w));
    ASSERT_EQ(w.datasets().size(), 2u);
    EXPECT_EQ(QString::fromStdString(w.datasets()[0]->filePath), second);
    EXPECT_EQ(QString::fromStdString(w.datasets()[1]->filePath), third);
}

// Catches a dataset of the queue whose plotted column cannot be read holding the next file
// behind its "Failed to read feature data." box.
TEST(MainWindowCachingTest, AnUnreadablePlotOfTheQueueTellsSoOnceTheNextFileIsCached)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    const std::string intact = dir.filePath("intact.rtdc").toStdString();
    const QString damaged = dir.filePath("damaged.rtdc");
    const QString next = dir.filePath("next.rtdc");
    {
        RtdcFixture file(intact);
        for (const auto& [name, values] : smallMeasurement().columns)
            file.addColumn(name, values, true);
    }
    ASSERT_TRUE(copyWithDamagedFrames(intact, damaged.toStdString(), {{"area_um", 0}}));
    writeMeasurement(next.toStdString(), smallMeasurement());
    HeldCaching caching;
    MainWindow w;
    ExpectQtWarnings unreadable;
    Access::addDataset(w, damaged);
    Access::addDataset(w, next);
    ASSERT_TRUE(caching.waitHeld(damaged));
    bool nextCachedBehindTheBox = false;
    env.prompts->whileOpen = [&](const ScriptedPrompts::Call& call) {
        if (call.text.startsWith(QStringLiteral("Failed to read feature data: ")))
            nextCachedBehindTheBox = caching.waitHeld(next);
    };
    caching.release(damaged);
    ASSERT_TRUE(waitUntil([&] { return env.prompts->countTitled(QStringLiteral("Error")) == 1; }));
    env.prompts->whileOpen = nullptr;
    EXPECT_TRUE(nextCachedBehindTheBox);
    caching.releaseAll();
    ASSERT_TRUE(waitForCaching(w));
}

// A few hundred events of the columns of smallMeasurement, by a fixed rule.
Measurement fewHundredEvents()
{
    Measurement m;
    for (int i = 0; i < 300; ++i) {
        m.columns["area_um"].push_back(20.0 + (i * 37) % 97);
        m.columns["deform"].push_back(0.01 + 0.0005 * ((i * 53) % 101));
        m.columns["bright_avg"].push_back(100.0 + (i * 17) % 53);
    }
    return m;
}

// Paths one a line, readable in a failure.
std::string lines(const QStringList& paths)
{
    return paths.join(QLatin1Char('\n')).toStdString();
}

std::string openPaths(const MainWindow& w)
{
    QStringList paths;
    for (const auto& entry : w.datasets())
        paths << QString::fromStdString(entry->filePath);
    return lines(paths);
}

// What a question about the waiting files meets while it is open; the first file's caching
// ends meanwhile in every case.
enum class Meets { DamagedFileNext, FileOpenedAheadReady, CachingEndsWithABox };

// OK but no session chosen: Load Session stops before it closes anything, as after Cancel.
enum class Answer { Ok, Cancel, OkWithoutASession };

struct LetGoCase
{
    const char* name;
    Meets meets;
    bool loadSession;
    Answer answer;
};

// Catches files that went on opening after Clear Session or Load Session was answered OK: the
// hold on the queue ended before the waiting files were let go, so the next one was opened
// ("Opened" in the log) and cached, a truncated one showed its "Failed to open" box with the
// rest opened and plotted behind it; and the box of the dataset whose caching ended while
// the question was open appeared over the question. After Cancel, or a Load Session that
// stops before it closes anything, every file opens in order and the boxes held back follow.
TEST(MainWindowCachingTest, FilesLetGoAreNeitherOpenedNorShownWhateverTheQueueMeets)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    const auto file = [&dir](const char* name) { return dir.filePath(QLatin1String(name)); };
    for (const char* name : {"a.rtdc", "b.rtdc", "c.rtdc", "d.rtdc", "s.rtdc"})
        writeMeasurement(file(name).toStdString(), fewHundredEvents());
    {
        QFile whole(file("b.rtdc"));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        QFile cut(file("b-truncated.rtdc"));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        ASSERT_EQ(cut.write(bytes.left(bytes.size() / 2)), bytes.size() / 2);
    }
    {
        RtdcFixture chunked(file("a-chunked.rtdc").toStdString());
        for (const auto& [name, values] : fewHundredEvents().columns)
            chunked.addColumn(name, values, true);
    }
    // The plotted area cannot be read from this copy.
    ASSERT_TRUE(copyWithDamagedFrames(file("a-chunked.rtdc").toStdString(), file("a-unreadable.rtdc").toStdString(),
                                      {{"area_um", 0}}));
    // The session that Load Session loads holds s alone.
    {
        MainWindow first;
        Access::addDataset(first, file("s.rtdc"));
        ASSERT_TRUE(waitForCaching(first));
        env.prompts->answerFiles({file("s.TN3")});
        first.saveSession();
        ASSERT_TRUE(QFileInfo::exists(file("s.TN3")));
    }

    const LetGoCase cases[] = {
        {"damaged file next, Clear Session, OK", Meets::DamagedFileNext, false, Answer::Ok},
        {"damaged file next, Clear Session, Cancel", Meets::DamagedFileNext, false, Answer::Cancel},
        {"damaged file next, Load Session, OK", Meets::DamagedFileNext, true, Answer::Ok},
        {"damaged file next, Load Session, Cancel", Meets::DamagedFileNext, true, Answer::Cancel},
        {"damaged file next, Load Session, OK, no session chosen", Meets::DamagedFileNext, true, Answer::OkWithoutASession},
        {"file opened ahead, Clear Session, OK", Meets::FileOpenedAheadReady, false, Answer::Ok},
        {"file opened ahead, Clear Session, Cancel", Meets::FileOpenedAheadReady, false, Answer::Cancel},
        {"file opened ahead, Load Session, OK", Meets::FileOpenedAheadReady, true, Answer::Ok},
        {"file opened ahead, Load Session, Cancel", Meets::FileOpenedAheadReady, true, Answer::Cancel},
        {"file opened ahead, Load Session, OK, no session chosen", Meets::FileOpenedAheadReady, true, Answer::OkWithoutASession},
        {"caching ends with a box, Clear Session, OK", Meets::CachingEndsWithABox, false, Answer::Ok},
        {"caching ends with a box, Clear Session, Cancel", Meets::CachingEndsWithABox, false, Answer::Cancel},
        {"caching ends with a box, Load Session, OK", Meets::CachingEndsWithABox, true, Answer::Ok},
        {"caching ends with a box, Load Session, Cancel", Meets::CachingEndsWithABox, true, Answer::Cancel},
        {"caching ends with a box, Load Session, OK, no session chosen", Meets::CachingEndsWithABox, true, Answer::OkWithoutASession},
    };
    for (const LetGoCase& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList files{file("a.rtdc"), file("b.rtdc"), file("c.rtdc"), file("d.rtdc")};
        if (c.meets == Meets::DamagedFileNext)
            files[1] = file("b-truncated.rtdc");
        if (c.meets == Meets::CachingEndsWithABox)
            files[0] = file("a-unreadable.rtdc");
        const QStringList waiting = files.mid(1);
        const QString question = c.loadSession ? QStringLiteral("Load Session") : QStringLiteral("Clear Session");
        env.prompts->clear();
        LoggedLines log;
        const bool letGo = c.answer == Answer::Ok;
        std::optional<ExpectQtWarnings> failedToOpen;
        if ((c.meets == Meets::DamagedFileNext && !letGo) || c.meets == Meets::CachingEndsWithABox)
            failedToOpen.emplace();
        HeldCaching caching;
        MainWindow w;
        // Chosen in one File > Open.
        env.prompts->answerFiles(files);
        w.openFile();
        ASSERT_TRUE(caching.waitHeld(files[0]));
        ASSERT_EQ(Access::pendingPaths(w), 3u);

        bool asked = false;
        QString questionText;
        size_t boxesOverTheQuestion = 0;
        size_t waitingWhileAsked = 0;
        env.prompts->whileOpen = [&](const ScriptedPrompts::Call& call) {
            if (asked || call.kind != ScriptedPrompts::Kind::Message || call.title != question)
                return;
            asked = true;
            questionText = call.text;
            const size_t promptsBefore = env.prompts->calls().size();
            if (c.meets == Meets::FileOpenedAheadReady) {
                EXPECT_TRUE(waitUntil([&] {
                    const OpeningAhead* ahead = Access::openingAhead(w);
                    return ahead->pendingPath() == files[1] && ahead->ready();
                }));
            }
            caching.release(files[0]);
            EXPECT_TRUE(waitUntil([&] { return !w.datasets().empty() && w.datasets()[0]->featuresLoaded; }));
            QCoreApplication::processEvents();
            boxesOverTheQuestion = env.prompts->calls().size() - promptsBefore;
            waitingWhileAsked = Access::pendingPaths(w);
        };
        env.prompts->answerMessage(c.answer == Answer::Cancel ? QStringLiteral("Cancel") : QStringLiteral("OK"));
        if (c.loadSession) {
            if (letGo)
                env.prompts->answerFiles({file("s.TN3")});
            w.loadSession();
        } else {
            w.clearSession();
        }
        env.prompts->whileOpen = nullptr;
        caching.releaseAll();
        ASSERT_TRUE(waitUntil([&] { return !Access::sessionLoading(w); }));
        ASSERT_TRUE(waitForCaching(w));
        QCoreApplication::processEvents();

        ASSERT_TRUE(asked);
        EXPECT_TRUE(questionText.contains(QStringLiteral("3 files waiting to open will not be opened.")))
            << questionText.toStdString();
        EXPECT_EQ(waitingWhileAsked, 3u);
        EXPECT_EQ(boxesOverTheQuestion, 0u);
        QStringList errorBoxes;
        for (const ScriptedPrompts::Call& call : env.prompts->calls()) {
            if (call.title == QStringLiteral("Error"))
                errorBoxes << call.text;
        }
        QStringList opened;
        for (const QString& line : log.lines()) {
            if (line.startsWith(QStringLiteral("Opened ")))
                opened << line.mid(7).section(QStringLiteral(": "), 0, 0);
        }

        if (letGo) {
            const QStringList kept = c.loadSession ? QStringList{file("s.rtdc")} : QStringList{};
            EXPECT_EQ(openPaths(w), lines(kept));
            EXPECT_EQ(lines(caching.startedFiles()), lines(QStringList{files[0]} + kept));
            EXPECT_EQ(lines(opened), lines(QStringList{files[0]} + kept));
            EXPECT_EQ(lines(errorBoxes), "");
            // Never opened as datasets: the log never names them, except for the check of the
            // next file, opened ahead of its turn while the first was cached (its verdict is
            // logged before this process opens the file, should the library take it down).
            for (const QString& line : log.lines()) {
                for (const QString& path : waiting) {
                    const bool checkedAhead =
                        path == waiting.front() && line.startsWith(QStringLiteral("Probe of ") + path + QStringLiteral(": "));
                    EXPECT_TRUE(!line.contains(path) || checkedAhead) << line.toStdString();
                }
            }
            EXPECT_TRUE(Access::openingAhead(w)->pendingPath().isEmpty());
        } else {
            QStringList expected = files;
            QStringList expectedBoxes;
            if (c.meets == Meets::DamagedFileNext) {
                expected.removeAt(1);
                expectedBoxes << QStringLiteral("Failed to open: ") + files[1];
            }
            if (c.meets == Meets::CachingEndsWithABox)
                expectedBoxes << QStringLiteral("Failed to read feature data: ");
            EXPECT_EQ(openPaths(w), lines(expected));
            EXPECT_EQ(lines(caching.startedFiles()), lines(expected));
            EXPECT_EQ(lines(opened), lines(expected));
            ASSERT_EQ(errorBoxes.size(), expectedBoxes.size()) << lines(errorBoxes);
            for (int i = 0; i < errorBoxes.size(); ++i)
                EXPECT_TRUE(errorBoxes[i].startsWith(expectedBoxes[i])) << errorBoxes[i].toStdString();
        }
    }
}

} // namespace
