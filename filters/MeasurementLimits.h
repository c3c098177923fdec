// The acquisition limits a measurement records in its "online_filter" metadata, turned into
// filter rules of the dataset: a range rule for every feature whose "<feature> soft limit"
// is "1" and that has "<feature> min" and "<feature> max", a polygon rule for every
// "<x>,<y> soft limit" of "1" with a stored polygon filter on x and y; a limit switched on
// that gives no rule is named with why.
#pragma once

#include <QStringList>

namespace Tervane3 {

struct DatasetEntry;

// What an import did to one dataset.
struct MeasurementLimitsImport
{
    int added = 0;
    // Each limit that is switched on but gave no rule, with why, one line each, in key order:
    // "the polygon limit on area_um and deform has 2 point(s), fewer than the 3 a gate needs".
    QStringList notImported;
};

// Appends the rules to the dataset's own filter, in ascending key order, and switches its
// filtering on when it added any. Bounds and polygon points are the numbers the file stores,
// not their six-decimal texts (Metadata::number). A limit that cannot gate is left out and named: a range
// whose " min" or " max" is missing, does not start with a number, overflows or is NaN, or
// whose min lies above its max (an infinite bound is kept); a polygon limit without a stored
// polygon of N x 2 points on its two features, or whose stored polygons all have a point that
// is not finite, fewer than 3 points, all points on one straight line, or more vertices than a
// saved polygon may have (kMaxPolygonVertices). Of several stored polygons on the two features
// the first that can gate is taken. Running it again adds the rules again.
MeasurementLimitsImport importMeasurementSoftLimits(DatasetEntry& dataset);

} // namespace Tervane3
