// A passing mouse wheel changes no value: a drop-down or spin box that does not have the
// keyboard focus ignores the wheel, which goes on to the widgets around it, so the panel
// under the pointer scrolls. A box the user clicked into (it has the focus) still takes it.
#pragma once

#include <QObject>

namespace Tervane3 {

// Installed once on the application object (installInputGuards), so it holds for every
// box of every window, dock and dialog, also those made later.
class WheelGuard : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Set while the wheel is handed on, so that the hand-over is not filtered again.
    bool forwarding = false;
};

} // namespace Tervane3
