// The calculations panel on its own: the Young's-modulus records it builds from metadata and
// from what it shows, the viscosity and temperature controls, the page selector, the
// crosstalk table with its cell editor, and the Cancel button beside the progress bar.
#include "calc/CalculationsDockWidget.h"

#include "app/DatasetEntry.h"
#include "calc/EModulusParams.h"
#include "core/Metadata.h"

#include "support/TestSupport.h"

#include <QAbstractItemDelegate>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace Tervane3 {
namespace {

// The setup map goes to Metadata::setup and the imaging map (pixel size in these tests) to
// Metadata::imaging.
Metadata setupMetadata(std::map<std::string, std::string> setup, std::map<std::string, std::string> imaging = {})
{
    Metadata m;
    m.setup = std::move(setup);
    m.imaging = std::move(imaging);
    return m;
}

// child finds a named child of the dock and records a non-fatal failure naming it when absent. The
// helpers below are shortcuts to it.
class CalculationsDockWidgetTest : public ::testing::Test
{
protected:
    template<typename T>
    T* child(const char* name)
    {
        T* widget = dock.findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QPushButton* button(const char* name) { return child<QPushButton>(name); }
    QDoubleSpinBox* viscosity() { return child<QDoubleSpinBox>("viscositySpin"); }
    QDoubleSpinBox* temperature() { return child<QDoubleSpinBox>("temperatureSpin"); }
    QRadioButton* radio(const char* name) { return child<QRadioButton>(name); }

    CalculationsDockWidget dock;
};

// emodulusParams maps media to codes: Tavrisol 0, TavrisolB 1, "water" 2, MC-PBS 3, anything else
// 4. It maps models to codes: Tavrisol 0, water 1, otherwise 3 (Manual). Temperature source is 2
// under Meta, and 1 under Event when the dataset has "temp". Event without "temp" gives 0. A
// missing or zero metadata temperature gives 23 °C. A missing channel width, flow rate or pixel
// size falls back to 20, 0.04 or 0.34, each with a note. "WATER" is expected to be an unknown
// medium.
TEST_F(CalculationsDockWidgetTest, EmodulusParamsFromMetadata)
{
    const struct
    {
        const char* name;
        Metadata metadata;
        bool eventChecked;
        bool datasetHasTemp;
        int medium, model, source;
        double temperature, channelWidth, flowRate, pixelSize;
        int fallbackNotes;
    } cases[] = {
        {"Tavrisol, Meta",
         setupMetadata({{"medium", "Tavrisol"}, {"channel width", "20"}, {"flow rate", "0.16"}, {"temperature", "24"}},
                       {{"pixel size", "0.34"}}),
         false, true, 0, 0, 2, 24.0, 20.0, 0.16, 0.34, 0},
        {"TavrisolB", setupMetadata({{"medium", "TavrisolB"}, {"channel width", "30"}, {"flow rate", "0.12"}},
                                    {{"pixel size", "0.68"}}),
         false, false, 1, 0, 2, 23.0, 30.0, 0.12, 0.68, 0},
        {"water in lower case", setupMetadata({{"medium", "water"}, {"channel width", "20"}, {"flow rate", "0.04"}},
                                              {{"pixel size", "0.34"}}),
         false, false, 2, 1, 2, 23.0, 20.0, 0.04, 0.34, 0},
        {"WATER is unknown", setupMetadata({{"medium", "WATER"}, {"channel width", "20"}, {"flow rate", "0.04"}},
                                           {{"pixel size", "0.34"}}),
         false, false, 4, 3, 2, 23.0, 20.0, 0.04, 0.34, 0},
        {"MC-PBS", setupMetadata({{"medium", "MC-PBS 0.83%"}, {"channel width", "20"}, {"flow rate", "0.04"}},
                                 {{"pixel size", "0.34"}}),
         false, false, 3, 3, 2, 23.0, 20.0, 0.04, 0.34, 0},
        {"every key missing", Metadata(), false, false, 4, 3, 2, 23.0, 20.0, 0.04, 0.34, 3},
        {"a unit after the number, zero flow rate, metadata temperature 0",
         setupMetadata({{"medium", "Tavrisol"}, {"channel width", "20 um"}, {"flow rate", "0"}, {"temperature", "0"}},
                       {{"pixel size", "-1"}}),
         false, false, 0, 0, 2, 23.0, 20.0, 0.04, 0.34, 3},
        {"Event with per-event temperatures",
         setupMetadata({{"medium", "Tavrisol"}, {"channel width", "20"}, {"flow rate", "0.16"}, {"temperature", "30"}},
                       {{"pixel size", "0.34"}}),
         true, true, 0, 0, 1, 23.0, 20.0, 0.16, 0.34, 0},
        {"Event without the feature temp takes the spin box",
         setupMetadata({{"medium", "Tavrisol"}, {"channel width", "20"}, {"flow rate", "0.16"}, {"temperature", "30"}},
                       {{"pixel size", "0.34"}}),
         true, false, 0, 0, 0, 23.0, 20.0, 0.16, 0.34, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The dock keeps the checked radio between cases, so each case sets its own.
        radio(c.eventChecked ? "eventTemperatureRadio" : "metaTemperatureRadio")->setChecked(true);
        QStringList notes;
        const EModulusParams p = dock.emodulusParams(c.metadata, c.datasetHasTemp, &notes);
        EXPECT_EQ(p.medium, c.medium);
        EXPECT_EQ(p.viscosityModel, c.model);
        EXPECT_EQ(p.temperatureSource, c.source);
        EXPECT_DOUBLE_EQ(p.temperature, c.temperature);
        EXPECT_DOUBLE_EQ(p.channelWidth, c.channelWidth);
        EXPECT_DOUBLE_EQ(p.flowRate, c.flowRate);
        EXPECT_DOUBLE_EQ(p.pixelSize, c.pixelSize);
        // Only under the Manual model (3) does the record carry the page's manual viscosity, 1.0
        // until typed. Other models get 0.
        EXPECT_EQ(p.manualViscosity, c.model == 3 ? 1.0 : 0.0);
        EXPECT_EQ(p.deformFeature, "deform");
        EXPECT_TRUE(p.pixelationCorrection);
        EXPECT_EQ(notes.size(), c.fallbackNotes) << notes.join(QLatin1Char('|')).toStdString();
    }
}

// The combo holds just the model in use. Unknown values show as "—", and an unknown medium gets "
// (unknown)". The viscosity box shows three decimals with " mPa·s". It is editable with arrows
// only under Manual; otherwise it is read-only without buttons.
TEST_F(CalculationsDockWidgetTest, ShownMetadataAndViscosity)
{
    const struct
    {
        const char* name;
        Metadata metadata;
        const char* medium;
        const char* model;
        const char* width;
        const char* flow;
        const char* pixel;
        double temperature;
        double shownViscosity; // mPa·s, three decimals
        bool editable;
    } cases[] = {
        {"Tavrisol at 24 °C",
         setupMetadata({{"medium", "Tavrisol"}, {"channel width", "20.000000"}, {"flow rate", "0.16"},
                        {"temperature", "24"}},
                       {{"pixel size", "0.34"}}),
         "Tavrisol", "Herold-2017", "20 µm", "0.16 µL/s", "0.34 µm", 24.0, 3.635, false},
        {"water at 25 °C", setupMetadata({{"medium", "Water"}, {"temperature", "25"}}), "Water", "Kestin-1978", "—",
         "—", "—", 25.0, 0.890, false},
        {"MC-PBS, recorded temperature 0", setupMetadata({{"medium", "0.83% MC-PBS"}, {"temperature", "0"}}),
         "0.83% MC-PBS", "Manual", "—", "—", "—", 23.0, 1.0, true},
        {"unknown medium", setupMetadata({{"medium", "Glycerol"}}), "Glycerol (unknown)", "Manual", "—", "—", "—",
         23.0, 1.0, true},
        {"no medium", Metadata(), "— (unknown)", "Manual", "—", "—", "—", 23.0, 1.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dock.showEmodulusMetadata(c.metadata, false);
        EXPECT_EQ(child<QLabel>("mediumLabel")->text(), QString::fromUtf8(c.medium));
        QComboBox* models = child<QComboBox>("viscosityModelCombo");
        ASSERT_EQ(models->count(), 1);
        EXPECT_EQ(models->currentText(), QString::fromUtf8(c.model));
        EXPECT_EQ(child<QLabel>("channelWidthLabel")->text(), QString::fromUtf8(c.width));
        EXPECT_EQ(child<QLabel>("flowRateLabel")->text(), QString::fromUtf8(c.flow));
        EXPECT_EQ(child<QLabel>("pixelSizeLabel")->text(), QString::fromUtf8(c.pixel));
        EXPECT_DOUBLE_EQ(temperature()->value(), c.temperature);
        EXPECT_TRUE(temperature()->isReadOnly()); // "Meta" is checked
        EXPECT_EQ(viscosity()->text(), QString::number(c.shownViscosity, 'f', 3) + QStringLiteral(" mPa·s"));
        EXPECT_EQ(viscosity()->isReadOnly(), !c.editable);
        EXPECT_EQ(viscosity()->buttonSymbols(),
                  c.editable ? QAbstractSpinBox::UpDownArrows : QAbstractSpinBox::NoButtons);
    }

    // Under "Manual" the viscosity follows the typed temperature.
    dock.showEmodulusMetadata(setupMetadata({{"medium", "Water"}}), false);
    // Under the Manual temperature source the box becomes editable. Typing 20 °C recomputes
    // water's Kestin-1978 viscosity to 1.002 mPa·s.
    radio("manualTemperatureRadio")->click();
    EXPECT_FALSE(temperature()->isReadOnly());
    temperature()->setValue(20.0);
    EXPECT_EQ(viscosity()->text(), QStringLiteral("1.002 mPa·s"));
}

// Regression: the spin box showed the last computed viscosity (3.635 for a Tavrisol dataset)
// when a Manual-medium dataset came next, and that value became the Manual dataset's
// viscosity, in single runs and in apply-to-all runs alike.
TEST_F(CalculationsDockWidgetTest, TheManualViscosityIsKeptApartFromComputedOnes)
{
    // Tavrisol at 24 °C computes 3.635 mPa·s. MC-PBS uses the Manual model, whose value is kept
    // separately from computed ones.
    const Metadata tavrisol = setupMetadata(
        {{"medium", "Tavrisol"}, {"channel width", "20"}, {"flow rate", "0.16"}, {"temperature", "24"}});
    const Metadata mcPbs = setupMetadata({{"medium", "0.83% MC-PBS"}});
    dock.showEmodulusMetadata(tavrisol, false);
    EXPECT_NEAR(viscosity()->value(), 3.635, 5e-4);
    dock.showEmodulusMetadata(mcPbs, false);
    // The shown value falls back to the manual 1.0, not the 3.635 left from the Tavrisol dataset.
    EXPECT_DOUBLE_EQ(viscosity()->value(), 1.0);
    EXPECT_DOUBLE_EQ(dock.emodulusParamsFromUi().manualViscosity, 1.0);

    // The typed 2.5 survives showing a computed dataset. A Tavrisol record still gets 0 because
    // its model is not Manual.
    viscosity()->setValue(2.5); // typed
    dock.showEmodulusMetadata(tavrisol, false);
    EXPECT_NEAR(viscosity()->value(), 3.635, 5e-4);
    EXPECT_DOUBLE_EQ(dock.emodulusParams(mcPbs, false).manualViscosity, 2.5);
    EXPECT_DOUBLE_EQ(dock.emodulusParams(tavrisol, false).manualViscosity, 0.0);
    dock.showEmodulusMetadata(mcPbs, false);
    EXPECT_DOUBLE_EQ(viscosity()->value(), 2.5);
    const EModulusParams fromUi = dock.emodulusParamsFromUi();
    EXPECT_EQ(fromUi.viscosityModel, EModulusParams::ModelManual);
    EXPECT_DOUBLE_EQ(fromUi.manualViscosity, 2.5);
}

// "Event" is enabled only when showEmodulusMetadata is told the dataset has "temp". Choosing it
// hides the temperature box.
TEST_F(CalculationsDockWidgetTest, TemperatureSources)
{
    const Metadata withTemperature = setupMetadata({{"medium", "Tavrisol"}, {"temperature", "30"}});
    dock.showEmodulusMetadata(withTemperature, true);
    EXPECT_TRUE(radio("eventTemperatureRadio")->isEnabled());
    radio("eventTemperatureRadio")->click();
    EXPECT_FALSE(temperature()->isVisibleTo(&dock));
    EXPECT_EQ(dock.emodulusParamsFromUi().temperatureSource, EModulusParams::TemperaturePerEvent);

    // The next dataset has no "temp": "Event" is disabled and "Meta" takes over.
    dock.showEmodulusMetadata(setupMetadata({{"medium", "Tavrisol"}, {"temperature", "0"}}), false);
    // With no "temp", "Event" is disabled and "Meta" is checked. The recorded 0 °C shows as the 23
    // °C fallback, as does metadataTemperature.
    EXPECT_FALSE(radio("eventTemperatureRadio")->isEnabled());
    EXPECT_TRUE(radio("metaTemperatureRadio")->isChecked());
    EXPECT_TRUE(temperature()->isVisibleTo(&dock));
    EXPECT_DOUBLE_EQ(temperature()->value(), 23.0);
    EXPECT_DOUBLE_EQ(dock.metadataTemperature(), 23.0);

    radio("manualTemperatureRadio")->click();
    temperature()->setValue(31.5);
    const EModulusParams manual = dock.emodulusParamsFromUi();
    EXPECT_EQ(manual.temperatureSource, EModulusParams::TemperatureManual);
    EXPECT_DOUBLE_EQ(manual.temperature, 31.5);
    // Under Manual, the typed 31.5 °C replaces the metadata's 30 °C even for a dataset that has
    // both.
    EXPECT_DOUBLE_EQ(dock.emodulusParams(withTemperature, true).temperature, 31.5);
}

// Catches a dataset's recorded Young's-modulus settings that the page did not show, that
// stayed on the page for the next dataset in place of the user's choices, or that a refresh
// put back over what the user changed.
TEST_F(CalculationsDockWidgetTest, ADatasetsSettingsStandInForTheUsersChoicesWhileItIsShown)
{
    // The user's own choices here are Manual, 30 °C, 1.5 mPa·s and, with expert mode and all three
    // sources offered, "deform". The medium "other" makes emodulusParams use the Manual model, so
    // its manualViscosity reflects the page.
    const Metadata other = setupMetadata({{"medium", "other"}, {"temperature", "24"}});
    dock.showEmodulusMetadata(other, true);
    dock.setDeformationSources(true, true, true);
    radio("manualTemperatureRadio")->click();
    temperature()->setValue(30.0);
    viscosity()->setValue(1.5);
    // Checks which temperature radio is checked, the temperature box unless Event hides it, the
    // viscosity shown and recorded, and the deformation source.
    const auto expectPage = [&](const char* source, double celsius, double typedViscosity, const char* deform) {
        EXPECT_TRUE(radio(source)->isChecked()) << source;
        if (!radio("eventTemperatureRadio")->isChecked()) {
            EXPECT_DOUBLE_EQ(temperature()->value(), celsius);
        }
        EXPECT_DOUBLE_EQ(viscosity()->value(), typedViscosity);
        EXPECT_DOUBLE_EQ(dock.emodulusParams(other, true).manualViscosity, typedViscosity);
        EXPECT_EQ(dock.deformationSource(), deform);
    };

    EmodulusSettings recorded;
    recorded.medium = EModulusParams::MediumOther;
    recorded.viscosityModel = EModulusParams::ModelManual;
    recorded.manualViscosity = 2.5;
    recorded.temperatureSource = EModulusParams::TemperaturePerEvent;
    recorded.temperature = 23.0;
    recorded.deformFeature = "deform_fc";
    recorded.pixelationCorrection = false;
    // Dataset 7's record replaces the user's choices on the page: per-event, 2.5 mPa·s and
    // deform_fc.
    dock.showEmodulusSettings(7, &recorded);
    expectPage("eventTemperatureRadio", 0.0, 2.5, "deform_fc");
    EXPECT_FALSE(temperature()->isVisibleTo(&dock));
    EXPECT_EQ(dock.emodulusParams(other, true).temperatureSource, EModulusParams::TemperaturePerEvent);

    // A dataset without settings gets the user's choices back; another with settings
    // shows its own (the file's temperature under Meta).
    dock.showEmodulusSettings(8, nullptr);
    expectPage("manualTemperatureRadio", 30.0, 1.5, "deform");
    recorded.temperatureSource = EModulusParams::TemperatureMetadata;
    recorded.temperature = 24.0;
    recorded.deformFeature = "deform_odd";
    // Under Meta the recorded 24 °C is shown. deform_odd is taken even though the user never
    // picked it.
    dock.showEmodulusSettings(9, &recorded);
    expectPage("metaTemperatureRadio", 24.0, 2.5, "deform_odd");
    // The window refills the deformation sources after showing the settings.
    dock.setDeformationSources(true, false, true);
    EXPECT_EQ(dock.deformationSource(), "deform_odd");

    // What the user changes on shown settings is the user's: a refresh of the same dataset
    // keeps it, and so does the next dataset.
    radio("manualTemperatureRadio")->click();
    temperature()->setValue(28.0);
    dock.showEmodulusSettings(9, &recorded);
    expectPage("manualTemperatureRadio", 28.0, 2.5, "deform_odd");
    dock.showEmodulusSettings(8, nullptr);
    expectPage("manualTemperatureRadio", 28.0, 2.5, "deform_odd");

    // Per-event settings of a dataset without "temp" (a hand-made session file) computed
    // with their temperature for every event: shown as that temperature typed.
    dock.showEmodulusMetadata(other, false);
    recorded.temperatureSource = EModulusParams::TemperaturePerEvent;
    recorded.temperature = 26.0;
    dock.showEmodulusSettings(10, &recorded);
    expectPage("manualTemperatureRadio", 26.0, 2.5, "deform_odd");
    // Emptied, the page gives the user's choices back.
    dock.clearEmodulusMetadata();
    EXPECT_TRUE(radio("manualTemperatureRadio")->isChecked());
    EXPECT_DOUBLE_EQ(temperature()->value(), 28.0);
    EXPECT_DOUBLE_EQ(dock.emodulusParams(other, false).manualViscosity, 2.5);
}

// Catches lines that follow the page but were not told when what they read of it changed.
TEST_F(CalculationsDockWidgetTest, ChangesOfWhatTheRecordsTakeFromThePageAreAnnounced)
{
    // Expects emodulusInputsChanged to fire exactly once when a step changes the temperature
    // source, temperature or manual viscosity. It must not fire for any other step. The recorded
    // settings (Manual, 25 °C, 3.0) differ from the page at that point on every one of these
    // values.
    const Metadata tavrisol = setupMetadata({{"medium", "Tavrisol"}, {"temperature", "24"}});
    const Metadata mcPbs = setupMetadata({{"medium", "0.83% MC-PBS"}, {"temperature", "22"}});
    EmodulusSettings recorded;
    recorded.medium = EModulusParams::MediumMcPbs083;
    recorded.viscosityModel = EModulusParams::ModelManual;
    recorded.manualViscosity = 3.0;
    recorded.temperatureSource = EModulusParams::TemperatureManual;
    recorded.temperature = 25.0;
    const struct
    {
        const char* name;
        std::function<void()> step;
        bool announced;
    } steps[] = {
        {"another dataset's metadata under Meta", [&] { dock.showEmodulusMetadata(tavrisol, false); }, false},
        {"Manual", [&] { radio("manualTemperatureRadio")->click(); }, true},
        {"typed temperature", [&] { temperature()->setValue(26.0); }, true},
        {"another dataset's metadata under Manual", [&] { dock.showEmodulusMetadata(mcPbs, false); }, false},
        {"typed viscosity", [&] { viscosity()->setValue(2.0); }, true},
        {"Meta", [&] { radio("metaTemperatureRadio")->click(); }, true},
        {"Meta again", [&] { radio("metaTemperatureRadio")->click(); }, false},
        {"a dataset's settings", [&] { dock.showEmodulusSettings(1, &recorded); }, true},
        {"the same settings again", [&] { dock.showEmodulusSettings(1, &recorded); }, false},
        {"the user's choices back", [&] { dock.showEmodulusSettings(2, nullptr); }, true},
    };
    QSignalSpy spy(&dock, &CalculationsDockWidget::emodulusInputsChanged);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Before and after are read against the same MC-PBS metadata, so only the page's own
        // inputs can differ. The second check ties every signal to a real change.
        const EModulusParams before = dock.emodulusParams(mcPbs, false);
        spy.clear();
        s.step();
        const EModulusParams after = dock.emodulusParams(mcPbs, false);
        EXPECT_EQ(spy.count(), s.announced ? 1 : 0);
        EXPECT_EQ(s.announced, after.temperatureSource != before.temperatureSource
                                   || after.temperature != before.temperature
                                   || after.manualViscosity != before.manualViscosity);
    }
}

// With only the medium known, the page shows "—" for width, flow and pixel size. It must then give
// the same 20, 0.04 and 0.34 fallbacks as emodulusParams, with three notes.
TEST_F(CalculationsDockWidgetTest, ParamsFromTheShownValuesUseTheMetadataFallbacks)
{
    // Regression: values the page shows as unknown ("—") used to give 0 here and the
    // metadata defaults in the apply-to-all record, so one dataset got two different moduli.
    dock.showEmodulusMetadata(setupMetadata({{"medium", "Tavrisol"}}), false);
    QStringList notes;
    const EModulusParams shown = dock.emodulusParamsFromUi(&notes);
    const EModulusParams fromMetadata = dock.emodulusParams(setupMetadata({{"medium", "Tavrisol"}}), false);
    EXPECT_EQ(notes.size(), 3);
    for (const EModulusParams& p : {shown, fromMetadata}) {
        EXPECT_DOUBLE_EQ(p.channelWidth, 20.0);
        EXPECT_DOUBLE_EQ(p.flowRate, 0.04);
        EXPECT_DOUBLE_EQ(p.pixelSize, 0.34);
        EXPECT_EQ(p.medium, 0);
        EXPECT_EQ(p.viscosityModel, 0);
    }

    // With every value present there are no notes. "Water" selects Kestin-1978.
    dock.showEmodulusMetadata(
        setupMetadata({{"medium", "Water"}, {"channel width", "30"}, {"flow rate", "0.12"}}, {{"pixel size", "0.68"}}),
        false);
    notes.clear();
    const EModulusParams p = dock.emodulusParamsFromUi(&notes);
    EXPECT_TRUE(notes.isEmpty());
    EXPECT_DOUBLE_EQ(p.channelWidth, 30.0);
    EXPECT_DOUBLE_EQ(p.flowRate, 0.12);
    EXPECT_DOUBLE_EQ(p.pixelSize, 0.68);
    EXPECT_EQ(p.viscosityModel, EModulusParams::ModelKestin1978);
}

// The first flag is expert mode. Outside it the combo still holds its three entries but stays
// hidden, and the source is "deform".
TEST_F(CalculationsDockWidgetTest, DeformationSourcesStayHiddenOutsideExpertMode)
{
    dock.setDeformationSources(false, true, true);
    auto* combo = child<QComboBox>("deformationSourceCombo");
    EXPECT_EQ(combo->count(), 3);
    EXPECT_FALSE(combo->isVisibleTo(&dock));
    EXPECT_EQ(dock.deformationSource(), "deform");

    dock.setDeformationSources(true, true, true);
    // Entry 2 is deform_odd, which turns pixelation correction off.
    combo->setCurrentIndex(2);
    EXPECT_EQ(dock.deformationSource(), "deform_odd");
    EXPECT_EQ(dock.emodulusParamsFromUi().deformFeature, "deform_odd");
    EXPECT_FALSE(dock.emodulusParamsFromUi().pixelationCorrection);
    // The choice survives a refill that still offers it, and falls back when it does not.
    dock.setDeformationSources(true, false, true);
    EXPECT_EQ(dock.deformationSource(), "deform_odd");
    dock.setDeformationSources(true, true, false);
    EXPECT_EQ(dock.deformationSource(), "deform");
}

// Six pages. Leaving expert mode hides rows 2–5 and moves the selector from page 4 back to page 0.
TEST_F(CalculationsDockWidgetTest, ExpertPagesAndButtons)
{
    auto* selector = child<QComboBox>("calcPageSelector");
    ASSERT_EQ(selector->count(), 6);
    selector->setCurrentIndex(4);
    dock.setExpertPagesVisible(false);
    EXPECT_EQ(selector->currentIndex(), 0);
    auto* view = qobject_cast<QListView*>(selector->view());
    ASSERT_NE(view, nullptr);
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(view->isRowHidden(row), row >= 2) << row;

    for (const char* name : {"refineFluorescenceButton", "compensateCrosstalkButton", "computeEmodulusButton",
                             "assessQualityButton", "computeFourierDeformButton", "computeImageFeaturesButton"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    dock.setComputeImageFeaturesEnabled(true);
    dock.setAssessQualityEnabled(true);
    dock.setCompensateCrosstalkEnabled(true);
    dock.setComputeEmodulusEnabled(true);
    dock.setComputeFourierDeformEnabled(true);
    dock.setRefineFluorescenceEnabled(true);
    // setDataset(nullptr) switches off every button except image features, even after the setters
    // enabled them.
    dock.setDataset(nullptr);
    EXPECT_TRUE(button("computeImageFeaturesButton")->isEnabled());
    // Without a dataset there is no modulus to assess.
    for (const char* name : {"refineFluorescenceButton", "compensateCrosstalkButton", "computeEmodulusButton",
                             "assessQualityButton", "computeFourierDeformButton"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;

    QSignalSpy emod(&dock, &CalculationsDockWidget::computeEmodulus);
    QSignalSpy assess(&dock, &CalculationsDockWidget::assessEmodQuality);
    // Enabling after setDataset(nullptr) makes the buttons clickable again. Each click emits its
    // signal once. The defaults are filtered data and a single dataset.
    dock.setComputeEmodulusEnabled(true);
    dock.setAssessQualityEnabled(true);
    button("computeEmodulusButton")->click();
    button("assessQualityButton")->click();
    EXPECT_EQ(emod.count(), 1);
    EXPECT_EQ(assess.count(), 1);
    EXPECT_TRUE(dock.useFilteredData());
    EXPECT_FALSE(dock.emodulusApplyToAll());
}

// Three channels give a 3×3 table headed FL-1…FL-3. The diagonal is "1.0", grey and not editable;
// off-diagonal cells are "0.0" and editable. Reading back gives the identity.
TEST_F(CalculationsDockWidgetTest, CrosstalkTable)
{
    auto* table = child<QTableWidget>("crosstalkTable");
    dock.setCrosstalkChannels({1, 2, 3});
    ASSERT_EQ(table->rowCount(), 3);
    ASSERT_EQ(table->columnCount(), 3);
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), QStringLiteral("FL-3"));
    EXPECT_EQ(table->verticalHeaderItem(0)->text(), QStringLiteral("FL-1"));
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            EXPECT_EQ(item->text(), r == c ? QStringLiteral("1.0") : QStringLiteral("0.0"));
            EXPECT_EQ(bool(item->flags() & Qt::ItemIsEditable), r != c);
            if (r == c) {
                EXPECT_EQ(item->background().color(), QColor(230, 230, 230));
            }
        }
    }
    EXPECT_EQ(dock.crosstalkMatrix(), SpilloverMatrix::identity(3));

    // Reading parses C notation ("2e-1" gives 0.2). Text that does not parse reads as 0, and the
    // diagonal reads as 1 whatever it shows.
    table->item(0, 1)->setText(QStringLiteral("0.1"));
    table->item(1, 0)->setText(QStringLiteral("2e-1"));
    table->item(2, 0)->setText(QStringLiteral("0,3")); // not a number: 0
    table->item(1, 1)->setText(QStringLiteral("5"));   // the diagonal is always 1
    const SpilloverMatrix read = dock.crosstalkMatrix();
    const SpilloverMatrix expected = {{1, 0.1, 0}, {0.2, 1, 0}, {0, 0, 1}};
    EXPECT_EQ(read, expected) << ::testing::PrintToString(read.values());

    // Stored values are written back as 0.123457 here. The diagonal cell keeps its "5", since
    // setCrosstalkMatrix does not rewrite it.
    const SpilloverMatrix stored = {{1, 0.123456789, 0}, {0.05, 1, 0}, {0, 0, 1}};
    dock.setCrosstalkMatrix(stored, {1, 2, 3});
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("0.123457"));
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("5"));
    dock.setCrosstalkMatrix(SpilloverMatrix::identity(2), {1, 2}); // of another size: ignored
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("0.123457"));
    // New channels rebuild the table at their size with fresh "0.0" cells.
    dock.setCrosstalkChannels({4, 5});
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("0.0"));
}

// Regression: a value typed with a decimal comma ("0,1") was taken into the table and then
// read as 0 without any sign; the cell editor takes C-notation numbers only and leaves the
// cell as it was otherwise.
TEST_F(CalculationsDockWidgetTest, TheCellEditorTakesCNotationNumbersOnly)
{
    // The delegate's editor is a QLineEdit. Committing stores the text as typed when it is a
    // complete C-notation number; otherwise the cell keeps its "0.0". Examples: "-2.5e-2" and ".5"
    // are stored unchanged, while "0,1", "1e" and "abc" are refused.
    auto* table = child<QTableWidget>("crosstalkTable");
    dock.setCrosstalkChannels({1, 2});
    QAbstractItemDelegate* delegate = table->itemDelegate();
    const QModelIndex index = table->model()->index(0, 1);
    const struct
    {
        const char* typed;
        const char* stored;
    } cases[] = {{"0.1", "0.1"}, {"0,1", "0.0"}, {"-2.5e-2", "-2.5e-2"}, {"1e", "0.0"}, {"abc", "0.0"}, {".5", ".5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case starts from "0.0", so a refused entry shows as "0.0".
        table->item(0, 1)->setText(QStringLiteral("0.0"));
        std::unique_ptr<QWidget> editor(delegate->createEditor(table->viewport(), QStyleOptionViewItem(), index));
        auto* line = qobject_cast<QLineEdit*>(editor.get());
        ASSERT_NE(line, nullptr);
        line->clear();
        QTest::keyClicks(line, QString::fromLatin1(c.typed));
        EXPECT_EQ(line->text(), QString::fromLatin1(c.typed)); // nothing typed is dropped
        delegate->setModelData(line, table->model(), index);
        EXPECT_EQ(table->item(0, 1)->text(), QString::fromLatin1(c.stored));
    }
}

TEST_F(CalculationsDockWidgetTest, TheCancelButtonFollowsTheProgressBar)
{
    // The Cancel button appears only while the progress bar is shown. The first click emits
    // cancelCalculation and disables the button, so a second click emits nothing.
    auto* cancel = button("cancelCalculationButton");
    EXPECT_FALSE(cancel->isVisibleTo(&dock));
    QSignalSpy spy(&dock, &CalculationsDockWidget::cancelCalculation);
    dock.progressBar()->show();
    EXPECT_TRUE(cancel->isVisibleTo(&dock));
    EXPECT_TRUE(cancel->isEnabled());
    cancel->click();
    cancel->click();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(cancel->isEnabled());
    dock.progressBar()->hide();
    EXPECT_FALSE(cancel->isVisibleTo(&dock));
    // Showing the progress bar again re-enables Cancel for the next run.
    dock.progressBar()->show();
    EXPECT_TRUE(cancel->isEnabled());
}

// A new page reports TraceFilterSettings' defaults. Edits to its named widgets show up in
// traceFilterSettings.
TEST_F(CalculationsDockWidgetTest, TraceFilterSettingsFollowThePage)
{
    const TraceFilterSettings defaults;
    const TraceFilterSettings shown = dock.traceFilterSettings();
    EXPECT_EQ(shown.hampel1Enabled, defaults.hampel1Enabled);
    EXPECT_EQ(shown.hampel1HalfWindow, defaults.hampel1HalfWindow);
    EXPECT_EQ(shown.hampel2HalfWindow, defaults.hampel2HalfWindow);
    EXPECT_EQ(shown.medianEnabled, defaults.medianEnabled);
    EXPECT_EQ(shown.rollingMeanEnabled, defaults.rollingMeanEnabled);
    EXPECT_EQ(shown.savitzkyGolayEnabled, defaults.savitzkyGolayEnabled);
    EXPECT_EQ(shown.savitzkyGolayHalfWindow, defaults.savitzkyGolayHalfWindow);
    EXPECT_EQ(shown.flMaxThreshold, defaults.flMaxThreshold);

    child<QCheckBox>("median")->setChecked(true);
    child<QSpinBox>("medianHalfWindow")->setValue(7);
    child<QCheckBox>("hampel1")->setChecked(false);
    child<QSpinBox>("savitzkyGolayHalfWindow")->setValue(25); // capped at 20
    child<QDoubleSpinBox>("flMaxThresholdSpin")->setValue(123);
    const TraceFilterSettings changed = dock.traceFilterSettings();
    EXPECT_TRUE(changed.medianEnabled);
    EXPECT_EQ(changed.medianHalfWindow, 7);
    EXPECT_FALSE(changed.hampel1Enabled);
    EXPECT_EQ(changed.savitzkyGolayHalfWindow, 20);
    EXPECT_EQ(changed.flMaxThreshold, 123.0);
    // Both Hampel thresholds still read 3 after these edits.
    EXPECT_EQ(changed.hampel1Threshold, 3.0f);
    EXPECT_EQ(changed.hampel2Threshold, 3.0f);

    // traceDisplayChanged fires on each click of showRefinedTrace, both on and off.
    QSignalSpy spy(&dock, &CalculationsDockWidget::traceDisplayChanged);
    child<QCheckBox>("showRefinedTrace")->click();
    child<QCheckBox>("showRefinedTrace")->click();
    EXPECT_EQ(spy.count(), 2);
}

} // namespace
} // namespace Tervane3
