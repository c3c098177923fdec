// One Tab stop for a group of controls, the arrows inside it.
#include "app/OneTabStop.h"

#include "app/TabStopGuard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace Tervane3 {

namespace {

// Steps that mean the first and the last control.
constexpr int kToFirst = std::numeric_limits<int>::min();
// Home and End use the extreme int values as steps because no real row step can equal them;
// moveFocus checks for them before adding, so they are never added to an index.
constexpr int kToLast = std::numeric_limits<int>::max();

// A control deleted elsewhere reads here as null through its QPointer and counts as unavailable,
// just like a hidden or disabled one.
bool available(const QWidget* control)
{
    return control && !control->isHidden() && control->isEnabled();
}

} // namespace

// Filters come off the old controls first, so a control dropped from the group no longer has its
// arrow keys taken.
void OneTabStop::setControls(const std::vector<QWidget*>& newControls, int columns)
{
    for (const QPointer<QWidget>& control : controls)
        if (control)
            control->removeEventFilter(this);
    controls.assign(newControls.begin(), newControls.end());
    // A column count of 0 or less becomes 1, so Up and Down always move by a positive row length.
    rowLength = std::max(1, columns);
    if (std::find(controls.begin(), controls.end(), current) == controls.end())
        current = nullptr;
    for (const QPointer<QWidget>& control : controls)
        control->installEventFilter(this);
    updateStop();
}

void OneTabStop::updateStop()
{
    // If the stop holder is gone, hidden or disabled, the stop passes to the first available
    // control in reading order.
    if (!available(current)) {
        const auto first = std::find_if(controls.begin(), controls.end(),
                                        [](const QPointer<QWidget>& control) { return available(control); });
        // With none available the stop stays where it was: Qt passes over a hidden or
        // disabled control anyway.
        if (first != controls.end())
            current = *first;
    }
    // Only the stop holder is reached by Tab; the others can still be focused by a click, which
    // then makes them the stop.
    for (const QPointer<QWidget>& control : controls)
        if (control)
            control->setFocusPolicy(control == current ? Qt::StrongFocus : Qt::ClickFocus);
}

void OneTabStop::moveFocus(int from, int step)
{
    const int count = static_cast<int>(controls.size());
    int to = from;
    if (step == kToFirst || step == kToLast) {
        const int direction = step == kToLast ? -1 : 1;
        for (int i = step == kToLast ? count - 1 : 0; i >= 0 && i < count; i += direction)
            if (available(controls[static_cast<size_t>(i)])) {
                to = i;
                break;
            }
    } else {
        // With 3 columns, Up from index 2 tries index -1, leaves the loop and keeps `to` at 2. A
        // row with nothing available is jumped by a whole row step.
        for (int i = from + step; i >= 0 && i < count; i += step)
            if (available(controls[static_cast<size_t>(i)])) {
                to = i;
                break;
            }
    }
    QWidget* target = controls[static_cast<size_t>(to)];
    if (to == from || !target)
        return;
    // The stop moves before setFocus, so the FocusIn that follows finds current already set.
    current = target;
    updateStop();
    target->setFocus(to > from ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    TabStopGuard::bringIntoView(target);
}

bool OneTabStop::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        current = static_cast<QWidget*>(watched);
        updateStop();
        return false;
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::EnabledChange:
        // Showing, hiding or enabling another control matters only when the holder itself has
        // become unavailable.
        if (watched == current || !available(current))
            updateStop();
        return false;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Any modifier besides the keypad one, such as Shift or Ctrl, leaves the arrow to the
        // control.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        const auto at = std::find(controls.begin(), controls.end(), watched);
        if (at == controls.end())
            return false;
        const int from = static_cast<int>(at - controls.begin());
        int step = 0;
        switch (key->key()) {
        case Qt::Key_Left: step = -1; break;
        case Qt::Key_Right: step = 1; break;
        case Qt::Key_Up: step = -rowLength; break;
        case Qt::Key_Down: step = rowLength; break;
        case Qt::Key_Home: step = kToFirst; break;
        case Qt::Key_End: step = kToLast; break;
        default: return false;
        }
        moveFocus(from, step);
        // The key is taken even when the focus cannot move, so the control never acts on the arrow
        // itself.
        return true;
    }
    default:
        return false;
    }
}

} // namespace Tervane3
