// A number typed into a spin box or a number field (a line edit with a number validator, such
// as a table cell's editor) is read as it is written, or refused with a visible reason naming
// what the entry takes, and the entry keeps its value: never read as another number. Qt's
// boxes drop a keystroke they cannot take without a sign ("-5" in a box from 0 became 5,
// "--3" became 3) and read a comma as a digit grouping ("1,5" became 15).
//
// What an entry reads: plain digits with a decimal point and an optional exponent ("-1e9",
// "2.5E-3"), or a box's special text ("auto"). While the user types, nothing typed is dropped,
// added or judged: a spin box tells its value only when the edit ends (Enter, leaving the
// box, a step with the arrows or the wheel). Then a number the entry can hold becomes its
// value (a box shows it in its own format); anything else (a comma, an empty text, "NaN",
// "inf", "--3", a number beyond the range or with more decimals than the box shows, a
// fraction in a whole-number box) is refused: a tooltip at the entry names what it takes,
// the value stays, and Enter leaves the text to be corrected (a dialog is not accepted by it).
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

class QWidget;

namespace Tervane3 {

// Installed once on the application object (installInputGuards): it holds for every
// QSpinBox and QDoubleSpinBox, their subclasses and those inside standard dialogs, and for
// every line edit whose validator is a QIntValidator or QDoubleValidator.
class NumberEntryGuard : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The reason shown when the entry (a spin box or number field) refuses the text; empty
    // when it takes it.
    static QString refusalText(const QWidget* entry, const QString& typed);

private:
    // The reason of a refusal when the edit ended with the focus leaving, shown once the
    // click or key that moved the focus is over (a tooltip goes with the next mouse button).
    void showLater(const QString& text, const QPoint& at);
    void showPending();

    QString pendingText;
    QPoint pendingAt;
};

} // namespace Tervane3
