// Numbers typed into spin boxes and number fields: a validator wrapped around each entry's
// own that keeps every keystroke, and the reading of the text when the edit ends.
#include "app/NumberEntryGuard.h"

#include "app/WheelGuard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QFocusEvent>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <QToolTip>
#include <QValidator>
#include <QVariant>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace Tervane3 {

namespace {

// Set once an entry is watched (its validator wrapped, a box's keyboard tracking off).
const char* const kAdopted = "tervane3NumberEntry";
// A number field's text when its edit began: what a refusal goes back to.
const char* const kTextBefore = "tervane3NumberTextBefore";

// More decimals than any double has: a field without a limit of its own.
constexpr int kAnyDecimals = 1000;
// The longest typed text a reason quotes whole; a longer one is shortened in the middle, so
// that the reason itself stays on the screen.
constexpr int kQuotedWhole = 24;
constexpr int kQuotedEnds = 10;

enum class Fault { None, Empty, Comma, NotANumber, NotWhole, OutOfRange, TooManyDecimals };

// What an entry takes.
struct Rules
{
    bool field = false; // a number field (a table cell's editor), not a spin box
    bool whole = false;
    double minimum = -std::numeric_limits<double>::infinity();
    double maximum = std::numeric_limits<double>::infinity();
    int decimals = kAnyDecimals;
    QString special; // a spin box's text for its minimum ("auto")
    QString prefix;
    QString suffix;
};

struct Reading
{
    Fault fault = Fault::None;
    double value = 0.0;
    bool special = false;
};

bool isSpinBox(const QObject* object)
{
    // Not the date and time boxes, whose texts are no numbers.
    return qobject_cast<const QSpinBox*>(object) || qobject_cast<const QDoubleSpinBox*>(object);
}

QLineEdit* lineEditOf(const QAbstractSpinBox* box)
{
    return box->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
}

// Reads a text as the entry with these rules reads it.
Reading read(const Rules& rules, const QString& shown)
{
    Reading reading;
    QString text = shown;
    if (!rules.special.isEmpty() && (text == rules.special || text.trimmed() == rules.special.trimmed())) {
        reading.special = true;
        reading.value = rules.minimum;
        return reading;
    }
    if (!rules.prefix.isEmpty() && text.startsWith(rules.prefix))
        text.remove(0, rules.prefix.size());
    if (!rules.suffix.isEmpty() && text.endsWith(rules.suffix))
        text.chop(rules.suffix.size());
    text = text.trimmed();
    if (text.isEmpty()) {
        reading.fault = Fault::Empty;
        return reading;
    }
    static const QRegularExpression number(QStringLiteral(R"(\A[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?\z)"));
    if (!number.match(text).hasMatch()) {
        QString pointed = text;
        pointed.replace(QLatin1Char(','), QLatin1Char('.'));
        reading.fault = text.contains(QLatin1Char(',')) && number.match(pointed).hasMatch() ? Fault::Comma
                                                                                             : Fault::NotANumber;
        return reading;
    }
    const QByteArray latin = text.toLatin1();
    errno = 0;
    const double value = std::strtod(latin.constData(), nullptr);
    if (errno == ERANGE || !std::isfinite(value)) {
        // Too large for any number, or too close to 0 to hold apart from it.
        reading.fault = std::fabs(value) >= 1.0 ? Fault::OutOfRange : rules.whole ? Fault::NotWhole
                                                                                  : Fault::TooManyDecimals;
        return reading;
    }
    reading.value = value;
    if (rules.whole && value != std::floor(value))
        reading.fault = Fault::NotWhole;
    else if (value < rules.minimum || value > rules.maximum)
        reading.fault = Fault::OutOfRange;
    else if (!rules.whole && rules.decimals < kAnyDecimals
             && QString::number(value, 'f', rules.decimals).toDouble() != value)
        reading.fault = Fault::TooManyDecimals;
    return reading;
}

class EntryValidator : public QValidator
{
public:
    EntryValidator(QWidget* owner, const QValidator* own, QObject* parent)
        : QValidator(parent)
        , entry(owner)
        , inner(own)
    {
    }

    const QValidator* own() const { return inner; }

    // Every text stays as typed; it is Acceptable only when the entry would take it.
    State validate(QString& input, int&) const override;

    // Nothing typed is changed unseen (a spin box's own fixup removes commas).
    void fixup(QString&) const override {}

private:
    QPointer<QWidget> entry;
    QPointer<const QValidator> inner;
};

// The line edit's own number validator, whatever it is wrapped in; null for a text field.
const QValidator* numberValidatorOf(const QLineEdit* edit)
{
    const QValidator* validator = edit->validator();
    if (const auto* wrapped = dynamic_cast<const EntryValidator*>(validator))
        validator = wrapped->own();
    if (qobject_cast<const QDoubleValidator*>(validator) || qobject_cast<const QIntValidator*>(validator))
        return validator;
    return nullptr;
}

// The entry a watched object belongs to: a spin box (the box or its text field) or a number
// field; null for anything else.
QWidget* entryOf(QObject* watched)
{
    if (!watched->isWidgetType())
        return nullptr;
    if (isSpinBox(watched))
        return static_cast<QWidget*>(watched);
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit)
        return nullptr;
    if (edit->parent() && isSpinBox(edit->parent()))
        return static_cast<QWidget*>(edit->parent());
    return numberValidatorOf(edit) ? edit : nullptr;
}

QLineEdit* textFieldOf(QWidget* entry)
{
    if (auto* box = qobject_cast<QAbstractSpinBox*>(entry))
        return lineEditOf(box);
    return qobject_cast<QLineEdit*>(entry);
}

Rules rulesOf(const QWidget* entry)
{
    Rules rules;
    if (const auto* spin = qobject_cast<const QSpinBox*>(entry)) {
        rules.whole = true;
        rules.minimum = spin->minimum();
        rules.maximum = spin->maximum();
        rules.special = spin->specialValueText();
        rules.prefix = spin->prefix();
        rules.suffix = spin->suffix();
    } else if (const auto* decimalSpin = qobject_cast<const QDoubleSpinBox*>(entry)) {
        rules.minimum = decimalSpin->minimum();
        rules.maximum = decimalSpin->maximum();
        rules.decimals = decimalSpin->decimals();
        rules.special = decimalSpin->specialValueText();
        rules.prefix = decimalSpin->prefix();
        rules.suffix = decimalSpin->suffix();
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(entry)) {
        rules.field = true;
        const QValidator* validator = numberValidatorOf(edit);
        if (const auto* number = qobject_cast<const QDoubleValidator*>(validator)) {
            rules.minimum = number->bottom();
            rules.maximum = number->top();
            rules.decimals = std::min(number->decimals(), kAnyDecimals);
        } else if (const auto* count = qobject_cast<const QIntValidator*>(validator)) {
            rules.whole = true;
            rules.minimum = count->bottom();
            rules.maximum = count->top();
        }
    }
    return rules;
}

QValidator::State EntryValidator::validate(QString& input, int&) const
{
    if (!entry)
        return Intermediate;
    return read(rulesOf(entry), input).fault == Fault::None ? Acceptable : Intermediate;
}

// A box's text for its value, as the box writes it.
struct SpinText : QSpinBox
{
    using QSpinBox::textFromValue;
};
struct DoubleSpinText : QDoubleSpinBox
{
    using QDoubleSpinBox::textFromValue;
};

QString shownText(const QAbstractSpinBox* box)
{
    if (const auto* spin = qobject_cast<const QSpinBox*>(box)) {
        if (!spin->specialValueText().isEmpty() && spin->value() == spin->minimum())
            return spin->specialValueText();
        return spin->prefix() + (spin->*(&SpinText::textFromValue))(spin->value()) + spin->suffix();
    }
    const auto* spin = static_cast<const QDoubleSpinBox*>(box);
    if (!spin->specialValueText().isEmpty() && spin->value() == spin->minimum())
        return spin->specialValueText();
    return spin->prefix() + (spin->*(&DoubleSpinText::textFromValue))(spin->value()) + spin->suffix();
}

void setValueOf(QAbstractSpinBox* box, double value)
{
    if (auto* spin = qobject_cast<QSpinBox*>(box))
        spin->setValue(static_cast<int>(value));
    else
        static_cast<QDoubleSpinBox*>(box)->setValue(value);
}

// Shows the box's value again (and ends its pending edit) without telling anyone.
void showValueAgain(QAbstractSpinBox* box)
{
    if (auto* spin = qobject_cast<QSpinBox*>(box))
        spin->setValue(spin->value());
    else
        static_cast<QDoubleSpinBox*>(box)->setValue(static_cast<QDoubleSpinBox*>(box)->value());
}

void adopt(QWidget* entry)
{
    if (entry->property(kAdopted).toBool())
        return;
    QLineEdit* edit = textFieldOf(entry);
    if (!edit)
        return;
    entry->setProperty(kAdopted, true);
    // The box's value changes when the edit ends, not with each keystroke ("9" of "90").
    if (auto* box = qobject_cast<QAbstractSpinBox*>(entry))
        box->setKeyboardTracking(false);
    else
        entry->setProperty(kTextBefore, edit->text());
    if (!dynamic_cast<const EntryValidator*>(edit->validator()))
        edit->setValidator(new EntryValidator(entry, edit->validator(), edit));
}

// Whether the entry's text is an edit not yet read.
bool editPending(QWidget* entry)
{
    const QLineEdit* edit = textFieldOf(entry);
    if (!edit)
        return false;
    if (const auto* box = qobject_cast<const QAbstractSpinBox*>(entry))
        return edit->text() != shownText(box);
    return edit->text() != entry->property(kTextBefore).toString();
}

QString quoted(const QString& typed)
{
    if (typed.size() <= kQuotedWhole)
        return QStringLiteral("\"%1\"").arg(typed);
    return QStringLiteral("\"%1\u2026%2\" (%3 characters)")
        .arg(typed.left(kQuotedEnds), typed.right(kQuotedEnds))
        .arg(typed.size());
}

QString bound(double value, bool whole)
{
    return whole ? QString::number(value, 'f', 0) : QString::number(value, 'g', 15);
}

// What the entry takes: its range (and decimals), then how a number is written; short lines,
// so that the tooltip stays on the screen.
QString takenText(const Rules& rules)
{
    const QString entry = rules.field ? QStringLiteral("This cell") : QStringLiteral("This box");
    QString text;
    if (rules.whole) {
        text = QStringLiteral("%1 takes whole numbers from %2 to %3")
                   .arg(entry, bound(rules.minimum, true), bound(rules.maximum, true));
    } else {
        const bool bounded = std::isfinite(rules.minimum) || std::isfinite(rules.maximum);
        text = bounded ? QStringLiteral("%1 takes numbers from %2 to %3")
                             .arg(entry, bound(rules.minimum, false), bound(rules.maximum, false))
                       : QStringLiteral("%1 takes any finite number").arg(entry);
        if (rules.decimals < kAnyDecimals)
            text += rules.decimals == 1 ? QStringLiteral(" with at most 1 decimal")
                                        : QStringLiteral(" with at most %1 decimals").arg(rules.decimals);
    }
    if (!rules.special.isEmpty())
        text += QStringLiteral(", or \"%1\"").arg(rules.special);
    text += QLatin1Char('.');
    if (!rules.whole)
        text += QStringLiteral("\nWrite a decimal point (1.5); an exponent may follow (2e-3).");
    return text;
}

QString reasonText(const Rules& rules, Fault fault, const QString& typed)
{
    QString lead;
    switch (fault) {
    case Fault::None:
        return QString();
    case Fault::Empty:
        lead = QStringLiteral("An empty entry was not taken.");
        break;
    case Fault::Comma:
        lead = QStringLiteral("%1 was not taken: a decimal point is needed, not a comma.").arg(quoted(typed));
        break;
    case Fault::NotANumber:
        lead = QStringLiteral("%1 was not taken: it is not a number.").arg(quoted(typed));
        break;
    case Fault::NotWhole:
        lead = QStringLiteral("%1 was not taken: it is not a whole number.").arg(quoted(typed));
        break;
    case Fault::OutOfRange:
        lead = QStringLiteral("%1 was not taken: it lies beyond the range.").arg(quoted(typed));
        break;
    case Fault::TooManyDecimals:
        lead = QStringLiteral("%1 was not taken: it has more decimals than are kept.").arg(quoted(typed));
        break;
    }
    return lead + QLatin1Char('\n') + takenText(rules);
}

// The number part of a text: without prefix, suffix and surrounding blanks.
QString numberPart(const Rules& rules, QString text)
{
    if (!rules.prefix.isEmpty() && text.startsWith(rules.prefix))
        text.remove(0, rules.prefix.size());
    if (!rules.suffix.isEmpty() && text.endsWith(rules.suffix))
        text.chop(rules.suffix.size());
    return text.trimmed();
}

QPoint tipPlace(const QWidget* entry)
{
    return entry->mapToGlobal(QPoint(0, entry->height()));
}

enum class End { Enter, Leave, Step };

// Ends the edit under way. Returns the reason of a refusal, or an empty text when the entry
// took the text (or there was nothing to read). On a refusal the entry keeps its value; the
// typed text stays after Enter and goes otherwise. May run the entry's own slots, which can
// delete it.
QString settle(QWidget* entry, End end)
{
    if (!editPending(entry))
        return QString();
    QLineEdit* edit = textFieldOf(entry);
    const QString text = edit->text();
    const Rules rules = rulesOf(entry);
    const Reading reading = read(rules, text);
    auto* box = qobject_cast<QAbstractSpinBox*>(entry);
    if (reading.fault == Fault::None) {
        if (box)
            setValueOf(box, reading.value);
        else
            entry->setProperty(kTextBefore, text);
        return QString();
    }
    const QString reason = reasonText(rules, reading.fault, numberPart(rules, text));
    if (end != End::Enter) {
        if (box)
            showValueAgain(box);
        else
            edit->setText(entry->property(kTextBefore).toString());
    }
    return reason;
}

} // namespace

QString NumberEntryGuard::refusalText(const QWidget* entry, const QString& typed)
{
    const Rules rules = rulesOf(entry);
    return reasonText(rules, read(rules, typed).fault, numberPart(rules, typed));
}

void NumberEntryGuard::showLater(const QString& text, const QPoint& at)
{
    pendingText = text;
    pendingAt = at;
    // A click that moved the focus is still going on: its release would hide the tooltip.
    if (QGuiApplication::mouseButtons() == Qt::NoButton)
        QTimer::singleShot(0, this, &NumberEntryGuard::showPending);
}

void NumberEntryGuard::showPending()
{
    if (pendingText.isEmpty())
        return;
    QToolTip::showText(pendingAt, pendingText);
    pendingText.clear();
}

bool NumberEntryGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonRelease && !pendingText.isEmpty()) {
        QTimer::singleShot(0, this, &NumberEntryGuard::showPending);
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::FocusIn && type != QEvent::FocusOut && type != QEvent::Wheel
        && type != QEvent::MouseButtonPress && type != QEvent::Polish)
        return false;
    QWidget* entry = entryOf(watched);
    if (!entry)
        return false;
    if (const auto* box = qobject_cast<const QAbstractSpinBox*>(entry); box && box->isReadOnly())
        return false;
    if (const auto* edit = qobject_cast<const QLineEdit*>(entry); edit && edit->isReadOnly())
        return false;
    adopt(entry);
    QPointer<QWidget> alive(entry);
    switch (type) {
    case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (!qobject_cast<QAbstractSpinBox*>(entry) && reason != Qt::ActiveWindowFocusReason
            && reason != Qt::PopupFocusReason)
            entry->setProperty(kTextBefore, textFieldOf(entry)->text());
        return false;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool step = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
        if (key != Qt::Key_Return && key != Qt::Key_Enter && !(step && qobject_cast<QAbstractSpinBox*>(entry)))
            return false;
        const QString reason = settle(entry, step ? End::Step : End::Enter);
        if (!alive)
            return true;
        if (reason.isEmpty())
            return false;
        QToolTip::showText(tipPlace(entry), reason, entry);
        // Refused: not taken by the box, nor by a dialog as its accepting Enter.
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::Wheel: {
        // A press on a box's arrows, or the wheel of a box the user chose, steps from the
        // value; a press inside the text field only places the cursor.
        auto* box = qobject_cast<QAbstractSpinBox*>(entry);
        if (!box || (type == QEvent::MouseButtonPress && watched != box)
            || (type == QEvent::Wheel && !(box->hasFocus() && WheelGuard::takesWheel(box))))
            return false;
        const QString reason = settle(entry, End::Step);
        if (!alive)
            return true;
        if (reason.isEmpty())
            return false;
        QToolTip::showText(tipPlace(entry), reason, entry);
        return true;
    }
    case QEvent::FocusOut: {
        const QPoint at = tipPlace(entry);
        const QString reason = settle(entry, End::Leave);
        if (!reason.isEmpty())
            showLater(reason, at);
        return false;
    }
    default:
        return false;
    }
}

} // namespace Tervane3
