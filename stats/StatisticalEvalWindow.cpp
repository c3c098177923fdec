// The statistical evaluation window: construction, docks, menus, the reactions of the
// settings and tabs, and the list of categories.
#include "stats/StatisticalEvalWindow.h"

#include "app/ColumnFitter.h"
#include "app/ElidingComboBox.h"
#include "app/ElidingItemDelegate.h"
#include "app/Prompts.h"
#include "app/WindowHelpers.h"
#include "stats/CategoryColors.h"
#include "stats/CategoryPanel.h"

#include <qwt_plot.h>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace Tervane3 {

namespace {

// A widget holding a label and a control in a row without margins.
QWidget* labelledRow(const QString& text, QWidget* control, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(text, row));
    // The control takes stretch 1, so the label keeps its natural width and the control gets the
    // rest of the row.
    layout->addWidget(control, 1);
    return row;
}

// A resizable scroll area whose container holds a top-aligned vertical layout.
QScrollArea* plotArea(QVBoxLayout*& layout)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* container = new QWidget(scroll);
    // The caller's pointer receives the container's layout, where replacePlots later adds and
    // removes plots.
    layout = new QVBoxLayout(container);
    layout->setAlignment(Qt::AlignTop);
    scroll->setWidget(container);
    return scroll;
}

QTableWidget* resultsTable(const char* objectName)
{
    auto* table = new QTableWidget;
    table->setObjectName(QLatin1String(objectName));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    // The last column fills the rest of the table, but never gets narrower than its
    // contents: numbers and the significance header stay whole, or the table scrolls. The
    // feature column, which names the rows, takes what the other columns can spare.
    ColumnFitter::install(table, {0});
    return table;
}

} // namespace

StatisticalEvalWindow::StatisticalEvalWindow(DatasetHost* datasetHost, QWidget* parent)
    : QMainWindow(parent)
    , host(datasetHost)
{
    setWindowTitle(QStringLiteral("Statistical Evaluation"));
    // The main window deletes the window when it reports that it closed.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The two fixed panels, Baseline and Condition 1, are made in buildUi; onAddCategory
    // increments first and names with the counter minus 1, so the first added panel is "Condition
    // 2".
    nextCategoryIndex = 2;
    buildUi();
    buildMenus();
    // wantedOpeningSize reads the docks' size hints, so it needs buildUi to have run first.
    openWithinScreen(this, wantedOpeningSize());
    // Sets the starting widths of the left and right docks, 340 and 200 pixels.
    resizeDocks({categoriesDock, settingsDock}, {340, 200}, Qt::Horizontal);
}

QSize StatisticalEvalWindow::wantedOpeningSize() const
{
    // At 1000 x 700 the two docks left the results table and the plots a column of about 300
    // pixels.
    const int docks = categoriesDock->minimumSizeHint().width() + settingsDock->minimumSizeHint().width();
    // The width is twice both docks' minimum widths plus four separators, so the centre gets about
    // as much as the docks, but never less than 1400. Docks of 300 and 250 give 1100 plus the
    // separators, so 1400 is taken.
    return QSize(std::max(1400, 2 * docks + 4 * style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent)), 900);
}

void StatisticalEvalWindow::buildUi()
{
    // Categories dock.
    categoriesDock = new QDockWidget(QStringLiteral("Categories"), this);
    categoriesDock->setObjectName(QStringLiteral("categoriesDock"));
    // Movable and floatable but not closable, so neither dock can be lost from the window.
    categoriesDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    auto* categoriesWidget = new QWidget(categoriesDock);
    auto* categoriesLayout = new QVBoxLayout(categoriesWidget);
    auto* addCategoryButton = new QPushButton(QStringLiteral("Add Category"), categoriesWidget);
    addCategoryButton->setObjectName(QStringLiteral("addCategoryButton"));
    connect(addCategoryButton, &QPushButton::clicked, this, &StatisticalEvalWindow::onAddCategory);
    categoriesLayout->addWidget(addCategoryButton);
    auto* categoryScroll = new QScrollArea(categoriesWidget);
    categoryScroll->setWidgetResizable(true);
    categoryContainer = new QWidget(categoryScroll);
    categoryLayout = new QVBoxLayout(categoryContainer);
    categoryLayout->setAlignment(Qt::AlignTop);
    categoryScroll->setWidget(categoryContainer);
    categoriesLayout->addWidget(categoryScroll);
    categoriesDock->setWidget(categoriesWidget);
    addDockWidget(Qt::LeftDockWidgetArea, categoriesDock);
    // Neither starting panel is removable, so the window always holds at least two categories.
    addCategoryPanel(QStringLiteral("Baseline"), false);
    addCategoryPanel(QStringLiteral("Condition 1"), false);
    // Wide enough for a removable panel's buttons and count beside a vertical scroll bar,
    // so that no text of a panel is cut off at the dock's right edge.
    const CategoryPanel probe(QString(), true, QColor(), nullptr);
    const QMargins margins = categoryLayout->contentsMargins();
    categoryScroll->setMinimumWidth(std::max(280, probe.minimumSizeHint().width() + margins.left() + margins.right()
                                                      + categoryScroll->verticalScrollBar()->sizeHint().width()
                                                      + 2 * categoryScroll->frameWidth()));

    // Analysis settings dock.
    settingsDock = new QDockWidget(QStringLiteral("Analysis Settings"), this);
    settingsDock->setObjectName(QStringLiteral("settingsDock"));
    settingsDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    auto* settings = new QWidget(settingsDock);
    auto* layout = new QVBoxLayout(settings);
    layout->addWidget(new QLabel(QStringLiteral("Features to compare:"), settings));
    featureList = new QListWidget(settings);
    featureList->setObjectName(QStringLiteral("featureList"));
    // Several features may be chosen at once; selectedFeatureKeys returns them in the order they
    // were selected.
    featureList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    featureList->setMinimumHeight(120);
    // A label the list's edge cuts ("FL-1 …") ends in "…" there, never in part of a number.
    featureList->setItemDelegate(new ElidingItemDelegate(featureList));
    layout->addWidget(featureList);

    summaryCombo = new ElidingComboBox(settings);
    summaryCombo->setObjectName(QStringLiteral("summaryCombo"));
    summaryCombo->addItems({QStringLiteral("Median"), QStringLiteral("Mean"), QStringLiteral("Standard Deviation"),
                            QStringLiteral("Coefficient of Variation"), QStringLiteral("IQR")});
    static_cast<ElidingComboBox*>(summaryCombo)->keepItemsWhole();
    summaryRow = labelledRow(QStringLiteral("Dataset summary:"), summaryCombo, settings);
    summaryRow->setObjectName(QStringLiteral("summaryRow"));
    layout->addWidget(summaryRow);

    replicatesCheck = new QCheckBox(QStringLiteral("Replicates included"), settings);
    replicatesCheck->setObjectName(QStringLiteral("replicatesCheck"));
    layout->addWidget(replicatesCheck);
    autoDetectButton = new QPushButton(QStringLiteral("Auto-detect IDs"), settings);
    autoDetectButton->setObjectName(QStringLiteral("autoDetectButton"));
    // Hidden at first; updateAutoDetectVisibility shows it according to the tab, the design and
    // the replicates box.
    autoDetectButton->hide();
    layout->addWidget(autoDetectButton);

    designGroup = new QWidget(settings);
    designGroup->setObjectName(QStringLiteral("designGroup"));
    auto* designLayout = new QVBoxLayout(designGroup);
    designLayout->setContentsMargins(0, 0, 0, 0);
    designCombo = new ElidingComboBox(designGroup);
    designCombo->setObjectName(QStringLiteral("designCombo"));
    designCombo->addItems({QStringLiteral("Independent / No matching"), QStringLiteral("Repeated measures / Matched")});
    static_cast<ElidingComboBox*>(designCombo)->keepItemsWhole();
    designLayout->addWidget(labelledRow(QStringLiteral("Design:"), designCombo, designGroup));
    connectionLinesCheck = new QCheckBox(QStringLiteral("Show connection lines"), designGroup);
    connectionLinesCheck->setObjectName(QStringLiteral("connectionLinesCheck"));
    connectionLinesCheck->hide();
    designLayout->addWidget(connectionLinesCheck);
    alphaSpin = new QDoubleSpinBox(designGroup);
    alphaSpin->setObjectName(QStringLiteral("alphaSpin"));
    // The level runs from 0.001 to 0.5 in steps of 0.01 and starts at 0.05.
    alphaSpin->setRange(0.001, 0.5);
    alphaSpin->setSingleStep(0.01);
    alphaSpin->setDecimals(3);
    alphaSpin->setValue(0.05);
    designLayout->addWidget(labelledRow(QStringLiteral("Significance level α:"), alphaSpin, designGroup));
    correctionCombo = new ElidingComboBox(designGroup);
    correctionCombo->setObjectName(QStringLiteral("correctionCombo"));
    correctionCombo->addItems(
        {QStringLiteral("Bonferroni"), QStringLiteral("Holm-Bonferroni"), QStringLiteral("None (discouraged)")});
    static_cast<ElidingComboBox*>(correctionCombo)->keepItemsWhole();
    designLayout->addWidget(labelledRow(QStringLiteral("Correction:"), correctionCombo, designGroup));
    layout->addWidget(designGroup);

    runAnalysisButton = new QPushButton(QStringLiteral("Run Analysis"), settings);
    runAnalysisButton->setObjectName(QStringLiteral("runAnalysisButton"));
    layout->addWidget(runAnalysisButton);
    runRocButton = new QPushButton(QStringLiteral("Run ROC Analysis"), settings);
    runRocButton->setObjectName(QStringLiteral("runRocButton"));
    layout->addWidget(runRocButton);

    distributionModeCombo = new ElidingComboBox(settings);
    distributionModeCombo->setObjectName(QStringLiteral("distributionModeCombo"));
    distributionModeCombo->addItems({QStringLiteral("Per dataset"), QStringLiteral("Per category (averaged)")});
    static_cast<ElidingComboBox*>(distributionModeCombo)->keepItemsWhole();
    distributionModeRow = labelledRow(QStringLiteral("Mode:"), distributionModeCombo, settings);
    distributionModeRow->setObjectName(QStringLiteral("distributionModeRow"));
    layout->addWidget(distributionModeRow);
    updateDistributionsButton = new QPushButton(QStringLiteral("Update Distributions"), settings);
    updateDistributionsButton->setObjectName(QStringLiteral("updateDistributionsButton"));
    layout->addWidget(updateDistributionsButton);

    // The test line and the explanation change their text with the selection and each run.
    // They lie in an area whose size the layout takes from the dock alone (its size hint is
    // ignored), so that a longer text scrolls there instead of shrinking the feature list
    // and moving every control below it away from where the user is about to click.
    auto* notesArea = new QScrollArea(settings);
    notesArea->setObjectName(QStringLiteral("notesArea"));
    notesArea->setFrameShape(QFrame::NoFrame);
    notesArea->setWidgetResizable(true);
    notesArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notesArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    notesArea->setMinimumHeight(5 * fontMetrics().height());
    // No stop for the keyboard: without a frame the area has nothing to show the focus with,
    // and a stop the user cannot see loses the user's place; the wheel scrolls it.
    notesArea->setFocusPolicy(Qt::NoFocus);
    auto* notes = new QWidget(notesArea);
    auto* notesLayout = new QVBoxLayout(notes);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    testInfoLabel = new QLabel(notes);
    testInfoLabel->setObjectName(QStringLiteral("testInfoLabel"));
    // Both name categories, which are text.
    testInfoLabel->setTextFormat(Qt::PlainText);
    testInfoLabel->setWordWrap(true);
    notesLayout->addWidget(testInfoLabel);
    explanationLabel = new QLabel(notes);
    explanationLabel->setObjectName(QStringLiteral("explanationLabel"));
    explanationLabel->setTextFormat(Qt::PlainText);
    explanationLabel->setWordWrap(true);
    explanationLabel->setStyleSheet(
        QStringLiteral("QLabel { color: #555; font-size: 11px; background: #f5f5f5; border: 1px solid #ddd; "
                       "border-radius: 4px; padding: 6px; }"));
    notesLayout->addWidget(explanationLabel);
    notesLayout->addStretch();
    notesArea->setWidget(notes);
    // Stretch 1 for both the notes and the feature list: they share whatever height the dock has
    // beyond the other controls.
    layout->addWidget(notesArea, 1);
    layout->setStretchFactor(featureList, 1);
    settingsDock->setWidget(settings);
    addDockWidget(Qt::RightDockWidgetArea, settingsDock);

    // Tabs.
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    resultTable = resultsTable("resultTable");
    // Caps the comparison table at 200 pixels so the plots below keep most of the tab.
    resultTable->setMaximumHeight(200);
    auto* comparison = new QSplitter(Qt::Vertical);
    comparison->addWidget(resultTable);
    comparison->addWidget(plotArea(analysisPlotLayout));
    comparison->setStretchFactor(0, 1);
    comparison->setStretchFactor(1, 3);
    // The first split follows the stretch factors, not the table's size hint.
    comparison->setSizes({100, 300});
    tabs->addTab(comparison, QStringLiteral("Statistical Comparison"));
    rocTable = resultsTable("rocTable");
    auto* roc = new QSplitter(Qt::Vertical);
    roc->addWidget(rocTable);
    roc->addWidget(plotArea(rocPlotLayout));
    roc->setStretchFactor(0, 1);
    roc->setStretchFactor(1, 2);
    // The ROC split follows its own stretch factors, 1 to 2, for the same reason as the comparison
    // split.
    roc->setSizes({100, 200});
    tabs->addTab(roc, QStringLiteral("ROC Analysis"));
    // The tab order sets the indices onTabChanged tests: 0 comparison, 1 ROC, 2 distributions.
    tabs->addTab(plotArea(distributionPlotLayout), QStringLiteral("Distribution Explorer"));
    setCentralWidget(tabs);

    connect(runAnalysisButton, &QPushButton::clicked, this, &StatisticalEvalWindow::onRunAnalysis);
    connect(runRocButton, &QPushButton::clicked, this, &StatisticalEvalWindow::onRunROC);
    connect(updateDistributionsButton, &QPushButton::clicked, this, &StatisticalEvalWindow::onRunDistribution);
    // Detecting IDs changes the panels, so the category reaction runs afterwards.
    connect(autoDetectButton, &QPushButton::clicked, this, [this] {
        autoDetectIds();
        onCategoryChanged();
    });
    // Toggling the lines reruns the whole comparison.
    connect(connectionLinesCheck, &QCheckBox::toggled, this, &StatisticalEvalWindow::onRunAnalysis);
    connect(replicatesCheck, &QCheckBox::toggled, this, &StatisticalEvalWindow::onReplicatesToggled);
    connect(designCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &StatisticalEvalWindow::onDesignChanged);
    // These settings only change the explanation text; nothing reruns until a run button is
    // pressed.
    for (QComboBox* combo : {summaryCombo, correctionCombo, distributionModeCombo})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &StatisticalEvalWindow::updateExplanationText);
    connect(alphaSpin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &StatisticalEvalWindow::updateExplanationText);
    connect(tabs, &QTabWidget::currentChanged, this, &StatisticalEvalWindow::onTabChanged);
    // The correction's number of tests counts the selected features.
    connect(featureList, &QListWidget::itemSelectionChanged, this, &StatisticalEvalWindow::updateExplanationText);

    // Applies the first tab's visibility of controls and texts, since the tab signal was connected
    // after the tabs were added.
    onTabChanged(0);
}

void StatisticalEvalWindow::buildMenus()
{
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* closeAction = fileMenu->addAction(QStringLiteral("&Close"));
    closeAction->setShortcut(QKeySequence::Close);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    addCloseKeys(this, closeAction);

    QMenu* exportMenu = menuBar()->addMenu(QStringLiteral("&Export"));
    // Each export action gets an object name and is connected to a parameterless slot of this
    // window.
    const auto add = [&](const QString& text, const char* objectName, void (StatisticalEvalWindow::*slot)()) {
        QAction* action = exportMenu->addAction(text);
        action->setObjectName(QLatin1String(objectName));
        connect(action, &QAction::triggered, this, slot);
    };
    add(QStringLiteral("Export Group &Plots..."), "exportPlotsAction", &StatisticalEvalWindow::exportPlots);
    add(QStringLiteral("Export Group &Table..."), "exportTableAction", &StatisticalEvalWindow::exportTable);
    exportMenu->addSeparator();
    add(QStringLiteral("Export &ROC Plots..."), "exportRocPlotsAction", &StatisticalEvalWindow::exportROCPlots);
    add(QStringLiteral("Export ROC Ta&ble..."), "exportRocTableAction", &StatisticalEvalWindow::exportROCTable);
    add(QStringLiteral("Export ROC Curve &Data..."), "exportRocDataAction", &StatisticalEvalWindow::exportROCData);
    exportMenu->addSeparator();
    add(QStringLiteral("Export &Distribution Plots..."), "exportDistributionPlotsAction",
        &StatisticalEvalWindow::exportDistributionPlots);
    addKeepOnTopAction(this);
}

CategoryPanel* StatisticalEvalWindow::addCategoryPanel(const QString& name, bool removable)
{
    // The colour is chosen by the number of panels present before this one is added.
    auto* panel = new CategoryPanel(name, removable, categoryColorAt(static_cast<int>(categoryPanels.size())), host,
                                    categoryContainer);
    connectPanel(panel);
    categoryPanels.push_back(panel);
    categoryLayout->addWidget(panel);
    return panel;
}

void StatisticalEvalWindow::connectPanel(CategoryPanel* panel)
{
    connect(panel, &CategoryPanel::changed, this, &StatisticalEvalWindow::onCategoryChanged);
    connect(panel, &CategoryPanel::deleteRequested, this, &StatisticalEvalWindow::onDeleteCategoryPanel);
}

void StatisticalEvalWindow::onAddCategory()
{
    // kMaxCategories bounds the panels; at the bound the user is told so and nothing is added.
    if (categoryPanels.size() >= static_cast<size_t>(kMaxCategories)) {
        prompts().information(this, QStringLiteral("Add Category"),
                              QStringLiteral("This window holds at most %1 categories.").arg(kMaxCategories));
        return;
    }
    ++nextCategoryIndex;
    // The counter only grows, so a name is never reused after a panel is deleted.
    CategoryPanel* panel = addCategoryPanel(QStringLiteral("Condition %1").arg(nextCategoryIndex - 1), true);
    // A new panel follows the current settings: IDs in a matched design or with replicates,
    // replicate IDs only with replicates.
    panel->setShowIds(isMatchedDesign() || replicatesCheck->isChecked());
    panel->setShowReplicateIds(replicatesCheck->isChecked());
    onCategoryChanged();
}

void StatisticalEvalWindow::onDeleteCategoryPanel(CategoryPanel* panel)
{
    // A panel not in the list, such as one whose deletion was already handled, is ignored.
    const auto found = std::find(categoryPanels.begin(), categoryPanels.end(), panel);
    if (found == categoryPanels.end())
        return;
    categoryPanels.erase(found);
    categoryLayout->removeWidget(panel);
    // Hidden at once so it vanishes from the dock before the deferred deletion happens.
    panel->hide();
    // The request comes from the panel's own button, whose click handler is still running.
    panel->deleteLater();
    onCategoryChanged();
}

void StatisticalEvalWindow::onReplicatesToggled(bool)
{
    // A matched design always shows the IDs, whichever tab toggled the box.
    applyIdDisplay();
    onCategoryChanged();
}

void StatisticalEvalWindow::onDesignChanged(int index)
{
    // Only index 1 is the matched design, the one design where connection lines apply.
    if (index != 1)
        connectionLinesCheck->setChecked(false); // re-runs the comparison when it was checked
    applyIdDisplay();
    onCategoryChanged();
}

void StatisticalEvalWindow::onTabChanged(int index)
{
    // The summary row is hidden only on the distribution tab; design settings and the analysis
    // button belong to the comparison tab, the ROC button to tab 1.
    summaryRow->setVisible(index != 2);
    designGroup->setVisible(index == 0);
    runAnalysisButton->setVisible(index == 0);
    runRocButton->setVisible(index == 1);
    distributionModeRow->setVisible(index == 2);
    updateDistributionsButton->setVisible(index == 2);
    replicatesCheck->setVisible(index == 0 || index == 1);
    // On the comparison tab a matched design labels the replicates as technical; on the ROC tab
    // the box always reads "Replicates included".
    if (index == 0)
        replicatesCheck->setText(isMatchedDesign() ? QStringLiteral("Technical replicates")
                                                   : QStringLiteral("Replicates included"));
    else if (index == 1)
        replicatesCheck->setText(QStringLiteral("Replicates included"));
    updateAutoDetectVisibility();
    updateExplanationText();
}

void StatisticalEvalWindow::updateAutoDetectVisibility()
{
    const int tab = tabs->currentIndex();
    const bool checked = replicatesCheck->isChecked();
    // Comparison tab: shown for a matched design or with replicates; ROC tab: only with
    // replicates; distribution tab: never.
    if (tab == 0)
        autoDetectButton->setVisible(isMatchedDesign() || checked);
    else if (tab == 1)
        autoDetectButton->setVisible(checked);
    else
        autoDetectButton->setVisible(false);
}

bool StatisticalEvalWindow::isMatchedDesign() const
{
    return designCombo->currentIndex() == 1;
}

void StatisticalEvalWindow::refresh()
{
    onCategoryChanged();
}

void StatisticalEvalWindow::renameDataset(int datasetId, const QString& name)
{
    for (CategoryPanel* panel : categoryPanels)
        panel->renameDataset(datasetId, name);
}

void StatisticalEvalWindow::removeDataset(int datasetId)
{
    // Iterates over a copy, so the loop is not disturbed should categoryPanels change while a
    // panel handles the removal; one recomputation follows for all panels.
    for (CategoryPanel* panel : std::vector<CategoryPanel*>(categoryPanels))
        panel->removeDataset(datasetId);
    onCategoryChanged();
}

std::vector<std::string> StatisticalEvalWindow::selectedFeatureKeys() const
{
    std::vector<std::string> keys;
    // The keys come from each item's UserRole data, not from its shown text.
    for (const QListWidgetItem* item : featureList->selectedItems())
        keys.push_back(item->data(Qt::UserRole).toString().toStdString());
    return keys;
}

void StatisticalEvalWindow::selectFeatures(const std::vector<QString>& keys)
{
    // One item at a time: the list reports its selection in the order items were selected.
    for (const QString& key : keys) {
        for (int row = 0; row < featureList->count(); ++row) {
            QListWidgetItem* item = featureList->item(row);
            // Skipping selected items lets a key given twice select a second item with that key,
            // if there is one.
            if (!item->isSelected() && item->data(Qt::UserRole).toString() == key) {
                item->setSelected(true);
                break;
            }
        }
    }
}

int StatisticalEvalWindow::plannedTestCount() const
{
    const int k = static_cast<int>(categoryPanels.size());
    // Selected features times the pairs of categories: four categories give 4 × 3 / 2 = 6 pairs,
    // so 3 features plan 18 tests; two categories count one test per feature.
    return featureList->selectedItems().size() * (k > 2 ? k * (k - 1) / 2 : 1);
}

void StatisticalEvalWindow::replacePlots(std::vector<QwtPlot*>& plots, QVBoxLayout* layout,
                                         std::vector<QwtPlot*> replacement)
{
    // The old plots are taken out of the layout and deleted before the new list replaces them, in
    // its order.
    for (QwtPlot* plot : plots) {
        layout->removeWidget(plot);
        delete plot;
    }
    plots = std::move(replacement);
    for (QwtPlot* plot : plots)
        layout->addWidget(plot);
}

void StatisticalEvalWindow::closeEvent(QCloseEvent* event)
{
    // The window is announced as closed before the close is accepted; deleting it is left to the
    // receiver of the signal.
    emit windowClosed(this);
    event->accept();
}

} // namespace Tervane3
