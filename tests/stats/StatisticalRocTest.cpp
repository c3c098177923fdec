// The ROC analysis of the statistical evaluation window on one-value datasets: the table
// and plots, the combination of several features, the choice of classes by position, the
// checks that refuse a run, replicate merging, missing values, and the printed rule that
// gives the printed rates.
#include "StatEvalWindowFixture.h"

#include "app/DatasetEntry.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <qwt_plot.h>
#include <qwt_plot_marker.h>
#include <qwt_text.h>

#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <limits>
#include <ostream>

using namespace Tervane3;
using Tervane3::Test::StatEvalWindowTest;

namespace {

class StatisticalRocTest : public StatEvalWindowTest
{
protected:
    void run() { widget<QPushButton>("runRocButton")->click(); }
    QString rocRow(int r) const
    {
        QStringList cells;
        for (int c = 0; c < table("rocTable")->columnCount(); ++c)
            cells << cell(r, c, "rocTable");
        return cells.join(QLatin1Char('|'));
    }
};

TEST_F(StatisticalRocTest, OneFeatureSeparatesTheClasses)
{
    fill(0, {1, 2, 3});
    fill(1, {4, 5, 6});
    select({"area_um"});
    run();
    EXPECT_TRUE(prompts->calls().empty());
    ASSERT_EQ(table("rocTable")->rowCount(), 1) << "no combination for one feature";
    EXPECT_EQ(header(6, "rocTable"), QStringLiteral("N Baseline"));
    EXPECT_EQ(header(7, "rocTable"), QStringLiteral("N Condition 1"));
    EXPECT_EQ(rocRow(0), label("area_um") + QStringLiteral("|1.000|≥ (higher = Condition 1)|4|1.000|1.000|3|3"));
    ASSERT_EQ(window.rocPlotList().size(), 1u);
    EXPECT_EQ(window.rocPlotList()[0]->title().text(), label("area_um"));
    EXPECT_EQ(widget<QTabWidget>("tabs")->currentIndex(), 1);
}

TEST_F(StatisticalRocTest, SeveralFeaturesAddTheCombination)
{
    // Every feature of a dataset has its value, so the two features are identical: the
    // scatter is singular, the minimum-norm weights share the weight equally, and the curve
    // is the feature's.
    fill(0, {4, 5, 6});
    fill(1, {1, 2, 3});
    select({"area_um", "deform"});
    run();
    ASSERT_EQ(table("rocTable")->rowCount(), 3);
    EXPECT_EQ(cell(0, 2, "rocTable"), QStringLiteral("≤ (lower = Condition 1)"));
    EXPECT_EQ(cell(0, 3, "rocTable"), QStringLiteral("3"));
    EXPECT_EQ(cell(2, 0, "rocTable"), QStringLiteral("Combined (LDA)"));
    EXPECT_EQ(cell(2, 1, "rocTable"), QStringLiteral("1.000"));
    // S = [[4, 4], [4, 4]], muP - muN = (-3, -3): the minimum-norm solution is (-3/8, -3/8).
    EXPECT_EQ(cell(0, 8, "rocTable"), QStringLiteral("-0.375"));
    EXPECT_EQ(cell(1, 8, "rocTable"), QStringLiteral("-0.375"));
    EXPECT_EQ(cell(1, 9, "rocTable"), QString());
    EXPECT_EQ(cell(2, 9, "rocTable"),
              QStringLiteral("%1, %2 vary together within the categories (singular scatter): minimum-norm weights")
                  .arg(label("area_um"), label("deform")));
    ASSERT_EQ(window.rocPlotList().size(), 3u);
    EXPECT_EQ(window.rocPlotList()[2]->title().text(),
              QStringLiteral("Combined (LDA)\nWeights: %1: -0.375, %2: -0.375").arg(label("area_um"), label("deform")));
}

// Regression: a feature that equals another among the negatives and is shifted by 0.5 among
// the positives was left out or kept by the order listed (combined AUC 0.76 or 0.88), and
// that their difference separates the categories completely no row said.
TEST_F(StatisticalRocTest, ACombinationConstantWithinTheCategoriesIsNamed)
{
    const std::vector<double> negatives = {1.0, 2.0, 2.5, 4.0, 3.1};
    const std::vector<double> positives = {2.2, 3.9, 4.4, 3.0, 5.1};
    for (size_t d = 0; d < 5; ++d) {
        ASSERT_TRUE(panel(0)->addDataset(data.add(QStringLiteral("n%1").arg(d),
                                                  {{"area_um", {negatives[d]}}, {"deform", {negatives[d]}}})));
        ASSERT_TRUE(panel(1)->addDataset(data.add(QStringLiteral("p%1").arg(d),
                                                  {{"area_um", {positives[d]}}, {"deform", {positives[d] + 0.5}}})));
    }
    select({"area_um", "deform"});
    run();
    ASSERT_EQ(table("rocTable")->rowCount(), 3);
    // scikit-learn's discriminant (RocAnalysisTest's reference) has the AUC 0.84.
    EXPECT_EQ(cell(2, 1, "rocTable"), QStringLiteral("0.840"));
    EXPECT_EQ(cell(2, 9, "rocTable"),
              QStringLiteral("%1, %2 vary together within the categories (singular scatter): minimum-norm weights; "
                             "%2 \u2212 %1 separates the categories completely (constant within each)")
                  .arg(label("area_um"), label("deform")));
}

// Regression: with a feature equal in every dataset the pooled scatter is singular, and the
// row "Combined (LDA)" showed the curve of equal weights (AUC 0.560 instead of the
// discriminant's) as the discriminant, with nothing said; no exported file held the weights.
TEST_F(StatisticalRocTest, TheCombinationLeavesOutWhatHasNoSpreadAndTheTableExportHoldsTheWeights)
{
    // The first case of RocAnalysisTest's reference table: scikit-learn's discriminant of
    // these values has the AUC 0.8333 with sensitivity 1 and specificity 0.6667, and the
    // weight 0 for the flow rate ("aspect" here).
    const std::vector<std::vector<double>> values[2] = {
        {{0.021, 0.025, 0.019, 0.030, 0.024, 0.027}, {41.0, 38.5, 44.2, 39.9, 42.7, 40.1},
         {101.0, 97.5, 99.2, 103.1, 98.8, 100.4}},
        {{0.026, 0.031, 0.024, 0.029, 0.035, 0.028}, {39.8, 43.9, 37.2, 41.5, 40.6, 45.3},
         {99.5, 102.2, 104.0, 98.1, 101.7, 103.3}}};
    for (size_t cls = 0; cls < 2; ++cls) {
        while (window.categories().size() <= cls)
            window.onAddCategory();
        for (size_t d = 0; d < 6; ++d)
            ASSERT_TRUE(panel(cls)->addDataset(data.add(QStringLiteral("c%1 %2").arg(cls).arg(d),
                                                        {{"deform", {values[cls][0][d]}},
                                                         {"area_um", {values[cls][1][d]}},
                                                         {"bright_avg", {values[cls][2][d]}},
                                                         {"aspect", {0.16}}})));
    }
    select({"deform", "area_um", "bright_avg", "aspect"});
    run();
    ASSERT_EQ(table("rocTable")->rowCount(), 5);
    ASSERT_EQ(table("rocTable")->columnCount(), 10);
    EXPECT_EQ(header(8, "rocTable"), QStringLiteral("LDA Weight"));
    EXPECT_EQ(header(9, "rocTable"), QStringLiteral("LDA Note"));
    EXPECT_EQ(cell(4, 0, "rocTable"), QStringLiteral("Combined (LDA)"));
    EXPECT_EQ(cell(4, 1, "rocTable"), QStringLiteral("0.833"));
    EXPECT_EQ(cell(4, 4, "rocTable"), QStringLiteral("1.000"));
    EXPECT_EQ(cell(4, 5, "rocTable"), QStringLiteral("0.667"));
    EXPECT_EQ(cell(4, 9, "rocTable"), QStringLiteral("left out: %1").arg(label("aspect")));
    EXPECT_EQ(cell(3, 8, "rocTable"), QStringLiteral("0"));
    EXPECT_EQ(cell(3, 9, "rocTable"), QStringLiteral("left out of the combination: no spread in either category"));
    // scikit-learn's coefficients over the 12 samples.
    const double coef[3] = {329.1226466794155, 0.0954090868178934, 0.30385160170552794};
    for (int f = 0; f < 3; ++f) {
        EXPECT_NEAR_REL(12 * cell(f, 8, "rocTable").toDouble(), coef[f], 1e-5) << f;
        EXPECT_EQ(cell(f, 9, "rocTable"), QString()) << f;
    }

    // The exported table holds the weights and the notes (the plot's title is cut there).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("roc.tsv"));
    prompts->answerFiles({path}, QStringLiteral("Tab-separated values (*.tsv)"));
    window.exportROCTable();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 6);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Feature\tAUC\tDirection\tOptimal Threshold\tSensitivity\t"
                                                   "Specificity\tN Baseline\tN Condition 1\tLDA Weight\tLDA Note")))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1].split(QLatin1Char('\t')).value(8), cell(0, 8, "rocTable"));
    EXPECT_EQ(lines[4].split(QLatin1Char('\t')).mid(8), (QStringList{QStringLiteral("0"), cell(3, 9, "rocTable")}));
    EXPECT_EQ(lines[5].split(QLatin1Char('\t')).value(9), QStringLiteral("left out: %1").arg(label("aspect")));

}

// Regression: features without spread within the categories gave equal weights, and their
// sum's curve was shown as the discriminant.
TEST_F(StatisticalRocTest, ACombinationThatCannotBeSolvedSaysSo)
{
    for (size_t cls = 0; cls < 2; ++cls) {
        while (window.categories().size() <= cls)
            window.onAddCategory();
        for (int d = 0; d < 3; ++d)
            ASSERT_TRUE(panel(cls)->addDataset(data.add(QStringLiteral("c%1 %2").arg(cls).arg(d),
                                                        {{"aspect", {0.16}}, {"tilt", {cls == 0 ? 2.0 : 3.0}}})));
    }
    select({"aspect", "tilt"});
    run();
    ASSERT_EQ(table("rocTable")->rowCount(), 3);
    EXPECT_EQ(rocRow(2), QStringLiteral("Combined (LDA)|n/a|n/a|n/a|n/a|n/a|n/a|n/a||cannot be solved: no selected "
                                        "feature varies within a category; %1 separates the categories completely "
                                        "(constant within each)")
                             .arg(label("tilt")));
    for (int f = 0; f < 2; ++f)
        EXPECT_EQ(cell(f, 8, "rocTable"), QString()) << "no weights hold";
    // The curves of the two features, none of the combination.
    EXPECT_EQ(window.rocPlotList().size(), 2u);
}

TEST_F(StatisticalRocTest, ThreeCategoriesAskForTheClassesByPosition)
{
    // Regression: names were mapped back to the first category of that name, so among
    // "A", "A", "B" the second "A" was compared with the first "A" instead of with "B".
    fill(0, {1, 2, 3});
    fill(1, {10, 11, 12});
    fill(2, {4, 5, 6});
    rename(0, QStringLiteral("A"));
    rename(1, QStringLiteral("A"));
    rename(2, QStringLiteral("B"));
    select({"area_um"});
    prompts->answerItem(1); // negative: the second "A"
    prompts->answerItem(1); // positive: "B", the second of the others
    run();
    ASSERT_EQ(prompts->count(ScriptedPrompts::Kind::Item), 2);
    const auto& calls = prompts->calls();
    EXPECT_EQ(calls[0].text, QStringLiteral("Select NEGATIVE class (reference):"));
    EXPECT_EQ(calls[0].items, (QStringList{"A", "A", "B"}));
    EXPECT_EQ(calls[1].text, QStringLiteral("Select POSITIVE class (condition):"));
    EXPECT_EQ(calls[1].items, (QStringList{"A", "B"}));
    ASSERT_EQ(table("rocTable")->rowCount(), 1);
    // {10, 11, 12} against {4, 5, 6}: lower values are the positives.
    EXPECT_EQ(cell(0, 2, "rocTable"), QStringLiteral("≤ (lower = B)"));
    EXPECT_EQ(cell(0, 3, "rocTable"), QStringLiteral("6"));

    // Cancelling the second choice changes nothing.
    const QString before = rocRow(0);
    QwtPlot* plot = window.rocPlotList().at(0);
    prompts->answerItem(0);
    prompts->answerItem(-1);
    run();
    EXPECT_EQ(rocRow(0), before);
    EXPECT_EQ(window.rocPlotList().at(0), plot);
}

TEST_F(StatisticalRocTest, RefusedRuns)
{
    fill(0, {1, 2, 3});
    fill(1, {4, 5, 6});
    const auto refused = [&](const QString& text) {
        prompts->clear();
        run();
        EXPECT_EQ(boxes(QStringLiteral("ROC Analysis")), QStringList{text});
        EXPECT_EQ(table("rocTable")->rowCount(), 0);
    };
    refused(QStringLiteral("Select at least one feature."));
    select({"area_um"});
    check("replicatesCheck")->setChecked(true);
    refused(QStringLiteral("Replicates are enabled but some datasets have no ID assigned. Double-click datasets to "
                           "assign IDs."));
    // Three datasets sharing one ID per class: one sample each after aggregation.
    for (size_t c = 0; c < 2; ++c)
        for (const CategoryEntry& e : std::vector<CategoryEntry>(panel(c)->entries()))
            panel(c)->setNumberId(e.datasetId, 1);
    refused(QStringLiteral("Each category needs at least 3 samples for ROC analysis. After replicate aggregation, "
                           "there are 1 and 1 samples."));
    check("replicatesCheck")->setChecked(false);
    panel(1)->removeDataset(panel(1)->entries().front().datasetId);
    refused(QStringLiteral("Each category needs at least 3 samples for ROC analysis. "));
    while (window.categories().size() > 1)
        window.onDeleteCategoryPanel(panel(1));
    refused(QStringLiteral("Need at least 2 categories."));
}

TEST_F(StatisticalRocTest, ReplicatesMergePerId)
{
    fill(0, {1, 3, 5, 7});
    fill(1, {10, 20, 30});
    const std::vector<int> baselineIds = {1, 1, 2, 3};
    for (size_t i = 0; i < 4; ++i)
        panel(0)->setNumberId(panel(0)->entries()[i].datasetId, baselineIds[i]);
    for (size_t i = 0; i < 3; ++i)
        panel(1)->setNumberId(panel(1)->entries()[i].datasetId, static_cast<int>(i) + 1);
    check("replicatesCheck")->setChecked(true);
    select({"area_um"});
    run();
    // Baseline IDs: 2 (mean of 1 and 3), 5, 7.
    EXPECT_EQ(cell(0, 6, "rocTable"), QStringLiteral("3"));
    EXPECT_EQ(cell(0, 3, "rocTable"), QStringLiteral("10"));
}

TEST_F(StatisticalRocTest, MissingValuesAreLeftOutAndNamed)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    fill(0, {1, 2, 3, 4});
    fill(1, {5, 6, 7});
    // One dataset without an area value: area keeps 3 negatives, the combination too.
    const int partial = data.add(QStringLiteral("no area"), {{"area_um", {nan}}, {"deform", {0.5}}});
    panel(1)->addDataset(partial);
    const int empty = data.add(QStringLiteral("no deform"), {{"area_um", {9}}, {"deform", {nan}}});
    panel(1)->addDataset(empty);
    // Two more negatives without deformation leave it 2 usable values: "n/a", no plot.
    for (int i = 0; i < 2; ++i)
        panel(0)->addDataset(data.add(QStringLiteral("neg %1").arg(i), {{"area_um", {0.5}}, {"deform", {nan}}}));
    for (const CategoryEntry& e : std::vector<CategoryEntry>(panel(0)->entries()))
        if (e.name.startsWith(QStringLiteral("c0")) && e.name != QStringLiteral("c0 0") && e.name != QStringLiteral("c0 1"))
            data.host.findDatasetById(e.datasetId)->filter.addRule(Tervane3::Test::rangeRule("area_um", 100, 200));
    select({"area_um", "deform"});
    run();
    ASSERT_EQ(table("rocTable")->rowCount(), 3);
    // area: negatives 1, 2, 0.5, 0.5 (two filtered away); positives 5, 6, 7, 9.
    EXPECT_EQ(cell(0, 6, "rocTable"), QStringLiteral("4"));
    EXPECT_EQ(cell(0, 7, "rocTable"), QStringLiteral("4"));
    // deform: negatives 1, 2 only.
    EXPECT_EQ(cell(1, 1, "rocTable"), QStringLiteral("n/a"));
    EXPECT_EQ(cell(1, 7, "rocTable"), QStringLiteral("n/a"));
    EXPECT_EQ(cell(2, 1, "rocTable"), QStringLiteral("n/a")) << "two complete negatives are too few";
    EXPECT_EQ(window.rocPlotList().size(), 1u);
    const QStringList shown = boxes(QStringLiteral("ROC Analysis"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Left out (no event passes the filter, or no finite value):\n")));
    EXPECT_TRUE(shown[0].contains(label("area_um") + QStringLiteral(": c0 2, c0 3, no area")));
    EXPECT_TRUE(shown[0].contains(label("deform") + QStringLiteral(": c0 2, c0 3, neg 0, neg 1, no deform")));
}

// A study: one value per dataset of the negative (first) and the positive (second) class.
struct RuleStudy
{
    const char* name;
    std::vector<double> negatives, positives;
};

void PrintTo(const RuleStudy& study, std::ostream* os)
{
    *os << study.name;
}

// The rates a printed rule gives on the data: sign "≥" or "≤" (anything else, such as a
// strict sign, compares strictly), the threshold as printed.
struct Rates
{
    double tpr = 0.0;
    double fpr = 0.0;
};

Rates ratesOfRule(const QString& sign, const QString& threshold, const RuleStudy& study)
{
    bool ok = false;
    const double t = threshold.toDouble(&ok);
    EXPECT_TRUE(ok) << threshold.toStdString();
    const auto passes = [&](double v) {
        if (sign == QStringLiteral("≥"))
            return v >= t;
        if (sign == QStringLiteral("≤"))
            return v <= t;
        return sign == QStringLiteral(">") ? v > t : v < t;
    };
    const auto share = [&](const std::vector<double>& values) {
        return static_cast<double>(std::count_if(values.begin(), values.end(), passes))
               / static_cast<double>(values.size());
    };
    return {share(study.positives), share(study.negatives)};
}

class StatisticalRocRuleTest : public StatisticalRocTest, public ::testing::WithParamInterface<RuleStudy>
{
};

TEST_P(StatisticalRocRuleTest, ThePrintedRuleGivesThePrintedRates)
{
    // Regression: the threshold was printed with a strict sign and 4 digits ("< 39.69" for a
    // dataset at 39.69296), so the rule as printed left out values the rates had counted.
    const RuleStudy& study = GetParam();
    fill(0, study.negatives);
    fill(1, study.positives);
    select({"area_um"});
    run();
    ASSERT_EQ(table("rocTable")->rowCount(), 1);
    ASSERT_EQ(window.rocPlotList().size(), 1u);

    // The table.
    const QString sign = cell(0, 2, "rocTable").section(QLatin1Char(' '), 0, 0);
    const Rates table = ratesOfRule(sign, cell(0, 3, "rocTable"), study);
    EXPECT_EQ(QString::number(table.tpr, 'f', 3), cell(0, 4, "rocTable")) << "sensitivity";
    EXPECT_EQ(QString::number(1.0 - table.fpr, 'f', 3), cell(0, 5, "rocTable")) << "specificity";

    // The plot's label of the optimal point, and the tooltip of every curve point.
    QwtPlot* plot = window.rocPlotList().front();
    const QRegularExpression labelForm(QStringLiteral("^Threshold (\\S+) (\\S+)\nSens = (\\S+), Spec = (\\S+)$"));
    int labels = 0;
    for (const QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotMarker)) {
        const auto m = labelForm.match(static_cast<const QwtPlotMarker*>(item)->label().text());
        if (!m.hasMatch())
            continue;
        ++labels;
        EXPECT_EQ(m.captured(1), sign);
        const Rates shown = ratesOfRule(m.captured(1), m.captured(2), study);
        EXPECT_EQ(QString::number(shown.tpr, 'f', 3), m.captured(3));
        EXPECT_EQ(QString::number(1.0 - shown.fpr, 'f', 3), m.captured(4));
    }
    EXPECT_EQ(labels, 1);
    const QRegularExpression tipForm(QStringLiteral("^FPR=(\\S+), TPR=(\\S+)\nThreshold=(\\S+)$"));
    ASSERT_NE(Tervane3::Test::tooltipOf(plot), nullptr);
    for (const PlotPoint& point : Tervane3::Test::tooltipOf(plot)->points()) {
        const auto m = tipForm.match(point.label);
        ASSERT_TRUE(m.hasMatch()) << point.label.toStdString();
        const Rates shown = ratesOfRule(sign, m.captured(3), study);
        EXPECT_EQ(QString::number(shown.fpr, 'f', 3), m.captured(1)) << point.label.toStdString();
        EXPECT_EQ(QString::number(shown.tpr, 'f', 3), m.captured(2)) << point.label.toStdString();
    }

    // The curve data: the rule on the label line, the rates with 6 significant digits.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("curve.csv"));
    prompts->answerFiles({path}, QStringLiteral("CSV (*.csv)"));
    window.exportROCData();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 4);
    const auto rule = QRegularExpression(QStringLiteral("\\(positive: value (\\S+) Threshold\\)$")).match(lines[2]);
    ASSERT_TRUE(rule.hasMatch()) << lines[2].toStdString();
    EXPECT_EQ(rule.captured(1), sign);
    ASSERT_EQ(lines[3], QStringLiteral("FPR,TPR,Threshold"));
    int rows = 0;
    for (int i = 4; i < lines.size() && !lines[i].isEmpty(); ++i, ++rows) {
        const QStringList fields = lines[i].split(QLatin1Char(','));
        ASSERT_EQ(fields.size(), 3) << lines[i].toStdString();
        const Rates shown = ratesOfRule(rule.captured(1), fields[2], study);
        EXPECT_EQ(QString::number(shown.fpr, 'g', 6), fields[0]) << lines[i].toStdString();
        EXPECT_EQ(QString::number(shown.tpr, 'g', 6), fields[1]) << lines[i].toStdString();
    }
    EXPECT_EQ(rows, static_cast<int>(Tervane3::Test::tooltipOf(plot)->points().size()));
}

// Each optimal threshold is a data value; most need more than 4 (or 6) digits to keep a
// value of either class on its side.
INSTANTIATE_TEST_SUITE_P(Studies, StatisticalRocRuleTest,
                         ::testing::Values(RuleStudy{"lowerAtAMedian", {40.1, 41.0, 42.0}, {39.0, 39.5, 39.69296}},
                                           RuleStudy{"lowerNextToANegative",
                                                     {31.8149, 33.0, 34.0},
                                                     {30.2, 31.0, 31.5, 31.8147}},
                                           RuleStudy{"higherLargeValues",
                                                     {12340.0, 12345.1, 12346.2},
                                                     {12347.3, 12350.0, 12360.0}},
                                           RuleStudy{"higherOverlapping",
                                                     {0.5, 1.000002, 1.5, 2.5},
                                                     {1.000001, 1.000003, 2.0, 3.0, 4.0}},
                                           RuleStudy{"lowerTinyNegative",
                                                     {-2.5e-7, 3e-7, 4e-7},
                                                     {-1.234567e-7, -1.234568e-7, 2e-7, 2.4e-7}},
                                           RuleStudy{"higherIntegers", {1, 2, 3}, {4, 5, 6}}),
                         [](const ::testing::TestParamInfo<RuleStudy>& study) {
                             return std::string(study.param.name);
                         });

} // namespace
