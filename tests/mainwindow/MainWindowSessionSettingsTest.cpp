// Every setting the manual says a session keeps comes back after Save and Load Session: the
// main window's plot settings of the active dataset and its colour map, and every control of
// the combine plot and statistical evaluation windows. Each control of those windows is
// either one of the settings below or named as not kept, so a control added later without
// its session key fails here.
#include "MainWindowTestAccess.h"

#include "app/ScriptedPrompts.h"
#include "stats/CategoryPanel.h"
#include "stats/StatisticalEvalWindow.h"
#include "support/TestSupport.h"
#include "windows/CombineDatasetWidget.h"
#include "windows/CombinePlotWindow.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPointer>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Tervane3 {
namespace {

using Access = MainWindowTestAccess;
namespace Support = ::Tervane3::Test;

// A control's value as text: a combo's current text, a check box's state, a spin box's value.
QString valueOf(const QWidget* control)
{
    if (const auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentText();
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    if (const auto* spin = qobject_cast<const QSpinBox*>(control))
        return QString::number(spin->value());
    if (const auto* spin = qobject_cast<const QDoubleSpinBox*>(control))
        return QString::number(spin->value(), 'g', 12);
    return QStringLiteral("?");
}

// The named controls a user sets in a window: combos, check boxes and spin boxes, without
// those under `skipUnder` (the rows and categories, whose round trip other tests hold).
std::set<QString> controlsOf(const QWidget* window, const std::function<bool(const QWidget*)>& skipUnder)
{
    std::set<QString> names;
    for (QWidget* child : window->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QComboBox*>(child) || qobject_cast<QSpinBox*>(child)
                             || qobject_cast<QDoubleSpinBox*>(child)
                             || (qobject_cast<QAbstractButton*>(child) && qobject_cast<QAbstractButton*>(child)->isCheckable());
        if (!control || child->objectName().isEmpty())
            continue;
        bool skipped = false;
        for (const QWidget* up = child; up && up != window; up = up->parentWidget())
            skipped = skipped || skipUnder(up);
        if (!skipped)
            names.insert(child->objectName());
    }
    return names;
}

struct Setting
{
    const char* name;
    // Sets a value other than the window's default.
    std::function<void(QWidget*)> change;
    // A setting another one may hold at its default (the array's columns and rows exclude
    // each other; the contour and overlay modes keep the features in sync).
    bool mayEndAsDefault = false;
};

std::function<void(QWidget*)> index(int i)
{
    return [i](QWidget* w) { static_cast<QComboBox*>(w)->setCurrentIndex(i); };
}
std::function<void(QWidget*)> checked(bool on)
{
    return [on](QWidget* w) { static_cast<QAbstractButton*>(w)->setChecked(on); };
}
std::function<void(QWidget*)> whole(int v)
{
    return [v](QWidget* w) { static_cast<QSpinBox*>(w)->setValue(v); };
}
std::function<void(QWidget*)> number(double v)
{
    return [v](QWidget* w) { static_cast<QDoubleSpinBox*>(w)->setValue(v); };
}

class MainWindowSessionSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<MainWindow>();
    }
    MainWindow& w() { return *window; }
    ScriptedPrompts& prompts() { return *env.prompts; }
    QString file(const QString& name) const { return dir.filePath(name); }

    Support::MainWindowEnvironment env;
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

// Regression: the distribution explorer's Mode ("Per category (averaged)") came back as "Per
// dataset" after Save and Load while the manual says the window's settings are kept.
TEST_F(MainWindowSessionSettingsTest, EverySettingTheManualKeepsComesBack)
{
    for (const char* name : {"a", "b"}) {
        Support::Measurement m = Support::tenEvents();
        m.attributes["experiment:sample"] = name;
        const QString path = file(QStringLiteral("%1.rtdc").arg(QLatin1String(name)));
        Support::writeMeasurement(path.toStdString(), m);
        Access::addDataset(w(), path);
        ASSERT_TRUE(Support::waitForCaching(w()));
    }
    ASSERT_EQ(w().datasets().size(), 2u);

    // Fresh windows give each control's default, which every change below must leave.
    w().openCombinePlotWindow();
    w().openStatisticalEvalWindow();
    // Guarded: the load deletes it, and a new window may then take its very address.
    QPointer<CombinePlotWindow> combine = Access::combineWindows(w()).back();
    StatisticalEvalWindow* statistics = Access::statEvalWindows(w()).back();
    combine->addAllDatasets();
    for (size_t c = 0; c < 2; ++c)
        ASSERT_TRUE(statistics->categories()[c]->addDataset(Access::entry(w(), c).id));

    // The main window shows the second dataset's plot settings.
    w().findChild<QListWidget*>(QStringLiteral("datasetList"))->setCurrentRow(1);
    const std::vector<Setting> mainSettings = {
        {"xFeatureCombo", index(2)},     {"yFeatureCombo", index(0)},       {"colorFeatureCombo", index(2)},
        {"xScaleCombo", index(1)},       {"yScaleCombo", index(2)},         {"contourModeCombo", index(1)},
        {"contourInnerSpin", number(25)}, {"contourOuterSpin", number(80)}, {"eventSpin", whole(4)},
    };
    // Not kept, as the manual says: they stay as they are in the window that loads.
    const std::set<QString> mainNotKept = {"isoelasticsCheck", "isoLabelsCheck"};
    const std::vector<Setting> combineSettings = {
        {"displayCombo", index(1)},       {"colorCombo", index(2)},         {"syncFeaturesCheck", checked(false), true},
        {"showLegendCheck", checked(true)}, {"syncAxesCheck", checked(true)}, {"manualLimitsCheck", checked(true)},
        {"xMinSpin", number(-5)},         {"xMaxSpin", number(150)},        {"yMinSpin", number(-0.5)},
        {"yMaxSpin", number(0.5)},        {"contourCombo", index(2)},       {"innerSpin", number(20)},
        {"outerSpin", number(70)},        {"isoelasticsCheck", checked(true)}, {"isoLabelsCheck", checked(true)},
        {"manualArrayCheck", checked(true)}, {"colsSpin", whole(3), true}, {"rowsSpin", whole(2)},
        {"showCountCheck", checked(true)}, {"tickLabelSpin", whole(13)},    {"axisLabelSpin", whole(15)},
        {"showTitleCheck", checked(false)}, {"titleSizeSpin", whole(17)},   {"titleBoldCheck", checked(true)},
        {"titleColorCheck", checked(false)}, {"widthSpin", whole(150)},      {"heightSpin", whole(90)},
        {"pointSizeSpin", whole(6)},      {"axisWidthSpin", number(2.5)},   {"gridCheck", checked(false)},
        {"rightTopCheck", checked(false)}, {"uniformColorCombo", index(3)},
    };
    const std::vector<Setting> statisticsSettings = {
        {"summaryCombo", index(2)},         {"designCombo", index(1)},     {"replicatesCheck", checked(true)},
        {"connectionLinesCheck", checked(true)}, {"alphaSpin", number(0.01)}, {"correctionCombo", index(1)},
        {"distributionModeCombo", index(1)},
    };

    struct Window
    {
        const char* title;
        std::function<QWidget*()> find;
        const std::vector<Setting>& settings;
        std::set<QString> notKept;
        // Where every control must be a setting or named as not kept.
        std::function<QWidget*()> scope;
        std::function<bool(const QWidget*)> skipUnder;
    };
    const auto none = [](const QWidget*) { return false; };
    const auto combineWindow = [this]() -> QWidget* { return Access::combineWindows(w()).front(); };
    const auto statisticsWindow = [this]() -> QWidget* { return Access::statEvalWindows(w()).front(); };
    const Window windows[] = {
        {"main window", [this]() -> QWidget* { return &w(); }, mainSettings, mainNotKept,
         [this]() -> QWidget* { return Access::combo(w(), "xFeatureCombo")->parentWidget(); }, none},
        {"combine plot window", combineWindow, combineSettings, {}, combineWindow,
         [](const QWidget* up) { return qobject_cast<const CombineDatasetWidget*>(up) != nullptr; }},
        {"statistical evaluation window", statisticsWindow, statisticsSettings, {}, statisticsWindow,
         [](const QWidget* up) { return qobject_cast<const CategoryPanel*>(up) != nullptr; }},
    };

    std::map<std::string, QString> defaults;
    std::map<std::string, QString> saved;
    const auto key = [](const Window& of, const char* name) { return std::string(of.title) + "/" + name; };
    // A box a change raises (the overlay's common features) is answered as a user would.
    for (int i = 0; i < 5; ++i)
        prompts().answerMessage(QStringLiteral("OK"));
    for (const Window& shown : windows) {
        SCOPED_TRACE(shown.title);
        QWidget* top = shown.find();
        std::set<QString> listed = shown.notKept;
        for (const Setting& setting : shown.settings) {
            auto* control = top->findChild<QWidget*>(QLatin1String(setting.name));
            ASSERT_NE(control, nullptr) << setting.name;
            listed.insert(QLatin1String(setting.name));
            defaults[key(shown, setting.name)] = valueOf(control);
            setting.change(control);
        }
        for (const QString& control : controlsOf(shown.scope(), shown.skipUnder))
            EXPECT_EQ(listed.count(control), 1u) << control.toStdString() << " is neither kept nor named as not kept";
    }
    // The colour map and the distribution tab.
    w().findChild<QAction*>(QStringLiteral("colorMapAction3"))->trigger();
    statistics->findChild<QTabWidget*>(QStringLiteral("tabs"))->setCurrentIndex(2);

    for (const Window& shown : windows) {
        QWidget* top = shown.find();
        for (const Setting& setting : shown.settings) {
            const QString now = valueOf(top->findChild<QWidget*>(QLatin1String(setting.name)));
            saved[key(shown, setting.name)] = now;
            if (!setting.mayEndAsDefault) {
                EXPECT_NE(now, defaults[key(shown, setting.name)]) << key(shown, setting.name) << " was not changed";
            }
        }
    }

    prompts().answerFiles({file("s.TN3")});
    w().saveSession();
    prompts().answerMessage(QStringLiteral("OK"));
    prompts().answerFiles({file("s.TN3")});
    w().loadSession();
    ASSERT_TRUE(Support::waitUntil([this] { return !Access::sessionLoading(w()); }));
    ASSERT_TRUE(Support::waitForCaching(w()));
    ASSERT_EQ(Access::combineWindows(w()).size(), 1u);
    ASSERT_EQ(Access::statEvalWindows(w()).size(), 1u);
    ASSERT_TRUE(combine.isNull() || Access::combineWindows(w()).front() != combine.data())
        << "the load made the windows anew";

    EXPECT_EQ(Access::activeIndex(w()), 1);
    for (const Window& shown : windows) {
        QWidget* top = shown.find();
        for (const Setting& setting : shown.settings)
            EXPECT_EQ(valueOf(top->findChild<QWidget*>(QLatin1String(setting.name))), saved[key(shown, setting.name)])
                << key(shown, setting.name);
    }
    EXPECT_TRUE(w().findChild<QAction*>(QStringLiteral("colorMapAction3"))->isChecked());
    EXPECT_EQ(Access::statEvalWindows(w()).front()->findChild<QTabWidget*>(QStringLiteral("tabs"))->currentIndex(), 2);
}

} // namespace
} // namespace Tervane3
