// The application-wide guards that keep values from changing unless the user changes them:
// the wheel over a drop-down, spin box or slider the user has not chosen (WheelGuard) and
// numbers typed into spin boxes and number fields (NumberEntryGuard); and Tab stops only at
// controls the user sees (TabStopGuard). Installed at start-up and in the tests' set-up.
#pragma once

class QCoreApplication;

namespace Tervane3 {

// Installs the guards on the application object once (a second call does nothing).
void installInputGuards(QCoreApplication& app);

} // namespace Tervane3
