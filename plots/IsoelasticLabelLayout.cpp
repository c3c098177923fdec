/*
 * Keeps labels in the order they were added and places all the visible ones together, each against
 * the rectangles already taken by those before it. The placements are cached under a key made of
 * both scale maps' intervals and the canvas rectangle, together with each label's visibility.
 * add() and remove() drop the key, so the next placementOf() lays everything out again. A label
 * that was never added is placed alone, with no other label in its way.
 */
#include "plots/IsoelasticLabelLayout.h"

#include <qwt_scale_map.h>

#include <algorithm>
#include <utility>

namespace Tervane3 {

void IsoelasticLabelLayout::add(const IsoelasticLabel* label)
{
    labels.push_back(label);
    // The cached placements are indexed by position in the old list, so they cannot be reused.
    key.reset();
}

void IsoelasticLabelLayout::remove(const IsoelasticLabel* label)
{
    labels.erase(std::remove(labels.begin(), labels.end(), label), labels.end());
    key.reset();
}

IsoelasticLabelLayout::Key IsoelasticLabelLayout::keyOf(const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                                                        const QRectF& canvasRect)
{
    return {xMap.s1(), xMap.s2(), xMap.p1(), xMap.p2(), yMap.s1(), yMap.s2(), yMap.p1(), yMap.p2(),
            canvasRect.x(), canvasRect.y(), canvasRect.width(), canvasRect.height()};
}

std::optional<IsoelasticLabel::Placement> IsoelasticLabelLayout::placementOf(const IsoelasticLabel* label,
                                                                            const QwtScaleMap& xMap,
                                                                            const QwtScaleMap& yMap,
                                                                            const QRectF& canvasRect)
{
    const Key now = keyOf(xMap, yMap, canvasRect);
    std::vector<bool> visible;
    visible.reserve(labels.size());
    for (const IsoelasticLabel* each : labels)
        visible.push_back(each->isVisible());
    // Visibility is checked as well as the key: showing or hiding one label frees or takes room
    // for the labels after it, even when the maps are unchanged.
    if (!key || *key != now || visible != shown) {
        placements.assign(labels.size(), std::nullopt);
        std::vector<QRectF> taken;
        for (size_t i = 0; i < labels.size(); ++i) {
            // A hidden label takes no room.
            if (!visible[i])
                continue;
            // Order matters: a label sees only the rectangles of the labels before it, so the
            // first visible label always gets its first choice.
            placements[i] = labels[i]->placementAmong(xMap, yMap, canvasRect, taken);
            if (placements[i])
                taken.push_back(placements[i]->rect);
        }
        key = now;
        shown = std::move(visible);
    }
    const auto found = std::find(labels.begin(), labels.end(), label);
    if (found == labels.end())
        return label->placementAmong(xMap, yMap, canvasRect, {});
    return placements[static_cast<size_t>(found - labels.begin())];
}

} // namespace Tervane3
