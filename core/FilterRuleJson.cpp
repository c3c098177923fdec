// The JSON form of a filter rule and of the numbers in it.
#include "core/FilterRuleJson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>
#include <utility>

namespace Tervane3 {

namespace {

std::string textFromJson(const QJsonValue& value)
{
    return value.isString() ? value.toString().toStdString() : std::string();
}

// A rule's switch ("enabled", "inverted"): missing, the fallback; true or false as given;
// anything else is refused, as either reading would turn the rule on or off by a guess.
bool readSwitch(const QJsonObject& object, const char* key, bool fallback, bool& on, QString& problem)
{
    const QJsonValue value = object.value(QLatin1String(key));
    on = fallback;
    if (value.isUndefined())
        return true;
    if (value.isBool()) {
        on = value.toBool();
        return true;
    }
    problem = QStringLiteral("\"%1\" is %2, not true or false").arg(QLatin1String(key), jsonValueInMessage(value));
    return false;
}

// A value as a note names it: 0.7, 1e+300, "x", null, true, (an array), (an object).
QString shownInNote(const QJsonValue& value)
{
    constexpr int kLongest = 40;
    switch (value.type()) {
    case QJsonValue::String: {
        const QString text = value.toString();
        return QStringLiteral("\"%1\"").arg(text.size() <= kLongest ? text : text.left(kLongest) + QStringLiteral("..."));
    }
    case QJsonValue::Array:
        return QStringLiteral("(an array)");
    case QJsonValue::Object:
        return QStringLiteral("(an object)");
    default:
        return jsonValueInMessage(value);
    }
}

// "The <key> <value><of> <problem>; <taken> was taken.", as the session's other notes say it.
void addNote(QStringList* notes, const char* key, const QJsonValue& value, const QString& of, const QString& problem,
             const QString& taken)
{
    if (notes)
        *notes << QStringLiteral("The %1 %2%3 %4; %5 was taken.")
                      .arg(QLatin1String(key), shownInNote(value), of, problem, taken);
}

// A feature name: missing, empty. One of another type would leave the rule on no feature,
// which filters nothing; where the name decides events' fate it is refused, elsewhere (a
// range rule's y feature) the empty name is taken and named.
bool readFeatureName(const QJsonObject& object, const char* key, bool decidesFate, std::string& name, QString& problem,
                     QStringList* notes, const QString& of)
{
    const QJsonValue value = object.value(QLatin1String(key));
    name = textFromJson(value);
    if (value.isUndefined() || value.isString())
        return true;
    if (!decidesFate) {
        addNote(notes, key, value, of, QStringLiteral("is not a text"), QStringLiteral("\"\""));
        return true;
    }
    problem = QStringLiteral("\"%1\" is %2, not a feature name").arg(QLatin1String(key), jsonValueInMessage(value));
    return false;
}

// A JSON number or one of the texts "inf", "-inf", "nan".
bool readNumber(const QJsonValue& value, double& number)
{
    if (!isJsonNumber(value))
        return false;
    number = numberFromJson(value, 0.0);
    return true;
}

QString shortened(const QString& text)
{
    constexpr int kLongest = 40;
    return text.size() <= kLongest ? text : text.left(kLongest) + QStringLiteral("...");
}

bool readBound(const QJsonObject& object, const char* key, double& bound, QString& problem)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (readNumber(value, bound))
        return true;
    problem = value.isUndefined() ? QStringLiteral("\"%1\" is missing").arg(QLatin1String(key))
                                  : QStringLiteral("\"%1\" is %2, not a number").arg(QLatin1String(key), jsonValueInMessage(value));
    return false;
}

bool readVertices(const QJsonValue& value, std::vector<PolygonVertex>& vertices, QString& problem)
{
    if (value.isUndefined())
        return true;
    if (!value.isArray()) {
        problem = QStringLiteral("\"polygonVertices\" is %1, not an array of vertices").arg(jsonValueInMessage(value));
        return false;
    }
    const QJsonArray elements = value.toArray();
    if (elements.size() > kMaxPolygonVertices) {
        problem = QStringLiteral("\"polygonVertices\" holds %1 vertices, more than the %2 a polygon may have")
                      .arg(elements.size())
                      .arg(kMaxPolygonVertices);
        return false;
    }
    vertices.reserve(static_cast<size_t>(elements.size()));
    for (int i = 0; i < elements.size(); ++i) {
        const QJsonValue element = elements.at(i);
        const QJsonArray pair = element.toArray();
        // A third value, or a single one, leaves open which two the file meant: taking the
        // first two would draw the polygon somewhere else.
        if (element.isArray() && pair.size() != 2) {
            problem = QStringLiteral("vertex %1 of \"polygonVertices\" has %2 value(s), not a pair of numbers")
                          .arg(i + 1)
                          .arg(pair.size());
            return false;
        }
        double x = 0.0;
        double y = 0.0;
        if (!element.isArray() || !readNumber(pair.at(0), x) || !readNumber(pair.at(1), y)) {
            problem = QStringLiteral("vertex %1 of \"polygonVertices\" is %2, not a pair of numbers")
                          .arg(i + 1)
                          .arg(jsonValueInMessage(element));
            return false;
        }
        // A corner at infinity or at no place at all: the crossing test would pass events
        // the drawn gate leaves out (or none), and the outline is drawn without that corner.
        if (!std::isfinite(x) || !std::isfinite(y)) {
            problem = QStringLiteral("the %1 of vertex %2 of \"polygonVertices\" is %3, not a finite number")
                          .arg(std::isfinite(x) ? QStringLiteral("y") : QStringLiteral("x"))
                          .arg(i + 1)
                          .arg(jsonValueInMessage(pair.at(std::isfinite(x) ? 1 : 0)));
            return false;
        }
        vertices.emplace_back(x, y);
    }
    return true;
}

// A scale mode: 0 linear, 1 log, 2 pseudo-log. A polygon's modes decide which events lie
// inside it (each axis is transformed before the crossing test), so any other value is
// refused there; a range rule compares raw values, and any other mode reads as the default
// 0, named.
bool readScaleMode(const QJsonObject& object, const char* key, bool decidesFate, int& mode, QString& problem,
                   QStringList* notes, const QString& of)
{
    const QJsonValue value = object.value(QLatin1String(key));
    mode = 0;
    if (value.isUndefined())
        return true;
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number == 0.0 || number == 1.0 || number == 2.0) {
            mode = static_cast<int>(number);
            return true;
        }
    }
    if (!decidesFate) {
        addNote(notes, key, value, of, QStringLiteral("is none of the choices 0 to 2"), QStringLiteral("0"));
        return true;
    }
    problem = QStringLiteral("\"%1\" is %2, not 0, 1 or 2").arg(QLatin1String(key), jsonValueInMessage(value));
    return false;
}

} // namespace

QJsonValue numberToJson(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return value;
}

double numberFromJson(const QJsonValue& value, double fallback)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        const QString text = value.toString();
        if (text == QLatin1String("inf"))
            return std::numeric_limits<double>::infinity();
        if (text == QLatin1String("-inf"))
            return -std::numeric_limits<double>::infinity();
        if (text == QLatin1String("nan"))
            return std::numeric_limits<double>::quiet_NaN();
    }
    return fallback;
}

bool isJsonNumber(const QJsonValue& value)
{
    if (value.isDouble())
        return true;
    const QString text = value.toString();
    return text == QLatin1String("inf") || text == QLatin1String("-inf") || text == QLatin1String("nan");
}

QString jsonValueInMessage(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 12);
    case QJsonValue::String:
        return QStringLiteral("the text \"%1\"").arg(shortened(value.toString()));
    case QJsonValue::Array: {
        const QByteArray compact = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
        return shortened(QString::fromUtf8(compact).replace(QLatin1Char(','), QStringLiteral(", ")));
    }
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("missing");
}

QJsonObject filterRuleToJson(const FilterRule& rule)
{
    QJsonObject object;
    object.insert(QStringLiteral("type"), rule.type != RangeRule ? QStringLiteral("Polygon") : QStringLiteral("Range"));
    object.insert(QStringLiteral("featureName"), QString::fromStdString(rule.featureName));
    object.insert(QStringLiteral("featureNameY"), QString::fromStdString(rule.featureNameY));
    object.insert(QStringLiteral("minValue"), numberToJson(rule.minValue));
    object.insert(QStringLiteral("maxValue"), numberToJson(rule.maxValue));
    object.insert(QStringLiteral("enabled"), rule.enabled);
    object.insert(QStringLiteral("inverted"), rule.inverted);
    object.insert(QStringLiteral("propagationId"), QString::fromStdString(rule.propagationId));
    QJsonArray vertices;
    for (const PolygonVertex& vertex : rule.polygonVertices)
        vertices.append(QJsonArray{numberToJson(vertex.first), numberToJson(vertex.second)});
    object.insert(QStringLiteral("polygonVertices"), vertices);
    object.insert(QStringLiteral("scaleXMode"), rule.scaleXMode);
    object.insert(QStringLiteral("scaleYMode"), rule.scaleYMode);
    return object;
}

bool filterRuleFromJson(const QJsonObject& object, FilterRule& rule, QString& problem, QStringList* notes,
                        const QString& of)
{
    rule = FilterRule();
    problem.clear();
    // A made-up type would turn the rule into a range rule of bounds 0 .. 0 on its feature,
    // which drops almost every event.
    const QJsonValue type = object.value(QStringLiteral("type"));
    if (type.isUndefined()) {
        problem = QStringLiteral("\"type\" is missing");
        return false;
    }
    if (type == QJsonValue(QStringLiteral("Range"))) {
        rule.type = RangeRule;
    } else if (type == QJsonValue(QStringLiteral("Polygon"))) {
        rule.type = PolygonRule;
    } else {
        problem = QStringLiteral("\"type\" is %1, neither \"Range\" nor \"Polygon\"").arg(jsonValueInMessage(type));
        return false;
    }
    if (rule.type == RangeRule) {
        if (!readBound(object, "minValue", rule.minValue, problem) || !readBound(object, "maxValue", rule.maxValue, problem))
            return false;
    } else {
        // A polygon's bounds filter nothing; one that is no number is 0, named.
        for (const auto& [key, bound] : {std::pair<const char*, double*>{"minValue", &rule.minValue},
                                         std::pair<const char*, double*>{"maxValue", &rule.maxValue}}) {
            const QJsonValue value = object.value(QLatin1String(key));
            *bound = numberFromJson(value, 0.0);
            if (!value.isUndefined() && !isJsonNumber(value))
                addNote(notes, key, value, of, QStringLiteral("is not a number"), QStringLiteral("0"));
        }
    }
    if (!readVertices(object.value(QStringLiteral("polygonVertices")), rule.polygonVertices, problem))
        return false;
    const bool polygon = rule.type == PolygonRule;
    // Only a polygon has a y feature.
    if (!readFeatureName(object, "featureName", true, rule.featureName, problem, notes, of)
        || !readFeatureName(object, "featureNameY", polygon, rule.featureNameY, problem, notes, of)
        || !readSwitch(object, "enabled", true, rule.enabled, problem)
        || !readSwitch(object, "inverted", false, rule.inverted, problem))
        return false;
    // Without an id the rule is its dataset's own; another type is named.
    const QJsonValue propagationId = object.value(QStringLiteral("propagationId"));
    rule.propagationId = textFromJson(propagationId);
    if (!propagationId.isUndefined() && !propagationId.isString())
        addNote(notes, "propagationId", propagationId, of, QStringLiteral("is not a text"), QStringLiteral("\"\""));
    return readScaleMode(object, "scaleXMode", polygon, rule.scaleXMode, problem, notes, of)
           && readScaleMode(object, "scaleYMode", polygon, rule.scaleYMode, problem, notes, of);
}

void dropGroupRulePropagationId(FilterRule& rule, QStringList* notes, const QString& of)
{
    if (rule.propagationId.empty())
        return;
    addNote(notes, "propagationId", QString::fromStdString(rule.propagationId), of,
            QStringLiteral("is not used by a filter group's rule"), QStringLiteral("\"\""));
    rule.propagationId.clear();
}

} // namespace Tervane3
