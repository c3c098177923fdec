// The export of filtered events: from the dialog's options to one file per dataset (.rtdc,
// TSV or AVI), for the active dataset or for every dataset under a progress window that can
// be cancelled between datasets. The events of a dataset are those passing its effective
// filter (every event when filtering is switched off). Each file is written under a
// temporary name and renamed when complete; any failure removes it and is reported in an
// "Export Error" box that names the file, the step and the system's reason, and in the log.
// Events whose data cannot be read are still written (as the format needs) and counted; the
// log gets one line per dataset and kind of data (for a measurement changed on disk one line
// in all, naming the change only where the log has not yet), and the closing box says how
// many events of which dataset had no data (in an export of every dataset the boxes on the
// way leave a change on disk to it); a file that would hold no value at all is not
// exported. What the .rtdc writer leaves out (rules of the filter record, attributes it
// cannot write, at any level) is logged with the dataset and named in the closing box, and so
// is, per feature, how many values the measurement never wrote and what the file holds for
// them. Success is claimed only for datasets written whole; the closing box names the files
// written (the log every one); a cancelled export names what it wrote and what it did not.
// GUI thread; dialogs and boxes go through prompts().
#pragma once

#include "io/ExportOptions.h"
#include "io/UnreadableEvents.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace Tervane3 {

class DatasetHost;
struct DatasetEntry;
class RTDCReader;
class TemporaryOutput;

// What became of one dataset of an export.
struct DatasetExportReport
{
    bool written = false; // its file is in place
    QString path;         // the file written (or to be written)
    QString takenPath;    // the name the rule gave first, when a file or folder had it already
    QString failure;      // why not, in a few words, when it is not
    std::uint64_t events = 0; // events chosen for the file
    UnreadableEvents unread;  // events written without (some of) their data
    // What the file holds for the feature values and for the image, mask or trace rows the
    // measurement never wrote ("written as empty cells", "no frame in the video").
    QString neverWrittenValuesHeld;
    QString neverWrittenRowsHeld;
    QStringList filterNotices;   // rules the file's filter record leaves out
    QStringList metadataNotices; // what the copied metadata leaves out
};

class EventExporter
{
public:
    EventExporter(DatasetHost& host, QWidget* parent);

    // The menu's flow: the dialog (with the previous options when hasLast), then the
    // export. Accepted options are stored into last/hasLast.
    void exportData(bool expertMode, ExportOptions& last, bool& hasLast);
    // One dataset with the options; true when its file was written completely (events whose
    // data could not be read included: see lastReport()).
    bool exportDataset(const DatasetEntry& dataset, const ExportOptions& options);
    // What the last exportDataset() (or format function) did.
    const DatasetExportReport& lastReport() const { return report; }
    // The formats, writing to `path` (a free final path); true when written completely.
    bool exportDatasetRtdc(const DatasetEntry& dataset, const std::string& path,
                           const std::vector<std::string>& features, const std::vector<int>& selection,
                           bool filtered, const ExportOptions& options);
    bool exportDatasetTsv(const DatasetEntry& dataset, const std::string& path,
                          const std::vector<std::string>& features, const std::vector<int>& selection);
    bool exportDatasetAvi(const DatasetEntry& dataset, const std::string& path,
                          const std::vector<int>& selection, bool aviMjpeg, bool skipDuplicateFrames,
                          bool forReanalysis);

private:
    // exportDataset() to its output path; an allocation failure leaves it.
    bool exportDatasetTo(const DatasetEntry& dataset, const ExportOptions& options, const QString& path);
    // An "Export Error" box and log line with the reason; `failure` goes to the report.
    bool reportError(const QString& text, const QString& reason, const QString& failure);
    // A warning box titled "Export" for a dataset that has nothing to write; the failure goes
    // to the report, and, when `logged`, the text to the log (naming the dataset when given).
    bool refuse(const QString& text, const QString& failure, bool logged = false,
                const DatasetEntry* dataset = nullptr);
    // After a format wrote its file: the reader's change on disk joins the report, and a file
    // that holds no value of what was asked is refused (it is removed, not put in place).
    bool settle(const DatasetEntry& dataset);
    // A box's text: in an export of every dataset without the change on disk of the dataset
    // being written, which the end box names.
    QString forBox(const QString& text) const;
    // A log line's text: without that change when the log names it already.
    QString forLog(const QString& text) const;
    // Renames the complete file into place; reports when that fails.
    bool finish(TemporaryOutput& output);
    // The log's lines for the report's unreadable events: one per kind.
    void logUnreadable(const DatasetEntry& dataset) const;

    DatasetHost& host;
    QWidget* parent;
    DatasetExportReport report;
    const RTDCReader* reading = nullptr; // the reader of the dataset being exported
    bool batch = false;                  // every dataset is exported, with an end box
};

} // namespace Tervane3
