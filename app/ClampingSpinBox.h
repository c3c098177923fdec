// A spin box that takes a typed number beyond its range as its nearest bound.
#pragma once

#include <QSpinBox>

namespace Tervane3 {

// QSpinBox refuses the keystroke that takes the text beyond the range: with 1999 as the
// maximum, typing "5000" left "500" and showed event 500. Here the text becomes the bound
// instead, so that a number too large for the box goes to the last value.
class ClampingSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    using QSpinBox::QSpinBox;

    QValidator::State validate(QString& input, int& pos) const override;
};

} // namespace Tervane3
