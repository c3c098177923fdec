// The shared part of the filter panel's rule rows.
#include "filters/RuleRowWidget.h"

#include "app/HighlightLook.h"
#include "core/RTDCReader.h"
#include "filters/FilterPanelParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <array>

namespace Tervane3 {

namespace {

// A 16-pixel-high, plain-styled button owned by parent.
QPushButton* allDatasetsButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFixedHeight(16);
    button->setStyleSheet(plainButtonStyle());
    return button;
}

} // namespace

// Creates the controls every row shares; subclasses place them into their layouts. The enabled box
// starts checked.
RuleRowWidget::RuleRowWidget(std::shared_ptr<RTDCReader> rowReader, QWidget* parent)
    : QWidget(parent)
    , reader(std::move(rowReader))
{
    enabledCheck = new QCheckBox(this);
    enabledCheck->setObjectName(QStringLiteral("enabledCheck"));
    enabledCheck->setChecked(true);
    invertCheck = new QCheckBox(QStringLiteral("Invert"), this);
    invertCheck->setObjectName(QStringLiteral("invertCheck"));
    invertCheck->setToolTip(QStringLiteral("Invert this rule (pass events that do NOT match)"));
    removeButton = new QPushButton(QStringLiteral("\u00D7"), this);
    removeButton->setObjectName(QStringLiteral("removeButton"));
    removeButton->setFixedSize(20, 24);
    removeButton->setStyleSheet(removeButtonStyle());
}

QHBoxLayout* RuleRowWidget::createRowLayout()
{
    // Installed as the widget's layout; kept in rowLayout so subclasses can add more lines below
    // the returned first one.
    rowLayout = new QVBoxLayout(this);
    rowLayout->setContentsMargins(0, 4, 0, 4);
    rowLayout->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    rowLayout->addLayout(line);
    return line;
}

QHBoxLayout* RuleRowWidget::createAllButtonsLine()
{
    // Only the empty line is made here; it must exist before the first refreshAllButtons outside
    // group mode, which adds the buttons into it.
    allButtonsLine = new QHBoxLayout;
    allButtonsLine->setContentsMargins(20, 0, 0, 0);
    allButtonsLine->setSpacing(4);
    return allButtonsLine;
}

// Clicks are forwarded as signals, except the check button, whose click goes through
// onUncheckCheckClicked.
void RuleRowWidget::createAllButtons()
{
    applyToAllButton = allDatasetsButton(QStringLiteral("Apply to All"), QStringLiteral("applyToAllButton"), this);
    updateInAllButton = allDatasetsButton(QStringLiteral("Update in All"), QStringLiteral("updateInAllButton"), this);
    checkInAllButton = allDatasetsButton(QStringLiteral("Uncheck in All"), QStringLiteral("checkInAllButton"), this);
    deleteFromAllButton =
        allDatasetsButton(QStringLiteral("Delete from All"), QStringLiteral("deleteFromAllButton"), this);
    for (QPushButton* button : {applyToAllButton, updateInAllButton, checkInAllButton, deleteFromAllButton})
        allButtonsLine->addWidget(button);
    allButtonsLine->addStretch();
    connect(applyToAllButton, &QPushButton::clicked, this, &RuleRowWidget::applyRuleToAllRequested);
    connect(updateInAllButton, &QPushButton::clicked, this, &RuleRowWidget::updateRuleToAllRequested);
    connect(checkInAllButton, &QPushButton::clicked, this, &RuleRowWidget::onUncheckCheckClicked);
    connect(deleteFromAllButton, &QPushButton::clicked, this, &RuleRowWidget::deleteRuleFromAllRequested);
}

void RuleRowWidget::connectFlagBoxes()
{
    connect(enabledCheck, &QCheckBox::toggled, this, [this] { reportChange(false); });
    connect(invertCheck, &QCheckBox::toggled, this, [this] { reportChange(false); });
}

void RuleRowWidget::connectButtons()
{
    connect(removeButton, &QPushButton::clicked, this, &RuleRowWidget::removeRequested);
    connect(enabledCheck, &QCheckBox::toggled, this, &RuleRowWidget::refreshAllButtons);
}

void RuleRowWidget::reportChange(bool fromBound)
{
    // boundEdit is set before ruleChanged so that slots reading it see where this change came
    // from.
    boundEdit = fromBound;
    emit ruleChanged();
}

void RuleRowWidget::onUncheckCheckClicked()
{
    // A checked box asks to check the rule in all datasets, an unchecked one to uncheck it, as the
    // button's text says.
    if (enabledCheck->isChecked())
        emit checkRuleInAllRequested();
    else
        emit uncheckRuleInAllRequested();
}

void RuleRowWidget::setMultipleDatasets(bool multiple)
{
    multipleDatasets = multiple;
    refreshAllButtons();
}

void RuleRowWidget::setAllFlags(bool content, bool enabled)
{
    // The differ flags only drive the highlight of two buttons; an unchanged pair skips the
    // refresh.
    if (content == contentDiffer && enabled == enabledDiffer)
        return;
    contentDiffer = content;
    enabledDiffer = enabled;
    refreshAllButtons();
}

// Sets the box without ruleChanged, yet refreshes, since the check button's text follows the box.
void RuleRowWidget::setEnabledSilently(bool enabled)
{
    {
        const QSignalBlocker blocker(enabledCheck);
        enabledCheck->setChecked(enabled);
    }
    refreshAllButtons();
}

// The enabled box is hidden and silently forced checked; the refresh then hides all four buttons.
void RuleRowWidget::enterGroupMode()
{
    inGroup = true;
    enabledCheck->hide();
    {
        const QSignalBlocker blocker(enabledCheck);
        enabledCheck->setChecked(true);
    }
    refreshAllButtons();
}

void RuleRowWidget::refreshAllButtons()
{
    // Buttons that were never created need no hiding.
    if (inGroup) {
        if (applyToAllButton) {
            for (QPushButton* button : {applyToAllButton, updateInAllButton, checkInAllButton, deleteFromAllButton})
                button->hide();
        }
        return;
    }
    if (!applyToAllButton)
        createAllButtons();
    // Without a propagation id only "Apply to All" is shown; with one, the other three are.
    const bool hasId = !propagationId().empty();
    const std::array<QPushButton*, 4> buttons{applyToAllButton, updateInAllButton, checkInAllButton,
                                              deleteFromAllButton};
    const std::array<bool, 4> shown{!hasId, hasId, hasId, hasId};
    // A focused widget that is hidden or disabled hands the focus along the window's focus
    // chain, which runs out of the panel into the dataset's name field with its text
    // selected: after "Apply to All" the next key typed renamed the dataset. The button that
    // takes the place of the focused one (or the row's invert box) gets the focus first.
    bool focusGoes = false;
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i]->hasFocus())
            focusGoes = !shown[i] || !multipleDatasets;
        // New buttons are shown before the focus moves so the successor is visible when it takes
        // it; hiding waits until after.
        if (shown[i])
            buttons[i]->setVisible(true);
    }
    if (focusGoes) {
        QWidget* successor = invertCheck;
        if (multipleDatasets)
            successor = hasId ? updateInAllButton : applyToAllButton;
        successor->setFocus(Qt::OtherFocusReason);
    }
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (!shown[i])
            buttons[i]->setVisible(false);
    }
    checkInAllButton->setText(enabledCheck->isChecked() ? QStringLiteral("Check in All")
                                                        : QStringLiteral("Uncheck in All"));
    // With one dataset every button stays visible but disabled.
    for (QPushButton* button : buttons)
        button->setEnabled(multipleDatasets);
    // Only "Update in All" and the check button are highlighted, when the rule has an id, several
    // datasets exist and its differ flag is set.
    applyToAllButton->setStyleSheet(plainButtonStyle());
    deleteFromAllButton->setStyleSheet(plainButtonStyle());
    setHighlightLook(updateInAllButton, hasId && multipleDatasets && contentDiffer, plainButtonStyle(),
                     highlightedButtonStyle());
    setHighlightLook(checkInAllButton, hasId && multipleDatasets && enabledDiffer, plainButtonStyle(),
                     highlightedButtonStyle());
}

} // namespace Tervane3
