// The eliding title: an event filter on the plot's title label that paints the label's text
// fitted to its room and answers tooltip events with the whole text.
#include "windows/CombinePlotTitle.h"

#include "app/TextElision.h"
#include "app/WindowHelpers.h"
#include "plots/PlotPictureRenderer.h"

#include <qwt_plot.h>
#include <qwt_text.h>
#include <qwt_text_label.h>

#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

namespace Tervane3 {

namespace {

class TitleElider final : public QObject
{
public:
    explicit TitleElider(QwtTextLabel* label)
        : QObject(label)
        , title(label)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != title)
            return false;
        if (event->type() == QEvent::Paint)
            return paintElided(static_cast<QPaintEvent*>(event));
        if (event->type() == QEvent::ToolTip && title->toolTip().isEmpty()) {
            const QString whole = title->text().text();
            if (shown() != whole) {
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), plainToolTip(whole), title);
            } else {
                QToolTip::hideText();
            }
            return true;
        }
        return false;
    }

private:
    // The title's text as it fits its label; the whole text when it fits, is not plain or
    // wraps onto further lines.
    QString shown() const
    {
        const QwtText text = title->text();
        if (text.isEmpty() || !drawnAsPlainText(text) || (text.renderFlags() & Qt::TextWordWrap))
            return text.text();
        const QFontMetricsF metrics(text.usedFont(title->font()), title);
        const double room = title->textRect().width();
        return elideOutsideNumbers(
            text.text(), [&](const QString& part) { return metrics.horizontalAdvance(part) <= room; },
            Qt::ElideRight);
    }

    // As QwtTextLabel paints itself (a plot's title has no frame), with the text elided;
    // false (Qwt paints) when it fits.
    bool paintElided(QPaintEvent* event) const
    {
        const QString text = shown();
        if (text == title->text().text() || title->frameWidth() > 0)
            return false;
        QPainter painter(title);
        painter.setClipRegion(event->region() & title->contentsRect());
        painter.setFont(title->font());
        painter.setPen(title->palette().color(QPalette::Active, QPalette::Text));
        QwtText fitted = title->text();
        fitted.setText(text, QwtText::PlainText);
        fitted.draw(&painter, QRectF(title->textRect()));
        return true;
    }

    QwtTextLabel* title;
};

} // namespace

void elideTitleOnScreen(QwtPlot* plot)
{
    QwtTextLabel* label = plot ? plot->titleLabel() : nullptr;
    if (!label)
        return;
    label->installEventFilter(new TitleElider(label));
}

} // namespace Tervane3
