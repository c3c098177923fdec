// Installation of the application-wide input guards.
#include "app/InputGuards.h"

#include "app/NumberEntryGuard.h"
#include "app/WheelGuard.h"

#include <QCoreApplication>

namespace Tervane3 {

void installInputGuards(QCoreApplication& app)
{
    if (app.findChild<WheelGuard*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app.installEventFilter(new WheelGuard(&app));
    app.installEventFilter(new NumberEntryGuard(&app));
}

} // namespace Tervane3
