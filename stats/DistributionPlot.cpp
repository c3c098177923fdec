// Distribution plots of the statistical evaluation.
#include "stats/DistributionPlot.h"

#include "app/WindowHelpers.h"
#include "core/ParallelFor.h"
#include "stats/ComparisonPlot.h"
#include "stats/KernelDensity.h"

#include <qwt_legend.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_draw.h>

#include <QFontMetrics>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace Tervane3 {

namespace {

// The colour is taken by value, so the caller's colour keeps its own alpha.
QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

} // namespace

// Returns null when there are no samples. Each sample must hold at least one value, since front()
// and minmax_element read from it.
QwtPlot* buildDistributionPlot(const QString& title, const QString& xTitle, const std::vector<DistributionSample>& samples,
                               const std::vector<DistributionCategory>& categories, bool perCategory)
{
    if (samples.empty())
        return nullptr;
    // A single range over all samples puts every density on the same grid; for example, samples
    // {1, 3} and {2, 5} give lo 1 and hi 5.
    double lo = samples.front().values.front();
    double hi = lo;
    for (const DistributionSample& sample : samples) {
        const auto [min, max] = std::minmax_element(sample.values.begin(), sample.values.end());
        lo = std::min(lo, *min);
        hi = std::max(hi, *max);
    }
    const DensityGrid grid = densityGridFor(lo, hi);
    std::vector<QList<double>> densities(samples.size());
    // Each index writes only its own slot of densities, so the parallel workers need no locking.
    parallelFor(samples.size(), 1, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            densities[i] = kernelDensityOnGrid(grid, samples[i].values);
    });
    QVector<double> xs(grid.gridCount);
    for (int i = 0; i < grid.gridCount; ++i)
        xs[i] = grid.gridMin + i * grid.gridStep;

    QwtPlot* plot = newStatisticsPlotFrame();
    // With automatic replot off, the curves are attached without redrawing each time; the single
    // replot at the end draws them all.
    plot->setAutoReplot(false);
    plot->setMinimumSize(400, 280);
    plot->setTitle(withPlainText(plot->title(), title));
    plot->setAxisTitle(QwtPlot::xBottom, withPlainText(plot->axisTitle(QwtPlot::xBottom), xTitle));
    plot->setAxisTitle(QwtPlot::yLeft, QStringLiteral("Density"));

    // Per category, the mean density of its member samples is drawn as a line, with a band of one
    // sample standard deviation (divisor n-1) around it.
    if (perCategory) {
        for (size_t c = 0; c < categories.size(); ++c) {
            std::vector<const QList<double>*> members;
            for (size_t i = 0; i < samples.size(); ++i)
                if (samples[i].categoryIndex == static_cast<int>(c))
                    members.push_back(&densities[i]);
            if (members.empty())
                continue;
            const QColor color = categories[c].color;
            const double count = static_cast<double>(members.size());
            QVector<double> mean(grid.gridCount, 0.0);
            QVector<double> sd(grid.gridCount, 0.0);
            for (int g = 0; g < grid.gridCount; ++g) {
                double sum = 0.0;
                for (const QList<double>* d : members)
                    sum += d->at(g);
                mean[g] = sum / count;
                // With a single member the deviation stays 0 and no band is drawn, because n-1
                // would be zero.
                if (members.size() >= 2) {
                    double squares = 0.0;
                    for (const QList<double>* d : members)
                        squares += (d->at(g) - mean[g]) * (d->at(g) - mean[g]);
                    sd[g] = std::sqrt(squares / (count - 1.0));
                }
            }
            if (members.size() >= 2) {
                // The band is one closed outline: the upper edge left to right, then the lower
                // edge right to left, clamped at 0 because a density cannot be negative.
                QVector<QPointF> band;
                band.reserve(2 * grid.gridCount);
                for (int g = 0; g < grid.gridCount; ++g)
                    band.append(QPointF(xs[g], mean[g] + sd[g]));
                for (int g = grid.gridCount - 1; g >= 0; --g)
                    band.append(QPointF(xs[g], std::max(mean[g] - sd[g], 0.0)));
                auto* curve = new QwtPlotCurve;
                curve->setSamples(band);
                curve->setPen(QPen(Qt::NoPen));
                curve->setBrush(withAlpha(color, 40));
                curve->setItemAttribute(QwtPlotItem::Legend, false);
                curve->attach(plot);
            }
            auto* curve = new QwtPlotCurve(plainPlotText(categories[c].name));
            curve->setSamples(xs, mean);
            curve->setPen(QPen(color, 2, Qt::SolidLine));
            curve->setBrush(withAlpha(color, 30));
            curve->setBaseline(0.0);
            // Z 10 keeps the mean line and its fill above the band drawn at the default z.
            curve->setZ(10);
            curve->attach(plot);
        }
        // Only the per-category view has a legend; the band curves and the per-sample curves are
        // kept out of it.
        plot->insertLegend(new QwtLegend, QwtPlot::RightLegend);
    } else {
        for (size_t i = 0; i < samples.size(); ++i) {
            auto* curve = new QwtPlotCurve(plainPlotText(samples[i].name));
            curve->setSamples(xs, QVector<double>(densities[i].begin(), densities[i].end()));
            curve->setPen(QPen(withAlpha(samples[i].color, 180), 1.5, Qt::SolidLine));
            curve->setBrush(withAlpha(samples[i].color, 25));
            curve->setBaseline(0.0);
            curve->setItemAttribute(QwtPlotItem::Legend, false);
            curve->attach(plot);
        }
    }
    // The minimum extent keeps room for one line of axis-font text plus 10 pixels, so the x-axis
    // labels are not cut off.
    plot->axisScaleDraw(QwtPlot::xBottom)
        ->setMinimumExtent(QFontMetrics(plot->axisFont(QwtPlot::xBottom)).height() + 10);
    plot->replot();
    return plot;
}

} // namespace Tervane3
