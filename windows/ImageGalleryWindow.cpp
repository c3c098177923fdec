// The image gallery window: controls, event list, cutout size and the two background tasks
// (page render, automatic contrast). GUI thread only; the tasks get copies of what they
// need and a shared reader, never the window.
#include "windows/ImageGalleryWindow.h"

#include "app/DatasetEntry.h"
#include "app/DatasetHost.h"
#include "app/ElidedLabel.h"
#include "app/TextElision.h"
#include "app/ElidingComboBox.h"
#include "app/ExportFailure.h"
#include "app/Prompts.h"
#include "app/WindowHelpers.h"
#include "core/PoolRun.h"
#include "core/RTDCReader.h"
#include "plots/PictureFile.h"
#include "windows/GalleryGridWidget.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Tervane3 {

// The watchers are created before setupUi and setDataset, and setDataset runs last, because its
// requestRender needs both the grid and the render watcher to exist. The render function defaults
// to renderGalleryPage until setRenderFunction replaces it.
ImageGalleryWindow::ImageGalleryWindow(DatasetHost* datasetHost, int id, QWidget* parent)
    : QMainWindow(parent)
    , host(datasetHost)
    , datasetId(id)
    , renderFunction(&renderGalleryPage)
{
    // Closing only hides the window; it is deleted by whoever receives windowClosed, so closeEvent
    // can still emit with a live pointer.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Image Gallery"));
    openWithinScreen(this, QSize(1100, 800));

    renderWatcher = new PoolWatcher(this);
    connect(renderWatcher, &PoolWatcher::finished, this, &ImageGalleryWindow::onPageRenderFinished);
    autoContrastWatcher = new PoolWatcher(this);
    connect(autoContrastWatcher, &PoolWatcher::finished, this, &ImageGalleryWindow::onAutoContrastFinished);

    setupUi();
    addKeepOnTopAction(this);
    addCloseKeys(this);
    setDataset(id);
}

// The stop flag is set first so each running task ends after the event in work. The waits keep
// both tasks from outliving the members they report to. The tasks hold their own copies of the
// flag, reader and slot, so these stay alive while they finish.
ImageGalleryWindow::~ImageGalleryWindow()
{
    stopTasks->store(true);
    renderWatcher->wait();
    autoContrastWatcher->wait();
}

// Each control gets its starting value before any connect call, so no slot runs while the window
// is built. The values match the member defaults: page size index 1 is 100, margin 5, and IDs
// shown.
void ImageGalleryWindow::setupUi()
{
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* controls = new QWidget(central);
    auto* controlColumn = new QVBoxLayout(controls);
    controlColumn->setContentsMargins(6, 4, 6, 4);
    controlColumn->setSpacing(2);

    auto* row1 = new QHBoxLayout;
    row1->setSpacing(8);
    // A long sample name must not widen the window: elided with "…", whole in the tooltip.
    nameLabel = new ElidedLabel(QStringLiteral("(no dataset)"), controls);
    nameLabel->setObjectName(QStringLiteral("galleryNameLabel"));
    nameLabel->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; }"));
    nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameLabel->setMinimumWidth(120);
    row1->addWidget(nameLabel, 1);
    row1->addSpacing(20);
    prevButton = new QPushButton(QStringLiteral("\u25C0 Page"), controls);
    prevButton->setObjectName(QStringLiteral("galleryPrevButton"));
    row1->addWidget(prevButton);
    pageLabel = new QLabel(QStringLiteral("0 / 0"), controls);
    pageLabel->setObjectName(QStringLiteral("galleryPageLabel"));
    pageLabel->setMinimumWidth(80);
    pageLabel->setAlignment(Qt::AlignCenter);
    row1->addWidget(pageLabel);
    nextButton = new QPushButton(QStringLiteral("Page \u25B6"), controls);
    nextButton->setObjectName(QStringLiteral("galleryNextButton"));
    row1->addWidget(nextButton);
    row1->addSpacing(20);
    row1->addWidget(new QLabel(QStringLiteral("Page size:"), controls));
    pageSizeCombo = new ElidingComboBox(controls);
    pageSizeCombo->setObjectName(QStringLiteral("galleryPageSizeCombo"));
    pageSizeCombo->addItem(QStringLiteral("5 \u00D7 5 (25)"), 25);
    pageSizeCombo->addItem(QStringLiteral("10 \u00D7 10 (100)"), 100);
    pageSizeCombo->addItem(QStringLiteral("20 \u00D7 20 (400)"), 400);
    // Index 1 is the 100-event item, which matches pageSize = 100; it is set before the connect
    // below, so onPageSizeChanged does not run here.
    pageSizeCombo->setCurrentIndex(1);
    static_cast<ElidingComboBox*>(pageSizeCombo)->keepItemsWhole();
    row1->addWidget(pageSizeCombo);
    row1->addStretch();
    showIdsCheck = new QCheckBox(QStringLiteral("Show event IDs"), controls);
    showIdsCheck->setObjectName(QStringLiteral("galleryShowIdsCheck"));
    showIdsCheck->setChecked(true);
    row1->addWidget(showIdsCheck);
    followActiveCheck = new QCheckBox(QStringLiteral("Follow active dataset"), controls);
    followActiveCheck->setObjectName(QStringLiteral("galleryFollowActiveCheck"));
    row1->addWidget(followActiveCheck);
    controlColumn->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    row2->setSpacing(8);
    autoCutoutCheck = new QCheckBox(QStringLiteral("Auto cutout (99th percentile)"), controls);
    autoCutoutCheck->setObjectName(QStringLiteral("galleryAutoCutoutCheck"));
    autoCutoutCheck->setChecked(true);
    row2->addWidget(autoCutoutCheck);
    // The range 8..1024 and step 2 match the clamp and even sizes of galleryCutoutExtent. The
    // boxes start disabled because auto cutout starts checked.
    const auto pixelSpin = [controls](const char* name) {
        auto* spin = new QSpinBox(controls);
        spin->setObjectName(QLatin1String(name));
        spin->setRange(8, 1024);
        spin->setSingleStep(2);
        spin->setSuffix(QStringLiteral(" px"));
        spin->setEnabled(false);
        return spin;
    };
    row2->addWidget(new QLabel(QStringLiteral("W:"), controls));
    widthSpin = pixelSpin("galleryWidthSpin");
    row2->addWidget(widthSpin);
    row2->addWidget(new QLabel(QStringLiteral("H:"), controls));
    heightSpin = pixelSpin("galleryHeightSpin");
    row2->addWidget(heightSpin);
    row2->addWidget(new QLabel(QStringLiteral("Margin:"), controls));
    marginSpin = new QSpinBox(controls);
    marginSpin->setObjectName(QStringLiteral("galleryMarginSpin"));
    marginSpin->setRange(0, 100);
    marginSpin->setSuffix(QStringLiteral(" px"));
    marginSpin->setValue(5);
    row2->addWidget(marginSpin);
    row2->addSpacing(20);
    row2->addWidget(new QLabel(QStringLiteral("Contrast:"), controls));
    contrastCombo = new ElidingComboBox(controls);
    contrastCombo->setObjectName(QStringLiteral("galleryContrastCombo"));
    contrastCombo->addItem(QStringLiteral("Full range"), 0);
    contrastCombo->addItem(QStringLiteral("Auto (dataset)"), 1);
    contrastCombo->addItem(QStringLiteral("Manual"), 2);
    static_cast<ElidingComboBox*>(contrastCombo)->keepItemsWhole();
    row2->addWidget(contrastCombo);
    lowLabel = new QLabel(QStringLiteral("lo:"), controls);
    row2->addWidget(lowLabel);
    lowSpin = new QSpinBox(controls);
    lowSpin->setObjectName(QStringLiteral("galleryLowSpin"));
    // lo stops at 254 and hi starts at 1, so onContrastValuesChanged can always put hi one above
    // lo.
    lowSpin->setRange(0, 254);
    lowSpin->setValue(0);
    row2->addWidget(lowSpin);
    highLabel = new QLabel(QStringLiteral("hi:"), controls);
    row2->addWidget(highLabel);
    highSpin = new QSpinBox(controls);
    highSpin->setObjectName(QStringLiteral("galleryHighSpin"));
    highSpin->setRange(1, 255);
    highSpin->setValue(255);
    row2->addWidget(highSpin);
    row2->addStretch();
    exportButton = new QPushButton(QStringLiteral("Export page as PNG\u2026"), controls);
    exportButton->setObjectName(QStringLiteral("galleryExportButton"));
    row2->addWidget(exportButton);
    controlColumn->addLayout(row2);
    column->addWidget(controls);

    auto* line = new QFrame(central);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);

    auto* scroll = new QScrollArea(central);
    scroll->setWidgetResizable(false);
    scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid = new GalleryGridWidget;
    grid->setObjectName(QStringLiteral("galleryGrid"));
    scroll->setWidget(grid);
    column->addWidget(scroll, 1);

    infoLabel = new ElidedLabel(QString(), central);
    infoLabel->setObjectName(QStringLiteral("galleryInfoLabel"));
    infoLabel->setStyleSheet(QStringLiteral("QLabel { padding: 2px 6px; color: #555; }"));
    column->addWidget(infoLabel);
    setCentralWidget(central);
    // This runs with contrastMode 0 (full range), so the lo/hi boxes and labels start disabled.
    updateContrastControls();

    connect(prevButton, &QPushButton::clicked, this, &ImageGalleryWindow::onPrevPage);
    connect(nextButton, &QPushButton::clicked, this, &ImageGalleryWindow::onNextPage);
    connect(pageSizeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ImageGalleryWindow::onPageSizeChanged);
    connect(showIdsCheck, &QCheckBox::toggled, this, &ImageGalleryWindow::onShowIdsToggled);
    connect(followActiveCheck, &QCheckBox::toggled, this, &ImageGalleryWindow::onFollowActiveToggled);
    connect(autoCutoutCheck, &QCheckBox::toggled, this, &ImageGalleryWindow::onAutoCutoutToggled);
    connect(widthSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, &ImageGalleryWindow::onCutoutSpinChanged);
    connect(heightSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, &ImageGalleryWindow::onCutoutSpinChanged);
    connect(marginSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, &ImageGalleryWindow::onMarginChanged);
    connect(contrastCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ImageGalleryWindow::onContrastModeChanged);
    connect(lowSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, &ImageGalleryWindow::onContrastValuesChanged);
    connect(highSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, &ImageGalleryWindow::onContrastValuesChanged);
    connect(exportButton, &QPushButton::clicked, this, &ImageGalleryWindow::onExportPagePng);
}

// 0.34 µm per pixel is used when there is no entry and when the stored value is missing, infinite,
// NaN, zero or negative. This keeps later divisions by the pixel size meaningful.
double ImageGalleryWindow::galleryPixelSize(const DatasetEntry* entry)
{
    if (!entry)
        return 0.34;
    // As the file stores it: the text rounds to six decimals.
    const std::optional<double> value = entry->metadata.number("imaging", "pixel size", MetadataText::WholeNumber);
    return value && std::isfinite(*value) && *value > 0 ? *value : 0.34;
}

// The automatic limits are invalidated first, so a task still computing them for the previous
// dataset delivers a stale request id.
void ImageGalleryWindow::setDataset(int id)
{
    datasetId = id;
    invalidateAutoContrast();
    // When the dataset is gone, the list is emptied and clearGrid makes any render in flight
    // stale, so nothing of the old dataset appears later.
    const DatasetEntry* entry = host ? host->findDatasetById(id) : nullptr;
    if (!entry) {
        nameLabel->setText(QStringLiteral("(dataset not found)"));
        nameLabel->setToolTip(QString());
        eventIndices.clear();
        clearGrid();
        updateInfoLabels();
        updatePageButtons();
        return;
    }
    datasetName = entry->displayName;
    showName();
    // The pixel size and the event list are set before updateAutoCutout, because the cutout extent
    // divides the 99th-percentile sizes of these events by this pixel size.
    pixelSize = galleryPixelSize(entry);
    rebuildEventList();
    currentPage = 0;
    if (autoCutout)
        updateAutoCutout();
    updateInfoLabels();
    updatePageButtons();
    requestRender();
}

// The list stays empty until the features are loaded and the reader is open. requestRender then
// only clears the grid and shows "No events to display."
void ImageGalleryWindow::rebuildEventList()
{
    eventIndices.clear();
    const DatasetEntry* entry = host ? host->findDatasetById(datasetId) : nullptr;
    if (!entry || !entry->featuresLoaded || !entry->reader || !entry->reader->isOpen())
        return;
    eventIndices = host->passingEvents(entry);
}

// Both callers pass 0.0 as the fallback, so a missing feature yields extent 0, which sends
// updateAutoCutout to its image-size fallback.
double ImageGalleryWindow::featurePercentile99(const char* feature, double fallback) const
{
    const DatasetEntry* entry = host ? host->findDatasetById(datasetId) : nullptr;
    if (!entry || !entry->reader || !entry->reader->hasFeature(feature))
        return fallback;
    return galleryPercentile99(entry->reader->getFeature(feature), eventIndices);
}

// Example: a 99th-percentile size_x of 20 µm at 0.4 µm per pixel gives 50 px, plus a 5 px margin
// on each side, which makes 60 px, already even and inside 8..1024.
void ImageGalleryWindow::updateAutoCutout()
{
    if (!autoCutout)
        return;
    const DatasetEntry* entry = host ? host->findDatasetById(datasetId) : nullptr;
    if (!entry || !entry->reader)
        return;
    int w = galleryCutoutExtent(featurePercentile99("size_x", 0.0), pixelSize, margin);
    int h = galleryCutoutExtent(featurePercentile99("size_y", 0.0), pixelSize, margin);
    // When the sizes give no extent, the first listed event's image size is used instead, each
    // side capped at 1024. When there is no image either, 64 px is used.
    if ((w <= 0 || h <= 0) && !eventIndices.empty()) {
        int imageWidth = 0;
        int imageHeight = 0;
        const std::vector<std::uint8_t> image = entry->reader->readImage(
            static_cast<std::uint64_t>(eventIndices.front()), imageWidth, imageHeight);
        if (!image.empty()) {
            if (h <= 0)
                h = std::min(imageHeight, 1024);
            if (w <= 0)
                w = std::min(imageWidth, 1024);
        }
    }
    if (w <= 0)
        w = 64;
    if (h <= 0)
        h = 64;
    // The fallbacks can be odd (an image 251 px high gives 252); odd sizes are raised by one, as
    // the spin boxes step by 2.
    cutoutWidth = w % 2 ? w + 1 : w;
    cutoutHeight = h % 2 ? h + 1 : h;
    // The boxes only mirror the computed size; the callers update the labels and request the
    // render themselves.
    const QSignalBlocker blockWidth(widthSpin);
    const QSignalBlocker blockHeight(heightSpin);
    widthSpin->setValue(cutoutWidth);
    heightSpin->setValue(cutoutHeight);
}

// Ceiling division: 250 events at 100 per page give (250 + 99) / 100 = 3 pages. An empty list
// gives 0, so both page buttons are disabled.
int ImageGalleryWindow::pageCount() const
{
    if (eventIndices.empty() || pageSize <= 0)
        return 0;
    return static_cast<int>((eventIndices.size() + static_cast<size_t>(pageSize) - 1) / static_cast<size_t>(pageSize));
}

void ImageGalleryWindow::updatePageButtons()
{
    prevButton->setEnabled(currentPage > 0);
    nextButton->setEnabled(currentPage + 1 < pageCount());
}

void ImageGalleryWindow::updateInfoLabels()
{
    if (eventIndices.empty()) {
        pageLabel->setText(QStringLiteral("0 / 0"));
        infoLabel->setText(QStringLiteral("No events to display."));
        return;
    }
    // currentPage is zero-based; the label counts from 1.
    pageLabel->setText(QStringLiteral("%1 / %2").arg(currentPage + 1).arg(pageCount()));
    const QString summary = QStringLiteral("%1 events \u00B7 cutout %2 \u00D7 %3 px")
                                .arg(eventIndices.size())
                                .arg(cutoutWidth)
                                .arg(cutoutHeight);
    if (shownUnreadable <= 0) {
        infoLabel->setText(summary);
        return;
    }
    // An empty place alone does not tell a missing image from a dark one: the line says how
    // many are missing and why (the reason the page export gives), the reason shortened
    // first when the window is narrow; the tooltip then holds the whole line.
    const QString count = shownUnreadable == 1 ? QStringLiteral("1 image")
                                               : QStringLiteral("%1 images").arg(shownUnreadable);
    infoLabel->setTextElidingPart(summary + QStringLiteral(" \u00B7 ") + count
                                      + QStringLiteral(" on this page not shown: "),
                                  shownUnreadReason, QString());
}

void ImageGalleryWindow::updateContrastControls()
{
    const bool manual = contrastMode == 2;
    lowLabel->setEnabled(manual);
    lowSpin->setEnabled(manual);
    highLabel->setEnabled(manual);
    highSpin->setEnabled(manual);
}

// The same steps as setDataset for the current dataset, but the name and pixel size are kept. The
// auto limits are invalidated because they were sampled from the old list.
void ImageGalleryWindow::refresh()
{
    rebuildEventList();
    currentPage = 0;
    invalidateAutoContrast();
    if (autoCutout)
        updateAutoCutout();
    updateInfoLabels();
    updatePageButtons();
    requestRender();
}

void ImageGalleryWindow::renameDataset(int id, const QString& name)
{
    if (id != datasetId)
        return;
    datasetName = name;
    showName();
}

void ImageGalleryWindow::showName()
{
    // Datasets named alike keep what tells this one from the others.
    QStringList names;
    if (host) {
        for (const auto& dataset : host->datasets())
            names << dataset->displayName;
    }
    static_cast<ElidedLabel*>(nameLabel)->setTextKeepingDifference(datasetName, firstDifference(datasetName, names));
    nameLabel->setToolTip(plainToolTip(datasetName));
}

// close() runs closeEvent, which stops the tasks and emits windowClosed.
void ImageGalleryWindow::removeDataset(int id)
{
    // A gallery without its dataset has nothing to show.
    if (id == datasetId)
        close();
}

// Negative ids and the dataset already shown are ignored, so the same dataset is not reloaded.
void ImageGalleryWindow::onActiveDatasetChanged(int id)
{
    if (followActive && id >= 0 && id != datasetId)
        setDataset(id);
}

// The guard keeps currentPage from going below 0 when the slot is called directly while the button
// is disabled.
void ImageGalleryWindow::onPrevPage()
{
    if (currentPage <= 0)
        return;
    --currentPage;
    updatePageButtons();
    updateInfoLabels();
    requestRender();
}

// This is the same guard at the other end: the page stays below pageCount.
void ImageGalleryWindow::onNextPage()
{
    if (currentPage + 1 >= pageCount())
        return;
    ++currentPage;
    updatePageButtons();
    updateInfoLabels();
    requestRender();
}

void ImageGalleryWindow::onPageSizeChanged(int)
{
    // The item data holds the event count (25, 100 or 400). The page returns to the first one
    // because the old page number may not exist at the new size.
    const int value = pageSizeCombo->currentData().toInt();
    if (value <= 0)
        return;
    pageSize = value;
    currentPage = 0;
    updatePageButtons();
    updateInfoLabels();
    requestRender();
}

// When auto cutout is turned off, cutoutWidth and cutoutHeight keep the last automatic size, which
// the boxes already show. Nothing is re-rendered until a box changes.
void ImageGalleryWindow::onAutoCutoutToggled(bool on)
{
    autoCutout = on;
    widthSpin->setEnabled(!on);
    heightSpin->setEnabled(!on);
    if (on) {
        updateAutoCutout();
        updateInfoLabels();
        requestRender();
    }
}

// Both boxes share this slot, so both values are read. In auto mode the boxes are disabled and
// only mirror the computed size.
void ImageGalleryWindow::onCutoutSpinChanged()
{
    if (autoCutout)
        return;
    cutoutWidth = widthSpin->value();
    cutoutHeight = heightSpin->value();
    updateInfoLabels();
    requestRender();
}

void ImageGalleryWindow::onMarginChanged(int value)
{
    // The margin is stored even in manual mode, so turning auto cutout back on uses it.
    margin = value;
    if (!autoCutout)
        return;
    updateAutoCutout();
    updateInfoLabels();
    requestRender();
}

void ImageGalleryWindow::showContrastLimits(int low, int high)
{
    const QSignalBlocker blockLow(lowSpin);
    const QSignalBlocker blockHigh(highSpin);
    lowSpin->setValue(low);
    highSpin->setValue(high);
}

// The stale hint about a raised hi is cleared first. Example: when Manual is chosen for the first
// time with auto limits 12/230 known, the boxes show 12/230 and these become the manual limits.
// Later trips through Manual restore the user's own values.
void ImageGalleryWindow::onContrastModeChanged(int)
{
    contrastMode = contrastCombo->currentData().toInt();
    updateContrastControls();
    highSpin->setToolTip(QString());
    if (contrastMode == 2) {
        if (!manualChosen && autoContrastValid)
            showContrastLimits(autoLow, autoHigh);
        else
            showContrastLimits(manualLow, manualHigh);
        manualLow = lowSpin->value();
        manualHigh = highSpin->value();
        manualChosen = true;
    } else if (contrastMode == 1 && autoContrastValid) {
        showContrastLimits(autoLow, autoHigh);
    } else {
        showContrastLimits(manualLow, manualHigh);
    }
    requestRender();
}

// showContrastLimits blocks the signals, so this slot runs only for edits made by the user.
// Example: lo 200 with hi 150 raises hi to 201. Equal values of 100 give hi 101. The limit of 255
// is reached only with lo at 254.
void ImageGalleryWindow::onContrastValuesChanged()
{
    QString raised;
    if (lowSpin->value() >= highSpin->value()) {
        const int wanted = highSpin->value();
        const QSignalBlocker blockHigh(highSpin);
        highSpin->setValue(std::min(lowSpin->value() + 1, 255));
        raised = QStringLiteral("hi was %1 and is now %2: it must stay above lo (%3).")
                     .arg(wanted)
                     .arg(highSpin->value())
                     .arg(lowSpin->value());
    }
    // Said at the box that changed without being touched, and kept there until the next
    // change of the limits.
    highSpin->setToolTip(raised);
    if (!raised.isEmpty() && highSpin->isVisible())
        QToolTip::showText(highSpin->mapToGlobal(QPoint(0, highSpin->height())), raised, highSpin);
    // The limits are stored in every mode but drawn only in Manual; in the other modes the boxes
    // are disabled.
    manualLow = lowSpin->value();
    manualHigh = highSpin->value();
    if (contrastMode == 2)
        requestRender();
}

// Turning on follow switches to the active dataset at once, without waiting for the next change of
// the active dataset.
void ImageGalleryWindow::onFollowActiveToggled(bool on)
{
    followActive = on;
    if (!on || !host)
        return;
    const int active = host->activeDatasetId();
    if (active >= 0 && active != datasetId)
        setDataset(active);
}

void ImageGalleryWindow::onShowIdsToggled(bool on)
{
    showIds = on;
    requestRender();
}

void ImageGalleryWindow::onExportPagePng()
{
    // Example: a dataset named cells on page 3 is saved as gallery_cells_p3.png. An empty name
    // becomes dataset.
    const QString name = QStringLiteral("gallery_%1_p%2.png")
                             .arg(datasetName.isEmpty() ? QStringLiteral("dataset") : datasetName)
                             .arg(currentPage + 1);
    const QString filter = QStringLiteral("PNG image (*.png)");
    const QString path = prompts().getSaveFileName(this, QStringLiteral("Export Gallery Page"), name, filter,
                                                   [&filter](const QString& chosen, const QString&) {
                                                       return ensureFilterExtension(chosen, filter);
                                                   });
    if (path.isEmpty())
        return;
    // A page of which no image could be read holds nothing of the measurement: it is not
    // written. The words name a change on disk once in the log (the reader may have said it).
    const DatasetEntry* entry = host ? host->findDatasetById(datasetId) : nullptr;
    const auto logGap = [&](const QString& text) {
        const QString line = entry && entry->reader ? changeOnceInLog(*entry->reader, text) : text;
        qWarning().noquote() << QStringLiteral("Export of the gallery page of %1 (%2): %3")
                                    .arg(datasetName, entry ? QString::fromStdString(entry->filePath) : QString(),
                                         oneLogLine(line));
    };
    // Only a non-empty page on which every cell is unreadable is refused. A partly readable page
    // is written and warned about below.
    if (shownCells > 0 && shownUnreadable == shownCells) {
        const QString text = withReason(QStringLiteral("No image of the events on the page could be read; it was "
                                                       "not exported."),
                                        shownUnreadReason);
        logGap(text);
        prompts().warning(this, QStringLiteral("Export failed"), text);
        return;
    }
    QPixmap pixmap;
    // The grid is rendered onto white at its widget size. A zero-sized grid leaves the pixmap
    // null, and this is reported as the reason.
    if (grid->width() > 0 && grid->height() > 0) {
        pixmap = QPixmap(grid->size());
        pixmap.fill(Qt::white);
        grid->render(&pixmap, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    // Drawn pixel for pixel as the screen shows it: the page states the screen's resolution.
    QString reason;
    if (pixmap.isNull())
        reason = QStringLiteral("there is no page to draw");
    if (pixmap.isNull() || !writePixelPicture(path, pixmap.toImage(), screenDotsPerInch(*grid), &reason)) {
        const QString text = withReason(QStringLiteral("Could not write PNG to:\n") + path, reason);
        logExportFailure(text);
        prompts().warning(this, QStringLiteral("Export failed"), text);
        return;
    }
    showFileSaved(this, QStringLiteral("Gallery page exported to: %1"), {path});
    // The message ends in a capital T and the gap text drops its first letter, so the shown
    // sentence reads "The images of …".
    if (shownUnreadable > 0) {
        const QString gap = QStringLiteral("the images of %1 of %2 events on the page could not be read: %3")
                                .arg(shownUnreadable)
                                .arg(shownCells)
                                .arg(shownUnreadReason);
        logGap(gap);
        prompts().warning(this, QStringLiteral("Export"),
                          QStringLiteral("Gallery page exported to:\n%1\n\nT").arg(path) + gap.mid(1));
    }
}

// The flag is set before the waits, so no new task starts from a slot. Raising the generation and
// invalidating the limits make any finished signal still queued deliver results that are dropped.
void ImageGalleryWindow::closeEvent(QCloseEvent* event)
{
    // Tasks stop after the event in work; nothing they still deliver is shown.
    closing = true;
    stopTasks->store(true);
    ++renderGeneration;
    invalidateAutoContrast();
    renderWatcher->wait();
    autoContrastWatcher->wait();
    emit windowClosed(this);
    QMainWindow::closeEvent(event);
}

void ImageGalleryWindow::clearGrid()
{
    // Whatever render is in flight belongs to what was cleared.
    ++renderGeneration;
    // The empty grid keeps the current column count and the ID setting. The shown counts are reset
    // so the info line and the export check see an empty page.
    grid->setImages({}, galleryColumnsFor(pageSize), showIds);
    shownCells = 0;
    shownUnreadable = 0;
    shownUnreadReason.clear();
}

// The id raised here no longer matches the request id of a running task, so its limits are
// discarded in onAutoContrastFinished.
void ImageGalleryWindow::invalidateAutoContrast()
{
    autoContrastValid = false;
    ++autoContrastRequestId;
}

void ImageGalleryWindow::requestRender()
{
    if (!grid || closing)
        return;
    const DatasetEntry* entry = host ? host->findDatasetById(datasetId) : nullptr;
    if (!entry || !entry->reader || eventIndices.empty() || cutoutWidth <= 0 || cutoutHeight <= 0) {
        clearGrid();
        updateInfoLabels();
        return;
    }
    // In Auto mode the limits must exist before drawing. Until they do, the grid stays empty, and
    // onAutoContrastFinished calls requestRender again.
    recomputeAutoContrastIfNeeded();
    if (contrastMode == 1 && !autoContrastValid) {
        clearGrid();
        infoLabel->setText(QStringLiteral("Computing auto-contrast\u2026"));
        return;
    }
    int lo = 0;
    int hi = 255;
    if (contrastMode == 1) {
        lo = autoLow;
        hi = autoHigh;
    } else if (contrastMode == 2) {
        lo = manualLow;
        hi = manualHigh;
    }
    // The check uses the full page size, even on a short last page. Example: 400 × 512 × 512 =
    // 104,857,600 pixels exceeds 64,000,000 and is refused; 100 × 512 × 512 = 26,214,400 pixels is
    // rendered.
    if (static_cast<std::int64_t>(pageSize) * cutoutWidth * cutoutHeight > galleryMaxPagePixels) {
        clearGrid();
        infoLabel->setText(QStringLiteral("Page too large: choose fewer events per page or a smaller cutout."));
        return;
    }
    // Example: page index 2 of 250 events at 100 per page covers events 200 up to, but not
    // including, 250.
    const size_t first = static_cast<size_t>(pageSize) * static_cast<size_t>(currentPage);
    const size_t last = std::min(eventIndices.size(), first + static_cast<size_t>(pageSize));
    if (first >= last) {
        clearGrid();
        updateInfoLabels();
        return;
    }
    GalleryRenderInput input;
    input.eventIndices.assign(eventIndices.begin() + static_cast<std::ptrdiff_t>(first),
                              eventIndices.begin() + static_cast<std::ptrdiff_t>(last));
    input.cutoutWidth = cutoutWidth;
    input.cutoutHeight = cutoutHeight;
    input.pixelSize = pixelSize;
    input.contrastMode = contrastMode;
    input.contrastLow = lo;
    input.contrastHigh = hi;
    // The generation rises even when the render is only queued. The running task's result then no
    // longer matches and is dropped, and the pending render runs with newer settings.
    input.generation = ++renderGeneration;
    if (renderRunning) {
        // One more render follows the running one, with the settings of that moment.
        renderPending = true;
        infoLabel->setText(QStringLiteral("Rendering\u2026"));
        return;
    }
    renderPending = false;
    renderRunning = true;
    // Each task writes to its own slot, captured by value. A task that finishes after a newer one
    // has started cannot overwrite the newer slot, and its slot outlives a replaced renderSlot.
    renderSlot = std::make_shared<GalleryRenderResult>();
    renderWatcher->start([function = renderFunction, slot = renderSlot, input = std::move(input),
                          reader = entry->reader, stop = stopTasks]() mutable {
        *slot = function(std::move(input), std::move(reader), std::move(stop));
    });
    infoLabel->setText(QStringLiteral("Rendering\u2026"));
}

void ImageGalleryWindow::onPageRenderFinished()
{
    // This is cleared first so the requestRender calls below, including those in the error path,
    // can start the next task.
    renderRunning = false;
    GalleryRenderResult result;
    try {
        renderWatcher->rethrowFailure();
        result = std::move(*renderSlot);
    } catch (...) {
        // The window stays usable: a waiting request still runs before the error is reported.
        if (renderPending) {
            renderPending = false;
            requestRender();
        } else {
            updateInfoLabels();
        }
        // The failure is rethrown after the window has been brought back to a consistent state.
        throw;
    }
    // A stale page is dropped unconverted.
    if (result.generation == renderGeneration) {
        grid->setImages(result.cells, galleryColumnsFor(pageSize), showIds);
        shownCells = static_cast<int>(result.cells.size());
        shownUnreadable = result.unreadable;
        shownUnreadReason = QString::fromStdString(result.reason);
    }
    // A pending request always runs next, because its settings are newer than those of any
    // finished page. Without one, the labels are refreshed only when the shown page is current.
    if (renderPending) {
        renderPending = false;
        requestRender();
    } else if (result.generation == renderGeneration) {
        updateInfoLabels();
    }
}

void ImageGalleryWindow::recomputeAutoContrastIfNeeded()
{
    if (contrastMode != 1 || autoContrastValid)
        return;
    const DatasetEntry* entry = host ? host->findDatasetById(datasetId) : nullptr;
    // Without a reader or events, full range is valid at once, so Auto mode does not wait for a
    // task that would not start.
    if (!entry || !entry->reader || eventIndices.empty()) {
        autoLow = 0;
        autoHigh = 255;
        autoContrastValid = true;
        return;
    }
    // A second task never runs alongside the first. When the running one finishes with a stale id,
    // its handler calls requestRender, which starts this computation again.
    if (autoContrastRunning)
        return;
    // The task gets a copy of the event list and its own request id. A later call to
    // invalidateAutoContrast raises the id, so the result is recognised as stale.
    const int requestId = ++autoContrastRequestId;
    autoContrastRunning = true;
    autoContrastSlot = std::make_shared<GalleryAutoContrastResult>();
    autoContrastWatcher->start([slot = autoContrastSlot, reader = entry->reader, events = eventIndices, requestId,
                                stop = stopTasks]() {
        const std::pair<int, int> limits = computeGalleryAutoContrast(reader, events, stop);
        slot->lo = limits.first;
        slot->hi = limits.second;
        slot->requestId = requestId;
    });
}

void ImageGalleryWindow::onAutoContrastFinished()
{
    autoContrastRunning = false;
    // A failure is rethrown before the slot is read, so limits that were never written are not
    // used.
    autoContrastWatcher->rethrowFailure();
    const GalleryAutoContrastResult result = *autoContrastSlot;
    // When the ids differ, the list changed while the task ran. autoContrastRunning is already
    // false, so requestRender can start a computation for the current list.
    if (result.requestId != autoContrastRequestId) {
        // Limits of an older list: the current one still needs its own.
        if (contrastMode == 1 && !autoContrastValid)
            requestRender();
        return;
    }
    autoLow = result.lo;
    autoHigh = result.hi;
    autoContrastValid = true;
    // Only where the automatic limits are in use: in "Manual" the boxes hold the limits the
    // page is drawn with.
    if (contrastMode == 1) {
        showContrastLimits(autoLow, autoHigh);
        requestRender();
    }
}

} // namespace Tervane3
