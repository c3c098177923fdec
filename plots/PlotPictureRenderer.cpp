// Plot rendering with whole texts (see PlotPictureRenderer.h). Qwt draws in the plot's screen
// units scaled by the picture's resolution over the screen's; texts are measured here in the
// picture's own font metrics, in which the file draws them.
#include "plots/PlotPictureRenderer.h"

#include "app/TextElision.h"

#include <qwt_plot.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>
#include <qwt_text_label.h>

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextDocument>

#include <cmath>
#include <vector>

namespace Tervane3 {

namespace {

// Picture pixels per screen unit of the plot's layout, across (x) or along (y) the picture.
double pictureScale(const QwtPlot* plot, const QPainter* painter, bool vertical)
{
    const QPaintDevice* device = painter->device();
    return vertical ? static_cast<double>(device->logicalDpiY()) / plot->logicalDpiY()
                    : static_cast<double>(device->logicalDpiX()) / plot->logicalDpiX();
}

// The text elided to `room` picture pixels in the font it is drawn in; rich text stays as
// it is (its markup cannot be cut).
QwtText fitted(QwtText text, const QFont& font, const QPainter* painter, double room, Qt::TextElideMode mode)
{
    if (text.isEmpty() || !drawnAsPlainText(text))
        return text;
    const QFontMetricsF metrics(text.usedFont(font), painter->device());
    const QString shown = elideOutsideNumbers(
        text.text(), [&](const QString& part) { return metrics.horizontalAdvance(part) <= room; }, mode);
    // Set as plain text again: the shortened name may look like markup no less than the whole.
    if (shown != text.text())
        text.setText(shown, QwtText::PlainText);
    return text;
}

// The scale division with the labels left out that would run into their neighbour or past
// the ends of the scale's room: every k-th major tick keeps its label (the smallest k that
// keeps them apart); the others become medium ticks, so that every tick stays.
QwtScaleDiv thinnedLabels(const QwtScaleDraw& draw, const QFont& font, const QPainter* painter, double scale,
                          bool vertical, double backbone, double before, double after)
{
    const QwtScaleDiv& whole = draw.scaleDiv();
    const QList<double> majors = whole.ticks(QwtScaleDiv::MajorTick);
    if (majors.isEmpty())
        return whole;
    QwtScaleMap map = draw.scaleMap();
    // Positions from the scale's start (left, or top: the largest value of a vertical scale).
    if (vertical)
        map.setPaintInterval(backbone, 0.0);
    else
        map.setPaintInterval(0.0, backbone);
    const QFontMetricsF metrics(font, painter->device());
    const double gap = vertical ? 0.0 : metrics.horizontalAdvance(QLatin1Char(' '));
    struct Label
    {
        double value;
        double position;
        double extent; // along the scale, in picture pixels
    };
    std::vector<Label> labels;
    for (const double value : majors) {
        if (!whole.contains(value))
            continue;
        const QwtText text = draw.label(value);
        double extent = 0.0;
        if (!drawnAsPlainText(text)) {
            const QSizeF size = text.textSize(text.usedFont(font)) * scale;
            extent = vertical ? size.height() : size.width();
        } else {
            extent = vertical ? metrics.height() : metrics.horizontalAdvance(text.text());
        }
        labels.push_back({value, map.transform(value), extent});
    }
    const auto apart = [gap](const Label& a, const Label& b) {
        return std::abs(b.position - a.position) >= (a.extent + b.extent) / 2.0 + gap;
    };
    size_t step = 1;
    const auto allApart = [&](size_t k) {
        for (size_t i = k; i < labels.size(); i += k)
            if (!apart(labels[i - k], labels[i]))
                return false;
        return true;
    };
    while (step < labels.size() && !allApart(step))
        ++step;

    QList<double> kept;
    QList<double> medium = whole.ticks(QwtScaleDiv::MediumTick);
    for (size_t i = 0; i < labels.size(); ++i) {
        const Label& label = labels[i];
        // A label of a vertical scale is a line of text centred on its tick: its glyphs reach
        // from the capitals' top to the baseline, less than the line's height.
        double first = label.position - label.extent / 2.0;
        double last = label.position + label.extent / 2.0;
        if (vertical) {
            first += metrics.ascent() - metrics.capHeight();
            last = first + metrics.capHeight();
        }
        const bool inRoom = first >= -before - 0.5 && last <= backbone + after + 0.5;
        if (i % step == 0 && inRoom)
            kept << label.value;
        else
            medium << label.value;
    }
    if (static_cast<size_t>(kept.size()) == labels.size())
        return whole;
    return QwtScaleDiv(whole.lowerBound(), whole.upperBound(), whole.ticks(QwtScaleDiv::MinorTick), medium, kept);
}

} // namespace

bool drawnAsPlainText(const QwtText& text)
{
    // QwtText keeps its format to itself; two texts are equal only where their engines are.
    QwtText plain(text);
    plain.setText(text.text(), QwtText::PlainText);
    return plain == text;
}

void PlotPictureRenderer::renderTitle(const QwtPlot* plot, QPainter* painter, const QRectF& titleRect) const
{
    // As Qwt draws the title, with the text fitted to the picture's width of the title.
    const QwtTextLabel* label = plot->titleLabel();
    const QwtText title =
        fitted(label->text(), label->font(), painter, titleRect.width() * pictureScale(plot, painter, false),
               Qt::ElideRight);
    painter->setFont(label->font());
    painter->setPen(label->palette().color(QPalette::Active, QPalette::Text));
    title.draw(painter, titleRect);
}

void PlotPictureRenderer::renderScale(const QwtPlot* plot, QPainter* painter, int axisId, int startDist, int endDist,
                                      int baseDist, const QRectF& scaleRect) const
{
    if (!plot->axisEnabled(axisId)) {
        QwtPlotRenderer::renderScale(plot, painter, axisId, startDist, endDist, baseDist, scaleRect);
        return;
    }
    // Qwt changes the scale draw of the plot to draw it into the picture, and so do we: the
    // title and the division are put back before anything else draws the plot.
    auto* widget = const_cast<QwtScaleWidget*>(plot->axisWidget(axisId));
    QwtScaleDraw* draw = widget->scaleDraw();
    const bool vertical = axisId == QwtPlot::yLeft || axisId == QwtPlot::yRight;
    const double scale = pictureScale(plot, painter, vertical);
    const double length = vertical ? scaleRect.height() : scaleRect.width();

    const QwtText title = widget->title();
    // The unit at the end of an axis title says what the numbers are: keep both ends.
    const QwtText shortTitle = fitted(title, widget->font(), painter, length * scale, Qt::ElideMiddle);
    const QwtScaleDiv whole = draw->scaleDiv();
    const QwtScaleDiv shown =
        draw->hasComponent(QwtAbstractScaleDraw::Labels)
            ? thinnedLabels(*draw, widget->font(), painter, scale, vertical, (length - startDist - endDist) * scale,
                            startDist * scale, endDist * scale)
            : whole;
    const bool titleChanged = shortTitle.text() != title.text();
    const bool divisionChanged = !(shown == whole);
    if (titleChanged)
        widget->setTitle(shortTitle);
    if (divisionChanged)
        draw->setScaleDiv(shown);
    QwtPlotRenderer::renderScale(plot, painter, axisId, startDist, endDist, baseDist, scaleRect);
    if (divisionChanged)
        draw->setScaleDiv(whole);
    if (titleChanged)
        widget->setTitle(title);
}

} // namespace Tervane3
