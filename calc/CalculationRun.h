// What one background calculation works on and what became of each dataset. The GUI thread
// copies everything a worker needs into targets (the reader by shared pointer, the id, the
// metadata, the parameter record), so the worker never touches a dataset entry or the
// dataset list; the finish function, back on the GUI thread, finds each dataset by id and
// records the outcomes there.
#pragma once

#include "calc/EModulusParams.h"
#include "core/Metadata.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Tervane3 {

class CalculationsDockWidget;
class DatasetHost;
class RTDCReader;
struct DatasetEntry;
struct EmodulusSettings;

struct CalculationTarget
{
    int datasetId = -1;
    QString name;
    std::shared_ptr<RTDCReader> reader;
    Metadata metadata;
    EModulusParams params; // Young's modulus only: built for this dataset
    // Warnings known before the work starts (a value of the measurement that was missing
    // and assumed); they go with the dataset's result as the calculator's own warnings do.
    QStringList notes;
};

struct CalculationOutcome
{
    enum class State { Done, Failed, Cancelled, NotStarted };
    int datasetId = -1;
    QString name;
    State state = State::NotStarted;
    // Why a failed dataset got nothing.
    QStringList reasons;
    // What a dataset that got its result should know about it (a temperature outside the
    // range of the viscosity model, events that got no value, a value that was assumed).
    QStringList warnings;
};

// Written by the worker; read by the finish function once the task has ended.
struct CalculationReport
{
    std::vector<CalculationOutcome> outcomes;
    bool cancelled = false;
    // Warnings of the run as a whole rather than of one dataset (a projection fitted on
    // several datasets that ignored a constant feature).
    QStringList runWarnings;

    int count(CalculationOutcome::State state) const;
    bool hasWarnings() const;
    // The status line: how many datasets got the result, whether the run was cancelled,
    // for every dataset that got nothing, why, and every warning of a dataset that got its
    // result ("Warning for <name>: ...") and of the run ("Warning: ...").
    QString summary(const QString& calculation) const;
    // The lines the log keeps at warning level: "<calculation> of <name> stored nothing:
    // <reasons>" for each failed dataset, "<calculation> of <name>: <warning>" for each
    // warning of a dataset that got its result, "<calculation>: <warning>" for the run's.
    QStringList warningLines(const QString& calculation) const;
};

// One dataset's work: true when it stored its result. The messages it leaves say why not
// (false) or are the result's warnings (true).
using TargetCompute = std::function<bool(const CalculationTarget& target, std::vector<std::string>& reasons)>;
// Called before each target with its position and the number of targets.
using TargetStarting = std::function<void(size_t index, size_t count)>;

// Runs compute for each target in order. A set cancel flag stops the run before the next
// target; a compute that returns false while the flag is set was cancelled in its own
// work (it stores nothing). An exception leaves the target failed with its message. The
// target's notes come first among its outcome's warnings (or reasons, when it failed).
CalculationReport runOverTargets(const std::vector<CalculationTarget>& targets, const std::atomic<bool>& cancel,
                                 const TargetCompute& compute, const TargetStarting& starting = nullptr);

// A seam for tests: called on the worker for each target after the run's cancel test and
// before the target's work starts, with the target's position. Null by default.
void setCalculationTargetHook(std::function<void(size_t index)> hook);

// The copies a worker needs of one dataset.
CalculationTarget targetOf(const DatasetEntry& entry);
// setup "chip region" is exactly "reservoir": no Young's modulus for such a measurement.
bool isReservoirMeasurement(const Metadata& metadata);
// Every loaded dataset with a reader that passes the test, in list order.
std::vector<CalculationTarget> loadedTargets(const std::vector<std::unique_ptr<DatasetEntry>>& datasets,
                                             const std::function<bool(const DatasetEntry&)>& qualifies);

// The Young's-modulus jobs of an apply-to-all run: every loaded dataset with a reader that
// is no reservoir measurement and has "area_um" and its deformation column (source when the
// dataset has it, else "deform"), with its parameters from its metadata and the dock's
// choices. The fallbacks a job's parameters needed are the job's notes, one per value.
std::vector<CalculationTarget> emodulusJobs(const std::vector<std::unique_ptr<DatasetEntry>>& datasets,
                                            const CalculationsDockWidget& dock, const std::string& source);

// The settings a dataset keeps of its Young's-modulus computation, and the record that
// computes the same column again from them (table 0, as every computation uses).
EmodulusSettings emodulusSettingsOf(const EModulusParams& params);
EModulusParams emodulusParamsOf(const EmodulusSettings& settings);
// A dataset and its duplicates share one reader and so show one "emodulus" column: each of
// them that records a modulus takes the settings of `computed`, the last one computed.
void shareModulusSettings(const std::vector<std::unique_ptr<DatasetEntry>>& datasets, const DatasetEntry& computed);
// The same for the compensated fluorescence columns: each dataset sharing the reader of
// `computed` that records a crosstalk compensation takes its channels and spillover matrix,
// those of the columns they all show (and that a loaded session computes again).
void shareCompensation(const std::vector<std::unique_ptr<DatasetEntry>>& datasets, const DatasetEntry& computed);
// Before `leaving` is closed: the datasets sharing its reader keep showing the columns its
// calculations added, but a calculation is recorded only on the dataset it ran for. Each
// refinement, compensation (channels and matrix) and modulus (settings) that `leaving` records
// and no other dataset of its reader does goes to the first of them in list order, so that a
// saved session still computes those columns again.
void handOverCalculations(const std::vector<std::unique_ptr<DatasetEntry>>& datasets, const DatasetEntry& leaving);
// The settings the "emodulus" column in the dataset's reader was computed with: the
// dataset's own record, else that of a dataset sharing its reader (a copy made after the
// computation records none). Null when the reader holds no computed column (none yet, or
// still being computed again after a session load) or no dataset records it.
const EmodulusSettings* modulusColumnSettings(const std::vector<std::unique_ptr<DatasetEntry>>& datasets,
                                              const DatasetEntry& entry);
// The settings the calculations panel shows for the dataset: its own record, also while
// its column is still being computed again from it, else those of its reader's column.
const EmodulusSettings* recordedModulusSettings(const std::vector<std::unique_ptr<DatasetEntry>>& datasets,
                                                const DatasetEntry& entry);

// The events of a quality assessment: with useFiltered and the dataset's own filter switched
// on, those passing the effective filter without its rules on "emodulus" (the assessment is
// about the modulus itself); otherwise every event.
std::vector<int> assessmentEvents(const DatasetHost& host, const DatasetEntry& entry, bool useFiltered);

} // namespace Tervane3
