// A number typed into a spin box, also in scientific notation ("-1e9", "2.5E-3"), is read
// as that number, or refused visibly: never as another number. Qt's spin boxes take digits
// only and drop a keystroke they cannot take without a sign, so "-1e9" became -19, and "1.5"
// in a whole-number box 15.
//
// While the user types, a text on its way to a number stays as typed. When the edit ends
// (Enter, leaving the box, a step) a number in scientific notation that the box can hold is
// written out in plain digits, which the box then reads as its own; a number it cannot hold
// (beyond the range, more decimals than it has, a fraction in a whole-number box, an
// unfinished exponent) is refused with a tooltip at the box naming what it takes, the box
// keeps the value it had before the edit, and Enter leaves the text to be corrected.
#pragma once

#include <QObject>

class QAbstractSpinBox;

namespace Tervane3 {

// Installed once on the application object (installInputGuards): it holds for every
// QSpinBox and QDoubleSpinBox, their subclasses and those inside standard dialogs.
class NumberEntryGuard : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The tooltip text of a refused entry (for the box and the text typed).
    static QString refusalText(const QAbstractSpinBox* box, const QString& typed);
};

} // namespace Tervane3
