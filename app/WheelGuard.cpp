// The wheel filter for drop-downs, spin boxes, sliders and tab bars.
#include "app/WheelGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTabBar>
#include <QVariant>
#include <QWheelEvent>
#include <QWidget>

namespace Tervane3 {

namespace {

// Set on a control while the focus it holds was given by the user (a click, Tab, Backtab or
// a shortcut); cleared when the focus moves on within its window or is given by the program.
const char* const kChosenByUser = "tervane3FocusChosenByUser";

bool isValueControl(const QWidget* w)
{
    // A tab bar's wheel switches its tabs: the pages of a dock or a window would change under
    // a passing pointer.
    if (qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QTabBar*>(w))
        return true;
    // A scroll bar's wheel scrolls, which is what the guard hands the wheel on for.
    return qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w);
}

// The drop-down, spin box, slider or tab bar the widget is, or lies in (a spin box's text field, an
// editable drop-down's field); null for any other widget.
QWidget* valueControlOf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (isValueControl(w))
            return w;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

// The control, or a widget inside it, is the focus widget of its window (the window need
// not be the active one: the focus comes back with it).
bool holdsFocus(const QWidget* control)
{
    const QWidget* focus = control->window()->focusWidget();
    return focus && (focus == control || control->isAncestorOf(focus));
}

// A wheel never gives the focus to the control or to the text field inside it.
void dropWheelFocus(QWidget* control)
{
    const auto withoutWheel = [](QWidget* w) {
        if ((w->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
            w->setFocusPolicy(Qt::StrongFocus);
    };
    withoutWheel(control);
    for (QWidget* child : control->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        withoutWheel(child);
}

// The control, or a widget inside it, has the application's keyboard focus.
bool hasFocusNow(const QWidget* control)
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == control || control->isAncestorOf(focus));
}

// `tabKeyDown`: a Tab or Backtab key is being pressed now. Qt also gives the focus with the
// Tab reason when the program disables or hides the control that held it (the focus moves on
// to the next one), which is no choice of the user's.
void noteFocus(QWidget* control, const QFocusEvent* focus, bool tabKeyDown)
{
    // The focus moves to a popup and back (the drop-down's own list, a menu): the user's
    // choice stays, whatever reason Qt gives on the way.
    if (QApplication::activePopupWidget() || focus->reason() == Qt::PopupFocusReason
        || focus->reason() == Qt::ActiveWindowFocusReason)
        return;
    Qt::FocusReason reason = focus->reason();
    if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && !tabKeyDown)
        reason = Qt::OtherFocusReason;
    switch (reason) {
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        // A dialog announces its first field with a focus event of its own while the field
        // does not have the focus yet: only a focus the control really has counts.
        if (focus->lostFocus())
            control->setProperty(kChosenByUser, QVariant());
        else if (hasFocusNow(control))
            control->setProperty(kChosenByUser, true);
        break;
    default:
        // Given or taken by the program.
        control->setProperty(kChosenByUser, QVariant());
        break;
    }
}

} // namespace

bool WheelGuard::takesWheel(const QWidget* widget)
{
    const QWidget* control = valueControlOf(const_cast<QWidget*>(widget));
    if (!control)
        return true;
    return holdsFocus(control) && control->property(kChosenByUser).toBool();
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            tabKeyDown = type == QEvent::KeyPress;
        return false;
    }
    if (type != QEvent::Wheel && type != QEvent::Polish && type != QEvent::FocusIn && type != QEvent::FocusOut
        && type != QEvent::MouseButtonPress)
        return false;
    if (!watched->isWidgetType())
        return false;
    QWidget* control = valueControlOf(static_cast<QWidget*>(watched));
    if (!control)
        return false;
    if (type == QEvent::Polish) {
        dropWheelFocus(control);
        return false;
    }
    if (type == QEvent::MouseButtonPress) {
        // A click into a control that has the focus already (given by the program) chooses it
        // as well: Qt gives the focus of a click before the filters run, so it is known here.
        if (hasFocusNow(control))
            control->setProperty(kChosenByUser, true);
        return false;
    }
    if (type != QEvent::Wheel) {
        noteFocus(control, static_cast<QFocusEvent*>(event), tabKeyDown);
        return false;
    }
    if (forwarding || takesWheel(control))
        return false;
    // Also for a control made before the guard was installed.
    dropWheelFocus(control);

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
