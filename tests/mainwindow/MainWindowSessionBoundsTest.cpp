// A session holds at most so many datasets, windows, filter groups, rules and polygon vertices,
// and a session with more is refused when it is read. The window therefore makes no more: each
// way that adds one says so in a box and changes nothing, and the session saved afterwards
// loads again.
#include "MainWindowTestAccess.h"
#include "support/WidgetLookup.h"

#include "core/FilterRuleJson.h"
#include "filters/FilterDockWidget.h"
#include "filters/FilterGroupFile.h"
#include "io/SessionFile.h"
#include "io/SessionStructure.h"
#include "plots/ScatterPlot.h"

#include "support/FilterRules.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPolygonF>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

std::vector<FilterRule> ranges(int count)
{
    return std::vector<FilterRule>(static_cast<size_t>(count), rangeRule("area_um", 0, 1000));
}

// A polygon of `vertices` corners around the main population.
std::vector<PolygonVertex> ring(int vertices)
{
    std::vector<PolygonVertex> corners;
    for (int k = 0; k < vertices; ++k) {
        const double angle = 2.0 * M_PI * k / vertices;
        corners.emplace_back(50.0 + 40.0 * std::cos(angle), 0.03 + 0.02 * std::sin(angle));
    }
    return corners;
}

QPolygonF drawn(int vertices)
{
    QPolygonF polygon;
    for (const PolygonVertex& v : ring(vertices))
        polygon << QPointF(v.first, v.second);
    return polygon;
}

int groupWith(MainWindow& w, const std::vector<FilterRule>& rules)
{
    const int id = w.addFilterGroup("Full");
    for (const FilterRule& rule : rules)
        w.addRuleToGroup(id, rule);
    return id;
}

// A gate of `vertices` corners on area and deformation: all but the last close together
// along the bottom, so that its two long edges can be clicked away from every vertex.
std::vector<PolygonVertex> fan(int vertices)
{
    std::vector<PolygonVertex> corners;
    for (int k = 0; k < vertices - 1; ++k)
        corners.emplace_back(20.0 + 60.0 * k / (vertices - 2), 0.02);
    corners.emplace_back(50.0, 0.09);
    return corners;
}

// Where the edge from the last bottom corner of a fan to its top lies on the canvas.
const PolygonVertex kOnFanEdge{65.0, 0.055};

std::vector<FilterRule> fans(int count, int vertices)
{
    return std::vector<FilterRule>(static_cast<size_t>(count), gateRule("area_um", "deform", fan(vertices)));
}

// The user's mouse on the main plot's canvas.
struct PlotMouse
{
    MainWindow& w;

    ScatterPlot* plot() const { return Access::scatterPlot(w); }
    QWidget* canvas() const { return plot()->canvas(); }
    QPoint pixel(const PolygonVertex& v) const
    {
        return QPoint(qRound(plot()->transform(QwtPlot::xBottom, v.first)),
                      qRound(plot()->transform(QwtPlot::yLeft, v.second)));
    }
    void send(QEvent::Type type, const QPoint& pos) const
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(pos), QPointF(canvas()->mapToGlobal(pos)), Qt::LeftButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(canvas(), &event);
    }
    void click(const QPoint& pos) const
    {
        send(QEvent::MouseButtonPress, pos);
        send(QEvent::MouseButtonRelease, pos);
    }
    void drag(const QPoint& from, const QPoint& to) const
    {
        send(QEvent::MouseButtonPress, from);
        send(QEvent::MouseMove, to);
        send(QEvent::MouseButtonRelease, to);
    }
    // `corners` clicks on a circle around the canvas's middle, then a double click on the
    // last one, as the window system delivers it.
    void drawCorners(int corners) const
    {
        const QPoint middle = canvas()->rect().center();
        QPoint last;
        for (int k = 0; k < corners; ++k) {
            const double angle = 2.0 * M_PI * k / corners;
            last = middle + QPoint(qRound(150.0 * std::cos(angle)), qRound(100.0 * std::sin(angle)));
            click(last);
        }
        click(last);
        send(QEvent::MouseButtonDblClick, last);
        send(QEvent::MouseButtonRelease, last);
    }
};

void clickButton(MainWindow& w, const char* name)
{
    QTest::mouseClick(child<QPushButton>(Access::filterPanel(w), name), Qt::LeftButton);
}

// The dataset's own rules as given, shown in the panel when it is the active one; its
// filtering switched off, so that the plot keeps every event in its axes.
void giveOwnRules(MainWindow& w, size_t dataset, std::vector<FilterRule> rules)
{
    DatasetEntry& entry = Access::entry(w, dataset);
    entry.filter.rules = std::move(rules);
    entry.filter.setEnabled(false);
    if (static_cast<int>(dataset) == Access::activeIndex(w))
        Access::filterPanel(w)->setDataset(&entry);
}


} // namespace

TEST(MainWindowSessionBoundsTest, NothingIsMadeThatASessionCouldNotHoldAndTheSavedSessionLoads)
{
    QTemporaryDir dir;
    const QString first = dir.filePath("a.rtdc");
    const QString second = dir.filePath("b.rtdc");
    writeMeasurement(first.toStdString(), tenEvents());
    writeMeasurement(second.toStdString(), tenEvents());
    const QString groupFile = dir.filePath("six-hundred.tn3fg");
    {
        FilterGroup big;
        big.name = "Many";
        big.rules = ranges(600);
        QFile out(groupFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(filterGroupsDocument({&big}));
    }
    const QString twoGroupFile = dir.filePath("two.tn3fg");
    {
        FilterGroup one;
        one.name = "One";
        one.rules = ranges(1);
        FilterGroup two = one;
        two.name = "Two";
        QFile out(twoGroupFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(filterGroupsDocument({&one, &two}));
    }
    std::vector<FilterRule> fourPolygons;
    for (int p = 0; p < 4; ++p)
        fourPolygons.push_back(gateRule("area_um", "deform", ring(kMaxPolygonVertices)));

    const QString thousandFile = dir.filePath("thousand.tn3fg");
    {
        FilterGroup big;
        big.name = "Thousand";
        big.rules = ranges(kMaxFilterRulesInFile);
        QFile out(thousandFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(filterGroupsDocument({&big}));
    }
    // A gate shared by both datasets under one propagation id, and the same gate grown.
    FilterRule shared = gateRule("area_um", "deform", fan(3));
    shared.propagationId = "{shared}";
    FilterRule sharedGrown = shared;
    sharedGrown.polygonVertices = fan(10);
    FilterRule sharedMoved = shared;
    sharedMoved.polygonVertices[2].second = 0.08;

    struct Case
    {
        const char* title;
        // Brings the workspace to its bound.
        std::function<void(MainWindow&, ScriptedPrompts&)> fill;
        // What the user does next.
        std::function<void(MainWindow&, ScriptedPrompts&)> act;
        // Boxes titled `title` the action raises: one that refuses it, none for an action
        // that keeps within the bounds and must not be refused.
        int boxes = 1;
        // What the action made, checked instead of "nothing changed".
        std::function<void(MainWindow&, const ScriptedPrompts&)> made = nullptr;
    };
    const auto ownRules = [](MainWindow& w, size_t dataset) { return Access::entry(w, dataset).filter.rules; };
    const Case cases[] = {
        {"Import Filter Groups",
         [&](MainWindow& w, ScriptedPrompts& prompts) {
             // The first import fits; the second would double it.
             prompts.answerFiles({groupFile});
             emit Access::filterPanel(w)->importGroupsRequested();
         },
         [&](MainWindow& w, ScriptedPrompts& prompts) {
             prompts.answerFiles({groupFile});
             emit Access::filterPanel(w)->importGroupsRequested();
         }},
        {"Add Filter Group",
         [&](MainWindow& w, ScriptedPrompts&) {
             for (int g = 0; g < kMaxFilterGroupsInFile; ++g)
                 w.addFilterGroup();
         },
         [&](MainWindow& w, ScriptedPrompts&) { Access::addFilterGroupRequested(w); }},
        // A loaded session may leave the group counter at the last id a session holds: the
        // next group would be saved with an id the loader refuses.
        {"Add Filter Group",
         [&](MainWindow& w, ScriptedPrompts&) { Access::groupModel(w).restore({}, kMaxFilterGroupId + 1); },
         [&](MainWindow& w, ScriptedPrompts&) { Access::addFilterGroupRequested(w); }},
        {"Import Filter Groups",
         [&](MainWindow& w, ScriptedPrompts&) { Access::groupModel(w).restore({}, kMaxFilterGroupId); },
         [&](MainWindow& w, ScriptedPrompts& prompts) {
             // One group of the file would still get an id, the other not: neither is added.
             prompts.answerFiles({twoGroupFile});
             emit Access::filterPanel(w)->importGroupsRequested();
         }},
        {"Add Rule",
         [&](MainWindow& w, ScriptedPrompts&) { groupWith(w, ranges(kMaxFilterRulesInFile)); },
         [&](MainWindow& w, ScriptedPrompts&) { Access::addRuleToGroupRequested(w, w.filterGroups().front()->id); }},
        {"Polygon Gate", [&](MainWindow& w, ScriptedPrompts&) { groupWith(w, fourPolygons); },
         [&](MainWindow& w, ScriptedPrompts&) { w.onPolygonCompleted(drawn(3)); }},
        {"Polygon Gate",
         [&](MainWindow& w, ScriptedPrompts&) { w.addFilterGroup("Empty"); },
         [&](MainWindow& w, ScriptedPrompts&) {
             Access::addPolygonToGroupRequested(w, w.filterGroups().front()->id);
             w.onPolygonCompleted(drawn(kMaxPolygonVertices + 1));
         }},
        {"Apply to All",
         [&](MainWindow& w, ScriptedPrompts&) {
             groupWith(w, ranges(kMaxFilterRulesInFile - 1));
             Access::entry(w, 0).filter.addRule(rangeRule("deform", 0, 1));
             Access::entry(w, 1).filter.addRule(rangeRule("deform", 0, 1));
         },
         [&](MainWindow& w, ScriptedPrompts&) { w.onApplyRuleToAll(0); }},
        {"Import Measurement Filters",
         [&](MainWindow& w, ScriptedPrompts&) {
             groupWith(w, ranges(kMaxFilterRulesInFile));
             auto& limits = Access::entry(w, 1).metadata.onlineFilter;
             limits["area_um soft limit"] = "1";
             limits["area_um min"] = "10";
             limits["area_um max"] = "90";
         },
         [&](MainWindow& w, ScriptedPrompts&) { w.onImportMeasurementFilters(true); }},
        // Regression rows: each of these paths used to make what the session then refused.
        {"Add Rule",
         [&](MainWindow& w, ScriptedPrompts& prompts) {
             prompts.answerFiles({thousandFile});
             emit Access::filterPanel(w)->importGroupsRequested();
         },
         [&](MainWindow& w, ScriptedPrompts&) { clickButton(w, "addRuleButton"); }},
        {"Add Rule",
         [&](MainWindow& w, ScriptedPrompts&) { giveOwnRules(w, 0, ranges(kMaxFilterRulesInFile)); },
         [&](MainWindow& w, ScriptedPrompts&) { clickButton(w, "addRuleButton"); }},
        {"Polygon Gate", [&](MainWindow& w, ScriptedPrompts&) { groupWith(w, fans(4, kMaxPolygonVertices)); },
         [&](MainWindow& w, ScriptedPrompts&) {
             clickButton(w, "addPolygonButton");
             EXPECT_FALSE(Access::scatterPlot(w)->isDrawingPolygon());
             EXPECT_FALSE(child<QPushButton>(Access::filterPanel(w), "addPolygonButton")->isChecked());
         }},
        {"Polygon Gate", [&](MainWindow& w, ScriptedPrompts&) { groupWith(w, fans(4, kMaxPolygonVertices)); },
         [&](MainWindow& w, ScriptedPrompts&) {
             Access::addPolygonToGroupRequested(w, w.filterGroups().front()->id);
             EXPECT_FALSE(Access::scatterPlot(w)->isDrawingPolygon());
         }},
        // A drawing stops taking corners at the bound and keeps what was drawn: 500 corners
        // in one polygon, or the room the dataset's filter has left beside the groups.
        {"Polygon Gate", [&](MainWindow& w, ScriptedPrompts&) { w.addFilterGroup("Empty"); },
         [&](MainWindow& w, ScriptedPrompts&) {
             Access::addPolygonToGroupRequested(w, w.filterGroups().front()->id);
             PlotMouse{w}.drawCorners(kMaxPolygonVertices + 5);
         },
         1,
         [&](MainWindow& w, const ScriptedPrompts& prompts) {
             const std::vector<FilterRule>& rules = w.filterGroups().front()->rules;
             ASSERT_EQ(rules.size(), 1u);
             EXPECT_EQ(rules[0].polygonVertices.size(), static_cast<size_t>(kMaxPolygonVertices));
             EXPECT_TRUE(prompts.last()->text.contains(QStringLiteral("double-click to close it")));
         }},
        {"Polygon Gate",
         [&](MainWindow& w, ScriptedPrompts&) {
             groupWith(w, fans(3, kMaxPolygonVertices));
             giveOwnRules(w, 0, {gateRule("area_um", "deform", fan(400))});
         },
         [&](MainWindow& w, ScriptedPrompts&) {
             clickButton(w, "addPolygonButton");
             PlotMouse{w}.drawCorners(150);
         },
         1,
         [&](MainWindow& w, const ScriptedPrompts&) {
             const std::vector<FilterRule> rules = ownRules(w, 0);
             ASSERT_EQ(rules.size(), 2u);
             EXPECT_EQ(rules[1].polygonVertices.size(), 100u);
             EXPECT_TRUE(ownRules(w, 1).empty());
         }},
        {"Polygon Gate",
         [&](MainWindow& w, ScriptedPrompts&) {
             giveOwnRules(w, 0, {gateRule("area_um", "deform", fan(kMaxPolygonVertices))});
             w.onPolygonEditRequested(0, true);
         },
         [&](MainWindow& w, ScriptedPrompts&) {
             const PlotMouse mouse{w};
             mouse.click(mouse.pixel(kOnFanEdge));
         }},
        {"Polygon Gate",
         [&](MainWindow& w, ScriptedPrompts&) {
             const int id = groupWith(w, fans(1, kMaxPolygonVertices));
             emit Access::filterPanel(w)->groupPolygonEditRequested(id, 0, true);
         },
         [&](MainWindow& w, ScriptedPrompts&) {
             const PlotMouse mouse{w};
             mouse.click(mouse.pixel(kOnFanEdge));
         }},
        // Moving a vertex of a gate at the bound adds none.
        {"Polygon Gate",
         [&](MainWindow& w, ScriptedPrompts&) {
             groupWith(w, fans(3, kMaxPolygonVertices));
             giveOwnRules(w, 0, {gateRule("area_um", "deform", fan(kMaxPolygonVertices))});
             w.onPolygonEditRequested(0, true);
         },
         [&](MainWindow& w, ScriptedPrompts&) {
             const PlotMouse mouse{w};
             mouse.drag(mouse.pixel(fan(kMaxPolygonVertices).back()), mouse.pixel({50.0, 0.08}));
         },
         0,
         [&](MainWindow& w, const ScriptedPrompts&) {
             const std::vector<FilterRule> rules = ownRules(w, 0);
             ASSERT_EQ(rules.size(), 1u);
             ASSERT_EQ(rules[0].polygonVertices.size(), static_cast<size_t>(kMaxPolygonVertices));
             EXPECT_NEAR(rules[0].polygonVertices.back().second, 0.08, 0.002);
         }},
        {"Update in All",
         [&](MainWindow& w, ScriptedPrompts&) {
             groupWith(w, fans(3, kMaxPolygonVertices));
             giveOwnRules(w, 1, {shared, gateRule("area_um", "deform", fan(kMaxPolygonVertices - 3))});
             giveOwnRules(w, 0, {sharedGrown});
         },
         [&](MainWindow& w, ScriptedPrompts&) { w.onUpdateRuleToAll(0); }},
        // The same count in place of a gate's copy keeps the bound: it is not refused.
        {"Update in All",
         [&](MainWindow& w, ScriptedPrompts&) {
             groupWith(w, fans(3, kMaxPolygonVertices));
             giveOwnRules(w, 1, {shared, gateRule("area_um", "deform", fan(kMaxPolygonVertices - 3))});
             giveOwnRules(w, 0, {sharedMoved});
         },
         [&](MainWindow& w, ScriptedPrompts&) { w.onUpdateRuleToAll(0); }, 0,
         [&](MainWindow& w, const ScriptedPrompts&) { EXPECT_EQ(ownRules(w, 1).front(), sharedMoved); }},
        // A rule for a dataset with room while another dataset is at its bound.
        {"Add Rule", [&](MainWindow& w, ScriptedPrompts&) { giveOwnRules(w, 1, ranges(kMaxFilterRulesInFile)); },
         [&](MainWindow& w, ScriptedPrompts&) { clickButton(w, "addRuleButton"); }, 0,
         [&](MainWindow& w, const ScriptedPrompts&) {
             EXPECT_EQ(ownRules(w, 0).size(), 1u);
             EXPECT_EQ(ownRules(w, 1).size(), static_cast<size_t>(kMaxFilterRulesInFile));
         }},
        // Copies of a filter that keeps the bound keep it too.
        {"Apply Filter to All Datasets",
         [&](MainWindow& w, ScriptedPrompts&) {
             groupWith(w, fans(3, kMaxPolygonVertices));
             giveOwnRules(w, 0, fans(1, kMaxPolygonVertices));
         },
         [&](MainWindow& w, ScriptedPrompts&) { w.onApplyFilterToAll(); }, 0,
         [&](MainWindow& w, const ScriptedPrompts&) { EXPECT_EQ(ownRules(w, 1), ownRules(w, 0)); }},
        {"Duplicate Dataset",
         [&](MainWindow& w, ScriptedPrompts&) {
             groupWith(w, fans(3, kMaxPolygonVertices));
             giveOwnRules(w, 0, fans(1, kMaxPolygonVertices));
         },
         [&](MainWindow& w, ScriptedPrompts&) { w.duplicateDataset(); }, 0,
         [&](MainWindow& w, const ScriptedPrompts&) {
             ASSERT_EQ(Access::entries(w).size(), 3u);
             EXPECT_EQ(ownRules(w, 2), ownRules(w, 0));
         }},
        // The polygon above the vertex bound is named and left out, the range still comes in.
        {"Import Measurement Filters",
         [&](MainWindow& w, ScriptedPrompts&) {
             Metadata& metadata = Access::entry(w, 0).metadata;
             metadata.onlineFilter["area_um,deform soft limit"] = "1";
             metadata.onlineFilter["deform soft limit"] = "1";
             metadata.onlineFilter["deform min"] = "0";
             metadata.onlineFilter["deform max"] = "0.05";
             metadata.polygonFilters.push_back({"area_um", "deform", fan(kMaxPolygonVertices + 1)});
         },
         [&](MainWindow& w, ScriptedPrompts&) { w.onImportMeasurementFilters(false); }, 1,
         [&](MainWindow& w, const ScriptedPrompts& prompts) {
             EXPECT_EQ(ownRules(w, 0), (std::vector<FilterRule>{rangeRule("deform", 0, 0.05)}));
             EXPECT_TRUE(prompts.last()->text.contains(QStringLiteral("Not imported")));
             EXPECT_TRUE(prompts.last()->text.contains(QStringLiteral("area_um and deform has 501 vertices")));
         }},
        {"Combine Plot",
         [&](MainWindow& w, ScriptedPrompts&) {
             for (int n = 0; n < sessionMaxCombineWindows; ++n)
                 w.openCombinePlotWindow();
         },
         [&](MainWindow& w, ScriptedPrompts&) { w.openCombinePlotWindow(); }},
        {"Statistical Evaluation",
         [&](MainWindow& w, ScriptedPrompts&) {
             for (int n = 0; n < sessionMaxStatisticsWindows; ++n)
                 w.openStatisticalEvalWindow();
         },
         [&](MainWindow& w, ScriptedPrompts&) { w.openStatisticalEvalWindow(); }},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << row++ << ": " << c.title);
        MainWindowEnvironment env;
        MainWindow w;
        // Shown, so that the plot's canvas has its size for the rows that draw on it.
        w.resize(1400, 900);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        Access::addDataset(w, first);
        ASSERT_TRUE(waitForCaching(w));
        Access::addDataset(w, second);
        ASSERT_TRUE(waitForCaching(w));
        Access::activate(w, 0);
        c.fill(w, *env.prompts);
        waitUntil([&] { return !Access::filterUpdatePending(w); });
        Access::updatePlot(w);
        Access::scatterPlot(w)->replot();
        env.prompts->clear();
        const std::vector<EventFilter> before{Access::entry(w, 0).filter, Access::entry(w, 1).filter};
        const size_t groupsBefore = w.filterGroups().size();
        std::vector<FilterGroup> groupRulesBefore;
        for (const auto& group : w.filterGroups())
            groupRulesBefore.push_back(*group);

        c.act(w, *env.prompts);
        waitUntil([&] { return !Access::filterUpdatePending(w); });

        EXPECT_EQ(env.prompts->countTitled(c.title), c.boxes);
        if (c.boxes > 0 && env.prompts->last()) {
            EXPECT_TRUE(env.prompts->last()->text.contains(QStringLiteral("a session may hold")))
                << env.prompts->last()->text.toStdString();
        }
        if (c.made) {
            c.made(w, *env.prompts);
        } else {
            EXPECT_EQ(Access::entry(w, 0).filter, before[0]);
            EXPECT_EQ(Access::entry(w, 1).filter, before[1]);
            EXPECT_EQ(w.filterGroups().size(), groupsBefore);
            for (size_t g = 0; g < groupsBefore && g < w.filterGroups().size(); ++g)
                EXPECT_EQ(w.filterGroups()[g]->rules, groupRulesBefore[g].rules);
        }

        // What was made is what a session holds: the saved file is read again.
        const QString session = dir.filePath("bounds.TN3");
        env.prompts->answerFiles({session});
        w.saveSession();
        QString error;
        const std::optional<SessionDocument> document = readSessionFile(session, &error);
        EXPECT_TRUE(document) << error.toStdString();
        if (document) {
            EXPECT_EQ(sessionStructureProblem(document->root), QString());
        }
        QFile::remove(session);
    }
}

TEST(MainWindowSessionBoundsTest, NoDatasetIsOpenedOrCopiedPastWhatASessionHolds)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.rtdc");
    writeMeasurement(file.toStdString(), tenEvents());
    MainWindowEnvironment env;
    MainWindow w;
    Access::addDataset(w, file);
    ASSERT_TRUE(waitForCaching(w));
    Access::activate(w, 0);
    // Entries without a file stand in for the datasets already open.
    for (int id = 1000; Access::entries(w).size() < static_cast<size_t>(sessionMaxDatasets); ++id)
        Access::addEntry(w, id);

    w.duplicateDataset();
    ASSERT_EQ(env.prompts->countTitled("Duplicate Dataset"), 1);
    EXPECT_EQ(env.prompts->last()->text,
              QStringLiteral("500 datasets are open, the most a session may hold: close some before opening more."));

    const QString other = dir.filePath("b.rtdc");
    writeMeasurement(other.toStdString(), tenEvents());
    env.prompts->clear();
    {
        ExpectQtWarnings refused;
        Access::addDataset(w, other);
        ASSERT_TRUE(waitForCaching(w));
    }
    EXPECT_EQ(Access::entries(w).size(), static_cast<size_t>(sessionMaxDatasets));
    ASSERT_NE(env.prompts->last(), nullptr);
    EXPECT_TRUE(env.prompts->last()->text.endsWith(QStringLiteral("the most a session may hold: close some before "
                                                                  "opening more.")))
        << env.prompts->last()->text.toStdString();
    Access::entries(w).resize(1);
}
