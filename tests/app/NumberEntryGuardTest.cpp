// A number typed in scientific notation into any spin box is read as that number, or refused
// visibly and the box keeps its value: never read as another number (nor is a plain number
// cut to the digits the box took). One table over the boxes of the panels (whole-number and
// decimal boxes, with and without suffix, the clamping event box) and the texts that matter.
#include "GuardedPanels.h"
#include "support/QuietOffscreen.h"

#include "app/ClampingSpinBox.h"
#include "app/NumberEntryGuard.h"

#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolTip>

#include <cmath>
#include <optional>
#include <ostream>

using namespace Tervane3;
using namespace Tervane3::Test;

namespace {

enum class Box { FilterBound, CombineLimit, Alpha, Temperature, Percentile, ArraySize, EventNumber };

struct Case
{
    const char* name;
    Box box;
    const char* typed;
    std::optional<double> taken; // none: refused
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

double valueOf(const QAbstractSpinBox* box)
{
    if (const auto* spin = qobject_cast<const QSpinBox*>(box))
        return spin->value();
    return qobject_cast<const QDoubleSpinBox*>(box)->value();
}

class NumberEntryGuardTest : public ::testing::TestWithParam<Case>
{
protected:
    QAbstractSpinBox* build(Box box)
    {
        switch (box) {
        case Box::FilterBound:
            panels.build(GuardedPanels::Panel::Filters);
            return panels.box<QAbstractSpinBox>("minSpin");
        case Box::CombineLimit:
            panels.build(GuardedPanels::Panel::Combine);
            return panels.box<QAbstractSpinBox>("xMinSpin");
        case Box::ArraySize:
            panels.build(GuardedPanels::Panel::Combine);
            return panels.box<QAbstractSpinBox>("colsSpin");
        case Box::Alpha:
            panels.build(GuardedPanels::Panel::Statistics);
            return panels.box<QAbstractSpinBox>("alphaSpin");
        case Box::Temperature:
            panels.build(GuardedPanels::Panel::Calculations);
            return panels.box<QAbstractSpinBox>("temperatureSpin");
        case Box::Percentile:
            panels.build(GuardedPanels::Panel::SummaryExport);
            return panels.box<QAbstractSpinBox>("percentileSpin");
        case Box::EventNumber: {
            auto* spin = new ClampingSpinBox;
            spin->setRange(0, 1999);
            spin->setValue(7);
            panels.top.reset(spin);
            spin->show();
            return spin;
        }
        }
        return nullptr;
    }

    GuardedPanels panels;
};

TEST_P(NumberEntryGuardTest, TypedNumberIsThatNumberOrRefused)
{
    // Regression: "-1e9" typed into a rule's bound gave -19, the box dropping the "e".
    const Case& c = GetParam();
    QuietOffscreenSizeHints quietWindows;
    QuietOffscreenPopups quietTooltips;
    QAbstractSpinBox* box = build(c.box);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isEnabled());
    ASSERT_FALSE(box->isReadOnly());
    const double before = valueOf(box);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::fromLatin1(c.typed));
    QTest::keyClick(box, Qt::Key_Return);

    if (c.taken) {
        EXPECT_DOUBLE_EQ(valueOf(box), *c.taken);
        if (c.box == Box::FilterBound) {
            // The rule the panel wrote back holds the number itself.
            ASSERT_FALSE(panels.filterDataset->filter.rules.empty());
            EXPECT_DOUBLE_EQ(panels.filterDataset->filter.rules.front().minValue, *c.taken);
        }
        return;
    }
    // Refused: the text stays to be corrected, the box says what it takes, and its value is
    // the one from before the edit (not the "1" typed before the exponent).
    EXPECT_DOUBLE_EQ(valueOf(box), before);
    EXPECT_TRUE(box->text().contains(QString::fromLatin1(c.typed))) << box->text().toStdString();
    EXPECT_EQ(QToolTip::text(), NumberEntryGuard::refusalText(box, QString::fromLatin1(c.typed)));
    // Leaving the box keeps the value too.
    box->clearFocus();
    EXPECT_DOUBLE_EQ(valueOf(box), before);
    if (c.box == Box::FilterBound) {
        EXPECT_DOUBLE_EQ(panels.filterDataset->filter.rules.front().minValue, before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, NumberEntryGuardTest,
    ::testing::Values(Case{"BoundNegativeExponent", Box::FilterBound, "-1e9", -1e9},
                      Case{"BoundCapitalE", Box::FilterBound, "2.5E1", 25.0},
                      Case{"BoundTooManyDecimals", Box::FilterBound, "1e-9", std::nullopt},
                      Case{"BoundUnfinishedExponent", Box::FilterBound, "1e", std::nullopt},
                      Case{"BoundPlainDigits", Box::FilterBound, "-19", -19.0},
                      Case{"BoundMoreDecimalsThanShown", Box::FilterBound, "0.125", std::nullopt},
                      Case{"LimitExponent", Box::CombineLimit, "1.5e3", 1500.0},
                      Case{"LimitBeyondRange", Box::CombineLimit, "1e13", std::nullopt},
                      Case{"AlphaSmall", Box::Alpha, "2e-1", 0.2},
                      Case{"AlphaTooSmallForItsDecimals", Box::Alpha, "1e-4", std::nullopt},
                      Case{"TemperatureWithSuffix", Box::Temperature, "2.5e1", 25.0},
                      Case{"PercentileWithSuffix", Box::Percentile, "9.5e1", 95.0},
                      Case{"WholeNumber", Box::ArraySize, "1e1", 10.0},
                      Case{"WholeNumberGivenAFraction", Box::ArraySize, "1.5e0", std::nullopt},
                      Case{"WholeNumberGivenAPlainFraction", Box::ArraySize, "1.5", std::nullopt},
                      Case{"WholeNumberBeyondRange", Box::ArraySize, "75", std::nullopt},
                      Case{"EventNumber", Box::EventNumber, "2e2", 200.0},
                      Case{"EventNumberClampsAsDigitsDo", Box::EventNumber, "5e3", 1999.0}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

} // namespace
