// The calculation requests of the calculations panel: each slot checks its preconditions,
// copies what its work needs (datasets as targets, the panel's settings), starts the work on
// the background slot and, in its finish function on the GUI thread, records the outcome in
// the datasets (flags, crosstalk channels and matrix), refreshes the features, the plot and
// the open tool windows and reports datasets that got nothing. Also the quality assessment
// (synchronous) and the re-application of calculations a restored session carries without
// their columns: right after loading, the refinement and compensation of every dataset, then
// the Young's modulus from the settings the session kept, then the session's tool windows;
// the refinement and compensation of a dataset flagged otherwise when it is shown.
#include "mainwindow/MainWindow.h"

#include "app/DatasetEntry.h"
#include "calc/CalculationRun.h"
#include "calc/CalculationsDockWidget.h"
#include "calc/EModQualityDialog.h"
#include "calc/EModulus.h"
#include "calc/FLCompensation.h"
#include "calc/FLRefinement.h"
#include "calc/FluorescenceChannels.h"
#include "calc/FourierDeform.h"
#include "calc/ImageFeatures.h"
#include "calc/TraceFilterSettings.h"
#include "core/RTDCReader.h"
#include "stats/StatisticalEvalWindow.h"
#include "windows/CombinePlotWindow.h"

#include "app/Prompts.h"

#include <QComboBox>
#include <QAction>
#include <QDebug>
#include <QLabel>
#include <QProgressBar>
#include <QSignalBlocker>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace Tervane3 {

namespace {

bool endsWith(const std::string& name, const char* suffix)
{
    const size_t n = std::char_traits<char>::length(suffix);
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
}

bool isCrosstalkFeature(const std::string& name)
{
    return name.size() >= 8 && endsWith(name, "_max_ctc");
}

bool isEmodulusFeature(const std::string& name)
{
    return name == "emodulus";
}

bool isRefinedFlFeature(const std::string& name)
{
    return name.size() >= 3 && endsWith(name, "_rf");
}

bool isFourierDeformFeature(const std::string& name)
{
    return name == "deform_odd" || name == "deform_even" || name == "deform_fc";
}

// Whether a restored calculation's columns are in the reader now (computed, not the file's).
bool hasRefinedColumns(const RTDCReader& reader)
{
    const std::vector<std::string> names = reader.featureNames();
    return std::any_of(names.begin(), names.end(), [&reader](const std::string& name) {
        return name.size() >= 8 && endsWith(name, "_rf") && reader.isComputedFeature(name);
    });
}

bool hasCompensatedColumns(const RTDCReader& reader, const std::vector<int>& channels)
{
    return std::any_of(channels.begin(), channels.end(), [&reader](int channel) {
        return reader.isComputedFeature(channelFeature(channel, "_max_ctc"));
    });
}

bool isImageFeature(const std::string& name)
{
    // Built from the calculator's list the first time, kept for the life of the process.
    static const std::set<std::string> names(ImageFeatures::featureNames().begin(), ImageFeatures::featureNames().end());
    return names.count(name) != 0;
}

// A run computes a file shared by several datasets once; its report counts the datasets that
// show the result: each takes the outcome of the target that computed its file.
// `datasets` holds (dataset id, its name, the id of its target) in the order to report.
CalculationReport perDatasetReport(const CalculationReport& byTarget,
                                   const std::vector<std::tuple<int, QString, int>>& datasets)
{
    CalculationReport report;
    report.cancelled = byTarget.cancelled;
    report.runWarnings = byTarget.runWarnings;
    for (const auto& [id, name, target] : datasets) {
        const auto found = std::find_if(byTarget.outcomes.begin(), byTarget.outcomes.end(),
                                        [target = target](const CalculationOutcome& o) { return o.datasetId == target; });
        if (found == byTarget.outcomes.end())
            continue;
        CalculationOutcome outcome = *found;
        outcome.datasetId = id;
        outcome.name = name;
        report.outcomes.push_back(std::move(outcome));
    }
    return report;
}

// "Dataset k of N — %p%" before dataset k (from 1) of an apply-to-all run.
QString datasetProgressFormat(size_t index, size_t count)
{
    return QStringLiteral("Dataset %1 of %2 — %p%").arg(index + 1).arg(count);
}

} // namespace

std::vector<int> MainWindow::fluorescenceChannels(const RTDCReader* reader)
{
    if (!reader)
        return {};
    return Tervane3::fluorescenceChannels(reader->featureNames());
}

DatasetEntry* MainWindow::calculationRequestEntry(const QString& title)
{
    // The running calculation may be one the user never started (the re-run of a restored
    // session's calculation): a click must not vanish without a word.
    if (calculationBusy) {
        prompts().warning(this, title,
                          QStringLiteral("A calculation is running. Start this one after it has finished, "
                                         "or stop the running one with Cancel."));
        return nullptr;
    }
    return shownEntry();
}

template<typename Calculator>
void MainWindow::connectProgress(Calculator* calculator, QMetaObject::Connection& connection)
{
    disconnect(connection);
    // Emitted on the pool thread: the automatic connection queues each value to the bar.
    connection = connect(calculator, &Calculator::progressChanged, calculationsPanel->progressBar(),
                         &QProgressBar::setValue);
}

void MainWindow::refreshAfterCalculation(std::function<bool(const std::string&)> justComputed,
                                         const std::function<void()>& beforeRefresh)
{
    computedFeaturePredicate = std::move(justComputed);
    if (beforeRefresh)
        beforeRefresh();
    refreshFeaturesAndPlot();
    // The feature table of the current event lists the new columns at once.
    if (const DatasetEntry* shown = shownEntry(); shown && shown->currentEventIndex >= 0)
        updateEventDataTable(shown->currentEventIndex);
    for (CombinePlotWindow* window : combineWindows)
        window->refresh();
    for (StatisticalEvalWindow* window : statEvalWindows)
        window->refresh();
}

void MainWindow::finishCalculation(const QString& calculation, CalculationPage page, const CalculationReport& report,
                                   std::function<bool(const std::string&)> justComputed,
                                   const std::function<void()>& beforeRefresh)
{
    refreshAfterCalculation(std::move(justComputed), beforeRefresh);
    publishCalculationReport(calculation, page, report);
}

void MainWindow::publishCalculationReport(const QString& calculation, CalculationPage page,
                                          const CalculationReport& report)
{
    for (const QString& line : report.warningLines(calculation))
        qWarning().noquote() << line;
    for (const CalculationOutcome& outcome : report.outcomes) {
        if (outcome.state == CalculationOutcome::State::Cancelled)
            qInfo().noquote() << QStringLiteral("%1 of %2 cancelled; nothing stored").arg(calculation, outcome.name);
    }
    const QString summary = report.summary(calculation);
    statusLabel->setText(summary);
    const bool failed = report.count(CalculationOutcome::State::Failed) > 0;
    calculationsPanel->showRunResult(page, summary, failed || report.hasWarnings());
}

// ---- crosstalk compensation ---------------------------------------------------------------

void MainWindow::onCompensateCrosstalk()
{
    DatasetEntry* active = calculationRequestEntry(QStringLiteral("Crosstalk Compensation"));
    if (!active)
        return;
    const std::vector<int> channels = fluorescenceChannels(active->reader.get());
    if (channels.size() < 2)
        return;
    const SpilloverMatrix spillover = calculationsPanel->crosstalkMatrix();
    std::vector<CalculationTarget> targets;
    if (calculationsPanel->crosstalkApplyToAll()) {
        targets = loadedTargets(entries, [&channels](const DatasetEntry& entry) {
            return fluorescenceChannels(entry.reader.get()) == channels;
        });
    } else {
        targets.push_back(targetOf(*active));
    }

    calculationsPanel->setCompensateCrosstalkEnabled(false);
    connectProgress(flCompensation, compensationProgress);
    auto report = std::make_shared<CalculationReport>();
    FLCompensation* calculator = flCompensation;
    runCancellableCalculation(
        [report, targets, channels, spillover, calculator](const std::atomic<bool>& cancel) {
            *report = runOverTargets(targets, cancel,
                                     [&](const CalculationTarget& target, std::vector<std::string>& reasons) {
                                         return calculator->compute(target.reader.get(), channels, spillover,
                                                                    &reasons);
                                     });
        },
        [this, report, channels, spillover] {
            calculationsPanel->setCompensateCrosstalkEnabled(true);
            for (const CalculationOutcome& outcome : report->outcomes) {
                DatasetEntry* entry = findDatasetById(outcome.datasetId);
                if (!entry || outcome.state != CalculationOutcome::State::Done)
                    continue;
                entry->ctcApplied = true;
                entry->ctcChannels = channels;
                entry->spilloverMatrix = spillover;
                shareCompensation(entries, *entry);
            }
            finishCalculation(QStringLiteral("Crosstalk compensation"), CalculationPage::Crosstalk, *report,
                              isCrosstalkFeature);
        });
}

// ---- Young's modulus --------------------------------------------------------------------

void MainWindow::onComputeEmodulus()
{
    DatasetEntry* active = calculationRequestEntry(QStringLiteral("Young's Modulus"));
    if (!active)
        return;
    const QString calculation = QStringLiteral("Young's modulus");
    std::vector<CalculationTarget> targets;
    if (!calculationsPanel->emodulusApplyToAll()) {
        if (isReservoirMeasurement(active->metadata)) {
            calculationsPanel->setComputeEmodulusEnabled(false);
            return;
        }
        CalculationTarget target = targetOf(*active);
        target.params = calculationsPanel->emodulusParamsFromUi(&target.notes);
        if (target.params.temperatureSource == EModulusParams::TemperatureMetadata)
            target.params.temperature = EModulusParams::temperatureFromMetadata(active->metadata);
        targets.push_back(std::move(target));
    } else {
        targets = emodulusJobs(entries, *calculationsPanel, calculationsPanel->deformationSource());
    }

    calculationsPanel->setComputeEmodulusEnabled(false);
    runEmodulusCalculation(std::move(targets), [this, calculation](const CalculationReport& report) {
        calculationsPanel->setComputeEmodulusEnabled(true);
        finishCalculation(calculation, CalculationPage::Emodulus, report, isEmodulusFeature);
    });
}

void MainWindow::runEmodulusCalculation(std::vector<CalculationTarget> targets,
                                        std::function<void(const CalculationReport& report)> finish)
{
    // What each dataset was computed with, recorded with its flag (a session saves it).
    std::map<int, EmodulusSettings> settings;
    bool fourierFirst = false;
    for (const CalculationTarget& target : targets) {
        settings[target.datasetId] = emodulusSettingsOf(target.params);
        fourierFirst = fourierFirst
                       || (target.reader && isFourierDeformFeature(target.params.deformFeature)
                           && !target.reader->hasFeature(target.params.deformFeature));
    }
    connectProgress(emodulusCalculator, emodulusProgress);
    if (fourierFirst)
        connectProgress(fourierDeform, fourierProgress);
    auto report = std::make_shared<CalculationReport>();
    // Datasets that got the Fourier deformation on the way (written by the worker, read by
    // the finish function after the task's hand-over).
    auto fourierComputed = std::make_shared<std::vector<int>>();
    EModulus* calculator = emodulusCalculator;
    FourierDeform* fourier = fourierDeform;
    runCancellableCalculation(
        [this, report, fourierComputed, targets = std::move(targets), calculator, fourier](const std::atomic<bool>& cancel) {
            *report = runOverTargets(targets, cancel,
                                     [&](const CalculationTarget& target, std::vector<std::string>& reasons) {
                                         RTDCReader* reader = target.reader.get();
                                         const std::string& deform = target.params.deformFeature;
                                         // No session keeps computed columns: a modulus restored
                                         // from the Fourier deformation needs that computed first.
                                         if (reader && isFourierDeformFeature(deform) && !reader->hasFeature(deform)
                                             && reader->hasMask()) {
                                             postProgressFormat(QStringLiteral("Fourier deformation — %p%"));
                                             const bool computed = fourier->compute(reader, &reasons);
                                             postProgressFormat(QStringLiteral("%p%"));
                                             if (!computed) {
                                                 reasons.push_back("no Fourier deformation (" + deform + ")");
                                                 return false;
                                             }
                                             fourierComputed->push_back(target.datasetId);
                                         }
                                         for (const std::string& column : {std::string("area_um"), deform}) {
                                             if (reader && !reader->hasFeature(column)) {
                                                 reasons.push_back("no column " + column);
                                                 return false;
                                             }
                                         }
                                         return calculator->compute(reader, target.params, &reasons);
                                     });
        },
        [this, report, fourierComputed, settings = std::move(settings), finish = std::move(finish)] {
            for (const int id : *fourierComputed) {
                if (DatasetEntry* entry = findDatasetById(id))
                    entry->fourierApplied = true;
            }
            if (!fourierComputed->empty())
                updateFourierDeformAvailability();
            for (const CalculationOutcome& outcome : report->outcomes) {
                DatasetEntry* entry = findDatasetById(outcome.datasetId);
                if (entry && outcome.state == CalculationOutcome::State::Done) {
                    entry->emodApplied = true;
                    entry->emodulusSettings = settings.at(outcome.datasetId);
                    shareModulusSettings(entries, *entry);
                }
            }
            finish(*report);
            const DatasetEntry* shown = activeEntry();
            calculationsPanel->setAssessQualityEnabled(shown && shown->emodApplied);
        });
}

void MainWindow::onAssessEmodQuality()
{
    DatasetEntry* entry = shownEntry();
    if (!entry || !entry->emodApplied || !entry->reader)
        return;
    QStringList fallbacks;
    EModulusParams params = calculationsPanel->emodulusParamsFromUi(&fallbacks);
    if (params.temperatureSource == EModulusParams::TemperatureMetadata)
        params.temperature = EModulusParams::temperatureFromMetadata(entry->metadata);
    const std::vector<int> events = assessmentEvents(*this, *entry, calculationsPanel->useFilteredData());
    EModQualityReport report = emodulusCalculator->assessQuality(entry->reader.get(), params, events);
    // The page may hold other settings than the dataset's modulus was computed with (changed
    // since, or a restored modulus of another column): the window names each difference.
    const EmodulusSettings* computed = recordedModulusSettings(entries, *entry);
    const EModulusParams computedParams = computed ? emodulusParamsOf(*computed) : EModulusParams();
    compareWithModulus(report, computed ? &computedParams : nullptr);
    // The values assumed for the measurement are warnings of the figures, as of a run.
    std::vector<std::string> warnings;
    for (const QString& fallback : fallbacks)
        warnings.push_back(fallback.toStdString());
    warnings.insert(warnings.end(), report.warnings.begin(), report.warnings.end());
    report.warnings = std::move(warnings);
    if (!report.problem.empty())
        qWarning().noquote() << QStringLiteral("Quality assessment of %1: %2")
                                    .arg(entry->displayName, QString::fromStdString(report.problem));
    for (const std::string& warning : report.warnings)
        qWarning().noquote() << QStringLiteral("Quality assessment of %1: %2")
                                    .arg(entry->displayName, QString::fromStdString(warning));
    qInfo().noquote() << QStringLiteral("Quality assessment of %1: assessed %2. %3")
                             .arg(entry->displayName, QString::fromStdString(describeAssessment(report)),
                                  EModQualityDialog::modulusBasisText(report));
    auto* dialog = new EModQualityDialog(report, entry->displayName, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

// ---- fluorescence refinement, Fourier deformation, image features ------------------------

void MainWindow::onRefineFluorescence()
{
    DatasetEntry* active = calculationRequestEntry(QStringLiteral("Fluorescence Refinement"));
    if (!active)
        return;
    const TraceFilterSettings settings = calculationsPanel->traceFilterSettings();
    std::vector<CalculationTarget> targets;
    if (calculationsPanel->refinementApplyToAll())
        targets = loadedTargets(entries, [](const DatasetEntry& entry) { return entry.reader->hasTraces(); });
    else
        targets.push_back(targetOf(*active));

    calculationsPanel->setRefineFluorescenceEnabled(false);
    connectProgress(flRefinement, refinementProgress);
    auto report = std::make_shared<CalculationReport>();
    FLRefinement* calculator = flRefinement;
    runCancellableCalculation(
        [report, targets, settings, calculator](const std::atomic<bool>& cancel) {
            *report = runOverTargets(targets, cancel,
                                     [&](const CalculationTarget& target, std::vector<std::string>& reasons) {
                                         return calculator->run(target.reader.get(), target.metadata, settings,
                                                                &reasons);
                                     });
        },
        [this, report] {
            calculationsPanel->setRefineFluorescenceEnabled(true);
            for (const CalculationOutcome& outcome : report->outcomes) {
                DatasetEntry* entry = findDatasetById(outcome.datasetId);
                if (entry && outcome.state == CalculationOutcome::State::Done)
                    entry->flRefinementApplied = true;
            }
            finishCalculation(QStringLiteral("Fluorescence refinement"), CalculationPage::Refinement, *report,
                              isRefinedFlFeature,
                              [this] { configureTracePlot(); });
            const DatasetEntry* shown = activeEntry();
            if (shown && shown->currentEventIndex >= 0)
                displayEventTraces(shown->currentEventIndex);
        });
}

void MainWindow::onComputeFourierDeform()
{
    DatasetEntry* active = calculationRequestEntry(QStringLiteral("Fourier Deformation"));
    if (!active)
        return;
    const bool all = calculationsPanel->fourierApplyToAll();
    std::vector<CalculationTarget> targets;
    if (all)
        targets = loadedTargets(entries, [](const DatasetEntry& entry) { return entry.reader->hasMask(); });
    else if (active->reader && active->reader->hasMask())
        targets.push_back(targetOf(*active));
    if (targets.empty()) {
        prompts().warning(this, QStringLiteral("Fourier Deformation"),
                          all ? QStringLiteral("No loaded dataset has segmentation masks.")
                              : QStringLiteral("This dataset has no segmentation masks."));
        return;
    }

    calculationsPanel->setComputeFourierDeformEnabled(false);
    connectProgress(fourierDeform, fourierProgress);
    FourierDeform* calculator = fourierDeform;
    runPerEventCalculation(
        targets, all,
        [calculator](RTDCReader* reader, std::vector<std::string>& messages) {
            return calculator->compute(reader, &messages);
        },
        [this](const CalculationReport& report) {
            calculationsPanel->setComputeFourierDeformEnabled(true);
            for (const CalculationOutcome& outcome : report.outcomes) {
                DatasetEntry* entry = findDatasetById(outcome.datasetId);
                if (entry && outcome.state == CalculationOutcome::State::Done)
                    entry->fourierApplied = true;
            }
            finishCalculation(QStringLiteral("Fourier deformation"), CalculationPage::Fourier, report,
                              isFourierDeformFeature,
                              [this] { updateFourierDeformAvailability(); });
        });
}

void MainWindow::onComputeImageFeatures()
{
    DatasetEntry* active = calculationRequestEntry(QStringLiteral("Image Features"));
    if (!active)
        return;
    const bool all = calculationsPanel->imageFeaturesApplyToAll();
    const auto qualifies = [](const DatasetEntry& entry) {
        return entry.reader && entry.reader->hasImage() && entry.reader->hasMask();
    };
    std::vector<CalculationTarget> targets;
    if (all)
        targets = loadedTargets(entries, qualifies);
    else if (qualifies(*active))
        targets.push_back(targetOf(*active));
    if (targets.empty()) {
        prompts().warning(this, QStringLiteral("Image Features"),
                          all ? QStringLiteral("No loaded dataset has both images and segmentation masks.")
                              : QStringLiteral("This dataset has no images and/or segmentation masks."));
        return;
    }

    calculationsPanel->setComputeImageFeaturesEnabled(false);
    connectProgress(imageFeatures, imageFeaturesProgress);
    ImageFeatures* calculator = imageFeatures;
    runPerEventCalculation(
        targets, all,
        [calculator](RTDCReader* reader, std::vector<std::string>& messages) {
            return calculator->compute(reader, &messages);
        },
        [this](const CalculationReport& report) {
            calculationsPanel->setComputeImageFeaturesEnabled(true);
            finishCalculation(QStringLiteral("Image features"), CalculationPage::ImageFeatures, report,
                              isImageFeature);
        });
}

void MainWindow::runPerEventCalculation(std::vector<CalculationTarget> targets, bool all,
                                        std::function<bool(RTDCReader* reader, std::vector<std::string>& messages)> compute,
                                        std::function<void(const CalculationReport& report)> finish)
{
    auto report = std::make_shared<CalculationReport>();
    runCancellableCalculation(
        [this, report, targets = std::move(targets), all, compute = std::move(compute)](const std::atomic<bool>& cancel) {
            *report = runOverTargets(
                targets, cancel,
                [&](const CalculationTarget& target, std::vector<std::string>& messages) {
                    return compute(target.reader.get(), messages);
                },
                [this, all](size_t k, size_t n) {
                    if (all)
                        postProgressFormat(datasetProgressFormat(k, n));
                });
        },
        [report, finish = std::move(finish)] { finish(*report); });
}

// ---- re-application of restored calculations -----------------------------------------------

bool MainWindow::compensationToRestore(const DatasetEntry& entry, const std::vector<int>& channels) const
{
    return channels.size() >= 2 && entry.ctcApplied && entry.ctcChannels == channels
           && entry.spilloverMatrix.rows() == channels.size() && entry.spilloverMatrix.columns() == channels.size()
           && !hasCompensatedColumns(*entry.reader, channels);
}

bool MainWindow::refinementToRestore(const DatasetEntry& entry) const
{
    return entry.reader && entry.featuresLoaded && restoredCalculationIds.count(entry.id) == 0
           && entry.flRefinementApplied && !fluorescenceChannels(entry.reader.get()).empty()
           && !hasRefinedColumns(*entry.reader);
}

bool MainWindow::reapplyRestoredCalculations(DatasetEntry* entry, const std::vector<int>& channels)
{
    // A worker may be writing this reader's columns: wait for the run (onCalcFinished
    // calls this again for the dataset shown then). After a Cancel stopped the session's
    // restoration, showing a dataset starts none of it.
    if (calculationBusy || closing || sessionRestorationStopped || !entry || !entry->reader
        || restoredCalculationIds.count(entry->id) != 0)
        return false;
    RTDCReader* reader = entry->reader.get();

    const bool refine = !channels.empty() && entry->flRefinementApplied && !hasRefinedColumns(*reader);
    const bool compensate = compensationToRestore(*entry, channels);
    if (!refine && !compensate)
        return false;
    if (refine) {
        // The dataset a loading session shows first waits for the load's restoration, which
        // refines every dataset in one run and reports them together.
        if (!sessionLoading)
            restoreRefinementInBackground({entry});
        return false;
    }
    restoredCalculationIds.insert(entry->id);
    // The compensation alone takes a fraction of a second even at a million events. No run
    // is in progress, so a stop left from an earlier run's Cancel must not end this one.
    clearCalculatorStops();
    std::vector<std::string> reasons;
    if (flCompensation->compute(reader, channels, entry->spilloverMatrix, &reasons))
        return true;
    qWarning().noquote() << QStringLiteral("Crosstalk compensation of %1 could not be restored: %2")
                                .arg(entry->displayName,
                                     QString::fromStdString(reasons.empty() ? std::string("nothing stored")
                                                                            : reasons.front()));
    return false;
}

void MainWindow::restoreRefinementInBackground(const std::vector<DatasetEntry*>& datasets)
{
    // One run for every dataset: its report counts them all. A file that datasets share is
    // refined once; each of them shows the result.
    struct Job
    {
        std::vector<int> channels;
        SpilloverMatrix spillover;
        bool thenCompensate = false;
    };
    std::vector<CalculationTarget> targets;
    std::map<int, Job> jobs; // by the id of the target's dataset
    std::map<const RTDCReader*, int> targetOfReader;
    std::vector<std::tuple<int, QString, int>> reported;
    // The plot features the session saved for each dataset; some exist only once refined.
    std::map<int, SavedPlotFeatures> saved;
    for (DatasetEntry* entry : datasets) {
        restoredCalculationIds.insert(entry->id);
        saved[entry->id] = {{entry->xFeatureName, entry->yFeatureName, entry->colorFeatureName}};
        const auto [found, fresh] = targetOfReader.emplace(entry->reader.get(), entry->id);
        reported.emplace_back(entry->id, entry->displayName, found->second);
        if (!fresh)
            continue;
        const std::vector<int> channels = fluorescenceChannels(entry->reader.get());
        jobs[entry->id] = {channels, entry->spilloverMatrix, compensationToRestore(*entry, channels)};
        targets.push_back(targetOf(*entry));
    }
    if (targets.empty())
        return;
    connectProgress(flRefinement, refinementProgress);
    connectProgress(flCompensation, compensationProgress);
    statusLabel->setText(datasets.size() == 1
                             ? QStringLiteral("Restoring the refined fluorescence of %1...").arg(datasets.front()->displayName)
                             : QStringLiteral("Restoring the refined fluorescence of %1 datasets...").arg(datasets.size()));
    auto report = std::make_shared<CalculationReport>();
    FLRefinement* refinement = flRefinement;
    FLCompensation* compensation = flCompensation;
    runCancellableCalculation(
        [this, report, targets, jobs, refinement, compensation](const std::atomic<bool>& cancel) {
            *report = runOverTargets(
                targets, cancel,
                [&](const CalculationTarget& t, std::vector<std::string>& reasons) {
                    const Job& job = jobs.at(t.datasetId);
                    // The compensation reads the fresh refined maxima.
                    const bool refined = refinement->run(t.reader.get(), t.metadata, TraceFilterSettings(), &reasons);
                    if (refined && job.thenCompensate && !cancel)
                        return compensation->compute(t.reader.get(), job.channels, job.spillover, &reasons);
                    return refined;
                },
                [this, many = targets.size() > 1](size_t k, size_t n) {
                    if (many)
                        postProgressFormat(datasetProgressFormat(k, n));
                });
        },
        [this, report, reported = std::move(reported), saved = std::move(saved)] {
            const auto restored = [](const std::string& name) {
                return isRefinedFlFeature(name) || isCrosstalkFeature(name);
            };
            finishCalculation(QStringLiteral("Restored fluorescence refinement"), CalculationPage::Refinement,
                              perDatasetReport(*report, reported), restored, [this] { configureTracePlot(); });
            for (const auto& [id, features] : saved)
                reselectRestoredPlotFeatures(id, features, restored);
            // The trace plot was set up again: the event on show gets its traces back, also
            // when its own dataset was not among those refined.
            const DatasetEntry* shown = activeEntry();
            if (shown && shown->currentEventIndex >= 0)
                displayEventTraces(shown->currentEventIndex);
        });
    restorationRunning = calculationBusy;
}

void MainWindow::reselectRestoredPlotFeatures(int datasetId, const SavedPlotFeatures& saved,
                                              const std::function<bool(const std::string&)>& restored)
{
    DatasetEntry* entry = findDatasetById(datasetId);
    if (!entry || !entry->reader)
        return;
    std::string* keys[3] = {&entry->xFeatureName, &entry->yFeatureName, &entry->colorFeatureName};
    QComboBox* combos[3] = {xFeatureCombo, yFeatureCombo, colorFeatureCombo};
    const bool shown = shownEntry() == entry;
    bool changed = false;
    for (int k = 0; k < 3; ++k) {
        const std::string& key = saved[static_cast<size_t>(k)];
        // Only the choices the panel could not show while the column was missing.
        if (key.empty() || !restored(key) || !entry->reader->hasFeature(key))
            continue;
        if (!shown) {
            // Left while its column was missing: the panel's fallback was stored instead.
            *keys[k] = key;
            continue;
        }
        const int found =
            combos[k]->findData(QString::fromStdString(key), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found >= 0 && found != combos[k]->currentIndex()) {
            const QSignalBlocker blocker(combos[k]);
            combos[k]->setCurrentIndex(found);
            changed = true;
        }
    }
    if (changed)
        updatePlot();
}

// ---- the Young's modulus of a restored session ---------------------------------------------

void MainWindow::restoreSessionModuli(const std::map<int, QString>& unusableSettings)
{
    // Session files written before the settings were kept, and settings that cannot compute
    // a modulus: nothing to compute the column from, and a flag without its column would
    // offer an assessment of nothing.
    QStringList unrecorded;
    QStringList unusable;
    for (const auto& entry : entries) {
        if (entry->emodApplied && !entry->emodulusSettings) {
            entry->emodApplied = false;
            const auto reason = unusableSettings.find(entry->id);
            if (reason == unusableSettings.end())
                unrecorded.append(entry->displayName);
            else
                unusable.append(QStringLiteral("%1: %2").arg(entry->displayName, reason->second));
        }
    }
    if (!unrecorded.isEmpty() || !unusable.isEmpty()) {
        const DatasetEntry* shown = activeEntry();
        calculationsPanel->setAssessQualityEnabled(shown && shown->emodApplied);
        QStringList paragraphs;
        if (!unrecorded.isEmpty())
            paragraphs << QStringLiteral("The session file does not record how the Young's modulus of these datasets "
                                         "was computed, so it was not computed again:\n\n%1")
                              .arg(unrecorded.join(QLatin1Char('\n')));
        if (!unusable.isEmpty())
            paragraphs << QStringLiteral("The Young's modulus settings the session file records for these datasets "
                                         "cannot compute a modulus, so it was not computed again:\n\n%1")
                              .arg(unusable.join(QLatin1Char('\n')));
        prompts().information(this, QStringLiteral("Load Session"),
                              paragraphs.join(QStringLiteral("\n\n"))
                                  + QStringLiteral("\n\nCompute it again on the Young's Modulus page of the "
                                                   "calculations panel."));
    }
    modulusRestorePending = true;
}

void MainWindow::continueSessionRestoration()
{
    if (!sessionRestorationPending || calculationBusy || closing)
        return;
    // Every dataset's, not only the shown one's: the tool windows may name any of their
    // columns. The compensation alone is computed at once; a refinement runs in the
    // background and its end comes back here for the next dataset.
    std::vector<DatasetEntry*> toRefine;
    for (const auto& entry : entries)
        if (refinementToRestore(*entry))
            toRefine.push_back(entry.get());
    if (!toRefine.empty() && !calculationBusy && !sessionRestorationStopped) {
        restoreRefinementInBackground(toRefine);
        if (calculationBusy)
            return;
    }
    bool computedAtOnce = false;
    for (const auto& entry : entries) {
        if (!entry->featuresLoaded || !entry->reader)
            continue;
        computedAtOnce = reapplyRestoredCalculations(entry.get(), fluorescenceChannels(entry->reader.get()))
                         || computedAtOnce;
        if (calculationBusy)
            break;
    }
    if (computedAtOnce)
        refreshAfterCalculation(isCrosstalkFeature);
    if (calculationBusy)
        return;
    startModulusRestore();
    if (calculationBusy)
        return;
    sessionRestorationPending = false;
    // A refinement or compensation that failed (no traces, a singular matrix, channels the
    // file does not have) left its flag without columns: saved again, it would claim a
    // calculation that is not there. The modulus run drops its own failures.
    const QStringList notRestored = unrestoredCalculations();
    if (!notRestored.isEmpty()) {
        dropCalculationFlagsWithoutColumns();
        const QString line =
            QStringLiteral("Load Session: not computed again: %1.").arg(notRestored.join(QStringLiteral("; ")));
        qWarning().noquote() << line;
        const QString status = statusLabel->text();
        statusLabel->setText(status.isEmpty() ? line : status + QLatin1Char(' ') + line);
    }
    reselectSessionPlotFeatures();
    restorePendingToolWindows();
}

void MainWindow::reselectSessionPlotFeatures()
{
    const auto restored = [](const std::string& name) {
        return isEmodulusFeature(name) || isFourierDeformFeature(name) || isRefinedFlFeature(name)
               || isCrosstalkFeature(name);
    };
    const DatasetEntry* shown = shownEntry();
    const bool shownFromFile = shown && sessionFileDatasets.count(shown->id) != 0;
    const std::map<int, SavedPlotFeatures> savedFeatures = std::exchange(sessionFileDatasets, {});
    for (const auto& [id, saved] : savedFeatures)
        reselectRestoredPlotFeatures(id, saved, restored);
    // A saved feature the dataset does not have (also one whose calculation was not done
    // again) leaves the panel on its first choice for that axis.
    for (const auto& [id, saved] : savedFeatures) {
        const DatasetEntry* entry = findDatasetById(id);
        if (!entry || !entry->reader)
            continue;
        const RTDCReader& reader = *entry->reader;
        const auto firstChoice = [&reader](const char* preferred) {
            if (reader.hasFeature(preferred))
                return QStringLiteral("\"%1\"").arg(QLatin1String(preferred));
            for (const std::string& name : reader.featureNames())
                if (isScalarFeatureName(name))
                    return QStringLiteral("\"%1\"").arg(QString::fromStdString(name));
            return QStringLiteral("nothing");
        };
        const auto offered = [&reader](const std::string& name) {
            return name.empty() || (isScalarFeatureName(name) && reader.hasFeature(name));
        };
        const bool expert = expertModeAction && expertModeAction->isChecked();
        const std::string& color = saved[2];
        const bool colorOffered = offered(color) || color == "__density_kde__"
                                  || (expert && (color == "__density_hist__" || color == "__density_knn__"));
        const std::pair<const char*, QString> missing[3] = {
            {"xFeatureName", offered(saved[0]) ? QString() : firstChoice("area_um")},
            {"yFeatureName", offered(saved[1]) ? QString() : firstChoice("deform")},
            {"colorFeatureName", colorOffered ? QString() : QStringLiteral("no colour")}};
        for (size_t k = 0; k < 3; ++k) {
            if (missing[k].second.isEmpty())
                continue;
            const QString line = QStringLiteral("Load Session: The %1 \"%2\" of the dataset \"%3\" is not one of "
                                                "its features; %4 is shown instead.")
                                     .arg(QLatin1String(missing[k].first), QString::fromStdString(saved[k]),
                                          entry->displayName, missing[k].second);
            qWarning().noquote() << line;
            sessionLoadReport << line;
        }
    }
    // Its current event was kept while the columns were missing (updatePlot) although it was
    // not plotted: now the plotted events tell whether it stays.
    shown = shownEntry();
    if (shownFromFile && shown && shown->currentEventIndex >= 0 && !plottedEventIndices.empty()
        && std::find(plottedEventIndices.begin(), plottedEventIndices.end(), shown->currentEventIndex)
               == plottedEventIndices.end()) {
        const int saved = shown->currentEventIndex;
        updatePlot();
        // The saved event does not pass the dataset's filter: the first one plotted took its
        // place, and a save writes that one.
        if (shown->currentEventIndex != saved) {
            const QString line = QStringLiteral("Load Session: The currentEventIndex %1 of the shown dataset \"%2\" "
                                                "is not among the events it plots; %3 was taken.")
                                     .arg(saved)
                                     .arg(shown->displayName)
                                     .arg(shown->currentEventIndex);
            qWarning().noquote() << line;
            sessionLoadReport << line;
        }
    }
}

void MainWindow::startModulusRestore()
{
    // Another run (a restored refinement) goes first; onCalcFinished comes back here.
    if (!modulusRestorePending || calculationBusy || closing)
        return;
    modulusRestorePending = false;
    // One computation per reader: a dataset and its duplicates show the one column of their
    // shared reader, and each of them that records a modulus takes it.
    std::vector<CalculationTarget> targets;
    std::map<const RTDCReader*, int> computed;
    std::map<int, SavedPlotFeatures> saved;
    // The report counts every dataset restored, also one whose file another computed.
    std::vector<std::tuple<int, QString, int>> reported;
    for (const auto& entry : entries) {
        if (!entry->featuresLoaded || !entry->reader || !entry->emodApplied || !entry->emodulusSettings
            || entry->reader->isComputedFeature("emodulus"))
            continue;
        saved[entry->id] = {{entry->xFeatureName, entry->yFeatureName, entry->colorFeatureName}};
        const auto [found, fresh] = computed.emplace(entry->reader.get(), entry->id);
        reported.emplace_back(entry->id, entry->displayName, found->second);
        if (!fresh)
            continue;
        CalculationTarget target = targetOf(*entry);
        target.params = emodulusParamsOf(*entry->emodulusSettings);
        targets.push_back(std::move(target));
    }
    if (targets.empty())
        return;
    statusLabel->setText(QStringLiteral("Restoring the Young's modulus of %1 dataset(s)...").arg(saved.size()));
    // A modulus from the Fourier deformation brings those columns back too.
    const auto restored = [](const std::string& name) {
        return isEmodulusFeature(name) || isFourierDeformFeature(name);
    };
    runEmodulusCalculation(std::move(targets), [this, saved = std::move(saved), reported = std::move(reported),
                                                 restored](const CalculationReport& report) {
        // A dataset whose reader did not get the column back (cancelled, or its file no
        // longer allows it) has no modulus now; the status line and the log say why. One
        // that shares the reader of a dataset that got it keeps its flag.
        std::vector<int> withColumn;
        for (const auto& item : saved) {
            const int id = item.first;
            DatasetEntry* entry = findDatasetById(id);
            if (!entry)
                continue;
            if (entry->reader && entry->reader->isComputedFeature("emodulus")) {
                withColumn.push_back(id);
            } else {
                entry->emodApplied = false;
                entry->emodulusSettings.reset();
            }
        }
        // Every other dataset of such a reader shows the column too: a copy made while the
        // session loaded records the column, with the settings it was computed with. A copy
        // the file made keeps the flag the file gave it.
        for (const int id : withColumn) {
            const DatasetEntry* source = findDatasetById(id);
            for (const auto& other : entries) {
                if (other->reader == source->reader && !other->emodApplied
                    && sessionFileDatasets.count(other->id) == 0) {
                    other->emodApplied = true;
                    other->emodulusSettings = source->emodulusSettings;
                }
            }
        }
        finishCalculation(QStringLiteral("Restored Young's modulus"), CalculationPage::Emodulus,
                          perDatasetReport(report, reported), restored);
        for (const int id : withColumn)
            reselectRestoredPlotFeatures(id, saved.at(id), restored);
    });
    restorationRunning = calculationBusy;
}

QStringList MainWindow::unrestoredCalculations() const
{
    // Every restored calculation still without its columns: after a Cancel none of them is
    // computed again, also not when its dataset is shown later.
    QStringList refined;
    QStringList compensated;
    QStringList moduli;
    for (const auto& entry : entries) {
        const RTDCReader* reader = entry->reader.get();
        if (!reader)
            continue;
        if (entry->flRefinementApplied && !hasRefinedColumns(*reader))
            refined.append(entry->displayName);
        if (entry->ctcApplied && !hasCompensatedColumns(*reader, entry->ctcChannels))
            compensated.append(entry->displayName);
        if (entry->emodApplied && entry->emodulusSettings && !reader->isComputedFeature("emodulus"))
            moduli.append(entry->displayName);
    }
    QStringList parts;
    if (!refined.isEmpty())
        parts.append(QStringLiteral("the refined fluorescence of %1").arg(refined.join(QStringLiteral(", "))));
    if (!compensated.isEmpty())
        parts.append(QStringLiteral("the crosstalk compensation of %1").arg(compensated.join(QStringLiteral(", "))));
    if (!moduli.isEmpty())
        parts.append(QStringLiteral("the Young's modulus of %1").arg(moduli.join(QStringLiteral(", "))));
    return parts;
}

void MainWindow::stopSessionRestoration(const QStringList& notRestored)
{
    modulusRestorePending = false;
    // For good: showing another dataset restores nothing either (until the next load).
    sessionRestorationStopped = true;
    dropCalculationFlagsWithoutColumns();
    statusLabel->setText(notRestored.isEmpty()
                             ? QStringLiteral("Restoring the session was cancelled.")
                             : QStringLiteral("Restoring the session was cancelled. Not computed again: %1.")
                                   .arg(notRestored.join(QStringLiteral("; "))));
    if (sessionRestorationPending) {
        sessionRestorationPending = false;
        reselectSessionPlotFeatures();
        restorePendingToolWindows();
    }
}

void MainWindow::dropCalculationFlagsWithoutColumns()
{
    // Flags without their columns would offer an assessment of nothing, show refined or
    // compensated choices that are not there, and be saved as computed: what the status
    // line names as not computed again is recorded as not computed.
    for (const auto& entry : entries) {
        const RTDCReader* reader = entry->reader.get();
        if (!reader)
            continue;
        if (entry->flRefinementApplied && !hasRefinedColumns(*reader))
            entry->flRefinementApplied = false;
        if (entry->ctcApplied && !hasCompensatedColumns(*reader, entry->ctcChannels)) {
            entry->ctcApplied = false;
            entry->ctcChannels.clear();
            entry->spilloverMatrix.clear();
        }
        if (entry->emodApplied && !reader->isComputedFeature("emodulus")) {
            entry->emodApplied = false;
            entry->emodulusSettings.reset();
        }
    }
    const DatasetEntry* shown = activeEntry();
    calculationsPanel->setAssessQualityEnabled(shown && shown->emodApplied);
}

} // namespace Tervane3
