// The Young's-modulus quality window as a user meets it: the application prepared as main()
// prepares it, the main window shown, clicks and typing delivered through the window system,
// a session saved and loaded. The window says what it assessed and how the dataset's own
// modulus was computed: with the same settings, at another temperature, or from the Fourier
// deformation a session restored.
#include "../app/ProgramWindows.h"

#include "calc/EModQualityDialog.h"
#include "calc/EModulus.h"
#include "core/RTDCReader.h"

#include "calc/LutFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

// Before any window exists, as in main().
struct PreparedAsMain
{
    PreparedAsMain() { prepareApplicationAsMainDoes(); }
};

// Six growing ovals (masks 20 x 30, semi-axes 5 and 5 .. 10 pixels) in water at 25 °C in the
// fixture table's channel: the stored deformation maps into the table and the Fourier
// deformation of the masks differs from it.
void writeOvals(const std::string& path)
{
    constexpr hsize_t rows = 20;
    constexpr hsize_t cols = 30;
    constexpr size_t events = 6;
    RtdcFixture fixture(path);
    std::vector<double> area;
    std::vector<double> deform;
    std::vector<std::uint8_t> masks;
    for (size_t i = 0; i < events; ++i) {
        const double a = 5.0 + static_cast<double>(i);
        area.push_back(20.0 + 10.0 * static_cast<double>(i));
        deform.push_back(0.02 + 0.01 * static_cast<double>(i));
        for (hsize_t r = 0; r < rows; ++r)
            for (hsize_t c = 0; c < cols; ++c) {
                const double x = (static_cast<double>(c) - 15.0) / a;
                const double y = (static_cast<double>(r) - 10.0) / 5.0;
                masks.push_back(x * x + y * y <= 1.0 ? 1 : 0);
            }
    }
    fixture.addColumn("area_um", area);
    fixture.addColumn("deform", deform);
    fixture.addFrames("mask", masks, events, rows, cols);
    fixture.addStringAttribute("experiment:sample", "Ovals");
    fixture.addStringAttribute("setup:medium", "water");
    fixture.addStringAttribute("setup:temperature", "25");
    fixture.addStringAttribute("setup:channel width", "20");
    fixture.addStringAttribute("setup:flow rate", "0.16");
    fixture.addStringAttribute("imaging:pixel size", "0.34");
    fixture.close();
}

class QualityWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString table = writeLutFile(dir, QStringLiteral("table.txt"),
                                           gridTable(steps(0, 10, 11), steps(0, 0.01, 11),
                                                     [](double a, double d) { return 0.1 * a + 10.0 * d; }),
                                           tableMetadata);
        ASSERT_TRUE(w.emodulus()->setLutFile(0, table));
        writeOvals(file("ovals.rtdc").toStdString());
        w.resize(1400, 900);
        ProgramWindows::activate(&w);
        Access::addDataset(w, file("ovals.rtdc"));
        ASSERT_TRUE(waitForCaching(w));
        showModulusPage();
    }
    void TearDown() override
    {
        for (EModQualityDialog* dialog : w.findChildren<EModQualityDialog*>())
            delete dialog;
    }

    QString file(const char* name) const { return dir.filePath(QLatin1String(name)); }
    template<typename T>
    T* pageChild(const char* name)
    {
        T* child = w.calcDock()->findChild<T*>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // The calculations dock in front, on its Young's-modulus page.
    void showModulusPage()
    {
        for (QDockWidget* dock : w.findChildren<QDockWidget*>()) {
            if (dock->findChild<QWidget*>(QStringLiteral("calcPageSelector"))) {
                dock->show();
                dock->raise();
            }
        }
        auto* selector = w.calcDock()->findChild<QComboBox*>(QStringLiteral("calcPageSelector"));
        ASSERT_NE(selector, nullptr);
        for (int i = 0; i < selector->count(); ++i) {
            if (selector->itemText(i).startsWith(QStringLiteral("Young")))
                selector->setCurrentIndex(i);
        }
        settle();
    }
    void click(const char* name)
    {
        QWidget* widget = pageChild<QWidget>(name);
        ASSERT_TRUE(widget && widget->isVisible() && widget->isEnabled()) << name;
        bringIntoView(widget);
        clickOn(widget);
    }
    void computeModulus()
    {
        click("computeEmodulusButton");
        ASSERT_TRUE(waitUntil([this] { return !Access::calcBusy(w); }));
        ASSERT_TRUE(Access::entry(w, 0).emodApplied);
    }
    // Clicks "Assess Quality"; the texts of the window that opens: what it assessed and what
    // it says of the dataset's modulus.
    std::pair<QString, QString> assess()
    {
        for (EModQualityDialog* dialog : w.findChildren<EModQualityDialog*>())
            delete dialog;
        click("assessQualityButton");
        const QList<EModQualityDialog*> dialogs = w.findChildren<EModQualityDialog*>();
        EXPECT_EQ(dialogs.size(), 1);
        if (dialogs.size() != 1)
            return {};
        EXPECT_TRUE(dialogs.front()->isVisible());
        const QLabel* assessed = dialogs.front()->findChild<QLabel*>(QStringLiteral("emodQualityAssessed"));
        const QLabel* modulus = dialogs.front()->findChild<QLabel*>(QStringLiteral("emodQualityModulus"));
        EXPECT_NE(assessed, nullptr);
        EXPECT_NE(modulus, nullptr);
        return {assessed ? assessed->text() : QString(), modulus ? modulus->text() : QString()};
    }
    static QString viscosityAt(double celsius)
    {
        EModulusParams water;
        water.medium = EModulusParams::MediumWater;
        water.viscosityModel = EModulusParams::ModelKestin1978;
        return QString::number(water.viscosity(celsius), 'g', 6);
    }

    PreparedAsMain prepared;
    MainWindowEnvironment env;
    QuietOffscreenPopups quietPopups;
    QTemporaryDir dir;
    MainWindow w;
};

// Catches the page set to 40 °C after computing at 25 °C: the window showed the figures of
// 40 °C (a lower median modulus) with no word that the dataset's modulus is of 25 °C.
TEST_F(QualityWindowTest, APageChangedAfterComputingIsNamed)
{
    computeModulus();
    const auto [assessedSame, modulusSame] = assess();
    EXPECT_EQ(assessedSame, QStringLiteral("Assessed: the column \"deform\" with the pixelation correction; 25 °C "
                                           "(measurement), viscosity %1 mPa·s; channel width 20 µm, flow rate 0.16 "
                                           "µL/s, pixel size 0.34 µm")
                                .arg(viscosityAt(25)));
    EXPECT_EQ(modulusSame,
              QStringLiteral("The dataset's Young's modulus was computed from this column with these settings."));

    // The user takes the temperature into their own hands and types 40.
    click("manualTemperatureRadio");
    auto* temperature = pageChild<QDoubleSpinBox>("temperatureSpin");
    clickOn(temperature);
    pressKey(temperature, Qt::Key_A, Qt::ControlModifier);
    typeText(temperature, QStringLiteral("40"));
    pressKey(temperature, Qt::Key_Return);
    ASSERT_EQ(temperature->value(), 40.0);

    const auto [assessed, modulus] = assess();
    EXPECT_TRUE(assessed.contains(QStringLiteral("; 40 °C (manual), viscosity %1 mPa·s;").arg(viscosityAt(40))))
        << assessed.toStdString();
    EXPECT_EQ(modulus, QStringLiteral("\u26A0 The dataset's Young's modulus was computed otherwise, so these figures "
                                      "are not those of its modulus: at 25 °C (assessed: 40 °C); with the viscosity "
                                      "%1 mPa·s (assessed: %2 mPa·s).")
                           .arg(viscosityAt(25), viscosityAt(40)));
}

// Catches a restored modulus of the Fourier deformation whose window reported the figures
// of "deform" (all events mapped) as if they were its own.
TEST_F(QualityWindowTest, AModulusRestoredFromTheFourierDeformationIsNamed)
{
    computeModulus();
    ScriptedPrompts& prompts = *env.prompts;
    prompts.answerFiles({file("s.TN3")});
    w.saveSession();
    // As the expert choice of the deformation source records it: the Fourier column,
    // without the pixelation correction.
    QFile saved(file("s.TN3"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(saved.readAll()).object();
    saved.close();
    QJsonArray datasets = root.value(QStringLiteral("datasets")).toArray();
    QJsonObject dataset = datasets.at(0).toObject();
    QJsonObject settings = dataset.value(QStringLiteral("emodulusSettings")).toObject();
    ASSERT_FALSE(settings.isEmpty());
    settings.insert(QStringLiteral("deformFeature"), QStringLiteral("deform_fc"));
    settings.insert(QStringLiteral("pixelationCorrection"), false);
    dataset.insert(QStringLiteral("emodulusSettings"), settings);
    datasets.replace(0, dataset);
    root.insert(QStringLiteral("datasets"), datasets);
    QFile edited(file("fourier.TN3"));
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write(QJsonDocument(root).toJson());
    edited.close();

    prompts.answerMessage(QStringLiteral("OK"));
    prompts.answerFiles({file("fourier.TN3")});
    w.loadSession();
    ASSERT_TRUE(waitUntil([this] {
        return !Access::sessionLoading(w) && !Access::calcBusy(w) && !Access::entries(w).empty()
               && Access::entry(w, 0).reader->isComputedFeature("emodulus");
    }));
    ASSERT_TRUE(waitForCaching(w));
    settle();
    showModulusPage();

    const auto [assessed, modulus] = assess();
    EXPECT_TRUE(assessed.startsWith(QStringLiteral("Assessed: the column \"deform\" with the pixelation correction; 25 °C")))
        << assessed.toStdString();
    EXPECT_EQ(modulus, QStringLiteral("\u26A0 The dataset's Young's modulus was computed otherwise, so these figures "
                                      "are not those of its modulus: from the column \"deform_fc\" without the "
                                      "pixelation correction (assessed: \"deform\" with the pixelation correction)."));
}

} // namespace
