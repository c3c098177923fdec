// The look of the application: the "Fusion" style, a fixed light palette and one style
// sheet, sharing the teal accent #00abad. The three icons the sheet names are compiled-in
// resources (resources/).
#pragma once

#include <QPalette>
#include <QString>

class QApplication;

namespace Tervane3 {

class AppStyle
{
public:
    static QPalette palette();
    static QString styleSheet();
    // The look of a control that holds the keyboard focus: a border of two pixels in the
    // accent colour (one more than the plain border, taken from the padding, so that the
    // control keeps its size), a tint behind check boxes and radio buttons. A style sheet a
    // widget or a parent of its own sets wins over the application's whatever the selector,
    // so one that gives `selector` a border or a padding adds this rule to keep the focus
    // visible: `padding` is its own padding less one pixel on each side (empty: none set),
    // `colour` the frame's colour (a darker teal on a teal button).
    static QString focusRule(const QString& selector, const QString& padding = QString(),
                             const QString& colour = QStringLiteral("#00abad"));
    // Style "Fusion", the palette and the style sheet on the application.
    static void apply(QApplication& app);
};

} // namespace Tervane3
