// Waiting on the GUI thread for work that runs on another thread (the check of a measurement
// in its child process, which takes as long as the machine makes it take): the windows keep
// painting and timers keep running, and a wait long enough to be noticed gets a progress
// window whose Cancel ends the work.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace Tervane3 {

// How long a wait goes before its progress window appears (the look of the window only;
// nothing is decided by it).
constexpr int ResponsiveWaitProgressDelayMs = 400;

// Runs the event loop until `ended()` is true; user input meanwhile waits for the end, as
// it would behind a blocking call, except on the progress window: window-modal over
// `parent`, named "fileCheckProgress", showing `label` and a "Cancel" button. Its Cancel
// calls `cancel` once, and the wait goes on until `ended()`. Returns false when cancelled.
// The progress window is the program's own, not a prompt: it asks nothing, and a wait that
// a busy machine makes long must not change what a flow's prompts are. GUI thread only.
bool waitResponsively(QWidget* parent, const QString& label, const std::function<bool()>& ended,
                      const std::function<void()>& cancel);

} // namespace Tervane3
