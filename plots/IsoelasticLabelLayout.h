// The labels of one set of isoelastic lines, placed together so that none is drawn over
// another: in the order of the lines, each label takes the first place along its line that is
// inside the canvas and free of the labels placed before it (IsoelasticLabel). The places are
// kept for the maps and canvas they were found for, so that the labels drawn one by one in a
// paint share one layout. GUI thread.
#pragma once

#include "plots/IsoelasticLabel.h"

#include <QRectF>

#include <array>
#include <optional>
#include <vector>

class QwtScaleMap;

namespace Tervane3 {

class IsoelasticLabelLayout
{
public:
    // Labels in the order of their lines; a label leaves the layout when it is deleted.
    void add(const IsoelasticLabel* label);
    void remove(const IsoelasticLabel* label);

    std::optional<IsoelasticLabel::Placement> placementOf(const IsoelasticLabel* label, const QwtScaleMap& xMap,
                                                          const QwtScaleMap& yMap, const QRectF& canvasRect);

private:
    // What the places were found for: both maps' scale and paint intervals, and the canvas.
    using Key = std::array<double, 12>;
    static Key keyOf(const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& canvasRect);

    std::vector<const IsoelasticLabel*> labels;
    std::vector<std::optional<IsoelasticLabel::Placement>> placements; // by label, for key
    std::optional<Key> key;
    std::vector<bool> shown; // which labels were visible then
};

} // namespace Tervane3
