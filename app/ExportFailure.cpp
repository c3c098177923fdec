// Export failures in boxes and in the log (see ExportFailure.h).
#include "app/ExportFailure.h"

#include "app/Prompts.h"
#include "core/RTDCReader.h"

#include <QDebug>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

namespace Tervane3 {

// withReason("File not written.", "Disk full") gives "File not written.\nReason: Disk full";
// because the first line ends in '.', oneLogLine later joins the two parts with a space.
QString withReason(const QString& what, const QString& reason)
{
    return reason.isEmpty() ? what : what + QStringLiteral("\nReason: ") + reason;
}

QString oneLogLine(const QString& text)
{
    // The separator depends on the text built so far. For example, "Not exported:\na\nb" becomes
    // "Not exported: a; b": after ':' the join is a space, and after "a" it is "; ". Lines holding
    // only whitespace are dropped, and the other lines are kept untrimmed.
    QString line;
    for (const QString& part : text.split(QLatin1Char('\n'))) {
        if (part.trimmed().isEmpty())
            continue;
        if (!line.isEmpty())
            line += line.endsWith(QLatin1Char('.')) || line.endsWith(QLatin1Char(':')) ? QStringLiteral(" ")
                                                                                        : QStringLiteral("; ");
        line += part;
    }
    return line;
}

namespace {

void logFailure(const QString& prefix, const QString& text)
{
    // noquote() writes the text as it stands, without the quotes and escapes QDebug adds around a
    // QString.
    qWarning().noquote() << prefix + oneLogLine(text);
}

} // namespace

void logExportFailure(const QString& text)
{
    logFailure(QStringLiteral("Export failed: "), text);
}

void logSaveFailure(const QString& text)
{
    logFailure(QStringLiteral("Save failed: "), text);
}

void reportSaveFailure(QWidget* parent, const QString& title, const QString& what, const QString& reason)
{
    // The box and the log line are built from the same text, so both say the same.
    const QString text = withReason(what, reason);
    logSaveFailure(text);
    prompts().critical(parent, title, text);
}

void reportExportFailure(QWidget* parent, const QString& what, const QString& reason)
{
    const QString text = withReason(what, reason);
    logExportFailure(text);
    prompts().critical(parent, QStringLiteral("Export Error"), text);
}

namespace {

QString fullPath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace

QString namedFiles(const QStringList& paths, const QString& separator)
{
    QStringList shown;
    // mid(0, kFilesNamed) takes at most ten paths: 13 paths give ten full paths and then "and 3
    // more …". An empty list gives an empty string.
    for (const QString& path : paths.mid(0, kFilesNamed))
        shown << fullPath(path);
    if (paths.size() > kFilesNamed)
        shown << QStringLiteral("and %1 more (the log names every file)").arg(paths.size() - kFilesNamed);
    return shown.join(separator);
}

QString logFileSaved(const QString& text, const QStringList& paths)
{
    QStringList all;
    for (const QString& path : paths)
        all << fullPath(path);
    // The log gets every path, while the returned line for the screen is capped by namedFiles.
    qInfo().noquote() << text.arg(all.join(QStringLiteral(", ")));
    return text.arg(namedFiles(paths, QStringLiteral(", ")));
}

void showFileSaved(QLabel* line, const QString& text, const QStringList& paths)
{
    const QString shown = logFileSaved(text, paths);
    // With a null label the line is still logged and simply not shown.
    if (line)
        line->setText(shown);
}

void showFileSaved(QMainWindow* window, const QString& text, const QStringList& paths)
{
    const QString shown = logFileSaved(text, paths);
    // With a null window the line is still logged and simply not shown.
    if (window)
        window->statusBar()->showMessage(shown);
}

QString withoutChange(const QString& text, const QString& change)
{
    if (change.isEmpty())
        return text;
    QString out = text;
    // The longest joins first: "Reason: <change>" on a line of its own goes whole.
    const QString forms[] = {QStringLiteral("\nReason: ") + change, QStringLiteral(" (") + change + QLatin1Char(')'),
                             QStringLiteral(": ") + change, change + QStringLiteral(": "), change};
    // The order matters: removing the bare change first would leave a dangling "\nReason: " or "("
    // behind. QString::remove drops every occurrence of each form.
    for (const QString& form : forms)
        out.remove(form);
    return out;
}

QString changeOnceInLog(const RTDCReader& reader, const QString& text)
{
    const QString change = QString::fromStdString(reader.changedOnDisk());
    // The || short-circuits, so takeChangeReport() is called only when the change is non-empty and
    // appears in the text. If it returns true, the text stays whole; otherwise the change is
    // stripped.
    if (change.isEmpty() || !text.contains(change) || reader.takeChangeReport())
        return text;
    return withoutChange(text, change);
}

QString fileFailureReason(const QFileDevice& device, const QString& fallback)
{
    // Qt says "Unknown error" where it recorded none (a short write, for one).
    if (device.error() == QFileDevice::NoError)
        return fallback;
    const QString reason = device.errorString();
    // An empty errorString, or Qt's generic "Unknown error", also yields the fallback.
    return reason.isEmpty() || reason == QLatin1String("Unknown error") ? fallback : reason;
}

} // namespace Tervane3
