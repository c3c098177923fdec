// The room of a cell's text is the style's text rectangle less the margins the style keeps
// on either side of it (the focus frame's margin and one pixel), as the style elides; of a
// cell the view's edge cuts, only the part inside the view counts.
#include "app/ElidingItemDelegate.h"

#include "app/ItemDifferences.h"
#include "app/TextElision.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>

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

} // namespace

ElidingItemDelegate::ElidingItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QString ElidingItemDelegate::shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const Qt::TextElideMode mode = keepInView(opt);
    if (!(opt.features & QStyleOptionViewItem::HasDisplay) || opt.text.contains(QLatin1Char('\n')))
        return opt.text;
    return fittedText(opt, index, mode, textRoom(opt));
}

void ElidingItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const Qt::TextElideMode mode = keepInView(opt);
    // Texts of several lines are left to the style.
    if ((opt.features & QStyleOptionViewItem::HasDisplay) && !opt.text.contains(QLatin1Char('\n'))) {
        opt.text = fittedText(opt, index, mode, textRoom(opt));
        opt.textElideMode = Qt::ElideNone;
    }
    styleOf(opt)->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
}

bool ElidingItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    if (event && event->type() == QEvent::ToolTip && index.isValid()) {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        if (shownText(option, index) != opt.text)
            return showWholeTextTip(event, view, index, opt.text);
        if (showOwnTip(event, view, index))
            return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace Tervane3
