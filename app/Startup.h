// The preparation of the application object in main(): locale-independent numbers, the
// program's identity (which also names the settings store), resources, icon and look, and
// the guards that keep a passing wheel or a typed number from changing a value.
#pragma once

class QApplication;

namespace Tervane3 {

// Call right after the application object exists, before any window is built.
void configureApplication(QApplication& app);

// The part of it that shapes what the user sees and how input reaches the widgets: the look
// (style, palette, style sheet and the resources it names) and the input guards. The
// application's font is the desktop's: the program sets none. Tests and the screenshot tools
// prepare their application objects with this, so that they see what the program shows.
void prepareUserInterface(QApplication& app);

} // namespace Tervane3
