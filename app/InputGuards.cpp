// Installation of the application-wide input guards.
#include "app/InputGuards.h"

#include "app/NumberEntryGuard.h"
#include "app/TabStopGuard.h"
#include "app/WheelGuard.h"

#include <QCoreApplication>

namespace Tervane3 {

void installInputGuards(QCoreApplication& app)
{
    if (app.findChild<WheelGuard*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    // The filter installed last sees an event first: the guards that watch Tab (to tell a
    // focus the user gave) see the key before the Tab filter hands it on.
    app.installEventFilter(new TabStopGuard(&app));
    app.installEventFilter(new WheelGuard(&app));
    app.installEventFilter(new NumberEntryGuard(&app));
}

} // namespace Tervane3
