// The JSON form of one filter rule, shared by session files and filter-group files, and the
// number form both use: a finite double as a JSON number, an infinite or NaN one as the
// text "inf", "-inf" or "nan" (a JSON number cannot hold them, and Qt would write null,
// which reads back as 0).
#pragma once

#include "core/FilterRule.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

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

// The one reading of a rule object, for every file that holds rules (session files and
// filter-group files). Keys whose default changes no event's fate take their defaults when
// missing or of another type: "propagationId" empty, a missing vertex list, a polygon's
// bounds 0, a range rule's "featureNameY" empty and its scale modes 0 (a range rule compares
// raw values). Missing, the feature names are empty, "enabled" is true and "inverted" false.
// A rule that would filter events the file never asked for is refused: "type" missing or
// other than exactly "Range" or "Polygon"; a range rule's "minValue" or "maxValue" missing or
// not a number (the texts "inf", "-inf" and "nan" are numbers here); "enabled" or "inverted"
// present but not true or false; "featureName" (and a polygon's "featureNameY") present but
// not a text (a rule on no feature filters nothing); "polygonVertices" that is not an array,
// holds more than kMaxPolygonVertices elements, or has an element that is not an array
// of exactly two finite numbers (the texts "inf", "-inf" and "nan" and a JSON number beyond
// the range of a double are refused there, whatever the rule's type); a polygon's "scaleXMode" or "scaleYMode" present but other than
// the number 0, 1 or 2 (missing: 0).
// Returns false with `problem` saying what is wrong in the file's terms ("\"type\" is the
// text \"Ellipse\", neither \"Range\" nor \"Polygon\""); `rule` is then unspecified.
// With `notes`, each present value of another type or out of range that was replaced by its
// default (a range rule's scale mode or "featureNameY", a polygon's bound, a "propagationId")
// adds a note in the form of the session's other notes, `of` naming the rule ("The scaleXMode
// 7 of rule 2 of dataset 1 (\"A\") is none of the choices 0 to 2; 0 was taken."). Notes of
// a refused rule say nothing further.
bool filterRuleFromJson(const QJsonObject& object, FilterRule& rule, QString& problem, QStringList* notes = nullptr,
                        const QString& of = QString());

// A filter group's rule takes no part in propagation: an id it was given (a hand-made or
// damaged file) is dropped, and with `notes` named as the other replaced values are.
void dropGroupRulePropagationId(FilterRule& rule, QStringList* notes, const QString& of);

// A double as written above.
QJsonValue numberToJson(double value);
// A JSON number, or one of the texts "inf", "-inf", "nan"; anything else gives fallback.
double numberFromJson(const QJsonValue& value, double fallback);
// Whether numberFromJson reads the value as a number rather than giving the fallback.
bool isJsonNumber(const QJsonValue& value);

// A value as a refusal shows it: "the text \"10\"", "null", "true", "1e+300", "an object",
// "[null, \"x\"]" (texts and arrays cut after 40 characters).
QString jsonValueInMessage(const QJsonValue& value);

} // namespace Tervane3
