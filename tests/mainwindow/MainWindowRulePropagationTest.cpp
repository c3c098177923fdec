// The filter panel's all-datasets actions on three open datasets, driven through the panel's
// buttons: copies, updates, switches and deletions by propagation id, the highlights that
// follow each plot update, one plot update per action, rules imported from the
// measurements' acquisition limits, and where the keyboard focus goes after each rule action.
#include "MainWindowTestAccess.h"
#include "support/WidgetLookup.h"

#include "filters/FilterDockWidget.h"
#include "filters/FilterGroupWidget.h"
#include "filters/RuleRowWidget.h"

#include "plots/ScatterPlot.h"

#include "support/FilterRules.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

// A button counts as highlighted only when its own style sheet names this colour; the panel's
// highlight is checked by that text alone.
bool highlighted(QPushButton* button)
{
    return button->styleSheet().contains(QLatin1String("#a6d7d5"));
}

// Every test gets three datasets written from the same small measurement, all carrying the
// attributes in limits; derived fixtures fill limits in their constructors, which run before SetUp
// writes the files.
class MainWindowRulePropagationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each file is cached before the next is added, so the datasets keep the indexes 0, 1 and
        // 2 in this order.
        for (const char* name : {"a.rtdc", "b.rtdc", "c.rtdc"}) {
            Measurement m = smallMeasurement();
            // In this base fixture limits is empty, so no measurement has a switched-on limit;
            // NoSwitchedOnLimitInAnyDatasetShowsOneBox relies on that.
            m.attributes = limits;
            const QString path = dir.filePath(QString::fromLatin1(name));
            writeMeasurement(path.toStdString(), m);
            Access::addDataset(w, path);
            ASSERT_TRUE(waitForCaching(w));
        }
        // The panel shows dataset 0's filter, so every row the tests read belongs to dataset 0 and
        // datasets 1 and 2 are the ones that copies reach.
        Access::activate(w, 0);
        settle();
    }
    // Waits out the pending filter update, then delivers deferred deletions, so rows and group
    // boxes replaced by the panel are gone before rows() or groupBoxes() is read.
    void settle()
    {
        waitUntil([&] { return !Access::filterUpdatePending(w); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    DatasetEntry& dataset(size_t i) { return Access::entry(w, i); }
    FilterDockWidget* panel() { return Access::filterPanel(w); }
    // rows().at(row) throws on a missing row; callers pass only rows the preceding steps created.
    QPushButton* button(size_t row, const char* name) { return child<QPushButton>(panel()->rows().at(row), name); }
    // Clicks and waits for the plot; returns the number of plot updates that followed.
    int click(QPushButton* target)
    {
        // The spy is set up before the click, so it counts only the plot updates this click causes
        // while settle() waits.
        QSignalSpy updates(&w, &MainWindow::plotUpdated);
        QTest::mouseClick(target, Qt::LeftButton);
        settle();
        return updates.count();
    }

    std::map<std::string, std::string> limits;
    // Declared before w, so the environment is built before the window and outlives it; the
    // temporary directory with the files likewise outlives the window.
    MainWindowEnvironment env;
    QTemporaryDir dir;
    MainWindow w;
};

} // namespace

TEST_F(MainWindowRulePropagationTest, RulesKeptInStepThroughTheRowButtons)
{
    // A fresh rule has no propagation id yet, which is why the row offers "Apply to All" rather
    // than the other all-datasets buttons.
    QTest::mouseClick(child<QPushButton>(panel(), "addRuleButton"), Qt::LeftButton);
    settle();
    ASSERT_EQ(panel()->rows().size(), 1u);
    EXPECT_FALSE(button(0, "applyToAllButton")->isHidden());

    // "Apply to All": every dataset gets the rule under one id; the row now offers the rest.
    EXPECT_EQ(click(button(0, "applyToAllButton")), 1);
    // Every copy shares this one id; the later update, check and delete actions find the rule in
    // each dataset by it.
    const std::string id = dataset(0).filter.rules.at(0).propagationId;
    EXPECT_EQ(id.size(), 38u);
    // Rule equality covers the id as well, so this also checks that datasets 1 and 2 got the same
    // id.
    for (size_t i : {1, 2})
        EXPECT_EQ(dataset(i).filter.rules, dataset(0).filter.rules) << i;
    EXPECT_TRUE(button(0, "applyToAllButton")->isHidden());
    EXPECT_FALSE(button(0, "updateInAllButton")->isHidden());
    EXPECT_FALSE(highlighted(button(0, "updateInAllButton")));

    // A changed bound highlights "Update in All" until it is pressed.
    child<QDoubleSpinBox>(panel()->rows()[0], "minSpin")->setValue(25);
    settle();
    EXPECT_TRUE(highlighted(button(0, "updateInAllButton")));
    EXPECT_EQ(click(button(0, "updateInAllButton")), 1);
    // The new lower bound 25 reached dataset 2 through the shared id.
    EXPECT_EQ(dataset(2).filter.rules.at(0).minValue, 25);
    EXPECT_FALSE(highlighted(button(0, "updateInAllButton")));

    // Unchecked here: the check button copies the unchecked state, highlighted meanwhile.
    child<QCheckBox>(panel()->rows()[0], "enabledCheck")->setChecked(false);
    settle();
    // The button's text follows the row's own state: an unchecked row offers "Uncheck in All".
    EXPECT_EQ(button(0, "checkInAllButton")->text(), "Uncheck in All");
    EXPECT_TRUE(highlighted(button(0, "checkInAllButton")));
    EXPECT_EQ(click(button(0, "checkInAllButton")), 1);
    for (size_t i : {0, 1, 2})
        EXPECT_FALSE(dataset(i).filter.rules.at(0).enabled) << i;
    EXPECT_FALSE(highlighted(button(0, "checkInAllButton")));

    // "Delete from All": gone everywhere, the row too.
    EXPECT_EQ(click(button(0, "deleteFromAllButton")), 1);
    for (size_t i : {0, 1, 2})
        EXPECT_TRUE(dataset(i).filter.rules.empty()) << i;
    EXPECT_TRUE(panel()->rows().empty());
}

TEST_F(MainWindowRulePropagationTest, PanelSwitchesAndTheWholeFilterReachEveryDataset)
{
    auto* enableAll = child<QPushButton>(panel(), "enableAllButton");
    auto* excludedAll = child<QPushButton>(panel(), "showExcludedAllButton");
    EXPECT_EQ(enableAll->text(), "Enable in All Datasets");
    EXPECT_FALSE(highlighted(enableAll));

    // Dataset 0 now differs from the others in both switches, so both buttons are highlighted and
    // their texts name the state they would copy.
    child<QCheckBox>(panel(), "filteringEnabledCheck")->setChecked(false);
    child<QCheckBox>(panel(), "showExcludedCheck")->setChecked(true);
    settle();
    EXPECT_EQ(enableAll->text(), "Disable in All Datasets");
    EXPECT_TRUE(highlighted(enableAll));
    EXPECT_EQ(excludedAll->text(), "Show Excluded in All Datasets");
    EXPECT_TRUE(highlighted(excludedAll));
    EXPECT_EQ(click(enableAll), 1);
    EXPECT_EQ(click(excludedAll), 1);
    // Only datasets 1 and 2 are checked; dataset 0 is the source the state was copied from.
    for (size_t i : {1, 2}) {
        EXPECT_FALSE(dataset(i).filter.isEnabled());
        EXPECT_EQ(dataset(i).filter.combineMode(), CombineShowExcluded);
    }
    EXPECT_FALSE(highlighted(enableAll));
    EXPECT_FALSE(highlighted(excludedAll));

    // The rule is put into dataset 0 directly, without the panel, to test that applying the whole
    // filter copies what the dataset holds.
    FilterRule own;
    own.featureName = "area_um";
    own.maxValue = 35;
    dataset(0).filter.rules = {own};
    // Dataset 1's switched-on group must survive the copy; only the rules are expected to change.
    dataset(1).groupEnabled[0] = true;
    QSignalSpy updates(&w, &MainWindow::plotUpdated);
    // The signal is emitted directly, as the panel's button would emit it, and the spy must then
    // see exactly one plot update.
    emit panel()->applyToAllRequested();
    settle();
    EXPECT_EQ(updates.count(), 1);
    EXPECT_EQ(dataset(2).filter.rules, (std::vector<FilterRule>{own}));
    EXPECT_TRUE(dataset(1).groupEnabled.at(0));
}

// Each measurement carries one switched-on range limit on area_um from 15 to 45.
class MainWindowMeasurementLimitsTest : public MainWindowRulePropagationTest
{
protected:
    MainWindowMeasurementLimitsTest()
    {
        limits = {{"online_filter:area_um soft limit", "1"}, {"online_filter:area_um min", "15"},
                  {"online_filter:area_um max", "45"}};
    }
};

TEST_F(MainWindowMeasurementLimitsTest, ImportedLimitsFilterAtOnceAndAddUpWhenRepeated)
{
    ScriptedPrompts& prompts = *env.prompts;
    // With false only the active dataset gets the rule: dataset 1 stays without rules.
    emit panel()->importMeasurementFiltersRequested(false);
    settle();
    ASSERT_EQ(panel()->rows().size(), 1u);
    // The rule's upper bound is the measurement's max of 45.
    EXPECT_EQ(panel()->rows()[0]->rule().maxValue, 45);
    // The import filters at once: the plot already holds only the events the new rule passes.
    EXPECT_EQ(Access::plottedEventIndices(w), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(dataset(1).filter.rules.empty());

    // With true every dataset imports; dataset 0 gets a second copy beside the first instead of a
    // replacement, so its count becomes 2 while dataset 1 gets 1.
    emit panel()->importMeasurementFiltersRequested(true);
    settle();
    EXPECT_EQ(dataset(0).filter.ruleCount(), 2);
    EXPECT_EQ(dataset(1).filter.ruleCount(), 1);
    EXPECT_EQ(panel()->rows().size(), 2u);
    // When every switched-on limit gave a rule, no message box is shown.
    EXPECT_EQ(prompts.calls().size(), 0u);
}

// Limits switched on that give no rule beside one that does.
class MainWindowUngatingLimitsTest : public MainWindowRulePropagationTest
{
protected:
    // Of the switched-on limits only the deform range 0 to 1 gives a rule; the area_um range has
    // its min above its max, the polygon limit has no polygon, and bright_avg has neither min nor
    // max.
    MainWindowUngatingLimitsTest()
    {
        limits = {{"online_filter:area_um soft limit", "1"}, {"online_filter:area_um min", "100"},
                  {"online_filter:area_um max", "20"},        {"online_filter:area_um,deform soft limit", "1"},
                  {"online_filter:bright_avg soft limit", "1"}, {"online_filter:deform soft limit", "1"},
                  {"online_filter:deform min", "0"},           {"online_filter:deform max", "1"}};
    }
};

// The same limits without the one that gives a rule.
class MainWindowOnlyUngatingLimitsTest : public MainWindowRulePropagationTest
{
protected:
    MainWindowOnlyUngatingLimitsTest()
    {
        // The bright_avg and deform limits are dropped, leaving only the two that give no rule, so
        // nothing is imported.
        limits = {{"online_filter:area_um soft limit", "1"}, {"online_filter:area_um min", "100"},
                  {"online_filter:area_um max", "20"}, {"online_filter:area_um,deform soft limit", "1"}};
    }
};

// The lines both messages share, the range limit named before the polygon limit; the first test
// appends the bright_avg line after them.
const QString kLeftOut = QStringLiteral(
    "the range limit on area_um has the min \"100\" above the max \"20\", which no event passes\n"
    "the polygon limit on area_um and deform has no stored polygon");

// Regression: limits switched on that gave no rule were passed over in silence, also beside
// imported ones, and a min 100 above a max 20 came in as a rule that passes no event.
TEST_F(MainWindowUngatingLimitsTest, LimitsThatGiveNoRuleAreNamedBesideTheImportedOnes)
{
    ScriptedPrompts& prompts = *env.prompts;
    emit panel()->importMeasurementFiltersRequested(false);
    settle();
    // Only the deform limit came in; the area_um min 100 above max 20 produced no rule.
    EXPECT_EQ(dataset(0).filter.rules, (std::vector<FilterRule>{rangeRule("deform", 0, 1)}));
    ASSERT_EQ(prompts.countTitled(QStringLiteral("Import Measurement Filters")), 1);
    // The message lists what was left out, then after a blank line the count of rules that did
    // come in, here the one deform rule.
    EXPECT_EQ(prompts.last()->text.toStdString(),
              QString(QStringLiteral("Not imported, though switched on in the measurement:\n") + kLeftOut
                      + QStringLiteral("\nthe range limit on bright_avg has no \"bright_avg min\" and no "
                                       "\"bright_avg max\"\n\nImported 1 other rule(s)."))
                  .toStdString());
}

// Regression: limits switched on that gave no rule said "No features with soft limit enabled
// found.", as if none were switched on.
TEST_F(MainWindowOnlyUngatingLimitsTest, LimitsThatGiveNoRuleAreNamedWhenNothingComesIn)
{
    ScriptedPrompts& prompts = *env.prompts;
    emit panel()->importMeasurementFiltersRequested(false);
    settle();
    // Nothing was imported, so the message carries only the list, with no count line.
    EXPECT_TRUE(dataset(0).filter.rules.empty());
    ASSERT_EQ(prompts.countTitled(QStringLiteral("Import Measurement Filters")), 1);
    EXPECT_EQ(prompts.last()->text.toStdString(),
              QString(QStringLiteral("Not imported, though switched on in the measurement:\n") + kLeftOut).toStdString());
}

TEST_F(MainWindowRulePropagationTest, NoSwitchedOnLimitInAnyDatasetShowsOneBox)
{
    ScriptedPrompts& prompts = *env.prompts;
    // Even with all three datasets importing and none having a switched-on limit, the user sees a
    // single box rather than one per dataset.
    emit panel()->importMeasurementFiltersRequested(true);
    settle();
    ASSERT_EQ(prompts.countTitled(QStringLiteral("Import Measurement Filters")), 1);
    EXPECT_EQ(prompts.last()->text, "No features with soft limit enabled found.");
    for (size_t i : {0, 1, 2})
        EXPECT_TRUE(dataset(i).filter.rules.empty());
}

// Regression: a rule action made the widget holding the keyboard focus go (hidden, as "Apply
// to All" is once the rule has an id, or deleted with the rows and group boxes rebuilt), and
// Qt handed the focus along the window's focus chain into the dataset's name field with its
// text selected, or to nobody (the window's next activation then gave it to the name field).
// The next key typed renamed the dataset.
TEST_F(MainWindowRulePropagationTest, FocusStaysWhereTheUserWorks)
{
    // "zq" typed into a number box is refused with a tooltip when the edit ends.
    QuietOffscreenPopups quietTooltips;
    // The window is shown and active so that QApplication::focusWidget() reports real keyboard
    // focus and typed keys reach it.
    w.resize(1400, 900);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    FilterRule range;
    range.featureName = "area_um";
    range.maxValue = 45;
    // A four-corner gate on area_um against deform spanning 15 to 55 and 0.015 to 0.055.
    const FilterRule gate = gateRule("area_um", "deform", {{15, 0.015}, {55, 0.015}, {55, 0.055}, {15, 0.055}});
    // The group's id is kept so each case can restore a group with this id and look it up by it.
    const int group = w.addFilterGroup("Gates");
    // Rows and boxes are rebuilt by many actions, so these lambdas fetch them anew each time
    // instead of holding pointers that would dangle.
    const auto box = [&] { return panel()->groupBoxes().at(0); };
    const auto rows = [&] { return panel()->rows(); };
    ScatterPlot* plot = Access::scatterPlot(w);
    // Maps plot coordinates to canvas pixels through the axis transforms; for example pixel(55,
    // 0.055) is the gate's upper right corner.
    const auto pixel = [&](double x, double y) {
        return QPoint(qRound(plot->transform(QwtPlot::xBottom, x)), qRound(plot->transform(QwtPlot::yLeft, y)));
    };
    // Gives rule 0 a propagation id, which hides "Apply to All" and shows the update, check and
    // delete buttons; it runs inside a case because each case starts from rules without ids.
    const auto giveId = [&] {
        w.onApplyRuleToAll(0);
        settle();
    };
    // The Edit button toggles polygon editing on the plot: the first click starts it, the next one
    // ends it.
    const auto clickEdit = [&](QWidget* row) {
        QTest::mouseClick(child<QPushButton>(row, "editButton"), Qt::LeftButton);
        settle();
    };

    // withGroup makes the case start with a group holding copies of the range rule and the gate,
    // switched on for dataset 0.
    struct Case
    {
        const char* name;
        bool withGroup;
        std::function<void()> act;
        // The widget expected to hold the focus afterwards.
        std::function<QWidget*()> focus;
    };
    const Case cases[] = {
        {"Apply to All", false, [&] { QTest::mouseClick(button(0, "applyToAllButton"), Qt::LeftButton); },
         [&] { return button(0, "updateInAllButton"); }},
        {"Apply to All on the last row", false, [&] { QTest::mouseClick(button(1, "applyToAllButton"), Qt::LeftButton); },
         [&] { return button(1, "updateInAllButton"); }},
        {"Update in All", false, [&] {
             giveId();
             QTest::mouseClick(button(0, "updateInAllButton"), Qt::LeftButton);
         },
         [&] { return button(0, "updateInAllButton"); }},
        {"Uncheck in All", false, [&] {
             giveId();
             child<QCheckBox>(rows()[0], "enabledCheck")->setChecked(false);
             settle();
             QTest::mouseClick(button(0, "checkInAllButton"), Qt::LeftButton);
         },
         [&] { return button(0, "checkInAllButton"); }},
        {"Check in All", false, [&] {
             giveId();
             QTest::mouseClick(button(0, "checkInAllButton"), Qt::LeftButton);
         },
         [&] { return button(0, "checkInAllButton"); }},
        {"Delete from All", false, [&] {
             giveId();
             QTest::mouseClick(button(0, "deleteFromAllButton"), Qt::LeftButton);
         },
         // The rule that moved up into its place, at its switch.
         [&] { return child<QCheckBox>(rows()[0], "enabledCheck"); }},
        {"row removed", false, [&] { QTest::mouseClick(button(0, "removeButton"), Qt::LeftButton); },
         [&] { return child<QCheckBox>(rows()[0], "enabledCheck"); }},
        {"Invert of a range rule", false,
         [&] { QTest::mouseClick(child<QCheckBox>(rows()[0], "invertCheck"), Qt::LeftButton); },
         [&] { return child<QCheckBox>(rows()[0], "invertCheck"); }},
        {"Invert of a gate", false,
         [&] { QTest::mouseClick(child<QCheckBox>(rows()[1], "invertCheck"), Qt::LeftButton); },
         [&] { return child<QCheckBox>(rows()[1], "invertCheck"); }},
        {"gate reshaped on the plot", false, [&] {
             // The drag takes the gate's corner at (55, 0.055) to (58, 0.058); the move event is
             // built by hand so that it carries the held left button.
             clickEdit(rows()[1]);
             ASSERT_TRUE(plot->isEditingPolygon());
             QTest::mousePress(plot->canvas(), Qt::LeftButton, Qt::NoModifier, pixel(55, 0.055));
             QMouseEvent move(QEvent::MouseMove, QPointF(pixel(58, 0.058)), Qt::NoButton, Qt::LeftButton,
                              Qt::NoModifier);
             QApplication::sendEvent(plot->canvas(), &move);
             QTest::mouseRelease(plot->canvas(), Qt::LeftButton, Qt::NoModifier, pixel(58, 0.058));
             settle();
             // The gate differs from its starting shape, so the drag did reach the canvas.
             ASSERT_NE(dataset(0).filter.rules[1], gate);
             // The rows were rebuilt; Edit pressed again ends the edit.
             clickEdit(rows()[1]);
             ASSERT_FALSE(plot->isEditingPolygon());
         },
         [&] { return child<QPushButton>(rows()[1], "editButton"); }},
        {"group switched on", true,
         [&] { QTest::mouseClick(child<QCheckBox>(box(), "groupEnabledCheck"), Qt::LeftButton); },
         [&] { return child<QCheckBox>(box(), "groupEnabledCheck"); }},
        {"group switch copied to all", true,
         [&] { QTest::mouseClick(child<QPushButton>(box(), "groupAllButton"), Qt::LeftButton); },
         [&] { return child<QPushButton>(box(), "groupAllButton"); }},
        {"group rule added", true,
         [&] { QTest::mouseClick(child<QPushButton>(box(), "groupAddRuleButton"), Qt::LeftButton); },
         [&] { return child<QPushButton>(box(), "groupAddRuleButton"); }},
        {"group renamed", true, [&] {
             auto* name = child<QLineEdit>(box(), "groupNameEdit");
             QTest::mouseClick(name, Qt::LeftButton);
             name->selectAll();
             // With no widget given, QTest sends the keys to the widget holding the focus, as a
             // user's typing would go.
             QTest::keyClicks(static_cast<QWidget*>(nullptr), "Gates 2");
             QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
             settle();
             EXPECT_EQ(w.findFilterGroupById(group)->name, "Gates 2");
         },
         [&] { return child<QLineEdit>(box(), "groupNameEdit"); }},
        {"group renamed by clicking into a rule's bound", true, [&] {
             auto* name = child<QLineEdit>(box(), "groupNameEdit");
             QTest::mouseClick(name, Qt::LeftButton);
             name->selectAll();
             QTest::keyClicks(static_cast<QWidget*>(nullptr), "Gates 3");
             // Clicking into a bound ends the name edit by taking the focus; the rename must still
             // be kept and the focus must stay in the clicked box.
             QTest::mouseClick(child<QDoubleSpinBox>(box()->rows()[0], "maxSpin"), Qt::LeftButton);
             settle();
             EXPECT_EQ(w.findFilterGroupById(group)->name, "Gates 3");
         },
         [&] { return child<QDoubleSpinBox>(box()->rows()[0], "maxSpin"); }},
        {"group gate edited and released", true, [&] {
             // Editing a group's gate is started and ended through its own Edit button.
             clickEdit(box()->rows()[1]);
             ASSERT_TRUE(plot->isEditingPolygon());
             clickEdit(box()->rows()[1]);
             ASSERT_FALSE(plot->isEditingPolygon());
         },
         [&] { return child<QPushButton>(box()->rows()[1], "editButton"); }},
        // A group's gate has no switch of its own: its first control is Invert.
        {"group rule removed", true,
         [&] { QTest::mouseClick(child<QPushButton>(box()->rows()[0], "removeButton"), Qt::LeftButton); },
         [&] { return child<QCheckBox>(box()->rows()[0], "invertCheck"); }},
        {"group deleted", true,
         [&] { QTest::mouseClick(child<QPushButton>(box(), "groupDeleteButton"), Qt::LeftButton); },
         [&] { return child<QPushButton>(panel(), "addGroupButton"); }},
        {"+ Rule", false,
         [&] { QTest::mouseClick(child<QPushButton>(panel(), "addRuleButton"), Qt::LeftButton); },
         [&] { return child<QPushButton>(panel(), "addRuleButton"); }},
        {"+ Group", false,
         [&] { QTest::mouseClick(child<QPushButton>(panel(), "addGroupButton"), Qt::LeftButton); },
         [&] { return child<QPushButton>(panel(), "addGroupButton"); }},
        {"a rule switched off", false,
         [&] { QTest::mouseClick(child<QCheckBox>(rows()[0], "enabledCheck"), Qt::LeftButton); },
         [&] { return child<QCheckBox>(rows()[0], "enabledCheck"); }},
        {"Filtering Enabled", false,
         [&] { QTest::mouseClick(child<QCheckBox>(panel(), "filteringEnabledCheck"), Qt::LeftButton); },
         [&] { return child<QCheckBox>(panel(), "filteringEnabledCheck"); }},
        {"Show Excluded Events", false,
         [&] { QTest::mouseClick(child<QCheckBox>(panel(), "showExcludedCheck"), Qt::LeftButton); },
         [&] { return child<QCheckBox>(panel(), "showExcludedCheck"); }},
        {"Enable in All Datasets", false,
         [&] { QTest::mouseClick(child<QPushButton>(panel(), "enableAllButton"), Qt::LeftButton); },
         [&] { return child<QPushButton>(panel(), "enableAllButton"); }},
        {"Show Excluded in All Datasets", false,
         [&] { QTest::mouseClick(child<QPushButton>(panel(), "showExcludedAllButton"), Qt::LeftButton); },
         [&] { return child<QPushButton>(panel(), "showExcludedAllButton"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with the focus outside the panel.
        plot->canvas()->setFocus();
        settle();
        for (size_t i : {0, 1, 2})
            dataset(i).filter.rules.clear();
        dataset(0).filter.rules = {range, gate};
        // Clears all groups, keeping the group's id available so it can be restored under it.
        Access::groupModel(w).restore({}, group + 1);
        if (c.withGroup) {
            Access::groupModel(w).restore({FilterGroup{group, "Gates", {range, gate}}}, group + 1);
            dataset(0).groupEnabled[group] = true;
        }
        // Rebinding the panel rebuilds its rows and boxes from the reset rules before the case
        // acts.
        panel()->setDataset(&dataset(0));
        Access::updatePlot(w);
        settle();
        QCoreApplication::processEvents(); // the new rows and boxes appear
        // The names are taken before the action so that any rename caused by stray keys can be
        // detected afterwards.
        const std::vector<QString> names{dataset(0).displayName, dataset(1).displayName, dataset(2).displayName};

        c.act();
        settle();
        QCoreApplication::processEvents();
        QWidget* expected = c.focus();
        // On failure the message names the object that holds the focus, or "nobody".
        EXPECT_EQ(QApplication::focusWidget(), expected)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nobody");
        // The next keys typed go wherever the focus is; no dataset is renamed.
        QTest::keyClicks(static_cast<QWidget*>(nullptr), "zq");
        // If the name field held the focus with its text selected, these keys would replace and
        // commit the dataset's name.
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
        settle();
        for (size_t i : {0, 1, 2})
            EXPECT_EQ(dataset(i).displayName, names[i]) << i;
        // A case that left the plot editing a polygon would otherwise carry that mode into the
        // next case.
        plot->stopPolygonEditing();
        settle();
    }
}
