// Tab and Shift+Tab stop only at controls the user sees. Qt's focus chain also holds controls
// that are shown but lie outside what the window draws: the pages of a dock behind another
// dock's tab (moved out of the window), rows of a panel scrolled out of its view. A Tab that
// lands on such a control is pressed again, as often as needed, so that the user never
// presses a key that changes nothing on the screen; a control inside a scroll area is
// scrolled into view first, also when the focus comes from outside the area. A table, a list
// or a text field is one stop: Tab leaves it, the arrows move inside it.
#pragma once

#include <QObject>

class QKeyEvent;
class QWidget;

namespace Tervane3 {

// Installed once on the application object (installInputGuards), so it holds for every
// window and dialog, also those made later.
class TabStopGuard : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Whether the user sees at least part of the widget in its window now: it is shown and
    // neither its window's edge nor a parent's cuts it away altogether.
    static bool isSeen(const QWidget* widget);

    // Scrolls every scroll area, table and tree the widget lies in so that it comes into view.
    static void bringIntoView(QWidget* widget);

private:
    // Set while the key is handed on, so that the hand-over is not filtered again.
    bool forwarding = false;
};

} // namespace Tervane3
