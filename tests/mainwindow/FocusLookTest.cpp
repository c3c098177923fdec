// The keyboard focus as a user who works with the keyboard only sees it, in the program's own
// look: every control of the main window, the image gallery, the statistical evaluation and
// the two export dialogs that Tab reaches looks different while it holds the focus, and
// looks as before once the focus has moved on. Pixels of each control are compared, grabbed
// without and with the focus; the keys reach the windows as the window system delivers them.
#include "MainWindowTestAccess.h"

#include "filters/FilterDockWidget.h"
#include "io/ExportDialog.h"
#include "io/StatSummaryExportDialog.h"
#include "stats/StatisticalEvalWindow.h"
#include "support/ApplicationFont.h"
#include "support/FilterRules.h"
#include "support/ProgramLook.h"
#include "windows/ImageGalleryWindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        // Rows and group boxes made anew go with the next turn of an event loop, which the
        // test does not return to: gone, they take no part in the focus chain.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

std::string describe(const QWidget* widget)
{
    return std::string(widget->metaObject()->className()) + " \"" + widget->objectName().toStdString() + "\"";
}

// The control the user sees focused: a spin box or an editable drop-down hands the focus
// to its line edit, but draws the frame around both. (A tab widget hands it to its tab bar,
// a button box to a button: those show it.)
QWidget* controlOf(QWidget* focused)
{
    QWidget* control = focused;
    while (control->parentWidget() && control->parentWidget()->focusProxy() == control
           && (qobject_cast<QAbstractSpinBox*>(control->parentWidget()) || qobject_cast<QComboBox*>(control->parentWidget())))
        control = control->parentWidget();
    return control;
}

QImage picture(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A change of colour a user sees at a glance: a faint line (the style's focus rectangle
// drawn at a low opacity) changes each channel by less.
constexpr int kPlainDifference = 40;

// Pixels that differ plainly between two pictures of one control (all of them when the sizes
// differ).
int changedPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int difference = std::max({std::abs(qRed(lineA[x]) - qRed(lineB[x])),
                                             std::abs(qGreen(lineA[x]) - qGreen(lineB[x])),
                                             std::abs(qBlue(lineA[x]) - qBlue(lineB[x]))});
            changed += difference >= kPlainDifference ? 1 : 0;
        }
    }
    return changed;
}

// Pictures of the shown controls that Tab can reach and that have none yet, all but `holder`
// (which has the focus).
void recordUnfocused(QWidget* window, QWidget* holder, std::map<QPointer<QWidget>, QImage>& unfocused)
{
    for (QWidget* child : window->findChildren<QWidget*>()) {
        QWidget* control = controlOf(child);
        if (control == holder || !child->isVisible() || !(child->focusPolicy() & Qt::TabFocus))
            continue;
        if (!unfocused.count(control))
            unfocused[control] = picture(control);
    }
}

// Walks the focus chain of `window` with Tab, as keys the window system delivers, once round.
// Each control it stops at must look different from how it looked without the focus, and
// look as then again once Tab has moved on. Controls made anew on the way (a filter group's
// box, rebuilt when its name field is left) are pictured as they appear; one that takes the
// focus as it appears has no picture without it and is left out. Returns one line per fault.
std::vector<std::string> focusFaults(QWidget* window)
{
    window->activateWindow();
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    if (QWidget* holder = QApplication::focusWidget())
        holder->clearFocus();
    settle();
    std::map<QPointer<QWidget>, QImage> unfocused;
    recordUnfocused(window, nullptr, unfocused);
    std::vector<std::string> faults;
    std::vector<QPointer<QWidget>> visited;
    size_t compared = 0;
    // A control may go while the walk goes on.
    QPointer<QWidget> previous;
    for (int stop = 0; stop < 400; ++stop) {
        QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
        settle();
        QWidget* focused = QApplication::focusWidget();
        QWidget* control = focused ? controlOf(focused) : nullptr;
        // A scroll area or a tab widget handing the focus on into its contents shows them
        // scrolled or changed; only a control the focus left altogether is compared.
        const bool left = previous && !(control && previous->isAncestorOf(control));
        if (left && unfocused.count(previous) && picture(previous) != unfocused[previous])
            faults.push_back(describe(previous) + ": keeps a changed look after the focus left");
        if (!focused || !window->isAncestorOf(focused))
            break;
        if (std::find(visited.begin(), visited.end(), control) != visited.end())
            break;
        visited.push_back(control);
        previous = control;
        recordUnfocused(window, control, unfocused);
        const auto before = unfocused.find(control);
        if (before == unfocused.end() || before->second.isNull())
            continue;
        ++compared;
        const int changed = changedPixels(picture(control), before->second);
        // Plainly: at least as many pixels as a line once round the control; a faint dotted
        // rectangle around a check box's text is less.
        const int ring = 2 * (control->width() + control->height()) - 4;
        if (changed < ring)
            faults.push_back(describe(control) + ": the focus changes " + std::to_string(changed) + " pixels, less than "
                             + std::to_string(ring) + " once round it");
    }
    EXPECT_GT(compared, 3u) << "Tab reached too few controls of " << describe(window);
    return faults;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Catches focus that could not be seen: two Tabs from the dataset's name field put the focus
// on "Y Axis", whose box showed no change while the name field kept its teal border; check
// boxes showed a faint line only, buttons and radio buttons nothing; the highlighted and
// coloured buttons, whose own style sheets set a border, nothing either.
TEST(FocusLookTest, EveryControlShowsTheFocusPlainlyAndLosesItsLookWithIt)
{
    ProgramLook look;
    ApplicationFont font(14);
    MainWindowEnvironment env;
    QTemporaryDir dir;
    MainWindow w;
    w.show();
    w.windowHandle()->resize(QSize(1278, 773));
    for (int i = 0; i < 2; ++i) {
        const QString path = dir.filePath(QStringLiteral("m%1.rtdc").arg(i));
        writeMeasurement(path.toStdString(), smallMeasurement());
        Access::addDataset(w, path);
        ASSERT_TRUE(waitForCaching(w));
    }
    Access::activate(w, 0);
    // A rule shared with the other dataset, changed here: its all-datasets button is
    // highlighted; a filter group with a rule.
    Access::entry(w, 0).filter.addRule(rangeRule("area_um", 10, 100));
    Access::filterPanel(w)->setDataset(&Access::entry(w, 0));
    Access::filterPanel(w)->setRulePropagationId(0, "shared");
    Access::filterPanel(w)->setRuleAllFlags(0, true, false);
    const int group = w.addFilterGroup("Gates");
    w.addRuleToGroup(group, rangeRule("deform", 0.01, 0.05));
    w.refreshFilterGroupPanel();
    Access::flushFilterUpdate(w);
    settle();

    const std::vector<std::string> mainFaults = focusFaults(&w);
    EXPECT_TRUE(mainFaults.empty()) << joined(mainFaults);

    ImageGalleryWindow gallery(&w, Access::entry(w, 0).id, nullptr);
    gallery.show();
    const std::vector<std::string> galleryFaults = focusFaults(&gallery);
    EXPECT_TRUE(galleryFaults.empty()) << joined(galleryFaults);
    gallery.close();

    w.openStatisticalEvalWindow();
    QWidget* stats = Access::statEvalWindows(w).back();
    const std::vector<std::string> statsFaults = focusFaults(stats);
    EXPECT_TRUE(statsFaults.empty()) << joined(statsFaults);
    stats->close();

    ExportDialog exportDialog(&Access::entry(w, 0), Access::entries(w), false, &w);
    exportDialog.show();
    const std::vector<std::string> exportFaults = focusFaults(&exportDialog);
    EXPECT_TRUE(exportFaults.empty()) << joined(exportFaults);
    exportDialog.close();

    StatSummaryExportDialog summaryDialog(&Access::entry(w, 0), &Access::entries(w), &w, nullptr);
    summaryDialog.show();
    const std::vector<std::string> summaryFaults = focusFaults(&summaryDialog);
    EXPECT_TRUE(summaryFaults.empty()) << joined(summaryFaults);
    summaryDialog.close();
}

} // namespace
