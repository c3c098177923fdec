// Plot pictures (see PlotFileExport.h). Qwt 6.1 looks the format up case-sensitively from
// the suffix (".PNG" wrote nothing and said nothing), so the lower-cased suffix is passed
// as the format.
#include "io/PlotFileExport.h"

#include "io/TemporaryOutput.h"
#include "plots/PlotExportStyle.h"
#include "plots/SvgDrawing.h"

#include <qwt_plot_renderer.h>

#include <QFile>
#include <QFileInfo>
#include <QRectF>

namespace Tervane3 {

bool exportPlotFile(QwtPlot* plot, const QString& path, const QSizeF& sizeMm, int dotsPerInch)
{
    const QString format = QFileInfo(path).suffix().toLower();
    if (!plot || (format != QLatin1String("png") && format != QLatin1String("svg") && format != QLatin1String("pdf")))
        return false;
    TemporaryOutput output(path);
    if (!output.ok())
        return false;
    const PlotStyleSnapshot snapshot = applyExportStyle(plot);
    QwtPlotRenderer renderer;
    configurePlotRenderer(&renderer);
    if (format == QLatin1String("svg")) {
        // Drawn as renderDocument draws it, with the width and height in millimetres that
        // renderDocument leaves out.
        QString title = plot->title().text();
        if (title.isEmpty())
            title = QStringLiteral("Plot Document");
        QFile file(output.path());
        if (file.open(QIODevice::WriteOnly)) {
            writeSvgDrawing(&file, sizeMm, dotsPerInch, title, [&](QPainter* painter, double unitsPerMm) {
                renderer.render(plot, painter,
                                QRectF(0.0, 0.0, sizeMm.width() * unitsPerMm, sizeMm.height() * unitsPerMm));
            });
            file.close();
        }
    } else {
        renderer.renderDocument(plot, output.path(), format, sizeMm, dotsPerInch);
    }
    restorePlotStyle(plot, snapshot);
    if (QFileInfo(output.path()).size() <= 0)
        return false;
    return output.commit(true);
}

} // namespace Tervane3
