// Builds the quality dialog from a report; every text is made once, at construction.
#include "calc/EModQualityDialog.h"

#include "app/WindowHelpers.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

#include <cmath>

namespace Tervane3 {

namespace {

// Wraps report-derived HTML in a word-wrapped label forced to rich text, so the traffic-light
// spans and bold captions render as markup instead of showing their tags.
QLabel* makeRichLabel(const QString& html, QWidget* parent)
{
    auto* label = new QLabel(html, parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    return label;
}

// A plain label with a 20-pixel left margin, used for the detail lines under a group's headline so
// that they sit indented below it.
QLabel* makeIndentedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setContentsMargins(20, 0, 0, 0);
    return label;
}

// Creates a titled group, gives it its own vertical layout and appends it to the dialog's layout.
// addRich and addIndented reach that layout through group->layout(), so any group they fill must
// come from here.
QGroupBox* makeGroup(const QString& title, QVBoxLayout* dialogLayout, QWidget* parent)
{
    auto* group = new QGroupBox(title, parent);
    // Constructing the layout with the group as parent installs it as the group's layout, so the
    // pointer need not be kept.
    new QVBoxLayout(group);
    dialogLayout->addWidget(group);
    return group;
}

void addRich(QGroupBox* group, const QString& html)
{
    group->layout()->addWidget(makeRichLabel(html, group));
}

void addIndented(QGroupBox* group, const QString& text)
{
    group->layout()->addWidget(makeIndentedLabel(text, group));
}

} // namespace

namespace {

// Shared text for every figure without a basis, so empty totals, missing events and unknown
// sensitivities all read alike.
const QString kNotAvailable = QStringLiteral("n/a");

// A filled circle in the given colour, sized to sit beside the headline text of a group.
QString light(const char* colour)
{
    return QStringLiteral("<span style='color: %1; font-size: 16px;'>&#x25CF;</span>").arg(QLatin1String(colour));
}

// Two decimals with the unit, for example 1.234 gives "1.23 kPa". The value is ignored when it is
// not available.
QString kiloPascal(double value, bool available)
{
    return available ? QStringLiteral("%1 kPa").arg(value, 0, 'f', 2) : kNotAvailable;
}

} // namespace

QString EModQualityDialog::formatCountPercent(int count, int total)
{
    // A zero or negative total would divide by zero below, so it reads "n/a" instead.
    if (total <= 0)
        return kNotAvailable;
    // For example, 3 of 40 gives "3 (7.5%)". The share is taken in floating point, so 1 of 3 gives
    // "1 (33.3%)".
    return QStringLiteral("%1 (%2%)").arg(count).arg(count * 100.0 / total, 0, 'f', 1);
}

QString EModQualityDialog::trafficLight(double value, double greenBelow, double amberBelow)
{
    // The limits are strict. With limits 0.05 and 0.2, a value of 0.05 is amber and 0.2 is red. A
    // NaN fails both comparisons and is shown red.
    return light(value < greenBelow ? "#2e7d32" : value < amberBelow ? "#f9a825" : "#c62828");
}

QString EModQualityDialog::greyLight()
{
    return light("#9e9e9e");
}

QString EModQualityDialog::modulusBasisText(const EModQualityReport& report)
{
    // NotCompared has no case and falls to default, so it yields an empty string and the
    // constructor adds no modulus line.
    switch (report.modulusBasis) {
    case EModQualityReport::ModulusBasis::Same:
        return QStringLiteral("The dataset's Young's modulus was computed from this column with these settings.");
    case EModQualityReport::ModulusBasis::Different: {
        QStringList differences;
        // Each recorded difference becomes one item of a "; "-joined list inside the sentence.
        for (const std::string& difference : report.modulusDifferences)
            differences << QString::fromStdString(difference);
        return QStringLiteral("\u26A0 The dataset's Young's modulus was computed otherwise, so these figures are not "
                              "those of its modulus: %1.")
            .arg(differences.join(QStringLiteral("; ")));
    }
    case EModQualityReport::ModulusBasis::NotRecorded:
        return QStringLiteral("\u26A0 The settings the dataset's Young's modulus was computed with are not recorded; "
                              "these figures may not be those of its modulus.");
    default:
        return QString();
    }
}

EModQualityDialog::EModQualityDialog(const EModQualityReport& report, const QString& datasetName, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("YM Quality Assessment"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(makeRichLabel(QStringLiteral("<b>Dataset:</b> %1").arg(nameAsRichText(datasetName)), this));

    // The figures are read as those of the dataset's modulus; they are not when it was
    // computed from another column or with other settings than the page's.
    auto* assessed = new QLabel(QStringLiteral("Assessed: ") + QString::fromStdString(describeAssessment(report)), this);
    assessed->setObjectName(QStringLiteral("emodQualityAssessed"));
    // Plain text keeps the assessment description from being read as markup, whatever characters
    // the column or settings contain. Making it selectable lets the user copy it.
    assessed->setTextFormat(Qt::PlainText);
    assessed->setWordWrap(true);
    assessed->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(assessed);
    const QString basis = modulusBasisText(report);
    // Only Same, Different and NotRecorded produce a line; an uncompared report adds nothing here.
    if (!basis.isEmpty()) {
        auto* modulus = new QLabel(basis, this);
        modulus->setObjectName(QStringLiteral("emodQualityModulus"));
        modulus->setTextFormat(Qt::PlainText);
        modulus->setWordWrap(true);
        modulus->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(modulus);
    }

    // All warnings go into one label, one "Warning:" line each and joined by newlines. It is shown
    // above the figures whether or not they are valid.
    if (!report.warnings.empty()) {
        QStringList lines;
        for (const std::string& warning : report.warnings)
            lines << QStringLiteral("\u26A0 Warning: ") + QString::fromStdString(warning);
        auto* warnings = new QLabel(lines.join(QLatin1Char('\n')), this);
        warnings->setObjectName(QStringLiteral("emodQualityWarnings"));
        warnings->setTextFormat(Qt::PlainText);
        warnings->setWordWrap(true);
        warnings->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(warnings);
    }

    // The figures below divide by total, so an invalid report or one with no events goes to the
    // else branch and shows only its problem.
    if (report.valid && report.total > 0) {
        // Share of the given events that got no modulus. For example, 180 mapped of 200 gives 0.1,
        // which the limits 0.05 and 0.2 show amber.
        const double unmapped = 1.0 - static_cast<double>(report.mapped) / report.total;
        QGroupBox* coverage = makeGroup(QStringLiteral("Coverage"), layout, this);
        addRich(coverage, QStringLiteral("%1 <b>Mapped:</b> %2")
                              .arg(trafficLight(unmapped, 0.05, 0.2), formatCountPercent(report.mapped, report.total)));
        // The four causes use total as their denominator, as the mapped line does, so all five
        // percentages are of the same event count.
        addIndented(coverage, QStringLiteral("Area too small: %1").arg(formatCountPercent(report.areaTooSmall, report.total)));
        addIndented(coverage, QStringLiteral("Area too large: %1").arg(formatCountPercent(report.areaTooLarge, report.total)));
        addIndented(coverage, QStringLiteral("Deform too low: %1").arg(formatCountPercent(report.deformTooLow, report.total)));
        addIndented(coverage, QStringLiteral("Deform too high: %1").arg(formatCountPercent(report.deformTooHigh, report.total)));

        // A figure without events behind it is no good result: it reads "n/a" under a grey
        // light, never 0 under a green one.
        const bool anyMapped = report.mapped > 0;
        QGroupBox* boundary = makeGroup(QStringLiteral("Boundary Proximity"), layout, this);
        if (anyMapped) {
            // Share of mapped events, not of all events. For example, 20 near the edge of 180
            // mapped gives about 0.111, amber under the limits 0.1 and 0.3. anyMapped keeps this
            // division from being by zero.
            const double nearShare = static_cast<double>(report.nearEdge) / report.mapped;
            addRich(boundary, QStringLiteral("%1 <b>Near low-deformation edge:</b> %2 of mapped events")
                                  .arg(trafficLight(nearShare, 0.1, 0.3),
                                       formatCountPercent(report.nearEdge, report.mapped)));
        } else {
            addRich(boundary, QStringLiteral("%1 <b>Near low-deformation edge:</b> n/a (no mapped events)").arg(greyLight()));
        }
        addIndented(boundary, QStringLiteral("Events within 10% of the local lower LUT boundary at their cell size"));
        addIndented(boundary, QStringLiteral("These events yield less reliable (lower-bound) YM estimates"));

        // No spread (one event, or most at one deformation) makes every sensitivity 0.
        const bool sensitivityKnown = anyMapped && report.sensitivityCount > 0 &&
                                      std::isfinite(report.deformationSpread) && report.deformationSpread > 0.0;
        // When sensitivityKnown is false, both the headline and the high-sensitivity count read
        // n/a. When it is true, the median is coloured with limits 0.3 and 0.7, so 0.5 is amber.
        QGroupBox* sensitivity = makeGroup(QStringLiteral("Gradient Sensitivity"), layout, this);
        addRich(sensitivity, QStringLiteral("%1 <b>Median sensitivity:</b> %2")
                                 .arg(sensitivityKnown ? trafficLight(report.medianSensitivity, 0.3, 0.7) : greyLight(),
                                      sensitivityKnown ? QString::number(report.medianSensitivity, 'f', 3)
                                                       : kNotAvailable));
        addIndented(sensitivity,
                    QStringLiteral("|dE/dd| * MAD(deform) / E — ratio of propagated deformation uncertainty to YM value"));
        // The high-sensitivity share is of all mapped events, not of sensitivityCount, so events
        // whose sensitivity could not be taken still count in the denominator.
        addIndented(sensitivity, QStringLiteral("High sensitivity events (>1.0): %1")
                                     .arg(sensitivityKnown
                                              ? formatCountPercent(report.highSensitivityCount, report.mapped)
                                              : kNotAvailable));

        // The bias compares with the interior median: without interior events there is none.
        const bool interiorKnown = report.mapped - report.nearEdge > 0 && report.medianEmodulusInterior > 1e-10;
        // interiorKnown needs at least one mapped event away from the edge and an interior median
        // above 1e-10, since the bias is relative to that median. Without both, the bias shows
        // grey and n/a.
        QGroupBox* bias = makeGroup(QStringLiteral("Population Bias"), layout, this);
        // The bias is coloured from its raw value with limits 0.05 and 0.15 and printed as a
        // percentage, so 0.08 is amber and reads "8.0%".
        addRich(bias, QStringLiteral("%1 <b>Bias:</b> %2")
                          .arg(interiorKnown ? trafficLight(report.bias, 0.05, 0.15) : greyLight(),
                               interiorKnown ? QString::number(report.bias * 100.0, 'f', 1) + QLatin1Char('%')
                                             : kNotAvailable));
        addIndented(bias, QStringLiteral("Median YM (all mapped): %1").arg(kiloPascal(report.medianEmodulusAll, anyMapped)));
        // The interior median is printed whenever interior events exist, even when it is too small
        // for the bias above to be shown.
        addIndented(bias, QStringLiteral("Median YM (interior only): %1")
                              .arg(kiloPascal(report.medianEmodulusInterior, report.mapped - report.nearEdge > 0)));
    } else {
        // Shown both for an invalid report and for a valid one with no events. The problem line
        // follows only when the report names one.
        layout->addWidget(new QLabel(QStringLiteral("No data available for quality assessment."), this));
        if (!report.problem.empty()) {
            auto* why = new QLabel(QString::fromStdString(report.problem), this);
            why->setObjectName(QStringLiteral("emodQualityProblem"));
            why->setTextFormat(Qt::PlainText);
            why->setWordWrap(true);
            why->setTextInteractionFlags(Qt::TextSelectableByMouse);
            layout->addWidget(why);
        }
    }

    // A single OK button. accept closes the dialog, and nothing is read back from it.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

EModQualityDialog::~EModQualityDialog() = default;

} // namespace Tervane3
