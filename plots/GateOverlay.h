// A polygon gate shown on the scatter plot: the closed outline of its corners. It takes part
// in autoscaling through the bounds the plot hands it (positive corners only on a
// logarithmic axis), so that a gate drawn on linear axes with a corner at or below zero does
// not widen a logarithmic axis to 1e-100.
#pragma once

#include "plots/AutoScaleBounds.h"

#include <qwt_plot_shapeitem.h>

#include <QPolygonF>

namespace Tervane3 {

class GateOverlay : public QwtPlotShapeItem, public AutoScaleBounds
{
public:
    explicit GateOverlay(const QPolygonF& corners);

    const QPolygonF& corners() const { return polygon; }
    // The autoscaling bounds when set, else those of the outline.
    QRectF boundingRect() const override;

private:
    QPolygonF polygon;
};

} // namespace Tervane3
