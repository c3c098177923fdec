// The combine plot window's frame: central plot area, the "Settings" and "Datasets" docks,
// the menus, the entry points of the main window and closing.
#include "windows/CombinePlotWindow.h"

#include "app/DatasetDragPayload.h"
#include "app/ElidingComboBox.h"
#include "app/WindowHelpers.h"
#include "windows/BandedGrid.h"
#include "windows/CombineDatasetWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace Tervane3 {

namespace {

// A limit box as wide as "-1234567.8900" needs, not its range: sized for -1e12 with four
// decimals, each of the four boxes took about 180 pixels of the settings bar.
class LimitSpin : public QDoubleSpinBox
{
public:
    using QDoubleSpinBox::QDoubleSpinBox;
    // Both hints are narrowed, so layouts and the banded settings grid see the narrow width
    // whether they ask for the preferred or the minimum size.
    QSize sizeHint() const override { return narrowed(QDoubleSpinBox::sizeHint()); }
    QSize minimumSizeHint() const override { return narrowed(QDoubleSpinBox::minimumSizeHint()); }

private:
    // The box's own size less the width its longest value takes, plus the width of the
    // text it is made for (the style's frame, padding and buttons stay as they are).
    QSize narrowed(QSize size) const
    {
        // The range makeLimitSpin sets is ±1e12 with four decimals, so the longest text is that of
        // -1e12 with ".0000", several digits longer than "-1234567.8900"; the hint loses just that
        // difference.
        const QFontMetrics metrics = fontMetrics();
        const int longest = std::max(metrics.horizontalAdvance(textFromValue(minimum())),
                                     metrics.horizontalAdvance(textFromValue(maximum())));
        const int wanted = metrics.horizontalAdvance(QStringLiteral("-1234567.8900"));
        // The difference is clamped at zero, so a box whose longest value is narrower than the
        // wanted text keeps its own width and is never widened.
        size.setWidth(size.width() - std::max(longest - wanted, 0));
        return size;
    }
};

// A limit box starts disabled at 0; the Manual Limits toggle enables all four together and
// schedules a rebuild.
QDoubleSpinBox* makeLimitSpin(QWidget* parent, const char* name)
{
    auto* spin = new LimitSpin(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(-1e12, 1e12);
    spin->setDecimals(4);
    spin->setValue(0.0);
    spin->setEnabled(false);
    return spin;
}

// Whole percentages from 1 to 99, stepping by 5, shown with a "%" suffix; used for the inner and
// outer contour levels.
QDoubleSpinBox* makeFractionSpin(QWidget* parent, double value, const char* name)
{
    auto* spin = new QDoubleSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(1, 99);
    spin->setSingleStep(5);
    spin->setDecimals(0);
    spin->setSuffix(QStringLiteral("%"));
    spin->setValue(value);
    return spin;
}

// 0 shows as "auto" through the special value text; the cols and rows handlers keep at most one of
// the two boxes above 0.
QSpinBox* makeArraySpin(QWidget* parent, const char* name)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(0, 50);
    spin->setSpecialValueText(QStringLiteral("auto"));
    return spin;
}

// The tooltip is set only when one is given, so a check made without one keeps whatever tooltip it
// had.
QCheckBox* makeCheck(QWidget* parent, const QString& text, const char* name, const QString& tip = QString())
{
    auto* check = new QCheckBox(text, parent);
    check->setObjectName(QString::fromLatin1(name));
    if (!tip.isEmpty())
        check->setToolTip(tip);
    return check;
}

// A cell of the settings grid holding several widgets side by side.
QHBoxLayout* cell(QGridLayout* grid, int row, int column)
{
    // Zero margins let the widgets of a multi-widget cell line up with cells that hold a single
    // widget.
    auto* box = new QHBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    grid->addLayout(box, row, column);
    return box;
}

} // namespace

// The single-shot timer with interval 0 fires on the next pass of the event loop, so every change
// made within one pass ends in a single rebuildPlots call.
CombinePlotWindow::CombinePlotWindow(DatasetHost* datasetHost, QWidget* parent)
    : QMainWindow(parent)
    , host(datasetHost)
{
    rebuildTimer = new QTimer(this);
    rebuildTimer->setSingleShot(true);
    rebuildTimer->setInterval(0);
    connect(rebuildTimer, &QTimer::timeout, this, &CombinePlotWindow::rebuildPlots);

    // setupMenus adds the docks' toggle actions, and resizeDocks below names datasetsDock, so both
    // need the docks that setupUi makes; the order of these calls matters.
    setupUi();
    setupMenus();
    setWindowTitle(QStringLiteral("Combine Plot"));
    // At 1000 x 700 the settings bar did not fit even in two bands and scrolled sideways;
    // at 1400 x 900 it does, in either font (see BandedGrid). A smaller screen gets less.
    openWithinScreen(this, QSize(1400, 900));
    // Wide enough for "Area [µm²]" and "PseudoLog" side by side in a row.
    resizeDocks({datasetsDock}, {340}, Qt::Horizontal);
    // Window-wide drops go to dragEnterEvent and dropEvent below, which take dataset payloads
    // only.
    setAcceptDrops(true);
}

CombinePlotWindow::~CombinePlotWindow()
{
    clearPlots();
}

void CombinePlotWindow::setupUi()
{
    // Giving both left corners to the left dock area lets the Datasets dock run the full height of
    // the window, with the top Settings dock beside it rather than above it.
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::BottomDockWidgetArea);

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    plotScroll = new QScrollArea(central);
    plotScroll->setObjectName(QStringLiteral("plotScroll"));
    // With a resizable scroll area the plot container fills the viewport until its grid needs more
    // room, and scroll bars appear only then.
    plotScroll->setWidgetResizable(true);
    plotContainer = new QWidget(plotScroll);
    plotContainer->setObjectName(QStringLiteral("plotContainer"));
    plotGrid = new QGridLayout(plotContainer);
    plotGrid->setContentsMargins(0, 0, 0, 0);
    plotScroll->setWidget(plotContainer);
    centralLayout->addWidget(plotScroll, 1);
    setCentralWidget(central);

    setupSettingsDock();
    setupDatasetsDock();

    // Ticks about every 30 ms while running; creating it starts nothing.
    autoScrollTimer = new QTimer(this);
    autoScrollTimer->setInterval(30);
    connect(autoScrollTimer, &QTimer::timeout, this, &CombinePlotWindow::autoScrollTick);

    setupExportDock();
    setupStatisticsDock();
}

void CombinePlotWindow::setupSettingsDock()
{
    settingsDock = new QDockWidget(QStringLiteral("Settings"), this);
    settingsDock->setObjectName(QStringLiteral("settingsDock"));
    // The Settings dock may sit only at the top or bottom and, lacking the floatable feature,
    // cannot be torn off.
    settingsDock->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    settingsDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    auto* scroll = new QScrollArea(settingsDock);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget(scroll);
    // MinimumExpanding keeps the content at least as wide as its hint, so a narrow window gets a
    // horizontal scroll bar instead of squeezed controls.
    content->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setVerticalSpacing(4);
    grid->setHorizontalSpacing(20);
    // Columns 0 to 7 hold the controls; stretching the empty column 8 takes up the spare width and
    // keeps them packed at the left.
    grid->setColumnStretch(8, 1);

    displayCombo = new ElidingComboBox(content);
    displayCombo->setObjectName(QStringLiteral("displayCombo"));
    displayCombo->addItems({QStringLiteral("Array"), QStringLiteral("Array + Contour"), QStringLiteral("Same Plot")});
    QHBoxLayout* box = cell(grid, 0, 0);
    box->addWidget(new QLabel(QStringLiteral("Display:"), content));
    box->addWidget(displayCombo);

    colorCombo = new ElidingComboBox(content);
    colorCombo->setObjectName(QStringLiteral("colorCombo"));
    colorCombo->addItems({QStringLiteral("Heatmap (Density)"), QStringLiteral("Dataset Color"), QStringLiteral("None")});
    // CombineDatasetColor is used as an index into the items added just above, so it must match
    // their order: Heatmap, Dataset Color, None.
    colorCombo->setCurrentIndex(CombineDatasetColor);
    box = cell(grid, 1, 0);
    box->addWidget(new QLabel(QStringLiteral("Color:"), content));
    box->addWidget(colorCombo);

    syncFeaturesCheck = makeCheck(content, QStringLiteral("Sync Features"), "syncFeaturesCheck",
                                  QStringLiteral("Keep all datasets on the same X/Y axes"));
    grid->addWidget(syncFeaturesCheck, 0, 1);
    showLegendCheck = makeCheck(content, QStringLiteral("Show Legend"), "showLegendCheck");
    grid->addWidget(showLegendCheck, 1, 1);
    syncAxesCheck = makeCheck(content, QStringLiteral("Sync Axes"), "syncAxesCheck",
                              QStringLiteral("Use same axis limits for all plots"));
    grid->addWidget(syncAxesCheck, 0, 2);
    manualLimitsCheck = makeCheck(content, QStringLiteral("Manual Limits"), "manualLimitsCheck");
    manualLimitsCheck->setEnabled(false);
    grid->addWidget(manualLimitsCheck, 1, 2);

    xMinSpin = makeLimitSpin(content, "xMinSpin");
    xMaxSpin = makeLimitSpin(content, "xMaxSpin");
    yMinSpin = makeLimitSpin(content, "yMinSpin");
    yMaxSpin = makeLimitSpin(content, "yMaxSpin");
    box = cell(grid, 0, 3);
    box->addWidget(new QLabel(QStringLiteral("X:"), content));
    box->addWidget(xMinSpin);
    box->addWidget(new QLabel(QStringLiteral("-"), content));
    box->addWidget(xMaxSpin);
    box = cell(grid, 1, 3);
    box->addWidget(new QLabel(QStringLiteral("Y:"), content));
    box->addWidget(yMinSpin);
    box->addWidget(new QLabel(QStringLiteral("-"), content));
    box->addWidget(yMaxSpin);

    contourCombo = new ElidingComboBox(content);
    contourCombo->setObjectName(QStringLiteral("contourCombo"));
    contourCombo->addItems({QStringLiteral("Off"), QStringLiteral("Overlay"), QStringLiteral("Only")});
    box = cell(grid, 0, 4);
    box->addWidget(new QLabel(QStringLiteral("Contour Overlay:"), content));
    box->addWidget(contourCombo);
    innerSpin = makeFractionSpin(content, 10, "innerSpin");
    outerSpin = makeFractionSpin(content, 67, "outerSpin");
    box = cell(grid, 1, 4);
    box->addWidget(new QLabel(QStringLiteral("Inner:"), content));
    box->addWidget(innerSpin);
    box->addWidget(new QLabel(QStringLiteral("Outer:"), content));
    box->addWidget(outerSpin);

    isoelasticsCheck = makeCheck(content, QStringLiteral("Isoelastics"), "isoelasticsCheck",
                                 QStringLiteral("Show isoelasticity lines on area vs. deformation plots"));
    grid->addWidget(isoelasticsCheck, 0, 5);
    isoLabelsCheck = makeCheck(content, QStringLiteral("Labels"), "isoLabelsCheck",
                               QStringLiteral("Show kPa labels on isoelasticity lines"));
    // Stays disabled until Isoelastics is checked, because the Isoelastics handler below is what
    // enables it.
    isoLabelsCheck->setEnabled(false);
    grid->addWidget(isoLabelsCheck, 1, 5);

    manualArrayCheck = makeCheck(content, QStringLiteral("Manual Array Size"), "manualArrayCheck");
    grid->addWidget(manualArrayCheck, 0, 6);
    arraySizeBox = new QWidget(content);
    arraySizeBox->setObjectName(QStringLiteral("arraySizeBox"));
    auto* sizeLayout = new QHBoxLayout(arraySizeBox);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    colsSpin = makeArraySpin(arraySizeBox, "colsSpin");
    rowsSpin = makeArraySpin(arraySizeBox, "rowsSpin");
    sizeLayout->addWidget(new QLabel(QStringLiteral("Cols:"), arraySizeBox));
    sizeLayout->addWidget(colsSpin);
    sizeLayout->addWidget(new QLabel(QStringLiteral("Rows:"), arraySizeBox));
    sizeLayout->addWidget(rowsSpin);
    // Hidden until Manual Array Size is checked; the handler below shows it then.
    arraySizeBox->setVisible(false);
    grid->addWidget(arraySizeBox, 1, 6);

    showCountCheck = makeCheck(content, QStringLiteral("Show N"), "showCountCheck",
                               QStringLiteral("Display the number of plotted events (N = #) in each array plot"));
    grid->addWidget(showCountCheck, 0, 7);

    scroll->setWidget(content);
    // In one line where the window is wide enough, else in a second band of two rows.
    new BandedGrid(scroll, grid);
    settingsDock->setWidget(scroll);
    addDockWidget(Qt::TopDockWidgetArea, settingsDock);

    // Every initial value and index is set before these connections exist, so building the window
    // calls none of the slots.
    connect(displayCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CombinePlotWindow::onDisplayModeChanged);
    connect(colorCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CombinePlotWindow::onColorModeChanged);
    connect(syncFeaturesCheck, &QCheckBox::toggled, this, &CombinePlotWindow::onSyncFeaturesToggled);
    connect(syncAxesCheck, &QCheckBox::toggled, this, &CombinePlotWindow::onSyncAxesToggled);
    // Turning manual limits on or off enables or disables all four limit boxes together, then
    // schedules a rebuild.
    connect(manualLimitsCheck, &QCheckBox::toggled, this, [this](bool on) {
        for (QDoubleSpinBox* spin : {xMinSpin, xMaxSpin, yMinSpin, yMaxSpin})
            spin->setEnabled(on);
        scheduleRebuild();
    });
    for (QDoubleSpinBox* spin : {xMinSpin, xMaxSpin, yMinSpin, yMaxSpin})
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                &CombinePlotWindow::onAxisLimitsChanged);
    connect(showLegendCheck, &QCheckBox::toggled, this, &CombinePlotWindow::scheduleRebuild);
    connect(contourCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CombinePlotWindow::scheduleRebuild);
    for (QDoubleSpinBox* spin : {innerSpin, outerSpin})
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &CombinePlotWindow::scheduleRebuild);
    // Unchecking Isoelastics also unchecks Labels; that emits Labels' own toggled signal and a
    // second scheduleRebuild, which the zero-interval timer merges with this one.
    connect(isoelasticsCheck, &QCheckBox::toggled, this, [this](bool on) {
        isoLabelsCheck->setEnabled(on);
        if (!on)
            isoLabelsCheck->setChecked(false);
        scheduleRebuild();
    });
    connect(isoLabelsCheck, &QCheckBox::toggled, this, &CombinePlotWindow::scheduleRebuild);
    // Turning the manual size off resets both boxes to 0 ("auto"); each reset emits valueChanged,
    // and the timer merges the resulting rebuild requests into one.
    connect(manualArrayCheck, &QCheckBox::toggled, this, [this](bool on) {
        arraySizeBox->setVisible(on);
        if (!on) {
            colsSpin->setValue(0);
            rowsSpin->setValue(0);
        }
        scheduleRebuild();
    });
    // Columns and rows exclude each other: choosing 3 columns while rows is 2 sets rows to 0,
    // leaving only the column count in force; the blocker keeps the rows handler from running on
    // that reset.
    connect(colsSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int v) {
        if (v > 0) {
            const QSignalBlocker blocker(rowsSpin);
            rowsSpin->setValue(0);
        }
        scheduleRebuild();
    });
    // The same rule applied from the rows side: a row count above 0 zeroes the column count
    // without running the columns handler.
    connect(rowsSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int v) {
        if (v > 0) {
            const QSignalBlocker blocker(colsSpin);
            colsSpin->setValue(0);
        }
        scheduleRebuild();
    });
    connect(showCountCheck, &QCheckBox::toggled, this, &CombinePlotWindow::scheduleRebuild);
}

void CombinePlotWindow::setupDatasetsDock()
{
    datasetsDock = new QDockWidget(QStringLiteral("Datasets"), this);
    datasetsDock->setObjectName(QStringLiteral("datasetsDock"));
    // Unlike Settings, this dock may sit only at the left or right, never less than 280 pixels
    // wide.
    datasetsDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    datasetsDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    datasetsDock->setMinimumWidth(280);
    auto* content = new QWidget(datasetsDock);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto* buttons = new QHBoxLayout;
    auto* addButton = new QPushButton(QStringLiteral("Add..."), content);
    addButton->setObjectName(QStringLiteral("addDatasetsButton"));
    auto* addAllButton = new QPushButton(QStringLiteral("Add All"), content);
    addAllButton->setObjectName(QStringLiteral("addAllButton"));
    buttons->addWidget(addButton);
    buttons->addWidget(addAllButton);
    layout->addLayout(buttons);

    datasetScroll = new QScrollArea(content);
    datasetScroll->setObjectName(QStringLiteral("datasetScroll"));
    datasetScroll->setWidgetResizable(true);
    datasetScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    datasetScroll->setAcceptDrops(true);
    // Events sent to the list's viewport also go to this window's eventFilter, so the window
    // itself sees what happens over the list area.
    datasetScroll->viewport()->installEventFilter(this);
    listContainer = new QWidget(datasetScroll);
    listContainer->setObjectName(QStringLiteral("datasetListContainer"));
    // Set once on the container, the sheet reaches every row widget added under it later.
    listContainer->setStyleSheet(combineRowsStyleSheet());
    listLayout = new QVBoxLayout(listContainer);
    // AlignTop keeps the rows at the top of the list, and SetMinAndMaxSize makes the container's
    // size follow its rows, so the scroll area scrolls once they overflow.
    listLayout->setAlignment(Qt::AlignTop);
    listLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    datasetScroll->setWidget(listContainer);
    layout->addWidget(datasetScroll, 1);
    datasetsDock->setWidget(content);
    addDockWidget(Qt::LeftDockWidgetArea, datasetsDock);

    connect(addButton, &QPushButton::clicked, this, &CombinePlotWindow::showAddDatasetsDialog);
    connect(addAllButton, &QPushButton::clicked, this, &CombinePlotWindow::addAllDatasets);
    // Builds the row list once during setup, from whatever the entries hold at that moment.
    rebuildDatasetWidgets();
}

void CombinePlotWindow::setupMenus()
{
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* close = fileMenu->addAction(QStringLiteral("&Close"));
    close->setObjectName(QStringLiteral("closeAction"));
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);
    // Along with the standard Close shortcut, addCloseKeys gives the window its further closing
    // keys.
    addCloseKeys(this, close);

    QMenu* exportMenu = menuBar()->addMenu(QStringLiteral("&Export"));
    QAction* exportAction = exportMenu->addAction(QStringLiteral("&Export Plots..."));
    exportAction->setObjectName(QStringLiteral("exportPlotsAction"));
    exportAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    connect(exportAction, &QAction::triggered, this, &CombinePlotWindow::exportPlots);
    QAction* statsAction = exportMenu->addAction(QStringLiteral("Export Plot &Statistics TSV..."));
    statsAction->setObjectName(QStringLiteral("exportStatisticsAction"));
    connect(statsAction, &QAction::triggered, this, &CombinePlotWindow::exportStatistics);

    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    viewMenu->addAction(settingsDock->toggleViewAction());
    viewMenu->addAction(datasetsDock->toggleViewAction());
    viewMenu->addAction(statsDock->toggleViewAction());
    viewMenu->addSeparator();
    // Checkable, so every toggle passes the new state straight to setExportPreview.
    previewAction = viewMenu->addAction(QStringLiteral("Export &Preview"));
    previewAction->setObjectName(QStringLiteral("exportPreviewAction"));
    previewAction->setCheckable(true);
    connect(previewAction, &QAction::toggled, this, &CombinePlotWindow::setExportPreview);
    viewMenu->addSeparator();
    addKeepOnTopAction(this);
}

// The rows are rebuilt at once, while the plots are redrawn only when the event loop next runs the
// rebuild timer.
void CombinePlotWindow::refresh()
{
    rebuildDatasetWidgets();
    scheduleRebuild();
}

void CombinePlotWindow::scheduleRebuild()
{
    // Starting a single-shot timer that is already active restarts it, so several calls made
    // before control returns to the event loop cause one rebuild.
    rebuildTimer->start();
}

bool CombinePlotWindow::rebuildPending() const
{
    // True from scheduleRebuild until the timer fires and rebuildPlots runs.
    return rebuildTimer->isActive();
}

void CombinePlotWindow::closeEvent(QCloseEvent* event)
{
    // The signal is sent before the base handler, so listeners hear of the close while the window
    // is still whole.
    emit windowClosed(this);
    QMainWindow::closeEvent(event);
}

void CombinePlotWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (DatasetDragPayload::hasDataset(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CombinePlotWindow::dropEvent(QDropEvent* event)
{
    // Qt gives a source only for a drag that began in this application, so the flag tells
    // acceptedDatasetDrop whether the drag is internal.
    const int id = acceptedDatasetDrop(event->mimeData(), event->source() != nullptr);
    // A dataset already in the window is turned away: dropping the dataset of id 3 while an entry
    // with id 3 exists is ignored, so a drop never adds a dataset twice.
    const bool present = std::any_of(entries.begin(), entries.end(),
                                     [id](const CombineDatasetEntry& e) { return e.datasetId == id; });
    if (id < 0 || present) {
        event->ignore();
        return;
    }
    // The proposed action is accepted only after the dataset has been added, and only for an id
    // that is valid and new.
    addDataset(id);
    event->acceptProposedAction();
}

} // namespace Tervane3
