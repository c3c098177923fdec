// The title of a combine plot on screen: a dataset's name wider than its plot is shown
// elided with "…" (never inside a number), and the whole name is the title label's tooltip.
// Qwt centres a title and cuts it at both ends of its label. Only what is drawn changes:
// the plot keeps its whole title, which the exports fit to their own size. GUI thread.
#pragma once

class QwtPlot;

namespace Tervane3 {

// Draws the plot's title elided whenever it does not fit; a title set as rich text is left
// to Qwt (its markup cannot be cut).
void elideTitleOnScreen(QwtPlot* plot);

} // namespace Tervane3
