// Hostile session and filter-group files through the main window with scripted prompts: a
// value that decides which events pass (a group id, a group switch, a dataset filter's
// settings, a rule's switches and feature names) of another type, out of range or repeated
// refuses the file with a box naming its place, before anything closes or is imported; every
// other dataset value a load replaces by its default is named in the load's report.
#include "MainWindowTestAccess.h"

#include "app/PassingEvents.h"
#include "app/SavedStateReader.h"
#include "core/RTDCReader.h"
#include "filters/FilterDockWidget.h"
#include "filters/FilterGroupFile.h"
#include "windows/CombinePlotWindow.h"
#include "support/JsonFiles.h"
#include "support/FilterRules.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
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
        // Regression: a corner of "nan", "inf" or "-inf" loaded without a word, and the gate
        // passed other events than the one drawn without that corner.
        {Road::Session, ownGate + QStringList{"1"}, QJsonArray{"nan", 0.06},
         R"(datasets[0].filter.rules[1].polygonVertices[1][0] is the text "nan", not a finite number)"},
        {Road::Session, groupGate + QStringList{"2"}, QJsonArray{300, "inf"},
         R"(filterGroups[0].rules[1].polygonVertices[2][1] is the text "inf", not a finite number)"},
        {Road::Session, ownGate + QStringList{"0"}, QJsonArray{"-inf", 0.5},
         R"(datasets[0].filter.rules[1].polygonVertices[0][0] is the text "-inf", not a finite number)"},
        {Road::GroupsFile, fileGate + QStringList{"1"}, QJsonArray{"nan", 0.06},
         R"(Filter group 1 ("Gates"), rule 2: the x of vertex 2 of "polygonVertices" is the text "nan", not a finite number)"},
        {Road::GroupsFile, fileGate + QStringList{"2"}, QJsonArray{300, "inf"},
         R"(Filter group 1 ("Gates"), rule 2: the y of vertex 3 of "polygonVertices" is the text "inf", not a finite number)"},
        {Road::GroupsFile, fileGate + QStringList{"0"}, QJsonArray{"-inf", "-inf"},
         R"(Filter group 1 ("Gates"), rule 2: the x of vertex 1 of "polygonVertices" is the text "-inf", not a finite number)"},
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

// Regression: a value of another type or out of range that the load replaced by its default
// was named nowhere, or only in the log: a dataset's scale modes, contour fractions and mode,
// name, modulus and compensation flags; a rule's scale modes of a range rule, a polygon's
// bound and a propagation id (in a dataset's filter and in a group); a "duplicateOfIndex" of a
// dataset that is no duplicate; a current event beyond the dataset's events, or one its filter
// does not plot (it moved to another when the file named no active dataset); a plotted
// feature the dataset does not have; a combine window's labels without their lines. Each is named in the log and in the load's report: the
// status line shows the first few and counts the rest, its tooltip lists all.
TEST_F(MainWindowHostileSessionsTest, ReplacedValuesAreNamedInTheReport)
{
    open(file("a.rtdc"), "A");
    open(file("b.rtdc"), "B");
    open(file("c.rtdc"), "C");
    DatasetEntry& a = Access::entry(w(), 0);
    // Events 1 to 7 pass A's range rule; its gate holds every event.
    a.filter.setEnabled(true);
    a.filter.addRule(rangeRule("area_um", 15, 85));
    a.filter.addRule(gateRule("area_um", "deform", {{0, 0}, {200, 0}, {200, 1}, {0, 1}}));
    w().addRuleToGroup(w().addFilterGroup("Gates"), rangeRule("deform", 0, 1));
    prompts().answerFiles({file("s.TN3")});
    w().saveSession();
    QJsonObject root = readJson(file("s.TN3"));
    using Check = std::function<bool(MainWindow&)>;
    const auto dataset = [](size_t i) {
        return [i](MainWindow& shown) -> const DatasetEntry& { return *shown.datasets().at(i); };
    };
    const auto A = dataset(0);
    const auto B = dataset(1);
    const auto C = dataset(2);
    struct Case
    {
        QStringList path;
        QJsonValue value;
        Check taken; // what the window holds instead
        QString note;
    };
    const QStringList ownRange{"datasets", "0", "filter", "rules", "0"};
    const QStringList ownGate{"datasets", "0", "filter", "rules", "1"};
    const QStringList groupRule{"filterGroups", "0", "rules", "0"};
    const Case cases[] = {
        {{"datasets", "0", "contourFraction2"}, 1.5, [&](MainWindow& m) { return A(m).contourFraction2 == 0.67; },
         R"(The contourFraction2 1.5 of dataset 1 ("A") is outside 0 to 1; 0.67 was taken.)"},
        {{"datasets", "0", "contourFraction1"}, 1e300, [&](MainWindow& m) { return A(m).contourFraction1 == 0.1; },
         R"(The contourFraction1 1e+300 of dataset 1 ("A") is outside 0 to 1; 0.1 was taken.)"},
        {{"datasets", "0", "scaleXMode"}, "log", [&](MainWindow& m) { return A(m).scaleXMode == 0; },
         R"(The scaleXMode "log" of dataset 1 ("A") is none of the choices 0 to 2; 0 was taken.)"},
        {{"datasets", "0", "scaleYMode"}, 7, [&](MainWindow& m) { return A(m).scaleYMode == 0; },
         R"(The scaleYMode 7 of dataset 1 ("A") is none of the choices 0 to 2; 0 was taken.)"},
        // Not plotted: A's range rule keeps events 1 to 7, and A is shown, as the file names no
        // active dataset.
        {{"datasets", "0", "currentEventIndex"}, 9, [&](MainWindow& m) { return A(m).currentEventIndex == 1; },
         R"(The currentEventIndex 9 of the shown dataset "A" is not among the events it plots; 1 was taken.)"},
        {{"mainWindow"}, QJsonObject(), [](MainWindow& m) { return Access::activeIndex(m) == 0; }, QString()},
        {ownRange + QStringList{"scaleXMode"}, 1e300, [&](MainWindow& m) { return A(m).filter.rules[0].scaleXMode == 0; },
         R"(The scaleXMode 1e+300 of rule 1 of dataset 1 ("A") is none of the choices 0 to 2; 0 was taken.)"},
        {ownRange + QStringList{"scaleYMode"}, 1.5, [&](MainWindow& m) { return A(m).filter.rules[0].scaleYMode == 0; },
         R"(The scaleYMode 1.5 of rule 1 of dataset 1 ("A") is none of the choices 0 to 2; 0 was taken.)"},
        {ownRange + QStringList{"propagationId"}, 2,
         [&](MainWindow& m) { return A(m).filter.rules[0].propagationId.empty(); },
         R"(The propagationId 2 of rule 1 of dataset 1 ("A") is not a text; "" was taken.)"},
        {ownRange + QStringList{"featureNameY"}, 3,
         [&](MainWindow& m) { return A(m).filter.rules[0].featureNameY.empty(); },
         R"(The featureNameY 3 of rule 1 of dataset 1 ("A") is not a text; "" was taken.)"},
        {ownGate + QStringList{"minValue"}, "Polygon", [&](MainWindow& m) { return A(m).filter.rules[1].minValue == 0; },
         R"(The minValue "Polygon" of rule 2 of dataset 1 ("A") is not a number; 0 was taken.)"},
        {{"datasets", "1", "ctcApplied"}, "yes", [&](MainWindow& m) { return !B(m).ctcApplied; },
         R"(The ctcApplied "yes" of dataset 2 ("B") is not true or false; false was taken.)"},
        {{"datasets", "1", "emodApplied"}, 1, [&](MainWindow& m) { return !B(m).emodApplied; },
         R"(The emodApplied 1 of dataset 2 ("B") is not true or false; false was taken.)"},
        // A's compensation and modulus are not applied: what they were computed with is not used.
        {{"datasets", "0", "ctcChannels"}, QJsonArray{1, 2}, [&](MainWindow& m) { return A(m).ctcChannels.empty(); },
         R"(The ctcChannels (an array) of dataset 1 ("A") is not used without ctcApplied true; none was taken.)"},
        {{"datasets", "0", "emodulusSettings"}, QJsonObject(), [&](MainWindow& m) { return !A(m).emodulusSettings; },
         R"(The emodulusSettings (an object) of dataset 1 ("A") is not used without emodApplied true; none was )"
         R"(taken.)"},
        {{"datasets", "1", "contourMode"}, 1.5, [&](MainWindow& m) { return B(m).contourMode == 0; },
         R"(The contourMode 1.5 of dataset 2 ("B") is none of the choices 0 to 2; 0 was taken.)"},
        // B has ten events; it is not shown, so nothing takes the event's place.
        {{"datasets", "1", "currentEventIndex"}, 99, [&](MainWindow& m) { return B(m).currentEventIndex == -1; },
         R"(The currentEventIndex 99 of dataset 2 ("B") is outside -1 to 9; -1 was taken.)"},
        // Features B does not have: the panel's first choices take their places when B is shown.
        {{"datasets", "1", "xFeatureName"}, "no_such", [&](MainWindow& m) { return B(m).xFeatureName == "no_such"; },
         R"(The xFeatureName "no_such" of the dataset "B" is not one of its features; "area_um" is shown instead.)"},
        {{"datasets", "1", "colorFeatureName"}, "__density_hist__", [](MainWindow&) { return true; },
         R"(The colorFeatureName "__density_hist__" of the dataset "B" is not one of its features; no colour is )"
         R"(shown instead.)"},
        {{"datasets", "1", "duplicateOfIndex"}, -0.5, [&](MainWindow& m) { return B(m).reader != A(m).reader; },
         R"(The duplicateOfIndex -0.5 of dataset 2 ("B") is not used by a dataset that is no duplicate; -1 was taken.)"},
        {{"datasets", "2", "displayName"}, 12, [&](MainWindow& m) { return C(m).displayName != "12"; },
         R"(The displayName 12 of dataset 3 ("c.rtdc") is not a text; "" was taken.)"},
        {{"datasets", "2", "scaleXMode"}, "1", [&](MainWindow& m) { return C(m).scaleXMode == 0; },
         R"(The scaleXMode "1" of dataset 3 ("c.rtdc") is none of the choices 0 to 2; 0 was taken.)"},
        {{"datasets", "2", "contourFraction2"}, "0.5", [&](MainWindow& m) { return C(m).contourFraction2 == 0.67; },
         R"(The contourFraction2 "0.5" of dataset 3 ("c.rtdc") is not a number; 0.67 was taken.)"},
        {{"datasets", "2", "ctcApplied"}, "true", [&](MainWindow& m) { return !C(m).ctcApplied; },
         R"(The ctcApplied "true" of dataset 3 ("c.rtdc") is not true or false; false was taken.)"},
        {{"datasets", "2", "emodApplied"}, 7, [&](MainWindow& m) { return !C(m).emodApplied; },
         R"(The emodApplied 7 of dataset 3 ("c.rtdc") is not true or false; false was taken.)"},
        {groupRule + QStringList{"scaleXMode"}, "false",
         [](MainWindow& m) { return m.filterGroups().front()->rules[0].scaleXMode == 0; },
         R"(The scaleXMode "false" of rule 1 of filter group 1 is none of the choices 0 to 2; 0 was taken.)"},
        {groupRule + QStringList{"propagationId"}, true,
         [](MainWindow& m) { return m.filterGroups().front()->rules[0].propagationId.empty(); },
         R"(The propagationId true of rule 1 of filter group 1 is not a text; "" was taken.)"},
        {{"nextGroupId"}, 0, [](MainWindow& m) { return Access::groupModel(m).nextGroupId() == 1; },
         "The nextGroupId 0 of the session is not above the id of every filter group; 1 was taken."},
        {{"filterGroups", "0", "name"}, 5, [](MainWindow& m) { return m.filterGroups().front()->name.empty(); },
         R"(The name 5 of filter group 1 is not a text; "" was taken.)"},
        {{"combineWindows"}, QJsonArray{QJsonObject{{"isoelasticity", false}, {"isoLabels", true}}},
         [](MainWindow& m) {
             return !Access::combineWindows(m).front()->findChild<QCheckBox*>(QStringLiteral("isoLabelsCheck"))->isChecked();
         },
         "combine plot window 1: The isoLabels true needs isoelasticity on; false was taken."},
    };
    for (const Case& c : cases)
        root = replaced(root, c.path, c.value).toObject();
    // A group without an id is passed over.
    QJsonArray groups = root.value("filterGroups").toArray();
    groups.append(QJsonObject{{"name", "No id"}, {"rules", QJsonArray{}}});
    root.insert("filterGroups", groups);
    QStringList expected{QStringLiteral(R"(Load Session: Filter group 2 ("No id") has no id; it was left out.)")};
    for (const Case& c : cases)
        if (!c.note.isEmpty())
            expected << QStringLiteral("Load Session: ") + c.note;
    ASSERT_TRUE(writeJson(file("edited.TN3"), root));

    ::Tervane3::Test::ExpectQtWarnings warnings;
    LoggedLines log;
    load(file("edited.TN3"));
    ASSERT_EQ(w().datasets().size(), 3u);
    ASSERT_EQ(w().filterGroups().size(), 1u);
    ASSERT_EQ(Access::combineWindows(w()).size(), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note.toStdString());
        EXPECT_TRUE(c.taken(w()));
    }
    // The log names each, the combine window's own line besides.
    for (const QString& line : expected) {
        const QString logged = QString(line).replace(QStringLiteral("combine plot window 1: "), QString());
        EXPECT_TRUE(log.lines().contains(logged) || line.contains(QStringLiteral("combine plot window")))
            << line.toStdString();
    }
    EXPECT_EQ(warnings.count(), expected.size());
    // The tooltip lists every line of the report; the status line the first ones and a count.
    QStringList listed = Access::statusLabel(w())->toolTip().split(QLatin1Char('\n'));
    const QStringList first = listed.mid(0, 5);
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    const QString counted = first.join(QLatin1Char(' '))
                            + QStringLiteral(" \u2026 and %1 more (all in the tooltip and the log).").arg(expected.size() - 5);
    EXPECT_EQ(Access::statusText(w()).toStdString(), counted.toStdString());
}

// Regression: a nextGroupId of -1, 1.5 or "x" was named with "0 was taken" while the load
// used (and a save wrote) 2, the next id after the groups'. Each note names the value the
// load takes: saved again, the file holds that value at the key.
TEST_F(MainWindowHostileSessionsTest, EachNoteNamesTheValueTheLoadTakes)
{
    open(file("a.rtdc"), "A");
    open(file("b.rtdc"), "B");
    DatasetEntry& a = Access::entry(w(), 0);
    a.filter.setEnabled(true);
    a.filter.addRule(rangeRule("area_um", 15, 85));
    w().addRuleToGroup(w().addFilterGroup("Gates"), rangeRule("deform", 0, 1));
    w().addFilterGroup("More");
    w().openCombinePlotWindow();
    w().openStatisticalEvalWindow();
    prompts().answerFiles({file("s.TN3")});
    w().saveSession();
    const QJsonObject root = readJson(file("s.TN3"));
    ASSERT_EQ(root.value("nextGroupId").toInt(), 2);

    struct Case
    {
        QStringList path;
        QJsonValue value;
    };
    const QStringList groupRule{"filterGroups", "0", "rules", "0"};
    const Case cases[] = {
        {{"nextGroupId"}, -1},
        {{"nextGroupId"}, 1.5},
        {{"nextGroupId"}, "x"},
        {{"nextGroupId"}, 1},
        {{"nextGroupId"}, 1e9},
        {{"datasets", "0", "contourFraction2"}, 1.5},
        {{"datasets", "0", "scaleXMode"}, "log"},
        {{"datasets", "1", "currentEventIndex"}, 99},
        {{"datasets", "1", "ctcApplied"}, "yes"},
        {{"datasets", "0", "filter", "rules", "0", "scaleYMode"}, 7},
        {groupRule + QStringList{"propagationId"}, "{0b7e5c1e-1d4a-4f51-9a0e-2c3d4e5f6a7b}"},
        {groupRule + QStringList{"propagationId"}, true},
        {{"mainWindow", "colorMapIndex"}, 99},
        {{"mainWindow", "activeDatasetIndex"}, 7},
        {{"combineWindows", "0", "arrayCols"}, 99},
        {{"combineWindows", "0", "contourMode"}, "x"},
        {{"statEvalWindows", "0", "nextCategoryIndex"}, 1},
        {{"statEvalWindows", "0", "alpha"}, 0.9},
        {{"statEvalWindows", "0", "distributionMode"}, "Per event"},
    };
    for (const Case& c : cases) {
        const QString key = c.path.last();
        SCOPED_TRACE(QString(c.path.join('.') + " " + SavedStateReader::shown(c.value)).toStdString());
        ASSERT_TRUE(writeJson(file("edited.TN3"), replaced(root, c.path, c.value).toObject()));
        ::Tervane3::Test::ExpectQtWarnings warnings;
        load(file("edited.TN3"));
        // A fresh name each time: the save would otherwise ask before replacing the last one.
        QFile::remove(file("again.TN3"));
        prompts().answerFiles({file("again.TN3")});
        w().saveSession();
        QJsonValue saved = readJson(file("again.TN3"));
        for (const QString& step : c.path)
            saved = saved.isArray() ? saved.toArray().at(step.toInt()) : saved.toObject().value(step);
        ASSERT_FALSE(saved.isUndefined());
        // The note, in the status line or (with more lines) its tooltip.
        const QString report = Access::statusText(w()) + QLatin1Char('\n') + Access::statusLabel(w())->toolTip();
        const QRegularExpression note(QStringLiteral("The %1 %2[^;]*; (.*?) was taken\\.")
                                          .arg(key, QRegularExpression::escape(SavedStateReader::shown(c.value))));
        const QRegularExpressionMatch match = note.match(report);
        ASSERT_TRUE(match.hasMatch()) << report.toStdString();
        const QString taken = match.captured(1);
        // A text is named in quotes, as the file holds it.
        EXPECT_EQ(taken, saved.isString() ? QStringLiteral("\"%1\"").arg(saved.toString()) : SavedStateReader::shown(saved))
            << report.toStdString();
    }
}

} // namespace
} // namespace Tervane3
