// The dimension-reduction page of the calculations panel: method, which events define the
// axes, which datasets receive them, the UMAP settings, the input features, cluster labels
// and the reference buttons. It only collects settings; the runs belong to the main window,
// which reports back through setDimRedBusy and setReferenceText.
#include "calc/CalculationsDockWidget.h"

#include "app/DatasetEntry.h"
#include "app/ElidingComboBox.h"
#include "app/ElidingItemDelegate.h"
#include "core/RTDCReader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <set>

namespace Tervane3 {

namespace {

// Must match the values of DimRedFitMode.
constexpr int kFitUseReference = 2;

// Builds an eliding combo box named for lookup and adds one entry per pair, keeping the int as the
// entry's data, so the getters below read the choice through currentData and not through the row
// index.
QComboBox* comboOf(QWidget* parent, const char* name, const std::vector<std::pair<QString, int>>& items)
{
    auto* combo = new ElidingComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    for (const auto& [text, data] : items)
        combo->addItem(text, data);
    return combo;
}

// Returns the int stored with the current entry, or fallback while the combo is null because the
// page has not been built yet; an empty combo has no current data and gives 0.
int comboData(const QComboBox* combo, int fallback)
{
    return combo ? combo->currentData().toInt() : fallback;
}

} // namespace

// Creates every widget of the page and stores it in the members that the getters and update
// functions below read. setDimRedBusy, setReferenceText, setUseReferenceEnabled and the update
// functions dereference those members without checking, so they may run only after this has
// returned; the getters check for null and fall back instead.
QWidget* CalculationsDockWidget::buildDimRedPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(4);

    auto* intro = new QLabel(QStringLiteral("Projects the selected features onto two components, stored as "
                                            "Dimension 1 and Dimension 2."),
                             page);
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("color: gray; font-size: 10px;"));
    layout->addWidget(intro);

    auto* choices = new QFormLayout;
    // Data 0 is PCA and 1 is UMAP; updateDimRedControls shows the UMAP group only for data 1.
    dimRedMethodCombo = comboOf(page, "dimRedMethodCombo",
                                {{QStringLiteral("PCA (linear)"), 0}, {QStringLiteral("UMAP (non-linear)"), 1}});
    dimRedMethodCombo->setToolTip(QStringLiteral(
        "PCA maximises variance and is deterministic. UMAP preserves local neighbourhoods and is better at exposing "
        "subpopulations, but is stochastic and its inter-cluster distances carry no meaning."));
    // These data values are what dimRedFitMode returns; the entry with kFitUseReference is
    // disabled by setUseReferenceEnabled until a reference exists.
    dimRedFitCombo = comboOf(page, "dimRedFitCombo",
                             {{QStringLiteral("This dataset"), 0},
                              {QStringLiteral("All datasets (pooled)"), 1},
                              {QStringLiteral("Use reference"), kFitUseReference}});
    dimRedFitCombo->setToolTip(QStringLiteral(
        "Which events define the axes. Fitting on this dataset keeps the axes driven by within-dataset structure; "
        "pooling lets differences between measurements shape them, which is what makes datasets comparable but can "
        "make the first component track the measurement rather than the biology. Use reference fits nothing and "
        "projects onto the axes of the reference just fitted or loaded, using its features and scaling."));
    dimRedApplyCombo = comboOf(page, "dimRedApplyCombo",
                               {{QStringLiteral("This dataset"), 0}, {QStringLiteral("All datasets"), 1}});
    dimRedApplyCombo->setToolTip(QStringLiteral(
        "Which datasets receive Dimension 1 / Dimension 2. All of them are projected onto the same fitted axes, so "
        "their values are comparable."));
    choices->addRow(QStringLiteral("Method:"), dimRedMethodCombo);
    choices->addRow(QStringLiteral("Fit on:"), dimRedFitCombo);
    choices->addRow(QStringLiteral("Apply to:"), dimRedApplyCombo);
    choices->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->addLayout(choices);

    // Starts hidden because the method starts at PCA; updateDimRedControls shows it once UMAP is
    // chosen and the fit mode is not the reference.
    umapGroup = new QGroupBox(QStringLiteral("UMAP Parameters"), page);
    umapGroup->setObjectName(QStringLiteral("umapGroup"));
    auto* umapForm = new QFormLayout(umapGroup);
    umapForm->setContentsMargins(4, 4, 4, 4);
    umapNeighborsSpin = new QSpinBox(umapGroup);
    umapNeighborsSpin->setObjectName(QStringLiteral("umapNeighborsSpin"));
    umapNeighborsSpin->setRange(2, 200);
    umapNeighborsSpin->setValue(15);
    umapNeighborsSpin->setToolTip(QStringLiteral("Size of the neighbourhood each event is fitted to. Small values "
                                                 "chase fine local detail; large values favour the overall shape."));
    umapMinDistSpin = new QDoubleSpinBox(umapGroup);
    umapMinDistSpin->setObjectName(QStringLiteral("umapMinDistSpin"));
    umapMinDistSpin->setRange(0.0, 0.99);
    umapMinDistSpin->setDecimals(2);
    umapMinDistSpin->setSingleStep(0.05);
    umapMinDistSpin->setValue(0.1);
    umapMinDistSpin->setToolTip(QStringLiteral(
        "How tightly events may pack together. Lower values give denser, more clearly separated clumps."));
    umapEpochsSpin = new QSpinBox(umapGroup);
    umapEpochsSpin->setObjectName(QStringLiteral("umapEpochsSpin"));
    umapEpochsSpin->setRange(0, 5000);
    // The value 0 is displayed as "Auto" through the special value text and is passed on unchanged
    // as nEpochs by umapParams.
    umapEpochsSpin->setValue(0);
    umapEpochsSpin->setSpecialValueText(QStringLiteral("Auto"));
    umapEpochsSpin->setToolTip(QStringLiteral("Optimisation epochs. Auto uses 500 below 10,000 events and 200 above."));
    umapInitCombo = comboOf(umapGroup, "umapInitCombo", {{QStringLiteral("Spectral"), 0}, {QStringLiteral("Random"), 1}});
    umapInitCombo->setToolTip(QStringLiteral(
        "Where the optimisation starts. Spectral lays the events out along the neighbour graph's principal axes "
        "first, which makes the coarse arrangement of the clusters follow the data rather than the seed. Random "
        "starts from noise: local structure comes out the same, the overall layout does not. Spectral falls back to "
        "random on a graph it cannot decompose."));
    umapSeedSpin = new QSpinBox(umapGroup);
    umapSeedSpin->setObjectName(QStringLiteral("umapSeedSpin"));
    umapSeedSpin->setRange(0, 1000000);
    umapSeedSpin->setValue(42);
    umapSeedSpin->setToolTip(QStringLiteral("UMAP is stochastic. The same seed on the same data reproduces the same "
                                            "embedding; changing it gives a different \u2014 equally valid \u2014 one."));
    umapForm->addRow(QStringLiteral("Neighbours:"), umapNeighborsSpin);
    umapForm->addRow(QStringLiteral("Min. distance:"), umapMinDistSpin);
    umapForm->addRow(QStringLiteral("Epochs:"), umapEpochsSpin);
    umapForm->addRow(QStringLiteral("Initialisation:"), umapInitCombo);
    umapForm->addRow(QStringLiteral("Seed:"), umapSeedSpin);
    umapGroup->setVisible(false);
    layout->addWidget(umapGroup);

    dimRedFeatureGroup = new QGroupBox(QStringLiteral("Input Features"), page);
    dimRedFeatureGroup->setObjectName(QStringLiteral("dimRedFeatureGroup"));
    auto* featureLayout = new QVBoxLayout(dimRedFeatureGroup);
    featureLayout->setContentsMargins(4, 4, 4, 4);
    featureLayout->setSpacing(2);
    // Filled by refreshDimRedFeatures with one checkable item per feature: the label is the
    // display text, and the feature key is both the UserRole data and the tooltip.
    dimRedFeatureList = new QListWidget(dimRedFeatureGroup);
    dimRedFeatureList->setObjectName(QStringLiteral("dimRedFeatureList"));
    // A label the list's edge cuts ("FL-1 …") ends in "…" there, never in part of a number.
    dimRedFeatureList->setItemDelegate(new ElidingItemDelegate(dimRedFeatureList));
    dimRedFeatureList->setToolTip(QStringLiteral(
        "Features used as input. Events with a NaN or Inf value in any selected feature are skipped."));
    featureLayout->addWidget(dimRedFeatureList);
    auto* selectRow = new QHBoxLayout;
    auto* selectAll = new QPushButton(QStringLiteral("Select All"), dimRedFeatureGroup);
    selectAll->setObjectName(QStringLiteral("dimRedSelectAllButton"));
    auto* selectNone = new QPushButton(QStringLiteral("Select None"), dimRedFeatureGroup);
    selectNone->setObjectName(QStringLiteral("dimRedSelectNoneButton"));
    selectRow->addWidget(selectAll);
    selectRow->addWidget(selectNone);
    selectRow->addStretch();
    featureLayout->addLayout(selectRow);
    layout->addWidget(dimRedFeatureGroup);

    // The group's checked state is what clusterLabellingEnabled returns; while it is unchecked Qt
    // also disables its child widgets.
    clusterGroup = new QGroupBox(QStringLiteral("Label clusters (DBSCAN)"), page);
    clusterGroup->setObjectName(QStringLiteral("clusterGroup"));
    clusterGroup->setCheckable(true);
    clusterGroup->setChecked(false);
    clusterGroup->setToolTip(QStringLiteral(
        "Assign each event a cluster id from the embedding, stored as the feature \"DR cluster ID\". Events in no "
        "cluster are left unlabelled. When a reference is applied, its own clusters are used so the ids stay "
        "consistent across datasets."));
    auto* clusterForm = new QFormLayout(clusterGroup);
    clusterForm->setContentsMargins(4, 4, 4, 4);
    clusterMinPointsSpin = new QSpinBox(clusterGroup);
    clusterMinPointsSpin->setObjectName(QStringLiteral("clusterMinPointsSpin"));
    clusterMinPointsSpin->setRange(2, 500);
    clusterMinPointsSpin->setValue(10);
    clusterMinPointsSpin->setToolTip(QStringLiteral("Minimum neighbours for a point to seed a cluster. Larger values "
                                                    "give fewer, denser clusters and more unlabelled events."));
    clusterEpsAutoCheck = new QCheckBox(QStringLiteral("Auto"), clusterGroup);
    clusterEpsAutoCheck->setObjectName(QStringLiteral("clusterEpsAutoCheck"));
    clusterEpsAutoCheck->setChecked(true);
    clusterEpsAutoCheck->setToolTip(QStringLiteral("Choose the neighbourhood radius from the data (the knee of the "
                                                   "k-distance curve). Uncheck to set it by hand."));
    // Starts disabled because Auto starts checked, and the toggled connection below keeps the two
    // opposite; a value of 0 is displayed as a dash through the special value text.
    clusterEpsSpin = new QDoubleSpinBox(clusterGroup);
    clusterEpsSpin->setObjectName(QStringLiteral("clusterEpsSpin"));
    clusterEpsSpin->setRange(0.0, 1000000.0);
    clusterEpsSpin->setDecimals(3);
    clusterEpsSpin->setValue(0.0);
    clusterEpsSpin->setSpecialValueText(QStringLiteral("\u2014"));
    clusterEpsSpin->setEnabled(false);
    clusterEpsSpin->setToolTip(QStringLiteral("Neighbourhood radius in embedding units. Two events closer than this "
                                              "are neighbours. Only used when Auto is off."));
    auto* epsRow = new QHBoxLayout;
    epsRow->addWidget(clusterEpsAutoCheck);
    epsRow->addWidget(clusterEpsSpin, 1);
    clusterForm->addRow(QStringLiteral("Min. points:"), clusterMinPointsSpin);
    clusterForm->addRow(QStringLiteral("Radius (eps):"), epsRow);
    layout->addWidget(clusterGroup);

    computeDimReductionButton = makeButton(QStringLiteral("Compute Dimension Reduction"), "computeDimReductionButton");
    // Reparents the button onto the page so the page owns it and deletes it with itself.
    computeDimReductionButton->setParent(page);
    layout->addWidget(computeDimReductionButton);

    auto* referenceGroup = new QGroupBox(QStringLiteral("Reference"), page);
    auto* referenceLayout = new QVBoxLayout(referenceGroup);
    referenceLayout->setContentsMargins(4, 4, 4, 4);
    auto* buttonRow = new QHBoxLayout;
    saveDimRedReferenceButton = makeButton(QStringLiteral("Save Reference\u2026"), "saveDimRedReferenceButton");
    saveDimRedReferenceButton->setParent(referenceGroup);
    saveDimRedReferenceButton->setToolTip(QStringLiteral("Save the fitted projection for reuse."));
    loadDimRedReferenceButton = makeButton(QStringLiteral("Load Reference\u2026"), "loadDimRedReferenceButton");
    loadDimRedReferenceButton->setParent(referenceGroup);
    loadDimRedReferenceButton->setEnabled(true);
    loadDimRedReferenceButton->setToolTip(
        QStringLiteral("Load a saved projection. Apply it with Fit on: Use reference."));
    buttonRow->addWidget(saveDimRedReferenceButton);
    buttonRow->addWidget(loadDimRedReferenceButton);
    referenceLayout->addLayout(buttonRow);
    // Created without a parent; setWidget on the scroll area below reparents it.
    referenceLabel = new QLabel(QStringLiteral("No reference fitted or loaded yet."));
    referenceLabel->setObjectName(QStringLiteral("dimRedReferenceLabel"));
    // It names the datasets the reference was fitted on, which are text.
    referenceLabel->setTextFormat(Qt::PlainText);
    referenceLabel->setWordWrap(true);
    referenceLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    referenceLabel->setStyleSheet(QStringLiteral("color: gray; font-size: 10px;"));
    // The pixel size is set on the font as well as in the style sheet because the font is what the
    // scroll area's height cap below measures with.
    QFont small = referenceLabel->font();
    small.setPixelSize(10);
    referenceLabel->setFont(small);
    referenceScroll = new QScrollArea(referenceGroup);
    referenceScroll->setObjectName(QStringLiteral("dimRedReferenceScroll"));
    referenceScroll->setFrameShape(QFrame::NoFrame);
    referenceScroll->setWidgetResizable(true);
    referenceScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    referenceScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    referenceScroll->setWidget(referenceLabel);
    // The cap allows two lines plus 6 px of margin; with a line spacing of 12 px that is 30 px,
    // and longer reference text scrolls vertically (it wraps, so no horizontal bar is needed).
    referenceScroll->setMaximumHeight(2 * QFontMetrics(small).lineSpacing() + 6);
    referenceLayout->addWidget(referenceScroll);
    layout->addWidget(referenceGroup);
    layout->addStretch();

    // Both the method and the fit mode re-run updateDimRedControls, because the UMAP group's
    // visibility depends on both and the enabled state of the method, features and clustering
    // depends on the fit mode.
    connect(dimRedMethodCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CalculationsDockWidget::updateDimRedControls);
    connect(dimRedFitCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CalculationsDockWidget::updateDimRedControls);
    // itemChanged fires on each check toggle; the bulk changes below block it and call
    // updateDimRedComputeButton once themselves.
    connect(dimRedFeatureList, &QListWidget::itemChanged, this, &CalculationsDockWidget::updateDimRedComputeButton);
    connect(selectAll, &QPushButton::clicked, this, [this] { setAllDimRedFeaturesChecked(true); });
    connect(selectNone, &QPushButton::clicked, this, [this] { setAllDimRedFeaturesChecked(false); });
    // The spin box is the connection's context object, so the connection ends when the spin box is
    // destroyed.
    connect(clusterEpsAutoCheck, &QCheckBox::toggled, clusterEpsSpin, [this](bool checked) {
        clusterEpsSpin->setEnabled(!checked);
    });
    connect(computeDimReductionButton, &QPushButton::clicked, this, &CalculationsDockWidget::computeDimReduction);
    connect(saveDimRedReferenceButton, &QPushButton::clicked, this, &CalculationsDockWidget::saveDimRedReference);
    connect(loadDimRedReferenceButton, &QPushButton::clicked, this, &CalculationsDockWidget::loadDimRedReference);
    // No reference exists yet, so the reference entry starts disabled; the fit combo is on entry
    // 0, so no index change follows.
    setUseReferenceEnabled(false);
    return page;
}

// Only forwards; a null dataset, or one without a reader, leaves the feature list empty.
void CalculationsDockWidget::refreshFeatures(const DatasetEntry* dataset)
{
    refreshDimRedFeatures(dataset);
}

// Data of the current method entry, 0 (PCA) before the page exists.
int CalculationsDockWidget::dimRedMethod() const
{
    return comboData(dimRedMethodCombo, 0);
}

// Data of the current fit entry; kFitUseReference means that nothing is fitted.
int CalculationsDockWidget::dimRedFitMode() const
{
    return comboData(dimRedFitCombo, 0);
}

int CalculationsDockWidget::dimRedApplyMode() const
{
    return comboData(dimRedApplyCombo, 0);
}

// Returns the UserRole keys, not the displayed labels, of the checked items in list order; empty
// when the list is not built or nothing is checked.
std::vector<std::string> CalculationsDockWidget::selectedDimRedFeatures() const
{
    std::vector<std::string> keys;
    if (!dimRedFeatureList)
        return keys;
    for (int row = 0; row < dimRedFeatureList->count(); ++row) {
        const QListWidgetItem* item = dimRedFeatureList->item(row);
        if (item->checkState() == Qt::Checked)
            keys.push_back(item->data(Qt::UserRole).toString().toStdString());
    }
    return keys;
}

// The five user choices come from the widgets, each keeping UmapParams' own default when its
// widget is missing; spread, learning rate, repulsion strength and negative sample rate are set to
// fixed values here, whatever the panel shows.
UmapParams CalculationsDockWidget::umapParams() const
{
    UmapParams params;
    if (umapNeighborsSpin)
        params.nNeighbors = umapNeighborsSpin->value();
    if (umapMinDistSpin)
        params.minDist = umapMinDistSpin->value();
    if (umapEpochsSpin)
        params.nEpochs = umapEpochsSpin->value();
    if (umapSeedSpin)
        params.seed = umapSeedSpin->value();
    params.init = comboData(umapInitCombo, UmapInitSpectral);
    params.spread = 1.0;
    params.learningRate = 1.0;
    params.repulsionStrength = 1.0;
    params.negativeSampleRate = 5;
    return params;
}

// False both while the group is unchecked and before it exists.
bool CalculationsDockWidget::clusterLabellingEnabled() const
{
    return clusterGroup && clusterGroup->isChecked();
}

// The fallback 10 matches the spin box's start value.
int CalculationsDockWidget::clusterMinPoints() const
{
    return clusterMinPointsSpin ? clusterMinPointsSpin->value() : 10;
}

// The fallback true matches the check box's start state.
bool CalculationsDockWidget::clusterEpsAuto() const
{
    return clusterEpsAutoCheck ? clusterEpsAutoCheck->isChecked() : true;
}

// The fallback 0.0 matches the spin box's start value, which is displayed as a dash.
double CalculationsDockWidget::clusterEps() const
{
    return clusterEpsSpin ? clusterEpsSpin->value() : 0.0;
}

// Locks the inputs the main window's run reads while it is busy. The method combo, the feature
// group and the cluster group follow through updateDimRedControls, and the compute button through
// updateDimRedComputeButton. Save stays disabled after the run ends unless a reference is known.
void CalculationsDockWidget::setDimRedBusy(bool busy)
{
    dimRedBusy = busy;
    dimRedFeatureList->setEnabled(!busy);
    dimRedFitCombo->setEnabled(!busy);
    dimRedApplyCombo->setEnabled(!busy);
    umapGroup->setEnabled(!busy);
    loadDimRedReferenceButton->setEnabled(!busy);
    saveDimRedReferenceButton->setEnabled(!busy && hasDimRedReference);
    updateDimRedControls();
}

// An empty text shows the default line. When hasReference is false, setUseReferenceEnabled
// disables the reference entry and, if it was selected, moves the fit mode to entry 0, which fires
// currentIndexChanged and so updateDimRedControls. For example, a reference cleared while "Use
// reference" is selected leaves "This dataset", and compute is then enabled only with two checked
// features.
void CalculationsDockWidget::setReferenceText(const QString& text, bool hasReference)
{
    hasDimRedReference = hasReference;
    referenceLabel->setText(text.isEmpty() ? QStringLiteral("No reference fitted or loaded yet.") : text);
    // Saving needs both a reference and an idle run, the same rule setDimRedBusy applies.
    saveDimRedReferenceButton->setEnabled(hasReference && !dimRedBusy);
    setUseReferenceEnabled(hasReference);
    updateDimRedComputeButton();
}

// findData gives -1 when the entry is absent; item(-1) is null, so nothing is disabled. The cast
// succeeds for QComboBox's default QStandardItemModel.
void CalculationsDockWidget::setUseReferenceEnabled(bool enabled)
{
    const int row = dimRedFitCombo->findData(kFitUseReference);
    if (auto* model = qobject_cast<QStandardItemModel*>(dimRedFitCombo->model()); model && model->item(row))
        model->item(row)->setEnabled(enabled);
    // A disabled entry must not stay selected, so the fit mode falls back to the first entry.
    if (!enabled && dimRedFitCombo->currentIndex() == row)
        dimRedFitCombo->setCurrentIndex(0);
}

// Keeps the user's choice across datasets: the checked keys are collected before the rebuild and
// re-checked wherever the new dataset has the same key. For example, with "area_um" and "deform"
// checked and a new dataset that lacks "deform", only "area_um" stays checked, and the compute
// button turns off unless the fit mode is the reference.
void CalculationsDockWidget::refreshDimRedFeatures(const DatasetEntry* dataset)
{
    std::set<QString> checked;
    for (int row = 0; row < dimRedFeatureList->count(); ++row) {
        const QListWidgetItem* item = dimRedFeatureList->item(row);
        if (item->checkState() == Qt::Checked)
            checked.insert(item->data(Qt::UserRole).toString());
    }
    {
        // Blocks itemChanged for every item created and checked during the rebuild; the compute
        // button is updated once at the end instead.
        const QSignalBlocker blocker(dimRedFeatureList);
        dimRedFeatureList->clear();
        if (dataset && dataset->reader) {
            for (const std::string& name : dataset->reader->featureNames()) {
                // Skips names isScalarFeatureName rejects and the two columns "dim_1" and "dim_2".
                if (!isScalarFeatureName(name) || name == "dim_1" || name == "dim_2")
                    continue;
                const QString key = QString::fromStdString(name);
                auto* item = new QListWidgetItem(QString::fromStdString(dataset->reader->featureLabel(name)),
                                                 dimRedFeatureList);
                item->setData(Qt::UserRole, key);
                item->setToolTip(key);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                // The key decides the check state, so a feature whose label changed between
                // datasets keeps its check.
                item->setCheckState(checked.count(key) ? Qt::Checked : Qt::Unchecked);
            }
        }
    }
    updateDimRedComputeButton();
}

// Sets every item under one signal blocker so the compute button is updated once instead of once
// per item.
void CalculationsDockWidget::setAllDimRedFeaturesChecked(bool checked)
{
    {
        const QSignalBlocker blocker(dimRedFeatureList);
        for (int row = 0; row < dimRedFeatureList->count(); ++row)
            dimRedFeatureList->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    updateDimRedComputeButton();
}

// Never enabled while a run is busy. With the reference fit mode it needs a reference, otherwise
// at least two checked features: one checked feature leaves it disabled, two enable it.
void CalculationsDockWidget::updateDimRedComputeButton()
{
    bool enabled = false;
    if (!dimRedBusy) {
        if (dimRedFitMode() == kFitUseReference)
            enabled = hasDimRedReference;
        else
            enabled = selectedDimRedFeatures().size() >= 2;
    }
    computeDimReductionButton->setEnabled(enabled);
}

// The method, features and clustering are locked while the reference is the fit mode or a run is
// busy. The UMAP group is only shown or hidden here: shown for method 1 outside reference mode.
// Its enabled state is set by setDimRedBusy.
void CalculationsDockWidget::updateDimRedControls()
{
    const bool useReference = dimRedFitMode() == kFitUseReference;
    const bool editable = !useReference && !dimRedBusy;
    dimRedMethodCombo->setEnabled(editable);
    dimRedFeatureGroup->setEnabled(editable);
    clusterGroup->setEnabled(editable);
    umapGroup->setVisible(!useReference && dimRedMethod() == 1);
    updateDimRedComputeButton();
}

} // namespace Tervane3
