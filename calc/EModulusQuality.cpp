// The Young's-modulus quality assessment: where a set of events falls relative to the
// look-up table, how close the mapped events sit to the table's lower deformation edge,
// how strongly the modulus responds to the spread of the deformation, and how much the
// edge events move the median modulus. Runs on the GUI thread.
#include "calc/EModulus.h"

#include "core/Metadata.h"
#include "core/RTDCReader.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>

namespace Tervane3 {

namespace {

// The same bin count sizes the boundary profile and bounds the index that profileBin returns.
constexpr int profileBins = 200;

// The element at position n / 2 of the sorted values (the upper middle one for even n, no
// averaging); 0 for no values.
double upperMedian(std::vector<double> values)
{
    // The vector is taken by value, so nth_element only reorders the copy. For {3, 1, 2, 4},
    // position 2 of the sorted order gives 3.
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

int profileBin(double normalisedArea)
{
    // 0.4237 × 200 truncates to bin 84. An area of exactly 1.0 gives 200, which is clamped to 199.
    // NaN fails the >= test and so does any value below 0, and both go to bin 0.
    const double bin = std::trunc(normalisedArea * profileBins);
    if (!(bin >= 0.0))
        return 0;
    return bin > profileBins - 1 ? profileBins - 1 : static_cast<int>(bin);
}

// The smallest table deformation over each of 200 bins of the normalised area axis; empty
// bins take the value of their left, then of their right neighbour.
std::array<double, profileBins> lowerBoundaryProfile(const LutTriangulation& t)
{
    std::array<double, profileBins> profile;
    // deformMax marks a bin as empty. A bin whose lowest point lies at deformMax is therefore also
    // treated as empty and refilled from a neighbour.
    profile.fill(t.deformMax);
    for (size_t i = 0; i < t.x.size(); ++i) {
        // t.x is already normalised area and goes straight into the bin. t.y is normalised
        // deformation and is turned back into a deformation through deformRange and deformMin.
        const int k = profileBin(t.x[i]);
        profile[k] = std::min(profile[k], t.y[i] * t.deformRange + t.deformMin);
    }
    // The forward pass fills gaps from the left. The backward pass then covers leading empty bins
    // that had no left neighbour. If every bin is empty, all stay at deformMax.
    for (int k = 1; k < profileBins; ++k) {
        if (profile[k] >= t.deformMax)
            profile[k] = profile[k - 1];
    }
    for (int k = profileBins - 2; k >= 0; --k) {
        if (profile[k] >= t.deformMax)
            profile[k] = profile[k + 1];
    }
    return profile;
}

// A report without figures that says what it assesses: the column "deform" with the
// pixelation correction, whatever the record names, at one temperature for all events.
EModQualityReport assessing(const EModulusParams& params)
{
    EModQualityReport report;
    report.assessedWith = params;
    // These overrides make the report name what assessQuality actually reads, even when the record
    // asks for another column or no correction.
    report.assessedWith.deformFeature = "deform";
    report.assessedWith.pixelationCorrection = true;
    report.temperature = params.effectiveTemperature();
    report.viscosity = params.viscosity(report.temperature);
    return report;
}

// A number with its unit in six significant digits, or in as many as tell it from `other`
// when six show both alike.
std::string quantity(double value, double other, const char* unit)
{
    QString text = QString::number(value, 'g', 6);
    // Example: the value 23.0000001 against 23 prints as "23" for both, so the value switches to
    // formatRoundTrip's text to show the difference.
    if (value != other && text == QString::number(other, 'g', 6))
        text = QString::fromStdString(formatRoundTrip(value));
    return text.toStdString() + unit;
}

std::string columnText(const std::string& column, bool corrected)
{
    return "\"" + column + "\" " + (corrected ? "with" : "without") + " the pixelation correction";
}

const char* sourceText(int source)
{
    switch (source) {
    case EModulusParams::TemperatureManual:
        return "manual";
    case EModulusParams::TemperaturePerEvent:
        return "one for all events; not each event's own \"temp\"";
    default:
        return "measurement";
    }
}

} // namespace

std::string describeAssessment(const EModQualityReport& report)
{
    const EModulusParams& p = report.assessedWith;
    // Each value is passed as its own comparison partner, so the description always uses six
    // significant digits.
    return "the column " + columnText(p.deformFeature, p.pixelationCorrection) + "; "
           + quantity(report.temperature, report.temperature, " °C") + " (" + sourceText(p.temperatureSource)
           + "), viscosity " + quantity(report.viscosity, report.viscosity, " mPa·s") + "; channel width "
           + quantity(p.channelWidth, p.channelWidth, " µm") + ", flow rate "
           + quantity(p.flowRate, p.flowRate, " µL/s") + ", pixel size " + quantity(p.pixelSize, p.pixelSize, " µm");
}

void compareWithModulus(EModQualityReport& report, const EModulusParams* computed)
{
    // The list is cleared first, so repeated calls on one report do not accumulate lines. A null
    // record means no modulus parameters are known.
    report.modulusDifferences.clear();
    if (!computed) {
        report.modulusBasis = EModQualityReport::ModulusBasis::NotRecorded;
        return;
    }
    const EModulusParams& assessed = report.assessedWith;
    std::vector<std::string>& lines = report.modulusDifferences;
    if (computed->deformFeature != assessed.deformFeature || computed->pixelationCorrection != assessed.pixelationCorrection)
        lines.push_back("from the column " + columnText(computed->deformFeature, computed->pixelationCorrection)
                        + " (assessed: " + columnText(assessed.deformFeature, assessed.pixelationCorrection) + ")");
    // The assessment takes one temperature for all events; a modulus from each event's own
    // temperature has as many viscosities as events.
    const bool perEvent = computed->temperatureSource == EModulusParams::TemperaturePerEvent;
    const double temperature = computed->effectiveTemperature();
    // For a per-event modulus, the single temperature comparison is replaced by one line saying
    // the temperatures differ in kind.
    if (perEvent)
        lines.push_back("at each event's own temperature (\"temp\") (assessed: one temperature, "
                        + quantity(report.temperature, report.temperature, " °C") + ")");
    else if (temperature != report.temperature)
        lines.push_back("at " + quantity(temperature, report.temperature, " °C")
                        + " (assessed: " + quantity(report.temperature, temperature, " °C") + ")");
    // Per-event moduli have no single viscosity to compare, except under the manual model, which
    // ignores temperature.
    if (!perEvent || computed->viscosityModel == EModulusParams::ModelManual) {
        const double viscosity = computed->viscosity(temperature);
        if (viscosity != report.viscosity)
            lines.push_back("with the viscosity " + quantity(viscosity, report.viscosity, " mPa·s")
                            + " (assessed: " + quantity(report.viscosity, viscosity, " mPa·s") + ")");
    }
    const struct
    {
        const char* name;
        double computed;
        double assessed;
        const char* unit;
    } values[] = {
        {"channel width", computed->channelWidth, assessed.channelWidth, " µm"},
        {"flow rate", computed->flowRate, assessed.flowRate, " µL/s"},
        {"pixel size", computed->pixelSize, assessed.pixelSize, " µm"},
    };
    for (const auto& v : values) {
        // Values are compared exactly, so any change in the last bit gives a line, and quantity
        // widens the digits until the two values read differently.
        if (v.computed != v.assessed)
            lines.push_back(std::string("for the ") + v.name + " " + quantity(v.computed, v.assessed, v.unit)
                            + " (assessed: " + quantity(v.assessed, v.computed, v.unit) + ")");
    }
    // The report is Same only when no difference line was written.
    report.modulusBasis = lines.empty() ? EModQualityReport::ModulusBasis::Same
                                        : EModQualityReport::ModulusBasis::Different;
}

EModQualityReport EModulus::assessQuality(RTDCReader* reader, const EModulusParams& params,
                                          const std::vector<int>& eventIndices)
{
    // A null reader or a missing column gives the bare report: valid stays false and there is no
    // problem text.
    if (!reader || !reader->hasFeature("area_um") || !reader->hasFeature("deform"))
        return assessing(params);
    return assessQuality(reader->getFeature("area_um"), reader->getFeature("deform"), params,
                         eventIndices);
}

EModQualityReport EModulus::assessQuality(const std::vector<double>& area,
                                          const std::vector<double>& deform,
                                          const EModulusParams& params,
                                          const std::vector<int>& eventIndices)
{
    EModQualityReport result = assessing(params);
    // Every refusal returns a copy with problem set, and valid is never set on this path.
    const auto refuse = [&result](const std::string& why) {
        std::cerr << ("EModulus: " + why + "; no quality assessment\n");
        result.problem = why;
        return result;
    };
    // The order of the checks decides which single problem is reported: measurement values first,
    // then viscosity, then the table.
    const std::string problem = params.measurementProblem(true);
    if (!problem.empty())
        return refuse(problem);
    const std::string warning = params.temperatureWarning(params.effectiveTemperature());
    // When the viscosity is unusable, warning already holds the "no usable viscosity" sentence.
    // Otherwise it may hold the out-of-range sentence, which is kept only once a table is found.
    if (!params.viscosityUsable(params.effectiveTemperature()))
        return refuse(warning);
    const Tables table = tables(params.lutId);
    if (!table.triangulation)
        return refuse("failed to build LUT triangulation: " + lutProblem(params.lutId));
    if (!warning.empty()) {
        std::cerr << ("EModulus: " + warning + "\n");
        result.warnings.push_back(warning);
    }
    result.warnings.insert(result.warnings.end(), table.warnings->begin(), table.warnings->end());

    const LutData& lut = *table.data;
    const LutTriangulation& t = *table.triangulation;
    // The table holds values for its own channel width. Area scales by s² and modulus by s³ times
    // the flow and viscosity ratios. Example: table width 20 µm and measured width 30 µm give s =
    // 2/3 and areaScale ≈ 0.444, so 100 µm² reads as 44.4 in the table.
    const double s = lut.channelWidth / params.channelWidth;
    const double areaScale = s * s;
    const double eta = params.viscosity(params.effectiveTemperature());
    const double modulusScale =
        s * s * s * ((params.flowRate / lut.flowRate) * (eta / lut.viscosity));
    const std::array<double, profileBins> profile = lowerBoundaryProfile(t);
    const double deformMid = (t.deformMin + t.deformMax) * 0.5;
    // The step for the central difference is 0.1 % of the table's deformation range.
    const double h = 0.001 * t.deformRange;

    std::vector<double> moduli;
    std::vector<double> interiorModuli;
    std::vector<double> mappedDeforms;
    std::vector<double> sensitivities;
    // total counts every index, including ones that are out of range or non-finite and are skipped
    // below.
    result.total = static_cast<int>(eventIndices.size());
    for (int index : eventIndices) {
        if (index < 0 || static_cast<size_t>(index) >= area.size()
            || static_cast<size_t>(index) >= deform.size())
            continue;
        const double a = area[static_cast<size_t>(index)];
        const double d = correctPixelation(deform[static_cast<size_t>(index)], a, params.pixelSize);
        // An event without a finite area or deformation cannot be placed on either side of
        // the table; like an index beyond the columns it counts in the total only.
        if (!std::isfinite(a) || !std::isfinite(d))
            continue;
        const double u = a * areaScale;
        // The first failing test decides the category. An event with too small an area and too low
        // a deformation counts only as areaTooSmall.
        if (u < t.areaMin) {
            ++result.areaTooSmall;
            continue;
        }
        if (u > t.areaMax) {
            ++result.areaTooLarge;
            continue;
        }
        if (d < t.deformMin) {
            ++result.deformTooLow;
            continue;
        }
        if (d > t.deformMax) {
            ++result.deformTooHigh;
            continue;
        }
        const double tableModulus = t.interpolate(u, d);
        if (std::isnan(tableModulus)) {
            // Inside the table's box but outside its triangles: above or below the table?
            if (!std::isnan(t.interpolate(u, deformMid))) {
                if (d > deformMid)
                    ++result.deformTooHigh;
                else
                    ++result.deformTooLow;
            } else if (!std::isnan(t.interpolate(u, t.deformMin + 0.05 * t.deformRange))) {
                ++result.deformTooHigh;
            } else {
                ++result.deformTooLow;
            }
            continue;
        }

        const double modulus = tableModulus * modulusScale;
        ++result.mapped;
        moduli.push_back(modulus);
        mappedDeforms.push_back(d);

        // An event counts as near the edge when it lies up to 10 % of the deformation range above
        // the lower-boundary profile. Events below the profile count as interior.
        const int k = profileBin((u - t.areaMin) / t.areaRange);
        const double diff = d - profile[k];
        if (diff >= 0.0 && diff < 0.1 * t.deformRange)
            ++result.nearEdge;
        else
            interiorModuli.push_back(modulus);

        const double above = t.interpolate(u, d + h);
        const double below = t.interpolate(u, d - h);
        // An event whose step up or down leaves the table adds no sensitivity. The value stored is
        // the relative slope |dE/dd|·scale / E. The 1e-10 floor keeps a zero modulus from
        // dividing.
        if (!std::isnan(above) && !std::isnan(below))
            sensitivities.push_back(std::fabs((above - below) / (2.0 * h)) * modulusScale
                                    / std::max(1e-10, modulus));
    }

    if (result.mapped == 0) {
        // With nothing mapped the report is still valid, but every median, spread and bias stays
        // zero.
        result.valid = true;
        return result;
    }

    const double centre = upperMedian(mappedDeforms);
    std::vector<double> deviations;
    deviations.reserve(mappedDeforms.size());
    for (double d : mappedDeforms)
        deviations.push_back(std::fabs(d - centre));
    // 1.4826 times the median absolute deviation estimates a normal standard deviation. Example:
    // deformations {0.01, 0.02, 0.05} have centre 0.02 and deviations {0.01, 0, 0.03}, whose upper
    // median is 0.01, so the spread is 0.014826.
    const double spread = 1.4826 * upperMedian(std::move(deviations));
    result.deformationSpread = spread;
    result.sensitivityCount = static_cast<int>(sensitivities.size());
    for (double& sensitivity : sensitivities) {
        // Sensitivity times spread is the relative modulus change over one spread of deformation.
        // Above 1.0 means the modulus would more than double or vanish within the scatter.
        sensitivity *= spread;
        if (sensitivity > 1.0)
            ++result.highSensitivityCount;
    }
    result.medianSensitivity = upperMedian(std::move(sensitivities));

    result.medianEmodulusAll = upperMedian(std::move(moduli));
    result.medianEmodulusInterior = upperMedian(std::move(interiorModuli));
    // The bias is the relative gap between the two medians. It is 0 when no event is interior,
    // because the empty median is 0.
    result.bias = result.medianEmodulusInterior > 1e-10
                      ? std::fabs(result.medianEmodulusAll - result.medianEmodulusInterior)
                            / result.medianEmodulusInterior
                      : 0.0;
    result.valid = true;
    return result;
}

} // namespace Tervane3
