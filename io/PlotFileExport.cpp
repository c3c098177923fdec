// Plot pictures (see PlotFileExport.h), drawn through the one picture writer that states
// their size; the format follows the suffix in any letter case (Qwt 6.1's renderDocument
// looked it up case-sensitively: ".PNG" wrote nothing and said nothing).
#include "io/PlotFileExport.h"

#include "plots/PictureFile.h"
#include "plots/PlotExportStyle.h"
#include "plots/PlotPictureRenderer.h"

#include <qwt_plot_renderer.h>

namespace Tervane3 {

bool exportPlotFile(QwtPlot* plot, const QString& path, const QSizeF& sizeMm, int dotsPerInch, QString* error)
{
    if (!plot || pictureFormat(path).isEmpty()) {
        if (error)
            *error = plot ? QStringLiteral("the name ends in none of .png, .svg and .pdf") : QStringLiteral("there is no plot");
        return false;
    }
    const PlotStyleSnapshot snapshot = applyExportStyle(plot);
    PlotPictureRenderer renderer;
    configurePlotRenderer(&renderer);
    PictureSpec sheet;
    sheet.sizeMm = sizeMm;
    sheet.dotsPerInch = dotsPerInch;
    sheet.title = plot->title().text();
    const bool written = writePicture(path, sheet, [&](QPainter* painter, const PictureArea& area) {
        renderer.render(plot, painter, area.rect);
    }, error);
    restorePlotStyle(plot, snapshot);
    return written;
}

} // namespace Tervane3
