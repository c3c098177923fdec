// The six exports of the statistical evaluation window: what the tabs show, as plots
// (PNG, SVG, PDF), tables (TSV, CSV) and ROC curve points. Every failure is reported as
// "Export Error" with its reason and written to the log; no success is claimed for a file
// that was not written, and every file written is named by its path on the window's status
// line (the distribution plots in their end box) and in the log.
#include "stats/StatisticalEvalWindow.h"

#include "app/ExportFailure.h"
#include "app/Prompts.h"
#include "app/WholeFile.h"
#include "app/WindowHelpers.h"
#include "plots/PictureFile.h"
#include "plots/PlotPictureRenderer.h"
#include "stats/StatisticsExport.h"

#include <qwt_plot.h>
#include <qwt_plot_renderer.h>

#include <QDir>
#include <QTableWidget>

#include <algorithm>

namespace Tervane3 {

namespace {

const QString exportTitle = QStringLiteral("Export");
const QString plotFilter = QStringLiteral("PNG Image (*.png);;SVG Vector (*.svg);;PDF Document (*.pdf)");
const QString tableFilter = QStringLiteral("Tab-separated values (*.tsv);;CSV (*.csv)");

void reportFailure(QWidget* parent, const QString& what, const QString& reason)
{
    reportExportFailure(parent, QStringLiteral("Failed to create: %1").arg(what), reason);
}

} // namespace

QString StatisticalEvalWindow::askSaveFileName(const QString& caption, const QString& filter)
{
    // The writers choose the format by the extension: a typed offered one is kept.
    return prompts().getSaveFileName(this, caption, QString(), filter,
                                     [&filter](const QString& chosen, const QString& selected) {
                                         return ensureOfferedExtension(chosen, selected, filter);
                                     });
}

void StatisticalEvalWindow::exportPlotList(const std::vector<QwtPlot*>& plots, const QString& caption,
                                           double plotHeightMm, const QString& saved)
{
    const QString fileName = askSaveFileName(caption, plotFilter);
    if (fileName.isEmpty())
        return;
    QString reason;
    if (!exportStackedPlots(plots, fileName, plotHeightMm, &reason)) {
        reportFailure(this, fileName, reason);
        return;
    }
    showFileSaved(this, saved, {fileName});
}

void StatisticalEvalWindow::exportTableWidget(const QTableWidget* table, const QString& caption, const QString& saved)
{
    const QString fileName = askSaveFileName(caption, tableFilter);
    if (fileName.isEmpty())
        return;
    QString reason;
    if (!writeWholeFile(fileName, tableExportText(table, tableSeparator(fileName)), &reason)) {
        reportFailure(this, fileName, reason);
        return;
    }
    showFileSaved(this, saved, {fileName});
}

void StatisticalEvalWindow::exportPlots()
{
    if (analysisPlots.empty()) {
        prompts().information(this, exportTitle, QStringLiteral("No plots to export. Run analysis first."));
        return;
    }
    exportPlotList(analysisPlots, QStringLiteral("Export Plots"), 80.0, QStringLiteral("Group plots exported to: %1"));
}

void StatisticalEvalWindow::exportTable()
{
    if (resultTable->rowCount() == 0) {
        prompts().information(this, exportTitle, QStringLiteral("No results to export. Run analysis first."));
        return;
    }
    exportTableWidget(resultTable, QStringLiteral("Export Table"), QStringLiteral("Group table exported to: %1"));
}

void StatisticalEvalWindow::exportROCPlots()
{
    if (rocPlots.empty()) {
        prompts().information(this, exportTitle, QStringLiteral("No ROC plots to export. Run ROC analysis first."));
        return;
    }
    exportPlotList(rocPlots, QStringLiteral("Export ROC Plots"), 120.0, QStringLiteral("ROC plots exported to: %1"));
}

void StatisticalEvalWindow::exportROCTable()
{
    if (rocTable->rowCount() == 0) {
        prompts().information(this, exportTitle,
                              QStringLiteral("No ROC results to export. Run ROC analysis first."));
        return;
    }
    exportTableWidget(rocTable, QStringLiteral("Export ROC Table"), QStringLiteral("ROC table exported to: %1"));
}

void StatisticalEvalWindow::exportROCData()
{
    if (rocPlots.empty() || rocCurves.empty()) {
        prompts().information(this, exportTitle, QStringLiteral("No ROC data to export. Run ROC analysis first."));
        return;
    }
    const QString fileName = askSaveFileName(QStringLiteral("Export ROC Curve Data"), tableFilter);
    if (fileName.isEmpty())
        return;
    // The curves of the last run, as the tab shows them.
    std::vector<RocCurveExport> curves;
    for (const RocCurveRecord& curve : rocCurves)
        curves.push_back({curve.label, &curve.roc});
    QString reason;
    if (!writeWholeFile(fileName, rocCurveText(rocCurveHeading, curves, tableSeparator(fileName)), &reason)) {
        reportFailure(this, fileName, reason);
        return;
    }
    showFileSaved(this, QStringLiteral("ROC curve data exported to: %1"), {fileName});
}

void StatisticalEvalWindow::exportDistributionPlots()
{
    if (distributionPlots.empty()) {
        prompts().information(this, exportTitle,
                              QStringLiteral("No distribution plots to export. Run distribution explorer first."));
        return;
    }
    const QString folder = prompts().getExistingDirectory(this, QStringLiteral("Export Distribution Plots"), QString());
    if (folder.isEmpty())
        return;
    QStringList fileNames;
    for (size_t i = 0; i < distributionPlots.size(); ++i)
        fileNames << QStringLiteral("%1/distribution_%2.svg").arg(folder).arg(i + 1);
    if (!prompts().confirmReplacing(this, QStringLiteral("Export Distribution Plots"), fileNames))
        return;
    PlotPictureRenderer renderer;
    renderer.setDiscardFlag(QwtPlotRenderer::DiscardBackground, true);
    QStringList failed;
    QString reason; // of the first file that failed; the others fail alike in one folder
    QStringList written;
    // Only the files asked about are written.
    const size_t count = std::min(distributionPlots.size(), static_cast<size_t>(fileNames.size()));
    for (size_t i = 0; i < count; ++i) {
        const QString& fileName = fileNames.at(static_cast<int>(i));
        // A file that cannot be written keeps its older version and is named in the failure
        // box.
        QwtPlot* plot = distributionPlots[i];
        PictureSpec sheet;
        sheet.sizeMm = QSizeF(200, 150);
        sheet.dotsPerInch = 300;
        sheet.title = plot->title().text();
        QString why;
        if (writePicture(fileName, sheet, [&](QPainter* painter, const PictureArea& area) {
                renderer.render(plot, painter, area.rect);
            }, &why)) {
            written << fileName;
        } else {
            failed << QDir::toNativeSeparators(fileName);
            if (reason.isEmpty())
                reason = why;
        }
    }
    if (!failed.isEmpty())
        reportFailure(this, failed.join(QLatin1Char('\n')), reason);
    if (written.isEmpty())
        return;
    const QString head = QStringLiteral("Exported %1 distribution plot(s) to %2").arg(written.size()).arg(QDir::toNativeSeparators(folder));
    logFileSaved(head + QStringLiteral(": %1"), written);
    prompts().information(this, exportTitle, head + QStringLiteral(":\n") + namedFiles(written));
}

} // namespace Tervane3
