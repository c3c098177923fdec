// Picture files (see PictureFile.h). Every writer draws into memory or into a QSaveFile, so
// the file appears only when it is complete.
#include "plots/PictureFile.h"

#include "app/ExportFailure.h"
#include "app/WholeFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include <zlib.h>

namespace Tervane3 {

namespace {

constexpr double mmPerInch = 25.4;

// False, with the reason where the caller asked for it.
bool failWith(QString* error, const QString& reason)
{
    // The error pointer may be null; the function returns false either way.
    if (error)
        *error = reason;
    return false;
}

PictureWatcher& watcher()
{
    // A function-local static is created on first use and stays empty until setPictureWatcher() is
    // called.
    static PictureWatcher watching;
    return watching;
}

void drawAndWatch(QPainter* painter, const PictureArea& area, double dotsPerInch, const PictureDraw& draw)
{
    draw(painter, area);
    // The watcher draws after the file's own drawing, with the same area and resolution.
    if (watcher())
        watcher()(area, dotsPerInch, draw);
}

QByteArray pngBytes(const PictureSpec& sheet, const PictureDraw& draw)
{
    const QImage image = pictureImage(sheet, draw);
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // An empty array signals failure, and writePicture() reports it as a drawing that could not be
    // made.
    return image.save(&buffer, "PNG") ? bytes : QByteArray();
}

// The generator draws into memory without a size; the width and height in millimetres are
// then put into the root element, beside the view box it wrote.
QByteArray svgBytes(const PictureSpec& sheet, const PictureDraw& draw)
{
    // For example, 100 by 50 mm at 254 dpi gives 10 units per millimetre and a view box of 1000 by
    // 500.
    const double dotsPerInch = sheet.svgDotsPerInch > 0 ? sheet.svgDotsPerInch : sheet.dotsPerInch;
    const double unitsPerMm = dotsPerInch / mmPerInch;
    const QRectF viewBox(0.0, 0.0, sheet.sizeMm.width() * unitsPerMm, sheet.sizeMm.height() * unitsPerMm);
    QByteArray svg;
    {
        QBuffer buffer(&svg);
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        // The painter device reports this resolution, so a QwtPlotRenderer scales fonts and
        // pens to the view box.
        generator.setResolution(qRound(dotsPerInch));
        generator.setViewBox(viewBox);
        generator.setTitle(sheet.title.isEmpty() ? QStringLiteral("Plot Document") : sheet.title);
        QPainter painter;
        // If the painter cannot begin, the result is empty, which the caller reports as a failure.
        if (!painter.begin(&generator))
            return {};
        drawAndWatch(&painter, {viewBox, unitsPerMm}, dotsPerInch, draw);
        painter.end();
    }
    const QByteArray root("<svg");
    // The first "<svg" is taken to be the root element, and the size goes right after its tag
    // name, e.g. width="100mm" height="50mm".
    const int at = svg.indexOf(root);
    if (at < 0)
        return {};
    const QString size = QStringLiteral(" width=\"%1mm\" height=\"%2mm\"")
                             .arg(QString::number(sheet.sizeMm.width(), 'g', 10),
                                  QString::number(sheet.sizeMm.height(), 'g', 10));
    svg.insert(at + root.size(), size.toUtf8());
    return svg;
}

QPageSize pageOf(const QSizeF& sizeMm)
{
    // An exact size: a near standard one would otherwise take its place.
    return QPageSize(sizeMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
}

std::uint32_t chunkCrc(const QByteArray& typeAndData)
{
    // A PNG chunk's CRC covers its type and data but not its length, so the caller passes exactly
    // those bytes.
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(typeAndData.constData()), static_cast<uInt>(typeAndData.size())));
}

void appendBigEndian(QByteArray& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((value >> shift) & 0xffu));
}

std::uint32_t readBigEndian(const QByteArray& bytes, int at)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// The chunks of the PNG with every pHYs chunk left out and one stating the resolution right
// after the header (a reader looks for it before the image data). Unchanged when the chunks
// cannot be followed.
QByteArray pngWithResolution(const QByteArray& png, int perMetre)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    QByteArray out = signature;
    int at = signature.size();
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so it takes 12
    // bytes plus its length.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = readBigEndian(png, at);
        // A length that runs past the end of the data means the chunks cannot be followed, so the
        // input is returned unchanged.
        if (length > static_cast<std::uint32_t>(png.size() - at - 12))
            return png;
        const QByteArray type = png.mid(at + 4, 4);
        const int next = at + 12 + static_cast<int>(length);
        if (type != "pHYs")
            out.append(png.constData() + at, next - at);
        // The new chunk holds 9 bytes of data: the pixels per unit on x and on y, then the unit
        // byte.
        if (type == "IHDR") {
            QByteArray chunk("pHYs");
            appendBigEndian(chunk, static_cast<std::uint32_t>(perMetre));
            appendBigEndian(chunk, static_cast<std::uint32_t>(perMetre));
            chunk.append('\x01'); // unit: the metre
            appendBigEndian(out, 9);
            out.append(chunk);
            appendBigEndian(out, chunkCrc(chunk));
        }
        at = next;
        // The output is used only when IEND ends the data exactly; trailing bytes leave the PNG
        // unchanged.
        if (type == "IEND")
            return at == png.size() ? out : png;
    }
    // Data that runs out before IEND also leaves the PNG unchanged.
    return png;
}

// The JPEG with its JFIF header stating the density in dots per inch; unchanged when it has
// no JFIF header (the encoders used here always write one).
QByteArray jpegWithResolution(const QByteArray& jpeg, double dotsPerInch)
{
    // Bytes 2 and 3 must be the APP0 marker, bytes 4 and 5 its length of at least 16, and bytes 6
    // to 10 "JFIF\0"; the unit and the two densities then lie at bytes 13 to 17.
    const bool jfif = jpeg.size() >= 18 && static_cast<std::uint8_t>(jpeg[2]) == 0xff
                      && static_cast<std::uint8_t>(jpeg[3]) == 0xe0 && (readBigEndian(jpeg, 2) & 0xffffu) >= 16
                      && jpeg.mid(6, 5) == QByteArray("JFIF\0", 5);
    if (!jfif)
        return jpeg;
    // The density fields hold 16 bits: 300 dpi is stored as 0x01 0x2C, and 0 rounds up to 1.
    const int density = std::clamp(static_cast<int>(std::lround(dotsPerInch)), 1, 65535);
    const char high = static_cast<char>(density >> 8);
    const char low = static_cast<char>(density & 0xff);
    QByteArray out = jpeg;
    out[13] = '\x01'; // unit: dots per inch
    out[14] = high;
    out[15] = low;
    out[16] = high;
    out[17] = low;
    return out;
}

QByteArray withStatedResolution(const QByteArray& encoded, double dotsPerInch)
{
    // A resolution of zero or less leaves the bytes as they are.
    if (dotsPerInch <= 0)
        return encoded;
    if (encoded.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return pngWithResolution(encoded, dotsPerMeter(dotsPerInch));
    if (encoded.startsWith(QByteArray("\xff\xd8", 2)))
        return jpegWithResolution(encoded, dotsPerInch);
    return encoded;
}

} // namespace

QImage pictureImage(const PictureSpec& sheet, const PictureDraw& draw)
{
    const double unitsPerMm = sheet.dotsPerInch / mmPerInch;
    // Without explicit pixels, 100 mm at 150 dpi gives 590.55, rounded to 591 pixels.
    const QSize pixels = sheet.pixels.isEmpty()
                             ? QSize(qRound(sheet.sizeMm.width() * unitsPerMm), qRound(sheet.sizeMm.height() * unitsPerMm))
                             : sheet.pixels;
    // RGB32 has no alpha channel, and the fill below gives a white background before anything is
    // drawn.
    QImage image(pixels, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    image.setDotsPerMeterX(dotsPerMeter(sheet.dotsPerInch));
    image.setDotsPerMeterY(dotsPerMeter(sheet.dotsPerInch));
    image.fill(Qt::white);
    QPainter painter;
    if (!painter.begin(&image))
        return {};
    // The area is in pixels, and unitsPerMm comes from the resolution even when the pixel count
    // was set explicitly.
    drawAndWatch(&painter, {QRectF(QPointF(0, 0), QSizeF(pixels)), unitsPerMm}, sheet.dotsPerInch, draw);
    painter.end();
    return image;
}

QString pictureFormat(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png") || suffix == QLatin1String("svg") || suffix == QLatin1String("pdf"))
        return suffix;
    return QString();
}

int dotsPerMeter(double dotsPerInch)
{
    // 150 dpi gives 150 / 25.4 × 1000 = 5905.5, rounded to 5906.
    return qRound(dotsPerInch / mmPerInch * 1000.0);
}

void setPictureWatcher(PictureWatcher watching)
{
    // An empty function clears the watcher; drawAndWatch() tests for it before each call.
    watcher() = std::move(watching);
}

bool writePicture(const QString& path, const PictureSpec& sheet, const PictureDraw& draw, QString* error)
{
    if (sheet.sizeMm.isEmpty() || sheet.dotsPerInch <= 0 || !draw)
        return failWith(error, QStringLiteral("the picture has no size"));
    const QString format = pictureFormat(path);
    if (format == QLatin1String("pdf"))
        return writePdfPages(path, {sheet.sizeMm},
                             sheet.pdfDotsPerInch > 0 ? sheet.pdfDotsPerInch : qRound(sheet.dotsPerInch),
                             [&draw](QPainter* painter, const PictureArea& area, size_t) { draw(painter, area); },
                             error);
    if (format.isEmpty())
        return failWith(error, QStringLiteral("the name ends in none of .png, .svg and .pdf"));
    // Any format other than pdf and the empty one is png or svg.
    const QByteArray bytes = format == QLatin1String("png") ? pngBytes(sheet, draw) : svgBytes(sheet, draw);
    if (bytes.isEmpty())
        return failWith(error, QStringLiteral("the picture could not be drawn"));
    return writeWholeFile(path, bytes, error);
}

bool writePdfPages(const QString& path, const std::vector<QSizeF>& pagesMm, int dotsPerInch,
                   const std::function<void(QPainter*, const PictureArea&, size_t)>& draw, QString* error)
{
    if (pagesMm.empty() || dotsPerInch <= 0 || !draw)
        return failWith(error, QStringLiteral("the picture has no size"));
    // One empty page rejects the whole document before any file is opened.
    for (const QSizeF& page : pagesMm)
        if (page.isEmpty())
            return failWith(error, QStringLiteral("the picture has no size"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failWith(error, fileFailureReason(file, QStringLiteral("the file could not be created")));
    // The reason is taken before cancelWriting(), which puts its own in place.
    const auto cancel = [&](const QString& fallback) {
        failWith(error, fileFailureReason(file, fallback));
        file.cancelWriting();
        return false;
    };
    {
        // The writer and the painter live in this block, so they are gone before the file is
        // flushed and committed.
        QPdfWriter writer(&file);
        writer.setResolution(dotsPerInch);
        // The first page's size must be set before the painter begins; each later page's size is
        // set before newPage().
        writer.setPageSize(pageOf(pagesMm.front()));
        // Zero margins make the painter's area the whole page.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        QPainter painter;
        if (!painter.begin(&writer))
            return cancel(QStringLiteral("the PDF could not be started"));
        for (size_t i = 0; i < pagesMm.size(); ++i) {
            if (i > 0) {
                writer.setPageSize(pageOf(pagesMm[i]));
                if (!writer.newPage()) {
                    // The painter is ended before cancelling, so the writer is not left in the
                    // middle of a page.
                    painter.end();
                    return cancel(QStringLiteral("a further PDF page could not be started"));
                }
            }
            // The area is in the writer's device pixels: a 100 mm page at 300 dpi is about 1181
            // pixels wide.
            const PictureArea area{QRectF(0, 0, writer.width(), writer.height()), writer.resolution() / mmPerInch};
            drawAndWatch(&painter, area, writer.resolution(),
                         [&draw, i](QPainter* pagePainter, const PictureArea& pageArea) { draw(pagePainter, pageArea, i); });
        }
        if (!painter.end())
            return cancel(QStringLiteral("the PDF could not be finished"));
    }
    if (!flushAll(file))
        return cancel(QStringLiteral("not every byte could be written"));
    // commit() replaces the old file only here; after a failed commit there is nothing left to
    // cancel.
    if (!file.commit())
        return failWith(error, fileFailureReason(file, QStringLiteral("the finished file could not be put in place")));
    return true;
}

double screenDotsPerInch(const QWidget& widget)
{
    // Only the horizontal resolution is used, for both directions.
    return widget.logicalDpiX();
}

bool writePixelPicture(const QString& path, const QByteArray& encoded, double dotsPerInch, QString* error)
{
    if (encoded.isEmpty())
        return failWith(error, QStringLiteral("the picture could not be encoded"));
    return writeWholeFile(path, withStatedResolution(encoded, dotsPerInch), error);
}

bool writePixelPicture(const QString& path, const QImage& image, double dotsPerInch, QString* error)
{
    if (image.isNull())
        return failWith(error, QStringLiteral("there is no picture to write"));
    // Setting the resolution on this copy leaves the caller's image as it was.
    QImage stated = image;
    if (dotsPerInch > 0) {
        stated.setDotsPerMeterX(dotsPerMeter(dotsPerInch));
        stated.setDotsPerMeterY(dotsPerMeter(dotsPerInch));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The image is always encoded as PNG, whatever the path's suffix.
    if (!stated.save(&buffer, "PNG"))
        return failWith(error, QStringLiteral("the picture could not be encoded"));
    return writeWholeFile(path, bytes, error);
}

} // namespace Tervane3
