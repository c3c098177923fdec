// The box of one filter group.
#include "filters/FilterGroupWidget.h"
#include "app/AppStyle.h"

#include "app/HighlightLook.h"
#include "filters/FilterPanelParts.h"
#include "filters/FilterRuleWidget.h"
#include "filters/PolygonRuleWidget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace Tervane3 {

namespace {

// Makes one of the small add buttons under the header: fixed at 16 pixels high and at least
// minWidth wide, with that width also written into its style sheet (minWidth 70 gives "min-width:
// 70px"), plus the shared focus rule with padding 1px 7px.
QPushButton* addButton(const QString& text, const QString& objectName, int minWidth, const QString& toolTip,
                       QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFixedHeight(16);
    button->setMinimumWidth(minWidth);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setStyleSheet(
        QStringLiteral("QPushButton { padding: 2px 8px; min-height: 16px; min-width: %1px; }").arg(minWidth)
        + AppStyle::focusRule(QStringLiteral("QPushButton"), QStringLiteral("1px 7px")));
    button->setToolTip(toolTip);
    return button;
}

// Takes every widget out of the layout and deletes it later: a row may be removed from
// inside its own signal.
void discard(QVBoxLayout* layout, std::vector<QWidget*>& widgets)
{
    for (QWidget* widget : widgets) {
        layout->removeWidget(widget);
        widget->deleteLater();
    }
    widgets.clear();
}

} // namespace

// Builds three stacked parts: the header (enable box, name, all-datasets button, delete), the
// add-buttons line with a separator below it, and rowsLayout for the rule rows. Every control is
// forwarded as a signal carrying this group's id, and the widget changes no model data itself.
// Rows are added only later, by setRules.
FilterGroupWidget::FilterGroupWidget(int groupId, const std::vector<std::string>& features,
                                     std::shared_ptr<RTDCReader> groupReader, QWidget* parent)
    : QGroupBox(parent)
    , id(groupId)
    , availableFeatures(features)
    , reader(std::move(groupReader))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(4);

    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    enabledCheck = new QCheckBox(this);
    enabledCheck->setObjectName(QStringLiteral("groupEnabledCheck"));
    enabledCheck->setToolTip(QStringLiteral("Enable this group for the active dataset"));
    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName(QStringLiteral("groupNameEdit"));
    nameEdit->setMinimumWidth(120);
    allButton = new QPushButton(this);
    allButton->setObjectName(QStringLiteral("groupAllButton"));
    allButton->setFixedHeight(16);
    allButton->setStyleSheet(plainButtonStyle());
    allButton->setToolTip(QStringLiteral("Apply this group's enabled/disabled state to every dataset"));
    deleteButton = new QPushButton(QStringLiteral("\u00D7"), this);
    deleteButton->setObjectName(QStringLiteral("groupDeleteButton"));
    deleteButton->setFixedSize(20, 24);
    deleteButton->setStyleSheet(removeButtonStyle());
    deleteButton->setToolTip(QStringLiteral("Delete this filter group"));
    header->addWidget(enabledCheck);
    header->addWidget(nameEdit, 1);
    header->addWidget(allButton);
    header->addWidget(deleteButton);
    layout->addLayout(header);

    auto* buttons = new QHBoxLayout;
    // Indented by 20 pixels, as rowsLayout is, so the add buttons line up with the rule rows below
    // them.
    buttons->setContentsMargins(20, 0, 0, 0);
    buttons->setSpacing(4);
    addRuleButton = addButton(QStringLiteral("+ Rule"), QStringLiteral("groupAddRuleButton"), 70,
                              QStringLiteral("Add a range rule to this group"), this);
    addPolygonButton = addButton(QStringLiteral("+ Polygon"), QStringLiteral("groupAddPolygonButton"), 90,
                                 QStringLiteral("Draw a polygon gate on the scatter plot and add it to this group"),
                                 this);
    buttons->addWidget(addRuleButton);
    buttons->addWidget(addPolygonButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addWidget(createRuleSeparator(this));

    // Holds the rule rows with one separator between neighbours; setRules replaces all of its
    // contents.
    rowsLayout = new QVBoxLayout;
    rowsLayout->setContentsMargins(20, 0, 0, 0);
    rowsLayout->setSpacing(2);
    layout->addLayout(rowsLayout);

    // Gives the all-datasets button its label before any signal is connected; the box starts
    // unchecked, so the label reads "Uncheck in All Datasets".
    refreshAllButton();
    connect(nameEdit, &QLineEdit::editingFinished, this, [this] { emit renameRequested(id, nameEdit->text()); });
    // The button's label is refreshed before the signal goes out, so it already matches the box
    // when listeners react.
    connect(enabledCheck, &QCheckBox::toggled, this, [this](bool on) {
        refreshAllButton();
        emit enableToggled(id, on);
    });
    // Sends the box's current state, to be applied to every dataset.
    connect(allButton, &QPushButton::clicked, this,
            [this] { emit enablePropagateRequested(id, enabledCheck->isChecked()); });
    connect(addRuleButton, &QPushButton::clicked, this, [this] { emit addRuleRequested(id); });
    connect(addPolygonButton, &QPushButton::clicked, this, [this] { emit addPolygonRequested(id); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { emit deleteRequested(id); });
}

// Rebuilds every row from the given rules. Old rows and separators are only scheduled for deletion
// (see discard), and without a reader the group is left with no rows. Each row's index is fixed
// when it is connected, so an index stays valid only until the next call.
void FilterGroupWidget::setRules(const std::vector<FilterRule>& rules)
{
    // discard takes a vector of QWidget* and clears it, so the rows are copied into one;
    // ruleWidgets itself is cleared after.
    std::vector<QWidget*> rows(ruleWidgets.begin(), ruleWidgets.end());
    discard(rowsLayout, rows);
    discard(rowsLayout, separators);
    ruleWidgets.clear();
    if (!reader)
        return;
    for (size_t i = 0; i < rules.size(); ++i) {
        RuleRowWidget* row = nullptr;
        // Every rule type other than RangeRule gets a polygon row.
        if (rules[i].type != RangeRule)
            row = new PolygonRuleWidget(reader, this);
        else
            row = new FilterRuleWidget(availableFeatures, reader, this);
        // Group mode first: the row then never makes its all-datasets buttons.
        row->enterGroupMode();
        row->setRule(rules[i]);
        connectRow(row, static_cast<int>(i));
        // A separator goes only between rows: three rules give two separators.
        if (!ruleWidgets.empty()) {
            separators.push_back(createRuleSeparator(this));
            rowsLayout->addWidget(separators.back());
        }
        rowsLayout->addWidget(row);
        ruleWidgets.push_back(row);
    }
}

// Forwards a row's signals with this group's id and the row's index as it was at connection time.
// boundEdit takes the row's flag before ruleChanged is emitted.
void FilterGroupWidget::connectRow(RuleRowWidget* row, int index)
{
    connect(row, &RuleRowWidget::ruleChanged, this, [this, row, index] {
        boundEdit = row->lastChangeWasBoundEdit();
        emit ruleChanged(id, index, row->rule());
    });
    connect(row, &RuleRowWidget::removeRequested, this, [this, index] { emit ruleRemoved(id, index); });
    // Only polygon rows have an edit toggle to forward.
    if (auto* polygon = qobject_cast<PolygonRuleWidget*>(row)) {
        connect(polygon, &PolygonRuleWidget::editToggled, this,
                [this, index](bool on) { emit polygonEditToggled(id, index, on); });
    }
}

// Returns early when the text is already shown; otherwise the text is set with the line edit's
// signals blocked, so setting it from the model raises none of them.
void FilterGroupWidget::setName(const QString& name)
{
    if (nameEdit->text() == name)
        return;
    const QSignalBlocker blocker(nameEdit);
    nameEdit->setText(name);
}

// The blocker has its own scope so it ends before refreshAllButton. Because the toggled handler is
// blocked, enableToggled is not emitted and the label has to be refreshed here.
void FilterGroupWidget::setGroupEnabled(bool on)
{
    {
        const QSignalBlocker blocker(enabledCheck);
        enabledCheck->setChecked(on);
    }
    refreshAllButton();
}

// The all-datasets button is clickable only while there are several datasets.
void FilterGroupWidget::setMultipleDatasets(bool multiple)
{
    multipleDatasets = multiple;
    allButton->setEnabled(multiple);
    refreshAllButton();
}

void FilterGroupWidget::setMixed(bool mixed)
{
    mixedState = mixed;
    refreshAllButton();
}

// Only range rows take the feature list; polygon rows are left as they are.
void FilterGroupWidget::setAvailableFeatures(const std::vector<std::string>& features)
{
    availableFeatures = features;
    for (RuleRowWidget* row : ruleWidgets) {
        if (auto* range = qobject_cast<FilterRuleWidget*>(row))
            range->setAvailableFeatures(features);
    }
}

// An index out of range, or one that points to a row that is not a polygon row, is ignored.
void FilterGroupWidget::setPolygonEditChecked(int ruleIndex, bool on)
{
    if (ruleIndex < 0 || ruleIndex >= static_cast<int>(ruleWidgets.size()))
        return;
    if (auto* polygon = qobject_cast<PolygonRuleWidget*>(ruleWidgets[static_cast<size_t>(ruleIndex)]))
        polygon->setEditChecked(on);
}

// The label names what a click applies: a checked box gives "Check in All Datasets". The
// highlighted look needs both multiple datasets and a mixed state; with a single dataset the
// button stays plain even when the state is mixed.
void FilterGroupWidget::refreshAllButton()
{
    allButton->setText(enabledCheck->isChecked() ? QStringLiteral("Check in All Datasets")
                                                 : QStringLiteral("Uncheck in All Datasets"));
    setHighlightLook(allButton, multipleDatasets && mixedState, plainButtonStyle(), highlightedButtonStyle());
}

} // namespace Tervane3
