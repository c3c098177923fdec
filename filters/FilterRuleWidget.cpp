// The range-rule row of the filter panel.
#include "filters/FilterRuleWidget.h"

#include "app/ElidingComboBox.h"
#include "core/RTDCReader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <cmath>

namespace Tervane3 {

namespace {

// Marks a combo item for a feature that is not in the available list; removePlaceholder finds that
// item by this suffix.
const QString kPlaceholderSuffix = QStringLiteral(" (n/a)");
constexpr int kMaxDecimals = 10;
// Range of both bound boxes, ±1e15.
constexpr double kSpinLimit = 1e15;

// A value rounded to the decimals as a QDoubleSpinBox rounds it when it is set.
double roundedTo(double value, int decimals)
{
    return QString::number(value, 'f', decimals).toDouble();
}

// The fewest decimals, from `least` up to 10, that show the value exactly.
int decimalsShowing(double value, int least)
{
    // A non-finite value gets just `least`. For 1.25 with least 1, one decimal does not give back
    // 1.25 but two do, so the result is 2. A value that no decimal count reproduces gets 10.
    if (!std::isfinite(value))
        return least;
    for (int decimals = least; decimals < kMaxDecimals; ++decimals) {
        if (roundedTo(value, decimals) == value)
            return decimals;
    }
    return kMaxDecimals;
}

// A combo sized for 16 characters without measuring its items: rows are made by the dozen,
// each offering every feature, and measuring all labels (or switching the size policy,
// which builds the popup at once) made a rebuild of the panel several times slower.
class FeatureCombo : public ElidingComboBox
{
public:
    using ElidingComboBox::ElidingComboBox;
    void changeEvent(QEvent* event) override
    {
        // A new font or style makes the cached size stale.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            cachedHint = QSize();
        ElidingComboBox::changeEvent(event);
    }
    QSize sizeHint() const override
    {
        if (!cachedHint.isValid()) {
            QStyleOptionComboBox option;
            initStyleOption(&option);
            // The width is 16 advances of 'x' at the current font, not the width of any item.
            const QSize text(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 16, fontMetrics().height());
            cachedHint = style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, this);
        }
        return cachedHint;
    }
    // The minimum equals the hint, so a layout never squeezes the combo below 16 characters.
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    mutable QSize cachedHint;
};

// A bound box as wide as a sample bound ("-1234567.89"), or as the number it shows when that
// is longer: a box of the sample's width showed a bound of -1e9 as "-100000000", a number
// other than the rule's. The width follows the number when a bound is shown and when an
// edit is finished, never while the user types.
class BoundSpinBox : public QDoubleSpinBox
{
public:
    explicit BoundSpinBox(QWidget* parent)
        : QDoubleSpinBox(parent)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(this, &QAbstractSpinBox::editingFinished, this, &BoundSpinBox::fitShownNumber);
    }
    // Runs after an edit and after showBounds. The layout is asked again only when the text
    // differs from the one measured last.
    void fitShownNumber()
    {
        if (shownNumber == text())
            return;
        shownNumber = text();
        updateGeometry();
    }
    QSize sizeHint() const override
    {
        // As QAbstractSpinBox measures its range: the text, a blank and 2 pixels for the cursor.
        ensurePolished();
        const QFontMetrics metrics = fontMetrics();
        // The box is never narrower than the sample, and wider when the shown number needs it.
        const int textWidth = std::max(metrics.horizontalAdvance(QStringLiteral("-1234567.89")),
                                       metrics.horizontalAdvance(shownNumber));
        QStyleOptionSpinBox option;
        initStyleOption(&option);
        const QSize contents(textWidth + metrics.horizontalAdvance(QLatin1Char(' ')) + 2,
                             lineEdit()->sizeHint().height());
        return style()->sizeFromContents(QStyle::CT_SpinBox, &option, contents, this);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    QString shownNumber;
};

BoundSpinBox* boundSpin(const QString& objectName, const QString& toolTip, QWidget* parent)
{
    auto* spin = new BoundSpinBox(parent);
    spin->setObjectName(objectName);
    spin->setToolTip(toolTip);
    spin->setRange(-kSpinLimit, kSpinLimit);
    return spin;
}

} // namespace

// Three lines: the enable box, feature combo and remove button; the two bounds and invert; then
// the all-datasets buttons. Each combo item shows the reader's label and keeps the feature key as
// its data. The first feature's bounds are set before any signal is connected.
FilterRuleWidget::FilterRuleWidget(const std::vector<std::string>& features, std::shared_ptr<RTDCReader> rowReader,
                                   QWidget* parent)
    : RuleRowWidget(std::move(rowReader), parent)
{
    QHBoxLayout* line1 = createRowLayout();
    featureCombo = new FeatureCombo(this);
    featureCombo->setObjectName(QStringLiteral("featureCombo"));
    featureCombo->setMinimumWidth(140);
    line1->addWidget(enabledCheck);
    line1->addWidget(featureCombo, 1);
    line1->addWidget(removeButton);

    auto* line2 = new QHBoxLayout;
    line2->setContentsMargins(20, 0, 0, 0);
    line2->setSpacing(4);
    minSpin = boundSpin(QStringLiteral("minSpin"), QStringLiteral("Minimum value (inclusive)"), this);
    maxSpin = boundSpin(QStringLiteral("maxSpin"), QStringLiteral("Maximum value (inclusive)"), this);
    auto* dash = new QLabel(QStringLiteral("\u2013"), this);
    dash->setAlignment(Qt::AlignCenter);
    line2->addWidget(minSpin);
    line2->addWidget(dash);
    line2->addWidget(maxSpin);
    line2->addSpacing(12);
    line2->addWidget(invertCheck);
    line2->addStretch();
    rowLayout->addLayout(line2);
    rowLayout->addLayout(createAllButtonsLine());

    for (const std::string& key : features) {
        const QString text = reader ? QString::fromStdString(reader->featureLabel(key)) : QString::fromStdString(key);
        featureCombo->addItem(text, QString::fromStdString(key));
    }
    availableFeatures = features;
    if (featureCombo->count() > 0)
        onFeatureChanged(0);

    connect(featureCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &FilterRuleWidget::onFeatureChanged);
    // A bound typed or stepped by the user is reported as a bound edit; a feature change reports
    // false.
    connect(minSpin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double value) {
        minValue = value;
        reportChange(true);
    });
    connect(maxSpin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double value) {
        maxValue = value;
        reportChange(true);
    });
    connectFlagBoxes();
    connectButtons();
}

// Does nothing without a reader, or for an empty key or one not in availableFeatures (a
// placeholder). For a finite range 0.237 to 4.81: the span 4.573 gives 2 decimals and a grid of
// 0.01. 0.237 rounds to 0.24, which is inside the data, so it becomes 0.23; 4.81 rounds to itself
// and stays.
void FilterRuleWidget::onFeatureChanged(int)
{
    if (!reader)
        return;
    const std::string key = featureCombo->currentData(Qt::UserRole).toString().toStdString();
    if (key.empty() || std::find(availableFeatures.begin(), availableFeatures.end(), key) == availableFeatures.end())
        return;
    // A real feature is now selected, so any placeholder item goes away.
    if (unavailable)
        removePlaceholder();
    if (const auto range = reader->finiteRange(key)) {
        // Rounded to the grid of the decimals, then one grid step outward when rounding put
        // the bound inside the data, so that the fresh rule keeps every finite event.
        const int decimals = chooseColumnGrid(*range);
        const double grid = std::pow(10.0, -decimals);
        double lo = roundedTo(range->min, decimals);
        if (lo > range->min)
            lo = roundedTo(lo - grid, decimals);
        double hi = roundedTo(range->max, decimals);
        if (hi < range->max)
            hi = roundedTo(hi + grid, decimals);
        minValue = lo;
        maxValue = hi;
        showBounds();
    }
    // Also without a finite value (bounds kept): the stored rule must follow the feature
    // the row shows.
    reportChange(false);
}

int FilterRuleWidget::chooseColumnGrid(const RTDCReader::FiniteRange& range)
{
    const double span = range.max - range.min;
    columnDecimals = span < 0.1 ? 6 : span < 1 ? 4 : span < 100 ? 2 : 1;
    const double step = span > 0 ? span / 100.0 : 0.01;
    minSpin->setSingleStep(step);
    maxSpin->setSingleStep(step);
    return columnDecimals;
}

// Removes the last item carrying the suffix, and only that one. The combo's signals are blocked,
// so the index shift does not run onFeatureChanged.
void FilterRuleWidget::removePlaceholder()
{
    {
        const QSignalBlocker blocker(featureCombo);
        for (int i = featureCombo->count() - 1; i >= 0; --i) {
            if (featureCombo->itemText(i).endsWith(kPlaceholderSuffix)) {
                featureCombo->removeItem(i);
                break;
            }
        }
    }
    unavailable = false;
    updateWidgetsEnabled();
}

// The placeholder keeps the missing key as its data, so rule() still returns that key.
void FilterRuleWidget::appendPlaceholder(const QString& key)
{
    featureCombo->addItem(key + kPlaceholderSuffix, key);
    featureCombo->setCurrentIndex(featureCombo->count() - 1);
    unavailable = true;
}

// A row without its feature cannot be enabled and its bounds cannot be edited; the invert box is
// left as it is.
void FilterRuleWidget::updateWidgetsEnabled()
{
    enabledCheck->setEnabled(!unavailable);
    minSpin->setEnabled(!unavailable);
    maxSpin->setEnabled(!unavailable);
}

// Each bound gets at least the column's decimals, and more when needed to show its stored value
// exactly, so setValue does not round the rule's bound: 0.125 with 2 column decimals gets 3.
// Signals are blocked, so showing the bounds reports no change.
void FilterRuleWidget::showBounds()
{
    const QSignalBlocker blockMin(minSpin);
    const QSignalBlocker blockMax(maxSpin);
    minSpin->setDecimals(decimalsShowing(minValue, columnDecimals));
    maxSpin->setDecimals(decimalsShowing(maxValue, columnDecimals));
    minSpin->setValue(minValue);
    maxSpin->setValue(maxValue);
    for (QDoubleSpinBox* spin : {minSpin, maxSpin})
        static_cast<BoundSpinBox*>(spin)->fitShownNumber();
}

void FilterRuleWidget::setRule(const FilterRule& shown)
{
    {
        const QSignalBlocker blockEnabled(enabledCheck);
        const QSignalBlocker blockInvert(invertCheck);
        const QSignalBlocker blockCombo(featureCombo);
        const QSignalBlocker blockMin(minSpin);
        const QSignalBlocker blockMax(maxSpin);
        const QSignalBlocker blockRow(this);
        // In group mode the box is checked whatever the rule says.
        enabledCheck->setChecked(inGroup || shown.enabled);
        invertCheck->setChecked(shown.inverted);
        if (unavailable)
            removePlaceholder();
        const QString key = QString::fromStdString(shown.featureName);
        // The key must match exactly, case included.
        const int found = featureCombo->findData(key, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found >= 0) {
            featureCombo->setCurrentIndex(found);
            // The column's decimals and step; the bounds are the rule's.
            if (const auto range = reader ? reader->finiteRange(shown.featureName) : std::nullopt)
                chooseColumnGrid(*range);
        } else if (!key.isEmpty()) {
            appendPlaceholder(key);
        }
        minValue = shown.minValue;
        maxValue = shown.maxValue;
        showBounds();
    }
    // Runs after the blockers are released; the all-datasets buttons depend on ruleId.
    ruleId = shown.propagationId;
    boundEdit = false;
    refreshAllButtons();
    updateWidgetsEnabled();
}

// The feature is the current item's key, a placeholder's included. The bounds are the stored
// values, not read back from the boxes. In group mode enabled is always true.
FilterRule FilterRuleWidget::rule() const
{
    FilterRule shown;
    shown.type = RangeRule;
    shown.featureName = featureCombo->currentData(Qt::UserRole).toString().toStdString();
    shown.minValue = minValue;
    shown.maxValue = maxValue;
    shown.enabled = inGroup || enabledCheck->isChecked();
    shown.inverted = invertCheck->isChecked();
    shown.propagationId = ruleId;
    return shown;
}

void FilterRuleWidget::setPropagationId(const std::string& id)
{
    ruleId = id;
    refreshAllButtons();
}

// An identical list changes nothing. Otherwise the combo is rebuilt with its signals blocked, so
// the bounds stay and nothing is reported. The current key stays selected, or comes back as a
// placeholder when it is no longer offered; unavailable is recomputed from that.
void FilterRuleWidget::setAvailableFeatures(const std::vector<std::string>& features)
{
    if (features == availableFeatures)
        return;
    availableFeatures = features;
    const QString current = featureCombo->currentData(Qt::UserRole).toString();
    {
        const QSignalBlocker blocker(featureCombo);
        featureCombo->clear();
        for (const std::string& key : features) {
            const QString text =
                reader ? QString::fromStdString(reader->featureLabel(key)) : QString::fromStdString(key);
            featureCombo->addItem(text, QString::fromStdString(key));
        }
        int index = featureCombo->findData(current, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        unavailable = false;
        if (index < 0 && !current.isEmpty()) {
            featureCombo->addItem(current + kPlaceholderSuffix, current);
            index = featureCombo->count() - 1;
            unavailable = true;
        }
        if (index >= 0)
            featureCombo->setCurrentIndex(index);
    }
    updateWidgetsEnabled();
}

} // namespace Tervane3
