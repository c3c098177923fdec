// The per-dataset loop of a calculation run (order, cancel, failures and the status line),
// the choice of datasets for an apply-to-all Young's-modulus run, and the events of a
// quality assessment, on tiny measurements the test writes.
#include "calc/CalculationRun.h"

#include "app/DatasetEntry.h"
#include "calc/CalculationsDockWidget.h"
#include "core/RTDCReader.h"

#include "support/RtdcFixture.h"
#include "support/StandInHost.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace Tervane3 {
namespace {

using State = CalculationOutcome::State;

// Builds count targets with ids 10, 11, … and names D1, D2, …; for count 4 that is ids 10–13 named
// D1–D4. The tests key failures on the ids and expect the names in the summaries.
std::vector<CalculationTarget> namedTargets(int count)
{
    std::vector<CalculationTarget> targets(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        targets[static_cast<size_t>(i)].datasetId = 10 + i;
        targets[static_cast<size_t>(i)].name = QStringLiteral("D%1").arg(i + 1);
    }
    return targets;
}

// Expects runOverTargets to call the calculator once for each target, in the given order, and to
// call the start callback with (index, count) before each one. A calculator that returns false, or
// that throws, marks its target Failed. A throw's message becomes its single reason. Neither kind
// of failure stops the loop, so D4 (id 13) is still visited and ends Done.
TEST(CalculationRunTest, EveryTargetInOrderWithItsOutcome)
{
    std::atomic<bool> cancel{false};
    std::vector<int> visited;
    std::vector<std::pair<size_t, size_t>> started;
    const CalculationReport report = runOverTargets(
        namedTargets(4), cancel,
        [&](const CalculationTarget& target, std::vector<std::string>& reasons) {
            visited.push_back(target.datasetId);
            // D2 (id 11) fails the plain way: it returns false after adding a reason.
            if (target.datasetId == 11) {
                reasons.push_back("spillover matrix is singular");
                return false;
            }
            // D3 (id 12) throws instead, so its reason has to come from the exception itself.
            if (target.datasetId == 12)
                throw std::runtime_error("out of memory");
            return true;
        },
        [&](size_t k, size_t n) { started.emplace_back(k, n); });
    EXPECT_EQ(visited, (std::vector<int>{10, 11, 12, 13}));
    EXPECT_EQ(started, (std::vector<std::pair<size_t, size_t>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}}));
    ASSERT_EQ(report.outcomes.size(), 4u);
    EXPECT_EQ(report.outcomes[0].state, State::Done);
    EXPECT_EQ(report.outcomes[1].state, State::Failed);
    EXPECT_EQ(report.outcomes[2].state, State::Failed);
    EXPECT_EQ(report.outcomes[2].reasons, QStringList{QStringLiteral("out of memory")});
    EXPECT_FALSE(report.cancelled);
    // Only D1 and D4 are Done, hence "2 of 4". Each failed target follows as "name: reason." in
    // target order.
    EXPECT_EQ(report.summary(QStringLiteral("Crosstalk compensation")),
              QStringLiteral("Crosstalk compensation done for 2 of 4 dataset(s). D2: spillover matrix is singular. "
                             "D3: out of memory."));
    // A report with no outcomes at all gets its own sentence, not "done for 0 of 0".
    EXPECT_EQ(CalculationReport().summary(QStringLiteral("Young's modulus")),
              QStringLiteral("Young's modulus: no dataset qualified."));
}

// Cancel is set while D2 is in work. The loop is expected to check the flag before D3, so D3 stays
// NotStarted and only ids 10 and 11 are visited. D2 ends Cancelled if its calculator gives up
// (returns false), and Done if it completes. Either way the summary counts the Done targets (1 or
// 2) and ends with "cancelled."
TEST(CalculationRunTest, CancelStopsInTheDatasetInWorkAndBeforeTheNext)
{
    for (const bool insideTheCalculator : {true, false}) {
        SCOPED_TRACE(insideTheCalculator ? "calculator stops" : "calculator finishes its dataset");
        std::atomic<bool> cancel{false};
        std::vector<int> visited;
        const CalculationReport report = runOverTargets(
            namedTargets(3), cancel, [&](const CalculationTarget& target, std::vector<std::string>&) {
                visited.push_back(target.datasetId);
                if (target.datasetId == 11) {
                    cancel = true; // the user clicks Cancel while the second dataset is in work
                    // A false return after cancel was set is read as Cancelled, not Failed, as the
                    // check on outcome 1 below shows.
                    return !insideTheCalculator;
                }
                return true;
            });
        EXPECT_EQ(visited, (std::vector<int>{10, 11}));
        EXPECT_TRUE(report.cancelled);
        EXPECT_EQ(report.outcomes[0].state, State::Done);
        EXPECT_EQ(report.outcomes[1].state, insideTheCalculator ? State::Cancelled : State::Done);
        EXPECT_EQ(report.outcomes[2].state, State::NotStarted);
        EXPECT_EQ(report.summary(QStringLiteral("X")),
                  QStringLiteral("X done for %1 of 3 dataset(s), cancelled.").arg(insideTheCalculator ? 1 : 2));
    }
}

// Each add writes a small .rtdc file holding the given columns into a temporary directory. It then
// registers the file with the host as D1, D2, … and sets the entry's setup metadata afterwards.
class CalculationRunDatasetsTest : public ::testing::Test
{
protected:
    DatasetEntry* add(const std::map<std::string, std::vector<double>>& columns,
                      const std::map<std::string, std::string>& setup = {})
    {
        // The file index is the current entry count, so every add writes a file of its own.
        const std::string path = dir.filePath(QStringLiteral("m%1.rtdc").arg(host.entries.size())).toStdString();
        {
            // The inner braces end the fixture's lifetime before the host opens the file.
            Tervane3::Test::RtdcFixture file(path);
            for (const auto& [name, values] : columns)
                file.addColumn(name, values);
        }
        DatasetEntry* entry = host.addDataset(path, QStringLiteral("D%1").arg(host.entries.size() + 1));
        EXPECT_NE(entry, nullptr);
        entry->metadata.setup = setup;
        return entry;
    }

    QTemporaryDir dir;
    Tervane3::Test::StandInHost host;
};

// Seven datasets: D1 full, D2 in the reservoir, D3 without area_um, D4 still loading, D5 without a
// reader, D6 with deform_fc in the channel, D7 with deform_fc but no deform. With "deform" as the
// source, only D1 and D6 become jobs. With "deform_fc", D7 qualifies too.
TEST_F(CalculationRunDatasetsTest, ApplyToAllEmodulusJobsSkipWhatCannotGetAModulus)
{
    const std::vector<double> three{10, 20, 30};
    add({{"area_um", three}, {"deform", three}}, {{"medium", "Tavrisol"}, {"channel width", "30"}});
    add({{"area_um", three}, {"deform", three}}, {{"chip region", "reservoir"}});
    add({{"deform", three}});
    DatasetEntry* loading = add({{"area_um", three}, {"deform", three}});
    loading->featuresLoaded = false;
    DatasetEntry* closed = add({{"area_um", three}, {"deform", three}});
    closed->reader.reset();
    add({{"area_um", three}, {"deform", three}, {"deform_fc", three}}, {{"chip region", "channel"}});
    add({{"area_um", three}, {"deform_fc", three}});

    CalculationsDockWidget dock;
    const std::vector<CalculationTarget> plain = emodulusJobs(host.entries, dock, "deform");
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].name, QStringLiteral("D1"));
    EXPECT_EQ(plain[1].name, QStringLiteral("D6"));
    // D1's channel width of 30 and its Tavrisol medium come from its setup. The job shares the
    // dataset's reader pointer rather than holding one of its own.
    EXPECT_DOUBLE_EQ(plain[0].params.channelWidth, 30.0);
    EXPECT_EQ(plain[0].params.medium, EModulusParams::MediumTavrisol);
    EXPECT_EQ(plain[0].reader, host.entries[0]->reader);
    // D1 lacks the flow rate and pixel size, D6 all three values: warnings of their results.
    EXPECT_EQ(plain[0].notes, (QStringList{QStringLiteral("flow rate unknown, 0.04 µL/s assumed"),
                                           QStringLiteral("pixel size unknown, 0.34 µm assumed")}));
    // D6's setup holds only the chip region, so all three fallbacks are noted, in this order.
    EXPECT_EQ(plain[1].notes, (QStringList{QStringLiteral("channel width unknown, 20 µm assumed"),
                                           QStringLiteral("flow rate unknown, 0.04 µL/s assumed"),
                                           QStringLiteral("pixel size unknown, 0.34 µm assumed")}));

    // A Fourier deformation as the source, where a dataset has it; "deform" elsewhere.
    const std::vector<CalculationTarget> fourier = emodulusJobs(host.entries, dock, "deform_fc");
    // D1 has no deform_fc and falls back to "deform" with pixelation correction on. D6 uses
    // deform_fc with the correction off.
    ASSERT_EQ(fourier.size(), 3u);
    EXPECT_EQ(fourier[0].params.deformFeature, "deform");
    EXPECT_TRUE(fourier[0].params.pixelationCorrection);
    EXPECT_EQ(fourier[1].params.deformFeature, "deform_fc");
    EXPECT_FALSE(fourier[1].params.pixelationCorrection);
    EXPECT_EQ(fourier[2].name, QStringLiteral("D7"));
}

// Six events with modulus 1,1,1,9,9,9. Rules on emodulus, as a range or as a polygon axis, are
// expected to be left out. So are disabled rules. The dataset's area range removes event 0 (area
// 10), and the group's deform range 0–5 removes event 5 (deform 6).
TEST_F(CalculationRunDatasetsTest, AssessedEventsLeaveOutRulesOnTheModulus)
{
    DatasetEntry* entry = add({{"area_um", {10, 20, 30, 40, 50, 60}}, {"deform", {1, 2, 3, 4, 5, 6}}});
    // Had the modulus rules counted, 0–2 would drop events 3–5 and 5–10 would drop events 0–2,
    // leaving nothing.
    entry->reader->setFeature("emodulus", {1, 1, 1, 9, 9, 9});
    const auto range = [](const std::string& feature, double lo, double hi) {
        FilterRule rule;
        rule.featureName = feature;
        rule.minValue = lo;
        rule.maxValue = hi;
        return rule;
    };
    FilterRule polygonOnModulus;
    polygonOnModulus.type = PolygonRule;
    polygonOnModulus.featureName = "area_um";
    polygonOnModulus.featureNameY = "emodulus";
    // This triangle has the modulus on its Y axis, so it is skipped like the range on emodulus.
    polygonOnModulus.polygonVertices = {{0, 0}, {100, 0}, {100, 2}};
    FilterRule disabled = range("deform", 5, 6);
    disabled.enabled = false;
    entry->filter.addRule(range("area_um", 15, 100));
    entry->filter.addRule(range("emodulus", 0, 2));
    entry->filter.addRule(polygonOnModulus);
    entry->filter.addRule(disabled);
    // Group rules are looked up by the entry's id. Of these two, only the deform range takes
    // effect.
    host.groupRules[entry->id] = {range("deform", 0, 5), range("emodulus", 5, 10)};

    // Trace: event 0 fails area 15–100, event 5 fails deform 0–5, and events 1–4 remain.
    EXPECT_EQ(assessmentEvents(host, *entry, true), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(assessmentEvents(host, *entry, false), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // With the dataset's filter off, the group rules are not applied either: every event is
    // assessed.
    entry->filter.setEnabled(false);
    EXPECT_EQ(assessmentEvents(host, *entry, true), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // The combine mode of the effective filter holds: the events failing a rule.
    entry->filter.setEnabled(true);
    // Show-excluded keeps the events failing a counted rule: 0 (area) and 5 (deform).
    entry->filter.setCombineMode(CombineShowExcluded);
    EXPECT_EQ(assessmentEvents(host, *entry, true), (std::vector<int>{0, 5}));
}

} // namespace
} // namespace Tervane3

namespace Tervane3 {
namespace {

// Catches the columns of a closed dataset's calculations staying in the reader its copies
// share while no dataset recorded them any more: a saved session then computed nothing
// again, and the copies' axes, rules and tool windows on those columns were lost after a
// load. The first copy left takes each record none of them has.
TEST(CalculationRunTest, AClosedDatasetHandsItsCalculationsToTheFirstCopyLeft)
{
    // The temperature of 26.5 makes the handed-over settings distinguishable from default
    // EmodulusSettings.
    EmodulusSettings settings;
    settings.temperature = 26.5;
    struct Case
    {
        const char* name;
        // Applied to the leaving dataset and to the later of its two copies.
        std::function<void(DatasetEntry&)> leaving;
        std::function<void(DatasetEntry&)> laterCopy;
        // What the first copy records afterwards.
        std::function<bool(const DatasetEntry&)> firstCopy;
    };
    // Marks a dataset as having a modulus computed with the 26.5 °C settings.
    const auto modulus = [&](DatasetEntry& e) {
        e.emodApplied = true;
        e.emodulusSettings = settings;
    };
    const Case cases[] = {
        {"the modulus", modulus, [](DatasetEntry&) {},
         [&](const DatasetEntry& e) { return e.emodApplied && e.emodulusSettings == settings; }},
        {"the modulus another copy records", modulus,
         [](DatasetEntry& e) {
             // Dataset 3 already records a modulus. Because a copy holds that record, dataset 0 is
             // expected to take neither the flag nor the settings.
             e.emodApplied = true;
             e.emodulusSettings = EmodulusSettings();
         },
         [](const DatasetEntry& e) { return !e.emodApplied && !e.emodulusSettings; }},
        {"the compensation",
         [](DatasetEntry& e) {
             e.ctcApplied = true;
             e.ctcChannels = {1, 2};
             e.spilloverMatrix = SpilloverMatrix{{1.0, 0.1}, {0.2, 1.0}};
         },
         [](DatasetEntry&) {},
         [](const DatasetEntry& e) {
             // Checks the matrix by its size and one off-diagonal value, so both its shape and its
             // values must arrive.
             return e.ctcApplied && e.ctcChannels == std::vector<int>{1, 2} && e.spilloverMatrix.rows() == 2
                    && e.spilloverMatrix(1, 0) == 0.2;
         }},
        {"the refinement", [](DatasetEntry& e) { e.flRefinementApplied = true; }, [](DatasetEntry&) {},
         [](const DatasetEntry& e) { return e.flRefinementApplied; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds fresh datasets. Datasets 0, 2 and 3 share one reader, and dataset 1 has
        // a separate one.
        const auto shared = std::make_shared<RTDCReader>();
        std::vector<std::unique_ptr<DatasetEntry>> datasets;
        for (int i = 0; i < 4; ++i) {
            datasets.push_back(std::make_unique<DatasetEntry>());
            datasets.back()->id = i;
            // Dataset 1 has a reader of its own.
            datasets.back()->reader = i == 1 ? std::make_shared<RTDCReader>() : shared;
        }
        c.leaving(*datasets[2]);
        c.laterCopy(*datasets[3]);
        // Dataset 2 is handed over while it is still in the vector. Dataset 0 is the first other
        // entry sharing its reader.
        handOverCalculations(datasets, *datasets[2]);
        EXPECT_TRUE(c.firstCopy(*datasets[0]));
        // Dataset 1 shares no reader with the leaving one, so it takes nothing in any case.
        EXPECT_FALSE(datasets[1]->emodApplied || datasets[1]->ctcApplied || datasets[1]->flRefinementApplied);
    }
}

} // namespace
} // namespace Tervane3
