// The event image viewer: layout, composing the displayed picture, zoom and saving.
#include "plots/ImageViewer.h"
#include "app/AppStyle.h"

#include "app/ExportFailure.h"
#include "app/Prompts.h"
#include "app/WindowHelpers.h"
#include "plots/PictureFile.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <string>

namespace Tervane3 {

namespace {

constexpr double kZoomStep = 1.25;
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 10.0;

double clampZoom(double z)
{
    return std::clamp(z, kMinZoom, kMaxZoom);
}

// Deep copy of one matrix into a picture: one channel as greyscale, three as BGR -> RGB.
QImage toQImage(const cv::Mat& mat)
{
    if (mat.empty())
        return QImage();
    if (mat.type() == CV_8UC1) {
        return QImage(mat.data, mat.cols, mat.rows, static_cast<int>(mat.step), QImage::Format_Grayscale8)
            .copy();
    }
    if (mat.type() == CV_8UC3) {
        cv::Mat rgb;
        cv::cvtColor(mat, rgb, cv::COLOR_BGR2RGB);
        return QImage(rgb.data, rgb.cols, rgb.rows, static_cast<int>(rgb.step), QImage::Format_RGB888).copy();
    }
    return QImage();
}

} // namespace

// Red 254, green 204, blue 0.
const cv::Scalar ImageViewer::maskColor(0, 204, 254);

ImageViewer::ImageViewer(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    captionLabel = new QLabel(QStringLiteral("No Image"), this);
    captionLabel->setObjectName(QStringLiteral("imageCaption"));
    captionLabel->setAlignment(Qt::AlignCenter);
    // The pane beside the plot is narrow: a long caption ("Event 102288 (with mask)") wraps
    // instead of being cut off at both ends.
    captionLabel->setWordWrap(true);
    QFont captionFont = captionLabel->font();
    captionFont.setWeight(QFont::Bold);
    captionFont.setPointSize(12);
    captionLabel->setFont(captionFont);
    layout->addWidget(captionLabel);
    // Why there is no image, in the text's own size below the caption: in the caption's large
    // bold type a reason took four lines of a short pane.
    noteLabel = new QLabel(this);
    noteLabel->setObjectName(QStringLiteral("imageNote"));
    noteLabel->setAlignment(Qt::AlignCenter);
    noteLabel->setWordWrap(true);
    noteLabel->setTextFormat(Qt::PlainText);
    noteLabel->hide();
    layout->addWidget(noteLabel);
    // A wrapped label's least height is one line: the pane, short of height, cut the others
    // off above and below. Each keeps the height its lines take at its width.
    for (QLabel* label : {captionLabel, noteLabel})
        label->installEventFilter(this);

    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("imageScrollArea"));
    scrollArea->setWidgetResizable(false);
    imageLabel = new QLabel(scrollArea);
    imageLabel->setObjectName(QStringLiteral("imageLabel"));
    imageLabel->setAlignment(Qt::AlignCenter);
    imageLabel->setScaledContents(false);
    scrollArea->setWidget(imageLabel);
    scrollArea->setAlignment(Qt::AlignCenter);
    scrollArea->viewport()->installEventFilter(this);
    // Short of height, the pane gives up the picture's room first (a fitted picture only gets
    // smaller), not the lines of the caption and the note.
    scrollArea->setMinimumSize(1, 1);
    layout->addWidget(scrollArea, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    struct ButtonSpec
    {
        const char* text;
        const char* tip;
        void (ImageViewer::*slot)();
    };
    const ButtonSpec buttonDescs[] = {
        {"+", "Zoom In", &ImageViewer::zoomIn},
        {"-", "Zoom Out", &ImageViewer::zoomOut},
        {"1:1", "Actual Size", &ImageViewer::actualSize},
        {"Fit", "Fit to Window", &ImageViewer::fitToWindow},
    };
    for (const ButtonSpec& desc : buttonDescs) {
        auto* button = new QPushButton(QString::fromUtf8(desc.text), this);
        button->setToolTip(QString::fromUtf8(desc.tip));
        button->setStyleSheet(QStringLiteral("QPushButton { padding: 2px 6px; min-height: 16px; min-width: 20px; }")
                              + AppStyle::focusRule(QStringLiteral("QPushButton"), QStringLiteral("1px 5px")));
        connect(button, &QPushButton::clicked, this, desc.slot);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);

    auto* checks = new QHBoxLayout;
    checks->setSpacing(8);
    showMaskCheck = new QCheckBox(QStringLiteral("Show Mask"), this);
    showMaskCheck->setObjectName(QStringLiteral("showMaskCheck"));
    showMaskCheck->setChecked(true);
    showMaskCheck->setEnabled(false);
    showMaskCheck->setToolTip(QStringLiteral("Show mask overlay"));
    autoContrastCheck = new QCheckBox(QStringLiteral("Auto Contrast"), this);
    autoContrastCheck->setObjectName(QStringLiteral("autoContrastCheck"));
    autoContrastCheck->setToolTip(QStringLiteral("Stretch image contrast to full range"));
    checks->addWidget(showMaskCheck);
    checks->addWidget(autoContrastCheck);
    checks->addStretch();
    layout->addLayout(checks);

    connect(showMaskCheck, &QCheckBox::toggled, this, &ImageViewer::showMaskToggled);
    connect(autoContrastCheck, &QCheckBox::toggled, this, &ImageViewer::onAutoContrastToggled);
}

void ImageViewer::setImage(const std::vector<std::uint8_t>& pixels, int width, int height, const QString& text)
{
    if (pixels.empty() || width <= 0 || height <= 0
        || pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
        clear();
        return;
    }
    // The constructor over foreign data does not copy; clone() does.
    image = cv::Mat(height, width, CV_8UC1, const_cast<std::uint8_t*>(pixels.data())).clone();
    maskImage.release();
    setCaption(text, QString());
    showOrFit();
}

void ImageViewer::setImageWithMask(const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& mask,
                                   int width, int height, const QString& text)
{
    const size_t needed = (width > 0 && height > 0) ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
    if (needed == 0 || pixels.size() < needed || mask.size() < needed) {
        clear();
        return;
    }
    image = cv::Mat(height, width, CV_8UC1, const_cast<std::uint8_t*>(pixels.data())).clone();
    maskImage = cv::Mat(height, width, CV_8UC1, const_cast<std::uint8_t*>(mask.data())).clone();
    setCaption(text, QString());
    showOrFit();
}

void ImageViewer::clear(const QString& note)
{
    image.release();
    maskImage.release();
    shownImage = QImage();
    imageLabel->clear();
    placePicture();
    setCaption(QStringLiteral("No Image"), note);
}

void ImageViewer::setCaption(const QString& text, const QString& note)
{
    captionLabel->setText(text);
    noteLabel->setText(note);
    noteLabel->setVisible(!note.isEmpty());
    keepLinesWhole(captionLabel);
    keepLinesWhole(noteLabel);
}

void ImageViewer::keepLinesWhole(QLabel* label)
{
    const int height = label->text().isEmpty() ? 0 : label->heightForWidth(label->width());
    if (height > 0 && label->minimumHeight() != height)
        label->setMinimumHeight(height);
}

bool ImageViewer::isMaskShown() const
{
    return showMaskCheck->isChecked();
}

void ImageViewer::setMaskEnabled(bool enabled)
{
    showMaskCheck->setEnabled(enabled);
}

QString ImageViewer::caption() const
{
    return noteLabel->text().isEmpty() ? captionLabel->text() : captionLabel->text() + QStringLiteral(": ") + noteLabel->text();
}

void ImageViewer::showOrFit()
{
    if (fitEnabled)
        fitToWindow();
    else
        render();
}

cv::Mat ImageViewer::composeDisplay(const cv::Mat& source, const cv::Mat& mask, bool stretch)
{
    if (source.empty())
        return cv::Mat();
    cv::Mat shown = source.clone();
    if (stretch) {
        cv::Mat grey;
        if (shown.channels() > 1)
            cv::cvtColor(shown, grey, cv::COLOR_BGR2GRAY);
        else
            grey = shown;
        double lo = 0.0;
        double hi = 0.0;
        cv::minMaxLoc(grey, &lo, &hi);
        if (hi > lo) {
            const double factor = 255.0 / (hi - lo);
            shown.convertTo(shown, -1, factor, -lo * factor);
        }
    }
    if (!mask.empty() && mask.size() == shown.size()) {
        cv::Mat bgr;
        if (shown.channels() == 1)
            cv::cvtColor(shown, bgr, cv::COLOR_GRAY2BGR);
        else
            bgr = shown;
        cv::Mat tinted = bgr.clone();
        tinted.setTo(maskColor, mask != 0);
        cv::addWeighted(bgr, 1.0 - maskOpacity, tinted, maskOpacity, 0.0, shown);
    }
    return shown;
}

void ImageViewer::render()
{
    if (image.empty())
        return;
    const cv::Mat composed = composeDisplay(image, maskImage, autoContrast);
    // Tiny images at small zoom would truncate to zero pixels; one pixel is the least.
    const int w = std::max(1, static_cast<int>(composed.cols * zoom));
    const int h = std::max(1, static_cast<int>(composed.rows * zoom));
    cv::Mat scaled;
    cv::resize(composed, scaled, cv::Size(w, h), 0.0, 0.0, cv::INTER_LINEAR);
    shownImage = toQImage(scaled);
    imageLabel->setPixmap(QPixmap::fromImage(shownImage));
    placePicture();
}

void ImageViewer::placePicture()
{
    // The label fills the view and centres the picture in it; a picture larger than the view
    // (zoomed in) makes it larger, and only then do scroll bars appear. A label larger than
    // the picture it holds (it had a least size of 100 x 100) was larger than a short view
    // and put a fitted picture behind a scroll bar.
    imageLabel->resize(shownImage.size().expandedTo(scrollArea->maximumViewportSize() - scrollBarRoom()));
}

QSize ImageViewer::scrollBarRoom() const
{
    // What the scroll bars the label needs take from the view: none when it fits the view
    // without them.
    const QSize whole = scrollArea->maximumViewportSize();
    const QSize picture = shownImage.size();
    const bool wide = picture.width() > whole.width();
    const bool high = picture.height() > whole.height();
    return QSize(high ? scrollArea->verticalScrollBar()->sizeHint().width() : 0,
                 wide ? scrollArea->horizontalScrollBar()->sizeHint().height() : 0);
}

void ImageViewer::zoomIn()
{
    zoom = clampZoom(zoom * kZoomStep);
    fitEnabled = false;
    render();
}

void ImageViewer::zoomOut()
{
    zoom = clampZoom(zoom / kZoomStep);
    fitEnabled = false;
    render();
}

void ImageViewer::actualSize()
{
    zoom = 1.0;
    fitEnabled = false;
    render();
}

void ImageViewer::fitToWindow()
{
    fitEnabled = true;
    if (image.empty())
        return;
    // The view without scroll bars: a fitted picture needs none.
    const QSize view = scrollArea->maximumViewportSize();
    zoom = clampZoom(std::min(static_cast<double>(view.height()) / image.rows,
                              static_cast<double>(view.width()) / image.cols));
    render();
}

bool ImageViewer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scrollArea->viewport() && event->type() == QEvent::Resize) {
        if (fitEnabled && !image.empty())
            fitToWindow();
        else
            placePicture();
    } else if ((watched == captionLabel || watched == noteLabel) && event->type() == QEvent::Resize) {
        keepLinesWhole(static_cast<QLabel*>(watched));
    }
    return QWidget::eventFilter(watched, event);
}

void ImageViewer::onAutoContrastToggled(bool checked)
{
    autoContrast = checked;
    render();
    emit autoContrastToggled(checked);
}

void ImageViewer::contextMenuEvent(QContextMenuEvent* event)
{
    if (image.empty()) {
        QWidget::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    QAction* save = menu.addAction(QStringLiteral("Save Image..."));
    connect(save, &QAction::triggered, this, &ImageViewer::saveImage);
    menu.exec(event->globalPos());
}

void ImageViewer::saveImage()
{
    if (image.empty()) {
        prompts().warning(this, QStringLiteral("No Image"), QStringLiteral("There is no image to save."));
        return;
    }
    const QString offered = QStringLiteral("PNG Images (*.png);;JPEG Images (*.jpg);;All Files (*)");
    const QString path = prompts().getSaveFileName(this, QStringLiteral("Save Image"), QString(), offered,
                                                   [&offered](const QString& chosen, const QString& selected) {
                                                       return ensureOfferedExtension(chosen, selected, offered);
                                                   });
    if (path.isEmpty())
        return;

    // The encoder picks PNG or JPEG by the extension and throws for a name it cannot map.
    // The image has no physical size: drawn pixel for pixel, it states the screen's
    // resolution, as a gallery page does, so both come out at the size they had on screen.
    QString failure;
    try {
        std::vector<uchar> encoded;
        const std::string extension = '.' + QFileInfo(path).suffix().toStdString();
        if (!cv::imencode(extension, image, encoded)
            || !writePixelPicture(path,
                                  QByteArray(reinterpret_cast<const char*>(encoded.data()), static_cast<int>(encoded.size())),
                                  screenDotsPerInch(*this), &failure)) {
            if (failure.isEmpty())
                failure = QStringLiteral("the image could not be encoded");
            failure = QStringLiteral("the file could not be written (%1).").arg(failure);
        }
    } catch (const cv::Exception& e) {
        failure = QString::fromStdString(e.err.empty() ? std::string(e.what()) : e.err);
    }
    if (!failure.isEmpty()) {
        // The box names the file too: the user may have typed the name a while ago.
        const QString text = QStringLiteral("Failed to save image %1: %2").arg(QDir::toNativeSeparators(path), failure);
        logExportFailure(text);
        prompts().critical(this, QStringLiteral("Error"), text);
        return;
    }
    emit imageSaved(path);
    prompts().information(this, QStringLiteral("Success"), QStringLiteral("Image saved successfully."));
}

} // namespace Tervane3
