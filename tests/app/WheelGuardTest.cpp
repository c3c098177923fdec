// A passing mouse wheel changes no value: over a drop-down or spin box without the keyboard
// focus the wheel leaves the box as it is and scrolls the panel around it; a box the user
// clicked into still takes the wheel. One table over the panels that hold such boxes.
#include "GuardedPanels.h"
#include "support/QuietOffscreen.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QDoubleSpinBox>
#include <QScrollBar>
#include <QSpinBox>
#include <QWheelEvent>

#include <ostream>

using namespace Tervane3;
using namespace Tervane3::Test;

namespace {

struct Case
{
    const char* name;
    GuardedPanels::Panel panel;
    const char* box;
    bool scrolls; // the box lies in a scroll area that can scroll at the panel's size
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// The box's value as text: a drop-down's current index, a spin box's value.
QString valueOf(QWidget* box)
{
    if (auto* combo = qobject_cast<QComboBox*>(box))
        return QString::number(combo->currentIndex());
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(box))
        return QString::number(spin->value());
    if (auto* spin = qobject_cast<QSpinBox*>(box))
        return QString::number(spin->value());
    return QString();
}

// One notch down over the middle of the widget, as the window system delivers it.
void wheelDown(QWidget* target)
{
    const QPoint local = target->rect().center();
    QWheelEvent wheel(QPointF(local), QPointF(target->mapToGlobal(local)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

QScrollBar* enclosingScrollBar(QWidget* box)
{
    for (QWidget* w = box->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            return area->verticalScrollBar();
    return nullptr;
}

class WheelGuardTest : public ::testing::TestWithParam<Case>
{
protected:
    GuardedPanels panels;
};

TEST_P(WheelGuardTest, OnlyAFocusedBoxTakesTheWheel)
{
    // Regression: scrolling the filter panel over a rule's feature box changed the rule.
    const Case& c = GetParam();
    QuietOffscreenSizeHints quiet;
    QWidget* top = panels.build(c.panel);
    QWidget* box = panels.box<QWidget>(c.box);
    ASSERT_NE(box, nullptr) << c.box;
    ASSERT_TRUE(box->isEnabled());
    top->setFocus();
    ASSERT_FALSE(box->hasFocus());
    QScrollBar* bar = enclosingScrollBar(box);
    if (c.scrolls) {
        ASSERT_NE(bar, nullptr);
        ASSERT_GT(bar->maximum(), 0) << "the panel cannot scroll at its size";
        bar->setValue(0);
    }
    const QString before = valueOf(box);

    // A spin box's text field ignores the wheel, and Qt hands it on to the box.
    QWidget* target = box;
    wheelDown(target);
    EXPECT_EQ(valueOf(box), before) << "an unfocused box changed";
    if (c.scrolls) {
        EXPECT_GT(bar->value(), 0) << "the panel did not scroll";
    }

    box->setFocus();
    wheelDown(target);
    EXPECT_NE(valueOf(box), before) << "the focused box ignored the wheel";
}

INSTANTIATE_TEST_SUITE_P(
    Panels, WheelGuardTest,
    ::testing::Values(Case{"FilterFeature", GuardedPanels::Panel::Filters, "featureCombo", true},
                      Case{"FilterBound", GuardedPanels::Panel::Filters, "minSpin", true},
                      Case{"CalculationsModel", GuardedPanels::Panel::Calculations, "calcPageSelector", false},
                      Case{"CalculationsTemperature", GuardedPanels::Panel::Calculations, "temperatureSpin", false},
                      Case{"CombineRowFeature", GuardedPanels::Panel::Combine, "xFeatureCombo", true},
                      Case{"CombineRowScale", GuardedPanels::Panel::Combine, "yScaleCombo", true},
                      Case{"CombineLimit", GuardedPanels::Panel::Combine, "xMinSpin", false},
                      Case{"StatisticsSummary", GuardedPanels::Panel::Statistics, "summaryCombo", false},
                      Case{"StatisticsAlpha", GuardedPanels::Panel::Statistics, "alphaSpin", false},
                      Case{"SummaryExportPercentile", GuardedPanels::Panel::SummaryExport, "percentileSpin", false}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

} // namespace
