// The delegate of the program's tables: draws a cell as the style does, but a text too wide
// for its cell (or for the part of it inside the view, when the view scrolls) is cut at its
// end with "…" outside any number, and the cell's tooltip then shows the whole text (the
// item's own tooltip below it). Stateless; GUI thread only.
#pragma once

#include <QStyledItemDelegate>

namespace Tervane3 {

class ElidingItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ElidingItemDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // The text that paint draws for this option and index.
    QString shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

} // namespace Tervane3
