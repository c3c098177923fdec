// The filter panel of the "Filters" dock.
#include "filters/FilterDockWidget.h"
#include "app/AppStyle.h"

#include "app/DatasetEntry.h"
#include "core/RTDCReader.h"
#include "filters/FilterGroup.h"
#include "filters/FilterGroupWidget.h"
#include "filters/FilterPanelParts.h"
#include "filters/FilterRuleWidget.h"
#include "filters/PolygonRuleWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QEvent>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace Tervane3 {

namespace {

QPushButton* allDatasetsButton(const QString& objectName, const QString& toolTip, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setStyleSheet(plainButtonStyle());
    button->setToolTip(toolTip);
    return button;
}

void discardLater(QVBoxLayout* layout, QWidget* widget)
{
    layout->removeWidget(widget);
    widget->deleteLater();
}

// Where the keyboard focus sat among rows or group boxes that are about to go: deleted, the
// widget holding it leaves the window without a focus, and the next activation of the
// window gives it to the first widget of its focus chain (in the main window, the dataset's
// name field). Found again, by position and object name, in the rows or boxes made in
// their place.
struct FocusPlace
{
    bool held = false;
    int groupId = -1;
    int row = -1; // -1: a control of the box itself
    size_t rowCount = 0;
    QString control; // object name of the row's or box's child that holds the focus
};

// The object name of container's child that holds focus, or empty when focus is not inside.
QString childHolding(const QWidget* container, QWidget* focus)
{
    for (QWidget* w = focus; w && w != container; w = w->parentWidget()) {
        if (w->parentWidget() == container)
            return w->objectName();
    }
    return QString();
}

FocusPlace rowFocus(QWidget* focus, const std::vector<RuleRowWidget*>& rows)
{
    FocusPlace place;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!focus || !rows[i]->isAncestorOf(focus))
            continue;
        place.held = true;
        place.row = static_cast<int>(i);
        place.rowCount = rows.size();
        place.control = childHolding(rows[i], focus);
        break;
    }
    return place;
}

// The control named by place in the row at its position, when the rows are as many as
// before (otherwise that position may hold another rule); null when there is none.
QWidget* rowControl(const FocusPlace& place, const std::vector<RuleRowWidget*>& rows)
{
    if (place.row < 0 || rows.size() != place.rowCount || static_cast<size_t>(place.row) >= rows.size())
        return nullptr;
    return rows[static_cast<size_t>(place.row)]->findChild<QWidget*>(place.control, Qt::FindDirectChildrenOnly);
}

// The first control of a row as the user reads it: its switch, else (in a group, where the
// switch is hidden, or for a feature the dataset lacks) its feature box, else the first
// control made; null when it has none.
QWidget* firstControl(QWidget* row)
{
    const auto usable = [row](const QWidget* w) {
        return w && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(row);
    };
    for (const char* name : {"enabledCheck", "featureCombo"}) {
        auto* control = row->findChild<QWidget*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
        if (usable(control))
            return control;
    }
    const QList<QWidget*> children = row->findChildren<QWidget*>();
    const auto found = std::find_if(children.begin(), children.end(), usable);
    return found == children.end() ? nullptr : *found;
}

// Where the focus goes when the row at `position` that held it is gone or moved: a control of
// the row now at that place (the next rule), else of the last row (the previous rule), else
// `none` (the button that adds a rule), so that the keyboard goes on where the user works.
QWidget* neighbourControl(int position, const std::vector<RuleRowWidget*>& rows, QWidget* none)
{
    if (rows.empty() || position < 0)
        return none;
    QWidget* control = firstControl(rows[std::min(static_cast<size_t>(position), rows.size() - 1)]);
    return control ? control : none;
}

// Gives the focus to target when it can take it, else to fallback. Rows and boxes just
// added to a shown layout appear only at the next turn of the event loop; they are shown
// now, so that the focus lands on a visible widget. The widget that held the focus reports
// nothing as it loses it (a group's name field would report the name again, and the boxes
// would be rebuilt from inside their rebuild); a name being typed into it goes on in its
// successor.
void giveFocus(QWidget* panel, QWidget* target, QWidget* fallback, QWidget* holder)
{
    const QSignalBlocker quiet(holder);
    auto* typedInto = qobject_cast<QLineEdit*>(holder);
    if (auto* field = qobject_cast<QLineEdit*>(target); field && typedInto && typedInto->isModified()) {
        field->setText(typedInto->text());
        field->setModified(true);
        field->setCursorPosition(typedInto->cursorPosition());
    }
    const auto explicitlyHidden = [](const QWidget* w) {
        return w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
    };
    bool usable = target && target->isEnabled();
    for (const QWidget* w = target; usable && w && w != panel; w = w->parentWidget())
        usable = !explicitlyHidden(w);
    if (!usable)
        target = fallback;
    for (QWidget* w = target->parentWidget(); w && w != panel; w = w->parentWidget()) {
        if (w->isHidden() && !explicitlyHidden(w))
            w->show();
    }
    target->setFocus(Qt::OtherFocusReason);
}

} // namespace

FilterDockWidget::FilterDockWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    datasetFilterBox = new QGroupBox(QStringLiteral("Active Dataset Filter"), this);
    datasetFilterBox->setObjectName(QStringLiteral("datasetFilterBox"));
    outer->addWidget(datasetFilterBox, 1);
    auto* box = new QVBoxLayout(datasetFilterBox);

    switchGrid = new QGridLayout;
    switchGrid->setContentsMargins(0, 0, 0, 0);
    enabledCheck = new QCheckBox(QStringLiteral("Filtering Enabled"), datasetFilterBox);
    enabledCheck->setObjectName(QStringLiteral("filteringEnabledCheck"));
    enabledCheck->setChecked(true);
    enableAllButton = allDatasetsButton(QStringLiteral("enableAllButton"),
                                        QStringLiteral("Apply this dataset's filter-enabled state to every loaded "
                                                       "dataset."),
                                        datasetFilterBox);
    showExcludedCheck = new QCheckBox(QStringLiteral("Show Excluded Events"), datasetFilterBox);
    showExcludedCheck->setObjectName(QStringLiteral("showExcludedCheck"));
    showExcludedCheck->setToolTip(
        QStringLiteral("Invert the filter result so the events the rules normally reject are shown instead."));
    showExcludedAllButton = allDatasetsButton(QStringLiteral("showExcludedAllButton"),
                                              QStringLiteral("Apply this dataset's inversion state to every loaded "
                                                             "dataset."),
                                              datasetFilterBox);
    switchGrid->addWidget(enabledCheck, 0, 0);
    switchGrid->addWidget(showExcludedCheck, 2, 0);
    switchGrid->setColumnStretch(2, 1);
    arrangeSwitches(true);
    box->addLayout(switchGrid);
    // Named from the start (disabled until a second dataset is open): blank, they showed as
    // empty grey boxes until the first plot update.
    updateEnableAllButton(false);
    updateShowExcludedAllButton(false);

    scrollArea = new QScrollArea(datasetFilterBox);
    scrollArea->setObjectName(QStringLiteral("filterRulesArea"));
    scrollArea->setWidgetResizable(true);
    scrollArea->setMinimumHeight(100);
    auto* content = new QWidget(scrollArea);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(4);
    rulesLayout = new QVBoxLayout;
    rulesLayout->setContentsMargins(0, 0, 0, 0);
    rulesLayout->setSpacing(2);
    groupsLayout = new QVBoxLayout;
    groupsLayout->setContentsMargins(0, 0, 0, 0);
    groupsLayout->setSpacing(4);
    contentLayout->addLayout(rulesLayout);
    contentLayout->addLayout(groupsLayout);
    contentLayout->addStretch();
    scrollArea->setWidget(content);
    content->installEventFilter(this);
    box->addWidget(scrollArea, 1);

    auto* buttonRow = new QHBoxLayout;
    addRuleButton = new QPushButton(QStringLiteral("+ Rule"), datasetFilterBox);
    addRuleButton->setObjectName(QStringLiteral("addRuleButton"));
    addRuleButton->setToolTip(QStringLiteral("Add a range rule to this dataset's filter"));
    addPolygonButton = new QPushButton(QStringLiteral("+ Polygon"), datasetFilterBox);
    addPolygonButton->setObjectName(QStringLiteral("addPolygonButton"));
    addPolygonButton->setCheckable(true);
    addPolygonButton->setStyleSheet(
        QStringLiteral("QPushButton:checked { background-color: #a6d7d5; color: #00abad; border: 1px solid #00abad; }")
        + AppStyle::focusRule(QStringLiteral("QPushButton:checked"), QString(), QStringLiteral("#00787a")));
    addPolygonButton->setToolTip(QStringLiteral("Click in the plot to place polygon vertices. Double-click to close "
                                                "the polygon, or press Esc to cancel."));
    addGroupButton = new QPushButton(QStringLiteral("+ Group"), datasetFilterBox);
    addGroupButton->setObjectName(QStringLiteral("addGroupButton"));
    addGroupButton->setToolTip(QStringLiteral("Add a filter group whose rules are shared across all datasets, with "
                                              "per-dataset on/off toggles."));
    auto* menuButton = new QPushButton(QStringLiteral("\u22EE"), datasetFilterBox);
    menuButton->setObjectName(QStringLiteral("moreFilterActionsButton"));
    menuButton->setToolTip(QStringLiteral("More filter actions"));
    menuButton->setStyleSheet(QStringLiteral("QPushButton::menu-indicator { image: none; subcontrol-origin: padding; "
                                             "subcontrol-position: right center; width: 0; }"));
    auto* menu = new QMenu(menuButton);
    QAction* applyAll = menu->addAction(QStringLiteral("Apply Filter to All Datasets"));
    applyAll->setToolTip(QStringLiteral("Copy this dataset's enabled state, combine mode, and rules onto every other "
                                        "dataset (overwrites their existing rules)."));
    menu->addSeparator();
    QMenu* importMenu = menu->addMenu(QStringLiteral("Import Measurement Filters"));
    QAction* importActive = importMenu->addAction(QStringLiteral("For Active Dataset"));
    importActive->setToolTip(QStringLiteral("Import online filter settings from HDF5 metadata (soft limits only)"));
    QAction* importAll = importMenu->addAction(QStringLiteral("For All Datasets"));
    importAll->setToolTip(QStringLiteral("Import online filter settings into every loaded dataset"));
    menu->addSeparator();
    QAction* importGroups = menu->addAction(QStringLiteral("Import Filter Groups\u2026"));
    QAction* exportGroups = menu->addAction(QStringLiteral("Export Filter Groups\u2026"));
    menuButton->setMenu(menu);
    buttonRow->addWidget(addRuleButton);
    buttonRow->addWidget(addPolygonButton);
    buttonRow->addWidget(addGroupButton);
    buttonRow->addStretch();
    buttonRow->addWidget(menuButton);
    box->addLayout(buttonRow);

    statusLabel = new QLabel(QStringLiteral("No filter active"), datasetFilterBox);
    statusLabel->setObjectName(QStringLiteral("filterStatusLabel"));
    statusLabel->setStyleSheet(QStringLiteral("QLabel { padding: 3px; color: #606468; font-style: italic; }"));
    box->addWidget(statusLabel);
    datasetFilterBox->setEnabled(false);

    connect(applyAll, &QAction::triggered, this, &FilterDockWidget::applyToAllRequested);
    connect(importActive, &QAction::triggered, this, [this] { emit importMeasurementFiltersRequested(false); });
    connect(importAll, &QAction::triggered, this, [this] { emit importMeasurementFiltersRequested(true); });
    connect(importGroups, &QAction::triggered, this, &FilterDockWidget::importGroupsRequested);
    connect(exportGroups, &QAction::triggered, this, &FilterDockWidget::exportGroupsRequested);
    connect(enabledCheck, &QCheckBox::toggled, this, &FilterDockWidget::onDatasetFilterToggled);
    connect(showExcludedCheck, &QCheckBox::toggled, this, &FilterDockWidget::onCombineModeChanged);
    connect(addRuleButton, &QPushButton::clicked, this, &FilterDockWidget::onAddRule);
    connect(addGroupButton, &QPushButton::clicked, this, &FilterDockWidget::addFilterGroupRequested);
    connect(addPolygonButton, &QPushButton::toggled, this, [this](bool on) {
        if (on)
            emit polygonDrawRequested();
        else
            emit polygonDrawCancelRequested();
    });
    connect(enableAllButton, &QPushButton::clicked, this, [this] {
        if (dataset)
            emit enabledChangedForAll(enabledCheck->isChecked());
    });
    connect(showExcludedAllButton, &QPushButton::clicked, this, [this] {
        if (dataset)
            emit combineModeChangedForAll(showExcludedCheck->isChecked() ? 1 : 0);
    });
}

std::vector<std::string> FilterDockWidget::selectableFeatureNames() const
{
    std::vector<std::string> names;
    if (!dataset || !dataset->reader)
        return names;
    for (const std::string& name : dataset->reader->featureNames()) {
        if (isScalarFeatureName(name))
            names.push_back(name);
    }
    return names;
}

void FilterDockWidget::setDataset(DatasetEntry* entry)
{
    dataset = entry;
    datasetFilterBox->setEnabled(entry != nullptr);
    rebuildRuleWidgets();
}

void FilterDockWidget::resetToEmpty()
{
    setDataset(nullptr);
    {
        const QSignalBlocker blocker(enabledCheck);
        enabledCheck->setChecked(true);
    }
    statusLabel->setText(QStringLiteral("No filter active"));
    // As at start-up: named after the switches, disabled, plain.
    updateEnableAllButton(false);
    updateShowExcludedAllButton(false);
    setPolygonDrawChecked(false);
}

void FilterDockWidget::setDatasetCount(int count)
{
    datasetCount = count;
    for (RuleRowWidget* row : ruleWidgets)
        row->setMultipleDatasets(count > 1);
}

void FilterDockWidget::rebuildRuleWidgets()
{
    // Every rule action that changes the dataset's rules behind the panel rebuilds the rows:
    // the focus goes to the same control of the row at the same place.
    QWidget* focusWidget = window()->focusWidget();
    const FocusPlace focus = rowFocus(focusWidget, ruleWidgets);
    for (RuleRowWidget* row : ruleWidgets)
        discardLater(rulesLayout, row);
    for (QWidget* separator : separators)
        discardLater(rulesLayout, separator);
    ruleWidgets.clear();
    separators.clear();

    if (!dataset) {
        enabledCheck->setChecked(false);
        {
            const QSignalBlocker blocker(showExcludedCheck);
            showExcludedCheck->setChecked(false);
        }
        statusLabel->setText(QStringLiteral("No dataset selected"));
        fitRowsWidth();
        return;
    }
    {
        const QSignalBlocker blockEnabled(enabledCheck);
        const QSignalBlocker blockExcluded(showExcludedCheck);
        enabledCheck->setChecked(dataset->filter.isEnabled());
        showExcludedCheck->setChecked(dataset->filter.combineMode() == CombineShowExcluded);
    }
    const std::vector<std::string> features = selectableFeatureNames();
    for (const FilterRule& rule : dataset->filter.rules) {
        RuleRowWidget* row = nullptr;
        if (rule.type == PolygonRule)
            row = new PolygonRuleWidget(dataset->reader, this);
        else
            row = new FilterRuleWidget(features, dataset->reader, this);
        row->setRule(rule);
        row->setMultipleDatasets(datasetCount > 1);
        appendRow(row);
    }
    statusLabel->setText(QStringLiteral("No filter active"));
    fitRowsWidth();
    if (focus.held)
        giveFocus(this, rowControl(focus, ruleWidgets), neighbourControl(focus.row, ruleWidgets, addRuleButton),
                  focusWidget);
}

void FilterDockWidget::appendRow(RuleRowWidget* row)
{
    if (!ruleWidgets.empty()) {
        separators.push_back(createRuleSeparator(this));
        rulesLayout->addWidget(separators.back());
    }
    rulesLayout->addWidget(row);
    ruleWidgets.push_back(row);
    connectRuleRow(row);
}

int FilterDockWidget::rowIndex(const QObject* row) const
{
    const auto found = std::find(ruleWidgets.begin(), ruleWidgets.end(), row);
    return found == ruleWidgets.end() ? -1 : static_cast<int>(found - ruleWidgets.begin());
}

void FilterDockWidget::connectRuleRow(RuleRowWidget* row)
{
    connect(row, &RuleRowWidget::ruleChanged, this, [this, row] {
        boundEdit = row->lastChangeWasBoundEdit();
        onRuleChanged();
    });
    connect(row, &RuleRowWidget::removeRequested, this, [this, row] {
        takeRow(row, rowIndex(row));
        boundEdit = false;
        syncFilterFromWidgets();
        emit filterChanged();
    });
    // The index is looked up at the moment of the click: rows before it may have gone.
    const auto forward = [this, row](void (FilterDockWidget::*request)(int)) {
        return [this, row, request] {
            const int index = rowIndex(row);
            if (index >= 0)
                emit(this->*request)(index);
        };
    };
    connect(row, &RuleRowWidget::applyRuleToAllRequested, this, forward(&FilterDockWidget::applyRuleToAll));
    connect(row, &RuleRowWidget::updateRuleToAllRequested, this, forward(&FilterDockWidget::updateRuleToAll));
    connect(row, &RuleRowWidget::uncheckRuleInAllRequested, this, forward(&FilterDockWidget::uncheckRuleInAll));
    connect(row, &RuleRowWidget::checkRuleInAllRequested, this, forward(&FilterDockWidget::checkRuleInAll));
    connect(row, &RuleRowWidget::deleteRuleFromAllRequested, this, forward(&FilterDockWidget::deleteRuleFromAll));
    if (auto* polygon = qobject_cast<PolygonRuleWidget*>(row)) {
        connect(polygon, &PolygonRuleWidget::editToggled, this, [this, polygon](bool on) {
            const int index = rowIndex(polygon);
            if (index < 0)
                return;
            // At most one gate of the dataset shows "Edit" pressed.
            if (on) {
                for (RuleRowWidget* other : ruleWidgets) {
                    if (auto* otherPolygon = qobject_cast<PolygonRuleWidget*>(other); otherPolygon && other != polygon)
                        otherPolygon->setEditChecked(false);
                }
            }
            emit polygonEditRequested(index, on);
        });
    }
}

void FilterDockWidget::takeRow(QWidget* row, int index)
{
    // A removed row's focus goes to the next rule, else the previous one, else "+ Rule": to
    // the row's first control, not to the "×" of the row that moves up in its place (a
    // second key would remove that one too).
    QWidget* focus = window()->focusWidget();
    const bool focusGoes = focus && (focus == row || row->isAncestorOf(focus));
    if (index >= 0)
        ruleWidgets.erase(ruleWidgets.begin() + index);
    discardLater(rulesLayout, row);
    if (index >= 0 && !separators.empty()) {
        const int which = std::min(std::max(index - 1, 0), static_cast<int>(separators.size()) - 1);
        discardLater(rulesLayout, separators[static_cast<size_t>(which)]);
        separators.erase(separators.begin() + which);
    }
    fitRowsWidth();
    if (focusGoes)
        giveFocus(this, neighbourControl(index, ruleWidgets, addRuleButton), scrollArea, focus);
}

void FilterDockWidget::onAddRule()
{
    const std::vector<std::string> features = selectableFeatureNames();
    if (!dataset || !dataset->reader || features.empty())
        return;
    auto* row = new FilterRuleWidget(features, dataset->reader, this);
    // The admission may show a box, during which another dataset may become active.
    const DatasetEntry* target = dataset;
    if ((ruleAdmission && !ruleAdmission(*dataset, row->rule())) || dataset != target) {
        delete row;
        return;
    }
    row->setMultipleDatasets(datasetCount > 1);
    appendRow(row);
    fitRowsWidth();
    boundEdit = false;
    syncFilterFromWidgets();
    emit filterChanged();
}

void FilterDockWidget::onRuleChanged()
{
    syncFilterFromWidgets();
    emit filterChanged();
}

void FilterDockWidget::onCombineModeChanged()
{
    if (!dataset)
        return;
    dataset->filter.setCombineMode(showExcludedCheck->isChecked() ? CombineShowExcluded : CombineAllPass);
    boundEdit = false;
    emit filterChanged();
}

void FilterDockWidget::onDatasetFilterToggled(bool enabled)
{
    if (!dataset)
        return;
    dataset->filter.setEnabled(enabled);
    boundEdit = false;
    emit filterChanged();
}

void FilterDockWidget::syncFilterFromWidgets()
{
    if (!dataset)
        return;
    dataset->filter.clearRules();
    for (const RuleRowWidget* row : ruleWidgets)
        dataset->filter.addRule(row->rule());
}

void FilterDockWidget::refreshFeatureLists()
{
    const std::vector<std::string> features = selectableFeatureNames();
    for (RuleRowWidget* row : ruleWidgets) {
        if (auto* range = qobject_cast<FilterRuleWidget*>(row))
            range->setAvailableFeatures(features);
    }
    for (FilterGroupWidget* group : groupWidgets)
        group->setAvailableFeatures(features);
}

void FilterDockWidget::setFilterGroups(const std::vector<const FilterGroup*>& groups,
                                       std::shared_ptr<RTDCReader> reader)
{
    // The boxes are made anew after every change of a group and after most plot updates: the
    // focus goes to the same control of the box of the same group (of the same row, when
    // the box has as many rows as before); when that row is gone, to its neighbour or the
    // box's "+ Rule"; when the group is gone, to "+ Group".
    QWidget* focusWidget = window()->focusWidget();
    FocusPlace focus;
    for (FilterGroupWidget* group : groupWidgets) {
        if (!focusWidget || !group->isAncestorOf(focusWidget))
            continue;
        focus = rowFocus(focusWidget, group->rows());
        focus.held = true;
        focus.groupId = group->groupId();
        if (focus.row < 0)
            focus.control = childHolding(group, focusWidget);
        break;
    }
    for (FilterGroupWidget* group : groupWidgets)
        discardLater(groupsLayout, group);
    groupWidgets.clear();
    const std::vector<std::string> features = selectableFeatureNames();
    for (const FilterGroup* group : groups) {
        auto* widget = new FilterGroupWidget(group->id, features, reader, this);
        widget->setName(QString::fromStdString(group->name));
        bool on = false;
        if (dataset) {
            const auto found = dataset->groupEnabled.find(group->id);
            on = found != dataset->groupEnabled.end() && found->second;
        }
        widget->setGroupEnabled(on);
        widget->setMultipleDatasets(datasetCount > 1);
        widget->setRules(group->rules);
        connect(widget, &FilterGroupWidget::renameRequested, this, &FilterDockWidget::renameFilterGroupRequested);
        connect(widget, &FilterGroupWidget::deleteRequested, this, &FilterDockWidget::deleteFilterGroupRequested);
        connect(widget, &FilterGroupWidget::enableToggled, this, &FilterDockWidget::groupEnableChanged);
        connect(widget, &FilterGroupWidget::enablePropagateRequested, this,
                &FilterDockWidget::groupEnablePropagateRequested);
        connect(widget, &FilterGroupWidget::addRuleRequested, this, &FilterDockWidget::addRuleToGroupRequested);
        connect(widget, &FilterGroupWidget::addPolygonRequested, this, &FilterDockWidget::addPolygonToGroupRequested);
        connect(widget, &FilterGroupWidget::ruleChanged, this,
                [this, widget](int groupId, int ruleIndex, const FilterRule& rule) {
                    boundEdit = widget->lastChangeWasBoundEdit();
                    emit groupRuleChanged(groupId, ruleIndex, rule);
                });
        connect(widget, &FilterGroupWidget::ruleRemoved, this, &FilterDockWidget::groupRuleRemoved);
        connect(widget, &FilterGroupWidget::polygonEditToggled, this, &FilterDockWidget::groupPolygonEditRequested);
        groupsLayout->addWidget(widget);
        groupWidgets.push_back(widget);
    }
    fitRowsWidth();
    if (!focus.held)
        return;
    QWidget* target = nullptr;
    QWidget* fallback = addGroupButton;
    for (FilterGroupWidget* group : groupWidgets) {
        if (group->groupId() != focus.groupId)
            continue;
        target = focus.row < 0 ? group->findChild<QWidget*>(focus.control, Qt::FindDirectChildrenOnly)
                               : rowControl(focus, group->rows());
        auto* addToGroup = group->findChild<QWidget*>(QStringLiteral("groupAddRuleButton"));
        fallback = focus.row < 0 ? scrollArea : neighbourControl(focus.row, group->rows(), addToGroup);
        break;
    }
    giveFocus(this, target, fallback ? fallback : scrollArea, focusWidget);
}

void FilterDockWidget::removeRuleAt(int index)
{
    if (index < 0 || index >= static_cast<int>(ruleWidgets.size()))
        return;
    takeRow(ruleWidgets[static_cast<size_t>(index)], index);
    boundEdit = false;
    syncFilterFromWidgets();
    emit filterChanged();
}

void FilterDockWidget::setRuleEnabled(int index, bool enabled)
{
    if (index < 0 || index >= static_cast<int>(ruleWidgets.size()))
        return;
    ruleWidgets[static_cast<size_t>(index)]->setEnabledSilently(enabled);
    boundEdit = false;
    syncFilterFromWidgets();
    emit filterChanged();
}

void FilterDockWidget::setRuleAllFlags(int index, bool contentDiffers, bool enabledDiffers)
{
    if (index >= 0 && index < static_cast<int>(ruleWidgets.size()))
        ruleWidgets[static_cast<size_t>(index)]->setAllFlags(contentDiffers, enabledDiffers);
}

void FilterDockWidget::setRulePropagationId(int index, const std::string& id)
{
    if (index >= 0 && index < static_cast<int>(ruleWidgets.size()))
        ruleWidgets[static_cast<size_t>(index)]->setPropagationId(id);
}

void FilterDockWidget::updateAllButton(QPushButton* button, QWidget* beside, bool checked, const QString& onText,
                                       const QString& offText, bool othersDiffer)
{
    const bool several = datasetCount > 1;
    button->setText(checked ? onText : offText);
    // Disabled with the focus, it would hand it along the window's chain (to the name field,
    // whose text the next key replaces): the switch beside it takes it.
    if (!several && button->hasFocus())
        beside->setFocus(Qt::OtherFocusReason);
    button->setEnabled(several);
    button->setStyleSheet(several && othersDiffer ? highlightedButtonStyle() : plainButtonStyle());
}

void FilterDockWidget::updateEnableAllButton(bool othersDiffer)
{
    updateAllButton(enableAllButton, enabledCheck, enabledCheck->isChecked(), QStringLiteral("Enable in All Datasets"),
                    QStringLiteral("Disable in All Datasets"), othersDiffer);
    fitSwitches();
}

void FilterDockWidget::updateShowExcludedAllButton(bool othersDiffer)
{
    updateAllButton(showExcludedAllButton, showExcludedCheck, showExcludedCheck->isChecked(),
                    QStringLiteral("Show Excluded in All Datasets"), QStringLiteral("Hide Excluded in All Datasets"),
                    othersDiffer);
    fitSwitches();
}

void FilterDockWidget::arrangeSwitches(bool beside)
{
    buttonsBesideSwitches = beside;
    switchGrid->removeWidget(enableAllButton);
    switchGrid->removeWidget(showExcludedAllButton);
    // Below its switch a button keeps its text whole in a narrow dock (the rows of two
    // widgets need about 530 px with the longer texts, more than the dock may be wide).
    const int column = beside ? 1 : 0;
    switchGrid->addWidget(enableAllButton, beside ? 0 : 1, column, Qt::AlignLeft);
    switchGrid->addWidget(showExcludedAllButton, beside ? 2 : 3, column, Qt::AlignLeft);
}

bool FilterDockWidget::switchesFitBeside(int narrowerBy) const
{
    const int spacing = std::max(switchGrid->horizontalSpacing(), 0);
    const int needed = std::max(enabledCheck->sizeHint().width() + enableAllButton->sizeHint().width(),
                                showExcludedCheck->sizeHint().width() + showExcludedAllButton->sizeHint().width())
                       + spacing;
    const QMargins margins = datasetFilterBox->layout()->contentsMargins();
    const int available = datasetFilterBox->contentsRect().width() - margins.left() - margins.right() - narrowerBy;
    return needed <= available;
}

void FilterDockWidget::fitSwitches()
{
    const bool beside = switchesFitBeside(0);
    if (beside != buttonsBesideSwitches)
        arrangeSwitches(beside);
}

void FilterDockWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitSwitches();
}

void FilterDockWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Rows added while the dock lay behind another's tab: asked once it is laid out.
    QMetaObject::invokeMethod(this, &FilterDockWidget::fitRowsWidth, Qt::QueuedConnection);
}

bool FilterDockWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Also a row's own change of width (a group box's rows, a longer feature label); rows and
    // group boxes that come or go fit at once, so that emptying the panel lets the dock
    // shrink back in the same turn.
    if (watched == scrollArea->widget() && event->type() == QEvent::LayoutRequest)
        fitRowsWidth();
    // A window made wider has room for rows it scrolled: asked once the window has laid
    // itself out at its new size.
    else if (watched == watchedWindow && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &FilterDockWidget::fitRowsWidth, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void FilterDockWidget::fitRowsWidth()
{
    // The rows' layout keeps the sizes it had until it is activated (else the rows just
    // taken out would still count).
    QWidget* rows = scrollArea->widget();
    rows->layout()->activate();
    QWidget* top = window();
    if (top != this && watchedWindow != top) {
        if (watchedWindow)
            watchedWindow->removeEventFilter(this);
        watchedWindow = top;
        top->installEventFilter(this);
    }
    // The rows never raise a minimum width, of the rows' panel, the dock or the window: a
    // docked widget keeps the largest minimum width it was given, and a window whose minimum
    // the rows had raised grew past a screen 1280 pixels wide and stayed so after the rows
    // went. Where the window has width to spare beyond its minimum, the dock is widened to
    // show the rows whole, the central widget giving the width; beyond that the rows' panel
    // scrolls sideways.
    auto* main = qobject_cast<QMainWindow*>(top);
    QWidget* part = scrollArea;
    while (part->parentWidget() && part->parentWidget() != top)
        part = part->parentWidget();
    auto* dock = qobject_cast<QDockWidget*>(part);
    if (!main || !dock || dock->isFloating() || !dock->isVisible() || !scrollArea->isVisible() || !main->layout())
        return;
    // A range rule's row is room kept from the start: widened by the first "+ Rule", the dock
    // grew to its left and "+ Polygon" came to lie where "+ Rule" had been.
    const int frame = scrollArea->verticalScrollBar()->sizeHint().width() + 2 * scrollArea->frameWidth();
    const int keptMissing = rangeRowWidth() + frame - scrollArea->width();
    const int rowsMissing = rows->minimumSizeHint().width() + frame - scrollArea->width();
    const int missing = std::max(keptMissing, rowsMissing);
    const int spare = main->width() - main->layout()->totalMinimumSize().width();
    const auto widenedBy = [&](int by) {
        return std::min({dock->width() + by, dock->width() + spare, dock->maximumWidth()});
    };
    if (missing > 0) {
        // Rows wider than the room kept take the width they need beyond it, and give it back.
        if (rowsMissing > keptMissing && widthBeforeRows < 0) {
            widthBeforeRows = std::max(dock->width(), widenedBy(keptMissing));
            minimumBeforeRows = dock->minimumWidth();
        }
        const int widened = widenedBy(missing);
        if (widened > dock->width()) {
            main->resizeDocks({dock}, {widened}, Qt::Horizontal);
            if (widthBeforeRows >= 0)
                widthForRows = std::max(widthForRows, widened);
        }
        return;
    }
    // Rows that went leave the dock as wide as before they came (a docked widget kept the
    // width its widest rule gave it); a dock the user made wider than that stays so.
    if (widthBeforeRows >= 0 && dock->width() <= widthForRows) {
        const int narrowed = std::max(widthBeforeRows, dock->width() + missing);
        if (narrowed < dock->width()) {
            // The buttons the width had put beside their switches go below them first, and
            // the dock's least width is what it was: Qt raises it to what the contents ask for
            // and keeps it.
            if (buttonsBesideSwitches && !switchesFitBeside(dock->width() - narrowed))
                arrangeSwitches(false);
            dock->setMinimumWidth(std::min(dock->minimumWidth(), minimumBeforeRows));
            main->resizeDocks({dock}, {narrowed}, Qt::Horizontal);
        }
    }
}

void FilterDockWidget::forgetWidths()
{
    widthBeforeRows = widthForRows = -1;
    QMetaObject::invokeMethod(this, &FilterDockWidget::fitRowsWidth, Qt::QueuedConnection);
}

int FilterDockWidget::rangeRowWidth()
{
    if (rangeRowWidthMeasured < 0) {
        // A row like the ones "+ Rule" adds, in the rows' panel (its look), never shown.
        QWidget* rows = scrollArea->widget();
        auto* row = new FilterRuleWidget({}, nullptr, rows);
        row->setAttribute(Qt::WA_DontShowOnScreen);
        row->ensurePolished();
        for (QWidget* child : row->findChildren<QWidget*>())
            child->ensurePolished();
        rangeRowWidthMeasured = row->minimumSizeHint().width();
        delete row;
    }
    return rangeRowWidthMeasured;
}

void FilterDockWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        rangeRowWidthMeasured = -1;
}

void FilterDockWidget::setGroupAllState(int groupId, bool mixed)
{
    for (FilterGroupWidget* group : groupWidgets) {
        if (group->groupId() != groupId)
            continue;
        if (group->isMixed() != mixed)
            group->setMixed(mixed);
        return;
    }
}

void FilterDockWidget::setGroupPolygonEditChecked(int groupId, int ruleIndex, bool on)
{
    for (FilterGroupWidget* group : groupWidgets) {
        if (group->groupId() == groupId) {
            group->setPolygonEditChecked(ruleIndex, on);
            return;
        }
    }
}

void FilterDockWidget::setPolygonDrawChecked(bool on)
{
    const QSignalBlocker blocker(addPolygonButton);
    addPolygonButton->setChecked(on);
}

void FilterDockWidget::setPolygonEditChecked(int index, bool on)
{
    if (index < 0 || index >= static_cast<int>(ruleWidgets.size()))
        return;
    if (auto* polygon = qobject_cast<PolygonRuleWidget*>(ruleWidgets[static_cast<size_t>(index)]))
        polygon->setEditChecked(on);
}

void FilterDockWidget::updateEventCount(std::size_t shown, std::size_t total)
{
    if (total == 0)
        statusLabel->setText(QStringLiteral("No events"));
    else if (shown == total)
        statusLabel->setText(QStringLiteral("%1 events (no filter active)").arg(total));
    else
        statusLabel->setText(QStringLiteral("%1 / %2 events shown (%3%)")
                                 .arg(shown)
                                 .arg(total)
                                 .arg(QString::number(static_cast<double>(shown) * 100.0 / static_cast<double>(total),
                                                      'f', 1)));
}

} // namespace Tervane3
