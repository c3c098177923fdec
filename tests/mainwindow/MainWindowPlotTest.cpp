// The main plot update: filtering and dropping of non-finite points with their event
// indices, column lengths, the info line, the auto-scale rule, the log-axis warning, the
// current event, polygon gates, isoelastic switches and the statistics dock.
#include "MainWindowTestAccess.h"

#include "core/RTDCReader.h"
#include "plots/GateOverlay.h"
#include "plots/ScatterPlot.h"

#include "support/ShownTexts.h"
#include "support/TestSupport.h"

#include <qwt_scale_div.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

// Quiet NaN placed into single cells of a column, so that one event has no finite value on that
// feature and drops out of the plotted set while keeping its event number.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A window showing one measurement, loaded.
struct Shown
{
    // Writes the measurement to a file in the temporary folder, adds it to the window and waits
    // for caching; `loaded` records whether that wait succeeded, and every test asserts it before
    // touching the window.
    explicit Shown(const Measurement& m, const char* fileName = "m.rtdc")
    {
        path = dir.filePath(QString::fromLatin1(fileName));
        writeMeasurement(path.toStdString(), m);
        Access::addDataset(w, path);
        loaded = waitForCaching(w);
    }
    // The entry at the window's active index, cast to size_t, so it is used only once a dataset is
    // loaded and active.
    DatasetEntry& entry() { return Access::entry(w, static_cast<size_t>(Access::activeIndex(w))); }
    ScatterPlot* plot() { return Access::scatterPlot(w); }

    // Members are built in declaration order: the environment exists before the window, and the
    // window is destroyed before the temporary folder that holds its file.
    MainWindowEnvironment env;
    QTemporaryDir dir;
    QString path;
    MainWindow w;
    bool loaded = false;
};

// A range rule on one feature with every other field left at its default. With smallMeasurement's
// areas 10 … 60, range("area_um", 15, 55) passes 20, 30, 40 and 50, that is events 1 … 4.
FilterRule range(const std::string& feature, double lo, double hi)
{
    FilterRule rule;
    rule.featureName = feature;
    rule.minValue = lo;
    rule.maxValue = hi;
    return rule;
}

// Each case writes a measurement with its attributes and, optionally, an area filter, then
// compares the whole info label.
TEST(MainWindowPlotTest, InfoLine)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> attributes;
        bool filterOn;
        double lo, hi;
        QString expected;
    };
    // Worked numbers: the 15 … 55 filter passes 4 of 6 events, 66.7%. A sample name replaces the
    // file name, a flow rate that is not a number is left out, the chip region is shown
    // capitalised, and 0.123456 is shown as 0.1235.
    const Case cases[] = {
        {"flow rate, run index, filter",
         {{"experiment:sample", "Sample A"}, {"setup:flow rate", "0.16"}, {"experiment:run index", "3"}},
         true, 15, 55, "Loaded: Sample A (0.16 µL/s, #3, 4/6 events shown (66.7% pass filter))"},
        {"reservoir, flow rate not a number",
         {{"setup:chip region", "reservoir"}, {"setup:flow rate", "fast"}},
         false, 0, 0, "Loaded: m.rtdc (Reservoir, 6/6 events shown (100.0% pass filter))"},
        {"empty run index, four digits of flow rate",
         {{"experiment:run index", ""}, {"setup:flow rate", "0.123456"}},
         false, 0, 0, "Loaded: m.rtdc (0.1235 µL/s, #, 6/6 events shown (100.0% pass filter))"},
        {"filter passes nothing", {}, true, 1000, 2000, "Loaded: m.rtdc (0/6 events shown (0.0% pass filter))"},
    };
    // A fresh window and file per case, because `Shown` lives only for one pass of the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Measurement m = smallMeasurement();
        m.attributes = c.attributes;
        Shown s(m);
        ASSERT_TRUE(s.loaded);
        // The rule goes straight into the entry's filter, so the plot is updated by hand before
        // the label is read.
        if (c.filterOn) {
            s.entry().filter.addRule(range("area_um", c.lo, c.hi));
            Access::updatePlot(s.w);
        }
        EXPECT_EQ(Access::infoLabel(s.w)->text(), c.expected);
    }
}

// Regression: the share in the info line and the filter panel's count were those of the
// plotted events, so events without a value (a modulus column with NaN, zeros on a log axis)
// read as filtered out while no rule was set. The statistics count the drawn events.
TEST(MainWindowPlotTest, TheShareIsTheFiltersAndEventsWithoutAValueAreNamed)
{
    // xScale and yScale are combo indices; the log-axis test shows index 0 is the linear scale and
    // index 1 the log scale.
    struct Case
    {
        const char* name;
        std::function<void(Measurement&)> change;
        const char* y;
        const char* color;
        int xScale, yScale;
        bool filter; // area_um 15 .. 55: events 1 .. 4
        QString info;
        QString panel;
        QString n;        // N of the statistics dock
        QString meanX;    // its mean of x
    };
    // Blanks events 1 and 4. Without a rule the drawn events are 0, 2, 3 and 5 (areas 10, 30, 40,
    // 60, mean 35); with the 15 … 55 rule only events 2 and 3 remain (30 and 40, again mean 35).
    const auto nanBrightness = [](Measurement& m) {
        m.columns["bright_avg"][1] = kNaN;
        m.columns["bright_avg"][4] = kNaN;
    };
    // Log case worked: area 0 at event 0 and −3 at event 1 leave events 2 … 5 drawn (30 + 40 + 50
    // + 60) / 4 = 45. On a linear axis the zero is drawn: (0 + 20 + 30 + 40 + 50 + 60) / 6 =
    // 33.3333. In every row the pass share stays 100% when no rule is set.
    const Case cases[] = {
        {"NaN column, no rules", nanBrightness, "bright_avg", "", 0, 0, false,
         "4/6 events shown (100.0% pass filter), 2 without a value on these axes", "6 events (no filter active)", "4",
         "35"},
        {"NaN column and a filter", nanBrightness, "bright_avg", "", 0, 0, true,
         "2/6 events shown (66.7% pass filter), 2 without a value on these axes", "4 / 6 events shown (66.7%)", "2",
         "35"},
        {"NaN colour", nanBrightness, "deform", "bright_avg", 0, 0, false,
         "4/6 events shown (100.0% pass filter), 2 without a value on these axes", "6 events (no filter active)", "4",
         "35"},
        {"log axis with zero and a negative value",
         [](Measurement& m) {
             m.columns["area_um"][0] = 0;
             m.columns["area_um"][1] = -3;
         },
         "deform", "", 1, 0, false, "4/6 events shown (100.0% pass filter), 2 without a value on these axes",
         "6 events (no filter active)", "4", "45"},
        // Event 0 is at zero on both log axes and counts once.
        {"both axes log",
         [](Measurement& m) {
             m.columns["area_um"][0] = 0;
             m.columns["deform"][0] = 0;
             m.columns["deform"][1] = -0.01;
         },
         "deform", "", 1, 1, false, "4/6 events shown (100.0% pass filter), 2 without a value on these axes",
         "6 events (no filter active)", "4", "45"},
        {"zeros on a linear axis are shown", [](Measurement& m) { m.columns["area_um"][0] = 0; }, "deform", "", 0, 2,
         false, "6/6 events shown (100.0% pass filter)", "6 events (no filter active)", "6", "33.3333"},
        {"a real filter", [](Measurement&) {}, "deform", "", 0, 0, true, "4/6 events shown (66.7% pass filter)",
         "4 / 6 events shown (66.7%)", "4", "35"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Measurement m = smallMeasurement();
        c.change(m);
        Shown s(m);
        ASSERT_TRUE(s.loaded);
        // The colour key is selected before the scales, so each case starts from the same feature
        // set whatever the previous case left.
        ASSERT_TRUE(Access::selectKey(Access::combo(s.w, "yFeatureCombo"), QString::fromLatin1(c.y)));
        ASSERT_TRUE(Access::selectKey(Access::combo(s.w, "colorFeatureCombo"), QString::fromLatin1(c.color)));
        Access::combo(s.w, "xScaleCombo")->setCurrentIndex(c.xScale);
        Access::combo(s.w, "yScaleCombo")->setCurrentIndex(c.yScale);
        if (c.filter)
            s.entry().filter.addRule(range("area_um", 15, 55));
        Access::updatePlot(s.w);
        // The info text sits inside the fixed "Loaded: m.rtdc (…)" frame, since no case sets a
        // sample name.
        EXPECT_EQ(Access::infoLabel(s.w)->text(), QStringLiteral("Loaded: m.rtdc (%1)").arg(c.info));
        auto* panelCount = s.w.findChild<QLabel*>(QStringLiteral("filterStatusLabel"));
        ASSERT_NE(panelCount, nullptr);
        EXPECT_EQ(panelCount->text(), c.panel);
        auto* tree = s.w.findChild<QTreeWidget*>(QStringLiteral("statisticsTree"));
        ASSERT_NE(tree, nullptr);
        // Seven rows are expected; row 0 holds N for x (column 1) and y (column 2), and both equal
        // the number of drawn events, not the number that passed the filter.
        ASSERT_EQ(tree->topLevelItemCount(), 7);
        EXPECT_EQ(tree->topLevelItem(0)->text(1), c.n);
        EXPECT_EQ(tree->topLevelItem(0)->text(2), c.n);
        EXPECT_EQ(tree->topLevelItem(1)->text(1), c.meanX);
    }
}

// NaN area at event 2 and infinite deformation at event 4 drop those two events, while the plotted
// indices keep the file's numbering: 0, 1, 3, 5 with x values 10, 20, 40, 60.
TEST(MainWindowPlotTest, FilterAndNonFiniteValuesKeepEventIndices)
{
    Measurement m = smallMeasurement();
    m.columns["area_um"][2] = kNaN;
    m.columns["deform"][4] = std::numeric_limits<double>::infinity();
    Shown s(m);
    ASSERT_TRUE(s.loaded);
    EXPECT_EQ(Access::plottedEventIndices(s.w), (std::vector<int>{0, 1, 3, 5}));
    EXPECT_EQ(s.plot()->plottedX(), (std::vector<double>{10, 20, 40, 60}));

    // The rule passes events 1 … 4; of those, only 1 and 3 are finite, giving y values 0.02 and
    // 0.04.
    s.entry().filter.addRule(range("bright_avg", 105, 145)); // events 1 .. 4
    Access::updatePlot(s.w);
    EXPECT_EQ(Access::plottedEventIndices(s.w), (std::vector<int>{1, 3}));
    EXPECT_EQ(s.plot()->plottedY(), (std::vector<double>{0.02, 0.04}));

    // A switched-off filter plots every (finite) event.
    s.entry().filter.setEnabled(false);
    Access::updatePlot(s.w);
    EXPECT_EQ(Access::plottedEventIndices(s.w).size(), 4u);
}

// The colour combo lists "None" and the KDE density first, and the expert-only histogram key is
// absent.
TEST(MainWindowPlotTest, ColourColumnAndDensity)
{
    Measurement m = smallMeasurement();
    m.columns["bright_avg"][1] = kNaN;
    Shown s(m);
    ASSERT_TRUE(s.loaded);
    QComboBox* color = Access::combo(s.w, "colorFeatureCombo");
    EXPECT_EQ(color->itemText(0), QStringLiteral("None"));
    EXPECT_EQ(color->itemText(1), QStringLiteral("Density (KDE)"));
    // No expert mode: no histogram or nearest-neighbour colouring.
    EXPECT_EQ(color->findData(QStringLiteral("__density_hist__")), -1);

    // Colouring by brightness drops event 1, whose brightness is NaN, so five events are plotted
    // with colour values 100, 120 … 150 in event order.
    ASSERT_TRUE(Access::selectKey(color, "bright_avg"));
    EXPECT_EQ(Access::plottedEventIndices(s.w), (std::vector<int>{0, 2, 3, 4, 5}));
    EXPECT_EQ(Access::plotColorValues(s.w), (std::vector<double>{100, 120, 130, 140, 150}));
    EXPECT_TRUE(s.plot()->isColored());

    // The KDE density gives a value for each of the six events and renames the right axis.
    ASSERT_TRUE(Access::selectKey(color, "__density_kde__"));
    EXPECT_EQ(Access::plotColorValues(s.w).size(), 6u);
    EXPECT_EQ(s.plot()->axisTitle(QwtPlot::yRight).text(), QStringLiteral("Density"));

    // Density over fewer than 4 events: no value is finite, nothing is plotted and the
    // statistics dock keeps only its header.
    s.entry().filter.addRule(range("area_um", 10, 30));
    Access::updatePlot(s.w);
    EXPECT_EQ(s.plot()->pointCount(), 0);
    auto* tree = s.w.findChild<QTreeWidget*>(QStringLiteral("statisticsTree"));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->topLevelItemCount(), 0);
}

// Catches reading past the end of a column that is shorter than the event count (the
// reader allows it): the plot uses the events every plotted column covers and warns.
TEST(MainWindowPlotTest, ShortColumnsAreNeverReadPastTheirEnd)
{
    Measurement m;
    m.columns["area_um"] = {10, 20, 30, 40, 50, 60}; // first name: gives the event count 6
    m.columns["deform"] = {0.01, 0.02, 0.03, 0.04};
    m.columns["bright_avg"] = {100, 110, 120};
    // Collects the Qt warnings the window emits while loading columns of unequal length; at least
    // one is expected.
    ExpectQtWarnings warnings;
    Shown s(m);
    ASSERT_TRUE(s.loaded);
    ASSERT_EQ(s.entry().reader->eventCount(), 6u);
    // Deformation has four values, so only events 0 … 3 are covered by both plotted columns.
    EXPECT_EQ(Access::plottedEventIndices(s.w), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_GE(warnings.count(), 1);

    ASSERT_TRUE(Access::selectKey(Access::combo(s.w, "colorFeatureCombo"), "bright_avg"));
    // Adding brightness (three values) as colour narrows the covered events to 0 … 2.
    EXPECT_EQ(Access::plottedEventIndices(s.w), (std::vector<int>{0, 1, 2}));

    s.entry().filter.addRule(range("area_um", 15, 100));
    Access::updatePlot(s.w);
    // Worked numbers: 5 of 6 events pass (83.3%), only 1 and 2 are covered by all three columns,
    // and 5 − 2 = 3 are reported as without a value.
    EXPECT_EQ(Access::plottedEventIndices(s.w), (std::vector<int>{1, 2}));
    // The filter passes events 1 .. 5; three of them have no x, y or colour value.
    EXPECT_EQ(Access::infoLabel(s.w)->text(),
              QStringLiteral("Loaded: m.rtdc (2/6 events shown (83.3% pass filter), 3 without a value on these axes)"));
}

TEST(MainWindowPlotTest, AutoScaleRule)
{
    Shown s(smallMeasurement());
    ASSERT_TRUE(s.loaded);
    ScatterPlot* plot = s.plot();
    // Qwt's setAxisScale switches auto-scaling off on that axis, so this stands for a user zoom;
    // zoomKept checks both that auto-scaling is still off and that the −500 bound is still there.
    const auto zoom = [plot] {
        plot->setAxisScale(QwtPlot::xBottom, -500, 500);
        plot->setAxisScale(QwtPlot::yLeft, -1, 1);
    };
    const auto zoomKept = [plot] {
        return !plot->axisAutoScale(QwtPlot::xBottom) && plot->axisScaleDiv(QwtPlot::xBottom).lowerBound() == -500;
    };
    const auto refitted = [plot] { return plot->axisAutoScale(QwtPlot::xBottom) && plot->axisAutoScale(QwtPlot::yLeft); };
    EXPECT_TRUE(refitted());

    zoom();
    // Changing the colour, adding a filter and switching contours must each leave a manual zoom
    // alone.
    ASSERT_TRUE(Access::selectKey(Access::combo(s.w, "colorFeatureCombo"), "bright_avg"));
    EXPECT_TRUE(zoomKept()) << "colouring";
    s.entry().filter.addRule(range("area_um", 15, 100));
    Access::updatePlot(s.w);
    EXPECT_TRUE(zoomKept()) << "filter";
    Access::combo(s.w, "contourModeCombo")->setCurrentIndex(1);
    EXPECT_TRUE(zoomKept()) << "contours";

    // A calculation's predicate that names none of the shown keys keeps the zoom and is used up.
    Access::justComputed(s.w) = [](const std::string& key) { return key == "emodulus"; };
    Access::updatePlot(s.w);
    EXPECT_TRUE(zoomKept()) << "other feature computed";
    // The predicate is reset after one update, whether or not it named a shown key.
    EXPECT_FALSE(static_cast<bool>(Access::justComputed(s.w)));
    // One that names the colour key refits.
    Access::justComputed(s.w) = [](const std::string& key) { return key == "bright_avg"; };
    Access::updatePlot(s.w);
    EXPECT_TRUE(refitted()) << "shown feature computed";
    EXPECT_FALSE(static_cast<bool>(Access::justComputed(s.w)));

    // Zoom again, then change the x feature; a new feature on an axis always refits both axes.
    zoom();
    ASSERT_TRUE(Access::selectKey(Access::combo(s.w, "xFeatureCombo"), "bright_avg"));
    EXPECT_TRUE(refitted()) << "x feature";
}

TEST(MainWindowPlotTest, LogAxisWarning)
{
    struct Case
    {
        const char* name;
        std::vector<double> area;
        QString item;
        QString toolTip;
    };
    // area_um replaces the default column in each case; the counts in the tooltip are the values
    // at or below zero: one in the first case, two in the second.
    const Case cases[] = {
        {"one value at zero", {0, 20, 30, 40, 50, 60}, QStringLiteral("Log \u26A0"),
         QStringLiteral("X-axis scale mode: 1 point with value \u2264 0 not shown (cannot be drawn on a log axis)")},
        {"two values", {-3, 0, 30, 40, 50, 60}, QStringLiteral("Log \u26A0"),
         QStringLiteral("X-axis scale mode: 2 points with value \u2264 0 not shown (cannot be drawn on a log axis)")},
        {"all positive", {10, 20, 30, 40, 50, 60}, QStringLiteral("Log"), QStringLiteral("X-axis scale mode")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Measurement m = smallMeasurement();
        m.columns["area_um"] = c.area;
        Shown s(m);
        ASSERT_TRUE(s.loaded);
        QComboBox* scale = Access::combo(s.w, "xScaleCombo");
        // Index 1 is the log scale; choosing it is what brings up the warning mark and its
        // tooltip.
        scale->setCurrentIndex(1);
        EXPECT_EQ(scale->itemText(1), c.item);
        EXPECT_EQ(scale->toolTip(), c.toolTip);
        // A style sheet is set only while the warning is shown.
        EXPECT_EQ(scale->styleSheet().isEmpty(), c.item == QStringLiteral("Log"));
        // The points at or below zero stay plotted data; the axis spans the positive ones.
        EXPECT_EQ(s.plot()->pointCount(), 6);
        // The smallest positive area in any case is at least 10, so a lower bound above 1 shows
        // the range ignores the zero and negative points.
        EXPECT_GT(s.plot()->axisScaleDiv(QwtPlot::xBottom).lowerBound(), 1.0);
        // Back to linear, the item text and the tooltip return to their plain forms.
        scale->setCurrentIndex(0);
        EXPECT_EQ(scale->itemText(1), QStringLiteral("Log"));
        EXPECT_EQ(scale->toolTip(), QStringLiteral("X-axis scale mode"));
    }
}

TEST(MainWindowPlotTest, CurrentEventFollowsTheFilter)
{
    Shown s(smallMeasurement());
    ASSERT_TRUE(s.loaded);
    // The entry's index and the spin box are set together so the plot update starts from event 1.
    s.entry().currentEventIndex = 1;
    Access::eventSpin(s.w)->setValue(1);
    Access::updatePlot(s.w);
    // highlightedPoint is a position in the plotted list; with no filter, event 1 is at position
    // 1.
    EXPECT_EQ(s.plot()->highlightedPoint(), 1);

    // Event 1 filtered out: the first passing event becomes current, the spin box follows.
    s.entry().filter.addRule(range("area_um", 25, 100));
    Access::updatePlot(s.w);
    EXPECT_EQ(s.entry().currentEventIndex, 2);
    EXPECT_EQ(Access::eventSpin(s.w)->value(), 2);
    EXPECT_EQ(s.plot()->highlightedPoint(), 0);

    // Nothing passes: the highlight goes, the current event stays.
    s.entry().filter.rules[0] = range("area_um", 1000, 2000);
    Access::updatePlot(s.w);
    EXPECT_EQ(s.plot()->highlightedPoint(), -1);
    EXPECT_EQ(s.entry().currentEventIndex, 2);
}

// Rules are stored at indices 0 (range), 1 (gate), 2 (swapped axes) and 3 (disabled gate); the
// overlays are keyed by these indices.
TEST(MainWindowPlotTest, PolygonGatesOfThePlottedPair)
{
    Shown s(smallMeasurement());
    ASSERT_TRUE(s.loaded);
    FilterRule gate;
    gate.type = PolygonRule;
    gate.featureName = "area_um";
    gate.featureNameY = "deform";
    gate.polygonVertices = {{0, 0}, {100, 0}, {100, 1}};
    FilterRule swapped = gate;
    swapped.featureName = "deform";
    swapped.featureNameY = "area_um";
    FilterRule disabled = gate;
    disabled.enabled = false;
    s.entry().filter.addRule(range("area_um", 0, 100));
    s.entry().filter.addRule(gate);
    s.entry().filter.addRule(swapped);
    s.entry().filter.addRule(disabled);
    Access::updatePlot(s.w);
    const auto& overlays = s.plot()->filterPolygonItems();
    // Only the gates on the plotted x/y pair are drawn: index 1 and the disabled index 3. The
    // range rule and the swapped-pair gate get no overlay.
    ASSERT_EQ(overlays.size(), 2u);
    EXPECT_EQ(overlays.count(1), 1u);
    EXPECT_EQ(overlays.count(3), 1u);
    // An enabled gate is drawn with a solid pen and a disabled one with a dashed pen.
    EXPECT_EQ(overlays.at(1)->pen().style(), Qt::SolidLine);
    EXPECT_EQ(overlays.at(3)->pen().style(), Qt::DashLine);
}

// The isoelastic switch shows only for area against deformation, and its labels switch shows only
// while it is checked.
TEST(MainWindowPlotTest, IsoelasticSwitchesOnlyForAreaAndDeformation)
{
    Shown s(smallMeasurement());
    ASSERT_TRUE(s.loaded);
    auto* iso = s.w.findChild<QCheckBox*>(QStringLiteral("isoelasticsCheck"));
    auto* labels = s.w.findChild<QCheckBox*>(QStringLiteral("isoLabelsCheck"));
    EXPECT_FALSE(iso->isHidden());
    EXPECT_TRUE(labels->isHidden());
    iso->setChecked(true);
    EXPECT_FALSE(labels->isHidden());
    // Another x feature hides both switches and removes any isoelastic curves already drawn.
    ASSERT_TRUE(Access::selectKey(Access::combo(s.w, "xFeatureCombo"), "bright_avg"));
    EXPECT_TRUE(iso->isHidden());
    EXPECT_TRUE(labels->isHidden());
    EXPECT_TRUE(s.plot()->isoCurves().empty());
}

TEST(MainWindowPlotTest, StatisticsOfThePlottedPoints)
{
    Shown s(smallMeasurement());
    ASSERT_TRUE(s.loaded);
    // Worked numbers: N is 3, the mean area is 30, and the mean deformation of 0.02, 0.03 and 0.04
    // is 0.03.
    s.entry().filter.addRule(range("area_um", 15, 45)); // 20, 30, 40
    Access::updatePlot(s.w);
    auto* tree = s.w.findChild<QTreeWidget*>(QStringLiteral("statisticsTree"));
    ASSERT_NE(tree, nullptr);
    const QString xLabel = QString::fromStdString(s.entry().reader->featureLabel("area_um"));
    // The header of column 1 is the reader's label for the x feature, not its key.
    EXPECT_EQ(tree->headerItem()->text(1), xLabel);
    ASSERT_EQ(tree->topLevelItemCount(), 7);
    EXPECT_EQ(tree->topLevelItem(0)->text(1), QStringLiteral("3"));
    EXPECT_EQ(tree->topLevelItem(1)->text(1), QStringLiteral("30"));
    EXPECT_EQ(tree->topLevelItem(2)->text(1), QStringLiteral("10"));
    EXPECT_EQ(tree->topLevelItem(1)->text(2), QStringLiteral("0.03"));
}

TEST(MainWindowPlotTest, FeatureCombosDefaultToAreaAndDeformation)
{
    // Neither area nor deformation is present; bright_avg sorts before tilt, so it is chosen for
    // both x and y.
    Measurement m;
    m.columns["bright_avg"] = {1, 2, 3, 4};
    m.columns["tilt"] = {1, 2, 3, 4};
    Shown s(m);
    ASSERT_TRUE(s.loaded);
    // Without area and deformation the first scalar feature in sorted order is current.
    EXPECT_EQ(Access::combo(s.w, "xFeatureCombo")->currentData().toString(), QStringLiteral("bright_avg"));
    EXPECT_EQ(Access::combo(s.w, "yFeatureCombo")->currentData().toString(), QStringLiteral("bright_avg"));

    Shown t(smallMeasurement());
    ASSERT_TRUE(t.loaded);
    EXPECT_EQ(Access::combo(t.w, "xFeatureCombo")->currentData().toString(), QStringLiteral("area_um"));
    EXPECT_EQ(Access::combo(t.w, "yFeatureCombo")->currentData().toString(), QStringLiteral("deform"));
    // With area and deformation present, colour stays at index 0, "None".
    EXPECT_EQ(Access::combo(t.w, "colorFeatureCombo")->currentIndex(), 0);
}

// Catches two layout faults of the plot settings: the narrow scale combos elided their own
// items in the popup ("Pse...Log"), and hiding the isoelastic switches for another feature
// pair moved the other controls about.
// Catches an X feature whose column cannot be read (a damaged chunk) that left the title of
// the feature plotted before on the empty plot, and an Event Data tab that stayed empty after
// going back to a readable feature, until the event number changed.
TEST(MainWindowPlotTest, AnUnreadableXFeatureIsNamedAndTheEventComesBackAfterwards)
{
    MainWindowEnvironment env;
    QTemporaryDir dir;
    const std::string intact = dir.filePath("intact.rtdc").toStdString();
    const std::string damaged = dir.filePath("damaged.rtdc").toStdString();
    {
        // The fixture writes the intact file in its own scope, so it is finished before it is
        // copied with a damaged first chunk of brightness.
        RtdcFixture file(intact);
        for (const auto& [name, values] : smallMeasurement().columns)
            file.addColumn(name, values, true);
    }
    ASSERT_TRUE(copyWithDamagedFrames(intact, damaged, {{"bright_avg", 0}}));
    MainWindow w;
    Access::addDataset(w, QString::fromStdString(damaged));
    ASSERT_TRUE(waitForCaching(w));
    // The reader of the only loaded dataset provides the expected labels and the failure reason.
    const RTDCReader& reader = *w.datasets()[0]->reader;
    ScatterPlot* plot = Access::scatterPlot(w);
    const QTableWidget* table = Access::eventTable(w);
    QComboBox* x = Access::combo(w, "xFeatureCombo");
    const auto title = [plot] { return plot->axisTitle(QwtPlot::xBottom).text(); };
    // Finds the area row of the Event Data table by its tooltip key and returns the shown value,
    // or an empty string if there is no such row.
    const auto areaOfEvent = [table] {
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->toolTip() == QLatin1String("area_um"))
                return table->item(row, 1)->text();
        return QString();
    };
    // Baseline: all six events plotted and event 0 shown, whose area is 10.
    ASSERT_EQ(plot->pointCount(), 6);
    ASSERT_EQ(areaOfEvent(), QStringLiteral("10"));

    {
        // Also catches a box (and a log) that named neither the file nor the feature: the
        // reader's reason for the column follows on a line of its own.
        ExpectQtWarnings warnings;
        // Choosing the damaged feature must raise a prompt; its first line names the feature and
        // the file, the second gives the reader's reason, which mentions the chunk.
        ASSERT_TRUE(Access::selectKey(x, QStringLiteral("bright_avg")));
        ASSERT_NE(env.prompts->last(), nullptr);
        const QString label = QString::fromStdString(reader.featureLabel("bright_avg"));
        const QString text = env.prompts->last()->text;
        const QStringList lines = text.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << text.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("Failed to read feature data: %1 of %2.")
                                .arg(label, QString::fromStdString(damaged)));
        EXPECT_EQ(lines[1], label + QStringLiteral(": ") + QString::fromStdString(reader.columnFailure("bright_avg")));
        EXPECT_TRUE(lines[1].contains(QStringLiteral("chunk 1 of "))) << lines[1].toStdString();
        // The logged warning is the same two lines joined by a space.
        EXPECT_EQ(warnings.lastMessage(), lines.join(QLatin1Char(' ')).toStdString());
    }
    // The plot is empty, but the x title names the unreadable feature and the y title is
    // unchanged.
    EXPECT_EQ(plot->pointCount(), 0);
    EXPECT_EQ(title(), QString::fromStdString(reader.featureLabel("bright_avg")));
    EXPECT_EQ(plot->axisTitle(QwtPlot::yLeft).text(), QString::fromStdString(reader.featureLabel("deform")));

    // Going back to area refills the plot and the Event Data table without changing the event
    // number.
    ASSERT_TRUE(Access::selectKey(x, QStringLiteral("area_um")));
    EXPECT_EQ(plot->pointCount(), 6);
    EXPECT_EQ(title(), QString::fromStdString(reader.featureLabel("area_um")));
    EXPECT_EQ(areaOfEvent(), QStringLiteral("10"));
    EXPECT_EQ(Access::eventSpin(w)->value(), 0);
}

TEST(MainWindowPlotTest, PlotSettingsKeepTheirPlaceAndShowWholeItems)
{
    Shown s(smallMeasurement());
    ASSERT_TRUE(s.loaded);
    // The window is shown and exposed so that popups and geometries are real ones.
    s.w.resize(1400, 900);
    s.w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.w));
    // The narrow scale boxes' open lists show their items whole ("PseudoLog", not "Pse…Log").
    for (const char* name : {"xScaleCombo", "yScaleCombo"}) {
        SCOPED_TRACE(name);
        QuietOffscreenPopups raised;
        QComboBox* combo = Access::combo(s.w, name);
        combo->showPopup();
        const QFontMetrics metrics(combo->view()->font());
        for (int i = 0; i < combo->count(); ++i)
            EXPECT_GE(combo->view()->minimumWidth(), metrics.horizontalAdvance(combo->itemText(i)));
        const ShownTexts items = checkShownTexts(combo->view()->window());
        EXPECT_TRUE(items.faults().empty()) << items.report();
        EXPECT_TRUE(items.drew(QStringLiteral("PseudoLog")));
        combo->hidePopup();
    }

    auto* iso = s.w.findChild<QCheckBox*>(QStringLiteral("isoelasticsCheck"));
    QComboBox* x = Access::combo(s.w, "xFeatureCombo");
    QComboBox* contour = Access::combo(s.w, "contourModeCombo");
    ASSERT_TRUE(iso->isVisible());
    // Geometries are taken while the isoelastic switch is visible, then compared after another x
    // feature hides it.
    const QRect xBefore = x->geometry();
    const QRect contourBefore = contour->geometry();
    ASSERT_TRUE(Access::selectKey(x, "bright_avg"));
    // Lets pending layout events run before the geometries are compared.
    QTest::qWait(20);
    ASSERT_FALSE(iso->isVisible());
    EXPECT_EQ(x->geometry(), xBefore);
    EXPECT_EQ(contour->geometry(), contourBefore);
}

} // namespace
