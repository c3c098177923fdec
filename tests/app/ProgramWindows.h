// The program's windows as a user meets them, for the tests of the input guards: the
// application prepared as main() prepares it (look, numbers, guards), the main window with a
// tiny measurement made by the test (images, two fluorescence channels, filter rules), the
// tool windows opened from it, the summary export dialog; and input as the window system
// delivers it (spontaneous wheel, mouse and key events through Qt's window system interface,
// so that Qt gives the focus and propagates events as it does for a user).
#pragma once

#include "../mainwindow/MainWindowTestAccess.h"

#include "app/Startup.h"
#include "calc/CalculationsDockWidget.h"
#include "filters/FilterDockWidget.h"
#include "io/StatSummaryExportDialog.h"
#include "stats/StatisticalEvalWindow.h"
#include "support/FilterRules.h"
#include "support/QuietOffscreen.h"
#include "support/RtdcFixture.h"
#include "support/WaitUntil.h"
#include "windows/CombinePlotWindow.h"
#include "windows/ImageGalleryWindow.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

// Qt's entry for the window system's input: what it delivers is spontaneous, and Qt gives
// the focus by the wheel before any event filter runs.
#include <qpa/qwindowsysteminterface.h>

#include <memory>
#include <vector>

namespace Tervane3::Test {

// Spontaneous input at a widget, through the window that holds it.
inline QWindow* windowOf(const QWidget* w)
{
    return w->window()->windowHandle();
}

inline QPoint inWindow(const QWidget* w, QPoint at)
{
    return w->mapTo(w->window(), at);
}

// One notch of the wheel (down for a negative count) over the middle of the widget.
inline void wheelOver(const QWidget* w, int notches = -1)
{
    const QPoint at = w->rect().center();
    QWindowSystemInterface::handleWheelEvent(windowOf(w), QPointF(inWindow(w, at)), QPointF(w->mapToGlobal(at)),
                                             QPoint(), QPoint(0, 120 * notches));
    QCoreApplication::processEvents();
}

// A click of the left button at a point of the widget (its middle by default).
inline void clickOn(const QWidget* w, QPoint at = QPoint(-1, -1))
{
    if (at.x() < 0)
        at = w->rect().center();
    // The window system makes a window clicked into the active one (the offscreen platform
    // leaves that to the program).
    if (!w->window()->isActiveWindow()) {
        QApplication::setActiveWindow(w->window());
        QCoreApplication::processEvents();
    }
    QTest::mouseClick(windowOf(w), Qt::LeftButton, Qt::NoModifier, inWindow(w, at));
    QCoreApplication::processEvents();
}

// A key pressed and released, delivered to the focus of the widget's window.
inline void pressKey(const QWidget* inWindowOf, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(windowOf(inWindowOf), key, modifiers);
    QCoreApplication::processEvents();
}

// The text typed key by key (ASCII), delivered to the focus of the widget's window.
inline void typeText(const QWidget* inWindowOf, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(windowOf(inWindowOf), c.toLatin1());
    QCoreApplication::processEvents();
}

// The controls a wheel can change.
inline bool isValueControl(const QWidget* w)
{
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QTabBar*>(w)
           || (qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w));
}

// Every value control of the window that a user can reach now (shown, enabled).
inline std::vector<QWidget*> reachableControls(QWidget* top)
{
    std::vector<QWidget*> controls;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (isValueControl(w) && w->isVisible() && w->isEnabled() && w->window() == top)
            controls.push_back(w);
    }
    return controls;
}

// Scrolls the control into view when it lies in a scroll area.
inline void bringIntoView(QWidget* control)
{
    for (QWidget* w = control->parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            area->ensureWidgetVisible(control, 0, 0);
            QCoreApplication::processEvents();
        }
    }
}

// The application object prepared as main() prepares it; it stays so for the rest of the
// test executable, as for the program.
inline void prepareApplicationAsMainDoes()
{
    static const bool prepared = [] {
        configureApplication(*static_cast<QApplication*>(QCoreApplication::instance()));
        return true;
    }();
    (void)prepared;
}

// The main window over one tiny measurement, and the windows opened from it.
class ProgramWindows
{
public:
    static constexpr int kEvents = 40;

    ProgramWindows()
    {
        prepareApplicationAsMainDoes();
        const QString path = dir.filePath(QStringLiteral("cells.rtdc"));
        {
            RtdcFixture file(path.toStdString());
            std::vector<double> area, deform, bright, fl1, fl2;
            for (int i = 0; i < kEvents; ++i) {
                area.push_back(10.0 + i);
                deform.push_back(0.01 + 0.001 * i);
                bright.push_back(100.0 + i);
                fl1.push_back(50.0 + i);
                fl2.push_back(70.0 + 2 * i);
            }
            file.addColumn<double>("area_um", area);
            file.addColumn<double>("deform", deform);
            file.addColumn<double>("bright_avg", bright);
            file.addColumn<double>("fl1_max", fl1);
            file.addColumn<double>("fl2_max", fl2);
            std::vector<std::uint8_t> pixels(static_cast<size_t>(kEvents) * 8 * 10);
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = static_cast<std::uint8_t>(i % 251);
            file.addFrames("image", pixels, kEvents, 8, 10);
            file.close();
        }
        main.resize(1200, 800);
        main.show();
        MainWindowTestAccess::addDataset(main, path);
        waitForCaching(main);
        DatasetEntry& entry = MainWindowTestAccess::entry(main, 0);
        entry.filter.addRule(rangeRule("area_um", 12, 45));
        entry.filter.addRule(rangeRule("deform", 0.01, 0.05));
        const int group = main.addFilterGroup("Gate");
        main.addRuleToGroup(group, rangeRule("bright_avg", 100, 130));
        main.setGroupEnabled(entry.id, group, true);
        MainWindowTestAccess::activate(main, 0);
        MainWindowTestAccess::filterPanel(main)->setDataset(&entry);
        settle();
        QApplication::setActiveWindow(&main);
        settle();
    }

    void settle()
    {
        waitUntil([&] { return !MainWindowTestAccess::filterUpdatePending(main); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // The window shown, active and laid out.
    static void activate(QWidget* window)
    {
        window->show();
        QApplication::setActiveWindow(window);
        waitUntil([window] { return window->isActiveWindow(); }, 10000);
        QCoreApplication::processEvents();
    }

    CombinePlotWindow* combine()
    {
        if (MainWindowTestAccess::combineWindows(main).empty()) {
            main.openCombinePlotWindow();
            CombinePlotWindow* window = MainWindowTestAccess::combineWindows(main).front();
            window->resize(1400, 1000);
            window->addDataset(MainWindowTestAccess::entry(main, 0).id);
            window->addDataset(MainWindowTestAccess::entry(main, 0).id);
            // The limit boxes take numbers while the axes are shared and typed by hand.
            window->findChild<QCheckBox*>(QStringLiteral("syncAxesCheck"))->setChecked(true);
            window->findChild<QCheckBox*>(QStringLiteral("manualLimitsCheck"))->setChecked(true);
            settle();
        }
        return MainWindowTestAccess::combineWindows(main).front();
    }

    StatisticalEvalWindow* statistics()
    {
        if (MainWindowTestAccess::statEvalWindows(main).empty())
            main.openStatisticalEvalWindow();
        return MainWindowTestAccess::statEvalWindows(main).front();
    }

    ImageGalleryWindow* gallery()
    {
        if (MainWindowTestAccess::galleryWindows(main).empty()) {
            main.openImageGalleryWindow();
            ImageGalleryWindow* window = MainWindowTestAccess::galleryWindows(main).front();
            // The pixel boxes take values without the automatic cutout, lo and hi by hand.
            window->findChild<QCheckBox*>(QStringLiteral("galleryAutoCutoutCheck"))->setChecked(false);
            auto* contrast = window->findChild<QComboBox*>(QStringLiteral("galleryContrastCombo"));
            contrast->setCurrentIndex(contrast->findData(2));
            settle();
        }
        return MainWindowTestAccess::galleryWindows(main).front();
    }

    StatSummaryExportDialog* summaryDialog()
    {
        if (!summary) {
            summary = std::make_unique<StatSummaryExportDialog>(&MainWindowTestAccess::entry(main, 0),
                                                                &MainWindowTestAccess::entries(main), &main, nullptr);
            summary->findChild<QCheckBox*>(QStringLiteral("percentileCheck"))->setChecked(true);
        }
        return summary.get();
    }

    CalculationsDockWidget* calculations() { return MainWindowTestAccess::calculations(main); }

    // Shows the dock of the main window that holds the named widget in front of the others.
    void raiseDockOf(const char* childName)
    {
        for (QDockWidget* dock : main.findChildren<QDockWidget*>()) {
            if (dock->findChild<QWidget*>(QLatin1String(childName))) {
                dock->show();
                dock->raise();
            }
        }
        settle();
    }

    // Shows the page of the calculations panel whose selector text starts with the title.
    void showCalculationPage(const QString& title)
    {
        raiseDockOf("calcPageSelector");
        auto* selector = calculations()->findChild<QComboBox*>(QStringLiteral("calcPageSelector"));
        for (int i = 0; i < selector->count(); ++i) {
            if (selector->itemText(i).startsWith(title)) {
                selector->setCurrentIndex(i);
                break;
            }
        }
        settle();
    }

    MainWindowEnvironment env;
    QuietOffscreenPopups quietPopups;
    QTemporaryDir dir;
    MainWindow main;
    std::unique_ptr<StatSummaryExportDialog> summary;
};

} // namespace Tervane3::Test
