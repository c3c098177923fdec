// The kPa label of one isoelastic line. The lines never take part in autoscaling, so their
// ends are often outside the shown range, and a line may run close along an edge of the
// canvas. The label belongs to the part of the line that is drawn: it sits where that part
// ends (where the line leaves the canvas, or at its last point inside), left of and below
// that point; where there is no room for it there, it goes above or to the right of the
// point, or moves back along the line until it fits. Labels of one set of lines share a
// layout (IsoelasticLabelLayout) in which none is put over another. Only a canvas too small
// to hold it anywhere along the line pushes the label into the canvas beside the line's end
// (or over another label, where that is the only room). A line that does not cross the shown
// range gets no label.
#pragma once

#include <qwt_plot_marker.h>

#include <QPointF>
#include <QRectF>
#include <QVector>

#include <memory>
#include <optional>
#include <vector>

namespace Tervane3 {

class IsoelasticLabelLayout;

class IsoelasticLabel : public QwtPlotMarker
{
public:
    // Where the label goes for one set of maps: the point of the line it names and the
    // rectangle its text takes, both in the painter's canvas coordinates.
    struct Placement
    {
        QPointF anchor;
        QRectF rect;
    };

    // The line's points in data coordinates, in drawing order; value() is the last one.
    explicit IsoelasticLabel(const QVector<QPointF>& linePoints);
    ~IsoelasticLabel() override;

    // Joins the layout of the labels of the other lines (added in the order of the lines).
    void setLayout(const std::shared_ptr<IsoelasticLabelLayout>& shared);

    // The placement for these maps, in the layout when the label has one; none when no part
    // of the line is inside the canvas.
    std::optional<Placement> placement(const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                                       const QRectF& canvasRect) const;
    // The placement clear of the rectangles `taken` where the line offers one.
    std::optional<Placement> placementAmong(const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                                            const QRectF& canvasRect, const std::vector<QRectF>& taken) const;
    // The anchor of placement(), if any.
    std::optional<QPointF> anchor(const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& canvasRect) const;

    void draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
              const QRectF& canvasRect) const override;

private:
    QVector<QPointF> points;
    std::shared_ptr<IsoelasticLabelLayout> layout;
};

} // namespace Tervane3
