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
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <new>

namespace Tervane3 {

namespace {

// The title of every warning and information box of the export; error boxes use "Export Error".
const QString exportTitle = QStringLiteral("Export");

// The wait cursor while a file is written; taken back before any box is shown.
class BusyCursor
{
public:
    // Qt stacks override cursors. restore() therefore pops this one at most once, whether it is
    // called before a box, from the destructor, or both.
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
    // takeChangeReport() is called only when the report describes a change on disk. When it
    // returns false, every "<change reason>: " prefix is removed from the joined parts.
    if (report.unread.describesChange() && !dataset.reader->takeChangeReport())
        parts.replace(QString::fromStdString(report.unread.changeReason()) + QStringLiteral(": "), QString());
    return parts;
}

// "Export of <name> (<file>): <text>" at warning level.
void logForDataset(const DatasetEntry& dataset, const QString& text)
{
    // noquote() writes the text without the quotes and escapes qWarning would otherwise add to a
    // QString.
    qWarning().noquote() << QStringLiteral("Export of %1 (%2): %3")
                                .arg(dataset.displayName, QString::fromStdString(dataset.filePath), text);
}

// The values the measurement never wrote, per feature or stack, with what the file holds
// for them: "deform: 464 of 1000 events, written as empty cells".
QStringList neverWrittenParts(const DatasetExportReport& report)
{
    QStringList parts;
    // entry.rows chooses which held-text is shown: neverWrittenRowsHeld for row data,
    // neverWrittenValuesHeld for values. Each writer sets the text that applies to its format,
    // e.g. TSV gives "deform: 464 of 1000 events, written as empty cells".
    for (const UnreadableEvents::NeverWritten& entry : report.unread.neverWrittenValues())
        parts << QStringLiteral("%1: %2 of %3 events, %4")
                     .arg(QString::fromStdString(entry.name))
                     .arg(entry.count)
                     .arg(report.events)
                     .arg(entry.rows ? report.neverWrittenRowsHeld : report.neverWrittenValuesHeld);
    return parts;
}

// The box's sections of what the files written leave out or hold in place of values: one
// line per dataset in an export of every dataset (after the dataset's name), one line per
// part for a single dataset (with the reasons of the unreadable events).
struct LeftOut
{
    // Set by exportData before the first add(); it decides both the layout of the lines and
    // whether reasons are included.
    bool single = false;
    QStringList unread;
    QStringList neverWritten;
    QStringList filterRules;
    QStringList metadata;

    void add(const QString& name, const DatasetExportReport& report)
    {
        // In single mode every part becomes its own line. Otherwise all parts join into one line,
        // "name: a; b", so each dataset takes one line per section.
        const auto lines = [&](const QStringList& parts) {
            return single ? parts : QStringList{QStringLiteral("%1: %2").arg(name, parts.join(QStringLiteral("; ")))};
        };
        if (!report.unread.empty())
            unread << lines(unreadableParts(report, single));
        const QStringList never = neverWrittenParts(report);
        if (!never.isEmpty())
            neverWritten << lines(never);
        if (!report.filterNotices.isEmpty())
            filterRules << lines(report.filterNotices);
        if (!report.metadataNotices.isEmpty())
            metadata << lines(report.metadataNotices);
    }
    // Something the user is warned of: data or records the files lack. Values never written
    // are kept as missing in the files, which is said without a warning.
    bool warns() const { return !unread.isEmpty() || !filterRules.isEmpty() || !metadata.isEmpty(); }
    // Nothing at all to report. exportData then shows the short "exported successfully" box
    // without sections.
    bool empty() const { return !warns() && neverWritten.isEmpty(); }
    // Sections come in a fixed order, each starting with a blank line, so the text can be appended
    // directly after the box's head line.
    QString text() const
    {
        QString out;
        if (!unread.isEmpty())
            out += QStringLiteral("\n\nExported without the data of events that could not be read:\n")
                   + unread.join(QLatin1Char('\n'));
        if (!neverWritten.isEmpty())
            out += QStringLiteral("\n\nValues the %1 never wrote:\n")
                       .arg(single ? QStringLiteral("measurement") : QStringLiteral("measurements"))
                   + neverWritten.join(QLatin1Char('\n'));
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

// During a batch with a reader in use, the reader's change-on-disk text is cut out of the box,
// because the end box names it. In every other case the text is unchanged.
QString EventExporter::forBox(const QString& text) const
{
    if (!batch || !reading)
        return text;
    return withoutChange(text, QString::fromStdString(reading->changedOnDisk()));
}

// Uses changeOnceInLog only while exportDataset has a reader in use (`reading`).
QString EventExporter::forLog(const QString& text) const
{
    return reading ? changeOnceInLog(*reading, text) : text;
}

// Always returns false so callers can write `return reportError(...)`. report.failure combines the
// short failure with the reason in parentheses, e.g. "the file could not be created (the folder
// does not exist)"; the full text goes to the log and to a critical box.
bool EventExporter::reportError(const QString& text, const QString& reason, const QString& failure)
{
    report.failure = reason.isEmpty() ? failure : failure + QStringLiteral(" (") + reason + QLatin1Char(')');
    const QString full = withReason(text, reason);
    logExportFailure(forLog(full));
    prompts().critical(parent, QStringLiteral("Export Error"), forBox(full));
    return false;
}

// Shows a warning box and always returns false. Unlike reportError, report.failure carries no
// reason. The text is logged only when `logged` is set: as a one-line dataset entry when a dataset
// is given, otherwise as a plain export-failure line.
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

// Refuses the dataset only when events were unreadable and nothing at all could be written.
// Callers then return before finish(), so the file is never committed. The change on disk is
// recorded before the parts are described, so they can name it.
bool EventExporter::settle(const DatasetEntry& dataset)
{
    if (report.unread.empty())
        return true;
    report.unread.setChange(dataset.reader->changedOnDisk());
    if (!report.unread.nothingWritten())
        return true;
    const QString parts = unreadableParts(report, true).join(QStringLiteral("; "));
    // The box text keeps the full reasons. The log line is written here through unreadableForLog,
    // so a change already logged for the file is not repeated.
    const QString text = QStringLiteral("No value of %1 could be written; it was not exported.\n%2").arg(dataset.displayName, parts);
    logForDataset(dataset, oneLogLine(QStringLiteral("No value of %1 could be written; it was not exported.\n%2")
                                          .arg(dataset.displayName, unreadableForLog(report, dataset))));
    return refuse(text, QStringLiteral("no value could be written (%1)").arg(parts));
}

// report.written becomes true only once the finished file is in its final place. A failed commit
// is reported with the commit's own error text.
bool EventExporter::finish(TemporaryOutput& output)
{
    if (output.commit()) {
        report.written = true;
        return true;
    }
    return reportError(QStringLiteral("Failed to move the finished file to: %1").arg(output.finalPath()),
                       output.commitError(), QStringLiteral("the finished file could not be put in place"));
}

// Called only after a successful write. A change on disk gives one combined line. Otherwise each
// kind with unreadable events gets its own line with its reason. Values never written go to info
// level, since the file still marks them as missing.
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
    const QStringList never = neverWrittenParts(report);
    if (!never.isEmpty())
        qInfo().noquote() << QStringLiteral("Export of %1 (%2): values the measurement never wrote: %3")
                                 .arg(dataset.displayName, QString::fromStdString(dataset.filePath),
                                      never.join(QStringLiteral("; ")));
    for (const QString& notice : report.filterNotices)
        logForDataset(dataset, QStringLiteral("the filter record leaves out: %1").arg(notice));
    for (const QString& notice : report.metadataNotices)
        logForDataset(dataset, QStringLiteral("the copied metadata leaves out: %1").arg(notice));
}

// `last` and `hasLast` pre-fill the dialog. They are updated as soon as the dialog is accepted,
// even if the chosen folder is refused afterwards.
void EventExporter::exportData(bool expertMode, ExportOptions& last, bool& hasLast)
{
    const DatasetEntry* active = host.findDatasetById(host.activeDatasetId());
    if (!active || !active->featuresLoaded) {
        prompts().warning(parent, exportTitle, QStringLiteral("No loaded dataset available for export."));
        return;
    }
    ExportOptions options;
    {
        // Scoped so the dialog is destroyed before any file is written.
        ExportDialog dialog(active, host.datasets(), expertMode, parent, hasLast ? &last : nullptr);
        if (prompts().execDialog(&dialog) != QDialog::Accepted)
            return;
        options = dialog.options();
    }
    last = options;
    hasLast = true;
    // A custom folder is checked once, up front, so a missing folder stops the export before any
    // dataset is tried.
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
        LeftOut leftOut;
        leftOut.single = true;
        leftOut.add(active->displayName, report);
        QString written = QDir::toNativeSeparators(report.path);
        // takenPath is set when the first-choice name already existed; the box then says that file
        // was left untouched.
        if (!report.takenPath.isEmpty())
            written += QStringLiteral("\n(%1 exists already; it was left as it is.)").arg(QFileInfo(report.takenPath).fileName());
        // When nothing was left out, a short information box. Otherwise a box listing the
        // sections, which is a warning only when warns() is true.
        if (leftOut.empty()) {
            prompts().information(parent, exportTitle, QStringLiteral("Dataset exported successfully to:\n%1").arg(written));
            return;
        }
        const QString text = QStringLiteral("The dataset was exported to:\n%1").arg(written) + leftOut.text();
        if (leftOut.warns())
            prompts().warning(parent, exportTitle, text);
        else
            prompts().information(parent, exportTitle, text);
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
    QStringList writtenFiles;
    QStringList notWritten;
    LeftOut leftOut;
    // Stays -1 unless the user cancels; otherwise it is the index of the first dataset not tried.
    int cancelledAt = -1;
    // The end box names each dataset's change on disk; the boxes on the way leave it to it.
    batch = true;
    // The destructor clears `batch` on every way out of exportData.
    struct EndBatch
    {
        bool& flag;
        ~EndBatch() { flag = false; }
    } endBatch{batch};
    for (int i = 0; i < count; ++i) {
        // Cancelling takes effect only between datasets; a dataset already being written is
        // finished first.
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
        // `report` is reset by each exportDataset call, so its path and notices are copied out
        // before the next dataset.
        if (exportDataset(*dataset, options)) {
            written << names[i];
            writtenFiles << report.path;
            leftOut.add(names[i], report);
        } else {
            notWritten << QStringLiteral("%1: %2").arg(names[i], report.failure);
        }
    }
    progress->setValue(count);
    // The progress dialog is closed before any end box is shown.
    progress.reset();
    // The not-exported list and the left-out sections end every kind of end box below.
    const QString details = (notWritten.isEmpty() ? QString()
                                                  : QStringLiteral("\n\nNot exported:\n") + notWritten.join(QLatin1Char('\n')))
                            + leftOut.text();
    if (cancelledAt >= 0) {
        // What is on disk after a cancel: the files written before it, each whole (a file is
        // put in place only when complete, and the cancel takes effect between datasets).
        const QStringList skipped = names.mid(cancelledAt);
        QString text = QStringLiteral("The export was cancelled: exported %1 of %2 dataset(s).").arg(written.size()).arg(count);
        if (!written.isEmpty())
            text += QStringLiteral("\n\nWritten whole:\n") + namedFiles(writtenFiles);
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
    // Values never written alone still give an information box, since warns() leaves them out.
    if (notWritten.isEmpty() && !leftOut.warns()) {
        prompts().information(parent, exportTitle,
                              QStringLiteral("Exported %1 dataset(s) successfully:\n").arg(written.size())
                                  + namedFiles(writtenFiles) + details);
        return;
    }
    // Any dataset not exported, or anything the user is warned of, gives a warning box, which also
    // says when no dataset was exported.
    const QString text = written.isEmpty() ? QStringLiteral("No dataset was exported.")
                                           : QStringLiteral("Exported %1 of %2 dataset(s):\n").arg(written.size()).arg(count)
                                                 + namedFiles(writtenFiles);
    prompts().warning(parent, exportTitle, text + details);
}

// Returns true only when the file is in place. On false, report.failure holds the short reason
// that the batch list shows.
bool EventExporter::exportDataset(const DatasetEntry& dataset, const ExportOptions& options)
{
    report = DatasetExportReport();
    const RTDCReader* reader = dataset.reader.get();
    if (!reader || !reader->isOpen()) {
        report.failure = QStringLiteral("its measurement is not open");
        return false;
    }
    const QString path = exportOutputPath(QString::fromStdString(dataset.filePath), options);
    report.path = path;
    // The second call's predicate always returns false. When its path differs from the real one,
    // the first-choice name was taken and is kept as takenPath.
    const QString first = exportOutputPath(QString::fromStdString(dataset.filePath), options,
                                           [](const QString&) { return false; });
    if (first != path)
        report.takenPath = first;
    // forBox() and forLog() need the current reader while this dataset is written. EndReading
    // clears it on every exit, including an exception.
    reading = reader;
    struct EndReading
    {
        const RTDCReader*& current;
        ~EndReading() { current = nullptr; }
    } endReading{reading};
    // Memory that runs out costs this file only: the unfinished file is removed on the way
    // out (TemporaryOutput), and the next dataset of the export is still tried.
    bool written = false;
    // Only std::bad_alloc is caught here; any other exception leaves this function.
    try {
        written = exportDatasetTo(dataset, options, path);
    } catch (const std::bad_alloc&) {
        report.written = false;
        return reportError(QStringLiteral("Failed to write: %1").arg(path), QStringLiteral("not enough memory"),
                           QStringLiteral("the file could not be written"));
    }
    // The success line comes before the notes about what was left out.
    if (written) {
        qInfo().noquote() << QStringLiteral("Export of %1 (%2): written to %3")
                                 .arg(dataset.displayName, QString::fromStdString(dataset.filePath),
                                      QDir::toNativeSeparators(report.path));
        logUnreadable(dataset);
    }
    return written;
}

// The output counts as filtered only when the filter is enabled and has rules, and only then is a
// filter record written for RTDC. Requested features that are not scalar, or that the reader
// lacks, are dropped without notice.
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
    // RTDC leaves the switch through `break` and is written by the final return.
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

// The file is written in this order: metadata, /events attributes, filter record, export record,
// scalar features, then images, masks and traces. Any step that fails ends the export with that
// step named.
bool EventExporter::exportDatasetRtdc(const DatasetEntry& dataset, const std::string& path,
                                      const std::vector<std::string>& features,
                                      const std::vector<int>& selection, bool filtered,
                                      const ExportOptions& options)
{
    report.written = false;
    report.events = selection.size();
    report.unread = UnreadableEvents();
    const QString target = QString::fromStdString(path);
    report.path = target;
    const RTDCReader& reader = *dataset.reader;
    // Declared before `output` and `file`, so it is destroyed after them and the wait cursor stays
    // up while the unfinished file is removed.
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

    // When the temporary output itself is not usable, the reason given is the missing folder, not
    // the writer's.
    if (!output.ok() || !RtdcWriter::create(file, output.path().toStdString())) {
        busy.restore();
        return reportError(QStringLiteral("Failed to create: %1").arg(target),
                           output.ok() ? QString::fromStdString(RtdcWriter::lastFailureReason())
                                       : QStringLiteral("the folder does not exist"),
                           QStringLiteral("the file could not be created"));
    }
    // Takes the writer's reason first, then closes the file and restores the cursor before the
    // error box. The result is always false.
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
    // The notices reach `report` only once settle() has accepted the dataset, just before the
    // commit.
    const auto keepNotices = [this, &metadataNotices, &filterNotices] {
        for (const std::string& notice : metadataNotices)
            report.metadataNotices << QString::fromStdString(notice);
        for (const std::string& notice : filterNotices)
            report.filterNotices << QString::fromStdString(notice);
    };
    // Says where a value or row the measurement never wrote stays in the RTDC output.
    report.neverWrittenValuesHeld = QStringLiteral("held as the column's fill value, which Tervane3 reads as never "
                                                   "written and other programs as not-a-number");
    report.neverWrittenRowsHeld = QStringLiteral("left unwritten in the file");
    if (!RtdcWriter::copyMetadata(file, dataset.metadata, metadataNotices))
        return failed("the metadata");
    if (!RtdcWriter::copyEventsAttributes(file, reader, metadataNotices, &unread))
        return failed("the attributes of /events");
    // The effective filter is built again here because only `filtered` was passed in.
    if (filtered && !RtdcWriter::writeOfflineFilter(file, host.buildEffectiveFilter(&dataset), reader, filterNotices))
        return failed("the filter record");
    if (!RtdcWriter::writeExportMetadata(file, selection.size(), changedSampleName(dataset.metadata, dataset.displayName)))
        return failed("the export record");
    if (!RtdcWriter::writeScalarFeatures(file, features, selection, reader, &unread, &metadataNotices))
        return failed("the scalar features");
    // Images, masks and traces are written only when they are chosen and the measurement has them;
    // otherwise they are skipped without a notice.
    if (options.images && reader.hasImage() && !RtdcWriter::writeImages(file, reader, selection, &unread, &metadataNotices))
        return failed("the images");
    if (options.masks && reader.hasMask() && !RtdcWriter::writeMasks(file, reader, selection, &unread, &metadataNotices))
        return failed("the masks");
    if (options.traces && reader.hasTraces()
        && !RtdcWriter::writeTraces(file, reader, selection, &unread, &metadataNotices))
        return failed("the traces");
    // Closing can still fail (e.g. a full disk) and is reported like any other step.
    if (!RtdcWriter::close(file))
        return failed("the end of the file");
    // The cursor is restored before settle(), which may show a box.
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
    report.path = target;
    if (!dataset.reader) {
        report.failure = QStringLiteral("its measurement is not open");
        return false;
    }
    BusyCursor busy;
    TemporaryOutput output(target);
    // Only the case of an unusable temporary output relies on this default; writeEventsTsv
    // receives `reason` and may replace it.
    QString reason = QStringLiteral("the folder does not exist");
    report.neverWrittenValuesHeld = QStringLiteral("written as empty cells");
    std::vector<std::string> belowRoot;
    // When the temporary output is not usable, the writer is never called and the result is
    // OpenFailed.
    const TsvWriteResult result = output.ok()
        ? writeEventsTsv(output.path(), *dataset.reader, dataset.metadata, dataset.displayName, features, selection,
                         &reason, &report.unread, &belowRoot)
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
    // The TSV notices are added after settle(), so a refused dataset reports none.
    for (const std::string& notice : tsvMetadataOmissions(dataset.metadata))
        report.metadataNotices << QString::fromStdString(notice);
    for (const std::string& notice : belowRoot)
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
    report.path = target;
    if (!dataset.reader) {
        report.failure = QStringLiteral("its measurement is not open");
        return false;
    }
    BusyCursor busy;
    TemporaryOutput output(target);
    // Only rows are held differently here: an event without data gets no frame.
    report.neverWrittenRowsHeld = QStringLiteral("no frame in the video");
    AviWriteResult result;
    // Stands as the result when the temporary output is not usable; otherwise writeEventsAvi's
    // result replaces it.
    result.status = AviWriteResult::OpenFailed;
    result.reason = QStringLiteral("the folder does not exist");
    if (output.ok())
        result = writeEventsAvi(output.path(), *dataset.reader, selection, aviMjpeg, skipDuplicateFrames, forReanalysis,
                                &report.unread);
    busy.restore();
    // Of these refusals, only NoDimensions is logged, as a dataset entry; its reason is the
    // reader's reason for the first image.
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
    // Short-circuits: when settle() refuses, finish() is not called and the video is never put in
    // place.
    return settle(dataset) && finish(output);
}

} // namespace Tervane3
