// Young's-modulus settings of a session's dataset object.
#include "io/EmodulusSettingsJson.h"

#include "app/DatasetEntry.h"
#include "app/SavedStateReader.h"

#include <QStringList>

#include <cmath>

namespace Tervane3 {

namespace {

// Reads the keys of one settings object and keeps the first reason they cannot be used.
class SettingsReading
{
public:
    // Keeps a reference, not a copy, so a SettingsReading must not outlive the object it reads;
    // emodulusSettingsFromJson keeps its own QJsonObject alive for the whole reading.
    explicit SettingsReading(const QJsonObject& settings) : object(settings) {}

    // Empty while every read has succeeded; after the first failure it keeps that failure's text,
    // because refuse() writes it only while it is empty.
    const QString& problem() const { return firstProblem; }

    // Accepts whole numbers from 0 to `high` inclusive. With high 4, a medium of 5, 2.5 or -1 is
    // refused, e.g. "its medium 5 is none of the codes 0 to 4".
    std::optional<int> code(const char* key, int high)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isDouble())
            return refuse(key, value, QStringLiteral("is not a number"));
        const double number = value.toDouble();
        // The floor comparison refuses fractions and NaN (NaN never equals itself). An infinity
        // equals its floor but fails the range test.
        if (number != std::floor(number) || number < 0 || number > high)
            return refuse(key, value, QStringLiteral("is none of the codes 0 to %1").arg(high));
        // The range check above keeps the value within 0..high, so the cast cannot overflow.
        return static_cast<int>(number);
    }

    // A finite number above `low` (or at least `low` when equalAllowed).
    std::optional<double> number(const char* key, double low, bool equalAllowed)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        // The finiteness test comes first because a range test alone cannot refuse every infinity:
        // the temperature's low of -HUGE_VAL with equality allowed would let -infinity through.
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            return refuse(key, value, QStringLiteral("is not a number"));
        const double x = value.toDouble();
        // With low 0, a channelWidth of 0 (equality not allowed) is refused as "is not above 0",
        // while a manualViscosity of 0 (equality allowed) is kept.
        if (x < low || (!equalAllowed && x == low))
            return refuse(key, value,
                          (equalAllowed ? QStringLiteral("is below %1") : QStringLiteral("is not above %1"))
                              .arg(SavedStateReader::shown(low)));
        return x;
    }

    // One of the deformations the Young's Modulus page computes a modulus from: another
    // name is a column no dataset gets, whose computation could only fail.
    std::optional<std::string> deformation(const char* key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString() || value.toString().isEmpty())
            return refuse(key, value, QStringLiteral("is not a column name"));
        const QString name = value.toString();
        // QStringList::contains compares case-sensitively here, so "Deform" is refused.
        const QStringList offered{QStringLiteral("deform"), QStringLiteral("deform_fc"), QStringLiteral("deform_odd")};
        if (!offered.contains(name))
            return refuse(key, value,
                          QStringLiteral("is none of the deformations \"%1\"").arg(offered.join(QStringLiteral("\", \""))));
        return name.toStdString();
    }

    std::optional<bool> flag(const char* key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isBool())
            return refuse(key, value, QStringLiteral("is not true or false"));
        return value.toBool();
    }

private:
    // Returns std::nullopt so that every reader, whatever optional type it returns, can end with
    // `return refuse(...)`. A key absent from the object reads as undefined and is reported as
    // missing, without a value.
    std::nullopt_t refuse(const char* key, const QJsonValue& value, const QString& why)
    {
        if (firstProblem.isEmpty())
            firstProblem = value.isUndefined()
                               ? QStringLiteral("its %1 is missing").arg(QLatin1String(key))
                               : QStringLiteral("its %1 %2 %3").arg(QLatin1String(key), SavedStateReader::shown(value), why);
        return std::nullopt;
    }

    const QJsonObject& object;
    QString firstProblem;
};

} // namespace

// Writes the same ten keys that emodulusSettingsFromJson reads, with the deformation name
// converted to a QString.
QJsonObject emodulusSettingsToJson(const EmodulusSettings& settings)
{
    QJsonObject object;
    object.insert(QStringLiteral("medium"), settings.medium);
    object.insert(QStringLiteral("viscosityModel"), settings.viscosityModel);
    object.insert(QStringLiteral("manualViscosity"), settings.manualViscosity);
    object.insert(QStringLiteral("temperatureSource"), settings.temperatureSource);
    object.insert(QStringLiteral("temperature"), settings.temperature);
    object.insert(QStringLiteral("channelWidth"), settings.channelWidth);
    object.insert(QStringLiteral("flowRate"), settings.flowRate);
    object.insert(QStringLiteral("pixelSize"), settings.pixelSize);
    object.insert(QStringLiteral("deformFeature"), QString::fromStdString(settings.deformFeature));
    object.insert(QStringLiteral("pixelationCorrection"), settings.pixelationCorrection);
    return object;
}

// `problem` is written only on failure and only when it is given; a successful read leaves it as
// it was.
std::optional<EmodulusSettings> emodulusSettingsFromJson(const QJsonValue& value, QString* problem)
{
    if (!value.isObject()) {
        if (problem)
            *problem = QStringLiteral("it is %1, not a group of settings").arg(SavedStateReader::described(value));
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    SettingsReading read(object);
    // Every key is read before any result is checked, so the reported problem is the first failing
    // key in this order (medium, viscosityModel, manualViscosity, ...), not the first one in the
    // file.
    const std::optional<int> medium = read.code("medium", 4);
    const std::optional<int> model = read.code("viscosityModel", 3);
    const std::optional<double> manual = read.number("manualViscosity", 0.0, true);
    const std::optional<int> source = read.code("temperatureSource", 2);
    // A low of -HUGE_VAL with equality allowed accepts every finite temperature; only a missing
    // value, a non-number or an infinity is refused.
    const std::optional<double> temperature = read.number("temperature", -HUGE_VAL, true);
    const std::optional<double> width = read.number("channelWidth", 0.0, false);
    const std::optional<double> flow = read.number("flowRate", 0.0, false);
    const std::optional<double> pixel = read.number("pixelSize", 0.0, false);
    const std::optional<std::string> deform = read.deformation("deformFeature");
    const std::optional<bool> correction = read.flag("pixelationCorrection");
    if (!medium || !model || !source || !manual || !temperature || !width || !flow || !pixel || !deform
        || !correction) {
        if (problem)
            *problem = read.problem();
        return std::nullopt;
    }
    EmodulusSettings settings;
    settings.medium = *medium;
    settings.viscosityModel = *model;
    settings.manualViscosity = *manual;
    settings.temperatureSource = *source;
    settings.temperature = *temperature;
    settings.channelWidth = *width;
    settings.flowRate = *flow;
    settings.pixelSize = *pixel;
    settings.deformFeature = *deform;
    settings.pixelationCorrection = *correction;
    return settings;
}

} // namespace Tervane3
