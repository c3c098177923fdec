// Results of the statistical evaluation window belong to the categories they were computed
// from: a change of those categories, or a refused run of the tab, clears the tab, and its
// exports then refuse instead of writing the earlier numbers under the current categories.
#include "StatEvalWindowFixture.h"

#include <gtest/gtest.h>

#include <qwt_plot.h>

#include <QDir>
#include <QStatusBar>
#include <QTemporaryDir>

#include <functional>
#include <ostream>

using namespace Tervane3;
using Tervane3::Test::StatEvalWindowTest;

namespace {

using Slot = void (StatisticalEvalWindow::*)();

struct ResultKind
{
    const char* name;
    const char* runButton;
    const char* table; // null: the tab has plots only
    std::function<size_t(const StatisticalEvalWindow&)> plotCount;
    std::vector<Slot> exports;
};

const ResultKind comparison{"comparison", "runAnalysisButton", "resultTable",
                            [](const StatisticalEvalWindow& w) { return w.comparisonPlots().size(); },
                            {&StatisticalEvalWindow::exportPlots, &StatisticalEvalWindow::exportTable}};
const ResultKind roc{"roc", "runRocButton", "rocTable",
                     [](const StatisticalEvalWindow& w) { return w.rocPlotList().size(); },
                     {&StatisticalEvalWindow::exportROCPlots, &StatisticalEvalWindow::exportROCTable,
                      &StatisticalEvalWindow::exportROCData}};
const ResultKind distributions{"distributions", "updateDistributionsButton", nullptr,
                               [](const StatisticalEvalWindow& w) { return w.distributionPlotList().size(); },
                               {&StatisticalEvalWindow::exportDistributionPlots}};

// What happens after a successful run; the fixture is the window with 3 and 3 datasets.
enum class Event { RunRefused, DatasetRemoved, DatasetAdded, CategoryRenamed, IdChanged, CategoryAdded };

struct Case
{
    const char* name;
    const ResultKind* kind;
    Event event;
    bool replicates = false;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class StatisticalResultsTest : public StatEvalWindowTest, public ::testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        fill(0, {1, 2, 3});
        fill(1, {4, 5, 6});
        select({QStringLiteral("area_um")});
    }
    void run(const ResultKind& kind) { widget<QPushButton>(kind.runButton)->click(); }
    int rows(const ResultKind& kind) const { return kind.table ? table(kind.table)->rowCount() : 0; }
    bool shown(const ResultKind& kind) const { return rows(kind) > 0 || kind.plotCount(window) > 0; }
    // Each export of the kind refuses, asks for no file, and nothing appears in the folder.
    void expectExportsRefused(const ResultKind& kind)
    {
        for (Slot slot : kind.exports) {
            prompts->clear();
            prompts->answerFiles({dir.filePath(QStringLiteral("out"))}, QStringLiteral("CSV (*.csv)"));
            prompts->answerFiles({dir.path()});
            (window.*slot)();
            ASSERT_EQ(prompts->calls().size(), 1u);
            EXPECT_EQ(prompts->last()->title, QStringLiteral("Export"));
            EXPECT_TRUE(prompts->last()->text.startsWith(QStringLiteral("No "))) << prompts->last()->text.toStdString();
        }
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }

    QTemporaryDir dir;
};

TEST_P(StatisticalResultsTest, ResultsDoNotOutliveTheirCategories)
{
    // Regression: after a 3-vs-3 ROC run, removing a dataset from each category and running
    // again refused the run but kept the table (N 3 and 3) and the curves for the export.
    const Case& c = GetParam();
    const ResultKind& kind = *c.kind;
    if (c.replicates) {
        check("replicatesCheck")->setChecked(true);
        for (size_t p = 0; p < 2; ++p) {
            int id = 1;
            for (const CategoryEntry& e : std::vector<CategoryEntry>(panel(p)->entries()))
                panel(p)->setNumberId(e.datasetId, id++);
        }
        window.refresh();
    }
    run(kind);
    ASSERT_TRUE(shown(kind)) << "the run gave no results";
    // Nothing about the categories changed: a refresh after a plot update keeps the results.
    window.refresh();
    ASSERT_TRUE(shown(kind));
    prompts->clear();

    switch (c.event) {
    case Event::RunRefused:
        features()->clearSelection();
        run(kind);
        ASSERT_EQ(prompts->calls().size(), 1u) << "the run is refused";
        break;
    case Event::DatasetRemoved:
        for (size_t p = 0; p < 2; ++p)
            panel(p)->removeDataset(panel(p)->entries().back().datasetId);
        break;
    case Event::DatasetAdded:
        fill(1, {7});
        break;
    case Event::CategoryRenamed:
        rename(1, QStringLiteral("Treated"));
        break;
    case Event::IdChanged:
        panel(0)->setNumberId(panel(0)->entries().front().datasetId, 9);
        window.refresh();
        break;
    case Event::CategoryAdded:
        window.onAddCategory();
        break;
    }

    EXPECT_EQ(rows(kind), 0);
    EXPECT_EQ(kind.plotCount(window), 0u);
    if (c.event != Event::RunRefused) {
        EXPECT_TRUE(window.statusBar()->currentMessage().startsWith(QStringLiteral("The categories changed")))
            << window.statusBar()->currentMessage().toStdString();
    }
    expectExportsRefused(kind);
}

INSTANTIATE_TEST_SUITE_P(
    KindsAndChanges, StatisticalResultsTest,
    ::testing::Values(Case{"ComparisonRefused", &comparison, Event::RunRefused},
                      Case{"ComparisonDatasetRemoved", &comparison, Event::DatasetRemoved},
                      Case{"ComparisonDatasetAdded", &comparison, Event::DatasetAdded},
                      Case{"ComparisonRenamed", &comparison, Event::CategoryRenamed},
                      Case{"ComparisonIdChanged", &comparison, Event::IdChanged, true},
                      Case{"RocRefused", &roc, Event::RunRefused},
                      Case{"RocDatasetRemoved", &roc, Event::DatasetRemoved},
                      Case{"RocCategoryAdded", &roc, Event::CategoryAdded},
                      Case{"RocRenamed", &roc, Event::CategoryRenamed},
                      Case{"RocIdChanged", &roc, Event::IdChanged, true},
                      Case{"DistributionsRefused", &distributions, Event::RunRefused},
                      Case{"DistributionsDatasetRemoved", &distributions, Event::DatasetRemoved},
                      Case{"DistributionsDatasetAdded", &distributions, Event::DatasetAdded}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST_F(StatEvalWindowTest, IdsTheRunDidNotUseLeaveItsResults)
{
    // The distributions and a comparison without replicates do not read the IDs.
    fill(0, {1, 2, 3});
    fill(1, {4, 5, 6});
    select({QStringLiteral("area_um")});
    widget<QPushButton>("runAnalysisButton")->click();
    widget<QPushButton>("updateDistributionsButton")->click();
    ASSERT_EQ(window.comparisonPlots().size(), 1u);
    ASSERT_EQ(window.distributionPlotList().size(), 1u);
    panel(0)->setNumberId(panel(0)->entries().front().datasetId, 4);
    window.refresh();
    EXPECT_EQ(window.comparisonPlots().size(), 1u);
    EXPECT_EQ(window.distributionPlotList().size(), 1u);
    EXPECT_EQ(table()->rowCount(), 1);
}

} // namespace
