// The drop-down box of the program: the closed box shows its text whole, or shortened at
// its end with "…" (never inside a number) with the whole text in its tooltip, in the font
// and room the style draws it in; the open list shows every text whole, as wide as its
// longest one; and the box's minimum width does not depend on its texts, so that no long
// feature label can widen a window. GUI thread only.
#pragma once

#include <QComboBox>

namespace Tervane3 {

class ElidingComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ElidingComboBox(QWidget* parent = nullptr);
    ~ElidingComboBox() override;

    // What the closed box shows now: the current text, or the placeholder without one.
    QString shownText() const;
    // The width the open list asks for to show every text whole (bounded by the screen).
    int wholeListWidth() const;

    void showPopup() override;
    // Qt's hint, widened where the longest item would not show whole in the label's room
    // (Qt sizes for the texts' ink, the label draws their advance): with the room, every
    // item shows whole; without it the layout gives less and the label is elided.
    QSize sizeHint() const override;
    // For a box whose items are the program's own short texts (never names or labels that
    // come from files): its least width shows the longest item whole, so that a row short
    // of room squeezes something else, or raises the window's least width, rather than
    // cutting a choice to "Full ra…".
    void keepItemsWhole();
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString closedText() const;
    // Width of the widest item's text (and icon) as the label draws it; cached per model
    // until its items change or the font or style does.
    int widestItemWidth() const;

    bool itemsWhole = false;
    mutable int widestItem = -1;
    mutable const QAbstractItemModel* measuredModel = nullptr;
};

} // namespace Tervane3
