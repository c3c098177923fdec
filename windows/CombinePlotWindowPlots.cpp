// The plots of the combine plot window: the grid of one plot per dataset, the contour
// overlay plot and the shared plot; points in the dataset's colour, one uniform colour or
// by density; contour lines; axis scale engines and limits; isoelastic lines; the
// log-axis warnings of the rows.
//
// Every rebuild throws the plots away and makes them anew, but the values come from the
// plot cache, so a rebuild estimates densities only for datasets whose inputs changed.
// The points are handed to the curves through series adapters over the cached vectors
// (no copies); the curves draw them through their cached point images.
#include "windows/CombinePlotWindow.h"

#include "app/DatasetEntry.h"
#include "app/DatasetHost.h"
#include "app/Prompts.h"
#include "app/WindowHelpers.h"
#include "calc/EModulusParams.h"
#include "calc/IsoelasticLine.h"
#include "core/AxisScaleMode.h"
#include "core/PseudoLogScaleEngine.h"
#include "core/RTDCReader.h"
#include "plots/ColorMaps.h"
#include "plots/IsoelasticItems.h"
#include "plots/PlainPointCurve.h"
#include "plots/RoundSpectroCurve.h"
#include "windows/CombineDatasetWidget.h"
#include "windows/CombinePlotTitle.h"
#include "windows/FractionalPenScaleDraw.h"

#include <qwt_color_map.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_legenditem.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_textlabel.h>
#include <qwt_scale_engine.h>
#include <qwt_series_data.h>
#include <qwt_symbol.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace Tervane3 {

namespace {

// (x, y) samples read from the shared cached vectors.
class SharedPointSeries : public QwtSeriesData<QPointF>
{
public:
    // Keeps both handles and reads the cached vectors through them; the y vector must hold at
    // least as many values as x, since size() counts only x.
    SharedPointSeries(SharedValues xs, SharedValues ys)
        : x(std::move(xs))
        , y(std::move(ys))
    {
    }
    size_t size() const override { return x->size(); }
    QPointF sample(size_t i) const override { return QPointF((*x)[i], (*y)[i]); }
    QRectF boundingRect() const override
    {
        // Qwt starts a series with a bounding rectangle of negative width, so the first request
        // scans every sample once and later calls reuse the result; the vectors must therefore not
        // change while this series is attached.
        if (d_boundingRect.width() < 0.0)
            d_boundingRect = qwtBoundingRect(*this);
        return d_boundingRect;
    }

private:
    SharedValues x, y;
};

// (x, y, density) samples read from the shared cached vectors.
class SharedPoint3DSeries : public QwtSeriesData<QwtPoint3D>
{
public:
    // Keeps all three handles; y and the density vector z must each hold at least as many values
    // as x, because size() counts x alone and sample() indexes all three with the same i.
    SharedPoint3DSeries(SharedValues xs, SharedValues ys, SharedValues zs)
        : x(std::move(xs))
        , y(std::move(ys))
        , z(std::move(zs))
    {
    }
    size_t size() const override { return x->size(); }
    QwtPoint3D sample(size_t i) const override { return QwtPoint3D((*x)[i], (*y)[i], (*z)[i]); }
    QRectF boundingRect() const override
    {
        // Same lazy bounding rectangle as the two-dimensional series: computed on the first call
        // by scanning all samples, then reused.
        if (d_boundingRect.width() < 0.0)
            d_boundingRect = qwtBoundingRect(*this);
        return d_boundingRect;
    }

private:
    SharedValues x, y, z;
};

// The autoscaling bounds of the plotted values: finite ones, positive ones only on a log
// axis; an axis without such a value gets a negative extent (left out of the autoscale).
QRectF pointBounds(const CombinePlotData& plotted, std::pair<int, int> modes)
{
    // Picks the precomputed range of one axis: on a log axis only the positive range counts,
    // because zero and negative values cannot be placed there; with no usable value it yields
    // nothing.
    const auto span = [](const CombineValueSpan& s, bool positiveOnly) -> std::optional<std::pair<double, double>> {
        if (positiveOnly)
            return s.anyPositive ? std::make_optional(std::make_pair(s.positiveLo, s.positiveHi)) : std::nullopt;
        return s.any ? std::make_optional(std::make_pair(s.lo, s.hi)) : std::nullopt;
    };
    // Each axis is checked on its own, so one axis can be log and the other linear in the same
    // plot.
    const auto x = span(plotted.xSpan, modes.first == ScaleLog);
    const auto y = span(plotted.ySpan, modes.second == ScaleLog);
    QRectF bounds;
    bounds.setLeft(x ? x->first : 0.0);
    // A width of -1 marks an axis with no usable value: for example, a log x axis whose values are
    // all zero or negative gets left 0 and width -1.
    bounds.setWidth(x ? x->second - x->first : -1.0);
    bounds.setTop(y ? y->first : 0.0);
    bounds.setHeight(y ? y->second - y->first : -1.0);
    return bounds;
}

// What EModulus::isoelastics reads of the record.
bool sameIsoelasticInputs(const EModulusParams& a, const EModulusParams& b)
{
    // Exact double comparison of every input: two records whose temperatures differ but whose
    // effective temperatures are equal count as the same input set, and so share one cached set of
    // lines.
    return a.channelWidth == b.channelWidth && a.flowRate == b.flowRate
           && a.effectiveTemperature() == b.effectiveTemperature() && a.viscosityModel == b.viscosityModel
           && a.medium == b.medium && a.manualViscosity == b.manualViscosity && a.pixelSize == b.pixelSize;
}

// Upper bound on the input sets kept in isoCache; when a new set would exceed it, the oldest entry
// is dropped first.
constexpr size_t kIsoelasticInputSets = 16;

} // namespace

std::pair<int, int> CombinePlotWindow::gridDimensions(int count) const
{
    // The cell count is turned into columns and rows from the manual-array check box and the two
    // spin boxes, so a change to any of them changes the grid.
    return combineGridDimensions(count, manualArrayCheck->isChecked(), colsSpin->value(), rowsSpin->value());
}

QwtPlot* CombinePlotWindow::createCombinePlot(QWidget* parent) const
{
    auto* plot = new QwtPlot(parent);
    // Auto replot is off, so the many changes made while drawing cause no intermediate repaint;
    // every caller must call replot itself once the plot is complete.
    plot->setAutoReplot(false);
    plot->setCanvasBackground(QBrush(Qt::white));
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
        plot->setAxisScaleDraw(axis, new FractionalPenScaleDraw);
    auto* grid = new QwtPlotGrid;
    QPen pen(Qt::gray);
    // Width 0 with a cosmetic pen keeps the grid lines one device pixel wide at any zoom or export
    // scale.
    pen.setWidth(0);
    pen.setCosmetic(true);
    pen.setStyle(Qt::DotLine);
    grid->setPen(pen);
    // The grid sits at z 0, below the point curves and the contour lines at z 40.
    grid->setZ(0);
    grid->attach(plot);
    elideTitleOnScreen(plot);
    return plot;
}

void CombinePlotWindow::deletePlot(QwtPlot* plot)
{
    // The isoline record is dropped before the plot is deleted; otherwise a later plot allocated
    // at the same address would find a stale record in drawnIsolines.
    drawnIsolines.erase(plot);
    if (plotGrid)
        plotGrid->removeWidget(plot);
    delete plot;
}

void CombinePlotWindow::clearPlots()
{
    // Every plot goes through deletePlot, so the grid layout and drawnIsolines forget them before
    // the widgets are freed.
    for (QwtPlot* plot : plots)
        deletePlot(plot);
    plots.clear();
    if (!plotGrid)
        return;
    // Stretch factors are reset on every row and column the layout still counts, so a smaller grid
    // built next is not padded by stretch left over from a larger one.
    for (int r = 0; r < plotGrid->rowCount(); ++r)
        plotGrid->setRowStretch(r, 0);
    for (int c = 0; c < plotGrid->columnCount(); ++c)
        plotGrid->setColumnStretch(c, 0);
}

bool CombinePlotWindow::heatmap() const
{
    // True only in density colouring; the cache gets this flag, so density values are computed
    // only when they are drawn.
    return colorMode == CombineHeatmap;
}

std::optional<CombineContourRequest> CombinePlotWindow::contourRequest(int xMode, int yMode) const
{
    // Entry 0 of the contour combo means no contour lines, and then no request goes to the cache.
    if (contourCombo->currentIndex() == 0)
        return std::nullopt;
    CombineContourRequest request;
    // The spin boxes hold percentages and may be set in either order: inner 90 and outer 50 give
    // inner 0.5 and outer 0.9.
    request.inner = std::min(innerSpin->value(), outerSpin->value()) / 100.0;
    request.outer = std::max(innerSpin->value(), outerSpin->value()) / 100.0;
    request.xMode = clampScaleMode(xMode);
    request.yMode = clampScaleMode(yMode);
    return request;
}

CombinePlotData CombinePlotWindow::collectPlotData(const DatasetEntry* dataset, const CombineDatasetEntry& entry,
                                                  const std::optional<CombineContourRequest>& contours)
{
    // The cache returns stored vectors when the dataset, the entry, the heatmap flag and the
    // request match what it already holds, and computes them otherwise.
    return cache.plotData(*host, dataset, entry, heatmap(), contours);
}

std::pair<int, int> CombinePlotWindow::scaleModesForPlot(int index) const
{
    // With synced axes every plot takes the scale modes of the first dataset.
    if (syncAxesCheck->isChecked() && !entries.empty())
        index = 0;
    // Live row widgets come first, since they may hold settings not yet read into entries; entries
    // are the fallback, and modes 0, 0 are used when the index is in neither.
    if (index >= 0 && index < static_cast<int>(rows.size())) {
        const CombineDatasetEntry s = rows[static_cast<size_t>(index)]->settings();
        return {s.scaleXMode, s.scaleYMode};
    }
    if (index >= 0 && index < static_cast<int>(entries.size()))
        return {entries[static_cast<size_t>(index)].scaleXMode, entries[static_cast<size_t>(index)].scaleYMode};
    return {0, 0};
}

void CombinePlotWindow::applyScaleEngines(QwtPlot* plot, int xMode, int yMode) const
{
    // Only log and pseudo-log install an engine; any other mode leaves the engine a fresh plot
    // already has, so this must be called only on newly created plots.
    const auto install = [plot](int axis, int mode) {
        if (mode == ScaleLog)
            plot->setAxisScaleEngine(axis, new QwtLogScaleEngine(10));
        else if (mode == ScalePseudoLog)
            plot->setAxisScaleEngine(axis, new PseudoLogScaleEngine(kPseudoLogThreshold, kPseudoLogLinearWidth));
    };
    install(QwtPlot::xBottom, xMode);
    install(QwtPlot::yLeft, yMode);
}

std::optional<CombineAxisRange> CombinePlotWindow::syncedAxisRange()
{
    // Entries are read from the rows first, so the range reflects what is on screen; here the data
    // is gathered without a contour request.
    readEntriesFromRows();
    std::vector<CombinePlotData> all;
    for (const CombineDatasetEntry& entry : entries)
        all.push_back(collectPlotData(host->findDatasetById(entry.datasetId), entry));
    const auto modes = scaleModesForPlot(0);
    return combineSyncedRange(all, modes.first, modes.second);
}

void CombinePlotWindow::applyAxisLimits(QwtPlot* plot, const std::optional<CombineAxisRange>& synced) const
{
    // Autoscale then uses each curve's autoscale bounds, so on a log axis non-positive values do
    // not stretch the range.
    const auto autoscale = [plot]() {
        plot->setAxisAutoScale(QwtPlot::xBottom, true);
        plot->setAxisAutoScale(QwtPlot::yLeft, true);
    };
    // Priority: without synced axes each plot autoscales; with them the manual limits win, then
    // the common range of all datasets, and autoscale only when no common range exists.
    if (!syncAxesCheck->isChecked()) {
        autoscale();
    } else if (manualLimitsCheck->isChecked()) {
        plot->setAxisScale(QwtPlot::xBottom, xMinSpin->value(), xMaxSpin->value());
        plot->setAxisScale(QwtPlot::yLeft, yMinSpin->value(), yMaxSpin->value());
    } else if (synced) {
        plot->setAxisScale(QwtPlot::xBottom, synced->xMin, synced->xMax);
        plot->setAxisScale(QwtPlot::yLeft, synced->yMin, synced->yMax);
    } else {
        autoscale();
    }
}

void CombinePlotWindow::setSizedAxisTitle(QwtPlot* plot, int axis, const QString& text) const
{
    // Axis titles are set to plain text at 10 points, so a long feature label stays readable in
    // small grid cells.
    QwtText title = plainPlotText(text);
    QFont font;
    font.setPointSize(10);
    title.setFont(font);
    plot->setAxisTitle(axis, title);
}

void CombinePlotWindow::drawDataset(QwtPlot* plot, const CombinePlotData& plotted, const CombineDatasetEntry& entry,
                                    std::pair<int, int> axisModes)
{
    // An empty dataset adds nothing, not even axis titles.
    if (plotted.size() == 0)
        return;
    // Contour choice 2 leaves the points out, so only the contour lines of the dataset are drawn.
    if (contourCombo->currentIndex() != 2) {
        if (colorMode == CombineDatasetColor || colorMode == CombineUniformColor) {
            const QColor color = colorMode == CombineDatasetColor ? entry.color : exportSettings.uniformColor;
            QColor fill = color;
            // The fill takes alpha 100 of 255, so overlapping points stay visible through each
            // other while the outline keeps the full colour.
            fill.setAlpha(100);
            auto* curve = new PlainPointCurve;
            curve->setStyle(QwtPlotCurve::NoCurve);
            curve->setSymbol(new QwtSymbol(QwtSymbol::Ellipse, QBrush(fill), QPen(color, 1), QSize(6, 6)));
            curve->setData(new SharedPointSeries(plotted.x, plotted.y));
            curve->setAutoScaleBounds(pointBounds(plotted, axisModes));
            // Qwt 6.1 lists a symbol-only curve as a blank legend row.
            curve->setItemAttribute(QwtPlotItem::Legend, false);
            curve->attach(plot);
        } else if (plotted.density && !plotted.density->empty()) {
            auto* curve = new RoundSpectroCurve;
            curve->setPenWidth(6);
            curve->setSamples(new SharedPoint3DSeries(plotted.x, plotted.y, plotted.density));
            curve->setColorMap(createColorMap(host->colorMapIndex()));
            const auto [lo, hi] = std::minmax_element(plotted.density->begin(), plotted.density->end());
            // When all densities are equal the interval would be empty, so one unit is added:
            // densities all 0.3 give the range 0.3 to 1.3.
            curve->setColorRange(QwtInterval(*lo, *hi > *lo ? *hi : *lo + 1.0));
            curve->setAutoScaleBounds(pointBounds(plotted, axisModes));
            curve->setItemAttribute(QwtPlotItem::Legend, false);
            curve->attach(plot);
        }
    }
    // Contours need at least four points. This uses the entry's own scale modes, while the overlay
    // plot uses the first entry's modes when axes are synced.
    if (plotted.size() >= 4) {
        // The levels come from the cache by dataset id, under the same heatmap flag and request
        // that collectPlotData passed in.
        if (const auto request = contourRequest(entry.scaleXMode, entry.scaleYMode))
            drawContourLines(plot, cache.contourLevels(entry.datasetId, heatmap(), *request), entry.color);
    }
    // On the shared plot each dataset rewrites the titles through withPlainText of the current
    // title, so after the loop they show the last drawn dataset's labels until drawSamePlot sets
    // those of the first.
    if (displayMode == CombineSamePlot) {
        plot->setAxisTitle(QwtPlot::xBottom, withPlainText(plot->axisTitle(QwtPlot::xBottom), plotted.xLabel));
        plot->setAxisTitle(QwtPlot::yLeft, withPlainText(plot->axisTitle(QwtPlot::yLeft), plotted.yLabel));
    } else {
        setSizedAxisTitle(plot, QwtPlot::xBottom, plotted.xLabel);
        setSizedAxisTitle(plot, QwtPlot::yLeft, plotted.yLabel);
    }
}

void CombinePlotWindow::drawContourLines(QwtPlot* plot, const std::vector<ContourLevel>& levels,
                                         const QColor& color) const
{
    // The first level is dashed and every later level solid, all in the dataset's colour and 2
    // pixels wide.
    for (size_t level = 0; level < levels.size(); ++level) {
        QPen pen(color, 2);
        pen.setStyle(level == 0 ? Qt::DashLine : Qt::SolidLine);
        for (const ContourPolyline& line : levels[level].lines) {
            // A polyline of fewer than two points cannot be drawn as a line and is skipped.
            if (line.size() < 2)
                continue;
            QVector<QPointF> points;
            points.reserve(static_cast<int>(line.size()));
            for (const auto& [x, y] : line)
                points.append(QPointF(x, y));
            auto* curve = new QwtPlotCurve;
            curve->setStyle(QwtPlotCurve::Lines);
            curve->setPen(pen);
            curve->setItemAttribute(QwtPlotItem::Legend, false);
            // Contours at z 40 lie above the grid at z 0.
            curve->setZ(40);
            curve->setSamples(points);
            curve->attach(plot);
        }
    }
}

void CombinePlotWindow::addLegend(QwtPlot* plot, const std::vector<std::pair<QString, QColor>>& items) const
{
    // Each legend row is an empty curve drawn as NoCurve: it shows only its coloured title, and
    // with autoscale off it cannot change the axis range.
    for (const auto& [name, color] : items) {
        QwtText title = plainPlotText(name);
        title.setColor(color);
        auto* entry = new QwtPlotCurve(title);
        entry->setStyle(QwtPlotCurve::NoCurve);
        entry->setItemAttribute(QwtPlotItem::Legend, true);
        entry->setItemAttribute(QwtPlotItem::AutoScale, false);
        entry->attach(plot);
    }
    auto* legend = new QwtPlotLegendItem;
    legend->setAlignment(Qt::AlignTop | Qt::AlignRight);
    legend->setMaxColumns(1);
    legend->setBackgroundMode(QwtPlotLegendItem::LegendBackground);
    // Alpha 200 of 255 lets points under the legend box show faintly through it.
    legend->setBackgroundBrush(QColor(255, 255, 255, 200));
    legend->setBorderPen(QPen(Qt::gray));
    legend->attach(plot);
}

void CombinePlotWindow::drawSamePlot(QwtPlot* plot, const std::vector<CombinePlotData>& rowData)
{
    // All datasets share one pair of scale modes, those given for plot 0.
    const auto modes = scaleModesForPlot(0);
    std::vector<std::pair<QString, QColor>> legendItems;
    // rowData must run parallel to entries, one element per entry; datasets that are missing or
    // not loaded are skipped and get no legend row.
    for (size_t i = 0; i < entries.size(); ++i) {
        const DatasetEntry* dataset = host->findDatasetById(entries[i].datasetId);
        if (!dataset || !dataset->featuresLoaded)
            continue;
        drawDataset(plot, rowData[i], entries[i], modes);
        // In uniform colouring the legend uses the uniform colour, so the rows match the points;
        // in all other modes it uses the dataset's colour.
        legendItems.emplace_back(dataset->displayName,
                                 colorMode == CombineUniformColor ? exportSettings.uniformColor : entries[i].color);
    }
    // Nothing guards entries being empty below; rebuildPlots returns before calling this when they
    // are.
    if (showLegendCheck->isChecked() && !entries.empty())
        addLegend(plot, legendItems);
    // The final axis titles name the features of the first entry, since the overlay modes require
    // all datasets to share features.
    const DatasetEntry* first = host->findDatasetById(entries.front().datasetId);
    if (first && first->featuresLoaded && first->reader) {
        plot->setAxisTitle(QwtPlot::xBottom,
                           withPlainText(plot->axisTitle(QwtPlot::xBottom),
                                         QString::fromStdString(first->reader->featureLabel(entries.front().xFeature))));
        plot->setAxisTitle(QwtPlot::yLeft,
                           withPlainText(plot->axisTitle(QwtPlot::yLeft),
                                         QString::fromStdString(first->reader->featureLabel(entries.front().yFeature))));
    }
}

void CombinePlotWindow::drawContourOverlay(QwtPlot* plot, const std::vector<CombinePlotData>& rowData)
{
    std::vector<std::pair<QString, QColor>> legendItems;
    for (size_t i = 0; i < entries.size(); ++i) {
        const CombineDatasetEntry& entry = entries[i];
        const DatasetEntry* dataset = host->findDatasetById(entry.datasetId);
        // A dataset is listed in the legend even when it has too few points for contours, so every
        // loaded dataset appears.
        if (!dataset || !dataset->featuresLoaded)
            continue;
        legendItems.emplace_back(dataset->displayName, entry.color);
        // Below four points no contour is drawn, as in drawDataset.
        if (rowData[i].size() < 4)
            continue;
        // With synced axes the contours are computed in the first entry's scale modes, so all
        // outlines match the shared axes.
        const CombineDatasetEntry& modes = syncAxesCheck->isChecked() ? entries.front() : entry;
        CombineContourRequest request;
        // The same percent-to-fraction conversion as contourRequest, but made here regardless of
        // the contour combo, so the overlay always shows contours.
        request.inner = std::min(innerSpin->value(), outerSpin->value()) / 100.0;
        request.outer = std::max(innerSpin->value(), outerSpin->value()) / 100.0;
        request.xMode = clampScaleMode(modes.scaleXMode);
        request.yMode = clampScaleMode(modes.scaleYMode);
        drawContourLines(plot, cache.contourLevels(entry.datasetId, heatmap(), request), entry.color);
    }
    if (showLegendCheck->isChecked())
        addLegend(plot, legendItems);
    const DatasetEntry* first = host->findDatasetById(entries.front().datasetId);
    if (first && first->featuresLoaded && first->reader) {
        setSizedAxisTitle(plot, QwtPlot::xBottom, QString::fromStdString(first->reader->featureLabel(entries.front().xFeature)));
        setSizedAxisTitle(plot, QwtPlot::yLeft, QString::fromStdString(first->reader->featureLabel(entries.front().yFeature)));
    }
    QwtText title(QStringLiteral("Contour Overlay"));
    QFont font = plot->font();
    font.setWeight(QFont::Normal);
    font.setPointSize(10);
    title.setFont(font);
    plot->setTitle(title);
    // The isoelastic lines follow the first entry's features and dataset.
    drawIsoelastics(plot, entries.front());
}

QString CombinePlotWindow::settingsKey(const std::optional<CombineAxisRange>& synced) const
{
    // Every window-wide setting that changes how a plot looks goes into this key; a change to any
    // of them makes every plot differ from the last rebuild and be redrawn.
    QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                      .arg(displayMode)
                      .arg(colorMode)
                      .arg(exportSettings.uniformColor.rgba())
                      .arg(host->colorMapIndex())
                      .arg(contourCombo->currentIndex())
                      .arg(innerSpin->value())
                      .arg(outerSpin->value())
                      .arg(showLegendCheck->isChecked())
                      .arg(showCountCheck->isChecked());
    key += QStringLiteral("|%1|%2|%3|%4").arg(isoelasticsCheck->isChecked()).arg(isoLabelsCheck->isChecked())
               .arg(syncAxesCheck->isChecked()).arg(manualLimitsCheck->isChecked());
    // The manual limits count only when they are in effect, so editing the spin boxes without them
    // does not force a redraw.
    if (syncAxesCheck->isChecked() && manualLimitsCheck->isChecked())
        key += QStringLiteral("|%1|%2|%3|%4").arg(xMinSpin->value(), 0, 'g', 17).arg(xMaxSpin->value(), 0, 'g', 17)
                   .arg(yMinSpin->value(), 0, 'g', 17).arg(yMaxSpin->value(), 0, 'g', 17);
    if (synced)
        key += QStringLiteral("|%1|%2|%3|%4").arg(synced->xMin, 0, 'g', 17).arg(synced->xMax, 0, 'g', 17)
                   .arg(synced->yMin, 0, 'g', 17).arg(synced->yMax, 0, 'g', 17);
    return key;
}

QString CombinePlotWindow::rowKey(size_t index, const CombinePlotData& plotted) const
{
    const CombineDatasetEntry& entry = entries[index];
    const DatasetEntry* dataset = host->findDatasetById(entry.datasetId);
    // The modes actually used for the plot, which can come from the first row when axes are
    // synced, join the entry's own modes in the key.
    const auto modes = scaleModesForPlot(static_cast<int>(index));
    // The plotted vectors are shared with the cache and the drawn curves: while a plot holds
    // them no other vector can take their address.
    QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                      .arg(entry.datasetId)
                      .arg(QString::fromStdString(entry.xFeature), QString::fromStdString(entry.yFeature))
                      .arg(entry.color.isValid() ? entry.color.rgba() : 0u)
                      .arg(entry.scaleXMode)
                      .arg(entry.scaleYMode)
                      .arg(modes.first)
                      .arg(modes.second)
                      .arg(plotted.size());
    key += QStringLiteral("|%1|%2|%3|%4|%5")
               .arg(reinterpret_cast<quintptr>(plotted.x.get()))
               .arg(reinterpret_cast<quintptr>(plotted.y.get()))
               .arg(reinterpret_cast<quintptr>(plotted.density.get()))
               .arg(plotted.xLabel, plotted.yLabel);
    // The isoelastic lines are not part of it: a kept plot gets new ones from
    // updateIsoelasticLines, its points stay.
    if (dataset)
        key += QStringLiteral("|%1|%2").arg(dataset->featuresLoaded).arg(dataset->displayName);
    return key;
}

void CombinePlotWindow::rebuildPlots()
{
    // Stopping the timer keeps a rebuild already scheduled from running again right after this
    // one.
    rebuildTimer->stop();
    ++rebuilds;
    plotsDrawn = 0;
    readEntriesFromRows();
    // Cache entries of datasets no longer listed are dropped; the remaining ones are kept for
    // reuse.
    forgetChangedUnknownFeatures();
    std::set<int> ids;
    for (const CombineDatasetEntry& entry : entries)
        ids.insert(entry.datasetId);
    cache.retain(ids);
    if (entries.empty()) {
        clearPlots();
        plotKeys.clear();
        // Nothing left to show: no preview images or statistics of the previous state.
        clearExportPreview();
        updateStatisticsTable();
        return;
    }

    // Every dataset's plotted values once; the plots, the synced range, the warnings and the
    // statistics share them.
    std::vector<CombinePlotData> rowData;
    // rowData stays parallel to entries; every drawing step below indexes both with the same i.
    rowData.reserve(entries.size());
    for (const CombineDatasetEntry& entry : entries) {
        rowData.push_back(collectPlotData(host->findDatasetById(entry.datasetId), entry,
                                          contourRequest(entry.scaleXMode, entry.scaleYMode)));
    }
    std::optional<CombineAxisRange> synced;
    // A synced range is computed only when it is used, that is with synced axes and no manual
    // limits.
    if (syncAxesCheck->isChecked() && !manualLimitsCheck->isChecked()) {
        const auto modes = scaleModesForPlot(0);
        synced = combineSyncedRange(rowData, modes.first, modes.second);
    }

    // One key per plot to be shown; a plot of the last rebuild with the same key in the same
    // place is kept (the preview and the export change plots, so they are always redrawn).
    const QString settings = settingsKey(synced);
    std::vector<QString> rowKeys;
    for (size_t i = 0; i < entries.size(); ++i)
        rowKeys.push_back(rowKey(i, rowData[i]));
    QString allRows;
    for (const QString& k : rowKeys)
        allRows += k + QLatin1Char(';');
    std::vector<QString> newKeys;
    int cols = 1;
    int gridRows = 1;
    if (displayMode == CombineSamePlot) {
        // The single shared plot depends on every row, so its key joins all row keys.
        newKeys.push_back(settings + QStringLiteral("#same#") + allRows);
    } else {
        // The contour overlay takes one extra cell after the datasets: three datasets with two
        // columns give four cells, and the overlay goes to index 3, which is row 1, column 1.
        const int count = static_cast<int>(entries.size()) + (displayMode == CombineArrayContour ? 1 : 0);
        std::tie(cols, gridRows) = gridDimensions(count);
        for (size_t i = 0; i < entries.size(); ++i)
            newKeys.push_back(settings + QStringLiteral("#cell %1 %2#").arg(static_cast<int>(i) / cols)
                                             .arg(static_cast<int>(i) % cols) + rowKeys[i]);
        if (displayMode == CombineArrayContour)
            newKeys.push_back(settings + QStringLiteral("#overlay %1 %2#").arg(count - 1).arg(cols) + allRows);
    }
    std::vector<QwtPlot*> oldPlots = std::move(plots);
    std::vector<QString> oldKeys = std::move(plotKeys);
    plots.clear();
    plotKeys.clear();
    // Plots are reused only without the export preview and only when the old keys and plots are in
    // step.
    const bool reuse = !previewEnabled && oldKeys.size() == oldPlots.size();
    const auto kept = [&](size_t k) -> QwtPlot* {
        // A plot is kept only when the key at the same position matches; its old slot is set to
        // null, so the deletion loop below skips it.
        if (!reuse || k >= oldPlots.size() || oldKeys[k] != newKeys[k] || !oldPlots[k])
            return nullptr;
        QwtPlot* plot = oldPlots[k];
        oldPlots[k] = nullptr;
        return plot;
    };
    // Plots of the last rebuild that are not kept go first, so the grid holds one widget per cell.
    std::vector<QwtPlot*> reused(newKeys.size(), nullptr);
    for (size_t k = 0; k < newKeys.size(); ++k)
        reused[k] = kept(k);
    // Only plots that were not kept are deleted here, before new ones are added, so each cell
    // holds one widget.
    for (QwtPlot* plot : oldPlots) {
        if (plot)
            deletePlot(plot);
    }
    for (int r = 0; r < plotGrid->rowCount(); ++r)
        plotGrid->setRowStretch(r, 0);
    for (int c = 0; c < plotGrid->columnCount(); ++c)
        plotGrid->setColumnStretch(c, 0);

    if (displayMode == CombineSamePlot) {
        plotGrid->setRowStretch(0, 1);
        plotGrid->setColumnStretch(0, 1);
        QwtPlot* plot = reused[0];
        if (!plot) {
            ++plotsDrawn;
            plot = createCombinePlot(plotContainer);
            plot->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
            const auto modes = scaleModesForPlot(0);
            applyScaleEngines(plot, modes.first, modes.second);
            // The shared plot fills cell 0, 0, the one cell with stretch.
            plotGrid->addWidget(plot, 0, 0);
            drawSamePlot(plot, rowData);
            drawIsoelastics(plot, entries.front());
            applyAxisLimits(plot, synced);
            // With auto replot off this single replot draws everything added above.
            plot->replot();
        }
        plots.push_back(plot);
    } else {
        for (int c = 0; c < cols; ++c)
            plotGrid->setColumnStretch(c, 1);
        for (int r = 0; r < gridRows; ++r)
            plotGrid->setRowStretch(r, 1);
        const auto makeArrayPlot = [this](std::pair<int, int> modes) {
            QwtPlot* plot = createCombinePlot(plotContainer);
            for (int axis : {int(QwtPlot::xBottom), int(QwtPlot::yLeft)}) {
                QFont font = plot->axisFont(axis);
                font.setPointSize(8);
                plot->setAxisFont(axis, font);
            }
            // The minimum size keeps grid cells from being squeezed too far when many datasets
            // share the window.
            plot->setMinimumSize(300, 250);
            plot->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
            applyScaleEngines(plot, modes.first, modes.second);
            return plot;
        };
        for (size_t i = 0; i < entries.size(); ++i) {
            // A kept plot already carries its title, points, count label and limits, so it is only
            // placed back in the list.
            if (QwtPlot* plot = reused[i]) {
                plots.push_back(plot);
                continue;
            }
            ++plotsDrawn;
            const CombineDatasetEntry& entry = entries[i];
            const auto modes = scaleModesForPlot(static_cast<int>(i));
            QwtPlot* plot = makeArrayPlot(modes);
            const DatasetEntry* dataset = host->findDatasetById(entry.datasetId);
            if (dataset) {
                QwtText title = plainPlotText(dataset->displayName);
                QFont font = plot->font();
                font.setWeight(QFont::Normal);
                font.setPointSize(10);
                title.setFont(font);
                // An invalid entry colour leaves the title in the default text colour.
                if (entry.color.isValid())
                    title.setColor(entry.color);
                plot->setTitle(title);
            }
            const int index = static_cast<int>(i);
            plotGrid->addWidget(plot, index / cols, index % cols);
            plots.push_back(plot);
            size_t plotted = 0;
            if (dataset && dataset->featuresLoaded) {
                drawDataset(plot, rowData[i], entry, modes);
                drawIsoelastics(plot, entry);
                // The count is the number of points visible in the plot's scale modes, so on a log
                // axis points that cannot be shown there are not counted.
                plotted = rowData[i].drawnCount(modes.first, modes.second);
            }
            // With no loaded dataset the label still appears and reads N = 0.
            if (showCountCheck->isChecked()) {
                QwtText text(QStringLiteral("N = %1").arg(plotted));
                text.setRenderFlags(Qt::AlignTop | Qt::AlignRight);
                QFont font;
                font.setPointSize(8);
                text.setFont(font);
                auto* label = new QwtPlotTextLabel;
                label->setText(text);
                label->setMargin(4);
                label->attach(plot);
            }
            applyAxisLimits(plot, synced);
            plot->replot();
        }
        if (displayMode == CombineArrayContour) {
            // The overlay key was added last, so its reused plot, if any, is the last slot.
            QwtPlot* plot = reused.back();
            if (!plot) {
                ++plotsDrawn;
                const int index = static_cast<int>(entries.size());
                plot = makeArrayPlot(scaleModesForPlot(0));
                // The light blue-grey background sets the overlay plot apart from the dataset
                // cells.
                plot->setCanvasBackground(QBrush(QColor(245, 245, 255)));
                plotGrid->addWidget(plot, index / cols, index % cols);
                drawContourOverlay(plot, rowData);
                applyAxisLimits(plot, synced);
                plot->replot();
            }
            plots.push_back(plot);
        }
    }
    plotKeys = std::move(newKeys);
    // Kept plots still hold isoelastic lines from the last rebuild; this redraws them where a
    // dataset's inputs have changed since.
    updateIsoelasticLines();

    // Preview rendering comes after the plots are complete, since it renders them as they stand.
    if (previewEnabled)
        renderExportPreview();
    updateLogScaleWarnings(rowData);
    updateStatisticsTable();
}

void CombinePlotWindow::updateLogScaleWarnings(const std::vector<CombinePlotData>& rowData)
{
    // Counts are looked up by dataset id, because rows and rowData need not be in the same order;
    // when two entries share an id the later one wins.
    std::map<int, const CombinePlotData*> byId;
    for (size_t i = 0; i < entries.size() && i < rowData.size(); ++i)
        byId[entries[i].datasetId] = &rowData[i];
    for (size_t i = 0; i < rows.size(); ++i) {
        CombineDatasetWidget* row = rows[i];
        const CombineDatasetEntry own = row->settings();
        // With synced axes the first row's modes decide for every row, matching the scale the
        // row's dataset is drawn in.
        const CombineDatasetEntry modes = syncAxesCheck->isChecked() ? rows.front()->settings() : own;
        std::int64_t xCount = 0;
        std::int64_t yCount = 0;
        const auto found = byId.find(own.datasetId);
        if (found != byId.end()) {
            // A count is shown only on a log axis, where non-positive values cannot be drawn;
            // other modes reset the warning to zero.
            if (modes.scaleXMode == ScaleLog)
                xCount = found->second->nonPositiveX;
            if (modes.scaleYMode == ScaleLog)
                yCount = found->second->nonPositiveY;
        }
        setLogScaleWarning(row->xScaleCombo(), xCount);
        setLogScaleWarning(row->yScaleCombo(), yCount);
    }
}

void CombinePlotWindow::onDisplayModeChanged(int mode)
{
    // The contour overlay and the shared plot both draw all datasets with one set of features, so
    // feature syncing must be on for them.
    if ((mode == CombineArrayContour || mode == CombineSamePlot) && !syncFeaturesCheck->isChecked()) {
        if (entries.size() > 1) {
            const QString text = QStringLiteral("\"%1\" requires all datasets to use the same features.\n"
                                                "Feature syncing will be enabled and all datasets will use\n"
                                                "the features of the first dataset.")
                                     .arg(displayCombo->itemText(mode));
            const int answer = prompts().message(this, Prompts::Icon::Question, QStringLiteral("Sync Features Required"),
                                                 text,
                                                 {{QStringLiteral("OK"), QMessageBox::AcceptRole},
                                                  {QStringLiteral("Cancel"), QMessageBox::RejectRole}});
            // Answer 0 is the first button, OK; anything else cancels and restores the previous
            // mode with signals blocked, so this handler is not entered again and displayMode
            // stays unchanged.
            if (answer != 0) {
                const QSignalBlocker blocker(displayCombo);
                displayCombo->setCurrentIndex(displayMode);
                return;
            }
        }
        // With 0 or 1 datasets the overlay modes still keep features synced, without asking.
        syncFeaturesCheck->setChecked(true);
    }
    displayMode = mode;
    // The rebuild is scheduled rather than run here, so several changes in a row lead to one
    // rebuild.
    scheduleRebuild();
}

void CombinePlotWindow::onColorModeChanged(int mode)
{
    colorMode = mode;
    // The uniform-colour controls are shown only while that mode is active.
    uniformColorLabel->setVisible(mode == CombineUniformColor);
    uniformColorCombo->setVisible(mode == CombineUniformColor);
    scheduleRebuild();
}

void CombinePlotWindow::onAxisLimitsChanged()
{
    // The spin boxes change the plots only while synced axes and manual limits are both on;
    // otherwise their edits cause no rebuild.
    if (syncAxesCheck->isChecked() && manualLimitsCheck->isChecked())
        scheduleRebuild();
}

const std::vector<IsoelasticLine>& CombinePlotWindow::isoelasticLinesFor(const EModulusParams& params)
{
    // Linear search with sameIsoelasticInputs, so records differing only in fields the isoelastic
    // computation does not read share one entry.
    for (const auto& [inputs, lines] : isoCache)
        if (sameIsoelasticInputs(inputs, params))
            return lines;
    // At the limit the oldest entry, at the front, is evicted before the new one is added.
    if (isoCache.size() >= kIsoelasticInputSets)
        isoCache.erase(isoCache.begin());
    ++isoComputations;
    // The returned reference points into isoCache and stays valid only until the next call that
    // adds an entry, because adding can move or erase elements.
    isoCache.emplace_back(params, host->isoelasticLines(params));
    return isoCache.back().second;
}

void CombinePlotWindow::drawIsoelastics(QwtPlot* plot, const CombineDatasetEntry& entry)
{
    if (!isoelasticsCheck->isChecked())
        return;
    bool swap = false;
    // Isoelastic lines exist only for the area_um and deform pair; deform on the x axis swaps the
    // axes, and every other feature pair draws nothing.
    if (entry.xFeature == "area_um" && entry.yFeature == "deform")
        swap = false;
    else if (entry.xFeature == "deform" && entry.yFeature == "area_um")
        swap = true;
    else
        return;
    const DatasetEntry* dataset = host->findDatasetById(entry.datasetId);
    if (!dataset || !dataset->featuresLoaded)
        return;
    DrawnIsolines drawn;
    drawn.datasetId = entry.datasetId;
    drawn.swapAxes = swap;
    // The parameters used are recorded with the drawn items, so updateIsoelasticLines can later
    // tell whether the dataset's inputs changed.
    drawn.params = host->isoelasticParams(*dataset);
    const std::vector<IsoelasticLine>& lines = isoelasticLinesFor(drawn.params);
    // When no lines come back, the host's problem text is passed on for display instead of lines.
    drawn.items = drawIsoelasticLines(plot, lines, swap, isoLabelsCheck->isChecked(),
                                      lines.empty() ? host->isoelasticProblem() : QString());
    // One record per plot: drawing again on the same plot replaces the earlier record.
    drawnIsolines[plot] = std::move(drawn);
}

void CombinePlotWindow::updateIsoelasticLines()
{
    // With the check box off nothing is redrawn, and any plots that still carry lines keep them.
    if (!isoelasticsCheck->isChecked())
        return;
    bool changed = false;
    // Only plots with a record in drawnIsolines carry lines; the others are skipped.
    for (QwtPlot* plot : plots) {
        const auto found = drawnIsolines.find(plot);
        if (found == drawnIsolines.end())
            continue;
        DrawnIsolines& drawn = found->second;
        const DatasetEntry* dataset = host->findDatasetById(drawn.datasetId);
        if (!dataset || !dataset->featuresLoaded)
            continue;
        const EModulusParams params = host->isoelasticParams(*dataset);
        // Unchanged inputs leave the drawn lines as they are, so only plots whose dataset inputs
        // changed are touched.
        if (sameIsoelasticInputs(params, drawn.params))
            continue;
        // The old items are removed before new ones are attached, so lines do not pile up on the
        // plot.
        removeIsoelasticItems(drawn.items);
        drawn.params = params;
        const std::vector<IsoelasticLine>& lines = isoelasticLinesFor(params);
        drawn.items = drawIsoelasticLines(plot, lines, drawn.swapAxes, isoLabelsCheck->isChecked(),
                                          lines.empty() ? host->isoelasticProblem() : QString());
        // A replot is needed per plot because auto replot is off.
        plot->replot();
        changed = true;
    }
    // The preview is re-rendered only when some plot changed and the preview is enabled.
    if (changed && previewEnabled)
        renderExportPreview();
}

IsoelasticItems CombinePlotWindow::drawIsoelasticLines(QwtPlot* plot, const std::vector<IsoelasticLine>& lines,
                                                       bool swapAxes, bool showLabels,
                                                       const QString& noLinesReason) const
{
    // Forwards to attachIsoelasticLines and returns the attached items, so the caller can later
    // remove them through removeIsoelasticItems.
    return attachIsoelasticLines(plot, lines, swapAxes, showLabels, noLinesReason);
}

} // namespace Tervane3
