// The export dialog (see ExportDialog.h).
#include "io/ExportDialog.h"

#include "app/DatasetEntry.h"
#include "app/Prompts.h"
#include "core/RTDCReader.h"
#include "io/FeatureChoice.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <tuple>

namespace Tervane3 {

ExportDialog::ExportDialog(const DatasetEntry* active, const std::vector<std::unique_ptr<DatasetEntry>>& datasets,
                           bool expert, QWidget* parent, const ExportOptions* previous)
    : QDialog(parent)
    , expertMode(expert)
{
    setWindowTitle(QStringLiteral("Export Data"));
    setMinimumWidth(400);
    auto* layout = new QVBoxLayout(this);
    // A minimum width of the dialog's own would stop the layout from raising it: the "AVI
    // Options", shown later, were cut to the width the dialog opened with.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    // The "All datasets" choice is enabled only with more than one dataset. One connection to the
    // "current" radio is enough: the two radios are exclusive, and a change of scope toggles both
    // of them, so the "current" one always emits.
    std::tie(scopeCurrentRadio, scopeAllRadio) = addScopeGroup(this, layout, datasets.size());
    connect(scopeCurrentRadio, &QRadioButton::toggled, this, &ExportDialog::onScopeChanged);

    auto* formatGroup = new QGroupBox(QStringLiteral("Export Format"), this);
    auto* formatLayout = new QHBoxLayout(formatGroup);
    formatRtdcRadio = new QRadioButton(QStringLiteral(".rtdc (HDF5)"), formatGroup);
    formatRtdcRadio->setObjectName(QStringLiteral("formatRtdcRadio"));
    // .rtdc is the default format; options() reports it as neither tsv nor avi.
    formatRtdcRadio->setChecked(true);
    formatTsvRadio = new QRadioButton(QStringLiteral(".tsv (Tab-separated)"), formatGroup);
    formatTsvRadio->setObjectName(QStringLiteral("formatTsvRadio"));
    formatAviRadio = new QRadioButton(QStringLiteral(".avi (Video)"), formatGroup);
    formatAviRadio->setObjectName(QStringLiteral("formatAviRadio"));
    formatLayout->addWidget(formatRtdcRadio);
    formatLayout->addWidget(formatTsvRadio);
    formatLayout->addWidget(formatAviRadio);
    formatLayout->addStretch();
    layout->addWidget(formatGroup);

    aviOptionsGroup = new QGroupBox(QStringLiteral("AVI Options"), this);
    aviOptionsGroup->setObjectName(QStringLiteral("aviOptionsGroup"));
    auto* aviLayout = new QVBoxLayout(aviOptionsGroup);
    auto* codecRow = new QHBoxLayout;
    aviMjpegRadio = new QRadioButton(QStringLiteral("MJPEG (compressed)"), aviOptionsGroup);
    aviMjpegRadio->setObjectName(QStringLiteral("aviMjpegRadio"));
    aviMjpegRadio->setChecked(true);
    aviRawRadio = new QRadioButton(QStringLiteral("Raw (uncompressed)"), aviOptionsGroup);
    aviRawRadio->setObjectName(QStringLiteral("aviRawRadio"));
    codecRow->addWidget(aviMjpegRadio);
    codecRow->addWidget(aviRawRadio);
    codecRow->addStretch();
    aviLayout->addLayout(codecRow);
    skipDuplicatesCheck = new QCheckBox(
        QStringLiteral("Skip duplicate frames (exclude multiple events from the same video frame)"), aviOptionsGroup);
    skipDuplicatesCheck->setObjectName(QStringLiteral("skipDuplicatesCheck"));
    aviLayout->addWidget(skipDuplicatesCheck);
    reanalysisCheck = new QCheckBox(QStringLiteral("For reanalysis (prepend 100 frames of the average image)"),
                                    aviOptionsGroup);
    reanalysisCheck->setObjectName(QStringLiteral("reanalysisCheck"));
    // The box is hidden outside expert mode, and nothing but the user checks it (restore() leaves
    // it alone), so there options() always reports forReanalysis as false.
    reanalysisCheck->setVisible(expertMode);
    aviLayout->addWidget(reanalysisCheck);
    // The AVI options stay hidden until updateFormatState() finds the AVI radio checked.
    aviOptionsGroup->setVisible(false);
    layout->addWidget(aviOptionsGroup);
    // A switch of format toggles two radios, so updateFormatState() runs twice per switch; it only
    // sets state from the radios, so the second run changes nothing.
    for (QRadioButton* radio : {formatRtdcRadio, formatTsvRadio, formatAviRadio})
        connect(radio, &QRadioButton::toggled, this, &ExportDialog::onFormatChanged);

    // 250 is the list's starting maximum height; fitRows() may raise it but never lowers it.
    featureList = new FeatureChecklist(active, datasets, 250, this);
    connect(featureList->selectAllButton(), &QPushButton::clicked, this, &ExportDialog::onSelectAll);
    connect(featureList->deselectAllButton(), &QPushButton::clicked, this, &ExportDialog::onDeselectAll);
    layout->addWidget(featureList);

    auto* dataGroup = new QGroupBox(QStringLiteral("Non-scalar Data"), this);
    auto* dataLayout = new QHBoxLayout(dataGroup);
    imagesCheck = new QCheckBox(QStringLiteral("Images"), dataGroup);
    imagesCheck->setObjectName(QStringLiteral("imagesCheck"));
    masksCheck = new QCheckBox(QStringLiteral("Masks"), dataGroup);
    masksCheck->setObjectName(QStringLiteral("masksCheck"));
    tracesCheck = new QCheckBox(QStringLiteral("Traces"), dataGroup);
    tracesCheck->setObjectName(QStringLiteral("tracesCheck"));
    dataLayout->addWidget(imagesCheck);
    dataLayout->addWidget(masksCheck);
    dataLayout->addWidget(tracesCheck);
    dataLayout->addStretch();
    layout->addWidget(dataGroup);
    // Without an active dataset or its reader, all three "current" flags are false, so every
    // non-scalar box starts unchecked and disabled.
    const RTDCReader* activeReader = active ? active->reader.get() : nullptr;
    currentHasImage = activeReader && activeReader->hasImage();
    currentHasMask = activeReader && activeReader->hasMask();
    currentHasTraces = activeReader && activeReader->hasTraces();
    anyHasImage = currentHasImage;
    anyHasMask = currentHasMask;
    anyHasTraces = currentHasTraces;
    // Null entries, the active dataset and datasets without a reader are skipped. The "any" flags
    // are read only when the scope is all datasets.
    for (const auto& dataset : datasets) {
        if (!dataset || dataset.get() == active || !dataset->reader)
            continue;
        anyHasImage = anyHasImage || dataset->reader->hasImage();
        anyHasMask = anyHasMask || dataset->reader->hasMask();
        anyHasTraces = anyHasTraces || dataset->reader->hasTraces();
    }
    const std::pair<QCheckBox*, bool> available[] = {
        {imagesCheck, currentHasImage}, {masksCheck, currentHasMask}, {tracesCheck, currentHasTraces}};
    // Each box starts checked and enabled exactly when the active dataset has that data. For
    // example, an active dataset without masks starts with Masks unchecked and greyed out.
    for (const auto& [box, has] : available) {
        box->setChecked(has);
        box->setEnabled(has);
    }

    auto* outputGroup = new QGroupBox(QStringLiteral("Output Directory"), this);
    auto* outputLayout = new QVBoxLayout(outputGroup);
    customDirCheck = new QCheckBox(
        QStringLiteral("Export All to a Custom Directory (default: original file locations)"), outputGroup);
    customDirCheck->setObjectName(QStringLiteral("customDirCheck"));
    outputLayout->addWidget(customDirCheck);
    auto* folderRow = new QHBoxLayout;
    directoryEdit = new QLineEdit(outputGroup);
    directoryEdit->setObjectName(QStringLiteral("directoryEdit"));
    // The default folder is the active file's own folder. It is shown but disabled until the
    // custom-directory box is checked.
    if (active)
        directoryEdit->setText(QFileInfo(QString::fromStdString(active->filePath)).absolutePath());
    directoryEdit->setEnabled(false);
    browseButton = new QPushButton(QStringLiteral("Browse..."), outputGroup);
    browseButton->setObjectName(QStringLiteral("browseButton"));
    browseButton->setEnabled(false);
    connect(browseButton, &QPushButton::clicked, this, &ExportDialog::onBrowseDir);
    // The folder field and Browse are enabled and disabled together with the custom-directory box.
    connect(customDirCheck, &QCheckBox::toggled, this, [this](bool on) {
        directoryEdit->setEnabled(on);
        browseButton->setEnabled(on);
    });
    folderRow->addWidget(directoryEdit, 1);
    folderRow->addWidget(browseButton);
    outputLayout->addLayout(folderRow);
    layout->addWidget(outputGroup);

    addExportButtons(this, layout);
    // This must come after every other widget is added, because fitRows() measures what the rest
    // of the dialog needs.
    featureList->fitRows(this);

    if (previous)
        restore(*previous);
}

ExportDialog::~ExportDialog() = default;

// Checking radios here emits toggled, which runs updateFormatState() along the way. Setting a
// radio that is already checked emits nothing.
void ExportDialog::restore(const ExportOptions& previous)
{
    // A stored "all datasets" falls back to the current dataset when only one dataset is loaded
    // now.
    if (previous.allDatasets && scopeAllRadio->isEnabled())
        scopeAllRadio->setChecked(true);
    else
        scopeCurrentRadio->setChecked(true);
    // The stored flags are tried in the order AVI, TSV, .rtdc, matching exportFormat().
    if (previous.avi)
        formatAviRadio->setChecked(true);
    else if (previous.tsv)
        formatTsvRadio->setChecked(true);
    else
        formatRtdcRadio->setChecked(true);
    (previous.aviMjpeg ? aviMjpegRadio : aviRawRadio)->setChecked(true);
    skipDuplicatesCheck->setChecked(previous.skipDuplicateFrames);
    // Stored features that no box has are ignored, and boxes whose key is not stored are
    // unchecked.
    featureList->setCheckedKeys(previous.features);
    const std::pair<QCheckBox*, bool> boxes[] = {
        {imagesCheck, previous.images}, {masksCheck, previous.masks}, {tracesCheck, previous.traces}};
    // Only enabled boxes take the stored value. A box greyed out by the format or scope set above
    // keeps the state updateFormatState() gave it.
    for (const auto& [box, value] : boxes) {
        if (box->isEnabled())
            box->setChecked(value);
    }
    // Checking this box runs the toggle handler that enables the folder field and Browse.
    customDirCheck->setChecked(previous.customDirectory);
    // An empty stored folder keeps the active file's folder.
    if (!previous.directory.empty())
        directoryEdit->setText(QString::fromStdString(previous.directory));
    // This call is needed because the radio changes above may have emitted nothing.
    updateFormatState();
}

// The options are read straight from the widgets. The features include checked boxes that are
// greyed out (AVI) or hidden, and the folder text is read even when no custom folder is chosen.
ExportOptions ExportDialog::options() const
{
    ExportOptions o;
    o.features = featureList->checkedKeys();
    o.tsv = formatTsvRadio->isChecked();
    o.avi = formatAviRadio->isChecked();
    o.aviMjpeg = aviMjpegRadio->isChecked();
    o.skipDuplicateFrames = skipDuplicatesCheck->isChecked();
    o.forReanalysis = reanalysisCheck->isChecked();
    o.images = imagesCheck->isChecked();
    o.masks = masksCheck->isChecked();
    o.traces = tracesCheck->isChecked();
    o.customDirectory = customDirCheck->isChecked();
    o.directory = directoryEdit->text().toStdString();
    o.allDatasets = scopeAllRadio->isChecked();
    return o;
}

void ExportDialog::updateFormatState()
{
    // The feature boxes are greyed out while AVI is chosen, but their visibility is only updated
    // for other formats. A scope change made under AVI therefore shows in the list only after the
    // format changes.
    const bool all = scopeAllRadio->isChecked();
    const bool avi = formatAviRadio->isChecked();
    aviOptionsGroup->setVisible(avi);
    // AVI keeps the check marks but greys the boxes out; the others show by scope.
    for (QCheckBox* box : featureList->boxes())
        box->setEnabled(!avi);
    if (!avi)
        featureList->setOthersShown(all);
    setNonScalarAvailability(imagesCheck, currentHasImage, anyHasImage);
    setNonScalarAvailability(masksCheck, currentHasMask, anyHasMask);
    setNonScalarAvailability(tracesCheck, currentHasTraces, anyHasTraces);
    // setNonScalarAvailability() unchecks every box under AVI, so Images is checked again here and
    // locked, with its own tool tip.
    if (avi) {
        imagesCheck->setChecked(true);
        imagesCheck->setEnabled(false);
        imagesCheck->setToolTip(QStringLiteral("Images are always included in AVI export"));
    }
}

// Under TSV or AVI the box is disabled and unchecked. setUnavailableLook(false) clears the tool
// tip, so the format's tip is set after it.
void ExportDialog::setNonScalarAvailability(QCheckBox* box, bool inCurrent, bool inAny)
{
    const bool tsv = formatTsvRadio->isChecked();
    const bool avi = formatAviRadio->isChecked();
    if (tsv || avi) {
        box->setEnabled(false);
        box->setChecked(false);
        setUnavailableLook(box, false);
        box->setToolTip(avi ? QStringLiteral("Only images are exported in AVI format")
                            : QStringLiteral("Not available in TSV format"));
        return;
    }
    // Under "all datasets" the box is enabled when any dataset has the data, and greyed with the
    // shared tip when only others do. The check mark is left as it was, so a box unchecked by TSV
    // or AVI stays unchecked.
    if (scopeAllRadio->isChecked()) {
        box->setEnabled(inAny);
        setUnavailableLook(box, inAny && !inCurrent, QString::fromLatin1(kOnlyInOtherDatasetsTip));
        return;
    }
    // Under "current dataset" the check mark follows availability, so a box the user unchecked is
    // checked again here. For example, Masks with masks only in another dataset ends up disabled
    // and unchecked.
    box->setEnabled(inCurrent);
    box->setChecked(inCurrent);
    setUnavailableLook(box, false);
}

void ExportDialog::onBrowseDir()
{
    // The folder picker starts at the folder already typed. A cancelled picker returns an empty
    // string, which leaves the text as it was.
    const QString folder = prompts().getExistingDirectory(this, QStringLiteral("Select Output Directory"),
                                                          directoryEdit->text());
    if (!folder.isEmpty())
        directoryEdit->setText(folder);
}

void ExportDialog::onSelectAll()
{
    // Only boxes that are not hidden are checked, which includes the ones greyed out under AVI.
    // Features that only other datasets have stay unchecked under "current dataset".
    featureList->selectShown();
}

void ExportDialog::onDeselectAll()
{
    featureList->deselectAll();
}

void ExportDialog::onScopeChanged()
{
    updateFormatState();
}

void ExportDialog::onFormatChanged()
{
    updateFormatState();
}

} // namespace Tervane3
