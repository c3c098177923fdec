// The statistical summary export: the exact table (header, cells in %g, N as an integer,
// empty cells where a dataset lacks a feature or has no values), the events of each
// dataset's effective filter, the flow's messages and the overwrite question, and the
// dialog's states.
#include "io/StatSummaryExport.h"

#include "ExportTestSupport.h"
#include "app/ScriptedPrompts.h"
#include "io/StatSummaryExportDialog.h"
#include "support/RtdcFixture.h"
#include "support/RuleBuilders.h"
#include "support/StandInHost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <limits>
#include <numeric>

namespace Tervane3 {
namespace fx = ::Tervane3::Test;
namespace {

using Kind = ScriptedPrompts::Kind;
// NaN and both infinities stand for missing values: the table counts none of them in N and takes
// no statistic from them.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Clears mean and sd by hand because a default record has them on, as PreviousOptionsComeBack
// checks; every other flag keeps its default, so only N and, if asked, Median remain.
StatSummaryOptions onlyStatistics(std::vector<std::string> features, bool n, bool median)
{
    StatSummaryOptions o;
    o.features = std::move(features);
    o.n = n;
    o.median = median;
    o.mean = o.sd = false;
    return o;
}

// Turns on every statistic, including the percentile at its default value, which the header shows
// as "P95.0".
StatSummaryOptions allStatistics(std::vector<std::string> features)
{
    StatSummaryOptions o;
    o.features = std::move(features);
    o.n = o.median = o.iqr = o.mean = o.sd = o.sem = o.q1 = o.q3 = o.min = o.max = o.cv = o.skewness = true;
    o.percentile = true;
    return o;
}

// Gives "<missing>" when the file cannot be opened, so a file that was never written fails any
// comparison instead of matching an empty table.
std::string readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

class StatSummaryExportTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Writes the columns into "<name>.rtdc" in the temporary folder, opens that file as a new
    // entry and returns it. The entry's id is its index in the list, and the first dataset added
    // becomes the active one. The returned reference stays valid while more datasets are added,
    // because the list holds pointers.
    DatasetEntry& addDataset(const char* name, const std::map<std::string, std::vector<double>>& columns)
    {
        const std::string path = dir.filePath(QString::fromLatin1(name) + QStringLiteral(".rtdc")).toStdString();
        {
            // The fixture lives only inside this block, so it is gone before openEntry reads the
            // file.
            fx::RtdcFixture f(path);
            for (const auto& [key, values] : columns)
                f.addColumn<double>(key, values);
        }
        host.entries.push_back(fx::openEntry(path, static_cast<int>(host.entries.size()), QString::fromLatin1(name)));
        if (host.activeId < 0)
            host.activeId = 0;
        return *host.entries.back();
    }
    SummaryRowInput row(const DatasetEntry& entry) const
    {
        // The event list comes from the host's passingEvents, so each row holds the events of the
        // dataset's effective filter: its own rules plus any group rules.
        return {entry.displayName, entry.reader.get(), host.passingEvents(&entry)};
    }
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    fx::StandInHost host;
};

TEST_F(StatSummaryExportTest, EveryStatisticOfOneToFour)
{
    DatasetEntry& a = addDataset("A", {{"area_um", {1, 2, 3, 4}}});
    // For 1, 2, 3, 4: Q1 = 1 + 0.75 = 1.75 and Q3 = 3.25, so IQR = 1.5. P95 sits at 0.95 · 3 =
    // 2.85 between 3 and 4, giving 3.85. The sample SD is √(5/3) ≈ 1.29099, SEM = SD/√4, and CV =
    // SD/2.5 · 100. Skewness is 0 because the values are symmetric.
    const std::string table = statSummaryTable({row(a)}, allStatistics({"area_um"}));
    EXPECT_EQ(table,
              "Dataset\tArea [µm²] N\tArea [µm²] Median\tArea [µm²] IQR\tArea [µm²] Q1\tArea [µm²] Q3\t"
              "Area [µm²] P95.0\tArea [µm²] Mean\tArea [µm²] SD\tArea [µm²] SEM\tArea [µm²] CV (%)\t"
              "Area [µm²] Min\tArea [µm²] Max\tArea [µm²] Skewness\n"
              "A\t4\t2.5\t1.5\t1.75\t3.25\t3.85\t2.5\t1.29099\t0.645497\t51.6398\t1\t4\t0\n");
}

TEST_F(StatSummaryExportTest, CellsOfMissingFeaturesAndMissingValues)
{
    // B comes first but lacks bright_avg: its label comes from A.
    DatasetEntry& b = addDataset("B", {{"area_um", {nan, inf, -inf}}});
    DatasetEntry& a = addDataset("A", {{"area_um", {5, 6, 7}}, {"bright_avg", {1, 2, 3}}});
    DatasetEntry& c = addDataset("C", {{"area_um", {1, 2, 3}}, {"bright_avg", {10, 20, 30}}});
    c.filter.addRule(fx::rangeRule("area_um", 100, 200)); // nothing passes
    // B has only non-finite areas, so its area N is 0 with an empty median, and both bright_avg
    // cells are empty. C has bright_avg but no passing events, so it gets N 0 and an empty median.
    // A gives medians 6 and 2.
    const std::string table =
        statSummaryTable({row(b), row(a), row(c)}, onlyStatistics({"area_um", "bright_avg"}, true, true));
    EXPECT_EQ(table,
              "Dataset\tArea [µm²] N\tArea [µm²] Median\tBrightness average [a.u.] N\tBrightness average [a.u.] Median\n"
              "B\t0\t\t\t\n"
              "A\t3\t6\t3\t2\n"
              "C\t0\t\t0\t\n");
}

TEST_F(StatSummaryExportTest, EventsOfTheEffectiveFilter)
{
    DatasetEntry& a = addDataset("A", {{"area_um", {1, 2, 3, 4, 5}}});
    // Keeps 2, 3 and 4 of 1 to 5: N 3, median 3.
    a.filter.addRule(fx::rangeRule("area_um", 2, 4));
    const StatSummaryOptions options = onlyStatistics({"area_um"}, true, true);
    EXPECT_EQ(statSummaryTable({row(a)}, options), "Dataset\tArea [µm²] N\tArea [µm²] Median\nA\t3\t3\n");
    // A group rule adds to it; filtering switched off counts every event, rules or not.
    host.groupRules[a.id] = {fx::rangeRule("area_um", 3, 10)};
    EXPECT_EQ(statSummaryTable({row(a)}, options), "Dataset\tArea [µm²] N\tArea [µm²] Median\nA\t2\t3.5\n");
    a.filter.setEnabled(false);
    EXPECT_EQ(statSummaryTable({row(a)}, options), "Dataset\tArea [µm²] N\tArea [µm²] Median\nA\t5\t3\n");
}

// Regression: N was written with %g, so 1,234,567 events read "1.23457e+06".
TEST_F(StatSummaryExportTest, CountsAreWholeNumbers)
{
    // The reader gets its column in memory through setFeature, so no file is written.
    RTDCReader reader; // a computed column needs no file
    std::vector<double> values(1234567);
    std::iota(values.begin(), values.end(), 0.0);
    reader.setFeature("area_um", std::move(values));
    // The event list is every index from 0 to 1234566, so all values pass. The largest value,
    // 1234566, keeps the %g form in the Max cell, while N is written as a whole number.
    SummaryRowInput input{QStringLiteral("big"), &reader, std::vector<int>(1234567)};
    std::iota(input.events.begin(), input.events.end(), 0);
    StatSummaryOptions options = onlyStatistics({"area_um"}, true, false);
    options.max = true;
    EXPECT_EQ(statSummaryTable({input}, options), "Dataset\tArea [µm²] N\tArea [µm²] Max\nbig\t1234567\t1.23457e+06\n");
}

TEST_F(StatSummaryExportTest, ShortColumnsAndOddNames)
{
    // Events beyond the end of a short column count as missing; a tab in a name is escaped.
    DatasetEntry& a = addDataset("A", {{"area_um", {1, 2, 3, 4}}, {"short", {10, 20}}});
    // The events are 0 to 3, but "short" has only two values. Events 2 and 3 count as missing,
    // giving N 2 and a median of 15.
    a.displayName = QStringLiteral("tab\there");
    EXPECT_EQ(statSummaryTable({row(a)}, onlyStatistics({"short"}, true, true)),
              "Dataset\tshort N\tshort Median\ntab\\there\t2\t15\n");
}

class StatSummaryFlowTest : public StatSummaryExportTest
{
protected:
    void SetUp() override
    {
        StatSummaryExportTest::SetUp();
        addDataset("A", {{"area_um", {1, 2, 3, 4}}, {"deform", {0.1, 0.2, 0.3, 0.4}}});
    }
    StatSummaryExportDialog* dialog() const
    {
        // Looks up the dialog among the top-level widgets; it exists only while a scripted prompt
        // holds it open.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<StatSummaryExportDialog*>(w))
                return d;
        return nullptr;
    }
    template <typename W>
    W* child(const char* name) const
    {
        // Dereferences dialog() without a check, so call it only from inside whileOpen callbacks.
        return dialog()->findChild<W*>(QLatin1String(name));
    }
    void acceptWith(const std::function<void()>& setUp)
    {
        // Queues one acceptance for the next dialog. The callback runs setUp each time a Dialog
        // prompt opens, before the answer is applied, so the controls set there become the
        // dialog's options.
        prompts->answerDialog(QDialog::Accepted);
        prompts->whileOpen = [setUp](const ScriptedPrompts::Call& call) {
            if (call.kind == Kind::Dialog && setUp)
                setUp();
        };
    }
    // Runs one whole export against the host with no parent widget. The exporter reads the
    // remembered options from last and hasLast and updates them, so consecutive runs inside one
    // test start from each other's choices.
    void run() { StatSummaryExporter(host, nullptr).exportStatSummary(last, hasLast); }

    ScriptedPromptsGuard prompts;
    StatSummaryOptions last;
    bool hasLast = false;
};

TEST_F(StatSummaryFlowTest, WritesThePrefilledFile)
{
    acceptWith(nullptr); // the first defaults: N, Median, IQR of every feature
    run();
    // The dialog's first default path, the one FirstDefaults checks.
    const QString path = file("statistical_summary.tsv");
    EXPECT_EQ(prompts->last()->title.toStdString(), "Export");
    EXPECT_EQ(prompts->last()->text, QStringLiteral("Statistical summary exported to:\n%1").arg(path));
    EXPECT_EQ(readText(path),
              "Dataset\tArea [µm²] N\tArea [µm²] Median\tArea [µm²] IQR\tDeformation N\tDeformation Median\t"
              "Deformation IQR\nA\t4\t2.5\t1.5\t4\t0.25\t0.15\n");
    EXPECT_TRUE(hasLast);
}

TEST_F(StatSummaryFlowTest, RefusalsAndWhatIsRemembered)
{
    // With no feature checked, the export stops before remembering anything, so hasLast stays
    // false.
    acceptWith([this] { child<QPushButton>("deselectAllButton")->click(); });
    run();
    EXPECT_EQ(prompts->last()->text.toStdString(), "No features selected.");
    EXPECT_FALSE(hasLast);

    acceptWith([this] {
        for (const char* name : {"nCheck", "medianCheck", "iqrCheck"})
            child<QCheckBox>(name)->setChecked(false);
    });
    // Now the features are kept but N, Median and IQR are all off. The options are remembered, yet
    // no file is written.
    run();
    EXPECT_EQ(prompts->last()->text.toStdString(), "No statistics selected.");
    EXPECT_TRUE(hasLast); // remembered although nothing was written
    EXPECT_FALSE(last.n);
    EXPECT_FALSE(QFile::exists(file("statistical_summary.tsv")));

    // A folder that cannot exist: a regular file in its place (tests run as root).
    const QString below = file("A.rtdc") + QStringLiteral("/s.tsv");
    acceptWith([this, below] {
        child<QCheckBox>("nCheck")->setChecked(true);
        child<QLineEdit>("outputEdit")->setText(below);
    });
    {
        // Captures the Qt warnings logged during this run, so the last message can be read back.
        Tervane3::Test::ExpectQtWarnings log;
        run();
        // The system's reason, in the box and in the log.
        const QString text = QStringLiteral("Could not open file for writing:\n%1\nReason: %2")
                                 .arg(below, QString::fromLocal8Bit(std::strerror(ENOTDIR)));
        EXPECT_EQ(prompts->last()->text, text);
        // One line, its parts joined as sentences and lists read ("writing: <path>", not "writing:;").
        EXPECT_EQ(QString::fromStdString(log.lastMessage()),
                  QStringLiteral("Export failed: Could not open file for writing: %1; Reason: %2")
                      .arg(below, QString::fromLocal8Bit(std::strerror(ENOTDIR))));
    }
    // A failed write still remembers the path that was tried.
    EXPECT_EQ(last.outputPath, below.toStdString());
}

TEST_F(StatSummaryFlowTest, ExistingFileIsReplacedOnlyWhenConfirmed)
{
    const QString path = file("statistical_summary.tsv");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older results\n");
    }
    // Regression: "No" ended the whole export; it goes back to the dialog, with the choices
    // just made, where another name can be given.
    const QString other = file("other.tsv");
    // Answers queued for this run: "No" to the question about replacing the file, then acceptance
    // for both dialogs.
    prompts->answerMessage(QStringLiteral("&No"));
    prompts->answerDialog(QDialog::Accepted);
    prompts->answerDialog(QDialog::Accepted);
    int dialogs = 0;
    bool meanKept = false;
    // The first dialog turns Mean on. The second one, shown after "No", reports whether Mean
    // survived and switches the output to other.tsv, which does not exist yet, so no second
    // question is asked.
    prompts->whileOpen = [&](const ScriptedPrompts::Call& call) {
        if (call.kind != Kind::Dialog)
            return;
        if (++dialogs == 1) {
            child<QCheckBox>("meanCheck")->setChecked(true);
            return;
        }
        meanKept = child<QCheckBox>("meanCheck")->isChecked();
        child<QLineEdit>("outputEdit")->setText(other);
    };
    run();
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(meanKept);
    EXPECT_EQ(prompts->count(Kind::Message), 2); // the question, then the success
    EXPECT_EQ(readText(path), "older results\n");
    EXPECT_EQ(prompts->last()->text, QStringLiteral("Statistical summary exported to:\n%1").arg(other));
    EXPECT_TRUE(readText(other).find("Area [µm²] Mean") != std::string::npos);

    // Cancelled when it comes back: nothing is written.
    prompts->clear();
    // Only one acceptance is queued, and the dialog is shown twice.
    acceptWith(nullptr);
    prompts->answerMessage(QStringLiteral("&No"));
    run();
    EXPECT_EQ(prompts->count(Kind::Dialog), 2);
    EXPECT_EQ(readText(path), "older results\n");
    // Resets the path remembered by the earlier runs, so this run asks about
    // statistical_summary.tsv itself.
    last.outputPath = path.toStdString(); // the dialogs below start from the first name again

    // "Yes" lets the existing file be replaced.
    prompts->answerMessage(QStringLiteral("&Yes"));
    acceptWith(nullptr);
    run();
    EXPECT_EQ(prompts->last()->text, QStringLiteral("Statistical summary exported to:\n%1").arg(path));
    EXPECT_NE(readText(path), "older results\n");

    // Chosen through "Browse...", which has asked already: no second question.
    prompts->clear();
    // The save dialog returns the existing file, and Browse asks about replacing it, answered
    // "Yes". The calls are then: the dialog (0), the save-file prompt (1), Browse's question (2),
    // and lastly the success message.
    prompts->answerFiles({path});
    prompts->answerMessage(QStringLiteral("&Yes"));
    acceptWith([this] { child<QPushButton>("browseButton")->click(); });
    run();
    EXPECT_EQ(prompts->count(Kind::SaveFileName), 1);
    EXPECT_EQ(prompts->calls()[1].title.toStdString(), "Save Statistical Summary");
    EXPECT_EQ(prompts->calls()[1].filter.toStdString(), "TSV files (*.tsv);;All files (*)");
    ASSERT_EQ(prompts->count(Kind::Message), 2);
    EXPECT_EQ(prompts->calls()[2].title.toStdString(), "Save Statistical Summary");
    EXPECT_EQ(prompts->calls()[2].text, QStringLiteral("The file already exists:\n%1\n\nReplace it?").arg(path));
    EXPECT_EQ(prompts->last()->icon, Prompts::Icon::Information);
}

// Regression: a name typed without ".tsv" in Browse's dialog was written without it (and the
// question about replacing was about that name, not the table's).
TEST_F(StatSummaryFlowTest, BrowseCompletesTheNameWithTheChosenFilter)
{
    struct Case
    {
        const char* typed;
        const char* filter;
        const char* written;
    };
    // A suffix that matches the chosen filter without regard to case is kept, as in ".TSV". Any
    // other name gets ".tsv" appended, even "results.txt". The "All files" filter leaves the name
    // as typed.
    const Case cases[] = {
        {"results", "TSV files (*.tsv)", "results.tsv"},
        {"results.TSV", "TSV files (*.tsv)", "results.TSV"},
        {"results.txt", "TSV files (*.tsv)", "results.txt.tsv"},
        {"results", "All files (*)", "results"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + std::string(" under ") + c.filter);
        prompts->clear();
        // Supplies the typed name together with the filter chosen alongside it, as the save dialog
        // would report them.
        prompts->answerFiles({file(c.typed)}, QLatin1String(c.filter));
        acceptWith([this] { child<QPushButton>("browseButton")->click(); });
        run();
        EXPECT_EQ(last.outputPath, file(c.written).toStdString());
        EXPECT_TRUE(QFile::exists(file(c.written)));
        EXPECT_EQ(prompts->last()->text, QStringLiteral("Statistical summary exported to:\n%1").arg(file(c.written)));
        // Removes each written file, so the next case does not meet an existing file and ask a
        // question that has no queued answer.
        QFile::remove(file(c.written));
    }
}

TEST_F(StatSummaryFlowTest, AllLoadedDatasetsInListOrder)
{
    addDataset("B", {{"area_um", {5, 6}}});
    // C is marked as not yet loaded and is left out of the table. B gives 5 and 6: median 5.5, Q1
    // 5.25, Q3 5.75, IQR 0.5.
    DatasetEntry& loading = addDataset("C", {{"area_um", {7}}});
    loading.featuresLoaded = false;
    acceptWith([this] {
        child<QRadioButton>("scopeAllRadio")->setChecked(true);
        child<QCheckBox>("feature_deform")->setChecked(false);
    });
    run();
    EXPECT_EQ(readText(file("statistical_summary.tsv")),
              "Dataset\tArea [µm²] N\tArea [µm²] Median\tArea [µm²] IQR\nA\t4\t2.5\t1.5\nB\t2\t5.5\t0.5\n");
}

class StatSummaryDialogTest : public StatSummaryExportTest
{
protected:
    void SetUp() override
    {
        StatSummaryExportTest::SetUp();
        addDataset("A", {{"area_um", {1, 2}}, {"deform", {0.1, 0.2}}});
        // A, the current dataset, has deform; only B has bright_avg.
        addDataset("B", {{"area_um", {1, 2}}, {"bright_avg", {3, 4}}});
    }
    std::unique_ptr<StatSummaryExportDialog> make(const StatSummaryOptions* previous = nullptr)
    {
        // Opens the dialog with the first entry as the current dataset, the whole list as the
        // scope, no parent, and optional previous options.
        return std::make_unique<StatSummaryExportDialog>(host.entries[0].get(), &host.entries, nullptr, previous);
    }
    template <typename W>
    static W* get(StatSummaryExportDialog& d, const char* name)
    {
        W* w = d.findChild<W*>(QLatin1String(name));
        // Records a failure naming the missing widget, but still returns the null pointer.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

TEST_F(StatSummaryDialogTest, FirstDefaults)
{
    auto d = make();
    EXPECT_EQ(d->windowTitle().toStdString(), "Export Statistical Summary");
    const StatSummaryOptions o = d->options();
    EXPECT_TRUE(o.n && o.median && o.iqr);
    EXPECT_FALSE(o.mean || o.sd || o.sem || o.q1 || o.q3 || o.min || o.max || o.cv || o.skewness || o.percentile);
    EXPECT_FALSE(o.allDatasets);
    EXPECT_EQ(o.features, (std::vector<std::string>{"area_um", "deform"}));
    EXPECT_EQ(o.outputPath, file("statistical_summary.tsv").toStdString());
    QDoubleSpinBox* spin = get<QDoubleSpinBox>(*d, "percentileSpin");
    EXPECT_FALSE(spin->isEnabled());
    EXPECT_EQ(spin->value(), 95.0);
    EXPECT_EQ(spin->maximum(), 100.0);
    get<QCheckBox>(*d, "percentileCheck")->setChecked(true);
    EXPECT_TRUE(spin->isEnabled());
    // The label counts the loaded entries, two here.
    EXPECT_EQ(get<QRadioButton>(*d, "scopeAllRadio")->text().toStdString(), "All datasets (2)");
}

TEST_F(StatSummaryDialogTest, FeaturesOfOtherDatasets)
{
    auto d = make();
    QCheckBox* other = get<QCheckBox>(*d, "feature_bright_avg");
    // A feature that only another dataset has is hidden while the scope is the current dataset,
    // and Select All skips it while it is hidden.
    EXPECT_TRUE(other->isHidden());
    EXPECT_FALSE(other->isChecked());
    EXPECT_EQ(other->toolTip().toStdString(), "Not available in current dataset (available in other datasets)");
    get<QPushButton>(*d, "selectAllButton")->click();
    EXPECT_FALSE(other->isChecked());
    get<QRadioButton>(*d, "scopeAllRadio")->setChecked(true);
    EXPECT_FALSE(other->isHidden());
    get<QPushButton>(*d, "selectAllButton")->click();
    // Selecting in all-datasets scope appends bright_avg after the current dataset's own features.
    EXPECT_EQ(d->options().features, (std::vector<std::string>{"area_um", "deform", "bright_avg"}));
    // Hidden again but still chosen: it gives empty cells; "Deselect All" clears it.
    get<QRadioButton>(*d, "scopeCurrentRadio")->setChecked(true);
    EXPECT_TRUE(other->isHidden());
    EXPECT_TRUE(other->isChecked());
    get<QPushButton>(*d, "deselectAllButton")->click();
    EXPECT_TRUE(d->options().features.empty());
}

TEST_F(StatSummaryDialogTest, PreviousOptionsComeBack)
{
    StatSummaryOptions previous;
    // No dataset has "gone", so it is dropped. bright_avg shows because the remembered scope is
    // all datasets.
    previous.features = {"deform", "bright_avg", "gone"};
    previous.allDatasets = true;
    previous.outputPath = "/elsewhere/summary.tsv";
    previous.n = false;
    previous.skewness = true;
    previous.percentile = true;
    previous.percentileValue = 12.5;
    auto d = make(&previous);
    const StatSummaryOptions o = d->options();
    EXPECT_TRUE(o.allDatasets);
    EXPECT_EQ(o.features, (std::vector<std::string>{"deform", "bright_avg"}));
    EXPECT_FALSE(get<QCheckBox>(*d, "feature_bright_avg")->isHidden());
    EXPECT_EQ(o.outputPath, "/elsewhere/summary.tsv");
    EXPECT_FALSE(o.n);
    EXPECT_TRUE(o.mean); // the record's own default
    EXPECT_TRUE(o.skewness);
    EXPECT_EQ(o.percentileValue, 12.5);
    EXPECT_TRUE(get<QDoubleSpinBox>(*d, "percentileSpin")->isEnabled());

    // With one dataset "All datasets (1)" cannot be chosen, whatever was chosen before.
    host.entries.pop_back();
    auto single = make(&previous);
    EXPECT_FALSE(get<QRadioButton>(*single, "scopeAllRadio")->isEnabled());
    EXPECT_FALSE(single->options().allDatasets);
}

} // namespace
} // namespace Tervane3
