// The typed reads of a tool window's saved state, and the notes they leave.
#include "app/SavedStateReader.h"

#include <QDoubleSpinBox>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tervane3 {

namespace {

// Strings longer than this many characters appear in notes as their first 40 characters followed
// by "...".
constexpr int kLongestText = 40;

// Gives the problem part of a note, e.g. "is not a number", which note() places after the key,
// value and `of`.
QString typeProblem(const char* expected)
{
    return QStringLiteral("is not %1").arg(QLatin1String(expected));
}

// What a box holds, as a note says it: "whole percents", "3 decimals", "steps of 0.5".
QString boxGrain(const NumberBoxShape& box)
{
    // The percent suffix appears only when scale is exactly 100: step 0.5 gives "steps of 0.5 of a
    // percent", decimals 3 gives "3 decimals of a percent", decimals 0 gives "whole percents", and
    // with scale 1, decimals 1 gives "1 decimal".
    const QString percent = box.scale == 100.0 ? QStringLiteral(" of a percent") : QString();
    if (box.step > 0.0)
        return QStringLiteral("steps of %1%2").arg(QString::number(box.step, 'g', 6), percent);
    if (box.decimals <= 0)
        return box.scale == 100.0 ? QStringLiteral("whole percents") : QStringLiteral("whole numbers");
    return QStringLiteral("%1 decimal%2%3").arg(box.decimals).arg(box.decimals == 1 ? QString() : QStringLiteral("s"),
                                                                   percent);
}

} // namespace

// The range and decimals are in the box's own units, and step stays 0; the caller passes 100 as
// scale for a box that shows a stored fraction as a percent.
NumberBoxShape NumberBoxShape::of(const QDoubleSpinBox* box, double scale)
{
    NumberBoxShape shape;
    shape.lo = box->minimum();
    shape.hi = box->maximum();
    shape.decimals = box->decimals();
    shape.scale = scale;
    return shape;
}

// An integer box keeps decimals 0, scale 1 and step 0, so held() rounds to whole numbers.
NumberBoxShape NumberBoxShape::of(const QSpinBox* box)
{
    NumberBoxShape shape;
    shape.lo = box->minimum();
    shape.hi = box->maximum();
    return shape;
}

// Example: scale 100, range 0 to 100, decimals 1, stored 0.12345 gives 12.345, formatted as
// "12.3", so the result is 0.123. With step 0.5 and stored 2.26, 4.52 steps round to 5, giving
// 2.5. The second clamp keeps a rounded step inside the range when a bound is not a multiple of
// the step: with hi 2.3, that 2.5 becomes 2.3.
double NumberBoxShape::held(double stored) const
{
    double inBox = std::clamp(stored * scale, lo, hi);
    if (step > 0.0)
        inBox = std::clamp(std::round(inBox / step) * step, lo, hi);
    // As QDoubleSpinBox rounds a value it is given.
    inBox = QString::number(inBox, 'f', std::max(decimals, 0)).toDouble();
    return inBox / scale;
}

QString SavedStateReader::shown(double value)
{
    // Twelve significant digits in 'g' form, so 0.7 prints as 0.7 and 1e300 as 1e+300.
    return QString::number(value, 'g', 12);
}

QString SavedStateReader::shown(const QJsonValue& value)
{
    // Undefined (a missing key) leaves the switch and is shown as "(missing)".
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return shown(value.toDouble());
    case QJsonValue::String: {
        const QString text = value.toString();
        return QStringLiteral("\"%1\"").arg(text.size() <= kLongestText ? text
                                                                        : text.left(kLongestText) + QStringLiteral("..."));
    }
    case QJsonValue::Array:
        return QStringLiteral("(an array)");
    case QJsonValue::Object:
        return QStringLiteral("(an object)");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("(missing)");
}

// Arrays and objects are named without the parentheses that shown() adds, so they read as a noun
// in a sentence.
QString SavedStateReader::described(const QJsonValue& value)
{
    if (value.isArray())
        return QStringLiteral("an array");
    if (value.isObject())
        return QStringLiteral("an object");
    return shown(value);
}

// A NaN or infinite value fails the range test, because every comparison with NaN is false. On any
// false return, result is left untouched.
bool SavedStateReader::wholeNumber(const QJsonValue& value, int& result)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // The range test first: converting a double beyond int's range is undefined.
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
        || number != std::floor(number))
        return false;
    result = static_cast<int>(number);
    return true;
}

void SavedStateReader::note(const char* key, const QJsonValue& value, const QString& of, const QString& problem,
                            const QString& taken)
{
    // `of` follows the value with no space between, so it must begin with one. Example: "The bins
    // 2.5 of row 2 is not a whole number; 10 was taken."
    notes << QStringLiteral("The %1 %2%3 %4; %5 was taken.").arg(QLatin1String(key), shown(value), of, problem, taken);
}

// A missing key gives the fallback with no note; any other non-boolean type is noted.
bool SavedStateReader::boolean(const QJsonObject& object, const char* key, bool fallback, const QString& of)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isBool())
        return value.toBool();
    if (!value.isUndefined())
        note(key, value, of, typeProblem("true or false"), fallback ? QStringLiteral("true") : QStringLiteral("false"));
    return fallback;
}

// The checks run in this order: missing (silent), not a number, fraction, then range. A fraction
// is checked before clamping, so with range 1 to 10 the value 12.5 gives the fallback, while 12 is
// noted and gives 10. A NaN fails the floor test and is reported as not a whole number.
int SavedStateReader::whole(const QJsonObject& object, const char* key, int fallback, int lo, int hi,
                            const QString& of)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return fallback;
    if (!value.isDouble()) {
        note(key, value, of, typeProblem("a number"), QString::number(fallback));
        return fallback;
    }
    const double given = value.toDouble();
    if (given != std::floor(given)) {
        note(key, value, of, typeProblem("a whole number"), QString::number(fallback));
        return fallback;
    }
    // Clamping in double before the cast keeps the converted value inside the int bounds lo and
    // hi.
    const double kept = std::clamp(given, static_cast<double>(lo), static_cast<double>(hi));
    if (kept != given)
        note(key, value, of, QStringLiteral("is outside %1 to %2").arg(lo).arg(hi), shown(kept));
    return static_cast<int>(kept);
}

double SavedStateReader::number(const QJsonObject& object, const char* key, double fallback, double lo, double hi,
                                const QString& of)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return fallback;
    // Non-finite numbers are treated like another type: they give the fallback with "is not a
    // number".
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        note(key, value, of, typeProblem("a number"), shown(fallback));
        return fallback;
    }
    const double given = value.toDouble();
    const double kept = std::clamp(given, lo, hi);
    if (kept != given)
        note(key, value, of, QStringLiteral("is outside %1 to %2").arg(shown(lo), shown(hi)), shown(kept));
    return kept;
}

// Only a whole number of the right type that lies outside lo to hi is handled here. Everything
// else goes to whole(), so each key gets at most one note. Example: range 0 to 4, value 7 gives
// the fallback, not 4.
int SavedStateReader::wholeWithin(const QJsonObject& object, const char* key, int fallback, int lo, int hi,
                                  const QString& of)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isDouble() && value.toDouble() == std::floor(value.toDouble())
        && (value.toDouble() < lo || value.toDouble() > hi)) {
        note(key, value, of, QStringLiteral("is outside %1 to %2").arg(lo).arg(hi), QString::number(fallback));
        return fallback;
    }
    return whole(object, key, fallback, lo, hi, of);
}

double SavedStateReader::numberWithin(const QJsonObject& object, const char* key, double fallback, double lo,
                                      double hi, const QString& of)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // As wholeWithin, but any finite number counts, fractions included.
    if (value.isDouble() && std::isfinite(value.toDouble()) && (value.toDouble() < lo || value.toDouble() > hi)) {
        note(key, value, of, QStringLiteral("is outside %1 to %2").arg(shown(lo), shown(hi)), shown(fallback));
        return fallback;
    }
    return number(object, key, fallback, lo, hi, of);
}

double SavedStateReader::boxNumber(const QJsonObject& object, const char* key, double fallback,
                                   const NumberBoxShape& box, const QString& of)
{
    // The box's range is divided by scale to get stored units: a 0 to 100 percent box reads over 0
    // to 1. held() then adds a note only when the box's rounding changes the value.
    const double stored = number(object, key, fallback, box.lo / box.scale, box.hi / box.scale, of);
    return held(key, object.value(QLatin1String(key)), stored, box, of);
}

double SavedStateReader::held(const char* key, const QJsonValue& value, double stored, const NumberBoxShape& box,
                              const QString& of)
{
    const double kept = box.held(stored);
    // Only a value the file gave: a default is always one the box holds.
    if (kept == stored || value.isUndefined())
        return kept;
    // Stored values from boxNumber are already in range, so its notes name the grain. A value
    // passed to held() directly may lie outside the box and is reported as such.
    const bool outside = stored * box.scale < box.lo || stored * box.scale > box.hi;
    note(key, value, of,
         outside ? QStringLiteral("is outside what its box holds (%1 to %2)")
                       .arg(shown(box.lo / box.scale), shown(box.hi / box.scale))
                 : QStringLiteral("has more decimals than its box holds (%1)").arg(boxGrain(box)),
         shown(kept));
    return kept;
}

QString SavedStateReader::text(const QJsonObject& object, const char* key, const QString& fallback, const QString& of)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString())
        return value.toString();
    // Any present non-string value, including null, is noted with the fallback in quotes.
    if (!value.isUndefined())
        note(key, value, of, typeProblem("a text"), QStringLiteral("\"%1\"").arg(fallback));
    return fallback;
}

QColor SavedStateReader::colour(const QJsonObject& object, const char* key, const QColor& fallback, const QString& of)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return fallback;
    // Another type is named as text() names it.
    if (!value.isString()) {
        note(key, value, of, typeProblem("a text"), QStringLiteral("\"%1\"").arg(fallback.name()));
        return fallback;
    }
    // QColor parses "#rrggbb", "#aarrggbb" and SVG colour names; anything else is invalid. name()
    // writes the fallback as "#rrggbb", without its alpha.
    const QColor named(value.toString());
    if (named.isValid())
        return named;
    note(key, value, of, QStringLiteral("is not a colour"), fallback.name());
    return fallback;
}

int SavedStateReader::choice(const QJsonObject& object, const char* key, int fallback, int count, const QString& of)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return fallback;
    int index = -1;
    // wholeNumber rejects other types, fractions and values outside int. Example: with count 3,
    // the value 3 is noted as "is none of the choices 0 to 2".
    if (wholeNumber(value, index) && index >= 0 && index < count)
        return index;
    note(key, value, of, QStringLiteral("is none of the choices 0 to %1").arg(count - 1), QString::number(fallback));
    return fallback;
}

} // namespace Tervane3
