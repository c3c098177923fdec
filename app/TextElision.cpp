// Elision that keeps numbers whole, and the tooltip of a cut cell.
#include "app/TextElision.h"

#include "app/WindowHelpers.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QModelIndex>
#include <QRegularExpression>
#include <QStringList>
#include <QToolTip>

#include <algorithm>

namespace Tervane3 {

namespace {

// The mark is a single character, so the number of text characters a shortened candidate keeps is
// its length minus one when it ends with the mark.
const QChar kEllipsis(0x2026);

bool isSign(QChar c)
{
    // U+2212 is the typographic minus sign, counted as a sign like the ASCII ones.
    return c == QLatin1Char('-') || c == QLatin1Char('+') || c == QChar(0x2212);
}

bool isPoint(QChar c)
{
    // A comma counts as a point, so "1,000" stays one number.
    return c == QLatin1Char('.') || c == QLatin1Char(',');
}

bool isExponent(QChar c)
{
    return c == QLatin1Char('e') || c == QLatin1Char('E');
}

} // namespace

// Numbers only means this: after trimming, the text holds nothing but digits, signs, points,
// exponent letters, "±", "%" and spaces, with at least one digit. "40.5 ± 3.05" passes, and "FL-1"
// fails on its letters.
bool isNumberText(const QString& text)
{
    const QString trimmed = text.trimmed();
    // These three spellings have no digit, so they are accepted before the loop.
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
    // A text of signs or "%" alone has no digit and is not a number.
    return digit;
}

// A cut splits a number only when it lies strictly inside a match. For "-1.5e-05", positions 0 and
// 8 are false and position 3 is true.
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
    // The whole text did not fit, so at most one character fewer does. Zero always fits, because
    // shortened(0) is the mark alone, which was tested above. Rounding the middle up makes each
    // step shrink the range.
    int high = static_cast<int>(text.size()) - 1;
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (fits(shortened(middle)))
            low = middle;
        else
            high = middle - 1;
    }
    // In the kept text, characters 0..kept stay before the mark and characters from start onward
    // stay after it.
    int kept = keepEnd ? 0 : (keepBoth ? low - low / 2 : low);
    int start = static_cast<int>(text.size()) - (keepEnd ? low : (keepBoth ? low / 2 : 0));
    // Both cuts only move outward, which keeps fewer characters, so the result still fits. For
    // "value 12345", low 8 moves back to 6 and gives "value …".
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

// Each result is written at the text's original index. An empty list or a single text gives only
// zeros.
std::vector<int> firstDifferences(const QStringList& texts)
{
    // Sorted, a text shares its longest start with a neighbour.
    std::vector<int> order(static_cast<size_t>(texts.size()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    // After sorting, the longest common start a text has with any other is the one it shares with
    // its previous or next neighbour. For "ab", "abc", "b" the results are 2, 2 and 0.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return texts[a] < texts[b]; });
    const auto common = [&](int a, int b) {
        const QString& x = texts[a];
        const QString& y = texts[b];
        int n = 0;
        while (n < x.size() && n < y.size() && x[n] == y[n])
            ++n;
        return n;
    };
    std::vector<int> differences(order.size(), 0);
    for (size_t k = 0; k + 1 < order.size(); ++k) {
        const int shared = common(order[k], order[k + 1]);
        differences[static_cast<size_t>(order[k])] = std::max(differences[static_cast<size_t>(order[k])], shared);
        differences[static_cast<size_t>(order[k + 1])] = std::max(differences[static_cast<size_t>(order[k + 1])], shared);
    }
    return differences;
}

int firstDifference(const QString& text, const QStringList& others)
{
    QStringList all = others;
    // Only the first copy is removed, so a second copy of the text gives its whole length.
    all.removeOne(text);
    all.prepend(text);
    // The text is put at the front, so the first result belongs to it.
    return firstDifferences(all).front();
}

// For "abcdef" with parts {1, 3, 5}, this gives "a…cd…".
QString shortenedTo(const QString& text, const KeptParts& parts)
{
    QString shown = text.left(parts.headEnd);
    if (parts.headEnd < parts.from)
        shown += kEllipsis;
    shown += text.mid(parts.from, parts.to - parts.from);
    if (parts.to < text.size())
        shown += kEllipsis;
    return shown;
}

KeptParts keepDifference(const QString& text, int differsAt, const std::function<bool(const KeptParts&)>& fits)
{
    const int length = static_cast<int>(text.size());
    const KeptParts whole{length, length, length};
    if (fits(whole))
        return whole;
    const auto wordCharacter = [&](int i) { return i >= 0 && i < length && text[i].isLetterOrNumber(); };
    // A number is never shortened around its digits: it goes whole or not at all.
    if (differsAt <= 0 || differsAt >= length || isNumberText(text)) {
        // Nothing to keep but the start: cut at the end, outside numbers.
        int kept = 0;
        const QString shown = elideOutsideNumbers(
            text,
            [&](const QString& candidate) {
                // Every other candidate is a start plus the mark. Measuring it as the parts {n, n,
                // n} lets `fits` judge exactly the string that shortenedTo will build.
                if (candidate == text)
                    return fits(whole);
                const int n = static_cast<int>(candidate.size()) - (candidate.endsWith(kEllipsis) ? 1 : 0);
                return fits(KeptParts{n, n, n});
            },
            Qt::ElideRight);
        kept = static_cast<int>(shown.size()) - (shown.endsWith(kEllipsis) ? 1 : 0);
        return KeptParts{kept, kept, kept};
    }
    // The word or number where the text differs, with the word before a number ("seed 42",
    // "run 3"), and never part of a number.
    int from = differsAt;
    // This moves back to the start of the word, and out of any number that differsAt lies inside.
    while (from > 0 && (wordCharacter(from - 1) || cutsNumber(text, from)))
        --from;
    // For "run 3" against "run 7", differsAt is 4. The space is skipped, then "run", so from
    // becomes 0.
    if (text[differsAt].isDigit()) {
        int before = from;
        while (before > 0 && !wordCharacter(before - 1))
            --before;
        while (before > 0 && wordCharacter(before - 1))
            --before;
        from = before;
    }
    int to = differsAt;
    while (to < length && (wordCharacter(to) || cutsNumber(text, to)))
        ++to;
    // When the differing character is not a letter or digit, it is still kept.
    to = std::max(to, differsAt + 1);
    // `head` start characters are kept, up to `from`, and `tail` characters after `to`. Both cuts
    // are pulled back off any number, which only shortens the result.
    const auto parts = [&](int head, int tail) {
        int headEnd = std::min(from, head);
        while (headEnd > 0 && cutsNumber(text, headEnd))
            --headEnd;
        int end = std::min(length, to + tail);
        while (end > to && cutsNumber(text, end))
            --end;
        return KeptParts{headEnd, from, end};
    };
    if (!fits(parts(0, 0))) {
        // Not even the difference fits between two marks: what follows it, cut at its end.
        int end = to;
        // Only a shorter end is tried here, down to one character after `from`. When even that
        // fails, the parts come back empty.
        while (end > from + 1 && !fits(KeptParts{0, from, end}))
            --end;
        return fits(KeptParts{0, from, end}) ? KeptParts{0, from, end} : KeptParts{0, 0, 0};
    }
    // As many characters of the start as of what follows, then the rest to whichever of the
    // two has more (fewer characters never take more room).
    const auto largest = [&](int low, int high, const std::function<bool(int)>& ok) {
        // This finds the largest n in [low, high] for which ok holds. It relies on ok(low) holding
        // and on ok staying false above its limit.
        while (low < high) {
            const int middle = low + (high - low + 1) / 2;
            if (ok(middle))
                low = middle;
            else
                high = middle - 1;
        }
        return low;
    };
    // The upper bound is the larger side, since parts caps each side at what exists.
    const int alike = largest(0, std::max(from, length - to), [&](int n) { return fits(parts(n, n)); });
    // The start grows first with the tail held at alike. The tail then takes the room that is
    // left.
    const int head = largest(alike, from, [&](int n) { return fits(parts(n, alike)); });
    const int tail = largest(alike, length - to, [&](int n) { return fits(parts(head, n)); });
    return parts(head, tail);
}

QString elideKeepingDifference(const QString& text, int differsAt, const QFontMetrics& metrics, int width)
{
    const KeptParts kept = keepDifference(text, differsAt, [&](const KeptParts& parts) {
        return metrics.horizontalAdvance(shortenedTo(text, parts)) <= width;
    });
    return shortenedTo(text, kept);
}

Qt::TextElideMode fitToShownPart(QRect& rect, const QRect& shown, Qt::Orientation orientation)
{
    if (orientation == Qt::Horizontal) {
        // The start counts as hidden only when the rect starts before the shown part and ends
        // inside it. A rect that overflows both edges is cut at its end. For a rect 0..99 in a
        // shown part 20..199, the rect becomes 20..99 and the mode is ElideLeft.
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
    // An own tooltip that is empty or equal to the text adds nothing.
    if (own.isEmpty() || own == whole)
        return plainToolTip(whole);
    return plainToolTip(whole + QLatin1Char('\n') + own);
}

bool showWholeTextTip(QHelpEvent* event, QAbstractItemView* view, const QModelIndex& index, const QString& whole)
{
    if (!view || !index.isValid())
        return false;
    const QString tip = wholeTextTip(whole, index.data(Qt::ToolTipRole).toString());
    // Passing the cell's rectangle makes Qt hide the tip once the pointer leaves the cell.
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
