// The acquisition limits a measurement records in its "online_filter" metadata, turned into
// filter rules of the dataset: a range rule for every feature whose "<feature> soft limit"
// is "1" and that has "<feature> min" and "<feature> max", a polygon rule for every
// "<x>,<y> soft limit" of "1" with a stored polygon filter on x and y.
#pragma once

#include <QStringList>

namespace Tervane3 {

struct DatasetEntry;

// What an import did to one dataset.
struct MeasurementLimitsImport
{
    int added = 0;
    // Why a limit that is switched on was left out, one line each: "the polygon limit on
    // area_um and deform has 501 vertices, more than the 500 a session may hold".
    QStringList notImported;
};

// Appends the rules to the dataset's own filter, in ascending key order, and switches its
// filtering on when it added any. A bound that does not start with a number, overflows or is
// NaN skips its feature (an infinite bound is kept); a stored polygon with a non-finite
// point is passed over, and so is one with more vertices than a saved polygon may have
// (kMaxPolygonVertices), which is named in notImported when no other stored polygon on the
// two features could be taken. Running it again adds the rules again.
MeasurementLimitsImport importMeasurementSoftLimits(DatasetEntry& dataset);

} // namespace Tervane3
