// SVG drawings of a physical size. QSvgGenerator states a size only in whole pixels of its
// resolution (200 mm come out as 199.981 mm at 150 dpi), and Qwt's renderDocument gives it
// none at all (a view box only, so the size is lost); a drawing for print names its width
// and height in millimetres exactly, as a PDF page does. GUI thread only.
#pragma once

#include <QSizeF>
#include <QString>

#include <functional>

class QIODevice;
class QPainter;

namespace Tervane3 {

// Draws with `draw` into an SVG drawing of sizeMm whose view box counts dotsPerInch units per
// inch (`draw` gets the painter and the units per millimetre; the painter device reports the
// same resolution, so a QwtPlotRenderer scales fonts and pens to it), and writes the drawing
// to `device`. False when nothing could be drawn or written.
bool writeSvgDrawing(QIODevice* device, const QSizeF& sizeMm, int dotsPerInch, const QString& title,
                     const std::function<void(QPainter* painter, double unitsPerMm)>& draw);

} // namespace Tervane3
