// What a user reads in the main window at the widths users have (1400 and 1600 pixels), in
// the program's own look: the loading progress text in the status bar, the range rule rows
// of the filter panel, and the controls that Clear Session puts back as they were at
// start-up. Widths are compared with what the texts need (font metrics, size hints), never
// with pixel numbers, which depend on the platform's fonts and dpi.
#include "MainWindowTestAccess.h"

#include "filters/FilterDockWidget.h"
#include "filters/FilterGroupWidget.h"
#include "filters/FilterRuleWidget.h"
#include "filters/RuleRowWidget.h"
#include "io/ExportDialog.h"
#include "io/StatSummaryExportDialog.h"
#include "support/ApplicationFont.h"
#include "support/FilterRules.h"
#include "support/ProgramLook.h"
#include "support/ShownTexts.h"
#include "stats/StatisticalEvalWindow.h"
#include "windows/CombinePlotWindow.h"
#include "windows/ImageGalleryWindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QSplitter>
#include <QStyleOptionComboBox>
#include <QWindow>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QAbstractButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <functional>
#include <string>
#include <vector>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

bool highlighted(const QPushButton* button)
{
    return button->styleSheet().contains(QLatin1String("#a6d7d5"));
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Catches "1 of 53 columns" shown as "1 of 53 column": the status bar gave the bar the
// width of its size hint, which counts a fixed number of characters, not its text.
TEST(MainWindowLayoutTest, TheLoadingProgressShowsItsTextWhole)
{
    ProgramLook look;
    MainWindowEnvironment env;
    for (const int width : {1400, 1600}) {
        SCOPED_TRACE(width);
        MainWindow w;
        w.resize(width, 900);
        w.show();
        auto* label = w.findChild<QLabel*>(QStringLiteral("loadingLabel"));
        auto* bar = w.findChild<QProgressBar*>(QStringLiteral("loadingProgress"));
        ASSERT_TRUE(label && bar);
        // As the status bar shows the first column of the first of eight files.
        label->setText(QStringLiteral("Loading 1 of 8: hl60-control-run3-with-a-long-name.rtdc"));
        label->show();
        for (const int columns : {53, 120}) {
            SCOPED_TRACE(columns);
            bar->setRange(0, columns);
            bar->setValue(1);
            bar->show();
            settle();
            QStyleOptionProgressBar option;
            option.initFrom(bar);
            option.minimum = bar->minimum();
            option.maximum = bar->maximum();
            option.progress = bar->value();
            option.text = bar->text();
            option.textVisible = true;
            const QRect contents = bar->style()->subElementRect(QStyle::SE_ProgressBarContents, &option, bar);
            ASSERT_EQ(bar->text(), QStringLiteral("1 of %1 columns").arg(columns));
            EXPECT_GE(contents.width(), bar->fontMetrics().horizontalAdvance(bar->text()));
        }
    }
}

// Catches range rule rows cut off behind a horizontal scroll bar ("In" of "Invert") in the
// filter panel as it opens: where the window has room, at a desktop font, the panel grows
// with its widest row, a row of a filter group (further indented) included.
TEST(MainWindowLayoutTest, RangeRuleRowsFitTheFilterPanel)
{
    ProgramLook look;
    ApplicationFont font(14);
    MainWindowEnvironment env;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.rtdc"));
    writeMeasurement(path.toStdString(), smallMeasurement());
    for (const int width : {1400, 1600}) {
        SCOPED_TRACE(width);
        MainWindow w;
        w.resize(width, 900);
        w.show();
        Access::addDataset(w, path);
        ASSERT_TRUE(waitForCaching(w));
        DatasetEntry& entry = Access::entry(w, 0);
        entry.filter.addRule(rangeRule("area_um", 10, 100));
        const int group = w.addFilterGroup("Large cells");
        w.addRuleToGroup(group, rangeRule("deform", 0.01, 0.05));
        Access::filterPanel(w)->setDataset(&entry);
        w.refreshFilterGroupPanel();
        settle();

        FilterDockWidget* panel = Access::filterPanel(w);
        auto* scroll = panel->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // The scroll bars follow their ranges a turn of the event loop later.
        EXPECT_TRUE(waitUntil([&] { return !scroll->horizontalScrollBar()->isVisible(); }))
            << "rows " << scroll->widget()->minimumSizeHint().width() << ", view " << scroll->viewport()->width();
        const QList<FilterRuleWidget*> rows = panel->findChildren<FilterRuleWidget*>();
        ASSERT_EQ(rows.size(), 2);
        for (FilterRuleWidget* row : rows) {
            SCOPED_TRACE(row->parentWidget()->metaObject()->className());
            auto* invert = row->findChild<QCheckBox*>(QStringLiteral("invertCheck"));
            ASSERT_NE(invert, nullptr);
            EXPECT_GE(invert->width(), invert->sizeHint().width());
            for (QWidget* part : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (!part->isVisibleTo(row))
                    continue;
                SCOPED_TRACE(part->objectName().toStdString());
                EXPECT_LE(part->mapTo(scroll->viewport(), QPoint(part->width(), 0)).x(), scroll->viewport()->width());
            }
        }
    }
}

// Catches the datasets dock held at the width of the folder-depth controls that list mode
// hides: its top row was measured before they were hidden, and a docked widget keeps the
// largest minimum width it was given, so that the window could not be narrower than 1524
// pixels in the offscreen platform's font. In either mode every dock is as narrow as its
// set-up minimum and its contents allow.
TEST(MainWindowLayoutTest, DocksAreAsNarrowAsTheirContentsAllow)
{
    ProgramLook look;
    MainWindowEnvironment env;
    const struct
    {
        const char* dock;
        int setUpMinimum;
    } docks[] = {{"datasetsDock", 200}, {"filtersDock", 300}, {"statisticsDock", 250}, {"calculationsDock", 200},
                 {"metadataDock", 200}};
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode == 1 ? "folders" : "list");
        AppSettings::setDatasetViewMode(mode);
        MainWindow w;
        w.resize(1400, 900);
        w.show();
        settle();
        ASSERT_EQ(w.findChild<QLabel*>(QStringLiteral("folderDepthLabel"))->isVisible(), mode == 1);
        for (const auto& d : docks) {
            SCOPED_TRACE(d.dock);
            auto* dock = w.findChild<QDockWidget*>(QString::fromLatin1(d.dock));
            ASSERT_NE(dock, nullptr);
            EXPECT_EQ(dock->minimumWidth(), std::max(d.setUpMinimum, dock->widget()->minimumSizeHint().width()));
        }
    }
}

// Catches the Datasets dock narrowing by some 15 pixels whenever a button took on its
// highlight: the bold text widened the button, its column or the Filters dock widened with
// it, and the window took the width from the Datasets dock (or grew, at its least width),
// keeping it there when the highlight went. Every button with the highlight, one case each,
// but the two beside the filter switches, which move below them when they need the room.
TEST(MainWindowLayoutTest, AHighlightTakesNoWidthFromTheDatasetsDock)
{
    ProgramLook look;
    MainWindowEnvironment env;
    QTemporaryDir dir;
    MainWindow w;
    w.resize(1400, 900);
    w.show();
    for (const char* name : {"a.rtdc", "b.rtdc"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        writeMeasurement(path.toStdString(), smallMeasurement());
        Access::addDataset(w, path);
        ASSERT_TRUE(waitForCaching(w));
    }
    Access::activate(w, 0);
    FilterRule range;
    range.featureName = "area_um";
    range.maxValue = 45;
    const int group = w.addFilterGroup("Gates");
    Access::entry(w, 0).filter.rules = {range};
    FilterDockWidget* panel = Access::filterPanel(w);
    panel->setDataset(&Access::entry(w, 0));
    panel->setRulePropagationId(0, "shared");
    Access::updatePlot(w);
    settle();
    const std::string otherX = Access::entry(w, 1).xFeatureName;

    const auto inRow = [&](const char* name) {
        return panel->rows().at(0)->findChild<QPushButton*>(QString::fromLatin1(name));
    };
    const struct Case
    {
        const char* name;
        std::function<QPushButton*()> button;
        std::function<void(bool)> highlight;
    } cases[] = {
        {"Apply Plot Settings to All Datasets",
         [&] { return w.findChild<QPushButton*>(QStringLiteral("applyPlotSettingsButton")); },
         [&](bool on) {
             Access::entry(w, 1).xFeatureName = on ? std::string("bright_avg") : otherX;
             Access::updatePlot(w);
         }},
        {"Update in All", [&] { return inRow("updateInAllButton"); },
         [&](bool on) { panel->setRuleAllFlags(0, on, false); }},
        {"Check in All", [&] { return inRow("checkInAllButton"); },
         [&](bool on) { panel->setRuleAllFlags(0, false, on); }},
        {"a group's Check in All Datasets",
         [&] { return panel->groupBoxes().at(0)->findChild<QPushButton*>(QStringLiteral("groupAllButton")); },
         [&](bool on) { panel->setGroupAllState(group, on); }},
    };
    auto* datasetsDock = w.findChild<QDockWidget*>(QStringLiteral("datasetsDock"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        // Found anew each time: rows and group boxes are made anew by many changes.
        ASSERT_NE(c.button(), nullptr);
        ASSERT_FALSE(highlighted(c.button()));
        const int dockWidth = datasetsDock->width();
        const int windowWidth = w.width();
        // What the button's layout asks of it.
        const auto wanted = [&] { return std::max(c.button()->sizeHint().width(), c.button()->minimumWidth()); };
        const int plainWidth = wanted();
        for (const bool on : {true, false}) {
            c.highlight(on);
            settle();
            ASSERT_EQ(highlighted(c.button()), on);
            EXPECT_EQ(wanted(), plainWidth) << on;
            EXPECT_EQ(datasetsDock->width(), dockWidth) << on;
            EXPECT_EQ(w.width(), windowWidth) << on;
        }
    }
}

// What Clear Session is to put back: the widths of the statistics' columns and the buttons of
// the spin boxes, one line each, by name.
std::string columnsAndSpinBoxes(MainWindow& w)
{
    settle();
    QStringList lines;
    for (QHeaderView* header : w.findChildren<QHeaderView*>()) {
        const QWidget* view = header->parentWidget();
        if (view->objectName() != QLatin1String("statisticsTree"))
            continue;
        QStringList sizes;
        for (int section = 0; section < header->count(); ++section)
            sizes << QString::number(header->sectionSize(section));
        lines << view->objectName() + QStringLiteral(": ") + sizes.join(QLatin1Char(' '));
    }
    for (QAbstractSpinBox* spin : w.findChildren<QAbstractSpinBox*>()) {
        if (spin->objectName().isEmpty())
            continue;
        lines << QStringLiteral("%1: buttons %2, %3")
                     .arg(spin->objectName())
                     .arg(spin->buttonSymbols())
                     .arg(spin->isReadOnly() ? QStringLiteral("read-only") : QStringLiteral("editable"));
    }
    lines.sort();
    return lines.join(QLatin1Char('\n')).toStdString();
}

// Catches a window emptied by Clear Session whose Plot Statistics columns kept the widths
// of the last dataset's labels, and whose Temperature box had lost the arrows it showed at
// start-up (at start-up it offered arrows and typing although it shows the measurement's
// temperature, as after every dataset).
TEST(MainWindowLayoutTest, ClearSessionPutsColumnsAndSpinBoxesBackAsAtStartUp)
{
    ProgramLook look;
    MainWindowEnvironment env;
    QTemporaryDir dir;
    Measurement m = smallMeasurement();
    m.attributes["setup:medium"] = "TavrisolB";
    const QString path = dir.filePath(QStringLiteral("m.rtdc"));
    writeMeasurement(path.toStdString(), m);

    MainWindow fresh;
    fresh.resize(1400, 900);
    fresh.show();
    const std::string startUp = columnsAndSpinBoxes(fresh);
    ASSERT_NE(startUp.find("statisticsTree: "), std::string::npos);
    ASSERT_NE(startUp.find("temperatureSpin: "), std::string::npos);

    MainWindow w;
    w.resize(1400, 900);
    w.show();
    ASSERT_EQ(columnsAndSpinBoxes(w), startUp);
    Access::addDataset(w, path);
    ASSERT_TRUE(waitForCaching(w));
    // The statistics' first column fitted to the names of the figures.
    ASSERT_NE(columnsAndSpinBoxes(w), startUp);

    env.prompts->answerMessage(QStringLiteral("OK"));
    w.clearSession();
    ASSERT_TRUE(w.datasets().empty());
    EXPECT_EQ(columnsAndSpinBoxes(w), startUp);
}


// Catches windows opening larger than the screen, their right end beyond its edge: the
// combine plot window wider than a screen of 1600 x 1000 cut its settings bar there, and the
// main window and the statistical evaluation opened at 1400 x 900 whatever the screen (on a
// 1280 x 800 one the main window hid the status bar, the plot's x axis and "+ Group"). Each
// window opened as the user opens it lies within the screen's available area (the offscreen
// screen, 800 x 600, is smaller than what any of them asks), unless its own minimum size
// needs more.
TEST(MainWindowLayoutTest, WindowsOpenWithinTheScreen)
{
    ProgramLook look;
    MainWindowEnvironment env;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.rtdc"));
    writeMeasurement(path.toStdString(), smallMeasurement());
    MainWindow w;
    w.show();
    Access::addDataset(w, path);
    ASSERT_TRUE(waitForCaching(w));
    w.openCombinePlotWindow();
    w.openStatisticalEvalWindow();
    // The measurement has no images, which the menu's way asks for.
    ImageGalleryWindow gallery(&w, Access::entry(w, 0).id, nullptr);
    gallery.show();
    settle();
    const std::vector<QWidget*> windows{&w, Access::combineWindows(w).back(), Access::statEvalWindows(w).back(),
                                        &gallery};
    for (QWidget* tool : windows) {
        SCOPED_TRACE(tool->metaObject()->className());
        ASSERT_TRUE(tool->isVisible());
        const QSize frame = tool->frameGeometry().size() - tool->size();
        const QSize room = tool->screen()->availableGeometry().size().expandedTo(tool->minimumSize() + frame);
        EXPECT_LE(tool->frameGeometry().width(), room.width());
        EXPECT_LE(tool->frameGeometry().height(), room.height());
        // As large as the screen allows where it asks for more.
        EXPECT_GE(tool->frameGeometry().width(), std::min(800, tool->screen()->availableGeometry().width() - 40));
    }
}

// The widgets that `parent` lays out side by side or above one another, as shown.
std::vector<QWidget*> shownChildren(QWidget* parent)
{
    std::vector<QWidget*> children;
    for (QWidget* child : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A splitter's handle reaches a pixel into the panes it parts, as Qt draws it.
        if (child->isVisible() && !child->isWindow() && !qobject_cast<QSplitterHandle*>(child))
            children.push_back(child);
    }
    return children;
}

std::string describe(const QWidget* widget)
{
    const QRect r = widget->geometry();
    return std::string(widget->metaObject()->className()) + " " + widget->objectName().toStdString() + " (" +
           std::to_string(r.x()) + ", " + std::to_string(r.y()) + ", " + std::to_string(r.width()) + " x " +
           std::to_string(r.height()) + ")";
}

// Every shown child of `parent` lies within it, covers no sibling, is as large as it needs
// (narrower, a layout squeezed it and its text or arrow is cut), and a drop-down box's arrow
// lies whole within the box.
void expectNothingCovered(QWidget* parent)
{
    SCOPED_TRACE(describe(parent));
    const std::vector<QWidget*> children = shownChildren(parent);
    for (size_t i = 0; i < children.size(); ++i) {
        QWidget* child = children[i];
        const QRect area = child->geometry();
        EXPECT_TRUE(parent->rect().contains(area)) << describe(child);
        const QSize needed = child->minimumSizeHint().expandedTo(child->minimumSize());
        EXPECT_GE(area.width(), needed.width()) << describe(child);
        EXPECT_GE(area.height(), needed.height()) << describe(child);
        for (size_t j = i + 1; j < children.size(); ++j)
            EXPECT_FALSE(area.intersects(children[j]->geometry())) << describe(child) << " and " << describe(children[j]);
        if (auto* box = qobject_cast<QComboBox*>(child)) {
            QStyleOptionComboBox option;
            option.initFrom(box);
            option.editable = box->isEditable();
            option.frame = box->hasFrame();
            option.subControls = QStyle::SC_All;
            const QRect arrow = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box);
            EXPECT_FALSE(arrow.isEmpty()) << describe(box);
            EXPECT_TRUE(box->rect().contains(arrow)) << describe(box);
        }
    }
}

// Catches the plot settings drawn over one another on a screen of 1280 x 800: the window
// needed 1390 pixels at a desktop font, the window system gave it the screen's 1280 x 780
// all the same, and the scale-mode boxes ("Linear") covered the ends and the arrows of the
// X and Y feature boxes; narrower, the image tab cut "Auto Contrast". At a desktop font the
// window's minimum fits that screen, and at every size from the minimum up, as the window
// system gives it, no control of the rows above the plot, the plot pane or the image tab
// covers another or is squeezed below what it needs.
TEST(MainWindowLayoutTest, NoControlCoversAnotherFromTheMinimumSizeUp)
{
    ProgramLook look;
    ApplicationFont font(14);
    MainWindowEnvironment env;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.rtdc"));
    writeMeasurement(path.toStdString(), smallMeasurement());
    MainWindow w;
    w.show();
    Access::addDataset(w, path);
    ASSERT_TRUE(waitForCaching(w));
    settle();
    auto* settingsBox = qobject_cast<QGroupBox*>(w.findChild<QComboBox*>(QStringLiteral("xFeatureCombo"))->parentWidget());
    auto* splitter = w.findChild<QSplitter*>(QStringLiteral("plotSplitter"));
    auto* viewer = w.findChild<QWidget*>(QStringLiteral("imageViewer"));
    ASSERT_TRUE(settingsBox && splitter && viewer);
    ASSERT_EQ(settingsBox->title(), QStringLiteral("Plot Settings"));

    const QSize frame = w.frameGeometry().size() - w.size();
    const QSize minimum = w.minimumSizeHint().expandedTo(w.minimumSize());
    EXPECT_LE(minimum.width() + frame.width(), 1280);
    EXPECT_LE(minimum.height(), 780);
    for (const QSize size : {minimum, QSize(1280, 780), QSize(1400, 900), QSize(1600, 1000)}) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        // As the window system sizes it, which a minimum does not stop.
        w.windowHandle()->resize(size);
        settle();
        ASSERT_EQ(w.size(), size);
        for (QWidget* parent : {w.centralWidget(), static_cast<QWidget*>(settingsBox), static_cast<QWidget*>(splitter), viewer})
            expectNothingCovered(parent);
    }
}

// Catches the Filters dock widening the main window past a screen of 1280 x 800: with a
// range rule of the dataset and a filter group with a rule, the rules' panel asked for the
// width of its widest row, and the window's minimum grew from about 1270 to 1350 pixels at
// a desktop font. The rows ask no more of the window than its screen (or the width the
// window already has) leaves; beyond that their panel scrolls sideways. At every size from
// the minimum up no control covers another, in the window's panes and in the Filters dock.
TEST(MainWindowLayoutTest, FilterRuleRowsKeepTheWindowWithinTheScreen)
{
    ProgramLook look;
    ApplicationFont font(14);
    MainWindowEnvironment env;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.rtdc"));
    writeMeasurement(path.toStdString(), smallMeasurement());
    MainWindow w;
    w.show();
    Access::addDataset(w, path);
    ASSERT_TRUE(waitForCaching(w));
    settle();
    const int emptyMinimum = w.minimumSizeHint().expandedTo(w.minimumSize()).width();
    DatasetEntry& entry = Access::entry(w, 0);
    entry.filter.addRule(rangeRule("area_um", 10, 100));
    const int group = w.addFilterGroup("Large cells");
    w.addRuleToGroup(group, rangeRule("deform", 0.01, 0.05));
    FilterDockWidget* panel = Access::filterPanel(w);
    panel->setDataset(&entry);
    w.refreshFilterGroupPanel();
    settle();
    ASSERT_EQ(panel->findChildren<FilterRuleWidget*>().size(), 2);
    auto* scroll = panel->findChild<QScrollArea*>(QStringLiteral("filterRulesArea"));
    auto* filterBox = panel->findChild<QGroupBox*>(QStringLiteral("datasetFilterBox"));
    auto* settingsBox = qobject_cast<QGroupBox*>(w.findChild<QComboBox*>(QStringLiteral("xFeatureCombo"))->parentWidget());
    ASSERT_TRUE(scroll && filterBox && settingsBox);

    const QSize frame = w.frameGeometry().size() - w.size();
    const QSize minimum = w.minimumSizeHint().expandedTo(w.minimumSize());
    EXPECT_LE(minimum.width() + frame.width(), 1280) << "empty " << emptyMinimum;
    EXPECT_LE(minimum.height(), 780);
    for (const QSize size : {minimum, QSize(1280, 780), QSize(1600, 1000)}) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        w.windowHandle()->resize(size);
        settle();
        ASSERT_EQ(w.size(), size);
        for (QWidget* parent : {w.centralWidget(), static_cast<QWidget*>(settingsBox), static_cast<QWidget*>(panel),
                                static_cast<QWidget*>(filterBox)})
            expectNothingCovered(parent);
        // Each row lies whole in the rows' panel, which a horizontal scroll bar reaches.
        for (RuleRowWidget* row : panel->findChildren<RuleRowWidget*>())
            EXPECT_GE(row->width(), row->minimumSizeHint().width());
    }
    // Made wider, the window has room for the rows whole again.
    EXPECT_TRUE(waitUntil([&] { return !scroll->horizontalScrollBar()->isVisible(); }))
        << "rows " << scroll->widget()->minimumSizeHint().width() << ", view " << scroll->viewport()->width();
    EXPECT_EQ(w.width(), 1600);
}

// The window's least size as its layout asks for it.
QSize leastSize(const MainWindow& w)
{
    return w.minimumSizeHint().expandedTo(w.minimumSize());
}

// Clicks the button as the window system delivers a user's click.
void clickAsUser(QAbstractButton* button)
{
    ASSERT_TRUE(button->isVisible());
    QWidget* top = button->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      button->mapTo(top, button->rect().center()));
    settle();
}

// Catches the main window outgrowing a screen of 1280 x 800 as rules came, and staying so:
// on that screen the window opened at 1278 x 773, and one click on "+ Rule" made it and its
// minimum 1292 pixels wide (1313 with four datasets), its right end off the screen; removing
// the rule left it so. The rule rows asked the Filters dock for their width up to the room
// the screen left, and a docked widget keeps the largest minimum width it was given. At the
// desktop fonts of 13 and 14 pixels, rules, datasets and filter groups with rules change
// neither the window's size nor its minimum, which stays within the screen and is what it
// was once they are gone.
TEST(MainWindowLayoutTest, RulesGroupsAndDatasetsKeepTheWindowWithinTheScreen)
{
    ProgramLook look;
    MainWindowEnvironment env;
    QTemporaryDir dir;
    std::vector<QString> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(dir.filePath(QStringLiteral("m%1.rtdc").arg(i)));
        writeMeasurement(paths.back().toStdString(), smallMeasurement());
    }
    // As the window system gives the window on a screen of 1280 x 800.
    const QSize given(1278, 773);
    for (const int pixels : {13, 14}) {
        SCOPED_TRACE(std::to_string(pixels) + " px");
        ApplicationFont font(pixels);
        MainWindow w;
        w.show();
        w.windowHandle()->resize(given);
        settle();
        ASSERT_EQ(w.size(), given);
        const QSize startMinimum = leastSize(w);
        ASSERT_LE(startMinimum.width(), given.width());
        const auto expectWithinScreen = [&](const char* step) {
            SCOPED_TRACE(step);
            settle();
            EXPECT_EQ(w.size(), given);
            EXPECT_LE(leastSize(w).width(), given.width());
            EXPECT_LE(leastSize(w).height(), given.height());
        };
        Access::addDataset(w, paths[0]);
        ASSERT_TRUE(waitForCaching(w));
        auto* addRule = w.findChild<QPushButton*>(QStringLiteral("addRuleButton"));
        ASSERT_NE(addRule, nullptr);
        clickAsUser(addRule);
        ASSERT_EQ(Access::entry(w, 0).filter.rules.size(), 1u);
        expectWithinScreen("one rule");
        for (size_t i = 1; i < paths.size(); ++i) {
            Access::addDataset(w, paths[i]);
            ASSERT_TRUE(waitForCaching(w));
        }
        Access::activate(w, 0);
        expectWithinScreen("four datasets");
        for (int i = 0; i < 3; ++i)
            clickAsUser(w.findChild<QPushButton*>(QStringLiteral("addRuleButton")));
        ASSERT_EQ(Access::entry(w, 0).filter.rules.size(), 4u);
        expectWithinScreen("four rules");
        for (const char* name : {"Large cells of the second series", "Small"}) {
            const int group = w.addFilterGroup(name);
            w.addRuleToGroup(group, rangeRule("area_um", 10, 100));
            w.addRuleToGroup(group, rangeRule("deform", 0.01, 0.05));
        }
        w.refreshFilterGroupPanel();
        expectWithinScreen("two groups");

        for (int i = 0; i < 2; ++i)
            w.removeFilterGroup(w.filterGroups().front()->id);
        w.refreshFilterGroupPanel();
        // Each row's "×" lies at its end, which the rows' panel may have scrolled away.
        for (int i = 0; i < 4; ++i) {
            auto* remove = Access::filterPanel(w)->rows().front()->findChild<QPushButton*>(QStringLiteral("removeButton"));
            ASSERT_NE(remove, nullptr);
            remove->click();
            settle();
        }
        ASSERT_TRUE(Access::entry(w, 0).filter.rules.empty());
        env.prompts->answerMessage(QStringLiteral("OK"));
        w.clearSession();
        ASSERT_TRUE(w.datasets().empty());
        expectWithinScreen("all gone");
        EXPECT_EQ(leastSize(w), startMinimum);
    }
}

// Catches "+ Rule" moving about 50 pixels to the left after its first click, so that the next
// click landed on "+ Polygon": the first range rule's row widened the Filters dock, which grew
// to its left. And catches the docks keeping the width a filter group's rows gave them after
// the rules were gone. On the screens users have (as the window system sizes the window on
// them, at a desktop font), the buttons stay where they are as rules come, and the docks
// are as wide as before once the rules are gone.
TEST(MainWindowLayoutTest, RulesMoveNoButtonAndGiveTheirWidthBack)
{
    ProgramLook look;
    ApplicationFont font(14);
    MainWindowEnvironment env;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.rtdc"));
    writeMeasurement(path.toStdString(), smallMeasurement());
    for (const QSize given : {QSize(1278, 773), QSize(1364, 741), QSize(1918, 1053)}) {
        SCOPED_TRACE(std::to_string(given.width()) + " x " + std::to_string(given.height()));
        MainWindow w;
        w.show();
        w.windowHandle()->resize(given);
        QApplication::setActiveWindow(&w);
        Access::addDataset(w, path);
        ASSERT_TRUE(waitForCaching(w));
        settle();
        ASSERT_EQ(w.size(), given);
        std::map<std::string, int> widths;
        const auto dockWidths = [&] {
            std::map<std::string, int> now;
            for (const char* name : {"datasetsDock", "filtersDock", "statisticsDock"})
                now[name] = w.findChild<QDockWidget*>(QLatin1String(name))->width();
            return now;
        };
        widths = dockWidths();
        const auto button = [&](const char* name) { return w.findChild<QPushButton*>(QLatin1String(name)); };
        const auto where = [&](const char* name) { return button(name)->mapToGlobal(QPoint(0, 0)); };
        const QPoint addRule = where("addRuleButton");
        const QPoint addPolygon = where("addPolygonButton");
        for (size_t rules = 1; rules <= 2; ++rules) {
            clickAsUser(button("addRuleButton"));
            ASSERT_EQ(Access::entry(w, 0).filter.rules.size(), rules);
            EXPECT_EQ(where("addRuleButton"), addRule);
            EXPECT_EQ(where("addPolygonButton"), addPolygon);
        }
        const int group = w.addFilterGroup("Large cells of the second series");
        w.addRuleToGroup(group, rangeRule("area_um", 10, 100));
        w.addRuleToGroup(group, rangeRule("deform", 0.01, 0.05));
        w.refreshFilterGroupPanel();
        settle();
        w.removeFilterGroup(group);
        w.refreshFilterGroupPanel();
        settle();
        while (!Access::filterPanel(w)->rows().empty()) {
            auto* remove = Access::filterPanel(w)->rows().front()->findChild<QPushButton*>(QStringLiteral("removeButton"));
            ASSERT_NE(remove, nullptr);
            remove->click();
            settle();
        }
        ASSERT_TRUE(Access::entry(w, 0).filter.rules.empty());
        settle();
        EXPECT_EQ(dockWidths(), widths);
        EXPECT_EQ(w.size(), given);
    }
}

// Catches the export dialogs' feature lists squeezed to a few rows: on a screen of 1280 x 800
// Export Data showed 2½ of 53 features and Export Statistical Summary 1½ with a sideways
// scroll bar, their dialogs opening no taller than two thirds of the screen, which the list
// alone gave up. Each list shows ten rows whole and its boxes' texts without scrolling
// sideways, as both dialogs open beside a window the window system gave 1278 x 773 pixels.
TEST(MainWindowLayoutTest, ExportDialogsShowTenFeaturesWhole)
{
    ProgramLook look;
    MainWindowEnvironment env;
    QTemporaryDir dir;
    Measurement m;
    for (const char* key : {"area_um", "area_cvx", "area_msd", "area_ratio", "aspect", "bg_med", "bright_avg",
                            "bright_sd", "circ", "deform", "fl1_area", "fl1_max", "fl1_width", "frame", "index",
                            "inert_ratio_cvx", "inert_ratio_raw", "pos_x", "pos_y", "size_x", "size_y", "tilt",
                            "time", "volume"})
        m.columns[key] = {1, 2, 3};
    const QString path = dir.filePath(QStringLiteral("m.rtdc"));
    writeMeasurement(path.toStdString(), m);
    for (const int pixels : {13, 14}) {
        SCOPED_TRACE(std::to_string(pixels) + " px");
        ApplicationFont font(pixels);
        MainWindow w;
        w.show();
        w.windowHandle()->resize(QSize(1278, 773));
        Access::addDataset(w, path);
        ASSERT_TRUE(waitForCaching(w));
        ExportDialog exportDialog(&Access::entry(w, 0), Access::entries(w), false, &w);
        StatSummaryExportDialog summaryDialog(&Access::entry(w, 0), &Access::entries(w), &w, nullptr);
        for (QDialog* dialog : {static_cast<QDialog*>(&exportDialog), static_cast<QDialog*>(&summaryDialog)}) {
            SCOPED_TRACE(dialog->windowTitle().toStdString());
            dialog->show();
            settle();
            EXPECT_LE(dialog->height(), 773);
            auto* scroll = dialog->findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            int whole = 0;
            for (QCheckBox* box : scroll->widget()->findChildren<QCheckBox*>()) {
                const QRect shown(box->mapTo(scroll->viewport(), QPoint(0, 0)), box->size());
                if (box->isVisible() && scroll->viewport()->rect().contains(shown))
                    ++whole;
            }
            EXPECT_GE(whole, 10);
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
            dialog->close();
        }
    }
}

// The texts of `window` shortened with "…", one line each.
std::string elidedTexts(QWidget* window)
{
    settle();
    std::string lines;
    for (const ShownText& text : checkShownTexts(window).texts) {
        if (text.shown.contains(QChar(0x2026)) && !text.whole.contains(QChar(0x2026)))
            lines += QString(text.widget + QStringLiteral(" [") + text.element + QStringLiteral("] \"") + text.whole
                             + QStringLiteral("\" shown as \"") + text.shown + QStringLiteral("\"\n"))
                         .toStdString();
    }
    return lines;
}

// Catches labels and drop-down boxes cut with room to spare, in the program's look: the
// gallery's Contrast read "Full ra…" in a window of 1174 pixels, the statistical evaluation's
// Design "Independent / N…" at 1278, 1364 and 1400 pixels. The choices are the program's own
// short texts: no window shortens them, at its least size or at the 1278 x 773 pixels the
// window system gives on a screen of 1280 x 800 (names and labels from files, which may be
// long, are elided by design; the measurement here has short ones).
TEST(MainWindowLayoutTest, LabelsAndChoicesAreWholeWhereTheWindowHasRoom)
{
    ProgramLook look;
    MainWindowEnvironment env;
    QTemporaryDir dir;
    Measurement m = smallMeasurement();
    m.attributes["setup:module composition"] = "Cell Flow, Reservoir";
    m.attributes["experiment:sample"] = "Blood";
    const QString path = dir.filePath(QStringLiteral("m.rtdc"));
    writeMeasurement(path.toStdString(), m);
    for (const int pixels : {13, 14}) {
        SCOPED_TRACE(std::to_string(pixels) + " px");
        ApplicationFont font(pixels);
        MainWindow w;
        w.show();
        Access::addDataset(w, path);
        ASSERT_TRUE(waitForCaching(w));
        Access::metadataDock(w)->raise();
        Access::populateMetadataView(w);
        ImageGalleryWindow gallery(&w, Access::entry(w, 0).id, nullptr);
        gallery.show();
        w.openStatisticalEvalWindow();
        QWidget* stats = Access::statEvalWindows(w).back();
        for (QWidget* window : {static_cast<QWidget*>(&w), static_cast<QWidget*>(&gallery), stats}) {
            SCOPED_TRACE(window->metaObject()->className());
            const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
            for (const QSize size : {least, QSize(1278, 773)}) {
                SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
                window->windowHandle()->resize(size.expandedTo(least));
                EXPECT_EQ(elidedTexts(window), "");
            }
        }
        w.windowHandle()->resize(QSize(1278, 773));
        ExportDialog exportDialog(&Access::entry(w, 0), Access::entries(w), false, &w);
        StatSummaryExportDialog summaryDialog(&Access::entry(w, 0), &Access::entries(w), &w, nullptr);
        for (QDialog* dialog : {static_cast<QDialog*>(&exportDialog), static_cast<QDialog*>(&summaryDialog)}) {
            SCOPED_TRACE(dialog->windowTitle().toStdString());
            dialog->show();
            EXPECT_EQ(elidedTexts(dialog), "");
            dialog->close();
        }
    }
}

// Catches the metadata view showing "module compos…" in a dock with room for the key: its
// columns shared the width alike, so a long value from the file (a sample name, a list of
// polygon points) took the room the key needed. In every view whose first column names the
// rows with the program's own words (the metadata keys, the event's feature labels, the
// plot's statistics) that column takes all the room the values beside it can spare: long
// values are elided instead, and read whole in their tooltips. Only a key wider than what
// is left beside the widest number of its values (which is never elided) may end in "…".
TEST(MainWindowLayoutTest, RowNamesAreWholeBesideLongValues)
{
    ProgramLook look;
    MainWindowEnvironment env;
    QTemporaryDir dir;
    const QString longKey = QStringLiteral("area_um,deform polygon points");
    const struct {
        const char* name;
        bool wideNumber;       // a value as wide as "1000000.000000" beside the keys
        QStringList mayElide;  // keys wider than the room beside that number
    } cases[] = {
        {"long texts beside the keys", false, {}},
        {"long texts and a wide number beside the keys (the trial file)", true, {longKey}},
    };
    const QRegularExpression cell(QStringLiteral("^cell \\d+,(\\d+)$"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Measurement m = smallMeasurement();
        // The metadata of the README's trial file, its long values made longer still.
        m.attributes["setup:module composition"] = "Cell_Flow_2, Fluor";
        m.attributes["setup:identifier"] = "synthetic-42";
        m.attributes["experiment:sample"] = "Synthetic blood sample (seed 42) of a donor, diluted in buffer";
        m.attributes["online_filter:" + longKey.toStdString()] =
            "[[5.0, 0.002], [150.0, 0.002], [150.0, 0.2], [60.0, 0.35], [5.0, 0.35]]";
        m.attributes["online_filter:area_ratio soft limit"] = "1";
        m.attributes["fluorescence:samples per event"] = "177";
        if (c.wideNumber)
            m.attributes["fluorescence:sample rate"] = "1000000.000000";
        const QString path = dir.filePath(QStringLiteral("m%1.rtdc").arg(c.wideNumber));
        writeMeasurement(path.toStdString(), m);
        for (const int pixels : {13, 14}) {
            SCOPED_TRACE(std::to_string(pixels) + " px");
            ApplicationFont font(pixels);
            MainWindow w;
            w.show();
            w.windowHandle()->resize(QSize(1278, 773));
            Access::addDataset(w, path);
            ASSERT_TRUE(waitForCaching(w));
            Access::metadataDock(w)->raise();
            Access::populateMetadataView(w);
            auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("viewTabs"));
            ASSERT_NE(tabs, nullptr);
            tabs->setCurrentWidget(Access::eventTable(w));
            settle();
            const ShownTexts texts = checkShownTexts(&w);
            for (const char* view : {"metadataTree", "eventDataTable", "statisticsTree"}) {
                SCOPED_TRACE(view);
                std::string elidedNames;
                int names = 0;
                for (const ShownText& text : texts.texts) {
                    const QRegularExpressionMatch match = cell.match(text.element);
                    if (!text.widget.contains(QLatin1String(view)) || !match.hasMatch() || match.captured(1) != "0")
                        continue;
                    ++names;
                    if (text.shown.contains(QChar(0x2026)) && !c.mayElide.contains(text.whole))
                        elidedNames += QString(text.whole + QStringLiteral(" shown as ") + text.shown + "\n").toStdString();
                }
                EXPECT_GT(names, 0);
                EXPECT_EQ(elidedNames, "");
            }
            EXPECT_TRUE(texts.drew(QStringLiteral("module composition"), QStringLiteral("metadataTree")));
            // The long values are there, elided with their tooltip rather than cut, and no
            // number is shown in part.
            const bool sampleElided = std::any_of(texts.texts.begin(), texts.texts.end(), [](const ShownText& text) {
                return text.whole.startsWith(QLatin1String("Synthetic blood")) && text.shown.contains(QChar(0x2026));
            });
            EXPECT_TRUE(sampleElided);
            EXPECT_EQ(texts.report(), "");
        }
    }
}

} // namespace
