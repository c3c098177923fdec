// The filter panel's actions that reach beyond the active dataset: rules copied, updated,
// switched and deleted in every dataset by their propagation id, the whole filter applied to
// all, the highlights of the all-datasets buttons after every plot update, and rules made
// from a measurement's acquisition limits. Each action redraws once, through the coalesced
// filter update. GUI thread only.
#include "mainwindow/MainWindow.h"

#include "app/DatasetEntry.h"
#include "app/Prompts.h"
#include "filters/FilterDockWidget.h"
#include "filters/MeasurementLimits.h"
#include "filters/PolygonGateId.h"
#include "filters/RulePropagation.h"
#include "plots/ScatterPlot.h"

namespace Tervane3 {

void MainWindow::onApplyFilterToAll()
{
    const DatasetEntry* active = activeEntry();
    if (!active)
        return;
    if (scatterPlot->isEditingPolygon() && editGateId >= 0 && editGateId < kGroupGateIdBase)
        scatterPlot->stopPolygonEditing();
    std::vector<EventFilter> before = ownFilters();
    applyFilterToAll(entries, *active);
    if (!keepOwnFiltersIfTheyFit(std::move(before), QStringLiteral("Apply Filter to All Datasets")))
        return;
    scheduleFilterPlotUpdate(false);
}

void MainWindow::onApplyRuleToAll(int ruleIndex)
{
    DatasetEntry* active = activeEntry();
    if (!active)
        return;
    std::vector<EventFilter> before = ownFilters();
    const std::string id = applyRuleToAll(entries, *active, ruleIndex);
    if (id.empty() || !keepOwnFiltersIfTheyFit(std::move(before), QStringLiteral("Apply to All")))
        return;
    filterPanel->setRulePropagationId(ruleIndex, id);
    scheduleFilterPlotUpdate(false);
}

void MainWindow::onUpdateRuleToAll(int ruleIndex)
{
    const DatasetEntry* active = activeEntry();
    if (!active)
        return;
    // A copy may grow: a gate given more vertices in the active dataset.
    std::vector<EventFilter> before = ownFilters();
    if (updateRuleInAll(entries, *active, ruleIndex) &&
        keepOwnFiltersIfTheyFit(std::move(before), QStringLiteral("Update in All")))
        scheduleFilterPlotUpdate(false);
}

void MainWindow::setRuleEnabledInAll(int ruleIndex, bool enabled)
{
    const DatasetEntry* active = activeEntry();
    if (!active || !setRuleEnabledInOthers(entries, *active, ruleIndex, enabled))
        return;
    // The active row and rule follow; the panel reports the change.
    filterPanel->setRuleEnabled(ruleIndex, enabled);
    scheduleFilterPlotUpdate(false);
}

void MainWindow::onCheckRuleInAll(int ruleIndex)
{
    setRuleEnabledInAll(ruleIndex, true);
}

void MainWindow::onUncheckRuleInAll(int ruleIndex)
{
    setRuleEnabledInAll(ruleIndex, false);
}

void MainWindow::onDeleteRuleFromAll(int ruleIndex)
{
    const DatasetEntry* active = activeEntry();
    if (!active || !deleteRuleFromOthers(entries, *active, ruleIndex))
        return;
    // Removes the row and the active dataset's rule; the panel reports the change.
    filterPanel->removeRuleAt(ruleIndex);
    scheduleFilterPlotUpdate(false);
}

void MainWindow::onEnabledChangedForAll(bool enabled)
{
    setFilteringEnabledInOthers(entries, activeEntry(), enabled);
    scheduleFilterPlotUpdate(false);
}

void MainWindow::onCombineModeChangedForAll(int mode)
{
    setCombineModeInOthers(entries, activeEntry(), mode);
    scheduleFilterPlotUpdate(false);
}

void MainWindow::updateFilterMixedState()
{
    const FilterMixedState state = filterMixedState(entries, activeEntry());
    filterPanel->updateEnableAllButton(state.enabledDiffers);
    filterPanel->updateShowExcludedAllButton(state.combineModeDiffers);
    for (size_t i = 0; i < state.rules.size(); ++i)
        filterPanel->setRuleAllFlags(static_cast<int>(i), state.rules[i].first, state.rules[i].second);
}

void MainWindow::onImportMeasurementFilters(bool toAll)
{
    DatasetEntry* active = activeEntry();
    if (!toAll && !active)
        return;
    const QString title = QStringLiteral("Import Measurement Filters");
    std::vector<EventFilter> before = ownFilters();
    int added = 0;
    // What was left out, named by dataset when the import reaches several.
    QStringList notImported;
    for (const auto& dataset : entries) {
        if (!toAll && dataset.get() != active)
            continue;
        const MeasurementLimitsImport imported = importMeasurementSoftLimits(*dataset);
        added += imported.added;
        for (const QString& line : imported.notImported)
            notImported << (toAll ? QStringLiteral("%1: %2").arg(dataset->displayName, line) : line);
    }
    if (added == 0 && notImported.isEmpty()) {
        prompts().information(this, title, QStringLiteral("No features with soft limit enabled found."));
        return;
    }
    if (added > 0 && !keepOwnFiltersIfTheyFit(std::move(before), title))
        return;
    if (!notImported.isEmpty()) {
        constexpr int kNamed = 10;
        QStringList named = notImported.mid(0, kNamed);
        if (notImported.size() > kNamed)
            named << QStringLiteral("and %1 more").arg(notImported.size() - kNamed);
        QString text = QStringLiteral("Not imported, though switched on in the measurement:\n")
                       + named.join(QStringLiteral("\n"));
        if (added > 0)
            text += QStringLiteral("\n\nImported %1 other rule(s).").arg(added);
        prompts().information(this, title, text);
    }
    if (added == 0)
        return;
    filterPanel->setDataset(active);
    // The appended rules leave a gate under edit at its index: they are counted, so that only
    // a later removal ends the edit, and the gate's rebuilt row shows Edit pressed again.
    if (active && scatterPlot->isEditingPolygon() && editDatasetId == active->id && editGateId >= 0 &&
        editGateId < kGroupGateIdBase) {
        editRuleCount = active->filter.ruleCount();
        filterPanel->setPolygonEditChecked(editGateId, true);
    }
    scheduleFilterPlotUpdate(false);
}

} // namespace Tervane3
