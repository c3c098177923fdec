// A passing mouse wheel changes no value: over a drop-down, spin box, slider or tab bar that
// the user has not clicked or tabbed into, the wheel leaves every control of the window as it
// is and scrolls what is around it; a control the user chose takes it. The wheel comes as the window
// system delivers it (spontaneous, so Qt first gives the focus by the wheel), over every
// control a user can reach in each window of the program, the application prepared as
// main() prepares it.
#include "ProgramWindows.h"

#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

QString valueOf(const QWidget* control)
{
    if (const auto* combo = qobject_cast<const QComboBox*>(control))
        return QString::number(combo->currentIndex());
    if (const auto* spin = qobject_cast<const QDoubleSpinBox*>(control))
        return QString::number(spin->value(), 'g', 17);
    if (const auto* spin = qobject_cast<const QSpinBox*>(control))
        return QString::number(spin->value());
    if (const auto* bar = qobject_cast<const QTabBar*>(control))
        return QString::number(bar->currentIndex());
    if (const auto* slider = qobject_cast<const QAbstractSlider*>(control))
        return QString::number(slider->value());
    if (const auto* box = qobject_cast<const QAbstractSpinBox*>(control))
        return box->text();
    return QString();
}

// The control's name with the names of the widgets it lies in, for the messages.
std::string nameOf(const QWidget* control)
{
    QString name = control->objectName().isEmpty() ? QString::fromLatin1(control->metaObject()->className())
                                                   : control->objectName();
    for (const QWidget* w = control->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"))) {
            name = w->objectName() + QLatin1Char('/') + name;
            break;
        }
    }
    return name.toStdString();
}

// The value of every control of the window, shown or not.
std::map<const QWidget*, QString> valuesIn(const QWidget* top)
{
    std::map<const QWidget*, QString> values;
    for (const QWidget* w : top->findChildren<QWidget*>()) {
        if (isValueControl(w))
            values[w] = valueOf(w);
    }
    return values;
}

std::string changedControls(const std::map<const QWidget*, QString>& before, const QWidget* top)
{
    std::string changed;
    for (const auto& [control, value] : valuesIn(top)) {
        const auto old = before.find(control);
        if (old != before.end() && old->second != value)
            changed += nameOf(control) + " (" + old->second.toStdString() + " -> " + value.toStdString() + ") ";
    }
    return changed;
}

// A tab bar by its tabs ("Image | Event Data"), any other control by its object name.
std::string nameForList(const QWidget* control)
{
    const auto* bar = qobject_cast<const QTabBar*>(control);
    if (!bar)
        return control->objectName().toStdString();
    QStringList tabs;
    for (int i = 0; i < bar->count(); ++i)
        tabs << bar->tabText(i);
    return tabs.join(QStringLiteral(" | ")).toStdString();
}

struct WindowCase
{
    const char* name;
    // Opens the window and returns it.
    std::function<QWidget*(ProgramWindows&)> open;
    // Each view of the window (a dock raised, a page shown) whose controls are passed over.
    std::vector<std::function<void(ProgramWindows&)>> views;
    // Controls that must be among those passed over.
    std::vector<const char*> named;
};

void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<WindowCase>& windowCases()
{
    static const std::vector<WindowCase> cases = {
        {"MainWindow",
         [](ProgramWindows& p) -> QWidget* { return &p.main; },
         {[](ProgramWindows& p) { p.raiseDockOf("featureCombo"); },
          [](ProgramWindows& p) {
              // The folder view shows its depth box.
              auto* mode = p.main.findChild<QComboBox*>(QStringLiteral("datasetViewModeCombo"));
              mode->setCurrentIndex(1);
              p.settle();
          }},
         {"featureCombo", "minSpin", "maxSpin", "eventSpin", "xFeatureCombo", "yFeatureCombo", "colorFeatureCombo",
          "xScaleCombo", "yScaleCombo", "contourModeCombo", "contourInnerSpin", "contourOuterSpin",
          "datasetViewModeCombo", "folderDepthSpin", "Filters | Calculations | Metadata", "Image | Event Data"}},
        {"CalculationsPanel",
         [](ProgramWindows& p) -> QWidget* { return &p.main; },
         {[](ProgramWindows& p) {
              p.raiseDockOf("calcPageSelector");
              p.showCalculationPage(QStringLiteral("Young"));
              // The temperature and the viscosity are typed only when chosen by hand.
              p.calculations()->findChild<QRadioButton*>(QStringLiteral("manualTemperatureRadio"))->click();
              p.settle();
          },
          [](ProgramWindows& p) { p.showCalculationPage(QStringLiteral("Crosstalk")); },
          [](ProgramWindows& p) { p.showCalculationPage(QStringLiteral("FL Refinement")); },
          [](ProgramWindows& p) { p.showCalculationPage(QStringLiteral("Deformation")); },
          [](ProgramWindows& p) { p.showCalculationPage(QStringLiteral("Image Feature")); },
          [](ProgramWindows& p) { p.showCalculationPage(QStringLiteral("Dimension")); }},
         {"calcPageSelector", "viscosityModelCombo", "viscositySpin", "temperatureSpin"}},
        {"CombineWindow",
         [](ProgramWindows& p) -> QWidget* { return p.combine(); },
         {[](ProgramWindows&) {},
          [](ProgramWindows& p) {
              // The array's size typed by hand, and the export settings.
              p.combine()->findChild<QCheckBox*>(QStringLiteral("manualArrayCheck"))->setChecked(true);
              p.combine()->findChild<QDockWidget*>(QStringLiteral("exportDock"))->show();
              p.settle();
          }},
         {"xFeatureCombo", "yFeatureCombo", "xScaleCombo", "yScaleCombo", "displayCombo", "colorCombo", "xMinSpin",
          "yMaxSpin", "contourCombo", "innerSpin", "outerSpin", "colsSpin", "rowsSpin", "tickLabelSpin",
          "axisWidthSpin"}},
        {"StatisticsWindow",
         [](ProgramWindows& p) -> QWidget* { return p.statistics(); },
         {[](ProgramWindows&) {}},
         {"summaryCombo", "designCombo", "alphaSpin", "correctionCombo",
          "Statistical Comparison | ROC Analysis | Distribution Explorer"}},
        {"GalleryWindow",
         [](ProgramWindows& p) -> QWidget* { return p.gallery(); },
         {[](ProgramWindows&) {}},
         {"galleryPageSizeCombo", "galleryWidthSpin", "galleryHeightSpin", "galleryMarginSpin", "galleryContrastCombo",
          "galleryLowSpin", "galleryHighSpin"}},
        {"SummaryExportDialog",
         [](ProgramWindows& p) -> QWidget* { return p.summaryDialog(); },
         {[](ProgramWindows&) {}},
         {"percentileSpin"}},
    };
    return cases;
}

class WheelGuardWindowsTest : public ::testing::TestWithParam<WindowCase>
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

ProgramWindows* WheelGuardWindowsTest::windows = nullptr;

TEST_P(WheelGuardWindowsTest, APassingWheelChangesNoControl)
{
    // Regression: Qt gave a passing wheel's control the focus before the guard looked at the
    // focus, so every drop-down and spin box under the pointer changed (a rule's feature, the
    // modulus temperature, the gallery's page size, ...).
    // A tab bar switched its tabs under every wheel that passed over it: the docks' "Filters |
    // Calculations | Metadata", "Image | Event Data", the statistics window's.
    const WindowCase& c = GetParam();
    ProgramWindows& p = *windows;
    QWidget* top = c.open(p);
    ASSERT_NE(top, nullptr);
    ProgramWindows::activate(top);
    std::set<std::string> passed;
    QSet<const QWidget*> done;
    for (const auto& view : c.views) {
        view(p);
        for (QWidget* control : reachableControls(top)) {
            if (done.contains(control))
                continue;
            SCOPED_TRACE(nameOf(control));
            bringIntoView(control);
            // A control another covers (a dock behind another) is passed over in the view
            // that shows it.
            const QWidget* hit = top->childAt(inWindow(control, control->rect().center()));
            if (!hit || (hit != control && !control->isAncestorOf(hit)))
                continue;
            done.insert(control);
            for (const int notches : {-1, 1}) {
                const auto before = valuesIn(top);
                const QWidget* focusBefore = QApplication::focusWidget();
                wheelOver(control, notches);
                EXPECT_EQ(changedControls(before, top), "") << "a passing wheel changed controls";
                EXPECT_EQ(QApplication::focusWidget(), focusBefore) << "the wheel moved the focus";
            }
            passed.insert(nameForList(control));
        }
    }
    for (const char* name : c.named)
        EXPECT_EQ(passed.count(name), 1u) << name << " was not passed over";
}

INSTANTIATE_TEST_SUITE_P(Windows, WheelGuardWindowsTest, ::testing::ValuesIn(windowCases()),
                         [](const ::testing::TestParamInfo<WindowCase>& param) { return std::string(param.param.name); });

// A control the user chose takes the wheel, whichever way the focus came: a click into a
// spin box's field, a click that opened a drop-down's list (closed again with Escape), Tab.
// A focus the program gave, or the window's first focus, does not count.
class WheelGuardChosenTest : public ::testing::Test
{
protected:
    ProgramWindows p;
};

TEST_F(WheelGuardChosenTest, OnlyAControlTheUserChoseTakesTheWheel)
{
    // Catches a guard that stops every wheel, and one that counts a focus the user never gave.
    ProgramWindows::activate(&p.main);
    QSpinBox* event = Access::eventSpin(p.main);
    ASSERT_TRUE(event->isEnabled());
    event->setValue(5);

    // Given by the program: not chosen.
    event->setFocus();
    wheelOver(event);
    EXPECT_EQ(event->value(), 5);

    // A click into the text field.
    clickOn(event, QPoint(event->width() / 4, event->height() / 2));
    ASSERT_TRUE(event->hasFocus());
    wheelOver(event);
    EXPECT_EQ(event->value(), 4);
    // Another box under the pointer still changes nothing.
    QDoubleSpinBox* inner = Access::innerSpin(p.main);
    const double innerBefore = inner->value();
    wheelOver(inner);
    EXPECT_EQ(inner->value(), innerBefore);
    EXPECT_TRUE(event->hasFocus());

    // A click that opens the drop-down's list, closed with Escape.
    QComboBox* contour = Access::combo(p.main, "contourModeCombo");
    ASSERT_EQ(contour->currentIndex(), 0);
    clickOn(contour);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr) << "the click did not open the list";
    pressKey(contour, Qt::Key_Escape);
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    ASSERT_TRUE(contour->hasFocus());
    wheelOver(contour);
    EXPECT_EQ(contour->currentIndex(), 1);

    // Tab from the box before it in the focus chain.
    QDoubleSpinBox* outer = Access::outerSpin(p.main);
    clickOn(inner, QPoint(inner->width() / 4, inner->height() / 2));
    ASSERT_TRUE(inner->hasFocus());
    pressKey(inner, Qt::Key_Tab);
    ASSERT_TRUE(outer->hasFocus()) << (QApplication::focusWidget() ? nameOf(QApplication::focusWidget()) : "none");
    const double outerBefore = outer->value();
    wheelOver(outer);
    EXPECT_EQ(outer->value(), outerBefore - outer->singleStep());

    // A tab bar: a click chooses a tab, not the bar; Tab chooses the bar.
    auto* viewTabs = p.main.findChild<QTabWidget*>(QStringLiteral("viewTabs"));
    QTabBar* viewBar = viewTabs->tabBar();
    ASSERT_EQ(viewBar->currentIndex(), 0);
    clickOn(viewBar, viewBar->tabRect(0).center());
    wheelOver(viewBar);
    EXPECT_EQ(viewBar->currentIndex(), 0);
    clickOn(event, QPoint(event->width() / 4, event->height() / 2));
    for (int i = 0; i < 5 && !viewBar->hasFocus(); ++i)
        pressKey(event, Qt::Key_Tab);
    ASSERT_TRUE(viewBar->hasFocus());
    wheelOver(viewBar);
    EXPECT_EQ(viewBar->currentIndex(), 1);

    // Inside a dialog: its first field has the focus when it opens, but the user did not give it.
    StatSummaryExportDialog* dialog = p.summaryDialog();
    ProgramWindows::activate(dialog);
    auto* percentile = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("percentileSpin"));
    percentile->setFocus();
    wheelOver(percentile);
    EXPECT_EQ(percentile->value(), 95.0);
    clickOn(percentile, QPoint(percentile->width() / 4, percentile->height() / 2));
    wheelOver(percentile);
    EXPECT_EQ(percentile->value(), 94.0);
}

TEST(WheelGuardScrollTest, TheWheelScrollsTheAreaAroundAControlAndASliderIsGuardedToo)
{
    // Catches the wheel being swallowed instead of scrolling the panel, and a slider (a value
    // control without text) left to the wheel.
    prepareApplicationAsMainDoes();
    QScrollArea area;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(50);
    layout->addWidget(combo);
    layout->addWidget(slider);
    layout->addSpacing(2000);
    area.setWidget(content);
    area.resize(300, 200);
    ProgramWindows::activate(&area);
    QScrollBar* bar = area.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    for (QWidget* control : std::initializer_list<QWidget*>{combo, slider}) {
        SCOPED_TRACE(control->metaObject()->className());
        bar->setValue(0);
        const QString before = valueOf(control);
        wheelOver(control);
        EXPECT_EQ(valueOf(control), before);
        EXPECT_GT(bar->value(), 0) << "the area did not scroll";
    }
    bar->setValue(0);
    clickOn(slider, QPoint(slider->width() / 2, slider->height() / 2));
    ASSERT_TRUE(slider->hasFocus());
    const int sliderBefore = slider->value();
    wheelOver(slider);
    EXPECT_NE(slider->value(), sliderBefore);
}

} // namespace
