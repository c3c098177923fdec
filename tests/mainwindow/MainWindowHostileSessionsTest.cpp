// Hostile session and filter-group files through the main window with scripted prompts: a
// value that decides which events pass (a group id, a group switch, a dataset filter's
// settings, a rule's switches and feature names) of another type, out of range or repeated
// refuses the file with a box naming its place, before anything closes or is imported; every
// other dataset value a load replaces by its default is named in the load's report.
#include "MainWindowTestAccess.h"

#include "app/PassingEvents.h"
#include "core/RTDCReader.h"
#include "filters/FilterDockWidget.h"
#include "filters/FilterGroupFile.h"
#include "support/JsonFiles.h"
#include "support/FilterRules.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

namespace Tervane3 {
namespace {

using ::Tervane3::Test::readJson;
using ::Tervane3::Test::writeJson;
using ::Tervane3::Test::replaced;

using Access = MainWindowTestAccess;
using ::Tervane3::Test::LoggedLines;

// What decides which events pass, and what each dataset passes: the state a refused file
// must leave as it was.
struct Workspace
{
    std::vector<const DatasetEntry*> datasets;
    std::vector<EventFilter> filters;
    std::vector<std::unordered_map<int, bool>> switches;
    std::vector<std::vector<int>> passing;
    std::vector<int> groupIds;
    std::vector<std::string> groupNames;
    std::vector<std::vector<FilterRule>> groupRules;

    bool operator==(const Workspace& other) const
    {
        return datasets == other.datasets && filters == other.filters && switches == other.switches
               && passing == other.passing && groupIds == other.groupIds && groupNames == other.groupNames
               && groupRules == other.groupRules;
    }
};

Workspace workspaceOf(MainWindow& w)
{
    Workspace state;
    for (const auto& entry : w.datasets()) {
        state.datasets.push_back(entry.get());
        state.filters.push_back(entry->filter);
        state.switches.push_back(entry->groupEnabled);
        state.passing.push_back(passingEventIndices(w.buildEffectiveFilter(entry.get()), *entry->reader));
    }
    for (const auto& group : w.filterGroups()) {
        state.groupIds.push_back(group->id);
        state.groupNames.push_back(group->name);
        state.groupRules.push_back(group->rules);
    }
    return state;
}

class MainWindowHostileSessionsTest : public ::testing::Test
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

    void open(const QString& path, const char* sample)
    {
        ::Tervane3::Test::Measurement m = ::Tervane3::Test::tenEvents();
        m.attributes["experiment:sample"] = sample;
        ::Tervane3::Test::writeMeasurement(path.toStdString(), m);
        Access::addDataset(w(), path);
        ASSERT_TRUE(::Tervane3::Test::waitForCaching(w()));
    }
    // Loads and waits for the second phase (the question before closing answered OK).
    void load(const QString& path)
    {
        if (!w().datasets().empty())
            prompts().answerMessage(QStringLiteral("OK"));
        prompts().answerFiles({path});
        w().loadSession();
        ASSERT_TRUE(::Tervane3::Test::waitUntil([&] { return !Access::sessionLoading(w()); }));
        ASSERT_TRUE(::Tervane3::Test::waitForCaching(w()));
    }

    ::Tervane3::Test::MainWindowEnvironment env;
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

// Regression: each of these files loaded ("Session loaded: 2 dataset(s)") or imported
// without a word while it changed which events pass: a group whose id was -1, a text or
// 100000 was dropped, of two groups with one id the second; a switch whose "groupId" was a
// text switched group 0, one given twice took the last; a filter, switch or rule whose
// "enabled" or "inverted" was the text "true" or "false" read as off, on or not inverted; a
// combine mode "OR" read as "AND", a rule's feature name 3 as no feature (a rule that filters
// nothing). A filter-group file did the same with a rule's switches.
TEST_F(MainWindowHostileSessionsTest, ValuesThatDecideWhichEventsPassRefuseTheFileAndChangeNothing)
{
    open(file("a.rtdc"), "A");
    open(file("b.rtdc"), "B");
    DatasetEntry& a = Access::entry(w(), 0);
    DatasetEntry& b = Access::entry(w(), 1);
    a.filter.setEnabled(true);
    b.filter.setEnabled(true);
    a.filter.addRule(rangeRule("area_um", 15, 85));
    // Gates around every event, so that what passes stays as the ranges say.
    const FilterRule around = gateRule("area_um", "deform", {{0, 0}, {200, 0}, {200, 1}, {0, 1}});
    a.filter.addRule(around);
    // A switch may name a group the session no longer holds (earlier versions kept those of a
    // dataset opened while a session loaded): it loads as it was saved and switches nothing.
    const int gone = w().addFilterGroup("Gone");
    w().setGroupEnabled(b.id, gone, true);
    Access::groupModel(w()).restore({}, gone + 1);
    const int gates = w().addFilterGroup("Gates");
    const int bright = w().addFilterGroup("Bright");
    w().addRuleToGroup(gates, rangeRule("deform", 0.025, 0.095));
    w().addRuleToGroup(gates, around);
    w().addRuleToGroup(bright, rangeRule("bright_avg", 0.5, 5.5));
    w().setGroupEnabled(a.id, gates, true);
    w().setGroupEnabled(b.id, bright, true);
    ASSERT_EQ(b.groupEnabled.count(gone), 1u);
    prompts().answerFiles({file("s.TN3")});
    w().saveSession();
    const QJsonObject saved = readJson(file("s.TN3"));
    ASSERT_EQ(saved.value("filterGroups").toArray().size(), 2);
    // A's switches: the group that is gone (off), Gates (on), Bright (off).
    ASSERT_EQ(saved.value("datasets").toArray().at(0).toObject().value("groupEnabled").toArray().size(), 3);
    prompts().answerDialog(QDialog::Accepted);
    prompts().answerFiles({file("g.tn3fg")});
    emit Access::filterPanel(w())->exportGroupsRequested();
    const QJsonObject exported = readJson(file("g.tn3fg"));
    ASSERT_EQ(exported.value("groups").toArray().size(), 2);

    const Workspace before = workspaceOf(w());
    // A's own rule keeps events 1 to 7, its group 2 to 8; B's group keeps 0 to 4.
    ASSERT_EQ(before.passing, (std::vector<std::vector<int>>{{2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4}}));
    const QString info = Access::infoLabel(w())->text();

    enum class Road { Session, GroupsFile };
    struct Case
    {
        Road road;
        QStringList path; // in the saved session or the exported groups file
        QJsonValue value;
        QString problem;
    };
    const QStringList switch1{"datasets", "0", "groupEnabled", "1"};
    const QStringList ownRule{"datasets", "0", "filter", "rules", "0"};
    const QStringList groupRule{"filterGroups", "0", "rules", "0"};
    const QStringList fileRule{"groups", "1", "rules", "0"};
    const QStringList ownGate{"datasets", "0", "filter", "rules", "1", "polygonVertices"};
    const QStringList groupGate{"filterGroups", "0", "rules", "1", "polygonVertices"};
    const QStringList fileGate{"groups", "0", "rules", "1", "polygonVertices"};
    QJsonArray longVertex;
    for (int i = 0; i < 100000; ++i)
        longVertex.append(i < 2 ? 100 : 0.05);
    QJsonArray vertexOf501;
    for (int i = 0; i < 501; ++i)
        vertexOf501.append(i < 2 ? 100 : 0.05);
    const Case cases[] = {
        {Road::Session, {"filterGroups", "1", "id"}, -1, "filterGroups[1].id is -1, not a group id (0 to 99999)"},
        {Road::Session, {"filterGroups", "1", "id"}, "0", R"(filterGroups[1].id is the text "0", not a group id (0 to 99999))"},
        {Road::Session, {"filterGroups", "1", "id"}, 100000, "filterGroups[1].id is 100000, not a group id (0 to 99999)"},
        {Road::Session, {"filterGroups", "1", "id"}, gates, "filterGroups[1].id 1 repeats the id of filterGroups[0]"},
        {Road::Session, switch1 + QStringList{"groupId"}, "x",
         R"(datasets[0].groupEnabled[1].groupId is the text "x", not a group id (0 to 99999))"},
        {Road::Session, switch1 + QStringList{"groupId"}, 0,
         "datasets[0].groupEnabled[1] switches group 0 a second time (first in datasets[0].groupEnabled[0])"},
        {Road::Session, switch1 + QStringList{"enabled"}, "true",
         R"(datasets[0].groupEnabled[1].enabled is the text "true", not true or false)"},
        {Road::Session, {"datasets", "0", "filter", "enabled"}, "true",
         R"(datasets[0].filter.enabled is the text "true", not true or false)"},
        {Road::Session, {"datasets", "0", "filter", "combineMode"}, "OR",
         R"(datasets[0].filter.combineMode is the text "OR", neither "AND" nor "NOT")"},
        {Road::Session, ownRule + QStringList{"inverted"}, "true",
         R"(Dataset 1 ("A"), rule 1: "inverted" is the text "true", not true or false)"},
        {Road::Session, groupRule + QStringList{"enabled"}, "false",
         R"(Filter group 1 ("Gates"), rule 1: "enabled" is the text "false", not true or false)"},
        {Road::Session, ownRule + QStringList{"featureName"}, 3,
         R"(Dataset 1 ("A"), rule 1: "featureName" is 3, not a feature name)"},
        // Regression: a vertex of three or more values was read as its first two, and the gate
        // drawn and filtered elsewhere than the file said, without a word.
        {Road::Session, ownGate + QStringList{"2"}, QJsonArray{200, 1, 0.09},
         "datasets[0].filter.rules[1].polygonVertices[2] has 3 value(s), not an [x, y] pair"},
        {Road::Session, groupGate + QStringList{"1"}, QJsonArray{200},
         "filterGroups[0].rules[1].polygonVertices[1] has 1 value(s), not an [x, y] pair"},
        {Road::Session, groupGate + QStringList{"3"}, vertexOf501,
         "filterGroups[0].rules[1].polygonVertices[3] has 501 value(s), not an [x, y] pair"},
        {Road::Session, ownGate + QStringList{"0"}, longVertex,
         "datasets[0].filter.rules[1].polygonVertices[0] has 100000 value(s), not an [x, y] pair"},
        {Road::GroupsFile, fileGate + QStringList{"2"}, QJsonArray{200, 1, 0.09},
         R"(Filter group 1 ("Gates"), rule 2: vertex 3 of "polygonVertices" has 3 value(s), not a pair of numbers)"},
        {Road::GroupsFile, fileGate + QStringList{"1"}, QJsonArray{200},
         R"(Filter group 1 ("Gates"), rule 2: vertex 2 of "polygonVertices" has 1 value(s), not a pair of numbers)"},
        {Road::GroupsFile, fileGate + QStringList{"3"}, vertexOf501,
         R"(Filter group 1 ("Gates"), rule 2: vertex 4 of "polygonVertices" has 501 value(s), not a pair of numbers)"},
        {Road::GroupsFile, fileRule + QStringList{"inverted"}, "true",
         R"(Filter group 2 ("Bright"), rule 1: "inverted" is the text "true", not true or false)"},
        {Road::GroupsFile, fileRule + QStringList{"enabled"}, 0,
         R"(Filter group 2 ("Bright"), rule 1: "enabled" is 0, not true or false)"},
        {Road::GroupsFile, fileRule + QStringList{"featureName"}, QJsonValue(),
         R"(Filter group 2 ("Bright"), rule 1: "featureName" is null, not a feature name)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem.toStdString());
        prompts().clear();
        if (c.road == Road::Session) {
            ASSERT_TRUE(writeJson(file("hostile.TN3"), replaced(saved, c.path, c.value).toObject()));
            ::Tervane3::Test::ExpectQtWarnings logged;
            load(file("hostile.TN3"));
            const QString text = QStringLiteral("Invalid session file: %1\n%2.").arg(file("hostile.TN3"), c.problem);
            ASSERT_NE(prompts().last(), nullptr);
            EXPECT_EQ(prompts().last()->title, QStringLiteral("Error"));
            EXPECT_EQ(prompts().last()->text.toStdString(), text.toStdString());
            EXPECT_EQ(logged.count(), 1);
        } else {
            ASSERT_TRUE(writeJson(file("hostile.tn3fg"), replaced(exported, c.path, c.value).toObject()));
            prompts().answerFiles({file("hostile.tn3fg")});
            emit Access::filterPanel(w())->importGroupsRequested();
            ASSERT_NE(prompts().last(), nullptr);
            EXPECT_EQ(prompts().last()->title, QStringLiteral("Import Filter Groups"));
            EXPECT_EQ(prompts().last()->text.toStdString(), c.problem.toStdString() + ".\n\nNothing was imported.");
        }
        EXPECT_EQ(prompts().last()->icon, Prompts::Icon::Critical);
        EXPECT_TRUE(workspaceOf(w()) == before);
        EXPECT_EQ(Access::infoLabel(w())->text(), info);
    }
    // Written by the window, the session loads whole, the switch of the group that is gone
    // included.
    load(file("s.TN3"));
    EXPECT_EQ(Access::infoLabel(w())->text(), QStringLiteral("Session loaded: 2 dataset(s)"));
    const Workspace after = workspaceOf(w());
    EXPECT_EQ(after.switches, before.switches);
    EXPECT_EQ(after.filters, before.filters);
    EXPECT_EQ(after.passing, before.passing);
    EXPECT_EQ(after.groupIds, before.groupIds);
}

// Regression: a dataset value of another type or out of range (its scale modes, contour
// fractions, name, its modulus and compensation flags) was replaced by its default without
// a word, and the modulus or the compensation was gone. Each is named in the status line and
// the log, with the dataset's position in the file and its name.
TEST_F(MainWindowHostileSessionsTest, ReplacedDatasetValuesAreNamedInTheReport)
{
    open(file("a.rtdc"), "A");
    open(file("b.rtdc"), "B");
    prompts().answerFiles({file("s.TN3")});
    w().saveSession();
    QJsonObject root = readJson(file("s.TN3"));
    struct Case
    {
        int dataset;
        const char* key;
        QJsonValue value;
        std::function<bool(const DatasetEntry&)> taken;
        QString note;
    };
    const Case cases[] = {
        {0, "contourFraction2", 1.5, [](const DatasetEntry& e) { return e.contourFraction2 == 0.67; },
         R"(The contourFraction2 1.5 of dataset 1 ("A") is outside 0 to 1; 0.67 was taken.)"},
        {0, "scaleXMode", "log", [](const DatasetEntry& e) { return e.scaleXMode == 0; },
         R"(The scaleXMode "log" of dataset 1 ("A") is none of the choices 0 to 2; 0 was taken.)"},
        {1, "ctcApplied", "yes", [](const DatasetEntry& e) { return !e.ctcApplied; },
         R"(The ctcApplied "yes" of dataset 2 ("B") is not true or false; false was taken.)"},
        {1, "emodApplied", 1, [](const DatasetEntry& e) { return !e.emodApplied; },
         R"(The emodApplied 1 of dataset 2 ("B") is not true or false; false was taken.)"},
    };
    for (const Case& c : cases)
        root = replaced(root, {"datasets", QString::number(c.dataset), QLatin1String(c.key)}, c.value).toObject();
    // A group's name of another type read as empty, and a group without an id passed over,
    // were not named either; the groups are read before the datasets.
    root.insert(QStringLiteral("filterGroups"),
                QJsonArray{QJsonObject{{"id", 0}, {"name", 5}, {"rules", QJsonArray{}}},
                           QJsonObject{{"name", "No id"}, {"rules", QJsonArray{}}}});
    const QStringList groupLines{
        QStringLiteral(R"(Load Session: The name 5 of filter group 1 is not a text; "" was taken.)"),
        QStringLiteral(R"(Load Session: Filter group 2 ("No id") has no id; it was left out.)")};
    ASSERT_TRUE(writeJson(file("edited.TN3"), root));

    ::Tervane3::Test::ExpectQtWarnings warnings;
    LoggedLines log;
    load(file("edited.TN3"));
    ASSERT_EQ(w().datasets().size(), 2u);
    QStringList lines;
    for (const QString& line : groupLines) {
        EXPECT_TRUE(log.lines().contains(line)) << line.toStdString();
        lines << line;
    }
    ASSERT_EQ(w().filterGroups().size(), 1u);
    EXPECT_EQ(w().filterGroups().front()->name, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QString line = QStringLiteral("Load Session: ") + c.note;
        EXPECT_TRUE(log.lines().contains(line)) << line.toStdString();
        EXPECT_TRUE(c.taken(*w().datasets()[static_cast<size_t>(c.dataset)]));
        lines << line;
    }
    EXPECT_EQ(warnings.count(), static_cast<int>(std::size(cases) + groupLines.size()));
    // In the file's order, each dataset's in the order the loader reads its keys.
    EXPECT_EQ(Access::statusText(w()).toStdString(), lines.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(Access::infoLabel(w())->text(), QStringLiteral("Session loaded: 2 dataset(s)"));
}

} // namespace
} // namespace Tervane3
