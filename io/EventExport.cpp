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

// What is missing from the dataset's file, in the words every writer shares.
QStringList unreadableParts(const DatasetExportReport& report, bool withReasons)
{
    QStringList parts;
    for (const std::string& part : report.unread.describe(report.events, withReasons))
        parts << QString::fromStdString(part);
    return parts;
}

// What unreadableParts() gives, for the dataset's log line: a change on disk that the reader
// has said in the log already is not said again (the log names it once per file).
QString unreadableForLog(const DatasetExportReport& report, const DatasetEntry& dataset)
{
    QString parts = unreadableParts(report, true).join(QStringLiteral("; "));
    if (report.unread.describesChange() && !dataset.reader->takeChangeReport())
        parts.replace(QString::fromStdString(report.unread.changeReason()) + QStringLiteral(": "), QString());
    return parts;
}

// "Export of <name> (<file>): <text>" at warning level.
void logForDataset(const DatasetEntry& dataset, const QString& text)
{
    qWarning().noquote() << QStringLiteral("Export of %1 (%2): %3")
                                .arg(dataset.displayName, QString::fromStdString(dataset.filePath), text);
}

// The box's sections of what the files written leave out, one line per dataset.
struct LeftOut
{
    QStringList unread;
    QStringList filterRules;
    QStringList metadata;

    void add(const QString& name, const DatasetExportReport& report)
    {
        if (!report.unread.empty())
            unread << QStringLiteral("%1: %2").arg(name, unreadableParts(report, false).join(QStringLiteral("; ")));
        if (!report.filterNotices.isEmpty())
            filterRules << QStringLiteral("%1: %2").arg(name, report.filterNotices.join(QStringLiteral("; ")));
        if (!report.metadataNotices.isEmpty())
            metadata << QStringLiteral("%1: %2").arg(name, report.metadataNotices.join(QStringLiteral("; ")));
    }
    bool empty() const { return unread.isEmpty() && filterRules.isEmpty() && metadata.isEmpty(); }
    QString text() const
    {
        QString out;
        if (!unread.isEmpty())
            out += QStringLiteral("\n\nExported without the data of events that could not be read:\n")
                   + unread.join(QLatin1Char('\n'));
        if (!filterRules.isEmpty())
            out += QStringLiteral("\n\nThe filter record leaves rules out:\n") + filterRules.join(QLatin1Char('\n'));
        if (!metadata.isEmpty())
            out += QStringLiteral("\n\nThe copied metadata leaves out:\n") + metadata.join(QLatin1Char('\n'));
        return out;
    }
};

} // namespace

EventExporter::EventExporter(DatasetHost& datasetHost, QWidget* parentWidget)
    : host(datasetHost)
    , parent(parentWidget)
{
}

QString EventExporter::forBox(const QString& text) const
{
    if (!batch || !reading)
        return text;
    return withoutChange(text, QString::fromStdString(reading->changedOnDisk()));
}

QString EventExporter::forLog(const QString& text) const
{
    return reading ? changeOnceInLog(*reading, text) : text;
}

bool EventExporter::reportError(const QString& text, const QString& reason, const QString& failure)
{
    report.failure = reason.isEmpty() ? failure : failure + QStringLiteral(" (") + reason + QLatin1Char(')');
    const QString full = withReason(text, reason);
    logExportFailure(forLog(full));
    prompts().critical(parent, QStringLiteral("Export Error"), forBox(full));
    return false;
}

bool EventExporter::refuse(const QString& text, const QString& failure, bool logged, const DatasetEntry* dataset)
{
    report.failure = failure;
    if (logged && dataset)
        logForDataset(*dataset, oneLogLine(forLog(text)));
    else if (logged)
        logExportFailure(forLog(text));
    prompts().warning(parent, exportTitle, forBox(text));
    return false;
}

bool EventExporter::settle(const DatasetEntry& dataset)
{
    if (report.unread.empty())
        return true;
    report.unread.setChange(dataset.reader->changedOnDisk());
    if (!report.unread.nothingWritten())
        return true;
    const QString parts = unreadableParts(report, true).join(QStringLiteral("; "));
    const QString text = QStringLiteral("No value of %1 could be written; it was not exported.\n%2").arg(dataset.displayName, parts);
    logForDataset(dataset, oneLogLine(QStringLiteral("No value of %1 could be written; it was not exported.\n%2")
                                          .arg(dataset.displayName, unreadableForLog(report, dataset))));
    return refuse(text, QStringLiteral("no value could be written (%1)").arg(parts));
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
    const UnreadableEvents& unread = report.unread;
    if (unread.describesChange()) {
        logForDataset(dataset, unreadableForLog(report, dataset));
    } else {
        for (const UnreadableEvents::Kind kind : {UnreadableEvents::Features, UnreadableEvents::Images,
                                                  UnreadableEvents::Masks, UnreadableEvents::Traces}) {
            const UnreadableEvents::Tally& tally = unread.tally(kind);
            if (tally.events == 0)
                continue;
            const std::string part = unread.describeKind(kind, report.events);
            logForDataset(dataset, QStringLiteral("the %1 could not be read and were written without them: %2")
                                       .arg(QString::fromStdString(part), QString::fromStdString(tally.reason)));
        }
    }
    for (const QString& notice : report.filterNotices)
        logForDataset(dataset, QStringLiteral("the filter record leaves out: %1").arg(notice));
    for (const QString& notice : report.metadataNotices)
        logForDataset(dataset, QStringLiteral("the copied metadata leaves out: %1").arg(notice));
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
        if (report.unread.empty() && report.filterNotices.isEmpty() && report.metadataNotices.isEmpty()) {
            prompts().information(parent, exportTitle, QStringLiteral("Dataset exported successfully."));
            return;
        }
        QString text = report.unread.empty()
            ? QStringLiteral("The dataset was exported.")
            : QStringLiteral("The dataset was exported, but not every event could be read:\n%1")
                  .arg(unreadableParts(report, true).join(QLatin1Char('\n')));
        if (!report.filterNotices.isEmpty())
            text += QStringLiteral("\n\nThe filter record leaves rules out:\n") + report.filterNotices.join(QLatin1Char('\n'));
        if (!report.metadataNotices.isEmpty())
            text += QStringLiteral("\n\nThe copied metadata leaves out:\n") + report.metadataNotices.join(QLatin1Char('\n'));
        prompts().warning(parent, exportTitle, text);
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
    QStringList written;
    QStringList notWritten;
    LeftOut leftOut;
    int cancelledAt = -1;
    // The end box names each dataset's change on disk; the boxes on the way leave it to it.
    batch = true;
    struct EndBatch
    {
        bool& flag;
        ~EndBatch() { flag = false; }
    } endBatch{batch};
    for (int i = 0; i < count; ++i) {
        if (progress->wasCancelled()) {
            cancelledAt = i;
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
            written << names[i];
            leftOut.add(names[i], report);
        } else {
            notWritten << QStringLiteral("%1: %2").arg(names[i], report.failure);
        }
    }
    progress->setValue(count);
    progress.reset();
    const QString details = (notWritten.isEmpty() ? QString()
                                                  : QStringLiteral("\n\nNot exported:\n") + notWritten.join(QLatin1Char('\n')))
                            + leftOut.text();
    if (cancelledAt >= 0) {
        // What is on disk after a cancel: the files written before it, each whole (a file is
        // put in place only when complete, and the cancel takes effect between datasets).
        const QStringList skipped = names.mid(cancelledAt);
        QString text = QStringLiteral("The export was cancelled: exported %1 of %2 dataset(s).").arg(written.size()).arg(count);
        if (!written.isEmpty())
            text += QStringLiteral("\n\nWritten whole:\n") + written.join(QLatin1Char('\n'));
        text += QStringLiteral("\n\nNot written (cancelled):\n") + skipped.join(QLatin1Char('\n'));
        text += details;
        qWarning().noquote() << QStringLiteral("Export cancelled: exported %1 of %2 dataset(s) (%3); not written: %4")
                                    .arg(written.size())
                                    .arg(count)
                                    .arg(written.isEmpty() ? QStringLiteral("none") : written.join(QStringLiteral(", ")),
                                         skipped.join(QStringLiteral(", ")));
        prompts().warning(parent, exportTitle, text);
        return;
    }
    if (notWritten.isEmpty() && leftOut.empty()) {
        prompts().information(parent, exportTitle, QStringLiteral("Exported %1 dataset(s) successfully.").arg(written.size()));
        return;
    }
    const QString text = written.isEmpty() ? QStringLiteral("No dataset was exported.")
                                           : QStringLiteral("Exported %1 of %2 dataset(s).").arg(written.size()).arg(count);
    prompts().warning(parent, exportTitle, text + details);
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
    reading = reader;
    struct EndReading
    {
        const RTDCReader*& current;
        ~EndReading() { current = nullptr; }
    } endReading{reading};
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
    std::vector<std::string> metadataNotices;
    std::vector<std::string> filterNotices;
    const auto keepNotices = [this, &metadataNotices, &filterNotices] {
        for (const std::string& notice : metadataNotices)
            report.metadataNotices << QString::fromStdString(notice);
        for (const std::string& notice : filterNotices)
            report.filterNotices << QString::fromStdString(notice);
    };
    if (!RtdcWriter::copyMetadata(file, dataset.metadata, metadataNotices))
        return failed("the metadata");
    if (filtered && !RtdcWriter::writeOfflineFilter(file, host.buildEffectiveFilter(&dataset), reader, filterNotices))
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
    if (!settle(dataset))
        return false;
    keepNotices();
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
    if (!settle(dataset))
        return false;
    for (const std::string& notice : tsvMetadataOmissions(dataset.metadata))
        report.metadataNotices << QString::fromStdString(notice);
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
                      result.reason.isEmpty() ? QStringLiteral("no image of its events could be read")
                                              : QStringLiteral("no image of its events could be read (%1)").arg(result.reason),
                      true, &dataset);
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
    return settle(dataset) && finish(output);
}

} // namespace Tervane3
