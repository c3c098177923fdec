// Image label with a fixed aspect ratio.
#include "windows/AspectRatioLabel.h"

#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace Tervane3 {

// A ratio that is zero, negative, NaN or infinite becomes 1.0, so the divisions in heightForWidth
// and pictureRect never use a bad divisor.
AspectRatioLabel::AspectRatioLabel(double ratio, QWidget* parent)
    : QLabel(parent)
    , aspect(std::isfinite(ratio) && ratio > 0.0 ? ratio : 1.0)
{
}

AspectRatioLabel::~AspectRatioLabel() = default;

int AspectRatioLabel::heightForWidth(int width) const
{
    // Truncates toward zero: width 301 at ratio 1.5 gives 200.
    return static_cast<int>(width / aspect);
}

bool AspectRatioLabel::hasHeightForWidth() const
{
    return true;
}

QRect AspectRatioLabel::pictureRect() const
{
    const QRect room = contentsRect();
    // Fits by width first; when too tall, fits by height instead. For a 400×200 room at ratio 1.5,
    // 400 wide needs 267 high, so the size becomes 300×200, leaving 50 pixels either side.
    QSize size(room.width(), static_cast<int>(std::lround(room.width() / aspect)));
    if (size.height() > room.height())
        size = QSize(static_cast<int>(std::lround(room.height() * aspect)), room.height());
    QRect rect(QPoint(0, 0), size);
    rect.moveCenter(room.center());
    return rect;
}

void AspectRatioLabel::paintEvent(QPaintEvent* event)
{
    const QPixmap picture = pixmap(Qt::ReturnByValue);
    // Without a pixmap the label draws its text as usual.
    if (picture.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(pictureRect(), picture);
}

} // namespace Tervane3
