// A settings bar of two rows whose columns go into a second band of two rows below the first
// when one line is wider than its scroll area: in one line the combine plot window's
// settings need about 1460 pixels, more than a window of 1400 to 1600 pixels gives them
// beside its dataset list, and they were cut off behind a horizontal scroll bar ("Outer:
// 6..."). The first band keeps as many columns as fit; the second band's columns share the
// grid columns of the first. Narrower still, the two bands scroll. The scroll area is kept as
// tall as the bands. GUI thread only.
#pragma once

#include <QObject>

#include <vector>

class QGridLayout;
class QLayout;
class QScrollArea;
class QWidget;

namespace Tervane3 {

class BandedGrid : public QObject
{
    Q_OBJECT

public:
    // Takes the cells of `grid` (rows 0 and 1 of the widget of `area`) as they are now and
    // arranges them whenever the area's width or a cell's size changes.
    BandedGrid(QScrollArea* area, QGridLayout* grid);

    // The columns in the first band (all of them: one band).
    int columnsPerBand() const { return perBand; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Cell
    {
        QWidget* widget = nullptr;
        QLayout* layout = nullptr;
        int row = 0;
        int column = 0;
    };
    void arrange();
    // The widest size hint of each column's shown cells; -1 for a column without one.
    std::vector<int> columnWidths() const;

    QScrollArea* area;
    QGridLayout* grid;
    QWidget* viewport = nullptr;
    QWidget* content = nullptr;
    std::vector<Cell> cells;
    int columns = 0;
    int perBand = 0;
    bool arranging = false;
};

} // namespace Tervane3
