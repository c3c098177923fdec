// The polygon-gate row of the filter panel.
#include "filters/PolygonRuleWidget.h"
#include "app/AppStyle.h"

#include "core/RTDCReader.h"
#include "filters/FilterPanelParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace Tervane3 {

PolygonRuleWidget::PolygonRuleWidget(std::shared_ptr<RTDCReader> rowReader, QWidget* parent)
    : RuleRowWidget(std::move(rowReader), parent)
{
    // createRowLayout must run first: it installs the row's vertical layout, which later lines and
    // the all-datasets line are added to.
    QHBoxLayout* line1 = createRowLayout();
    auto* icon = new QLabel(this);
    icon->setPixmap(createPolygonGateIcon(32, devicePixelRatioF()));
    icon->setToolTip(QStringLiteral("Polygon gate"));
    icon->setFixedSize(32, 32);
    icon->setAlignment(Qt::AlignCenter);
    featuresLabel = new QLabel(this);
    featuresLabel->setObjectName(QStringLiteral("featuresLabel"));
    featuresLabel->setWordWrap(true);
    pointsLabel = new QLabel(this);
    pointsLabel->setObjectName(QStringLiteral("pointsLabel"));
    pointsLabel->setStyleSheet(QStringLiteral("color: #787c82;"));
    line1->addWidget(enabledCheck);
    line1->addWidget(icon, 0, Qt::AlignVCenter);
    line1->addWidget(featuresLabel, 1);
    line1->addWidget(pointsLabel, 0, Qt::AlignVCenter);
    line1->addWidget(removeButton);

    auto* line2 = new QHBoxLayout;
    line2->setContentsMargins(20, 0, 0, 0);
    line2->setSpacing(8);
    editButton = new QPushButton(QStringLiteral("Edit"), this);
    editButton->setObjectName(QStringLiteral("editButton"));
    editButton->setCheckable(true);
    editButton->setFixedHeight(16);
    editButton->setStyleSheet(QStringLiteral("QPushButton { padding: 2px 8px; min-height: 16px; }"
                                             "QPushButton:checked { background-color: #a6d7d5; color: #00abad; "
                                             "border: 1px solid #00abad; }")
                              + AppStyle::focusRule(QStringLiteral("QPushButton"), QStringLiteral("1px 7px"))
                              + AppStyle::focusRule(QStringLiteral("QPushButton:checked"), QStringLiteral("1px 7px"),
                                                    QStringLiteral("#00787a")));
    editButton->setToolTip(QStringLiteral("Edit polygon: drag vertices to reshape, left-click on an edge to add a "
                                          "vertex, right-click a vertex to delete. Press Esc or click Edit again "
                                          "to finish."));
    line2->addWidget(invertCheck);
    line2->addStretch();
    line2->addWidget(editButton);
    rowLayout->addLayout(line2);
    // The all-datasets line starts empty; the first refreshAllButtons outside group mode fills it
    // with the four buttons.
    rowLayout->addLayout(createAllButtonsLine());

    // Toggling either box emits ruleChanged with boundEdit false; toggling the enabled box also
    // refreshes the all-datasets buttons.
    connectFlagBoxes();
    connectButtons();
    connect(editButton, &QPushButton::toggled, this, &PolygonRuleWidget::editToggled);
}

void PolygonRuleWidget::setRule(const FilterRule& shown)
{
    // The whole rule is kept so that rule() returns its features, vertices and id unchanged; only
    // the two boxes can alter it here.
    storedRule = shown;
    {
        // Blockers keep showing a rule from emitting ruleChanged; in group mode the enabled box
        // shows checked whatever the rule says.
        const QSignalBlocker blockEnabled(enabledCheck);
        const QSignalBlocker blockInvert(invertCheck);
        enabledCheck->setChecked(inGroup || shown.enabled);
        invertCheck->setChecked(shown.inverted);
    }
    // Without a reader the raw feature names are shown and the rule counts as unavailable, e.g.
    // "area_um vs deform (n/a)", with its enabled box disabled.
    const QString xText = QString::fromStdString(reader ? reader->featureLabel(shown.featureName) : shown.featureName);
    const QString yText =
        QString::fromStdString(reader ? reader->featureLabel(shown.featureNameY) : shown.featureNameY);
    unavailable = !(reader && reader->hasFeature(shown.featureName) && reader->hasFeature(shown.featureNameY));
    featuresLabel->setText(xText + QStringLiteral(" vs ") + yText +
                           (unavailable ? QStringLiteral(" (n/a)") : QString()));
    // Shows the vertex count, e.g. "(5 pts)".
    pointsLabel->setText(QStringLiteral("(%1 pts)").arg(shown.polygonVertices.size()));
    enabledCheck->setEnabled(!unavailable);
    refreshAllButtons();
}

// The stored rule with the boxes' current states; in group mode it always reports enabled.
FilterRule PolygonRuleWidget::rule() const
{
    FilterRule shown = storedRule;
    shown.enabled = inGroup || enabledCheck->isChecked();
    shown.inverted = invertCheck->isChecked();
    return shown;
}

void PolygonRuleWidget::setPropagationId(const std::string& id)
{
    // The id decides which all-datasets buttons are shown, so they are refreshed.
    storedRule.propagationId = id;
    refreshAllButtons();
}

void PolygonRuleWidget::setEditChecked(bool on)
{
    // Blocked so that setting the state from outside does not call editToggled.
    const QSignalBlocker blocker(editButton);
    editButton->setChecked(on);
}

bool PolygonRuleWidget::isEditChecked() const
{
    return editButton->isChecked();
}

} // namespace Tervane3
