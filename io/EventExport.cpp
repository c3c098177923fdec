// The export of filtered events (see EventExport.h).
#include "io/EventExport.h"

#include "app/DatasetEntry.h"
#include "app/DatasetHost.h"
#include "app/ExportFailure.h"
#include "app/PassingEvents.h"
#include "app/Prompts.h"
#include "core/RTDCReader.h"
#include "io/AviEventWriter.h"
#include "io/ExportDialog.h"
#include "io/ExportNaming.h"
#include "io/RtdcWriter.h"
#include "io/TemporaryOutput.h"
#include "io/TsvEventWriter.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QStringList>

#include <new>

namespace Tervane3 {

namespace {

const QString exportTitle = QStringLiteral("Export");

// The wait cursor while a file is written; taken back before any box is shown.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { restore(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
    void restore()
    {
        if (active)
            QApplication::restoreOverrideCursor();
        active = false;
    }

private:
    bool active = true;
};

constexpr UnreadableEvents::Kind kinds[] = {UnreadableEvents::Features, UnreadableEvents::Images,
                                            UnreadableEvents::Masks, UnreadableEvents::Traces};

// "images of 3 of 2000 events" per kind that has any, features and traces with their names.
QStringList unreadableParts(const DatasetExportReport& report, bool withReasons)
{
    QStringList parts;
    for (UnreadableEvents::Kind kind : kinds) {
        const UnreadableEvents::Tally& tally = report.unread.tally(kind);
        if (tally.events == 0)
            continue;
        QString what = QString::fromLatin1(UnreadableEvents::kindName(kind));
        if (!tally.names.empty()) {
            QStringList names;
            for (const std::string& name : tally.names)
                names << QString::fromStdString(name);
            what += QStringLiteral(" (%1)").arg(names.join(QStringLiteral(", ")));
        }
        QString part = QStringLiteral("%1 of %2 of %3 events").arg(what).arg(tally.events).arg(report.events);
        if (withReasons && !tally.reason.empty())
            part += QStringLiteral(": ") + QString::fromStdString(tally.reason);
        parts << part;
    }
    return parts;
}

} // namespace

EventExporter::EventExporter(DatasetHost& datasetHost, QWidget* parentWidget)
    : host(datasetHost)
    , parent(parentWidget)
{
}

bool EventExporter::reportError(const QString& text, const QString& reason, const QString& failure)
{
    report.failure = reason.isEmpty() ? failure : failure + QStringLiteral(" (") + reason + QLatin1Char(')');
    reportExportFailure(parent, text, reason);
    return false;
}

bool EventExporter::refuse(const QString& text, const QString& failure, bool logged)
{
    report.failure = failure;
    if (logged)
        logExportFailure(text);
    prompts().warning(parent, exportTitle, text);
    return false;
}

bool EventExporter::finish(TemporaryOutput& output)
{
    if (output.commit()) {
        report.written = true;
        return true;
    }
    return reportError(QStringLiteral("Failed to move the finished file to: %1").arg(output.finalPath()),
                       output.commitError(), QStringLiteral("the finished file could not be put in place"));
}

void EventExporter::logUnreadable(const DatasetEntry& dataset) const
{
    for (UnreadableEvents::Kind kind : kinds) {
        const UnreadableEvents::Tally& tally = report.unread.tally(kind);
        if (tally.events == 0)
            continue;
        QString names;
        for (const std::string& name : tally.names)
            names += (names.isEmpty() ? QStringLiteral(" (") : QStringLiteral(", ")) + QString::fromStdString(name);
        if (!names.isEmpty())
            names += QLatin1Char(')');
        qWarning().noquote() << QStringLiteral("Export of %1 (%2): the %3%4 of %5 of %6 events could not be read and "
                                               "were written without them: %7")
                                    .arg(dataset.displayName, QString::fromStdString(dataset.filePath),
                                         QString::fromLatin1(UnreadableEvents::kindName(kind)), names)
                                    .arg(tally.events)
                                    .arg(report.events)
                                    .arg(QString::fromStdString(tally.reason));
    }
}

void EventExporter::exportData(bool expertMode, ExportOptions& last, bool& hasLast)
{
    const DatasetEntry* active = host.findDatasetById(host.activeDatasetId());
    if (!active || !active->featuresLoaded) {
        prompts().warning(parent, exportTitle, QStringLiteral("No loaded dataset available for export."));
        return;
    }
    ExportOptions options;
    {
        ExportDialog dialog(active, host.datasets(), expertMode, parent, hasLast ? &last : nullptr);
        if (prompts().execDialog(&dialog) != QDialog::Accepted)
            return;
        options = dialog.options();
    }
    last = options;
    hasLast = true;
    if (options.customDirectory) {
        const QString folder = QString::fromStdString(options.directory);
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            prompts().warning(parent, exportTitle, QStringLiteral("The output folder does not exist: %1").arg(folder));
            return;
        }
    }
    if (!options.allDatasets) {
        if (!exportDataset(*active, options))
            return;
        if (report.unread.empty())
            prompts().information(parent, exportTitle, QStringLiteral("Dataset exported successfully."));
        else
            prompts().warning(parent, exportTitle,
                              QStringLiteral("The dataset was exported, but not every event could be read:\n%1")
                                  .arg(unreadableParts(report, true).join(QLatin1Char('\n'))));
        return;
    }
    // By id: boxes shown on the way run the event loop, which must not leave us holding a
    // dataset that went away meanwhile.
    std::vector<int> ids;
    QStringList names;
    for (const auto& dataset : host.datasets()) {
        ids.push_back(dataset->id);
        names << dataset->displayName;
    }
    const int count = static_cast<int>(ids.size());
    auto progress = prompts().progress(parent, QStringLiteral("Exporting data..."), QStringLiteral("Cancel"), count);
    int written = 0;
    QStringList notWritten;
    QStringList incomplete;
    bool cancelled = false;
    for (int i = 0; i < count; ++i) {
        if (progress->wasCancelled()) {
            cancelled = true;
            break;
        }
        const DatasetEntry* dataset = host.findDatasetById(ids[static_cast<size_t>(i)]);
        if (!dataset) {
            notWritten << QStringLiteral("%1: it was removed during the export").arg(names[i]);
            continue;
        }
        progress->setLabel(QStringLiteral("Exporting %1 (%2/%3)").arg(dataset->displayName).arg(i + 1).arg(count));
        progress->setValue(i);
        if (exportDataset(*dataset, options)) {
            ++written;
            if (!report.unread.empty())
                incomplete << QStringLiteral("%1: %2").arg(names[i], unreadableParts(report, false).join(QStringLiteral("; ")));
        } else {
            notWritten << QStringLiteral("%1: %2").arg(names[i], report.failure);
        }
    }
    progress->setValue(count);
    progress.reset();
    if (cancelled)
        return;
    if (notWritten.isEmpty() && incomplete.isEmpty()) {
        prompts().information(parent, exportTitle, QStringLiteral("Exported %1 dataset(s) successfully.").arg(written));
        return;
    }
    QString text = written == 0 ? QStringLiteral("No dataset was exported.")
                                : QStringLiteral("Exported %1 of %2 dataset(s).").arg(written).arg(count);
    if (!notWritten.isEmpty())
        text += QStringLiteral("\n\nNot exported:\n") + notWritten.join(QLatin1Char('\n'));
    if (!incomplete.isEmpty())
        text += QStringLiteral("\n\nExported without the data of events that could not be read:\n")
                + incomplete.join(QLatin1Char('\n'));
    prompts().warning(parent, exportTitle, text);
}

bool EventExporter::exportDataset(const DatasetEntry& dataset, const ExportOptions& options)
{
    report = DatasetExportReport();
    const RTDCReader* reader = dataset.reader.get();
    if (!reader || !reader->isOpen()) {
        report.failure = QStringLiteral("its measurement is not open");
        return false;
    }
    const QString path = exportOutputPath(QString::fromStdString(dataset.filePath), options);
    // Memory that runs out costs this file only: the unfinished file is removed on the way
    // out (TemporaryOutput), and the next dataset of the export is still tried.
    bool written = false;
    try {
        written = exportDatasetTo(dataset, options, path);
    } catch (const std::bad_alloc&) {
        report.written = false;
        return reportError(QStringLiteral("Failed to write: %1").arg(path), QStringLiteral("not enough memory"),
                           QStringLiteral("the file could not be written"));
    }
    if (written)
        logUnreadable(dataset);
    return written;
}

bool EventExporter::exportDatasetTo(const DatasetEntry& dataset, const ExportOptions& options, const QString& path)
{
    const RTDCReader* reader = dataset.reader.get();
    const EventFilter filter = host.buildEffectiveFilter(&dataset);
    const bool filtered = filter.isEnabled() && filter.ruleCount() > 0;
    const std::vector<int> selection = passingEventIndices(filter, *reader);
    if (selection.empty())
        return refuse(QStringLiteral("No events pass the filter for: %1").arg(dataset.displayName),
                      QStringLiteral("no events pass the filter"));
    std::vector<std::string> features;
    for (const std::string& key : options.features) {
        if (isScalarFeatureName(key) && reader->hasFeature(key))
            features.push_back(key);
    }
    switch (exportFormat(options)) {
    case ExportFormat::Tsv:
        return exportDatasetTsv(dataset, path.toStdString(), features, selection);
    case ExportFormat::Avi:
        return exportDatasetAvi(dataset, path.toStdString(), selection, options.aviMjpeg,
                                options.skipDuplicateFrames, options.forReanalysis);
    case ExportFormat::Rtdc:
        break;
    }
    return exportDatasetRtdc(dataset, path.toStdString(), features, selection, filtered, options);
}

bool EventExporter::exportDatasetRtdc(const DatasetEntry& dataset, const std::string& path,
                                      const std::vector<std::string>& features,
                                      const std::vector<int>& selection, bool filtered,
                                      const ExportOptions& options)
{
    report.written = false;
    report.events = selection.size();
    report.unread = UnreadableEvents();
    const QString target = QString::fromStdString(path);
    const RTDCReader& reader = *dataset.reader;
    BusyCursor busy;
    TemporaryOutput output(target);
    RtdcWriter::FileHandle file;
    // Released under the lock on every path, also when an exception leaves this scope
    // (before `output` removes the unfinished file).
    struct Release
    {
        RtdcWriter::FileHandle& handle;
        ~Release() { RtdcWriter::closeNoThrow(handle); }
    } release{file};

    if (!output.ok() || !RtdcWriter::create(file, output.path().toStdString())) {
        busy.restore();
        return reportError(QStringLiteral("Failed to create: %1").arg(target),
                           output.ok() ? QString::fromStdString(RtdcWriter::lastFailureReason())
                                       : QStringLiteral("the folder does not exist"),
                           QStringLiteral("the file could not be created"));
    }
    auto failed = [&](const char* what) {
        // The reason before anything else runs the library again.
        const QString reason = QString::fromStdString(RtdcWriter::lastFailureReason());
        RtdcWriter::closeNoThrow(file);
        busy.restore();
        return reportError(QStringLiteral("Failed to write %1 to: %2").arg(QLatin1String(what), target), reason,
                           QStringLiteral("%1 could not be written").arg(QLatin1String(what)));
    };
    UnreadableEvents& unread = report.unread;
    if (!RtdcWriter::copyMetadata(file, dataset.metadata))
        return failed("the metadata");
    if (filtered && !RtdcWriter::writeOfflineFilter(file, host.buildEffectiveFilter(&dataset), reader))
        return failed("the filter record");
    if (!RtdcWriter::writeExportMetadata(file, selection.size(), changedSampleName(dataset.metadata, dataset.displayName)))
        return failed("the export record");
    if (!RtdcWriter::writeScalarFeatures(file, features, selection, reader, &unread))
        return failed("the scalar features");
    if (options.images && reader.hasImage() && !RtdcWriter::writeImages(file, reader, selection, &unread))
        return failed("the images");
    if (options.masks && reader.hasMask() && !RtdcWriter::writeMasks(file, reader, selection, &unread))
        return failed("the masks");
    if (options.traces && reader.hasTraces() && !RtdcWriter::writeTraces(file, reader, selection, &unread))
        return failed("the traces");
    if (!RtdcWriter::close(file))
        return failed("the end of the file");
    busy.restore();
    return finish(output);
}

bool EventExporter::exportDatasetTsv(const DatasetEntry& dataset, const std::string& path,
                                     const std::vector<std::string>& features,
                                     const std::vector<int>& selection)
{
    report.written = false;
    report.events = selection.size();
    report.unread = UnreadableEvents();
    const QString target = QString::fromStdString(path);
    if (!dataset.reader) {
        report.failure = QStringLiteral("its measurement is not open");
        return false;
    }
    BusyCursor busy;
    TemporaryOutput output(target);
    QString reason = QStringLiteral("the folder does not exist");
    const TsvWriteResult result = output.ok()
        ? writeEventsTsv(output.path(), *dataset.reader, dataset.metadata, dataset.displayName, features, selection,
                         &reason, &report.unread)
        : TsvWriteResult::OpenFailed;
    busy.restore();
    switch (result) {
    case TsvWriteResult::OpenFailed:
        return reportError(QStringLiteral("Failed to create: %1").arg(target), reason,
                           QStringLiteral("the file could not be created"));
    case TsvWriteResult::WriteFailed:
        return reportError(QStringLiteral("Failed to write: %1").arg(target), reason,
                           QStringLiteral("the file could not be written"));
    case TsvWriteResult::Written:
        break;
    }
    return finish(output);
}

bool EventExporter::exportDatasetAvi(const DatasetEntry& dataset, const std::string& path,
                                     const std::vector<int>& selection, bool aviMjpeg,
                                     bool skipDuplicateFrames, bool forReanalysis)
{
    report.written = false;
    report.events = selection.size();
    report.unread = UnreadableEvents();
    const QString target = QString::fromStdString(path);
    if (!dataset.reader) {
        report.failure = QStringLiteral("its measurement is not open");
        return false;
    }
    BusyCursor busy;
    TemporaryOutput output(target);
    AviWriteResult result;
    result.status = AviWriteResult::OpenFailed;
    result.reason = QStringLiteral("the folder does not exist");
    if (output.ok())
        result = writeEventsAvi(output.path(), *dataset.reader, selection, aviMjpeg, skipDuplicateFrames, forReanalysis,
                                &report.unread);
    busy.restore();
    switch (result.status) {
    case AviWriteResult::NoImages:
        return refuse(QStringLiteral("No images available in: %1").arg(dataset.displayName),
                      QStringLiteral("it has no images"));
    case AviWriteResult::NoEvents:
        return refuse(QStringLiteral("No events to export for: %1").arg(dataset.displayName),
                      QStringLiteral("no events to export"));
    case AviWriteResult::NoDimensions:
        return refuse(withReason(QStringLiteral("Failed to read image dimensions."), result.reason),
                      QStringLiteral("no image of its events could be read"), true);
    case AviWriteResult::TooNarrowForMjpeg:
        return refuse(QStringLiteral("The images of %1 are narrower than %2 pixels, too narrow for MJPEG video; "
                                     "choose \"Raw (uncompressed)\".")
                          .arg(dataset.displayName)
                          .arg(kMinimumMjpegWidth),
                      QStringLiteral("its images are too narrow for MJPEG video"));
    case AviWriteResult::OpenFailed:
        return reportError(QStringLiteral("Failed to create video file: %1").arg(target), result.reason,
                           QStringLiteral("the video file could not be created"));
    case AviWriteResult::WriteFailed:
        return reportError(QStringLiteral("Failed to write video file: %1").arg(target), result.reason,
                           QStringLiteral("the video file could not be written"));
    case AviWriteResult::Written:
        break;
    }
    return finish(output);
}

} // namespace Tervane3
