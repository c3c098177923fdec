// The statistical summary dialog (see StatSummaryExportDialog.h).
#include "io/StatSummaryExportDialog.h"

#include "app/DatasetEntry.h"
#include "app/Prompts.h"
#include "app/WindowHelpers.h"
#include "io/FeatureChoice.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <tuple>

namespace Tervane3 {

namespace {

// Every statistic box gets an object name from `name`, so findChild can reach it by that name;
// with statsGroup as its parent, Qt deletes it along with the group.
QCheckBox* statisticBox(const QString& text, const char* name, bool checked, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    box->setChecked(checked);
    return box;
}

} // namespace

// Builds every widget first and restores `previous` only at the end, because the restore touches
// the scope buttons, the checklist, every statistic box, the spin box and the output field.
// Without `previous` the defaults stand: N, Median and IQR are checked, 95% sits in a disabled
// spin box, and the output path is beside the active dataset's file.
StatSummaryExportDialog::StatSummaryExportDialog(const DatasetEntry* active,
                                                 const std::vector<std::unique_ptr<DatasetEntry>>* datasets,
                                                 QWidget* parent, const StatSummaryOptions* previous)
    : QDialog(parent)
{
    // A null `datasets` is read as an empty list; the vector is static, so `list` refers to an
    // object that outlives this call.
    static const std::vector<std::unique_ptr<DatasetEntry>> none;
    const auto& list = datasets ? *datasets : none;
    setWindowTitle(QStringLiteral("Export Statistical Summary"));
    setMinimumWidth(450);
    auto* layout = new QVBoxLayout(this);

    std::tie(scopeCurrentRadio, scopeAllRadio) = addScopeGroup(this, layout, list.size());
    // onScopeChanged reads scopeAllRadio itself, so this one signal is enough when checking either
    // button unchecks the other and so toggles scopeCurrentRadio.
    connect(scopeCurrentRadio, &QRadioButton::toggled, this, &StatSummaryExportDialog::onScopeChanged);

    featureList = new FeatureChecklist(active, list, 200, this);
    connect(featureList->selectAllButton(), &QPushButton::clicked, this, &StatSummaryExportDialog::onSelectAll);
    connect(featureList->deselectAllButton(), &QPushButton::clicked, this, &StatSummaryExportDialog::onDeselectAll);
    layout->addWidget(featureList);

    auto* statsGroup = new QGroupBox(QStringLiteral("Statistics"), this);
    auto* statsLayout = new QVBoxLayout(statsGroup);
    nCheck = statisticBox(QStringLiteral("N"), "nCheck", true, statsGroup);
    medianCheck = statisticBox(QStringLiteral("Median"), "medianCheck", true, statsGroup);
    iqrCheck = statisticBox(QStringLiteral("IQR"), "iqrCheck", true, statsGroup);
    q1Check = statisticBox(QStringLiteral("Q1 (25th)"), "q1Check", false, statsGroup);
    q3Check = statisticBox(QStringLiteral("Q3 (75th)"), "q3Check", false, statsGroup);
    percentileCheck = statisticBox(QStringLiteral("Percentile:"), "percentileCheck", false, statsGroup);
    percentileSpin = new QDoubleSpinBox(statsGroup);
    percentileSpin->setObjectName(QStringLiteral("percentileSpin"));
    percentileSpin->setRange(0.0, 100.0);
    percentileSpin->setDecimals(1);
    percentileSpin->setValue(95.0);
    percentileSpin->setSuffix(QStringLiteral("%"));
    percentileSpin->setMaximumWidth(90);
    percentileSpin->setEnabled(false);
    // From here on the spin box follows the Percentile box, including when the restore below
    // checks it, since setChecked emits toggled whenever the state changes.
    connect(percentileCheck, &QCheckBox::toggled, percentileSpin, &QWidget::setEnabled);
    meanCheck = statisticBox(QStringLiteral("Mean"), "meanCheck", false, statsGroup);
    sdCheck = statisticBox(QStringLiteral("SD"), "sdCheck", false, statsGroup);
    semCheck = statisticBox(QStringLiteral("SEM"), "semCheck", false, statsGroup);
    cvCheck = statisticBox(QStringLiteral("CV (%)"), "cvCheck", false, statsGroup);
    minCheck = statisticBox(QStringLiteral("Min"), "minCheck", false, statsGroup);
    maxCheck = statisticBox(QStringLiteral("Max"), "maxCheck", false, statsGroup);
    skewnessCheck = statisticBox(QStringLiteral("Skewness"), "skewnessCheck", false, statsGroup);
    // Each inner vector becomes one horizontal line of the group; the stretch at its end keeps the
    // boxes packed to the left.
    const std::vector<std::vector<QWidget*>> rows = {
        {nCheck},
        {medianCheck, iqrCheck},
        {q1Check, q3Check, percentileCheck, percentileSpin},
        {meanCheck, sdCheck, semCheck, cvCheck},
        {minCheck, maxCheck, skewnessCheck},
    };
    for (const auto& row : rows) {
        auto* rowLayout = new QHBoxLayout;
        for (QWidget* widget : row)
            rowLayout->addWidget(widget);
        rowLayout->addStretch();
        statsLayout->addLayout(rowLayout);
    }
    layout->addWidget(statsGroup);

    auto* outputGroup = new QGroupBox(QStringLiteral("Output File"), this);
    auto* outputLayout = new QHBoxLayout(outputGroup);
    outputEdit = new QLineEdit(outputGroup);
    outputEdit->setObjectName(QStringLiteral("outputEdit"));
    // The default file sits in the active dataset's folder; with no active dataset the field
    // starts empty.
    if (active)
        outputEdit->setText(QFileInfo(QString::fromStdString(active->filePath)).absolutePath()
                            + QStringLiteral("/statistical_summary.tsv"));
    browseButton = new QPushButton(QStringLiteral("Browse..."), outputGroup);
    browseButton->setObjectName(QStringLiteral("browseButton"));
    connect(browseButton, &QPushButton::clicked, this, &StatSummaryExportDialog::onBrowse);
    outputLayout->addWidget(outputEdit, 1);
    outputLayout->addWidget(browseButton);
    layout->addWidget(outputGroup);

    addExportButtons(this, layout);
    featureList->fitRows(this);

    // A previous choice of all datasets is kept only while that button is enabled; otherwise the
    // current dataset is chosen. A previous output path replaces the default only when it is not
    // empty. updateFeatureVisibility is called directly because no toggled signal fires when the
    // current-scope button was already checked and stays so.
    if (previous) {
        (previous->allDatasets && scopeAllRadio->isEnabled() ? scopeAllRadio : scopeCurrentRadio)->setChecked(true);
        featureList->setCheckedKeys(previous->features);
        const std::pair<QCheckBox*, bool> flags[] = {
            {nCheck, previous->n},       {medianCheck, previous->median}, {iqrCheck, previous->iqr},
            {meanCheck, previous->mean}, {sdCheck, previous->sd},         {semCheck, previous->sem},
            {q1Check, previous->q1},     {q3Check, previous->q3},         {minCheck, previous->min},
            {maxCheck, previous->max},   {cvCheck, previous->cv},         {skewnessCheck, previous->skewness},
            {percentileCheck, previous->percentile}};
        for (const auto& [box, on] : flags)
            box->setChecked(on);
        // QDoubleSpinBox clamps the stored value to 0–100 and rounds it to one decimal, so 97.26
        // comes back as 97.3.
        percentileSpin->setValue(previous->percentileValue);
        if (!previous->outputPath.empty())
            outputEdit->setText(QString::fromStdString(previous->outputPath));
        updateFeatureVisibility();
    }
}

// Takes a fresh snapshot of the widgets: percentileValue is read even when the percentile box is
// off, and outputPath is the field's text as typed.
StatSummaryOptions StatSummaryExportDialog::options() const
{
    StatSummaryOptions o;
    o.features = featureList->checkedKeys();
    o.allDatasets = scopeAllRadio->isChecked();
    o.outputPath = outputEdit->text().toStdString();
    o.n = nCheck->isChecked();
    o.median = medianCheck->isChecked();
    o.iqr = iqrCheck->isChecked();
    o.mean = meanCheck->isChecked();
    o.sd = sdCheck->isChecked();
    o.sem = semCheck->isChecked();
    o.q1 = q1Check->isChecked();
    o.q3 = q3Check->isChecked();
    o.min = minCheck->isChecked();
    o.max = maxCheck->isChecked();
    o.cv = cvCheck->isChecked();
    o.skewness = skewnessCheck->isChecked();
    o.percentile = percentileCheck->isChecked();
    o.percentileValue = percentileSpin->value();
    return o;
}

// True only when the field still holds exactly the path the last Browse returned. After browsing
// "/d/a.tsv" and then typing "/d/b.tsv" it is false, and it is false before any Browse. The save
// dialog behind that path has already asked about replacing it.
bool StatSummaryExportDialog::outputConfirmed() const
{
    return !browsedPath.isEmpty() && outputEdit->text() == browsedPath;
}

void StatSummaryExportDialog::updateFeatureVisibility()
{
    featureList->setOthersShown(scopeAllRadio->isChecked());
}

void StatSummaryExportDialog::onBrowse()
{
    // A name typed without ".tsv" under "TSV files" gets it, and the question about replacing
    // a file is about the name completed so.
    const QString path = prompts().getSaveFileName(this, QStringLiteral("Save Statistical Summary"),
                                                   outputEdit->text(),
                                                   QStringLiteral("TSV files (*.tsv);;All files (*)"),
                                                   ensureFilterExtension);
    // A cancelled save dialog returns an empty path; the field and browsedPath then stay as they
    // were.
    if (path.isEmpty())
        return;
    outputEdit->setText(path);
    browsedPath = path;
}

void StatSummaryExportDialog::onSelectAll()
{
    // Selection goes through selectShown while clearing goes through deselectAll, so the two
    // buttons are not mirror images.
    featureList->selectShown();
}

void StatSummaryExportDialog::onDeselectAll()
{
    featureList->deselectAll();
}

void StatSummaryExportDialog::onScopeChanged()
{
    updateFeatureVisibility();
}

} // namespace Tervane3
