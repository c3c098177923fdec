// The Filter Groups – Datasets Matrix window.
#include "filters/FilterGroupsMatrixWindow.h"

#include "app/DatasetEntry.h"
#include "app/DatasetFolderNode.h"
#include "app/ElidingItemDelegate.h"
#include "app/ItemDifferences.h"
#include "app/OneTabStop.h"
#include "app/WindowHelpers.h"
#include "filters/FilterGroupsMatrixHost.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace Tervane3 {

// setupUi has to run before refresh, because refresh uses the tree and addNodeRows. With a null
// host, refresh returns at once.
FilterGroupsMatrixWindow::FilterGroupsMatrixWindow(FilterGroupsMatrixHost* matrixHost, QWidget* parent)
    : QMainWindow(parent)
    , host(matrixHost)
{
    setWindowTitle(QStringLiteral("Filter Groups \u2013 Datasets Matrix"));
    resize(720, 480);
    setupUi();
    addKeepOnTopAction(this);
    addCloseKeys(this);
    refresh();
}

void FilterGroupsMatrixWindow::setupUi()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* hint = new QLabel(QStringLiteral("Tick a cell to enable a filter group for a dataset. Click a group's "
                                           "column header to bulk-toggle it across datasets, or click a dataset's "
                                           "name to bulk-toggle every group for it."),
                            central);
    hint->setStyleSheet(QStringLiteral("QLabel { color: #555; padding-bottom: 4px; }"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    tree = new QTreeWidget(central);
    tree->setObjectName(QStringLiteral("matrixTree"));
    // Header clicks drive onColumnHeaderClicked.
    tree->header()->setSectionsClickable(true);
    // Without a stretched last section, each group column keeps the width of its content.
    tree->header()->setStretchLastSection(false);
    tree->setSelectionMode(QAbstractItemView::NoSelection);
    // The tree takes neither selection nor focus: the keyboard goes to the check boxes through
    // cellStop.
    tree->setFocusPolicy(Qt::NoFocus);
    tree->setAlternatingRowColors(true);
    // Folders cannot be collapsed; rebuildRows expands them all.
    tree->setItemsExpandable(false);
    tree->setRootIsDecorated(true);
    // A name wider than the name column (the user may narrow it) ends in "…" outside any
    // number, the whole name in its tooltip.
    tree->setItemDelegate(new ElidingItemDelegate(tree));
    cellStop = new OneTabStop(this);
    // Datasets named alike keep what tells them apart.
    ItemDifferences::install(tree);
    layout->addWidget(tree, 1);
    setCentralWidget(central);

    connect(tree->header(), &QHeaderView::sectionClicked, this, &FilterGroupsMatrixWindow::onColumnHeaderClicked);
    connect(tree, &QTreeWidget::itemClicked, this, &FilterGroupsMatrixWindow::onItemClicked);
    // A resize of column 0 made by the window's own fit is ignored through fittingNameColumn. Any
    // other resize of it turns autofit off for the rest of the window's life.
    connect(tree->header(), &QHeaderView::sectionResized, this, [this](int logicalIndex, int, int) {
        if (logicalIndex == 0 && !fittingNameColumn)
            autoFitNameColumn = false;
    });

    // Stored in a std::function so that it can call itself for folder children. A folder row gets
    // only its name, with no cells and no dataset id, so onItemClicked ignores it. A dataset row
    // gets its name, its id under Qt::UserRole, and one pending cell per group in column g + 1.
    // Rows are font height plus 12 pixels tall, e.g. 26 for a 14-pixel font.
    addNodeRows = [this](const DatasetFolderNode& node, QTreeWidgetItem* parent) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem;
        if (!parent)
            newTopLevelItems.append(item);
        if (node.isFolder()) {
            item->setText(0, node.name);
            for (const DatasetFolderNode& child : node.children)
                addNodeRows(child, item);
            return;
        }
        // datasetIndex is used as an index into the host's dataset list without a bounds check.
        const DatasetEntry& dataset = *host->datasets()[static_cast<size_t>(node.datasetIndex)];
        item->setText(0, dataset.displayName);
        item->setData(0, Qt::UserRole, dataset.id);
        const int rowHeight = tree->fontMetrics().height() + 12;
        const auto& groups = host->filterGroups();
        for (size_t g = 0; g < groups.size(); ++g) {
            const int column = static_cast<int>(g) + 1;
            item->setSizeHint(column, QSize(0, rowHeight));
            // The enabled state is read now; the box that shows it is made once the row is in the
            // tree.
            pendingCells.push_back(
                {item, column, dataset.id, groups[g]->id, host->isGroupEnabled(&dataset, groups[g]->id)});
        }
    };
}

// Column 0 is "Dataset", then one column per group in the host's order, so group g sits in column
// g + 1. addNodeRows and onColumnHeaderClicked rely on that same mapping. Only column 0 can be
// resized by hand; the group columns fit their contents.
void FilterGroupsMatrixWindow::rebuildHeader()
{
    QStringList labels{QStringLiteral("Dataset")};
    for (const auto& group : host->filterGroups())
        labels << QString::fromStdString(group->name);
    tree->setColumnCount(labels.size());
    tree->setHeaderLabels(labels);
    tree->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    for (int column = 1; column < labels.size(); ++column)
        tree->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

// The focused cell is remembered by dataset id and group id, not by widget, because clearing the
// tree deletes every cell widget. A QPointer that is already null is skipped.
void FilterGroupsMatrixWindow::rebuildRows()
{
    const CellBox* focusedCell = nullptr;
    for (const CellBox& cell : cellBoxes)
        if (cell.box && cell.box->hasFocus())
            focusedCell = &cell;
    const int focusedDataset = focusedCell ? focusedCell->datasetId : -1;
    const int focusedGroup = focusedCell ? focusedCell->groupId : -1;
    cellBoxes.clear();
    tree->clear();
    const auto& datasets = host->datasets();
    std::vector<DatasetFolderNode> nodes;
    // In folder view the nodes come from the file paths at the host's folder depth; otherwise
    // there is one leaf node per dataset, in the host's order.
    if (host->datasetFolderViewActive()) {
        QList<QString> paths;
        for (const auto& dataset : datasets)
            paths << QString::fromStdString(dataset->filePath);
        nodes = buildDatasetFolderTree(paths, host->datasetFolderDepth());
    } else {
        for (size_t i = 0; i < datasets.size(); ++i) {
            DatasetFolderNode node;
            node.datasetIndex = static_cast<int>(i);
            nodes.push_back(node);
        }
    }
    // The rows are built outside the tree and go in at once: inserted one by one, each would
    // lay out every row before it again.
    newTopLevelItems.clear();
    pendingCells.clear();
    for (const DatasetFolderNode& node : nodes)
        addNodeRows(node, nullptr);
    tree->addTopLevelItems(newTopLevelItems);
    newTopLevelItems.clear();
    // A cell's box is set before it is connected, so that only the user's ticks switch.
    std::vector<QWidget*> boxes;
    // setItemWidget works only on an item that is already in the tree, hence the pending list that
    // is filled while the rows are still outside it.
    for (const PendingCell& pending : pendingCells) {
        auto* cell = new QWidget(tree);
        auto* cellLayout = new QHBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->setAlignment(Qt::AlignCenter);
        auto* check = new QCheckBox(cell);
        check->setChecked(pending.on);
        cellLayout->addWidget(check);
        connect(check, &QCheckBox::toggled, this,
                [this, datasetId = pending.datasetId, groupId = pending.groupId](bool on) {
                    // Boxes toggled while a refresh is running are not written to the host.
                    if (!rebuilding)
                        host->setGroupEnabled(datasetId, groupId, on);
                });
        tree->setItemWidget(pending.item, pending.column, cell);
        boxes.push_back(check);
        cellBoxes.push_back({check, pending.datasetId, pending.groupId});
    }
    pendingCells.clear();
    // In the order of the rows, one box per group in each: Up and Down move by a row.
    cellStop->setControls(boxes, std::max(1, static_cast<int>(host->filterGroups().size())));
    // Focus goes back to the box with the same ids; if that pair no longer exists, no box takes
    // it.
    for (const CellBox& cell : cellBoxes)
        if (cell.datasetId == focusedDataset && cell.groupId == focusedGroup)
            cell.box->setFocus(Qt::OtherFocusReason);
    tree->expandAll();
    // The flag is set around the fit so the sectionResized handler does not count it as the user's
    // resize.
    if (autoFitNameColumn) {
        fittingNameColumn = true;
        tree->resizeColumnToContents(0);
        fittingNameColumn = false;
    }
}

// rebuilding stays true across both rebuilds, so boxes set up during them never reach the host.
void FilterGroupsMatrixWindow::refresh()
{
    if (!host)
        return;
    rebuilding = true;
    rebuildHeader();
    rebuildRows();
    rebuilding = false;
}

// Section 0 is the name column and gives index -1, which is ignored. The group is switched off
// everywhere only when every dataset already has it on; otherwise it is switched on everywhere.
// With 3 datasets, 2 of them on, all become on; with all 3 on, all become off. The matrix is then
// rebuilt from the host.
void FilterGroupsMatrixWindow::onColumnHeaderClicked(int section)
{
    if (!host)
        return;
    const auto& groups = host->filterGroups();
    const int index = section - 1;
    if (index < 0 || index >= static_cast<int>(groups.size()))
        return;
    const int groupId = groups[static_cast<size_t>(index)]->id;
    const auto& datasets = host->datasets();
    bool allOn = !datasets.empty();
    for (const auto& dataset : datasets)
        allOn = allOn && host->isGroupEnabled(dataset.get(), groupId);
    // With no dataset there is nothing to switch on.
    host->setGroupEnabledInAll(groupId, !datasets.empty() && !allOn);
    refresh();
}

// Acts only on column 0 of a dataset row; folder rows carry no id and are ignored. The dataset is
// looked up by its id. The same rule applies as for a header: with every group on, all go off;
// otherwise all go on. With no groups nothing changes.
void FilterGroupsMatrixWindow::onItemClicked(QTreeWidgetItem* item, int column)
{
    if (!host || !item || column != 0)
        return;
    const QVariant id = item->data(0, Qt::UserRole);
    if (!id.isValid())
        return;
    const DatasetEntry* dataset = nullptr;
    for (const auto& entry : host->datasets()) {
        if (entry->id == id.toInt()) {
            dataset = entry.get();
            break;
        }
    }
    if (!dataset)
        return;
    const auto& groups = host->filterGroups();
    bool allOn = !groups.empty();
    for (const auto& group : groups)
        allOn = allOn && host->isGroupEnabled(dataset, group->id);
    const bool value = !groups.empty() && !allOn;
    const int datasetId = dataset->id;
    // Copied first: the host's list is not changed, but nothing here relies on that.
    std::vector<int> groupIds;
    for (const auto& group : groups)
        groupIds.push_back(group->id);
    for (int groupId : groupIds)
        host->setGroupEnabled(datasetId, groupId, value);
    refresh();
}

// The signal is emitted before the base class handles the event.
void FilterGroupsMatrixWindow::closeEvent(QCloseEvent* event)
{
    emit windowClosed(this);
    QMainWindow::closeEvent(event);
}

} // namespace Tervane3
