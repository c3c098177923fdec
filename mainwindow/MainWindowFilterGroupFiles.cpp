// Filter groups written to and read from .tn3fg files, through the filter panel's menu.
// Export writes through QSaveFile, so a failure leaves an existing file as it was, and says
// why in its box and in the log; import
// refuses a hostile file whole with one box and adds nothing. GUI thread only.
#include "mainwindow/MainWindow.h"

#include "app/ExportFailure.h"
#include "app/Prompts.h"
#include "app/WholeFile.h"
#include "app/WindowHelpers.h"
#include "filters/FilterGroupExportDialog.h"
#include "filters/FilterGroupFile.h"
#include "mainwindow/ReportLines.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSaveFile>

#include <unordered_set>

namespace Tervane3 {

namespace {

const QString kExportTitle = QStringLiteral("Export Filter Groups");
const QString kImportTitle = QStringLiteral("Import Filter Groups");
const QString kFileFilter = QStringLiteral("Tervane3 Filter Groups (*.tn3fg)");

} // namespace

std::vector<int> MainWindow::chooseFilterGroupsToExport(const std::vector<const FilterGroup*>& groups)
{
    FilterGroupExportDialog dialog(groups, this);
    if (prompts().execDialog(&dialog) != QDialog::Accepted)
        return {};
    return dialog.checkedGroupIds();
}

void MainWindow::exportFilterGroups()
{
    if (groupModel.groups().empty()) {
        prompts().information(this, kExportTitle, QStringLiteral("There are no filter groups to export."));
        return;
    }
    const std::vector<int> ids = chooseFilterGroupsToExport(groupModel.view());
    if (ids.empty())
        return;
    const QString path = prompts().getSaveFileName(this, kExportTitle, QString(), kFileFilter,
                                                   [](const QString& chosen, const QString& selected) {
                                                       return ensureFilterExtension(chosen, selected.isEmpty() ? kFileFilter
                                                                                                             : selected);
                                                   });
    if (path.isEmpty())
        return;

    std::vector<const FilterGroup*> chosen;
    for (int id : ids) {
        if (const FilterGroup* group = groupModel.find(id))
            chosen.push_back(group);
    }
    const auto fail = [this](const QString& what, const QString& reason) {
        const QString text = withReason(what, reason);
        logExportFailure(text);
        prompts().critical(this, kExportTitle, text);
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(QStringLiteral("Failed to open file for writing:\n") + path, fileFailureReason(file));
        return;
    }
    const QByteArray document = filterGroupsDocument(chosen);
    if (!writeAllBytes(file, document.constData(), document.size()) || !flushAll(file)) {
        // The reason is taken before cancelWriting(), which puts its own in place.
        const QString reason = fileFailureReason(file);
        file.cancelWriting();
        fail(QStringLiteral("Failed to write file:\n") + path, reason);
        return;
    }
    if (!file.commit()) {
        fail(QStringLiteral("Failed to write file:\n") + path, fileFailureReason(file));
        return;
    }
    Tervane3::showFileSaved(infoLabel, QStringLiteral("Exported %1 filter group(s) to: ").arg(chosen.size()) + QStringLiteral("%1"),
                            {path});
}

void MainWindow::importFilterGroups()
{
    const QString path = prompts().getOpenFileName(this, kImportTitle, QString(),
                                                   kFileFilter + QStringLiteral(";;All Files (*)"));
    if (path.isEmpty())
        return;
    // Opening a named pipe for reading waits for a writer: only a file is read.
    const QFileInfo info(path);
    if (info.exists() && !info.isDir() && !info.isFile()) {
        prompts().critical(this, kImportTitle,
                           QStringLiteral("Failed to read file:\n%1\nIt is not a regular file (a named pipe, a device "
                                          "or a socket).")
                               .arg(path));
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        prompts().critical(this, kImportTitle, QStringLiteral("Failed to read file:\n") + path);
        return;
    }
    // At most one byte past the limit is read: enough to refuse a larger file.
    const FilterGroupFileContents contents = readFilterGroupsDocument(file.read(kMaxFilterGroupFileBytes + 1));
    if (!contents.error.isEmpty()) {
        prompts().critical(this, kImportTitle, contents.error);
        return;
    }
    if (contents.groups.empty()) {
        prompts().information(this, kImportTitle, QStringLiteral("The file contains no filter groups."));
        return;
    }
    FilterWorkspace after = filterWorkspace();
    after.groups.insert(after.groups.end(), contents.groups.begin(), contents.groups.end());
    if (!filterChangeFits(after, kImportTitle))
        return;
    // Names stay apart from every existing group and from each other.
    std::unordered_set<std::string> taken;
    for (const auto& group : groupModel.groups())
        taken.insert(group->name);
    QStringList notes = contents.notes;
    const int replaced = notes.size(); // the notes after these name renamed groups
    for (size_t g = 0; g < contents.groups.size(); ++g) {
        const FilterGroup& imported = contents.groups[g];
        const std::string name = freeGroupName(imported.name, taken);
        if (name != imported.name)
            notes << QStringLiteral("Filter group %1 (\"%2\") was imported as \"%3\": a group of that name exists.")
                         .arg(g + 1)
                         .arg(quotedName(QString::fromStdString(imported.name)),
                              quotedName(QString::fromStdString(name)));
        const int id = addFilterGroup(name);
        for (const FilterRule& rule : imported.rules)
            groupModel.addRule(id, rule);
    }
    refreshFilterGroupPanel();
    // Redrawn now, so that the status line keeps the report below.
    scheduleFilterPlotUpdate(false);
    runFilterPlotUpdate();
    infoLabel->setText(QStringLiteral("Imported %1 filter group(s).").arg(contents.groups.size()));
    // What the file held that was read as its default, and each group that came in under
    // another name, is named, as a session load names it.
    if (!notes.isEmpty()) {
        QStringList lines;
        for (int n = 0; n < notes.size(); ++n) {
            lines << kImportTitle + QStringLiteral(": ") + notes[n];
            if (n < replaced)
                qWarning().noquote() << lines.back();
            else
                qInfo().noquote() << lines.back();
        }
        showReportInStatusLine(statusLabel, QString(), lines);
    }
}

} // namespace Tervane3
