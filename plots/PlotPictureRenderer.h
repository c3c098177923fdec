// Draws a plot into a picture file with every text whole or marked as shortened. Qwt lays a
// plot out for the screen and scales it to the picture, where fonts of a chosen point size
// may need more room than the screen gave them: a long axis title ran past both ends of its
// axis and was cut there, a plot title past the picture, and tick labels ran together or
// past the picture's edge. Here a title that does not fit is elided with "…" (never inside
// a number), and a tick label that would touch its neighbour or leave the picture is left
// out while its tick stays. Every picture export of a plot draws through this. GUI thread.
#pragma once

#include <qwt_plot_renderer.h>

class QwtText;

namespace Tervane3 {

// Whether Qwt draws the text as plain text: decided by the format the text was set with, as
// Qwt decides (a name set as plain text may hold "<b>"), not by what the text looks like.
// Only such a text may be elided; markup cannot be cut.
bool drawnAsPlainText(const QwtText& text);

class PlotPictureRenderer : public QwtPlotRenderer
{
public:
    using QwtPlotRenderer::QwtPlotRenderer;

    void renderTitle(const QwtPlot* plot, QPainter* painter, const QRectF& titleRect) const override;
    void renderScale(const QwtPlot* plot, QPainter* painter, int axisId, int startDist, int endDist, int baseDist,
                     const QRectF& scaleRect) const override;
};

} // namespace Tervane3
