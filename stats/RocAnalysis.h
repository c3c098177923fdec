// Receiver operating characteristic of one feature between a negative (reference) and a
// positive (condition) class of summary values, and of a linear discriminant (LDA)
// combination of several features. Stateless free functions.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace Tervane3 {

struct RocResult
{
    // Equal lengths; point 0 is (0, 0), the last (1, 1).
    std::vector<double> fpr;
    std::vector<double> tpr;
    std::vector<double> thresholds; // in the units of the input values
    double auc = 0.5;
    double optimalThreshold = 0.0;
    double sensitivity = 0.0; // tpr at the optimal point
    double specificity = 0.0; // 1 - fpr at the optimal point
    int positiveCount = 0;
    int negativeCount = 0;
    bool valid = false;
    // true: values at or above a threshold count as positive; false: at or below.
    bool higherIsPositive = true;
};

// Why a feature has no part in the LDA combination.
enum class LdaOmission
{
    None,     // it is used
    NoSpread, // the same value throughout each category
};

struct LdaRocResult
{
    RocResult roc; // of the combined scores; invalid when nothing was solved
    std::vector<double> weights; // one per feature; 0 for a feature left out
    std::vector<std::string> featureKeys;
    // Per feature: whether, and why, it is left out of the combination.
    std::vector<LdaOmission> omissions;
    // The features (indices, ascending) that vary within the categories but together with
    // others, so that the pooled scatter is singular: their weights are the minimum-norm
    // solution. Empty when the scatter of the varying features is regular.
    std::vector<size_t> dependentFeatures;
    // A combination of the features (one coefficient each, the largest magnitude 1, higher
    // among the positives) that is constant within each category and differs between them,
    // so that it separates the categories completely; empty when there is none. No solution
    // of the scatter can weigh it (it has no scatter), so the combined curve does not show it.
    std::vector<double> separatingCombination;
    // A discriminant of the features used was found. False with samples in both classes
    // when no feature varies within a category or a value is not finite: then no weights
    // hold, the roc is invalid and `failure` says why.
    bool solved = false;
    std::string failure;
};

// Both lists non-empty. One point per distinct value, walked from the largest down (ties
// between the classes give a diagonal step); the first threshold is the largest value + 1.
// AUC by trapezoids; the optimal point is the first with the largest tpr - fpr.
RocResult buildRocCurve(const std::vector<double>& negatives, const std::vector<double>& positives);

// The curve in the direction that gives an AUC of at least 0.5: when higher values do not
// separate the positives, the curve of the negated values, with thresholds given back in
// the input's units (a zero threshold as +0). An empty list gives the default result with
// the two counts.
RocResult computeRoc(const std::vector<double>& negatives, const std::vector<double>& positives);

// negativeFeatures[i][m]: feature i of negative sample m (every feature list in the same
// sample order). The weights solve S w = muP - muN, S the pooled within-class scatter (not
// divided by a count). Where S is singular (a feature constant in both categories, a copy,
// a feature that is a linear function of others within the categories) the minimum-norm
// least-squares solution is taken, the pseudo-inverse's, as a covariance-based
// discriminant's least-squares solver does: it weighs features the same whatever their
// order, and a feature constant throughout each category gets weight 0. The rank is judged
// scale-free, on the correlation form of S: a direction whose within-category variance is
// at most 1e-10 of the largest is taken as none. The ROC is that of the weighted sums.
LdaRocResult computeLdaRoc(const std::vector<std::vector<double>>& negativeFeatures,
                           const std::vector<std::vector<double>>& positiveFeatures,
                           const std::vector<std::string>& featureKeys);

// The rule of a curve: a value at or above a threshold counts as positive, or at or below
// it when lower values mark the positives. A value equal to it counts: thresholds are
// values of the data.
bool rocCountsPositive(const RocResult& roc, double value, double threshold);

// "≥" or "≤": the sign of the rule as shown beside a threshold.
QString rocRuleSign(const RocResult& roc);

// A threshold of the curve in 'g' form with at least minimumDigits significant digits, and
// more where fewer would put a value of the curve on the other side of the printed number:
// the printed rule applied to the data gives the printed sensitivity and specificity.
QString rocThresholdText(const RocResult& roc, double threshold, int minimumDigits);

// A linear combination of features as text, "f2 − f1" or "2 a + 0.5 b − c": the terms with a
// positive coefficient first, each in feature order, coefficients of magnitude 1 unwritten,
// others with 3 significant digits; zero coefficients are left out.
QString linearCombinationText(const std::vector<double>& coefficients, const QStringList& labels);

} // namespace Tervane3
