// The combine plot and statistical evaluation windows of a session whose rows and features
// name computed columns (the Young's modulus, refined and crosstalk-compensated
// fluorescence), which no session file stores: after Load Session the windows show exactly
// what was saved, on datasets shown or not, load after load; a feature that cannot come back
// (its dataset records no such calculation, a Cancel stopped the restoration) is named in
// the load's report; and Save, Clear and Load Session, a removal, tool windows opened and
// closed, and closing the main window while the restoration runs lose nothing and break
// nothing.
#include "HeldCalculation.h"
#include "MainWindowTestAccess.h"

#include "app/ScriptedPrompts.h"
#include "calc/CalculationsDockWidget.h"
#include "calc/EModulus.h"
#include "calc/LutFixture.h"
#include "core/RTDCReader.h"
#include "mainwindow/DatasetListWidget.h"
#include "stats/CategoryPanel.h"
#include "stats/StatisticalEvalWindow.h"
#include "support/JsonFiles.h"
#include "support/TestSupport.h"
#include "windows/CombineDatasetWidget.h"
#include "windows/CombinePlotWindow.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Readable lists in failure messages.
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << "\n  " << list.join(QStringLiteral("\n  ")).toStdString();
}

namespace Tervane3 {
namespace {

using ::Tervane3::Test::readJson;
using ::Tervane3::Test::writeJson;

using Access = MainWindowTestAccess;
// The tests' shared helpers (inside a fixture, Test names gtest's class).
namespace Support = ::Tervane3::Test;
using Kind = ScriptedPrompts::Kind;

// Six events that the fixture table maps (20 µm channel, 0.16 µL/s, water), with two
// fluorescence channels whose raw traces peak at sample 30 of 60, so that the refinement,
// the crosstalk compensation and the Young's modulus all give columns.
void writeMeasurement(const QString& path, const std::string& sample, double offset)
{
    constexpr std::size_t events = 6;
    constexpr hsize_t samples = 60;
    Support::RtdcFixture file(path.toStdString());
    std::vector<double> area;
    std::vector<double> deform;
    for (std::size_t i = 0; i < events; ++i) {
        area.push_back(20.0 + 10.0 * static_cast<double>(i) + offset);
        deform.push_back(0.02 + 0.008 * static_cast<double>(i));
    }
    file.addColumn("area_um", area);
    file.addColumn("deform", deform);
    for (int c = 1; c <= 2; ++c) {
        const std::string fl = "fl" + std::to_string(c);
        file.addColumn(fl + "_max", std::vector<double>(events, 100.0 * c + offset));
        file.addColumn(fl + "_pos", std::vector<double>(events, 31.0));
        std::vector<std::int16_t> trace;
        for (std::size_t i = 0; i < events; ++i)
            for (hsize_t k = 0; k < samples; ++k)
                trace.push_back(static_cast<std::int16_t>(
                    std::max(0.0, 100.0 * c - 20.0 * c * std::fabs(static_cast<double>(k) - 30.0))));
        file.addTrace(fl + "_raw", trace, events, samples);
    }
    file.addStringAttribute("experiment:sample", sample);
    file.addStringAttribute("setup:channel width", "20");
    file.addStringAttribute("setup:flow rate", "0.16");
    file.addStringAttribute("imaging:pixel size", "0.34");
    file.addStringAttribute("setup:medium", "water");
    file.addStringAttribute("fluorescence:sample rate", "1000000");
    file.close();
}

// A session file's text without the time it was saved at (keys sorted, as written).
std::string withoutTime(QJsonObject root)
{
    root.remove(QStringLiteral("savedAt"));
    return QJsonDocument(root).toJson().toStdString();
}

// Equal to the bit, NaN (an event outside the table) included.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

QStringList selectedKeys(StatisticalEvalWindow* window)
{
    QStringList keys;
    for (const QListWidgetItem* item : window->findChild<QListWidget*>(QStringLiteral("featureList"))->selectedItems())
        keys << item->data(Qt::UserRole).toString();
    return keys;
}

void selectInOrder(StatisticalEvalWindow* window, const QStringList& keys)
{
    auto* list = window->findChild<QListWidget*>(QStringLiteral("featureList"));
    list->clearSelection();
    for (const QString& key : keys)
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->data(Qt::UserRole).toString() == key)
                list->item(row)->setSelected(true);
}

// Alpha, Beta and Gamma (in this order, Alpha the active dataset): all three with the Young's
// modulus at a typed 25 °C; Beta and Gamma refined and compensated, so those columns belong
// to datasets that are not shown after loading. One combine plot window with a row per
// dataset, each plotting a computed feature on each axis it can; one statistics window
// comparing Alpha with Beta and Gamma on the modulus and the area; one comparing Beta with
// Gamma on compensated and refined fluorescence and the modulus.
class MainWindowSessionWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<MainWindow>();
        const auto modulus = [](double a, double d) { return 0.1 * a + 10.0 * d; };
        const QString table =
            Support::writeLutFile(dir, QStringLiteral("table.txt"),
                                  Support::gridTable(Support::steps(0, 10, 11), Support::steps(0, 0.01, 11), modulus),
                                  Support::tableMetadata);
        ASSERT_TRUE(w().emodulus()->setLutFile(0, table));
    }

    MainWindow& w() { return *window; }
    ScriptedPrompts& prompts() { return *env.prompts; }
    QString file(const QString& name) const { return dir.filePath(name); }
    DatasetListWidget* list() { return w().findChild<DatasetListWidget*>(QStringLiteral("datasetList")); }
    template<typename T>
    T* dockChild(const char* name)
    {
        return w().calcDock()->findChild<T*>(QLatin1String(name));
    }
    bool waitIdle() { return Support::waitUntil([this] { return !Access::calcBusy(w()); }); }
    void click(const char* button)
    {
        dockChild<QPushButton>(button)->click();
        ASSERT_TRUE(waitIdle());
    }
    void save(const QString& path)
    {
        prompts().answerFiles({path});
        w().saveSession();
    }
    // Loads and waits until the datasets are cached and the restoration has ended.
    void load(const QString& path)
    {
        startLoad(path);
        ASSERT_TRUE(waitIdle());
    }
    void startLoad(const QString& path)
    {
        if (!Access::entries(w()).empty())
            prompts().answerMessage(QStringLiteral("OK"));
        prompts().answerFiles({path});
        w().loadSession();
        ASSERT_TRUE(Support::waitUntil([this] { return !Access::sessionLoading(w()); }));
        ASSERT_TRUE(Support::waitForCaching(w()));
    }

    void prepare()
    {
        const char* samples[] = {"Alpha", "Beta", "Gamma"};
        for (int i = 0; i < 3; ++i) {
            const QString path = file(QStringLiteral("%1.rtdc").arg(QLatin1String(samples[i])));
            writeMeasurement(path, samples[i], 2.0 * i);
            Access::addDataset(w(), path);
            ASSERT_TRUE(Support::waitForCaching(w()));
        }
        ASSERT_EQ(Access::entries(w()).size(), 3u);
        for (int row : {1, 2}) {
            list()->setCurrentRow(row);
            click("refineFluorescenceButton");
            auto* matrix = w().calcDock()->findChild<QTableWidget*>(QStringLiteral("crosstalkTable"));
            matrix->item(0, 1)->setText(row == 1 ? QStringLiteral("0.1") : QStringLiteral("0.2"));
            click("compensateCrosstalkButton");
        }
        list()->setCurrentRow(0);
        dockChild<QRadioButton>("manualTemperatureRadio")->click();
        dockChild<QDoubleSpinBox>("temperatureSpin")->setValue(25.0);
        dockChild<QCheckBox>("emodulusApplyToAll")->setChecked(true);
        click("computeEmodulusButton");
        for (size_t i = 0; i < 3; ++i) {
            const DatasetEntry& entry = Access::entry(w(), i);
            ASSERT_TRUE(entry.emodApplied) << i;
            ASSERT_EQ(entry.ctcApplied, i > 0) << i;
            ASSERT_EQ(entry.flRefinementApplied, i > 0) << i;
            moduli.push_back(entry.reader->getFeature("emodulus"));
        }
        // Changed after the computation: the restoration must not take the panel's settings.
        dockChild<QDoubleSpinBox>("temperatureSpin")->setValue(20.0);

        w().openCombinePlotWindow();
        CombinePlotWindow* combine = Access::combineWindows(w()).back();
        combine->addAllDatasets();
        ASSERT_EQ(combine->datasetRows().size(), 3u);
        combine->datasetRows()[0]->setFeatures("area_um", "emodulus");
        combine->datasetRows()[1]->setFeatures("fl1_max_ctc", "emodulus");
        combine->datasetRows()[2]->setFeatures("fl2_max_rf", "emodulus");

        const auto statistics = [this](const std::vector<std::vector<size_t>>& categories, const QStringList& keys) {
            w().openStatisticalEvalWindow();
            StatisticalEvalWindow* opened = Access::statEvalWindows(w()).back();
            for (size_t c = 0; c < categories.size(); ++c)
                for (size_t i : categories[c])
                    ASSERT_TRUE(opened->categories()[c]->addDataset(Access::entry(w(), i).id));
            selectInOrder(opened, keys);
            ASSERT_EQ(selectedKeys(opened), keys);
        };
        statistics({{0}, {1, 2}}, {QStringLiteral("emodulus"), QStringLiteral("area_um")});
        statistics({{1}, {2}},
                   {QStringLiteral("fl1_max_ctc"), QStringLiteral("fl2_max_rf"), QStringLiteral("emodulus")});
        shownBefore = shown();
    }

    // What the tool windows show, one line each: every combine row's features, every
    // statistics window's categories and selected features (in their order), and each
    // window's status line.
    QStringList shown()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList lines;
        for (CombinePlotWindow* combine : Access::combineWindows(w())) {
            for (const CombineDatasetWidget* row : combine->datasetRows()) {
                const CombineDatasetEntry s = row->settings();
                const DatasetEntry* dataset = w().findDatasetById(s.datasetId);
                lines << QStringLiteral("combine row %1: %2 / %3")
                             .arg(dataset ? dataset->displayName : QStringLiteral("?"),
                                  QString::fromStdString(s.xFeature), QString::fromStdString(s.yFeature));
            }
            lines << QStringLiteral("combine status: ") + combine->statusBar()->currentMessage();
        }
        for (StatisticalEvalWindow* statistics : Access::statEvalWindows(w())) {
            for (const CategoryPanel* category : statistics->categories()) {
                QStringList names;
                for (const CategoryEntry& entry : category->entries())
                    names << entry.name;
                lines << QStringLiteral("category: ") + names.join(QStringLiteral(", "));
            }
            lines << QStringLiteral("selected: ") + selectedKeys(statistics).join(QStringLiteral(", "));
            lines << QStringLiteral("statistics status: ") + statistics->statusBar()->currentMessage();
        }
        return lines;
    }

    Support::MainWindowEnvironment env;
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    QStringList shownBefore;
    // Each dataset's Young's modulus as computed by prepare().
    std::vector<std::vector<double>> moduli;
};

// Catches tool windows restored before the load had computed the columns they name again:
// the statistics windows left the modulus (and the compensated and refined fluorescence of
// datasets not shown) out of their features, and every combine row plotted another feature
// in its place, after every load.
TEST_F(MainWindowSessionWindowsTest, TheWindowsShowTheComputedFeaturesTheySavedLoadAfterLoad)
{
    prepare();
    save(file("s0.TN3"));
    const QJsonObject saved = readJson(file("s0.TN3"));
    ASSERT_EQ(saved.value("combineWindows").toArray().size(), 1);
    ASSERT_EQ(saved.value("statEvalWindows").toArray().size(), 2);
    const QJsonObject settings =
        saved.value("datasets").toArray().at(1).toObject().value("emodulusSettings").toObject();
    EXPECT_EQ(settings.value("temperature").toDouble(), 25.0);
    const std::string first = withoutTime(saved);

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        load(file(QStringLiteral("s%1.TN3").arg(round - 1)));
        ASSERT_EQ(Access::entries(w()).size(), 3u);
        EXPECT_EQ(Access::activeIndex(w()), 0);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(sameBits(Access::entry(w(), i).reader->getFeature("emodulus"), moduli[i])) << i;
        EXPECT_EQ(shown(), shownBefore);
        const QString status = Access::statusText(w());
        EXPECT_FALSE(status.contains(QStringLiteral("no feature"))) << status.toStdString();
        // Saved again, the same file but for the time.
        const QString next = file(QStringLiteral("s%1.TN3").arg(round));
        save(next);
        EXPECT_EQ(withoutTime(readJson(next)), first);
    }
    EXPECT_EQ(prompts().count(Kind::Message), 3) << "the question before each load, no box";
}

// Catches a computed feature that did not come back being left out or replaced without a
// word in the load's report (the status line): each is named there, with what the row shows
// instead, and the windows keep everything else as saved.
TEST_F(MainWindowSessionWindowsTest, AFeatureThatCannotComeBackIsNamedInTheLoadsReport)
{
    prepare();
    save(file("s.TN3"));
    const QJsonObject saved = readJson(file("s.TN3"));

    const auto editDataset = [](QJsonObject root, int index, const std::function<void(QJsonObject&)>& edit) {
        QJsonArray datasets = root.value("datasets").toArray();
        QJsonObject dataset = datasets.at(index).toObject();
        edit(dataset);
        datasets.replace(index, dataset);
        root.insert("datasets", datasets);
        return root;
    };
    // A combine row (from 1), the axis and the feature its dataset lacks; a statistics window
    // (from 1) and the selected feature its datasets do not have in common.
    struct RowFeature
    {
        int row;
        char axis;
        const char* feature;
    };
    struct WindowFeature
    {
        int window;
        const char* feature;
    };
    struct Case
    {
        const char* name;
        std::function<QJsonObject(const QJsonObject&)> edit; // null: a Cancel during the restoration
        QString statusStart;
        std::vector<RowFeature> rows;
        std::vector<WindowFeature> statistics;
        // A calculation the load could not compute again, named in the report.
        QString notComputed = QString();
    };
    const QString allModuli = QStringLiteral("Restored Young's modulus done for 3 of 3 dataset(s).");
    const Case cases[] = {
        {"Gamma's record holds no Young's modulus",
         [&](const QJsonObject& root) {
             return editDataset(root, 2, [](QJsonObject& d) {
                 d.insert("emodApplied", false);
                 d.remove("emodulusSettings");
             });
         },
         QStringLiteral("Restored Young's modulus done for 2 of 2 dataset(s)."),
         {{3, 'y', "emodulus"}},
         {{1, "emodulus"}, {2, "emodulus"}}},
        {"Beta's record holds no crosstalk compensation",
         [&](const QJsonObject& root) {
             return editDataset(root, 1, [](QJsonObject& d) {
                 d.insert("ctcApplied", false);
                 d.remove("ctcChannels");
                 d.remove("spilloverMatrix");
             });
         },
         allModuli,
         {{2, 'x', "fl1_max_ctc"}},
         {{2, "fl1_max_ctc"}}},
        {"Gamma's record holds no refinement",
         [&](const QJsonObject& root) {
             return editDataset(root, 2, [](QJsonObject& d) { d.insert("flRefinementApplied", false); });
         },
         allModuli,
         {{3, 'x', "fl2_max_rf"}},
         {{2, "fl2_max_rf"}}},
        // Catches a compensation that failed when it was computed again, whose flag stayed:
        // saved again, the session claimed compensated columns it did not have.
        {"Beta's spillover matrix cannot be inverted",
         [&](const QJsonObject& root) {
             return editDataset(root, 1, [](QJsonObject& d) { d.insert("spilloverMatrix", QJsonArray{1, 1, 1, 1}); });
         },
         allModuli,
         {{2, 'x', "fl1_max_ctc"}},
         {{2, "fl1_max_ctc"}},
         QStringLiteral("Load Session: not computed again: the crosstalk compensation of Beta.")},
        {"a Cancel stops the restoration at Beta's modulus", nullptr,
         QStringLiteral("Restoring the session was cancelled. Not computed again: the Young's modulus of Beta, Gamma."),
         {{2, 'y', "emodulus"}, {3, 'y', "emodulus"}},
         {{1, "emodulus"}, {2, "emodulus"}}},
    };
    const QStringList savedRows = shownBefore.filter(QRegularExpression(QStringLiteral("^combine row ")));
    const QStringList savedSelections = shownBefore.filter(QRegularExpression(QStringLiteral("^selected: ")));
    ASSERT_EQ(savedRows.size(), 3);
    ASSERT_EQ(savedSelections.size(), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QStringLiteral("edited.TN3"));
        ASSERT_TRUE(writeJson(path, c.edit ? c.edit(saved) : saved));
        prompts().clear();
        const Support::ExpectQtWarnings warnings;
        Support::LoggedLines log;
        if (c.edit) {
            load(path);
        } else {
            // The modulus run's second dataset (after the refinement run's second, Gamma):
            // Alpha has its column, Beta and Gamma do not.
            Support::HeldCalculation held(1, 1);
            startLoad(path);
            ASSERT_TRUE(held.waitHeld());
            dockChild<QPushButton>("cancelCalculationButton")->click();
            held.release();
            ASSERT_TRUE(waitIdle());
        }

        const QString status = Access::statusText(w());
        EXPECT_TRUE(status.startsWith(c.statusStart)) << status.toStdString();
        EXPECT_EQ(status.count(QStringLiteral("Load Session: ")),
                  static_cast<int>(c.rows.size() + c.statistics.size() + (c.notComputed.isEmpty() ? 0 : 1)))
            << status.toStdString();
        if (!c.notComputed.isEmpty()) {
            EXPECT_TRUE(status.contains(c.notComputed)) << status.toStdString();
            EXPECT_TRUE(log.lines().contains(c.notComputed));
            // Recorded as not computed: a save writes no compensation.
            EXPECT_FALSE(Access::entry(w(), 1).ctcApplied);
            EXPECT_TRUE(Access::entry(w(), 1).ctcChannels.empty());
        }
        // Each row shows what it was saved with, but for the axis whose feature is missing: that
        // one shows a stand-in, named in the load's report.
        QStringList rowsExpected = savedRows;
        const auto& rows = Access::combineWindows(w()).front()->datasetRows();
        ASSERT_EQ(rows.size(), 3u);
        for (const RowFeature& m : c.rows) {
            const CombineDatasetEntry shownRow = rows.at(static_cast<size_t>(m.row - 1))->settings();
            const QString instead = QString::fromStdString(m.axis == 'x' ? shownRow.xFeature : shownRow.yFeature);
            EXPECT_NE(instead, QLatin1String(m.feature));
            const QString name = w().findDatasetById(shownRow.datasetId)->displayName;
            const QString note = QStringLiteral("Row %1 (\"%2\"): the dataset has no feature \"%3\" for the %4 axis; "
                                                "\"%5\" is shown instead.")
                                     .arg(QString::number(m.row), name, QLatin1String(m.feature),
                                          QString(QLatin1Char(m.axis)), instead);
            EXPECT_TRUE(status.contains(QStringLiteral("Load Session: combine plot window 1: ") + note))
                << note.toStdString() << "\n" << status.toStdString();
            EXPECT_EQ(log.lines().filter(note).size(), 1) << "the window's own line in the log";
            QString& line = rowsExpected[m.row - 1];
            const int at =
                m.axis == 'x' ? line.indexOf(QStringLiteral(": ")) + 2 : line.indexOf(QStringLiteral(" / ")) + 3;
            line.replace(at, static_cast<int>(std::strlen(m.feature)), instead);
        }
        EXPECT_EQ(shown().filter(QRegularExpression(QStringLiteral("^combine row "))), rowsExpected);
        // Each statistics window keeps its other features, in their order.
        for (int number = 1; number <= 2; ++number) {
            QStringList keys = savedSelections.at(number - 1).mid(10).split(QStringLiteral(", "));
            for (const WindowFeature& m : c.statistics) {
                if (m.window != number)
                    continue;
                keys.removeAll(QLatin1String(m.feature));
                const QString note = QStringLiteral("The datasets have no feature \"%1\" in common; it was left out "
                                                    "of the selected features.")
                                         .arg(QLatin1String(m.feature));
                EXPECT_TRUE(status.contains(
                    QStringLiteral("Load Session: statistical evaluation window %1: ").arg(number) + note))
                    << note.toStdString() << "\n" << status.toStdString();
                EXPECT_GE(log.lines().filter(note).size(), 1) << "the window's own line in the log";
            }
            EXPECT_EQ(selectedKeys(Access::statEvalWindows(w()).at(static_cast<size_t>(number - 1))), keys);
        }
        EXPECT_GE(warnings.count(), 1);
        EXPECT_EQ(prompts().count(Kind::Message), 1) << "the question before loading, no box";
    }
}

// Catches the windows of a load being lost or broken by what the user does while the
// restoration runs: Save, Clear and Load Session and removing a dataset are refused and
// change nothing, tool windows opened and closed meanwhile stay apart from the session's,
// and closing the main window in the middle ends cleanly.
TEST_F(MainWindowSessionWindowsTest, NothingDoneWhileTheRestorationRunsLosesTheWindows)
{
    prepare();
    save(file("s.TN3"));
    const std::string first = withoutTime(readJson(file("s.TN3")));

    {
        // The first run of the restoration: the refinement of Beta, a dataset not shown.
        Support::HeldCalculation held(0);
        startLoad(file("s.TN3"));
        ASSERT_TRUE(held.waitHeld());
        EXPECT_TRUE(Access::combineWindows(w()).empty());
        EXPECT_TRUE(Access::statEvalWindows(w()).empty());

        // Each is refused with a box before it asks anything.
        prompts().clear();
        w().saveSession();
        w().clearSession();
        w().loadSession();
        w().removeDataset();
        EXPECT_EQ(prompts().countTitled(QStringLiteral("Save Session")), 1);
        EXPECT_EQ(prompts().countTitled(QStringLiteral("Clear Session")), 1);
        EXPECT_EQ(prompts().countTitled(QStringLiteral("Load Session")), 1);
        EXPECT_EQ(prompts().countTitled(QStringLiteral("Cannot Remove")), 1);
        EXPECT_EQ(prompts().calls().size(), 4u);
        ASSERT_EQ(Access::entries(w()).size(), 3u);

        // A statistics window opened and closed again, and a combine window that stays.
        w().openStatisticalEvalWindow();
        Access::statEvalWindows(w()).back()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w().openCombinePlotWindow();
        held.release();
        ASSERT_TRUE(waitIdle());
    }
    ASSERT_EQ(Access::combineWindows(w()).size(), 2u);
    ASSERT_EQ(Access::statEvalWindows(w()).size(), 2u);
    EXPECT_EQ(Access::combineWindows(w()).front()->datasetRows().size(), 3u) << "the session's window comes first";
    EXPECT_TRUE(Access::combineWindows(w()).back()->datasetRows().empty());
    Access::combineWindows(w()).back()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shown(), shownBefore);
    save(file("after.TN3"));
    EXPECT_EQ(withoutTime(readJson(file("after.TN3"))), first);

    // Closing the main window while the restoration runs: its windows never come, and nothing
    // of the restoration reaches the closed window.
    {
        Support::HeldCalculation held(0);
        startLoad(file("s.TN3"));
        ASSERT_TRUE(held.waitHeld());
        held.release();
        w().close();
    }
    window.reset();
}

} // namespace
} // namespace Tervane3
