// The statistical comparison: the test line kept in step with the categories, and the run
// that tests every selected feature, corrects the family of p values and fills the result
// table and the comparison plots.
//
// A dataset without a value for a feature (no event passes its filter, or no finite value)
// is left out of that feature's test, plot and mean ± SD, and named after the run.
#include "stats/StatisticalEvalWindow.h"

#include "app/ColumnFitter.h"
#include "app/DatasetEntry.h"
#include "app/DatasetHost.h"
#include "app/Prompts.h"
#include "core/RTDCReader.h"
#include "stats/CategoryPanel.h"
#include "stats/ComparisonPlot.h"
#include "stats/DatasetValues.h"
#include "stats/MultipleComparisons.h"
#include "stats/RankTests.h"

#include <qwt_plot.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <set>

namespace Tervane3 {

namespace {

// One pair of categories within a feature of three or more categories, with its rank test and the
// threshold its p value is judged against.
struct PairwiseComparison
{
    // Indices into categoryPanels; the loops that fill them always give first < second.
    int first = 0;
    int second = 0;
    RankTestResult result;
    QString testName;
    // Set to alpha when the pair is made and overwritten by the correction's threshold once the
    // family is known, but only when the result is valid.
    double threshold = 0.0;
};

// Everything a run computes for one selected feature, in the order of selectedFeatureKeys; it
// feeds both the result table and the feature's plot.
struct FeatureComparison
{
    std::string key;
    QString label;
    // Per category the values the table summarises and the plot shows (finite only), with
    // the tooltip name of each.
    std::vector<std::vector<double>> values;
    // Runs parallel to values, one name per point: a dataset name, or "ID n" when replicates merge
    // the values.
    std::vector<std::vector<QString>> pointLabels;
    // Matched design: per category, replicate ID -> merged value.
    std::vector<std::map<int, double>> valuesById;
    // The two-category test, or the omnibus test when there are three or more categories.
    RankTestResult result;
    QString testName;
    // Judges the main test only when pairwise is empty; with pairs, each pair's own threshold
    // judges it.
    double threshold = 0.0;
    // Filled only with three or more categories: one entry per pair, in (0,1), (0,2), …, (1,2)
    // order.
    std::vector<PairwiseComparison> pairwise;
    // Names of the datasets without a value, each once.
    QStringList leftOut;
};

// Keeps the wait cursor up while a run computes; no event is processed meanwhile.
class WaitCursor
{
public:
    // Scoped, so the cursor is restored even on an early return or an exception inside the block.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Right-aligned so the numeric columns line up.
QTableWidgetItem* numberItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// Mean ± sample standard deviation (n−1 divisor). For example, {1, 2, 3} gives mean 2, squares 2,
// sd sqrt(2/2) = 1, so "2 ± 1". A single value gets sd 0, and no values give "n/a".
QString meanSdText(const std::vector<double>& values)
{
    if (values.empty())
        return QStringLiteral("n/a");
    double sum = 0.0;
    for (double v : values)
        sum += v;
    const double mean = sum / static_cast<double>(values.size());
    double squares = 0.0;
    for (double v : values)
        squares += (v - mean) * (v - mean);
    const double sd = values.size() > 1 ? std::sqrt(squares / static_cast<double>(values.size() - 1)) : 0.0;
    return QStringLiteral("%1 %2 %3").arg(QString::number(mean, 'g', 4), QStringLiteral("±"), QString::number(sd, 'g', 3));
}

// An invalid result has no meaningful pValue, so the table shows "n/a" instead of a number.
QString pText(const RankTestResult& result)
{
    return result.valid ? QString::number(result.pValue, 'g', 4) : QStringLiteral("n/a");
}

// The test's name, marked when its p value comes from the exact null distribution; the
// exports write the table's texts, so the mark reaches them too.
QString testNameText(const QString& name, const RankTestResult& result)
{
    return result.valid && result.exact ? name + QStringLiteral(" (exact)") : name;
}

// The star text comes from significanceStars against this result's own threshold, which may
// already be the corrected one.
QString starsText(const RankTestResult& result, double threshold)
{
    return result.valid ? significanceStars(result.pValue, threshold) : QStringLiteral("n/a");
}

// The values of the common identifiers, ascending.
std::vector<double> valuesAt(const std::map<int, double>& map, const std::vector<int>& ids)
{
    // Precondition: every id is in the map, since map.at throws otherwise; callers pass only the
    // ids common to all categories.
    std::vector<double> values;
    values.reserve(ids.size());
    for (int id : ids)
        values.push_back(map.at(id));
    return values;
}

// Differences are to − from, taken in the order of ids. For example, with from {1:2.0} and to
// {1:3.5} and ids {1}, the result is {1.5}.
std::vector<double> differences(const std::map<int, double>& from, const std::map<int, double>& to,
                                const std::vector<int>& ids)
{
    std::vector<double> d;
    d.reserve(ids.size());
    for (int id : ids)
        d.push_back(to.at(id) - from.at(id));
    return d;
}

// The signed-rank test of a run with the fewest differences that are not zero: the test
// leaves zero differences out, so its smallest achievable p value is that of this count.
struct FewestSignedRanks
{
    // Because of the strict comparison in note, a tie keeps the place noted first.
    int nonZero = -1; // -1: no signed-rank test ran
    int pairs = 0;
    QString place; // the feature, and for more than two categories the pair
    // Counts the non-zero differences. For example, {0.5, 0, −1.2} gives 2; if that is below the
    // current nonZero, it replaces it, with pairs 3 and this place.
    void note(const std::vector<double>& differences, const QString& where)
    {
        const int count = static_cast<int>(std::count_if(differences.begin(), differences.end(),
                                                         [](double d) { return d != 0.0; }));
        if (nonZero < 0 || count < nonZero) {
            nonZero = count;
            pairs = static_cast<int>(differences.size());
            place = where;
        }
    }
};

} // namespace

// Rebuilds the feature list from the current categories, then the test line and its warnings, then
// the explanation, and finally drops results the changed categories no longer match.
void StatisticalEvalWindow::onCategoryChanged()
{
    // In the order the user chose them: a rebuild that selected them row by row would put
    // the saved state, the result tables and the plots into the list's order.
    std::vector<QString> selected;
    // Taken before the list is cleared, because the clear loses the selection.
    for (const std::string& key : selectedFeatureKeys())
        selected.push_back(QString::fromStdString(key));

    // The first entry, across the categories in order, whose dataset is open and has a reader
    // supplies the display labels. Without one, the keys themselves are shown.
    const RTDCReader* labelReader = nullptr;
    for (const CategoryPanel* panel : categoryPanels) {
        for (const CategoryEntry& entry : panel->entries()) {
            const DatasetEntry* dataset = host ? host->findDatasetById(entry.datasetId) : nullptr;
            if (dataset && dataset->reader) {
                labelReader = dataset->reader.get();
                break;
            }
        }
        if (labelReader)
            break;
    }

    {
        // The rebuild would re-explain once per selected item; the text is set once below.
        const QSignalBlocker quiet(featureList);
        // Only the common features are offered, so a feature missing from any open dataset
        // disappears from the list.
        featureList->clear();
        for (const std::string& key : commonScalarFeatures()) {
            const QString keyText = QString::fromStdString(key);
            const QString text = labelReader ? QString::fromStdString(labelReader->featureLabel(key)) : keyText;
            auto* item = new QListWidgetItem(text, featureList);
            // The key is stored on the item separately from the label, because the label can
            // differ from the key.
            item->setData(Qt::UserRole, keyText);
        }
        // Restores the earlier selection in its saved order; keys that are no longer common are
        // passed over.
        selectFeatures(selected);
    }

    // The test named here matches the test onRunAnalysis picks for the same design and category
    // count.
    const int k = static_cast<int>(categoryPanels.size());
    const bool matched = isMatchedDesign();
    QString testName;
    if (matched)
        testName = k == 2 ? QStringLiteral("Wilcoxon signed-rank (matched)") : QStringLiteral("Friedman (repeated measures)");
    else
        testName = k == 2 ? QStringLiteral("Mann-Whitney U (independent)") : QStringLiteral("Kruskal-Wallis (independent)");

    QString warnings;
    // An empty category gets no warning here, but the run still refuses it because of the minimum
    // of three.
    for (const CategoryPanel* panel : categoryPanels)
        if (panel->entryCount() == 1 || panel->entryCount() == 2)
            warnings += QStringLiteral("%1: fewer than 3 datasets\n").arg(panel->name());
    if (matched && !pairingIdsConsistent())
        warnings += QStringLiteral("Pairing incomplete: ensure all categories have matching IDs\n");
    // Missing IDs only matter for the independent design with replicates; the matched design is
    // checked by pairingIdsConsistent instead.
    if (!matched && replicatesCheck->isChecked()) {
        const bool missingId = std::any_of(categoryPanels.begin(), categoryPanels.end(), [](const CategoryPanel* p) {
            return std::any_of(p->entries().begin(), p->entries().end(),
                               [](const CategoryEntry& e) { return e.numberId < 1; });
        });
        if (missingId)
            warnings += QStringLiteral("Replicates enabled: assign IDs to all datasets\n");
    }
    testInfoLabel->setText(QStringLiteral("Test: %1\n%2").arg(testName, warnings));
    updateExplanationText();
    // Runs last, so the results are compared against the categories as they now stand.
    dropResultsOfChangedCategories();
}

// The guards run in this order, and each refusal clears the comparison results through refuseRun.
// Only a run that reaches the end replaces the table and plots and marks them with the current
// categories.
void StatisticalEvalWindow::onRunAnalysis()
{
    const QString title = QStringLiteral("Analysis");
    const int k = static_cast<int>(categoryPanels.size());
    if (k < 2) {
        refuseRun(ResultKind::Comparison, title, QStringLiteral("Need at least 2 categories."));
        return;
    }
    for (const CategoryPanel* panel : categoryPanels) {
        if (panel->entryCount() < 3) {
            refuseRun(ResultKind::Comparison, title,
                              QStringLiteral("Category \"%1\" has fewer than 3 datasets. Minimum is 3.").arg(panel->name()));
            return;
        }
    }
    const std::vector<std::string> keys = selectedFeatureKeys();
    if (keys.empty()) {
        refuseRun(ResultKind::Comparison, title, QStringLiteral("Select at least one feature."));
        return;
    }
    const bool matched = isMatchedDesign();
    const bool replicates = replicatesCheck->isChecked();
    const double alpha = alphaSpin->value();
    const QString correction = correctionCombo->currentText();
    const int features = static_cast<int>(keys.size());
    // A matched run needs the same positive IDs in every category; otherwise the IDs could not be
    // matched across categories.
    if (matched && !pairingIdsConsistent()) {
        refuseRun(ResultKind::Comparison, title,
                          QStringLiteral("Pairing is enabled but IDs are not valid.\nEnsure all categories have matching "
                                         "IDs.\nUse \"Auto-detect IDs\" or assign IDs manually."));
        return;
    }
    // Merging by identifier needs an ID on every entry; an ID below 1 counts as unset.
    if (!matched && replicates) {
        for (const CategoryPanel* panel : categoryPanels) {
            for (const CategoryEntry& entry : panel->entries()) {
                if (entry.numberId < 1) {
                    refuseRun(ResultKind::Comparison, title,
                                      QStringLiteral("Replicates are enabled but not all datasets have IDs assigned.\nUse "
                                                     "\"Auto-detect IDs\" or assign IDs manually."));
                    return;
                }
            }
        }
    }

    // The third summary choice switches the grouping helpers to their useRms mode.
    const bool useRms = summaryCombo->currentIndex() == 2;
    std::vector<FeatureComparison> comparisons;
    FewestSignedRanks fewest;
    {
        // The block ends before the question and the information boxes, so those are shown with
        // the normal cursor.
        WaitCursor wait;
        // Computed once for all features; a dataset listed in several categories is evaluated only
        // once.
        const auto values = categoryValues(keys); // [category][entry][feature]
        for (int f = 0; f < features; ++f) {
            FeatureComparison fc;
            fc.key = keys[static_cast<size_t>(f)];
            fc.label = featureLabel(fc.key);
            // Tracks dataset ids, so a dataset that appears in more than one category is named
            // only once per feature.
            std::set<int> namedIds;
            // NaN is kept here so each value stays at its entry's index; the grouping helpers pair
            // entries with values by position.
            std::vector<std::vector<double>> perEntry(static_cast<size_t>(k)); // NaN kept, for grouping
            for (int c = 0; c < k; ++c) {
                const auto& entries = categoryPanels[static_cast<size_t>(c)]->entries();
                std::vector<double> finite;
                std::vector<QString> names;
                for (size_t e = 0; e < entries.size(); ++e) {
                    const double v = values[static_cast<size_t>(c)][e][static_cast<size_t>(f)];
                    perEntry[static_cast<size_t>(c)].push_back(v);
                    if (std::isnan(v)) {
                        if (namedIds.insert(entries[e].datasetId).second)
                            fc.leftOut << entries[e].name;
                        continue;
                    }
                    finite.push_back(v);
                    names.push_back(entries[e].name);
                }
                fc.values.push_back(std::move(finite));
                fc.pointLabels.push_back(std::move(names));
            }

            // Matched design: values are merged per replicate, or else per ID, then restricted to
            // the identifiers every category has.
            if (matched) {
                for (int c = 0; c < k; ++c) {
                    const auto& entries = categoryPanels[static_cast<size_t>(c)]->entries();
                    fc.valuesById.push_back(replicates ? groupByReplicate(entries, perEntry[static_cast<size_t>(c)], useRms)
                                                       : groupById(entries, perEntry[static_cast<size_t>(c)], useRms));
                }
                // Ascending, because it follows std::map order. For example, category maps {1,2,3}
                // and {1,3,4} give common {1,3}.
                std::vector<int> common;
                for (const auto& [id, value] : fc.valuesById.front())
                    if (std::all_of(fc.valuesById.begin(), fc.valuesById.end(),
                                    [id = id](const std::map<int, double>& m) { return m.count(id) > 0; }))
                        common.push_back(id);
                // The differences are second − first category; the signed-rank test runs on them,
                // and their count of non-zero values is noted for the later check.
                if (k == 2) {
                    const std::vector<double> d = differences(fc.valuesById[0], fc.valuesById[1], common);
                    fewest.note(d, fc.label);
                    fc.result = wilcoxonSignedRankTest(d);
                    fc.testName = QStringLiteral("Wilcoxon");
                } else {
                    std::vector<std::vector<double>> lists;
                    for (const auto& map : fc.valuesById)
                        lists.push_back(valuesAt(map, common));
                    fc.result = friedmanTest(lists);
                    fc.testName = QStringLiteral("Friedman");
                    // After the Friedman omnibus, a signed-rank test runs on each pair, over the
                    // same common identifiers.
                    for (int a = 0; a < k; ++a)
                        for (int b = a + 1; b < k; ++b) {
                            const std::vector<double> d = differences(fc.valuesById[static_cast<size_t>(a)],
                                                                      fc.valuesById[static_cast<size_t>(b)], common);
                            fewest.note(d, QStringLiteral("%1, %2 vs %3")
                                               .arg(fc.label, categoryPanels[static_cast<size_t>(a)]->name(),
                                                    categoryPanels[static_cast<size_t>(b)]->name()));
                            fc.pairwise.push_back({a, b, wilcoxonSignedRankTest(d), QStringLiteral("Wilcoxon"), alpha});
                        }
                }
            } else {
                // Replaces the per-dataset values and labels with one value per identifier.
                // leftOut was filled from the per-entry pass above, so it still names the
                // datasets.
                if (replicates) {
                    for (int c = 0; c < k; ++c) {
                        const auto& entries = categoryPanels[static_cast<size_t>(c)]->entries();
                        std::vector<double> merged;
                        std::vector<QString> names;
                        for (const auto& [id, value] : groupByIdentifiers(entries, perEntry[static_cast<size_t>(c)], useRms)) {
                            merged.push_back(value);
                            names.push_back(QStringLiteral("ID %1").arg(id));
                        }
                        fc.values[static_cast<size_t>(c)] = std::move(merged);
                        fc.pointLabels[static_cast<size_t>(c)] = std::move(names);
                    }
                }
                // Independent design: rank-sum for two categories, or Kruskal-Wallis followed by
                // pairwise rank-sum tests.
                if (k == 2) {
                    fc.result = mannWhitneyUTest(fc.values[0], fc.values[1]);
                    fc.testName = QStringLiteral("Mann-Whitney U");
                } else {
                    fc.result = kruskalWallisTest(fc.values);
                    fc.testName = QStringLiteral("Kruskal-Wallis");
                    for (int a = 0; a < k; ++a)
                        for (int b = a + 1; b < k; ++b)
                            fc.pairwise.push_back({a, b,
                                                   mannWhitneyUTest(fc.values[static_cast<size_t>(a)],
                                                                    fc.values[static_cast<size_t>(b)]),
                                                   QStringLiteral("Mann-Whitney U"), alpha});
                }
            }
            // The uncorrected level; the correction below may lower it.
            fc.threshold = alpha;
            comparisons.push_back(std::move(fc));
        }
    }

    // Warns before showing results when even a perfect effect cannot reach significance. For
    // example, with α 0.05 and Bonferroni over 3 planned tests, the effective level is 0.0167, and
    // any count whose minimum p is above that triggers the question.
    if (matched) {
        // The count the tests use: matched values that differ. A zero difference is left
        // out, so six pairs with one zero reach no lower than five pairs do.
        const int ids = smallestIdCount();
        // Falls back to the smallest ID count when no signed-rank test was noted.
        const int n = fewest.nonZero >= 0 ? fewest.nonZero : ids;
        // Skips the check only when no test was noted and no category has a positive ID.
        if (n > 0 || fewest.nonZero == 0) {
            const double pMin = minimumWilcoxonP(n);
            const int planned = plannedTestCount();
            // Only Bonferroni lowers the level here; Holm-Bonferroni keeps α for this check.
            const bool divided = correction == QLatin1String("Bonferroni") && planned > 1;
            const double effective = divided ? alpha / planned : alpha;
            if (pMin > effective) {
                const QString observations
                    = fewest.nonZero >= 0 && fewest.nonZero < fewest.pairs
                          ? QStringLiteral("%1 matched observations that differ (%2: %3 of %4 matched differences are "
                                           "zero, and the test leaves them out)")
                                .arg(n)
                                .arg(fewest.place)
                                .arg(fewest.pairs - fewest.nonZero)
                                .arg(fewest.pairs)
                          : QStringLiteral("%1 matched observations").arg(n);
                const QString text
                    = QStringLiteral("With %1, the minimum achievable p-value %2.\n\nThis exceeds "
                                     "the effective significance level %3=%4%5.\n\nSignificance cannot be reached "
                                     "regardless of effect size. More matched observations are needed.\n\nRun "
                                     "anyway?")
                          .arg(observations, minimumWilcoxonPPhrase(n), QStringLiteral("α"),
                               QString::number(effective, 'g', 4),
                               divided ? QStringLiteral(" (after %1 correction)").arg(QStringLiteral("Bonferroni"))
                                       : QString());
                // Yes is the first button (0) and No is the default. Declining returns before
                // anything is written, so the previous table and plots stay as they were.
                const int answer = prompts().message(this, Prompts::Icon::Warning, title, text,
                                                     {{QStringLiteral("&Yes"), QMessageBox::YesRole},
                                                      {QStringLiteral("&No"), QMessageBox::NoRole, true}});
                if (answer != 0)
                    return;
            }
        }
    }

    // The family: every pairwise test, or the main test of a feature without pairs. Its size
    // m is the number of tests planned, which the explanation and the question before the
    // run name too; a test that could not be computed has no p value but still counts.
    std::vector<double*> familyThreshold;
    // The pointers address elements of comparisons, which is not resized again; pushing to it
    // after this point would invalidate them.
    std::vector<double> familyP;
    for (FeatureComparison& fc : comparisons) {
        if (!fc.pairwise.empty()) {
            for (PairwiseComparison& pc : fc.pairwise)
                if (pc.result.valid) {
                    familyThreshold.push_back(&pc.threshold);
                    familyP.push_back(pc.result.pValue);
                }
        } else if (fc.result.valid) {
            familyThreshold.push_back(&fc.threshold);
            familyP.push_back(fc.result.pValue);
        }
    }
    const int m = plannedTestCount();
    // m is the planned count, so it can exceed the number of valid p values. thresholds[i] is
    // written back to the i-th collected test, so the two lists must be filled in the same order.
    const std::vector<double> thresholds = familyThresholds(correction, alpha, familyP, static_cast<size_t>(m));
    for (size_t i = 0; i < thresholds.size(); ++i)
        *familyThreshold[i] = thresholds[i];

    // One row per feature, plus one per pair below it.
    int rows = 0;
    for (const FeatureComparison& fc : comparisons)
        rows += 1 + static_cast<int>(fc.pairwise.size());
    resultTable->clearContents();
    // Columns: Feature, one per category, Test, p, and Sig.
    resultTable->setColumnCount(k + 4);
    resultTable->setRowCount(rows);
    QStringList headers{QStringLiteral("Feature")};
    for (const CategoryPanel* panel : categoryPanels)
        headers << panel->name();
    // The header shows the divided level. For example, α 0.05 with m 4 shows "α*=0.0125".
    if (correction == QLatin1String("Bonferroni") && m > 1)
        headers << QStringLiteral("Test") << QStringLiteral("p")
                << QStringLiteral("Sig. (%1=%2)").arg(QStringLiteral("α*"), QString::number(alpha / m, 'g', 4));
    else if (correction == QLatin1String("Holm-Bonferroni") && m > 1)
        headers << QStringLiteral("Test") << QStringLiteral("p") << QStringLiteral("Sig. (Holm)");
    else
        headers << QStringLiteral("Test") << QStringLiteral("p")
                << QStringLiteral("Sig. (%1=%2)").arg(QStringLiteral("α"), QString::number(alpha, 'g', 4));
    resultTable->setHorizontalHeaderLabels(headers);

    int row = 0;
    for (const FeatureComparison& fc : comparisons) {
        resultTable->setItem(row, 0, new QTableWidgetItem(fc.label));
        for (int c = 0; c < k; ++c)
            resultTable->setItem(row, 1 + c, numberItem(meanSdText(fc.values[static_cast<size_t>(c)])));
        resultTable->setItem(row, k + 1, new QTableWidgetItem(testNameText(fc.testName, fc.result)));
        resultTable->setItem(row, k + 2, numberItem(pText(fc.result)));
        // With pairs, significance is judged per pair, so the omnibus row shows no stars.
        QString sig;
        if (fc.pairwise.empty())
            sig = starsText(fc.result, fc.threshold);
        else
            sig = fc.result.valid ? QStringLiteral("(omnibus)") : QStringLiteral("n/a");
        resultTable->setItem(row, k + 3, new QTableWidgetItem(sig));
        ++row;
        // Pair rows leave the category columns empty; only the feature row shows mean ± SD.
        for (const PairwiseComparison& pc : fc.pairwise) {
            resultTable->setItem(row, 0,
                                 new QTableWidgetItem(QStringLiteral("  %1 vs %2")
                                                          .arg(categoryPanels[static_cast<size_t>(pc.first)]->name(),
                                                               categoryPanels[static_cast<size_t>(pc.second)]->name())));
            resultTable->setItem(row, k + 1, new QTableWidgetItem(testNameText(pc.testName, pc.result)));
            resultTable->setItem(row, k + 2, numberItem(pText(pc.result)));
            resultTable->setItem(row, k + 3, new QTableWidgetItem(starsText(pc.result, pc.threshold)));
            ++row;
        }
    }
    ColumnFitter::fit(resultTable);

    std::vector<QString> names;
    std::vector<QColor> colors;
    for (const CategoryPanel* panel : categoryPanels) {
        names.push_back(panel->name());
        colors.push_back(panel->color());
    }
    std::vector<QwtPlot*> plots;
    for (const FeatureComparison& fc : comparisons) {
        // With two categories, a single bracket spans categories 0 and 1. With more, one bracket
        // is drawn per valid, significant pair, and "ns" never gets a bracket.
        std::vector<SignificanceBracket> brackets;
        if (fc.pairwise.empty()) {
            if (fc.result.valid) {
                const QString stars = significanceStars(fc.result.pValue, fc.threshold);
                if (stars != QLatin1String("ns"))
                    brackets.push_back({0, 1, stars});
            }
        } else {
            for (const PairwiseComparison& pc : fc.pairwise) {
                if (!pc.result.valid)
                    continue;
                const QString stars = significanceStars(pc.result.pValue, pc.threshold);
                if (stars != QLatin1String("ns"))
                    brackets.push_back({pc.first, pc.second, stars});
            }
        }
        // Only the matched design passes per-ID values, which the plot can join with connection
        // lines.
        ReplicateView view;
        if (matched) {
            view.valuesById = fc.valuesById;
            view.connectLines = connectionLinesCheck->isChecked();
        }
        plots.push_back(buildAnalysisPlot(fc.label, names, colors, fc.values, fc.pointLabels,
                                          matched ? &view : nullptr, brackets));
    }
    // The new plots take the place of the previous ones in the comparison layout.
    replacePlots(analysisPlots, analysisPlotLayout, std::move(plots));
    // The results depend on the IDs whenever values were grouped by them, so later ID edits then
    // count as a change of categories.
    markResults(ResultKind::Comparison, matched || replicates);

    // Reported after the results are shown: each feature's datasets without a value, one line per
    // feature.
    QStringList leftOut;
    for (const FeatureComparison& fc : comparisons)
        if (!fc.leftOut.isEmpty())
            leftOut << QStringLiteral("%1: %2").arg(fc.label, fc.leftOut.join(QStringLiteral(", ")));
    if (!leftOut.isEmpty())
        prompts().information(this, title,
                              QStringLiteral("Left out (no event passes the filter, or no finite value):\n")
                                  + leftOut.join(QLatin1Char('\n')));
}

} // namespace Tervane3
