// The statistical evaluation window in a session file: a round trip through toJson and
// restoreFromJson, the defaults of missing keys, unknown texts and out-of-range values,
// and entries of datasets that were not reopened. Restoring shows no box and runs nothing.
#include "StatEvalWindowFixture.h"

#include "app/DatasetEntry.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QStatusBar>
#include <QVariant>

#include <functional>

using namespace Tervane3;
using Tervane3::Test::StatEvalWindowTest;
using Tervane3::Test::ExpectQtWarnings;

namespace {

class StatisticalSessionTest : public StatEvalWindowTest
{
protected:
    // Session index i -> dataset id, for every dataset of the host.
    std::map<int, int> identityMap() const
    {
        std::map<int, int> map;
        for (size_t i = 0; i < data.host.entries.size(); ++i)
            map[static_cast<int>(i)] = data.host.entries[i]->id;
        return map;
    }
    static QJsonObject parse(const char* json) { return QJsonDocument::fromJson(json).object(); }
};

TEST_F(StatisticalSessionTest, RoundTripKeepsCategoriesIdsAndSettings)
{
    fill(0, {1, 2});
    fill(1, {3, 4, 5});
    for (size_t c = 0; c < 2; ++c) {
        int id = 0;
        for (const CategoryEntry& e : std::vector<CategoryEntry>(panel(c)->entries())) {
            panel(c)->setNumberId(e.datasetId, ++id);
            panel(c)->setBioRepId(e.datasetId, 2);
            panel(c)->setTechRepId(e.datasetId, id + 4);
        }
    }
    combo("designCombo")->setCurrentIndex(1);
    check("replicatesCheck")->setChecked(true);
    check("connectionLinesCheck")->setChecked(true); // refused run: too few datasets
    combo("correctionCombo")->setCurrentIndex(2);
    combo("summaryCombo")->setCurrentIndex(4);
    widget<QDoubleSpinBox>("alphaSpin")->setValue(0.01);
    window.onAddCategory();
    window.onDeleteCategoryPanel(panel(2));
    select({"deform"});
    widget<QTabWidget>("tabs")->setCurrentIndex(1);
    const QJsonObject saved = window.toJson(data.host.entries);

    // Regression: the stored "connectionLines" toggled the box mid-load, which ran the
    // comparison and warned about the categories.
    prompts->clear();
    StatisticalEvalWindow restored(&data.host);
    restored.restoreFromJson(saved, identityMap());
    EXPECT_TRUE(prompts->calls().empty()) << "restoring shows no box and runs nothing";
    EXPECT_EQ(restored.toJson(data.host.entries), saved);
    ASSERT_EQ(restored.categories().size(), 2u);
    EXPECT_EQ(restored.categories()[1]->entryCount(), 3);
    EXPECT_EQ(restored.categories()[1]->entries()[2].techRepId, 7);
    EXPECT_EQ(restored.categories()[1]->entries()[2].name, panel(1)->entries()[2].name);
    EXPECT_TRUE(restored.categories()[0]->showIds());
    EXPECT_TRUE(restored.categories()[0]->showReplicateIds());
    EXPECT_FALSE(restored.findChild<QCheckBox*>(QStringLiteral("connectionLinesCheck"))->isHidden());
    EXPECT_EQ(restored.findChild<QTabWidget*>(QStringLiteral("tabs"))->currentIndex(), 1);
    EXPECT_TRUE(restored.comparisonPlots().empty());
    EXPECT_EQ(saved.value("nextCategoryIndex").toInt(), 3);
    EXPECT_EQ(saved.value("categories").toArray()[0].toObject().value("color").toString(), QStringLiteral("#4682b4"));
}

// Catches a restore that selected the saved features in the list's order: the list reports
// its selection in the order items were selected, so the next results table had its rows in
// another order than before saving.
TEST_F(StatisticalSessionTest, TheOrderOfTheSelectedFeaturesSurvivesARoundTrip)
{
    fill(0, {1, 2, 3});
    fill(1, {4, 5, 6});
    ASSERT_EQ(features()->count(), 2);
    // Against the list's order: the second item first.
    const auto key = [this](int row) { return features()->item(row)->data(Qt::UserRole).toString(); };
    const std::vector<QString> chosen = {key(1), key(0)};
    select(chosen);
    const QJsonObject saved = window.toJson(data.host.entries);
    ASSERT_EQ(saved.value("selectedFeatures").toArray(), (QJsonArray{chosen[0], chosen[1]}));
    window.onRunAnalysis();

    StatisticalEvalWindow restored(&data.host);
    restored.restoreFromJson(saved, identityMap());
    EXPECT_EQ(restored.toJson(data.host.entries).value("selectedFeatures"), saved.value("selectedFeatures"));
    restored.onRunAnalysis();
    const auto* before = table();
    const auto* after = restored.findChild<QTableWidget*>(QStringLiteral("resultTable"));
    ASSERT_EQ(after->rowCount(), before->rowCount());
    ASSERT_EQ(before->rowCount(), 2);
    for (int row = 0; row < before->rowCount(); ++row) {
        SCOPED_TRACE(row);
        ASSERT_NE(after->item(row, 0), nullptr);
        EXPECT_EQ(after->item(row, 0)->text(), before->item(row, 0)->text());
    }
}

TEST_F(StatisticalSessionTest, EmptyObjectGivesNoCategoryAndTheDefaults)
{
    fill(0, {1});
    combo("designCombo")->setCurrentIndex(1);
    combo("distributionModeCombo")->setCurrentIndex(1);
    // Files written before the distribution mode was kept lack its key: the default, unnamed.
    EXPECT_EQ(window.restoreFromJson(QJsonObject(), identityMap()), QString());
    EXPECT_EQ(combo("distributionModeCombo")->currentIndex(), 0);
    EXPECT_TRUE(window.categories().empty());
    EXPECT_EQ(widget<QDoubleSpinBox>("alphaSpin")->value(), 0.05);
    EXPECT_EQ(combo("designCombo")->currentIndex(), 0);
    EXPECT_EQ(combo("correctionCombo")->currentText(), QStringLiteral("Bonferroni"));
    EXPECT_EQ(widget<QTabWidget>("tabs")->currentIndex(), 0);
    window.onAddCategory();
    EXPECT_EQ(panel(0)->name(), QStringLiteral("Condition 2"));
    EXPECT_TRUE(prompts->calls().empty());
}

TEST_F(StatisticalSessionTest, TextsColoursIndicesAndTabs)
{
    const int a = data.addValue(QStringLiteral("a"), 1);
    const int b = data.addValue(QStringLiteral("b"), 2);
    data.host.findDatasetById(b)->metadata.experiment["sample"] = "donor ID4";
    const QJsonObject state = parse(R"json({
        "categories": [
            {"name": "One", "color": "not a colour", "entries": [
                {"datasetSessionIndex": 1, "numberId": 4}, {"datasetSessionIndex": 1, "numberId": 5},
                {"datasetSessionIndex": 0}, {"datasetSessionIndex": 7}, {"datasetSessionIndex": -1}]},
            {"name": "Two", "removable": true, "color": "#102030"},
            {"name": "Three"}],
        "correctionMethod": "None (discouraged)",
        "averageMethod": "mean",
        "pairingMode": "Repeated measures / Matched",
        "alpha": 0.9,
        "nextCategoryIndex": 5,
        "activeTab": 7,
        "selectedFeatures": ["deform", "gone"]
    })json");
    // The session's dataset 7 was not opened again.
    std::map<int, int> sessionIds = identityMap();
    sessionIds[7] = -1;
    const ExpectQtWarnings warnings;
    const QString notes = window.restoreFromJson(state, sessionIds);
    // Each value the window could not take as it stands is named, a feature the datasets do
    // not have among them; a dataset that was not reopened is not.
    EXPECT_EQ(notes, QStringLiteral(
                         "The color \"not a colour\" of category 1 is not a colour; #4682b4 was taken. The "
                         "datasetSessionIndex 1 is listed twice in \"One\"; the repeat was left out. The "
                         "datasetSessionIndex -1 of an entry of \"One\" is not the index of a dataset; the entry was "
                         "left out. The alpha 0.9 is "
                         "outside 0.001 to 0.5; 0.5 was taken. The averageMethod \"mean\" is none of the window's "
                         "choices; \"Median\" was taken. The datasets have no feature \"gone\" in common; it was left out of "
                         "the selected features. The activeTab 7 is none of the choices 0 to 2; 0 was taken."));
    EXPECT_EQ(warnings.count(), 1);
    ASSERT_EQ(window.categories().size(), 3u);
    // An invalid colour takes the table's; a repeated index in one category is dropped;
    // an index without a reopened dataset disappears, the others keep their order.
    EXPECT_EQ(panel(0)->color(), QColor(70, 130, 180));
    ASSERT_EQ(panel(0)->entryCount(), 2);
    EXPECT_EQ(panel(0)->entries()[0].datasetId, b);
    EXPECT_EQ(panel(0)->entries()[0].numberId, 4);
    EXPECT_EQ(panel(0)->entries()[0].sample, "donor ID4");
    EXPECT_EQ(panel(0)->entries()[1].datasetId, a);
    EXPECT_FALSE(panel(0)->removable());
    EXPECT_EQ(panel(1)->color(), QColor(0x10, 0x20, 0x30));
    EXPECT_TRUE(panel(1)->removable());
    EXPECT_EQ(panel(2)->color(), QColor(60, 180, 75)) << "a category without colour, third: the third colour";
    EXPECT_EQ(combo("correctionCombo")->currentIndex(), 2);
    EXPECT_EQ(combo("summaryCombo")->currentIndex(), 0) << "texts compare case-sensitively";
    EXPECT_EQ(combo("designCombo")->currentIndex(), 1);
    EXPECT_EQ(widget<QDoubleSpinBox>("alphaSpin")->value(), 0.5);
    EXPECT_EQ(widget<QTabWidget>("tabs")->currentIndex(), 0) << "a tab index beyond the tabs is ignored";
    ASSERT_EQ(window.toJson(data.host.entries).value("selectedFeatures").toArray(), QJsonArray{"deform"});
    window.onAddCategory();
    EXPECT_EQ(panel(3)->name(), QStringLiteral("Condition 5"));

    // Datasets that were not reopened, ids that are gone, a dataset not loaded.
    window.restoreFromJson(state, {{0, -1}, {1, -1}, {7, -1}});
    EXPECT_EQ(panel(0)->entryCount(), 0);
    window.restoreFromJson(state, {{0, 999}, {1, -1}, {7, -1}});
    EXPECT_EQ(panel(0)->entryCount(), 0);
    data.host.findDatasetById(a)->featuresLoaded = false;
    window.restoreFromJson(state, sessionIds);
    EXPECT_EQ(panel(0)->entryCount(), 1);
    EXPECT_TRUE(prompts->calls().empty());
}

TEST_F(StatisticalSessionTest, SavedEntriesReferToTheSessionsDatasetList)
{
    fill(0, {1, 2});
    const int notSaved = panel(0)->entries()[0].datasetId;
    // The session list holds only the second dataset: the first entry is left out.
    std::vector<std::unique_ptr<DatasetEntry>> sessionList;
    sessionList.push_back(std::make_unique<DatasetEntry>());
    sessionList.back()->id = panel(0)->entries()[1].datasetId;
    const QJsonArray entries
        = window.toJson(sessionList).value("categories").toArray()[0].toObject().value("entries").toArray();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].toObject().value("datasetSessionIndex").toInt(), 0);
    EXPECT_NE(notSaved, sessionList.back()->id);
}

// Regression: "nextCategoryIndex" 2147483647 overflowed when the next category was added
// (named "Condition -2147483648"), and -5 or 0 gave "Condition -5" and "Condition 0". Only
// values the window can reach are taken: from 2, and never below its categories' count.
TEST_F(StatisticalSessionTest, NextCategoryIndexIsOneTheWindowCanReach)
{
    const struct {
        const char* index; // JSON text, or empty for a missing key
        int categories;
        int expected;
        bool noted;
    } cases[] = {
        {"2147483647", 3, 3, true}, {"-5", 0, 2, true},    {"0", 2, 2, true},        {"1000001", 2, 2, true},
        {"3", 5, 5, true},          {"2.5", 2, 2, true},   {"5", 3, 5, false},       {"", 4, 4, false},
        {"\"7\"", 2, 2, true},
        {"1000000", 2, 1000000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.index) + " with " + std::to_string(c.categories) + " categories");
        QJsonArray categories;
        for (int i = 0; i < c.categories; ++i)
            categories.append(QJsonObject{{"name", QStringLiteral("C%1").arg(i)}, {"removable", true}});
        const QByteArray json = "{" + (*c.index ? QByteArray("\"nextCategoryIndex\": ") + c.index + ", " : QByteArray())
                                + "\"categories\": " + QJsonDocument(categories).toJson(QJsonDocument::Compact) + "}";
        StatisticalEvalWindow restored(&data.host);
        const ExpectQtWarnings warnings;
        const QString notes = restored.restoreFromJson(parse(json.constData()), identityMap());
        EXPECT_EQ(!notes.isEmpty(), c.noted) << notes.toStdString();
        EXPECT_EQ(warnings.count(), c.noted ? 1 : 0) << "the log names what was not taken";
        EXPECT_EQ(restored.toJson(data.host.entries).value("nextCategoryIndex").toInt(), c.expected);
        restored.onAddCategory();
        ASSERT_EQ(restored.categories().size(), static_cast<size_t>(c.categories) + 1);
        EXPECT_EQ(restored.categories().back()->name(), QStringLiteral("Condition %1").arg(c.expected));
    }
    EXPECT_TRUE(prompts->calls().empty());
}

// Regression: replicate IDs the editor never gives (a negative "numberId") were restored as
// they stood. A large detected ID stays, as the ID detection reads it from a name.
TEST_F(StatisticalSessionTest, NegativeReplicateIdsAreLeftUnset)
{
    const int a = data.addValue(QStringLiteral("a"), 1);
    const QJsonObject state = parse(R"json({"categories": [{"name": "One", "entries": [
        {"datasetSessionIndex": 0, "numberId": -7, "bioRepId": 2000000000, "techRepId": 3}]}]})json");
    const ExpectQtWarnings warnings;
    const QString notes = window.restoreFromJson(state, identityMap());
    ASSERT_EQ(panel(0)->entryCount(), 1);
    EXPECT_EQ(panel(0)->entries()[0].datasetId, a);
    EXPECT_EQ(panel(0)->entries()[0].numberId, 0);
    EXPECT_EQ(panel(0)->entries()[0].bioRepId, 2000000000);
    EXPECT_EQ(panel(0)->entries()[0].techRepId, 3);
    EXPECT_EQ(notes, QStringLiteral("The numberId -7 of \"a\" in \"One\" is negative and was left unset."));
    EXPECT_EQ(warnings.count(), 1);
    EXPECT_EQ(window.statusBar()->currentMessage(), notes);
}

// Regression: 2,000 empty categories in a few kilobytes of JSON made 2,000 panels (1.5 s),
// without bound. A saved state with more categories than the window is made for is refused
// whole, and the window cannot be given more by hand either.
TEST_F(StatisticalSessionTest, MoreCategoriesThanTheWindowTakesAreRefused)
{
    const auto state = [](int count) {
        QJsonArray categories;
        for (int i = 0; i < count; ++i)
            categories.append(QJsonObject{{"name", QStringLiteral("C%1").arg(i)}});
        return QJsonObject{{"categories", categories}, {"nextCategoryIndex", count}, {"alpha", 0.01}};
    };
    const QJsonObject fresh = window.toJson(data.host.entries);
    const ExpectQtWarnings warnings;
    const QString notes = window.restoreFromJson(state(StatisticalEvalWindow::kMaxCategories + 1), identityMap());
    EXPECT_EQ(notes, QStringLiteral("The saved window holds 101 categories, more than the 100 it is made for; its "
                                    "saved state was not restored."));
    EXPECT_EQ(window.toJson(data.host.entries), fresh) << "a refused state changes nothing";
    EXPECT_EQ(window.statusBar()->currentMessage(), notes);

    EXPECT_TRUE(window.restoreFromJson(state(StatisticalEvalWindow::kMaxCategories), identityMap()).isEmpty());
    EXPECT_EQ(window.categories().size(), static_cast<size_t>(StatisticalEvalWindow::kMaxCategories));
    window.onAddCategory();
    EXPECT_EQ(window.categories().size(), static_cast<size_t>(StatisticalEvalWindow::kMaxCategories));
    ASSERT_EQ(prompts->calls().size(), 1u);
    EXPECT_EQ(prompts->calls().front().text, QStringLiteral("This window holds at most 100 categories."));
}

// Catches values the window replaced by its defaults, or by the nearest value its controls
// hold, without a word: an alpha the spin box cannot show, a text none of the combos has, a
// replicate ID that is no whole number an int holds, a setting of another type. Each is now
// named in the load's report (the log and the status line) with what was taken; values the
// window writes itself pass without a note.
TEST_F(StatisticalSessionTest, ReplacedValuesAreNamedInTheReport)
{
    data.addValue(QStringLiteral("a"), 1);
    // The session's datasets 1 to 5: the first (index 0) opened again, the others not.
    std::map<int, int> sessionIds = identityMap();
    for (int index = 1; index <= 5; ++index)
        sessionIds.emplace(index, -1);
    const auto alpha = [this] { return QString::number(widget<QDoubleSpinBox>("alphaSpin")->value()); };
    const auto text = [this](const char* name) {
        return [this, name] { return combo(name)->currentText(); };
    };
    const auto entryIds = [this] {
        if (window.categories().empty() || panel(0)->entries().empty())
            return QStringLiteral("no entry");
        const CategoryEntry& e = panel(0)->entries().front();
        return QStringLiteral("%1 %2 %3").arg(e.numberId).arg(e.bioRepId).arg(e.techRepId);
    };
    const auto checked = [this](const char* name) {
        return [this, name] { return QVariant(check(name)->isChecked()).toString(); };
    };
    const auto features = [this] {
        QStringList keys;
        for (const QJsonValue& key : window.toJson(data.host.entries).value("selectedFeatures").toArray())
            keys << key.toString();
        return keys.join(QStringLiteral(", "));
    };
    const auto categories = [this] {
        QStringList names;
        for (const CategoryPanel* p : window.categories())
            names << p->name() + QStringLiteral(" ") + p->color().name();
        return names.join(QStringLiteral(", "));
    };
    struct Case
    {
        const char* state; // members of the saved window object
        std::function<QString()> value;
        QString expectedValue;
        QString expectedNotes;
    };
    const QString entry = QStringLiteral("\"categories\": [{\"name\": \"One\", \"entries\": [{\"datasetSessionIndex\": 0, ");
    const Case cases[] = {
        {R"("alpha": 0.7)", alpha, "0.5", "The alpha 0.7 is outside 0.001 to 0.5; 0.5 was taken."},
        {R"("alpha": 1e300)", alpha, "0.5", "The alpha 1e+300 is outside 0.001 to 0.5; 0.5 was taken."},
        {R"("alpha": 0.0001)", alpha, "0.001", "The alpha 0.0001 is outside 0.001 to 0.5; 0.001 was taken."},
        {R"("alpha": "x")", alpha, "0.05", "The alpha \"x\" is not a number; 0.05 was taken."},
        {R"("alpha": null)", alpha, "0.05", "The alpha null is not a number; 0.05 was taken."},
        {R"("alpha": 0.01)", alpha, "0.01", ""},
        {R"("correctionMethod": "Sidak")", text("correctionCombo"), "Bonferroni",
         "The correctionMethod \"Sidak\" is none of the window's choices; \"Bonferroni\" was taken."},
        {R"("correctionMethod": "Holm-Bonferroni")", text("correctionCombo"), "Holm-Bonferroni", ""},
        {R"("averageMethod": "MEDIAN")", text("summaryCombo"), "Median",
         "The averageMethod \"MEDIAN\" is none of the window's choices; \"Median\" was taken."},
        {R"("averageMethod": 1)", text("summaryCombo"), "Median",
         "The averageMethod 1 is none of the window's choices; \"Median\" was taken."},
        {R"("pairingMode": "Matched")", text("designCombo"), "Independent / No matching",
         "The pairingMode \"Matched\" is none of the window's choices; \"Independent / No matching\" was taken."},
        {R"("pairingMode": "Repeated measures / Matched")", text("designCombo"), "Repeated measures / Matched", ""},
        {R"("technicalReplicates": "yes")", checked("replicatesCheck"), "false",
         "The technicalReplicates \"yes\" is not true or false; false was taken."},
        {R"("activeTab": 1.5)", [this] { return QString::number(widget<QTabWidget>("tabs")->currentIndex()); },
         "0", "The activeTab 1.5 is none of the choices 0 to 2; 0 was taken."},
        {"numberId 1.5", entryIds, "0 0 0",
         "The numberId 1.5 of \"a\" in \"One\" is not a whole number and was left unset."},
        {"bioRepId 2147483648", entryIds, "0 0 0",
         "The bioRepId 2147483648 of \"a\" in \"One\" is larger than 2147483647 and was left unset."},
        {"techRepId \"3\"", entryIds, "0 0 0",
         "The techRepId \"3\" of \"a\" in \"One\" is not a number and was left unset."},
        {"numberId 2147483647", entryIds, "2147483647 0 0", ""},
        {R"("categories": [5, {"name": 7, "color": "#zzzzzz", "removable": "no"}])", categories,
         " #4682b4,  #dc503c",
         "Category 1 is 5, not a category; an empty one was made. The color \"#zzzzzz\" of category 2 is not a "
         "colour; #dc503c was taken. The name 7 of category 2 is not a text; \"\" was taken. The removable \"no\" of "
         "category 2 is not true or false; false was taken."},
        {R"("categories": [{"name": "One", "color": 5}])", categories, "One #4682b4",
         "The color 5 of category 1 is not a text; \"#4682b4\" was taken."},
        {R"("categories": [{"name": "One", "entries": [3, {"datasetSessionIndex": 1e300}]}])", entryIds, "no entry",
         "An entry of \"One\" is 3, not a dataset entry; it was left out. The datasetSessionIndex 1e+300 of an "
         "entry of \"One\" is not the index of a dataset; the entry was left out."},
        // Regression: an entry without an index, with a negative one or one beyond the
        // session's datasets was left out without a word; one of a dataset that was not
        // opened again (index 5 here) still goes quietly, as the load tells of that dataset.
        {R"("categories": [{"name": "One", "entries": [{}, {"numberId": 2}, {"datasetSessionIndex": 0}]}])", entryIds,
         "0 0 0",
         "An entry of \"One\" has no datasetSessionIndex; it was left out. An entry of \"One\" has no "
         "datasetSessionIndex; it was left out."},
        {R"("categories": [{"name": "One", "entries": [{"datasetSessionIndex": -1}, {"datasetSessionIndex": -2147483648}]}])",
         entryIds, "no entry",
         "The datasetSessionIndex -1 of an entry of \"One\" is not the index of a dataset; the entry was left out. "
         "The datasetSessionIndex -2147483648 of an entry of \"One\" is not the index of a dataset; the entry was "
         "left out."},
        {R"("categories": [{"name": "One", "entries": [{"datasetSessionIndex": 7}, {"datasetSessionIndex": 5}]}])",
         entryIds, "no entry",
         "The datasetSessionIndex 7 of an entry of \"One\" names no dataset of the session; the entry was left "
         "out."},
        {R"("categories": [{"name": "One", "entries": [{"datasetSessionIndex": 5}, {"datasetSessionIndex": 0, "numberId": 3}]}])",
         entryIds, "3 0 0", ""},
        {R"("categories": [{"name": "One", "entries": [{"datasetSessionIndex": 0}]}], "selectedFeatures": [5, null])",
         features, "",
         "An entry of \"selectedFeatures\" is 5, not a feature name; it was left out. An entry of "
         "\"selectedFeatures\" is null, not a feature name; it was left out."},
        {R"("categories": [{"name": "One", "entries": [{"datasetSessionIndex": 0}]}], "selectedFeatures": ["gone", "deform"])",
         features, "deform",
         "The datasets have no feature \"gone\" in common; it was left out of the selected features."},
        {R"("selectedFeatures": ["deform"])", features, "",
         "The datasets have no feature \"deform\" in common; it was left out of the selected features."},
        {R"("categories": [{"name": "One", "entries": [{"datasetSessionIndex": 0}]}], "selectedFeatures": ["deform", "deform"])",
         features, "deform",
         "The feature \"deform\" is listed twice in \"selectedFeatures\"; the repeat was left out."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // "key value" cases are the ID of the one entry of category "One".
        QString members = QString::fromUtf8(c.state);
        if (!members.startsWith(QLatin1Char('"'))) {
            const int blank = members.indexOf(QLatin1Char(' '));
            members = entry + QStringLiteral("\"%1\": %2}]}]").arg(members.left(blank), members.mid(blank + 1));
        }
        window.restoreFromJson(QJsonObject(), identityMap());
        const ExpectQtWarnings warnings;
        const QString notes = window.restoreFromJson(parse(("{" + members + "}").toUtf8().constData()), sessionIds);
        EXPECT_EQ(c.value(), c.expectedValue);
        EXPECT_EQ(notes, c.expectedNotes);
        EXPECT_EQ(warnings.count(), c.expectedNotes.isEmpty() ? 0 : 1);
        if (!c.expectedNotes.isEmpty()) {
            EXPECT_EQ(window.statusBar()->currentMessage(), c.expectedNotes);
        }
    }
    EXPECT_TRUE(prompts->calls().empty());
}

} // namespace
