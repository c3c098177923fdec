// Rules from a measurement's acquisition limits.
#include "filters/MeasurementLimits.h"

#include "app/DatasetEntry.h"
#include "core/FilterRuleJson.h"
#include "core/Metadata.h"

#include <algorithm>
#include <cmath>

namespace Tervane3 {

namespace {

const std::string kSoftLimit = " soft limit";

// A rule the program makes must load again from the session or filter-group file it is saved
// in, and those refuse polygons above the vertex bound.
bool tooManyVertices(const MetadataPolygonFilter& polygon)
{
    return polygon.points.size() > static_cast<size_t>(kMaxPolygonVertices);
}

bool usablePolygon(const MetadataPolygonFilter& polygon)
{
    if (polygon.points.empty() || tooManyVertices(polygon))
        return false;
    return std::all_of(polygon.points.begin(), polygon.points.end(), [](const auto& point) {
        return std::isfinite(point.first) && std::isfinite(point.second);
    });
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
        FilterRule rule;
        const size_t comma = name.find(',');
        if (comma != std::string::npos) {
            const std::string x = name.substr(0, comma);
            const std::string y = name.substr(comma + 1);
            const auto& polygons = dataset.metadata.polygonFilters;
            const auto found = std::find_if(polygons.begin(), polygons.end(), [&](const MetadataPolygonFilter& p) {
                return p.xFeature == x && p.yFeature == y && usablePolygon(p);
            });
            if (found == polygons.end()) {
                const auto large = std::find_if(polygons.begin(), polygons.end(), [&](const MetadataPolygonFilter& p) {
                    return p.xFeature == x && p.yFeature == y && tooManyVertices(p);
                });
                if (large != polygons.end())
                    result.notImported << QStringLiteral("the polygon limit on %1 and %2 has %3 vertices, more than "
                                                         "the %4 a session may hold")
                                              .arg(QString::fromStdString(x), QString::fromStdString(y))
                                              .arg(large->points.size())
                                              .arg(kMaxPolygonVertices);
                continue;
            }
            rule.type = PolygonRule;
            rule.featureName = x;
            rule.featureNameY = y;
            rule.polygonVertices = found->points;
        } else {
            const auto lo = limits.find(name + " min");
            const auto hi = limits.find(name + " max");
            if (lo == limits.end() || hi == limits.end())
                continue;
            const std::optional<double> minValue = leadingDouble(lo->second);
            const std::optional<double> maxValue = leadingDouble(hi->second);
            if (!minValue || !maxValue || std::isnan(*minValue) || std::isnan(*maxValue))
                continue;
            rule.featureName = name;
            rule.minValue = *minValue;
            rule.maxValue = *maxValue;
        }
        dataset.filter.addRule(rule);
        ++result.added;
    }
    if (result.added > 0)
        dataset.filter.setEnabled(true);
    return result;
}

} // namespace Tervane3
