// A session holds at most so many datasets, windows, filter groups, rules and polygon vertices,
// and a session with more is refused when it is read. The window therefore makes no more: each
// way that adds one says so in a box and changes nothing, and the session saved afterwards
// loads again.
#include "MainWindowTestAccess.h"

#include "core/FilterRuleJson.h"
#include "filters/FilterDockWidget.h"
#include "filters/FilterGroupFile.h"
#include "io/SessionFile.h"
#include "io/SessionStructure.h"

#include "support/FilterRules.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QPolygonF>
#include <QTemporaryDir>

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
    std::vector<FilterRule> fourPolygons;
    for (int p = 0; p < 4; ++p)
        fourPolygons.push_back(gateRule("area_um", "deform", ring(kMaxPolygonVertices)));

    struct Case
    {
        const char* title;
        // Brings the workspace to its bound.
        std::function<void(MainWindow&, ScriptedPrompts&)> fill;
        // What the user does next.
        std::function<void(MainWindow&, ScriptedPrompts&)> act;
    };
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        MainWindowEnvironment env;
        MainWindow w;
        Access::addDataset(w, first);
        ASSERT_TRUE(waitForCaching(w));
        Access::addDataset(w, second);
        ASSERT_TRUE(waitForCaching(w));
        Access::activate(w, 0);
        c.fill(w, *env.prompts);
        env.prompts->clear();
        const std::vector<EventFilter> before{Access::entry(w, 0).filter, Access::entry(w, 1).filter};
        const size_t groupsBefore = w.filterGroups().size();
        std::vector<FilterGroup> groupRulesBefore;
        for (const auto& group : w.filterGroups())
            groupRulesBefore.push_back(*group);

        c.act(w, *env.prompts);

        EXPECT_EQ(env.prompts->countTitled(c.title), 1);
        if (env.prompts->last()) {
            EXPECT_TRUE(env.prompts->last()->text.contains(QStringLiteral("a session may hold")))
                << env.prompts->last()->text.toStdString();
        }
        EXPECT_EQ(Access::entry(w, 0).filter, before[0]);
        EXPECT_EQ(Access::entry(w, 1).filter, before[1]);
        EXPECT_EQ(w.filterGroups().size(), groupsBefore);
        for (size_t g = 0; g < groupsBefore && g < w.filterGroups().size(); ++g)
            EXPECT_EQ(w.filterGroups()[g]->rules, groupRulesBefore[g].rules);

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
