// The wheel filter for drop-downs and spin boxes.
#include "app/WheelGuard.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QWheelEvent>
#include <QWidget>

namespace Tervane3 {

namespace {

// The drop-down or spin box the widget is, or lies in (a spin box's text field, an
// editable drop-down's field); null for any other widget.
QWidget* valueControlOf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w))
            return w;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

// The control, or a widget inside it, is the focus widget of its window (the window
// need not be the active one: the focus comes back with it).
bool holdsFocus(QWidget* control)
{
    const QWidget* focus = control->window()->focusWidget();
    return focus && (focus == control || control->isAncestorOf(focus));
}

} // namespace

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel || forwarding || !watched->isWidgetType())
        return false;
    QWidget* control = valueControlOf(static_cast<QWidget*>(watched));
    if (!control || holdsFocus(control))
        return false;

    // The control never sees the wheel; it goes to the widgets around it, innermost first,
    // as Qt hands on a wheel that a widget ignores, until one takes it (a scroll area).
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const QPointF global = wheel->globalPosition();
    forwarding = true;
    for (QWidget* w = control->parentWidget(); w; w = w->parentWidget()) {
        QWheelEvent handedOn(QPointF(w->mapFromGlobal(global.toPoint())), global, wheel->pixelDelta(), wheel->angleDelta(),
                             wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
        handedOn.ignore();
        QCoreApplication::sendEvent(w, &handedOn);
        if (handedOn.isAccepted() || w->isWindow() || w->testAttribute(Qt::WA_NoMousePropagation))
            break;
    }
    forwarding = false;
    event->accept();
    return true;
}

} // namespace Tervane3
