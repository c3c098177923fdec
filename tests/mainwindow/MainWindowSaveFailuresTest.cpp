// Every save of the program on two failures the system names: a folder that is a regular
// file (as root a read-only folder is still writable) and a disk that takes no more bytes (a
// file size limit). Each must show one box of failure naming the file with the system's
// reason and keep the reason in the log at warning level; nothing claims success and nothing
// is left behind. On success each names every file it wrote, by its full path, on its status
// line (or in its end box) and in the log. The event exports have their own table (the .rtdc
// writer's library crashes on leaving after a failed close, so it cannot meet the full disk
// here).
#include "MainWindowTestAccess.h"

#include "calc/CalculationsDockWidget.h"
#include "filters/FilterDockWidget.h"
#include "io/StatSummaryExportDialog.h"
#include "plots/ImageViewer.h"
#include "stats/CategoryPanel.h"
#include "stats/StatisticalEvalWindow.h"
#include "windows/CombinePlotWindow.h"
#include "windows/ImageGalleryWindow.h"

#include "support/FileSizeLimit.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

// Twelve events with varying area, deformation and brightness, and a disc in every image
// and mask (the gallery needs both).
void writeSampleMeasurement(const std::string& path, int seed)
{
    // Each measurement has 12 events, and each event has a 20 by 30 frame for the image and for
    // the mask. The per-event columns below are built from the event index and the seed, so the
    // six files made in SetUp differ from one another.
    constexpr hsize_t events = 12;
    constexpr hsize_t rows = 20;
    constexpr hsize_t cols = 30;
    // Every column and frame set written below goes into this one fixture at the given path.
    RtdcFixture file(path);
    std::vector<double> area;
    std::vector<double> deform;
    std::vector<double> bright;
    for (hsize_t i = 0; i < events; ++i) {
        // Area runs from 20 to 30 in steps given by (i*7+seed) mod 11. With seed 0, event 0 gives
        // 20, event 1 gives 27 and event 2 gives 23 (14 mod 11 = 3).
        area.push_back(20.0 + static_cast<double>((i * 7 + seed) % 11));
        // Deformation takes nine levels from 0.01 to 0.05. With seed 0, event 1 gives 0.01 +
        // 0.005*5 = 0.035.
        deform.push_back(0.01 + 0.005 * static_cast<double>((i * 5 + seed) % 9));
        // Brightness rises by one per event and is offset by the seed, so file m3 starts at 103
        // where m0 starts at 100.
        bright.push_back(100.0 + static_cast<double>(i) + seed);
    }
    file.addColumn("area_um", area);
    file.addColumn("deform", deform);
    file.addColumn("bright_avg", bright);
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> mask;
    for (hsize_t i = 0; i < events; ++i) {
        for (hsize_t r = 0; r < rows; ++r) {
            for (hsize_t c = 0; c < cols; ++c) {
                // The mask is a disc of radius 6 centred at row 10, column 15, so it fits inside
                // the 20 by 30 frame. Row 10, column 21 lies at distance 6 and is inside; column
                // 22 is outside.
                mask.push_back(std::hypot(double(r) - 10.0, double(c) - 15.0) <= 6.0 ? 1 : 0);
                // The modulo keeps each pixel between 40 and 139, which fits in a byte. Row 0,
                // column 0 of event 0 is 40.
                image.push_back(static_cast<std::uint8_t>(40 + (r * 7 + c * 3 + i) % 100));
            }
        }
    }
    // Pixels were pushed event by event, then row by row, then column by column, so the flat
    // vectors follow the events × rows × cols order passed here.
    file.addFrames("image", image, events, rows, cols);
    file.addFrames("mask", mask, events, rows, cols);
}

// Each test starts from a window holding six cached measurements. The helpers below find the
// window's actions and the scripted prompts that answer its dialogs.
class MainWindowSaveFailuresTest : public ::testing::Test
{
protected:
    // The files are m0 to m5, each written with its own index as seed. Each one is cached before
    // the next is added. A failed ASSERT here stops the test before its body runs.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (int i = 0; i < 6; ++i) {
            const QString file = path(QStringLiteral("m%1.rtdc").arg(i));
            writeSampleMeasurement(file.toStdString(), i);
            Access::addDataset(w, file);
            ASSERT_TRUE(waitForCaching(w));
        }
    }
    // Every file a test writes lives under the temporary directory.
    QString path(const QString& name) const { return dir.filePath(name); }
    // Entries are read by position in the order they were added, so id(0) is the id of m0.rtdc.
    int id(size_t i) { return Access::entry(w, i).id; }
    // Actions are looked up by object name; findChild returns nullptr when no child has that name.
    QAction* action(const char* name) { return w.findChild<QAction*>(QLatin1String(name)); }
    // Answers queued here are handed, in order, to the dialogs and message boxes the window opens.
    // Calls records what was asked.
    ScriptedPrompts& prompts() { return *env.prompts; }

    // The windows the savers need, made ready to save: a filter group, a fitted projection, a
    // combine plot, a gallery and a statistical evaluation with its results.
    struct Savers
    {
        // Holds only the first measurement.
        CombinePlotWindow* combine = nullptr;
        // A combine window with two plots, which asks how to write them.
        CombinePlotWindow* pair = nullptr;
        ImageGalleryWindow* gallery = nullptr;
        QPushButton* galleryExport = nullptr;
        StatisticalEvalWindow* statistics = nullptr;
    };
    // The helper reports problems with ASSERTs, which only return from the helper. Callers must
    // check HasFatalFailure before they use savers.
    void prepareSavers(Savers& savers)
    {
        w.addFilterGroup("A");
        // Exactly three features are checked for the projection: brightness, area and deformation.
        QListWidget* dimRedFeatures = w.calcDock()->findChild<QListWidget*>(QStringLiteral("dimRedFeatureList"));
        ASSERT_NE(dimRedFeatures, nullptr);
        for (int row = 0; row < dimRedFeatures->count(); ++row) {
            const QString key = dimRedFeatures->item(row)->data(Qt::UserRole).toString();
            dimRedFeatures->item(row)->setCheckState(key == QLatin1String("bright_avg") || key == QLatin1String("area_um")
                                                             || key == QLatin1String("deform")
                                                         ? Qt::Checked
                                                         : Qt::Unchecked);
        }
        // The projection is computed, and the test waits up to 60000 ms for the calculation to
        // stop. Only then must a reference exist, which the reference save needs.
        w.onComputeDimReduction();
        ASSERT_TRUE(waitUntil([this] { return !Access::calcBusy(w); }, 60000));
        ASSERT_TRUE(Access::dimRedReference(w));
        // The prompt log is cleared so that later counts of boxes see only what the saves ask.
        prompts().clear();

        // Each call opens one more combine window. The size checks make front() the first window
        // and back() the second.
        w.openCombinePlotWindow();
        ASSERT_EQ(Access::combineWindows(w).size(), 1u);
        savers.combine = Access::combineWindows(w).front();
        savers.combine->addDataset(id(0));
        w.openCombinePlotWindow();
        ASSERT_EQ(Access::combineWindows(w).size(), 2u);
        savers.pair = Access::combineWindows(w).back();
        savers.pair->addDataset(id(0));
        savers.pair->addDataset(id(1));

        w.openImageGalleryWindow();
        ASSERT_EQ(Access::galleryWindows(w).size(), 1u);
        ImageGalleryWindow* gallery = Access::galleryWindows(w).front();
        savers.gallery = gallery;
        savers.galleryExport = gallery->findChild<QPushButton*>(QStringLiteral("galleryExportButton"));
        ASSERT_NE(savers.galleryExport, nullptr);
        QPushButton* galleryExport = savers.galleryExport;
        // The gallery's export button has to be enabled before the gallery-page save can be
        // clicked.
        ASSERT_TRUE(waitUntil([&] { return galleryExport->isEnabled(); }));

        w.openStatisticalEvalWindow();
        ASSERT_EQ(Access::statEvalWindows(w).size(), 1u);
        StatisticalEvalWindow* statistics = Access::statEvalWindows(w).front();
        savers.statistics = statistics;
        // Categories are added until there are at least two, because the loop below fills
        // categories 0 and 1.
        while (statistics->categories().size() < 2)
            statistics->onAddCategory();
        // i/3 puts measurements 0–2 into the first category and 3–5 into the second.
        for (size_t i = 0; i < 6; ++i)
            ASSERT_TRUE(statistics->categories().at(i / 3)->addDataset(id(i)));
        QListWidget* statFeatures = statistics->findChild<QListWidget*>(QStringLiteral("featureList"));
        ASSERT_NE(statFeatures, nullptr);
        // Only the area feature is left selected for the analysis.
        for (int row = 0; row < statFeatures->count(); ++row)
            statFeatures->item(row)->setSelected(statFeatures->item(row)->data(Qt::UserRole).toString()
                                                 == QLatin1String("area_um"));
        // The analysis, ROC and distribution buttons are clicked in turn. Their results are what
        // the statistics, ROC and distribution exports write. The lists checked below show that
        // the last two produced plots.
        statistics->findChild<QPushButton*>(QStringLiteral("runAnalysisButton"))->click();
        statistics->findChild<QPushButton*>(QStringLiteral("runRocButton"))->click();
        statistics->findChild<QPushButton*>(QStringLiteral("updateDistributionsButton"))->click();
        // None of these steps may open a message box. If one does, its text is printed.
        ASSERT_EQ(prompts().count(ScriptedPrompts::Kind::Message), 0) << prompts().last()->text.toStdString();
        ASSERT_FALSE(statistics->rocPlotList().empty());
        ASSERT_FALSE(statistics->distributionPlotList().empty());
        prompts().clear();
    }

    // Members are built in declaration order, so the environment and the temporary directory exist
    // before the window, and the window is destroyed first.
    MainWindowEnvironment env;
    QTemporaryDir dir;
    MainWindow w;
};

// Regression: Save Session into a folder that took no file said "Failed to write session
// file: <path>" with no reason and nothing in the log, where the exports gave "Reason: ...";
// the reference save kept nothing in the log.
TEST_F(MainWindowSaveFailuresTest, EverySaveGivesTheReasonAndLogsIt)
{
    // The same windows are prepared for every save in the table.
    Savers savers;
    prepareSavers(savers);
    // A fatal failure inside prepareSavers only left that helper, so the test has to stop here.
    if (HasFatalFailure())
        return;
    CombinePlotWindow* combine = savers.combine;
    QPushButton* galleryExport = savers.galleryExport;
    StatisticalEvalWindow* statistics = savers.statistics;

    const QString tsv = QStringLiteral("Tab-separated values (*.tsv)");
    const QString png = QStringLiteral("PNG Image (*.png)");
    struct Save
    {
        const char* name;
        const char* suffix; // empty: the saver takes a folder
        std::function<void(const QString& target)> run;
    };
    // Each row first queues the answers its save will ask for, then starts the save through the
    // same entry point the user would use.
    const Save saves[] = {
        {"session", ".TN3",
         [&](const QString& target) {
             prompts().answerFiles({target});
             w.saveSession();
         }},
        {"filter groups", ".tn3fg",
         [&](const QString& target) {
             // The filter-group export first shows a dialog, which is accepted, and then the file
             // dialog, which gets the target.
             prompts().answerDialog(QDialog::Accepted);
             prompts().answerFiles({target});
             emit Access::filterPanel(w)->exportGroupsRequested();
         }},
        {"statistical summary", ".tsv",
         [&](const QString& target) {
             prompts().answerDialog(QDialog::Accepted);
             // The summary export takes its path from its own dialog's line edit. The hook runs
             // while that dialog is open and writes the target into the box before the queued
             // Accepted closes it.
             prompts().whileOpen = [target](const ScriptedPrompts::Call& call) {
                 if (call.kind != ScriptedPrompts::Kind::Dialog)
                     return;
                 for (QWidget* widget : QApplication::topLevelWidgets())
                     if (auto* dialog = qobject_cast<StatSummaryExportDialog*>(widget))
                         dialog->findChild<QLineEdit*>(QStringLiteral("outputEdit"))->setText(target);
             };
             action("exportStatSummaryAction")->trigger();
             // The hook is removed so that it cannot act on the dialogs of later rows.
             prompts().whileOpen = nullptr;
         }},
        {"main plot as PNG", ".png",
         [&](const QString& target) {
             // The second argument is the filter the file dialog reports as selected. It decides
             // the format the plot is written in.
             prompts().answerFiles({target}, png);
             action("exportPlotAction")->trigger();
         }},
        {"main plot as PDF", ".pdf",
         [&](const QString& target) {
             prompts().answerFiles({target}, QStringLiteral("PDF Document (*.pdf)"));
             action("exportPlotAction")->trigger();
         }},
        {"event image", ".png",
         [&](const QString& target) {
             prompts().answerFiles({target}, QStringLiteral("PNG Images (*.png)"));
             Access::imageViewer(w)->saveImage();
         }},
        {"dimension-reduction reference", ".tn3dr",
         [&](const QString& target) {
             prompts().answerFiles({target});
             w.onSaveDimRedReference();
         }},
        {"combine plots", ".svg",
         [&](const QString& target) {
             prompts().answerFiles({target}, QStringLiteral("SVG Vector (*.svg)"));
             combine->exportPlots();
         }},
        {"combine plot statistics", ".tsv",
         [&](const QString& target) {
             prompts().answerFiles({target}, QStringLiteral("Tab-Separated Values (*.tsv)"));
             combine->exportStatistics();
         }},
        {"gallery page", ".png",
         [&](const QString& target) {
             prompts().answerFiles({target});
             galleryExport->click();
         }},
        {"statistics plots", ".png",
         [&](const QString& target) {
             prompts().answerFiles({target}, png);
             statistics->exportPlots();
         }},
        {"statistics table", ".tsv",
         [&](const QString& target) {
             prompts().answerFiles({target}, tsv);
             statistics->exportTable();
         }},
        {"ROC plots", ".pdf",
         [&](const QString& target) {
             prompts().answerFiles({target}, QStringLiteral("PDF Document (*.pdf)"));
             statistics->exportROCPlots();
         }},
        {"ROC table", ".tsv",
         [&](const QString& target) {
             prompts().answerFiles({target}, tsv);
             statistics->exportROCTable();
         }},
        {"ROC curve data", ".csv",
         [&](const QString& target) {
             prompts().answerFiles({target}, QStringLiteral("CSV (*.csv)"));
             statistics->exportROCData();
         }},
        {"distribution plots", "",
         [&](const QString& target) {
             // The distribution plots are given the folder itself, as their suffix is empty.
             prompts().answerFiles({target});
             statistics->exportDistributionPlots();
         }},
    };

    // Creates an empty regular file named plain. Any path below it has a non-folder as its parent,
    // so opening it fails with ENOTDIR.
    QFile blocker(path(QStringLiteral("plain")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The full folder is a real directory. Writes into it fail only while the file size limit is
    // active.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("full"))));
    struct Failure
    {
        const char* name;
        QString folder;
        int error;
        bool fullDisk;
    };
    // Each row gives the folder to write into, the errno its failure must report, and whether a
    // file size limit is set during the save.
    const Failure failures[] = {
        {"below a regular file", path(QStringLiteral("plain")), ENOTDIR, false},
        {"on a full disk", path(QStringLiteral("full")), EFBIG, true},
    };
    for (const Failure& failure : failures) {
        // The reason is the system's text for the expected errno. Both the box and the log line
        // must contain it.
        const QString reason = QString::fromLocal8Bit(std::strerror(failure.error));
        for (const Save& save : saves) {
            SCOPED_TRACE(std::string(save.name) + " " + failure.name);
            // With the suffix .TN3 and the plain row, the target is <dir>/plain/x.TN3. The
            // distribution plots get the folder itself.
            const QString target = *save.suffix ? failure.folder + QStringLiteral("/x") + QLatin1String(save.suffix)
                                                : failure.folder;
            // The prompt log is cleared per save, so the single box counted below is this save's
            // own.
            prompts().clear();
            ExpectQtWarnings quiet;
            // The log collects lines written while it lives; only its warnings are checked below.
            LoggedLines log;
            {
                // The limit object is made only for the full-disk row. It is destroyed at the
                // closing brace, before any check runs.
                std::optional<FileSizeLimit> limit;
                if (failure.fullDisk) {
                    limit.emplace(16);
                    // The row must not pass because the limit failed to take effect.
                    ASSERT_TRUE(limit->isActive());
                }
                save.run(target);
            }
            // Exactly one message box must appear. It must not carry the information icon, and it
            // must name both the reason and the target in native separators.
            int boxes = 0;
            for (const ScriptedPrompts::Call& call : prompts().calls()) {
                if (call.kind != ScriptedPrompts::Kind::Message)
                    continue;
                ++boxes;
                EXPECT_NE(call.icon, Prompts::Icon::Information) << call.text.toStdString();
                EXPECT_TRUE(call.text.contains(reason)) << call.text.toStdString();
                // The reference's box gave the reason alone, not the file it could not write.
                EXPECT_TRUE(call.text.contains(QDir::toNativeSeparators(target))) << call.text.toStdString();
            }
            EXPECT_EQ(boxes, 1);
            // At least one warning line must start with "Save failed: " or "Export failed: " and
            // contain the reason.
            const QStringList lines = log.warnings();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
                const bool failed = line.startsWith(QLatin1String("Save failed: ")) || line.startsWith(QLatin1String("Export failed: "));
                return failed && line.contains(reason);
            })) << "no log line of the failure with its reason";
            // The full folder is checked after every row, including the plain rows, where nothing
            // is written into it. No partial file may remain there.
            EXPECT_TRUE(QDir(path(QStringLiteral("full"))).entryList(QDir::Files).isEmpty())
                << "nothing is left behind";
        }
    }
}


// Regression: the saves outside the Export menu wrote their files without naming them: the
// combine window's and the statistical evaluation window's exports said nothing, the session
// and the filter groups named no folder, the reference only its size. Each now names every
// file it wrote, by its full path, on its status line (or in its end box) and in the log.
TEST_F(MainWindowSaveFailuresTest, EverySaveNamesTheFilesItWrote)
{
    // The same prepared windows are used. Each row writes into an empty folder of its own.
    Savers savers;
    prepareSavers(savers);
    if (HasFatalFailure())
        return;
    // Each getter reads its text only when it is called after the save, so it sees the message
    // left by that save.
    const auto statusBarOf = [](QMainWindow* window) {
        return [window] { return window->statusBar()->currentMessage(); };
    };
    // These read the main window's status text and its info label.
    const auto mainStatus = [this] { return Access::statusText(w); };
    const auto mainInfo = [this] { return Access::infoLabel(w)->text(); };
    // The end box is the last prompt, taken only when it is an information message. Otherwise the
    // result is empty, so a missing end box fails the contains check below.
    const auto endBox = [this] {
        const ScriptedPrompts::Call* box = prompts().last();
        return box && box->kind == ScriptedPrompts::Kind::Message && box->icon == Prompts::Icon::Information
                   ? box->text
                   : QString();
    };

    struct Save
    {
        const char* name;
        QString typed;             // as the file dialog returns it ("." for the folder dialog)
        QString filter;            // the filter the dialog reports as selected
        QStringList written;       // the files the save writes, in the row's folder
        QStringList firstAnswers;  // boxes answered on the way
        std::function<void(const QString& typed)> run;
        std::function<QString()> shown; // where the save says what it wrote
    };
    const QString tsv = QStringLiteral("Tab-separated values (*.tsv)");
    const QString png = QStringLiteral("PNG Image (*.png)");
    const QString svg = QStringLiteral("SVG Vector (*.svg)");
    // The typed name has no extension, and the written file gets one from the save. For example,
    // "s" for the session becomes s.TN3. The pair window writes either one grid image or one
    // numbered file per plot, depending on the box answered first.
    const Save saves[] = {
        {"session", "s", {}, {"s.TN3"}, {}, [&](const QString&) { w.saveSession(); }, mainInfo},
        {"filter groups", "g", {}, {"g.tn3fg"}, {},
         [&](const QString&) {
             prompts().answerDialog(QDialog::Accepted);
             emit Access::filterPanel(w)->exportGroupsRequested();
         },
         mainInfo},
        {"dimension-reduction reference", "r", {}, {"r.tn3dr"}, {}, [&](const QString&) { w.onSaveDimRedReference(); },
         mainStatus},
        {"main plot", "p", QStringLiteral("PDF Document (*.pdf)"), {"p.pdf"}, {},
         [&](const QString&) { action("exportPlotAction")->trigger(); }, mainStatus},
        {"event image", "e", QStringLiteral("PNG Images (*.png)"), {"e.png"}, {QStringLiteral("OK")},
         [&](const QString&) { Access::imageViewer(w)->saveImage(); }, mainStatus},
        {"statistical summary", "sum.tsv", {}, {"sum.tsv"}, {},
         [&](const QString& typed) {
             prompts().answerDialog(QDialog::Accepted);
             prompts().whileOpen = [typed](const ScriptedPrompts::Call& call) {
                 if (call.kind != ScriptedPrompts::Kind::Dialog)
                     return;
                 for (QWidget* widget : QApplication::topLevelWidgets())
                     if (auto* dialog = qobject_cast<StatSummaryExportDialog*>(widget))
                         dialog->findChild<QLineEdit*>(QStringLiteral("outputEdit"))->setText(typed);
             };
             action("exportStatSummaryAction")->trigger();
             prompts().whileOpen = nullptr;
         },
         endBox},
        {"combine plot", "c", svg, {"c.svg"}, {}, [&](const QString&) { savers.combine->exportPlots(); },
         statusBarOf(savers.combine)},
        {"combine plots in one grid", "grid", png, {"grid.png"}, {QStringLiteral("Single Grid Image")},
         [&](const QString&) { savers.pair->exportPlots(); }, statusBarOf(savers.pair)},
        {"combine plots one file each", "each", svg, {"each_1.svg", "each_2.svg"}, {QStringLiteral("Individual Plots")},
         [&](const QString&) { savers.pair->exportPlots(); }, statusBarOf(savers.pair)},
        {"combine plot statistics", "cs", QStringLiteral("Tab-Separated Values (*.tsv)"), {"cs.tsv"}, {},
         [&](const QString&) { savers.combine->exportStatistics(); }, statusBarOf(savers.combine)},
        {"gallery page", "page", {}, {"page.png"}, {}, [&](const QString&) { savers.galleryExport->click(); },
         statusBarOf(savers.gallery)},
        {"statistics plots", "sp", png, {"sp.png"}, {}, [&](const QString&) { savers.statistics->exportPlots(); },
         statusBarOf(savers.statistics)},
        {"statistics table", "st", tsv, {"st.tsv"}, {}, [&](const QString&) { savers.statistics->exportTable(); },
         statusBarOf(savers.statistics)},
        {"ROC plots", "rp", svg, {"rp.svg"}, {}, [&](const QString&) { savers.statistics->exportROCPlots(); },
         statusBarOf(savers.statistics)},
        {"ROC table", "rt", tsv, {"rt.tsv"}, {}, [&](const QString&) { savers.statistics->exportROCTable(); },
         statusBarOf(savers.statistics)},
        {"ROC curve data", "rd", QStringLiteral("CSV (*.csv)"), {"rd.csv"}, {},
         [&](const QString&) { savers.statistics->exportROCData(); }, statusBarOf(savers.statistics)},
        {"distribution plots", ".", {}, {"distribution_1.svg"}, {},
         [&](const QString&) { savers.statistics->exportDistributionPlots(); }, endBox},
    };
    int row = 0;
    for (const Save& save : saves) {
        SCOPED_TRACE(save.name);
        // A folder of its own: no line left by an earlier save names these files.
        const QString folder = path(QStringLiteral("named%1").arg(row++));
        ASSERT_TRUE(QDir().mkpath(folder));
        // cleanPath turns the folder dialog's "." into the folder itself. For the session row it
        // gives <dir>/named0/s.
        const QString typed = QDir::cleanPath(folder + QLatin1Char('/') + save.typed);
        prompts().clear();
        // The file dialog returns the typed path with the row's filter. The first answers, such as
        // "Single Grid Image", go to the boxes asked before writing.
        prompts().answerFiles({typed}, save.filter);
        for (const QString& answer : save.firstAnswers)
            prompts().answerMessage(answer);
        LoggedLines log;
        save.run(typed);
        // No message box may carry a warning or critical icon while the save succeeds.
        for (const ScriptedPrompts::Call& call : prompts().calls()) {
            EXPECT_FALSE(call.kind == ScriptedPrompts::Kind::Message
                         && (call.icon == Prompts::Icon::Warning || call.icon == Prompts::Icon::Critical))
                << call.text.toStdString();
        }
        // The text is read once, after the save has finished.
        const QString shown = save.shown();
        for (const QString& name : save.written) {
            // The file must exist and hold bytes. Its absolute native path must appear in the
            // shown text and in at least one info-level log line.
            const QString file = QDir::toNativeSeparators(QFileInfo(folder + QLatin1Char('/') + name).absoluteFilePath());
            EXPECT_GT(QFileInfo(file).size(), 0) << file.toStdString();
            EXPECT_TRUE(shown.contains(file)) << "shown: " << shown.toStdString() << "\nnot named: " << file.toStdString();
            // filter keeps the lines that contain the path; an empty result means no line names
            // it.
            EXPECT_FALSE(log.at(QtInfoMsg).filter(file).isEmpty()) << "the log does not name " << file.toStdString();
        }
    }
}

// Regression: the file dialog checked the name as typed, and the program then added the
// extension: Save Session with "keep" typed replaced keep.TN3 without a question, and so did
// every other save; "old.json" was asked about and old.json.tn3fg written. Each save asks
// once about the files it writes: No keeps them (and opens the file dialog again at the
// name asked about), Yes replaces them; a file of the typed name is left alone.
TEST_F(MainWindowSaveFailuresTest, EverySaveAsksBeforeReplacingTheFilesItWrites)
{
    // The same windows are used. Each row's files are first created with known contents so that
    // replacing them can be seen.
    Savers savers;
    prepareSavers(savers);
    if (HasFatalFailure())
        return;
    // The combine window with two plots, written one file each.
    CombinePlotWindow* pair = savers.pair;

    struct Save
    {
        const char* name;
        QString typed;             // as the file dialog returns it (a folder for the folder dialog)
        QString filter;            // the filter the dialog reports as selected
        QStringList written;       // the files the save writes, in the row's folder
        bool reopens;              // No opens the save dialog again, at the written name
        QStringList firstAnswers;  // boxes answered before the question about replacing
        std::function<void(const QString& folder)> run;
    };
    const QString tsv = QStringLiteral("Tab-separated values (*.tsv)");
    const QString png = QStringLiteral("PNG Image (*.png)");
    // The summary path is typed into the box first and then chosen through Browse..., which takes
    // the queued file answer. The file written is therefore the browsed name, not other.tsv.
    const auto statSummary = [&](const QString& folder) {
        // Typed into the box first, then chosen with Browse..., which adds no extension.
        prompts().answerDialog(QDialog::Accepted);
        prompts().whileOpen = [folder](const ScriptedPrompts::Call& call) {
            if (call.kind != ScriptedPrompts::Kind::Dialog)
                return;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<StatSummaryExportDialog*>(widget)) {
                    dialog->findChild<QLineEdit*>(QStringLiteral("outputEdit"))->setText(folder + QStringLiteral("/other.tsv"));
                    dialog->findChild<QPushButton*>(QStringLiteral("browseButton"))->click();
                }
            }
        };
        action("exportStatSummaryAction")->trigger();
        prompts().whileOpen = nullptr;
    };
    const Save saves[] = {
        {"session", "keep", {}, {"keep.TN3"}, true, {}, [&](const QString&) { w.saveSession(); }},
        {"filter groups", "keep", {}, {"keep.tn3fg"}, true, {},
         [&](const QString&) {
             prompts().answerDialog(QDialog::Accepted);
             emit Access::filterPanel(w)->exportGroupsRequested();
         }},
        {"filter groups typed with another extension", "old.json", {}, {"old.json.tn3fg"}, true, {},
         [&](const QString&) {
             prompts().answerDialog(QDialog::Accepted);
             emit Access::filterPanel(w)->exportGroupsRequested();
         }},
        {"main plot", "keep", QStringLiteral("PDF Document (*.pdf)"), {"keep.pdf"}, true, {},
         [&](const QString&) { action("exportPlotAction")->trigger(); }},
        {"event image", "keep", QStringLiteral("PNG Images (*.png)"), {"keep.png"}, true, {},
         [&](const QString&) { Access::imageViewer(w)->saveImage(); }},
        {"dimension-reduction reference", "keep", {}, {"keep.tn3dr"}, true, {},
         [&](const QString&) { w.onSaveDimRedReference(); }},
        {"combine plot", "keep", QStringLiteral("SVG Vector (*.svg)"), {"keep.svg"}, true, {},
         [&](const QString&) { savers.combine->exportPlots(); }},
        {"combine plots one file each", "keep", QStringLiteral("SVG Vector (*.svg)"), {"keep_1.svg", "keep_2.svg"},
         false, {QStringLiteral("Individual Plots")}, [&](const QString&) { pair->exportPlots(); }},
        {"combine plot statistics", "keep", QStringLiteral("Tab-Separated Values (*.tsv)"), {"keep.tsv"}, true, {},
         [&](const QString&) { savers.combine->exportStatistics(); }},
        {"gallery page", "keep", {}, {"keep.png"}, true, {}, [&](const QString&) { savers.galleryExport->click(); }},
        {"statistics plots", "keep", png, {"keep.png"}, true, {}, [&](const QString&) { savers.statistics->exportPlots(); }},
        {"statistics table", "keep", tsv, {"keep.tsv"}, true, {}, [&](const QString&) { savers.statistics->exportTable(); }},
        {"distribution plots", ".", {}, {"distribution_1.svg"}, false, {},
         [&](const QString&) { savers.statistics->exportDistributionPlots(); }},
        {"statistical summary", "keep.tsv", {}, {"keep.tsv"}, true, {}, statSummary},
    };
    // "old" marks the files that may be replaced. "plain" marks the file of the typed name, which
    // must never change.
    const QByteArray old("old");
    const QByteArray plain("plain");
    // A file that cannot be opened reads as "(missing)", so a deleted file never compares equal to
    // "old".
    const auto contents = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };
    // This succeeds only when the file opens and every byte is written.
    const auto put = [](const QString& file, const QByteArray& bytes) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    int row = 0;
    for (const Save& save : saves) {
        SCOPED_TRACE(save.name);
        // Each row gets its own folder, so the files planted by one row cannot affect the question
        // of another.
        const QString folder = path(QStringLiteral("row%1").arg(row++));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString typed = QDir::cleanPath(folder + QLatin1Char('/') + save.typed);
        // Every file the save will write is planted beforehand with "old", so the save must ask
        // about each of them.
        QStringList written;
        for (const QString& name : save.written) {
            written << folder + QLatin1Char('/') + name;
            ASSERT_TRUE(put(written.back(), old));
        }
        // For typed "keep" and a written keep.TN3, the typed file is a different file, so it is
        // planted with "plain". For the summary's keep.tsv, or the folder dialog's ".", no such
        // file is made.
        const bool typedIsOther = !written.contains(typed) && typed != folder;
        if (typedIsOther) {
            ASSERT_TRUE(put(typed, plain));
        }
        // The question must match exactly. With two files it reads "These 2 files already exist:",
        // followed by one full path per line and then "Replace them?".
        const QString question =
            written.size() == 1
                ? QStringLiteral("The file already exists:\n%1\n\nReplace it?").arg(written.front())
                : QStringLiteral("These %1 files already exist:\n%2\n\nReplace them?")
                      .arg(written.size())
                      .arg(written.join(QLatin1Char('\n')));
        // This counts Yes/No questions and requires each one to carry the expected text.
        const auto questionsAsked = [&] {
            int n = 0;
            for (const ScriptedPrompts::Call& call : prompts().calls()) {
                if (call.kind == ScriptedPrompts::Kind::Message && call.icon == Prompts::Icon::Question
                    && call.buttons.contains(QStringLiteral("&Yes"))) {
                    EXPECT_EQ(call.text.toStdString(), question.toStdString());
                    ++n;
                }
            }
            return n;
        };
        // No runs first. The files still hold "old" afterwards, so the Yes run meets the same
        // existing files and is asked the same question.
        for (const char* answer : {"&No", "&Yes"}) {
            SCOPED_TRACE(answer);
            prompts().clear();
            // Only one file answer is queued, so a dialog reopened after No receives none.
            prompts().answerFiles({typed}, save.filter);
            for (const QString& first : save.firstAnswers)
                prompts().answerMessage(first);
            // The answer to the replace question is queued after any boxes the save asks first,
            // because answers are consumed in order.
            prompts().answerMessage(QLatin1String(answer));
            save.run(folder);
            EXPECT_EQ(questionsAsked(), 1);
            const bool replaced = answer == std::string("&Yes");
            for (const QString& file : written)
                EXPECT_EQ(contents(file) != old, replaced) << file.toStdString();
            if (typedIsOther) {
                EXPECT_EQ(contents(typed), plain) << "the file of the typed name was touched";
            }
            // After No the dialog opens again at the name it asked about (here cancelled).
            const auto dialogs = save.typed == QLatin1String(".") ? ScriptedPrompts::Kind::Directory
                                                                  : ScriptedPrompts::Kind::SaveFileName;
            // The file dialog, or the folder dialog for the "." row, opens twice only after No on
            // a save that reopens it.
            EXPECT_EQ(prompts().count(dialogs), !replaced && save.reopens ? 2 : 1);
            QString lastStart;
            // The text kept is that of the last dialog of the right kind. After No it must be the
            // first written file, for example <dir>/row0/keep.TN3 for the session.
            for (const ScriptedPrompts::Call& call : prompts().calls())
                lastStart = call.kind == dialogs ? call.text : lastStart;
            if (!replaced && save.reopens) {
                EXPECT_EQ(lastStart.toStdString(), written.front().toStdString());
            }
        }
    }
}

} // namespace
