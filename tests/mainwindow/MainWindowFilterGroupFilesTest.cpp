// Filter groups exported to and imported from .tn3fg files through the main window: the
// chooser, the save and open dialogs, the names given to imported groups, every message,
// a failed write, and a few hundred mutated files that must import whole or change nothing
// with one box.
#include "MainWindowTestAccess.h"

#include "filters/FilterDockWidget.h"
#include "filters/FilterGroupExportDialog.h"
#include "filters/FilterGroupFile.h"

#include "support/FifoWatchdog.h"
#include "support/FileSizeLimit.h"
#include "support/FilterRules.h"
#include "support/TestSupport.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>

#include <sys/stat.h>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

// Declaration order builds the environment before the window and destroys the window first.
class MainWindowFilterGroupFilesTest : public ::testing::Test
{
protected:
    ScriptedPrompts& prompts() { return *env.prompts; }
    // Names a file in the test's temporary directory.
    QString path(const char* name) { return dir.filePath(QString::fromLatin1(name)); }
    // Truncates an existing file, so the mutation rounds can reuse one path.
    void writeFile(const QString& file, const QByteArray& bytes)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    // A missing file gives an empty array.
    QByteArray readFile(const QString& file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // Queues the open dialog's answer, then raises the panel's import signal. With nothing queued
    // the dialog counts as cancelled, as the last step of the failures test shows.
    void import(const QString& file)
    {
        prompts().answerFiles({file});
        emit Access::filterPanel(w)->importGroupsRequested();
    }
    // Names in the window's group order.
    std::vector<std::string> groupNames()
    {
        std::vector<std::string> names;
        for (const auto& group : w.filterGroups())
            names.push_back(group->name);
        return names;
    }
    // The info label's text, separate from Access::statusText, which carries the notes about
    // renamed or replaced values.
    QString status() { return Access::infoLabel(w)->text(); }

    MainWindowEnvironment env;
    QTemporaryDir dir;
    MainWindow w;
};

} // namespace

TEST_F(MainWindowFilterGroupFilesTest, ExportWritesTheChosenGroupsInListOrder)
{
    // With no groups, the action ends at one box and asks for nothing else.
    emit Access::filterPanel(w)->exportGroupsRequested();
    ASSERT_EQ(prompts().countTitled("Export Filter Groups"), 1);
    EXPECT_EQ(prompts().last()->text, "There are no filter groups to export.");

    const int a = w.addFilterGroup("A");
    w.addFilterGroup("B");
    const int c = w.addFilterGroup("C");
    // Only A gets a rule, so the file shows that rules travel with their group.
    w.addRuleToGroup(a, rangeRule("deform", 0, 0.05));
    prompts().clear();

    // The chooser: OK needs a checked group; B is left out.
    prompts().answerDialog(QDialog::Accepted);
    // The name has no extension; the file is read back as groups.tn3fg.
    prompts().answerFiles({path("groups")}, "Tervane3 Filter Groups (*.tn3fg)");
    prompts().whileOpen = [&](const ScriptedPrompts::Call& call) {
        if (call.kind != ScriptedPrompts::Kind::Dialog)
            return;
        // Runs while the chooser is open. OK starts enabled with every group checked, goes off
        // after Select None and comes back after Select All. Unchecking row 1 then leaves ids a
        // and c.
        auto* chooser = w.findChild<FilterGroupExportDialog*>();
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->windowTitle(), "Export Filter Groups");
        auto* ok = chooser->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        EXPECT_TRUE(ok->isEnabled());
        QTest::mouseClick(chooser->findChild<QPushButton*>("selectNoneButton"), Qt::LeftButton);
        EXPECT_FALSE(ok->isEnabled());
        QTest::mouseClick(chooser->findChild<QPushButton*>("selectAllButton"), Qt::LeftButton);
        EXPECT_TRUE(ok->isEnabled());
        chooser->findChild<QListWidget*>("exportGroupList")->item(1)->setCheckState(Qt::Unchecked);
        EXPECT_EQ(chooser->checkedGroupIds(), (std::vector<int>{a, c}));
    };
    emit Access::filterPanel(w)->exportGroupsRequested();
    prompts().whileOpen = nullptr;

    // Read back through the document reader, only the checked groups return, in list order: A with
    // its one rule, then C.
    const QByteArray written = readFile(path("groups.tn3fg"));
    const FilterGroupFileContents back = readFilterGroupsDocument(written);
    ASSERT_EQ(back.groups.size(), 2u);
    EXPECT_EQ(back.groups[0].name, "A");
    EXPECT_EQ(back.groups[0].rules, (std::vector<FilterRule>{rangeRule("deform", 0, 0.05)}));
    EXPECT_EQ(back.groups[1].name, "C");
    EXPECT_EQ(QJsonDocument::fromJson(written).object().value("formatVersion").toInt(), 1);
    EXPECT_EQ(status(), "Exported 2 filter group(s) to: " + path("groups.tn3fg"));

    // Cancelled chooser: no save dialog, nothing written.
    prompts().clear();
    // Nothing is queued for the chooser, so it is cancelled and no save dialog follows.
    emit Access::filterPanel(w)->exportGroupsRequested();
    EXPECT_EQ(prompts().count(ScriptedPrompts::Kind::SaveFileName), 0);
}

// A file that cannot be written is named in one box; the status line reports no export.
TEST_F(MainWindowFilterGroupFilesTest, AFailedWriteNamesTheFileAndReportsNoExport)
{
    // One group, so the chooser has something to offer.
    w.addFilterGroup("A");
    writeFile(path("plain"), "not a folder");
    writeFile(path("kept.tn3fg"), "old content");
    // A path under a regular file, so opening it fails with ENOTDIR.
    const QString below = path("plain") + "/groups.tn3fg";
    prompts().answerDialog(QDialog::Accepted);
    prompts().answerFiles({below});
    const QString before = status();
    {
        ExpectQtWarnings log; // the failure goes to the log as well
        emit Access::filterPanel(w)->exportGroupsRequested();
        // Exactly one warning is logged for the failure.
        EXPECT_EQ(log.count(), 1);
    }
    ASSERT_EQ(prompts().count(ScriptedPrompts::Kind::Message), 1);
    EXPECT_EQ(prompts().last()->icon, Prompts::Icon::Critical);
    EXPECT_EQ(prompts().last()->title, "Export Filter Groups");
    EXPECT_EQ(prompts().last()->text, "Failed to open file for writing:\n" + below + "\nReason: "
                                          + QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    // The status label keeps its earlier text: no export is reported.
    EXPECT_EQ(status(), before);
    EXPECT_EQ(readFile(path("plain")), "not a folder");

    // Regression: on a disk that took the first bytes only, the file was put in place cut
    // short and the export reported; the older file is kept and the box says why.
    prompts().clear();
    prompts().answerDialog(QDialog::Accepted);
    prompts().answerFiles({path("kept.tn3fg")});
    prompts().answerMessage(QStringLiteral("&Yes")); // to replacing kept.tn3fg
    {
        ExpectQtWarnings log;
        // While full lives, writing past 16 bytes fails with EFBIG, as the expected message reads,
        // so the write fails part way.
        FileSizeLimit full(16);
        ASSERT_TRUE(full.isActive());
        emit Access::filterPanel(w)->exportGroupsRequested();
    }
    EXPECT_EQ(prompts().last()->text, "Failed to write file:\n" + path("kept.tn3fg") + "\nReason: "
                                          + QString::fromLocal8Bit(std::strerror(EFBIG)));
    // The older file stays whole.
    EXPECT_EQ(readFile(path("kept.tn3fg")), "old content");
    EXPECT_EQ(status(), before);

    // A successful export replaces an existing file whole.
    prompts().answerDialog(QDialog::Accepted);
    // Outside the limit the same steps succeed, and the file then holds the single group.
    prompts().answerFiles({path("kept.tn3fg")});
    prompts().answerMessage(QStringLiteral("&Yes"));
    emit Access::filterPanel(w)->exportGroupsRequested();
    EXPECT_EQ(readFilterGroupsDocument(readFile(path("kept.tn3fg"))).groups.size(), 1u);
}

TEST_F(MainWindowFilterGroupFilesTest, ImportedGroupsGetFreeNamesAndStartOffEverywhere)
{
    // A loaded dataset lets the test see whether imported groups change the plot.
    const QString measurement = path("m.rtdc");
    writeMeasurement(measurement.toStdString(), smallMeasurement());
    Access::addDataset(w, measurement);
    ASSERT_TRUE(waitForCaching(w));
    w.addFilterGroup("A");
    FilterGroup first;
    first.name = "A";
    first.rules = {rangeRule("area_um", 0, 25)};
    FilterGroup second = first;
    FilterGroup unnamed;
    // Two groups named A and one with no name, imported against an existing A.
    writeFile(path("in.tn3fg"), filterGroupsDocument({&first, &second, &unnamed}));
    const std::vector<int> before = Access::plottedEventIndices(w);

    import(path("in.tn3fg"));
    // The existing A keeps its name. The imported ones take the next free suffixes, and the
    // unnamed one takes the default name.
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"A", "A (2)", "A (3)", "Imported group"}));
    EXPECT_EQ(w.filterGroups()[1]->rules, first.rules);
    // The existing group holds id 0, so the first imported group gets id 1.
    EXPECT_EQ(w.filterGroups()[1]->id, 1);
    // Imported groups start switched off for the dataset, which is why the plotted events stay the
    // same.
    EXPECT_EQ(Access::entry(w, 0).groupEnabled.at(1), false);
    EXPECT_EQ(Access::plottedEventIndices(w), before);
    // Counts only the three imported groups.
    EXPECT_EQ(status(), "Imported 3 filter group(s).");
    // Regression: the groups renamed to stay apart came in unsaid.
    EXPECT_EQ(Access::statusText(w).toStdString(),
              "Import Filter Groups: Filter group 1 (\"A\") was imported as \"A (2)\": a group of that name exists. "
              "Import Filter Groups: Filter group 2 (\"A\") was imported as \"A (3)\": a group of that name exists.");
    // Renames go to the status line, never to a box.
    EXPECT_EQ(prompts().count(ScriptedPrompts::Kind::Message), 0);
    EXPECT_EQ(prompts().last()->filter, "Tervane3 Filter Groups (*.tn3fg);;All Files (*)");
}

TEST_F(MainWindowFilterGroupFilesTest, EveryFailureShowsOneBoxAndAddsNothing)
{
    // Each file below is made to fail one check of the import; missing.tn3fg is never written.
    writeFile(path("text.tn3fg"), "this is not JSON");
    writeFile(path("array.tn3fg"), "[1, 2]");
    writeFile(path("empty.tn3fg"), R"({"formatVersion": 1, "groups": []})");
    writeFile(path("object.tn3fg"), R"({"formatVersion": 1, "groups": {"name": "A"}})");
    QByteArray many = R"({"groups": [)";
    // 1001 empty group objects; the box must name that count.
    for (int i = 0; i < 1001; ++i)
        many += i ? ",{}" : "{}";
    writeFile(path("many.tn3fg"), many + "]}");
    // Only spaces, ten bytes over kMaxFilterGroupFileBytes; the box must give the size reason, not
    // a parse error.
    writeFile(path("large.tn3fg"), QByteArray(static_cast<int>(kMaxFilterGroupFileBytes) + 10, ' '));
    // Catches a named pipe whose opening waited for a writer for good (the window hung).
    ASSERT_EQ(mkfifo(path("pipe.tn3fg").toUtf8().constData(), 0600), 0);
    // If opening the pipe blocks, the watchdog releases it so the test cannot hang; hadToRelease
    // tells afterwards whether it had to.
    FifoWatchdog watchdog(path("pipe.tn3fg").toStdString());
    // Each case gives the file, the icon of its one box and the start of its text. Only the start
    // is compared, since parse errors and counts add details after it.
    const struct {
        const char* file;
        Prompts::Icon icon;
        QString text;
    } cases[] = {
        {"missing.tn3fg", Prompts::Icon::Critical, "Failed to read file:\n" + path("missing.tn3fg")},
        {"text.tn3fg", Prompts::Icon::Critical, "File is not a valid filter-groups JSON: "},
        {"array.tn3fg", Prompts::Icon::Critical,
         "File is not a valid filter-groups JSON: the top level is not an object"},
        {"empty.tn3fg", Prompts::Icon::Information, "The file contains no filter groups."},
        // Regression: a "groups" of another type was said to hold no filter groups.
        {"object.tn3fg", Prompts::Icon::Critical,
         "File is not a valid filter-groups JSON: groups is an object, not a list of filter groups"},
        {"many.tn3fg", Prompts::Icon::Critical, "The file holds 1001 filter groups"},
        {"large.tn3fg", Prompts::Icon::Critical, "The file is larger than 16 MiB"},
        {"pipe.tn3fg", Prompts::Icon::Critical,
         "Failed to read file:\n" + path("pipe.tn3fg") + "\nIt is not a regular file (a named pipe, a device or a socket)."},
    };
    // The one group every failing import must leave as the only one.
    w.addFilterGroup("Existing");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Cleared so the box count covers this file alone.
        prompts().clear();
        import(path(c.file));
        ASSERT_EQ(prompts().count(ScriptedPrompts::Kind::Message), 1);
        EXPECT_EQ(prompts().last()->title, "Import Filter Groups");
        EXPECT_EQ(prompts().last()->icon, c.icon);
        EXPECT_TRUE(prompts().last()->text.startsWith(c.text)) << prompts().last()->text.toStdString();
        // The existing group is still the only one.
        EXPECT_EQ(groupNames(), std::vector<std::string>{"Existing"});
    }
    // Opening the pipe never blocked long enough for the watchdog to step in.
    EXPECT_FALSE(watchdog.hadToRelease());
    prompts().clear();
    emit Access::filterPanel(w)->importGroupsRequested(); // cancelled dialog
    EXPECT_EQ(prompts().count(ScriptedPrompts::Kind::Message), 0);
}

// Regression: a file's values that the import replaced by their defaults (a group name that is
// no text, a range rule's scale mode, a polygon's bound that is no number, a y feature of a
// range rule that is no text) were named nowhere. Each is named in the log and the status line.
TEST_F(MainWindowFilterGroupFilesTest, ReplacedValuesAreNamedInTheStatusLineAndTheLog)
{
    // Four values have the wrong type or are out of range. The import keeps the file and takes a
    // default for each, reporting every one.
    const QByteArray file = R"({"formatVersion": 1, "groups": [
        {"name": 5, "rules": [{"type": "Range", "featureName": "deform", "minValue": 0, "maxValue": 1,
                               "scaleXMode": 1.5, "featureNameY": 3}]},
        {"name": "Gates", "rules": [{"type": "Polygon", "featureName": "area_um", "featureNameY": "deform",
                                     "minValue": "Polygon", "polygonVertices": [[0, 0], [1, 0], [1, 1]]}]}]})";
    writeFile(path("replaced.tn3fg"), file);
    // Once a name is replaced, later notes name the group by its taken name. Group 1's
    // featureNameY note comes before its scaleXMode note.
    const QStringList notes{
        R"(Import Filter Groups: The name 5 of filter group 1 is not a text; "Imported group" was taken.)",
        R"(Import Filter Groups: The featureNameY 3 of rule 1 of filter group 1 ("Imported group") is not a text; "" was taken.)",
        R"(Import Filter Groups: The scaleXMode 1.5 of rule 1 of filter group 1 ("Imported group") is none of the choices 0 to 2; 0 was taken.)",
        R"(Import Filter Groups: The minValue "Polygon" of rule 1 of filter group 2 ("Gates") is not a number; 0 was taken.)"};
    // LoggedLines captures the log so each note can be found there; ExpectQtWarnings counts the
    // warnings, one per note.
    LoggedLines log;
    const ExpectQtWarnings logged;
    import(path("replaced.tn3fg"));
    // Both groups come in despite the replaced values.
    ASSERT_EQ(w.filterGroups().size(), 2u);
    // 1.5 is none of 0, 1 and 2, so scaleXMode falls back to 0.
    EXPECT_EQ(w.filterGroups()[0]->rules[0].scaleXMode, 0);
    EXPECT_EQ(w.filterGroups()[1]->rules[0].minValue, 0.0);
    EXPECT_EQ(status(), "Imported 2 filter group(s).");
    EXPECT_EQ(Access::statusText(w).toStdString(), notes.join(QLatin1Char(' ')).toStdString());
    for (const QString& note : notes)
        EXPECT_TRUE(log.lines().contains(note)) << note.toStdString();
    EXPECT_EQ(logged.count(), notes.size());
}

TEST_F(MainWindowFilterGroupFilesTest, MutatedFilesImportWholeOrChangeNothing)
{
    // A polygon rule with scale mode 1, so the file carries both rule types and a mode other than
    // 0.
    FilterRule gate;
    gate.type = PolygonRule;
    gate.featureName = "area_um";
    gate.featureNameY = "deform";
    gate.polygonVertices = {{1, 0.1}, {5, 0.1}, {3, 0.3}};
    gate.scaleXMode = 1;
    FilterGroup a;
    a.name = "Singlets";
    a.rules = {rangeRule("deform", 0, 0.05), gate};
    FilterGroup b;
    b.name = "Large";
    b.rules = {rangeRule("area_um", 100, 500)};
    const QByteArray valid = filterGroupsDocument({&a, &b});
    const QJsonObject validRoot = QJsonDocument::fromJson(valid).object();
    // Null, a number, a string, a boolean, an array, an object and a huge negative number, to put
    // where another type is expected.
    const QJsonValue swaps[] = {QJsonValue(), QJsonValue(3.5), QJsonValue(QStringLiteral("x")), QJsonValue(true),
                                QJsonArray{1, 2}, QJsonObject{{"k", 1}}, QJsonValue(-1e308)};

    // A fixed seed makes every round the same from run to run, so a failing round can be replayed.
    std::mt19937 random(20240611);
    const QString file = path("fuzz.tn3fg");
    int imported = 0;
    int refused = 0;
    // round % 4 picks one of four mutations, so 300 rounds give 75 of each.
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = valid;
        switch (round % 4) {
        case 0: // byte flips
            // One to six bytes get random values at random positions.
            for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n)
                bytes[static_cast<int>(random() % static_cast<unsigned>(bytes.size()))] = static_cast<char>(random());
            break;
        case 1: // truncation
            // Cut to fewer bytes than the whole, possibly to nothing.
            bytes.truncate(static_cast<int>(random() % static_cast<unsigned>(bytes.size())));
            break;
        case 2: { // a value of another type at the top, in a group or in a rule
            QJsonObject root = validRoot;
            QJsonArray groups = root.value("groups").toArray();
            QJsonObject g = groups.at(static_cast<int>(random() % 2)).toObject();
            QJsonArray rules = g.value("rules").toArray();
            QJsonObject rule = rules.at(0).toObject();
            const QJsonValue swap = swaps[random() % std::size(swaps)];
            const QStringList ruleKeys = rule.keys();
            switch (random() % 4) {
            case 0: root.insert("groups", swap); break;
            case 1: g.insert(random() % 2 ? "name" : "rules", swap); break;
            default: rule.insert(ruleKeys.at(static_cast<int>(random() % static_cast<unsigned>(ruleKeys.size()))), swap);
            }
            rules.replace(0, rule);
            g.insert("rules", rules);
            groups.replace(0, g);
            // When the swap replaced groups itself, the group list is not put back, so the swap
            // stays in the file.
            if (root.value("groups").isArray())
                root.insert("groups", groups);
            bytes = QJsonDocument(root).toJson();
            break;
        }
        default: { // deep nesting inside a rule or around everything
            // 100 to 2099 levels of brackets, either as minValue's value inside the valid text or
            // as the whole file.
            const int depth = 100 + static_cast<int>(random() % 2000);
            const QByteArray nested = QByteArray(depth, '[') + "1" + QByteArray(depth, ']');
            bytes = random() % 2 ? bytes.replace("\"minValue\": 0", "\"minValue\": " + nested) : nested;
        }
        }
        SCOPED_TRACE(round);
        writeFile(file, bytes);
        // Each round starts with no groups, no recorded prompts and an empty status label, so its
        // outcome is read from that round alone.
        Access::groupModel(w).clear();
        prompts().clear();
        Access::statusLabel(w)->clear();
        // A value read as its default is logged and named in the status line.
        const ExpectQtWarnings logged;
        import(file);
        const int boxes = prompts().count(ScriptedPrompts::Kind::Message);
        // No box means the file was taken. Then there is at least one group, each named, with
        // every rule lacking a propagation id and both scale modes within 0 to 2. The status line
        // starts with a note exactly when a warning was logged.
        if (boxes == 0) {
            ++imported;
            EXPECT_EQ(Access::statusText(w).startsWith(QStringLiteral("Import Filter Groups: The ")), logged.count() > 0)
                << Access::statusText(w).toStdString();
            EXPECT_FALSE(w.filterGroups().empty());
            for (const auto& group : w.filterGroups()) {
                EXPECT_FALSE(group->name.empty());
                for (const FilterRule& rule : group->rules) {
                    EXPECT_TRUE(rule.propagationId.empty());
                    EXPECT_TRUE(rule.scaleXMode >= 0 && rule.scaleXMode <= 2);
                    EXPECT_TRUE(rule.scaleYMode >= 0 && rule.scaleYMode <= 2);
                }
            }
        } else {
            // A refusal shows exactly one box and adds no group.
            ++refused;
            EXPECT_EQ(boxes, 1);
            EXPECT_TRUE(w.filterGroups().empty());
        }
    }
    // Both outcomes occur, so the mutations reach both roads.
    EXPECT_GT(imported, 30);
    EXPECT_GT(refused, 30);
}

// Regression: a rule of an unknown type was imported as a range rule of bounds 0 .. 0 that
// kept almost no event once its group was switched on. Now the box names the group, the
// rule and what is wrong, and the session's groups, rules and switches stay as they were.
TEST_F(MainWindowFilterGroupFilesTest, AMadeUpRuleRefusesTheFileAndChangesNothing)
{
    const QString measurement = path("m.rtdc");
    writeMeasurement(measurement.toStdString(), smallMeasurement());
    Access::addDataset(w, measurement);
    ASSERT_TRUE(waitForCaching(w));
    // A group switched on with a rule that keeps every event, so any change to groups, switches or
    // the plot would show.
    const int existing = w.addFilterGroup("Existing");
    w.addRuleToGroup(existing, rangeRule("area_um", 0, 1e9));
    w.setGroupEnabled(Access::entry(w, 0).id, existing, true);
    const std::vector<FilterRule> rulesBefore = w.filterGroups()[0]->rules;
    const auto switchesBefore = Access::entry(w, 0).groupEnabled;
    const std::vector<int> plottedBefore = Access::plottedEventIndices(w);
    const QString statusBefore = status();

    // Group 1 is valid, but group 2's rule type is neither Range nor Polygon, so the whole file is
    // refused although group 1 alone could be imported.
    writeFile(path("made-up.tn3fg"), R"({"groups": [
        {"name": "Fine", "rules": [{"type": "Range", "featureName": "deform", "minValue": 0, "maxValue": 1}]},
        {"name": "Shapes", "rules": [{"type": "Ellipse", "featureName": "area_um", "minValue": 0, "maxValue": 1}]}]})");
    prompts().clear();
    import(path("made-up.tn3fg"));
    ASSERT_EQ(prompts().count(ScriptedPrompts::Kind::Message), 1);
    EXPECT_EQ(prompts().last()->icon, Prompts::Icon::Critical);
    EXPECT_EQ(prompts().last()->title, "Import Filter Groups");
    EXPECT_EQ(prompts().last()->text, "Filter group 2 (\"Shapes\"), rule 1: \"type\" is the text \"Ellipse\", neither "
                                      "\"Range\" nor \"Polygon\".\n\nNothing was imported.");
    EXPECT_EQ(groupNames(), std::vector<std::string>{"Existing"});
    EXPECT_EQ(w.filterGroups()[0]->rules, rulesBefore);
    EXPECT_EQ(Access::entry(w, 0).groupEnabled, switchesBefore);
    EXPECT_EQ(Access::plottedEventIndices(w), plottedBefore);
    EXPECT_EQ(status(), statusBefore);
    // No group id was used up either.
    EXPECT_EQ(w.addFilterGroup("Next"), existing + 1);
}
