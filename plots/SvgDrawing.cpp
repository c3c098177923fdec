// SVG drawings of a physical size (see SvgDrawing.h). The generator writes its drawing into
// memory without a pixel size; the width and height in millimetres are then put into the
// root element, beside the view box the generator wrote.
#include "plots/SvgDrawing.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QPainter>
#include <QRectF>
#include <QSvgGenerator>

namespace Tervane3 {

bool writeSvgDrawing(QIODevice* device, const QSizeF& sizeMm, int dotsPerInch, const QString& title,
                     const std::function<void(QPainter*, double)>& draw)
{
    if (!device || sizeMm.isEmpty() || dotsPerInch <= 0)
        return false;
    const double unitsPerMm = dotsPerInch / 25.4;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setResolution(dotsPerInch);
    generator.setViewBox(QRectF(0.0, 0.0, sizeMm.width() * unitsPerMm, sizeMm.height() * unitsPerMm));
    generator.setTitle(title);
    QPainter painter;
    if (!painter.begin(&generator))
        return false;
    draw(&painter, unitsPerMm);
    painter.end();

    QByteArray svg = buffer.data();
    const QByteArray root("<svg");
    const int at = svg.indexOf(root);
    if (at < 0)
        return false;
    const QString size = QStringLiteral(" width=\"%1mm\" height=\"%2mm\"")
                             .arg(QString::number(sizeMm.width(), 'g', 10), QString::number(sizeMm.height(), 'g', 10));
    svg.insert(at + root.size(), size.toUtf8());
    return device->write(svg) == svg.size();
}

} // namespace Tervane3
