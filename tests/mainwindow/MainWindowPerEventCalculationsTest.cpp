// The per-event calculation requests of the main window (fluorescence refinement, Fourier
// deformation, image features) on tiny measurements with traces, images and masks that the
// test writes: the datasets chosen, the flags, the "Dataset k of N" progress of apply-to-all
// runs, the warnings, and the background re-run of a restored refinement.
#include "HeldCalculation.h"
#include "MainWindowTestAccess.h"
#include "PerEventMeasurement.h"

#include "calc/CalculationRun.h"
#include "calc/CalculationsDockWidget.h"
#include "calc/FLCompensation.h"
#include "calc/FLRefinement.h"
#include "calc/FourierDeform.h"
#include "calc/ImageFeatures.h"
#include "core/RTDCReader.h"
#include "core/TraceProcessing.h"

#include "support/TestSupport.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <future>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

// Every measurement the fixture writes holds six events, so per-event features are compared
// against vectors of this length.
constexpr std::size_t events = 6;
// The trace length of each event, used below to rebuild the trace the refinement is expected to
// see.
constexpr hsize_t samples = perEventSamples;
using Content = PerEventContent;

// Passes the fixed event count, so all files of a test have the same number of events.
void writeMeasurementFile(const std::string& path, const Content& content)
{
    writePerEventMeasurement(path, content, events);
}

class MainWindowPerEventCalculationsTest : public ::testing::Test
{
protected:
    // Each call writes a new file (m0.rtdc, m1.rtdc, … from the `files` counter), adds it and
    // waits for caching; EXPECT rather than ASSERT because ASSERT cannot stand in a function that
    // returns a value.
    DatasetEntry& open(const Content& content = Content())
    {
        const QString path = dir.filePath(QStringLiteral("m%1.rtdc").arg(files++));
        writeMeasurementFile(path.toStdString(), content);
        Access::addDataset(w, path);
        EXPECT_TRUE(waitForCaching(w));
        // The dataset just added is the last entry; entries are held by pointer, so the returned
        // reference stays usable while more datasets are added.
        return Access::entry(w, Access::entries(w).size() - 1);
    }
    CalculationsDockWidget* dock() { return w.calcDock(); }
    QPushButton* button(const char* name) { return dock()->findChild<QPushButton*>(QLatin1String(name)); }
    QCheckBox* check(const char* name) { return dock()->findChild<QCheckBox*>(QLatin1String(name)); }
    // Returns what waitUntil returns, so a run that never ends makes the caller's ASSERT fail
    // instead of hanging.
    bool waitIdle() { return waitUntil([this] { return !Access::calcBusy(w); }); }
    // Finds the entry by address, not by name; an entry not in the list activates nothing.
    void activate(const DatasetEntry& entry)
    {
        for (size_t i = 0; i < Access::entries(w).size(); ++i) {
            if (Access::entries(w)[i].get() == &entry)
                Access::activate(w, static_cast<int>(i));
        }
    }
    // The progress bar's format string, e.g. "%p%" for one dataset or "Dataset 2 of 3 — %p%"
    // during an apply-to-all run.
    QString format() { return dock()->progressBar()->format(); }

    MainWindowEnvironment env;
    QTemporaryDir dir;
    int files = 0;
    MainWindow w;
};

TEST_F(MainWindowPerEventCalculationsTest, RefinementOfTheShownAndOfAllDatasetsWithTraces)
{
    // This dataset is expected to be left out by the apply-to-all run below (no refined columns,
    // not counted in the status).
    DatasetEntry& without = open({false, true, true});
    DatasetEntry& other = open();
    // Opened last, this is the dataset the single-dataset run refines; `other` stays untouched
    // until apply-to-all.
    DatasetEntry& shown = open();
    ASSERT_TRUE(button("refineFluorescenceButton")->isEnabled());
    button("refineFluorescenceButton")->click();
    // The button stays disabled while the run is in flight and comes back once the window is idle.
    EXPECT_FALSE(button("refineFluorescenceButton")->isEnabled());
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(button("refineFluorescenceButton")->isEnabled());
    EXPECT_TRUE(shown.flRefinementApplied);
    // With the page's filters (the defaults): the smoothed triangle's top at sample 30.
    std::vector<float> trace(samples);
    // A triangle of height 200 at sample 30, falling 40 per sample: k = 28 gives 120, and from k =
    // 25 or below it is 0.
    for (hsize_t k = 0; k < samples; ++k)
        trace[k] = static_cast<float>(std::max(0.0, 200.0 - 40.0 * std::fabs(static_cast<double>(k) - 30.0)));
    applyTraceProcessing(trace, TraceFilterSettings());
    // All six events are expected to give the same smoothed peak value and a peak position of 30.
    EXPECT_EQ(shown.reader->getFeature("fl2_max_rf"), std::vector<double>(events, trace[30]));
    EXPECT_EQ(shown.reader->getFeature("fl1_pos_rf"), std::vector<double>(events, 30.0));
    EXPECT_FALSE(other.flRefinementApplied);
    EXPECT_EQ(format(), QStringLiteral("%p%"));
    // Once refined, the new column becomes selectable on the y axis.
    EXPECT_GE(Access::combo(w, "yFeatureCombo")->findData(QStringLiteral("fl1_width_rf")), 0);

    check("refinementApplyToAll")->setChecked(true);
    button("refineFluorescenceButton")->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(other.flRefinementApplied);
    EXPECT_FALSE(without.flRefinementApplied);
    EXPECT_FALSE(without.reader->hasFeature("fl1_max_rf"));
    // Only the two datasets that qualify are counted; `without` is neither refined nor part of "of
    // 2".
    EXPECT_EQ(Access::statusText(w), QStringLiteral("Fluorescence refinement done for 2 of 2 dataset(s)."));
}

TEST_F(MainWindowPerEventCalculationsTest, ApplyToAllShowsWhichDatasetIsInWork)
{
    open({false, false, true});
    open({false, false, true});
    DatasetEntry& first = open({false, false, true});
    // Three datasets qualify, so the bar should count "of 3" and never reach this one.
    open({false, false, false}); // no masks: left out
    // The dataset shown is the third one opened; apply-to-all still runs on every qualifying
    // dataset.
    activate(first);
    check("fourierApplyToAll")->setChecked(true);

    // Hold the worker at the start of each dataset and look at the bar while it waits.
    std::atomic<int> starts{0};
    std::atomic<int> released{0};
    // (Bounded, so that a failing check cannot leave the worker waiting forever.)
    const QMetaObject::Connection hold = QObject::connect(
        Access::fourierDeform(w), &FourierDeform::progressChanged, Access::fourierDeform(w),
        [&](int percent) {
            // Only the 0 % report marks the start of a dataset; later percentages pass straight
            // through.
            if (percent != 0)
                return;
            const int k = ++starts;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (released.load() < k && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        },
        Qt::DirectConnection);
    button("computeFourierDeformButton")->click();
    // For each dataset: wait until the worker is held at its start, check the bar names it as k of
    // 3, then release it.
    for (int k = 1; k <= 3; ++k) {
        ASSERT_TRUE(waitUntil([&] { return starts.load() == k; }));
        const QString expected = QStringLiteral("Dataset %1 of 3 — %p%").arg(k);
        EXPECT_TRUE(waitUntil([&] { return format() == expected; })) << format().toStdString();
        released = k;
    }
    ASSERT_TRUE(waitIdle());
    QObject::disconnect(hold);
    // The bar keeps the last dataset's text after the run ends.
    EXPECT_EQ(format(), QStringLiteral("Dataset 3 of 3 — %p%")); // not reset at the end
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(Access::entry(w, i).fourierApplied);
        EXPECT_TRUE(Access::entry(w, i).reader->isComputedFeature("deform_fc"));
    }
    EXPECT_FALSE(Access::entry(w, 3).fourierApplied);

    // One qualifying dataset in apply-to-all mode: "1 of 1"; apply-to-all off: "%p%".
    check("imageFeaturesApplyToAll")->setChecked(true);
    DatasetEntry& images = open();
    // Only `images` (default content) qualifies for image features, so apply-to-all shows "1 of
    // 1".
    button("computeImageFeaturesButton")->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(format(), QStringLiteral("Dataset 1 of 1 — %p%"));
    EXPECT_TRUE(images.reader->isComputedFeature("bright_median"));
    // With apply-to-all off, Fourier deformation runs on the dataset shown, the one opened last,
    // and the bar returns to "%p%".
    check("fourierApplyToAll")->setChecked(false);
    button("computeFourierDeformButton")->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(format(), QStringLiteral("%p%"));
    EXPECT_TRUE(images.fourierApplied);
}

TEST_F(MainWindowPerEventCalculationsTest, WarningsWhenNothingQualifies)
{
    // This dataset qualifies for neither calculation, so every case below must end in a warning.
    DatasetEntry& bare = open({false, false, false});
    const struct
    {
        const char* button;
        const char* applyToAll;
        bool all;
        const char* title;
        const char* text;
    } cases[] = {
        {"computeFourierDeformButton", "fourierApplyToAll", false, "Fourier Deformation",
         "This dataset has no segmentation masks."},
        {"computeFourierDeformButton", "fourierApplyToAll", true, "Fourier Deformation",
         "No loaded dataset has segmentation masks."},
        {"computeImageFeaturesButton", "imageFeaturesApplyToAll", false, "Image Features",
         "This dataset has no images and/or segmentation masks."},
        {"computeImageFeaturesButton", "imageFeaturesApplyToAll", true, "Image Features",
         "No loaded dataset has both images and segmentation masks."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + (c.all ? ", all" : ", one"));
        // Cleared per case, so exactly one prompt is expected from each click.
        env.prompts->clear();
        check(c.applyToAll)->setChecked(c.all);
        button(c.button)->setEnabled(true); // as after a finished run on another dataset
        button(c.button)->click();
        ASSERT_EQ(env.prompts->calls().size(), 1u);
        EXPECT_EQ(env.prompts->last()->title, QString::fromUtf8(c.title));
        EXPECT_EQ(env.prompts->last()->text, QString::fromUtf8(c.text));
        EXPECT_EQ(env.prompts->last()->icon, Prompts::Icon::Warning);
        // No run starts, and the button is left usable for another try.
        EXPECT_FALSE(Access::calcBusy(w));
        EXPECT_TRUE(button(c.button)->isEnabled());
    }
    EXPECT_FALSE(bare.fourierApplied);
}

TEST_F(MainWindowPerEventCalculationsTest, ARestoredRefinementRunsOnceInTheBackgroundThenTheCompensation)
{
    DatasetEntry& plain = open();
    DatasetEntry& restored = open();
    DatasetEntry& later = open();
    activate(plain);
    // One progress report of 100 per finished refinement run; a second run would show up as 2.
    int refinements = 0;
    QObject::connect(Access::flRefinement(w), &FLRefinement::progressChanged, &w,
                     [&refinements](int p) { refinements += p == 100; });
    // Both entries are set up as a session restores them: refinement and crosstalk compensation on
    // channels 1 and 2 with an identity spillover, and an x feature that exists only after
    // refinement.
    for (DatasetEntry* entry : {&restored, &later}) {
        entry->flRefinementApplied = true;
        entry->ctcApplied = true;
        entry->ctcChannels = {1, 2};
        entry->spilloverMatrix = SpilloverMatrix::identity(2);
        entry->xFeatureName = "fl1_max_rf"; // saved by the session, exists once refined
    }

    // Activating a restored entry is expected to start its refinement as a background run, not to
    // block.
    activate(restored);
    EXPECT_TRUE(Access::calcBusy(w)); // a background run with progress, not a frozen window
    EXPECT_TRUE(dock()->progressBar()->isVisibleTo(dock()));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(refinements, 1);
    ASSERT_TRUE(restored.reader->isComputedFeature("fl1_max_rf"));
    // The compensation read the refined maxima, not the instrument's (100 and 200).
    EXPECT_EQ(restored.reader->getFeature("fl2_max_ctc"), restored.reader->getFeature("fl2_max_rf"));
    EXPECT_EQ(Access::combo(w, "xFeatureCombo")->currentData().toString(), QStringLiteral("fl1_max_rf"));
    // Showing the entry again must not refine it a second time; the count stays at 1.
    activate(plain);
    activate(restored);
    EXPECT_FALSE(Access::calcBusy(w));
    EXPECT_EQ(refinements, 1);

    // Shown while another calculation runs: it waits for that run to end.
    std::promise<void> release;
    std::shared_future<void> done = release.get_future().share();
    // Holds another background calculation for up to 20 seconds; `later` is activated while it
    // runs and must not be refined yet.
    w.runBackgroundCalculation([done] { done.wait_for(std::chrono::seconds(20)); }, [] {});
    activate(later);
    EXPECT_FALSE(later.reader->hasFeature("fl1_max_rf"));
    // Once the held run ends, the waiting refinement and then the compensation run, and the count
    // reaches 2.
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return later.reader->isComputedFeature("fl2_max_ctc") && !Access::calcBusy(w); }));
    EXPECT_EQ(refinements, 2);
}

// While a restored refinement runs in the background (a run the user never started), each
// calculation request and the removal of a dataset is answered with a box that says why
// nothing starts; requests used to vanish without a word.
TEST_F(MainWindowPerEventCalculationsTest, RequestsDuringARestoredRefinementAreAnsweredWithABox)
{
    DatasetEntry& plain = open();
    DatasetEntry& restored = open();
    activate(plain);
    restored.flRefinementApplied = true;
    ::Tervane3::Test::HeldCalculation held;
    activate(restored);
    // The requests below must arrive while the restored refinement is still in progress.
    ASSERT_TRUE(held.waitHeld());

    const struct
    {
        const char* button;
        const char* title;
    } requests[] = {
        {"computeEmodulusButton", "Young's Modulus"},
        {"compensateCrosstalkButton", "Crosstalk Compensation"},
        {"refineFluorescenceButton", "Fluorescence Refinement"},
        {"computeFourierDeformButton", "Fourier Deformation"},
        {"computeImageFeaturesButton", "Image Features"},
    };
    // Starts the count from zero, so after the loop the removal's box is number six.
    env.prompts->clear();
    for (const auto& r : requests) {
        SCOPED_TRACE(r.button);
        // The buttons stay enabled during the restored run, so each click reaches its handler and
        // is answered with a box.
        ASSERT_TRUE(button(r.button)->isEnabled());
        const size_t before = env.prompts->calls().size();
        button(r.button)->click();
        ASSERT_EQ(env.prompts->calls().size(), before + 1);
        EXPECT_EQ(env.prompts->last()->icon, Prompts::Icon::Warning);
        EXPECT_EQ(env.prompts->last()->title, QString::fromUtf8(r.title));
        EXPECT_TRUE(env.prompts->last()->text.startsWith(QStringLiteral("A calculation is running.")));
    }
    // Removing a dataset during the run is refused with its own box, and the list keeps both
    // entries.
    w.removeDataset();
    ASSERT_EQ(env.prompts->calls().size(), std::size(requests) + 1);
    EXPECT_EQ(env.prompts->last()->title, QStringLiteral("Cannot Remove"));

    held.release();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(Access::entries(w).size(), 2u);
    // Only the restored refinement ran; none of the requested columns exist, so no refused request
    // was carried out after the run ended.
    EXPECT_TRUE(restored.reader->isComputedFeature("fl1_max_rf"));
    for (const char* column : {"emodulus", "fl1_max_ctc", "deform_fc", "bright_median"})
        EXPECT_FALSE(restored.reader->hasFeature(column)) << column;
}

} // namespace
