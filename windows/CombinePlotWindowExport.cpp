// The combine plot window's export: the "Export Settings" dock, the export look applied to
// each plot, the preview (each plot replaced by an image of its export rendering) and the
// export of the plots as one grid image or one file per plot, in PNG, SVG or PDF at the
// chosen physical size.
//
// Files are written through the picture writer, which states their size: a failed export
// leaves an older file of the same name untouched and shows "Export Error" with the path.
#include "windows/CombinePlotWindow.h"
#include "app/ExportFailure.h"

#include "app/ElidingComboBox.h"
#include "app/Prompts.h"
#include "app/WindowHelpers.h"
#include "plots/PictureFile.h"
#include "plots/PlainPointCurve.h"
#include "plots/PlotExportStyle.h"
#include "plots/PlotPictureRenderer.h"
#include "plots/RoundSpectroCurve.h"
#include "windows/AspectRatioLabel.h"
#include "windows/FractionalPenScaleDraw.h"

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_renderer.h>
#include <qwt_plot_spectrocurve.h>
#include <qwt_plot_textlabel.h>
#include <qwt_symbol.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>

#include <cmath>

namespace Tervane3 {

namespace {

// Millimetres to pixels go as mm / 25.4 * dpi; for example, a 100 mm wide plot at 150 dpi comes to
// 590.55, which is cut to 590 pixels.
constexpr double kMmPerInch = 25.4;
// The resolution of both the PNG file and the on-screen preview, so the preview shows exactly the
// pixels a PNG export of one plot would have.
constexpr double kPngDpi = 150.0;
// The resolution QwtPlotRenderer assumes for vector output: fonts and sizes come out true.
constexpr int kSvgDpi = 90;
// Passed to the picture writer as the PDF resolution; the page size itself comes from sizeMm.
constexpr int kPdfDpi = 1200;
// Space left between neighbouring cells of a grid export; for example, 3 columns of 100 mm plots
// make a sheet 3 * 100 + 2 * 10 = 320 mm wide.
constexpr double kGapMm = 10.0;

// The range is set before the value because a QSpinBox starts with the range 0 to 99; the other
// way round, a width of 150 would be clamped to 99. The object name lets the spin box be found by
// name.
QSpinBox* makeSizeSpin(QWidget* parent, int lo, int hi, int value, const QString& suffix, const char* name)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(lo, hi);
    spin->setValue(value);
    spin->setSuffix(suffix);
    return spin;
}

// The object name lets the check box be found by name, as with makeSizeSpin.
QCheckBox* makeExportCheck(QWidget* parent, const QString& text, bool on, const char* name)
{
    auto* check = new QCheckBox(text, parent);
    check->setObjectName(QString::fromLatin1(name));
    check->setChecked(on);
    return check;
}

} // namespace

// Builds the dock's controls from the current exportSettings, in two rows: each column holds a
// caption or check box above its control. The dock starts hidden. The signals are connected only
// at the end, so filling in the initial values never calls onExportSettingsChanged.
void CombinePlotWindow::setupExportDock()
{
    exportDock = new QDockWidget(QStringLiteral("Export Settings"), this);
    exportDock->setObjectName(QStringLiteral("exportDock"));
    exportDock->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    exportDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    auto* content = new QWidget(exportDock);
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);

    const CombineExportSettings& s = exportSettings;
    tickLabelSpin = makeSizeSpin(content, 4, 24, s.tickLabelSize, QStringLiteral(" pt"), "tickLabelSpin");
    axisLabelSpin = makeSizeSpin(content, 4, 24, s.axisLabelSize, QStringLiteral(" pt"), "axisLabelSpin");
    showTitleCheck = makeExportCheck(content, QStringLiteral("Show titles"), s.showTitle, "showTitleCheck");
    titleSizeSpin = makeSizeSpin(content, 4, 24, s.titleSize, QStringLiteral(" pt"), "titleSizeSpin");
    titleBoldCheck = makeExportCheck(content, QStringLiteral("Bold titles"), s.titleBold, "titleBoldCheck");
    titleColorCheck = makeExportCheck(content, QStringLiteral("Color titles"), s.titleUseColor, "titleColorCheck");
    // The settings hold millimetres as doubles, but the spin boxes hold whole millimetres: 85.6 mm
    // shows as 85. A value outside 50 to 600 is clamped, and the next onExportSettingsChanged
    // writes the shown value back.
    widthSpin = makeSizeSpin(content, 50, 600, static_cast<int>(s.plotWidthMm), QStringLiteral(" mm"), "widthSpin");
    heightSpin = makeSizeSpin(content, 50, 600, static_cast<int>(s.plotHeightMm), QStringLiteral(" mm"), "heightSpin");
    pointSizeSpin = makeSizeSpin(content, 1, 20, s.pointSize, QStringLiteral(" px"), "pointSizeSpin");
    axisWidthSpin = new QDoubleSpinBox(content);
    axisWidthSpin->setObjectName(QStringLiteral("axisWidthSpin"));
    axisWidthSpin->setRange(0.5, 5.0);
    axisWidthSpin->setSingleStep(0.5);
    axisWidthSpin->setDecimals(1);
    axisWidthSpin->setSuffix(QStringLiteral(" px"));
    axisWidthSpin->setValue(s.axisLineWidth);
    gridCheck = makeExportCheck(content, QStringLiteral("Grid"), s.showGrid, "gridCheck");
    rightTopCheck = makeExportCheck(content, QStringLiteral("Right/Top axes"), s.showRightTopAxes, "rightTopCheck");
    uniformColorLabel = new QLabel(QStringLiteral("Uniform color"), content);
    uniformColorCombo = new ElidingComboBox(content);
    uniformColorCombo->setObjectName(QStringLiteral("uniformColorCombo"));
    // Each item carries its QColor as item data; onExportSettingsChanged reads the colour from it,
    // and showExportSettings looks the colour up by it.
    for (const UniformColorChoice& choice : uniformColorChoices())
        uniformColorCombo->addItem(choice.text, choice.color);

    const auto label = [content](const char* text) { return new QLabel(QString::fromUtf8(text), content); };
    grid->addWidget(label("Tick labels"), 0, 0);
    grid->addWidget(tickLabelSpin, 1, 0);
    grid->addWidget(label("Axis labels"), 0, 1);
    grid->addWidget(axisLabelSpin, 1, 1);
    grid->addWidget(showTitleCheck, 0, 2);
    grid->addWidget(titleSizeSpin, 1, 2);
    grid->addWidget(titleBoldCheck, 0, 3);
    grid->addWidget(titleColorCheck, 1, 3);
    grid->addWidget(label("Width"), 0, 4);
    grid->addWidget(widthSpin, 1, 4);
    grid->addWidget(label("Height"), 0, 5);
    grid->addWidget(heightSpin, 1, 5);
    grid->addWidget(label("Point size"), 0, 6);
    grid->addWidget(pointSizeSpin, 1, 6);
    grid->addWidget(label("Axis width"), 0, 7);
    grid->addWidget(axisWidthSpin, 1, 7);
    grid->addWidget(gridCheck, 0, 8);
    grid->addWidget(rightTopCheck, 1, 8);
    grid->addWidget(uniformColorLabel, 0, 9);
    grid->addWidget(uniformColorCombo, 1, 9);
    // At construction the uniform-colour controls are shown only in the uniform colour mode.
    uniformColorLabel->setVisible(colorMode == CombineUniformColor);
    uniformColorCombo->setVisible(colorMode == CombineUniformColor);

    exportDock->setWidget(content);
    addDockWidget(Qt::BottomDockWidgetArea, exportDock);
    // The dock stays hidden until setExportPreview(true) shows it.
    exportDock->hide();

    // Every control, whatever it changes, goes to the same slot, which copies all of them.
    for (QSpinBox* spin : {tickLabelSpin, axisLabelSpin, titleSizeSpin, widthSpin, heightSpin, pointSizeSpin})
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &CombinePlotWindow::onExportSettingsChanged);
    connect(axisWidthSpin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &CombinePlotWindow::onExportSettingsChanged);
    for (QCheckBox* check : {showTitleCheck, titleBoldCheck, titleColorCheck, gridCheck, rightTopCheck})
        connect(check, &QCheckBox::toggled, this, &CombinePlotWindow::onExportSettingsChanged);
    connect(uniformColorCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CombinePlotWindow::onExportSettingsChanged);
}

// Copies every control into exportSettings at once, not only the one that changed, so the settings
// always match the dock as a whole.
void CombinePlotWindow::onExportSettingsChanged()
{
    // Filling the controls from a restored session must not copy half-updated controls back.
    if (showingExportSettings)
        return;
    CombineExportSettings& s = exportSettings;
    s.tickLabelSize = tickLabelSpin->value();
    s.axisLabelSize = axisLabelSpin->value();
    s.showTitle = showTitleCheck->isChecked();
    s.titleSize = titleSizeSpin->value();
    s.titleBold = titleBoldCheck->isChecked();
    s.titleUseColor = titleColorCheck->isChecked();
    s.plotWidthMm = widthSpin->value();
    s.plotHeightMm = heightSpin->value();
    s.pointSize = pointSizeSpin->value();
    s.axisLineWidth = axisWidthSpin->value();
    s.showGrid = gridCheck->isChecked();
    s.showRightTopAxes = rightTopCheck->isChecked();
    s.uniformColor = uniformColorCombo->currentData().value<QColor>();
    // Only the preview shows these settings on screen; without it, the stored values are enough
    // until the next export.
    if (previewEnabled)
        scheduleRebuild();
}

// Fills the dock from exportSettings, for example after a session restore. Each setValue and
// setChecked emits a signal; the flag makes onExportSettingsChanged return at once. Without it,
// the first change would copy the other controls' old values over exportSettings before they were
// set.
void CombinePlotWindow::showExportSettings()
{
    showingExportSettings = true;
    const CombineExportSettings& s = exportSettings;
    tickLabelSpin->setValue(s.tickLabelSize);
    axisLabelSpin->setValue(s.axisLabelSize);
    showTitleCheck->setChecked(s.showTitle);
    titleSizeSpin->setValue(s.titleSize);
    titleBoldCheck->setChecked(s.titleBold);
    titleColorCheck->setChecked(s.titleUseColor);
    // The millimetres are cut to whole numbers here, as in setupExportDock.
    widthSpin->setValue(static_cast<int>(s.plotWidthMm));
    heightSpin->setValue(static_cast<int>(s.plotHeightMm));
    pointSizeSpin->setValue(s.pointSize);
    axisWidthSpin->setValue(s.axisLineWidth);
    gridCheck->setChecked(s.showGrid);
    rightTopCheck->setChecked(s.showRightTopAxes);
    // Selects the item whose colour equals the saved one. If no item matches, the combo keeps its
    // current item, and exportSettings.uniformColor keeps the saved colour until the next change
    // to any control copies the combo's colour over it.
    for (int i = 0; i < uniformColorCombo->count(); ++i) {
        if (uniformColorCombo->itemData(i).value<QColor>() == s.uniformColor) {
            uniformColorCombo->setCurrentIndex(i);
            break;
        }
    }
    showingExportSettings = false;
}

// Gives one plot the export look in place: fonts, titles, symbol sizes, axis pen width, grid and
// the right and top axes. The callers first take a PlotStyleSnapshot with applyExportStyle and
// later hand it to restorePlotStyle.
void CombinePlotWindow::applyExportSettings(QwtPlot* plot) const
{
    const CombineExportSettings& s = exportSettings;
    QFont tickFont;
    tickFont.setPointSize(s.tickLabelSize);
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
        plot->setAxisFont(axis, tickFont);
    // Text labels drawn on the canvas use the tick-label size, keeping their other font settings.
    for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotTextLabel)) {
        auto* label = static_cast<QwtPlotTextLabel*>(item);
        QwtText text = label->text();
        QFont font = text.font();
        font.setPointSize(s.tickLabelSize);
        text.setFont(font);
        label->setText(text);
    }
    // Only the left and bottom axis titles are resized, and both are set to normal weight.
    for (int axis : {int(QwtPlot::yLeft), int(QwtPlot::xBottom)}) {
        QwtText title = plot->axisTitle(axis);
        QFont font = title.font();
        font.setPointSize(s.axisLabelSize);
        font.setWeight(QFont::Normal);
        title.setFont(font);
        plot->setAxisTitle(axis, title);
    }
    // There are three cases. If titles are shown and the title is non-empty, it is restyled, and
    // drawn in black unless title colours are on. If titles are shown but the title is empty, it
    // is left as it is. If titles are hidden, it is cleared.
    QwtText title = plot->title();
    if (s.showTitle && !title.text().isEmpty()) {
        QFont font = title.font();
        font.setPointSize(s.titleSize);
        font.setWeight(s.titleBold ? QFont::Bold : QFont::Normal);
        title.setFont(font);
        if (!s.titleUseColor)
            title.setColor(Qt::black);
        plot->setTitle(title);
    } else if (!s.showTitle) {
        plot->setTitle(QwtText());
    }
    // Every curve with a symbol gets a new ellipse of the chosen size. The old symbol's brush and
    // pen are read before setSymbol replaces it. Curves without a symbol, such as contour and
    // isoelastic lines, are skipped.
    for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotCurve)) {
        auto* curve = static_cast<QwtPlotCurve*>(item);
        const QwtSymbol* old = curve->symbol();
        if (!old)
            continue;
        curve->setSymbol(new QwtSymbol(QwtSymbol::Ellipse, old->brush(), old->pen(), QSize(s.pointSize, s.pointSize)));
        // After the size change, invalidateCache is called for PlainPointCurve curves.
        if (auto* plain = dynamic_cast<PlainPointCurve*>(curve))
            plain->invalidateCache();
    }
    // Spectrogram curves draw each point with the curve's pen, so the point size becomes the pen
    // width; RoundSpectroCurve also gets invalidateCache.
    for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotSpectroCurve)) {
        auto* curve = static_cast<QwtPlotSpectroCurve*>(item);
        curve->setPenWidth(s.pointSize);
        if (auto* round = dynamic_cast<RoundSpectroCurve*>(curve))
            round->invalidateCache();
    }
    // The fractional axis width is applied only to enabled axes whose scale draw is a
    // FractionalPenScaleDraw; other scale draws keep their pen.
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        if (!plot->axisEnabled(axis))
            continue;
        if (auto* draw = dynamic_cast<FractionalPenScaleDraw*>(plot->axisScaleDraw(axis)))
            draw->setPenWidthF(s.axisLineWidth);
    }
    for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotGrid))
        item->setVisible(s.showGrid);
    // The right and top axes are only ever switched off here, never on; with the option on, they
    // stay as the plot had them.
    if (!s.showRightTopAxes) {
        plot->enableAxis(QwtPlot::yRight, false);
        plot->enableAxis(QwtPlot::xTop, false);
    }
    plot->replot();
}

// The shared renderer setup, plus one change: without the right and top axes, neither a frame
// around the scales nor the canvas frame is drawn, so no line is left on the sides whose axes were
// switched off.
void CombinePlotWindow::prepareRenderer(QwtPlotRenderer& renderer) const
{
    configurePlotRenderer(&renderer);
    if (!exportSettings.showRightTopAxes) {
        renderer.setLayoutFlag(QwtPlotRenderer::FrameWithScales, false);
        renderer.setDiscardFlag(QwtPlotRenderer::DiscardCanvasFrame, true);
    }
}

// Replaces each plot in the grid with an image of its PNG export. The old labels are removed
// first, so a second call does not stack labels. With 100 x 80 mm, each image is 590 x 472 pixels.
void CombinePlotWindow::renderExportPreview()
{
    clearExportPreview();
    if (plots.empty())
        return;
    // The export look stays on the plots: the next rebuild draws them anew.
    plotKeys.clear();
    PlotPictureRenderer renderer;
    prepareRenderer(renderer);
    const int w = static_cast<int>(exportSettings.plotWidthMm / kMmPerInch * kPngDpi);
    const int h = static_cast<int>(exportSettings.plotHeightMm / kMmPerInch * kPngDpi);
    // Each plot as the PNG export draws it.
    PictureSpec sheet;
    sheet.sizeMm = QSizeF(exportSettings.plotWidthMm, exportSettings.plotHeightMm);
    sheet.dotsPerInch = kPngDpi;
    sheet.pixels = QSize(w, h);
    for (QwtPlot* plot : plots) {
        // The snapshot is taken before applyExportSettings changes the plot, and is handed back
        // once the image is drawn.
        const PlotStyleSnapshot snapshot = applyExportStyle(plot);
        applyExportSettings(plot);
        const QImage image = pictureImage(
            sheet, [&](QPainter* painter, const PictureArea& area) { renderer.render(plot, painter, area.rect); });
        restorePlotStyle(plot, snapshot);

        // The ratio comes from the whole-pixel sizes, so it matches the image exactly: 590 / 472 =
        // 1.25.
        const double ratio = static_cast<double>(w) / h;
        auto* label = new AspectRatioLabel(ratio, plotContainer);
        label->setScaledContents(true);
        // The minimum keeps the aspect: with a ratio of 1.25, it is 300 x 240.
        label->setMinimumSize(300, static_cast<int>(300 / ratio));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
        label->setPixmap(QPixmap::fromImage(image));
        // The label takes the plot's cell and span; a plot not found in the grid puts its label at
        // cell 0, 0 with a span of 1.
        int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
        const int index = plotGrid->indexOf(plot);
        if (index >= 0)
            plotGrid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        plotGrid->addWidget(label, row, column, rowSpan, columnSpan);
        previewLabels.push_back(label);
        // The plot stays in the grid but hidden, so clearExportPreview only has to show it again.
        plot->hide();
    }
}

// Deletes every preview label and shows the plots again. The Ignored size policy lets each plot
// take whatever size the grid gives it, whatever its size hint. Invalidating the layout and
// updating the container's geometry make the grid lay out the shown plots again.
void CombinePlotWindow::clearExportPreview()
{
    for (AspectRatioLabel* label : previewLabels) {
        plotGrid->removeWidget(label);
        delete label;
    }
    previewLabels.clear();
    for (QwtPlot* plot : plots) {
        plot->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        plot->show();
    }
    plotGrid->invalidate();
    plotContainer->updateGeometry();
}

// Keeps the menu action in step without letting its toggled signal call back into this method.
void CombinePlotWindow::setExportPreview(bool on)
{
    previewEnabled = on;
    if (previewAction && previewAction->isChecked() != on) {
        const QSignalBlocker blocker(previewAction);
        previewAction->setChecked(on);
    }
    if (on) {
        exportDock->show();
        // A pending rebuild is run now, instead of rendering a preview of plots that are about to
        // be replaced.
        if (rebuildPending())
            rebuildPlots();
        else
            renderExportPreview();
    } else {
        exportDock->hide();
        clearExportPreview();
        // The plots still carry the export look (renderExportPreview cleared plotKeys), so a
        // rebuild is scheduled to draw them anew.
        scheduleRebuild();
    }
}

// Lays the plots out row by row in cells of the export size, separated by kGapMm. With 3 columns,
// 2 rows and 100 x 80 mm, the sheet is 320 x 170 mm and the PNG is 1889 x 1003 pixels. Cell i sits
// at column i % cols and row i / cols: cell 4 starts at 110, 90 mm.
bool CombinePlotWindow::writePlotsFile(const QString& path, const std::vector<QwtPlot*>& cellPlots, int cols,
                                       int cellRows, const QwtPlotRenderer& renderer)
{
    const double w = exportSettings.plotWidthMm;
    const double h = exportSettings.plotHeightMm;
    const double totalW = cols * w + (cols - 1) * kGapMm;
    const double totalH = cellRows * h + (cellRows - 1) * kGapMm;
    // On failure, the reason is logged, the "Export Error" box is shown, and the method returns
    // false.
    const auto fail = [this, &path](const QString& reason) {
        const QString text =
            withReason(QStringLiteral("Could not write the file:\n%1").arg(QDir::toNativeSeparators(path)), reason);
        logExportFailure(text);
        prompts().warning(this, QStringLiteral("Export Error"), text);
        return false;
    };
    // The writer supplies units per millimetre for the format it writes, so the same layout serves
    // PNG, SVG and PDF.
    const auto renderCells = [&](QPainter* painter, double unitsPerMm) {
        for (size_t i = 0; i < cellPlots.size(); ++i) {
            const int column = static_cast<int>(i) % cols;
            const int row = static_cast<int>(i) / cols;
            const QRectF rect((w + kGapMm) * column * unitsPerMm, (h + kGapMm) * row * unitsPerMm, w * unitsPerMm,
                              h * unitsPerMm);
            renderer.render(cellPlots[i], painter, rect);
        }
    };

    PictureSpec sheet;
    sheet.sizeMm = QSizeF(totalW, totalH);
    sheet.dotsPerInch = kPngDpi;
    // The PNG's pixels are the millimetres at 150 dpi, cut to whole pixels.
    sheet.pixels = QSize(static_cast<int>(totalW / kMmPerInch * kPngDpi), static_cast<int>(totalH / kMmPerInch * kPngDpi));
    sheet.svgDotsPerInch = kSvgDpi;
    sheet.pdfDotsPerInch = kPdfDpi;
    sheet.title = QStringLiteral("Combine Plot Export");
    QString reason;
    if (!writePicture(
            path, sheet, [&](QPainter* painter, const PictureArea& area) { renderCells(painter, area.unitsPerMm); },
            &reason))
        return fail(reason);
    return true;
}

// The path is asked first. With more than one plot, the mode comes next, then, for separate files,
// confirmation to replace them. The export look is then applied to all plots, the files are
// written, and the looks are restored. Each dialog runs the event loop, so a pending rebuild is
// run after each one.
void CombinePlotWindow::exportPlots()
{
    // The plots on screen may wait for a scheduled rebuild.
    if (rebuildPending())
        rebuildPlots();
    if (plots.empty())
        return;
    // ensureOfferedExtension sees the typed name and the selected filter, so the path always ends
    // in one of the offered suffixes.
    const QString offered = QStringLiteral("PNG Image (*.png);;SVG Vector (*.svg);;PDF Document (*.pdf)");
    // A typed ".pdf" is a PDF, whatever the type box says.
    const QString path = prompts().getSaveFileName(this, QStringLiteral("Export Plots"), QString(), offered,
                                                   [&offered](const QString& chosen, const QString& selected) {
                                                       return ensureOfferedExtension(chosen, selected, offered);
                                                   });
    if (path.isEmpty())
        return;

    // Asked before the export look is applied: while the box is open the plots on screen
    // are drawn in their own fonts, not in the export's point sizes.
    enum class Mode { Single, Grid, Individual };
    Mode mode = Mode::Single;
    if (plots.size() > 1) {
        const int choice = prompts().message(this, Prompts::Icon::Question, QStringLiteral("Export Mode"),
                                             QStringLiteral("How would you like to export?"),
                                             {{QStringLiteral("Single Grid Image"), QMessageBox::AcceptRole},
                                              {QStringLiteral("Individual Plots"), QMessageBox::AcceptRole},
                                              {QStringLiteral("Cancel"), QMessageBox::RejectRole}});
        // The answer is the index of the pressed button: 0 for the grid and 1 for separate plots.
        // Cancel, or closing the box, returns without exporting.
        if (choice != 0 && choice != 1)
            return;
        mode = choice == 0 ? Mode::Grid : Mode::Individual;
        // The event loop ran while the box was open: the plots may wait for a rebuild.
        if (rebuildPending())
            rebuildPlots();
        if (plots.empty())
            return;
    }
    // One file per plot, named after the chosen one, which itself is not written: these are
    // the files asked about.
    QStringList singles;
    // Names are derived from the chosen path: for /data/run.png with 3 plots, they are
    // /data/run_1.png, /data/run_2.png and /data/run_3.png. The loop repeats only when a rebuild
    // changed the number of plots. If a single plot remains, the loop ends and the export writes
    // the chosen path itself.
    while (mode == Mode::Individual && plots.size() > 1) {
        const QFileInfo info(path);
        singles.clear();
        for (size_t i = 0; i < plots.size(); ++i)
            singles << QStringLiteral("%1/%2_%3.%4").arg(info.absolutePath(), info.completeBaseName()).arg(i + 1).arg(info.suffix());
        if (!prompts().confirmReplacing(this, QStringLiteral("Export Plots"), singles))
            return;
        // The box ran the event loop too; should the plots have changed in number, the box
        // asks again about the files then written.
        if (rebuildPending())
            rebuildPlots();
        if (plots.empty())
            return;
        if (plots.size() == static_cast<size_t>(singles.size()))
            break;
    }

    // The snapshots follow the order of plots, and are restored by index after writing. Clearing
    // plotKeys makes the next rebuild draw every plot anew.
    std::vector<PlotStyleSnapshot> snapshots;
    plotKeys.clear();
    for (QwtPlot* plot : plots) {
        snapshots.push_back(applyExportStyle(plot));
        applyExportSettings(plot);
    }
    PlotPictureRenderer renderer;
    prepareRenderer(renderer);

    QStringList written;
    QString savedText;
    // The Individual mode also ends up here when only one plot remains.
    if (mode == Mode::Single || plots.size() == 1) {
        if (writePlotsFile(path, plots, 1, 1, renderer))
            written << path;
        savedText = QStringLiteral("Plot exported to: %1");
    } else if (mode == Mode::Grid) {
        // The export uses the same columns and rows as the grid on screen.
        const auto [cols, gridRows] = gridDimensions(static_cast<int>(plots.size()));
        if (writePlotsFile(path, plots, cols, gridRows, renderer))
            written << path;
        savedText = QStringLiteral("Plot grid exported to: %1");
    } else {
        // Writing stops at the first file that fails; writePlotsFile has already shown the error
        // for it. When this branch runs, singles holds exactly one name per plot, since the loop
        // above only leaves with matching counts.
        for (size_t i = 0; i < plots.size(); ++i) {
            if (!writePlotsFile(singles.at(static_cast<int>(i)), {plots[i]}, 1, 1, renderer))
                break;
            written << singles.at(static_cast<int>(i));
        }
        // After a failure the files written before it are named as well: they are new.
        savedText = (written.size() == static_cast<int>(plots.size())
                         ? QStringLiteral("Exported %1 plots: ").arg(written.size())
                         : QStringLiteral("Exported %1 of %2 plots: ").arg(written.size()).arg(plots.size()))
                    + QStringLiteral("%1");
    }
    // The snapshots are restored whether or not writing succeeded.
    for (size_t i = 0; i < plots.size(); ++i)
        restorePlotStyle(plots[i], snapshots[i]);
    // The export look changed fonts, symbols and axes of the plots on screen.
    rebuildPlots();
    // The saved message is shown only when at least one file was written.
    if (!written.isEmpty())
        showFileSaved(this, savedText, written);
}

} // namespace Tervane3
