// Rules from a measurement's acquisition limits.
#include "filters/MeasurementLimits.h"

#include "app/DatasetEntry.h"
#include "core/FilterRuleJson.h"
#include "core/Metadata.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

namespace Tervane3 {

namespace {

const std::string kSoftLimit = " soft limit";

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

// Points all on one straight line (or all at one place) enclose nothing: no event lies inside.
bool onOneLine(const std::vector<std::pair<double, double>>& points)
{
    const auto& first = points.front();
    const auto other = std::find_if(points.begin(), points.end(), [&](const auto& p) { return p != first; });
    if (other == points.end())
        return true;
    const double dx = other->first - first.first;
    const double dy = other->second - first.second;
    return std::all_of(points.begin(), points.end(), [&](const auto& p) {
        return dx * (p.second - first.second) - dy * (p.first - first.first) == 0.0;
    });
}

// Why a stored polygon cannot become a gate, empty when it can. The bound on vertices comes
// from the files a rule is saved in: a session or filter-group file with a larger polygon is
// refused on loading.
QString polygonProblem(const MetadataPolygonFilter& polygon)
{
    const auto& points = polygon.points;
    if (points.size() > static_cast<size_t>(kMaxPolygonVertices))
        return QStringLiteral("has %1 vertices, more than the %2 a session may hold")
            .arg(points.size())
            .arg(kMaxPolygonVertices);
    const bool finite = std::all_of(points.begin(), points.end(), [](const auto& point) {
        return std::isfinite(point.first) && std::isfinite(point.second);
    });
    if (!finite)
        return QStringLiteral("has a point that is not a finite number");
    // The event filter passes every event through a polygon of fewer corners.
    if (points.size() < 3)
        return QStringLiteral("has %1 point(s), fewer than the 3 a gate needs").arg(points.size());
    if (onOneLine(points))
        return QStringLiteral("has its points on one straight line, which no event lies inside");
    return QString();
}

// Whether the file stores "<section>:<x>,<y> polygon points" in a shape that is no list of
// [x, y] points (the metadata reader keeps N x 2 floating-point arrays only).
bool hasMisshapenPolygon(const Metadata& metadata, const std::string& x, const std::string& y)
{
    const std::string ending = ':' + x + ',' + y + " polygon points";
    return std::any_of(metadata.storedAttributes.begin(), metadata.storedAttributes.end(), [&](const StoredAttribute& a) {
        return a.name.size() > ending.size() && a.name.compare(a.name.size() - ending.size(), ending.size(), ending) == 0;
    });
}

// The polygon rule of the limit on x and y, or why there is none.
std::optional<FilterRule> polygonRule(const Metadata& metadata, const std::string& x, const std::string& y,
                                      QString& problem)
{
    QString firstProblem;
    for (const MetadataPolygonFilter& polygon : metadata.polygonFilters) {
        if (polygon.xFeature != x || polygon.yFeature != y)
            continue;
        const QString why = polygonProblem(polygon);
        if (why.isEmpty()) {
            FilterRule rule;
            rule.type = PolygonRule;
            rule.featureName = x;
            rule.featureNameY = y;
            rule.polygonVertices = polygon.points;
            return rule;
        }
        if (firstProblem.isEmpty())
            firstProblem = why;
    }
    if (firstProblem.isEmpty())
        firstProblem = hasMisshapenPolygon(metadata, x, y) ? QStringLiteral("has stored points that are not N \u00d7 2 numbers")
                                                           : QStringLiteral("has no stored polygon");
    problem = QStringLiteral("the polygon limit on %1 and %2 %3").arg(text(x), text(y), firstProblem);
    return std::nullopt;
}

// The bound as the box names it: the stored value whole where the text rounds it.
QString boundText(const Metadata& metadata, const std::string& key, const std::string& text)
{
    const std::string whole = metadata.wholeValueText("online_filter:" + key);
    return QString::fromStdString(whole.empty() ? text : whole);
}

// The range rule of the limit on a feature, or why there is none. Its bounds are the numbers
// the file stores: a text rounds a floating-point bound to six decimals, and a rule at the
// rounded value lets pass or drops events on the stored limit's other side.
std::optional<FilterRule> rangeRule(const Metadata& metadata, const std::string& name, QString& problem)
{
    const std::map<std::string, std::string>& limits = metadata.onlineFilter;
    const auto lo = limits.find(name + " min");
    const auto hi = limits.find(name + " max");
    const QString limit = QStringLiteral("the range limit on %1").arg(text(name));
    if (lo == limits.end() || hi == limits.end()) {
        QStringList missing;
        for (const auto& [found, ending] : {std::pair{lo, " min"}, std::pair{hi, " max"}}) {
            if (found == limits.end())
                missing << QStringLiteral("\"%1%2\"").arg(text(name), QLatin1String(ending));
        }
        problem = QStringLiteral("%1 has no %2").arg(limit, missing.join(QStringLiteral(" and no ")));
        return std::nullopt;
    }
    // An infinite bound leaves that side open and is kept; NaN compares false with every
    // value, so it would pass no event.
    const std::optional<double> minValue = metadata.number("online_filter", lo->first);
    const std::optional<double> maxValue = metadata.number("online_filter", hi->first);
    for (const auto& [value, found, which] : {std::tuple{minValue, lo, "min"}, std::tuple{maxValue, hi, "max"}}) {
        if (!value || std::isnan(*value)) {
            problem = QStringLiteral("%1 has the %2 \"%3\", which is not a number")
                          .arg(limit, QLatin1String(which), text(found->second));
            return std::nullopt;
        }
    }
    if (*minValue > *maxValue) {
        problem = QStringLiteral("%1 has the min \"%2\" above the max \"%3\", which no event passes")
                      .arg(limit, boundText(metadata, lo->first, lo->second),
                           boundText(metadata, hi->first, hi->second));
        return std::nullopt;
    }
    FilterRule rule;
    rule.featureName = name;
    rule.minValue = *minValue;
    rule.maxValue = *maxValue;
    return rule;
}

} // namespace

MeasurementLimitsImport importMeasurementSoftLimits(DatasetEntry& dataset)
{
    const std::map<std::string, std::string>& limits = dataset.metadata.onlineFilter;
    MeasurementLimitsImport result;
    for (const auto& [key, value] : limits) {
        if (key.size() <= kSoftLimit.size() ||
            key.compare(key.size() - kSoftLimit.size(), kSoftLimit.size(), kSoftLimit) != 0 || value != "1")
            continue;
        const std::string name = key.substr(0, key.size() - kSoftLimit.size());
        const size_t comma = name.find(',');
        QString problem;
        const std::optional<FilterRule> rule =
            comma != std::string::npos
                ? polygonRule(dataset.metadata, name.substr(0, comma), name.substr(comma + 1), problem)
                : rangeRule(dataset.metadata, name, problem);
        if (!rule) {
            result.notImported << problem;
            continue;
        }
        dataset.filter.addRule(*rule);
        ++result.added;
    }
    if (result.added > 0)
        dataset.filter.setEnabled(true);
    return result;
}

} // namespace Tervane3
