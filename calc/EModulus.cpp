// Table caches and the "emodulus" column. Scaling from the simulation to the measurement:
// with s = w_lut / w, a measured area A sits at the table area s² A, and a table modulus
// E_lut becomes (η / η_lut) · E_lut · (s³ · (Q / Q_lut)).
#include "calc/EModulus.h"

#include "calc/EModulusViscosity.h"
#include "core/RTDCReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <iostream>
#include <limits>

namespace Tervane3 {

// The file name looked for in each search folder when id 0 has no registered file; it is also
// named in the not-found message.
const char* const EModulus::lutFileName = "LUT_LE_2D_FEM.txt";

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// One line per message, written in one piece so that lines of two threads do not mix.
void printLine(const std::string& text)
{
    // Prefix, text and newline are joined before the single insertion, so another thread's output
    // cannot land between them. The flush makes the line appear at once.
    std::cerr << ("EModulus: " + text + "\n") << std::flush;
}

void report(std::vector<std::string>* messages, const std::string& text)
{
    // Every message goes to the error stream. It is also collected when the caller passed a list,
    // so a null list only prints.
    printLine(text);
    if (messages)
        messages->push_back(text);
}

QString applicationDirectory()
{
    // Without an application object, the search starts from the current directory instead.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

} // namespace

EModulus::EModulus(QObject* parent)
    : QObject(parent)
{
}

EModulus::~EModulus() = default;

// ---- look-up tables ------------------------------------------------------------------

std::vector<QString> EModulus::lutSearchPaths()
{
    const QString base = applicationDirectory();
    const QString name = QString::fromLatin1(lutFileName);
    std::vector<QString> paths;
    // Candidates are returned in search order: the data folder beside the executable first, then a
    // Resources/data folder one level up, then data folders one to three levels up. loadLutLocked
    // takes the first that exists.
    for (const char* folder :
         {"/data/", "/../Resources/data/", "/../data/", "/../../data/", "/../../../data/"})
        paths.push_back(base + QString::fromLatin1(folder) + name);
    return paths;
}

bool EModulus::setLutFile(int lutId, const QString& path)
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    // Once an id is cached its table stays, and pointers from lut, triangulation and tables point
    // at that entry. A new file is therefore refused and false returned.
    if (lutCache.count(lutId) != 0)
        return false;
    lutFiles[lutId] = path;
    // A failure kept for this id was one of the old file: the next use tries the new one.
    lutProblems.erase(lutId);
    return true;
}

void EModulus::loadLut(int lutId)
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    // The public load and build calls only take the lock, and the Locked variants assume it is
    // held. This lets tables build a triangulation, which loads the table, under one lock.
    loadLutLocked(lutId);
}

void EModulus::buildTriangulation(int lutId)
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    buildTriangulationLocked(lutId);
}

void EModulus::loadLutLocked(int lutId)
{
    // A table that was found but could not be read is not read again (the plots ask on every
    // update) until setLutFile names a file; a file not found is looked for on every use, so
    // that one put in place later is taken.
    if (lutCache.count(lutId) != 0)
        return;
    // A recorded problem with lookAgain false (an unknown id or an unreadable file) stops here. A
    // not-found problem falls through, so the search is repeated.
    const auto known = lutProblems.find(lutId);
    if (known != lutProblems.end() && !known->second.lookAgain)
        return;
    // Counted before any outcome, so tableAttempts reports every real try, successful or not, but
    // not the early returns above.
    ++attempts[lutId];
    // Every use that finds no table (modulus, isoelastic lines, quality assessment) names the
    // same cause; the error stream gets each cause once.
    const auto fail = [this, lutId](const std::string& cause, bool print, bool lookAgain) {
        LutProblem& problem = lutProblems[lutId];
        if (print && problem.cause != cause)
            printLine(cause);
        problem = {cause, lookAgain};
    };
    QString path;
    const auto registered = lutFiles.find(lutId);
    // A registered file is used as given, with no search. If it is missing, the failure is kept
    // retryable.
    if (registered != lutFiles.end()) {
        path = registered->second;
        if (!QFileInfo::exists(path)) {
            fail("LUT file not found: " + path.toStdString(), true, true);
            return;
        }
    } else if (lutId == 0) {
        // Only id 0 falls back to the search paths when no file is registered.
        for (const QString& candidate : lutSearchPaths()) {
            if (QFileInfo::exists(candidate)) {
                path = candidate;
                break;
            }
        }
        if (path.isEmpty()) {
            fail(std::string("LUT file not found: ") + lutFileName + " (searched from "
                     + applicationDirectory().toStdString() + ")",
                 true, true);
            return;
        }
    } else {
        // Any other id without a registered file is a final failure and is not printed.
        fail("no look-up table has the id " + std::to_string(lutId), false, false);
        return;
    }

    LutReadNotes notes;
    std::optional<LutData> data = LutData::readFile(path, &notes);
    if (!data) {
        // A file that exists but cannot be parsed is not retried until setLutFile names another
        // file.
        fail("LUT file cannot be read: " + path.toStdString(), false, false);
        return;
    }
    // Warnings are rebuilt from this read: each is prefixed with the file name, printed and kept
    // for tables to hand out.
    std::vector<std::string>& warnings = lutWarnings[lutId];
    warnings.clear();
    for (const std::string& warning : notes.warnings) {
        warnings.push_back("the look-up table " + QFileInfo(path).fileName().toStdString() + ": " + warning);
        printLine(warnings.back());
    }
    lutCache.emplace(lutId, std::move(*data));
    lutPaths[lutId] = path;
    // Success clears a not-found problem left from an earlier attempt.
    lutProblems.erase(lutId);
}

void EModulus::buildTriangulationLocked(int lutId)
{
    if (triangulationCache.count(lutId) != 0)
        return;
    // Loading runs first under the same lock. After it succeeds, a problem still recorded for the
    // id can only come from an earlier triangulation attempt.
    loadLutLocked(lutId);
    const auto table = lutCache.find(lutId);
    // A cached table never changes, so a cause recorded for it is final.
    if (table == lutCache.end() || lutProblems.count(lutId) != 0)
        return;
    // Triangulation tries are counted in the same attempts entry as load tries.
    ++attempts[lutId];
    const std::string file = QFileInfo(lutPaths[lutId]).fileName().toStdString();
    // Fewer than three rows cannot form a triangle. This cause is kept but not printed.
    if (table->second.rowCount() < 3) {
        lutProblems[lutId].cause = "the look-up table " + file + " has " + std::to_string(table->second.rowCount())
                             + " usable row(s); it needs at least 3";
        return;
    }
    std::optional<LutTriangulation> built = LutTriangulation::build(table->second);
    if (!built) {
        lutProblems[lutId].cause = "the look-up table " + file
                                   + " spans no area or deformation range; it cannot be triangulated";
        printLine(lutProblems[lutId].cause);
        return;
    }
    triangulationCache.emplace(lutId, std::move(*built));
}

std::string EModulus::lutProblem(int lutId) const
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    const auto it = lutProblems.find(lutId);
    // Empty when the id has no problem, including when it was never tried.
    return it == lutProblems.end() ? std::string() : it->second.cause;
}

int EModulus::tableAttempts(int lutId) const
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    const auto it = attempts.find(lutId);
    return it == attempts.end() ? 0 : it->second;
}

const LutData* EModulus::lut(int lutId) const
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    const auto it = lutCache.find(lutId);
    // Null until loadLut, buildTriangulation or tables has loaded the id; this call never loads
    // anything itself.
    return it == lutCache.end() ? nullptr : &it->second;
}

const LutTriangulation* EModulus::triangulation(int lutId) const
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    const auto it = triangulationCache.find(lutId);
    // Null until buildTriangulation or tables has built the triangulation; this call never builds
    // it.
    return it == triangulationCache.end() ? nullptr : &it->second;
}

EModulus::Tables EModulus::tables(int lutId)
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    // Builds on demand, loading the table first if needed. The result is all or nothing: without a
    // triangulation the caller gets empty Tables even when the data loaded.
    buildTriangulationLocked(lutId);
    const auto data = lutCache.find(lutId);
    const auto triangles = triangulationCache.find(lutId);
    if (data == lutCache.end() || triangles == triangulationCache.end())
        return {};
    // operator[] creates an empty warning list for an id that had none, so a returned table never
    // carries a null warnings pointer.
    return {&data->second, &triangles->second, &lutWarnings[lutId]};
}

double EModulus::interpolate(const LutTriangulation& triangulation, double area, double deform)
{
    return triangulation.interpolate(area, deform);
}

double EModulus::pixelationOffset(double area, double pixelSize)
{
    // For a non-negative area, x is at most 0, so each exponential lies in (0, 1]. The offset
    // therefore falls from 0.0362 at area 0 toward 0.0012 for large areas.
    const double ratio = 0.34 / pixelSize;
    const double x = -area * (ratio * ratio);
    return 0.0012 + 0.02 * std::exp(x / 7.1) + 0.01 * std::exp(x / 38.6)
           + 0.005 * std::exp(x / 296.0);
}

double EModulus::correctPixelation(double deform, double area, double pixelSize)
{
    // The corrected deformation is smaller than the measured one by the offset. isoelastics adds
    // the same offset back to place its lines in measured deformation.
    return deform - pixelationOffset(area, pixelSize);
}

// ---- the "emodulus" column -------------------------------------------------------------

bool EModulus::compute(RTDCReader* reader, const EModulusParams& params,
                       std::vector<std::string>* messages)
{
    if (!reader)
        return false;
    // Missing columns fail with no message, unlike the failures inside computeColumn.
    if (!reader->hasFeature("area_um") || !reader->hasFeature(params.deformFeature))
        return false;
    // The reader keeps these columns alive while another thread replaces them.
    const std::vector<double>& area = reader->getFeature("area_um");
    const std::vector<double>& deform = reader->getFeature(params.deformFeature);
    const std::vector<double>* temperatures = nullptr;
    // Per-event temperatures are passed only when they are asked for and present; otherwise
    // computeColumn uses one temperature for all events.
    if (params.temperatureSource == EModulusParams::TemperaturePerEvent
        && reader->hasFeature("temp"))
        temperatures = &reader->getFeature("temp");

    std::vector<double> result;
    if (!computeColumn(area, deform, temperatures, params, result, messages))
        return false;
    // The column is stored only on success, so a failed or cancelled run leaves any earlier
    // "emodulus" column in place.
    reader->setFeature("emodulus", std::move(result));
    return true;
}

bool EModulus::computeColumn(const std::vector<double>& area, const std::vector<double>& deform,
                             const std::vector<double>* temperatures,
                             const EModulusParams& params, std::vector<double>& result,
                             std::vector<std::string>* messages)
{
    // Cleared first, so every early return leaves an empty result.
    result.clear();
    const std::string problem = params.measurementProblem(params.pixelationCorrection);
    if (!problem.empty()) {
        report(messages, problem + "; no Young's modulus computed");
        return false;
    }
    // One lock-held call loads the table and its triangulation together. The table's warnings are
    // forwarded to the messages on every run.
    const Tables table = tables(params.lutId);
    if (!table.triangulation) {
        report(messages, "failed to build LUT triangulation: " + lutProblem(params.lutId));
        return false;
    }
    if (messages)
        messages->insert(messages->end(), table.warnings->begin(), table.warnings->end());
    const size_t n = area.size();
    // Empty or mismatched columns fail without a message.
    if (n == 0 || deform.size() != n)
        return false;

    // If per-event temperatures are requested but the column is absent or has another length, the
    // code falls back to the single effective temperature without a message.
    const bool perEvent = params.temperatureSource == EModulusParams::TemperaturePerEvent
                          && temperatures && temperatures->size() == n;
    double commonViscosity = nan;
    if (!perEvent) {
        const std::string warning = params.temperatureWarning(params.effectiveTemperature());
        // With one temperature, an unusable viscosity stops the whole computation. Per event, the
        // same check below only skips that event.
        if (!params.viscosityUsable(params.effectiveTemperature())) {
            report(messages, warning + "; no Young's modulus computed");
            return false;
        }
        if (!warning.empty())
            report(messages, warning);
        commonViscosity = params.viscosity(params.effectiveTemperature());
    }

    const LutData& lut = *table.data;
    const LutTriangulation& triangulation = *table.triangulation;
    // Example: a table width of 20 and a channel of 40 give s = 0.5. A measured area of 100 is
    // then looked up at 25, and the table modulus is multiplied by 0.125 times the flow-rate ratio
    // and the viscosity ratio.
    const double s = lut.channelWidth / params.channelWidth;
    const double areaScale = s * s;
    const double geometryScale = s * s * s * (params.flowRate / lut.flowRate);

    double rangeLow = 0.0;
    double rangeHigh = 0.0;
    // The range is used only to count out-of-range temperatures; those events still get a modulus.
    const bool hasRange = viscosityTemperatureRange(params.viscosityModel, rangeLow, rangeHigh);

    // Events left at NaN are either outside the table or have an unusable temperature.
    result.assign(n, nan);
    size_t mapped = 0;
    size_t unusableTemperatures = 0;
    size_t outOfRangeTemperatures = 0;
    for (size_t i = 0; i < n; ++i) {
        // Cancellation and progress are checked every 256 events. With 1000 events, progress reads
        // 0, 25, 51 and 76, then 100 after the loop.
        if (i % 256 == 0) {
            if (cancelRequested.load(std::memory_order_relaxed)) {
                // A cancelled run discards its partial result and returns false, so nothing is
                // stored.
                result.clear();
                return false;
            }
            emit progressChanged(static_cast<int>(i * 100 / n));
        }
        const double a = area[i];
        double d = deform[i];
        if (params.pixelationCorrection)
            d = correctPixelation(d, a, params.pixelSize);
        const double tableModulus = triangulation.interpolate(areaScale * a, d);
        if (std::isnan(tableModulus))
            continue;
        double eta = commonViscosity;
        if (perEvent) {
            const double celsius = (*temperatures)[i];
            if (!params.viscosityUsable(celsius)) {
                ++unusableTemperatures;
                continue;
            }
            // Written as a negated range test, so any temperature that is not inside [rangeLow,
            // rangeHigh] is counted.
            if (hasRange && !(celsius >= rangeLow && celsius <= rangeHigh))
                ++outOfRangeTemperatures;
            eta = params.viscosity(celsius);
        }
        result[i] = (eta / lut.viscosity) * tableModulus * geometryScale;
        ++mapped;
    }
    emit progressChanged(100);

    if (unusableTemperatures > 0)
        report(messages, std::to_string(unusableTemperatures)
                             + " event(s) have a temperature at which the viscosity model gives "
                               "no usable value; they get no Young's modulus");
    if (outOfRangeTemperatures > 0)
        report(messages, std::to_string(outOfRangeTemperatures)
                             + " event(s) have a temperature outside the range of the "
                               "viscosity model");
    // True is returned as long as one event mapped, even when others were skipped; only a run with
    // none mapped fails.
    if (mapped == 0) {
        report(messages, "no event lies inside the look-up table; nothing stored");
        result.clear();
        return false;
    }
    return true;
}

// ---- isoelastic lines ----------------------------------------------------------------

std::vector<IsoelasticLine> EModulus::isoelastics(const EModulusParams& params)
{
    // Moduli in table units. Each is scaled by f into the measurement's units before it is stored.
    static constexpr double tableModuli[] = {0.2, 0.3, 0.4, 0.5, 0.6, 0.7,
                                             0.9, 1.2, 1.5, 2.0, 3.0};
    constexpr int areaSteps = 150;
    constexpr int scanSteps = 50;
    constexpr int bisectionSteps = 40;
    constexpr double tolerance = 1e-8;

    std::vector<IsoelasticLine> lines;
    // Called on every plot update: unusable records give no lines and no message.
    if (!params.measurementProblem(true).empty()
        || !params.viscosityUsable(params.effectiveTemperature()))
        return lines;
    // Always table 0, whatever lutId the params name.
    const Tables table = tables(0);
    if (!table.triangulation)
        return lines;
    const LutData& lut = *table.data;
    const LutTriangulation& triangulation = *table.triangulation;

    const double eta = params.viscosity(params.effectiveTemperature());
    const double s = lut.channelWidth / params.channelWidth;
    const double e = s * s;
    // f combines the geometric and viscosity scaling that computeColumn applies per event, here
    // with a single viscosity.
    const double f = s * s * s * ((params.flowRate / lut.flowRate) * (eta / lut.viscosity));
    // The measured area range that matches the table's: dividing by e undoes the area scaling, so
    // with s = 0.5 a table area of 300 becomes 1200.
    const double aMin = (1.0 / e) * triangulation.areaMin;
    const double aMax = (1.0 / e) * triangulation.areaMax;
    const double step = (aMax - aMin) / areaSteps;
    // A step that is not a positive number would never end the walk along the area axis.
    if (!(std::isfinite(step) && step > 0.0) || !std::isfinite(aMin) || !std::isfinite(f))
        return lines;
    const double dMin = triangulation.deformMin;
    // The deformation axis is scanned in 50 equal steps to find the first sign change of the table
    // value minus the modulus. A step where either lookup is NaN cannot bracket.
    const double dStep = (triangulation.deformMax - dMin) / scanSteps;

    for (double modulus : tableModuli) {
        IsoelasticLine line;
        line.modulus = modulus * f;
        // The count bounds the walk also where rounding makes a + step == a.
        int count = 0;
        // With 150 steps the walk visits about 151 areas. The count stops it after at most 152
        // even if a + step stops growing.
        for (double a = aMin; a <= aMax && count <= areaSteps + 1; a += step, ++count) {
            // Lookups are made in table area, so the measured area is scaled by e again.
            const double u = a * e;
            const auto lookup = [&triangulation, u](double d) {
                return triangulation.interpolate(u, d);
            };
            double lowValue = lookup(dMin);
            double lo = dMin;
            double hi = dMin;
            bool bracketed = false;
            for (int i = 1; i <= scanSteps; ++i) {
                hi = dMin + i * dStep;
                const double value = lookup(hi);
                if (!std::isnan(lowValue) && !std::isnan(value)
                    && (value - modulus) * (lowValue - modulus) <= 0.0) {
                    bracketed = true;
                    break;
                }
                lo = hi;
                lowValue = value;
            }
            // An area where the modulus is never crossed gets no point, so a line may have gaps.
            if (!bracketed)
                continue;
            // Bisection keeps lo on the same side as loValue. It stops after 40 halvings, at a NaN
            // lookup, or when the interval is narrower than 1e-8.
            double loValue = lookup(lo);
            // If the lookup at lo is NaN, no bisection is done and the midpoint of the scan
            // interval is used.
            if (!std::isnan(loValue)) {
                for (int k = 0; k < bisectionSteps; ++k) {
                    const double mid = (hi + lo) * 0.5;
                    const double value = lookup(mid);
                    if (std::isnan(value))
                        break;
                    if ((value - modulus) * (loValue - modulus) <= 0.0) {
                        hi = mid;
                    } else {
                        lo = mid;
                        loValue = value;
                    }
                    if (std::fabs(hi - lo) < tolerance)
                        break;
                }
            }
            // Adding the pixelation offset for the measured area moves the table deformation back
            // to measured deformation. The offset is added whatever params.pixelationCorrection
            // says.
            line.points.emplace_back(a, (hi + lo) * 0.5 + pixelationOffset(a, params.pixelSize));
        }
        // A line needs at least two points to be drawn; shorter ones are dropped.
        if (line.points.size() >= 2)
            lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace Tervane3
