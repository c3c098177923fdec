// The Tab filter: every Tab stop lies in view.
#include "app/TabStopGuard.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QTextEdit>
#include <QWidget>

namespace Tervane3 {

namespace {

bool isTabKey(const QKeyEvent* key)
{
    // As Qt reads them: Ctrl+Tab and Alt+Tab belong to the widgets and the window system.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    return key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
}

// An upper bound of the presses one Tab may take: more than any window has stops.
constexpr int kMaxPresses = 2000;

// A table, a list or a text field is one Tab stop: the arrows move inside it. (A table's own
// Tab walked cell by cell, a text field's wrote a tab character: the user could not leave it
// with Tab.) While a cell is edited, Tab still moves on to the next cell.
void makeOneStop(QWidget* widget)
{
    if (auto* view = qobject_cast<QAbstractItemView*>(widget))
        view->setTabKeyNavigation(false);
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget); edit && !edit->isReadOnly())
        edit->setTabChangesFocus(true);
    else if (auto* text = qobject_cast<QTextEdit*>(widget); text && !text->isReadOnly())
        text->setTabChangesFocus(true);
}

} // namespace

bool TabStopGuard::isSeen(const QWidget* widget)
{
    if (!widget || !widget->isVisible())
        return false;
    // The widget's rectangle, cut by each parent's in turn, in the parent's coordinates.
    QRect seen(QPoint(0, 0), widget->size());
    for (const QWidget* w = widget; !w->isWindow(); w = w->parentWidget()) {
        seen.translate(w->pos());
        seen &= w->parentWidget()->rect();
        if (seen.isEmpty())
            return false;
    }
    return !seen.isEmpty();
}

void TabStopGuard::bringIntoView(QWidget* widget)
{
    for (QWidget* w = widget->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget() && area->widget()->isAncestorOf(widget)) {
            area->ensureWidgetVisible(widget);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->viewport()->isAncestorOf(widget)) {
            // A widget in a cell of a table or a tree: its row and column are scrolled to.
            const QPoint middle = widget->mapTo(view->viewport(), widget->rect().center());
            const QModelIndex index = view->indexAt(middle);
            if (index.isValid())
                view->scrollTo(index);
        }
    }
}

bool TabStopGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType())
        return false;
    if (event->type() == QEvent::Polish) {
        makeOneStop(static_cast<QWidget*>(watched));
        return false;
    }
    if (event->type() != QEvent::KeyPress || forwarding)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!isTabKey(key) || QApplication::activePopupWidget())
        return false;
    QWidget* receiver = static_cast<QWidget*>(watched);
    // Only the first delivery, to the focus widget; what it hands on to its parents is Qt's.
    if (receiver != QApplication::focusWidget())
        return false;

    // The key goes to the focus widget as Qt delivers it (a table or a text field may take Tab
    // itself). Where the focus lands on a control out of view, the key goes on to the window,
    // which moves the focus along its chain without letting that control take the key, until
    // the focus rests on a control in view or comes back.
    const QPointer<QWidget> window(receiver->window());
    const QPointer<QWidget> start(receiver);
    QPointer<QWidget> target(receiver);
    QSet<const QWidget*> passed;
    bool accepted = false;
    forwarding = true;
    for (int press = 0; press < kMaxPresses && target; ++press) {
        QKeyEvent again(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
        QCoreApplication::sendEvent(target, &again);
        accepted = accepted || again.isAccepted();
        QWidget* now = QApplication::focusWidget();
        if (!now || now == start || now->window() != window || QApplication::activePopupWidget())
            break;
        bringIntoView(now);
        // Once round the chain without a control in view: the focus stays where it came.
        if (isSeen(now) || passed.contains(now))
            break;
        passed.insert(now);
        target = window;
    }
    forwarding = false;
    event->setAccepted(accepted);
    return true;
}

} // namespace Tervane3
