// Every picture the program writes, made through the window that writes it from six tiny
// measurements, states the size it is drawn at: a PNG its pixels and dots per metre (read
// from the file's own chunk, since a reader falls back to the screen's resolution when the
// chunk is missing), a JPEG its JFIF density, an SVG its width and height in millimetres, a
// PDF its page in points. Pictures at a physical size come out at it; pictures drawn pixel
// for pixel (the event image, a gallery page) state the resolution of the screen they were
// shown on.
#include "MainWindowTestAccess.h"

#include "plots/ImageViewer.h"
#include "stats/CategoryPanel.h"
#include "stats/StatisticalEvalWindow.h"
#include "windows/CombinePlotWindow.h"
#include "windows/GalleryGridWidget.h"
#include "windows/ImageGalleryWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>

// Sizes in failure messages as numbers.
inline void PrintTo(const QSizeF& size, std::ostream* os)
{
    *os << size.width() << " x " << size.height();
}

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

constexpr int kImageWidth = 30;
constexpr int kImageHeight = 20;

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::uint32_t bigEndian(const QByteArray& bytes, int at)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// The dots per metre of the PNG's one pHYs chunk (x and y equal, unit the metre); nothing when
// the chunk is missing, repeated, in another unit, after the image data or has a wrong checksum.
std::optional<int> pngDotsPerMeter(const QByteArray& png)
{
    if (!png.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return std::nullopt;
    std::optional<int> found;
    bool imageData = false;
    for (int at = 8; at + 12 <= png.size();) {
        const int length = static_cast<int>(bigEndian(png, at));
        if (length < 0 || at + 12 + length > png.size())
            return std::nullopt;
        const QByteArray typeAndData = png.mid(at + 4, 4 + length);
        const auto crc = static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(typeAndData.constData()), static_cast<uInt>(typeAndData.size())));
        if (crc != bigEndian(png, at + 8 + length))
            return std::nullopt;
        const QByteArray type = typeAndData.left(4);
        imageData = imageData || type == "IDAT";
        if (type == "pHYs") {
            if (found || imageData || length != 9 || typeAndData[12] != 1)
                return std::nullopt;
            const std::uint32_t x = bigEndian(typeAndData, 4);
            if (x != bigEndian(typeAndData, 8))
                return std::nullopt;
            found = static_cast<int>(x);
        }
        at += 12 + length;
    }
    return found;
}

// The density of the JPEG's JFIF header in dots per inch (x and y equal); nothing when the
// header is missing or states no unit.
std::optional<int> jpegDotsPerInch(const QByteArray& jpeg)
{
    if (jpeg.size() < 18 || !jpeg.startsWith(QByteArray("\xff\xd8\xff\xe0", 4)) || jpeg.mid(6, 5) != QByteArray("JFIF\0", 5))
        return std::nullopt;
    const auto density = [&](int at) {
        return static_cast<int>(static_cast<std::uint8_t>(jpeg[at])) * 256 + static_cast<std::uint8_t>(jpeg[at + 1]);
    };
    if (jpeg[13] != 1 || density(14) != density(16))
        return std::nullopt;
    return density(14);
}

// The width and height attributes of the SVG's root element, in millimetres.
std::optional<QSizeF> svgSizeMm(const QByteArray& svg)
{
    const int root = svg.indexOf("<svg");
    if (root < 0)
        return std::nullopt;
    const QString element = QString::fromUtf8(svg.mid(root, svg.indexOf('>', root) - root));
    const QRegularExpressionMatch w = QRegularExpression(QStringLiteral("\\swidth=\"([0-9.]+)mm\"")).match(element);
    const QRegularExpressionMatch h = QRegularExpression(QStringLiteral("\\sheight=\"([0-9.]+)mm\"")).match(element);
    if (!w.hasMatch() || !h.hasMatch())
        return std::nullopt;
    return QSizeF(w.captured(1).toDouble(), h.captured(1).toDouble());
}

// The first page's media box in points.
std::optional<QSizeF> pdfPagePoints(const QByteArray& pdf)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"))
                                          .match(QString::fromLatin1(pdf.constData(), pdf.size()));
    if (!pdf.startsWith("%PDF") || !m.hasMatch())
        return std::nullopt;
    return QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
}

// What a written picture must state.
struct Stated
{
    enum Kind { Png, Jpeg, Svg, Pdf } kind = Png;
    QSize pixels;        // PNG, JPEG
    int dotsPerMeter = 0; // PNG
    int dotsPerInch = 0;  // JPEG
    QSizeF sizeMm;       // PNG at a physical size (its pixels at its resolution, within a pixel); SVG
    QSizeF pagePoints;   // PDF
};

Stated png(QSize pixels, QSizeF sizeMm, int dotsPerMeter)
{
    return {Stated::Png, pixels, dotsPerMeter, 0, sizeMm, {}};
}
Stated svg(QSizeF sizeMm)
{
    return {Stated::Svg, {}, 0, 0, sizeMm, {}};
}
Stated pdf(QSizeF points)
{
    return {Stated::Pdf, {}, 0, 0, {}, points};
}

int screenDotsPerMeter(const QWidget* widget)
{
    return static_cast<int>(std::lround(widget->logicalDpiX() / 0.0254));
}

class MainWindowPictureSizesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Six measurements of ten events with images, each shifted by its number.
        for (int n = 0; n < 6; ++n) {
            const QString path = dir.filePath(QStringLiteral("m%1.rtdc").arg(n));
            {
                RtdcFixture f(path.toStdString());
                std::vector<double> area, deform, bright;
                for (int i = 0; i < 10; ++i) {
                    area.push_back(10.0 * n + i + 1);
                    deform.push_back(0.01 * (i + 1) + 0.001 * n);
                    bright.push_back(100.0 + 3 * n + i);
                }
                f.addColumn<double>("area_um", area);
                f.addColumn<double>("deform", deform);
                f.addColumn<double>("bright_avg", bright);
                std::vector<std::uint8_t> pixels(10 * kImageHeight * kImageWidth);
                for (size_t p = 0; p < pixels.size(); ++p)
                    pixels[p] = static_cast<std::uint8_t>(p % 251);
                f.addFrames("image", pixels, 10, kImageHeight, kImageWidth);
            }
            Access::addDataset(w, path);
        }
        w.resize(1200, 800);
        w.show();
        ASSERT_TRUE(waitForCaching(w));
        ASSERT_EQ(Access::entries(w).size(), 6u);
        ASSERT_TRUE(Access::selectKey(Access::combo(w, "xFeatureCombo"), QStringLiteral("area_um")));
        ASSERT_TRUE(Access::selectKey(Access::combo(w, "yFeatureCombo"), QStringLiteral("deform")));
        Access::updatePlot(w);
    }
    void TearDown() override
    {
        for (QWidget* window : {static_cast<QWidget*>(combine), static_cast<QWidget*>(stats),
                                static_cast<QWidget*>(gallery)})
            if (window)
                window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString file(const QString& name) const { return dir.filePath(name); }
    void answerSave(const QString& path, const char* filter) { env.prompts->answerFiles({path}, QString::fromLatin1(filter)); }

    QString mainPlot(const QString& name, const char* filter)
    {
        answerSave(file(name), filter);
        w.findChild<QAction*>(QStringLiteral("exportPlotAction"))->trigger();
        return file(name);
    }
    QString eventImage(const QString& name, const char* filter)
    {
        answerSave(file(name), filter);
        Access::imageViewer(w)->saveImage();
        return file(name);
    }
    GalleryGridWidget* galleryGrid()
    {
        if (!gallery) {
            w.openImageGalleryWindow();
            gallery = Access::galleryWindows(w).back();
        }
        auto* grid = gallery->findChild<GalleryGridWidget*>(QStringLiteral("galleryGrid"));
        // The page is rendered in the background: wait until its images are shown.
        EXPECT_TRUE(waitUntil([grid] {
            return !grid->images().empty() && !grid->images().front()->pixmap(Qt::ReturnByValue).isNull();
        }));
        return grid;
    }
    QString galleryPage(const QString& name)
    {
        galleryGrid();
        env.prompts->answerFiles({file(name)});
        gallery->findChild<QPushButton*>(QStringLiteral("galleryExportButton"))->click();
        // The name takes the filter's extension.
        return file(name + QStringLiteral(".png"));
    }
    // Three plots of the default 100 x 100 mm: a grid of 2 x 2 cells, 210 x 210 mm.
    QString combinePlots(const QString& name, const char* filter, const char* mode, const QString& written)
    {
        if (!combine) {
            w.openCombinePlotWindow();
            combine = Access::combineWindows(w).back();
            for (size_t i = 0; i < 3; ++i)
                combine->addDataset(Access::entry(w, i).id);
            combine->rebuildPlots();
        }
        answerSave(file(name), filter);
        env.prompts->answerMessage(QString::fromLatin1(mode));
        combine->exportPlots();
        return file(written);
    }
    // Categories of datasets 0..2 and 3..5, the given features chosen.
    StatisticalEvalWindow* statistics(const std::vector<QString>& features)
    {
        if (!stats) {
            w.openStatisticalEvalWindow();
            stats = Access::statEvalWindows(w).back();
            for (size_t n = 0; n < 6; ++n)
                EXPECT_TRUE(stats->categories()[n < 3 ? 0 : 1]->addDataset(Access::entry(w, n).id));
        }
        auto* list = stats->findChild<QListWidget*>(QStringLiteral("featureList"));
        list->clearSelection();
        for (const QString& key : features)
            for (int row = 0; row < list->count(); ++row)
                if (list->item(row)->data(Qt::UserRole).toString() == key)
                    list->item(row)->setSelected(true);
        return stats;
    }
    QString comparisonPlots(const std::vector<QString>& features, const QString& name, const char* filter)
    {
        statistics(features)->findChild<QPushButton*>(QStringLiteral("runAnalysisButton"))->click();
        EXPECT_EQ(stats->comparisonPlots().size(), features.size());
        answerSave(file(name), filter);
        stats->exportPlots();
        return file(name);
    }
    // One feature: one ROC plot; two: theirs and the combination's.
    QString rocPlots(const std::vector<QString>& features, const QString& name, const char* filter)
    {
        statistics(features)->findChild<QPushButton*>(QStringLiteral("runRocButton"))->click();
        EXPECT_EQ(stats->rocPlotList().size(), features.size() == 1 ? 1u : features.size() + 1);
        answerSave(file(name), filter);
        stats->exportROCPlots();
        return file(name);
    }
    QString distributionPlot()
    {
        statistics({QStringLiteral("area_um")})->findChild<QPushButton*>(QStringLiteral("updateDistributionsButton"))->click();
        EXPECT_EQ(stats->distributionPlotList().size(), 1u);
        const QString folder = file(QStringLiteral("distributions"));
        EXPECT_TRUE(QDir().mkpath(folder));
        env.prompts->answerFiles({folder});
        stats->exportDistributionPlots();
        return folder + QStringLiteral("/distribution_1.svg");
    }

    MainWindowEnvironment env;
    QTemporaryDir dir;
    MainWindow w;
    CombinePlotWindow* combine = nullptr;
    StatisticalEvalWindow* stats = nullptr;
    ImageGalleryWindow* gallery = nullptr;
};

// Catches pictures that state another size than they are drawn at: the statistics window's
// stacked PNG stated the screen's 100 dpi instead of its 150 (179.8 mm wide instead of 120),
// its single-plot SVG and the distribution SVGs had a view box but no width and height, and
// the event image stated no resolution at all.
TEST_F(MainWindowPictureSizesTest, EveryPictureStatesTheSizeItIsDrawnAt)
{
    struct Case
    {
        const char* name;
        std::function<QString()> make; // writes the picture, returns its path
        std::function<Stated()> stated;
    };
    const auto fixed = [](Stated s) { return [s] { return s; }; };
    const char* pngFilter = "PNG Image (*.png)";
    const char* svgFilter = "SVG Vector (*.svg)";
    const char* pdfFilter = "PDF Document (*.pdf)";
    const std::vector<QString> one = {QStringLiteral("area_um")};
    const std::vector<QString> two = {QStringLiteral("area_um"), QStringLiteral("deform")};
    const std::vector<QString> three = {QStringLiteral("area_um"), QStringLiteral("deform"), QStringLiteral("bright_avg")};
    // 150 dpi.
    constexpr int dpm = 5906;
    const Case cases[] = {
        // The main plot: 200 x 150 mm at 150 dpi.
        {"main plot PNG", [&] { return mainPlot("main.png", pngFilter); }, fixed(png(QSize(1181, 886), QSizeF(200, 150), dpm))},
        {"main plot SVG", [&] { return mainPlot("main.svg", svgFilter); }, fixed(svg(QSizeF(200, 150)))},
        {"main plot PDF", [&] { return mainPlot("main.pdf", pdfFilter); }, fixed(pdf(QSizeF(567, 425)))},
        // The event image: its own pixels at the screen's resolution.
        {"event image PNG", [&] { return eventImage("event.png", "PNG Images (*.png)"); },
         [&] { return png(QSize(kImageWidth, kImageHeight), {}, screenDotsPerMeter(Access::imageViewer(w))); }},
        {"event image JPEG", [&] { return eventImage("event.jpg", "JPEG Images (*.jpg)"); },
         [&] {
             return Stated{Stated::Jpeg, QSize(kImageWidth, kImageHeight), 0, Access::imageViewer(w)->logicalDpiX(), {}, {}};
         }},
        // A gallery page: the grid as the screen shows it.
        {"gallery page PNG", [&] { return galleryPage("page"); },
         [&] {
             const GalleryGridWidget* grid = galleryGrid();
             return png(grid->size(), {}, screenDotsPerMeter(grid));
         }},
        // Combine plots, 100 x 100 mm each: the grid of three with 10 mm gaps, 210 x 210 mm.
        {"combine grid PNG", [&] { return combinePlots("grid.png", pngFilter, "Single Grid Image", "grid.png"); },
         fixed(png(QSize(1240, 1240), QSizeF(210, 210), dpm))},
        {"combine grid SVG", [&] { return combinePlots("grid.svg", svgFilter, "Single Grid Image", "grid.svg"); },
         fixed(svg(QSizeF(210, 210)))},
        {"combine grid PDF", [&] { return combinePlots("grid.pdf", pdfFilter, "Single Grid Image", "grid.pdf"); },
         fixed(pdf(QSizeF(595, 595)))},
        {"combine single plots PNG", [&] { return combinePlots("fig.png", pngFilter, "Individual Plots", "fig_2.png"); },
         fixed(png(QSize(590, 590), QSizeF(100, 100), dpm))},
        {"combine single plots SVG", [&] { return combinePlots("fig.svg", svgFilter, "Individual Plots", "fig_3.svg"); },
         fixed(svg(QSizeF(100, 100)))},
        {"combine single plots PDF", [&] { return combinePlots("fig.pdf", pdfFilter, "Individual Plots", "fig_1.pdf"); },
         fixed(pdf(QSizeF(283, 283)))},
        // Comparison plots, 120 x 80 mm each, 8 mm apart.
        {"statistics one plot PNG", [&] { return comparisonPlots(one, "cmp1.png", pngFilter); },
         fixed(png(QSize(709, 472), QSizeF(120, 80), dpm))},
        {"statistics one plot SVG", [&] { return comparisonPlots(one, "cmp1.svg", svgFilter); }, fixed(svg(QSizeF(120, 80)))},
        {"statistics one plot PDF", [&] { return comparisonPlots(one, "cmp1.pdf", pdfFilter); }, fixed(pdf(QSizeF(340, 227)))},
        {"statistics three plots PNG", [&] { return comparisonPlots(three, "cmp3.png", pngFilter); },
         fixed(png(QSize(708, 1511), QSizeF(120, 256), dpm))},
        {"statistics three plots SVG", [&] { return comparisonPlots(three, "cmp3.svg", svgFilter); },
         fixed(svg(QSizeF(120, 256)))},
        {"statistics three plots PDF", [&] { return comparisonPlots(three, "cmp3.pdf", pdfFilter); },
         fixed(pdf(QSizeF(340, 726)))},
        // ROC plots, 120 x 120 mm each, 8 mm apart.
        {"ROC one plot PNG", [&] { return rocPlots(one, "roc1.png", pngFilter); },
         fixed(png(QSize(709, 709), QSizeF(120, 120), dpm))},
        {"ROC one plot SVG", [&] { return rocPlots(one, "roc1.svg", svgFilter); }, fixed(svg(QSizeF(120, 120)))},
        {"ROC three plots PNG", [&] { return rocPlots(two, "roc3.png", pngFilter); },
         fixed(png(QSize(708, 2220), QSizeF(120, 376), dpm))},
        {"ROC three plots SVG", [&] { return rocPlots(two, "roc3.svg", svgFilter); }, fixed(svg(QSizeF(120, 376)))},
        {"ROC three plots PDF", [&] { return rocPlots(two, "roc3.pdf", pdfFilter); }, fixed(pdf(QSizeF(340, 1066)))},
        // Distribution plots: one SVG each, 200 x 150 mm.
        {"distribution plot SVG", [&] { return distributionPlot(); }, fixed(svg(QSizeF(200, 150)))},
    };
    // Every row is checked, so that one run names every picture that states a wrong size.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.prompts->clear();
        const QString path = c.make();
        const Stated expected = c.stated();
        const QByteArray bytes = contents(path);
        EXPECT_FALSE(bytes.isEmpty()) << path.toStdString();
        switch (expected.kind) {
        case Stated::Png: {
            QImage image;
            EXPECT_TRUE(image.loadFromData(bytes, "PNG"));
            EXPECT_EQ(image.size(), expected.pixels);
            const std::optional<int> perMetre = pngDotsPerMeter(bytes);
            EXPECT_EQ(perMetre, std::optional<int>(expected.dotsPerMeter)) << "one valid pHYs chunk before the image data";
            if (perMetre && !expected.sizeMm.isEmpty()) {
                // At the stated resolution the pixels span the physical size, within a pixel.
                EXPECT_NEAR(image.width(), expected.sizeMm.width() * *perMetre / 1000.0, 1.0);
                EXPECT_NEAR(image.height(), expected.sizeMm.height() * *perMetre / 1000.0, 1.0);
            }
            break;
        }
        case Stated::Jpeg: {
            QImage image;
            EXPECT_TRUE(image.loadFromData(bytes, "JPEG"));
            EXPECT_EQ(image.size(), expected.pixels);
            EXPECT_EQ(jpegDotsPerInch(bytes), std::optional<int>(expected.dotsPerInch)) << "the JFIF density in dots per inch";
            break;
        }
        case Stated::Svg:
            EXPECT_EQ(svgSizeMm(bytes), std::optional<QSizeF>(expected.sizeMm)) << bytes.left(400).toStdString();
            break;
        case Stated::Pdf:
            EXPECT_EQ(pdfPagePoints(bytes), std::optional<QSizeF>(expected.pagePoints));
            break;
        }
        // Nothing went wrong on the way (an "Export Error" or a refusal).
        for (const ScriptedPrompts::Call& call : env.prompts->calls())
            EXPECT_TRUE(call.kind != ScriptedPrompts::Kind::Message || call.title == QLatin1String("Success")
                        || call.title == QLatin1String("Export Mode") || call.title == QLatin1String("Export"))
                << call.title.toStdString() << ": " << call.text.toStdString();
    }
}

} // namespace
