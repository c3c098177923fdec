// ROC curves and the LDA combination.
#include "stats/RocAnalysis.h"

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Tervane3 {

namespace {

std::vector<double> negated(const std::vector<double>& values)
{
    std::vector<double> out(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        out[i] = -values[i];
    return out;
}

// Back into the input's units; + 0.0 turns -0 into +0 so that no "-0" is ever shown.
double unNegate(double value)
{
    return -value + 0.0;
}

} // namespace

RocResult buildRocCurve(const std::vector<double>& negatives, const std::vector<double>& positives)
{
    std::vector<std::pair<double, int>> pairs;
    pairs.reserve(negatives.size() + positives.size());
    for (double v : negatives)
        pairs.emplace_back(v, 0);
    for (double v : positives)
        pairs.emplace_back(v, 1);
    // Descending; NaN after every number so the ordering stays strict and weak.
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        if (std::isnan(a.first))
            return false;
        if (std::isnan(b.first))
            return true;
        return a.first > b.first;
    });

    RocResult r;
    r.negativeCount = static_cast<int>(negatives.size());
    r.positiveCount = static_cast<int>(positives.size());
    const double nNeg = static_cast<double>(negatives.size());
    const double nPos = static_cast<double>(positives.size());
    r.fpr.push_back(0.0);
    r.tpr.push_back(0.0);
    r.thresholds.push_back(pairs.empty() ? 1.0 : pairs.front().first + 1.0);
    double tp = 0.0;
    double fp = 0.0;
    size_t start = 0;
    while (start < pairs.size()) {
        // A run always advances by at least one pair (a NaN is a run of its own).
        size_t end = start + 1;
        while (end < pairs.size() && pairs[end].first == pairs[start].first)
            ++end;
        for (size_t i = start; i < end; ++i)
            (pairs[i].second == 1 ? tp : fp) += 1.0;
        r.fpr.push_back(fp / nNeg);
        r.tpr.push_back(tp / nPos);
        r.thresholds.push_back(pairs[start].first);
        start = end;
    }

    r.auc = 0.0;
    for (size_t j = 1; j < r.fpr.size(); ++j)
        r.auc += (r.fpr[j] - r.fpr[j - 1]) * (r.tpr[j - 1] + r.tpr[j]) / 2.0;
    double best = -1.0;
    size_t optimal = 0;
    for (size_t j = 0; j < r.fpr.size(); ++j) {
        const double youden = r.tpr[j] - r.fpr[j];
        if (youden > best) {
            best = youden;
            optimal = j;
        }
    }
    r.optimalThreshold = r.thresholds[optimal];
    r.sensitivity = r.tpr[optimal];
    r.specificity = 1.0 - r.fpr[optimal];
    r.valid = true;
    r.higherIsPositive = true;
    return r;
}

RocResult computeRoc(const std::vector<double>& negatives, const std::vector<double>& positives)
{
    if (negatives.empty() || positives.empty()) {
        RocResult r;
        r.negativeCount = static_cast<int>(negatives.size());
        r.positiveCount = static_cast<int>(positives.size());
        return r;
    }
    RocResult r = buildRocCurve(negatives, positives);
    if (r.auc >= 0.5)
        return r;
    RocResult flipped = buildRocCurve(negated(negatives), negated(positives));
    flipped.higherIsPositive = false;
    for (double& t : flipped.thresholds)
        t = unNegate(t);
    flipped.optimalThreshold = unNegate(flipped.optimalThreshold);
    return flipped;
}

LdaRocResult computeLdaRoc(const std::vector<std::vector<double>>& negativeFeatures,
                           const std::vector<std::vector<double>>& positiveFeatures,
                           const std::vector<std::string>& featureKeys)
{
    LdaRocResult result;
    result.featureKeys = featureKeys;
    const size_t p = featureKeys.size();
    if (p == 0 || negativeFeatures.size() < p || positiveFeatures.size() < p)
        return result;
    const size_t nN = negativeFeatures.front().size();
    const size_t nP = positiveFeatures.front().size();
    if (nN == 0 || nP == 0)
        return result;
    for (size_t i = 0; i < p; ++i)
        if (negativeFeatures[i].size() != nN || positiveFeatures[i].size() != nP)
            return result;
    result.roc.negativeCount = static_cast<int>(nN);
    result.roc.positiveCount = static_cast<int>(nP);
    result.weights.assign(p, 0.0);
    result.omissions.assign(p, LdaOmission::None);

    const auto mean = [](const std::vector<double>& v) {
        double sum = 0.0;
        for (double x : v)
            sum += x;
        return sum / static_cast<double>(v.size());
    };
    std::vector<double> muN(p), muP(p), d(p);
    for (size_t i = 0; i < p; ++i) {
        muN[i] = mean(negativeFeatures[i]);
        muP[i] = mean(positiveFeatures[i]);
        d[i] = muP[i] - muN[i];
    }
    std::vector<std::vector<double>> s(p, std::vector<double>(p, 0.0));
    bool finite = true;
    for (size_t i = 0; i < p; ++i) {
        finite = finite && std::isfinite(d[i]);
        for (size_t j = 0; j < p; ++j) {
            double sum = 0.0;
            for (size_t m = 0; m < nN; ++m)
                sum += (negativeFeatures[i][m] - muN[i]) * (negativeFeatures[j][m] - muN[j]);
            for (size_t m = 0; m < nP; ++m)
                sum += (positiveFeatures[i][m] - muP[i]) * (positiveFeatures[j][m] - muP[j]);
            s[i][j] = sum;
            finite = finite && std::isfinite(sum);
        }
    }
    if (!finite) {
        result.failure = "a value is not a finite number";
        return result;
    }

    // Exactly equal values, not a scatter of 0: the mean of equal values is rounded, so
    // their computed scatter need not be 0.
    const auto constant = [](const std::vector<double>& v) {
        return std::all_of(v.begin(), v.end(), [&](double x) { return x == v.front(); });
    };
    // The correlation form R = D^-1 S D^-1 judges the rank whatever the features' units; a
    // constant feature has scale 1 and a zero row, so it lies in the null space.
    arma::vec scale(p, arma::fill::ones);
    std::vector<bool> varies(p, false);
    for (size_t i = 0; i < p; ++i) {
        varies[i] = !(constant(negativeFeatures[i]) && constant(positiveFeatures[i])) && s[i][i] > 0.0;
        if (varies[i])
            scale(i) = std::sqrt(s[i][i]);
        else
            result.omissions[i] = LdaOmission::NoSpread;
    }
    arma::mat scatter(p, p, arma::fill::zeros);
    arma::vec difference(p);
    for (size_t i = 0; i < p; ++i) {
        difference(i) = d[i];
        for (size_t j = 0; j < p; ++j)
            if (varies[i] && varies[j])
                scatter(i, j) = s[i][j];
    }
    arma::mat correlation = scatter;
    correlation.each_col() /= scale;
    correlation.each_row() /= scale.t();
    correlation = arma::symmatu(correlation);
    arma::vec eigenvalues;
    arma::mat eigenvectors;
    if (!arma::eig_sym(eigenvalues, eigenvectors, correlation)) {
        result.failure = "the scatter within the categories cannot be decomposed";
        return result;
    }
    constexpr double dependence = 1e-10; // of the largest within-category variance
    const double largest = eigenvalues.empty() ? 0.0 : eigenvalues.max();
    const arma::uvec nullColumns = arma::find(eigenvalues <= dependence * largest);
    const arma::mat nullStandard = eigenvectors.cols(nullColumns);

    // A direction without scatter along which the class means differ: the class difference
    // projected onto the null space (standardised), named only when that projection is more
    // than rounding and the combination's values of the two categories do not overlap.
    if (!nullStandard.empty()) {
        const arma::vec standardDifference = difference / scale;
        const arma::vec projected = nullStandard * (nullStandard.t() * standardDifference);
        if (arma::norm(projected) > 1e-6 * arma::norm(standardDifference)) {
            arma::vec combination = projected / scale;
            combination /= arma::abs(combination).max();
            combination.elem(arma::find(arma::abs(combination) < 1e-9)).zeros();
            const auto value = [&](const std::vector<std::vector<double>>& features, size_t m) {
                double sum = 0.0;
                for (size_t i = 0; i < p; ++i)
                    sum += combination(i) * features[i][m];
                return sum;
            };
            double highestNegative = -std::numeric_limits<double>::infinity();
            double lowestPositive = std::numeric_limits<double>::infinity();
            for (size_t m = 0; m < nN; ++m)
                highestNegative = std::max(highestNegative, value(negativeFeatures, m));
            for (size_t m = 0; m < nP; ++m)
                lowestPositive = std::min(lowestPositive, value(positiveFeatures, m));
            if (highestNegative < lowestPositive)
                result.separatingCombination = arma::conv_to<std::vector<double>>::from(combination);
        }
    }
    for (size_t i = 0; i < p; ++i)
        if (varies[i] && !nullStandard.empty() && arma::norm(nullStandard.row(i)) > 1e-6)
            result.dependentFeatures.push_back(i);

    const arma::uword rank = p - nullColumns.n_elem;
    if (rank == 0) {
        result.failure = "no selected feature varies within a category";
        return result;
    }
    // The minimum-norm solution: in the units of the features, w lies in the range of S
    // (orthogonal to its null space), where S is positive definite.
    arma::mat range = arma::eye(p, p);
    if (!nullStandard.empty()) {
        arma::mat nullSpace = nullStandard;
        nullSpace.each_col() /= scale;
        range = arma::null(arma::orth(nullSpace).t());
    }
    arma::vec reduced;
    if (range.n_cols != rank
        || !arma::solve(reduced, arma::symmatu(range.t() * scatter * range), range.t() * difference,
                        arma::solve_opts::no_approx)) {
        result.failure = "the scatter within the categories cannot be solved";
        return result;
    }
    const arma::vec solution = range * reduced;
    for (size_t i = 0; i < p; ++i)
        result.weights[i] = varies[i] ? solution(i) : 0.0;
    const std::vector<double>& w = result.weights;
    result.solved = true;

    const auto scores = [&](const std::vector<std::vector<double>>& features, size_t count) {
        std::vector<double> out(count, 0.0);
        for (size_t m = 0; m < count; ++m)
            for (size_t i = 0; i < p; ++i)
                if (w[i] != 0.0)
                    out[m] += w[i] * features[i][m];
        return out;
    };
    result.roc = computeRoc(scores(negativeFeatures, nN), scores(positiveFeatures, nP));
    return result;
}

bool rocCountsPositive(const RocResult& roc, double value, double threshold)
{
    return roc.higherIsPositive ? value >= threshold : value <= threshold;
}

QString rocRuleSign(const RocResult& roc)
{
    return roc.higherIsPositive ? QStringLiteral("\u2265") : QStringLiteral("\u2264");
}

QString rocThresholdText(const RocResult& roc, double threshold, int minimumDigits)
{
    // Every distinct value of both classes is a threshold of the curve; the first one
    // (largest value + 1) is not a value.
    const auto sameRule = [&](double printed) {
        for (size_t i = 1; i < roc.thresholds.size(); ++i) {
            const double v = roc.thresholds[i];
            if (rocCountsPositive(roc, v, threshold) != rocCountsPositive(roc, v, printed))
                return false;
        }
        return true;
    };
    // 17 significant digits give back every double, so the loop always ends with a text.
    QString text;
    for (int digits = std::max(minimumDigits, 1); digits <= 17; ++digits) {
        text = QString::number(threshold, 'g', digits);
        bool ok = false;
        const double printed = text.toDouble(&ok);
        if (!ok || printed == threshold || sameRule(printed))
            break;
    }
    return text;
}

QString linearCombinationText(const std::vector<double>& coefficients, const QStringList& labels)
{
    QStringList terms;
    bool first = true;
    for (const bool positive : {true, false}) {
        for (size_t i = 0; i < coefficients.size(); ++i) {
            const double c = coefficients[i];
            if (c == 0.0 || (c > 0.0) != positive)
                continue;
            // A magnitude that reads as 1 is not written: the coefficients come from a
            // normalised direction, where 1 may be off in the last digit.
            const QString magnitude = QString::number(std::fabs(c), 'g', 3);
            QString term = magnitude == QLatin1String("1")
                               ? labels.value(static_cast<int>(i))
                               : QStringLiteral("%1 %2").arg(magnitude, labels.value(static_cast<int>(i)));
            if (first)
                terms << (positive ? term : QStringLiteral("\u2212") + term);
            else
                terms << (positive ? QStringLiteral("+ ") : QStringLiteral("\u2212 ")) + term;
            first = false;
        }
    }
    return terms.join(QLatin1Char(' '));
}

} // namespace Tervane3
