// The figures of a Young's-modulus quality assessment: how a set of events falls onto the
// look-up table, how many sit near its lower deformation edge, how sensitive the modulus is
// to the scatter of the deformation, and how much the edge events shift the median.
#pragma once

#include "calc/EModulusParams.h"

#include <string>
#include <vector>

namespace Tervane3 {

struct EModQualityReport
{
    int total = 0;         // event indices given
    int areaTooSmall = 0;  // scaled area below the table
    int areaTooLarge = 0;  // scaled area above the table
    int deformTooLow = 0;  // below the table in deformation
    int deformTooHigh = 0; // above the table in deformation
    int mapped = 0;        // events that received a modulus
    int nearEdge = 0;      // mapped events close to the lower deformation boundary
    double medianSensitivity = 0.0;
    int highSensitivityCount = 0; // sensitivities above 1.0
    // Mapped events whose sensitivity could be taken (both neighbours inside the table), and
    // 1.4826 x the median absolute deviation of the mapped deformations. Without either the
    // sensitivity figures stand on nothing (they read 0, not a small sensitivity).
    int sensitivityCount = 0;
    double deformationSpread = 0.0;
    double medianEmodulusAll = 0.0;      // kPa
    double medianEmodulusInterior = 0.0; // kPa, mapped events not near the edge
    double bias = 0.0;                   // relative difference of the two medians
    bool valid = false;                  // table and columns were present
    // Why there are no figures when the record or the table is unusable (the look-up
    // table's cause, a missing channel width...); empty otherwise.
    std::string problem;
    // What the figures should be read with (a temperature outside the range of the
    // viscosity model, what reading the table noticed).
    std::vector<std::string> warnings;

    // What was assessed: always the column "deform" with the pixelation correction, with the
    // record's measurement values, medium and viscosity model (`assessedWith` says so), at
    // one temperature for every event and the viscosity there.
    EModulusParams assessedWith;
    double temperature = 0.0; // °C
    double viscosity = 0.0;   // mPa·s

    // How the dataset's own modulus column relates to what was assessed; the caller that
    // knows the dataset fills it (compareWithModulus). NotCompared: nothing is said.
    enum class ModulusBasis { NotCompared, Same, Different, NotRecorded };
    ModulusBasis modulusBasis = ModulusBasis::NotCompared;
    // For Different, each way the modulus was computed otherwise, in the order column,
    // temperature, viscosity, channel width, flow rate, pixel size, for example
    // "at 25 °C (assessed: 40 °C)".
    std::vector<std::string> modulusDifferences;
};

// Records in the report how the dataset's modulus was computed: with `computed` (null when the
// dataset records no settings) against what the report assessed.
void compareWithModulus(EModQualityReport& report, const EModulusParams* computed);

// The sentence the quality window shows of what was assessed: the column, the temperature and
// its source, the viscosity, channel width, flow rate and pixel size.
std::string describeAssessment(const EModQualityReport& report);

} // namespace Tervane3
