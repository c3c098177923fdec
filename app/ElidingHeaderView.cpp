// The header's own elision is switched off: it measures the label in the header's font while
// the style sheet draws it in a bolder one, and it cuts anywhere. What fits is measured as
// the style sizes a section for a text, so the sheet's font and paddings count. A label that
// fits is drawn by QHeaderView as always; one that does not is drawn here through the style
// with the elided text, in the part of the section the view shows.
#include "app/ElidingHeaderView.h"

#include "app/TextElision.h"
#include "app/WindowHelpers.h"

#include <QAbstractItemModel>
#include <QHelpEvent>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QToolTip>

namespace Tervane3 {

ElidingHeaderView::ElidingHeaderView(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent)
{
    setTextElideMode(Qt::ElideNone);
}

QString ElidingHeaderView::label(int logicalIndex) const
{
    return model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString();
}

QRect ElidingHeaderView::sectionRect(int logicalIndex) const
{
    const int position = sectionViewportPosition(logicalIndex);
    const int size = sectionSize(logicalIndex);
    return orientation() == Qt::Horizontal ? QRect(position, 0, size, viewport()->height())
                                           : QRect(0, position, viewport()->width(), size);
}

QString ElidingHeaderView::fittedLabel(int logicalIndex, const QRect& shown) const
{
    // A section scrolled past its start keeps the end of its label.
    QRect whole = sectionRect(logicalIndex);
    const Qt::TextElideMode mode = fitToShownPart(whole, shown, orientation());
    const QString text = label(logicalIndex);
    if (text.isEmpty() || text.contains(QLatin1Char('\n')))
        return text;
    const int room = orientation() == Qt::Horizontal ? shown.width() : shown.height();
    return elideOutsideNumbers(
        text, [&](const QString& candidate) { return sectionSpace(logicalIndex, candidate) <= room; }, mode);
}

int ElidingHeaderView::sectionSpace(int logicalIndex, const QString& text) const
{
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.section = logicalIndex;
    option.text = text;
    const QSize size = style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
    return orientation() == Qt::Horizontal ? size.width() : size.height();
}

QString ElidingHeaderView::shownLabel(int logicalIndex) const
{
    if (logicalIndex < 0 || logicalIndex >= count() || isSectionHidden(logicalIndex))
        return QString();
    const QRect shown = sectionRect(logicalIndex).intersected(viewport()->rect());
    return shown.isEmpty() ? QString() : fittedLabel(logicalIndex, shown);
}

void ElidingHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // What lies beyond the view's edge is not seen: the label fits the part that is.
    const QRect shown = rect.intersected(viewport()->rect());
    if (shown.isEmpty())
        return;
    const QString text = fittedLabel(logicalIndex, shown);
    if (shown == rect && text == label(logicalIndex)) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = shown;
    option.section = logicalIndex;
    option.text = text;
    const QVariant alignment = model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole);
    option.textAlignment = alignment.isValid() ? Qt::Alignment(alignment.toInt()) : defaultAlignment();
    option.iconAlignment = Qt::AlignVCenter;
    if (isEnabled())
        option.state |= QStyle::State_Enabled;
    if (window()->isActiveWindow())
        option.state |= QStyle::State_Active;
    const int visual = visualIndex(logicalIndex);
    const bool first = visual == 0;
    const bool last = visual == count() - 1;
    option.position = first && last ? QStyleOptionHeader::OnlyOneSection
                      : first       ? QStyleOptionHeader::Beginning
                      : last        ? QStyleOptionHeader::End
                                    : QStyleOptionHeader::Middle;
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
}

bool ElidingHeaderView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int section = logicalIndexAt(help->pos());
        const QString whole = label(section);
        const QString own = section >= 0 ? model()->headerData(section, orientation(), Qt::ToolTipRole).toString()
                                         : QString();
        if (section >= 0 && shownLabel(section) != whole) {
            QToolTip::showText(help->globalPos(), wholeTextTip(whole, own), viewport(), sectionRect(section));
            return true;
        }
        if (!own.isEmpty()) {
            QToolTip::showText(help->globalPos(), plainToolTip(own), viewport(), sectionRect(section));
            return true;
        }
    }
    return QHeaderView::viewportEvent(event);
}

} // namespace Tervane3
