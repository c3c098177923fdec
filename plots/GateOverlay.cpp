// The outline of a polygon gate on the scatter plot.
#include "plots/GateOverlay.h"

#include <QPainterPath>

namespace Tervane3 {

GateOverlay::GateOverlay(const QPolygonF& corners)
    : polygon(corners)
{
    QPainterPath path;
    path.addPolygon(corners);
    path.closeSubpath();
    setShape(path);
}

QRectF GateOverlay::boundingRect() const
{
    return hasAutoScaleBounds() ? autoScaleBounds() : QwtPlotShapeItem::boundingRect();
}

} // namespace Tervane3
