// Rich-text items.
#include "app/RichTextItemDelegate.h"

#include "app/ItemDifferences.h"
#include "app/TextElision.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <memory>

namespace Tervane3 {

namespace {

void layOut(QTextDocument& document, const QStyleOptionViewItem& option)
{
    document.setDefaultFont(option.font);
    document.setHtml(option.text);
}

// Cuts the document at `position` and puts "…" in place of what is left out: the end, in
// the format of the text's last character, or with Qt::ElideLeft the start, in the format of
// its first one.
void cutAt(QTextDocument& document, int position, Qt::TextElideMode mode)
{
    QTextCursor cursor(&document);
    cursor.setPosition(position);
    cursor.movePosition(mode == Qt::ElideLeft ? QTextCursor::Start : QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.insertText(QString(QChar(0x2026)));
}

// Cuts the document at its end (Qt::ElideLeft: at its start) so that its ideal width (margins
// included) fits `room`, never inside a number; a bare "…" when nothing else fits.
void elideToWidth(QTextDocument& document, qreal room, Qt::TextElideMode mode = Qt::ElideRight)
{
    if (document.idealWidth() <= room)
        return;
    const QString plain = document.toPlainText();
    // The plain text cut as the document is to be: the characters it keeps tell the cut.
    const auto cutPosition = [&](const QString& shortened) {
        const int kept = std::max(0, static_cast<int>(shortened.size()) - 1);
        return mode == Qt::ElideLeft ? static_cast<int>(plain.size()) - kept : kept;
    };
    const auto fits = [&](const QString& candidate) {
        if (candidate == plain)
            return false; // the whole text, measured above
        if (candidate.size() == 1)
            return true; // the bare mark stays even where it does not fit
        const std::unique_ptr<QTextDocument> trial(document.clone());
        cutAt(*trial, cutPosition(candidate), mode);
        return trial->idealWidth() <= room;
    };
    cutAt(document, cutPosition(elideOutsideNumbers(plain, fits, mode)), mode);
}

// Puts "…" in place of what the parts leave out of the document: its end, then the stretch
// between its start and the part kept.
void keepParts(QTextDocument& document, const KeptParts& parts)
{
    const int length = static_cast<int>(document.toPlainText().size());
    if (parts.to < length) {
        QTextCursor cursor(&document);
        cursor.setPosition(parts.to);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.insertText(QString(QChar(0x2026)));
    }
    if (parts.headEnd < parts.from) {
        QTextCursor cursor(&document);
        cursor.setPosition(parts.headEnd);
        cursor.setPosition(parts.from, QTextCursor::KeepAnchor);
        cursor.insertText(QString(QChar(0x2026)));
    }
}

// The plain text of an item's rich text as the document lays it out.
QString plainTextOf(const QModelIndex& index, const QFont& font)
{
    QTextDocument document;
    document.setDefaultFont(font);
    document.setHtml(index.data(Qt::DisplayRole).toString());
    return document.toPlainText();
}

// The text of an item as drawn: elided to the item (Overflow::Elide; in a view that lists
// names it keeps where the item differs from the others), or, where the edge of a view that
// scrolls sideways cuts the item, fitted to the part in view as the tables fit their cells (a
// start scrolled out of view keeps the end of the text), so that the edge never shows a
// number in part. `rect` becomes the room the text is drawn in.
void fitText(QTextDocument& document, QRect& rect, const QStyleOptionViewItem& option, const QModelIndex& index,
             RichTextItemDelegate::Overflow overflow)
{
    rect = option.rect;
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (overflow == RichTextItemDelegate::Overflow::Elide) {
        const qreal room = rect.width() - 8;
        ItemDifferences* differences = ItemDifferences::of(view);
        if (!differences || document.idealWidth() <= room) {
            elideToWidth(document, room);
            return;
        }
        const int differsAt =
            differences->at(index, [&option](const QModelIndex& item) { return plainTextOf(item, option.font); });
        const KeptParts kept = keepDifference(document.toPlainText(), differsAt, [&](const KeptParts& parts) {
            const std::unique_ptr<QTextDocument> trial(document.clone());
            keepParts(*trial, parts);
            return trial->idealWidth() <= room;
        });
        keepParts(document, kept);
        return;
    }
    if (!view)
        return;
    const QRect shown = view->viewport()->rect();
    if (rect.left() >= shown.left() && rect.right() <= shown.right())
        return;
    const Qt::TextElideMode mode = fitToShownPart(rect, shown);
    elideToWidth(document, rect.width() - 8, mode);
}

} // namespace

RichTextItemDelegate::RichTextItemDelegate(Panel drawnPanel, QObject* parent, Overflow textOverflow)
    : QStyledItemDelegate(parent)
    , panel(drawnPanel)
    , overflow(textOverflow)
{
}

void RichTextItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    painter->save();
    if (opt.state & QStyle::State_Selected)
        painter->fillRect(opt.rect, opt.palette.brush(opt.palette.currentColorGroup(), QPalette::Highlight));
    QTextDocument document;
    layOut(document, opt);
    QRect room;
    fitText(document, room, opt, index, overflow);
    if (panel == Panel::Drawn) {
        QStyleOptionViewItem bare(opt);
        bare.text.clear();
        QStyle* style = bare.widget ? bare.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &bare, painter, bare.widget);
    }
    painter->translate(room.topLeft() + QPoint(4, 0));
    document.drawContents(painter, QRectF(0, 0, room.width() - 8, room.height()));
    painter->restore();
}

QSize RichTextItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    QTextDocument document;
    layOut(document, opt);
    document.setTextWidth(-1);
    const int textHeight = static_cast<int>(document.size().height());
    const int width = overflow == Overflow::Elide ? 0 : static_cast<int>(document.idealWidth()) + 8;
    return QSize(width, panel == Panel::Drawn ? std::max(textHeight, opt.decorationSize.height()) : textHeight);
}

QString RichTextItemDelegate::shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    QTextDocument document;
    layOut(document, opt);
    QRect room;
    fitText(document, room, opt, index, overflow);
    return document.toPlainText();
}

bool RichTextItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    if (event && event->type() == QEvent::ToolTip && index.isValid()) {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        QTextDocument document;
        layOut(document, opt);
        const QString whole = document.toPlainText();
        if (shownText(option, index) != whole)
            return showWholeTextTip(event, view, index, whole);
        if (showOwnTip(event, view, index))
            return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace Tervane3
