// Dataset selection and the per-dataset loop shared by the background calculations.
#include "calc/CalculationRun.h"

#include "app/DatasetEntry.h"
#include "app/DatasetHost.h"
#include "app/PassingEvents.h"
#include "calc/CalculationsDockWidget.h"
#include "core/RTDCReader.h"

#include <algorithm>
#include <exception>
#include <new>
#include <numeric>

namespace Tervane3 {

namespace {

// The hook is a function-local static, built on first use and empty by default. runOverTargets
// calls it only when it is set, and setCalculationTargetHook replaces it.
std::function<void(size_t)>& targetHook()
{
    static std::function<void(size_t)> hook;
    return hook;
}

} // namespace

// Each bool comparison adds 0 or 1 to the count.
int CalculationReport::count(CalculationOutcome::State state) const
{
    int n = 0;
    for (const CalculationOutcome& outcome : outcomes)
        n += outcome.state == state;
    return n;
}

// Only run-wide warnings, or warnings on Done outcomes, count here. Failed outcomes carry their
// messages as reasons instead.
bool CalculationReport::hasWarnings() const
{
    if (!runWarnings.isEmpty())
        return true;
    return std::any_of(outcomes.begin(), outcomes.end(), [](const CalculationOutcome& outcome) {
        return outcome.state == CalculationOutcome::State::Done && !outcome.warnings.isEmpty();
    });
}

// Builds the text in this order: a headline, each failure with its reasons, each Done outcome's
// warnings, then the run warnings. For example, with 3 targets, 2 Done and a cancel, the headline
// reads "X done for 2 of 3 dataset(s), cancelled." Outcomes that are neither Done nor Failed
// appear only in the total. With no targets the headline is "X: no dataset qualified." and gets no
// cancel note.
QString CalculationReport::summary(const QString& calculation) const
{
    const int total = static_cast<int>(outcomes.size());
    QString text;
    if (total == 0) {
        text = QStringLiteral("%1: no dataset qualified.").arg(calculation);
    } else {
        text = QStringLiteral("%1 done for %2 of %3 dataset(s)")
                   .arg(calculation)
                   .arg(count(CalculationOutcome::State::Done))
                   .arg(total);
        if (cancelled)
            text += QStringLiteral(", cancelled");
        text += QLatin1Char('.');
    }
    const QString separator = QStringLiteral("; ");
    for (const CalculationOutcome& outcome : outcomes) {
        if (outcome.state == CalculationOutcome::State::Failed) {
            // A failure that carries no reasons is reported as "nothing stored".
            text += QStringLiteral(" %1: %2.")
                        .arg(outcome.name,
                             outcome.reasons.isEmpty() ? QStringLiteral("nothing stored") : outcome.reasons.join(separator));
        }
    }
    for (const CalculationOutcome& outcome : outcomes) {
        if (outcome.state == CalculationOutcome::State::Done && !outcome.warnings.isEmpty())
            text += QStringLiteral(" Warning for %1: %2.").arg(outcome.name, outcome.warnings.join(separator));
    }
    if (!runWarnings.isEmpty())
        text += QStringLiteral(" Warning: %1.").arg(runWarnings.join(separator));
    return text;
}

// Holds the same failures and warnings as summary, one line each, but with no headline. The
// per-dataset lines follow target order, so failures and warnings are interleaved rather than
// grouped. Run warnings come last.
QStringList CalculationReport::warningLines(const QString& calculation) const
{
    QStringList lines;
    for (const CalculationOutcome& outcome : outcomes) {
        if (outcome.state == CalculationOutcome::State::Failed) {
            lines << QStringLiteral("%1 of %2 stored nothing: %3")
                         .arg(calculation, outcome.name,
                              outcome.reasons.isEmpty() ? QStringLiteral("no reason given")
                                                        : outcome.reasons.join(QStringLiteral("; ")));
        } else if (outcome.state == CalculationOutcome::State::Done) {
            for (const QString& warning : outcome.warnings)
                lines << QStringLiteral("%1 of %2: %3").arg(calculation, outcome.name, warning);
        }
    }
    for (const QString& warning : runWarnings)
        lines << QStringLiteral("%1: %2").arg(calculation, warning);
    return lines;
}

// Fills in one outcome per target up front, so outcomes[k] always belongs to targets[k]. Targets
// never reached after a cancel stay in the report with their initial state and still count toward
// the total in summary.
CalculationReport runOverTargets(const std::vector<CalculationTarget>& targets, const std::atomic<bool>& cancel,
                                 const TargetCompute& compute, const TargetStarting& starting)
{
    CalculationReport report;
    for (const CalculationTarget& target : targets) {
        CalculationOutcome outcome;
        outcome.datasetId = target.datasetId;
        outcome.name = target.name;
        report.outcomes.push_back(outcome);
    }
    for (size_t k = 0; k < targets.size(); ++k) {
        CalculationOutcome& outcome = report.outcomes[k];
        // Cancel is checked before each target starts. Once it is set, the remaining outcomes are
        // left as they were.
        if (cancel.load()) {
            report.cancelled = true;
            break;
        }
        // starting receives the index and the total; for the first of three targets that is (0,
        // 3).
        if (starting)
            starting(k, targets.size());
        // The hook runs after starting and before compute, once per target that is reached.
        if (const auto& hook = targetHook())
            hook(k);
        std::vector<std::string> reasons;
        bool done = false;
        // bad_alloc is caught before std::exception because it derives from it. Either way the
        // target is marked Failed, or Cancelled if cancel is set, and the loop goes on. Exceptions
        // not derived from std::exception propagate out of this function.
        try {
            done = compute(targets[k], reasons);
        } catch (const std::bad_alloc&) {
            // This dataset's columns did not fit; the next one may.
            reasons.emplace_back("there was not enough memory for it");
        } catch (const std::exception& e) {
            reasons.emplace_back(e.what());
        }
        // The target's own notes come first, followed by compute's reasons. For a Done target they
        // become warnings, and for a Failed one they become the reasons.
        QStringList messages = targets[k].notes;
        for (const std::string& reason : reasons)
            messages.append(QString::fromStdString(reason));
        if (done) {
            outcome.state = CalculationOutcome::State::Done;
            outcome.warnings = messages;
        } else if (cancel.load()) {
            outcome.state = CalculationOutcome::State::Cancelled;
            report.cancelled = true;
            break;
        } else {
            outcome.state = CalculationOutcome::State::Failed;
            outcome.reasons = messages;
        }
    }
    return report;
}

void setCalculationTargetHook(std::function<void(size_t index)> hook)
{
    targetHook() = std::move(hook);
}

// Copies only the id, name, reader and metadata, leaving params and notes at their defaults.
CalculationTarget targetOf(const DatasetEntry& entry)
{
    CalculationTarget target;
    target.datasetId = entry.id;
    target.name = entry.displayName;
    target.reader = entry.reader;
    target.metadata = entry.metadata;
    return target;
}

// Returns true only if "chip region" is present and equals "reservoir" exactly. A missing key
// gives false.
bool isReservoirMeasurement(const Metadata& metadata)
{
    const auto region = metadata.setup.find("chip region");
    return region != metadata.setup.end() && region->second == "reservoir";
}

// Entries without loaded features or without a reader are skipped before qualifies is called, so
// qualifies can safely use the reader.
std::vector<CalculationTarget> loadedTargets(const std::vector<std::unique_ptr<DatasetEntry>>& datasets,
                                             const std::function<bool(const DatasetEntry&)>& qualifies)
{
    std::vector<CalculationTarget> targets;
    for (const auto& entry : datasets) {
        if (entry->featuresLoaded && entry->reader && qualifies(*entry))
            targets.push_back(targetOf(*entry));
    }
    return targets;
}

std::vector<CalculationTarget> emodulusJobs(const std::vector<std::unique_ptr<DatasetEntry>>& datasets,
                                            const CalculationsDockWidget& dock, const std::string& source)
{
    std::vector<CalculationTarget> jobs;
    for (const auto& entry : datasets) {
        if (!entry->featuresLoaded || !entry->reader || isReservoirMeasurement(entry->metadata))
            continue;
        const RTDCReader& reader = *entry->reader;
        // A source other than "deform" is used only if the reader has that feature. Any source the
        // reader lacks falls back to "deform".
        const std::string deform = source == "deform" || !reader.hasFeature(source) ? "deform" : source;
        if (!reader.hasFeature("area_um") || !reader.hasFeature(deform))
            continue;
        CalculationTarget job = targetOf(*entry);
        // The dock may append notes here. These are later reported as warnings if the job succeeds
        // or as reasons if it fails.
        job.params = dock.emodulusParams(entry->metadata, reader.hasFeature("temp"), &job.notes);
        job.params.deformFeature = deform;
        // Pixelation correction is switched on exactly when plain deform is the feature used.
        job.params.pixelationCorrection = deform == "deform";
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// This copies field by field, as does emodulusParamsOf below. A new field must be added to both
// functions or it is lost on the round trip.
EmodulusSettings emodulusSettingsOf(const EModulusParams& params)
{
    EmodulusSettings settings;
    settings.medium = params.medium;
    settings.viscosityModel = params.viscosityModel;
    settings.manualViscosity = params.manualViscosity;
    settings.temperatureSource = params.temperatureSource;
    settings.temperature = params.temperature;
    settings.channelWidth = params.channelWidth;
    settings.flowRate = params.flowRate;
    settings.pixelSize = params.pixelSize;
    settings.deformFeature = params.deformFeature;
    settings.pixelationCorrection = params.pixelationCorrection;
    return settings;
}

EModulusParams emodulusParamsOf(const EmodulusSettings& settings)
{
    EModulusParams params;
    params.medium = settings.medium;
    params.viscosityModel = settings.viscosityModel;
    params.manualViscosity = settings.manualViscosity;
    params.temperatureSource = settings.temperatureSource;
    params.temperature = settings.temperature;
    params.channelWidth = settings.channelWidth;
    params.flowRate = settings.flowRate;
    params.pixelSize = settings.pixelSize;
    params.deformFeature = settings.deformFeature;
    params.pixelationCorrection = settings.pixelationCorrection;
    return params;
}

// Copies the settings to every other entry that holds the same reader object and records emodulus.
// Entries without emodApplied are left alone. A null reader returns early, since otherwise every
// reader-less entry would compare equal.
void shareModulusSettings(const std::vector<std::unique_ptr<DatasetEntry>>& datasets, const DatasetEntry& computed)
{
    if (!computed.reader)
        return;
    for (const auto& entry : datasets) {
        if (entry.get() != &computed && entry->reader == computed.reader && entry->emodApplied)
            entry->emodulusSettings = computed.emodulusSettings;
    }
}

// Passes records from a dataset that is leaving to another dataset on the same reader. For each
// calculation the leaving entry records and no sharer does, the first sharer in list order takes
// over the flag and its settings. If no other entry shares the reader, nothing changes.
void handOverCalculations(const std::vector<std::unique_ptr<DatasetEntry>>& datasets, const DatasetEntry& leaving)
{
    if (!leaving.reader)
        return;
    std::vector<DatasetEntry*> sharing;
    for (const auto& entry : datasets) {
        if (entry.get() != &leaving && entry->reader == leaving.reader)
            sharing.push_back(entry.get());
    }
    if (sharing.empty())
        return;
    // The pointer to member lets one lambda test any of the three bool flags.
    const auto anyRecords = [&sharing](bool DatasetEntry::*flag) {
        return std::any_of(sharing.begin(), sharing.end(), [flag](const DatasetEntry* e) { return e->*flag; });
    };
    DatasetEntry& heir = *sharing.front();
    if (leaving.flRefinementApplied && !anyRecords(&DatasetEntry::flRefinementApplied))
        heir.flRefinementApplied = true;
    if (leaving.ctcApplied && !anyRecords(&DatasetEntry::ctcApplied)) {
        heir.ctcApplied = true;
        heir.ctcChannels = leaving.ctcChannels;
        heir.spilloverMatrix = leaving.spilloverMatrix;
    }
    if (leaving.emodApplied && !anyRecords(&DatasetEntry::emodApplied)) {
        heir.emodApplied = true;
        heir.emodulusSettings = leaving.emodulusSettings;
    }
}

// Returns settings only if the reader marks emodulus as a computed feature. The entry's own
// settings are preferred, then those of the first entry on the same reader that has them. The
// pointer refers into that entry and is valid only while the entry lives.
const EmodulusSettings* modulusColumnSettings(const std::vector<std::unique_ptr<DatasetEntry>>& datasets,
                                              const DatasetEntry& entry)
{
    if (!entry.reader || !entry.reader->isComputedFeature("emodulus"))
        return nullptr;
    if (entry.emodApplied && entry.emodulusSettings)
        return &*entry.emodulusSettings;
    for (const auto& other : datasets) {
        if (other->reader == entry.reader && other->emodApplied && other->emodulusSettings)
            return &*other->emodulusSettings;
    }
    return nullptr;
}

const EmodulusSettings* recordedModulusSettings(const std::vector<std::unique_ptr<DatasetEntry>>& datasets,
                                                const DatasetEntry& entry)
{
    // The entry's own record is returned even if its reader has no computed emodulus column.
    if (entry.emodApplied && entry.emodulusSettings)
        return &*entry.emodulusSettings;
    return modulusColumnSettings(datasets, entry);
}

void shareCompensation(const std::vector<std::unique_ptr<DatasetEntry>>& datasets, const DatasetEntry& computed)
{
    if (!computed.reader)
        return;
    // Works like shareModulusSettings but copies the channels and spillover matrix, and only to
    // entries that record compensation.
    for (const auto& entry : datasets) {
        if (entry.get() != &computed && entry->reader == computed.reader && entry->ctcApplied) {
            entry->ctcChannels = computed.ctcChannels;
            entry->spilloverMatrix = computed.spilloverMatrix;
        }
    }
}

std::vector<int> assessmentEvents(const DatasetHost& host, const DatasetEntry& entry, bool useFiltered)
{
    if (!entry.reader)
        return {};
    const auto count = static_cast<size_t>(entry.reader->eventCount());
    // Without filtering, every event is returned: 5 events give {0, 1, 2, 3, 4}.
    if (!useFiltered || !entry.filter.isEnabled()) {
        std::vector<int> all(count);
        std::iota(all.begin(), all.end(), 0);
        return all;
    }
    const EventFilter effective = host.buildEffectiveFilter(&entry);
    EventFilter filter;
    filter.setEnabled(true);
    filter.setCombineMode(effective.combineMode());
    // Keeps the effective filter's combine mode but drops disabled rules and any rule on emodulus,
    // either on x or on the y of a polygon rule. The selected events therefore never depend on the
    // emodulus column.
    for (const FilterRule& rule : effective.rules) {
        const bool onModulus = rule.featureName == "emodulus"
                               || (rule.type == PolygonRule && rule.featureNameY == "emodulus");
        if (rule.enabled && !onModulus)
            filter.addRule(rule);
    }
    return passingEventIndices(filter, *entry.reader, count);
}

} // namespace Tervane3
