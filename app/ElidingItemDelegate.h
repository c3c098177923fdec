// The delegate of the program's tables: draws a cell as the style does, but a text too wide
// for its cell (or for the part of it inside the view, when the view scrolls) is cut at its
// end with "…" outside any number, and the cell's tooltip then shows the whole text (the
// item's own tooltip below it). Told to wrap words, it puts a text too wide on further lines
// of its cell instead, and the row is as high as its lines. GUI thread only.
#pragma once

#include <QStyledItemDelegate>

namespace Tervane3 {

class ElidingItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ElidingItemDelegate(QObject* parent = nullptr);

    // For a tree (whose rows may differ in height) of values read whole: long texts wrap.
    void setWrapsWords(bool wraps) { wrapsWords = wraps; }
    bool wrapsLongTexts() const { return wrapsWords; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // The text that paint draws for this option and index (lines joined by '\n').
    QString shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // As the style sizes the cell; in a view that wraps words, as high as the lines of its
    // text at its column's width.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void drawLines(QPainter* painter, const QStyleOptionViewItem& option, const QStringList& lines) const;

    bool wrapsWords = false;
};

} // namespace Tervane3
