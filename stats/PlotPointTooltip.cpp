// Nearest-point tooltips of the statistics plots.
#include "stats/PlotPointTooltip.h"

#include "app/WindowHelpers.h"

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>

#include <QMouseEvent>
#include <QToolTip>
#include <QWidget>

namespace Tervane3 {

// Parenting to the plot ties this filter's lifetime to the plot. Mouse tracking on the canvas
// delivers move events even when no button is held.
PlotPointTooltip::PlotPointTooltip(QwtPlot* owner, std::vector<PlotPoint> points)
    : QObject(owner)
    , plot(owner)
    , plotPoints(std::move(points))
{
    plot->canvas()->installEventFilter(this);
    plot->canvas()->setMouseTracking(true);
}

int PlotPointTooltip::nearestPoint(const QPointF& canvasPosition) const
{
    const QwtScaleMap xMap = plot->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap yMap = plot->canvasMap(QwtPlot::yLeft);
    // For example, a point 9 pixels right and 7 down gives 81 + 49 = 130 and shows its tooltip; 10
    // and 8 give 164 and do not.
    double best = 144.0; // squared 12-pixel radius; the distance must be below it
    int found = -1;
    for (size_t i = 0; i < plotPoints.size(); ++i) {
        // Both axis maps turn data values into canvas pixels, so the radius is measured on screen
        // whatever the scale.
        const double dx = xMap.transform(plotPoints[i].x) - canvasPosition.x();
        const double dy = yMap.transform(plotPoints[i].y) - canvasPosition.y();
        const double d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            found = static_cast<int>(i);
        }
    }
    return found;
}

QString PlotPointTooltip::tooltipText(const PlotPoint& point)
{
    // The y value is printed with at most 5 significant digits under the point's label.
    return QStringLiteral("%1\n(%2)").arg(point.label, QString::number(point.y, 'g', 5));
}

bool PlotPointTooltip::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int index = plotPoints.empty() ? -1 : nearestPoint(mouse->localPos());
        if (index >= 0)
            QToolTip::showText(mouse->globalPos(), plainToolTip(tooltipText(plotPoints[static_cast<size_t>(index)])),
                               plot->canvas());
        else
            QToolTip::hideText();
    }
    // The base result is returned, so move events still reach the canvas after the tooltip is
    // handled.
    return QObject::eventFilter(watched, event);
}

} // namespace Tervane3
