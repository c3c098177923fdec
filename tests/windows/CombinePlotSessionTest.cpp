// The combine plot window in a session file: a full round trip without questions and
// with one rebuild, defaults for an empty object, and damaged objects read safely.
#include "CombineTestSupport.h"

#include "support/TestSupport.h"
#include "windows/CombineDatasetWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>

#include <functional>

namespace Tervane3 {
namespace {

using Test::CombineWindowFixture;
using Test::rampColumns;

// Fixture with two windows on one host: the base window writes a session object and `restored`, a
// second window built on the same host, reads it back so the two can be compared. Three datasets
// named D0 to D2, each with a 30-event ramp, exist before `restored` is built.
class CombinePlotSessionTest : public CombineWindowFixture
{
protected:
    // The base SetUp runs first because it prepares the host that addFile and the second window
    // use. The ASSERT inside the loop returns from SetUp on a failed file, leaving `restored` null
    // and the test failed.
    void SetUp() override
    {
        CombineWindowFixture::SetUp();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(addFile("d" + std::to_string(i) + ".rtdc", rampColumns(30), QStringLiteral("D%1").arg(i)));
        restored = std::make_unique<CombinePlotWindow>(&host);
    }
    // `restored` is destroyed before the base teardown, so the second window goes away while
    // everything the fixture built is still in place.
    void TearDown() override
    {
        restored.reset();
        CombineWindowFixture::TearDown();
    }
    // Looks a control up by objectName in the second window, as child<T> does in the first;
    // findChild gives null when no child of that type and name exists.
    template <typename T> T* restoredChild(const char* name) const
    {
        return restored->findChild<T*>(QString::fromLatin1(name));
    }
    // Session index i -> the host's dataset i.
    std::map<int, int> identityMap() const
    {
        // With the three files of SetUp this gives {0: id of D0, 1: id of D1, 2: id of D2}, so a
        // restored row points at the same dataset as the saved one.
        std::map<int, int> map;
        for (size_t i = 0; i < host.entries.size(); ++i)
            map[static_cast<int>(i)] = host.entries[i]->id;
        return map;
    }
    // Rebuilt for each case in ReplacedValuesAreNamedInTheReport so that no setting carries over
    // from one case to the next.
    std::unique_ptr<CombinePlotWindow> restored;
};

TEST_F(CombinePlotSessionTest, RoundTripRestoresEverythingWithOneRebuild)
{
    // D2 is added before D0, so the saved list is in row order and not in session order: its first
    // entry must carry datasetSessionIndex 2.
    window->addDataset(host.entries[2]->id);
    window->addDataset(host.entries[0]->id);
    // The row's setters are followed by a hand-emitted settingsChanged, the signal through which
    // the window is told of the row's new features and scale modes.
    window->datasetRows()[0]->setFeatures("bright", "deform");
    window->datasetRows()[0]->setScaleModes(2, 1);
    emit window->datasetRows()[0]->settingsChanged();
    prompts->answerMessage(QStringLiteral("OK"));
    child<QComboBox>("displayCombo")->setCurrentIndex(1);
    child<QComboBox>("colorCombo")->setCurrentIndex(2);
    child<QComboBox>("contourCombo")->setCurrentIndex(2);
    child<QDoubleSpinBox>("innerSpin")->setValue(20);
    child<QDoubleSpinBox>("outerSpin")->setValue(80);
    // Synced axes are switched on before manual limits and the limits themselves, since manual
    // limits need synced axes; in the other order the restore would report them and take false.
    child<QCheckBox>("syncAxesCheck")->setChecked(true);
    child<QCheckBox>("manualLimitsCheck")->setChecked(true);
    child<QDoubleSpinBox>("xMinSpin")->setValue(-5);
    child<QDoubleSpinBox>("yMaxSpin")->setValue(0.5);
    // Manual array size comes before the column count, which needs it on; the same order holds for
    // isoelastics before their labels below.
    child<QCheckBox>("manualArrayCheck")->setChecked(true);
    child<QSpinBox>("colsSpin")->setValue(3);
    child<QCheckBox>("showCountCheck")->setChecked(true);
    child<QCheckBox>("isoelasticsCheck")->setChecked(true);
    child<QCheckBox>("isoLabelsCheck")->setChecked(true);
    child<QSpinBox>("widthSpin")->setValue(150);
    child<QSpinBox>("heightSpin")->setValue(80);
    child<QSpinBox>("pointSizeSpin")->setValue(6);
    child<QCheckBox>("gridCheck")->setChecked(false);
    child<QDoubleSpinBox>("axisWidthSpin")->setValue(2.5);
    child<QComboBox>("uniformColorCombo")->setCurrentIndex(3);
    // The statistics dock is shown so that its visibility and a filled table can be checked after
    // the restore.
    child<QDockWidget>("statsDock")->show();
    flush();

    // Through text, as the session file stores it.
    const QJsonObject state =
        QJsonDocument::fromJson(QJsonDocument(window->toJson(host.entries)).toJson()).object();
    // Two rows were added, so the list has two entries. The first is D2, saved as session index 2,
    // with the colour the window gives its first row.
    const QJsonArray list = state.value(QStringLiteral("datasets")).toArray();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("datasetSessionIndex")).toInt(), 2);
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("color")).toString(), QStringLiteral("#1f77b4"));

    // Clearing the prompts leaves calls() with only what the restore itself asks, which must be
    // nothing.
    prompts->clear();
    restored->restoreFromJson(state, identityMap());
    EXPECT_EQ(prompts->calls().size(), 0u) << "no question on restore";
    // The whole restore costs one rebuild, not one per setting, and leaves no rebuild queued.
    EXPECT_EQ(restored->rebuildCount(), 1);
    EXPECT_FALSE(restored->rebuildPending());

    EXPECT_EQ(restoredChild<QComboBox>("displayCombo")->currentIndex(), 1);
    EXPECT_EQ(restoredChild<QComboBox>("colorCombo")->currentIndex(), 2);
    EXPECT_EQ(restoredChild<QComboBox>("contourCombo")->currentIndex(), 2);
    EXPECT_DOUBLE_EQ(restoredChild<QDoubleSpinBox>("innerSpin")->value(), 20);
    EXPECT_DOUBLE_EQ(restoredChild<QDoubleSpinBox>("outerSpin")->value(), 80);
    EXPECT_TRUE(restoredChild<QCheckBox>("syncFeaturesCheck")->isChecked());
    EXPECT_TRUE(restoredChild<QCheckBox>("manualLimitsCheck")->isChecked());
    // Both the manual-limit box and the limit spins are enabled because synced axes came back on;
    // a restored value in a disabled control would fail here.
    EXPECT_TRUE(restoredChild<QCheckBox>("manualLimitsCheck")->isEnabled());
    EXPECT_TRUE(restoredChild<QDoubleSpinBox>("xMinSpin")->isEnabled());
    EXPECT_DOUBLE_EQ(restoredChild<QDoubleSpinBox>("xMinSpin")->value(), -5);
    EXPECT_DOUBLE_EQ(restoredChild<QDoubleSpinBox>("yMaxSpin")->value(), 0.5);
    EXPECT_EQ(restoredChild<QSpinBox>("colsSpin")->value(), 3);
    // The array-size box is shown, not only filled, since manual array size was restored.
    EXPECT_FALSE(restoredChild<QWidget>("arraySizeBox")->isHidden());
    EXPECT_TRUE(restoredChild<QCheckBox>("showCountCheck")->isChecked());
    EXPECT_TRUE(restoredChild<QCheckBox>("isoLabelsCheck")->isChecked());
    EXPECT_TRUE(restoredChild<QCheckBox>("isoLabelsCheck")->isEnabled());
    EXPECT_FALSE(restoredChild<QDockWidget>("statsDock")->isHidden());
    EXPECT_GT(restoredChild<QTableWidget>("statsTable")->rowCount(), 0);

    // Each row is compared field by field with the saving window's row at the same position, so
    // row order survives as well as content.
    ASSERT_EQ(restored->datasetEntries().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const CombineDatasetEntry& a = window->datasetEntries()[i];
        const CombineDatasetEntry& b = restored->datasetEntries()[i];
        EXPECT_EQ(a.datasetId, b.datasetId);
        EXPECT_EQ(a.xFeature, b.xFeature);
        EXPECT_EQ(a.yFeature, b.yFeature);
        EXPECT_EQ(a.color, b.color);
        EXPECT_EQ(a.scaleXMode, b.scaleXMode);
        EXPECT_EQ(a.scaleYMode, b.scaleYMode);
    }
    EXPECT_EQ(restored->datasetEntries()[0].xFeature, "bright");
    EXPECT_EQ(restored->datasetEntries()[1].scaleXMode, 2);

    // The export settings come back both in the settings object and in their controls; combo index
    // 3 pairs with red, as set above.
    const CombineExportSettings& s = restored->currentExportSettings();
    EXPECT_DOUBLE_EQ(s.plotWidthMm, 150);
    EXPECT_DOUBLE_EQ(s.plotHeightMm, 80);
    EXPECT_EQ(s.pointSize, 6);
    EXPECT_FALSE(s.showGrid);
    EXPECT_DOUBLE_EQ(s.axisLineWidth, 2.5);
    EXPECT_EQ(s.uniformColor, QColor(Qt::red));
    EXPECT_EQ(restoredChild<QSpinBox>("widthSpin")->value(), 150);
    EXPECT_FALSE(restoredChild<QCheckBox>("gridCheck")->isChecked());
    EXPECT_EQ(restoredChild<QComboBox>("uniformColorCombo")->currentIndex(), 3);
    EXPECT_FALSE(restoredChild<QComboBox>("uniformColorCombo")->isHidden());
}

// An object with no members gives the window's defaults: display 0, colour mode 1, contour
// fractions 10 and 67 in the percent spins, plots 100 mm wide, no rows, stats dock hidden. Even
// this restore makes one rebuild.
TEST_F(CombinePlotSessionTest, EmptyObjectGivesDefaults)
{
    restored->restoreFromJson(QJsonObject(), identityMap());
    EXPECT_EQ(restoredChild<QComboBox>("displayCombo")->currentIndex(), 0);
    EXPECT_EQ(restoredChild<QComboBox>("colorCombo")->currentIndex(), 1);
    EXPECT_DOUBLE_EQ(restoredChild<QDoubleSpinBox>("innerSpin")->value(), 10);
    EXPECT_DOUBLE_EQ(restoredChild<QDoubleSpinBox>("outerSpin")->value(), 67);
    EXPECT_FALSE(restoredChild<QCheckBox>("syncAxesCheck")->isChecked());
    EXPECT_TRUE(restored->datasetEntries().empty());
    // With no rows the dataset area shows its placeholder label.
    EXPECT_TRUE(restoredChild<QLabel>("datasetPlaceholder"));
    EXPECT_DOUBLE_EQ(restored->currentExportSettings().plotWidthMm, 100);
    EXPECT_TRUE(restoredChild<QDockWidget>("statsDock")->isHidden());
    EXPECT_EQ(restored->rebuildCount(), 1);

    // An empty window writes an empty list and comes back empty.
    const QJsonObject state = restored->toJson(host.entries);
    // Writing the empty window back gives an empty datasets array.
    EXPECT_TRUE(state.value(QStringLiteral("datasets")).toArray().isEmpty());
}

TEST_F(CombinePlotSessionTest, DamagedObjectsReadSafely)
{
    // Each member is broken in a different way: out-of-range modes, a string for a number, an int
    // for a bool, a huge limit, too many columns, labels without isoelasticity, bad export values,
    // and dataset rows that are no object, repeat index 1, name index 7 or 2.5, or carry a colour
    // that is no colour.
    const QJsonObject state = QJsonDocument::fromJson(R"({
        "displayMode": 7, "colorMode": "two", "contourMode": -1,
        "contourFraction1": 5, "contourFraction2": "x",
        "syncAxes": 1, "manualLimits": true, "xMin": 1e300,
        "manualArraySize": true, "arrayCols": 500,
        "isoelasticity": false, "isoLabels": true,
        "exportSettings": {"plotHeightMm": 0, "pointSize": 1e9, "axisLineWidth": 1.3, "uniformColor": "nonsense"},
        "datasets": [5, "x", [],
            {"datasetSessionIndex": 1, "color": "#00ff00", "colorAlpha": 999, "scaleXMode": 9,
             "xFeatureName": "area_um", "yFeatureName": "deform"},
            {"datasetSessionIndex": 1, "color": "#0000ff"},
            {"datasetSessionIndex": 7},
            {"datasetSessionIndex": 0, "color": "not a colour"},
            {"datasetSessionIndex": 2.5}]
    })").object();
    ASSERT_FALSE(state.isEmpty());
    std::map<int, int> map = identityMap();
    // Without session index 2 the map holds only 0 and 1, so the rows that can come back are those
    // of D0 and D1.
    map.erase(2);
    const Tervane3::Test::ExpectQtWarnings warnings;
    restored->restoreFromJson(state, map);
    // All replacements together go to the log as one warning.
    EXPECT_EQ(warnings.count(), 1) << "the log names what was replaced";
    EXPECT_EQ(restoredChild<QComboBox>("displayCombo")->currentIndex(), 0);
    EXPECT_EQ(restoredChild<QComboBox>("colorCombo")->currentIndex(), 1);
    EXPECT_EQ(restoredChild<QComboBox>("contourCombo")->currentIndex(), 0);
    // contourFraction1 5 is clamped to 0.99, shown as 99; contourFraction2 "x" falls back to 0.67,
    // shown as 67.
    EXPECT_DOUBLE_EQ(restoredChild<QDoubleSpinBox>("innerSpin")->value(), 99);
    EXPECT_DOUBLE_EQ(restoredChild<QDoubleSpinBox>("outerSpin")->value(), 67);
    EXPECT_FALSE(restoredChild<QCheckBox>("syncAxesCheck")->isChecked()) << "1 is no bool";
    // manualLimits true is dropped because syncAxes 1 was read as false.
    EXPECT_FALSE(restoredChild<QCheckBox>("manualLimitsCheck")->isChecked()) << "manual limits need synced axes";
    // arrayCols 500 comes back as 50.
    EXPECT_EQ(restoredChild<QSpinBox>("colsSpin")->value(), 50);
    EXPECT_FALSE(restoredChild<QCheckBox>("isoLabelsCheck")->isChecked());

    // Height 0 becomes 50, pointSize 1e9 is clamped to 20, axis width 1.3 becomes the half step
    // 1.5 and the nonsense colour becomes black.
    const CombineExportSettings& s = restored->currentExportSettings();
    // Regression: a height of 0 gave the preview an infinite aspect ratio.
    EXPECT_DOUBLE_EQ(s.plotHeightMm, 50);
    EXPECT_EQ(s.pointSize, 20);
    EXPECT_DOUBLE_EQ(s.axisLineWidth, 1.5);
    EXPECT_EQ(s.uniformColor, QColor(Qt::black));

    // Index 1 once (the repeat is dropped), index 0; 7 and 2.5 are not in the map.
    ASSERT_EQ(restored->datasetEntries().size(), 2u);
    // The first kept row is session index 1 with #00ff00; colorAlpha 999 is clamped to 255 and
    // scaleXMode 9 falls back to 0. Its later repeat with #0000ff is the one dropped.
    const CombineDatasetEntry& first = restored->datasetEntries()[0];
    EXPECT_EQ(first.datasetId, host.entries[1]->id);
    EXPECT_EQ(first.color, QColor(0, 255, 0, 255));
    EXPECT_EQ(first.scaleXMode, 0);
    EXPECT_EQ(restored->datasetEntries()[1].datasetId, host.entries[0]->id);
    EXPECT_EQ(restored->datasetEntries()[1].color, QColor(0x1f, 0x77, 0xb4)) << "the window's row colour";
    // The row widgets match the kept entries, so dropped rows leave no widget behind.
    EXPECT_EQ(restored->datasetRows().size(), 2u);
}

// Catches values the window replaced by its defaults, or clamped to its controls, without a
// word: a mode none of the combos has, a setting of another type, a fraction or a colour
// the controls cannot take, a row that is no object or repeats a dataset. Each is named in
// the log and the status line with what was taken; values the window writes pass quietly.
TEST_F(CombinePlotSessionTest, ReplacedValuesAreNamedInTheReport)
{
    // Each helper returns a callable rather than a value, so a case reads its control only after
    // its own window has been restored.
    const auto index = [this](const char* name) {
        return [this, name] { return QString::number(restoredChild<QComboBox>(name)->currentIndex()); };
    };
    const auto spin = [this](const char* name) {
        return [this, name] { return QString::number(restoredChild<QDoubleSpinBox>(name)->value()); };
    };
    const auto checked = [this](const char* name) {
        return [this, name] { return restoredChild<QCheckBox>(name)->isChecked() ? "true" : "false"; };
    };
    // Formats every row as "id colour/alpha scaleX scaleY", e.g. the id of D0 followed by
    // "#1f77b4/255 0 0" for a plain row at index 0; an empty string means no row was kept.
    const auto rows = [this] {
        QStringList texts;
        for (const CombineDatasetEntry& e : restored->datasetEntries())
            texts << QStringLiteral("%1 %2/%3 %4 %5")
                         .arg(e.datasetId)
                         .arg(e.color.name())
                         .arg(e.color.alpha())
                         .arg(e.scaleXMode)
                         .arg(e.scaleYMode);
        return texts.join(QStringLiteral(", "));
    };
    // Formats point size, plot width, showTitle and uniform colour; the defaults read "4 100 1
    // #000000", showTitle going through arg as 1.
    const auto exported = [this] {
        const CombineExportSettings& e = restored->currentExportSettings();
        return QStringLiteral("%1 %2 %3 %4").arg(e.pointSize).arg(e.plotWidthMm).arg(e.showTitle).arg(e.uniformColor.name());
    };
    // The id of D0 is used in the expected row texts, since ids come from the host and not from
    // the session.
    const int d0 = host.entries[0]->id;
    // The session's datasets 4 to 6 were not opened again.
    std::map<int, int> sessionIds = identityMap();
    // Session indices 3 to 5 map to -1, standing for datasets of the session that were not opened
    // again: a row naming 4 is dropped quietly, while 7, absent from the map, is reported.
    for (int sessionIndex = 3; sessionIndex <= 5; ++sessionIndex)
        sessionIds.emplace(sessionIndex, -1);
    // One case per kind of damaged value: a JSON fragment, the control it lands in, and the text
    // of the report.
    struct Case
    {
        // Members without the outer braces; the loop adds them.
        const char* state; // members of the saved window object
        // Reads the resulting value from the freshly restored window.
        std::function<QString()> value;
        QString expectedValue;
        // Empty when the value must pass quietly: then no warning is logged and the status line
        // stays empty.
        QString expectedNotes;
    };
    // The notes join all replacements of one restore in reading order, e.g. the showTitle note
    // comes before the pointSize note although pointSize is written first.
    const Case cases[] = {
        {R"("displayMode": 7)", index("displayCombo"), "0", "The displayMode 7 is none of the choices 0 to 2; 0 was taken."},
        {R"("displayMode": 2)", index("displayCombo"), "2", ""},
        {R"("colorMode": "two")", index("colorCombo"), "1",
         "The colorMode \"two\" is none of the choices 0 to 2; 1 was taken."},
        {R"("contourMode": 1.5)", index("contourCombo"), "0",
         "The contourMode 1.5 is none of the choices 0 to 2; 0 was taken."},
        {R"("contourFraction1": 5)", spin("innerSpin"), "99",
         "The contourFraction1 5 is outside 0.01 to 0.99; 0.99 was taken."},
        {R"("contourFraction2": "x")", spin("outerSpin"), "67",
         "The contourFraction2 \"x\" is not a number; 0.67 was taken."},
        {R"("contourFraction2": 0.8)", spin("outerSpin"), "80", ""},
        {R"("syncAxes": 1)", checked("syncAxesCheck"), "false", "The syncAxes 1 is not true or false; false was taken."},
        {R"("syncAxes": true, "manualLimits": true, "xMin": 1e300)", spin("xMinSpin"), "1e+12",
         "The xMin 1e+300 is outside -1e+12 to 1e+12; 1e+12 was taken."},
        {R"("manualArraySize": true, "arrayCols": 2.5)", [this] { return QString::number(restoredChild<QSpinBox>("colsSpin")->value()); },
         "0", "The arrayCols 2.5 is not a whole number; 0 was taken."},
        // A value the window holds only with another one, given without it (the window never
        // writes such a pair), was dropped without a word.
        {R"("isoelasticity": false, "isoLabels": true)", checked("isoLabelsCheck"), "false",
         "The isoLabels true needs isoelasticity on; false was taken."},
        {R"("isoelasticity": true, "isoLabels": true)", checked("isoLabelsCheck"), "true", ""},
        {R"("syncAxes": false, "manualLimits": true)", checked("manualLimitsCheck"), "false",
         "The manualLimits true needs syncAxes on; false was taken."},
        {R"("displayMode": 2, "syncFeatures": false)", checked("syncFeaturesCheck"), "true",
         "The syncFeatures false cannot be off in displayMode 2; true was taken."},
        {R"("manualArraySize": false, "arrayCols": 3, "arrayRows": 2)",
         [this] { return QString::number(restoredChild<QSpinBox>("colsSpin")->value() * 10 + restoredChild<QSpinBox>("rowsSpin")->value()); },
         "0", "The arrayCols 3 needs manualArraySize on; 0 was taken. The arrayRows 2 needs manualArraySize on; 0 was taken."},
        {R"("manualArraySize": true, "arrayCols": 3, "arrayRows": 2)",
         [this] { return QString::number(restoredChild<QSpinBox>("colsSpin")->value() * 10 + restoredChild<QSpinBox>("rowsSpin")->value()); },
         "30", "The arrayRows 2 cannot be set together with arrayCols; 0 was taken."},
        {R"("datasets": [5, {"datasetSessionIndex": 0}])", rows, QStringLiteral("%1 #1f77b4/255 0 0").arg(d0),
         "datasets[0] is 5, not a row; it was left out."},
        {R"("datasets": [{"datasetSessionIndex": 2.5}, {"datasetSessionIndex": "0"}])", rows, "",
         "The datasetSessionIndex 2.5 of datasets[0] is not the index of a dataset; it was left out. The "
         "datasetSessionIndex \"0\" of datasets[1] is not the index of a dataset; it was left out."},
        // Regression: a row without an index, with a negative one or one beyond the session's
        // datasets was left out without a word; one of a dataset that was not opened again
        // (index 4 here) still goes quietly, as the load tells of that dataset.
        {R"("datasets": [{}, {"xFeatureName": "deform"}, {"datasetSessionIndex": 0}])", rows,
         QStringLiteral("%1 #1f77b4/255 0 0").arg(d0),
         "datasets[0] has no datasetSessionIndex; it was left out. datasets[1] has no datasetSessionIndex; it was "
         "left out."},
        {R"("datasets": [{"datasetSessionIndex": -1}, {"datasetSessionIndex": -7}])", rows, "",
         "The datasetSessionIndex -1 of datasets[0] is not the index of a dataset; it was left out. The "
         "datasetSessionIndex -7 of datasets[1] is not the index of a dataset; it was left out."},
        {R"("datasets": [{"datasetSessionIndex": 7}, {"datasetSessionIndex": 4}, {"datasetSessionIndex": 0}])", rows,
         QStringLiteral("%1 #1f77b4/255 0 0").arg(d0),
         "The datasetSessionIndex 7 of datasets[0] names no dataset of the session; it was left out."},
        {R"("datasets": [{"datasetSessionIndex": 4}, {"datasetSessionIndex": 0}])", rows,
         QStringLiteral("%1 #1f77b4/255 0 0").arg(d0), ""},
        {R"("datasets": [{"datasetSessionIndex": 0}, {"datasetSessionIndex": 0, "color": "#ff0000"}])", rows,
         QStringLiteral("%1 #1f77b4/255 0 0").arg(d0),
         "The datasetSessionIndex 0 of datasets[1] repeats an earlier row's; it was left out."},
        {R"("datasets": [{"datasetSessionIndex": 0, "colorAlpha": 999, "scaleXMode": 9, "scaleYMode": "log"}])", rows,
         QStringLiteral("%1 #1f77b4/255 0 0").arg(d0),
         "The colorAlpha 999 of row 1 (\"D0\") is outside 0 to 255; 255 was taken. The scaleXMode 9 of row 1 "
         "(\"D0\") is none of the choices 0 to 2; 0 was taken. The scaleYMode \"log\" of row 1 (\"D0\") is none of "
         "the choices 0 to 2; 0 was taken."},
        {R"("datasets": [{"datasetSessionIndex": 0, "color": 5}])", rows, QStringLiteral("%1 #1f77b4/255 0 0").arg(d0),
         "The color 5 of row 1 (\"D0\") is not a text; \"#1f77b4\" was taken."},
        // Regression: a name no colour has kept an invalid colour, drawn black and named
        // "#000000", and its colorAlpha was dropped without a word.
        {R"("datasets": [{"datasetSessionIndex": 0, "color": "sky", "colorAlpha": 128, "scaleYMode": 2}])", rows,
         QStringLiteral("%1 #1f77b4/128 0 2").arg(d0),
         "The color \"sky\" of row 1 (\"D0\") is not a colour; #1f77b4 was taken."},
        {R"("datasets": [{"datasetSessionIndex": 0, "color": "#80ff0000"}])", rows,
         QStringLiteral("%1 #ff0000/128 0 0").arg(d0), ""},
        {R"("datasets": [{"datasetSessionIndex": 0, "color": "#80ff0000", "colorAlpha": 64}])", rows,
         QStringLiteral("%1 #ff0000/64 0 0").arg(d0), ""},
        {R"("exportSettings": {"pointSize": 1e9, "plotWidthMm": 150, "showTitle": "no", "uniformColor": "nonsense"})",
         exported, "20 150 1 #000000",
         "The showTitle \"no\" of the export settings is not true or false; true was taken. The pointSize "
         "1000000000 of the export settings is outside 1 to 20; 20 was taken. The uniformColor \"nonsense\" of the "
         "export settings is not a colour; #000000 was taken."},
        {R"("exportSettings": {"pointSize": 6, "uniformColor": "#0000ff"})", exported, "6 100 1 #0000ff", ""},
        {R"("exportSettings": {"uniformColor": ["#0000ff"]})", exported, "4 100 1 #000000",
         "The uniformColor (an array) of the export settings is not a text; \"#000000\" was taken."},
        {R"("exportSettings": {"uniformColor": ""})", exported, "4 100 1 #000000", ""},
    };
    // Every case runs on a new window so that settings of an earlier case cannot mask a missing
    // default.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        restored = std::make_unique<CombinePlotWindow>(&host);
        // The fragment is wrapped in braces to form a whole object.
        const QByteArray json = QByteArray("{") + c.state + "}";
        const QJsonObject state = QJsonDocument::fromJson(json).object();
        // fromJson gives an empty object for text it cannot parse, so this guards against a broken
        // fragment passing as an empty restore.
        ASSERT_FALSE(state.isEmpty());
        const Tervane3::Test::ExpectQtWarnings warnings;
        // The report is returned, logged once and shown in the status line; all three must agree.
        const QString notes = restored->restoreFromJson(state, sessionIds);
        EXPECT_EQ(c.value(), c.expectedValue);
        EXPECT_EQ(notes, c.expectedNotes);
        EXPECT_EQ(warnings.count(), c.expectedNotes.isEmpty() ? 0 : 1);
        EXPECT_EQ(restored->statusBar()->currentMessage(), c.expectedNotes);
    }
}

// Regression: a row whose saved feature its dataset lacks silently showed the row's first
// feature (area_um) on both axes, and Save wrote that feature back. Now the log and the
// status line name the row and the missing feature, and the saved name survives a save of
// the unchanged row; once the row is changed, its new choice is saved.
TEST_F(CombinePlotSessionTest, UnknownFeaturesAreNamedAndKeptForTheNextSave)
{
    // Row 0 lacks its x feature, row 1 its y feature, and row 2 names features that all exist.
    const QJsonObject state = QJsonDocument::fromJson(R"({"datasets": [
        {"datasetSessionIndex": 0, "xFeatureName": "no_such_feature", "yFeatureName": "deform"},
        {"datasetSessionIndex": 1, "xFeatureName": "bright", "yFeatureName": "also_missing"},
        {"datasetSessionIndex": 2, "xFeatureName": "area_um", "yFeatureName": "deform"}]})").object();
    const Tervane3::Test::ExpectQtWarnings warnings;
    const QString notes = restored->restoreFromJson(state, identityMap());
    EXPECT_EQ(notes, QStringLiteral("Row 1 (\"D0\"): the dataset has no feature \"no_such_feature\" for the x axis; "
                                    "\"area_um\" is shown instead. Row 2 (\"D1\"): the dataset has no feature "
                                    "\"also_missing\" for the y axis; \"area_um\" is shown instead."));
    EXPECT_EQ(restored->statusBar()->currentMessage(), notes);
    EXPECT_EQ(warnings.count(), 1);
    ASSERT_EQ(restored->datasetRows().size(), 3u);
    EXPECT_EQ(restored->datasetRows()[0]->settings().xFeature, "area_um");

    // Saved again unchanged (also after a refresh that rebuilds the rows): the names asked for.
    const auto flushRestored = [this] {
        // Runs a queued rebuild of the second window at once, the way a pending rebuild would
        // otherwise run later.
        if (restored->rebuildPending())
            restored->rebuildPlots();
    };
    // The refresh rebuilds the rows; the saved names must survive that rebuild.
    restored->refresh();
    flushRestored();
    // Reads the feature names as the next save would write them, row by row.
    const auto savedNames = [this] {
        std::vector<std::pair<QString, QString>> names;
        for (const QJsonValue& row : restored->toJson(host.entries).value(QStringLiteral("datasets")).toArray())
            names.emplace_back(row.toObject().value(QStringLiteral("xFeatureName")).toString(),
                               row.toObject().value(QStringLiteral("yFeatureName")).toString());
        return names;
    };
    using Names = std::vector<std::pair<QString, QString>>;
    EXPECT_EQ(savedNames(), (Names{{"no_such_feature", "deform"}, {"bright", "also_missing"}, {"area_um", "deform"}}));

    // The user chooses a feature on the first row's x axis: that choice is saved from then
    // on, also after going back to the stand-in; the second row keeps its saved name.
    restored->datasetRows()[0]->setFeatures("bright", "deform");
    emit restored->datasetRows()[0]->settingsChanged();
    flushRestored();
    restored->datasetRows()[0]->setFeatures("area_um", "deform");
    emit restored->datasetRows()[0]->settingsChanged();
    flushRestored();
    EXPECT_EQ(savedNames(), (Names{{"area_um", "deform"}, {"bright", "also_missing"}, {"area_um", "deform"}}));

    // A removed row's saved name does not come back when its dataset is added again.
    restored->removeDataset(host.entries[1]->id);
    // Removing the row drops its kept name along with it.
    flushRestored();
    restored->addDataset(host.entries[1]->id);
    flushRestored();
    // The re-added dataset is now the last row, and it gets no saved name back from the removed
    // row.
    const Names afterReadding = savedNames();
    ASSERT_EQ(afterReadding.size(), 3u);
    EXPECT_NE(afterReadding[2].second, "also_missing");
}

} // namespace
} // namespace Tervane3
