// Polygon gates drawn and reshaped on the main plot: where a finished polygon goes (the
// active dataset's own filter or the filter group chosen before drawing), starting and
// stopping the edit of a gate, writing edited vertices back, and ending both whenever the
// gate could change its place, so that no edit ever lands in another rule. Every corner and
// vertex the plot would add is first put to the window's bound check, so that no gate grows
// past what a session holds. GUI thread only.
#include "mainwindow/MainWindow.h"

#include "app/DatasetEntry.h"
#include "filters/FilterDockWidget.h"
#include "filters/PolygonGateId.h"
#include "plots/ScatterPlot.h"

#include <QComboBox>

namespace Tervane3 {

namespace {

std::string comboFeature(const QComboBox* combo)
{
    return combo->currentData(Qt::UserRole).toString().toStdString();
}

std::vector<PolygonVertex> verticesOf(const QPolygonF& polygon)
{
    std::vector<PolygonVertex> vertices;
    vertices.reserve(static_cast<size_t>(polygon.size()));
    for (const QPointF& point : polygon)
        vertices.emplace_back(point.x(), point.y());
    return vertices;
}

QPolygonF polygonOf(const std::vector<PolygonVertex>& vertices)
{
    QPolygonF polygon;
    for (const PolygonVertex& vertex : vertices)
        polygon << QPointF(vertex.first, vertex.second);
    return polygon;
}

} // namespace

void MainWindow::endPolygonInteraction()
{
    scatterPlot->stopPolygonDrawing();
    scatterPlot->stopPolygonEditing();
}

void MainWindow::checkEditedGateStillInPlace()
{
    const DatasetEntry* active = activeEntry();
    if (!scatterPlot->isEditingPolygon() || editGateId < 0 || editGateId >= kGroupGateIdBase || !active)
        return;
    if (active->filter.ruleCount() < editRuleCount)
        scatterPlot->stopPolygonEditing();
    else
        editRuleCount = active->filter.ruleCount();
}

void MainWindow::endEditOfGroupGate(int groupId)
{
    int editedGroup = -1;
    int ruleIndex = -1;
    if (scatterPlot->isEditingPolygon() && decodeGroupGateId(editGateId, editedGroup, ruleIndex) &&
        editedGroup == groupId)
        scatterPlot->stopPolygonEditing();
}

FilterRule MainWindow::drawnGate(const QPolygonF& polygon) const
{
    FilterRule gate;
    gate.type = PolygonRule;
    gate.featureName = comboFeature(xFeatureCombo);
    gate.featureNameY = comboFeature(yFeatureCombo);
    gate.polygonVertices = verticesOf(polygon);
    // The filter tests the gate on coordinates transformed like the axes it was drawn on.
    gate.scaleXMode = xScaleCombo->currentIndex();
    gate.scaleYMode = yScaleCombo->currentIndex();
    return gate;
}

bool MainWindow::drawnPolygonFits(const QPolygonF& polygon, const QString& afterwards)
{
    const DatasetEntry* active = activeEntry();
    FilterWorkspace after = filterWorkspace();
    const FilterRule gate = drawnGate(polygon);
    if (polygonTargetGroupId < 0) {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].get() == active)
                after.own[i].push_back(gate);
        }
    } else {
        for (FilterGroup& group : after.groups) {
            if (group.id == polygonTargetGroupId)
                group.rules.push_back(gate);
        }
    }
    return filterChangeFits(after, QStringLiteral("Polygon Gate"), afterwards);
}

bool MainWindow::putEditedGate(FilterWorkspace& workspace, const QPolygonF& polygon) const
{
    int groupId = -1;
    int ruleIndex = -1;
    std::vector<FilterRule>* rules = nullptr;
    if (decodeGroupGateId(editGateId, groupId, ruleIndex)) {
        for (FilterGroup& group : workspace.groups) {
            if (group.id == groupId)
                rules = &group.rules;
        }
    } else {
        ruleIndex = editGateId;
        for (size_t i = 0; i < entries.size() && i < workspace.own.size(); ++i) {
            if (entries[i]->id == editDatasetId)
                rules = &workspace.own[i];
        }
    }
    if (!rules || ruleIndex < 0 || ruleIndex >= static_cast<int>(rules->size()))
        return false;
    (*rules)[static_cast<size_t>(ruleIndex)].polygonVertices = verticesOf(polygon);
    return true;
}

void MainWindow::onPolygonDrawRequested()
{
    // Three corners close the smallest polygon; where they lie does not matter to the bounds.
    if (!drawnPolygonFits(QPolygonF(3))) {
        filterPanel->setPolygonDrawChecked(false);
        return;
    }
    scatterPlot->startPolygonDrawing();
}

bool MainWindow::polygonGrowthFits(const QPolygonF& grown)
{
    if (scatterPlot->isDrawingPolygon()) {
        const int corners = static_cast<int>(grown.size()) - 1;
        const QString afterwards =
            corners >= 3 ? QStringLiteral("The polygon keeps its %1 corners: double-click to close it, or press Esc "
                                          "to cancel.")
                               .arg(corners)
                         : QStringLiteral("Press Esc to cancel the polygon.");
        return drawnPolygonFits(grown, afterwards);
    }
    FilterWorkspace after = filterWorkspace();
    // An edit that has lost its gate writes nothing (onPolygonEdited drops it).
    return !putEditedGate(after, grown) || filterChangeFits(after, QStringLiteral("Polygon Gate"));
}

void MainWindow::onAddPolygonToGroupRequested(int groupId)
{
    polygonTargetGroupId = groupId;
    if (!drawnPolygonFits(QPolygonF(3))) {
        polygonTargetGroupId = -1;
        return;
    }
    // Pressed silently: the panel must not ask for drawing a second time.
    filterPanel->setPolygonDrawChecked(true);
    scatterPlot->startPolygonDrawing();
}

void MainWindow::onPolygonCompleted(const QPolygonF& polygon)
{
    DatasetEntry* active = activeEntry();
    if (!active)
        return;
    const FilterRule gate = drawnGate(polygon);
    if (polygonTargetGroupId < 0) {
        if (!ownRuleFits(*active, gate, QStringLiteral("Polygon Gate")))
            return;
        active->filter.addRule(gate);
        filterPanel->setDataset(active);
        scheduleFilterPlotUpdate(false);
        return;
    }
    const int groupId = polygonTargetGroupId;
    polygonTargetGroupId = -1;
    if (!groupRuleFits(groupId, gate, QStringLiteral("Polygon Gate")))
        return;
    addRuleToGroup(groupId, gate);
    refreshFilterGroupPanel();
}

void MainWindow::onPolygonDrawingStopped()
{
    filterPanel->setPolygonDrawChecked(false);
    polygonTargetGroupId = -1;
}

void MainWindow::onPolygonEditRequested(int ruleIndex, bool on)
{
    DatasetEntry* active = activeEntry();
    if (!active || ruleIndex < 0 || ruleIndex >= active->filter.ruleCount())
        return;
    const FilterRule& rule = active->filter.rules[static_cast<size_t>(ruleIndex)];
    if (rule.type != PolygonRule)
        return;
    if (!on) {
        scatterPlot->stopPolygonEditing();
        return;
    }
    if (rule.featureName != comboFeature(xFeatureCombo) || rule.featureNameY != comboFeature(yFeatureCombo)) {
        filterPanel->setPolygonEditChecked(ruleIndex, false);
        return;
    }
    scatterPlot->startPolygonEditing(ruleIndex, polygonOf(rule.polygonVertices));
    // Recorded after the start: ending a previous edit clears the record of that one.
    editDatasetId = active->id;
    editGateId = ruleIndex;
    editRuleCount = active->filter.ruleCount();
}

void MainWindow::onGroupPolygonEditRequested(int groupId, int ruleIndex, bool on)
{
    if (!on) {
        scatterPlot->stopPolygonEditing();
        return;
    }
    const FilterGroup* group = findFilterGroupById(groupId);
    const DatasetEntry* active = activeEntry();
    if (!group || !active || ruleIndex < 0 || ruleIndex >= static_cast<int>(group->rules.size()))
        return;
    const FilterRule& rule = group->rules[static_cast<size_t>(ruleIndex)];
    if (rule.type != PolygonRule)
        return;
    if (rule.featureName != comboFeature(xFeatureCombo) || rule.featureNameY != comboFeature(yFeatureCombo)) {
        // As for a dataset gate: the toggle goes back up at once.
        filterPanel->setGroupPolygonEditChecked(groupId, ruleIndex, false);
        return;
    }
    const int id = groupGateId(groupId, ruleIndex);
    scatterPlot->startPolygonEditing(id, polygonOf(rule.polygonVertices));
    editDatasetId = active->id;
    editGateId = id;
    editRuleCount = 0;
}

void MainWindow::onPolygonEdited(int id, const QPolygonF& polygon)
{
    DatasetEntry* active = activeEntry();
    // Only the edit in progress may write: a late signal of an ended edit is dropped.
    if (!active || id != editGateId || active->id != editDatasetId)
        return;
    int groupId = -1;
    int ruleIndex = id;
    std::vector<FilterRule>* rules = &active->filter.rules;
    if (decodeGroupGateId(id, groupId, ruleIndex)) {
        FilterGroup* group = findFilterGroupById(groupId);
        rules = group ? &group->rules : nullptr;
    }
    if (!rules || ruleIndex < 0 || ruleIndex >= static_cast<int>(rules->size()) ||
        (*rules)[static_cast<size_t>(ruleIndex)].type != PolygonRule)
        return;
    FilterRule& rule = (*rules)[static_cast<size_t>(ruleIndex)];
    FilterWorkspace after = filterWorkspace();
    if (putEditedGate(after, polygon)) {
        // Copied first: the box runs the event loop.
        const QPolygonF stored = polygonOf(rule.polygonVertices);
        if (!filterChangeFits(after, QStringLiteral("Polygon Gate"))) {
            // The edit goes on from the gate as it is stored.
            if (scatterPlot->isEditingPolygon() && scatterPlot->editingPolygonId() == id)
                scatterPlot->startPolygonEditing(id, stored);
            return;
        }
    }
    rule.polygonVertices = verticesOf(polygon);
    if (groupId < 0) {
        // The row keeps its own copy of the gate: rebuilt, it holds the new vertices before
        // any later rewrite of the rules from the rows.
        filterPanel->setDataset(active);
        filterPanel->setPolygonEditChecked(id, true);
    }
    scheduleFilterPlotUpdate(false);
}

void MainWindow::onPolygonEditingStopped(int id)
{
    if (id == editGateId) {
        editDatasetId = -1;
        editGateId = -1;
        editRuleCount = 0;
    }
    if (id >= 0 && id < kGroupGateIdBase)
        filterPanel->setPolygonEditChecked(id, false);
    refreshFilterGroupPanel();
    drawPolygonGates();
    scatterPlot->replot();
}

} // namespace Tervane3
