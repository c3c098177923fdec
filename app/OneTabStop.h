// A group of controls that Tab passes as one stop, as it passes a list: the boxes of a feature
// checklist, the cells of a matrix of boxes. Tab enters the group at the control that held
// the focus last (at first the first one shown), the arrow keys move the focus inside it and
// bring the control into view, Space works the control as before.
#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class QWidget;

namespace Tervane3 {

class OneTabStop : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The controls in reading order, `columns` to a row (1 for a list): Left and Right move by
    // one, Up and Down by a row, Home and End to the first and the last. Hidden and disabled
    // controls are passed over. Replaces the controls given before.
    void setControls(const std::vector<QWidget*>& controls, int columns = 1);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Gives Tab to the one control that holds the stop, click focus to the others.
    void updateStop();
    // Moves the focus from control `from` by `step` places (or to the first or the last),
    // passing over controls that are not available; at an end the focus stays.
    void moveFocus(int from, int step);

    std::vector<QPointer<QWidget>> controls;
    int rowLength = 1;
    QPointer<QWidget> current;
};

} // namespace Tervane3
