// A plot saved as a picture of fixed physical size (200 x 150 mm at 150 dpi): PNG, SVG or
// PDF by the file name's suffix in any letter case (the PNG states its 150 dpi, the SVG and
// the PDF the size in millimetres), with the export look (white background, frameless
// canvas, closed axis frame) and the plot's own look put back afterwards. The file appears
// only when it is complete, so a failure never leaves a broken or empty file and keeps an
// older one. GUI thread.
#pragma once

#include <QSizeF>
#include <QString>

class QwtPlot;

namespace Tervane3 {

// False when the suffix is none of png, svg and pdf, or nothing could be written; then
// `error` (when given) says why.
bool exportPlotFile(QwtPlot* plot, const QString& path, const QSizeF& sizeMm = QSizeF(200, 150),
                    int dotsPerInch = 150, QString* error = nullptr);

} // namespace Tervane3
