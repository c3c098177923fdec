// The combine plot window's dataset rows: adding datasets ("Add...", "Add All", drops),
// default features, rebuilding, removing, renaming, synchronising features and scales, and
// reordering rows by drag and drop with automatic scrolling of the list.
//
// Rows are rebuilt while one of them may still be on the call stack (its "×" button, its
// colour prompt, its drag): old rows are taken out of the list and deleted later, and the
// entries are re-read from the rows by dataset id, never by position.
#include "windows/CombinePlotWindow.h"

#include "app/DatasetEntry.h"
#include "app/DatasetHost.h"
#include "app/ElidingItemDelegate.h"
#include "app/ItemDifferences.h"
#include "app/TextElision.h"
#include "app/Prompts.h"
#include "core/RTDCReader.h"
#include "windows/CombineDatasetWidget.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QDragMoveEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace Tervane3 {

namespace {

// Keeps the reader's feature names that pass isScalarFeatureName, in the reader's order. A null
// reader gives an empty list, so a row for such a dataset has no features to offer.
std::vector<std::string> scalarFeatureKeys(const RTDCReader* reader)
{
    std::vector<std::string> keys;
    if (!reader)
        return keys;
    for (const std::string& name : reader->featureNames())
        if (isScalarFeatureName(name))
            keys.push_back(name);
    return keys;
}

} // namespace

// A dataset that already has an entry is ignored, so each dataset has at most one row. A dataset
// the host cannot find, or whose features are not loaded yet, adds nothing.
void CombinePlotWindow::addDataset(int datasetId)
{
    if (std::any_of(entries.begin(), entries.end(),
                    [datasetId](const CombineDatasetEntry& e) { return e.datasetId == datasetId; }))
        return;
    // Saved before the lookup, because appendEntry copies the dataset's feature names and scale
    // modes from the host's entry.
    host->saveCurrentDatasetState();
    const DatasetEntry* dataset = host->findDatasetById(datasetId);
    if (!dataset || !dataset->featuresLoaded)
        return;
    appendEntry(*dataset);
    rebuildDatasetWidgets();
    scheduleRebuild();
}

// Appends every loaded dataset that has no entry yet, in the host's order. The rows are rebuilt
// once at the end rather than once per dataset.
void CombinePlotWindow::addAllDatasets()
{
    host->saveCurrentDatasetState();
    for (const auto& dataset : host->datasets()) {
        if (!dataset || !dataset->featuresLoaded)
            continue;
        const int id = dataset->id;
        if (std::any_of(entries.begin(), entries.end(), [id](const CombineDatasetEntry& e) { return e.datasetId == id; }))
            continue;
        appendEntry(*dataset);
    }
    rebuildDatasetWidgets();
    scheduleRebuild();
}

// Reads the rows first, so edits made in existing rows survive the rebuild that callers run next.
// The colour index is the count of entries before the push: the third dataset added gets
// combineDatasetColor(2).
void CombinePlotWindow::appendEntry(const DatasetEntry& dataset)
{
    readEntriesFromRows();
    CombineDatasetEntry entry;
    entry.datasetId = dataset.id;
    entry.xFeature = dataset.xFeatureName;
    entry.yFeature = dataset.yFeatureName;
    entry.scaleXMode = dataset.scaleXMode;
    entry.scaleYMode = dataset.scaleYMode;
    // Synced features hold for every row: a new row starts on the first row's features.
    if (syncFeaturesCheck->isChecked() && !entries.empty()) {
        entry.xFeature = entries.front().xFeature;
        entry.yFeature = entries.front().yFeature;
    }
    // Only when the dataset itself names no feature for an axis, or the first row leaves one
    // empty, are defaults chosen from the reader.
    if (entry.xFeature.empty() || entry.yFeature.empty())
        fillDefaultFeatures(entry, dataset.reader.get());
    entry.color = combineDatasetColor(static_cast<int>(entries.size()));
    entries.push_back(entry);
}

// Lists only loaded datasets that have no row yet, and keeps each one's id under Qt::UserRole.
// Cancelling adds nothing.
void CombinePlotWindow::showAddDatasetsDialog()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Add Datasets"));
    dialog.setMinimumSize(350, 300);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Select datasets to add (Ctrl/Shift for multi-select):"), &dialog));
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("addDatasetsList"));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A name the list's edge cuts ends in "…" there, never in part of a number.
    list->setItemDelegate(new ElidingItemDelegate(list));
    ItemDifferences::install(list);
    for (const auto& dataset : host->datasets()) {
        if (!dataset || !dataset->featuresLoaded)
            continue;
        const int id = dataset->id;
        if (std::any_of(entries.begin(), entries.end(), [id](const CombineDatasetEntry& e) { return e.datasetId == id; }))
            continue;
        auto* item = new QListWidgetItem(dataset->displayName, list);
        item->setData(Qt::UserRole, id);
    }
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (prompts().execDialog(&dialog) != QDialog::Accepted)
        return;
    host->saveCurrentDatasetState();
    // The ids are collected before any addDataset call. Each call rebuilds the rows and schedules
    // a plot rebuild, and its own duplicate check guards against an id being added twice.
    std::vector<int> ids;
    for (const QListWidgetItem* item : list->selectedItems())
        ids.push_back(item->data(Qt::UserRole).toInt());
    for (int id : ids)
        addDataset(id);
}

// Prefers area_um for x and deform for y. Any axis still empty takes scalar features in the
// reader's order. With neither of those features and scalar keys [a, b, c], x becomes a and y
// becomes b; if only y is empty, y takes a. A null reader leaves the entry unchanged.
void CombinePlotWindow::fillDefaultFeatures(CombineDatasetEntry& entry, const RTDCReader* reader) const
{
    if (!reader)
        return;
    if (entry.xFeature.empty() && reader->hasFeature("area_um"))
        entry.xFeature = "area_um";
    if (entry.yFeature.empty() && reader->hasFeature("deform"))
        entry.yFeature = "deform";
    if (!entry.xFeature.empty() && !entry.yFeature.empty())
        return;
    for (const std::string& name : scalarFeatureKeys(reader)) {
        if (entry.xFeature.empty()) {
            entry.xFeature = name;
            continue;
        }
        if (entry.yFeature.empty()) {
            entry.yFeature = name;
            break;
        }
    }
}

// Matches rows to entries by dataset id, so it stays correct when the rows and the entries are in
// a different order. An entry without a row keeps its values, and a row without an entry is
// ignored.
void CombinePlotWindow::readEntriesFromRows()
{
    for (const CombineDatasetWidget* row : rows) {
        const int id = row->datasetId();
        for (CombineDatasetEntry& entry : entries) {
            if (entry.datasetId == id) {
                entry = row->settings();
                break;
            }
        }
    }
}

// Entries are read back before the rows go away, or edits made since the last read would be lost.
void CombinePlotWindow::rebuildDatasetWidgets()
{
    readEntriesFromRows();
    // Old rows may still be on the call stack (a button click, a prompt, a drag).
    for (CombineDatasetWidget* row : rows) {
        listLayout->removeWidget(row);
        row->hide();
        // deleteLater rather than delete, because the row may be the sender of the signal
        // currently being handled.
        row->deleteLater();
    }
    rows.clear();
    // Empties whatever is left in the layout, such as the placeholder label from an earlier empty
    // list.
    while (QLayoutItem* item = listLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }

    for (const CombineDatasetEntry& entry : entries) {
        const DatasetEntry* dataset = host->findDatasetById(entry.datasetId);
        // An entry whose dataset the host no longer finds gets no row but stays in entries.
        if (!dataset)
            continue;
        const RTDCReader* reader = dataset->reader.get();
        auto* row = new CombineDatasetWidget(entry, scalarFeatureKeys(reader), reader, listContainer);
        connect(row, &CombineDatasetWidget::settingsChanged, this, &CombinePlotWindow::onDatasetSettingsChanged);
        connect(row, &CombineDatasetWidget::removeRequested, this, &CombinePlotWindow::onDatasetRemoveRequested);
        connect(row, &CombineDatasetWidget::dropReceived, this, &CombinePlotWindow::onDatasetReorder);
        listLayout->addWidget(row);
        rows.push_back(row);
    }
    // Runs after every row exists, because the name differences are computed across all rows
    // together.
    showRowNames();
    if (entries.empty()) {
        auto* placeholder = new QLabel(QStringLiteral("Drag datasets here\nfrom the main window"), listContainer);
        placeholder->setObjectName(QStringLiteral("datasetPlaceholder"));
        placeholder->setAlignment(Qt::AlignCenter);
        listLayout->addWidget(placeholder);
    }
}

// Gives -1 for any object that is not a current row, such as a row that a rebuild removed but has
// not deleted yet.
int CombinePlotWindow::rowIndexOf(const QObject* row) const
{
    const auto found = std::find(rows.begin(), rows.end(), row);
    return found == rows.end() ? -1 : static_cast<int>(found - rows.begin());
}

void CombinePlotWindow::onDatasetRemoveRequested()
{
    // A removal request from a stale row is ignored.
    const int index = rowIndexOf(sender());
    if (index < 0)
        return;
    removeDataset(rows[static_cast<size_t>(index)]->datasetId());
}

void CombinePlotWindow::removeDataset(int datasetId)
{
    // Other rows' edits are read first, because the rebuild that follows recreates every row from
    // entries. An id with no entry changes nothing.
    readEntriesFromRows();
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [datasetId](const CombineDatasetEntry& e) { return e.datasetId == datasetId; });
    if (found == entries.end())
        return;
    entries.erase(found);
    rebuildDatasetWidgets();
    scheduleRebuild();
}

void CombinePlotWindow::renameDataset(int datasetId, const QString& name)
{
    // The new name is passed in and used for that row in place of the host's display name. Only
    // the row names are refreshed; the rows are not rebuilt.
    showRowNames(datasetId, name);
    scheduleRebuild();
}

void CombinePlotWindow::showRowNames(int renamedId, const QString& newName)
{
    // Rows of datasets named alike ("… (seed 42)", "… (seed 7)") keep what tells them apart.
    QStringList names;
    for (const CombineDatasetWidget* row : rows) {
        const DatasetEntry* dataset = host->findDatasetById(row->datasetId());
        // A row whose dataset the host cannot find shows an empty name.
        names << (row->datasetId() == renamedId ? newName : dataset ? dataset->displayName : QString());
    }
    // One difference value per name, in row order, used at the same index below.
    const std::vector<int> differences = firstDifferences(names);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setDisplayName(names[static_cast<int>(i)], differences[i]);
}

void CombinePlotWindow::onDatasetSettingsChanged()
{
    readEntriesFromRows();
    // The sender may be a stale row or not a row at all. In that case the other rows are left
    // unsynced and only a plot rebuild is scheduled.
    const auto* source = qobject_cast<CombineDatasetWidget*>(sender());
    const bool isRow = source && rowIndexOf(source) >= 0;
    if (syncFeaturesCheck->isChecked() && isRow) {
        const CombineDatasetEntry s = source->settings();
        for (CombineDatasetWidget* row : rows)
            if (row != source)
                row->setFeatures(s.xFeature, s.yFeature);
    }
    if (syncAxesCheck->isChecked()) {
        if (!isRow) {
            scheduleRebuild();
            return;
        }
        const CombineDatasetEntry s = source->settings();
        for (CombineDatasetWidget* row : rows)
            if (row != source)
                row->setScaleModes(s.scaleXMode, s.scaleYMode);
    } else if (!isRow) {
        scheduleRebuild();
        return;
    }
    // A second read picks up the features and scale modes just pushed into the other rows.
    if (syncFeaturesCheck->isChecked() || syncAxesCheck->isChecked())
        readEntriesFromRows();
    scheduleRebuild();
}

void CombinePlotWindow::onSyncFeaturesToggled(bool on)
{
    // In the overlay modes, unchecking is undone at once. The blocker keeps that reset from
    // calling this handler again.
    if (!on) {
        // The overlay modes need one pair of features for all datasets.
        if (displayMode == CombineArrayContour || displayMode == CombineSamePlot) {
            const QSignalBlocker blocker(syncFeaturesCheck);
            syncFeaturesCheck->setChecked(true);
        }
        return;
    }
    if (rows.empty())
        return;
    // Turning sync on copies the first row's features to every other row.
    const CombineDatasetEntry first = rows.front()->settings();
    for (size_t i = 1; i < rows.size(); ++i)
        rows[i]->setFeatures(first.xFeature, first.yFeature);
    readEntriesFromRows();
    scheduleRebuild();
}

void CombinePlotWindow::onSyncAxesToggled(bool on)
{
    // Manual limits are only available while the axes are synced. Turning sync off also unchecks
    // them.
    manualLimitsCheck->setEnabled(on);
    if (on) {
        if (!rows.empty()) {
            const CombineDatasetEntry first = rows.front()->settings();
            for (size_t i = 1; i < rows.size(); ++i)
                rows[i]->setScaleModes(first.scaleXMode, first.scaleYMode);
            readEntriesFromRows();
        }
        // Nothing plotted: the boxes keep their values.
        if (const std::optional<CombineAxisRange> range = syncedAxisRange()) {
            // Signals are blocked so that setting the four boxes triggers no handler, and the plot
            // is rebuilt once at the end.
            const QSignalBlocker bx0(xMinSpin), bx1(xMaxSpin), by0(yMinSpin), by1(yMaxSpin);
            xMinSpin->setValue(range->xMin);
            xMaxSpin->setValue(range->xMax);
            yMinSpin->setValue(range->yMin);
            yMaxSpin->setValue(range->yMax);
        }
    } else {
        manualLimitsCheck->setChecked(false);
    }
    scheduleRebuild();
}

void CombinePlotWindow::onDatasetReorder(int sourceDatasetId, CombineDatasetWidget* target, bool before)
{
    // Only a drop onto a current row counts, and a row dropped onto itself changes nothing.
    if (!target || rowIndexOf(target) < 0)
        return;
    const int targetId = target->datasetId();
    if (targetId == sourceDatasetId)
        return;
    // Applied from the event loop, after the drop handler of the target row has returned.
    QTimer::singleShot(0, this, [this, sourceDatasetId, targetId, before]() {
        // Ids are turned into positions only when the timer fires, because entries may have
        // changed since the drop. A dataset removed in the meantime makes the move a no-op.
        const auto indexOf = [this](int id) {
            for (size_t i = 0; i < entries.size(); ++i)
                if (entries[i].datasetId == id)
                    return static_cast<int>(i);
            return -1;
        };
        const int from = indexOf(sourceDatasetId);
        const int to = indexOf(targetId);
        if (from >= 0 && to >= 0 && from != to)
            moveDatasetEntry(from, to, before);
    });
}

void CombinePlotWindow::moveDatasetEntry(int from, int to, bool before)
{
    const int count = static_cast<int>(entries.size());
    // Positions outside entries are ignored.
    if (from < 0 || from >= count || to < 0 || to >= count)
        return;
    readEntriesFromRows();
    // combineMoveTarget gives the index at which the moved entry is inserted after it has been
    // erased. A result equal to from means its place does not change.
    const int insert = combineMoveTarget(from, to, before);
    if (insert == from)
        return;
    const CombineDatasetEntry moved = entries[static_cast<size_t>(from)];
    entries.erase(entries.begin() + from);
    entries.insert(entries.begin() + insert, moved);
    rebuildDatasetWidgets();
    scheduleRebuild();
}

bool CombinePlotWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only the scroll area's viewport is handled here; every other object goes to the base filter.
    if (!datasetScroll || watched != datasetScroll->viewport())
        return QMainWindow::eventFilter(watched, event);
    const QString format = QString::fromLatin1(combineReorderMimeType);
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        // A drag without the reorder format returns false, so normal handling goes on.
        if (!drag->mimeData()->hasFormat(format))
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!drag->mimeData()->hasFormat(format))
            return false;
        drag->acceptProposedAction();
        const int y = drag->pos().y();
        const int h = datasetScroll->viewport()->height();
        // Within 40 pixels of the top or bottom edge, the list scrolls 6 pixels per tick. With a
        // viewport 300 high, y = 270 is past 260, so the step is +6. Between the bands the timer
        // stops.
        if (y < 40 || y > h - 40) {
            autoScrollStep = y < 40 ? -6 : 6;
            if (!autoScrollTimer->isActive())
                autoScrollTimer->start();
        } else {
            autoScrollStep = 0;
            autoScrollTimer->stop();
        }
        return true;
    }
    case QEvent::DragLeave:
    case QEvent::Drop:
        // Returns false after stopping, so the drop or leave still reaches the rows.
        autoScrollStep = 0;
        autoScrollTimer->stop();
        return false;
    default:
        return false;
    }
}

void CombinePlotWindow::autoScrollTick()
{
    // A step of 0 means the drag is no longer near an edge, so the timer stops itself.
    if (autoScrollStep == 0) {
        autoScrollTimer->stop();
        return;
    }
    QScrollBar* bar = datasetScroll->verticalScrollBar();
    // QScrollBar clamps the value to its range, so scrolling stops at either end of the list.
    bar->setValue(bar->value() + autoScrollStep);
}

} // namespace Tervane3
