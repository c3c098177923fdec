// ROC curves and the LDA combination on hand-computed cases; the agreement with
// scikit-learn on random cases is checked by RocSklearnTest.
#include "stats/RocAnalysis.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Tervane3;

namespace {

struct CurveCase
{
    std::string name;
    std::vector<double> negatives, positives;
    std::vector<double> fpr, tpr, thresholds;
    double auc;
    double optimalThreshold, sensitivity, specificity;
    bool higherIsPositive;
};

TEST(RocAnalysisTest, Curves)
{
    const double third = 1.0 / 3.0;
    const std::vector<CurveCase> cases = {
        {"separated", {1, 2, 3}, {4, 5, 6},
         {0, 0, 0, 0, third, 2 * third, 1}, {0, third, 2 * third, 1, 1, 1, 1}, {7, 6, 5, 4, 3, 2, 1},
         1.0, 4, 1, 1, true},
        // The first pass gives AUC 0: the negated values are used, thresholds given back.
        {"reversed", {4, 5, 6}, {1, 2, 3},
         {0, 0, 0, 0, third, 2 * third, 1}, {0, third, 2 * third, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5, 6},
         1.0, 3, 1, 1, false},
        // A tie between the classes gives one diagonal step.
        {"tie", {1, 2, 2}, {2, 3, 4},
         {0, 0, 0, 2 * third, 1}, {0, third, 2 * third, 1, 1}, {5, 4, 3, 2, 1},
         8.0 / 9.0, 3, 2 * third, 1, true},
        {"identical", {1, 2, 3}, {1, 2, 3},
         {0, third, 2 * third, 1}, {0, third, 2 * third, 1}, {4, 3, 2, 1},
         0.5, 4, 0, 1, true},
    };
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RocResult r = computeRoc(c.negatives, c.positives);
        EXPECT_TRUE(r.valid);
        EXPECT_EQ(r.higherIsPositive, c.higherIsPositive);
        ASSERT_EQ(r.fpr.size(), c.fpr.size());
        ASSERT_EQ(r.tpr.size(), c.tpr.size());
        ASSERT_EQ(r.thresholds.size(), c.thresholds.size());
        for (size_t i = 0; i < r.fpr.size(); ++i) {
            EXPECT_NEAR(r.fpr[i], c.fpr[i], 1e-15) << i;
            EXPECT_NEAR(r.tpr[i], c.tpr[i], 1e-15) << i;
            EXPECT_EQ(r.thresholds[i], c.thresholds[i]) << i;
        }
        EXPECT_NEAR(r.auc, c.auc, 1e-15);
        EXPECT_EQ(r.optimalThreshold, c.optimalThreshold);
        EXPECT_NEAR(r.sensitivity, c.sensitivity, 1e-15);
        EXPECT_NEAR(r.specificity, c.specificity, 1e-15);
        EXPECT_EQ(r.negativeCount, 3);
        EXPECT_EQ(r.positiveCount, 3);
    }
}

TEST(RocAnalysisTest, ZeroThresholdOfAFlippedCurveIsPositiveZero)
{
    // Regression: the flipped direction gave back -0 (shown as "-0").
    const RocResult r = computeRoc({4, 5, 6}, {1, 2, 3});
    ASSERT_FALSE(r.thresholds.empty());
    EXPECT_FALSE(std::signbit(r.thresholds.front()));
    EXPECT_EQ(QString::number(r.thresholds.front(), 'g', 4), QStringLiteral("0"));
    const RocResult zeroOptimal = computeRoc({1, 2, 3}, {-2, -1, 0});
    EXPECT_EQ(zeroOptimal.optimalThreshold, 0.0);
    EXPECT_FALSE(std::signbit(zeroOptimal.optimalThreshold));
}

TEST(RocAnalysisTest, ThresholdTextKeepsEveryValueOnItsSide)
{
    // Regression: thresholds were printed with 4 significant digits whatever the data, so a
    // value next to the threshold (or the threshold itself, a data value) fell on the other
    // side of the printed number.
    struct Case
    {
        const char* name;
        std::vector<double> negatives, positives;
        int minimumDigits;
        std::string optimal; // hand-checked against the values
    };
    const std::vector<Case> cases = {
        {"fourDigitsSuffice", {1, 2, 3}, {4, 5, 6}, 4, "4"},
        {"lowerRoundedUp", {40.1, 41, 42}, {39, 39.5, 39.69296}, 4, "39.693"},
        {"lowerNextToANegative", {31.8149, 33, 34}, {30.2, 31, 31.5, 31.8147}, 4, "31.8147"},
        {"higherRoundedUpIsRefused", {1.23456, 2}, {3.14159, 4}, 4, "3.14159"},
        {"higherRoundedDown", {12340, 12345.1, 12346.2}, {12347.3, 12350, 12360}, 4, "12347"},
        {"sixDigits", {1, 1.0000001}, {1.0000002, 2}, 6, "1.0000002"},
        {"sixDigitsSuffice", {0.1, 0.2}, {0.3, 0.4}, 6, "0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RocResult r = computeRoc(c.negatives, c.positives);
        EXPECT_EQ(rocThresholdText(r, r.optimalThreshold, c.minimumDigits).toStdString(), c.optimal);
        // Every point's threshold as printed passes the same values as the threshold itself.
        for (double t : r.thresholds) {
            const double printed = rocThresholdText(r, t, c.minimumDigits).toDouble();
            for (const std::vector<double>* values : {&c.negatives, &c.positives})
                for (double v : *values)
                    EXPECT_EQ(rocCountsPositive(r, v, printed), rocCountsPositive(r, v, t)) << t << " " << v;
        }
    }
    EXPECT_EQ(rocRuleSign(computeRoc({1, 2}, {3, 4})), QStringLiteral("≥"));
    EXPECT_EQ(rocRuleSign(computeRoc({3, 4}, {1, 2})), QStringLiteral("≤"));
    EXPECT_TRUE(rocCountsPositive(computeRoc({1, 2}, {3, 4}), 3, 3)) << "the threshold is a data value";
    EXPECT_TRUE(rocCountsPositive(computeRoc({3, 4}, {1, 2}), 2, 2)) << "the threshold is a data value";
}

TEST(RocAnalysisTest, EmptyClassAndNaN)
{
    const RocResult empty = computeRoc({}, {1, 2});
    EXPECT_FALSE(empty.valid);
    EXPECT_EQ(empty.auc, 0.5);
    EXPECT_EQ(empty.positiveCount, 2);
    EXPECT_EQ(empty.negativeCount, 0);
    EXPECT_TRUE(empty.higherIsPositive);
    // A NaN must not stall the walk over runs of equal values.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const RocResult withNan = computeRoc({1, nan, 2}, {3, nan, 4});
    EXPECT_TRUE(withNan.valid);
    EXPECT_EQ(withNan.fpr.size(), withNan.tpr.size());
    for (double t : withNan.thresholds)
        EXPECT_FALSE(rocThresholdText(withNan, t, 4).isEmpty());
}

// Regression: a singular pooled scatter (a feature constant throughout, two identical
// features) gave every feature the weight 1/p and showed the curve of that plain sum as
// the discriminant; later the features were left out in the order listed, so that a copy
// shifted among the positives gave the combined AUC 0.76 listed one way and 0.88 the other,
// where the discriminant gives 0.84 in both.
TEST(RocAnalysisTest, LdaAgreesWithAnIndependentDiscriminantInEveryOrder)
{
    // References: scikit-learn 1.2.1 (Debian's python3-sklearn), LinearDiscriminantAnalysis
    // (solver="lsqr", whose least-squares solution of a singular covariance is the
    // minimum-norm one) fitted on the samples of each case; coef_ is the weights times the
    // sample count (its covariance is the scatter divided by the count); AUC is
    // roc_auc_score of decision_function, sensitivity and specificity at the first argmax of
    // tpr - fpr of roc_curve(drop_intermediate=False). lda_singular_reference.py prints them
    // and checks that they do not change with the order of the features.
    const std::vector<double> f1n = {1.0, 2.0, 2.5, 4.0, 3.1}, f1p = {2.2, 3.9, 4.4, 3.0, 5.1};
    const std::vector<double> gn = {7.0, 5.5, 6.1, 8.2, 6.6}, gp = {6.0, 7.7, 5.2, 6.4, 7.1};
    std::vector<double> shiftedP, sumN, sumP;
    for (size_t m = 0; m < 5; ++m) {
        shiftedP.push_back(f1p[m] + 0.5);
        sumN.push_back(f1n[m] + 2.0 * gn[m]);
        sumP.push_back(f1p[m] + 2.0 * gp[m]);
    }
    struct Case
    {
        const char* name;
        std::vector<std::vector<double>> neg, pos;
        std::vector<double> coef; // scikit-learn's
        double count;
        double auc, sensitivity, specificity;
        std::vector<size_t> noSpread, dependent;
        std::vector<double> separating; // hand-derived: constant within each category
    };
    const std::vector<Case> cases = {
        {"deformation, area, brightness and a flow rate equal in every dataset",
         {{0.021, 0.025, 0.019, 0.030, 0.024, 0.027}, {41.0, 38.5, 44.2, 39.9, 42.7, 40.1},
          {101.0, 97.5, 99.2, 103.1, 98.8, 100.4}, std::vector<double>(6, 0.16)},
         {{0.026, 0.031, 0.024, 0.029, 0.035, 0.028}, {39.8, 43.9, 37.2, 41.5, 40.6, 45.3},
          {99.5, 102.2, 104.0, 98.1, 101.7, 103.3}, std::vector<double>(6, 0.16)},
         {329.1226466794155, 0.0954090868178934, 0.30385160170552794, 0.0}, 12, 0.8333333333333334, 1.0,
         0.6666666666666667, {3}, {}, {}},
        {"a feature, its copy and a third", {f1n, f1n, gn}, {f1p, f1p, gp},
         {0.7193162878116239, 0.7193162878116239, -0.8607397425440624}, 10, 0.84, 0.8, 1.0, {}, {0, 1}, {}},
        {"a feature constant among the negatives only", {f1n, std::vector<double>(5, 5.0), gn},
         {f1p, {5.5, 4.1, 6.3, 5.2, 4.8}, gp},
         {1.4565524043374554, -0.18418021197944512, -0.9415957373480808}, 10, 0.84, 0.8, 1.0, {}, {}, {}},
        // f2 - f1 is 0 among the negatives and 0.5 among the positives.
        {"a copy shifted among the positives", {f1n, f1n}, {f1p, shiftedP},
         {0.7014318885448914, 0.7014318885448914}, 10, 0.84, 0.8, 0.8, {}, {0, 1}, {-1, 1}},
        {"a copy shifted among the positives and a third", {f1n, f1n, gn}, {f1p, shiftedP, gp},
         {0.8593212525266852, 0.8593212525266853, -0.9789708854923935}, 10, 0.92, 0.8, 1.0, {}, {0, 1},
         {-1, 1, 0}},
        {"a third feature the sum of the first and twice the second", {f1n, gn, sumN}, {f1p, gp, sumP},
         {1.4857737272007288, -0.7664574393891059, -0.04714115157748022}, 10, 0.84, 0.8, 1.0, {}, {0, 1, 2}, {}},
    };
    for (const Case& c : cases) {
        std::vector<size_t> order(c.neg.size());
        for (size_t f = 0; f < order.size(); ++f)
            order[f] = f;
        do {
            std::string listed;
            for (size_t f : order)
                listed += " f" + std::to_string(f + 1);
            SCOPED_TRACE(std::string(c.name) + ", listed" + listed);
            std::vector<std::vector<double>> neg, pos;
            std::vector<std::string> keys;
            for (size_t f : order) {
                neg.push_back(c.neg[f]);
                pos.push_back(c.pos[f]);
                keys.push_back("f" + std::to_string(f + 1));
            }
            const LdaRocResult lda = computeLdaRoc(neg, pos, keys);
            ASSERT_TRUE(lda.solved);
            EXPECT_TRUE(lda.failure.empty());
            ASSERT_EQ(lda.weights.size(), order.size());
            std::vector<size_t> noSpread, dependent;
            for (size_t i = 0; i < order.size(); ++i) {
                const size_t f = order[i];
                if (c.coef[f] == 0.0)
                    EXPECT_EQ(lda.weights[i], 0.0) << keys[i];
                else
                    EXPECT_NEAR_REL(c.count * lda.weights[i], c.coef[f], 1e-9) << keys[i];
                if (lda.omissions[i] == LdaOmission::NoSpread)
                    noSpread.push_back(f);
            }
            for (size_t i : lda.dependentFeatures)
                dependent.push_back(order[i]);
            std::sort(noSpread.begin(), noSpread.end());
            std::sort(dependent.begin(), dependent.end());
            EXPECT_EQ(noSpread, c.noSpread);
            EXPECT_EQ(dependent, c.dependent);
            if (c.separating.empty()) {
                EXPECT_TRUE(lda.separatingCombination.empty());
            } else {
                ASSERT_EQ(lda.separatingCombination.size(), order.size());
                for (size_t i = 0; i < order.size(); ++i)
                    EXPECT_NEAR(lda.separatingCombination[i], c.separating[order[i]], 1e-9) << keys[i];
            }
            ASSERT_TRUE(lda.roc.valid);
            EXPECT_NEAR(lda.roc.auc, c.auc, 1e-12);
            EXPECT_NEAR(lda.roc.sensitivity, c.sensitivity, 1e-12);
            EXPECT_NEAR(lda.roc.specificity, c.specificity, 1e-12);
            EXPECT_TRUE(lda.roc.higherIsPositive);
        } while (std::next_permutation(order.begin(), order.end()));
    }

    // A copy in other units (2a + 7) is a copy all the same; the curve stays the feature's.
    const std::vector<double> neg = {1, 2, 3, 4};
    const std::vector<double> pos = {3, 5, 6, 7};
    std::vector<double> negScaled, posScaled;
    for (double v : neg)
        negScaled.push_back(2 * v + 7);
    for (double v : pos)
        posScaled.push_back(2 * v + 7);
    const LdaRocResult copy = computeLdaRoc({negScaled, neg}, {posScaled, pos}, {"a", "b"});
    EXPECT_EQ(copy.dependentFeatures, (std::vector<size_t>{0, 1}));
    EXPECT_TRUE(copy.separatingCombination.empty());
    EXPECT_EQ(copy.roc.fpr, computeRoc(neg, pos).fpr);
    EXPECT_EQ(copy.roc.tpr, computeRoc(neg, pos).tpr);
}

TEST(RocAnalysisTest, LinearCombinationText)
{
    const QStringList labels{"f1", "f2", "f3"};
    const struct {
        std::vector<double> coefficients;
        const char* text;
    } cases[] = {
        {{-1, 1}, "f2 \u2212 f1"},
        {{2, 0.5, -1}, "2 f1 + 0.5 f2 \u2212 f3"},
        {{-1, 0, -0.25}, "\u2212f1 \u2212 0.25 f3"},
        {{0.99999999999999, 0, 0}, "f1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linearCombinationText(c.coefficients, labels).toStdString(), c.text);
}

TEST(RocAnalysisTest, LdaWithoutAVaryingFeatureIsNotSolved)
{
    // Regression: features constant within each category gave equal weights and a curve.
    for (const auto& [neg, pos] : std::vector<std::pair<std::vector<std::vector<double>>, std::vector<std::vector<double>>>>{
             {{{2, 2, 2}, {0.16, 0.16, 0.16}}, {{2, 2, 2}, {0.16, 0.16, 0.16}}},
             // constant within each category, different between them
             {{{2, 2, 2}, {0.16, 0.16, 0.16}}, {{3, 3, 3}, {0.16, 0.16, 0.16}}},
         }) {
        const LdaRocResult lda = computeLdaRoc(neg, pos, {"a", "b"});
        EXPECT_FALSE(lda.solved);
        EXPECT_EQ(lda.failure, "no selected feature varies within a category");
        EXPECT_FALSE(lda.roc.valid);
        EXPECT_EQ(lda.roc.negativeCount, 3);
        EXPECT_EQ(lda.weights, (std::vector<double>{0.0, 0.0}));
        EXPECT_EQ(lda.omissions, (std::vector<LdaOmission>{LdaOmission::NoSpread, LdaOmission::NoSpread}));
        // What separates the categories is named even so: a alone, 2 against 3.
        if (neg[0] == pos[0])
            EXPECT_TRUE(lda.separatingCombination.empty());
        else
            EXPECT_EQ(lda.separatingCombination, (std::vector<double>{1.0, 0.0}));
    }
    const double inf = std::numeric_limits<double>::infinity();
    const LdaRocResult infinite = computeLdaRoc({{1, 2, inf}, {1, 3, 2}}, {{4, 5, 6}, {2, 1, 3}}, {"a", "b"});
    EXPECT_FALSE(infinite.solved);
    EXPECT_EQ(infinite.failure, "a value is not a finite number");
    // Nothing to combine.
    EXPECT_FALSE(computeLdaRoc({}, {}, {}).roc.valid);
    EXPECT_FALSE(computeLdaRoc({{}}, {{1.0}}, {"a"}).roc.valid);
}

TEST(RocAnalysisTest, LdaSolvesThePooledScatter)
{
    // Hand-solved: feature a separates, b is noise correlated with a.
    const std::vector<std::vector<double>> neg = {{0, 1, 2}, {0, 2, 1}};
    const std::vector<std::vector<double>> pos = {{3, 4, 5}, {1, 3, 2}};
    // Means: neg (1, 1), pos (4, 2); S = [[4, 2], [2, 4]]; S w = (3, 1) gives w = (5/6, -1/6).
    const LdaRocResult lda = computeLdaRoc(neg, pos, {"a", "b"});
    ASSERT_EQ(lda.weights.size(), 2u);
    EXPECT_NEAR_REL(lda.weights[0], 5.0 / 6.0, 1e-14);
    EXPECT_NEAR_REL(lda.weights[1], -1.0 / 6.0, 1e-14);
    EXPECT_EQ(lda.roc.auc, 1.0);
}

} // namespace
