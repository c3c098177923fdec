// The Young's-modulus page: the shown dataset's medium with its one viscosity model, the
// viscosity (computed, or typed under "Manual"), the temperature and where it comes from,
// the measurement's channel width, flow rate and pixel size, and the records the main window
// builds its Young's-modulus runs and the quality assessment from.
#include "calc/CalculationsDockWidget.h"

#include "app/DatasetEntry.h"
#include "app/ElidedLabel.h"
#include "app/ElidingComboBox.h"
#include "calc/EModulusParams.h"
#include "core/Metadata.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <cmath>
#include <optional>

namespace Tervane3 {

namespace {

// Shown for any value the file lacks or leaves unusable. Every label starts with it,
// clearEmodulusMetadata puts it back, and a medium the file does not name reads "— (unknown)".
const QString dash = QStringLiteral("—");
const QString micrometres = QStringLiteral(" µm");
const QString microlitresPerSecond = QStringLiteral(" µL/s");

// The fallbacks of a measurement value that is missing, not a number or not above zero.
constexpr double fallbackChannelWidth = 20.0;
// Only the channel width and flow rate fallbacks also feed the viscosity shown on the page. The
// pixel size fallback enters only the parameters built for a run.
constexpr double fallbackFlowRate = 0.04;
constexpr double fallbackPixelSize = 0.34;

// The measurement's value as the file stores it (its text rounds a floating-point value),
// when it is a finite number above zero.
std::optional<double> metadataNumber(const Metadata& metadata, const char* section, const char* key)
{
    // Absent, NaN, infinite, zero and negative values all come back empty. The page then shows a
    // dash and the parameters take the fallback, so a stored width of 0 becomes 20 µm, not 0.
    const std::optional<double> value = metadata.number(section, key, MetadataText::WholeNumber);
    if (!value || !std::isfinite(*value) || *value <= 0.0)
        return std::nullopt;
    return value;
}

// Returns the value when there is one. Otherwise it takes the fallback and, if a note list is
// given, adds a line such as "flow rate unknown, 0.04 µL/s assumed"; QString::number drops
// trailing zeros, so 20.0 reads "20". A null list takes the fallback silently.
double valueOrFallback(const std::optional<double>& value, double fallback, const QString& what,
                       const QString& unit, QStringList* notes)
{
    if (value)
        return *value;
    if (notes)
        notes->append(QStringLiteral("%1 unknown, %2 %3 assumed").arg(what, QString::number(fallback), unit));
    return fallback;
}

// "%1 µm" and the like in the general format with six significant digits, or a dash.
QString quantityText(const std::optional<double>& value, const QString& suffix)
{
    // Example: 0.0123456789 reads "0.0123457 µm" and 20.0 reads "20 µm". showEmodulusMetadata
    // keeps the unrounded value in its shown* members.
    return value ? QString::number(*value, 'g', 6) + suffix : dash;
}

// Read-only and arrowless go together, so a shown value neither accepts typing nor looks
// adjustable. The Manual states turn both back on.
void setSpinEditable(QDoubleSpinBox* spin, bool editable)
{
    spin->setReadOnly(!editable);
    spin->setButtonSymbols(editable ? QAbstractSpinBox::UpDownArrows : QAbstractSpinBox::NoButtons);
}

} // namespace

// Builds the form once: widgets, then rows, then the signal connections. The deformation source
// row stays hidden until setDeformationSources finds an alternative column in expert mode. Every
// widget is parented to the page or added to its layout.
QWidget* CalculationsDockWidget::buildEmodulusPage()
{
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    form->setContentsMargins(0, 4, 0, 0);

    // Texts from the file: elided, so that no value widens the dock and the window.
    mediumLabel = new ElidedLabel(dash, page);
    mediumLabel->setObjectName(QStringLiteral("mediumLabel"));
    viscosityCombo = new ElidingComboBox(page);
    viscosityCombo->setObjectName(QStringLiteral("viscosityModelCombo"));
    viscositySpin = new QDoubleSpinBox(page);
    viscositySpin->setObjectName(QStringLiteral("viscositySpin"));
    // QDoubleSpinBox clamps setValue to this range and rounds to three decimals. A computed
    // viscosity outside 0.001–1000 mPa·s therefore shows at the bound, and a typed manual value is
    // kept as displayed.
    viscositySpin->setRange(0.001, 1000.0);
    viscositySpin->setDecimals(3);
    viscositySpin->setValue(1.0);
    viscositySpin->setSuffix(QStringLiteral(" mPa·s"));
    setSpinEditable(viscositySpin, false);

    temperatureSpin = new QDoubleSpinBox(page);
    temperatureSpin->setObjectName(QStringLiteral("temperatureSpin"));
    // A measurement temperature set into the box is clamped to 0–50 °C for display. Under Meta,
    // emodulusParamsFromUi reads metaTemperature itself, so a run still gets the stored value.
    temperatureSpin->setRange(0.0, 50.0);
    temperatureSpin->setDecimals(1);
    temperatureSpin->setValue(23.0);
    temperatureSpin->setSuffix(QStringLiteral(" °C"));
    manualTemperatureRadio = new QRadioButton(QStringLiteral("Manual"), page);
    manualTemperatureRadio->setObjectName(QStringLiteral("manualTemperatureRadio"));
    metaTemperatureRadio = new QRadioButton(QStringLiteral("Meta"), page);
    metaTemperatureRadio->setObjectName(QStringLiteral("metaTemperatureRadio"));
    eventTemperatureRadio = new QRadioButton(QStringLiteral("Event"), page);
    eventTemperatureRadio->setObjectName(QStringLiteral("eventTemperatureRadio"));
    temperatureSourceGroup = new QButtonGroup(page);
    // With exclusive buttons one source stays checked. currentChoices, noteEmodulusInputs and both
    // parameter builders read "neither Event nor Meta" as Manual.
    temperatureSourceGroup->setExclusive(true);
    temperatureSourceGroup->addButton(manualTemperatureRadio);
    temperatureSourceGroup->addButton(metaTemperatureRadio);
    temperatureSourceGroup->addButton(eventTemperatureRadio);
    // Meta is the starting source, so a fresh page shows the measurement's temperature once a
    // dataset arrives.
    metaTemperatureRadio->setChecked(true);
    // The measurement's temperature is shown, not typed: read-only without arrows from the
    // start, as a change of source and Clear Session leave it.
    setSpinEditable(temperatureSpin, false);
    // The spin box above its three sources: side by side they do not fit a narrow dock.
    auto* temperatureRow = new QVBoxLayout;
    temperatureRow->setContentsMargins(0, 0, 0, 0);
    temperatureRow->setSpacing(2);
    temperatureRow->addWidget(temperatureSpin);
    auto* sources = new QHBoxLayout;
    sources->setContentsMargins(0, 0, 0, 0);
    sources->addWidget(manualTemperatureRadio);
    sources->addWidget(metaTemperatureRadio);
    sources->addWidget(eventTemperatureRadio);
    sources->addStretch();
    temperatureRow->addLayout(sources);

    channelWidthLabel = new ElidedLabel(dash, page);
    channelWidthLabel->setObjectName(QStringLiteral("channelWidthLabel"));
    flowRateLabel = new ElidedLabel(dash, page);
    flowRateLabel->setObjectName(QStringLiteral("flowRateLabel"));
    pixelSizeLabel = new ElidedLabel(dash, page);
    pixelSizeLabel->setObjectName(QStringLiteral("pixelSizeLabel"));
    deformationSourceLabel = new QLabel(QStringLiteral("Deformation source:"), page);
    deformationSourceCombo = new ElidingComboBox(page);
    deformationSourceCombo->setObjectName(QStringLiteral("deformationSourceCombo"));
    deformationSourceCombo->setToolTip(
        QStringLiteral("Which deformation feature to map to Young's modulus. "
                       "Fourier-decomposition deformations skip the pixelation correction."));

    emodulusApplyToAllCheck = makeApplyToAllBox("emodulusApplyToAll");
    computeEmodulusButton = makeButton(QStringLiteral("Compute Young's Modulus"), "computeEmodulusButton");
    assessQualityButton = makeButton(QStringLiteral("Assess Quality"), "assessQualityButton");
    assessQualityButton->setToolTip(QStringLiteral("Evaluate how well the YM mapping works for this dataset"));
    useFilteredDataCheck = new QCheckBox(QStringLiteral("Use filtered data"), page);
    useFilteredDataCheck->setObjectName(QStringLiteral("useFilteredData"));
    useFilteredDataCheck->setChecked(true);
    // Checked by default; callers read it through useFilteredData.
    useFilteredDataCheck->setToolTip(QStringLiteral("Evaluate only filtered events (excluding YM-based filters)"));

    form->addRow(QStringLiteral("Medium:"), mediumLabel);
    form->addRow(QStringLiteral("Viscosity:"), viscosityCombo);
    form->addRow(QStringLiteral("η [mPa·s]:"), viscositySpin);
    form->addRow(QStringLiteral("Temperature:"), temperatureRow);
    form->addRow(QStringLiteral("Channel Width:"), channelWidthLabel);
    form->addRow(QStringLiteral("Flow Rate:"), flowRateLabel);
    form->addRow(QStringLiteral("Pixel Size:"), pixelSizeLabel);
    // This row takes a label widget rather than text, so the label and combo can be hidden and
    // shown together.
    form->addRow(deformationSourceLabel, deformationSourceCombo);
    form->addRow(emodulusApplyToAllCheck);
    form->addRow(computeEmodulusButton);
    form->addRow(assessQualityButton);
    form->addRow(useFilteredDataCheck);
    // Both stay hidden until setDeformationSources sees expert mode and an alternative deformation
    // column.
    deformationSourceLabel->hide();
    deformationSourceCombo->hide();

    // setMedium refills the combo with signals blocked and calls onViscosityModelChanged itself,
    // so this connection sees only a change the user makes.
    connect(viscosityCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { onViscosityModelChanged(); });
    // Only the user's changes reach the handlers below: the program sets the spin boxes
    // with their signals blocked, and a click or an activation is the user's.
    connect(viscositySpin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double value) {
        // Typed values count only under Manual. The count test keeps an empty combo, whose missing
        // data converts to 0, from being taken for a model.
        if (viscosityCombo->currentData().toInt() == EModulusParams::ModelManual && viscosityCombo->count() > 0) {
            // Kept apart from the spin box, so it survives a switch to a medium with a model and
            // back. emodulusParams also hands it to every dataset without a model.
            manualViscosityValue = value;
            onUserChoice();
            noteEmodulusInputs();
        }
    });
    // buttonClicked fires on clicks only, not on setChecked. The program's own source changes in
    // applyChoices and showEmodulusMetadata therefore keep the saved choices. The choices are
    // dropped before the refresh, which then notes the new inputs.
    connect(temperatureSourceGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            [this](QAbstractButton*) {
                onUserChoice();
                onTemperatureSourceChanged();
            });
    // Model viscosities depend on the temperature, so a typed temperature recomputes the shown
    // viscosity before the change is noted.
    connect(temperatureSpin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double) {
        updateViscosityDisplay();
        onUserChoice();
        noteEmodulusInputs();
    });
    // A user pick clears any pending source. currentChoices and the next setDeformationSources
    // then keep this selection instead of an older one.
    connect(deformationSourceCombo, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
        pendingDeformationSource.reset();
        onUserChoice();
    });
    connect(computeEmodulusButton, &QPushButton::clicked, this, &CalculationsDockWidget::computeEmodulus);
    connect(assessQualityButton, &QPushButton::clicked, this, &CalculationsDockWidget::assessEmodQuality);
    return page;
}

// Records the medium for emodulusParamsFromUi and the viscosity display. It then refills the combo
// with the single entry the medium's model gives, or Manual when there is none. The refill runs
// with signals blocked, and the model change is applied once, explicitly.
void CalculationsDockWidget::setMedium(int mediumCode)
{
    currentMedium = mediumCode;
    {
        const QSignalBlocker blocker(viscosityCombo);
        viscosityCombo->clear();
        switch (EModulusParams::viscosityModelForMedium(mediumCode)) {
        case EModulusParams::ModelHerold2017:
            viscosityCombo->addItem(QStringLiteral("Herold-2017"), int(EModulusParams::ModelHerold2017));
            break;
        case EModulusParams::ModelKestin1978:
            viscosityCombo->addItem(QStringLiteral("Kestin-1978"), int(EModulusParams::ModelKestin1978));
            break;
        default:
            viscosityCombo->addItem(QStringLiteral("Manual"), int(EModulusParams::ModelManual));
            break;
        }
    }
    onViscosityModelChanged();
}

// Manual makes the spin box editable and shows the kept manual value, set with signals blocked so
// it is not noted again as typed. A model makes the box read-only and computes the value.
void CalculationsDockWidget::onViscosityModelChanged()
{
    const bool manual = viscosityCombo->count() > 0
                        && viscosityCombo->currentData().toInt() == EModulusParams::ModelManual;
    setSpinEditable(viscositySpin, manual);
    if (manual) {
        const QSignalBlocker blocker(viscositySpin);
        viscositySpin->setValue(manualViscosityValue);
        return;
    }
    updateViscosityDisplay();
}

// Computes what the current model gives at the spin box's temperature, using the shown width and
// flow rate or their fallbacks. An empty combo, Manual, or a non-finite result leaves the spin box
// as it is. The value is set with signals blocked, so the Manual handler never takes it for
// typing.
void CalculationsDockWidget::updateViscosityDisplay()
{
    if (viscosityCombo->count() == 0)
        return;
    const int model = viscosityCombo->currentData().toInt();
    if (model == EModulusParams::ModelManual)
        return;
    EModulusParams params;
    params.lutId = 0;
    params.viscosityModel = model;
    params.medium = currentMedium;
    params.temperature = temperatureSpin->value();
    params.channelWidth = shownChannelWidth.value_or(fallbackChannelWidth);
    params.flowRate = shownFlowRate.value_or(fallbackFlowRate);
    const double viscosity = params.viscosity(params.temperature);
    if (!std::isfinite(viscosity))
        return;
    const QSignalBlocker blocker(viscositySpin);
    viscositySpin->setValue(viscosity);
}

// Called for each shown dataset. It stores and labels the three measurement values, names the
// medium and sets its model, then takes the measurement's temperature. The temperature step runs
// last, so the viscosity is recomputed at the new dataset's temperature after setMedium computed
// it at the old one.
void CalculationsDockWidget::showEmodulusMetadata(const Metadata& metadata, bool datasetHasTemp)
{
    shownChannelWidth = metadataNumber(metadata, "setup", "channel width");
    shownFlowRate = metadataNumber(metadata, "setup", "flow rate");
    shownPixelSize = metadataNumber(metadata, "imaging", "pixel size");
    channelWidthLabel->setText(quantityText(shownChannelWidth, micrometres));
    flowRateLabel->setText(quantityText(shownFlowRate, microlitresPerSecond));
    pixelSizeLabel->setText(quantityText(shownPixelSize, micrometres));

    const auto found = metadata.setup.find("medium");
    const std::string text = found != metadata.setup.end() ? found->second : std::string();
    const int code = EModulusParams::mediumFromText(text);
    switch (code) {
    case EModulusParams::MediumTavrisol:
        mediumLabel->setText(QStringLiteral("Tavrisol"));
        break;
    case EModulusParams::MediumTavrisolB:
        mediumLabel->setText(QStringLiteral("TavrisolB"));
        break;
    case EModulusParams::MediumWater:
        mediumLabel->setText(QStringLiteral("Water"));
        break;
    case EModulusParams::MediumMcPbs083:
        mediumLabel->setText(QStringLiteral("0.83% MC-PBS"));
        break;
    default:
        // An unrecognised medium keeps its own text, e.g. "Oil (unknown)", or reads "— (unknown)"
        // when the file names none.
        mediumLabel->setText((text.empty() ? dash : QString::fromStdString(text)) + QStringLiteral(" (unknown)"));
        break;
    }
    setMedium(code);

    metaTemperature = EModulusParams::temperatureFromMetadata(metadata);
    // Event is offered only for datasets with per-event temperatures. A checked Event falls back
    // to Meta by setChecked, which keeps the user's saved choices because buttonClicked does not
    // fire.
    eventTemperatureRadio->setEnabled(datasetHasTemp);
    if (!datasetHasTemp && eventTemperatureRadio->isChecked())
        metaTemperatureRadio->setChecked(true);
    onTemperatureSourceChanged();
}

// Shows a dataset's recorded settings over the user's own choices, and brings those choices back
// for a dataset without a record. The choices are saved in userChoices the first time a record
// covers them. They stay saved across further recorded datasets until onUserChoice drops them or a
// dataset without a record restores them. Example: A (recorded), then B (recorded), then C (none)
// restores the choices held before A.
void CalculationsDockWidget::showEmodulusSettings(int datasetId, const EmodulusSettings* recorded)
{
    // With a record, the settings count as the same only when an equal record is already shown;
    // without one, only when nothing is shown. Together with the dataset id, this skips
    // re-applying, which would overwrite edits made since.
    const bool sameSettings = recorded ? shownSettings && *shownSettings == *recorded : !shownSettings;
    if (datasetId == settingsDatasetId && sameSettings)
        return;
    settingsDatasetId = datasetId;
    if (!recorded) {
        shownSettings.reset();
        if (userChoices) {
            const EmodulusChoices own = *userChoices;
            // Emptied before restoring, so the next record saves afresh whatever the page then
            // holds.
            userChoices.reset();
            applyChoices(own);
        }
        return;
    }
    shownSettings = std::make_unique<EmodulusSettings>(*recorded);
    // Saved only once: with a record already shown, the page holds that record rather than the
    // user's choices, and saving it again would lose them.
    if (!userChoices)
        userChoices = currentChoices();
    // What the settings do not say (the viscosity typed for Manual when the dataset's
    // medium has a model) stays the user's.
    EmodulusChoices shown = *userChoices;
    shown.temperatureSource = recorded->temperatureSource;
    // Per-event temperatures of a dataset without "temp" (a hand-made session file): the
    // computation took the recorded temperature for every event.
    if (shown.temperatureSource == EModulusParams::TemperaturePerEvent && !eventTemperatureRadio->isEnabled())
        shown.temperatureSource = EModulusParams::TemperatureManual;
    shown.temperature = recorded->temperature;
    // A recorded model viscosity is never shown as typed; only a Manual record replaces the kept
    // manual value.
    if (recorded->viscosityModel == EModulusParams::ModelManual)
        shown.manualViscosity = recorded->manualViscosity;
    // The recorded column may be missing from the new dataset's combo; applyChoices keeps it
    // pending for the refill.
    shown.deformationSource = QString::fromStdString(recorded->deformFeature);
    applyChoices(shown);
}

// Reads the page as it stands. The deformation source prefers a pending one, because the combo may
// not yet hold the entries of the dataset it was chosen for.
CalculationsDockWidget::EmodulusChoices CalculationsDockWidget::currentChoices() const
{
    EmodulusChoices choices;
    if (eventTemperatureRadio->isChecked())
        choices.temperatureSource = EModulusParams::TemperaturePerEvent;
    else if (metaTemperatureRadio->isChecked())
        choices.temperatureSource = EModulusParams::TemperatureMetadata;
    else
        choices.temperatureSource = EModulusParams::TemperatureManual;
    choices.temperature = temperatureSpin->value();
    choices.manualViscosity = manualViscosityValue;
    choices.deformationSource = pendingDeformationSource.value_or(deformationSourceCombo->currentData().toString());
    return choices;
}

// Sets every control from saved or recorded choices without going through the user handlers: the
// radio by setChecked, the spin boxes with signals blocked. Event is chosen only while enabled,
// else Meta. showEmodulusSettings has already turned a recorded Event without per-event
// temperatures into Manual.
void CalculationsDockWidget::applyChoices(const EmodulusChoices& choices)
{
    QRadioButton* source = metaTemperatureRadio;
    if (choices.temperatureSource == EModulusParams::TemperatureManual)
        source = manualTemperatureRadio;
    else if (choices.temperatureSource == EModulusParams::TemperaturePerEvent && eventTemperatureRadio->isEnabled())
        source = eventTemperatureRadio;
    source->setChecked(true);
    {
        const QSignalBlocker blocker(temperatureSpin);
        temperatureSpin->setValue(choices.temperature);
    }
    // Kept even under a model, where the spin box shows the computed value instead. It appears
    // once the medium changes to one without a model.
    manualViscosityValue = choices.manualViscosity;
    if (viscosityCombo->count() > 0 && viscosityCombo->currentData().toInt() == EModulusParams::ModelManual) {
        const QSignalBlocker blocker(viscositySpin);
        viscositySpin->setValue(manualViscosityValue);
    }
    // The dataset's own choice of deformation sources is filled after its settings are
    // shown: the refill selects this one when it offers it.
    pendingDeformationSource = choices.deformationSource;
    // If the source is not found, the combo's current entry stays selected until
    // setDeformationSources refills it and picks the pending one.
    const int index = deformationSourceCombo->findData(choices.deformationSource, Qt::UserRole,
                                                       Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        deformationSourceCombo->setCurrentIndex(index);
    // Refreshes the spin box for the new source. Under Meta it overwrites the temperature set
    // above with metaTemperature, so a recorded temperature shows as set only under Manual; Event
    // hides it. The refresh also recomputes the viscosity and notes the inputs.
    onTemperatureSourceChanged();
}

void CalculationsDockWidget::onUserChoice()
{
    // Shown settings the user changes become the user's choices; none come back later.
    userChoices.reset();
}

// Emits emodulusInputsChanged only when the source, the manual temperature or the manual viscosity
// differs from the last noted set. Example: moving between two Meta datasets at 23 and 25 °C notes
// 0 both times and emits nothing.
void CalculationsDockWidget::noteEmodulusInputs()
{
    PageInputs now;
    if (eventTemperatureRadio->isChecked())
        now.source = EModulusParams::TemperaturePerEvent;
    else if (metaTemperatureRadio->isChecked())
        now.source = EModulusParams::TemperatureMetadata;
    else
        now.source = EModulusParams::TemperatureManual;
    // The spin box counts under Manual only: otherwise each dataset's own temperature is used.
    now.temperature = now.source == EModulusParams::TemperatureManual ? temperatureSpin->value() : 0.0;
    now.manualViscosity = manualViscosityValue;
    if (now == notedInputs)
        return;
    notedInputs = now;
    emit emodulusInputsChanged();
}

// Returns the page to its empty state. The user's choices are restored first, which also drops the
// shown record and sets settingsDatasetId to -1. The resets below then overwrite the temperature
// and viscosity that the restore refreshed.
void CalculationsDockWidget::clearEmodulusMetadata()
{
    // The user's choices come back from behind the last dataset's settings.
    showEmodulusSettings(-1, nullptr);
    for (QLabel* label : {mediumLabel, channelWidthLabel, flowRateLabel, pixelSizeLabel})
        label->setText(dash);
    shownChannelWidth.reset();
    shownFlowRate.reset();
    shownPixelSize.reset();
    currentMedium = EModulusParams::MediumOther;
    {
        const QSignalBlocker blocker(viscosityCombo);
        // Emptied with signals blocked. An empty combo makes updateViscosityDisplay return early,
        // so the 1.0 set below stays.
        viscosityCombo->clear();
    }
    setSpinEditable(viscositySpin, false);
    {
        const QSignalBlocker blocker(viscositySpin);
        viscositySpin->setValue(1.0);
    }
    // Matches the spin box's starting 23 °C; with Meta checked, the refresh below shows it.
    metaTemperature = 23.0;
    // Event is offered again until the next dataset says whether it has per-event temperatures.
    eventTemperatureRadio->setEnabled(true);
    onTemperatureSourceChanged();
    // pendingDeformationSource is left as restored above, so the next setDeformationSources
    // selects it if it is offered.
    deformationSourceCombo->clear();
    showDeformationSources = false;
    deformationSourceLabel->hide();
    deformationSourceCombo->hide();
}

// Event hides the spin box, since each event brings its own temperature. Meta shows
// metaTemperature read-only with signals blocked. Manual makes the box editable and keeps its
// value. All three then recompute the viscosity and note the inputs.
void CalculationsDockWidget::onTemperatureSourceChanged()
{
    if (eventTemperatureRadio->isChecked()) {
        temperatureSpin->hide();
    } else {
        temperatureSpin->show();
        if (metaTemperatureRadio->isChecked()) {
            setSpinEditable(temperatureSpin, false);
            const QSignalBlocker blocker(temperatureSpin);
            temperatureSpin->setValue(metaTemperature);
        } else {
            setSpinEditable(temperatureSpin, true);
        }
    }
    updateViscosityDisplay();
    noteEmodulusInputs();
}

// Refills the combo for the shown dataset and keeps the previous pick when it is offered: the
// pending source first, else the current entry. "deform" is always the first entry and the
// fallback. Example: a pick of "deform_odd" on a dataset with only "deform_fc" lands on index 0,
// "deform". The row shows only in expert mode with an alternative.
void CalculationsDockWidget::setDeformationSources(bool expertMode, bool hasDeformFc, bool hasDeformOdd)
{
    const QString previous = pendingDeformationSource.value_or(deformationSourceCombo->currentData().toString());
    pendingDeformationSource.reset();
    deformationSourceCombo->clear();
    deformationSourceCombo->addItem(QStringLiteral("Deformation"), QStringLiteral("deform"));
    if (hasDeformFc)
        deformationSourceCombo->addItem(QStringLiteral("Deformation from FC"), QStringLiteral("deform_fc"));
    if (hasDeformOdd)
        deformationSourceCombo->addItem(QStringLiteral("Deformation of odd FC only"), QStringLiteral("deform_odd"));
    const int index = deformationSourceCombo->findData(previous, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    deformationSourceCombo->setCurrentIndex(index >= 0 ? index : 0);
    showDeformationSources = expertMode && (hasDeformFc || hasDeformOdd);
    deformationSourceLabel->setVisible(showDeformationSources);
    deformationSourceCombo->setVisible(showDeformationSources);
}

// While the row is hidden, the run uses "deform" whatever the combo holds; an entry without data
// also yields "deform".
std::string CalculationsDockWidget::deformationSource() const
{
    if (showDeformationSources) {
        const QString column = deformationSourceCombo->currentData().toString();
        if (!column.isEmpty())
            return column.toStdString();
    }
    return "deform";
}

// Builds the parameters for any dataset from its own metadata rather than the page's labels.
// Fallbacks go into notes, the model comes from the dataset's medium, and Manual gets the kept
// typed viscosity. An Event choice on a dataset without per-event temperatures falls to the last
// branch and takes the spin box's value, as Manual does.
EModulusParams CalculationsDockWidget::emodulusParams(const Metadata& metadata, bool datasetHasTemp,
                                                      QStringList* notes) const
{
    EModulusParams params;
    params.channelWidth = valueOrFallback(metadataNumber(metadata, "setup", "channel width"), fallbackChannelWidth,
                                          QStringLiteral("channel width"), QStringLiteral("µm"), notes);
    params.flowRate = valueOrFallback(metadataNumber(metadata, "setup", "flow rate"), fallbackFlowRate,
                                      QStringLiteral("flow rate"), QStringLiteral("µL/s"), notes);
    params.pixelSize = valueOrFallback(metadataNumber(metadata, "imaging", "pixel size"), fallbackPixelSize,
                                       QStringLiteral("pixel size"), QStringLiteral("µm"), notes);

    const auto found = metadata.setup.find("medium");
    params.medium = EModulusParams::mediumFromText(found != metadata.setup.end() ? found->second : std::string());
    params.viscosityModel = EModulusParams::viscosityModelForMedium(params.medium);
    if (params.viscosityModel == EModulusParams::ModelManual)
        params.manualViscosity = manualViscosityValue;

    if (eventTemperatureRadio->isChecked() && datasetHasTemp) {
        params.temperatureSource = EModulusParams::TemperaturePerEvent;
        params.temperature = EModulusParams::fallbackTemperature;
    } else if (metaTemperatureRadio->isChecked()) {
        params.temperatureSource = EModulusParams::TemperatureMetadata;
        params.temperature = EModulusParams::temperatureFromMetadata(metadata);
    } else {
        params.temperatureSource = EModulusParams::TemperatureManual;
        params.temperature = temperatureSpin->value();
    }
    return params;
}

// Builds the parameters for the dataset shown on the page from the page's own state: the stored
// measurement values, the combo's model, or the medium's when the combo is empty, and the chosen
// deformation column. manualViscosity takes the spin box's value under any model; under a model,
// that is the computed viscosity it displays.
EModulusParams CalculationsDockWidget::emodulusParamsFromUi(QStringList* notes) const
{
    EModulusParams params;
    params.medium = currentMedium;
    params.viscosityModel = viscosityCombo->count() > 0 ? viscosityCombo->currentData().toInt()
                                                        : EModulusParams::viscosityModelForMedium(currentMedium);
    params.manualViscosity = viscositySpin->value();
    params.temperature = temperatureSpin->value();
    if (eventTemperatureRadio->isChecked()) {
        params.temperatureSource = EModulusParams::TemperaturePerEvent;
    } else if (metaTemperatureRadio->isChecked()) {
        params.temperatureSource = EModulusParams::TemperatureMetadata;
        // The spin box shows a tenth of a degree; the measurement's value is whole here.
        params.temperature = metaTemperature;
    } else {
        params.temperatureSource = EModulusParams::TemperatureManual;
    }
    // The measurement's values as stored: the labels round them to six digits.
    params.channelWidth = valueOrFallback(shownChannelWidth, fallbackChannelWidth, QStringLiteral("channel width"),
                                          QStringLiteral("µm"), notes);
    params.flowRate = valueOrFallback(shownFlowRate, fallbackFlowRate, QStringLiteral("flow rate"),
                                      QStringLiteral("µL/s"), notes);
    params.pixelSize = valueOrFallback(shownPixelSize, fallbackPixelSize, QStringLiteral("pixel size"),
                                       QStringLiteral("µm"), notes);
    params.deformFeature = deformationSource();
    // Only the plain "deform" column gets the pixelation correction; every other column skips it,
    // as the combo's tooltip says.
    params.pixelationCorrection = params.deformFeature == "deform";
    return params;
}

bool CalculationsDockWidget::emodulusApplyToAll() const
{
    return emodulusApplyToAllCheck->isChecked();
}

bool CalculationsDockWidget::useFilteredData() const
{
    return useFilteredDataCheck->isChecked();
}

} // namespace Tervane3
