// The quality dialog on reports of small event sets worked out by hand on a linear fixture
// table: texts, traffic lights, the escaped dataset name, the empty report and the figures
// that have no events behind them.
#include "calc/EModQualityDialog.h"

#include "calc/EModulus.h"

#include "LutFixture.h"
#include "support/TestSupport.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace Tervane3 {
namespace {

namespace fixture = ::Tervane3::Test;

// The three colours of the dialog's traffic lights, from good to bad; a headline is matched to its
// light by the colour at the start of its span.
const QString green = QStringLiteral("#2e7d32");
const QString amber = QStringLiteral("#f9a825");
const QString red = QStringLiteral("#c62828");

// Collects the text of every QLabel below the widget in the order findChildren gives them; used to
// look for whole lines and to print every label when an assertion fails.
QStringList labelTexts(const QWidget& widget)
{
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

// The label whose text contains the fragment, or null.
const QLabel* labelWith(const QWidget& widget, const QString& fragment)
{
    // Returns the first label that findChildren gives whose text contains the fragment, so a
    // fragment must be distinctive enough to pick out one label.
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        if (label->text().contains(fragment))
            return label;
    }
    return nullptr;
}

// Events given by their area and their deformation after the pixelation correction.
struct EventSet
{
    std::vector<double> area;
    std::vector<double> deform;
    void add(double a, double d)
    {
        area.push_back(a);
        // Adding the offset for this area at pixel size 0.34 stores a raw deformation that the
        // pixelation correction brings back to d; at area 50 the offset is about 0.00818, so d =
        // 0.05 is stored as about 0.0582.
        deform.push_back(d + EModulus::pixelationOffset(a, 0.34));
    }
};

// The assessment of the events on the table 0.1 area + 10 deformation (areas 0 .. 100,
// deformations 0 .. 0.1), with extra indices after those of the events.
EModQualityReport reportOf(const EventSet& events, const std::vector<int>& extraIndices = {})
{
    // The table file lives in dir, which is deleted when this function returns, so the table is
    // loaded and the assessment run before the return.
    QTemporaryDir dir;
    EModulus emodulus;
    // At area 50 and deformation 0.05 the table gives 0.1 * 50 + 10 * 0.05 = 5.5, the "5.50 kPa"
    // that a single event at that point reports.
    const QString path = fixture::writeLutFile(
        dir, QStringLiteral("table.txt"),
        fixture::gridTable(fixture::steps(0, 10, 11), fixture::steps(0, 0.01, 11),
                           [](double a, double d) { return 0.1 * a + 10.0 * d; }),
        fixture::tableMetadata);
    // EXPECT rather than ASSERT because this function returns a value; a table that fails to load
    // is reported, and the assessment still runs.
    EXPECT_TRUE(emodulus.setLutFile(0, path));
    std::vector<int> indices;
    // Each event gets its own index, 0 to n-1; extra indices go after them, so indices such as -1
    // or 1000 point outside the columns.
    for (size_t i = 0; i < events.area.size(); ++i)
        indices.push_back(static_cast<int>(i));
    indices.insert(indices.end(), extraIndices.begin(), extraIndices.end());
    return emodulus.assessQuality(events.area, events.deform, fixture::tableConditions(), indices);
}

// The quality test's small set: seven mapped (two of them within 0.01 of the lower edge),
// one outside on each side, and a NaN area and two indices beyond the columns that count in
// the total only.
EModQualityReport smallSetReport()
{
    EventSet events;
    // The two deformations 0 and 0.005 lie within 0.01 of the table's lower edge; the other five
    // are interior.
    for (double d : {0.0, 0.005, 0.02, 0.03, 0.05, 0.07, 0.09})
        events.add(50, d);
    // One event lies outside each side of the table: area -1 is below 0, area 150 above 100,
    // deformation -0.01 below 0, and 0.15 above 0.1.
    events.add(-1, 0.05);
    events.add(150, 0.05);
    events.add(50, -0.01);
    events.add(50, 0.15);
    events.add(std::numeric_limits<double>::quiet_NaN(), 0.05);
    // Total 14 is the 12 events plus the 2 extra indices; the NaN event and those 2 indices fall
    // into no category, since 7 mapped plus 4 outside make 11.
    return reportOf(events, {-1, 1000});
}

TEST(EModQualityDialogTest, FiguresAndLightsOfASmallEventSet)
{
    const EModQualityReport report = smallSetReport();
    ASSERT_TRUE(report.valid);
    ASSERT_EQ(report.total, 14);
    // Seven of 14 mapped gives the "7 (50.0%)" headline, and 2 of the 7 near the edge give
    // "28.6%".
    ASSERT_EQ(report.mapped, 7);
    // The dataset name holds <, > and &, which must reach the rich-text label escaped.
    EModQualityDialog dialog(report, QStringLiteral("Sample <A> & B"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("YM Quality Assessment"));
    EXPECT_EQ(dialog.minimumWidth(), 420);

    const QStringList texts = labelTexts(dialog);
    EXPECT_TRUE(texts.contains(QStringLiteral("<b>Dataset:</b> Sample &lt;A&gt; &amp; B"))) << texts.join('\n').toStdString();

    const struct
    {
        const char* headline;
        const QString& light;
    } headlines[] = {
        {"<b>Mapped:</b> 7 (50.0%)", red},
        {"<b>Near low-deformation edge:</b> 2 (28.6%) of mapped events", amber},
        {"<b>Median sensitivity:</b> 0.070", green},
        {"<b>Bias:</b> 3.6%", green},
    };
    // Each headline label begins with a light span and is rich text, so its text holds markup
    // before the headline itself.
    for (const auto& h : headlines) {
        SCOPED_TRACE(h.headline);
        const QLabel* label = labelWith(dialog, QString::fromLatin1(h.headline));
        ASSERT_NE(label, nullptr) << texts.join('\n').toStdString();
        EXPECT_TRUE(label->text().startsWith(QStringLiteral("<span style='color: ") + h.light)) << label->text().toStdString();
        EXPECT_EQ(label->textFormat(), Qt::RichText);
    }
    // Each outside count is 1 of 14, 7.1%. Median of all seven mapped values 5.0, 5.05, 5.2, 5.3,
    // 5.5, 5.7 and 5.9 is 5.30; without the two edge events the median of 5.2 to 5.9 is 5.50. The
    // bias 3.6% matches (5.5 - 5.3) / 5.5.
    for (const char* line : {"Area too small: 1 (7.1%)", "Area too large: 1 (7.1%)", "Deform too low: 1 (7.1%)",
                             "Deform too high: 1 (7.1%)", "High sensitivity events (>1.0): 0 (0.0%)",
                             "Median YM (all mapped): 5.30 kPa", "Median YM (interior only): 5.50 kPa"}) {
        SCOPED_TRACE(line);
        const QLabel* label = labelWith(dialog, QString::fromLatin1(line));
        ASSERT_NE(label, nullptr);
        // Whole-text equality shows that detail lines carry no light span, unlike the headlines.
        EXPECT_EQ(label->text(), QString::fromLatin1(line));
        // Detail lines are indented by a 20-pixel left margin under their headline.
        EXPECT_EQ(label->contentsMargins().left(), 20);
    }
    QStringList groups;
    for (const QGroupBox* group : dialog.findChildren<QGroupBox*>())
        groups << group->title();
    // The group titles are compared in the order findChildren lists the group boxes.
    EXPECT_EQ(groups, (QStringList{QStringLiteral("Coverage"), QStringLiteral("Boundary Proximity"),
                                   QStringLiteral("Gradient Sensitivity"), QStringLiteral("Population Bias")}));

    QSignalSpy accepted(&dialog, &QDialog::accepted);
    // Clicking Ok must accept the dialog exactly once.
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(accepted.count(), 1);
}

TEST(EModQualityDialogTest, NoDataWithoutAValidReportOrEvents)
{
    // A default-constructed report is invalid; a valid report with no events must show the same
    // no-data text.
    EModQualityReport invalid;
    EModQualityReport empty;
    empty.valid = true;
    for (const EModQualityReport& report : {invalid, empty}) {
        EModQualityDialog dialog(report, QStringLiteral("x"));
        EXPECT_NE(labelWith(dialog, QStringLiteral("No data available for quality assessment.")), nullptr);
        // With no data there are no group boxes, but the button box stays so the dialog can still
        // be closed.
        EXPECT_TRUE(dialog.findChildren<QGroupBox*>().isEmpty());
        EXPECT_NE(dialog.findChild<QDialogButtonBox*>(), nullptr);
        // Without a problem text no problem label is created.
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("emodQualityProblem")), nullptr);
    }
    // Why there is no data, as the assessment says it (once only on the error stream).
    invalid.problem = "failed to build LUT triangulation: LUT file not found: /x/LUT_LE_2D_FEM.txt";
    EModQualityDialog dialog(invalid, QStringLiteral("x"));
    EXPECT_NE(labelWith(dialog, QStringLiteral("No data available for quality assessment.")), nullptr);
    const QLabel* why = dialog.findChild<QLabel*>(QStringLiteral("emodQualityProblem"));
    ASSERT_NE(why, nullptr);
    // The problem text is shown exactly as the assessment gave it.
    EXPECT_EQ(why->text().toStdString(), invalid.problem);
}

TEST(EModQualityDialogTest, LightLimitsAndCountTexts)
{
    const struct
    {
        double value;
        const QString& light;
    } cases[] = {{0.0, green}, {0.0499, green}, {0.05, amber}, {0.1999, amber}, {0.2, red}, {1.0, red}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_TRUE(EModQualityDialog::trafficLight(c.value, 0.05, 0.2).contains(c.light));
    }
    // The light is a filled circle entity coloured by a style span at 16 px.
    EXPECT_EQ(EModQualityDialog::trafficLight(0, 0.05, 0.2),
              QStringLiteral("<span style='color: #2e7d32; font-size: 16px;'>&#x25CF;</span>"));
    // One decimal place: 1 of 3 gives 33.3%.
    EXPECT_EQ(EModQualityDialog::formatCountPercent(1, 3), QStringLiteral("1 (33.3%)"));
    // A total of 0 gives "n/a" rather than a division by zero.
    EXPECT_EQ(EModQualityDialog::formatCountPercent(0, 0), QStringLiteral("n/a"));
    EXPECT_EQ(EModQualityDialog::greyLight(),
              QStringLiteral("<span style='color: #9e9e9e; font-size: 16px;'>&#x25CF;</span>"));
}

// Regression: figures without events behind them read 0 under a green light ("Median YM
// (interior only): 0.00 kPa", "Bias: 0.0%" when every mapped event sat near the edge). They
// read "n/a" under a grey light; the counts of the events that exist stay.
TEST(EModQualityDialogTest, FiguresWithoutEventsAreNotAvailable)
{
    // Grey is the light of a figure that has no events behind it.
    const QString grey = QStringLiteral("#9e9e9e");
    struct Headline
    {
        const char* text;
        const QString& light;
    };
    struct Case
    {
        const char* name;
        EventSet events;
        std::vector<Headline> headlines;
        std::vector<const char*> lines;
    };
    EventSet allNearTheEdge;
    // All five deformations are under 0.01, so every mapped event is near the edge and no interior
    // event remains; the all-mapped median of 5.0, 5.02, 5.04, 5.06 and 5.08 is 5.04.
    for (double d : {0.0, 0.002, 0.004, 0.006, 0.008})
        allNearTheEdge.add(50, d);
    EventSet noneMapped;
    // Area 500 is too large, deformation 0.5 too high and area -1 too small, so each count is 1 of
    // 3, 33.3%, and none is mapped.
    noneMapped.add(500, 0.05);
    noneMapped.add(50, 0.5);
    noneMapped.add(-1, 0.05);
    EventSet oneEvent;
    // The single event at area 50 and deformation 0.05 gives 5.50 kPa for both medians and a bias
    // of 0.0%.
    oneEvent.add(50, 0.05);
    const Case cases[] = {
        {"every mapped event near the edge",
         allNearTheEdge,
         {{"<b>Mapped:</b> 5 (100.0%)", green},
          {"<b>Near low-deformation edge:</b> 5 (100.0%) of mapped events", red},
          {"<b>Bias:</b> n/a", grey}},
         {"Median YM (all mapped): 5.04 kPa", "Median YM (interior only): n/a"}},
        {"no mapped event",
         noneMapped,
         {{"<b>Mapped:</b> 0 (0.0%)", red},
          {"<b>Near low-deformation edge:</b> n/a (no mapped events)", grey},
          {"<b>Median sensitivity:</b> n/a", grey},
          {"<b>Bias:</b> n/a", grey}},
         {"Area too small: 1 (33.3%)", "Area too large: 1 (33.3%)", "Deform too high: 1 (33.3%)",
          "High sensitivity events (>1.0): n/a", "Median YM (all mapped): n/a", "Median YM (interior only): n/a"}},
        // One deformation has no spread: every sensitivity would be 0.
        {"one mapped event",
         oneEvent,
         {{"<b>Mapped:</b> 1 (100.0%)", green},
          {"<b>Near low-deformation edge:</b> 0 (0.0%) of mapped events", green},
          {"<b>Median sensitivity:</b> n/a", grey},
          {"<b>Bias:</b> 0.0%", green}},
         {"High sensitivity events (>1.0): n/a", "Median YM (all mapped): 5.50 kPa",
          "Median YM (interior only): 5.50 kPa"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EModQualityReport report = reportOf(c.events);
        ASSERT_TRUE(report.valid);
        EModQualityDialog dialog(report, QStringLiteral("x"));
        const QStringList texts = labelTexts(dialog);
        // All four groups are built even when their figures read "n/a".
        EXPECT_EQ(dialog.findChildren<QGroupBox*>().size(), 4);
        for (const Headline& h : c.headlines) {
            SCOPED_TRACE(h.text);
            const QLabel* label = labelWith(dialog, QString::fromUtf8(h.text));
            ASSERT_NE(label, nullptr) << texts.join('\n').toStdString();
            EXPECT_TRUE(label->text().startsWith(QStringLiteral("<span style='color: ") + h.light))
                << label->text().toStdString();
            // Checking the end as well as the start shows that nothing follows the headline after
            // the light.
            EXPECT_TRUE(label->text().endsWith(QString::fromUtf8(h.text))) << label->text().toStdString();
        }
        for (const char* line : c.lines)
            EXPECT_TRUE(texts.contains(QString::fromUtf8(line))) << line << "\n" << texts.join('\n').toStdString();
    }
}

// Catches a window whose figures read as those of the dataset's modulus when the modulus was
// computed from another column or with other settings: it names what it assessed and each
// difference from the modulus.
TEST(EModQualityDialogTest, SaysWhatItAssessedAndHowTheModulusDiffers)
{
    EModulusParams assessed = fixture::tableConditions();
    // Water with the Kestin model and a manual 40 °C gives a viscosity that depends on the
    // temperature, which the temperature cases below rely on.
    assessed.medium = EModulusParams::MediumWater;
    assessed.viscosityModel = EModulusParams::ModelKestin1978;
    assessed.temperatureSource = EModulusParams::TemperatureManual;
    assessed.temperature = 40.0;
    assessed.deformFeature = "deform_odd"; // the page's choice; the assessment reads "deform"
    EModulus emodulus;
    // With no dataset and no indices the report holds only the settings; describeAssessment turns
    // them into text, printing the viscosity with six significant digits.
    const EModQualityReport plain = emodulus.assessQuality(nullptr, assessed, {});
    EXPECT_EQ(describeAssessment(plain),
              "the column \"deform\" with the pixelation correction; 40 °C (manual), viscosity "
                  + QString::number(assessed.viscosity(40.0), 'g', 6).toStdString()
                  + " mPa·s; channel width 20 µm, flow rate 0.16 µL/s, pixel size 0.34 µm");

    EModulusParams same = assessed;
    // Matching the column the assessment actually read makes this record agree with the report in
    // every setting.
    same.deformFeature = "deform";
    // Copies the matching record and applies one change, so each case differs from the assessment
    // only in what its lambda sets.
    const auto differing = [&](const std::function<void(EModulusParams&)>& change) {
        EModulusParams p = same;
        change(p);
        return p;
    };
    // With Kestin water, a different temperature also changes the viscosity, so the temperature
    // case lists two differences: the temperature and this viscosity line.
    const QString at25 = QStringLiteral("with the viscosity %1 mPa·s (assessed: %2 mPa·s)")
                             .arg(QString::number(assessed.viscosity(25.0), 'g', 6),
                                  QString::number(assessed.viscosity(40.0), 'g', 6));
    const struct
    {
        const char* name;
        std::optional<EModulusParams> computed;
        EModQualityReport::ModulusBasis basis;
        QStringList differences;
    } cases[] = {
        {"the same column and settings", same, EModQualityReport::ModulusBasis::Same, {}},
        {"no record", std::nullopt, EModQualityReport::ModulusBasis::NotRecorded, {}},
        {"the Fourier deformation",
         differing([](EModulusParams& p) {
             p.deformFeature = "deform_fc";
             p.pixelationCorrection = false;
         }),
         EModQualityReport::ModulusBasis::Different,
         {QStringLiteral("from the column \"deform_fc\" without the pixelation correction (assessed: \"deform\" with "
                         "the pixelation correction)")}},
        {"another temperature", differing([](EModulusParams& p) { p.temperature = 25.0; }),
         EModQualityReport::ModulusBasis::Different, {QStringLiteral("at 25 °C (assessed: 40 °C)"), at25}},
        {"each event's temperature",
         differing([](EModulusParams& p) { p.temperatureSource = EModulusParams::TemperaturePerEvent; }),
         EModQualityReport::ModulusBasis::Different,
         {QStringLiteral("at each event's own temperature (\"temp\") (assessed: one temperature, 40 °C)")}},
        {"another channel", differing([](EModulusParams& p) { p.channelWidth = 30.0; }),
         EModQualityReport::ModulusBasis::Different, {QStringLiteral("for the channel width 30 µm (assessed: 20 µm)")}},
        // Six digits show both alike; the texts still tell them apart.
        {"a flow rate six digits cannot tell", differing([](EModulusParams& p) { p.flowRate = 0.16000001; }),
         EModQualityReport::ModulusBasis::Different,
         {QStringLiteral("for the flow rate 0.16000001 µL/s (assessed: 0.16 µL/s)")}},
        {"another pixel size", differing([](EModulusParams& p) { p.pixelSize = 0.3; }),
         EModQualityReport::ModulusBasis::Different, {QStringLiteral("for the pixel size 0.3 µm (assessed: 0.34 µm)")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EModQualityReport report = plain;
        // A null record stands for a modulus whose settings were not kept, which gives
        // NotRecorded.
        compareWithModulus(report, c.computed ? &*c.computed : nullptr);
        EXPECT_EQ(report.modulusBasis, c.basis);
        QStringList differences;
        for (const std::string& line : report.modulusDifferences)
            differences << QString::fromStdString(line);
        EXPECT_EQ(differences, c.differences);

        EModQualityDialog dialog(report, QStringLiteral("x"));
        const QLabel* assessedLabel = dialog.findChild<QLabel*>(QStringLiteral("emodQualityAssessed"));
        ASSERT_NE(assessedLabel, nullptr);
        // The assessed label is "Assessed: " followed by the same text that describeAssessment
        // returns.
        EXPECT_EQ(assessedLabel->text(), QStringLiteral("Assessed: ") + QString::fromStdString(describeAssessment(report)));
        const QLabel* modulus = dialog.findChild<QLabel*>(QStringLiteral("emodQualityModulus"));
        ASSERT_NE(modulus, nullptr);
        switch (c.basis) {
        case EModQualityReport::ModulusBasis::Same:
            EXPECT_EQ(modulus->text(), QStringLiteral("The dataset's Young's modulus was computed from this column with "
                                                      "these settings."));
            break;
        case EModQualityReport::ModulusBasis::NotRecorded:
            EXPECT_TRUE(modulus->text().contains(QStringLiteral("are not recorded"))) << modulus->text().toStdString();
            break;
        default:
            // Several differences are joined with "; " inside one warning sentence.
            EXPECT_EQ(modulus->text(), QStringLiteral("\u26A0 The dataset's Young's modulus was computed otherwise, so "
                                                      "these figures are not those of its modulus: %1.")
                                           .arg(c.differences.join(QStringLiteral("; "))));
        }
    }
    // Not compared (no dataset behind the report): nothing is said about a modulus.
    EModQualityDialog uncompared(plain, QStringLiteral("x"));
    // Without compareWithModulus no modulus label is created.
    EXPECT_EQ(uncompared.findChild<QLabel*>(QStringLiteral("emodQualityModulus")), nullptr);
}

} // namespace
} // namespace Tervane3
