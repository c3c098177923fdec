// The JSON form of one filter rule, shared by session files and filter-group files, and the
// number form both use: a finite double as a JSON number, an infinite or NaN one as the
// text "inf", "-inf" or "nan" (a JSON number cannot hold them, and Qt would write null,
// which reads back as 0).
#pragma once

#include "core/FilterRule.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace Tervane3 {

// The most vertices a polygon read from a file may have: far more than a person clicks, few
// enough that filtering a million events through one such polygon stays under a second
// (bench/datacore_bench, BM_FilterApplyPolygonAtFileLimit).
constexpr int kMaxPolygonVertices = 500;

// Keys "type" ("Polygon" for any non-zero type, else "Range"), "featureName",
// "featureNameY", "minValue", "maxValue", "enabled", "inverted", "propagationId",
// "polygonVertices" (one [x, y] array per vertex, also written empty for range rules),
// "scaleXMode" and "scaleYMode".
QJsonObject filterRuleToJson(const FilterRule& rule);

// Reads every key with a default when it is missing or of another type: type 1 only for
// exactly "Polygon"; empty names and id; bounds 0; enabled true; inverted false; scale
// modes 0 and clamped to 0..2; vertices from the elements that are arrays of at least two
// entries (a coordinate that is not a number reads as 0), other elements skipped.
FilterRule filterRuleFromJson(const QJsonObject& object);

// The reading for files handed in from elsewhere (filter-group files): the same defaults
// where a default changes no event's fate (names, "enabled", "inverted", the scale modes, a
// missing vertex list, the bounds of a polygon), but a rule that would filter events the
// file never asked for is refused: "type" missing or other than exactly "Range" or
// "Polygon"; a range rule's "minValue" or "maxValue" missing or not a number (the texts
// "inf", "-inf" and "nan" are numbers here); "polygonVertices" that is not an array, holds
// more than kMaxPolygonVertices elements, or has an element that is not an array starting
// with two numbers. Returns false with `problem` saying what is wrong in the file's terms
// ("\"type\" is the text \"Ellipse\", neither \"Range\" nor \"Polygon\""); `rule` is then
// unspecified.
bool filterRuleFromJson(const QJsonObject& object, FilterRule& rule, QString& problem);

// A double as written above.
QJsonValue numberToJson(double value);
// A JSON number, or one of the texts "inf", "-inf", "nan"; anything else gives fallback.
double numberFromJson(const QJsonValue& value, double fallback);

} // namespace Tervane3
