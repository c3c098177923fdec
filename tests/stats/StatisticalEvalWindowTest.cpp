// The statistical evaluation window without the main window: categories and their
// colours, adding and deleting panels, the controls each tab and design shows, the
// feature list and test line, the ID detection, the pairing check and the explanation
// panel. Also run under AddressSanitizer: a panel is deleted from its own button.
#include "StatEvalWindowFixture.h"

#include "app/DatasetEntry.h"
#include "support/ProgramLook.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <map>

using namespace Tervane3;
using Tervane3::Test::StatEvalWindowTest;

namespace {

// The first two categories exist from the start and only the later ones can be removed. Names
// count on while colours follow the panel's position. Deleting "Condition 2" and adding again
// gives three panels, so the new one is named "Condition 3" but takes the third colour once more.
TEST_F(StatEvalWindowTest, CategoriesTakeTheTableColoursInTurn)
{
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Statistical Evaluation"));
    ASSERT_EQ(window.categories().size(), 2u);
    EXPECT_EQ(panel(0)->name(), QStringLiteral("Baseline"));
    EXPECT_EQ(panel(0)->color(), QColor(70, 130, 180));
    EXPECT_FALSE(panel(0)->removable());
    EXPECT_EQ(panel(1)->name(), QStringLiteral("Condition 1"));
    EXPECT_EQ(panel(1)->color(), QColor(220, 80, 60));

    QTest::mouseClick(widget<QPushButton>("addCategoryButton"), Qt::LeftButton);
    ASSERT_EQ(window.categories().size(), 3u);
    EXPECT_EQ(panel(2)->name(), QStringLiteral("Condition 2"));
    EXPECT_EQ(panel(2)->color(), QColor(60, 180, 75));
    EXPECT_TRUE(panel(2)->removable());

    // Deletes through the slot rather than the button, so the panel leaves the list without a
    // click handler on the stack.
    window.onDeleteCategoryPanel(panel(2));
    window.onAddCategory();
    EXPECT_EQ(panel(2)->name(), QStringLiteral("Condition 3")) << "numbers are not reused";
    EXPECT_EQ(panel(2)->color(), QColor(60, 180, 75)) << "the colour of the panel count";
    // Four more panels make seven, indices 0 to 6, and index 6 takes the colour of index 0.
    for (int i = 0; i < 4; ++i)
        window.onAddCategory();
    EXPECT_EQ(panel(6)->color(), QColor(70, 130, 180)) << "the seventh colour is the first again";
}

// Catches a window that opened at 1000 x 700, where its two docks left the results table
// and the plots a column of about 300 pixels: at the size it opens with on a screen with room
// for it (the offscreen screen has none: the window is given that size), the tabs get at
// least as much width as the two docks together.
TEST_F(StatEvalWindowTest, TheTabsAreNotSqueezedAtTheSizeTheWindowOpensWith)
{
    Tervane3::Test::ProgramLook look;
    Tervane3::Test::ExpectQtWarnings offscreenSizeHints; // the offscreen platform may grumble here
    // The window is sized explicitly and shown before anything is measured, because the docks and
    // tabs only get real widths once laid out.
    window.resize(window.wantedOpeningSize());
    window.show();
    // Three event passes let the layout and the dock placement settle; widths read straight after
    // show() can still be the initial ones.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    const int tabs = widget<QTabWidget>("tabs")->width();
    int docks = 0;
    for (const char* name : {"categoriesDock", "settingsDock"})
        docks += widget<QDockWidget>(name)->width();
    // On failure the docks' minimum size hints are printed, which show how much width each dock
    // insists on.
    EXPECT_GE(tabs, docks) << "window " << window.width() << ", tabs " << tabs << ", docks "
                           << widget<QDockWidget>("categoriesDock")->minimumSizeHint().width() << " + "
                           << widget<QDockWidget>("settingsDock")->minimumSizeHint().width();
}

// Catches controls that moved when features were selected: the explanation grew by a
// paragraph, the feature list gave it the height, and every control below the list moved
// up, away from where the user was about to click.
TEST_F(StatEvalWindowTest, SelectingFeaturesLeavesTheControlsWhereTheyAre)
{
    Tervane3::Test::ProgramLook look;
    Tervane3::Test::ExpectQtWarnings offscreenSizeHints; // the offscreen platform may grumble here
    // Six features, each with one value, are enough for the list to offer them all; the values
    // themselves play no part here.
    std::map<std::string, std::vector<double>> columns;
    for (const char* key : {"area_um", "deform", "tilt", "inert_ratio_prnc", "pos_x", "bright_avg"})
        columns[key] = {1.0};
    // Three datasets in each of the two starting categories, so the notes do not warn about too
    // few datasets.
    for (size_t c = 0; c < 2; ++c)
        for (int i = 0; i < 3; ++i)
            panel(c)->addDataset(data.add(QStringLiteral("d%1%2").arg(c).arg(i), columns));
    // Shown before the resize, so the resize is a real change of a visible window and the docks
    // lay out at the large size.
    window.show();
    // Tall enough that the dock has room to spare, as on a large screen.
    window.resize(1920, 1100);
    // Five passes of the event loop, used after every change so geometry is read only after
    // relayout.
    const auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    settle();
    // Where each visible control of the settings dock lies. The notes (test line and
    // explanation) are meant to change, with whatever holds them.
    QWidget* notes = widget<QLabel>("explanationLabel");
    for (QWidget* w = notes; w; w = w->parentWidget())
        if (qobject_cast<QScrollArea*>(w)) {
            notes = w;
            break;
        }
    // Ancestors of the notes are excluded as well as descendants, because any container holding
    // them may resize with them. The test line is named separately because it is not inside the
    // notes' scroll area.
    const auto isNote = [&](const QWidget* w) {
        return w == notes || notes->isAncestorOf(w) || w->isAncestorOf(notes)
               || w == widget<QLabel>("testInfoLabel");
    };
    // Records each visible, named control of the settings dock except the notes. Unnamed widgets
    // cannot be keyed and are skipped, and a repeated name keeps whichever widget was found last.
    const auto controls = [&] {
        std::map<QString, std::string> geometry; // "x,y wxh" in window coordinates
        for (QWidget* w : widget<QDockWidget>("settingsDock")->findChildren<QWidget*>())
            if (!w->objectName().isEmpty() && w->isVisible() && !isNote(w)) {
                // Mapped to window coordinates, so a move of any parent between the control and
                // the window shows up as a changed position.
                const QPoint at = w->mapTo(&window, QPoint(0, 0));
                geometry[w->objectName()] = QStringLiteral("%1,%2 %3x%4")
                                                .arg(at.x())
                                                .arg(at.y())
                                                .arg(w->width())
                                                .arg(w->height())
                                                .toStdString();
            }
        return geometry;
    };
    // Short and long names ("tilt", "Principal inertia ratio of raw contour"), one and many.
    const std::vector<std::vector<QString>> selections = {
        {}, {"tilt"}, {"inert_ratio_prnc"}, {"tilt", "inert_ratio_prnc"},
        {"area_um", "deform", "pos_x", "bright_avg"}, {}};
    // Tabs 0 and 2 each start from an empty selection, so "before" is measured in the same state
    // the list of selections also ends in.
    for (int tab : {0, 2}) {
        SCOPED_TRACE(tab);
        select({});
        widget<QTabWidget>("tabs")->setCurrentIndex(tab);
        settle();
        const std::map<QString, std::string> before = controls();
        // Guards against an empty map, which would let every comparison below pass without
        // checking anything.
        ASSERT_TRUE(before.count(QStringLiteral("featureList")));
        const QString first = explanation();
        bool textChanged = false;
        for (const std::vector<QString>& keys : selections) {
            select(keys);
            settle();
            // Proves the selections really changed the notes; if the explanation stayed the same,
            // the position checks would prove nothing.
            textChanged = textChanged || explanation() != first;
            const std::map<QString, std::string> after = controls();
            // Only controls present before are compared. One that disappears fails the assertion,
            // while one that appears later is not checked.
            for (const auto& [name, place] : before) {
                ASSERT_TRUE(after.count(name)) << name.toStdString();
                EXPECT_EQ(after.at(name), place) << name.toStdString() << " after selecting " << keys.size();
            }
            // The notes are whole: the area scrolls where they are taller than it.
            const QLabel* label = widget<QLabel>("explanationLabel");
            // A label shorter than its height for that width would be clipped; the notes must
            // instead have their full height and let the scroll area scroll.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        }
        EXPECT_TRUE(textChanged) << "the selection changes the explanation";
    }
}

// Clicking a panel's own delete button must take that panel out of the list at once, while the
// widget itself is destroyed only once control returns to the event loop.
TEST_F(StatEvalWindowTest, DeleteButtonRemovesExactlyItsPanelAndDeletesItLater)
{
    // Regression: the panel was destroyed inside its own button's click handler.
    window.onAddCategory();
    window.onAddCategory();
    // Both added panels get the same name, so removal has to go by the panel itself and not by its
    // name.
    panel(2)->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("Same"));
    panel(3)->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("Same"));
    // QPointer turns null when the panel is destroyed, which shows exactly when the deletion
    // happens.
    QPointer<CategoryPanel> doomed = panel(3);
    CategoryPanel* kept = panel(2);
    QTest::mouseClick(doomed->findChild<QPushButton*>(QStringLiteral("deleteButton")), Qt::LeftButton);
    // Four panels minus the deleted one leave three, and index 2 is still the panel that was kept.
    ASSERT_EQ(window.categories().size(), 3u);
    EXPECT_EQ(panel(2), kept);
    EXPECT_FALSE(doomed.isNull()) << "still alive until control is back in the event loop";
    // Delivers the pending deferred deletions now, which is when the panel removed by the click is
    // destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(doomed.isNull());
}

// One row of the visibility table: which tab and design are chosen and whether the replicates box
// is checked.
struct VisibilityCase
{
    // Index into the "tabs" widget: 0 comparison, 1 ROC, 2 distributions, going by the buttons
    // each one shows.
    int tab;
    int design;
    bool checked;
    // Whether the auto-detect button is expected to show.
    bool autoDetect;
    // Expected label of the replicates box; empty where the box is hidden and its label is not
    // checked.
    QString checkText;
};

TEST_F(StatEvalWindowTest, EachTabShowsItsControls)
{
    // Read from the table: auto-detect shows on tabs 0 and 1 when replicates are checked, and also
    // on tab 0 in the matched design without them, but never on tab 2. The box is labelled
    // "Technical replicates" only on tab 0 in the matched design.
    const std::vector<VisibilityCase> cases = {
        {0, 0, false, false, "Replicates included"}, {0, 0, true, true, "Replicates included"},
        {0, 1, false, true, "Technical replicates"}, {0, 1, true, true, "Technical replicates"},
        {1, 0, false, false, "Replicates included"}, {1, 0, true, true, "Replicates included"},
        {1, 1, false, false, "Replicates included"}, {1, 1, true, true, "Replicates included"},
        {2, 0, true, false, ""},                     {2, 1, false, false, ""},
    };
    for (const VisibilityCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("tab %1 design %2 checked %3").arg(c.tab).arg(c.design).arg(c.checked).toStdString());
        // Design and box are set on tab 0 and only then is the tab switched, so each case checks
        // what a tab change does to the controls and to the box's state.
        widget<QTabWidget>("tabs")->setCurrentIndex(0);
        combo("designCombo")->setCurrentIndex(c.design);
        check("replicatesCheck")->setChecked(c.checked);
        widget<QTabWidget>("tabs")->setCurrentIndex(c.tab);
        // isVisibleTo(&window) judges visibility relative to the window, so it works even though
        // the window is never shown here.
        const auto shown = [&](const char* name) { return widget<QWidget>(name)->isVisibleTo(&window); };
        EXPECT_EQ(shown("summaryRow"), c.tab != 2);
        EXPECT_EQ(shown("designGroup"), c.tab == 0);
        EXPECT_EQ(shown("runAnalysisButton"), c.tab == 0);
        EXPECT_EQ(shown("runRocButton"), c.tab == 1);
        EXPECT_EQ(shown("distributionModeRow"), c.tab == 2);
        EXPECT_EQ(shown("updateDistributionsButton"), c.tab == 2);
        EXPECT_EQ(shown("replicatesCheck"), c.tab != 2);
        EXPECT_EQ(shown("autoDetectButton"), c.autoDetect);
        EXPECT_EQ(check("replicatesCheck")->isChecked(), c.checked) << "the box keeps its state on every tab";
        if (!c.checkText.isEmpty()) {
            EXPECT_EQ(check("replicatesCheck")->text(), c.checkText);
        }
    }
}

TEST_F(StatEvalWindowTest, DesignAndReplicatesSetTheIdDisplay)
{
    fill(0, {1});
    // The matched design shows number IDs but not replicate IDs, and it brings up the connection
    // lines box.
    combo("designCombo")->setCurrentIndex(1);
    EXPECT_TRUE(panel(0)->showIds());
    EXPECT_FALSE(panel(0)->showReplicateIds());
    EXPECT_TRUE(check("connectionLinesCheck")->isVisibleTo(&window));
    // Checking the box also shows replicate IDs, on every panel and not only the first.
    check("replicatesCheck")->setChecked(true);
    EXPECT_TRUE(panel(1)->showReplicateIds());

    // Regression: toggling the box off on the ROC tab hid a matched design's IDs.
    widget<QTabWidget>("tabs")->setCurrentIndex(1);
    // On the ROC tab, unchecking hides only the replicate IDs; the matched design still needs the
    // number IDs.
    check("replicatesCheck")->setChecked(false);
    EXPECT_TRUE(panel(0)->showIds());
    EXPECT_FALSE(panel(0)->showReplicateIds());

    widget<QTabWidget>("tabs")->setCurrentIndex(0);
    check("connectionLinesCheck")->setChecked(true); // runs the comparison: refused, too few datasets
    // Going back to the independent design both unchecks and hides the connection lines box, and
    // it hides the IDs.
    combo("designCombo")->setCurrentIndex(0);
    EXPECT_FALSE(check("connectionLinesCheck")->isChecked());
    EXPECT_FALSE(check("connectionLinesCheck")->isVisibleTo(&window));
    EXPECT_FALSE(panel(0)->showIds());
    // New panels take the current ID display: none while independent without replicates, and both
    // kinds once replicates are checked.
    window.onAddCategory();
    EXPECT_FALSE(panel(2)->showIds());
    check("replicatesCheck")->setChecked(true);
    window.onAddCategory();
    EXPECT_TRUE(panel(3)->showIds());
    EXPECT_TRUE(panel(3)->showReplicateIds());
}

TEST_F(StatEvalWindowTest, FeatureListOffersTheCommonScalarFeatures)
{
    // A and B share only "area_um" and "deform", and each has one feature of its own.
    const int a = data.add("A", {{"area_um", {1}}, {"deform", {1}}, {"bright_avg", {1}}});
    const int b = data.add("B", {{"area_um", {1}}, {"deform", {1}}, {"zzz_custom", {1}}});
    panel(0)->addDataset(a);
    ASSERT_EQ(features()->count(), 3);
    EXPECT_EQ(features()->item(0)->data(Qt::UserRole).toString(), QStringLiteral("area_um"));
    // The row shows the reader's label, while the key sits in Qt::UserRole; the tests compare
    // selections by key.
    EXPECT_EQ(features()->item(0)->text(), QString::fromStdString(data.host.findDatasetById(a)->reader->featureLabel("area_um")));
    select({"deform", "bright_avg"});
    // Adding B narrows the list to the two shared features, so "bright_avg" falls out of the
    // selection while "deform" stays selected.
    panel(1)->addDataset(b);
    ASSERT_EQ(features()->count(), 2) << "only what every dataset has";
    EXPECT_EQ(features()->item(1)->data(Qt::UserRole).toString(), QStringLiteral("deform"));
    EXPECT_TRUE(features()->item(1)->isSelected()) << "the selection survives a rebuild";
    EXPECT_FALSE(features()->item(0)->isSelected());

    // With A removed, B alone offers its three features again.
    window.removeDataset(a);
    EXPECT_EQ(panel(0)->entryCount(), 0);
    EXPECT_EQ(features()->count(), 3);
    window.renameDataset(b, QStringLiteral("renamed"));
    EXPECT_EQ(panel(1)->entries()[0].name, QStringLiteral("renamed"));
    // The host forgets every dataset while the panels still hold their IDs, so refresh finds
    // nothing and the list ends up empty.
    data.host.entries.clear();
    window.refresh();
    EXPECT_EQ(features()->count(), 0) << "datasets that are gone offer nothing";
}

TEST_F(StatEvalWindowTest, TestLineNamesTheTestAndWarns)
{
    // Nothing is written before the first refresh, even though categories already exist.
    EXPECT_EQ(testLine(), QString()) << "empty until the categories are first looked at";
    window.refresh();
    EXPECT_EQ(testLine(), QStringLiteral("Test: Mann-Whitney U (independent)\n"));
    fill(0, {1, 2});
    fill(1, {1, 2, 3});
    // Baseline has two datasets, below the minimum of three, so it is warned about; Condition 1
    // has three and is not.
    EXPECT_EQ(testLine(), QStringLiteral("Test: Mann-Whitney U (independent)\nBaseline: fewer than 3 datasets\n"));
    check("replicatesCheck")->setChecked(true);
    EXPECT_TRUE(testLine().endsWith(QStringLiteral("Replicates enabled: assign IDs to all datasets\n")));
    check("replicatesCheck")->setChecked(false);
    // A third, empty category makes the matched test Friedman. Since no IDs are assigned, the
    // pairing is reported incomplete.
    window.onAddCategory();
    combo("designCombo")->setCurrentIndex(1);
    EXPECT_EQ(testLine(), QStringLiteral("Test: Friedman (repeated measures)\nBaseline: fewer than 3 datasets\nPairing "
                                         "incomplete: ensure all categories have matching IDs\n"));
}

// Case by case, pairing holds when there are two or more categories and all carry the same set of
// IDs, whatever their order and repeats. It fails with one category, with an empty one, with an ID
// missing from a category, and with the case holding an ID of 0.
TEST_F(StatEvalWindowTest, PairingIdsConsistent)
{
    struct Case
    {
        std::vector<std::vector<int>> ids;
        bool consistent;
    };
    const std::vector<Case> cases = {
        {{{1, 2, 3}, {3, 2, 1, 1}}, true},
        {{{1, 2}, {1, 2, 3}}, false},
        {{{1, 2, 0}, {1, 2}}, false},
        {{{1, 2}, {}}, false},
        {{{4}}, false},
        {{{5, 6}, {6, 5}, {5, 6, 6}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.ids));
        // Every panel is deleted through the slot, Baseline too, so each case builds exactly its
        // own categories from index 0.
        while (!window.categories().empty())
            window.onDeleteCategoryPanel(panel(0));
        for (size_t cat = 0; cat < c.ids.size(); ++cat) {
            window.onAddCategory();
            for (int id : c.ids[cat]) {
                // Each dataset holds a single value; sharing the name "d" does not matter because
                // panels refer to datasets by ID.
                const int dataset = data.addValue(QStringLiteral("d"), 1);
                panel(cat)->addDataset(dataset);
                panel(cat)->setNumberId(dataset, id);
            }
        }
        EXPECT_EQ(window.pairingIdsConsistent(), c.consistent);
    }
}

TEST_F(StatEvalWindowTest, AutoDetectReadsNamesThenSamples)
{
    // Adds a dataset with the given name and experiment sample to a category, and returns its ID.
    const auto add = [&](size_t category, const QString& name, const std::string& sample = std::string()) {
        const int id = data.addValue(name, 1);
        data.host.findDatasetById(id)->metadata.experiment["sample"] = sample;
        panel(category)->addDataset(id);
        return id;
    };
    // Traced below: the name gives ID 1, biological replicate 2 and technical replicate 1.
    add(0, QStringLiteral("Sample ID1 BR2 TR1"));
    // Lower-case "id" with a leading zero is read as 7.
    add(0, QStringLiteral("ctrl id07"));
    // The name has no tag, so the IDs come from the sample: 3 and biological replicate 1.
    add(1, QStringLiteral("no tag"), "donor ID3 br1");
    // Regression: a digit run beyond a 32-bit int ended the detection with an error.
    add(1, QStringLiteral("ID99999999999"));
    // "fluid12" contains "id12", so it is read as ID 12 even though the match lies inside a word.
    add(1, QStringLiteral("fluid12"));
    combo("designCombo")->setCurrentIndex(1);
    QTest::mouseClick(widget<QPushButton>("autoDetectButton"), Qt::LeftButton);

    // Number ID, biological replicate and technical replicate; 0 means nothing was found.
    const auto ids = [](const CategoryEntry& e) { return std::vector<int>{e.numberId, e.bioRepId, e.techRepId}; };
    EXPECT_EQ(ids(panel(0)->entries()[0]), (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(ids(panel(0)->entries()[1]), (std::vector<int>{7, 0, 0}));
    EXPECT_EQ(ids(panel(1)->entries()[0]), (std::vector<int>{3, 1, 0}));
    // The overlong digit run gives no ID at all, so only 4 of the 5 datasets were detected.
    EXPECT_EQ(ids(panel(1)->entries()[1]), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(ids(panel(1)->entries()[2]), (std::vector<int>{12, 0, 0}));
    EXPECT_EQ(boxes(QStringLiteral("Auto-detect IDs")),
              QStringList{QStringLiteral("Detected IDs in 4 of 5 datasets. Remaining datasets need manual assignment or "
                                         "names containing ID#.")});
    // The list item shows the detected ID as "[#12]".
    EXPECT_TRUE(panel(1)->findChild<QListWidget*>()->item(2)->text().contains(QStringLiteral("[#12]")));
    EXPECT_TRUE(testLine().contains(QStringLiteral("Pairing incomplete"))) << "the test line follows";

    prompts->clear();
    window.autoDetectIds();
    // A second run over the same datasets shows one message again.
    EXPECT_EQ(boxes(QStringLiteral("Auto-detect IDs")).size(), 1);
    for (CategoryPanel* p : window.categories())
        p->onClearAll();
    add(0, QStringLiteral("plain"));
    prompts->clear();
    // A single dataset with no tag in its name or its sample gives the "No IDs detected." message.
    window.autoDetectIds();
    ASSERT_EQ(boxes(QStringLiteral("Auto-detect IDs")).size(), 1);
    EXPECT_TRUE(boxes(QStringLiteral("Auto-detect IDs"))[0].startsWith(QStringLiteral("No IDs detected.")));
    panel(0)->onClearAll();
    prompts->clear();
    window.autoDetectIds();
    // With no datasets in any category, the detection shows no message at all.
    EXPECT_TRUE(prompts->calls().empty()) << "nothing visited, nothing said";
}

TEST_F(StatEvalWindowTest, ExplanationFollowsTheSettings)
{
    // Tab 0, independent, two categories.
    EXPECT_EQ(explanation(), QStringLiteral("Each dataset is summarized by its median — robust against outliers.\n\n"
                                            "Mann-Whitney U test: tests whether values in one group tend to be larger "
                                            "than the other. Does not require equal group sizes.\n\nThe p value is "
                                            "exact (from the exact null distribution, given any tied values) when the "
                                            "smaller category has at most 8 values, and is then marked \"(exact)\" in "
                                            "the column Test; otherwise it comes from the normal approximation, "
                                            "without tie or continuity correction."));
    // Index 3 of the summary combo is the coefficient of variation; index 0 restores the median
    // for the checks below.
    combo("summaryCombo")->setCurrentIndex(3);
    EXPECT_TRUE(explanation().startsWith(QStringLiteral("Each dataset is summarized by its coefficient of variation")));
    combo("summaryCombo")->setCurrentIndex(0);

    // Matched design, four IDs in each category: the minimum p exceeds alpha.
    for (size_t cat = 0; cat < 2; ++cat)
        for (int id = 1; id <= 4; ++id) {
            const int dataset = data.addValue(QStringLiteral("d"), id);
            panel(cat)->addDataset(dataset);
            panel(cat)->setNumberId(dataset, id);
        }
    combo("designCombo")->setCurrentIndex(1);
    EXPECT_TRUE(explanation().contains(QStringLiteral(
        "The p value is exact (from the exact null distribution, given any tied values) with at most 50 matched "
        "differences that are not zero (zero differences are left out), and is then marked")))
        << explanation().toStdString();
    // The smallest two-sided exact Wilcoxon p value is 2/2^n; with n = 4 that is 2/16 = 0.125,
    // above 0.05.
    EXPECT_TRUE(explanation().endsWith(
        QStringLiteral("With 4 matched observations, the minimum achievable p-value (exact Wilcoxon) is 0.125.\n\nThis "
                       "exceeds α=0.05 — significance cannot be reached regardless of effect size. More matched "
                       "observations are needed.")))
        << explanation().toStdString();
    // Regression: five subjects were said to reach 0.0431; exactly the minimum is 0.0625,
    // still above 0.05. Six reach 0.03125.
    const auto addSubject = [&](int id) {
        for (size_t cat = 0; cat < 2; ++cat) {
            const int dataset = data.addValue(QStringLiteral("d"), id);
            panel(cat)->addDataset(dataset);
            panel(cat)->setNumberId(dataset, id);
        }
        // Refresh rebuilds the explanation after the new IDs; the first block got its update from
        // the design change instead.
        window.refresh();
    };
    addSubject(5);
    // Five subjects give 2/32 = 0.0625, still above 0.05.
    EXPECT_TRUE(explanation().contains(QStringLiteral("(exact Wilcoxon) is 0.0625.\n\nThis exceeds α=0.05")))
        << explanation().toStdString();
    addSubject(6);
    // Six give 2/64 = 0.03125, shown as 0.0313 and below α, so the warning that it exceeds α is
    // gone.
    EXPECT_TRUE(explanation().endsWith(QStringLiteral("(exact Wilcoxon) is 0.0313."))) << explanation().toStdString();

    // Three categories, two features, Bonferroni at 0.06: 6 tests, named as soon as the
    // features are selected.
    combo("designCombo")->setCurrentIndex(0);
    // Three categories give 3 pairwise comparisons; with 2 features that makes 6 tests, and 0.06 /
    // 6 = 0.01.
    window.onAddCategory();
    widget<QDoubleSpinBox>("alphaSpin")->setValue(0.06);
    select({"area_um", "deform"});
    EXPECT_TRUE(explanation().contains(QStringLiteral(
        "Bonferroni correction: α is divided by 6 tests (α*=0.01). Simple and conservative.")));
    EXPECT_TRUE(explanation().contains(QStringLiteral(
        "The Kruskal-Wallis p value comes from the chi-square approximation. Each pairwise Mann-Whitney U p value is "
        "exact (from the exact null distribution, given any tied values) when the smaller category has at most 8 "
        "values")));
    // The matched design swaps Kruskal-Wallis and Mann-Whitney for Friedman and Wilcoxon.
    combo("designCombo")->setCurrentIndex(1);
    EXPECT_TRUE(explanation().contains(QStringLiteral(
        "The Friedman p value comes from the chi-square approximation. Each pairwise Wilcoxon p value is exact (from "
        "the exact null distribution, given any tied values) with at most 50 matched differences")));
    combo("designCombo")->setCurrentIndex(0);
    // Index 1 of the correction combo is Holm-Bonferroni, over the same 6 tests.
    combo("correctionCombo")->setCurrentIndex(1);
    EXPECT_TRUE(explanation().contains(QStringLiteral("Holm-Bonferroni step-down correction across 6 tests.")));

    // ROC tab with three categories; distribution tab without selection and categories.
    widget<QTabWidget>("tabs")->setCurrentIndex(1);
    EXPECT_TRUE(explanation().endsWith(QStringLiteral("More than 2 categories present — you will be asked to select the "
                                                      "negative (reference) and positive (condition) classes.")));
    // The selection is cleared so that the distribution tab asks for features.
    features()->clearSelection();
    widget<QTabWidget>("tabs")->setCurrentIndex(2);
    EXPECT_EQ(explanation(),
              QStringLiteral("Explore the full event-level distributions of selected features across categories. This "
                             "helps identify whether groups differ in location, spread, or shape.\n\nPer-dataset mode: "
                             "each dataset is shown as an individual density curve, colored by its category.\n\nSelect "
                             "one or more features to display."));
    // With every category gone, the explanation asks for categories with datasets instead.
    while (!window.categories().empty())
        window.onDeleteCategoryPanel(panel(0));
    EXPECT_TRUE(explanation().endsWith(QStringLiteral("Add categories with datasets to explore distributions.")));
}

TEST_F(StatEvalWindowTest, MenusAndClosing)
{
    QStringList titles;
    for (QAction* action : window.menuBar()->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Export", "&View"}));
    // Closing emits windowClosed exactly once, carrying the window itself as its argument.
    QSignalSpy closed(&window, &StatisticalEvalWindow::windowClosed);
    window.close();
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).value<StatisticalEvalWindow*>(), &window);
}

} // namespace
