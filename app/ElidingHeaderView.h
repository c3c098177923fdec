// The horizontal header of the program's tables: a label too wide for what its section
// shows (the section, or the part of it inside the view when the table is scrolled) is cut
// at its end with "…" outside any number, in the font the style sheet draws it in, and the
// section's tooltip then shows the whole label. GUI thread only.
#pragma once

#include <QHeaderView>

namespace Tervane3 {

class ElidingHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    explicit ElidingHeaderView(Qt::Orientation orientation, QWidget* parent = nullptr);

    // The section's label as the header draws it now.
    QString shownLabel(int logicalIndex) const;
    // The width (height) the style asks of the section for this text.
    int sectionSpace(int logicalIndex, const QString& text) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    bool viewportEvent(QEvent* event) override;

private:
    QString label(int logicalIndex) const;
    // The label fitted to the part `shown` of the section.
    QString fittedLabel(int logicalIndex, const QRect& shown) const;
    QRect sectionRect(int logicalIndex) const;
};

} // namespace Tervane3
