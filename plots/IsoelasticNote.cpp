// The isoelastic note, laid out line by line so that what the canvas cannot hold is elided
// rather than clipped.
#include "plots/IsoelasticNote.h"

#include <qwt_text.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace Tervane3 {

IsoelasticNote::Layout IsoelasticNote::layout(const QRectF& canvasRect, QPaintDevice* device) const
{
    const int m = margin();
    // The area loses the margin on all four sides: a 400 by 300 canvas with margin 5 gives a 390
    // by 290 area at (5, 5).
    return layoutIn(canvasRect.adjusted(m, m, -m, -m), device);
}

QRectF IsoelasticNote::textRect(const QRectF& rect, const QSizeF&) const
{
    // The text size is not used, and a null device means the screen's metrics are used.
    return layoutIn(rect, nullptr).rect;
}

IsoelasticNote::Layout IsoelasticNote::layoutIn(const QRectF& area, QPaintDevice* device) const
{
    Layout result;
    // The rectangle starts empty at the area's top left, so an early return gives no lines and no
    // size.
    result.rect = QRectF(area.topLeft(), QSizeF(0.0, 0.0));
    const QFont font = text().usedFont(QFont());
    const QFontMetricsF metrics(font, device);
    const double spacing = metrics.lineSpacing();
    // Not even one line, or not even the ellipsis: nothing rather than a part.
    if (!(area.height() >= metrics.height()) || !(area.width() >= metrics.horizontalAdvance(QChar(0x2026))))
        return result;
    QString body = text().text();
    // QTextLayout lays out a single paragraph, so the note's own line breaks become forced breaks
    // inside it.
    body.replace(QLatin1Char('\n'), QChar::LineSeparator);

    QTextLayout wrapper(body, font, device);
    QTextOption option;
    // Words are broken at boundaries where possible, but a word wider than the area, such as a
    // long path, is broken anywhere instead of overflowing.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    wrapper.setTextOption(option);
    std::vector<std::pair<int, int>> ranges; // start, length
    wrapper.beginLayout();
    for (QTextLine line = wrapper.createLine(); line.isValid(); line = wrapper.createLine()) {
        // Only where each line starts and how long it is are kept; the lines are redrawn from
        // these ranges with QFontMetricsF.
        line.setLineWidth(area.width());
        ranges.emplace_back(line.textStart(), line.textLength());
    }
    wrapper.endLayout();

    // The first line needs a full line height and each further line one line spacing: with a
    // height of 14, a spacing of 16 and an area 50 high, 1 + floor(36 / 16) gives 3 lines.
    const int fitting = 1 + static_cast<int>(std::floor((area.height() - metrics.height()) / spacing));
    const bool elide = static_cast<int>(ranges.size()) > fitting;
    const int shown = elide ? fitting : static_cast<int>(ranges.size());
    double widest = 0.0;
    for (int i = 0; i < shown; ++i) {
        const auto [start, length] = ranges[static_cast<size_t>(i)];
        // The last line shown, when lines are dropped, takes all the remaining text with its
        // breaks turned into spaces and is elided to the width, so the "…" stands for everything
        // left out.
        QString line = elide && i == shown - 1
                           ? metrics.elidedText(body.mid(start).replace(QChar::LineSeparator, QLatin1Char(' ')),
                                                Qt::ElideRight, area.width())
                           : body.mid(start, length);
        // Trailing spaces and separators are removed so that they do not count towards the
        // measured width.
        while (!line.isEmpty() && (line.back().isSpace() || line.back() == QChar::LineSeparator))
            line.chop(1);
        widest = std::max(widest, metrics.horizontalAdvance(line));
        result.lines << line;
    }
    // The width is capped at the area's width, and the height covers exactly the lines that are
    // shown.
    result.rect.setSize(QSizeF(std::min(widest, area.width()), metrics.height() + (shown - 1) * spacing));
    return result;
}

void IsoelasticNote::draw(QPainter* painter, const QwtScaleMap&, const QwtScaleMap&, const QRectF& canvasRect) const
{
    const Layout shown = layout(canvasRect, painter->device());
    if (shown.lines.isEmpty())
        return;
    const QFont font = text().usedFont(QFont());
    const QFontMetricsF metrics(font, painter->device());
    painter->save();
    painter->setFont(font);
    painter->setPen(text().usedColor(painter->pen().color()));
    // The first baseline lies one ascent below the top of the rectangle that layout() reports.
    double baseline = shown.rect.top() + metrics.ascent();
    for (const QString& line : shown.lines) {
        painter->drawText(QPointF(shown.rect.left(), baseline), line);
        baseline += metrics.lineSpacing();
    }
    painter->restore();
}

} // namespace Tervane3
