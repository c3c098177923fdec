// Rich-text items.
#include "app/RichTextItemDelegate.h"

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

// Keeps the first `kept` characters and appends "…" in the format of the last one kept.
void cutAt(QTextDocument& document, int kept)
{
    QTextCursor cursor(&document);
    cursor.setPosition(kept);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.insertText(QString(QChar(0x2026)));
}

// Cuts the document at the end so that its ideal width (margins included) fits `room`, never
// inside a number; a bare "…" when nothing else fits.
void elideToWidth(QTextDocument& document, qreal room)
{
    if (document.idealWidth() <= room)
        return;
    int fitting = 0;
    int tooMany = document.characterCount() - 1; // the whole text does not fit
    while (tooMany - fitting > 1) {
        const int middle = (fitting + tooMany) / 2;
        const std::unique_ptr<QTextDocument> trial(document.clone());
        cutAt(*trial, middle);
        if (trial->idealWidth() <= room)
            fitting = middle;
        else
            tooMany = middle;
    }
    const QString plain = document.toPlainText();
    while (fitting > 0 && cutsNumber(plain, fitting))
        --fitting;
    cutAt(document, fitting);
}

// Keeps the characters from `dropped` on and puts "…" before them, in the format of the first
// one left out.
void cutBefore(QTextDocument& document, int dropped)
{
    QTextCursor cursor(&document);
    cursor.setPosition(dropped);
    cursor.movePosition(QTextCursor::Start, QTextCursor::KeepAnchor);
    cursor.insertText(QString(QChar(0x2026)));
}

// Cuts the document at the start so that its ideal width fits `room`, never inside a number;
// a bare "…" when nothing else fits.
void elideStartToWidth(QTextDocument& document, qreal room)
{
    if (document.idealWidth() <= room)
        return;
    const int count = document.characterCount() - 1;
    int tooFew = 0; // dropping this many still does not fit
    int fitting = count;
    while (fitting - tooFew > 1) {
        const int middle = (tooFew + fitting) / 2;
        const std::unique_ptr<QTextDocument> trial(document.clone());
        cutBefore(*trial, middle);
        if (trial->idealWidth() <= room)
            fitting = middle;
        else
            tooFew = middle;
    }
    const QString plain = document.toPlainText();
    while (fitting < count && cutsNumber(plain, fitting))
        ++fitting;
    cutBefore(document, fitting);
}

// The text of an item as drawn: elided to the item (Overflow::Elide), or, where the edge of
// a view that scrolls sideways cuts the item, fitted to the part in view as the tables fit
// their cells (a start scrolled out of view keeps the end of the text), so that the edge
// never shows a number in part. `rect` becomes the room the text is drawn in.
void fitText(QTextDocument& document, QRect& rect, const QStyleOptionViewItem& option,
             RichTextItemDelegate::Overflow overflow)
{
    rect = option.rect;
    if (overflow == RichTextItemDelegate::Overflow::Elide) {
        elideToWidth(document, rect.width() - 8);
        return;
    }
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (!view)
        return;
    const QRect shown = view->viewport()->rect();
    if (rect.left() >= shown.left() && rect.right() <= shown.right())
        return;
    const bool startHidden = rect.left() < shown.left() && rect.right() <= shown.right();
    rect.setLeft(std::max(rect.left(), shown.left()));
    rect.setRight(std::min(rect.right(), shown.right()));
    if (startHidden)
        elideStartToWidth(document, rect.width() - 8);
    else
        elideToWidth(document, rect.width() - 8);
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
    fitText(document, room, opt, overflow);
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
    fitText(document, room, opt, overflow);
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
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace Tervane3
