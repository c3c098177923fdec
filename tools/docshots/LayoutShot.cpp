// tervane3-layout-shot: the pictures of what users read at the window sizes they have (1400
// and 1600 pixels wide), on synthetic measurements with the program's own look. Run it under
// Xvfb so fonts render as on a desktop:
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" <tool> <out dir>
// with <tool> build/tools/docshots/tervane3-layout-shot. With --fit-screen after the folder the
// windows open as on the screen they are shown on (run it with "-screen 0 1280x800x24"), and
// the pictures of the windows are named after the screen: loading-status-1280x800.png,
// event-without-traces-1280x800.png and combine-settings-1280x800.png.
// Writes loading-status.png (the main window at 1400 pixels while the second of two files is
// read: the status bar's column count), event-without-traces.png (the main window at 1600
// pixels showing a measurement without traces after one with them, a range rule of the
// dataset and one of a filter group), combine-settings.png (the combine plot window at 1400
// pixels with its settings in two bands) and export-avi.png (Export Data... with the AVI
// options).
#include "ShotApplication.h"
#include "ShotFiles.h"
#include "mainwindow/MainWindowTestAccess.h"
#include "support/FilterRules.h"

#include "filters/FilterDockWidget.h"
#include "io/ExportDialog.h"
#include "mainwindow/CachingHook.h"
#include "windows/CombinePlotWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QRadioButton>

#include <condition_variable>
#include <iostream>
#include <mutex>

using namespace Tervane3;
using Access = MainWindowTestAccess;

namespace {

// Whether the windows open as the screen they are shown on allows, instead of at the sizes
// of the manual's pictures.
bool fitScreen = false;

// The size the pictures show a window at; on the screen's terms with --fit-screen.
void sizeWindow(QWidget& window, const QSize& size)
{
    if (!fitScreen)
        window.resize(size);
}

void settle()
{
    Test::waitUntil([] { return false; }, 500);
    // Rows taken off the filter panel go with the next turn of an event loop, which a tool
    // without one never reaches.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

bool save(QWidget& widget, const QString& file)
{
    settle();
    if (widget.grab().save(file, "PNG"))
        return true;
    std::cerr << "cannot write " << file.toStdString() << "\n";
    return false;
}

// Holds the caching of one file after its first column until released.
class HeldFile
{
public:
    explicit HeldFile(const std::string& held)
        : path(held)
    {
        setCachingHook([this](const std::string& file, std::size_t done, std::size_t) {
            if (file != path || done != 1)
                return;
            std::unique_lock<std::mutex> lock(mutex);
            waiting = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
        });
    }
    ~HeldFile()
    {
        release();
        setCachingHook(nullptr);
    }
    bool waitHeld()
    {
        return Test::waitUntil([this] {
            std::lock_guard<std::mutex> lock(mutex);
            return waiting;
        });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

private:
    std::string path;
    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false;
    bool released = false;
};

bool loadingShot(const QString& first, const QString& second, const QString& file)
{
    Test::MainWindowEnvironment env;
    MainWindow window;
    sizeWindow(window, QSize(1400, 900));
    window.show();
    Access::addDataset(window, first);
    Test::waitForCaching(window, 120000);
    bool ok = false;
    {
        HeldFile held(second.toStdString());
        Access::addDataset(window, second);
        ok = held.waitHeld() && save(window, file);
        held.release();
        Test::waitForCaching(window, 120000);
    }
    return ok;
}

bool eventShot(const QString& traced, const QString& untraced, const QString& file)
{
    Test::MainWindowEnvironment env;
    MainWindow window;
    sizeWindow(window, QSize(1600, 1000));
    window.show();
    for (const QString& path : {traced, untraced}) {
        Access::addDataset(window, path);
        Test::waitForCaching(window, 120000);
    }
    Access::activate(window, 0);
    settle();
    Access::activate(window, 1);
    DatasetEntry& entry = Access::entry(window, 1);
    entry.filter.addRule(rangeRule("bright_avg", 100, 160));
    const int group = window.addFilterGroup("Large cells");
    window.addRuleToGroup(group, rangeRule("area_um", 40, 200));
    Access::filterPanel(window)->setDataset(&entry);
    window.refreshFilterGroupPanel();
    Access::flushFilterUpdate(window);
    return save(window, file);
}

bool combineShot(const QStringList& paths, const QString& file)
{
    Test::MainWindowEnvironment env;
    MainWindow window;
    for (const QString& path : paths) {
        Access::addDataset(window, path);
        Test::waitForCaching(window, 120000);
    }
    window.openCombinePlotWindow();
    CombinePlotWindow* combine = Access::combineWindows(window).front();
    for (const auto& entry : window.datasets())
        combine->addDataset(entry->id);
    sizeWindow(*combine, QSize(1400, 900));
    combine->findChild<QCheckBox*>(QStringLiteral("syncFeaturesCheck"))->setChecked(true);
    combine->findChild<QComboBox*>(QStringLiteral("colorCombo"))->setCurrentIndex(CombineHeatmap);
    combine->findChild<QComboBox*>(QStringLiteral("contourCombo"))->setCurrentIndex(1);
    combine->findChild<QCheckBox*>(QStringLiteral("showCountCheck"))->setChecked(true);
    combine->rebuildPlots();
    return save(*combine, file);
}

bool exportShot(const QString& path, const QString& file)
{
    Test::MainWindowEnvironment env;
    MainWindow window;
    Access::addDataset(window, path);
    Test::waitForCaching(window, 120000);
    ExportDialog dialog(window.datasets().front().get(), window.datasets(), false, nullptr, nullptr);
    dialog.show();
    settle();
    dialog.findChild<QRadioButton*>(QStringLiteral("formatAviRadio"))->setChecked(true);
    return save(dialog, file);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: tervane3-layout-shot <output folder>\n";
        return 2;
    }
    Shot::ShotApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    fitScreen = argc > 2 && QLatin1String(argv[2]) == QLatin1String("--fit-screen");
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString suffix =
        fitScreen ? QStringLiteral("-%1x%2.png").arg(screen.width()).arg(screen.height()) : QStringLiteral(".png");
    const QString traced = QDir::temp().filePath(QStringLiteral("tervane3-layout-shot-traced.rtdc"));
    const QString untraced = QDir::temp().filePath(QStringLiteral("tervane3-layout-shot-untraced.rtdc"));
    const QString plain = QDir::temp().filePath(QStringLiteral("tervane3-layout-shot-plain.rtdc"));
    if (!Shot::writeSynthetic(traced.toStdString(), "--events 2000 --images --masks --traces --seed 4 --sample \"With traces\"")
        || !Shot::writeSynthetic(untraced.toStdString(), "--events 2000 --images --masks --seed 5 --sample \"Without traces\"")
        || !Shot::writeSynthetic(plain.toStdString(), "--events 20000 --seed 6 --sample \"Without images\""))
        return 1;
    // The dialog's size does not depend on the screen.
    const bool ok = loadingShot(traced, plain, out.filePath(QStringLiteral("loading-status") + suffix))
                    && eventShot(traced, untraced, out.filePath(QStringLiteral("event-without-traces") + suffix))
                    && combineShot({traced, untraced, plain}, out.filePath(QStringLiteral("combine-settings") + suffix))
                    && (fitScreen || exportShot(traced, out.filePath(QStringLiteral("export-avi.png"))));
    for (const QString& file : {traced, untraced, plain})
        QFile::remove(file);
    return ok ? 0 : 1;
}
