// Files written by the statistical evaluation.
#include "stats/StatisticsExport.h"

#include "plots/PictureFile.h"
#include "plots/PlotPictureRenderer.h"
#include "stats/RocAnalysis.h"

#include <qwt_plot.h>
#include <qwt_plot_renderer.h>

#include <QFileInfo>
#include <QPainter>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

namespace Tervane3 {

namespace {

// Every export is this wide, whether it holds one plot or many.
constexpr double plotWidthMm = 120.0;
constexpr double gapMm = 8.0;
constexpr double pngDpi = 150.0;
// 120 mm at 150 dpi is 708.7 pixels, taken as 708.
constexpr double pngWidthPx = 708.0;
// The view box of a stacked SVG counts 3.7795 units per mm (96 dpi, so that fonts keep their size).
constexpr double svgUnitsPerMm = 3.7795;
// Several plots on a PDF page are drawn in the printer's high resolution.
constexpr int pdfDpi = 1200;
// The tallest page common PDF readers open (200 inches).
constexpr double maxPageHeightMm = 5080.0;

// Three plots of 80 mm give 240 + 2 × 8 = 256 mm; count must be at least 1, and exportStackedPlots
// returns before this for an empty list.
double stackHeight(size_t count, double plotHeightMm)
{
    return static_cast<double>(count) * plotHeightMm + static_cast<double>(count - 1) * gapMm;
}

// Plot i of a stack in units of unitsPerMm, as wide as the picture.
QRectF stackedRect(size_t i, double plotHeightMm, double unitsPerMm, double width)
{
    // Plot i starts i × (height + gap) mm down, scaled to the picture's units.
    return QRectF(0, static_cast<double>(i) * (plotHeightMm + gapMm) * unitsPerMm, width, plotHeightMm * unitsPerMm);
}

bool renderPdf(const QwtPlotRenderer& renderer, const std::vector<QwtPlot*>& plots, const QString& fileName,
               double plotHeightMm, QString* error)
{
    // With 80 mm plots a page takes floor(5088 / 88) = 57; a plot taller than the page limit still
    // gets one page each.
    const size_t perPage = std::max<size_t>(1, static_cast<size_t>(std::floor((maxPageHeightMm + gapMm) / (plotHeightMm + gapMm))));
    std::vector<QSizeF> pages;
    for (size_t first = 0; first < plots.size(); first += perPage)
        pages.emplace_back(plotWidthMm, stackHeight(std::min(perPage, plots.size() - first), plotHeightMm));
    return writePdfPages(fileName, pages, pdfDpi, [&](QPainter* painter, const PictureArea& area, size_t page) {
        const size_t first = page * perPage;
        const size_t count = std::min(perPage, plots.size() - first);
        // The scale comes from the area actually given, so the stack fills the page at whatever
        // resolution writePdfPages uses.
        const double unit = area.rect.height() / stackHeight(count, plotHeightMm); // device pixels per mm
        for (size_t i = 0; i < count; ++i)
            renderer.render(plots[first + i], painter, stackedRect(i, plotHeightMm, unit, area.rect.width()));
    }, error);
}

} // namespace

bool exportStackedPlots(const std::vector<QwtPlot*>& plots, const QString& fileName, double plotHeightMm,
                        QString* error)
{
    // An empty list or file name fails at once with the reason in error.
    if (plots.empty() || fileName.isEmpty()) {
        if (error)
            *error = plots.empty() ? QStringLiteral("there is no plot") : QStringLiteral("no file name was given");
        return false;
    }
    PlotPictureRenderer renderer;
    // The canvas background is drawn, not left out.
    renderer.setDiscardFlag(QwtPlotRenderer::DiscardCanvasBackground, false);
    PictureSpec sheet;
    sheet.sizeMm = QSizeF(plotWidthMm, stackHeight(plots.size(), plotHeightMm));
    sheet.dotsPerInch = pngDpi;
    // A single plot fills the whole area and gives the picture its title.
    if (plots.size() == 1) {
        // One plot is the document: 120 mm wide, PNG and SVG at 150 dpi.
        sheet.title = plots.front()->title().text();
        return writePicture(fileName, sheet, [&](QPainter* painter, const PictureArea& area) {
            renderer.render(plots.front(), painter, area.rect);
        }, error);
    }
    // Any format other than png or svg goes on to the paged PDF output.
    const QString format = pictureFormat(fileName);
    if (format == QLatin1String("png") || format == QLatin1String("svg")) {
        // Two 80 mm plots make 168 mm, and floor(168 × 150 / 25.4) = 992 pixels high.
        sheet.pixels = QSize(static_cast<int>(pngWidthPx),
                            static_cast<int>(std::floor(sheet.sizeMm.height() * pngDpi / 25.4)));
        // 3.7795 × 25.4 is about 96 dots per inch.
        sheet.svgDotsPerInch = svgUnitsPerMm * 25.4;
        return writePicture(fileName, sheet, [&](QPainter* painter, const PictureArea& area) {
            for (size_t i = 0; i < plots.size(); ++i)
                renderer.render(plots[i], painter, stackedRect(i, plotHeightMm, area.unitsPerMm, area.rect.width()));
        }, error);
    }
    return renderPdf(renderer, plots, fileName, plotHeightMm, error);
}

QChar tableSeparator(const QString& fileName)
{
    // Only a .csv suffix, in any case, gives commas; every other name gives tabs.
    return QFileInfo(fileName).suffix().toLower() == QLatin1String("csv") ? QLatin1Char(',') : QLatin1Char('\t');
}

QString exportCell(const QString& text, QChar separator)
{
    // A CSV cell holding a comma, quote or line break is quoted, with inner quotes doubled: a"b
    // becomes "a""b".
    if (separator == QLatin1Char(',')) {
        if (!text.contains(separator) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
            && !text.contains(QLatin1Char('\r')))
            return text;
        QString quoted = text;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    // Tab-separated cells cannot be quoted, so tabs and line breaks become spaces to keep one row
    // per line.
    QString plain = text;
    for (const QChar c : {QChar(QLatin1Char('\t')), QChar(QLatin1Char('\n')), QChar(QLatin1Char('\r'))})
        plain.replace(c, QLatin1Char(' '));
    return plain;
}

QByteArray tableExportText(const QTableWidget* table, QChar separator)
{
    QString text;
    QStringList cells;
    // The header row comes first; a column without a header item gets an empty cell.
    for (int c = 0; c < table->columnCount(); ++c) {
        const QTableWidgetItem* item = table->horizontalHeaderItem(c);
        cells << exportCell(item ? item->text() : QString(), separator);
    }
    text += cells.join(separator) + QLatin1Char('\n');
    for (int r = 0; r < table->rowCount(); ++r) {
        cells.clear();
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            cells << exportCell(item ? item->text() : QString(), separator);
        }
        text += cells.join(separator) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

QByteArray rocCurveText(const QString& heading, const std::vector<RocCurveExport>& curves, QChar separator)
{
    // Comment lines start with "# " and have line breaks replaced, so a long label stays on one
    // line.
    const auto commentLine = [](QString line) -> QString {
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        line.replace(QLatin1Char('\r'), QLatin1Char(' '));
        return QStringLiteral("# ") + line + QLatin1Char('\n');
    };
    QString text;
    if (!heading.isEmpty())
        text += commentLine(heading) + QLatin1Char('\n');
    for (const RocCurveExport& curve : curves) {
        // A missing or invalid curve is skipped without leaving a trace in the file.
        if (!curve.roc || !curve.roc->valid)
            continue;
        const RocResult& roc = *curve.roc;
        // The rule, so that the file read alone gives each point's rates back from the data.
        text += commentLine(QStringLiteral("%1 (positive: value %2 Threshold)").arg(curve.label, rocRuleSign(roc)));
        text += QStringLiteral("FPR") + separator + QStringLiteral("TPR") + separator + QStringLiteral("Threshold\n");
        for (size_t i = 0; i < roc.fpr.size(); ++i)
            text += QString::number(roc.fpr[i], 'g', 6) + separator + QString::number(roc.tpr[i], 'g', 6) + separator
                    + rocThresholdText(roc, i < roc.thresholds.size() ? roc.thresholds[i] : 0.0, 6) + QLatin1Char('\n');
        // A blank line separates each curve from the next.
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

} // namespace Tervane3
