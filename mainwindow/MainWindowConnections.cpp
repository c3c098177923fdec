// The table of signal connections of the main window: its own widgets, its panels and its
// two future watchers. Every handler is hooked in here, in a fixed order, once; a new
// handler is added to this table rather than connected elsewhere.
#include "mainwindow/MainWindow.h"

#include "app/AppSettings.h"
#include "calc/CalculationsDockWidget.h"
#include "filters/FilterDockWidget.h"
#include "app/DatasetEntry.h"
#include "mainwindow/DatasetListWidget.h"
#include "mainwindow/DatasetTreeWidget.h"
#include "plots/ImageViewer.h"
#include "plots/ScatterPlot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>

namespace Tervane3 {

// Wires the main window's widget, panel and background-task signals to their handlers in one pass,
// so it must run after all of these members are created. A second call would connect each handler
// again, and each would then run twice per signal. Most rows join a signal straight to a
// MainWindow slot, and a few lambdas add a step, such as configuring the trace plot or setting an
// axis scale, before redrawing. Polygon drawing and editing form a loop: the filter panel asks the
// window, the window drives the scatter plot, and the plot reports back. Every row names a
// receiver as context, so Qt drops that connection when the receiver is destroyed.
void MainWindow::setupConnections()
{
    // QOverload picks the int or double signature of these signals so the member pointer is
    // unambiguous. It is kept in a local so the many rows below can reuse it.
    const auto comboChanged = QOverload<int>::of(&QComboBox::currentIndexChanged);
    const auto spinChanged = QOverload<int>::of(&QSpinBox::valueChanged);
    const auto doubleSpinChanged = QOverload<double>::of(&QDoubleSpinBox::valueChanged);

    // editingFinished fires on Return or on loss of focus, not on each keystroke, so a rename is
    // handled only once the text is committed.
    connect(datasetNameEdit, &QLineEdit::editingFinished, this, &MainWindow::onRenameFinished);

    // Calculations panel.
    connect(calculationsPanel, &CalculationsDockWidget::refineFluorescence, this, &MainWindow::onRefineFluorescence);
    // The trace plot is reconfigured first so the redraw uses the new display settings. Traces are
    // redrawn only when there is an active dataset with a selected event. With currentEventIndex
    // at -1 or no dataset found, only the empty plot is reconfigured.
    connect(calculationsPanel, &CalculationsDockWidget::traceDisplayChanged, this, [this] {
        configureTracePlot();
        const DatasetEntry* entry = findDatasetById(activeDatasetId());
        if (entry && entry->currentEventIndex >= 0)
            displayEventTraces(entry->currentEventIndex);
    });
    connect(calculationsPanel, &CalculationsDockWidget::compensateCrosstalk, this, &MainWindow::onCompensateCrosstalk);
    connect(calculationsPanel, &CalculationsDockWidget::computeEmodulus, this, &MainWindow::onComputeEmodulus);
    connect(calculationsPanel, &CalculationsDockWidget::assessEmodQuality, this, &MainWindow::onAssessEmodQuality);
    connect(calculationsPanel, &CalculationsDockWidget::computeFourierDeform, this,
            &MainWindow::onComputeFourierDeform);
    connect(calculationsPanel, &CalculationsDockWidget::computeImageFeatures, this,
            &MainWindow::onComputeImageFeatures);
    connect(calculationsPanel, &CalculationsDockWidget::computeDimReduction, this, &MainWindow::onComputeDimReduction);
    connect(calculationsPanel, &CalculationsDockWidget::saveDimRedReference, this, &MainWindow::onSaveDimRedReference);
    connect(calculationsPanel, &CalculationsDockWidget::loadDimRedReference, this, &MainWindow::onLoadDimRedReference);
    connect(calculationsPanel, &CalculationsDockWidget::cancelCalculation, this, &MainWindow::onCancelCalculation);
    connect(calculationsPanel, &CalculationsDockWidget::emodulusInputsChanged, this,
            &MainWindow::onEmodulusInputsChanged);

    // The same slot is reached from hovering further down, so onPointClicked must cope with being
    // called at hover rate while a polygon is drawn or edited.
    connect(scatterPlot, &ScatterPlot::pointClicked, this, &MainWindow::onPointClicked);

    // Plot settings.
    connect(xFeatureCombo, comboChanged, this, &MainWindow::updateFeatureSelection);
    // The x, y and colour combos share one slot, so the slot cannot tell from the index alone
    // which axis changed.
    connect(yFeatureCombo, comboChanged, this, &MainWindow::updateFeatureSelection);
    connect(colorFeatureCombo, comboChanged, this, &MainWindow::updateFeatureSelection);
    connect(applyPlotSettingsButton, &QPushButton::clicked, this, &MainWindow::onApplyPlotSettingsToAll);

    // Background tasks: a finish reaches the window only through these two rows.
    connect(preloadWatcher, &QFutureWatcher<void>::finished, this, &MainWindow::onFeaturesLoaded);
    // A finished signal from either watcher is delivered to MainWindow, so the handlers run in the
    // window's thread rather than in the worker's.
    connect(calculationWatcher, &QFutureWatcher<void>::finished, this, &MainWindow::onCalcFinished);

    // Event display.
    connect(eventSpin, spinChanged, this, &MainWindow::onEventSpinBoxChanged);
    connect(imageViewer, &ImageViewer::showMaskToggled, this, &MainWindow::onMaskToggled);
    // %1 in the message is replaced by the saved path passed on by the viewer.
    connect(imageViewer, &ImageViewer::imageSaved, this,
            [this](const QString& path) { showFileSaved(QStringLiteral("Image saved to: %1"), path); });

    // Dataset list and folder tree.
    connect(datasetList, &DatasetListWidget::currentRowChanged, this, &MainWindow::onDatasetSelected);
    // List and tree reorders go to different slots: the list calls moveDataset directly, while the
    // tree has its own handler.
    connect(datasetList, &DatasetListWidget::internalReorderRequested, this, &MainWindow::moveDataset);
    connect(datasetTree, &DatasetTreeWidget::internalReorderRequested, this, &MainWindow::onDatasetTreeReorder);
    connect(datasetList, &DatasetListWidget::customContextMenuRequested, this, &MainWindow::onDatasetListContextMenu);
    // Switching view mode and changing folder depth each have their own slot, since the depth
    // matters only to the folder tree.
    connect(datasetViewModeCombo, comboChanged, this, &MainWindow::onDatasetViewModeChanged);
    connect(folderDepthSpin, spinChanged, this, &MainWindow::onFolderDepthChanged);
    connect(datasetTree, &DatasetTreeWidget::currentItemChanged, this, &MainWindow::onDatasetTreeCurrentItemChanged);
    connect(datasetTree, &DatasetTreeWidget::customContextMenuRequested, this, &MainWindow::onDatasetTreeContextMenu);

    // Filter panel.
    connect(filterPanel, &FilterDockWidget::filterChanged, this, &MainWindow::onFilterChanged);
    connect(filterPanel, &FilterDockWidget::applyToAllRequested, this, &MainWindow::onApplyFilterToAll);
    connect(filterPanel, &FilterDockWidget::applyRuleToAll, this, &MainWindow::onApplyRuleToAll);
    connect(filterPanel, &FilterDockWidget::updateRuleToAll, this, &MainWindow::onUpdateRuleToAll);
    connect(filterPanel, &FilterDockWidget::uncheckRuleInAll, this, &MainWindow::onUncheckRuleInAll);
    connect(filterPanel, &FilterDockWidget::checkRuleInAll, this, &MainWindow::onCheckRuleInAll);
    connect(filterPanel, &FilterDockWidget::deleteRuleFromAll, this, &MainWindow::onDeleteRuleFromAll);
    connect(filterPanel, &FilterDockWidget::enabledChangedForAll, this, &MainWindow::onEnabledChangedForAll);
    connect(filterPanel, &FilterDockWidget::combineModeChangedForAll, this, &MainWindow::onCombineModeChangedForAll);
    connect(filterPanel, &FilterDockWidget::importMeasurementFiltersRequested, this,
            &MainWindow::onImportMeasurementFilters);
    installFilterBoundChecks();
    connect(filterPanel, &FilterDockWidget::polygonDrawRequested, this, &MainWindow::onPolygonDrawRequested);
    // The cancel request skips MainWindow and goes straight to the plot. The window learns that
    // drawing stopped only if the plot emits polygonDrawingStopped, which is connected two rows
    // below.
    connect(filterPanel, &FilterDockWidget::polygonDrawCancelRequested, scatterPlot,
            &ScatterPlot::stopPolygonDrawing);
    // A finished polygon comes back from the plot, not from the filter panel that asked for it,
    // closing the request loop started by polygonDrawRequested.
    connect(scatterPlot, &ScatterPlot::polygonCompleted, this, &MainWindow::onPolygonCompleted);
    connect(scatterPlot, &ScatterPlot::polygonDrawingStopped, this, &MainWindow::onPolygonDrawingStopped);
    connect(filterPanel, &FilterDockWidget::polygonEditRequested, this, &MainWindow::onPolygonEditRequested);
    // Editing follows the same loop as drawing: the panel's request goes through the window, while
    // each edit and the end of editing arrive from the plot.
    connect(scatterPlot, &ScatterPlot::polygonEdited, this, &MainWindow::onPolygonEdited);
    connect(scatterPlot, &ScatterPlot::polygonEditingStopped, this, &MainWindow::onPolygonEditingStopped);
    connect(filterPanel, &FilterDockWidget::addFilterGroupRequested, this, &MainWindow::onAddFilterGroupRequested);
    connect(filterPanel, &FilterDockWidget::renameFilterGroupRequested, this,
            &MainWindow::onRenameFilterGroupRequested);
    connect(filterPanel, &FilterDockWidget::deleteFilterGroupRequested, this,
            &MainWindow::onDeleteFilterGroupRequested);
    connect(filterPanel, &FilterDockWidget::groupEnableChanged, this, &MainWindow::onGroupEnableChanged);
    connect(filterPanel, &FilterDockWidget::groupEnablePropagateRequested, this,
            &MainWindow::onGroupEnablePropagateRequested);
    connect(filterPanel, &FilterDockWidget::addRuleToGroupRequested, this, &MainWindow::onAddRuleToGroupRequested);
    connect(filterPanel, &FilterDockWidget::addPolygonToGroupRequested, this,
            &MainWindow::onAddPolygonToGroupRequested);
    connect(filterPanel, &FilterDockWidget::groupRuleChanged, this, &MainWindow::onGroupRuleChanged);
    connect(filterPanel, &FilterDockWidget::groupRuleRemoved, this, &MainWindow::onGroupRuleRemoved);
    // Import and export of groups go to plain member functions rather than on-prefixed slots,
    // which works because connect takes any member function pointer.
    connect(filterPanel, &FilterDockWidget::importGroupsRequested, this, &MainWindow::importFilterGroups);
    connect(filterPanel, &FilterDockWidget::exportGroupsRequested, this, &MainWindow::exportFilterGroups);
    connect(filterPanel, &FilterDockWidget::groupPolygonEditRequested, this,
            &MainWindow::onGroupPolygonEditRequested);

    // A hovered point (reported only while a polygon is drawn or edited) selects like a click.
    connect(scatterPlot, &ScatterPlot::pointHovered, this, &MainWindow::onPointClicked);

    // Overlays and axes.
    connect(isoelasticsCheck, &QCheckBox::toggled, this, [this](bool) { updateIsoelastics(); });
    connect(isoLabelsCheck, &QCheckBox::toggled, this, [this](bool) { updateIsoelastics(); });
    // valueChanged fires on every step or typed digit, so each change to either spin box redraws
    // the contours once.
    connect(contourModeCombo, comboChanged, this, &MainWindow::updateContours);
    connect(contourInnerSpin, doubleSpinChanged, this, &MainWindow::updateContours);
    connect(contourOuterSpin, doubleSpinChanged, this, &MainWindow::updateContours);
    // The combo index is passed unchanged as the scale type, so the combo's item order must match
    // the values setAxisScaleType expects. For example, index 1 selects whatever type 1 means
    // there. updatePlot follows so the curve is redrawn on the new axis.
    connect(xScaleCombo, comboChanged, this, [this](int mode) {
        scatterPlot->setAxisScaleType(QwtPlot::xBottom, mode);
        updatePlot();
    });
    // Same as for the x axis, applied to the left axis; the two combos are independent, so one
    // axis can be logarithmic while the other stays linear.
    connect(yScaleCombo, comboChanged, this, [this](int mode) {
        scatterPlot->setAxisScaleType(QwtPlot::yLeft, mode);
        updatePlot();
    });

    // The metadata tree is filled when its dock is shown (activation leaves it empty then).
    connect(metadataDock, &QDockWidget::visibilityChanged, this, &MainWindow::onMetadataDockVisibilityChanged);
}

} // namespace Tervane3
