// The note on a plot that says why switched-on isoelastic lines are missing (no look-up
// table, with the path searched). It is wrapped to the canvas' width, a long word such as a
// path broken where it has to be, and when the canvas is too low for all of it the last line
// that fits ends in "…": the note is never cut off at the canvas' edge.
#pragma once

#include <qwt_plot_textlabel.h>

#include <QRectF>
#include <QStringList>

class QPaintDevice;

namespace Tervane3 {

class IsoelasticNote : public QwtPlotTextLabel
{
public:
    struct Layout
    {
        QStringList lines; // as drawn, top to bottom
        QRectF rect;       // the part of the canvas they take
    };

    // The layout in a canvas of this rectangle (inside the margin), with the metrics of the
    // device (the screen when null).
    Layout layout(const QRectF& canvasRect, QPaintDevice* device = nullptr) const;

    // The rectangle the wrapped text takes inside rect (the canvas less the margin).
    QRectF textRect(const QRectF& rect, const QSizeF& textSize) const override;

protected:
    void draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
              const QRectF& canvasRect) const override;

private:
    Layout layoutIn(const QRectF& area, QPaintDevice* device) const;
};

} // namespace Tervane3
