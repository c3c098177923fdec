// The main window frame: construction and the settings it reads, the menus and the
// handlers they reach, the tool-window lists, the dock title bars, the update boxes, the
// error box and the session summary of feedback reports.
#include "MainWindowTestAccess.h"

#include "app/WindowHelpers.h"
#include "LoopbackHttpServer.h"

#include "app/AppSettings.h"
#include "calc/CalculationsDockWidget.h"
#include "calc/EModulus.h"
#include "core/FilterRule.h"
#include "core/RTDCReader.h"
#include "plots/ScatterPlot.h"
#include "services/ServiceEndpoints.h"
#include "services/UpdateChecker.h"
#include "stats/StatisticalEvalWindow.h"
#include "windows/CombinePlotWindow.h"
#include "windows/ImageGalleryWindow.h"
#include "filters/FilterGroupsMatrixWindow.h"

#include "support/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>

#include <H5Cpp.h>

#include <gtest/gtest.h>

using namespace Tervane3;
using Access = MainWindowTestAccess;
using Kind = ScriptedPrompts::Kind;

namespace {

// Searches only the top-level menu-bar actions. The title must match exactly, mnemonic ampersand
// included, so callers pass "&View", not "View". It returns nullptr when no submenu matches, which
// is why callers assert on the result before using it.
QMenu* menuNamed(MainWindow& w, const QString& title)
{
    const QList<QAction*> actions = w.menuBar()->actions();
    for (QAction* a : actions) {
        if (a->menu() && a->menu()->title() == title)
            return a->menu();
    }
    return nullptr;
}

// Looks up an action by object name anywhere under the window through findChild, so menu entries
// and submenu actions can be found without walking the menus. It returns nullptr when no child has
// that name.
QAction* entry(MainWindow& w, const char* objectName)
{
    return w.findChild<QAction*>(QString::fromLatin1(objectName));
}

// Turns a menu into the list of strings that the layout checks compare. Texts keep their
// ampersands. A submenu appears as the text of its own action, for example "Color &Map".
QStringList entryTexts(QMenu* menu)
{
    QStringList texts;
    const QList<QAction*> actions = menu->actions();
    // Each separator becomes an em dash, so a separator's position in the menu is compared like
    // any other entry.
    for (QAction* a : actions)
        texts << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return texts;
}

// Delivers the pending deleteLater requests of all objects, so a QPointer to a closed window can
// be seen turning null without running an event loop.
void deliverDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A tiny measurement: `events` values of "deform", and with images also an event image
// stack of events x 2 x 3 pixels.
std::shared_ptr<RTDCReader> tinyMeasurement(const QString& path, hsize_t events, bool withImages)
{
    {
        // The inner block closes the HDF5 file when the H5File goes out of scope, before
        // RTDCReader opens the same path. H5F_ACC_TRUNC replaces any file already at the path.
        H5::H5File file(path.toStdString(), H5F_ACC_TRUNC);
        H5::Group group = file.createGroup("/events");
        // Every event gets the same deform value. The tests here use only how many events there
        // are, for example "Events: 5" in the diagnostics summary.
        std::vector<double> deform(events, 0.05);
        const hsize_t columnDims[1] = {events};
        H5::DataSpace columnSpace(1, columnDims);
        group.createDataSet("deform", H5::PredType::NATIVE_DOUBLE, columnSpace)
            .write(deform.data(), H5::PredType::NATIVE_DOUBLE);
        if (withImages) {
            // One 2 x 3 frame, that is 6 bytes, per event, all set to 100. With 4 events this is
            // 24 bytes, which matches the dimensions {4, 2, 3} written below.
            std::vector<unsigned char> pixels(events * 6, 100);
            const hsize_t imageDims[3] = {events, 2, 3};
            H5::DataSpace imageSpace(3, imageDims);
            group.createDataSet("image", H5::PredType::NATIVE_UINT8, imageSpace)
                .write(pixels.data(), H5::PredType::NATIVE_UINT8);
        }
    }
    // EXPECT_TRUE is used rather than ASSERT_TRUE because gtest's ASSERT macros can only be used
    // in functions that return void. A failed open is therefore recorded, but the reader is still
    // returned.
    auto reader = std::make_shared<RTDCReader>();
    EXPECT_TRUE(reader->open(path.toStdString()));
    return reader;
}

} // namespace

TEST(MainWindowTest, FrameAfterConstruction)
{
    // The environment is created before the window in every test. The window is built inside it,
    // and every prompt it raises is recorded in env.prompts.
    Tervane3::Test::MainWindowEnvironment env;
    MainWindow w;
    EXPECT_EQ(w.windowTitle().toStdString(), "Tervane3 - RT-DC Data Analysis");
    // 1400 x 900 where the screen has room; the offscreen screen is smaller.
    EXPECT_EQ(w.size(), openingSize(&w, QSize(1400, 900)));
    EXPECT_TRUE(w.acceptDrops());
    auto* info = w.findChild<QLabel*>(QStringLiteral("infoLabel"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->text().toStdString(), "No file loaded. Drag and drop a .rtdc file or use File > Open.");
    EXPECT_FALSE(w.findChild<QLineEdit*>(QStringLiteral("datasetNameEdit"))->isEnabled());
    EXPECT_FALSE(w.findChild<QSpinBox*>(QStringLiteral("eventSpin"))->isEnabled());
    EXPECT_TRUE(w.findChild<QWidget*>(QStringLiteral("tracePlot"))->isHidden());
    EXPECT_TRUE(w.findChild<QWidget*>(QStringLiteral("isoelasticsCheck"))->isHidden());
    EXPECT_TRUE(w.findChild<QWidget*>(QStringLiteral("isoLabelsCheck"))->isHidden());
    auto* status = w.findChild<QLabel*>(QStringLiteral("statusLabel"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(w.statusBar()->isAncestorOf(status));
    // -1 is what activeDatasetId reports when no dataset is active. DatasetLookup shows the same
    // value for an index of -1.
    EXPECT_EQ(w.activeDatasetId(), -1);
    EXPECT_TRUE(w.datasets().empty());
    ASSERT_NE(w.calcDock(), nullptr);
    ASSERT_NE(w.emodulus(), nullptr);
    // The Young's-modulus object is a Qt child of the window, so it is destroyed together with the
    // window.
    EXPECT_EQ(w.emodulus()->parent(), &w);

    // Docks: titles, areas, features; "Calculations" and "Metadata" tabbed with "Filters".
    struct DockCase
    {
        const char* name;
        const char* title;
        Qt::DockWidgetArea area;
    };
    // Each row gives a dock's object name, its title and the side it starts on. The loop also
    // requires that every dock may use only the left and right areas.
    const DockCase docks[] = {
        {"datasetsDock", "Datasets", Qt::LeftDockWidgetArea},
        {"filtersDock", "Filters", Qt::RightDockWidgetArea},
        {"statisticsDock", "Plot Statistics", Qt::RightDockWidgetArea},
        {"calculationsDock", "Calculations", Qt::RightDockWidgetArea},
        {"metadataDock", "Metadata", Qt::RightDockWidgetArea},
    };
    for (const DockCase& d : docks) {
        SCOPED_TRACE(d.name);
        auto* dock = w.findChild<QDockWidget*>(QString::fromLatin1(d.name));
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(dock->windowTitle().toStdString(), d.title);
        EXPECT_EQ(w.dockWidgetArea(dock), d.area);
        EXPECT_EQ(dock->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
        // The features are compared for exact equality, so any dock that could float, or that has
        // any other feature, fails here.
        EXPECT_EQ(dock->features(), QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    }
    auto* filters = w.findChild<QDockWidget*>(QStringLiteral("filtersDock"));
    // tabifiedDockWidgets lists the other docks in the Filters tab group, without Filters itself.
    // The order checked is calculations first, then metadata.
    const QList<QDockWidget*> tabbed = w.tabifiedDockWidgets(filters);
    ASSERT_EQ(tabbed.size(), 2);
    EXPECT_EQ(tabbed.at(0)->objectName().toStdString(), "calculationsDock");
    EXPECT_EQ(tabbed.at(1)->objectName().toStdString(), "metadataDock");

    // Only the Young's-modulus and crosstalk pages are offered.
    auto* pages = w.findChild<QComboBox*>(QStringLiteral("calcPageSelector"));
    ASSERT_NE(pages, nullptr);
    auto* view = qobject_cast<QListView*>(pages->view());
    ASSERT_NE(view, nullptr);
    // Six pages exist. Only rows 0 and 1 are visible in the popup's list view. Rows 2 to 5 are
    // hidden in the view but still counted by count().
    const bool expectedHidden[] = {false, false, true, true, true, true};
    ASSERT_EQ(pages->count(), 6);
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(view->isRowHidden(row), expectedHidden[row]) << row;
    EXPECT_EQ(pages->currentIndex(), 0);
}

TEST(MainWindowTest, SettingsAreReadAtStartUpWithTheirClamps)
{
    // In each case, an invalid QVariant means the key is not written. The last three fields are
    // the expected view mode, the depth shown and the colour map index.
    struct Case
    {
        const char* label;
        QVariant mode;
        QVariant depth;
        QVariant colorMap;
        bool folderMode;
        int depthShown;
        int colorMapIndex;
    };
    // Traced from the expectations: nothing stored gives the list view, depth 2 and map 0. A
    // stored depth of 7 shows 4 and 0 shows 1, so depth is clamped to 1..4. Mode 2 falls back to
    // the list. Map 6 and map -1 both fall back to 0, since the maps are indices 0 to 5.
    const Case cases[] = {
        {"nothing stored", {}, {}, {}, false, 2, 0},
        {"folders, depth too large", 1, 7, 3, true, 4, 3},
        {"depth zero", 1, 0, 5, true, 1, 5},
        {"unknown mode is the list", 2, 3, 6, false, 3, 0},
        {"negative colour map", 0, 2, -1, false, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own environment. The first case expects the depth key to be absent at
        // the end, so stored values must not carry over from one case to the next.
        Tervane3::Test::MainWindowEnvironment env;
        QSettings s;
        if (c.mode.isValid())
            s.setValue(QStringLiteral("datasetView/mode"), c.mode);
        if (c.depth.isValid())
            s.setValue(QStringLiteral("datasetView/depth"), c.depth);
        if (c.colorMap.isValid())
            s.setValue(QStringLiteral("settings/colorMapIndex"), c.colorMap);
        // The values are written and synced before the window is built, because the checks below
        // show them already applied right after construction.
        s.sync();

        MainWindow w;
        auto* combo = w.findChild<QComboBox*>(QStringLiteral("datasetViewModeCombo"));
        auto* stack = w.findChild<QStackedWidget*>(QStringLiteral("datasetViewStack"));
        auto* depthSpin = w.findChild<QSpinBox*>(QStringLiteral("folderDepthSpin"));
        auto* depthLabel = w.findChild<QLabel*>(QStringLiteral("folderDepthLabel"));
        EXPECT_EQ(combo->currentIndex(), c.folderMode ? 1 : 0);
        EXPECT_EQ(stack->currentIndex(), c.folderMode ? 1 : 0);
        EXPECT_EQ(w.datasetFolderViewActive(), c.folderMode);
        EXPECT_EQ(depthSpin->isHidden(), !c.folderMode);
        EXPECT_EQ(depthLabel->isHidden(), !c.folderMode);
        EXPECT_EQ(depthSpin->value(), c.depthShown);
        EXPECT_EQ(w.datasetFolderDepth(), c.depthShown);
        EXPECT_EQ(w.colorMapIndex(), c.colorMapIndex);
        EXPECT_EQ(Access::scatterPlot(w)->colorMapIndex(), c.colorMapIndex);
        // The colour map actions are named colorMapAction followed by their index. The action for
        // the clamped index must be the checked one.
        QAction* checked = w.findChild<QAction*>(QStringLiteral("colorMapAction%1").arg(c.colorMapIndex));
        ASSERT_NE(checked, nullptr);
        EXPECT_TRUE(checked->isChecked());
        // A bad stored colour map stays in the store until the user picks another.
        if (c.colorMap.isValid()) {
            EXPECT_EQ(QSettings().value(QStringLiteral("settings/colorMapIndex")), c.colorMap);
        }
        // Reading the settings writes nothing back.
        EXPECT_EQ(QSettings().value(QStringLiteral("datasetView/depth")), c.depth);
    }
}

TEST(MainWindowTest, DatasetViewControlsStoreTheirSettings)
{
    Tervane3::Test::MainWindowEnvironment env;
    MainWindow w;
    auto* combo = w.findChild<QComboBox*>(QStringLiteral("datasetViewModeCombo"));
    auto* depthSpin = w.findChild<QSpinBox*>(QStringLiteral("folderDepthSpin"));
    // Changing the combo writes the setting at once; no apply step is needed. Index 1 is the
    // folder view and shows the depth spin box.
    combo->setCurrentIndex(1);
    EXPECT_EQ(QSettings().value(QStringLiteral("datasetView/mode")).toInt(), 1);
    EXPECT_TRUE(w.datasetFolderViewActive());
    EXPECT_FALSE(depthSpin->isHidden());
    // 3 lies inside the 1..4 range, so it is stored unchanged.
    depthSpin->setValue(3);
    EXPECT_EQ(QSettings().value(QStringLiteral("datasetView/depth")).toInt(), 3);
    combo->setCurrentIndex(0);
    EXPECT_EQ(QSettings().value(QStringLiteral("datasetView/mode")).toInt(), 0);
    EXPECT_TRUE(depthSpin->isHidden());
}

TEST(MainWindowTest, MenuBarLayoutAndShortcuts)
{
    Tervane3::Test::MainWindowEnvironment env;
    MainWindow w;
    // The menu-bar texts keep their mnemonic ampersands, so the expected titles do too.
    QStringList titles;
    const QList<QAction*> bar = w.menuBar()->actions();
    for (QAction* a : bar)
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Export", "&View", "&Tool Windows", "&Settings", "&Help"}));

    struct MenuCase
    {
        const char* title;
        QStringList entries;
    };
    // "—" stands for a separator, as produced by entryTexts. The Color &Map entry is the submenu
    // whose contents are checked just below.
    const MenuCase menus[] = {
        {"&File", {"&Open...", "—", "&Save Session...", "&Load Session...", "—", "&Clear Session", "—", "E&xit"}},
        {"&Export", {"Export &Plot...", "Export &Data...", "Export Statistical &Summary..."}},
        {"&View", {"Datasets", "Filters", "Calculations", "Metadata", "Plot Statistics"}},
        {"&Tool Windows",
         {"New &Combine Plot...", "New &Statistical Evaluation...", "New &Image Gallery...", "Filter Groups &Matrix..."}},
        {"&Settings", {"Color &Map", "—", "Check for Updates on Startup"}},
        {"&Help", {"&Manual", "—", "Check for &Updates...", "Send &Feedback...", "—", "&About"}},
    };
    for (const MenuCase& m : menus) {
        SCOPED_TRACE(m.title);
        QMenu* menu = menuNamed(w, QString::fromUtf8(m.title));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(entryTexts(menu), m.entries);
    }
    // The colour map submenu is reached through its action's object name. Its order fixes the
    // indices, for example Jet is colorMapAction1, which the menu test triggers.
    QMenu* colorMaps = entry(w, "colorMapMenuAction")->menu();
    EXPECT_EQ(entryTexts(colorMaps), (QStringList{"Viridis", "Jet", "Jet+", "Plasma", "ZODI", "Grayscale"}));

    struct ShortcutCase
    {
        const char* action;
        QKeySequence keys;
    };
    // Standard keys are compared as QKeySequence values built from QKeySequence::StandardKey, so
    // the check follows the platform's bindings. An empty sequence requires that clear-session has
    // no shortcut.
    const ShortcutCase shortcuts[] = {
        {"openAction", QKeySequence(QKeySequence::Open)},
        {"saveSessionAction", QKeySequence(QStringLiteral("Ctrl+Shift+S"))},
        {"loadSessionAction", QKeySequence(QStringLiteral("Ctrl+Shift+O"))},
        {"exitAction", QKeySequence(QKeySequence::Quit)},
        {"exportPlotAction", QKeySequence(QStringLiteral("Ctrl+E"))},
        {"exportDataAction", QKeySequence(QStringLiteral("Ctrl+Shift+E"))},
        {"manualAction", QKeySequence(QKeySequence::HelpContents)},
        {"clearSessionAction", QKeySequence()},
    };
    for (const ShortcutCase& s : shortcuts) {
        SCOPED_TRACE(s.action);
        ASSERT_NE(entry(w, s.action), nullptr);
        EXPECT_EQ(entry(w, s.action)->shortcut(), s.keys);
    }
}

// Every entry of the menus is triggered and its handler observed.
TEST(MainWindowTest, EveryMenuEntryReachesItsHandler)
{
    Tervane3::Test::MainWindowEnvironment env;
    Tervane3::Test::LoopbackHttpServer server;
    // The server reports the same version as the installed one, so the Help update check further
    // down ends in the "latest version" box.
    server.respond(200, R"({"version": "3.2.97"})");
    ServiceEndpoints::setUpdateUrl(server.url());
    ScriptedPrompts& prompts = *env.prompts;

    MainWindow w;
    // The window is shown so that the visibility checks on the tool windows and on exit have
    // meaning.
    w.show();

    // Export: without a dataset, the plot export does nothing; data and summary need a
    // loaded dataset.
    prompts.clear();
    entry(w, "exportPlotAction")->trigger();
    // The plot export with nothing loaded raises no prompt at all, unlike the data and summary
    // exports.
    EXPECT_TRUE(prompts.calls().empty());
    for (const char* name : {"exportDataAction", "exportStatSummaryAction"}) {
        SCOPED_TRACE(name);
        prompts.clear();
        entry(w, name)->trigger();
        ASSERT_EQ(prompts.calls().size(), 1u);
        EXPECT_EQ(prompts.last()->title.toStdString(), "Export");
        EXPECT_EQ(prompts.last()->text.toStdString(), "No loaded dataset available for export.");
    }
    // The session entries: nothing to save, no file chosen, nothing to clear.
    prompts.clear();
    entry(w, "saveSessionAction")->trigger();
    ASSERT_EQ(prompts.calls().size(), 1u);
    EXPECT_EQ(prompts.last()->text.toStdString(), "No datasets loaded to save.");
    prompts.clear();
    entry(w, "loadSessionAction")->trigger();
    ASSERT_EQ(prompts.count(Kind::OpenFileName), 1);
    EXPECT_EQ(prompts.last()->title.toStdString(), "Load Session");
    prompts.clear();
    entry(w, "clearSessionAction")->trigger();
    // With nothing loaded, clearing the session asks for no confirmation.
    EXPECT_EQ(prompts.calls().size(), 0u);

    // File > Open asks for files.
    prompts.clear();
    entry(w, "openAction")->trigger();
    ASSERT_EQ(prompts.count(Kind::OpenFileNames), 1);
    EXPECT_EQ(prompts.last()->title.toStdString(), "Open RT-DC File(s)");
    EXPECT_EQ(prompts.last()->filter.toStdString(), "RT-DC Files (*.rtdc);;All Files (*)");

    // View: each entry toggles its dock.
    QMenu* viewMenu = menuNamed(w, QStringLiteral("&View"));
    const QList<QAction*> toggles = viewMenu->actions();
    // Each View entry is the toggleViewAction of a dock, found by identity. Two triggers hide and
    // then re-show the dock, so every dock is visible again afterwards.
    for (QAction* toggle : toggles) {
        SCOPED_TRACE(toggle->text().toStdString());
        QDockWidget* dock = nullptr;
        const QList<QDockWidget*> docks = w.findChildren<QDockWidget*>();
        for (QDockWidget* d : docks) {
            if (d->toggleViewAction() == toggle)
                dock = d;
        }
        ASSERT_NE(dock, nullptr);
        EXPECT_FALSE(dock->isHidden());
        toggle->trigger();
        EXPECT_TRUE(dock->isHidden());
        toggle->trigger();
        EXPECT_FALSE(dock->isHidden());
    }

    // Tool windows open and are listed.
    entry(w, "newCombinePlotAction")->trigger();
    entry(w, "newStatisticalEvaluationAction")->trigger();
    entry(w, "filterGroupsMatrixAction")->trigger();
    // Each trigger adds exactly one window to the list for its kind.
    ASSERT_EQ(Access::combineWindows(w).size(), 1u);
    ASSERT_EQ(Access::statEvalWindows(w).size(), 1u);
    ASSERT_EQ(Access::matrixWindows(w).size(), 1u);
    EXPECT_TRUE(Access::combineWindows(w).front()->isVisible());
    EXPECT_EQ(Access::combineWindows(w).front()->windowTitle().toStdString(), "Combine Plot");
    EXPECT_TRUE(Access::statEvalWindows(w).front()->isVisible());
    EXPECT_TRUE(Access::matrixWindows(w).front()->isVisible());
    prompts.clear();
    entry(w, "newImageGalleryAction")->trigger();
    EXPECT_EQ(prompts.countTitled(QStringLiteral("Image Gallery")), 1);
    EXPECT_EQ(prompts.last()->text.toStdString(), "Open a dataset before launching the image gallery.");
    EXPECT_TRUE(Access::galleryWindows(w).empty());

    // Settings: colour map and the start-up check switch.
    QAction* jet = entry(w, "colorMapAction1");
    // Picking Jet updates the window, its scatter plot and the stored setting together, and
    // unchecks Viridis, so the colour map entries exclude each other.
    jet->trigger();
    EXPECT_EQ(w.colorMapIndex(), 1);
    EXPECT_EQ(Access::scatterPlot(w)->colorMapIndex(), 1);
    EXPECT_EQ(QSettings().value(QStringLiteral("settings/colorMapIndex")).toInt(), 1);
    EXPECT_FALSE(entry(w, "colorMapAction0")->isChecked());
    QAction* startup = entry(w, "checkUpdatesOnStartupAction");
    // With the default environment the start-up switch is off. Each trigger flips it and stores
    // the new state.
    EXPECT_FALSE(startup->isChecked());
    startup->trigger();
    EXPECT_TRUE(QSettings().value(QStringLiteral("updates/checkOnStartup")).toBool());
    startup->trigger();
    EXPECT_FALSE(QSettings().value(QStringLiteral("updates/checkOnStartup")).toBool());

    // Help: the manual is not found next to the test program.
    prompts.clear();
    entry(w, "manualAction")->trigger();
    ASSERT_EQ(prompts.countTitled(QStringLiteral("Manual Not Found")), 1);
    const QString appDir = QCoreApplication::applicationDirPath();
    // %1 fills both search paths with the program's directory: one under ../data and one under
    // data.
    EXPECT_EQ(prompts.last()->text,
              QStringLiteral("Could not find the help file (tervane3.qch).\n\nSearched in:\n%1/../data/tervane3.qch\n%1/data/tervane3.qch")
                  .arg(appDir));
    EXPECT_EQ(prompts.last()->icon, Prompts::Icon::Warning);

    // Help: the update check asks the server and reports.
    prompts.clear();
    entry(w, "checkForUpdatesAction")->trigger();
    // waitUntil keeps waiting until the reply has produced its box. server.requests then confirms
    // that exactly one request reached the server.
    ASSERT_TRUE(Tervane3::Test::waitUntil([&] { return prompts.countTitled(QStringLiteral("Check for Updates")) == 1; }));
    EXPECT_EQ(server.requests, 1);
    EXPECT_EQ(prompts.last()->text.toStdString(), "You are running the latest version of Tervane3 (3.2.97).");

    // Help: feedback and About run their dialogs.
    prompts.clear();
    entry(w, "sendFeedbackAction")->trigger();
    ASSERT_EQ(prompts.count(Kind::Dialog), 1);
    prompts.clear();
    entry(w, "aboutAction")->trigger();
    ASSERT_EQ(prompts.count(Kind::Dialog), 1);
    // The About dialog is recorded with its class name as the title.
    EXPECT_EQ(prompts.last()->title.toStdString(), "Tervane3::AboutDialog");

    // File > Exit closes the window and the tool windows with it.
    QPointer<CombinePlotWindow> combine = Access::combineWindows(w).front();
    entry(w, "exitAction")->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(combine.isNull());
}

TEST(MainWindowTest, ToolWindowListsFollowTheirWindows)
{
    Tervane3::Test::MainWindowEnvironment env;
    MainWindow w;
    for (int i = 0; i < 3; ++i)
        w.openCombinePlotWindow();
    std::vector<CombinePlotWindow*> opened = Access::combineWindows(w);
    ASSERT_EQ(opened.size(), 3u);
    QPointer<CombinePlotWindow> middle = opened[1];
    middle->close();
    // Out of the list at once, deleted after its closeEvent returned.
    EXPECT_EQ(Access::combineWindows(w), (std::vector<CombinePlotWindow*>{opened[0], opened[2]}));
    EXPECT_FALSE(middle.isNull());
    deliverDeferredDeletes();
    EXPECT_TRUE(middle.isNull());

    // Each kind has its own list.
    w.openStatisticalEvalWindow();
    w.openFilterGroupsMatrixWindow();
    QPointer<StatisticalEvalWindow> stats = Access::statEvalWindows(w).front();
    stats->close();
    // Closing the evaluation window leaves the combine and matrix lists untouched.
    EXPECT_TRUE(Access::statEvalWindows(w).empty());
    EXPECT_EQ(Access::combineWindows(w).size(), 2u);
    EXPECT_EQ(Access::matrixWindows(w).size(), 1u);
    deliverDeferredDeletes();
    EXPECT_TRUE(stats.isNull());

    // Closing the main window closes and deletes the rest at once, without any list handler.
    QPointer<CombinePlotWindow> first = opened[0];
    QPointer<FilterGroupsMatrixWindow> matrix = Access::matrixWindows(w).front();
    w.close();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(matrix.isNull());
    EXPECT_TRUE(Access::combineWindows(w).empty());
    EXPECT_TRUE(Access::matrixWindows(w).empty());
}

TEST(MainWindowTest, GalleryNeedsAnActiveDatasetWithImages)
{
    Tervane3::Test::MainWindowEnvironment env;
    MainWindow w;
    ScriptedPrompts& prompts = *env.prompts;
    w.openImageGalleryWindow();
    ASSERT_EQ(prompts.calls().size(), 1u);
    EXPECT_EQ(prompts.last()->text.toStdString(), "Open a dataset before launching the image gallery.");

    // An active dataset without a reader has no images.
    Access::addEntry(w, 7);
    Access::activeIndex(w) = 0;
    EXPECT_EQ(w.activeDatasetId(), 7);
    w.openImageGalleryWindow();
    ASSERT_EQ(prompts.calls().size(), 2u);
    EXPECT_EQ(prompts.last()->title.toStdString(), "Image Gallery");
    EXPECT_EQ(prompts.last()->text.toStdString(), "The active dataset has no event images.");
    EXPECT_TRUE(Access::galleryWindows(w).empty());

    // An index outside the list means no active dataset.
    Access::activeIndex(w) = 3;
    EXPECT_EQ(w.activeDatasetId(), -1);
    w.openImageGalleryWindow();
    EXPECT_EQ(prompts.last()->text.toStdString(), "Open a dataset before launching the image gallery.");

    // A reader without images, then one with images: only the second opens a gallery.
    QTemporaryDir dir;
    Access::activeIndex(w) = 0;
    // A reader that has no image dataset still gets the refusal. The check needs images in the
    // reader, not just a reader.
    w.datasets()[0]->reader = tinyMeasurement(dir.filePath(QStringLiteral("plain.rtdc")), 4, false);
    w.openImageGalleryWindow();
    EXPECT_EQ(prompts.last()->text.toStdString(), "The active dataset has no event images.");
    EXPECT_TRUE(Access::galleryWindows(w).empty());
    w.datasets()[0]->reader = tinyMeasurement(dir.filePath(QStringLiteral("images.rtdc")), 4, true);
    // The number of boxes is recorded first, to show that a successful open raises none.
    const size_t boxes = prompts.calls().size();
    w.openImageGalleryWindow();
    EXPECT_EQ(prompts.calls().size(), boxes);
    ASSERT_EQ(Access::galleryWindows(w).size(), 1u);
    ImageGalleryWindow* gallery = Access::galleryWindows(w).front();
    // The gallery shows the active dataset by its id, 7, not by its list index 0.
    EXPECT_EQ(gallery->shownDatasetId(), 7);
    EXPECT_TRUE(gallery->isVisible());
    QPointer<ImageGalleryWindow> watched = gallery;
    gallery->close();
    EXPECT_TRUE(Access::galleryWindows(w).empty());
    deliverDeferredDeletes();
    EXPECT_TRUE(watched.isNull());
}

TEST(MainWindowTest, DatasetLookup)
{
    Tervane3::Test::MainWindowEnvironment env;
    MainWindow w;
    // addEntry returns the new entry by reference, so its path can be set in place.
    Access::addEntry(w, 4).filePath = "/data/a.rtdc";
    Access::addEntry(w, 9).filePath = "/data/b.rtdc";
    Access::addEntry(w, 11).filePath = "/data/a.rtdc";
    EXPECT_EQ(w.findDatasetById(9), w.datasets()[1].get());
    EXPECT_EQ(w.findDatasetById(5), nullptr);
    // Ids 4 and 11 share this path, and the lookup returns index 0 (id 4), the first match in list
    // order.
    EXPECT_EQ(w.findDatasetByPath("/data/a.rtdc"), w.datasets()[0].get());
    // The path comparison is case-sensitive, so "A.rtdc" finds nothing.
    EXPECT_EQ(w.findDatasetByPath("/data/A.rtdc"), nullptr);
    // Index 2 is the third entry added, whose id is 11.
    Access::activeIndex(w) = 2;
    EXPECT_EQ(w.activeDatasetId(), 11);
    Access::activeIndex(w) = -1;
    EXPECT_EQ(w.activeDatasetId(), -1);
}

TEST(MainWindowTest, TabbedDocksShowTheirOwnTitleOnlyWhenAlone)
{
    Tervane3::Test::MainWindowEnvironment env;
    MainWindow w;
    w.show();
    auto* filters = w.findChild<QDockWidget*>(QStringLiteral("filtersDock"));
    auto* calculations = w.findChild<QDockWidget*>(QStringLiteral("calculationsDock"));
    auto* metadata = w.findChild<QDockWidget*>(QStringLiteral("metadataDock"));
    // After construction all three docks are tabbed together, and each carries a replacement title
    // bar widget.
    EXPECT_NE(filters->titleBarWidget(), nullptr);
    EXPECT_NE(calculations->titleBarWidget(), nullptr);
    EXPECT_NE(metadata->titleBarWidget(), nullptr);

    // Hiding Calculations leaves Filters tabbed with Metadata, so both keep their replacement
    // title bars.
    calculations->toggleViewAction()->trigger();
    EXPECT_NE(filters->titleBarWidget(), nullptr);
    EXPECT_NE(metadata->titleBarWidget(), nullptr);

    metadata->toggleViewAction()->trigger();
    // With both partners hidden Filters is alone, and a null titleBarWidget() means Qt draws the
    // dock's default title bar with its own title.
    EXPECT_EQ(filters->titleBarWidget(), nullptr);

    calculations->toggleViewAction()->trigger();
    metadata->toggleViewAction()->trigger();
    // Showing both partners again puts the replacement title bars back on all three docks.
    EXPECT_NE(filters->titleBarWidget(), nullptr);
    EXPECT_NE(calculations->titleBarWidget(), nullptr);
    EXPECT_NE(metadata->titleBarWidget(), nullptr);
}

TEST(MainWindowTest, UpdateCheckResultsBecomeBoxes)
{
    struct Case
    {
        // ignored is the version stored as ignored before the check. An empty title marks a case
        // in which no box may appear.
        const char* label;
        int status;
        QByteArray body;
        bool silent;
        const char* ignored;
        const char* title; // empty: no box
        const char* text;
    };
    // "3.10.0" counts as newer than the installed "3.2.97", so versions are compared per number,
    // not as text. The What's-new part appears only when notes are sent. An ignored version is
    // skipped only in a silent check. Silent checks raise no box for an up-to-date version or a
    // failure.
    const Case cases[] = {
        {"newer with notes", 200, R"({"version":"3.3.0","url":"https://example.org/get","notes":"Faster plots."})", false, "",
         "Update Available",
         "A newer version of Tervane3 is available.\n\nInstalled: 3.2.97\nLatest: 3.3.0\n\nWhat's new:\nFaster plots."},
        {"newer without notes, silent", 200, R"({"version":"3.10.0"})", true, "", "Update Available",
         "A newer version of Tervane3 is available.\n\nInstalled: 3.2.97\nLatest: 3.10.0"},
        {"ignored version, silent", 200, R"({"version":"3.3.0"})", true, "3.3.0", "", ""},
        {"ignored version, from the menu", 200, R"({"version":"3.3.0"})", false, "3.3.0", "Update Available",
         "A newer version of Tervane3 is available.\n\nInstalled: 3.2.97\nLatest: 3.3.0"},
        {"same version", 200, R"({"version":"3.2.97"})", false, "", "Check for Updates",
         "You are running the latest version of Tervane3 (3.2.97)."},
        {"same version, silent", 200, R"({"version":"3.2.97"})", true, "", "", ""},
        {"unreadable reply", 200, "<html>busy</html>", false, "", "Check for Updates",
         "Could not check for updates.\n\nCould not read version information from the server."},
        {"server error, silent", 404, "missing", true, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Tervane3::Test::MainWindowEnvironment env;
        Tervane3::Test::LoopbackHttpServer server;
        server.respond(c.status, c.body);
        ServiceEndpoints::setUpdateUrl(server.url());
        // The ignored version is stored before the window and its check are created.
        AppSettings::setIgnoredVersion(QString::fromLatin1(c.ignored));
        ScriptedPrompts& prompts = *env.prompts;
        MainWindow w;
        // Passing true runs the check silently, as at start-up; false runs it as from the Help
        // menu.
        w.checkForUpdates(c.silent);
        UpdateChecker* checker = Access::updateChecker(w);
        ASSERT_NE(checker, nullptr);
        // Settled when the server answered and the checker has handled (and dropped) the reply.
        ASSERT_TRUE(Tervane3::Test::waitUntil([&] {
            // The reply is a child of the checker while it is in flight, so an empty child list
            // means the reply has been handled.
            return server.requests == 1 && checker->findChildren<QNetworkReply*>().isEmpty();
        }));
        if (*c.title == '\0') {
            EXPECT_TRUE(prompts.calls().empty());
            continue;
        }
        ASSERT_EQ(prompts.calls().size(), 1u);
        EXPECT_EQ(prompts.last()->title.toStdString(), c.title);
        EXPECT_EQ(prompts.last()->text.toStdString(), c.text);
    }
}

TEST(MainWindowTest, UpdateFailureFromTheMenuIsAWarning)
{
    Tervane3::Test::MainWindowEnvironment env;
    Tervane3::Test::LoopbackHttpServer server;
    // The failure is a 404 with a plain-text body, asked for from the menu.
    server.respond(404, "gone", "text/plain");
    ServiceEndpoints::setUpdateUrl(server.url());
    MainWindow w;
    w.checkForUpdates(false);
    ASSERT_TRUE(Tervane3::Test::waitUntil([&] { return env.prompts->calls().size() == 1; }));
    EXPECT_EQ(env.prompts->last()->icon, Prompts::Icon::Warning);
    EXPECT_EQ(env.prompts->last()->title.toStdString(), "Check for Updates");
    EXPECT_TRUE(env.prompts->last()->text.startsWith(QStringLiteral("Could not check for updates.\n\n")));
    // The prefix "Could not check for updates.\n\n" is exactly 30 characters, so a longer text
    // means at least one character of error detail follows it.
    EXPECT_GT(env.prompts->last()->text.size(), 30);
}

TEST(MainWindowTest, StartUpCheckRunsOnlyWhenSwitchedOn)
{
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        // The constructor argument sets the start-up switch stored for this window.
        Tervane3::Test::MainWindowEnvironment env(on);
        Tervane3::Test::LoopbackHttpServer server;
        server.respond(200, R"({"version":"3.3.0"})");
        ServiceEndpoints::setUpdateUrl(server.url());
        MainWindow w;
        // The start-up check is only queued by the constructor. No request is sent until events
        // are processed.
        EXPECT_EQ(server.requests, 0); // not before the event loop runs
        if (on) {
            ASSERT_TRUE(Tervane3::Test::waitUntil([&] { return env.prompts->calls().size() == 1; }));
            EXPECT_EQ(env.prompts->last()->title.toStdString(), "Update Available");
        } else {
            // A predicate that never holds makes waitUntil run until its timeout, giving a queued
            // check time to run if one had been queued.
            Tervane3::Test::waitUntil([] { return false; }, 300);
            EXPECT_EQ(server.requests, 0);
            // With the switch off, not even a checker object is created.
            EXPECT_EQ(Access::updateChecker(w), nullptr);
        }
    }
}

TEST(MainWindowTest, UpdateBoxButtons)
{
    Tervane3::Test::MainWindowEnvironment env;
    ScriptedPrompts& prompts = *env.prompts;
    MainWindow w;
    // answerMessage scripts which button the next box returns.
    prompts.answerMessage(QStringLiteral("Ignore This Version"));
    Access::onUpdateAvailable(w, QStringLiteral("3.4.1"), QStringLiteral("https://example.org/dl"), QString());
    ASSERT_EQ(prompts.calls().size(), 1u);
    EXPECT_EQ(prompts.last()->buttons, (QStringList{"Open Downloads...", "Ignore This Version", "Later"}));
    // Choosing "Ignore This Version" stores the offered version, 3.4.1.
    EXPECT_EQ(AppSettings::ignoredVersion().toStdString(), "3.4.1");

    // The server's address on the download host is opened as sent.
    const QString host = ServiceEndpoints::defaultDownloadPage().host();
    prompts.answerMessage(QStringLiteral("Open Downloads..."));
    Access::onUpdateAvailable(w, QStringLiteral("3.4.2"), QStringLiteral("https://%1/dl page").arg(host), QString());
    ASSERT_EQ(prompts.count(Kind::Url), 1);
    // The address is opened percent-encoded, so the space in "dl page" becomes "%20".
    EXPECT_EQ(prompts.last()->text, QStringLiteral("https://%1/dl%20page").arg(host));
    EXPECT_EQ(AppSettings::ignoredVersion().toStdString(), "3.4.1");

    // "Later" opens no address and leaves the ignored version at 3.4.1.
    prompts.answerMessage(QStringLiteral("Later"));
    Access::onUpdateAvailable(w, QStringLiteral("3.4.3"), QStringLiteral("https://example.org/dl"), QString());
    EXPECT_EQ(prompts.count(Kind::Url), 1);
    EXPECT_EQ(AppSettings::ignoredVersion().toStdString(), "3.4.1");
}

TEST(MainWindowTest, OneErrorBoxAtATime)
{
    Tervane3::Test::MainWindowEnvironment env;
    ScriptedPrompts& prompts = *env.prompts;
    MainWindow w;
    // While the first box is open, two more errors arrive (as they would from its event loop).
    int nested = 0;
    // whileOpen runs while the box is open. Only on its first call does it raise two more errors,
    // as the box's own event loop might.
    prompts.whileOpen = [&](const ScriptedPrompts::Call&) {
        if (nested++ == 0) {
            EXPECT_TRUE(Access::errorBoxOpen(w));
            w.onUnhandledException(QStringLiteral("Unexpected Error"), QStringLiteral("second"));
            w.onUnhandledException(QStringLiteral("File / Data Error"), QStringLiteral("third"));
        }
    };
    w.onUnhandledException(QStringLiteral("Unexpected Error"), QStringLiteral("first"));
    // The second and third errors were dropped, not queued: no further boxes followed the first.
    ASSERT_EQ(prompts.calls().size(), 1u);
    const ScriptedPrompts::Call& box = prompts.calls().front();
    EXPECT_EQ(box.icon, Prompts::Icon::Critical);
    EXPECT_EQ(box.title.toStdString(), "Unexpected Error");
    EXPECT_EQ(box.text.toStdString(),
              "An unexpected error occurred:\n\nfirst\n\nYou can send a diagnostic report to help us fix this.");
    EXPECT_EQ(box.buttons, (QStringList{"Send Feedback...", "Close"}));
    // The open flag is cleared once the box closes, so the next error is shown again.
    EXPECT_FALSE(Access::errorBoxOpen(w));

    // Once closed, the next error is shown again; "Send Feedback..." opens the report.
    prompts.whileOpen = nullptr;
    prompts.answerMessage(QStringLiteral("Send Feedback..."));
    w.onUnhandledException(QStringLiteral("File / Data Error"), QStringLiteral("fourth"));
    // The calls were not cleared, so the count of 3 is the first box, the box for "fourth", and
    // the feedback dialog opened by its button.
    ASSERT_EQ(prompts.calls().size(), 3u);
    EXPECT_EQ(prompts.calls()[1].title.toStdString(), "File / Data Error");
    EXPECT_EQ(prompts.calls()[2].kind, Kind::Dialog);
}

TEST(MainWindowTest, DiagnosticsSummary)
{
    Tervane3::Test::MainWindowEnvironment env;
    MainWindow w;
    // With no datasets the summary is this single line, without the global filter line.
    EXPECT_EQ(w.buildDiagnosticsSummary().toStdString(), "Datasets: 0\n");

    // The entries have ids 0 and 1 and appear as Dataset 1 and Dataset 2, in list order.
    DatasetEntry& first = Access::addEntry(w, 0);
    first.featuresLoaded = true;
    first.metadata.experiment = {{"sample", "Blood donor 7"}};
    // Traced from the expected text: setup keys are printed sorted, with "Medium" before the
    // lowercase keys. The experiment and offline-filter entries and the "changed sample name"
    // export entry do not appear, and the experiment section prints only its header.
    first.metadata.setup = {{"flow rate", "0.160000"}, {"channel width", "20"}, {"Medium", "TavrisolB"}};
    first.metadata.offlineFilter = {{"area_um min", "1"}};
    first.metadata.fluorescence = {{"laser 1 power", "5"}};
    first.metadata.exportInfo = {{"changed sample name", "renamed"}, {"filename", "x.rtdc"}};
    first.filter.setEnabled(false);
    FilterRule range;
    range.type = RangeRule;
    range.featureName = "area_um";
    range.minValue = 0.5;
    // The expected text prints 1234567 with six significant digits as 1.23457e+06, while 0.5
    // prints as 0.5.
    range.maxValue = 1234567;
    FilterRule polygon;
    polygon.type = PolygonRule;
    polygon.featureName = "deform";
    polygon.featureNameY = "area_um";
    // The polygon line gives the x and y features as deform/area_um, the vertex count (3), and an
    // [inverted] tag from the flag below.
    polygon.polygonVertices = {{0, 0}, {1, 0}, {1, 1}};
    polygon.inverted = true;
    first.filter.addRule(range);
    first.filter.addRule(polygon);
    first.ctcApplied = true;
    first.emodApplied = true;

    DatasetEntry& second = Access::addEntry(w, 1);
    QTemporaryDir dir;
    // A reader with 5 events produces the "Events: 5" line. featuresLoaded is left false, so this
    // entry reads "Loaded: no".
    second.reader = tinyMeasurement(dir.filePath(QStringLiteral("m.rtdc")), 5, false);
    second.flRefinementApplied = true;
    second.fourierApplied = true;
    Access::plottedIndicesValid(w) = true;

    EXPECT_EQ(w.buildDiagnosticsSummary().toStdString(),
              "Datasets: 2\n"
              "Global filter: active\n"
              "\n--- Dataset 1 ---\n"
              "Loaded: yes\n"
              "[experiment]\n"
              "[setup]\n"
              "  Medium: TavrisolB\n"
              "  channel width: 20\n"
              "  flow rate: 0.160000\n"
              "[fluorescence]\n"
              "  laser 1 power: 5\n"
              "[export]\n"
              "  filename: x.rtdc\n"
              "Filter rules (2, enabled=no):\n"
              "  range area_um [0.5, 1.23457e+06]\n"
              "  polygon deform/area_um (3 verts) [inverted]\n"
              "Calculations: crosstalk-compensation, emodulus\n"
              "\n--- Dataset 2 ---\n"
              "Events: 5\n"
              "Loaded: no\n"
              "Calculations: fl-refinement, fourier-deformation\n");
}
