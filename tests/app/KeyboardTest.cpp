// The program's windows by keyboard alone, the application prepared as main() prepares it and
// the keys delivered as the window system delivers them: Tab walks once round each window and
// dialog reachable from the menus, and every press shows the focus on a control the user sees.
#include "ProgramWindows.h"

#include "filters/FilterGroupExportDialog.h"
#include "filters/FilterGroupsMatrixWindow.h"
#include "io/ExportDialog.h"
#include "services/AboutDialog.h"
#include "services/FeedbackSender.h"
#include "services/HelpWindow.h"
#include "support/LicenseFolder.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

std::string describe(const QWidget* widget)
{
    QString name = widget->objectName();
    for (const QWidget* w = widget->parentWidget(); name.isEmpty() && w && !w->isWindow(); w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            name = w->objectName() + QStringLiteral("/…");
    return std::string(widget->metaObject()->className()) + " \"" + name.toStdString() + "\"";
}

// The control the user sees focused: a spin box or an editable drop-down hands the focus to
// its line edit but draws its frame around both.
QWidget* controlOf(QWidget* focused)
{
    QWidget* control = focused;
    while (control->parentWidget() && control->parentWidget()->focusProxy() == control
           && (qobject_cast<QAbstractSpinBox*>(control->parentWidget()) || qobject_cast<QComboBox*>(control->parentWidget())))
        control = control->parentWidget();
    return control;
}

QImage picture(QWidget* window)
{
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A change of colour a user sees at a glance.
constexpr int kPlainDifference = 40;

// Pixels inside `area` (window coordinates) that differ plainly between two pictures of the
// window.
int changedPixels(const QImage& a, const QImage& b, QRect area)
{
    if (a.size() != b.size())
        return area.width() * area.height();
    area &= a.rect();
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const int difference = std::max({std::abs(qRed(lineA[x]) - qRed(lineB[x])),
                                             std::abs(qGreen(lineA[x]) - qGreen(lineB[x])),
                                             std::abs(qBlue(lineA[x]) - qBlue(lineB[x]))});
            changed += difference >= kPlainDifference ? 1 : 0;
        }
    }
    return changed;
}

struct TabWalk
{
    std::vector<std::string> faults;
    std::vector<std::string> stops;
    std::vector<QPointer<QWidget>> focused;
};

// Whether part of the widget lies in its window's picture, or lies in a panel that scrolls
// and is itself in the picture.
bool inViewOrScrollable(const QWidget* widget)
{
    QRect seen(QPoint(0, 0), widget->size());
    for (const QWidget* w = widget; !w->isWindow(); w = w->parentWidget()) {
        if (const auto* area = qobject_cast<const QScrollArea*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr);
            area && area->widget() == w)
            return inViewOrScrollable(area);
        seen.translate(w->pos());
        seen &= w->parentWidget()->rect();
    }
    return !seen.isEmpty();
}

// The controls of the window that Tab must reach: shown, enabled, taking the focus by Tab,
// in view or in a panel that scrolls them into view. Of a group of radio buttons, Tab stops at
// the checked one (the arrows choose another).
std::vector<QWidget*> tabControls(QWidget* window)
{
    std::vector<QWidget*> controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (const auto* radio = qobject_cast<const QRadioButton*>(w); radio && radio->autoExclusive() && !radio->isChecked())
            continue;
        if (w->window() == window && !w->focusProxy() && (w->focusPolicy() & Qt::TabFocus) && w->isVisible()
            && w->isEnabled() && inViewOrScrollable(w))
            controls.push_back(w);
    }
    return controls;
}

// Presses Tab in the window until the focus comes back to the first control it stopped at.
// At every press the picture of the window must change plainly where the focus now is: at
// least a line as long as the control's longer side (a frame, a tint); a press that moves the
// focus inside one control (a link of a page, a cell) must change it at all.
TabWalk walkWithTab(QWidget* window)
{
    TabWalk walk;
    ProgramWindows::activate(window);
    if (QWidget* holder = QApplication::focusWidget())
        holder->clearFocus();
    QCoreApplication::processEvents();
    QImage before = picture(window);
    // Those made anew on the way (a filter group's box, rebuilt when its name field is left)
    // have gone by the end.
    std::vector<QPointer<QWidget>> controls;
    for (QWidget* control : tabControls(window))
        controls.emplace_back(control);
    QPointer<QWidget> first;
    QPointer<QWidget> previous;
    QPointer<QWidget> focusedBefore;
    // Inside a label of links, Tab moves from link to link: each marked link is a stop.
    const auto markedLink = [](const QWidget* w) {
        const auto* label = qobject_cast<const QLabel*>(w);
        return label ? label->selectionStart() : -1;
    };
    int linkBefore = -1;
    constexpr int kMaxPresses = 300;
    int press = 0;
    for (; press < kMaxPresses; ++press) {
        pressKey(window, Qt::Key_Tab);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        if (!focused || focused->window() != window) {
            walk.faults.push_back("Tab took the focus out of the window");
            break;
        }
        QWidget* control = controlOf(focused);
        // Round once; a window of one stop has come round when Tab leaves the focus where it is.
        if (control == first && (previous != first || (focused == focusedBefore && markedLink(focused) == linkBefore)))
            break;
        focusedBefore = focused;
        linkBefore = markedLink(focused);
        if (!first)
            first = control;
        const QImage after = picture(window);
        const QRect area(control->mapTo(window, QPoint(0, 0)), control->size());
        const QRect shown = area & window->rect();
        const int changed = changedPixels(before, after, area);
        const int wanted = control == previous ? 1 : std::max(1, std::max(shown.width(), shown.height()));
        walk.stops.push_back(describe(control));
        walk.focused.push_back(focused);
        if (changed < wanted)
            walk.faults.push_back("press " + std::to_string(press + 1) + " to " + describe(control) + ": "
                                  + std::to_string(changed) + " pixels changed where the focus is (" + std::to_string(shown.width())
                                  + " x " + std::to_string(shown.height()) + " of it in the window)");
        previous = control;
        before = after;
    }
    if (press == kMaxPresses)
        walk.faults.push_back("Tab did not come round to the first stop in " + std::to_string(kMaxPresses) + " presses");
    for (const QPointer<QWidget>& control : controls) {
        if (control && std::find(walk.focused.begin(), walk.focused.end(), control) == walk.focused.end())
            walk.faults.push_back(describe(control) + ": not reached by Tab");
    }
    return walk;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "  " + line + "\n";
    return text;
}

struct WindowCase
{
    const char* name;
    // Opens the window (shows the view under test) and returns it.
    std::function<QWidget*(ProgramWindows&)> open;
};

void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.name;
}

// Dialogs opened modally by the program, shown here without a loop of their own.
std::unique_ptr<QDialog> dialog;

QWidget* shownDialog(QDialog* made)
{
    dialog.reset(made);
    dialog->show();
    return dialog.get();
}

const std::vector<WindowCase>& windowCases()
{
    static const std::vector<WindowCase> cases = {
        {"MainWindowFilters", [](ProgramWindows& p) -> QWidget* {
             p.raiseDockOf("filterRulesArea");
             // The first rules lie above the view when Tab comes into the panel.
             QScrollBar* rules = p.main.findChild<QScrollArea*>(QStringLiteral("filterRulesArea"))->verticalScrollBar();
             EXPECT_GT(rules->maximum(), 0);
             rules->setValue(rules->maximum());
             return &p.main;
         }},
        {"MainWindowCalculations", [](ProgramWindows& p) -> QWidget* {
             p.showCalculationPage(QStringLiteral("Crosstalk"));
             return &p.main;
         }},
        {"MainWindowMetadataAndFolders", [](ProgramWindows& p) -> QWidget* {
             p.raiseDockOf("metadataTree");
             p.main.findChild<QComboBox*>(QStringLiteral("datasetViewModeCombo"))->setCurrentIndex(1);
             p.main.findChild<QTabWidget*>(QStringLiteral("viewTabs"))->setCurrentIndex(1);
             p.settle();
             return &p.main;
         }},
        {"ExportDialog", [](ProgramWindows& p) -> QWidget* {
             return shownDialog(new ExportDialog(&Access::entry(p.main, 0), Access::entries(p.main), false, &p.main));
         }},
        {"SummaryExportDialog", [](ProgramWindows& p) -> QWidget* { return p.summaryDialog(); }},
        {"FilterGroupExportDialog", [](ProgramWindows& p) -> QWidget* {
             std::vector<const FilterGroup*> groups;
             for (const auto& group : p.main.filterGroups())
                 groups.push_back(group.get());
             return shownDialog(new FilterGroupExportDialog(groups, &p.main));
         }},
        {"FeedbackDialog", [](ProgramWindows& p) -> QWidget* {
             return shownDialog(FeedbackSender::createFeedbackDialog(QString(), QString(), QStringLiteral("Version: 3.2.97\n"),
                                                                     nullptr, &p.main));
         }},
        {"AboutDialog", [](ProgramWindows& p) -> QWidget* {
             // With its licence links, which the dialog finds when it is made.
             const LicenseFolderBesideProgram licenses(QStringLiteral(TERVANE3_TEST_LICENSES_DIR));
             EXPECT_TRUE(licenses.ok);
             return shownDialog(new AboutDialog(&p.main));
         }},
        {"CombineWindow", [](ProgramWindows& p) -> QWidget* { return p.combine(); }},
        {"StatisticsWindow", [](ProgramWindows& p) -> QWidget* { return p.statistics(); }},
        {"GalleryWindow", [](ProgramWindows& p) -> QWidget* { return p.gallery(); }},
        {"FilterGroupsMatrix", [](ProgramWindows& p) -> QWidget* {
             if (Access::matrixWindows(p.main).empty())
                 p.main.openFilterGroupsMatrixWindow();
             return Access::matrixWindows(p.main).front();
         }},
        {"HelpWindow", [](ProgramWindows& p) -> QWidget* {
             auto* help = new HelpWindow(QStringLiteral(TERVANE3_TEST_HELP_FILE), &p.main);
             help->setAttribute(Qt::WA_DeleteOnClose);
             help->show();
             return help;
         }},
    };
    return cases;
}

class TabStopsTest : public ::testing::TestWithParam<WindowCase>
{
protected:
    static void SetUpTestSuite() { windows = new ProgramWindows; }
    static void TearDownTestSuite()
    {
        delete windows;
        windows = nullptr;
    }
    void TearDown() override { dialog.reset(); }
    static ProgramWindows* windows;
};

ProgramWindows* TabStopsTest::windows = nullptr;

TEST_P(TabStopsTest, EveryTabPressShowsTheFocusOnAControlInView)
{
    // Catches Tab stops on controls the user cannot see: the pages of the docks behind the
    // "Filters" tab (moved out of the window) took nine presses that changed no pixel, and rows
    // of a panel scrolled out of its view took the focus without coming into view; a table and
    // a comment field kept Tab for themselves. Every control in view (or in a panel that
    // scrolls) must be reached.
    const WindowCase& c = GetParam();
    QWidget* window = c.open(*windows);
    ASSERT_NE(window, nullptr);
    const TabWalk walk = walkWithTab(window);
    EXPECT_FALSE(walk.stops.empty());
    EXPECT_TRUE(walk.faults.empty()) << walk.faults.size() << " faults in " << walk.stops.size() << " stops:\n"
                                     << joined(walk.faults) << "stops:\n"
                                     << joined(walk.stops);
    if (window != &windows->main && window != dialog.get() && window != windows->summaryDialog())
        window->close();
}

INSTANTIATE_TEST_SUITE_P(Windows, TabStopsTest, ::testing::ValuesIn(windowCases()),
                         [](const ::testing::TestParamInfo<WindowCase>& param) { return std::string(param.param.name); });

} // namespace

namespace {

struct ToolWindowCase
{
    const char* name;
    std::function<QWidget*(ProgramWindows&)> open;
};

void PrintTo(const ToolWindowCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<ToolWindowCase>& toolWindowCases()
{
    static const std::vector<ToolWindowCase> cases = {
        {"Gallery", [](ProgramWindows& p) -> QWidget* { return p.gallery(); }},
        {"Combine", [](ProgramWindows& p) -> QWidget* { return p.combine(); }},
        {"Statistics", [](ProgramWindows& p) -> QWidget* { return p.statistics(); }},
        {"FilterGroupsMatrix", [](ProgramWindows& p) -> QWidget* {
             p.main.openFilterGroupsMatrixWindow();
             return Access::matrixWindows(p.main).back();
         }},
        {"Help", [](ProgramWindows& p) -> QWidget* {
             auto* help = new HelpWindow(QStringLiteral(TERVANE3_TEST_HELP_FILE), &p.main);
             help->setAttribute(Qt::WA_DeleteOnClose);
             help->show();
             return help;
         }},
    };
    return cases;
}

class CloseKeysTest : public ::testing::TestWithParam<ToolWindowCase>
{
protected:
    static void SetUpTestSuite() { windows = new ProgramWindows; }
    static void TearDownTestSuite()
    {
        delete windows;
        windows = nullptr;
    }
    static ProgramWindows* windows;
};

ProgramWindows* CloseKeysTest::windows = nullptr;

TEST_P(CloseKeysTest, EscAndCtrlWCloseTheToolWindow)
{
    // Catches a tool window that the keyboard cannot close: Esc and Ctrl+W did nothing in the
    // image gallery, the filter-groups matrix and the manual, Esc nothing in any tool window.
    const ToolWindowCase& c = GetParam();
    struct Key
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Key& key : {Key{"Esc", Qt::Key_Escape, Qt::NoModifier}, Key{"Ctrl+W", Qt::Key_W, Qt::ControlModifier}}) {
        SCOPED_TRACE(key.name);
        const QPointer<QWidget> window = c.open(*windows);
        ASSERT_TRUE(window);
        ProgramWindows::activate(window);
        // The focus in one of its controls, as after the user's work there.
        pressKey(window, Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        ASSERT_EQ(QApplication::focusWidget()->window(), window.data());
        // The closed window may be gone before the key is released (the main window deletes
        // the tool windows that report closing): the window system sends the release nowhere.
        const QPointer<QWindow> handle = window->windowHandle();
        QTest::keyPress(handle, key.key, key.modifiers);
        EXPECT_TRUE(!window || !window->isVisible()) << "still open";
        if (handle)
            QTest::keyRelease(handle, key.key, key.modifiers);
        windows->settle();
    }
}

INSTANTIATE_TEST_SUITE_P(ToolWindows, CloseKeysTest, ::testing::ValuesIn(toolWindowCases()),
                         [](const ::testing::TestParamInfo<ToolWindowCase>& param) {
                             return std::string(param.param.name);
                         });

} // namespace

namespace {

TEST(MatrixKeysTest, TheMatrixIsOneTabStopWithArrowsAndSpaceInside)
{
    // Catches a matrix of one Tab stop per cell (datasets times groups), whose rows the
    // arrows could not reach, and which lost the focus with every tick (it is rebuilt).
    ProgramWindows p;
    const QString copy = p.dir.filePath(QStringLiteral("cells2.rtdc"));
    ASSERT_TRUE(QFile::copy(p.dir.filePath(QStringLiteral("cells.rtdc")), copy));
    Access::addDataset(p.main, copy);
    ASSERT_TRUE(waitForCaching(p.main));
    p.main.addFilterGroup("Second");
    p.main.addFilterGroup("Third");
    p.main.openFilterGroupsMatrixWindow();
    QWidget* matrix = Access::matrixWindows(p.main).back();
    ProgramWindows::activate(matrix);
    auto* tree = matrix->findChild<QTreeWidget*>(QStringLiteral("matrixTree"));
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    const auto cell = [&](int row, int group) {
        QWidget* holder = tree->itemWidget(tree->topLevelItem(row), group + 1);
        return holder ? holder->findChild<QCheckBox*>() : nullptr;
    };
    const auto groupOn = [&](int row, int group) {
        return p.main.isGroupEnabled(&Access::entry(p.main, static_cast<size_t>(row)),
                                     p.main.filterGroups()[static_cast<size_t>(group)]->id);
    };

    pressKey(matrix, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), cell(0, 0));
    pressKey(matrix, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), cell(0, 0)) << "Tab moved inside the matrix";
    pressKey(matrix, Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), cell(0, 1));
    pressKey(matrix, Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), cell(1, 1));
    const bool before = groupOn(1, 1);
    pressKey(matrix, Qt::Key_Space);
    EXPECT_EQ(groupOn(1, 1), !before);
    pressKey(matrix, Qt::Key_End);
    EXPECT_EQ(QApplication::focusWidget(), cell(1, 2));
    pressKey(matrix, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), cell(0, 2));
    pressKey(matrix, Qt::Key_Home);
    EXPECT_EQ(QApplication::focusWidget(), cell(0, 0));
    matrix->close();
}

} // namespace

namespace {

TEST(AboutLinksTest, TabMarksEachLinkInTurnAndEnterOpensIt)
{
    // Catches licence links only the mouse could open: Tab went from the dialog's start
    // straight to Close. Tab marks each link in turn, Enter opens the marked one (the same
    // document a click opens), Shift+Tab comes back to the last link.
    ProgramWindows windows; // the application as main() prepares it
    LicenseFolderBesideProgram licenses(QStringLiteral(TERVANE3_TEST_LICENSES_DIR));
    ASSERT_TRUE(licenses.ok);
    ScriptedPromptsGuard prompts;
    QWidget* about = shownDialog(new AboutDialog(&windows.main));
    ProgramWindows::activate(about);
    auto* links = about->findChild<QLabel*>(QStringLiteral("aboutLicenseLinks"));
    ASSERT_NE(links, nullptr);
    const QStringList shown = {QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("English"),
                               QStringLiteral("Deutsch"), QStringLiteral("Open third-party license texts folder\u2026")};
    const QStringList documents = {QStringLiteral("Software License Agreement.md"),
                                   QStringLiteral("Softwarelizenzvereinbarung.md"),
                                   QStringLiteral("(EN) Tervane 3THIRD PARTY SOFTWARE NOTICES.md"),
                                   QStringLiteral("(DE) Tervane 3 THIRD PARTY SOFTWARE NOTICES.md"),
                                   QStringLiteral("third party licenses")};
    if (QWidget* holder = QApplication::focusWidget())
        holder->clearFocus();
    for (int i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(documents[i].toStdString());
        pressKey(about, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), links);
        EXPECT_EQ(links->selectedText(), shown[i]);
        prompts->clear();
        pressKey(about, Qt::Key_Return);
        ASSERT_EQ(prompts->count(ScriptedPrompts::Kind::Url), 1);
        EXPECT_EQ(QFileInfo(QUrl(prompts->calls().back().text).toLocalFile()).fileName(), documents[i]);
        EXPECT_TRUE(about->isVisible()) << "Enter on a link closed the dialog";
    }
    pressKey(about, Qt::Key_Tab);
    EXPECT_TRUE(qobject_cast<QPushButton*>(QApplication::focusWidget())) << "Tab leaves the links for Close";
    pressKey(about, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), links);
    EXPECT_EQ(links->selectedText(), shown.back());
    dialog.reset();
}

} // namespace
