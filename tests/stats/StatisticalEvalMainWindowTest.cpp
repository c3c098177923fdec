// The statistical evaluation window opened from the real main window: datasets opened and
// cached there, their filters (with the "Filtering Enabled" switch) and names reach the
// comparison, the window follows renames and removals, and the features keep the order the
// user chose them in whatever rebuilds the list.
#include "mainwindow/MainWindowTestAccess.h"

#include "calc/CalculationsDockWidget.h"
#include "stats/CategoryPanel.h"
#include "stats/StatisticalEvalWindow.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <ostream>

// Readable lists in failure messages.
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '"' << list.join(QStringLiteral("\", \"")).toStdString() << '"';
}

using namespace Tervane3;
using Access = MainWindowTestAccess;

namespace {

FilterRule keepBelow(double limit)
{
    FilterRule rule;
    rule.type = RangeRule;
    rule.featureName = "area_um";
    rule.minValue = -1e9;
    rule.maxValue = limit;
    return rule;
}

TEST(StatisticalEvalMainWindowTest, ComparesTheMainWindowsFilteredDatasets)
{
    Tervane3::Test::MainWindowEnvironment env;
    MainWindow w;
    QTemporaryDir dir;
    // Six measurements; each has area 1..6 offset by its number, so its median is n + 3.5
    // over all events and n + 2 below the rule's limit.
    for (int n = 0; n < 6; ++n) {
        Tervane3::Test::Measurement m;
        for (int i = 1; i <= 6; ++i) {
            m.columns["area_um"].push_back(10.0 * n + i);
            m.columns["deform"].push_back(0.01 * i);
        }
        Tervane3::Test::writeMeasurement(dir.filePath(QStringLiteral("m%1.rtdc").arg(n)).toStdString(), m);
        Access::addDataset(w, dir.filePath(QStringLiteral("m%1.rtdc").arg(n)));
    }
    ASSERT_TRUE(Tervane3::Test::waitForCaching(w));
    ASSERT_EQ(Access::entries(w).size(), 6u);

    w.openStatisticalEvalWindow();
    ASSERT_EQ(Access::statEvalWindows(w).size(), 1u);
    StatisticalEvalWindow* window = Access::statEvalWindows(w).back();
    for (int n = 0; n < 6; ++n) {
        DatasetEntry& entry = Access::entry(w, static_cast<size_t>(n));
        entry.filter.addRule(keepBelow(10.0 * n + 3));
        ASSERT_TRUE(window->categories()[n < 3 ? 0 : 1]->addDataset(entry.id));
    }
    // The first dataset's filter is switched off: all its events count.
    Access::entry(w, 0).filter.setEnabled(false);
    auto* features = window->findChild<QListWidget*>(QStringLiteral("featureList"));
    ASSERT_EQ(features->count(), 2);
    features->item(0)->setSelected(true);
    window->findChild<QPushButton*>(QStringLiteral("runAnalysisButton"))->click();

    auto* table = window->findChild<QTableWidget*>(QStringLiteral("resultTable"));
    ASSERT_EQ(table->rowCount(), 1);
    // Medians: 3.5 (switched off), 12, 22 | 32, 42, 52.
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("12.5 ± 9.26"));
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("42 ± 10"));
    // Three datasets apart from three: exactly 2/20.
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("Mann-Whitney U (exact)"));
    EXPECT_EQ(table->item(0, 4)->text(), QStringLiteral("0.1"));
    EXPECT_TRUE(env.prompts->calls().empty());

    // The main window's plot update refreshes the window; the selection stays.
    Access::updatePlot(w);
    EXPECT_TRUE(features->item(0)->isSelected());

    const int removed = Access::entry(w, 5).id;
    window->removeDataset(removed);
    EXPECT_EQ(window->categories()[1]->entryCount(), 2);
    window->renameDataset(Access::entry(w, 0).id, QStringLiteral("renamed"));
    EXPECT_EQ(window->categories()[0]->entries()[0].name, QStringLiteral("renamed"));

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Access::statEvalWindows(w).empty());
}

// Seven measurements opened in the main window, four in "Baseline" and three in
// "Condition 1" of a statistics window, each with two fluorescence channels so that a
// crosstalk compensation adds columns to all of them; the user picks features in the list.
class ChosenFeatures
{
public:
    bool open()
    {
        if (!dir.isValid())
            return false;
        for (int n = 0; n < 7; ++n) {
            Tervane3::Test::Measurement m;
            for (int i = 1; i <= 6; ++i) {
                m.columns["area_um"].push_back(10.0 * n + i);
                m.columns["area_ratio"].push_back(1.0 + 0.01 * n + 0.001 * i);
                m.columns["aspect"].push_back(1.0 + 0.1 * n + 0.01 * i);
                m.columns["deform"].push_back(0.01 * i);
                m.columns["fl1_max"].push_back(100.0 + n + i);
                m.columns["fl2_max"].push_back(200.0 + n + i);
            }
            const QString path = dir.filePath(QStringLiteral("m%1.rtdc").arg(n));
            Tervane3::Test::writeMeasurement(path.toStdString(), m);
            Access::addDataset(w, path);
        }
        if (!Tervane3::Test::waitForCaching(w) || Access::entries(w).size() != 7)
            return false;
        w.openStatisticalEvalWindow();
        for (size_t n = 0; n < 7; ++n)
            if (!window()->categories()[n < 4 ? 0 : 1]->addDataset(Access::entry(w, n).id))
                return false;
        window()->show();
        return true;
    }

    StatisticalEvalWindow* window() { return Access::statEvalWindows(w).back(); }
    QListWidget* features() { return window()->findChild<QListWidget*>(QStringLiteral("featureList")); }
    QListWidget* datasetList() { return w.findChild<QListWidget*>(QStringLiteral("datasetList")); }

    // Clicks the first label, then Ctrl-clicks the others, as a user picks features.
    void choose(const QStringList& labels)
    {
        for (int i = 0; i < labels.size(); ++i) {
            const QList<QListWidgetItem*> found = features()->findItems(labels[i], Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << labels[i].toStdString();
            features()->scrollToItem(found.front());
            QTest::mouseClick(features()->viewport(), Qt::LeftButton, i == 0 ? Qt::NoModifier : Qt::ControlModifier,
                              features()->visualItemRect(found.front()).center());
        }
    }
    bool offers(const QString& key)
    {
        for (int row = 0; row < features()->count(); ++row)
            if (features()->item(row)->data(Qt::UserRole).toString() == key)
                return true;
        return false;
    }
    QStringList selection()
    {
        QStringList keys;
        for (const QListWidgetItem* item : features()->selectedItems())
            keys << item->data(Qt::UserRole).toString();
        return keys;
    }
    // The statistics window's features as Save Session writes them into the file.
    QStringList savedFeatures()
    {
        const QString path = dir.filePath(QStringLiteral("s%1.TN3").arg(saves++));
        env.prompts->answerFiles({path});
        w.saveSession();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("no session file")};
        const QJsonArray windows = QJsonDocument::fromJson(file.readAll()).object().value("statEvalWindows").toArray();
        QStringList keys;
        for (const QJsonValue& key : windows.last().toObject().value("selectedFeatures").toArray())
            keys << key.toString();
        return keys;
    }
    // The features of the comparison's result rows, as labels.
    QStringList analysedFeatures()
    {
        window()->findChild<QPushButton*>(QStringLiteral("runAnalysisButton"))->click();
        const auto* table = window()->findChild<QTableWidget*>(QStringLiteral("resultTable"));
        QStringList labels;
        for (int row = 0; row < table->rowCount(); ++row)
            labels << (table->item(row, 0) ? table->item(row, 0)->text() : QString());
        return labels;
    }
    // The texts of the boxes shown, but the question before a session load.
    QStringList boxes()
    {
        QStringList texts;
        for (const ScriptedPrompts::Call& call : env.prompts->calls()) {
            if (call.kind == ScriptedPrompts::Kind::Message && call.title != QLatin1String("Load Session"))
                texts << call.title + QStringLiteral(": ") + call.text;
        }
        return texts;
    }

    Tervane3::Test::MainWindowEnvironment env;
    QTemporaryDir dir;
    MainWindow w;
    int saves = 0;
};

const QStringList chosenLabels = {QStringLiteral("Aspect ratio of bounding box"), QStringLiteral("Porosity"),
                                  QStringLiteral("Area [µm²]")};
const QStringList chosenKeys = {QStringLiteral("aspect"), QStringLiteral("area_ratio"), QStringLiteral("area_um")};

// Catches a rebuild of the feature list (after a click on another dataset in the main
// window, a calculation, a change of the categories, a restored session) that selected the
// chosen features again in the list's row order: the next save, run and plots then
// followed the list instead of the user.
TEST(StatisticalEvalMainWindowTest, TheChosenFeatureOrderHoldsThroughEveryRebuildOfTheList)
{
    struct Case
    {
        const char* name;
        std::function<void(ChosenFeatures&)> change;
        // A feature the change adds to the list (it stays unselected); empty when none.
        QString added;
    };
    const Case cases[] = {
        {"another dataset is clicked in the main window's list",
         [](ChosenFeatures& t) {
             for (int row : {0, 5, 2})
                 t.datasetList()->setCurrentRow(row);
         },
         QString()},
        {"a calculation adds features to every dataset",
         [](ChosenFeatures& t) {
             CalculationsDockWidget* dock = t.w.calcDock();
             dock->findChild<QCheckBox*>(QStringLiteral("crosstalkApplyToAll"))->setChecked(true);
             dock->findChild<QPushButton*>(QStringLiteral("compensateCrosstalkButton"))->click();
             ASSERT_TRUE(Tervane3::Test::waitUntil([&t] { return !Access::calcBusy(t.w); }));
         },
         QStringLiteral("fl1_max_ctc")},
        {"a dataset moves to another category",
         [](ChosenFeatures& t) {
             const int id = t.window()->categories()[0]->entries().front().datasetId;
             t.window()->categories()[0]->removeDataset(id);
             ASSERT_TRUE(t.window()->categories()[1]->addDataset(id));
         },
         QString()},
        {"a dataset is removed from the main window",
         [](ChosenFeatures& t) {
             t.datasetList()->setCurrentRow(0);
             t.w.removeDataset();
             ASSERT_EQ(Access::entries(t.w).size(), 6u);
         },
         QString()},
        {"a category is added and deleted again",
         [](ChosenFeatures& t) {
             t.window()->findChild<QPushButton*>(QStringLiteral("addCategoryButton"))->click();
             t.window()->onDeleteCategoryPanel(t.window()->categories().back());
         },
         QString()},
        {"the design is switched to matched and back",
         [](ChosenFeatures& t) {
             auto* design = t.window()->findChild<QComboBox*>(QStringLiteral("designCombo"));
             design->setCurrentIndex(1);
             design->setCurrentIndex(0);
         },
         QString()},
        {"replicates are switched on and off",
         [](ChosenFeatures& t) {
             auto* replicates = t.window()->findChild<QCheckBox*>(QStringLiteral("replicatesCheck"));
             replicates->setChecked(true);
             replicates->setChecked(false);
         },
         QString()},
        {"the session is saved and loaded again, then another dataset is clicked",
         [](ChosenFeatures& t) {
             const QString path = t.dir.filePath(QStringLiteral("reload.TN3"));
             t.env.prompts->answerFiles({path});
             t.w.saveSession();
             t.env.prompts->answerMessage(QStringLiteral("OK"));
             t.env.prompts->answerFiles({path});
             t.w.loadSession();
             ASSERT_TRUE(Tervane3::Test::waitUntil([&t] { return !Access::sessionLoading(t.w); }));
             ASSERT_TRUE(Tervane3::Test::waitForCaching(t.w));
             ASSERT_EQ(Access::statEvalWindows(t.w).size(), 1u);
             ASSERT_EQ(t.window()->categories()[1]->entryCount(), 3);
             t.datasetList()->setCurrentRow(3);
         },
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChosenFeatures t;
        ASSERT_TRUE(t.open());
        t.choose(chosenLabels);
        ASSERT_EQ(t.selection(), chosenKeys) << "the clicks select in the order they were made";
        ASSERT_EQ(t.savedFeatures(), chosenKeys);

        c.change(t);
        if (::testing::Test::HasFatalFailure())
            return;
        if (!c.added.isEmpty()) {
            EXPECT_TRUE(t.offers(c.added)) << "the change offers a new feature";
        }
        EXPECT_EQ(t.selection(), chosenKeys);
        EXPECT_EQ(t.savedFeatures(), chosenKeys);
        EXPECT_EQ(t.analysedFeatures(), chosenLabels);
        EXPECT_EQ(t.boxes(), QStringList());
    }
}

// Catches a rebuild that kept a feature the datasets no longer share, or lost the order of
// the others when one dropped out.
TEST(StatisticalEvalMainWindowTest, AFeatureNoLongerOfferedDropsOutAndTheOthersKeepTheirOrder)
{
    ChosenFeatures t;
    ASSERT_TRUE(t.open());
    t.choose(chosenLabels);
    // A dataset without "aspect" joins: that feature is no longer shared by every dataset.
    Tervane3::Test::Measurement m;
    m.columns["area_um"] = {1, 2, 3};
    m.columns["area_ratio"] = {1.1, 1.2, 1.3};
    m.columns["deform"] = {0.01, 0.02, 0.03};
    const QString path = t.dir.filePath(QStringLiteral("without-aspect.rtdc"));
    Tervane3::Test::writeMeasurement(path.toStdString(), m);
    Access::addDataset(t.w, path);
    ASSERT_TRUE(Tervane3::Test::waitForCaching(t.w));
    ASSERT_TRUE(t.window()->categories()[1]->addDataset(Access::entries(t.w).back()->id));
    EXPECT_FALSE(t.offers(QStringLiteral("aspect")));
    EXPECT_EQ(t.selection(), (QStringList{"area_ratio", "area_um"}));
    EXPECT_EQ(t.savedFeatures(), (QStringList{"area_ratio", "area_um"}));
    EXPECT_EQ(t.analysedFeatures(), (QStringList{"Porosity", "Area [µm²]"}));
    EXPECT_EQ(t.boxes(), QStringList());
}

} // namespace
