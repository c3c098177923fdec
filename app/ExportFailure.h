// How an export or save speaks. A failure: the box the user meets and the line the log keeps,
// both with the reason the system gave ("No space left on device", "Not a directory"), so that
// a failure says why and can still be traced after its box was closed. A success: the file
// written, named by its full path on a status line (or in the caller's end box) and in the
// log, so that the user learns where it went. GUI thread.
#pragma once

#include <QString>
#include <QStringList>

class QFileDevice;
class QLabel;
class QMainWindow;
class QWidget;

namespace Tervane3 {

class RTDCReader;

// "<what>\nReason: <reason>"; `what` alone when the reason is empty.
QString withReason(const QString& what, const QString& reason);

// A text of several lines as one log line: each line ends a sentence or a list ("... not
// exported.", "Not exported:") and is followed by a space, or else by "; ". Empty lines go.
QString oneLogLine(const QString& text);

// One log line at warning level: "Export failed: " and the text as oneLogLine() joins it.
void logExportFailure(const QString& text);

// A critical "Export Error" box with withReason(what, reason), and the same text in the log.
void reportExportFailure(QWidget* parent, const QString& what, const QString& reason);

// The same for a save that is no export (a session, a dimension-reduction reference): a
// critical box with the given title and withReason(what, reason), and the text in the log
// at warning level after "Save failed: ".
void reportSaveFailure(QWidget* parent, const QString& title, const QString& what, const QString& reason);
// Only the log line of a failed save: "Save failed: " and the text as oneLogLine() joins it.
void logSaveFailure(const QString& text);

// At most this many files are named in a box or on a status line; the log names every one.
constexpr int kFilesNamed = 10;

// The files written as the system writes full paths, joined by `separator`; past kFilesNamed,
// "and N more (the log names every file)".
QString namedFiles(const QStringList& paths, const QString& separator = QStringLiteral("\n"));

// A save that succeeded: `text` with %1 the files written (namedFiles joined by ", "), for a
// status line; the log keeps the same line at info level, naming every file.
QString logFileSaved(const QString& text, const QStringList& paths);
// The same line shown on a status line: a label of the main window, or a tool window's status
// bar (kept until the next message).
void showFileSaved(QLabel* line, const QString& text, const QStringList& paths);
void showFileSaved(QMainWindow* window, const QString& text, const QStringList& paths);

// `text` without the change on disk `change` (RTDCReader::changedOnDisk()) and the words that
// join it to the rest ("\nReason: ", ": ", " (" ... ")"), for a box or line that need not
// name the change again; unchanged when `change` is empty or not in it.
QString withoutChange(const QString& text, const QString& change);
// `text` for the log: as it stands when it is the first line to name the reader's change on
// disk, without the change when the log names it already (the reader's own line, an earlier
// export's), so that the log names a changed file once. Any thread.
QString changeOnceInLog(const RTDCReader& reader, const QString& text);

// A file's own reason for the last failure of `device` (QFileDevice::errorString), or
// `fallback` when the device has none to give.
QString fileFailureReason(const QFileDevice& device, const QString& fallback = QString());

} // namespace Tervane3
