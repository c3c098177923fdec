// Filter groups and the effective filter of a dataset, the filter panel's group handlers,
// and the one coalesced plot update that every filter edit goes through. The group model
// lives in FilterGroupList; the members here add what the window does around it (plot
// update, group boxes, matrix windows). GUI thread only.
#include "mainwindow/MainWindow.h"

#include "app/DatasetEntry.h"
#include "app/Prompts.h"
#include "filters/FilterBounds.h"
#include "filters/FilterDockWidget.h"
#include "filters/FilterGroupsMatrixWindow.h"
#include "filters/PolygonGateId.h"
#include "plots/ScatterPlot.h"

#include <QTimer>

namespace Tervane3 {

namespace {

// A bound typed into a spin box waits this long for the next keystroke before the plot
// follows.
constexpr int kBoundEditDelayMs = 250;

} // namespace

EventFilter MainWindow::buildEffectiveFilter(const DatasetEntry* dataset) const
{
    return effectiveFilter(dataset, groupModel);
}

// ---- the coalesced filter update ---------------------------------------------------------

void MainWindow::scheduleFilterPlotUpdate(bool boundEdit, bool groupRuleEdit)
{
    // The timer is made on the first request and is single-shot, so each further request before it
    // fires only restarts the countdown, and a run of edits ends in one plot update.
    if (!filterPlotTimer) {
        filterPlotTimer = new QTimer(this);
        filterPlotTimer->setSingleShot(true);
        connect(filterPlotTimer, &QTimer::timeout, this, &MainWindow::runFilterPlotUpdate);
    }
    // Only a batch of group-rule edits alone may leave the group boxes in place.
    pendingUpdateKeepsGroupPanel =
        groupRuleEdit && (filterPlotTimer->isActive() ? pendingUpdateKeepsGroupPanel : true);
    // A bound edit waits 250 ms and any other change fires on the next pass of the event loop. A
    // later request replaces the delay, so a bound edit followed within 250 ms by a group switch
    // fires at once.
    filterPlotTimer->start(boundEdit ? kBoundEditDelayMs : 0);
}

void MainWindow::runFilterPlotUpdate()
{
    // Stopping the timer lets a direct call, such as the one after an import, take the place of a
    // pending scheduled run instead of running twice.
    if (filterPlotTimer)
        filterPlotTimer->stop();
    // The flag holds only while updatePlot runs and is cleared at the end, so a later, unrelated
    // refresh of the panel is never held back.
    suppressGroupPanelRefresh = pendingUpdateKeepsGroupPanel;
    pendingUpdateKeepsGroupPanel = false;
    // refreshFilterGroupPanel raises groupPanelRefreshCount, so an unchanged count after
    // updatePlot shows that the panel was not refreshed during the update.
    const unsigned refreshesBefore = groupPanelRefreshCount;
    updatePlot();
    // An update that drew nothing (the active dataset is still being cached, or has no events)
    // did not reach the panel: its highlights and group boxes follow the changed filters anyway.
    if (!suppressGroupPanelRefresh && groupPanelRefreshCount == refreshesBefore) {
        updateFilterMixedState();
        refreshFilterGroupPanel();
    }
    suppressGroupPanelRefresh = false;
}

// ---- the group model ---------------------------------------------------------------------

int MainWindow::addFilterGroup(const std::string& name)
{
    return groupModel.add(name, entries);
}

// A copy of every group and of each dataset's own rules, in the order of entries, so own[i]
// belongs to entries[i]. A proposed change is tried on this copy and nothing in the window
// changes.
MainWindow::FilterWorkspace MainWindow::filterWorkspace() const
{
    FilterWorkspace workspace;
    for (const auto& group : groupModel.groups())
        workspace.groups.push_back(*group);
    for (const auto& dataset : entries)
        workspace.own.push_back(dataset->filter.rules);
    return workspace;
}

bool MainWindow::filterChangeFits(const FilterWorkspace& after, const QString& title, const QString& afterwards)
{
    // The pointers point into after.own, which outlives this call to filterBoundsProblem.
    std::vector<const std::vector<FilterRule>*> own;
    for (const std::vector<FilterRule>& rules : after.own)
        own.push_back(&rules);
    // An empty problem text means the changed workspace fits; otherwise the caller gets false
    // after the box and applies nothing.
    const QString problem = filterBoundsProblem(after.groups, own, groupModel.nextGroupId());
    if (problem.isEmpty())
        return true;
    QString text = QStringLiteral("Not done: %1, and a saved session could not be loaded again.").arg(problem);
    if (!afterwards.isEmpty())
        text += QStringLiteral("\n\n") + afterwards;
    prompts().information(this, title, text);
    return false;
}

bool MainWindow::ownRuleFits(const DatasetEntry& dataset, const FilterRule& rule, const QString& title)
{
    FilterWorkspace after = filterWorkspace();
    // The dataset is found by address, so the rule is added to that dataset's own rules only.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].get() == &dataset)
            after.own[i].push_back(rule);
    }
    return filterChangeFits(after, title);
}

// The panel asks before adding a dataset's own rule, and the plot asks before a polygon grows, so
// both are refused with the same check as the other filter edits.
void MainWindow::installFilterBoundChecks()
{
    filterPanel->setRuleAdmission([this](const DatasetEntry& dataset, const FilterRule& rule) {
        return ownRuleFits(dataset, rule, QStringLiteral("Add Rule"));
    });
    scatterPlot->setPolygonGrowthGuard([this](const QPolygonF& grown) { return polygonGrowthFits(grown); });
}

void MainWindow::removeFilterGroup(int id)
{
    // Any edit of this group's gate on the plot is ended before the model removes the group.
    endEditOfGroupGate(id);
    // The plot is updated only when the model reports that the group was removed.
    if (groupModel.remove(id, entries))
        scheduleFilterPlotUpdate(false);
}

void MainWindow::renameFilterGroup(int id, const std::string& name)
{
    groupModel.rename(id, name);
}

void MainWindow::addRuleToGroup(int groupId, const FilterRule& rule)
{
    if (groupModel.addRule(groupId, rule))
        scheduleFilterPlotUpdate(false);
}

void MainWindow::updateRuleInGroup(int groupId, int ruleIndex, const FilterRule& rule)
{
    // Passing true marks this as a group-rule edit, so a batch made only of such edits may keep
    // the group boxes, and the panel's bound-edit flag chooses the delay.
    if (groupModel.updateRule(groupId, ruleIndex, rule))
        scheduleFilterPlotUpdate(filterPanel->lastChangeWasBoundEdit(), true);
}

void MainWindow::removeRuleFromGroup(int groupId, int ruleIndex)
{
    FilterGroup* group = findFilterGroupById(groupId);
    // The gate edit is ended only for a rule index in range; removeRule is still called and
    // decides for itself.
    if (group && ruleIndex >= 0 && ruleIndex < static_cast<int>(group->rules.size()))
        endEditOfGroupGate(groupId);
    if (groupModel.removeRule(groupId, ruleIndex))
        scheduleFilterPlotUpdate(false);
}

bool MainWindow::isGroupEnabled(const DatasetEntry* dataset, int groupId) const
{
    return Tervane3::isGroupEnabled(dataset, groupId);
}

void MainWindow::setGroupEnabled(int datasetId, int groupId, bool enabled)
{
    DatasetEntry* dataset = findDatasetById(datasetId);
    if (!dataset)
        return;
    dataset->groupEnabled[groupId] = enabled;
    scheduleFilterPlotUpdate(false);
}

void MainWindow::setGroupEnabledInAll(int groupId, bool enabled)
{
    for (const auto& dataset : entries)
        dataset->groupEnabled[groupId] = enabled;
    scheduleFilterPlotUpdate(false);
}

void MainWindow::refreshFilterGroupPanel()
{
    // runFilterPlotUpdate reads this counter to learn whether a plot update reached the panel.
    ++groupPanelRefreshCount;
    const DatasetEntry* active = activeEntry();
    filterPanel->setFilterGroups(groupModel.view(), active ? active->reader : nullptr);
    if (active) {
        for (const auto& group : groupModel.groups())
            filterPanel->setGroupAllState(group->id, groupSwitchMixed(entries, active, group->id));
        int groupId = -1;
        int ruleIndex = -1;
        // A polygon being edited on the plot keeps its edit button checked in the rebuilt panel
        // when its id decodes to a group gate.
        if (scatterPlot->isEditingPolygon() && decodeGroupGateId(scatterPlot->editingPolygonId(), groupId, ruleIndex))
            filterPanel->setGroupPolygonEditChecked(groupId, ruleIndex, true);
    }
    // The loop runs over a copy of matrixWindows, so it is not disturbed if a refresh changes the
    // list.
    for (FilterGroupsMatrixWindow* window : std::vector<FilterGroupsMatrixWindow*>(matrixWindows))
        window->refresh();
}

// ---- handlers of the filter panel --------------------------------------------------------

void MainWindow::onFilterChanged()
{
    checkEditedGateStillInPlace();
    scheduleFilterPlotUpdate(filterPanel->lastChangeWasBoundEdit());
}

void MainWindow::onAddFilterGroupRequested()
{
    FilterWorkspace after = filterWorkspace();
    // A default group stands in for the new one, so the bounds are checked before the group is
    // added.
    after.groups.emplace_back();
    if (!filterChangeFits(after, QStringLiteral("Add Filter Group")))
        return;
    addFilterGroup();
    refreshFilterGroupPanel();
}

void MainWindow::onRenameFilterGroupRequested(int groupId, const QString& name)
{
    renameFilterGroup(groupId, name.toStdString());
    refreshFilterGroupPanel();
}

void MainWindow::onDeleteFilterGroupRequested(int groupId)
{
    removeFilterGroup(groupId);
    refreshFilterGroupPanel();
}

void MainWindow::onGroupEnableChanged(int groupId, bool enabled)
{
    DatasetEntry* active = activeEntry();
    if (!active)
        return;
    active->groupEnabled[groupId] = enabled;
    scheduleFilterPlotUpdate(false);
}

void MainWindow::onGroupEnablePropagateRequested(int groupId, bool enabled)
{
    setGroupEnabledInAll(groupId, enabled);
    refreshFilterGroupPanel();
}

void MainWindow::onAddRuleToGroupRequested(int groupId)
{
    const DatasetEntry* active = activeEntry();
    // Without an active dataset, the default rule is built from a null reader.
    const FilterRule rule = defaultGroupRule(active ? active->reader.get() : nullptr);
    if (!groupRuleFits(groupId, rule, QStringLiteral("Add Rule")))
        return;
    addRuleToGroup(groupId, rule);
    refreshFilterGroupPanel();
}

std::vector<EventFilter> MainWindow::ownFilters() const
{
    std::vector<EventFilter> filters;
    for (const auto& dataset : entries)
        filters.push_back(dataset->filter);
    return filters;
}

// The caller takes before from ownFilters() ahead of changing the own filters. If the result does
// not fit, they are put back, but only the first min(entries, before) datasets.
bool MainWindow::keepOwnFiltersIfTheyFit(std::vector<EventFilter>&& before, const QString& title)
{
    if (filterChangeFits(filterWorkspace(), title))
        return true;
    for (size_t i = 0; i < entries.size() && i < before.size(); ++i)
        entries[i]->filter = std::move(before[i]);
    return false;
}

bool MainWindow::groupRuleFits(int groupId, const FilterRule& rule, const QString& title)
{
    FilterWorkspace after = filterWorkspace();
    // If no group has this id, the workspace is checked unchanged.
    for (FilterGroup& group : after.groups) {
        if (group.id == groupId)
            group.rules.push_back(rule);
    }
    return filterChangeFits(after, title);
}

void MainWindow::onGroupRuleChanged(int groupId, int ruleIndex, const FilterRule& rule)
{
    updateRuleInGroup(groupId, ruleIndex, rule);
}

void MainWindow::onGroupRuleRemoved(int groupId, int ruleIndex)
{
    removeRuleFromGroup(groupId, ruleIndex);
    // Removing a rule changes the rows of the group's box, so the panel is rebuilt at once; the
    // plot follows when the timer fires.
    refreshFilterGroupPanel();
}

} // namespace Tervane3
