// A passing mouse wheel changes no value: a drop-down, spin box, slider or tab bar that the
// user has not clicked or tabbed into ignores the wheel, which goes on to the widgets around
// it, so the panel under the pointer scrolls. A control the user chose (it holds the focus,
// given by a click, Tab or a shortcut) still takes it; a tab bar takes the focus from Tab
// only (a click chooses a tab, not the bar).
#pragma once

#include <QObject>

class QWidget;

namespace Tervane3 {

// Installed once on the application object (installInputGuards), so it holds for every
// control of every window, dock and dialog, also those made later.
//
// Qt gives the focus to a control whose focus policy includes the wheel before any event
// filter sees the wheel, so a check of the focus alone let every passing wheel through: each
// control the guard meets (when it is polished, before it is first shown) loses the wheel
// from its focus policy, and the focus counts only when the user gave it.
class WheelGuard : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Whether the wheel changes this control (or the control it lies in) now.
    static bool takesWheel(const QWidget* widget);

private:
    // Set while the wheel is handed on, so that the hand-over is not filtered again.
    bool forwarding = false;
    // Between the press and the release of Tab or Backtab: a focus given with the Tab reason
    // then is the user's.
    bool tabKeyDown = false;
};

} // namespace Tervane3
