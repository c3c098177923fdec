// Dimension reduction through the window's slots on tiny measurements the test writes: PCA
// and UMAP runs with filters and NaN events, cluster ids, the guards and questions, applying,
// saving and loading references, and runs that fail or are cancelled midway.
#include "MainWindowTestAccess.h"

#include "calc/CalculationsDockWidget.h"
#include "core/RTDCReader.h"
#include "dimred/DimRedReference.h"
#include "dimred/DimRedRun.h"

#include "dimred/DimRedTestData.h"
#include "support/RuleBuilders.h"
#include "support/TestSupport.h"

#include <H5Cpp.h>

#include <QComboBox>
#include <QGroupBox>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <limits>
#include <set>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;
using Kind = ScriptedPrompts::Kind;

namespace {

// Quiet NaN marks a missing feature value; the tests check that such events stay NaN in every
// column the run writes.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// n events of three correlated features a, b, c (a uniform in [0, 100)); the listed events
// get NaN in b.
Measurement threeFeatures(int n, uint64_t seed, const std::set<int>& nanEvents = {})
{
    // The seed fixes the stream of draws. Each event takes three draws in a fixed order (a, u, v),
    // and an event whose b is NaN still takes u, so marking events NaN never shifts the values of
    // the others.
    SplitMix r(seed);
    Measurement m;
    for (int i = 0; i < n; ++i) {
        const double a = r.uniform() * 100.0;
        const double u = r.uniform(), v = r.uniform();
        m.columns["a"].push_back(a);
        // b follows a at half its size plus up to 20 of noise. For example, a = 40 and u = 0.5
        // give b = 30. Only b is replaced for the listed events.
        m.columns["b"].push_back(nanEvents.count(i) ? kNaN : 0.5 * a + 20.0 * u);
        // c carries a weak negative link to a. For example, a = 50 and v = 0.5 give c = 1.45.
        m.columns["c"].push_back(3.0 * v - 0.01 * a);
    }
    return m;
}

// Two tight blobs around (0, 0) and (10, 10) in (a, b), c small noise; event 0 is NaN.
Measurement twoBlobs(int perBlob)
{
    // The seed is fixed, so every call with the same perBlob gives the same events.
    SplitMix r(9);
    Measurement m;
    for (int i = 0; i < 2 * perBlob; ++i) {
        // With perBlob = 60, events 0 to 59 sit near 0 and events 60 to 119 sit near 10; each a
        // and b lies within 0.5 above its centre.
        const double centre = i < perBlob ? 0.0 : 10.0;
        m.columns["a"].push_back(centre + r.uniform() * 0.5);
        m.columns["b"].push_back(centre + r.uniform() * 0.5);
        // c spreads only up to 0.1, so the two groups differ mainly in a and b.
        m.columns["c"].push_back(r.uniform() * 0.1);
    }
    // Event 0 belongs to the first blob, which keeps 59 usable events; the cluster test expects no
    // id for event 0.
    m.columns["a"][0] = kNaN;
    return m;
}

// Compares the bit patterns, so two NaNs with the same bits count as equal and 0.0 differs from
// -0.0. EXPECT_EQ on doubles would always fail for NaN.
bool sameBits(double x, double y)
{
    return std::memcmp(&x, &y, sizeof(double)) == 0;
}

// Holds the worker before a target's columns are written, with a failure or a cancel.
class HeldRun
{
public:
    // The constructor installs a global target hook that captures this object. The fixture's
    // TearDown resets the hook to nullptr.
    explicit HeldRun(size_t at, bool fail) : holdAt(at), failing(fail)
    {
        setDimRedTargetHook([this](size_t target) {
            // Every target except holdAt passes through untouched; for example, HeldRun(1, …) acts
            // only on the second target.
            if (target != holdAt)
                return;
            // The exception is thrown inside the worker; the failure tests expect it to surface as
            // "not enough memory".
            if (failing)
                throw std::bad_alloc();
            // The flag is set before waiting, so the test thread can poll it with waitUntil and
            // knows the worker is parked.
            holding = true;
            // Waits until release() is called or 20 seconds pass, so a test that never releases
            // still finishes.
            released.wait_for(std::chrono::seconds(20));
        });
    }
    // Lets a worker that is still waiting go before the promise is destroyed.
    ~HeldRun() { release(); }
    void release()
    {
        // A promise's value may be set only once; a second set_value throws. Both the test and the
        // destructor call release(), and done makes the second call do nothing.
        if (!done) {
            done = true;
            releaser.set_value();
        }
    }
    // Atomic because the worker thread writes it while the test thread reads it.
    std::atomic<bool> holding{false};

private:
    size_t holdAt;
    bool failing;
    bool done = false;
    std::promise<void> releaser;
    // Must be declared after releaser, because its initializer calls releaser.get_future() and
    // members are built in declaration order.
    std::shared_future<void> released = releaser.get_future().share();
};

// Members are built in declaration order: env and the temporary directory come before the window,
// and the window is destroyed first.
class MainWindowDimRedTest : public ::testing::Test
{
protected:
    // Every file the tests write goes into dir, so an invalid directory stops the test at once.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // The hook would otherwise still point at a HeldRun that no longer exists when later tests
    // run.
    void TearDown() override { setDimRedTargetHook(nullptr); }

    // Opens a measurement (it becomes the active dataset) and waits for its caching.
    DatasetEntry& open(const Measurement& m)
    {
        // The counter gives every open a fresh name (m0.rtdc, m1.rtdc, …), since adding a path
        // that is already open only selects its row.
        const QString path = dir.filePath(QStringLiteral("m%1.rtdc").arg(files++));
        writeMeasurement(path.toStdString(), m);
        Access::addDataset(w, path);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions that
        // return void.
        EXPECT_TRUE(waitForCaching(w));
        // The new entry is the last one because addDataset appends it.
        return Access::entry(w, Access::entries(w).size() - 1);
    }
    void activate(const DatasetEntry& entry)
    {
        // Finds the entry's position by comparing addresses, because Access::activate takes an
        // index.
        for (size_t i = 0; i < Access::entries(w).size(); ++i) {
            if (Access::entries(w)[i].get() == &entry)
                Access::activate(w, static_cast<int>(i));
        }
    }
    CalculationsDockWidget* dock() { return w.calcDock(); }
    template<typename T>
    T* find(const char* name) { return dock()->findChild<T*>(QLatin1String(name)); }
    // Selects by the item's data rather than its position. If no item has that data, findData
    // gives -1 and the combo ends up with no selection.
    void choose(const char* combo, int data)
    {
        QComboBox* box = find<QComboBox>(combo);
        box->setCurrentIndex(box->findData(data));
    }
    // Sets every row: the rows whose UserRole key is listed are checked and all others are
    // unchecked, so earlier choices never carry over.
    void checkFeatures(const std::set<std::string>& keys)
    {
        QListWidget* list = find<QListWidget>("dimRedFeatureList");
        for (int row = 0; row < list->count(); ++row) {
            const bool on = keys.count(list->item(row)->data(Qt::UserRole).toString().toStdString()) > 0;
            list->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    }
    // A fast UMAP (few epochs, random start).
    void useUmap()
    {
        // Few epochs keep the run short enough for the test's time limit.
        choose("dimRedMethodCombo", 1);
        find<QSpinBox>("umapEpochsSpin")->setValue(30);
        choose("umapInitCombo", 1);
    }
    // An eps of 0.0 ticks the automatic-radius box. For example, labelClusters(true, 5) uses the
    // automatic radius, and labelClusters(true, 50, 0.001) uses a radius of 0.001.
    void labelClusters(bool on, int minPts = 5, double eps = 0.0)
    {
        find<QGroupBox>("clusterGroup")->setChecked(on);
        find<QSpinBox>("clusterMinPointsSpin")->setValue(minPts);
        find<QCheckBox>("clusterEpsAutoCheck")->setChecked(eps == 0.0);
        find<QDoubleSpinBox>("clusterEpsSpin")->setValue(eps);
    }
    void compute()
    {
        // Starts the run, then waits up to 60 seconds for the busy flag to clear. A fatal failure
        // here returns only from this helper, not from the test.
        w.onComputeDimReduction();
        ASSERT_TRUE(waitUntil([this] { return !Access::calcBusy(w); }, 60000));
    }
    ScriptedPrompts& prompts() { return *env.prompts; }
    // Returns an empty string when no prompt has been raised yet, so comparisons fail instead of
    // dereferencing null.
    QString lastText() { return prompts().last() ? prompts().last()->text : QString(); }
    QString lastTitle() { return prompts().last() ? prompts().last()->title : QString(); }
    std::string path(const char* name) const { return dir.filePath(QString::fromLatin1(name)).toStdString(); }
    // Shared body of the PCA and UMAP failure tests below.
    void failMidway(int method);

    MainWindowEnvironment env;
    QTemporaryDir dir;
    int files = 0;
    MainWindow w;
};

TEST_F(MainWindowDimRedTest, PcaProjectsFilteredOutEventsAndKeepsNaN)
{
    // 1,000 events, the filter passes 600 (a < 60), 5 of those are NaN in b.
    Measurement m = threeFeatures(1000, 1, {});
    std::vector<double>& a = m.columns["a"];
    for (int i = 0; i < 1000; ++i)
        a[static_cast<size_t>(i)] = (i % 10 < 6 ? 0.0 : 60.0) + (i % 97) * 0.5; // 600 below 60
    std::set<int> nanPassing;
    // Each of these events has i % 10 below 6, so all of them pass the filter. This leaves 600 − 5
    // = 595 training events.
    for (int i : {3, 12, 21, 40, 51})
        m.columns["b"][static_cast<size_t>(i)] = kNaN, nanPassing.insert(i);
    DatasetEntry& entry = open(m);
    // The upper bound 59.9999 passes exactly the 600 events below 60.
    entry.filter.addRule(rangeRule("a", -1.0, 59.9999));
    checkFeatures({"a", "b", "c"});
    ASSERT_TRUE(find<QPushButton>("computeDimReductionButton")->isEnabled());

    compute();
    // Only the result box: a run on this dataset alone asks no question.
    ASSERT_EQ(prompts().calls().size(), 1u);
    EXPECT_EQ(lastTitle(), QStringLiteral("Dimension Reduction"));
    EXPECT_TRUE(lastText().startsWith(QStringLiteral("Fitted on 595 events from 1 dataset(s).\nDimension 1 captures ")));
    const auto reference = Access::dimRedReference(w);
    ASSERT_TRUE(reference);
    EXPECT_EQ(Access::dimRedReferenceLabel(w), QStringLiteral("the projection fitted in this session"));
    EXPECT_EQ(reference->pca.fitEventCount, 595u);
    EXPECT_EQ(reference->fitDatasets, entry.displayName.toStdString());

    // The centre is the median of the 595 training rows of each feature.
    std::vector<double> trainingA;
    for (int i = 0; i < 1000; ++i) {
        // Rebuilds the training rows the same way: the event passes the filter and its b is not
        // NaN.
        if (a[static_cast<size_t>(i)] < 60.0 && !nanPassing.count(i))
            trainingA.push_back(a[static_cast<size_t>(i)]);
    }
    ASSERT_EQ(trainingA.size(), 595u);
    // With 595 values, index 297 has 297 values on each side, so it is the median. For an odd
    // count the median is a data value itself, which allows an exact comparison.
    std::nth_element(trainingA.begin(), trainingA.begin() + 297, trainingA.end());
    EXPECT_EQ(reference->pca.center[0], trainingA[297]);

    // Every event is projected with the fitted model, the filtered-out ones too; NaN stays.
    const std::vector<double>& dim1 = entry.reader->getFeature("dim_1");
    const std::vector<double>& dim2 = entry.reader->getFeature("dim_2");
    ASSERT_EQ(dim1.size(), 1000u);
    ASSERT_EQ(dim2.size(), 1000u);
    const DimRedModel& model = reference->pca;
    for (int i = 0; i < 1000; ++i) {
        SCOPED_TRACE(i);
        if (nanPassing.count(i)) {
            EXPECT_TRUE(std::isnan(dim1[static_cast<size_t>(i)]));
            continue;
        }
        double x = 0.0;
        for (size_t j = 0; j < 3; ++j) {
            const char* key = j == 0 ? "a" : j == 1 ? "b" : "c";
            // Standardises each feature with the model's centre and scale, then takes the dot
            // product with the first component. Index j follows the order a, b, c.
            x += (m.columns[key][static_cast<size_t>(i)] - model.center[j]) / model.scale[j] * model.component1[j];
        }
        // The tolerance grows with the value's size, which keeps it relative for large
        // projections.
        EXPECT_NEAR(dim1[static_cast<size_t>(i)], x, 1e-9 * (1.0 + std::abs(x)));
        EXPECT_TRUE(std::isfinite(dim2[static_cast<size_t>(i)]));
    }
    // No cluster labelling was asked for, so no cluster column is written.
    EXPECT_FALSE(entry.reader->hasFeature("dr_cluster"));
    EXPECT_TRUE(find<QPushButton>("saveDimRedReferenceButton")->isEnabled());
    EXPECT_FALSE(dock()->dimRedIsBusy());
}

TEST_F(MainWindowDimRedTest, UmapTrainingEventsKeepTheirFittedPositionExactly)
{
    DatasetEntry& entry = open(threeFeatures(300, 2, {7}));
    // Event 7 has NaN in b and cannot train, whichever side of the filter its a falls on.
    entry.filter.addRule(rangeRule("a", 0.0, 70.0));
    checkFeatures({"a", "b", "c"});
    useUmap();
    compute();
    const auto reference = Access::dimRedReference(w);
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->kind, DimRedMethodUmap);
    EXPECT_TRUE(lastText().contains(QStringLiteral("UMAP axes carry no units")));
    const std::vector<double>& a = entry.reader->getFeature("a");
    const std::vector<double>& dim1 = entry.reader->getFeature("dim_1");
    const std::vector<double>& dim2 = entry.reader->getFeature("dim_2");
    // row counts training events in event order; transformed counts filtered-out events that were
    // projected afterwards.
    size_t row = 0, transformed = 0;
    for (size_t i = 0; i < 300; ++i) {
        if (i == 7) {
            EXPECT_TRUE(std::isnan(dim1[i]));
            if (a[i] <= 70.0)
                continue;
        }
        // Training events map to consecutive embedding rows in event order. The embedding stores x
        // and y side by side, so row r is at 2r and 2r + 1. The bits must match exactly, which
        // means these events were not projected a second time.
        if (a[i] <= 70.0 && i != 7) {
            ASSERT_LT(row, reference->umap.n);
            EXPECT_TRUE(sameBits(dim1[i], reference->umap.embedding[2 * row])) << i;
            EXPECT_TRUE(sameBits(dim2[i], reference->umap.embedding[2 * row + 1])) << i;
            ++row;
        } else if (i != 7) {
            EXPECT_TRUE(std::isfinite(dim1[i]) && std::isfinite(dim2[i])) << i;
            ++transformed;
        }
    }
    // Every embedding row was matched, so the training set was exactly the finite events that pass
    // the filter.
    EXPECT_EQ(row, reference->umap.n);
    // a is uniform in [0, 100), so about 90 of the 300 events lie above 70.
    EXPECT_GT(transformed, 50u);
}

TEST_F(MainWindowDimRedTest, GuardsAndQuestions)
{
    DatasetEntry& other = open(threeFeatures(40, 3));
    Measurement lacking = threeFeatures(40, 4);
    lacking.columns.erase("c");
    DatasetEntry& without = open(lacking);
    // The last dataset opened becomes the active one.
    DatasetEntry& active = open(threeFeatures(40, 5));

    // One feature: nothing.
    checkFeatures({"a"});
    // Called without compute() because nothing starts, so there is nothing to wait for.
    w.onComputeDimReduction();
    EXPECT_TRUE(prompts().calls().empty());
    EXPECT_FALSE(Access::calcBusy(w));

    // This dataset only: no question although another dataset lacks "c".
    checkFeatures({"a", "c"});
    compute();
    ASSERT_EQ(prompts().calls().size(), 1u);
    // The plain result box; no question was asked first.
    EXPECT_EQ(prompts().last()->icon, Prompts::Icon::Information);
    EXPECT_TRUE(active.reader->hasFeature("dim_1"));
    EXPECT_FALSE(other.reader->hasFeature("dim_1"));

    // Pooled: the question names the dataset left out; No changes nothing.
    prompts().clear();
    choose("dimRedFitCombo", 1);
    prompts().answerMessage(QStringLiteral("&No"));
    // A copy, because the column behind the reference may be replaced by a later run.
    const std::vector<double> before = active.reader->getFeature("dim_1");
    w.onComputeDimReduction();
    ASSERT_EQ(prompts().calls().size(), 1u);
    EXPECT_EQ(lastText(), QStringLiteral("These datasets lack one or more selected features and will be left out:\n\n%1"
                                         "\n\nContinue?").arg(without.displayName));
    EXPECT_FALSE(Access::calcBusy(w));
    EXPECT_EQ(active.reader->getFeature("dim_1").size(), before.size());
    EXPECT_FALSE(other.reader->hasFeature("dim_1"));

    // Yes: fitted on the two others and written to all eligible ones.
    prompts().clear();
    choose("dimRedApplyCombo", 1);
    prompts().answerMessage(QStringLiteral("&Yes"));
    compute();
    // 80 = 40 + 40 events from the other dataset and the active one; the dataset without c is left
    // out.
    EXPECT_TRUE(lastText().startsWith(QStringLiteral("Fitted on 80 events from 2 dataset(s).")));
    EXPECT_TRUE(other.reader->hasFeature("dim_1"));
    EXPECT_FALSE(without.reader->hasFeature("dim_1"));

    // A filter passing 2 events: the warning, nothing starts.
    prompts().clear();
    choose("dimRedFitCombo", 0);
    choose("dimRedApplyCombo", 0);
    std::vector<double> sorted = active.reader->getFeature("a");
    std::sort(sorted.begin(), sorted.end());
    // Sorted values: this range passes only the two smallest a values.
    active.filter.addRule(rangeRule("a", sorted[0], sorted[1]));
    w.onComputeDimReduction();
    EXPECT_EQ(lastText(), QStringLiteral("Not enough events pass the filter with valid values in every selected "
                                         "feature to fit a projection."));
    EXPECT_FALSE(Access::calcBusy(w));
    EXPECT_FALSE(dock()->dimRedIsBusy());

    // The active dataset lost a feature the list still has checked.
    prompts().clear();
    activate(without);
    checkFeatures({"a", "b"});
    // Adds a checked row by hand for a feature the active dataset lacks, as if the list had not
    // been rebuilt.
    find<QListWidget>("dimRedFeatureList")->addItem(QStringLiteral("c"));
    QListWidgetItem* stale = find<QListWidget>("dimRedFeatureList")->item(find<QListWidget>("dimRedFeatureList")->count() - 1);
    stale->setData(Qt::UserRole, QStringLiteral("c"));
    stale->setFlags(stale->flags() | Qt::ItemIsUserCheckable);
    stale->setCheckState(Qt::Checked);
    w.onComputeDimReduction();
    EXPECT_EQ(lastText(), QStringLiteral("The active dataset no longer has all of the selected features."));

    // A request while a calculation runs starts nothing and says why.
    prompts().clear();
    checkFeatures({"a", "b"});
    // Access::calcBusy returns a reference, so setting it fakes a running calculation. It is
    // cleared straight away so later waits on the flag still end.
    Access::calcBusy(w) = true;
    w.onComputeDimReduction();
    Access::calcBusy(w) = false;
    ASSERT_EQ(prompts().calls().size(), 1u);
    EXPECT_EQ(prompts().last()->title, QStringLiteral("Dimension Reduction"));
    EXPECT_TRUE(prompts().last()->text.startsWith(QStringLiteral("A calculation is running.")));
    EXPECT_FALSE(Access::calcBusy(w));
}

TEST_F(MainWindowDimRedTest, UmapOnTooFewEventsFitsNothingAndKeepsTheReference)
{
    DatasetEntry& entry = open(threeFeatures(30, 6));
    checkFeatures({"a", "b", "c"});
    compute();
    const auto pca = Access::dimRedReference(w);
    ASSERT_TRUE(pca);
    // A copy of the column, compared after the failed UMAP run.
    const std::vector<double> dim1 = entry.reader->getFeature("dim_1");

    prompts().clear();
    // Four passing events: enough to try, too few for UMAP.
    std::vector<double> a = entry.reader->getFeature("a");
    std::sort(a.begin(), a.end());
    entry.filter = EventFilter();
    // a is never negative, so this range passes the four smallest values.
    entry.filter.addRule(rangeRule("a", -1.0, a[3]));
    useUmap();
    compute();
    EXPECT_EQ(lastText(), QStringLiteral("Could not fit a projection to the selected features."));
    // Compares pointers: the same reference object remains installed.
    EXPECT_EQ(Access::dimRedReference(w), pca);
    EXPECT_EQ(entry.reader->getFeature("dim_1"), dim1);
}

TEST_F(MainWindowDimRedTest, UmapRefusedWhenItWouldNotFitInMemory)
{
    DatasetEntry& entry = open(threeFeatures(60, 7));
    checkFeatures({"a", "b", "c"});
    useUmap();
    // A limit of 1024 bytes forces the refusal even for 60 events.
    Access::dimRedMemoryLimit(w) = 1024;
    w.onComputeDimReduction();
    EXPECT_TRUE(lastText().startsWith(QStringLiteral("Too many events for a UMAP fit on this computer (60 events need ")));
    EXPECT_TRUE(lastText().endsWith(QStringLiteral("). Filter the events or fit on fewer datasets.")));
    EXPECT_FALSE(Access::calcBusy(w));
    EXPECT_FALSE(entry.reader->hasFeature("dim_1"));
}

TEST_F(MainWindowDimRedTest, TwoBlobsGetTwoClusterIdsAndNaNNone)
{
    // A setting that finds no cluster is a warning of the run.
    const ExpectQtWarnings noClusters;
    // twoBlobs(60) gives 120 events.
    DatasetEntry& entry = open(twoBlobs(60));
    checkFeatures({"a", "b", "c"});
    labelClusters(true, 5);
    compute();
    EXPECT_TRUE(lastText().endsWith(
        QStringLiteral("\n\nLabelled 2 cluster(s) as \"DR cluster ID\"; unclustered events carry no id.")))
       ;
    const std::vector<double>& ids = entry.reader->getFeature("dr_cluster");
    ASSERT_EQ(ids.size(), 120u);
    EXPECT_TRUE(std::isnan(ids[0]));
    // Every event except event 0 has an id, and only the ids 0 and 1 occur.
    std::set<double> seen(ids.begin() + 1, ids.end());
    EXPECT_EQ(seen, (std::set<double>{0.0, 1.0}));
    // Every other event of the first blob must share the id of event 1, and every other event of
    // the second blob must share the id of event 60.
    for (int i = 2; i < 60; ++i)
        EXPECT_EQ(ids[static_cast<size_t>(i)], ids[1]);
    for (int i = 61; i < 120; ++i)
        EXPECT_EQ(ids[static_cast<size_t>(i)], ids[60]);
    EXPECT_NE(ids[1], ids[60]);
    ASSERT_TRUE(Access::dimRedReference(w)->clusters.valid);

    // A radius that forms no cluster: the note, and the older ids stay.
    prompts().clear();
    // A copy, since ids refers to the column that the next run may replace.
    const std::vector<double> older = ids;
    labelClusters(true, 50, 0.001);
    compute();
    EXPECT_TRUE(lastText().endsWith(QStringLiteral("\n\nNo clusters were found with the chosen settings \u2014 try a "
                                                   "larger radius or fewer minimum points.")));
    const std::vector<double>& kept = entry.reader->getFeature("dr_cluster");
    ASSERT_EQ(kept.size(), older.size());
    // Bitwise, because event 0 holds NaN.
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_TRUE(sameBits(kept[i], older[i]));
}

TEST_F(MainWindowDimRedTest, SaveLoadAndApplyAReference)
{
    // Nothing to save yet.
    w.onSaveDimRedReference();
    // No reference exists yet, so the save is refused before any file dialog.
    EXPECT_EQ(lastText(), QStringLiteral("Fit a dimension reduction first \u2014 there is no projection to save."));

    Measurement twoOnly = threeFeatures(50, 10);
    twoOnly.columns.erase("c");
    DatasetEntry& lacking = open(twoOnly);
    DatasetEntry& second = open(threeFeatures(80, 11));
    // Opened last, so first is the active dataset and the only one fitted.
    DatasetEntry& first = open(threeFeatures(100, 12));
    checkFeatures({"a", "b", "c"});
    labelClusters(true, 5, 5.0);
    compute();
    const auto fitted = Access::dimRedReference(w);
    ASSERT_TRUE(fitted);
    const std::vector<double> fittedDim1 = first.reader->getFeature("dim_1");

    // Saved under "ref" with the filter chosen: ref.tn3dr; size in the status line.
    prompts().clear();
    // The answer lacks an extension; together with the chosen filter, the save writes ref.tn3dr,
    // as checked next.
    prompts().answerFiles({QString::fromStdString(path("ref"))}, QStringLiteral("Tervane3 Dimension Reduction (*.tn3dr)"));
    w.onSaveDimRedReference();
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(path("ref.tn3dr"))));
    EXPECT_EQ(prompts().calls().front().title, QStringLiteral("Save Dimension Reduction Reference"));
    EXPECT_EQ(prompts().calls().front().filter, QStringLiteral("Tervane3 Dimension Reduction (*.tn3dr)"));
    // Bytes divided by 1048576, shown with three decimals. For example, 524288 bytes show as
    // 0.500.
    const double mb = static_cast<double>(QFileInfo(QString::fromStdString(path("ref.tn3dr"))).size()) / 1048576.0;
    EXPECT_EQ(Access::statusText(w), QStringLiteral("Saved dimension-reduction reference (%1 MB) to: %2")
                                         .arg(QString::number(mb, 'f', 3), QString::fromStdString(path("ref.tn3dr"))));

    // Loaded: its file name becomes the label.
    prompts().clear();
    prompts().answerFiles({QString::fromStdString(path("ref.tn3dr"))});
    w.onLoadDimRedReference();
    ASSERT_TRUE(prompts().calls().size() == 1u);
    EXPECT_EQ(prompts().calls().front().filter,
              QStringLiteral("Tervane3 Dimension Reduction (*.tn3dr);;All Files (*)"));
    const auto loaded = Access::dimRedReference(w);
    // Loading installs a new object rather than keeping the fitted one.
    ASSERT_NE(loaded, fitted);
    EXPECT_EQ(Access::dimRedReferenceLabel(w), QStringLiteral("ref.tn3dr"));
    EXPECT_EQ(Access::statusText(w),
              QStringLiteral("Loaded dimension-reduction reference \u2014 apply it with Fit on: Use reference."));

    // Applying it to the dataset it was fitted on reproduces the fitted values exactly.
    prompts().clear();
    choose("dimRedFitCombo", DimRedFitUseReference);
    ASSERT_EQ(dock()->dimRedFitMode(), DimRedFitUseReference);
    compute();
    EXPECT_EQ(lastTitle(), QStringLiteral("Apply Reference"));
    EXPECT_TRUE(lastText().startsWith(QStringLiteral("Applied ref.tn3dr to 1 dataset(s) without refitting.\n\nPCA, 3 features")));
    // Vector equality: every value matches the fitted values exactly.
    EXPECT_EQ(first.reader->getFeature("dim_1"), fittedDim1);

    // To all: the dataset without "c" is named in the question, the other gets the same ids.
    prompts().clear();
    choose("dimRedApplyCombo", 1);
    prompts().answerMessage(QStringLiteral("&Yes"));
    compute();
    // Two prompts: the question that names the left-out dataset, then the result.
    ASSERT_EQ(prompts().calls().size(), 2u);
    EXPECT_EQ(prompts().calls().front().text,
              QStringLiteral("These datasets lack one or more of the reference's features (a, b, c) and will be left "
                             "out:\n\n%1\n\nContinue?").arg(lacking.displayName));
    EXPECT_TRUE(lastText().startsWith(QStringLiteral("Applied ref.tn3dr to 2 dataset(s)")));
    EXPECT_TRUE(lastText().contains(QStringLiteral("cluster(s) as \"DR cluster ID\", so the ids match")));
    ASSERT_TRUE(second.reader->hasFeature("dr_cluster"));
    std::vector<double> expected;
    // The expected ids come from the loaded reference's own cluster assignment on the second
    // dataset's coordinates.
    loaded->clusters.assign(second.reader->getFeature("dim_1"), second.reader->getFeature("dim_2"), expected);
    const std::vector<double>& ids = second.reader->getFeature("dr_cluster");
    ASSERT_EQ(ids.size(), expected.size());
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_TRUE(sameBits(ids[i], expected[i]));
    EXPECT_FALSE(lacking.reader->hasFeature("dim_1"));

    // This dataset alone when it lacks a feature: the warning lists the reference's features.
    prompts().clear();
    choose("dimRedApplyCombo", 0);
    activate(lacking);
    choose("dimRedFitCombo", DimRedFitUseReference);
    w.onComputeDimReduction();
    EXPECT_EQ(lastText(), QStringLiteral("No loaded dataset has all of the reference's features:\n\na, b, c"));
    EXPECT_FALSE(lacking.reader->hasFeature("dim_1"));

    // A file of a newer format: the message, and the current reference stays.
    {
        // Rewrites the saved file's format version to 2. The old attribute is removed first
        // because HDF5 refuses to create an attribute whose name already exists. The block closes
        // the file before it is loaded.
        H5::H5File file(path("ref.tn3dr"), H5F_ACC_RDWR);
        file.removeAttr("format_version");
        const int64_t two = 2;
        file.createAttribute("format_version", H5::PredType::STD_I64LE, H5::DataSpace(H5S_SCALAR))
            .write(H5::PredType::NATIVE_INT64, &two);
    }
    prompts().clear();
    prompts().answerFiles({QString::fromStdString(path("ref.tn3dr"))});
    w.onLoadDimRedReference();
    EXPECT_EQ(lastTitle(), QStringLiteral("Load Reference"));
    EXPECT_EQ(lastText(), QStringLiteral("Could not read this reference:\nthe file was written by a newer version of "
                                         "Tervane3 (format 2)"));
    // The failed load keeps the reference and label from the previous load.
    EXPECT_EQ(Access::dimRedReference(w), loaded);
    EXPECT_EQ(Access::dimRedReferenceLabel(w), QStringLiteral("ref.tn3dr"));

    // A save that cannot be written: the writer's reason after the first line.
    std::ofstream(path("plain")) << "x";
    prompts().clear();
    prompts().answerFiles({QString::fromStdString(path("plain") + "/x.tn3dr")});
    {
        // The logged message is read inside this scope, while the warnings are still being
        // collected.
        const ExpectQtWarnings logged; // with its reason
        w.onSaveDimRedReference();
        EXPECT_EQ(logged.lastMessage(), "Save failed: Failed to save the reference to: " + path("plain")
                                            + "/x.tn3dr; Reason: Not a directory");
    }
    EXPECT_EQ(lastTitle(), QStringLiteral("Save Reference"));
    EXPECT_EQ(lastText(), QStringLiteral("Failed to save the reference to:\n%1/x.tn3dr\nReason: Not a directory")
                              .arg(QString::fromStdString(path("plain"))));
}

// A failure among the targets once ended in "Fitted on ..." with a new reference and stale
// columns in the later datasets, followed by a second box.
void MainWindowDimRedTest::failMidway(int method)
{
    // The failure is logged.
    const ExpectQtWarnings failure;
    // The first two datasets are opened before one is made active, so the run starts from one.
    DatasetEntry& one = open(threeFeatures(60, 20));
    DatasetEntry& two = open(threeFeatures(60, 21));
    DatasetEntry& three = open(threeFeatures(60, 22));
    activate(one);
    checkFeatures({"a", "b", "c"});
    if (method == DimRedMethodUmap)
        useUmap();
    choose("dimRedApplyCombo", 1);
    // The first target is written, then the worker throws before writing the second.
    HeldRun run(1, true);
    compute();
    ASSERT_EQ(prompts().calls().size(), 1u);
    EXPECT_EQ(prompts().last()->icon, Prompts::Icon::Warning);
    // The warning names each dataset that already holds new values.
    EXPECT_EQ(lastText(), QStringLiteral("Dimension reduction failed: not enough memory\n\nNew values were already "
                                         "written to: %1").arg(one.displayName));
    // No reference is installed after a failed run.
    EXPECT_FALSE(Access::dimRedReference(w));
    EXPECT_TRUE(one.reader->hasFeature("dim_1"));
    EXPECT_FALSE(two.reader->hasFeature("dim_1"));
    EXPECT_FALSE(three.reader->hasFeature("dim_1"));
    EXPECT_FALSE(dock()->dimRedIsBusy());
    // Only one box is shown, and it is closed.
    EXPECT_FALSE(Access::errorBoxOpen(w));
}

TEST_F(MainWindowDimRedTest, APcaFailureMidwaySaysSoAndInstallsNoReference)
{
    failMidway(DimRedMethodPca);
}

TEST_F(MainWindowDimRedTest, AUmapFailureMidwaySaysSoAndInstallsNoReference)
{
    failMidway(DimRedMethodUmap);
}

TEST_F(MainWindowDimRedTest, CancelStopsTheRunAndInstallsNoReference)
{
    DatasetEntry& one = open(threeFeatures(60, 30));
    DatasetEntry& two = open(threeFeatures(60, 31));
    activate(one);
    checkFeatures({"a", "b", "c"});
    choose("dimRedApplyCombo", 1);
    // Parks the worker before the second target, without failing, so the cancel arrives mid-run.
    HeldRun run(1, false);
    w.onComputeDimReduction();
    // The run is now parked, so the dock must still report it as busy.
    ASSERT_TRUE(waitUntil([&] { return run.holding.load(); }));
    EXPECT_TRUE(dock()->dimRedIsBusy());
    // Cancels while the worker is parked, then releases it so the cancel takes effect before the
    // second target.
    w.onCancelCalculation();
    run.release();
    ASSERT_TRUE(waitUntil([this] { return !Access::calcBusy(w); }));
    EXPECT_EQ(lastText(), QStringLiteral("Dimension reduction was cancelled.\n\nNew values were already written to: %1")
                              .arg(one.displayName));
    // A cancelled run installs no reference either, and the second dataset keeps no dim_1 column.
    EXPECT_FALSE(Access::dimRedReference(w));
    EXPECT_FALSE(two.reader->hasFeature("dim_1"));
    EXPECT_FALSE(dock()->dimRedIsBusy());
}

} // namespace
