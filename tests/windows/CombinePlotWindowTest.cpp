// The combine plot window driven through its controls on a stand-in host: adding rows,
// colours, default features, syncing, the display-mode question, the plot grid, counts,
// synced ranges, log warnings, isoelastic lines, reordering, drops and the statistics.
#include "CombineTestSupport.h"

#include "app/DatasetDragPayload.h"
#include "plots/PlainPointCurve.h"
#include "plots/RoundSpectroCurve.h"
#include "windows/CombineDatasetWidget.h"
#include "support/ProgramLook.h"
#include "support/TestSupport.h"

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_textlabel.h>
#include <qwt_scale_div.h>
#include <qwt_symbol.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTableWidget>

#include <cmath>
#include <limits>

namespace Tervane3 {
namespace {

using Test::CombineWindowFixture;
using Test::Columns;
using Test::rampColumns;
using ::Tervane3::rangeRule;

const double kNan = std::numeric_limits<double>::quiet_NaN();

// Collects every plot item of the given rtti, each cast to T. A failed cast leaves a null entry
// instead of dropping the item, so the vector's size always equals the number of items of that
// rtti. The tests call it only for rtti values whose items are all of type T.
template <typename T> std::vector<T*> itemsOf(const QwtPlot* plot, int rtti)
{
    std::vector<T*> items;
    for (QwtPlotItem* item : plot->itemList(rtti))
        items.push_back(dynamic_cast<T*>(item));
    return items;
}

// Unlike itemsOf, this keeps only the curves that are PlainPointCurve and skips the other curves
// on the plot, such as contour or isoelastic lines. So the number of line curves is all curves
// minus this count.
std::vector<PlainPointCurve*> pointCurves(const QwtPlot* plot)
{
    std::vector<PlainPointCurve*> curves;
    for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotCurve))
        if (auto* curve = dynamic_cast<PlainPointCurve*>(item))
            curves.push_back(curve);
    return curves;
}

// Adds window helpers to the combine fixture: bulk dataset adding and locating plots in the plot
// grid. The fixture supplies the host, prompts, child lookup and flush.
class CombinePlotWindowTest : public CombineWindowFixture
{
protected:
    // n datasets of 40 events each, added to the window; no rebuild run yet.
    void addDatasets(int n)
    {
        // A failed ASSERT_TRUE here returns only from this helper, so the calling test goes on
        // with fewer datasets.
        for (int i = 0; i < n; ++i) {
            // Files are named d0.rtdc, d1.rtdc and so on, with display names D0, D1 and so on. The
            // legend test later relies on those names.
            DatasetEntry* d = addFile("d" + std::to_string(i) + ".rtdc", rampColumns(40), QStringLiteral("D%1").arg(i));
            ASSERT_TRUE(d);
            window->addDataset(d->id);
        }
    }
    // The plot container's layout cast to a grid. The cast gives null if the container holds
    // another kind of layout.
    QGridLayout* plotGrid() const { return qobject_cast<QGridLayout*>(child<QWidget>("plotContainer")->layout()); }
    // Returns the row and column of a plot widget in the grid, or (-1, -1) if it is not in the
    // grid. Row and column spans are read but ignored.
    std::pair<int, int> cellOf(QWidget* widget) const
    {
        int row = -1, column = -1, rs = 0, cs = 0;
        const int index = plotGrid()->indexOf(widget);
        if (index >= 0)
            plotGrid()->getItemPosition(index, &row, &column, &rs, &cs);
        return {row, column};
    }
};

// In a fresh window the two docks are hidden. "Manual Limits" stays disabled until axes are
// synced, and the label box stays disabled until isoelastic lines are switched on.
TEST_F(CombinePlotWindowTest, NewWindowIsEmpty)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Combine Plot"));
    auto* placeholder = child<QLabel>("datasetPlaceholder");
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->text(), QStringLiteral("Drag datasets here\nfrom the main window"));
    EXPECT_TRUE(window->plotWidgets().empty());
    EXPECT_TRUE(child<QDockWidget>("exportDock")->isHidden());
    EXPECT_TRUE(child<QDockWidget>("statsDock")->isHidden());
    EXPECT_FALSE(child<QCheckBox>("manualLimitsCheck")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>("isoLabelsCheck")->isEnabled());
}

// Catches the settings bar cut off behind a horizontal scroll bar ("Outer: 6...") in
// windows of 1400 to 1600 pixels: in one line it needs more than the dock beside the
// dataset list has; its second half goes into a band below.
TEST_F(CombinePlotWindowTest, SettingsBarShowsEveryControlWholeInCommonWindowSizes)
{
    ::Tervane3::Test::ProgramLook look;
    ::Tervane3::Test::ExpectQtWarnings offscreenSizeHints; // the offscreen platform may grumble here
    // The settings dock holds its bar inside a scroll area. Any scroll bar showing means part of
    // the bar is cut off.
    auto* scroll = qobject_cast<QScrollArea*>(child<QDockWidget>("settingsDock")->widget());
    ASSERT_NE(scroll, nullptr);
    window->show();
    // Manual Array Size shows its two boxes: the widest the bar gets.
    child<QCheckBox>("manualArrayCheck")->setChecked(true);
    // The widths go up and then back down to 1400. This checks that the bar folds into two bands
    // again after it has been laid out on one line.
    for (const int width : {1400, 1600, 2400, 1400}) {
        SCOPED_TRACE(width);
        window->resize(width, 900);
        // The scroll bars follow their ranges a turn of the event loop later.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !scroll->horizontalScrollBar()->isVisible(); }, 2000))
            << "bar " << scroll->widget()->minimumSizeHint().width() << ", view " << scroll->viewport()->width();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !scroll->verticalScrollBar()->isVisible(); }, 2000));
        const QWidget* view = scroll->viewport();
        // Only direct children of the bar, plus the widgets inside arraySizeBox, are checked.
        // Widgets hidden within the bar are skipped.
        for (QWidget* w : scroll->widget()->findChildren<QWidget*>()) {
            const bool inBar = w->parentWidget() == scroll->widget()
                               || w->parentWidget()->objectName() == QLatin1String("arraySizeBox");
            if (!inBar || !w->isVisibleTo(scroll->widget()))
                continue;
            SCOPED_TRACE(w->objectName().toStdString() + " " + w->metaObject()->className());
            // Labels and check boxes must get their full size hint so their text is not clipped.
            // Other controls need at least their minimum size hint.
            const int needed = qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w) ? w->sizeHint().width()
                                                                                      : w->minimumSizeHint().width();
            EXPECT_GE(w->width(), needed);
            // The widget's rectangle, mapped into viewport coordinates, must lie wholly inside the
            // viewport. Otherwise the widget is partly scrolled away.
            const QRect inView(w->mapTo(view, QPoint(0, 0)), w->size());
            EXPECT_TRUE(view->rect().contains(inView)) << inView.x() << "," << inView.y() << " " << inView.width()
                                                       << "x" << inView.height() << " in " << view->width() << "x"
                                                       << view->height();
        }
    }
}

TEST_F(CombinePlotWindowTest, AddingDatasetsAndColours)
{
    // A dataset whose features are not yet loaded is refused. So is an id the host does not know,
    // such as 12345. Neither schedules a rebuild.
    DatasetEntry* loading = addFile("loading.rtdc", rampColumns(10));
    loading->featuresLoaded = false;
    window->addDataset(loading->id);
    window->addDataset(12345);
    EXPECT_TRUE(window->datasetEntries().empty()) << "missing and loading datasets are not added";
    EXPECT_FALSE(window->rebuildPending());

    addDatasets(3);
    flush();
    // Baseline taken after flush, so later counts show only the rebuilds caused by the following
    // steps.
    const int rebuilds = window->rebuildCount();
    // Re-adding the front dataset leaves three entries and schedules nothing.
    window->addDataset(window->datasetEntries().front().datasetId);
    EXPECT_EQ(window->datasetEntries().size(), 3u);
    EXPECT_FALSE(window->rebuildPending()) << "adding a present dataset rebuilds nothing";
    EXPECT_EQ(window->rebuildCount(), rebuilds);

    // "Add All" with everything present still rebuilds, once.
    loading->featuresLoaded = true;
    // Two calls before one flush give a single rebuild. The second call only finds the loaded
    // dataset already present.
    window->addAllDatasets();
    window->addAllDatasets();
    flush();
    EXPECT_EQ(window->rebuildCount(), rebuilds + 1);
    EXPECT_EQ(window->datasetEntries().size(), 4u);
    EXPECT_EQ(window->datasetEntries().back().datasetId, loading->id);

    // The colour index is the entry count when adding: after removing the first of four,
    // the next one gets the fourth colour.
    window->removeDataset(window->datasetEntries().front().datasetId);
    DatasetEntry* next = addFile("next.rtdc", rampColumns(10));
    window->addDataset(next->id);
    EXPECT_EQ(window->datasetEntries().back().color, QColor(0xd6, 0x27, 0x28));
    EXPECT_EQ(window->datasetEntries().front().color, QColor(0xff, 0x7f, 0x0e));
    // The palette wraps after 20 colours, so index 20 repeats index 0. The colours are fully
    // opaque.
    EXPECT_EQ(combineDatasetColor(20), combineDatasetColor(0)) << "the 21st dataset gets the first colour";
    EXPECT_EQ(combineDatasetColor(20).alpha(), 255);
}

// The dialog offers only loaded datasets that are not in the window yet. D0 is already shown and L
// is still loading, so only B and C are listed.
TEST_F(CombinePlotWindowTest, AddDialogListsLoadedDatasetsNotShown)
{
    addDatasets(1);
    DatasetEntry* b = addFile("b.rtdc", rampColumns(10), QStringLiteral("B"));
    DatasetEntry* c = addFile("c.rtdc", rampColumns(10), QStringLiteral("C"));
    DatasetEntry* loading = addFile("l.rtdc", rampColumns(10), QStringLiteral("L"));
    loading->featuresLoaded = false;
    flush();
    const int rebuilds = window->rebuildCount();
    QStringList listed;
    // whileOpen runs while the scripted dialog is open. It records every listed name and selects
    // every row, so accepting adds them all in list order.
    prompts->whileOpen = [&](const ScriptedPrompts::Call& call) {
        auto* list = window->findChild<QListWidget*>(QStringLiteral("addDatasetsList"));
        ASSERT_TRUE(list);
        EXPECT_EQ(call.text, QStringLiteral("Add Datasets"));
        for (int i = 0; i < list->count(); ++i) {
            listed << list->item(i)->text();
            list->item(i)->setSelected(true);
        }
    };
    prompts->answerDialog(QDialog::Accepted);
    window->showAddDatasetsDialog();
    // Cleared so the later cancelled dialog does not select and record rows again.
    prompts->whileOpen = nullptr;
    EXPECT_EQ(listed, (QStringList{QStringLiteral("B"), QStringLiteral("C")}));
    ASSERT_EQ(window->datasetEntries().size(), 3u);
    EXPECT_EQ(window->datasetEntries()[1].datasetId, b->id);
    EXPECT_EQ(window->datasetEntries()[2].datasetId, c->id);
    flush();
    // Adding two datasets from one dialog gives a single rebuild, not one per dataset.
    EXPECT_EQ(window->rebuildCount(), rebuilds + 1) << "k datasets from the dialog: one rebuild";

    window->showAddDatasetsDialog(); // cancelled: nothing added
    EXPECT_EQ(window->datasetEntries().size(), 3u);
}

// Each row starts from the main window's x and y choices for its dataset. An empty name falls back
// to a default.
TEST_F(CombinePlotWindowTest, DefaultFeatures)
{
    Columns plain;
    plain["gamma"] = {1, 2, 3};
    plain["alpha"] = {1, 2, 3};
    plain["beta"] = {1, 2, 3};
    // With no area_um and no choices made, x and y become alpha and beta, even though gamma was
    // put into the columns first.
    DatasetEntry* noArea = addFile("plain.rtdc", plain);
    noArea->xFeatureName.clear();
    noArea->yFeatureName.clear();
    DatasetEntry* standard = addFile("standard.rtdc", rampColumns(5));
    // A standard dataset with only the x choice cleared gets area_um on x and keeps its y choice
    // "bright".
    standard->xFeatureName.clear();
    standard->yFeatureName = "bright";
    window->addDataset(noArea->id);
    window->addDataset(standard->id);
    ASSERT_EQ(window->datasetEntries().size(), 2u);
    EXPECT_EQ(window->datasetEntries()[0].xFeature, "alpha");
    EXPECT_EQ(window->datasetEntries()[0].yFeature, "beta");
    EXPECT_EQ(window->datasetEntries()[1].xFeature, "area_um");
    EXPECT_EQ(window->datasetEntries()[1].yFeature, "bright");
    // Each of the two adds asks the host to save its state first, so the count is 2.
    EXPECT_EQ(host.savedStates, 2) << "the main window's plot choices are saved before reading them";
}

TEST_F(CombinePlotWindowTest, SyncFeaturesInOneRebuild)
{
    addDatasets(3);
    flush();
    window->datasetRows()[0]->setFeatures("bright", "area_um");
    auto* rowsBefore = &window->datasetRows();
    (void)rowsBefore;
    const int rebuilds = window->rebuildCount();
    // Turning sync on copies the first row's features onto every row. All rows change within one
    // rebuild.
    child<QCheckBox>("syncFeaturesCheck")->setChecked(true);
    flush();
    EXPECT_EQ(window->rebuildCount(), rebuilds + 1);
    for (const CombineDatasetEntry& e : window->datasetEntries()) {
        EXPECT_EQ(e.xFeature, "bright");
        EXPECT_EQ(e.yFeature, "area_um");
    }

    // A change in any row goes to every row; the others do not report a change of their own.
    CombineDatasetWidget* second = window->datasetRows()[1];
    // The spy checks that rows updated by the sync do not emit settingsChanged themselves. Only
    // the row the user changed reports, which avoids a cascade of syncs.
    QSignalSpy firstSpy(window->datasetRows()[0], &CombineDatasetWidget::settingsChanged);
    auto* xCombo = second->findChild<QComboBox*>(QStringLiteral("xFeatureCombo"));
    xCombo->setCurrentIndex(xCombo->findData(QStringLiteral("deform")));
    EXPECT_EQ(firstSpy.count(), 0);
    for (const CombineDatasetEntry& e : window->datasetEntries())
        EXPECT_EQ(e.xFeature, "deform");

    // A new dataset starts on the synced features.
    DatasetEntry* d = addFile("new.rtdc", rampColumns(10));
    window->addDataset(d->id);
    EXPECT_EQ(window->datasetEntries().back().xFeature, "deform");
    EXPECT_EQ(window->datasetEntries().back().yFeature, "area_um");
}

TEST_F(CombinePlotWindowTest, SyncAxesCopiesScalesAndFillsTheLimitBoxes)
{
    Columns a;
    a["area_um"] = {0, 25, 50, 100};
    a["deform"] = {1, 1, 2, 2};
    Columns b;
    b["area_um"] = {50, 100, 200, 300};
    b["deform"] = {1, 2, 2, 2};
    window->addDataset(addFile("a.rtdc", a)->id);
    window->addDataset(addFile("b.rtdc", b)->id);
    flush();
    // Row 0 is set to x mode 2 and y mode 0. Syncing axes copies the scale modes to row 1 as well.
    window->datasetRows()[0]->setScaleModes(2, 0);
    child<QCheckBox>("syncAxesCheck")->setChecked(true);
    EXPECT_EQ(window->datasetEntries()[1].scaleXMode, 2);
    EXPECT_TRUE(child<QCheckBox>("manualLimitsCheck")->isEnabled());
    // The synced range spans both datasets with 5% of the span added on each side. x runs 0 to
    // 300, so the pad is 15, giving -15 to 315. y runs 1 to 2, so the pad is 0.05, giving 0.95 to
    // 2.05.
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("xMinSpin")->value(), -15.0);
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("xMaxSpin")->value(), 315.0);
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("yMinSpin")->value(), 0.95);
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("yMaxSpin")->value(), 2.05);
    flush();
    for (QwtPlot* plot : window->plotWidgets()) {
        EXPECT_DOUBLE_EQ(plot->axisScaleDiv(QwtPlot::xBottom).lowerBound(), -15.0);
        EXPECT_DOUBLE_EQ(plot->axisScaleDiv(QwtPlot::xBottom).upperBound(), 315.0);
    }

    // Typing a limit rebuilds only with "Manual Limits" on.
    int rebuilds = window->rebuildCount();
    // The boxes are filled from the data but are not applied while "Manual Limits" is off, so
    // typing in them rebuilds nothing.
    child<QDoubleSpinBox>("xMaxSpin")->setValue(400);
    flush();
    EXPECT_EQ(window->rebuildCount(), rebuilds);
    // Turning "Manual Limits" on applies the box values, including the 400 typed while it was off.
    child<QCheckBox>("manualLimitsCheck")->setChecked(true);
    flush();
    EXPECT_DOUBLE_EQ(window->plotWidgets()[0]->axisScaleDiv(QwtPlot::xBottom).upperBound(), 400.0);
    rebuilds = window->rebuildCount();
    child<QDoubleSpinBox>("xMaxSpin")->setValue(500);
    flush();
    EXPECT_EQ(window->rebuildCount(), rebuilds + 1);

    // Turning axis sync off also unchecks "Manual Limits" and disables the limit boxes.
    child<QCheckBox>("syncAxesCheck")->setChecked(false);
    EXPECT_FALSE(child<QCheckBox>("manualLimitsCheck")->isChecked());
    EXPECT_FALSE(child<QDoubleSpinBox>("xMinSpin")->isEnabled());
}

TEST_F(CombinePlotWindowTest, SyncAxesWithNothingPlottedKeepsBoxesAndAutoscales)
{
    // Regression: with nothing plotted the synced range was infinite.
    DatasetEntry* a = addFile("a.rtdc", rampColumns(10));
    // The filter keeps area 1000 to 2000, which no event of this small ramp reaches. So the plot
    // has no points.
    a->filter.addRule(rangeRule("area_um", 1000, 2000));
    window->addDataset(a->id);
    flush();
    child<QDoubleSpinBox>("xMinSpin")->setValue(3);
    child<QCheckBox>("syncAxesCheck")->setChecked(true);
    flush();
    // With no plotted events the synced range is not written into the boxes. The earlier 3 stays,
    // and the axis is left on autoscale with finite bounds.
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("xMinSpin")->value(), 3.0);
    const QwtScaleDiv& div = window->plotWidgets()[0]->axisScaleDiv(QwtPlot::xBottom);
    EXPECT_TRUE(std::isfinite(div.lowerBound()) && std::isfinite(div.upperBound()));
    EXPECT_TRUE(window->plotWidgets()[0]->axisAutoScale(QwtPlot::xBottom));
}

TEST_F(CombinePlotWindowTest, SyncFeaturesRequiredQuestion)
{
    addDatasets(2);
    // Row 1 uses other features than row 0. So the overlay mode cannot start without syncing them.
    window->datasetRows()[1]->setFeatures("bright", "deform");
    flush();
    auto* display = child<QComboBox>("displayCombo");
    const int rebuilds = window->rebuildCount();

    prompts->answerMessage(QStringLiteral("Cancel"));
    // Index 2 is "Same Plot". The scripted Cancel puts the combo back on index 0 and schedules no
    // rebuild.
    display->setCurrentIndex(2);
    ASSERT_EQ(prompts->countTitled(QStringLiteral("Sync Features Required")), 1);
    EXPECT_TRUE(prompts->last()->text.startsWith(QStringLiteral("\"Same Plot\" requires all datasets to use the same features.\n")));
    EXPECT_EQ(display->currentIndex(), 0);
    flush();
    EXPECT_EQ(window->rebuildCount(), rebuilds) << "Cancel leaves the plots as they were";

    // OK turns "Sync Features" on and copies row 0's features onto row 1. "Same Plot" then draws
    // one plot in one rebuild.
    prompts->answerMessage(QStringLiteral("OK"));
    display->setCurrentIndex(2);
    flush();
    EXPECT_EQ(window->rebuildCount(), rebuilds + 1);
    EXPECT_TRUE(child<QCheckBox>("syncFeaturesCheck")->isChecked());
    ASSERT_EQ(window->plotWidgets().size(), 1u);
    EXPECT_EQ(window->datasetEntries()[1].xFeature, "area_um");

    // The overlay modes keep "Sync Features" on.
    child<QCheckBox>("syncFeaturesCheck")->setChecked(false);
    EXPECT_TRUE(child<QCheckBox>("syncFeaturesCheck")->isChecked());
}

TEST_F(CombinePlotWindowTest, OverlayModesWithOneDatasetSyncSilently)
{
    // Regression: with one dataset "Sync Features" stayed off in "Same Plot", so a second
    // dataset added later was drawn under the first one's axis titles.
    addDatasets(1);
    // Index 1 is an overlay mode. With a single dataset the window syncs without asking, so no
    // question is counted.
    child<QComboBox>("displayCombo")->setCurrentIndex(1);
    EXPECT_EQ(prompts->countTitled(QStringLiteral("Sync Features Required")), 0);
    EXPECT_TRUE(child<QCheckBox>("syncFeaturesCheck")->isChecked());
    window->datasetRows()[0]->setFeatures("bright", "deform");
    // The signal is emitted by hand so the window learns of the new features. A dataset added
    // later then takes them over.
    emit window->datasetRows()[0]->settingsChanged();
    DatasetEntry* d = addFile("second.rtdc", rampColumns(10));
    window->addDataset(d->id);
    EXPECT_EQ(window->datasetEntries()[1].xFeature, "bright");
}

TEST_F(CombinePlotWindowTest, GridAndOverlayCells)
{
    // Five plots are laid out three to a row, so the fifth lands on row 1, column 1.
    addDatasets(5);
    flush();
    ASSERT_EQ(window->plotWidgets().size(), 5u);
    EXPECT_EQ(cellOf(window->plotWidgets()[4]), std::make_pair(1, 1)) << "3 x 2 grid";
    // An OK is queued in case the mode change asks to sync features.
    prompts->answerMessage(QStringLiteral("OK"));
    child<QComboBox>("displayCombo")->setCurrentIndex(1);
    flush();
    // The overlay mode adds a sixth plot after the dataset plots, placed in the next free cell,
    // (1, 2).
    ASSERT_EQ(window->plotWidgets().size(), 6u);
    QwtPlot* overlay = window->plotWidgets().back();
    EXPECT_EQ(cellOf(overlay), std::make_pair(1, 2));
    EXPECT_EQ(overlay->title().text(), QStringLiteral("Contour Overlay"));

    child<QCheckBox>("manualArrayCheck")->setChecked(true);
    // With two columns, six plots fill three rows, so the last sits at row 2, column 1.
    child<QSpinBox>("colsSpin")->setValue(2);
    flush();
    EXPECT_EQ(cellOf(window->plotWidgets().back()), std::make_pair(2, 1));
    // Rows and Cols are not both fixed: setting Rows puts Cols back to 0, shown as auto. Turning
    // the manual array off also resets Rows to 0.
    child<QSpinBox>("rowsSpin")->setValue(2);
    EXPECT_EQ(child<QSpinBox>("colsSpin")->value(), 0) << "Cols shows auto once Rows is set";
    child<QCheckBox>("manualArrayCheck")->setChecked(false);
    EXPECT_EQ(child<QSpinBox>("rowsSpin")->value(), 0);
}

TEST_F(CombinePlotWindowTest, RebuildKeepsPlotsWhoseInputsDidNotChange)
{
    addDatasets(3);
    flush();
    // Each rebuild reports how many plots it drew. The first rebuild draws all three.
    EXPECT_EQ(window->plotsDrawnLastRebuild(), 3);
    const std::vector<QwtPlot*> before = window->plotWidgets();

    window->refresh();
    flush();
    EXPECT_EQ(window->plotsDrawnLastRebuild(), 0) << "a refresh with nothing changed draws nothing";
    EXPECT_EQ(window->plotWidgets(), before);

    // Only entry 1's filter changes, so only plot 1 is redrawn. Plots 0 and 2 stay the very same
    // widget objects.
    host.entries[1]->filter.addRule(rangeRule("area_um", 20, 30));
    window->refresh();
    flush();
    EXPECT_EQ(window->plotsDrawnLastRebuild(), 1) << "a filter edit redraws its own plot";
    EXPECT_EQ(window->plotWidgets()[0], before[0]);
    EXPECT_EQ(window->plotWidgets()[2], before[2]);

    // The main window renames the dataset, then tells the window.
    host.entries[2]->displayName = QStringLiteral("Renamed");
    window->renameDataset(host.entries[2]->id, QStringLiteral("Renamed"));
    flush();
    EXPECT_EQ(window->plotsDrawnLastRebuild(), 1);
    EXPECT_EQ(window->plotWidgets()[2]->title().text(), QStringLiteral("Renamed"));

    // The colour map applies to every plot, so changing it redraws all three.
    host.colorMap = 3;
    window->refresh();
    flush();
    EXPECT_EQ(window->plotsDrawnLastRebuild(), 3) << "a setting of every plot redraws them all";
}

TEST_F(CombinePlotWindowTest, CountUnderFilterWithNaN)
{
    Columns columns;
    // Under the area filter of 15 to 100, the 10 is dropped, as is the NaN area. That leaves 20,
    // 40, 50 and 60. The event at 50 has a NaN deformation and is not counted, so N = 3.
    columns["area_um"] = {10, 20, kNan, 40, 50, 60};
    columns["deform"] = {0.1, 0.2, 0.3, 0.4, kNan, 0.6};
    DatasetEntry* d = addFile("nan.rtdc", columns);
    d->filter.addRule(rangeRule("area_um", 15, 100));
    window->addDataset(d->id);
    child<QCheckBox>("showCountCheck")->setChecked(true);
    flush();
    const auto labels = itemsOf<QwtPlotTextLabel>(window->plotWidgets()[0], QwtPlotItem::Rtti_PlotTextLabel);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->text().text(), QStringLiteral("N = 3"));
}

// Regression: N and the statistics counted the events a logarithmic axis cannot draw (values
// at or below zero), unlike the main window's info line and statistics.
TEST_F(CombinePlotWindowTest, LogAxesCountAndSummariseTheDrawnEvents)
{
    // Traced per case: with linear axes all 10 events count, and the mean area is (0 - 2 + 12 +
    // ... + 19) / 10 = 12.2. Log x drops events 0 and 1, giving 8 events with mean 15.5. Log y
    // drops events 0 and 2, giving (-2 + 13 + ... + 19) / 8 = 13.75. Both axes drop events 0, 1
    // and 2, giving 7 events with mean 16. Pseudo-log drops nothing.
    Columns columns = rampColumns(10); // area 10 .. 19
    columns["area_um"][0] = 0;
    columns["area_um"][1] = -2;
    columns["deform"][0] = 0; // the same event on both axes: counted once
    columns["deform"][2] = -0.5;
    window->addDataset(addFile("neg.rtdc", columns)->id);
    child<QCheckBox>("showCountCheck")->setChecked(true);
    child<QDockWidget>("statsDock")->show();
    flush();
    const struct
    {
        const char* name;
        int xMode, yMode;
        const char* n;
        const char* meanArea;
    } cases[] = {
        {"linear", 0, 0, "10", "12.2"},
        {"log x", 1, 0, "8", "15.5"},
        {"log y", 0, 1, "8", "13.75"},
        {"log x and y", 1, 1, "7", "16"},
        {"pseudo-log x", 2, 0, "10", "12.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A flush after each combo change makes each scale change rebuild on its own. The y change
        // then sees the x mode already applied.
        window->datasetRows()[0]->xScaleCombo()->setCurrentIndex(c.xMode);
        flush();
        window->datasetRows()[0]->yScaleCombo()->setCurrentIndex(c.yMode);
        flush();
        const auto labels = itemsOf<QwtPlotTextLabel>(window->plotWidgets()[0], QwtPlotItem::Rtti_PlotTextLabel);
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0]->text().text(), QStringLiteral("N = %1").arg(QLatin1String(c.n)));
        // Column 1 of the statistics table holds N and column 2 the mean area. Both must match the
        // count label on the plot.
        auto* table = child<QTableWidget>("statsTable");
        ASSERT_EQ(table->rowCount(), 1);
        EXPECT_EQ(table->item(0, 1)->text(), QLatin1String(c.n));
        EXPECT_EQ(table->item(0, 2)->text(), QLatin1String(c.meanArea));
    }
}

TEST_F(CombinePlotWindowTest, ColourModesAndContours)
{
    addDatasets(2);
    flush();
    // "Dataset Color": one point curve per plot in the row's colour, out of the legend.
    for (QwtPlot* plot : window->plotWidgets()) {
        // In the default colour mode each plot has exactly one point curve. It is drawn with its
        // row's colour and kept out of the legend.
        const auto curves = pointCurves(plot);
        ASSERT_EQ(curves.size(), 1u);
        EXPECT_FALSE(curves[0]->testItemAttribute(QwtPlotItem::Legend));
    }
    EXPECT_EQ(pointCurves(window->plotWidgets()[1])[0]->symbol()->pen().color(), window->datasetEntries()[1].color);

    // Colour mode 2 draws black points and shows the row's colour in the plot title instead.
    child<QComboBox>("colorCombo")->setCurrentIndex(2);
    flush();
    EXPECT_EQ(pointCurves(window->plotWidgets()[1])[0]->symbol()->pen().color(), QColor(Qt::black));
    EXPECT_EQ(window->plotWidgets()[1]->title().color(), window->datasetEntries()[1].color);

    child<QComboBox>("colorCombo")->setCurrentIndex(0);
    // With contour mode 1 the plot holds one spectro curve. Its line curves include both dashed
    // and solid pens.
    child<QComboBox>("contourCombo")->setCurrentIndex(1);
    flush();
    QwtPlot* plot = window->plotWidgets()[0];
    EXPECT_EQ(itemsOf<QwtPlotSpectroCurve>(plot, QwtPlotItem::Rtti_PlotSpectroCurve).size(), 1u);
    std::vector<Qt::PenStyle> styles;
    for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotCurve))
        styles.push_back(static_cast<QwtPlotCurve*>(item)->pen().style());
    EXPECT_NE(std::find(styles.begin(), styles.end(), Qt::DashLine), styles.end());
    EXPECT_NE(std::find(styles.begin(), styles.end(), Qt::SolidLine), styles.end());

    // Contour mode 2 leaves no spectro curve on the plot.
    child<QComboBox>("contourCombo")->setCurrentIndex(2);
    flush();
    EXPECT_TRUE(itemsOf<QwtPlotSpectroCurve>(window->plotWidgets()[0], QwtPlotItem::Rtti_PlotSpectroCurve).empty());
}

TEST_F(CombinePlotWindowTest, SamePlotLegendListsDatasets)
{
    addDatasets(2);
    prompts->answerMessage(QStringLiteral("OK"));
    child<QComboBox>("displayCombo")->setCurrentIndex(2);
    child<QCheckBox>("showLegendCheck")->setChecked(true);
    flush();
    QStringList titles;
    // In "Same Plot" only the curves marked for the legend count. They are titled by the datasets'
    // display names in row order, and the plot carries one legend item.
    for (QwtPlotItem* item : window->plotWidgets()[0]->itemList(QwtPlotItem::Rtti_PlotCurve))
        if (item->testItemAttribute(QwtPlotItem::Legend))
            titles << item->title().text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("D0"), QStringLiteral("D1")}));
    EXPECT_EQ(window->plotWidgets()[0]->itemList(QwtPlotItem::Rtti_PlotLegend).size(), 1);
}

// The share of a combo box's pixels in the warning fill (#fff8e1), as drawn now.
double warningFillShare(QComboBox* combo)
{
    // The combo is rendered into a transparent image. Only pixels exactly equal to the warning
    // fill are counted, so the result lies between 0 and 1.
    QImage image(combo->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // Rendering lays the hidden window out, about which the offscreen platform grumbles.
        const ::Tervane3::Test::ExpectQtWarnings offscreenSizeHints;
        combo->render(&image);
    }
    int filled = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            filled += image.pixelColor(x, y) == QColor(0xff, 0xf8, 0xe1) ? 1 : 0;
    return static_cast<double>(filled) / (image.width() * image.height());
}

TEST_F(CombinePlotWindowTest, LogWarnings)
{
    // Area has three values at or below zero: 0, -2 and -3. Deformation has one: the 0 at index 0.
    // These give the "3 points" and "1 point" tool tips.
    Columns columns = rampColumns(10);
    columns["area_um"][0] = 0;
    columns["area_um"][1] = -2;
    columns["area_um"][2] = -3;
    columns["deform"][0] = 0;
    window->addDataset(addFile("neg.rtdc", columns)->id);
    flush();
    CombineDatasetWidget* row = window->datasetRows()[0];
    row->xScaleCombo()->setCurrentIndex(1);
    flush();
    // The row is fetched again after the flush, since rebuilding may replace the row widgets.
    row = window->datasetRows()[0];
    EXPECT_EQ(row->xScaleCombo()->itemText(1), QStringLiteral("Log ⚠"));
    EXPECT_EQ(row->xScaleCombo()->toolTip(),
              QStringLiteral("3 points with value ≤ 0 not shown (cannot be drawn on a log axis)"));
    EXPECT_EQ(row->yScaleCombo()->itemText(1), QStringLiteral("Log"));
    // The warning look comes from the rows' sheet on the list, by a property of the combo.
    EXPECT_GT(warningFillShare(row->xScaleCombo()), 0.3);
    EXPECT_EQ(warningFillShare(row->yScaleCombo()), 0.0);
    row->yScaleCombo()->setCurrentIndex(1);
    flush();
    row = window->datasetRows()[0];
    EXPECT_EQ(row->yScaleCombo()->toolTip(), QStringLiteral("1 point with value ≤ 0 not shown (cannot be drawn on a log axis)"));
    // Autoscaling of the log axis uses the positive values only.
    const QwtScaleDiv& div = window->plotWidgets()[0]->axisScaleDiv(QwtPlot::xBottom);
    // Autoscaling the log axis uses only the positive areas, so its lower bound stays above zero
    // and above 1e-3.
    EXPECT_GT(div.lowerBound(), 0.0);
    EXPECT_GT(div.lowerBound(), 1e-3);
    // Switching x to pseudo-log (mode 2) removes the warning from the x combo's log item.
    row->xScaleCombo()->setCurrentIndex(2);
    flush();
    EXPECT_EQ(window->datasetRows()[0]->xScaleCombo()->itemText(1), QStringLiteral("Log")) << "pseudo-log never warns";
    // Cleared on the same combo as well as on a new row.
    setLogScaleWarning(window->datasetRows()[0]->yScaleCombo(), 0);
    EXPECT_EQ(warningFillShare(window->datasetRows()[0]->yScaleCombo()), 0.0);
    EXPECT_EQ(warningFillShare(window->datasetRows()[0]->xScaleCombo()), 0.0);
}

TEST_F(CombinePlotWindowTest, IsoelasticLines)
{
    // Three lines go to the host: two with two points each, and one with a single point.
    IsoelasticLine stiff;
    stiff.modulus = 1.5;
    stiff.points = {{20, 0.01}, {40, 0.02}};
    IsoelasticLine soft;
    soft.modulus = 0.75;
    soft.points = {{30, 0.03}, {60, 0.05}};
    IsoelasticLine single;
    single.modulus = 3.0;
    single.points = {{30, 0.03}};
    host.isoLines = {stiff, soft, single};
    addDatasets(3);
    window->datasetRows()[1]->setFeatures("deform", "area_um");
    window->datasetRows()[2]->setFeatures("bright", "deform");
    auto* iso = child<QCheckBox>("isoelasticsCheck");
    auto* labels = child<QCheckBox>("isoLabelsCheck");
    iso->setChecked(true);
    labels->setChecked(true);
    flush();
    const auto markerTexts = [](const QwtPlot* plot) {
        QStringList texts;
        for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotMarker))
            texts << static_cast<QwtPlotMarker*>(item)->label().text();
        return texts;
    };
    // The area-deformation plot labels only the two-point lines, so the one-point line gives no
    // label.
    EXPECT_EQ(markerTexts(window->plotWidgets()[0]), (QStringList{QStringLiteral("1.5 kPa"), QStringLiteral("0.75 kPa")}));
    // deform against area: the points are swapped.
    const auto markers = itemsOf<QwtPlotMarker>(window->plotWidgets()[1], QwtPlotItem::Rtti_PlotMarker);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0]->value(), QPointF(0.02, 40));
    EXPECT_TRUE(markerTexts(window->plotWidgets()[2]).isEmpty()) << "no lines on other feature pairs";
    // Three plots but one computation: the lines are computed once for a given set of inputs and
    // shared.
    EXPECT_EQ(host.isoelasticCalls, 1) << "one computation per set of inputs";

    // A refresh with the same inputs computes nothing new. A new flow rate computes once more.
    window->refresh();
    flush();
    EXPECT_EQ(host.isoelasticCalls, 1);
    host.isoFlowRate = 0.08;
    window->refresh();
    flush();
    EXPECT_EQ(host.isoelasticCalls, 2);

    // Switching lines off also unchecks and disables the label box, and the next rebuild removes
    // the markers.
    iso->setChecked(false);
    EXPECT_FALSE(labels->isChecked());
    EXPECT_FALSE(labels->isEnabled());
    flush();
    EXPECT_TRUE(markerTexts(window->plotWidgets()[0]).isEmpty());
}

// Catches lines that kept the labels of earlier inputs (the calculations panel's choices)
// until the plots were drawn anew, and rebuilds that redrew every point of a plot only
// because its lines' inputs changed.
TEST_F(CombinePlotWindowTest, NewInputsRelabelTheLinesOfThePlotsAsTheyAre)
{
    IsoelasticLine line;
    line.modulus = 1.5;
    line.points = {{20, 0.01}, {40, 0.02}};
    host.isoLines = {line};
    addDatasets(2);
    window->datasetRows()[1]->setFeatures("deform", "area_um");
    child<QCheckBox>("isoelasticsCheck")->setChecked(true);
    child<QCheckBox>("isoLabelsCheck")->setChecked(true);
    flush();
    // The plot widgets and the first plot's point curves are kept as objects. The checks below can
    // then tell relabelling apart from redrawing.
    const std::vector<QwtPlot*> plots = window->plotWidgets();
    ASSERT_EQ(plots.size(), 2u);
    const auto labels = [](const QwtPlot* plot) {
        QStringList texts;
        for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotMarker))
            texts << static_cast<QwtPlotMarker*>(item)->label().text();
        return texts;
    };
    // Counts the line curves: all curves on the plot minus its point curves.
    const auto lineCount = [](const QwtPlot* plot) {
        return plot->itemList(QwtPlotItem::Rtti_PlotCurve).size() - pointCurves(plot).size();
    };
    const std::vector<PlainPointCurve*> points = pointCurves(plots[0]);
    ASSERT_FALSE(points.empty());
    const int rebuilds = window->rebuildCount();

    host.isoLines[0].modulus = 3.0;
    host.isoFlowRate = 0.08;
    // Updating the lines in place does not rebuild. The widgets and point curves stay the same,
    // and each plot ends up with only the new line and label.
    window->updateIsoelasticLines();
    EXPECT_EQ(window->rebuildCount(), rebuilds);
    EXPECT_EQ(window->plotWidgets(), plots);
    EXPECT_EQ(pointCurves(plots[0]), points) << "the points stay";
    for (const QwtPlot* plot : plots) {
        EXPECT_EQ(labels(plot), QStringList{QStringLiteral("3.0 kPa")});
        EXPECT_EQ(lineCount(plot), 1) << "the earlier line is gone";
    }
    const auto swapped = itemsOf<QwtPlotMarker>(plots[1], QwtPlotItem::Rtti_PlotMarker);
    ASSERT_EQ(swapped.size(), 1u);
    EXPECT_EQ(swapped[0]->value(), QPointF(0.02, 40)) << "deform against area stays swapped";
    const int computations = window->isoelasticComputations();
    // A second update with unchanged inputs computes nothing, so the computation count stays the
    // same.
    window->updateIsoelasticLines();
    EXPECT_EQ(window->isoelasticComputations(), computations) << "unchanged inputs draw nothing";

    // A rebuild for other inputs keeps the plots and brings their lines up to date.
    host.isoLines[0].modulus = 0.75;
    host.isoFlowRate = 0.16;
    // A refresh for new line inputs draws no plot anew, yet every plot gets the new label.
    window->refresh();
    flush();
    EXPECT_EQ(window->plotsDrawnLastRebuild(), 0);
    EXPECT_EQ(window->plotWidgets(), plots);
    for (const QwtPlot* plot : plots)
        EXPECT_EQ(labels(plot), QStringList{QStringLiteral("0.75 kPa")});
}

// Regression: without a look-up table the switched-on isoelastic lines of the combine plots
// vanished without a word; each area-deformation plot now says why.
TEST_F(CombinePlotWindowTest, PlotsWithoutIsoelasticLinesSayWhy)
{
    // The host reports a reason instead of lines. Each area-deformation plot shows that text as a
    // note.
    host.isoProblem = QStringLiteral("No isoelastic lines: LUT file not found: /x/LUT_LE_2D_FEM.txt");
    addDatasets(2);
    window->datasetRows()[1]->setFeatures("bright", "deform");
    child<QCheckBox>("isoelasticsCheck")->setChecked(true);
    flush();
    const auto notes = [](const QwtPlot* plot) {
        QStringList texts;
        for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotTextLabel))
            texts << static_cast<QwtPlotTextLabel*>(item)->text().text();
        return texts;
    };
    EXPECT_EQ(notes(window->plotWidgets()[0]), QStringList{host.isoProblem});
    // Row 1 plots bright against deformation, where lines never belong, so it gets no note.
    EXPECT_TRUE(notes(window->plotWidgets()[1]).isEmpty()) << "no lines belong on other feature pairs";

    // Lines drawn: no note.
    IsoelasticLine line;
    line.modulus = 1.5;
    line.points = {{20, 0.01}, {40, 0.02}};
    host.isoLines = {line};
    // With a line and a flow rate, the lines are drawn and the note goes away.
    host.isoFlowRate = 0.08;
    window->refresh();
    flush();
    EXPECT_TRUE(notes(window->plotWidgets()[0]).isEmpty());
}

TEST_F(CombinePlotWindowTest, ReorderingKeepsRowChoices)
{
    addDatasets(3);
    const auto ids = [this]() {
        std::vector<int> out;
        for (const CombineDatasetEntry& e : window->datasetEntries())
            out.push_back(e.datasetId);
        return out;
    };
    const std::vector<int> abc = ids();
    // Row 0 gets x mode 1 and y mode 2 before the move, so the move can be checked to carry its
    // choices along.
    window->datasetRows()[0]->setScaleModes(1, 2);
    // Moving index 0 to 2 takes the first row to the end: A, B, C becomes B, C, A. The second call
    // brings the order back.
    window->moveDatasetEntry(0, 2, false);
    EXPECT_EQ(ids(), (std::vector<int>{abc[1], abc[2], abc[0]}));
    EXPECT_EQ(window->datasetEntries()[2].scaleXMode, 1) << "the moved row keeps its choices";
    EXPECT_EQ(window->datasetRows()[2]->settings().scaleYMode, 2);
    window->moveDatasetEntry(2, 0, true);
    EXPECT_EQ(ids(), abc);

    // A drop of one row on the lower half of another, applied from the event loop.
    CombineDatasetWidget* target = window->datasetRows()[2];
    target->resize(200, 100);
    QMimeData data;
    data.setData(QString::fromLatin1(combineReorderMimeType), QByteArray::number(abc[0]));
    QDropEvent drop(QPointF(10, 80), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The drag's source object is the window; a drop from elsewhere is no reorder.
    EXPECT_EQ(CombineDatasetWidget::reorderSourceId(&data, nullptr, target), -1);
    EXPECT_EQ(CombineDatasetWidget::reorderSourceId(&data, window.get(), target), abc[0]);
    EXPECT_EQ(CombineDatasetWidget::reorderSourceId(&data, window.get(), window->datasetRows()[0]), -1);
    QSignalSpy spy(target, &CombineDatasetWidget::dropReceived);
    // The move is queued from the drop signal rather than done inside the handler. The order
    // changes only once the event loop runs.
    emit target->dropReceived(abc[0], target, false);
    EXPECT_EQ(ids(), abc) << "not inside the drop handler";
    QCoreApplication::processEvents();
    EXPECT_EQ(ids(), (std::vector<int>{abc[1], abc[2], abc[0]}));
}

TEST_F(CombinePlotWindowTest, DropsFromTheMainWindow)
{
    DatasetEntry* d = addFile("d.rtdc", rampColumns(10));
    std::unique_ptr<QMimeData> payload(DatasetDragPayload::create(d->id));
    {
        // No source object: the drag comes from another program.
        QDropEvent foreign(QPointF(5, 5), Qt::CopyAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &foreign);
        EXPECT_TRUE(window->datasetEntries().empty());
    }
    window->addDataset(d->id);
    EXPECT_EQ(window->datasetEntries().size(), 1u);
}

TEST_F(CombinePlotWindowTest, RenameAndRemove)
{
    addDatasets(2);
    const int id = window->datasetEntries()[1].datasetId;
    // Renaming updates the row's name label in place.
    window->renameDataset(id, QStringLiteral("Renamed"));
    EXPECT_EQ(window->datasetRows()[1]->findChild<QLabel*>(QStringLiteral("nameLabel"))->text(), QStringLiteral("Renamed"));
    window->removeDataset(id);
    // Removing an id a second time changes nothing, so one entry and one row are left.
    window->removeDataset(id);
    EXPECT_EQ(window->datasetEntries().size(), 1u);
    EXPECT_EQ(window->datasetRows().size(), 1u);
}

TEST_F(CombinePlotWindowTest, StatisticsTable)
{
    Columns one;
    one["area_um"] = {42};
    one["deform"] = {0.5};
    addDatasets(1);
    window->addDataset(addFile("one.rtdc", one, QStringLiteral("One"))->id);
    // The filter leaves "None" with no events. Its row shows N = 0 and empty statistic cells.
    DatasetEntry* none = addFile("none.rtdc", rampColumns(5), QStringLiteral("None"));
    none->filter.addRule(rangeRule("area_um", 1000, 2000));
    window->addDataset(none->id);
    child<QDockWidget>("statsDock")->show();
    flush();
    auto* table = child<QTableWidget>("statsTable");
    // The table has 14 columns: column 2 is the area mean and the last holds an IQR. It has one
    // row per dataset, in row order.
    ASSERT_EQ(table->columnCount(), 14);
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), QString::fromStdString(host.entries[0]->reader->featureLabel("area_um")) + QStringLiteral(" Mean"));
    EXPECT_EQ(table->horizontalHeaderItem(13)->text().right(4), QStringLiteral(" IQR"));
    // Ramp 10 .. 49: mean 29.5, median 29.5, quartiles at 9.75 and 29.25 steps.
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("40"));
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("29.5"));
    EXPECT_EQ(table->item(0, 4)->text(), QStringLiteral("19.75"));
    EXPECT_EQ(table->item(0, 6)->text(), QStringLiteral("39.25"));
    // A single event gives N = 1, 0 in column 3 and 42 in column 5.
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("1"));
    EXPECT_EQ(table->item(1, 3)->text(), QStringLiteral("0"));
    EXPECT_EQ(table->item(1, 5)->text(), QStringLiteral("42"));
    EXPECT_EQ(table->item(2, 1)->text(), QStringLiteral("0"));
    EXPECT_EQ(table->item(2, 2), nullptr) << "no plotted event: empty statistic cells";

    // Regression: an emptied window kept the last statistics rows.
    for (int id : {host.entries[0]->id, host.entries[1]->id, host.entries[2]->id})
        window->removeDataset(id);
    flush();
    EXPECT_EQ(table->rowCount(), 0);
}

} // namespace
} // namespace Tervane3
