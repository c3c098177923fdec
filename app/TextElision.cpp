// Elision that keeps numbers whole, and the tooltip of a cut cell.
#include "app/TextElision.h"

#include "app/WindowHelpers.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QModelIndex>
#include <QRegularExpression>
#include <QToolTip>

#include <algorithm>

namespace Tervane3 {

namespace {

const QChar kEllipsis(0x2026);

bool isSign(QChar c)
{
    return c == QLatin1Char('-') || c == QLatin1Char('+') || c == QChar(0x2212);
}

bool isPoint(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char(',');
}

bool isExponent(QChar c)
{
    return c == QLatin1Char('e') || c == QLatin1Char('E');
}

} // namespace

bool isNumberText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == QLatin1String("nan") || trimmed == QLatin1String("inf") || trimmed == QLatin1String("-inf"))
        return true;
    bool digit = false;
    for (const QChar c : trimmed) {
        if (c.isDigit())
            digit = true;
        else if (!isSign(c) && !isPoint(c) && !isExponent(c) && c != QChar(0x00b1) && c != QLatin1Char('%')
                 && c != QLatin1Char(' '))
            return false;
    }
    return digit;
}

bool cutsNumber(const QString& text, int position)
{
    // A sign, digits with points or commas between them, an exponent: "-1.5e-05", "1,000".
    static const QRegularExpression number(QStringLiteral("[-+\u2212]?(?:\\d+(?:[.,]\\d+)*|[.,]\\d+)(?:[eE][-+\u2212]?\\d+)?"));
    QRegularExpressionMatchIterator matches = number.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.capturedStart() < position && position < match.capturedEnd())
            return true;
    }
    return false;
}

QString elideOutsideNumbers(const QString& text, const std::function<bool(const QString&)>& fits,
                            Qt::TextElideMode mode)
{
    if (fits(text))
        return text;
    if (!fits(kEllipsis))
        return QString();
    const bool keepEnd = mode == Qt::ElideLeft;
    const bool keepBoth = mode == Qt::ElideMiddle;
    // With both ends kept, the start keeps the odd character.
    const auto shortened = [&](int kept) {
        if (keepBoth)
            return QString(text.left(kept - kept / 2) + kEllipsis + text.right(kept / 2));
        return keepEnd ? QString(kEllipsis + text.right(kept)) : QString(text.left(kept) + kEllipsis);
    };
    // The most characters that fit beside the mark (fewer characters never take more room).
    int low = 0;
    int high = static_cast<int>(text.size()) - 1;
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (fits(shortened(middle)))
            low = middle;
        else
            high = middle - 1;
    }
    int kept = keepEnd ? 0 : (keepBoth ? low - low / 2 : low);
    int start = static_cast<int>(text.size()) - (keepEnd ? low : (keepBoth ? low / 2 : 0));
    while (kept > 0 && cutsNumber(text, kept))
        --kept;
    while (start < text.size() && cutsNumber(text, start))
        ++start;
    return text.left(kept) + kEllipsis + text.mid(start);
}

QString elideOutsideNumbers(const QString& text, const QFontMetrics& metrics, int width, Qt::TextElideMode mode)
{
    return elideOutsideNumbers(
        text, [&](const QString& candidate) { return metrics.horizontalAdvance(candidate) <= width; }, mode);
}

Qt::TextElideMode fitToShownPart(QRect& rect, const QRect& shown, Qt::Orientation orientation)
{
    if (orientation == Qt::Horizontal) {
        const bool startHidden = rect.left() < shown.left() && rect.right() <= shown.right();
        rect.setLeft(std::max(rect.left(), shown.left()));
        rect.setRight(std::min(rect.right(), shown.right()));
        return startHidden ? Qt::ElideLeft : Qt::ElideRight;
    }
    const bool startHidden = rect.top() < shown.top() && rect.bottom() <= shown.bottom();
    rect.setTop(std::max(rect.top(), shown.top()));
    rect.setBottom(std::min(rect.bottom(), shown.bottom()));
    return startHidden ? Qt::ElideLeft : Qt::ElideRight;
}

QString wholeTextTip(const QString& whole, const QString& own)
{
    if (own.isEmpty() || own == whole)
        return plainToolTip(whole);
    return plainToolTip(whole + QLatin1Char('\n') + own);
}

bool showWholeTextTip(QHelpEvent* event, QAbstractItemView* view, const QModelIndex& index, const QString& whole)
{
    if (!view || !index.isValid())
        return false;
    const QString tip = wholeTextTip(whole, index.data(Qt::ToolTipRole).toString());
    QToolTip::showText(event->globalPos(), tip, view->viewport(), view->visualRect(index));
    return true;
}

bool showOwnTip(QHelpEvent* event, QAbstractItemView* view, const QModelIndex& index)
{
    if (!view || !index.isValid())
        return false;
    const QString own = index.data(Qt::ToolTipRole).toString();
    if (own.isEmpty())
        return false;
    QToolTip::showText(event->globalPos(), plainToolTip(own), view->viewport(), view->visualRect(index));
    return true;
}

} // namespace Tervane3
