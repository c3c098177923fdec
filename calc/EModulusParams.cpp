// The Young's-modulus parameter record: viscosity dispatch and the checks that keep
// unusable measurement values from turning into infinite moduli.
#include "calc/EModulusParams.h"

#include "calc/EModulusViscosity.h"
#include "core/Metadata.h"

#include <QString>

#include <cmath>
#include <optional>

namespace Tervane3 {

namespace {

// Formats a number for the warning sentences in six significant digits, so 23.4567891 reads
// "23.4568".
std::string number(double value)
{
    return QString::number(value, 'g', 6).toStdString();
}

// NaN fails both tests, so NaN, infinities, zero and negative values all count as unusable.
bool positiveFinite(double value)
{
    return std::isfinite(value) && value > 0.0;
}

} // namespace

double EModulusParams::effectiveTemperature() const
{
    // Only a metadata temperature falls back to 23.0. A manual temperature of 0 or below is
    // returned unchanged, so TemperatureManual with 0 gives 0 while TemperatureMetadata with 0
    // gives 23.0.
    if (temperatureSource == TemperatureMetadata && !positiveFinite(temperature))
        return fallbackTemperature;
    return temperature;
}

double EModulusParams::viscosity(double celsius) const
{
    switch (viscosityModel) {
    case ModelHerold2017:
        return herold2017Viscosity(medium, channelWidth, flowRate, celsius);
    case ModelKestin1978:
        return kestin1978Viscosity(celsius);
    case ModelMcPbsPowerLaw:
        return mcPbsPowerLawViscosity(medium, channelWidth, flowRate, celsius);
    case ModelManual:
        return manualViscosity;
    // An unknown model code gives 1.0 mPa·s rather than an error.
    default:
        return 1.0;
    }
}

bool EModulusParams::viscosityUsable(double celsius) const
{
    return positiveFinite(viscosity(celsius));
}

std::string EModulusParams::temperatureWarning(double celsius) const
{
    // The unusable-viscosity sentence is checked first, so it wins over the range sentence when
    // both apply.
    if (!viscosityUsable(celsius)) {
        return "the viscosity model gives no usable viscosity at " + number(celsius)
               + " °C";
    }
    double low = 0.0;
    double high = 0.0;
    // The range is checked only for models that report one. The negated test also treats a NaN
    // temperature as outside the range.
    if (viscosityTemperatureRange(viscosityModel, low, high)
        && !(celsius >= low && celsius <= high)) {
        return "the temperature " + number(celsius) + " °C lies outside the range " + number(low)
               + " to " + number(high) + " °C of the viscosity model";
    }
    return {};
}

std::string EModulusParams::measurementProblem(bool usesPixelSize) const
{
    // Only the first failing value is named, in the order channel width, flow rate, pixel size.
    if (!positiveFinite(channelWidth))
        return "the channel width of the measurement is missing or not above zero";
    if (!positiveFinite(flowRate))
        return "the flow rate of the measurement is missing or not above zero";
    if (usesPixelSize && !positiveFinite(pixelSize))
        return "the pixel size of the measurement is missing or not above zero";
    return {};
}

int EModulusParams::mediumFromText(const std::string& text)
{
    if (text == "Tavrisol")
        return MediumTavrisol;
    if (text == "TavrisolB")
        return MediumTavrisolB;
    // Only these exact spellings match, so "WATER" gives MediumOther.
    if (text == "Water" || text == "water")
        return MediumWater;
    if (text == "0.83% MC-PBS" || text == "MC-PBS 0.83%")
        return MediumMcPbs083;
    return MediumOther;
}

int EModulusParams::viscosityModelForMedium(int medium)
{
    switch (medium) {
    case MediumTavrisol:
    case MediumTavrisolB:
        return ModelHerold2017;
    case MediumWater:
        return ModelKestin1978;
    // MediumMcPbs083 and MediumOther both land here, so this mapping never chooses
    // ModelMcPbsPowerLaw.
    default:
        return ModelManual;
    }
}

double EModulusParams::temperatureFromMetadata(const Metadata& metadata)
{
    const std::optional<double> value = metadata.number("setup", "temperature", MetadataText::WholeNumber);
    // A missing or non-numeric value (nullopt), or zero, negative or non-finite, gives the 23.0
    // fallback.
    return value && positiveFinite(*value) ? *value : fallbackTemperature;
}

} // namespace Tervane3
