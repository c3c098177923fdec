// What a calculation that succeeds with warnings shows: for every calculation that can warn,
// a tiny measurement the test writes makes it warn, and the warning must appear with the
// result on the status line and on the calculation's page of the panel, and in the log at
// warning level naming the dataset.
#include "MainWindowTestAccess.h"
#include "PerEventMeasurement.h"

#include "calc/CalculationsDockWidget.h"
#include "calc/EModQualityDialog.h"
#include "calc/EModulus.h"

#include "calc/LutFixture.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

// Seven events that the linear fixture table maps, with the given setup metadata.
Measurement mappable(const std::map<std::string, std::string>& attributes)
{
    Measurement m;
    for (double d : {0.0, 0.005, 0.02, 0.03, 0.05, 0.07, 0.09}) {
        m.columns["area_um"].push_back(50);
        m.columns["deform"].push_back(d + EModulus::pixelationOffset(50, 0.34));
    }
    m.attributes = attributes;
    return m;
}

const std::map<std::string, std::string> tavrisol = {{"setup:channel width", "20"},
                                                     {"setup:flow rate", "0.16"},
                                                     {"imaging:pixel size", "0.34"},
                                                     {"setup:medium", "Tavrisol"}};

std::map<std::string, std::string> with(std::map<std::string, std::string> base,
                                        const std::map<std::string, std::string>& changes)
{
    for (const auto& [key, value] : changes) {
        if (value.empty())
            base.erase(key);
        else
            base[key] = value;
    }
    return base;
}

// One window with its own settings, prompts and files per case.
struct Bench
{
    Bench()
    {
        const QString table = writeLutFile(dir, QStringLiteral("table.txt"),
                                           gridTable(steps(0, 10, 11), steps(0, 0.01, 11),
                                                     [](double a, double d) { return 0.1 * a + 10.0 * d; }),
                                           tableMetadata);
        EXPECT_TRUE(w.emodulus()->setLutFile(0, table));
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Opens the file (it becomes the shown dataset) and waits for its caching.
    void open(const QString& file)
    {
        Access::addDataset(w, file);
        EXPECT_TRUE(waitForCaching(w));
    }
    void open(const Measurement& m)
    {
        const QString file = path(QStringLiteral("m.rtdc"));
        writeMeasurement(file.toStdString(), m);
        open(file);
    }
    // A measurement with masks and images in which the listed frames cannot be read.
    void openDamaged(const std::vector<std::pair<std::string, hsize_t>>& frames)
    {
        const QString intact = path(QStringLiteral("intact.rtdc"));
        const QString damaged = path(QStringLiteral("m.rtdc"));
        writePerEventMeasurement(intact.toStdString(), PerEventContent(), 6);
        ASSERT_TRUE(copyWithDamagedFrames(intact.toStdString(), damaged.toStdString(), frames));
        open(damaged);
    }
    void click(const char* button)
    {
        QPushButton* b = w.calcDock()->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_NE(b, nullptr) << button;
        ASSERT_TRUE(b->isEnabled()) << button;
        b->click();
        ASSERT_TRUE(waitUntil([this] { return !Access::calcBusy(w); }, 60000));
    }

    QTemporaryDir dir;
    MainWindowEnvironment env;
    MainWindow w;
};

struct WarningCase
{
    const char* name;
    CalculationPage page;
    // Opens the dataset "m.rtdc", starts the calculation and waits for its end.
    std::function<void(Bench&)> run;
    // The start of the warning on the status line ("Warning for m.rtdc: " and this) and in
    // the log ("<log prefix>" and this).
    QString warning;
    QString logPrefix;
};

// Regression: a run that succeeded with warnings said only "done for 1 of 1 dataset(s)";
// its warnings went to the log at INFO (the modulus, the refinement) or to the standard
// error stream alone (unreadable frames of the Fourier deformation and the image features).
TEST(MainWindowCalculationWarningsTest, EveryCalculationShowsItsWarningsWithItsResult)
{
    const WarningCase cases[] = {
        {"modulus outside the temperature range of the viscosity model", CalculationPage::Emodulus,
         [](Bench& b) {
             b.open(mappable(with(tavrisol, {{"setup:temperature", "10"}})));
             b.click("computeEmodulusButton");
         },
         QStringLiteral("the temperature 10 °C lies outside the range 22 to 37 °C of the viscosity model"),
         QStringLiteral("Young's modulus of m.rtdc: ")},
        {"modulus from a table that dropped a row", CalculationPage::Emodulus,
         [](Bench& b) {
             std::vector<LutRow> rows = gridTable(steps(0, 10, 11), steps(0, 0.01, 11),
                                                  [](double a, double d) { return 0.1 * a + 10.0 * d; });
             rows.push_back({std::nan(""), 0.05, 1.0});
             const QString table = writeLutFile(b.dir, QStringLiteral("dropped.txt"), rows, tableMetadata);
             ASSERT_TRUE(b.w.emodulus()->setLutFile(0, table));
             b.open(mappable(with(tavrisol, {{"setup:temperature", "24"}})));
             b.click("computeEmodulusButton");
         },
         QStringLiteral("the look-up table dropped.txt: 1 row(s) with non-finite values skipped"),
         QStringLiteral("Young's modulus of m.rtdc: ")},
        {"modulus with an assumed flow rate", CalculationPage::Emodulus,
         [](Bench& b) {
             b.open(mappable(with(tavrisol, {{"setup:flow rate", ""}, {"setup:temperature", "24"}})));
             b.click("computeEmodulusButton");
         },
         QStringLiteral("flow rate unknown, 0.04 µL/s assumed"), QStringLiteral("Young's modulus of m.rtdc: ")},
        {"refinement of one channel of two", CalculationPage::Refinement,
         [](Bench& b) {
             const QString file = b.path(QStringLiteral("m.rtdc"));
             {
                 RtdcFixture m(file.toStdString());
                 m.addColumn("area_um", std::vector<double>(6, 30.0));
                 m.addColumn("deform", std::vector<double>(6, 0.03));
                 for (const char* fl : {"fl1", "fl2"}) {
                     m.addColumn(std::string(fl) + "_max", std::vector<double>(6, 100.0));
                     m.addColumn(std::string(fl) + "_pos", std::vector<double>(6, 31.0));
                 }
                 std::vector<std::int16_t> trace;
                 for (int i = 0; i < 6; ++i)
                     for (int k = 0; k < 60; ++k)
                         trace.push_back(static_cast<std::int16_t>(std::max(0, 100 - 20 * std::abs(k - 30))));
                 m.addTrace("fl1_raw", trace, 6, 60);
                 m.addStringAttribute("fluorescence:sample rate", "1000000");
             }
             b.open(file);
             b.click("refineFluorescenceButton");
         },
         QStringLiteral("channel 2 has no trace fl2_raw; not refined"),
         QStringLiteral("Fluorescence refinement of m.rtdc: ")},
        {"Fourier deformation with an unreadable mask", CalculationPage::Fourier,
         [](Bench& b) {
             b.openDamaged({{"mask", 3}});
             b.click("computeFourierDeformButton");
         },
         QStringLiteral("Error reading the mask of event 3: "), QStringLiteral("Fourier deformation of m.rtdc: ")},
        {"image features with an unreadable image", CalculationPage::ImageFeatures,
         [](Bench& b) {
             b.openDamaged({{"image", 2}});
             b.click("computeImageFeaturesButton");
         },
         QStringLiteral("Error reading the image of event 2: "), QStringLiteral("Image features of m.rtdc: ")},
    };
    // Crosstalk compensation has no warning of a result: it succeeds or fails whole.

    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        ExpectQtWarnings quiet; // the unreadable frames' HDF5 reads complain as well
        LoggedLines log;
        c.run(bench);
        const QString status = Access::statusText(bench.w);
        EXPECT_TRUE(status.contains(QStringLiteral("done for 1 of 1 dataset(s). Warning for m.rtdc: ") + c.warning))
            << status.toStdString();
        EXPECT_EQ(bench.w.calcDock()->runResult(c.page), status);
        EXPECT_TRUE(bench.w.calcDock()->runResultIsWarning(c.page));
        const QStringList lines = log.warnings();
        const QString expected = c.logPrefix + c.warning;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(expected); }))
            << "no warning line starts with: " << expected.toStdString();
    }
}

// The quality assessment shows the warnings of its figures in its window and logs them.
TEST(MainWindowCalculationWarningsTest, TheAssessmentShowsItsWarnings)
{
    Bench bench;
    bench.open(mappable(with(tavrisol, {{"setup:temperature", "10"}})));
    ExpectQtWarnings quiet;
    LoggedLines log;
    bench.click("computeEmodulusButton");
    bench.click("assessQualityButton");
    EModQualityDialog* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<EModQualityDialog*>(widget))
            dialog = found;
    ASSERT_NE(dialog, nullptr);
    const QString warning =
        QStringLiteral("the temperature 10 °C lies outside the range 22 to 37 °C of the viscosity model");
    QLabel* shown = dialog->findChild<QLabel*>(QStringLiteral("emodQualityWarnings"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->text().contains(warning)) << shown->text().toStdString();
    EXPECT_TRUE(log.warnings().contains(QStringLiteral("Quality assessment of m.rtdc: ") + warning));
    delete dialog;
}

// A projection's warnings belong to the run, not to one dataset: they follow the count.
TEST(MainWindowCalculationWarningsTest, AProjectionThatIgnoredAConstantFeatureSaysSo)
{
    Bench bench;
    Measurement m;
    for (int i = 0; i < 40; ++i) {
        m.columns["a"].push_back(i);
        m.columns["b"].push_back((i * 7) % 13);
        m.columns["c"].push_back(5.0);
    }
    bench.open(m);
    QListWidget* list = bench.w.calcDock()->findChild<QListWidget*>(QStringLiteral("dimRedFeatureList"));
    ASSERT_NE(list, nullptr);
    for (int row = 0; row < list->count(); ++row) {
        const QString key = list->item(row)->data(Qt::UserRole).toString();
        list->item(row)->setCheckState(key == QLatin1String("a") || key == QLatin1String("b") || key == QLatin1String("c")
                                           ? Qt::Checked
                                           : Qt::Unchecked);
    }
    ExpectQtWarnings quiet;
    LoggedLines log;
    bench.w.onComputeDimReduction();
    ASSERT_TRUE(waitUntil([&] { return !Access::calcBusy(bench.w); }, 60000));
    const QString warning = QStringLiteral("constant across the fit set and therefore ignored: c");
    EXPECT_EQ(Access::statusText(bench.w),
              QStringLiteral("Dimension reduction done for 1 of 1 dataset(s). Warning: ") + warning + QLatin1Char('.'));
    EXPECT_EQ(bench.w.calcDock()->runResult(CalculationPage::DimReduction), Access::statusText(bench.w));
    EXPECT_TRUE(bench.w.calcDock()->runResultIsWarning(CalculationPage::DimReduction));
    EXPECT_TRUE(log.warnings().contains(QStringLiteral("Dimension reduction: ") + warning));
}

// Without warnings the page shows the plain outcome, unmarked.
TEST(MainWindowCalculationWarningsTest, ARunWithoutWarningsIsNotMarked)
{
    Bench bench;
    bench.open(mappable(with(tavrisol, {{"setup:temperature", "24"}})));
    bench.click("computeEmodulusButton");
    EXPECT_EQ(Access::statusText(bench.w), QStringLiteral("Young's modulus done for 1 of 1 dataset(s)."));
    EXPECT_EQ(bench.w.calcDock()->runResult(CalculationPage::Emodulus), Access::statusText(bench.w));
    EXPECT_FALSE(bench.w.calcDock()->runResultIsWarning(CalculationPage::Emodulus));
}

} // namespace
