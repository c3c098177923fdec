// Session files: saving the working state, clearing it, and loading it again in two phases
// (phase 1 checks each saved dataset and queues it for the ordinary background caching;
// phase 2, once the queues ran empty, restores duplicates, groups, per-dataset state and the
// main window, and keeps the tool windows until the restoration of the computed columns they
// may name has ended). GUI thread only; the JSON objects, fingerprints and the file itself
// are io/SessionFile.
#include "mainwindow/MainWindow.h"
#include "mainwindow/OpeningAhead.h"

#include "app/DatasetEntry.h"
#include "app/ExportFailure.h"
#include "app/Prompts.h"
#include "app/SavedStateReader.h"
#include "calc/CalculationRun.h"
#include "calc/CalculationsDockWidget.h"
#include "core/RTDCReader.h"
#include "filters/FilterDockWidget.h"
#include "io/SessionFile.h"
#include "io/SessionStructure.h"
#include "mainwindow/DatasetLabel.h"
#include "mainwindow/DatasetListWidget.h"
#include "mainwindow/DatasetTreeWidget.h"
#include "mainwindow/ReportLines.h"
#include "plots/ScatterPlot.h"
#include "stats/StatisticalEvalWindow.h"
#include "windows/CombinePlotWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace Tervane3 {

namespace {

// Why a duplicate's "duplicateOfIndex" names no dataset it could be made from (empty when it
// does; `source` is then its index). The source must be a dataset of the file: one that is
// no duplicate, or a duplicate listed before this one.
QString duplicateSourceProblem(const QJsonArray& datasets, int self, const QJsonValue& value, int& source)
{
    const QString key = QStringLiteral("its \"duplicateOfIndex\"");
    if (value.isUndefined())
        return key + QStringLiteral(" is missing");
    if (!SavedStateReader::wholeNumber(value, source) || source < 0 || source >= datasets.size())
        return QStringLiteral("%1 %2 is not the index of a dataset in the session")
            .arg(key, SavedStateReader::shown(value));
    if (source == self)
        return QStringLiteral("%1 %2 is its own index").arg(key).arg(source);
    if (source > self && datasets.at(source).toObject().value(QStringLiteral("isDuplicate")).toBool(false))
        return QStringLiteral("%1 %2 is the index of a duplicate listed after it").arg(key).arg(source);
    return QString();
}

// What a dataset computed while its session was loading: that describes the columns it
// shows, so it wins over the older record of the file.
struct CalculationRecord
{
    bool flRefinementApplied = false;
    bool ctcApplied = false;
    std::vector<int> ctcChannels;
    SpilloverMatrix spilloverMatrix;
    bool emodApplied = false;
    std::optional<EmodulusSettings> emodulusSettings;

    explicit CalculationRecord(const DatasetEntry& entry)
        : flRefinementApplied(entry.flRefinementApplied), ctcApplied(entry.ctcApplied), ctcChannels(entry.ctcChannels),
          spilloverMatrix(entry.spilloverMatrix), emodApplied(entry.emodApplied),
          emodulusSettings(entry.emodulusSettings)
    {
    }

    // A session's dataset starts with no flag set: each one set now was set by a
    // calculation that succeeded during the load.
    void keepIn(DatasetEntry& entry) const
    {
        if (flRefinementApplied)
            entry.flRefinementApplied = true;
        if (ctcApplied) {
            entry.ctcApplied = true;
            entry.ctcChannels = ctcChannels;
            entry.spilloverMatrix = spilloverMatrix;
        }
        if (emodApplied) {
            entry.emodApplied = true;
            entry.emodulusSettings = emodulusSettings;
        }
    }
};

const QString saveTitle = QStringLiteral("Save Session");
const QString loadTitle = QStringLiteral("Load Session");
const QString clearTitle = QStringLiteral("Clear Session");
const QString sessionFilter = QStringLiteral("Tervane3 Session (*.TN3)");

// The line of a confirmation box that names the files File > Open still has to open; empty
// when none waits.
QString waitingFilesLine(size_t waiting)
{
    if (waiting == 0)
        return QString();
    return waiting == 1 ? QStringLiteral("\n1 file waiting to open will not be opened.")
                        : QStringLiteral("\n%1 files waiting to open will not be opened.").arg(waiting);
}

// The question of Save Session while files File > Open has taken still wait to open: their
// names (the first few) and what is saved without them.
QString waitingFilesLeftOutText(const QStringList& paths, size_t openDatasets)
{
    constexpr int named = 8;
    QStringList lines;
    for (int i = 0; i < paths.size() && i < named; ++i)
        lines << QStringLiteral("  ") + QFileInfo(paths[i]).fileName();
    if (paths.size() > named)
        lines << QStringLiteral("  \u2026 and %1 more").arg(paths.size() - named);
    const QString waiting = paths.size() == 1 ? QStringLiteral("1 file still waits to open and is not in the session:")
                                              : QStringLiteral("%1 files still wait to open and are not in the session:")
                                                    .arg(paths.size());
    const QString saved = openDatasets == 1 ? QStringLiteral("Save the open dataset without them?")
                                            : QStringLiteral("Save the %1 open datasets without them?").arg(openDatasets);
    return waiting + QLatin1Char('\n') + lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + saved;
}

// The absolute path a saved dataset names, as the load looks for it.
QString storedDatasetPath(const QJsonObject& dataset, const QDir& sessionFolder)
{
    return QDir::cleanPath(sessionAbsolutePath(dataset.value(QStringLiteral("filePath")).toString(), sessionFolder));
}

// What makes two paths the same file: the file's canonical path (links, "." and ".."
// resolved), the cleaned absolute path of one that does not exist.
QString sameFileKey(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The saved fingerprint as the question compares it.
QString fingerprintKey(const QJsonObject& dataset)
{
    const DatasetFingerprint saved = fingerprintFromJson(dataset.value(QStringLiteral("fingerprint")).toObject());
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(saved.fileSize)
        .arg(saved.eventCount)
        .arg(saved.featureHash, saved.unreadFileSize, saved.unreadEventCount, saved.unreadFeatureHash);
}

// The calculations a saved dataset has computed again on its reader, as the file gives
// them. Datasets of one file share a reader only when these are the same: the columns a
// reader holds show in each dataset sharing it, and a column computed for one (a Young's
// modulus with other settings, a compensation with another matrix) must not stand in
// another's place.
QByteArray computedColumnsRecord(const QJsonObject& dataset)
{
    QJsonObject record;
    for (const char* key :
         {"flRefinementApplied", "ctcApplied", "ctcChannels", "spilloverMatrix", "emodApplied", "emodulusSettings"}) {
        const QJsonValue value = dataset.value(QLatin1String(key));
        if (!value.isUndefined())
            record.insert(QLatin1String(key), value);
    }
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

// The line of a box whose answer holds for several datasets of the session: empty for one.
QString listedLine(int listed, const QString& what)
{
    if (listed <= 1)
        return QString();
    return QStringLiteral("\n\nThe session lists this file %1 times; %2.").arg(listed).arg(what);
}

} // namespace

// ---- saving ------------------------------------------------------------------------------

void MainWindow::saveSession()
{
    saveCurrentDatasetState();
    if (calculationBusy) {
        prompts().warning(this, saveTitle, QStringLiteral("A calculation is running. Save the session after it has finished."));
        return;
    }
    // A session still being loaded would be saved without the datasets that wait.
    if (sessionLoading) {
        prompts().warning(this, saveTitle,
                          QStringLiteral("A session is still being loaded. Save it after loading has finished."));
        return;
    }
    if (entries.empty()) {
        prompts().information(this, saveTitle, QStringLiteral("No datasets loaded to save."));
        return;
    }
    // Files still waiting to open are no datasets yet, and the session would leave them out
    // without a word. The box names them; the queue stands still until the file is written,
    // so that what it names is what stays out.
    std::optional<QueueHold> hold;
    QStringList leftOut;
    for (std::queue<QString> waiting = pendingPathQueue; !waiting.empty(); waiting.pop()) {
        // A path that is open already (or waits twice) only selects its dataset when its turn
        // comes.
        if (!leftOut.contains(waiting.front()) && !findDatasetByPath(waiting.front().toUtf8().toStdString()))
            leftOut << waiting.front();
    }
    if (!leftOut.isEmpty()) {
        hold.emplace(*this);
        if (prompts().message(this, Prompts::Icon::Warning, saveTitle, waitingFilesLeftOutText(leftOut, entries.size()),
                              {{QStringLiteral("Save Without Them"), QMessageBox::AcceptRole},
                               {QStringLiteral("Cancel"), QMessageBox::RejectRole, true}})
            != 0)
            return;
    }
    // ".TN3" as written, unless the name ends with it in any case.
    const QString path = prompts().getSaveFileName(this, saveTitle, QString(), sessionFilter,
                                                   [](const QString& chosen, const QString&) {
                                                       return chosen.endsWith(QStringLiteral(".TN3"), Qt::CaseInsensitive)
                                                                  ? chosen
                                                                  : chosen + QStringLiteral(".TN3");
                                                   });
    if (path.isEmpty())
        return;
    const QDir folder = QFileInfo(path).absoluteDir();

    // Also after memory ran out elsewhere the session can be saved; should the record itself
    // not fit, the box says so and nothing else changes.
    try {
        QJsonObject root;
        root.insert(QStringLiteral("version"), sessionFormatVersion);
        root.insert(QStringLiteral("savedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        QJsonObject window;
        window.insert(QStringLiteral("activeDatasetIndex"), activeIndex);
        window.insert(QStringLiteral("colorMapIndex"), currentColorMap);
        window.insert(QStringLiteral("expertMode"), expertModeAction && expertModeAction->isChecked());
        root.insert(QStringLiteral("mainWindow"), window);
        QJsonArray datasets;
        for (size_t p = 0; p < entries.size(); ++p) {
            // The first earlier dataset that shares the reader is the source of a duplicate.
            int duplicateOf = -1;
            for (size_t q = 0; q < p && duplicateOf < 0; ++q) {
                if (entries[q]->reader && entries[q]->reader == entries[p]->reader)
                    duplicateOf = static_cast<int>(q);
            }
            datasets.append(datasetToJson(*entries[p], folder, duplicateOf));
        }
        root.insert(QStringLiteral("datasets"), datasets);
        QJsonArray groups;
        for (const auto& group : groupModel.groups())
            groups.append(filterGroupToJson(*group));
        root.insert(QStringLiteral("filterGroups"), groups);
        root.insert(QStringLiteral("nextGroupId"), groupModel.nextGroupId());
        QJsonArray combine;
        for (const CombinePlotWindow* w : combineWindows)
            combine.append(w->toJson(entries));
        root.insert(QStringLiteral("combineWindows"), combine);
        QJsonArray statistics;
        for (const StatisticalEvalWindow* w : statEvalWindows)
            statistics.append(w->toJson(entries));
        root.insert(QStringLiteral("statEvalWindows"), statistics);

        const QString absolute = QFileInfo(path).absoluteFilePath();
        QString reason;
        if (!writeSessionFile(absolute, root, &reason)) {
            reportSaveFailure(this, QStringLiteral("Error"), QStringLiteral("Failed to write session file: ") + absolute,
                              reason);
            return;
        }
    } catch (const std::bad_alloc&) {
        reportSaveFailure(this, QStringLiteral("Error"),
                          QStringLiteral("Failed to write session file: ") + QFileInfo(path).absoluteFilePath(),
                          QStringLiteral("There was not enough memory for it."));
        return;
    }
    Tervane3::showFileSaved(infoLabel, QStringLiteral("Session saved: %1"), {path});
    if (!leftOut.isEmpty())
        qInfo().noquote() << QStringLiteral("Session saved without the files still waiting to open: ")
                                 + leftOut.join(QStringLiteral(", "));
}

// ---- clearing ----------------------------------------------------------------------------

void MainWindow::clearSession()
{
    // The menu's entry always asks, also while a session is being loaded.
    clearSessionState(true);
}

void MainWindow::resetSessionLoad()
{
    // Only the session's own queue: paths from File > Open opened during a load are opened
    // after it (clearing ends them itself).
    sessionDatasetQueue = {};
    sessionIndexToDatasetId.clear();
    sessionSharedReaders.clear();
    pendingSessionState = QJsonObject();
    renamedDuringSessionLoad.clear();
    sessionLoading = false;
}

bool MainWindow::clearSessionState(bool ask)
{
    if (calculationBusy) {
        prompts().warning(this, clearTitle,
                          QStringLiteral("A calculation is running on the open datasets. "
                                         "Clear the session after it has finished."));
        return false;
    }
    if (entries.empty() && combineWindows.empty() && statEvalWindows.empty() && pendingPathQueue.empty()) {
        // Nothing to close; a load that waits for its first dataset still ends here.
        resetSessionLoad();
        return true;
    }
    // No file leaves the queue while the box counts them, and none after an OK: the waiting
    // files are let go below, before the hold ends (its end takes the next one).
    const QueueHold hold(*this);
    if (ask) {
        const int clicked = prompts().message(
            this, Prompts::Icon::Warning, clearTitle,
            QStringLiteral("This will close all datasets, combine plot windows,\nstatistical evaluation windows and "
                           "image gallery windows.%1\nUnsaved changes will be lost.\n\nContinue?")
                .arg(waitingFilesLine(pendingPathQueue.size())),
            {{QStringLiteral("OK"), QMessageBox::AcceptRole}, {QStringLiteral("Cancel"), QMessageBox::RejectRole, true}});
        if (clicked != 0)
            return false;
    }

    // The caching task reads a dataset through a plain pointer: let it end first (it stops
    // between two chunks), with the wait that makes its writes visible here (as closing the
    // window does).
    if (preloadBusy) {
        stopCachingTask();
        preloadBusy = false;
    }
    preloadIndexQueue = {};
    preloadIndex = -1;
    // Files still waiting to be opened belong to the session that ends: none is opened
    // into the empty window or into a session loaded next, and no box the hold kept back
    // about a dataset or file let go is shown.
    pendingPathQueue = {};
    openingAhead->cancel();
    deferredBoxes.clear();
    refusedOpenings.clear();
    refusalBoxQueued = false;
    cachingProgressTimer->stop();
    cachingProgress.reset();
    loadingStarted = 0;
    loadingShownId = -1;
    resetSessionLoad();
    updateLoadingStatus();

    closeToolWindows();
    // The restoration of the session that ends, and the tool windows waiting for it, end too.
    sessionRestorationPending = false;
    modulusRestorePending = false;
    sessionLoadReport.clear();
    statusLabel->setToolTip(QString());
    pendingToolWindowStates = QJsonObject();
    pendingToolWindowDatasetIds.clear();
    sessionFileDatasets.clear();
    activeIndex = -1;
    filterPanel->setDataset(nullptr);
    calculationsPanel->setDataset(nullptr);
    entries.clear();
    {
        const QSignalBlocker blockList(datasetList);
        datasetList->clear();
    }
    if (datasetTree) {
        const QSignalBlocker blockTree(datasetTree);
        datasetTree->clear();
    }
    filterPanel->setDatasetCount(0);
    groupModel.clear();
    lastPlotDatasetIndex = -1;
    clearDatasetViews();
    // The empty window as it starts, not as the last dataset left it.
    infoLabel->setText(startUpInfoText());
    updateApplyToAllButton();
    scheduleMemoryRelease();
    return true;
}

// ---- loading, phase 1 --------------------------------------------------------------------

void MainWindow::loadSession()
{
    if (calculationBusy) {
        prompts().warning(this, loadTitle, QStringLiteral("A calculation is running. Load the session after it has finished."));
        return;
    }
    // From the first box to the closing of the current session no file leaves the queue:
    // the boxes count them, and files opened meanwhile would be closed again.
    const QueueHold hold(*this);
    // Statistics windows hold the user's categories and choices: closing them is asked
    // about, as Clear Session does.
    if (!entries.empty() || !combineWindows.empty() || !statEvalWindows.empty() || !pendingPathQueue.empty()) {
        const QString waiting = waitingFilesLine(pendingPathQueue.size());
        const QString text =
            waiting.isEmpty()
                ? QStringLiteral("Loading a session will close all current datasets\nand windows. Unsaved changes will "
                                 "be lost.\n\nContinue?")
                : QStringLiteral("Loading a session will close all current datasets\nand windows.%1\nUnsaved changes "
                                 "will be lost.\n\nContinue?")
                      .arg(waiting);
        const int clicked = prompts().message(
            this, Prompts::Icon::Warning, loadTitle, text,
            {{QStringLiteral("OK"), QMessageBox::AcceptRole}, {QStringLiteral("Cancel"), QMessageBox::RejectRole, true}});
        if (clicked != 0)
            return;
    }
    const QString path = prompts().getOpenFileName(this, loadTitle, QString(),
                                                   sessionFilter + QStringLiteral(";;All Files (*)"), nullptr);
    if (path.isEmpty())
        return;
    // A refused file leaves a line in the log too: the box is gone once closed.
    const auto refuse = [this, &path](const QString& text) {
        QString line = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (!line.contains(path))
            line = path + QStringLiteral(": ") + line;
        qWarning().noquote() << QStringLiteral("Load Session refused ") + line;
        prompts().critical(this, QStringLiteral("Error"), text);
    };
    QString error;
    std::optional<SessionDocument> document;
    try {
        document = readSessionFile(path, &error);
    } catch (const std::bad_alloc&) {
        refuse(QStringLiteral("Failed to read: %1\nThere is not enough memory for it.").arg(path));
        return;
    }
    if (!document) {
        refuse(error);
        return;
    }
    if (document->version <= 0) {
        refuse(QStringLiteral("Unrecognized session file format."));
        return;
    }
    // A list or object of the wrong type would otherwise be read as empty, after the
    // current session had been closed.
    const QString problem = sessionStructureProblem(document->root);
    if (!problem.isEmpty()) {
        refuse(QStringLiteral("Invalid session file: %1\n%2.").arg(path, problem));
        return;
    }
    // Keys no reader of this version takes (a misspelt one, one of a later version) are
    // dropped: the log names them once, the file is not refused for them.
    const QStringList unknown = unknownSessionKeys(document->root);
    if (!unknown.isEmpty()) {
        constexpr int kNamed = 20;
        QString list = QStringList(unknown.mid(0, kNamed)).join(QStringLiteral(", "));
        if (unknown.size() > kNamed)
            list += QStringLiteral(" and %1 more").arg(unknown.size() - kNamed);
        qInfo().noquote() << QStringLiteral("Load Session: %1: %2 %3 that this version does not read, ignored: %4.")
                                 .arg(QFileInfo(path).fileName())
                                 .arg(unknown.size())
                                 .arg(unknown.size() == 1 ? QStringLiteral("key") : QStringLiteral("keys"), list);
    }
    if (document->version > sessionFormatVersion)
        prompts().warning(this, QStringLiteral("Warning"),
                          QStringLiteral("This session was saved by a newer version of Tervane3.\n"
                                         "Some settings may not be restored correctly."));
    // Every question about the saved datasets comes before anything closes: a dataset left
    // out must not cost the open session, whatever is answered.
    const QDir folder = QFileInfo(path).absoluteDir();
    const QJsonArray datasets = document->root.value(QStringLiteral("datasets")).toArray();
    // A session may list one file many times (under one path or several spellings of it). The
    // file is located, probed and checked once, each question about it asked once (the
    // fingerprint question once for each record of it the datasets expect), and it is opened
    // and cached once for all of its datasets that restore the same calculations.
    std::map<QString, int> listedAt;
    std::map<QString, int> listedFile;
    std::map<std::pair<QString, QString>, int> listedWith;
    for (const QJsonValue& value : datasets) {
        const QJsonObject object = value.toObject();
        if (object.value(QStringLiteral("isDuplicate")).toBool(false))
            continue;
        const QString stored = storedDatasetPath(object, folder);
        ++listedAt[stored];
        ++listedFile[sameFileKey(stored)];
        ++listedWith[{sameFileKey(stored), fingerprintKey(object)}];
    }
    struct FileCheck
    {
        QString refusal;
        DatasetFingerprint found;
        std::map<QString, bool> answers; // saved fingerprint -> load
    };
    std::map<QString, QString> locatedAt;  // stored path -> located path, empty: left out
    std::map<QString, FileCheck> checks;   // the file -> what its check found
    std::map<std::pair<QString, QByteArray>, int> openedBy; // the file and the calculations -> session index
    std::vector<std::pair<int, QString>> accepted;
    std::map<int, SharedSessionReader> sharing;
    for (int i = 0; i < datasets.size(); ++i) {
        const QJsonObject object = datasets.at(i).toObject();
        if (object.value(QStringLiteral("isDuplicate")).toBool(false))
            continue;
        const QString displayName = object.value(QStringLiteral("displayName")).toString();
        const QString stored = storedDatasetPath(object, folder);
        auto locatedFound = locatedAt.find(stored);
        if (locatedFound == locatedAt.end()) {
            const QString located = locateMissingDataset(object.value(QStringLiteral("filePath")).toString(), folder,
                                                         displayName, listedAt[stored]);
            locatedFound = locatedAt.emplace(stored, located).first;
        }
        const QString located = locatedFound->second;
        if (located.isEmpty())
            continue;
        const QString file = sameFileKey(located);
        const QString expected = fingerprintKey(object);
        auto checkFound = checks.find(file);
        if (checkFound == checks.end()) {
            // Probed like any file, then a reader of its own, closed again: the dataset opens
            // for real when its turn comes.
            FileCheck check;
            check.refusal = probeRefusal(located);
            RTDCReader reader;
            if (check.refusal.isEmpty() && !reader.open(located.toUtf8().toStdString()))
                check.refusal = QString::fromStdString(reader.openError());
            if (check.refusal.isEmpty())
                check.found = fingerprintOf(reader, QString::fromStdString(reader.path()));
            reader.close();
            if (!check.refusal.isEmpty())
                prompts().warning(this, QStringLiteral("Error"),
                                  QStringLiteral("Failed to open: ") + located + QLatin1Char('\n') + check.refusal
                                      + listedLine(listedFile[file], QStringLiteral("none of them is loaded")));
            checkFound = checks.emplace(file, std::move(check)).first;
        }
        FileCheck& check = checkFound->second;
        if (!check.refusal.isEmpty())
            continue;
        const DatasetFingerprint saved = fingerprintFromJson(object.value(QStringLiteral("fingerprint")).toObject());
        bool load = saved == check.found;
        if (!load) {
            auto answer = check.answers.find(expected);
            if (answer == check.answers.end())
                answer = check.answers
                             .emplace(expected, confirmDatasetFingerprint(saved, check.found, displayName,
                                                                          listedWith[{file, expected}]))
                             .first;
            load = answer->second;
        }
        if (!load)
            continue;
        const auto opened = openedBy.emplace(std::make_pair(file, computedColumnsRecord(object)), i);
        if (opened.second)
            accepted.emplace_back(i, located);
        else
            sharing[i] = {opened.first->second, located, false};
    }
    // Everything before this point leaves the current session as it was.
    if (!clearSessionState(false))
        return;

    sessionLoading = true;
    sessionIndexToDatasetId.clear();
    sessionSharedReaders = std::move(sharing);
    pendingSessionState = document->root;
    for (const auto& item : accepted)
        sessionDatasetQueue.push(item);
    // The end of the hold adds the first dataset; the caching chain takes the rest and
    // completes the load once every queue is empty (at once when nothing was accepted).
}

QString MainWindow::locateMissingDataset(const QString& filePath, const QDir& sessionFolder, const QString& displayName,
                                         int listed)
{
    const QString absolute = sessionAbsolutePath(filePath, sessionFolder);
    if (!filePath.isEmpty() && QFileInfo(absolute).isFile())
        return absolute;
    const int clicked = prompts().message(
        this, Prompts::Icon::Warning, QStringLiteral("Dataset Not Found"),
        QStringLiteral("Cannot find dataset:\n%1\n\nDisplay name: %2%3\n\nWould you like to locate it manually?")
            .arg(absolute, displayName, listedLine(listed, QStringLiteral("the answer holds for each"))),
        {{QStringLiteral("Yes"), QMessageBox::YesRole}, {QStringLiteral("No"), QMessageBox::NoRole}});
    // The answer decides what the session holds; the box is gone once closed.
    const QString missing = QStringLiteral("Load Session: dataset \"%1\" not found at %2").arg(displayName, absolute);
    if (clicked != 0) {
        qInfo().noquote() << missing + QStringLiteral("; left out (answered No).");
        return QString();
    }
    const QString chosen =
        prompts().getOpenFileName(this, QStringLiteral("Locate: %1").arg(displayName), sessionFolder.absolutePath(),
                                  QStringLiteral("RT-DC Files (*.rtdc);;All Files (*)"), nullptr);
    qInfo().noquote() << missing
                             + (chosen.isEmpty() ? QStringLiteral("; left out (no file chosen).")
                                                 : QStringLiteral("; located as %1.").arg(chosen));
    return chosen;
}

bool MainWindow::checkDatasetFingerprint(const RTDCReader& freshReader, const QJsonObject& fingerprint,
                                         const QString& displayName)
{
    return confirmDatasetFingerprint(fingerprintFromJson(fingerprint),
                                     fingerprintOf(freshReader, QString::fromStdString(freshReader.path())),
                                     displayName);
}

bool MainWindow::confirmDatasetFingerprint(const DatasetFingerprint& saved, const DatasetFingerprint& found,
                                           const QString& displayName, int listed)
{
    if (saved == found)
        return true;
    // The hash covers the names of the file's own columns: with equal numbers it is what
    // differs, and the box must say so.
    QString features;
    if (!saved.unreadFeatureHash.isEmpty())
        features = QStringLiteral("\nFeatures: the session file holds %1 where the hash of their names belongs, "
                                  "nothing to compare with.")
                       .arg(saved.unreadFeatureHash);
    else if (saved.featureHash != found.featureHash)
        features = saved.featureHash.isEmpty()
                       ? QStringLiteral("\nFeatures: the session file records none to compare with.")
                       : QStringLiteral("\nFeatures: other columns than the session saved (hash of their names: "
                                            "expected %1, found %2).")
                             .arg(saved.featureHash, found.featureHash);
    // A figure the session file holds as something else is named as it stands there.
    const QString expectedEvents = saved.unreadEventCount.isEmpty()
                                       ? QStringLiteral("%1 events").arg(saved.eventCount)
                                       : QStringLiteral("events unknown (the session file holds %1)")
                                             .arg(saved.unreadEventCount);
    const QString expectedSize = saved.unreadFileSize.isEmpty()
                                     ? QStringLiteral("%1 bytes").arg(saved.fileSize)
                                     : QStringLiteral("size unknown (the session file holds %1)").arg(saved.unreadFileSize);
    const int clicked = prompts().message(
        this, Prompts::Icon::Warning, QStringLiteral("Dataset Changed"),
        QStringLiteral("Dataset \"%1\" may have changed since the session was saved.\n\nExpected: %2, %3"
                       "\nFound: %4 events, %5 bytes%6%7\n\nContinue loading this dataset?")
            .arg(displayName, expectedEvents, expectedSize)
            .arg(found.eventCount)
            .arg(found.fileSize)
            .arg(features, listedLine(listed, QStringLiteral("the answer holds for each"))),
        {{QStringLiteral("Yes"), QMessageBox::YesRole}, {QStringLiteral("No"), QMessageBox::NoRole}});
    return clicked == 0;
}

// ---- loading, phase 2 --------------------------------------------------------------------

void MainWindow::restoreSessionDuplicates()
{
    const QJsonArray datasets = pendingSessionState.value(QStringLiteral("datasets")).toArray();
    sessionLoadReport.clear();
    // A dataset made from another of the session shares its reader and columns, as a copy
    // made with "Duplicate Dataset" does; its own state comes with the rest of the session.
    const auto addSharing = [this, &datasets](int i, const DatasetEntry& original) {
        auto copy = std::make_unique<DatasetEntry>();
        copy->id = nextDatasetId++;
        copy->reader = original.reader;
        copy->metadata = original.metadata;
        copy->filePath = original.filePath;
        copy->displayName =
            trimmedDatasetName(datasets.at(i).toObject().value(QStringLiteral("displayName")).toString());
        copy->featuresLoaded = true;
        sessionIndexToDatasetId[i] = copy->id;
        entries.push_back(std::move(copy));
        filterPanel->setDatasetCount(static_cast<int>(entries.size()));
        addDatasetListItem(static_cast<int>(entries.size()) - 1);
    };
    // First the datasets of a file another one opened (duplicates may name them as their
    // source). One whose file failed to open when its turn came (or was closed again after
    // it was reopened) goes with it: the box of that failure named the file, the log and
    // the status line name each dataset.
    for (const auto& [i, shared] : std::exchange(sessionSharedReaders, {})) {
        const auto found = sessionIndexToDatasetId.find(shared.source);
        const DatasetEntry* original = found == sessionIndexToDatasetId.end() ? nullptr : findDatasetById(found->second);
        if (original && original->reader) {
            addSharing(i, *original);
            continue;
        }
        const QString line = QStringLiteral("Load Session: \"%1\" (datasets[%2]) was left out with the dataset whose "
                                            "file it shares: %3 %4.")
                                 .arg(sessionDatasetName(datasets.at(i).toObject()))
                                 .arg(i)
                                 .arg(shared.path, found == sessionIndexToDatasetId.end()
                                                       ? QStringLiteral("could not be opened")
                                                       : QStringLiteral("was closed"));
        qWarning().noquote() << line;
        sessionLoadReport << line;
    }
    for (int i = 0; i < datasets.size(); ++i) {
        const QJsonObject object = datasets.at(i).toObject();
        if (!object.value(QStringLiteral("isDuplicate")).toBool(false))
            continue;
        const QJsonValue sourceValue = object.value(QStringLiteral("duplicateOfIndex"));
        int source = -1;
        const QString broken = duplicateSourceProblem(datasets, i, sourceValue, source);
        if (!broken.isEmpty()) {
            // Nothing else tells of it: no question was asked about this dataset.
            const QString line = QStringLiteral("Load Session: the duplicate \"%1\" (datasets[%2]) was left out: %3.")
                                     .arg(object.value(QStringLiteral("displayName")).toString())
                                     .arg(i)
                                     .arg(broken);
            qWarning().noquote() << line;
            sessionLoadReport << line;
            continue;
        }
        const auto found = sessionIndexToDatasetId.find(source);
        const DatasetEntry* original = found == sessionIndexToDatasetId.end() ? nullptr : findDatasetById(found->second);
        // A duplicate whose source was left out goes with it: the source's own question and
        // its line in the log told of that.
        if (!original)
            continue;
        addSharing(i, *original);
    }
    restoreSessionOrder();
}

bool MainWindow::reopenForSessionSharers()
{
    // The datasets that were to share the reader of a session dataset closed meanwhile (by
    // the user): the first of them (in the file's order) opens the file itself, the others
    // share its reader. Once only: a file closed again (memory ran out) is not opened anew.
    std::map<int, int> reopenedBy; // session index of the closed dataset -> the one reopening
    std::map<int, SharedSessionReader> sharing;
    for (const auto& [i, shared] : sessionSharedReaders) {
        const auto reopened = reopenedBy.find(shared.source);
        if (reopened != reopenedBy.end()) {
            sharing[i] = {reopened->second, shared.path, true};
            continue;
        }
        const auto found = sessionIndexToDatasetId.find(shared.source);
        if (!shared.reopened && found != sessionIndexToDatasetId.end() && !findDatasetById(found->second)) {
            reopenedBy[shared.source] = i;
            sessionDatasetQueue.push({i, shared.path});
            continue;
        }
        sharing[i] = shared;
    }
    sessionSharedReaders = std::move(sharing);
    return !reopenedBy.empty();
}

void MainWindow::restoreSessionOrder()
{
    // The saved order first (skipped datasets left out, duplicates at their places), then
    // whatever was opened while the session loaded, in its own order.
    const int activeId = activeDatasetId();
    std::vector<std::unique_ptr<DatasetEntry>> ordered;
    ordered.reserve(entries.size());
    for (const auto& [sessionIndex, id] : sessionIndexToDatasetId) {
        (void)sessionIndex;
        for (auto& entry : entries) {
            if (entry && entry->id == id)
                ordered.push_back(std::move(entry));
        }
    }
    for (auto& entry : entries) {
        if (entry)
            ordered.push_back(std::move(entry));
    }
    const bool changed = [&] {
        for (size_t i = 0; i < ordered.size(); ++i)
            if (datasetList->item(static_cast<int>(i)) &&
                datasetList->item(static_cast<int>(i))->data(Qt::UserRole).toInt() != ordered[i]->id)
                return true;
        return false;
    }();
    entries = std::move(ordered);
    if (!changed)
        return;
    activeIndex = datasetIndexOfId(activeId);
    lastPlotDatasetIndex = -1;
    {
        const QSignalBlocker blocker(datasetList);
        datasetList->clear();
        for (int i = 0; i < static_cast<int>(entries.size()); ++i)
            addDatasetListItem(i);
        datasetList->setCurrentRow(activeIndex);
    }
}

void MainWindow::applySessionState()
{
    // A new session's restoration: a Cancel of the previous one does not hold it back.
    sessionRestorationStopped = false;
    const QJsonObject& root = pendingSessionState;
    // Each value of the session or a dataset that is replaced by its default is named in the
    // load's report, as the main window's own are below.
    QStringList notes;
    SavedStateReader readSession(notes);
    std::vector<FilterGroup> groups = filterGroupsFromJson(root.value(QStringLiteral("filterGroups")), nullptr, &notes);
    // New groups must not take the id of a loaded one: the counter passes the largest. A value
    // the counter cannot hold is named with the one the load uses (and a save writes).
    int firstFree = 0;
    for (const FilterGroup& group : groups)
        firstFree = std::max(firstFree, group.id + 1);
    int nextGroupId = firstFree;
    const QJsonValue nextGiven = root.value(QStringLiteral("nextGroupId"));
    if (!nextGiven.isUndefined()) {
        QString problem;
        const double given = nextGiven.toDouble();
        if (!nextGiven.isDouble())
            problem = QStringLiteral("is not a number");
        else if (given != std::floor(given))
            problem = QStringLiteral("is not a whole number");
        else if (given < firstFree)
            problem = groups.empty() ? QStringLiteral("is outside 0 to %1").arg(sessionMaxGroupId + 1)
                                     : QStringLiteral("is not above the id of every filter group");
        else if (given > sessionMaxGroupId + 1)
            problem = QStringLiteral("is outside 0 to %1").arg(sessionMaxGroupId + 1);
        if (problem.isEmpty())
            nextGroupId = static_cast<int>(given);
        else if (nextGiven.isDouble() && given > sessionMaxGroupId + 1)
            nextGroupId = sessionMaxGroupId + 1; // never below firstFree: ids end at sessionMaxGroupId
        if (!problem.isEmpty())
            readSession.note("nextGroupId", nextGiven, QStringLiteral(" of the session"), problem,
                             QString::number(nextGroupId));
    }
    groupModel.restore(std::move(groups), nextGroupId);

    const QJsonArray datasets = root.value(QStringLiteral("datasets")).toArray();
    // The note of each dataset whose current event the load replaced, by dataset id: shown,
    // the dataset takes the event it plots first instead, and the note names that one.
    std::map<int, int> replacedEventNotes;
    std::vector<const DatasetEntry*> modulusComputedDuringLoad;
    // Why the modulus settings of a dataset could not be taken, by dataset id, for the box.
    std::map<int, QString> unusableModulusSettings;
    for (const auto& [sessionIndex, id] : sessionIndexToDatasetId) {
        DatasetEntry* entry = findDatasetById(id);
        if (!entry || sessionIndex < 0 || sessionIndex >= datasets.size())
            continue;
        const CalculationRecord computedDuringLoad(*entry);
        const QString nameGivenDuringLoad = entry->displayName;
        const QJsonObject object = datasets.at(sessionIndex).toObject();
        QString unusable;
        const int notesBefore = notes.size();
        applyDatasetJson(*entry, object, &notes,
                         QStringLiteral(" of dataset %1 (\"%2\")").arg(sessionIndex + 1).arg(sessionDatasetName(object)),
                         &unusable);
        if (!unusable.isEmpty())
            unusableModulusSettings[id] = unusable;
        for (int n = notesBefore; n < notes.size(); ++n)
            if (notes.at(n).startsWith(QStringLiteral("The currentEventIndex ")))
                replacedEventNotes[id] = n;
        computedDuringLoad.keepIn(*entry);
        if (renamedDuringSessionLoad.count(id) != 0)
            entry->displayName = nameGivenDuringLoad;
        sessionFileDatasets[id] = {{entry->xFeatureName, entry->yFeatureName, entry->colorFeatureName}};
        if (computedDuringLoad.emodApplied)
            modulusComputedDuringLoad.push_back(entry);
        const int row = datasetIndexOfId(id);
        if (QListWidgetItem* item = datasetList->item(row))
            item->setText(datasetLabel(entry));
    }
    // Datasets made or opened while the session loaded (a duplicate of a session dataset)
    // hold no saved state: a modulus flag there was computed during the load too.
    for (const auto& entry : entries) {
        const bool fromSession = std::any_of(sessionIndexToDatasetId.begin(), sessionIndexToDatasetId.end(),
                                             [&entry](const auto& item) { return item.second == entry->id; });
        if (fromSession)
            continue;
        if (entry->emodApplied)
            modulusComputedDuringLoad.push_back(entry.get());
        // Its switches named the groups the load has just replaced, whose ids the file's groups
        // may have taken: it starts off in every group of the session.
        entry->groupEnabled.clear();
    }
    // The datasets sharing such a column (the session's duplicates made just now among
    // them) record the settings it was computed with, not the file's.
    for (const DatasetEntry* entry : modulusComputedDuringLoad)
        shareModulusSettings(entries, *entry);
    if (datasetFolderViewActive())
        rebuildDatasetTree();

    // The main window's own values; one it cannot take is replaced by its default and named
    // in the load's report, a missing one takes the default without a word.
    QStringList windowNotes;
    SavedStateReader read(windowNotes);
    const QString ofWindow = QStringLiteral(" of the main window");
    const QJsonObject window = root.value(QStringLiteral("mainWindow")).toObject();
    const int colorMap =
        read.choice(window, "colorMapIndex", 0, static_cast<int>(colorMapGroup->actions().size()), ofWindow);
    currentColorMap = colorMap;
    scatterPlot->setColorMap(colorMap);
    for (QAction* action : colorMapGroup->actions())
        action->setChecked(action->data().toInt() == colorMap);
    const bool expertMode = read.boolean(window, "expertMode", false, ofWindow);
    if (expertModeAction)
        expertModeAction->setChecked(expertMode);
    else if (expertMode)
        read.note("expertMode", true, ofWindow, QStringLiteral("cannot be switched on in this version"),
                  QStringLiteral("false"));
    // -1 (no dataset was active) and the default 0 pass whatever the file holds.
    const QJsonValue activeValue = window.value(QStringLiteral("activeDatasetIndex"));
    int activeSessionIndex = 0;
    if (!activeValue.isUndefined()
        && !(SavedStateReader::wholeNumber(activeValue, activeSessionIndex)
             && (activeSessionIndex == 0 || (activeSessionIndex >= -1 && activeSessionIndex < datasets.size())))) {
        read.note("activeDatasetIndex", activeValue, ofWindow,
                  QStringLiteral("is not the index of a dataset in the session"), QStringLiteral("0"));
        activeSessionIndex = 0;
    }

    // The active dataset by its saved index and the id it got, whatever its position now.
    int activeRow = -1;
    const auto activeFound = sessionIndexToDatasetId.find(activeSessionIndex);
    if (activeFound != sessionIndexToDatasetId.end())
        activeRow = datasetIndexOfId(activeFound->second);
    if (activeRow < 0 && !entries.empty())
        activeRow = 0;
    if (activeRow >= 0) {
        activeIndex = -1;
        {
            const QSignalBlocker blocker(datasetList);
            datasetList->setCurrentRow(activeRow);
        }
        activateDataset(activeRow);
    }
    if (const DatasetEntry* shown = shownEntry()) {
        const auto replaced = replacedEventNotes.find(shown->id);
        const QString taken = QStringLiteral("; -1 was taken.");
        if (replaced != replacedEventNotes.end() && shown->currentEventIndex != -1
            && notes[replaced->second].endsWith(taken))
            notes[replaced->second] = notes[replaced->second].chopped(taken.size())
                                      + QStringLiteral("; %1 was taken.").arg(shown->currentEventIndex);
    }
    for (const QStringList* list : {&notes, &windowNotes}) {
        for (const QString& note : *list) {
            const QString line = QStringLiteral("Load Session: ") + note;
            qWarning().noquote() << line;
            sessionLoadReport << line;
        }
    }

    // The tool windows may name computed columns, which no session stores: they are made
    // once the restoration has brought those back (at once when there is nothing to bring).
    const QJsonObject toolWindows{{QStringLiteral("combineWindows"), root.value(QStringLiteral("combineWindows"))},
                                  {QStringLiteral("statEvalWindows"), root.value(QStringLiteral("statEvalWindows"))}};
    // Every dataset of the file: one that was not opened again maps to no id, so that the
    // windows leave its rows out quietly (the load told of it) but name an index that is no
    // dataset of the session.
    std::map<int, int> toolWindowDatasetIds = sessionIndexToDatasetId;
    for (int i = 0; i < datasets.size(); ++i)
        toolWindowDatasetIds.emplace(i, -1);

    for (const auto& entry : entries)
        nextDatasetId = std::max(nextDatasetId, entry->id + 1);
    const int restored = static_cast<int>(entries.size());
    resetSessionLoad();
    // Also with no dataset: the restored groups appear.
    refreshFilterGroupPanel();
    infoLabel->setText(QStringLiteral("Session loaded: %1 dataset(s)").arg(restored));
    // The report waits for the end of the restoration, whose own messages take the status
    // line meanwhile; then it follows the restoration's result (restorePendingToolWindows).
    statusLabel->clear();
    statusLabel->setToolTip(QString());
    restoreSessionModuli(unusableModulusSettings);
    pendingToolWindowStates = toolWindows;
    pendingToolWindowDatasetIds = toolWindowDatasetIds;
    sessionRestorationPending = true;
    continueSessionRestoration();
}

void MainWindow::restorePendingToolWindows()
{
    const QJsonObject states = std::exchange(pendingToolWindowStates, QJsonObject());
    std::map<int, int> ids = std::exchange(pendingToolWindowDatasetIds, {});
    // A dataset closed since the load has no row or entry in the windows either.
    for (auto& [sessionIndex, id] : ids) {
        (void)sessionIndex;
        if (id >= 0 && !findDatasetById(id))
            id = -1;
    }

    // What the windows replaced or left out belongs to the load's report, after what the load
    // itself named; the windows' own lines in the log already tell of it.
    QStringList report = std::exchange(sessionLoadReport, {});
    const auto restore = [&](auto& list, auto makeWindow, const QString& kind, const QString& key) {
        const size_t openedSince = list.size();
        int number = 0;
        for (const QJsonValue& value : states.value(key).toArray()) {
            auto* window = (this->*makeWindow)();
            QStringList notes;
            window->restoreFromJson(value.toObject(), ids, &notes);
            ++number;
            for (const QString& note : notes)
                report << QStringLiteral("Load Session: %1 %2: %3").arg(kind, QString::number(number), note);
            window->show();
        }
        // The saved windows keep their places before any opened while they waited, so a
        // Save writes them in the order of the file.
        std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(openedSince), list.end());
    };
    restore(combineWindows, &MainWindow::createCombinePlotWindow, QStringLiteral("combine plot window"),
            QStringLiteral("combineWindows"));
    restore(statEvalWindows, &MainWindow::createStatisticalEvalWindow, QStringLiteral("statistical evaluation window"),
            QStringLiteral("statEvalWindows"));
    if (report.isEmpty())
        return;
    // The restoration's result (or a calculation's that ended meanwhile) first.
    showReportInStatusLine(statusLabel, statusLabel->text(), report);
}

} // namespace Tervane3
