// Scientific notation in spin boxes: a validator wrapped around each box's own that lets an
// exponent be typed, and the rewrite into plain digits when the edit is finished.
#include "app/NumberEntryGuard.h"

#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolTip>
#include <QVariant>
#include <QValidator>

#include <cmath>

namespace Tervane3 {

namespace {

// The box's value when the user began the edit now under way (while typing, the box already
// takes each prefix that is a number: "1" of "1e-9").
const char* const kValueBeforeEdit = "tervane3ValueBeforeEdit";

double valueOf(const QAbstractSpinBox* box)
{
    if (const auto* spin = qobject_cast<const QSpinBox*>(box))
        return spin->value();
    return static_cast<const QDoubleSpinBox*>(box)->value();
}

void setValueOf(QAbstractSpinBox* box, double value)
{
    if (auto* spin = qobject_cast<QSpinBox*>(box))
        spin->setValue(static_cast<int>(value));
    else
        static_cast<QDoubleSpinBox*>(box)->setValue(value);
}

// The most decimals a plain rewrite of a typed number gets; a box with fewer refuses it.
constexpr int kMaxPlainDecimals = 30;

QString prefixOf(const QAbstractSpinBox* box)
{
    if (const auto* spin = qobject_cast<const QSpinBox*>(box))
        return spin->prefix();
    if (const auto* spin = qobject_cast<const QDoubleSpinBox*>(box))
        return spin->prefix();
    return QString();
}

QString suffixOf(const QAbstractSpinBox* box)
{
    if (const auto* spin = qobject_cast<const QSpinBox*>(box))
        return spin->suffix();
    if (const auto* spin = qobject_cast<const QDoubleSpinBox*>(box))
        return spin->suffix();
    return QString();
}

// The number part of a box's text: without prefix, suffix and surrounding blanks.
QString numberPart(const QAbstractSpinBox* box, QString text)
{
    const QString prefix = prefixOf(box);
    const QString suffix = suffixOf(box);
    if (!prefix.isEmpty() && text.startsWith(prefix))
        text.remove(0, prefix.size());
    if (!suffix.isEmpty() && text.endsWith(suffix))
        text.chop(suffix.size());
    return text.trimmed();
}

// A number with the box's decimal point and an optional exponent. While typing (partial)
// the digits after the point or the exponent's letter may still be missing.
QRegularExpression numberPattern(const QAbstractSpinBox* box, bool complete)
{
    const QString point = QRegularExpression::escape(box->locale().decimalPoint());
    if (complete)
        return QRegularExpression(
            QStringLiteral(R"(\A[-+]?(?:\d+(?:%1\d*)?|%1\d+)(?:[eE][-+]?\d+)?\z)").arg(point));
    return QRegularExpression(QStringLiteral(R"(\A[-+]?(?:\d+(?:%1\d*)?|%1\d*)(?:[eE][-+]?\d*)?\z)").arg(point));
}

bool isSpinBox(const QObject* object)
{
    // Not the date and time boxes, whose texts are no numbers.
    return qobject_cast<const QSpinBox*>(object) || qobject_cast<const QDoubleSpinBox*>(object);
}

QLineEdit* lineEditOf(QAbstractSpinBox* box)
{
    return box->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
}

// The spin box an event belongs to: the box itself or its text field.
QAbstractSpinBox* spinBoxOf(QObject* watched)
{
    if (isSpinBox(watched))
        return static_cast<QAbstractSpinBox*>(watched);
    if (qobject_cast<QLineEdit*>(watched) && watched->parent() && isSpinBox(watched->parent()))
        return static_cast<QAbstractSpinBox*>(watched->parent());
    return nullptr;
}

// The number in plain digits with the box's decimal point, as few decimals as show it
// exactly (at most kMaxPlainDecimals); empty when a whole-number box cannot hold it.
QString plainNumber(const QAbstractSpinBox* box, double value)
{
    if (qobject_cast<const QSpinBox*>(box)) {
        if (value != std::floor(value))
            return QString();
        return QString::number(value, 'f', 0);
    }
    int decimals = 0;
    while (decimals < kMaxPlainDecimals && QString::number(value, 'f', decimals).toDouble() != value)
        ++decimals;
    QString text = QString::number(value, 'f', decimals);
    text.replace(QLatin1Char('.'), box->locale().decimalPoint());
    return text;
}

// The box's own validator, which also keeps a text on the way to a number the box refuses
// (an exponent being typed, more decimals than it has, a fraction in a whole-number box,
// a number beyond its range): Qt's own drops such a keystroke without a sign, so "1.5"
// became 15 and "-1e9" became -19. What the box cannot take is refused when the edit ends.
class ScientificEntryValidator : public QValidator
{
public:
    ScientificEntryValidator(QAbstractSpinBox* spinBox, const QValidator* own, QObject* parent)
        : QValidator(parent)
        , box(spinBox)
        , inner(own)
    {
    }

    State validate(QString& input, int& pos) const override
    {
        const State state = inner ? inner->validate(input, pos) : Acceptable;
        if (state != Invalid || !box)
            return state;
        return numberPattern(box, false).match(numberPart(box, input)).hasMatch() ? Intermediate : Invalid;
    }

    void fixup(QString& input) const override
    {
        if (inner)
            inner->fixup(input);
    }

private:
    QPointer<QAbstractSpinBox> box;
    QPointer<const QValidator> inner;
};

void wrapValidator(QAbstractSpinBox* box)
{
    QLineEdit* edit = lineEditOf(box);
    if (!edit || !edit->validator() || dynamic_cast<const ScientificEntryValidator*>(edit->validator()))
        return;
    edit->setValidator(new ScientificEntryValidator(box, edit->validator(), edit));
}

// Ends an edit whose text is a number: one in scientific notation is written out in plain
// digits, which the box then reads as its own; a number the box cannot take (beyond its
// range, more decimals than it has, a fraction in a whole-number box) is refused: the box
// gets back the value it had before the edit, and the refusal is shown at the box. keepText
// leaves the typed text in the field to be corrected. False when refused.
bool settleNumberText(QAbstractSpinBox* box, bool keepText)
{
    QLineEdit* edit = lineEditOf(box);
    if (!edit)
        return true;
    const QString shown = edit->text();
    const QString typed = numberPart(box, shown);
    const bool exponent = typed.contains(QLatin1Char('e'), Qt::CaseInsensitive);
    QString probe = shown;
    int pos = probe.size();
    // Qt reads some exponents itself, but beyond the box's decimals ("1e-9" held while
    // "0.00" is shown): each goes through the plain digits.
    if (!exponent && box->validate(probe, pos) == QValidator::Acceptable)
        return true;
    // No number at all (empty, a lone sign): the box's own handling.
    if (typed.isEmpty() || !numberPattern(box, false).match(typed).hasMatch())
        return true;
    if (numberPattern(box, true).match(typed).hasMatch()) {
        QString c = typed;
        c.replace(box->locale().decimalPoint(), QLatin1Char('.'));
        bool ok = false;
        const double value = c.toDouble(&ok);
        const QString plain = ok && std::isfinite(value) ? plainNumber(box, value) : QString();
        if (!plain.isEmpty()) {
            QString candidate = prefixOf(box) + plain + suffixOf(box);
            pos = candidate.size();
            if (box->validate(candidate, pos) == QValidator::Acceptable) {
                if (candidate != shown)
                    edit->setText(candidate);
                return true;
            }
        }
    }
    const QVariant before = box->property(kValueBeforeEdit);
    if (before.isValid())
        setValueOf(box, before.toDouble());
    if (keepText) {
        // Unseen by the box, which reads some such texts itself ("1e-9" in a box of 2 decimals).
        const QSignalBlocker quiet(edit);
        edit->setText(shown);
    }
    QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), NumberEntryGuard::refusalText(box, typed), box);
    return false;
}

// Ends the edit under way: its value is the box's own from now on.
void endEdit(QAbstractSpinBox* box)
{
    box->setProperty(kValueBeforeEdit, QVariant());
}

} // namespace

QString NumberEntryGuard::refusalText(const QAbstractSpinBox* box, const QString& typed)
{
    if (const auto* spin = qobject_cast<const QSpinBox*>(box))
        return QStringLiteral("\"%1\" was not taken: this box takes whole numbers from %2 to %3.")
            .arg(typed)
            .arg(spin->minimum())
            .arg(spin->maximum());
    const auto* spin = qobject_cast<const QDoubleSpinBox*>(box);
    if (!spin)
        return QString();
    return QStringLiteral("\"%1\" was not taken: this box takes numbers from %2 to %3 with at most %4 decimals.")
        .arg(typed, QString::number(spin->minimum(), 'g', 15), QString::number(spin->maximum(), 'g', 15))
        .arg(spin->decimals());
}

bool NumberEntryGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::FocusOut && type != QEvent::Wheel
        && type != QEvent::MouseButtonPress)
        return false;
    QAbstractSpinBox* box = spinBoxOf(watched);
    if (!box || box->isReadOnly())
        return false;
    switch (type) {
    case QEvent::KeyPress: {
        wrapValidator(box);
        if (!box->property(kValueBeforeEdit).isValid())
            box->setProperty(kValueBeforeEdit, valueOf(box));
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Refused: the text stays for the user to correct, and a dialog is not accepted.
            if (!settleNumberText(box, true))
                return true;
            endEdit(box);
            return false;
        }
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            settleNumberText(box, false);
            endEdit(box);
        }
        return false;
    }
    case QEvent::MouseButtonPress:
        // A press on the arrows steps from the value; one inside the text field edits it.
        if (watched == box) {
            settleNumberText(box, false);
            endEdit(box);
        }
        return false;
    case QEvent::Wheel:
        if (box->hasFocus()) {
            settleNumberText(box, false);
            endEdit(box);
        }
        return false;
    default:
        settleNumberText(box, false);
        endEdit(box);
        return false;
    }
}

} // namespace Tervane3
