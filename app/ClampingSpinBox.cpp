// The spin box of the "Event:" row and any other box that clamps what is typed.
#include "app/ClampingSpinBox.h"

#include <QRegularExpression>

namespace Tervane3 {

QValidator::State ClampingSpinBox::validate(QString& input, int& pos) const
{
    const QValidator::State state = QSpinBox::validate(input, pos);
    if (state != QValidator::Invalid)
        return state;
    // Only a whole number (between prefix and suffix) is clamped; any other text stays refused.
    QString number = input;
    if (!prefix().isEmpty() && number.startsWith(prefix()))
        number.remove(0, prefix().size());
    if (!suffix().isEmpty() && number.endsWith(suffix()))
        number.chop(suffix().size());
    static const QRegularExpression whole(QStringLiteral(R"(\A\s*([-+]?)([0-9]+)\s*\z)"));
    const QRegularExpressionMatch match = whole.match(number);
    if (!match.hasMatch())
        return state;
    const bool negative = match.captured(1) == QLatin1String("-");
    bool ok = false;
    const qlonglong magnitude = match.captured(2).toLongLong(&ok);
    const qlonglong value = negative ? -magnitude : magnitude;
    if (ok && value >= minimum() && value <= maximum())
        return state; // refused for another reason
    // Too many digits for 64 bits lies beyond the bound of its sign.
    const bool aboveRange = ok ? value > maximum() : !negative;
    const int bound = aboveRange ? maximum() : minimum();
    input = prefix() + textFromValue(bound) + suffix();
    pos = input.size() - suffix().size();
    return QValidator::Acceptable;
}

} // namespace Tervane3
