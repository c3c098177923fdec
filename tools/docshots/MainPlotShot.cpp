// tervane3-mainplot-shot: the main window after a million-event measurement was opened
// through File > Open: density colouring with its colour bar, the density contour lines and
// the Plot Statistics dock with the count of a million whole. Run it under Xvfb so fonts
// render as on a desktop:
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" <tool> <out dir>
// with <tool> build/tools/docshots/tervane3-mainplot-shot. Writes main-plot.png.
#include "mainwindow/MainWindowTestAccess.h"
#include "ShotApplication.h"
#include "ShotFiles.h"

#include "app/MeasurementProbeRunner.h"

#include <QFile>

#include <iostream>

using namespace Tervane3;
using Access = MainWindowTestAccess;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: tervane3-mainplot-shot <output folder>\n";
        return 2;
    }
    // Run on the platform Xvfb offers (offscreen fonts and sizes differ from a desktop's).
    Shot::ShotApplication app(argc, argv);
    setProbeProgram(QStringLiteral(TERVANE3_PROBE_PROGRAM));
    const QString out = QString::fromLocal8Bit(argv[1]);

    const QString measured = out + QStringLiteral("/blood-sample-1M.rtdc");
    if (!Shot::writeSynthetic(measured.toStdString(), "--events 1000000 --seed 11"))
        return 1;

    Test::MainWindowEnvironment env;
    MainWindow window;
    window.resize(1600, 1000);
    window.show();
    env.prompts->answerFiles({measured});
    window.openFile();
    if (!Test::waitForCaching(window, 300000)) {
        std::cerr << "the measurement was not read\n";
        return 1;
    }
    Access::selectKey(Access::combo(window, "colorFeatureCombo"), QStringLiteral("__density_kde__"));
    Access::combo(window, "contourModeCombo")->setCurrentIndex(1);
    Test::waitUntil([] { return false; }, 500);
    const bool ok = Shot::showAndSave(&window, out + QStringLiteral("/main-plot.png"));
    QFile::remove(measured);
    return ok ? 0 : 1;
}
