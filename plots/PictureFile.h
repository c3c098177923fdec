// Every picture file the program writes goes through here, the one place that states its
// resolution and physical size, so that a layout program places it at the size it was drawn
// at. A drawing at a physical size is a PNG that states its dots per metre, an SVG that
// names its width and height in millimetres (Qt's generator rounds them to whole units of
// its resolution, Qwt's renderDocument leaves them out) or a PDF page of that size. A
// picture drawn pixel for pixel (an event image, a gallery page) has no physical size of
// its own: it states the resolution of the screen it was shown on, so that it comes out at
// the size it had there. Files are written whole or not at all: on failure an older file
// of the name stays as it was. GUI thread only.
#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <vector>

class QImage;
class QPainter;
class QWidget;

namespace Tervane3 {

// Where a drawing function draws: the picture's rectangle in the painter's units (PNG pixels,
// SVG view-box units, PDF device pixels) and how many of those units make a millimetre.
struct PictureArea
{
    QRectF rect;
    double unitsPerMm = 0.0;
};

using PictureDraw = std::function<void(QPainter* painter, const PictureArea& area)>;

// A drawing at a physical size.
struct PictureSpec
{
    QSizeF sizeMm;
    // PNG: pixels per inch, stated in the file; also the SVG's view-box units per inch and
    // the PDF's device resolution unless set apart below. Fonts and pens are drawn at the
    // resolution, and so are the pictures inside a drawing (the points of a plot).
    double dotsPerInch = 150.0;
    double svgDotsPerInch = 0.0;
    int pdfDotsPerInch = 0;
    // The PNG's pixels where they are not sizeMm at dotsPerInch, rounded.
    QSize pixels;
    // The SVG's title; "Plot Document" when empty.
    QString title;
};

// "png", "svg" or "pdf" by the file name's suffix in any letter case; empty for any other.
QString pictureFormat(const QString& path);

// Dots per metre of a resolution in dots per inch (150 dpi: 5906).
int dotsPerMeter(double dotsPerInch);

// For tests that read what a picture shows: while set, every picture drawn for a file (each
// PDF page) is drawn once more, right after, into the watcher's own device through `draw`,
// with the area and the resolution the file was drawn at. An empty function ends it.
using PictureWatcher = std::function<void(const PictureArea& area, double dotsPerInch, const PictureDraw& draw)>;
void setPictureWatcher(PictureWatcher watcher);

// The picture as its PNG file shows it, drawn into memory (a preview of an export); watched
// as a file is. A null image when it cannot be made.
QImage pictureImage(const PictureSpec& sheet, const PictureDraw& draw);

// Draws the picture into the file in the format of its suffix. False for another suffix or
// when the file could not be written; then `error` (when given) says why, with the system's
// reason where the file itself failed ("No space left on device").
bool writePicture(const QString& path, const PictureSpec& sheet, const PictureDraw& draw,
                  QString* error = nullptr);

// A PDF with one page per entry of pagesMm, each of its own size, whatever the suffix, drawn
// at dotsPerInch; `draw` is called once per page with its number (from 0). False when it
// could not be written, with the reason in `error` as for writePicture().
bool writePdfPages(const QString& path, const std::vector<QSizeF>& pagesMm, int dotsPerInch,
                   const std::function<void(QPainter* painter, const PictureArea& area, size_t page)>& draw,
                   QString* error = nullptr);

// The resolution a picture drawn pixel for pixel from `widget` states: the logical
// resolution of the screen the widget is shown on.
double screenDotsPerInch(const QWidget& widget);

// Writes an encoded picture drawn pixel for pixel (PNG or JPEG bytes from any encoder) with
// dotsPerInch stated in it (a PNG's pHYs chunk, a JPEG's JFIF density); other formats are
// written as they are. The reason of a failure in `error` as for writePicture().
bool writePixelPicture(const QString& path, const QByteArray& encoded, double dotsPerInch,
                       QString* error = nullptr);
// The image as a PNG drawn pixel for pixel, stating dotsPerInch.
bool writePixelPicture(const QString& path, const QImage& image, double dotsPerInch, QString* error = nullptr);

} // namespace Tervane3
