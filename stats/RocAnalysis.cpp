// ROC curves and the LDA combination.
#include "stats/RocAnalysis.h"

#include <algorithm>
#include <cmath>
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
    result.followedFeatures.assign(p, {});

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
    // Incremental Cholesky factor of the correlation form of S over the used features:
    // row k of `l` belongs to used[k]. Scale-free, so features in any units compare.
    std::vector<size_t> used;
    std::vector<std::vector<double>> l;
    std::vector<double> spread(p, 0.0); // sqrt(S_ii)
    constexpr double dependence = 1e-10; // 1 - squared multiple correlation
    for (size_t i = 0; i < p; ++i) {
        if (constant(negativeFeatures[i]) && constant(positiveFeatures[i])) {
            result.omissions[i] = LdaOmission::NoSpread;
            continue;
        }
        spread[i] = std::sqrt(s[i][i]);
        const size_t k = used.size();
        std::vector<double> y(k + 1, 0.0);
        double explained = 0.0;
        for (size_t a = 0; a < k; ++a) {
            double c = s[used[a]][i] / (spread[used[a]] * spread[i]);
            for (size_t b = 0; b < a; ++b)
                c -= l[a][b] * y[b];
            y[a] = c / l[a][a];
            explained += y[a] * y[a];
        }
        const double residual = 1.0 - explained;
        if (!(residual > dependence)) {
            result.omissions[i] = LdaOmission::LinearCombination;
            // The coefficients of the used features it follows (standardised): solve
            // L^T beta = y.
            std::vector<double> beta(k, 0.0);
            double largest = 0.0;
            for (size_t a = k; a-- > 0;) {
                double v = y[a];
                for (size_t b = a + 1; b < k; ++b)
                    v -= l[b][a] * beta[b];
                beta[a] = v / l[a][a];
                largest = std::max(largest, std::fabs(beta[a]));
            }
            for (size_t a = 0; a < k; ++a)
                if (std::fabs(beta[a]) > 1e-6 * largest)
                    result.followedFeatures[i].push_back(used[a]);
            continue;
        }
        y[k] = std::sqrt(residual);
        l.push_back(std::move(y));
        used.push_back(i);
    }
    if (used.empty()) {
        result.failure = "no selected feature varies within a category";
        return result;
    }

    // L L^T z = d / spread, then w = z / spread.
    const size_t k = used.size();
    std::vector<double> z(k, 0.0);
    for (size_t a = 0; a < k; ++a) {
        double v = d[used[a]] / spread[used[a]];
        for (size_t b = 0; b < a; ++b)
            v -= l[a][b] * z[b];
        z[a] = v / l[a][a];
    }
    for (size_t a = k; a-- > 0;) {
        double v = z[a];
        for (size_t b = a + 1; b < k; ++b)
            v -= l[b][a] * z[b];
        z[a] = v / l[a][a];
    }
    for (size_t a = 0; a < k; ++a)
        result.weights[used[a]] = z[a] / spread[used[a]];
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

} // namespace Tervane3
