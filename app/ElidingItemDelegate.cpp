// The room of a cell's text is the style's text rectangle less the margins the style keeps
// on either side of it (the focus frame's margin and one pixel), as the style elides; of a
// cell the view's edge cuts, only the part inside the view counts.
#include "app/ElidingItemDelegate.h"

#include "app/ItemDifferences.h"
#include "app/TextElision.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QHeaderView>
#include <QStyle>
#include <QStringList>
#include <QTableView>
#include <QTreeView>

#include <algorithm>

namespace Tervane3 {

namespace {

QStyle* styleOf(const QStyleOptionViewItem& option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

// A cell the view's edge cuts, when it scrolls, is drawn in the part the view shows; one
// scrolled past its start keeps the end of its text, so that scrolling on shows more of it.
Qt::TextElideMode keepInView(QStyleOptionViewItem& option)
{
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (!view)
        return Qt::ElideRight;
    const QRect shown = view->viewport()->rect();
    const Qt::TextElideMode mode = fitToShownPart(option.rect, shown);
    // Of a row the view's bottom edge cuts, too, only the part in view counts; nothing of a
    // cell wholly out of view.
    option.rect = option.rect.width() > 0 ? option.rect.intersected(shown) : QRect();
    return mode;
}

// The cell's text fitted to its room: cut at its end (or, scrolled past its start, at its
// start); in a view that lists names, around where it differs from the others of its column.
QString fittedText(const QStyleOptionViewItem& option, const QModelIndex& index, Qt::TextElideMode mode, int room)
{
    ItemDifferences* differences = ItemDifferences::of(qobject_cast<const QAbstractItemView*>(option.widget));
    if (!differences || mode != Qt::ElideRight || isNumberText(option.text)
        || option.fontMetrics.horizontalAdvance(option.text) <= room)
        return elideOutsideNumbers(option.text, option.fontMetrics, room, mode);
    const int differsAt =
        differences->at(index, [](const QModelIndex& item) { return item.data(Qt::DisplayRole).toString(); });
    return elideKeepingDifference(option.text, differsAt, option.fontMetrics, room);
}

int textRoom(const QStyleOptionViewItem& option)
{
    QStyle* style = styleOf(option);
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, option.widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
    return textRect.width() - 2 * margin;
}

// The text on lines of at most `room` pixels, broken at blanks; a word wider than a line is
// cut at its end (outside numbers). One line when it fits.
QStringList wrappedLines(const QString& text, const QFontMetrics& metrics, int room)
{
    if (metrics.horizontalAdvance(text) <= room || room <= 0)
        return {text};
    QStringList lines;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (metrics.horizontalAdvance(longer) <= room) {
            line = longer;
            continue;
        }
        if (!line.isEmpty())
            lines << line;
        line = metrics.horizontalAdvance(word) <= room ? word : elideOutsideNumbers(word, metrics, room);
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// The width of the column the cell lies in, as the view gives it (a tree's first column less
// the indentation of the item).
int columnWidthOf(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (const auto* tree = qobject_cast<const QTreeView*>(option.widget)) {
        int width = tree->columnWidth(index.column());
        if (tree->header()->visualIndex(index.column()) == 0) {
            int depth = tree->rootIsDecorated() ? 1 : 0;
            for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
                ++depth;
            width -= depth * tree->indentation();
        }
        return width;
    }
    if (const auto* table = qobject_cast<const QTableView*>(option.widget))
        return table->columnWidth(index.column());
    return option.rect.width();
}

} // namespace

ElidingItemDelegate::ElidingItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QString ElidingItemDelegate::shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    if (!(opt.features & QStyleOptionViewItem::HasDisplay) || opt.text.contains(QLatin1Char('\n')))
        return opt.text;
    if (wrapsWords)
        return wrappedLines(opt.text, opt.fontMetrics, textRoom(opt)).join(QLatin1Char('\n'));
    const Qt::TextElideMode mode = keepInView(opt);
    return fittedText(opt, index, mode, textRoom(opt));
}

void ElidingItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // Texts of several lines are left to the style.
    if ((opt.features & QStyleOptionViewItem::HasDisplay) && !opt.text.contains(QLatin1Char('\n'))) {
        if (wrapsWords) {
            const QStringList lines = wrappedLines(opt.text, opt.fontMetrics, textRoom(opt));
            if (lines.size() > 1) {
                drawLines(painter, opt, lines);
                return;
            }
        }
        const Qt::TextElideMode mode = keepInView(opt);
        opt.text = fittedText(opt, index, mode, textRoom(opt));
        opt.textElideMode = Qt::ElideNone;
    }
    styleOf(opt)->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
}

void ElidingItemDelegate::drawLines(QPainter* painter, const QStyleOptionViewItem& option, const QStringList& lines) const
{
    // The cell as the style draws it without its text, then the lines one below the other
    // where the style puts text, in its colour.
    QStyleOptionViewItem bare(option);
    bare.text.clear();
    QStyle* style = styleOf(option);
    style->drawControl(QStyle::CE_ItemViewItem, &bare, painter, option.widget);
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, option.widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Normal
                                                                                : QPalette::Inactive;
    painter->save();
    painter->setFont(option.font);
    painter->setPen(option.palette.color(group, option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                      : QPalette::Text));
    painter->setClipRect(textRect);
    const int lineSpacing = option.fontMetrics.lineSpacing();
    const int top = textRect.top() + std::max(0, (textRect.height() - lineSpacing * static_cast<int>(lines.size())) / 2);
    for (int i = 0; i < lines.size(); ++i) {
        const QRect line(textRect.left() + margin, top + i * lineSpacing, textRect.width() - 2 * margin, lineSpacing);
        painter->drawText(line, static_cast<int>(option.displayAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                          lines[i]);
    }
    painter->restore();
}

QSize ElidingItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (!wrapsWords)
        return size;
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    if (!(opt.features & QStyleOptionViewItem::HasDisplay) || opt.text.contains(QLatin1Char('\n')))
        return size;
    opt.rect = QRect(0, 0, columnWidthOf(opt, index), size.height());
    const int lines = static_cast<int>(wrappedLines(opt.text, opt.fontMetrics, textRoom(opt)).size());
    size.setHeight(size.height() + (lines - 1) * opt.fontMetrics.lineSpacing());
    return size;
}

bool ElidingItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    if (event && event->type() == QEvent::ToolTip && index.isValid()) {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        if (QString(shownText(option, index)).replace(QLatin1Char('\n'), QLatin1Char(' ')) != opt.text)
            return showWholeTextTip(event, view, index, opt.text);
        if (showOwnTip(event, view, index))
            return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace Tervane3
