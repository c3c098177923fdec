// Settings in one or two bands (see BandedGrid.h). A column's width is the widest size hint
// (or minimum width, when larger) of its shown cells: the bar's content, expanding, is never
// narrower in its scroll area than its size hint, so its cells never get less. With k columns in the first band, grid column j holds original
// columns j and k + j, so its width is the wider of the two; the first band takes the largest
// k (at least half of the columns) whose grid fits the area.
#include "windows/BandedGrid.h"

#include <QEvent>
#include <QGridLayout>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace Tervane3 {

BandedGrid::BandedGrid(QScrollArea* scrollArea, QGridLayout* settingsGrid)
    : QObject(scrollArea)
    , area(scrollArea)
    , grid(settingsGrid)
{
    for (int i = 0; i < grid->count(); ++i) {
        QLayoutItem* item = grid->itemAt(i);
        Cell cell;
        int rowSpan = 1;
        int columnSpan = 1;
        grid->getItemPosition(i, &cell.row, &cell.column, &rowSpan, &columnSpan);
        cell.widget = item->widget();
        cell.layout = item->layout();
        if (cell.widget || cell.layout)
            cells.push_back(cell);
        columns = std::max(columns, cell.column + 1);
    }
    perBand = columns;
    // Rows below the bands take the height the dock has to spare; the cells stay at the top.
    grid->setRowStretch(4, 1);
    viewport = area->viewport();
    content = area->widget();
    viewport->installEventFilter(this);
    content->installEventFilter(this);
}

std::vector<int> BandedGrid::columnWidths() const
{
    std::vector<int> widths(static_cast<size_t>(columns), -1);
    for (const Cell& cell : cells) {
        const int index = cell.widget ? grid->indexOf(cell.widget) : grid->indexOf(cell.layout);
        QLayoutItem* item = index >= 0 ? grid->itemAt(index) : nullptr;
        if (!item || item->isEmpty())
            continue;
        int& width = widths[static_cast<size_t>(cell.column)];
        width = std::max({width, item->minimumSize().width(), item->sizeHint().width()});
    }
    return widths;
}

void BandedGrid::arrange()
{
    if (arranging || columns == 0)
        return;
    arranging = true;
    const std::vector<int> widths = columnWidths();
    const QMargins margins = grid->contentsMargins();
    const int available = area->viewport()->width() - margins.left() - margins.right();
    const int spacing = std::max(grid->horizontalSpacing(), 0);
    const int least = (columns + 1) / 2;
    int wanted = least;
    for (int k = columns; k > least; --k) {
        int total = 0;
        int shown = 0;
        for (int j = 0; j < k; ++j) {
            int width = widths[static_cast<size_t>(j)];
            if (k + j < columns)
                width = std::max(width, widths[static_cast<size_t>(k + j)]);
            if (width < 0)
                continue;
            total += width;
            ++shown;
        }
        total += spacing * std::max(shown - 1, 0);
        if (total <= available) {
            wanted = k;
            break;
        }
    }
    if (wanted != perBand) {
        perBand = wanted;
        while (QLayoutItem* item = grid->takeAt(0)) {
            // A widget's item is made anew when the widget is added again; a layout is its
            // own item.
            if (item->widget())
                delete item;
        }
        for (const Cell& cell : cells) {
            const bool second = cell.column >= perBand;
            const int row = cell.row + (second ? 2 : 0);
            const int column = cell.column - (second ? perBand : 0);
            if (cell.widget)
                grid->addWidget(cell.widget, row, column);
            else
                grid->addLayout(cell.layout, row, column);
        }
    }
    // As tall as the bands (and a horizontal scroll bar where even two bands do not fit): no
    // vertical scroll bar takes width from them.
    const QSize needed = grid->minimumSize();
    int height = needed.height() + 2 * area->frameWidth();
    if (needed.width() > area->viewport()->width())
        height += area->horizontalScrollBar()->sizeHint().height();
    if (area->minimumHeight() != height)
        area->setMinimumHeight(height);
    arranging = false;
}

bool BandedGrid::eventFilter(QObject* watched, QEvent* event)
{
    // Compared with the pointers kept at construction: events still reach this filter while
    // the scroll area is being destroyed, when it is no longer a QAbstractScrollArea to ask.
    if ((watched == viewport && event->type() == QEvent::Resize)
        || (watched == content && event->type() == QEvent::LayoutRequest))
        arrange();
    return QObject::eventFilter(watched, event);
}

} // namespace Tervane3
