// Finds texts a user cannot read whole: every visible label, button, group-box title, dock
// title, plot title, closed drop-down box, read-only field, item-view cell and header
// section of a window is painted into a recorder, and each line of text it draws is
// measured (the width its font gives its glyphs) against the room it was drawn in. Item views are checked at
// every scroll position. A line is at fault when
// - it reaches past its clip, its widget or what the widget's ancestors show; the edge of a
//   view that scrolls to the rest may cut a cell or section, but not inside a number;
// - it is elided ("…") inside a number, or a number is elided within its own cell;
// - it is elided and the tooltip there does not carry the whole text.
#pragma once

#include <QPaintEngine>
#include <QPoint>
#include <QRectF>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QPainter;
class QWidget;

namespace Tervane3::Test {

// A paint engine that draws nothing: a test reads what a widget paints by keeping the text
// items it is handed (drawTextItem, overridden by the recorder).
class TextOnlyEngine : public QPaintEngine
{
public:
    TextOnlyEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawRects(const QRect*, int) override {}
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    Type type() const override { return QPaintEngine::User; }
};

struct ShownText
{
    QString widget;  // class and object name of the widget that drew it
    QString element; // "label", "button", "combo box", "cell 3,1", "header section 2", ...
    QString whole;   // the element's whole text (one line of it)
    QString shown;   // the line as drawn
    QRectF drawn;    // where, in the widget's coordinates
    QRectF room;     // where it may be drawn: its clip and what the widget and its ancestors show
    QString fault;   // empty when the text is readable
};

class ShownTexts
{
public:
    std::vector<ShownText> texts;

    std::vector<ShownText> faults() const;
    // One line per fault, for a test's failure message.
    std::string report() const;
    // Whether a line of an element whose whole text is `whole` was drawn, by a widget whose
    // description contains `widget` (so that a check that finds no fault has looked at it).
    bool drew(const QString& whole, const QString& widget = QString()) const;
};

// Paints every visible widget of the kinds above in `window` (the window included) and
// checks each line it draws. Sends tooltip events to the elided ones.
ShownTexts checkShownTexts(QWidget* window);

// The text a user reads in the tooltip that a tooltip event at `position` of `target` shows
// (rich text as drawn); empty when none shows.
QString shownTooltip(QWidget* target, const QPoint& position);
// Draws a picture of `size` units at `dotsPerInch` (as a picture file is drawn) and checks
// each line of text in it: a line reaching past the picture or its clip is cut; a number
// may not be elided, nor a text elided inside a number; a line drawn over another (tick
// labels run together) is at fault too. `whole` is the line as drawn.
ShownTexts checkPictureTexts(const QSizeF& size, double dotsPerInch, const std::function<void(QPainter*)>& draw);

// Whether a text shows a number or numbers ("1000000", "-1.2e-05", "40.5 ± 3.05", "12.5%").
bool isNumberText(const QString& text);

// Whether "…" in a shown text stands inside a number of the whole text: the shown text
// before it (or after it) is the whole text's start (or end), cut inside a number.
bool elidedInsideNumber(const QString& shown, const QString& whole);

} // namespace Tervane3::Test
