// Dimension reduction from the calculations panel: the checks and questions of a request,
// the training events and targets it hands to the worker (dimred/DimRedRun), the report of
// a finished, failed or stopped run, and the current reference with its save and load.
#include "mainwindow/MainWindow.h"

#include "app/DatasetEntry.h"
#include "app/ExportFailure.h"
#include "app/PassingEvents.h"
#include "app/Prompts.h"
#include "app/WindowHelpers.h"
#include "calc/CalculationRun.h"
#include "calc/CalculationsDockWidget.h"
#include "core/RTDCReader.h"
#include "dimred/DimRedRun.h"
#include "services/UpdateChecker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStringList>

#include <atomic>
#include <memory>

namespace Tervane3 {

namespace {

const QString kTitle = QStringLiteral("Dimension Reduction");
const QString kApplyTitle = QStringLiteral("Apply Reference");
const QString kSaveFilter = QStringLiteral("Tervane3 Dimension Reduction (*.tn3dr)");
const QString kLoadFilter = QStringLiteral("Tervane3 Dimension Reduction (*.tn3dr);;All Files (*)");

// Returns false for an entry whose features are not loaded or that has no reader. An empty feature
// list counts as present everywhere, so the loop is skipped and the result is true.
bool hasAllFeatures(const std::vector<std::string>& features, const DatasetEntry& entry)
{
    if (!entry.featuresLoaded || !entry.reader)
        return false;
    for (const std::string& name : features) {
        if (!entry.reader->hasFeature(name))
            return false;
    }
    return true;
}

// The one-shot test of the plot after a run: the new columns rescale the plot.
std::function<bool(const std::string&)> isDimRedFeature(bool clustersLabelled)
{
    // With clustersLabelled false, only the two dimension columns match. For example,
    // isDimRedFeature(false)("dr_cluster") returns false.
    return [clustersLabelled](const std::string& name) {
        return name == "dim_1" || name == "dim_2" || (clustersLabelled && name == "dr_cluster");
    };
}

// Joins the values with ", ". For example, {"a", "b"} gives "a, b", and an empty vector gives an
// empty string.
QString joined(const std::vector<std::string>& values)
{
    QStringList list;
    for (const std::string& value : values)
        list << QString::fromStdString(value);
    return list.join(QStringLiteral(", "));
}

// The run's outcome for the status line, the page and the log: every dataset that got its
// columns, and the run's warnings.
CalculationReport dimRedReport(const DimRedOutcome& outcome, const QStringList& warnings)
{
    CalculationReport report;
    // Only datasets listed in outcome.written become outcomes, each marked Done. Datasets that
    // were not written do not appear in the report at all.
    for (const std::string& name : outcome.written) {
        CalculationOutcome done;
        done.name = QString::fromStdString(name);
        done.state = CalculationOutcome::State::Done;
        report.outcomes.push_back(done);
    }
    report.runWarnings = warnings;
    return report;
}

// Copies the id, display name and reader handle. trainingEvents stays default here;
// onComputeDimReduction fills it only for training sources.
DimRedSource sourceOf(const DatasetEntry& entry)
{
    DimRedSource source;
    source.datasetId = entry.id;
    source.name = entry.displayName.toStdString();
    source.reader = entry.reader;
    return source;
}

// Uses binary gigabytes with one decimal. For example, 1610612736 bytes gives "1.5".
QString gigabytes(std::uint64_t bytes)
{
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0), 'f', 1);
}

} // namespace

// Checks the request, collects the training events and targets into a job, and runs the fit off
// the GUI thread. computeDimReductionFinished then reports the result and stores the new
// reference.
void MainWindow::onComputeDimReduction()
{
    DatasetEntry* active = calculationRequestEntry(kTitle);
    if (!active)
        return;
    // The reference mode branches off before the selected features are checked, because a
    // reference carries its own feature list.
    if (calculationsPanel->dimRedFitMode() == DimRedFitUseReference) {
        computeDimRedFromReference();
        return;
    }
    const std::vector<std::string> features = calculationsPanel->selectedDimRedFeatures();
    // Fewer than two selected features returns without a message.
    if (features.size() < 2)
        return;
    const int method = calculationsPanel->dimRedMethod();
    const int fitMode = calculationsPanel->dimRedFitMode();
    const int applyMode = calculationsPanel->dimRedApplyMode();
    // Checks again here because the active dataset may have lost features since they were
    // selected.
    if (!hasAllFeatures(features, *active)) {
        prompts().warning(this, kTitle, QStringLiteral("The active dataset no longer has all of the selected features."));
        return;
    }

    std::vector<DatasetEntry*> eligible;
    QStringList missing;
    // Entries without loaded features or without a reader are skipped silently and are not listed
    // as missing. Only datasets that were examined and lacked a feature end up in missing.
    for (const auto& entry : entries) {
        if (!entry->featuresLoaded || !entry->reader)
            continue;
        if (hasAllFeatures(features, *entry))
            eligible.push_back(entry.get());
        else
            missing << entry->displayName;
    }
    const std::vector<DatasetEntry*> training = fitMode == DimRedFitPooled ? eligible : std::vector<DatasetEntry*>{active};
    const std::vector<DatasetEntry*> targets = applyMode == DimRedApplyAll ? eligible : std::vector<DatasetEntry*>{active};
    // The question is asked only when a left-out dataset would actually have taken part, that is,
    // in a pooled fit or an "apply all". When both fit and apply use only the active dataset,
    // missing datasets are not mentioned.
    if (!missing.isEmpty() && (fitMode == DimRedFitPooled || applyMode == DimRedApplyAll)
        && !prompts().question(this, kTitle,
                               QStringLiteral("These datasets lack one or more selected features and will be left "
                                              "out:\n\n%1\n\nContinue?")
                                   .arg(missing.join(QStringLiteral(", "))))) {
        return;
    }

    auto job = std::make_shared<DimRedFitJob>();
    job->method = method;
    job->features = features;
    job->umap = calculationsPanel->umapParams();
    job->labelClusters = calculationsPanel->clusterLabellingEnabled();
    job->minPts = calculationsPanel->clusterMinPoints();
    job->epsAuto = calculationsPanel->clusterEpsAuto();
    job->eps = calculationsPanel->clusterEps();
    QStringList trainingNames;
    std::uint64_t trainingRows = 0;
    // Each training dataset contributes only the events that pass its effective filter.
    // dimRedTrainingEvents then takes them for the chosen features, and trainingRows sums the
    // result over all datasets.
    for (DatasetEntry* entry : training) {
        DimRedSource source = sourceOf(*entry);
        const std::vector<int> passing = passingEventIndices(buildEffectiveFilter(entry), *entry->reader);
        source.trainingEvents = dimRedTrainingEvents(*entry->reader, features, &passing);
        trainingRows += source.trainingEvents.size();
        trainingNames << entry->displayName;
        job->training.push_back(std::move(source));
    }
    // A total below three rows across all training datasets is refused before any job is started.
    if (trainingRows < 3) {
        prompts().warning(this, kTitle,
                          QStringLiteral("Not enough events pass the filter with valid values in every selected "
                                         "feature to fit a projection."));
        return;
    }
    if (method == DimRedMethodUmap) {
        // The fit takes every passing event; one that cannot fit in memory would end the
        // program instead of the run.
        const std::uint64_t physical = physicalMemoryBytes();
        // A nonzero dimRedMemoryLimit wins; otherwise the limit is 70% of physical memory.
        // Dividing by 10 before multiplying by 7 keeps the product from overflowing. For example,
        // 17179869184 bytes gives 1717986918 * 7 = 12025908426 bytes, which is about 11.2 GB. If
        // both values are zero, the limit is 0 and the check below is skipped.
        const std::uint64_t limit = dimRedMemoryLimit ? dimRedMemoryLimit : physical / 10 * 7;
        const std::uint64_t needed = umapFitMemoryEstimate(trainingRows, features.size(), job->umap.nNeighbors);
        if (limit != 0 && needed > limit) {
            prompts().warning(
                this, kTitle,
                QStringLiteral("Too many events for a UMAP fit on this computer (%1). Filter the events or fit on "
                               "fewer datasets.")
                    .arg(QStringLiteral("%1 events need about %2 GB; at most %3 GB can be used")
                             .arg(trainingRows)
                             .arg(gigabytes(needed), gigabytes(limit))));
            return;
        }
    }
    // Targets carry only the id, name and reader; no training events are attached to them.
    for (DatasetEntry* entry : targets)
        job->targets.push_back(sourceOf(*entry));

    // The busy state is set before the run starts, and computeDimReductionFinished clears it on
    // every path.
    calculationsPanel->setDimRedBusy(true);
    // The outcome is shared between the worker lambda, which fills it, and the finish lambda,
    // which reads it. Both hold the shared_ptr, so it outlives this method.
    auto outcome = std::make_shared<DimRedOutcome>();
    // Copies the parameters so the finish step can compare the requested initialisation with the
    // one the run actually used.
    const UmapParams params = job->umap;
    runCancellableCalculation(
        [this, job, outcome](const std::atomic<bool>& cancel) {
            // The worker reads the cancel flag and reports progress through postProgressValue.
            runDimRedFit(*job, *outcome, cancel, [this](int percent) { postProgressValue(percent); });
        },
        [this, outcome, method, params, trainingNames] {
            computeDimReductionFinished(*outcome, method, params, trainingNames);
        });
}

void MainWindow::computeDimReductionFinished(const DimRedOutcome& outcome, int method, const UmapParams& params,
                                             const QStringList& trainingNames)
{
    // Clears the busy state first, so it is cleared whether the run succeeded, failed or was
    // stopped.
    calculationsPanel->setDimRedBusy(false);
    // A cancelled or failed run goes to reportInterruptedDimRed, which also names any datasets
    // that were already written. The current reference is left unchanged.
    if (outcome.cancelled || !outcome.failure.empty()) {
        reportInterruptedDimRed(kTitle, outcome);
        return;
    }
    // A run with no failure but no fitted model also keeps the previous reference.
    if (!outcome.model.fitted) {
        prompts().warning(this, kTitle, QStringLiteral("Could not fit a projection to the selected features."));
        return;
    }
    auto reference = makeDimRedReference();
    reference->kind = method;
    // The model is stored for UMAP too. Its feature list and its list of constant features are
    // what computeDimRedFromReference and applyDimRedReferenceFinished later read.
    reference->pca = outcome.model;
    if (method == DimRedMethodUmap)
        reference->umap = outcome.umap;
    if (outcome.clusters.valid)
        reference->clusters = outcome.clusters;
    reference->created = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    reference->appVersion = UpdateChecker::currentVersion().toStdString();
    reference->fitDatasets = trainingNames.join(QStringLiteral(", ")).toStdString();
    reference->valid = true;
    // Replacing the pointer leaves any earlier reference alive for as long as a running apply or
    // save still holds its own copy.
    dimRedReference = reference;
    dimRedReferenceLabel = QStringLiteral("the projection fitted in this session");
    calculationsPanel->setReferenceText(QStringLiteral("Fitted: ") + QString::fromStdString(reference->summary()), true);
    refreshAfterCalculation(isDimRedFeature(outcome.clusters.valid));

    QStringList warnings;
    QString text = QStringLiteral("Fitted on %1 events from %2 dataset(s).\n")
                       .arg(outcome.model.fitEventCount)
                       .arg(trainingNames.size());
    if (method == DimRedMethodUmap) {
        text += QStringLiteral("UMAP axes carry no units and no explained variance. Distances between clusters, and "
                               "their relative sizes, are not meaningful \u2014 only which events group together is.");
        // Warns only when spectral initialisation was requested and the run fell back to a
        // different one.
        if (params.init == UmapInitSpectral && outcome.umap.initUsed != UmapInitSpectral) {
            text += QStringLiteral("\n\nSpectral initialisation was requested but could not be computed for this "
                                   "neighbour graph, so the run started from a random layout instead. The grouping "
                                   "is unaffected; the overall arrangement is arbitrary.");
            warnings << QStringLiteral("spectral initialisation could not be computed; the run started from a "
                                       "random layout");
        }
    } else {
        text += QStringLiteral("Dimension 1 captures %1%, Dimension 2 %2% of the spread across the selected features.")
                    .arg(QString::number(outcome.model.explained1 * 100.0, 'f', 1),
                         QString::number(outcome.model.explained2 * 100.0, 'f', 1));
    }
    if (!outcome.model.degenerateFeatures.empty()) {
        text += QStringLiteral("\n\nConstant across the fit set and therefore ignored: %1")
                    .arg(joined(outcome.model.degenerateFeatures));
        warnings << QStringLiteral("constant across the fit set and therefore ignored: %1")
                        .arg(joined(outcome.model.degenerateFeatures));
    }
    // Distinguishes valid clusters from labelling that was enabled but found nothing. Only the
    // second case adds a warning to the report.
    if (outcome.clusters.valid) {
        text += QStringLiteral("\n\nLabelled %1 cluster(s) as \"DR cluster ID\"; unclustered events carry no id.")
                    .arg(outcome.clusters.clusterCount);
    } else if (calculationsPanel->clusterLabellingEnabled()) {
        text += QStringLiteral("\n\nNo clusters were found with the chosen settings \u2014 try a larger radius or "
                               "fewer minimum points.");
        warnings << QStringLiteral("no clusters were found with the chosen settings");
    }
    publishCalculationReport(QStringLiteral("Dimension reduction"), CalculationPage::DimReduction,
                             dimRedReport(outcome, warnings));
    prompts().information(this, kTitle, text);
}

void MainWindow::reportInterruptedDimRed(const QString& title, const DimRedOutcome& outcome)
{
    // An empty failure text means the run was cancelled.
    QString text = outcome.failure.empty()
                       ? QStringLiteral("Dimension reduction was cancelled.")
                       : QStringLiteral("Dimension reduction failed: %1").arg(QString::fromStdString(outcome.failure));
    if (!outcome.written.empty()) {
        text += QStringLiteral("\n\nNew values were already written to: %1").arg(joined(outcome.written));
        // Passes true so that a written cluster column also counts among the new columns, because
        // a partial run may have written one.
        refreshAfterCalculation(isDimRedFeature(true));
    }
    // Only failures are logged; cancellations appear only in the status line and the dialog.
    if (!outcome.failure.empty())
        qWarning().noquote() << QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
    // Line breaks become spaces and simplified() collapses repeated whitespace, so the message
    // fits the single status line.
    statusLabel->setText(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified());
    calculationsPanel->showRunResult(CalculationPage::DimReduction, statusLabel->text(), true);
    prompts().warning(this, title, text);
}

void MainWindow::computeDimRedFromReference()
{
    // Takes a local copy so the reference stays fixed even if dimRedReference is replaced while
    // the request is being checked.
    const std::shared_ptr<const DimRedReference> reference = dimRedReference;
    if (!reference || !reference->valid)
        return;
    DatasetEntry* active = calculationRequestEntry(kTitle);
    if (!active)
        return;
    const std::vector<std::string>& names = reference->pca.features;
    // Assumes the entry has a reader. Both call sites check the reader before calling it.
    const auto hasAll = [&names](const DatasetEntry& entry) {
        for (const std::string& name : names) {
            if (!entry.reader->hasFeature(name))
                return false;
        }
        return true;
    };
    std::vector<DatasetEntry*> eligible;
    QStringList missing;
    // "Apply all" scans every loaded dataset. Otherwise only the active dataset is checked, and if
    // it fails the check, eligible stays empty and the warning below is shown.
    if (calculationsPanel->dimRedApplyMode() == DimRedApplyAll) {
        for (const auto& entry : entries) {
            if (!entry->featuresLoaded || !entry->reader)
                continue;
            if (hasAll(*entry))
                eligible.push_back(entry.get());
            else
                missing << entry->displayName;
        }
    } else if (active->reader && hasAll(*active)) {
        eligible.push_back(active);
    }
    if (eligible.empty()) {
        prompts().warning(this, kTitle,
                          QStringLiteral("No loaded dataset has all of the reference's features:\n\n%1").arg(joined(names)));
        return;
    }
    // missing can be non-empty only in the "apply all" branch, so the question never appears when
    // applying to the active dataset alone.
    if (!missing.isEmpty()
        && !prompts().question(this, kTitle,
                               QStringLiteral("These datasets lack one or more of the reference's features (%1) and "
                                              "will be left out:\n\n%2\n\nContinue?")
                                   .arg(joined(names), missing.join(QStringLiteral(", "))))) {
        return;
    }
    applyDimRedReferenceTo(reference, eligible, dimRedReferenceLabel);
}

void MainWindow::applyDimRedReferenceTo(const std::shared_ptr<const DimRedReference>& reference,
                                        const std::vector<DatasetEntry*>& datasets, const QString& label)
{
    // The targets live in a shared vector so the worker lambda can keep them alive after this
    // method returns.
    auto targets = std::make_shared<std::vector<DimRedSource>>();
    for (DatasetEntry* entry : datasets)
        targets->push_back(sourceOf(*entry));
    calculationsPanel->setDimRedBusy(true);
    auto outcome = std::make_shared<DimRedOutcome>();
    // The dataset count is captured now for the finish message, because the targets are not passed
    // on to the finish step.
    const int count = static_cast<int>(datasets.size());
    runCancellableCalculation(
        [this, reference, targets, outcome](const std::atomic<bool>& cancel) {
            runDimRedApply(*reference, *targets, *outcome, cancel, [this](int percent) { postProgressValue(percent); });
        },
        [this, reference, outcome, label, count] { applyDimRedReferenceFinished(*outcome, *reference, label, count); });
}

void MainWindow::applyDimRedReferenceFinished(const DimRedOutcome& outcome, const DimRedReference& reference,
                                              const QString& label, int datasetCount)
{
    calculationsPanel->setDimRedBusy(false);
    if (outcome.cancelled || !outcome.failure.empty()) {
        reportInterruptedDimRed(kApplyTitle, outcome);
        return;
    }
    // Refreshes with the reference's own cluster validity, because an applied reference writes
    // cluster ids only if it carries clusters.
    refreshAfterCalculation(isDimRedFeature(reference.clusters.valid));
    QString text = QStringLiteral("Applied %1 to %2 dataset(s) without refitting.\n\n%3")
                       .arg(label)
                       .arg(datasetCount)
                       .arg(QString::fromStdString(reference.summary()));
    if (reference.kind == DimRedMethodUmap)
        text += QStringLiteral("\n\nEvents were placed into the reference's embedding by transforming them against "
                               "the events it was fitted on. A dataset that was part of the original fit will land "
                               "close to, but not exactly on, its fitted position.");
    if (reference.clusters.valid)
        text += QStringLiteral("\n\nEvents were assigned to the reference's %1 cluster(s) as \"DR cluster ID\", so the "
                               "ids match across every dataset this reference is applied to.")
                    .arg(reference.clusters.clusterCount);
    QStringList warnings;
    if (!reference.pca.degenerateFeatures.empty()) {
        text += QStringLiteral("\n\nConstant across the reference's fit set and therefore ignored: %1")
                    .arg(joined(reference.pca.degenerateFeatures));
        warnings << QStringLiteral("constant across the reference's fit set and therefore ignored: %1")
                        .arg(joined(reference.pca.degenerateFeatures));
    }
    publishCalculationReport(QStringLiteral("Dimension reduction (reference applied)"), CalculationPage::DimReduction,
                             dimRedReport(outcome, warnings));
    prompts().information(this, kApplyTitle, text);
}

void MainWindow::onSaveDimRedReference()
{
    // Takes a local copy so that the reference written to the file is the one that was checked
    // here.
    const std::shared_ptr<const DimRedReference> reference = dimRedReference;
    if (!reference || !reference->valid) {
        prompts().information(this, QStringLiteral("Save Reference"),
                              QStringLiteral("Fit a dimension reduction first \u2014 there is no projection to save."));
        return;
    }
    const QString path = prompts().getSaveFileName(
        this, QStringLiteral("Save Dimension Reduction Reference"), QString(), kSaveFilter,
        [](const QString& chosen, const QString& selected) {
            // When no filter was selected in the dialog, kSaveFilter is used to add the file
            // extension.
            return ensureFilterExtension(chosen, selected.isEmpty() ? kSaveFilter : selected);
        });
    if (path.isEmpty())
        return;
    std::string error;
    // QFile::encodeName converts the path to the platform's file-name encoding before it is passed
    // as a std::string.
    if (!saveDimRedReference(QFile::encodeName(path).toStdString(), *reference, error)) {
        reportSaveFailure(this, QStringLiteral("Save Reference"),
                          QStringLiteral("Failed to save the reference to:\n") + QDir::toNativeSeparators(path),
                          QString::fromStdString(error));
        return;
    }
    // Sizes under 0.1 MB get three decimals so they do not show as 0.0. For example, 51200 bytes
    // is 0.049 MB and shows as "0.049".
    const double megabytes = static_cast<double>(QFileInfo(path).size()) / 1048576.0;
    // The "%1" is appended after the size has been filled in, so showFileSaved receives the text
    // with one placeholder still open, alongside the path.
    showFileSaved(QStringLiteral("Saved dimension-reduction reference (%1 MB) to: ")
                          .arg(QString::number(megabytes, 'f', megabytes < 0.1 ? 3 : 1))
                      + QStringLiteral("%1"),
                  path);
}

void MainWindow::onLoadDimRedReference()
{
    const QString title = QStringLiteral("Load Dimension Reduction Reference");
    // Refused while a calculation is busy, because a running fit or apply would otherwise finish
    // against a reference that has changed in the meantime.
    if (calculationBusy) {
        prompts().warning(this, title, QStringLiteral("A calculation is running. Load the reference after it has finished."));
        return;
    }
    const QString path = prompts().getOpenFileName(this, title,
                                                   QString(), kLoadFilter);
    if (path.isEmpty())
        return;
    // Loads into a fresh object, so a failed read leaves the current reference and its label
    // untouched.
    auto reference = makeDimRedReference();
    std::string error;
    if (!DimRedReference::load(QFile::encodeName(path).toStdString(), *reference, error)) {
        prompts().critical(this, QStringLiteral("Load Reference"),
                           QStringLiteral("Could not read this reference:\n") + QString::fromStdString(error));
        return;
    }
    dimRedReference = reference;
    // The file name becomes the label that the "Applied %1 …" message names after an apply.
    dimRedReferenceLabel = QFileInfo(path).fileName();
    calculationsPanel->setReferenceText(QStringLiteral("Loaded: ") + QString::fromStdString(reference->summary()), true);
    statusLabel->setText(
        QStringLiteral("Loaded dimension-reduction reference \u2014 apply it with Fit on: Use reference."));
}

} // namespace Tervane3
