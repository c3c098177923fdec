// Placement of an isoelastic line's label: a walk back along the line's drawn part, clipped to
// the canvas, trying the four sides of each point; the first rectangle wholly inside the
// canvas and clear of the labels placed before wins. A line of 151 points costs at most a
// few thousand rectangle tests, once per layout of the set.
#include "plots/IsoelasticLabel.h"

#include "plots/IsoelasticLabelLayout.h"

#include <qwt_scale_map.h>
#include <qwt_text.h>

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace Tervane3 {

namespace {

bool finitePoint(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// The part of the segment from a to b inside rect (Liang-Barsky), in the segment's direction.
std::optional<std::pair<QPointF, QPointF>> insidePart(const QPointF& a, const QPointF& b, const QRectF& rect)
{
    const QPointF d = b - a;
    const std::array<double, 4> p = {-d.x(), d.x(), -d.y(), d.y()};
    const std::array<double, 4> q = {a.x() - rect.left(), rect.right() - a.x(), a.y() - rect.top(),
                                      rect.bottom() - a.y()};
    double enter = 0.0;
    double leave = 1.0;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return std::nullopt; // parallel to this edge and outside it
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            enter = std::max(enter, t);
        else
            leave = std::min(leave, t);
        if (enter > leave)
            return std::nullopt;
    }
    return std::make_pair(a + enter * d, a + leave * d);
}

} // namespace

IsoelasticLabel::IsoelasticLabel(const QVector<QPointF>& linePoints)
    : points(linePoints)
{
    if (!points.isEmpty())
        setValue(points.last());
}

IsoelasticLabel::~IsoelasticLabel()
{
    if (layout)
        layout->remove(this);
}

void IsoelasticLabel::setLayout(const std::shared_ptr<IsoelasticLabelLayout>& shared)
{
    if (layout)
        layout->remove(this);
    layout = shared;
    if (layout)
        layout->add(this);
}

std::optional<IsoelasticLabel::Placement> IsoelasticLabel::placement(const QwtScaleMap& xMap,
                                                                     const QwtScaleMap& yMap,
                                                                     const QRectF& canvasRect) const
{
    if (layout)
        return layout->placementOf(this, xMap, yMap, canvasRect);
    return placementAmong(xMap, yMap, canvasRect, {});
}

std::optional<IsoelasticLabel::Placement> IsoelasticLabel::placementAmong(const QwtScaleMap& xMap,
                                                                          const QwtScaleMap& yMap,
                                                                          const QRectF& canvasRect,
                                                                          const std::vector<QRectF>& taken) const
{
    const QSizeF size = label().textSize();
    // As QwtPlotMarker::drawLabel keeps the text off the point: half the pen and the spacing.
    const double halfPen = linePen().widthF() / 2.0;
    const double offset = (halfPen > 0.0 ? halfPen : 0.5) + spacing();
    const bool preferLeft = !(labelAlignment() & Qt::AlignRight);
    const bool preferBelow = !(labelAlignment() & Qt::AlignTop);
    const auto rectAt = [&](const QPointF& at, bool left, bool below) {
        return QRectF(QPointF(left ? at.x() - offset - size.width() : at.x() + offset,
                              below ? at.y() + offset : at.y() - offset - size.height()),
                      size);
    };
    // The marker's own side first, then above or below, then the other side.
    const std::array<std::pair<bool, bool>, 4> sides = {{{preferLeft, preferBelow},
                                                         {preferLeft, !preferBelow},
                                                         {!preferLeft, preferBelow},
                                                         {!preferLeft, !preferBelow}}};
    const auto toCanvas = [&](const QPointF& p) { return QPointF(xMap.transform(p.x()), yMap.transform(p.y())); };

    // The points of the drawn part, from its end back to its start.
    std::vector<QPointF> along;
    if (points.size() == 1) {
        const QPointF at = toCanvas(points.front());
        if (finitePoint(at) && canvasRect.contains(at))
            along.push_back(at);
    }
    for (int i = points.size() - 2; i >= 0; --i) {
        const QPointF a = toCanvas(points[i]);
        const QPointF b = toCanvas(points[i + 1]);
        if (!finitePoint(a) || !finitePoint(b))
            continue;
        if (const std::optional<std::pair<QPointF, QPointF>> part = insidePart(a, b, canvasRect)) {
            along.push_back(part->second);
            along.push_back(part->first);
        }
    }
    if (along.empty())
        return std::nullopt;
    const auto clearOfOthers = [&taken](const QRectF& rect) {
        return std::none_of(taken.begin(), taken.end(), [&rect](const QRectF& other) { return other.intersects(rect); });
    };
    // Clear of the other labels where the line allows, else over one of them.
    for (const bool clear : {true, false}) {
        for (const QPointF& at : along) {
            for (const auto& [left, below] : sides) {
                const QRectF rect = rectAt(at, left, below);
                if (canvasRect.contains(rect) && (!clear || clearOfOthers(rect)))
                    return Placement{at, rect};
            }
        }
    }
    const QPointF drawnEnd = along.front();
    // A canvas too small for the label on any side of the line: beside the line's end, moved
    // into the canvas as far as it goes (its top left corner stays inside).
    QRectF rect = rectAt(drawnEnd, preferLeft, preferBelow);
    rect.moveRight(std::min(rect.right(), canvasRect.right()));
    rect.moveLeft(std::max(rect.left(), canvasRect.left()));
    rect.moveBottom(std::min(rect.bottom(), canvasRect.bottom()));
    rect.moveTop(std::max(rect.top(), canvasRect.top()));
    return Placement{drawnEnd, rect};
}

std::optional<QPointF> IsoelasticLabel::anchor(const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                                               const QRectF& canvasRect) const
{
    if (const std::optional<Placement> placed = placement(xMap, yMap, canvasRect))
        return placed->anchor;
    return std::nullopt;
}

void IsoelasticLabel::draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                           const QRectF& canvasRect) const
{
    const std::optional<Placement> placed = placement(xMap, yMap, canvasRect);
    if (!placed || label().isEmpty())
        return;
    painter->save();
    label().draw(painter, placed->rect);
    painter->restore();
}

} // namespace Tervane3
