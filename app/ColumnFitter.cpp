// Widths come from the view's own size hints (sizeHintForColumn for the cells,
// sizeHintForIndex for single numbers, sectionSizeHint for the labels), so the style sheet's
// paddings and fonts count as the view draws them.
#include "app/ColumnFitter.h"

#include "app/ElidingHeaderView.h"
#include "app/ElidingItemDelegate.h"
#include "app/TextElision.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

namespace Tervane3 {

namespace {

// Texts other than numbers may be elided down to about this many characters (labels to
// this many and "…").
constexpr int kLeastCharacters = 10;

struct Column
{
    int section = 0;
    int whole = 0; // everything in it whole: cells and label
    int least = 0; // what must stay whole: numbers, labels with numbers, a few characters
    bool namesRows = false;
};

// The largest level L with sum of min(whole, max(least, L)) within the room: short columns
// get their whole width, long ones L each.
std::vector<int> waterFill(const std::vector<Column>& columns, int room)
{
    const auto total = [&](int level) {
        long sum = 0;
        for (const Column& c : columns)
            sum += std::min(c.whole, std::max(c.least, level));
        return sum;
    };
    int low = 0;
    int high = 0;
    for (const Column& c : columns)
        high = std::max(high, c.whole);
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (total(middle) <= room)
            low = middle;
        else
            high = middle - 1;
    }
    std::vector<int> sizes;
    long used = 0;
    for (const Column& c : columns) {
        sizes.push_back(std::min(c.whole, std::max(c.least, low)));
        used += sizes.back();
    }
    // The pixels left over by the whole level go one each to columns that lack some.
    for (size_t i = 0; i < sizes.size() && used < room; ++i) {
        if (sizes[i] < columns[i].whole) {
            ++sizes[i];
            ++used;
        }
    }
    return sizes;
}

} // namespace

ColumnFitter::ColumnFitter(QAbstractItemView* itemView, ElidingHeaderView* columnHeader, std::vector<int> rowNameColumns)
    : QObject(itemView)
    , view(itemView)
    , header(columnHeader)
    , rowNames(std::move(rowNameColumns))
{
    setObjectName(QStringLiteral("columnFitter"));
    // A delegate of the view's own (rich text, check boxes) stays.
    if (view->itemDelegate()->metaObject() == &QStyledItemDelegate::staticMetaObject)
        view->setItemDelegate(new ElidingItemDelegate(view));
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    viewport = view->viewport();
    viewport->installEventFilter(this);
}

ElidingHeaderView* ColumnFitter::elidingHeader(const QHeaderView* old, QWidget* view)
{
    auto* header = new ElidingHeaderView(old->orientation(), view);
    header->setObjectName(old->objectName());
    header->setSectionsClickable(old->sectionsClickable());
    header->setHighlightSections(old->highlightSections());
    header->setSectionsMovable(old->sectionsMovable());
    header->setDefaultAlignment(old->defaultAlignment());
    header->setMinimumSectionSize(old->minimumSectionSize());
    header->setDefaultSectionSize(old->defaultSectionSize());
    header->setHidden(old->isHidden());
    return header;
}

ColumnFitter* ColumnFitter::install(QTableView* tableView, std::vector<int> rowNames)
{
    auto* header = elidingHeader(tableView->horizontalHeader(), tableView);
    tableView->setHorizontalHeader(header);
    auto* fitter = new ColumnFitter(tableView, header, std::move(rowNames));
    fitter->fit();
    return fitter;
}

ColumnFitter* ColumnFitter::install(QTreeView* treeView, std::vector<int> rowNames)
{
    auto* header = elidingHeader(treeView->header(), treeView);
    treeView->setHeader(header);
    auto* fitter = new ColumnFitter(treeView, header, std::move(rowNames));
    fitter->fit();
    return fitter;
}

void ColumnFitter::fit(QAbstractItemView* itemView)
{
    if (auto* fitter = itemView->findChild<ColumnFitter*>(QStringLiteral("columnFitter"), Qt::FindDirectChildrenOnly))
        fitter->fit();
}

void ColumnFitter::fit()
{
    const QAbstractItemModel* model = view->model();
    if (!model || header->count() == 0)
        return;
    const bool labels = !header->isHidden();
    const int leastText = view->fontMetrics().averageCharWidth() * kLeastCharacters;
    // A table draws its grid line inside each cell: sizeHintForColumn counts that pixel,
    // sizeHintForIndex does not, and a number given only the latter lost its end to "…".
    const auto* table = qobject_cast<const QTableView*>(view);
    const int grid = table && table->showGrid() ? 1 : 0;
    // The parents of the rows a user can see by scrolling: in a tree, the expanded ones.
    std::vector<QModelIndex> parents{view->rootIndex()};
    if (const auto* tree = qobject_cast<const QTreeView*>(view)) {
        for (size_t i = 0; i < parents.size(); ++i) {
            for (int row = 0; row < model->rowCount(parents[i]); ++row) {
                const QModelIndex child = model->index(row, 0, parents[i]);
                if (tree->isExpanded(child))
                    parents.push_back(child);
            }
        }
    }

    std::vector<Column> columns;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int section = header->logicalIndex(visual);
        if (header->isSectionHidden(section))
            continue;
        Column c;
        c.section = section;
        const int cells = std::max(0, view->sizeHintForColumn(section));
        int numbers = 0;
        for (const QModelIndex& parent : parents) {
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, section, parent);
                if (isNumberText(index.data(Qt::DisplayRole).toString()))
                    numbers = std::max(numbers, view->sizeHintForIndex(index).width() + grid);
            }
        }
        int label = 0;
        int labelLeast = 0;
        if (labels) {
            label = std::max(0, header->sectionSizeHint(section));
            const QString text = model->headerData(section, header->orientation(), Qt::DisplayRole).toString();
            const QChar ellipsis(0x2026);
            labelLeast = text.size() > kLeastCharacters
                             ? header->sectionSpace(section, text.left(kLeastCharacters) + ellipsis)
                             : label;
            // A label elided at its end keeps at least everything up to its last number.
            int last = static_cast<int>(text.size()) - 1;
            while (last >= 0 && !text.at(last).isDigit())
                --last;
            if (last >= 0)
                labelLeast = std::max(labelLeast, last + 1 < text.size()
                                                      ? header->sectionSpace(section, text.left(last + 1) + ellipsis)
                                                      : label);
        }
        c.whole = std::max({cells, label, header->minimumSectionSize()});
        c.least = std::max({numbers, std::min(cells, leastText), std::min(labelLeast, label),
                            header->minimumSectionSize()});
        c.least = std::min(c.least, c.whole);
        c.namesRows = std::find(rowNames.begin(), rowNames.end(), section) != rowNames.end();
        columns.push_back(c);
    }
    if (columns.empty())
        return;

    const int room = view->viewport()->width();
    const long whole = std::accumulate(columns.begin(), columns.end(), 0L,
                                       [](long sum, const Column& c) { return sum + c.whole; });
    const long least = std::accumulate(columns.begin(), columns.end(), 0L,
                                       [](long sum, const Column& c) { return sum + c.least; });
    std::vector<int> sizes;
    if (whole <= room) {
        for (const Column& c : columns)
            sizes.push_back(c.whole);
        sizes.back() += static_cast<int>(room - whole);
    } else if (least <= room) {
        // The columns that name the rows take what the others can spare down to their
        // least, and the others share what is left: one long name (a key with its section)
        // does not cost the short ones their room.
        std::vector<Column> names;
        std::vector<Column> others;
        long othersLeast = 0;
        for (const Column& c : columns) {
            if (c.namesRows) {
                names.push_back(c);
            } else {
                others.push_back(c);
                othersLeast += c.least;
            }
        }
        const std::vector<int> namesSizes =
            names.empty() ? std::vector<int>{} : waterFill(names, static_cast<int>(room - othersLeast));
        const int namesUsed = std::accumulate(namesSizes.begin(), namesSizes.end(), 0);
        const std::vector<int> othersSizes =
            others.empty() ? std::vector<int>{} : waterFill(others, room - namesUsed);
        size_t nextName = 0;
        size_t nextOther = 0;
        for (const Column& c : columns)
            sizes.push_back(c.namesRows ? namesSizes[nextName++] : othersSizes[nextOther++]);
    } else {
        for (const Column& c : columns)
            sizes.push_back(c.whole);
    }
    bool resized = false;
    for (size_t i = 0; i < columns.size(); ++i) {
        resized = resized || header->sectionSize(columns[i].section) != sizes[i];
        header->resizeSection(columns[i].section, sizes[i]);
    }
    // Rows whose texts wrap are as high as their lines at the new widths.
    const auto* delegate = qobject_cast<const ElidingItemDelegate*>(view->itemDelegate());
    if (resized && delegate && delegate->wrapsLongTexts())
        view->doItemsLayout();
}

bool ColumnFitter::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport as it was at installation, not view->viewport(): the filter also sees the
    // viewport's events while the view is being destroyed, when it is no view any more.
    if (watched == viewport && event->type() == QEvent::Resize)
        fit();
    return QObject::eventFilter(watched, event);
}

} // namespace Tervane3
