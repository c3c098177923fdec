// The plot items of isoelastic lines, shared by the main scatter plot and the combine
// plots: light grey lines that never widen an autoscaled axis, each optionally labelled
// with its modulus where its drawn part ends, whole inside the canvas and over no other
// label (IsoelasticLabel).
#pragma once

#include <QString>

#include <vector>

class QwtPlot;
class QwtPlotCurve;
class QwtPlotMarker;
class QwtPlotTextLabel;

namespace Tervane3 {

struct IsoelasticLine;

struct IsoelasticItems
{
    std::vector<QwtPlotCurve*> curves;
    std::vector<QwtPlotMarker*> markers;
    QwtPlotTextLabel* note = nullptr; // why there are no lines, when a reason was given
};

// "1.5 kPa" (one decimal from 1 up), "0.75 kPa" (two decimals below 1).
QString isoelasticLabel(double modulus);

// Attaches one curve per line of at least two points (as (deformation, area) when
// swapAxes) and, with showLabels, one label marker per drawn line; the plot owns them.
// When no line is drawn and noLinesReason is not empty (no look-up table), that reason is
// written in the canvas's top left corner instead (an IsoelasticNote, wrapped to the canvas):
// switched-on lines never vanish without a word.
IsoelasticItems attachIsoelasticLines(QwtPlot* plot, const std::vector<IsoelasticLine>& lines, bool swapAxes,
                                      bool showLabels, const QString& noLinesReason = QString());
// Takes the items off their plot and deletes them; items is empty afterwards.
void removeIsoelasticItems(IsoelasticItems& items);

} // namespace Tervane3
