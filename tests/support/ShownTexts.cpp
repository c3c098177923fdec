// The widgets are painted one by one (without their children) into a device whose engine
// keeps only the text runs: each run's glyph box and the painter's clip, in the widget's
// coordinates. Runs on one baseline that touch form a line.
#include "support/ShownTexts.h"

#include <qwt_text.h>
#include <qwt_text_label.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Tervane3::Test {

namespace {

// Rounding of glyph advances and positions.
constexpr qreal kTolerance = 1.0;

const QChar kEllipsis(0x2026);

struct Run
{
    QString text;
    QFont font;
    QRectF box;    // advance by ascent + descent, in the widget's coordinates
    qreal capTop;  // top of the capitals
    qreal baseline;
    bool clipped = false;
    QRectF clip;
};

class RecordingEngine final : public TextOnlyEngine
{
public:
    std::vector<Run> runs;

    void drawTextItem(const QPointF& position, const QTextItem& item) override
    {
        if (item.text().trimmed().isEmpty())
            return;
        const QTransform toWidget = painter()->deviceTransform();
        const QFontMetricsF metrics(item.font(), painter()->device());
        Run run;
        run.text = item.text();
        run.font = item.font();
        run.box = toWidget.mapRect(
            QRectF(position.x(), position.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        run.baseline = toWidget.map(position).y();
        run.capTop = toWidget.map(QPointF(position.x(), position.y() - metrics.capHeight())).y();
        run.clipped = painter()->hasClipping();
        if (run.clipped)
            run.clip = toWidget.mapRect(painter()->clipBoundingRect());
        runs.push_back(run);
    }
};

// A paint device of a widget's size and resolution, so that fonts are laid out as on screen.
class Recorder final : public QPaintDevice
{
public:
    explicit Recorder(const QWidget* widget)
        : size(widget->size())
        , dpiX(widget->logicalDpiX())
        , dpiY(widget->logicalDpiY())
        , physicalX(widget->physicalDpiX())
        , physicalY(widget->physicalDpiY())
    {
    }
    // A picture of a file: fonts in points come out at its resolution.
    Recorder(const QSize& pictureSize, int dotsPerInch)
        : size(pictureSize)
        , dpiX(dotsPerInch)
        , dpiY(dotsPerInch)
        , physicalX(dotsPerInch)
        , physicalY(dotsPerInch)
    {
    }

    QPaintEngine* paintEngine() const override { return &engine; }
    std::vector<Run>& runs() { return engine.runs; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return size.width();
        case PdmHeight:
            return size.height();
        case PdmWidthMM:
            return qRound(size.width() * 25.4 / dpiX);
        case PdmHeightMM:
            return qRound(size.height() * 25.4 / dpiY);
        case PdmNumColors:
            return std::numeric_limits<int>::max();
        case PdmDepth:
            return 32;
        case PdmDpiX:
            return dpiX;
        case PdmDpiY:
            return dpiY;
        case PdmPhysicalDpiX:
            return physicalX;
        case PdmPhysicalDpiY:
            return physicalY;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size;
    int dpiX;
    int dpiY;
    int physicalX;
    int physicalY;
    mutable RecordingEngine engine;
};

enum class Kind { Other, Label, Button, GroupBox, Dock, Combo, Field, Cells, Header, PlotTitle };

// The view whose viewport `widget` is, or null.
QAbstractItemView* viewOfViewport(const QWidget* widget)
{
    auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget());
    return view && view->viewport() == widget ? view : nullptr;
}

Kind kindOf(const QWidget* widget)
{
    if (QAbstractItemView* view = viewOfViewport(widget))
        return qobject_cast<QHeaderView*>(view) ? Kind::Header : Kind::Cells;
    if (qobject_cast<const QLabel*>(widget))
        return Kind::Label;
    if (qobject_cast<const QwtTextLabel*>(widget))
        return Kind::PlotTitle;
    if (qobject_cast<const QAbstractButton*>(widget))
        return Kind::Button;
    if (qobject_cast<const QGroupBox*>(widget))
        return Kind::GroupBox;
    if (qobject_cast<const QDockWidget*>(widget))
        return Kind::Dock;
    // A box being typed into shows its text in a field of its own (an editable one).
    if (auto* combo = qobject_cast<const QComboBox*>(widget); combo && !combo->isEditable())
        return Kind::Combo;
    if (auto* field = qobject_cast<const QLineEdit*>(widget); field && field->isReadOnly())
        return Kind::Field;
    return Kind::Other;
}

QString plainText(const QString& text, bool rich)
{
    if (!rich)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// Whether Qwt draws the text as rich text: by the format it was set with, which QwtText
// keeps to itself (two texts are equal only where their engines are).
bool drawnAsRichText(const QwtText& text)
{
    QwtText plain(text);
    plain.setText(text.text(), QwtText::PlainText);
    return !(plain == text);
}

// Whether a view draws the text of its cell as HTML (the program's rich-text delegate) or
// as it stands.
bool cellIsRichText(const QAbstractItemView* view, const QModelIndex& index)
{
    const QAbstractItemDelegate* delegate = view->itemDelegate(index);
    return delegate && delegate->inherits("Tervane3::RichTextItemDelegate");
}

// A button's or group box's text as drawn: "&&" is "&", a single "&" marks the mnemonic.
QString withoutMnemonic(QString text)
{
    text.replace(QStringLiteral("&&"), QString(QChar(0x1)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0x1), QLatin1Char('&'));
    return text;
}

QString simplified(const QString& text)
{
    return text.simplified();
}

QString describe(const QWidget* widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    // Qt's own parts ("qt_spinbox_lineedit") are named after what they belong to.
    const auto ownName = [](const QWidget* w) {
        return !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"));
    };
    const QWidget* named = widget;
    while (named && !ownName(named))
        named = named->parentWidget();
    if (named && named != widget)
        name += QStringLiteral(" in ") + named->objectName();
    else if (named)
        name += QLatin1Char(' ') + named->objectName();
    return name;
}

// The part of the widget that its ancestors show, unless they scroll it into view: an axis
// stops being narrowed at the first scroll area that scrolls along it.
QRectF roomInAncestors(const QWidget* widget)
{
    QRectF room(QPointF(0, 0), QSizeF(widget->size()));
    bool horizontal = true;
    bool vertical = true;
    for (const QWidget* child = widget; !child->isWindow() && child->parentWidget(); child = child->parentWidget()) {
        const QWidget* parent = child->parentWidget();
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
            area && area->viewport() == parent) {
            horizontal = horizontal && area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
            vertical = vertical && area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
        }
        const QRectF shown(QPointF(widget->mapFrom(parent, QPoint(0, 0))), QSizeF(parent->size()));
        if (horizontal) {
            room.setLeft(std::max(room.left(), shown.left()));
            room.setRight(std::min(room.right(), shown.right()));
        }
        if (vertical) {
            room.setTop(std::max(room.top(), shown.top()));
            room.setBottom(std::min(room.bottom(), shown.bottom()));
        }
    }
    return room;
}

// Whether the scroll bar can move the view towards the cut ends of a line that reaches
// `before` pixels past the viewport's start and `after` past its end (per pixel or per item).
bool scrollsTowards(const QScrollBar* bar, bool before, bool after)
{
    return bar && (!before || bar->value() > bar->minimum()) && (!after || bar->value() < bar->maximum());
}

// The positions of a scroll bar a page at a time (half pages, so that what a page edge cuts
// is whole on the next), its end included.
std::vector<int> scrollPositions(const QScrollBar* bar)
{
    std::vector<int> positions{bar->minimum()};
    const int step = std::max(1, bar->pageStep() / 2);
    while (positions.back() < bar->maximum())
        positions.push_back(std::min(bar->maximum(), positions.back() + step));
    return positions;
}

// The offscreen platform cannot raise a tooltip and says so each time one shows.
QtMessageHandler& passedOn()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

void quietTooltips(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message == QLatin1String("This plugin does not support raise()"))
        return;
    if (passedOn())
        passedOn()(type, context, message);
}

// What QToolTip shows after a tooltip event at `position` of `target`; empty when none.
QString tooltipAt(QWidget* target, const QPoint& position)
{
    passedOn() = qInstallMessageHandler(&quietTooltips);
    struct Restore
    {
        ~Restore() { qInstallMessageHandler(passedOn()); }
    } restore;
    // A tooltip already showing keeps its text when the event shows none: start from a
    // marker that no widget shows.
    const QString marker = QStringLiteral("\u2063no tooltip\u2063");
    const QPoint global = target->mapToGlobal(position);
    QToolTip::showText(global, marker, target);
    QHelpEvent help(QEvent::ToolTip, position, global);
    QCoreApplication::sendEvent(target, &help);
    const QString text = QToolTip::text();
    QToolTip::hideText();
    return text == marker ? QString() : plainText(text, Qt::mightBeRichText(text));
}

// The numbers of a text as [start, end) ranges: a sign, digits with points or commas
// between them, an exponent ("-1.5e-05", "1,000", the "-1" of "FL-1").
std::vector<std::pair<int, int>> numbersOf(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("[-+\u2212]?(?:\\d+(?:[.,]\\d+)*|[.,]\\d+)(?:[eE][-+\u2212]?\\d+)?"));
    std::vector<std::pair<int, int>> ranges;
    QRegularExpressionMatchIterator matches = number.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        ranges.emplace_back(match.capturedStart(), match.capturedEnd());
    }
    return ranges;
}

// Whether a cut before the character at `position` splits a number.
bool splitsNumber(const QString& text, int position)
{
    const auto ranges = numbersOf(text);
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const std::pair<int, int>& r) { return r.first < position && position < r.second; });
}

// Whether the character at `index` belongs to a number.
bool withinNumber(const QString& text, int index)
{
    const auto ranges = numbersOf(text);
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const std::pair<int, int>& r) { return r.first <= index && index < r.second; });
}

} // namespace

bool elidedInsideNumber(const QString& shown, const QString& whole)
{
    const int mark = static_cast<int>(shown.indexOf(kEllipsis));
    const QString head = shown.left(mark);
    const QString tail = shown.mid(mark + 1);
    if (!head.isEmpty() && whole.startsWith(head) && splitsNumber(whole, static_cast<int>(head.size())))
        return true;
    return !tail.isEmpty() && whole.endsWith(tail) && splitsNumber(whole, static_cast<int>(whole.size() - tail.size()));
}

namespace {

struct Line
{
    QString text;
    QFont font;
    QRectF box;
    qreal capTop = 0;
    qreal baseline = 0;
    bool clipped = false;
    QRectF clip;
};

// Whether the edge of `room` cuts a line inside a number: the character it cuts (shown in
// part) belongs to one.
bool numberCutAt(const Line& line, const QRectF& room, const QFontMetricsF& metrics)
{
    const QString& text = line.text;
    if (line.box.right() > room.right() + kTolerance) {
        int whole = 0; // characters shown whole from the start
        while (whole < text.size() && line.box.left() + metrics.horizontalAdvance(text.left(whole + 1)) <= room.right())
            ++whole;
        if (whole < text.size() && withinNumber(text, whole))
            return true;
    }
    if (line.box.left() < room.left() - kTolerance) {
        int hidden = 0; // characters not shown whole from the start
        while (hidden < text.size() && line.box.left() + metrics.horizontalAdvance(text.left(hidden)) < room.left())
            ++hidden;
        if (hidden > 0 && withinNumber(text, hidden - 1))
            return true;
    }
    return false;
}

std::vector<Line> linesOf(const std::vector<Run>& runs)
{
    std::vector<Line> lines;
    for (const Run& run : runs) {
        if (!lines.empty()) {
            Line& last = lines.back();
            if (std::abs(run.baseline - last.baseline) < 0.5 && std::abs(run.box.left() - last.box.right()) <= kTolerance
                && run.clipped == last.clipped && (!run.clipped || run.clip == last.clip)) {
                last.text += run.text;
                last.box = last.box.united(run.box);
                last.capTop = std::min(last.capTop, run.capTop);
                continue;
            }
        }
        lines.push_back({run.text, run.font, run.box, run.capTop, run.baseline, run.clipped, run.clip});
    }
    return lines;
}

void checkWidget(QWidget* widget, Kind kind, std::vector<ShownText>& out)
{
    // A widget that its ancestors do not show at all (on a dock tabbed behind another) shows
    // no text either.
    const QRectF ancestors = roomInAncestors(widget);
    if (ancestors.width() <= 0 || ancestors.height() <= 0)
        return;
    Recorder recorder(widget);
    widget->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
    const std::vector<Line> lines = linesOf(recorder.runs());
    if (lines.empty())
        return;

    QAbstractItemView* view = viewOfViewport(widget);
    auto* header = qobject_cast<QHeaderView*>(view);
    // The scroll area that moves what this widget draws: the view, or the header's view.
    const QAbstractScrollArea* scroller = nullptr;
    if (kind == Kind::Cells)
        scroller = view;
    else if (kind == Kind::Header)
        scroller = qobject_cast<QAbstractScrollArea*>(header->parentWidget());

    for (const Line& line : lines) {
        ShownText shown;
        shown.widget = describe(kind == Kind::Cells || kind == Kind::Header ? view : widget);
        shown.shown = line.text;
        shown.drawn = line.box;
        // A cut line reaches past its element: its clip tells where it belongs.
        const QPoint centre = (line.clipped ? line.clip.intersected(line.box) : line.box).center().toPoint();
        QRect element; // the cell or section, in the view's coordinates
        switch (kind) {
        case Kind::Label: {
            auto* label = static_cast<QLabel*>(widget);
            const bool rich = label->textFormat() == Qt::RichText
                              || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            shown.element = QStringLiteral("label");
            shown.whole = plainText(label->text(), rich);
            break;
        }
        case Kind::Button:
            shown.element = QStringLiteral("button");
            shown.whole = withoutMnemonic(static_cast<QAbstractButton*>(widget)->text());
            break;
        case Kind::GroupBox:
            shown.element = QStringLiteral("group title");
            shown.whole = withoutMnemonic(static_cast<QGroupBox*>(widget)->title());
            break;
        case Kind::Dock:
            shown.element = QStringLiteral("dock title");
            shown.whole = widget->windowTitle();
            break;
        case Kind::Combo: {
            auto* combo = static_cast<QComboBox*>(widget);
            shown.element = QStringLiteral("combo box");
            shown.whole = combo->currentIndex() < 0 && !combo->placeholderText().isEmpty() ? combo->placeholderText()
                                                                                           : combo->currentText();
            break;
        }
        case Kind::Field: {
            auto* field = static_cast<QLineEdit*>(widget);
            shown.element = QStringLiteral("read-only field");
            shown.whole = field->text().isEmpty() ? field->placeholderText() : field->displayText();
            break;
        }
        case Kind::Cells: {
            const QModelIndex index = view->indexAt(centre);
            shown.element = index.isValid() ? QStringLiteral("cell %1,%2").arg(index.row()).arg(index.column())
                                            : QStringLiteral("view");
            element = view->visualRect(index);
            shown.whole = plainText(index.data(Qt::DisplayRole).toString(), cellIsRichText(view, index));
            break;
        }
        case Kind::Header: {
            const int section =
                header->logicalIndexAt(header->orientation() == Qt::Horizontal ? centre.x() : centre.y());
            shown.element = QStringLiteral("header section %1").arg(section);
            if (section >= 0 && header->model()) {
                shown.whole = header->model()->headerData(section, header->orientation(), Qt::DisplayRole).toString();
                const int start = header->sectionViewportPosition(section);
                element = header->orientation() == Qt::Horizontal
                              ? QRect(start, 0, header->sectionSize(section), widget->height())
                              : QRect(0, start, widget->width(), header->sectionSize(section));
            }
            break;
        }
        case Kind::PlotTitle: {
            const QwtText title = static_cast<QwtTextLabel*>(widget)->text();
            shown.element = QStringLiteral("plot title");
            shown.whole = plainText(title.text(), drawnAsRichText(title));
            break;
        }
        case Kind::Other:
            break;
        }

        // Where the line may be drawn: its clip, the widget and what its ancestors show.
        QRectF room = ancestors;
        if (line.clipped)
            room = room.intersected(line.clip);
        shown.room = room;
        const bool leftCut = line.box.left() < room.left() - kTolerance;
        const bool rightCut = line.box.right() > room.right() + kTolerance;
        const bool topCut = line.capTop < room.top() - kTolerance;
        const bool bottomCut = line.baseline > room.bottom() + kTolerance;
        // A cell or section that the edge of a scrolling view cuts is read by scrolling to
        // it; its text may be cut there, or elided, but no number may be shown in part.
        const QSize viewport = widget->size();
        const bool acrossSides = !element.isNull() && (element.left() < 0 || element.right() >= viewport.width());
        const bool acrossEnds = !element.isNull() && (element.top() < 0 || element.bottom() >= viewport.height());
        const bool scrollsSideways = scroller && acrossSides && !(header && header->orientation() == Qt::Vertical)
                                     && scrollsTowards(scroller->horizontalScrollBar(), element.left() < 0,
                                                       element.right() >= viewport.width());
        const bool scrollsUpDown = scroller && acrossEnds && !(header && header->orientation() == Qt::Horizontal)
                                   && scrollsTowards(scroller->verticalScrollBar(), element.top() < 0,
                                                     element.bottom() >= viewport.height());
        const QRectF inView(QPointF(0, 0), QSizeF(viewport));
        const QRectF own = line.clipped ? line.clip : inView;
        const bool beyondOwn = line.box.left() < own.left() - kTolerance || line.box.right() > own.right() + kTolerance;
        const bool elided = line.text.contains(kEllipsis) && !shown.whole.contains(kEllipsis);
        if ((leftCut || rightCut) && (!scrollsSideways || beyondOwn)) {
            shown.fault = isNumberText(shown.whole) ? QStringLiteral("number cut") : QStringLiteral("cut");
        } else if ((topCut || bottomCut) && !scrollsUpDown) {
            shown.fault = isNumberText(shown.whole) ? QStringLiteral("number cut") : QStringLiteral("cut");
        } else if ((leftCut || rightCut) && numberCutAt(line, room, QFontMetricsF(line.font, &recorder))) {
            shown.fault = QStringLiteral("number cut at the view's edge");
        } else if (elided && isNumberText(shown.whole) && !scrollsSideways) {
            shown.fault = QStringLiteral("number elided");
        } else if (elided && elidedInsideNumber(line.text, shown.whole)) {
            shown.fault = QStringLiteral("elided inside a number");
        } else if (elided) {
            const QString tip = tooltipAt(widget, centre);
            if (!simplified(tip).contains(simplified(shown.whole)))
                shown.fault = tip.isEmpty() ? QStringLiteral("elided, no tooltip")
                                            : QStringLiteral("elided, tooltip \"%1\"").arg(tip);
        }
        out.push_back(shown);
    }
}

} // namespace

QString shownTooltip(QWidget* target, const QPoint& position)
{
    return tooltipAt(target, position);
}

bool isNumberText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    static const QStringList special = {QStringLiteral("inf"), QStringLiteral("-inf"), QStringLiteral("nan")};
    if (special.contains(trimmed))
        return true;
    bool digit = false;
    for (const QChar c : trimmed) {
        if (c.isDigit())
            digit = true;
        else if (!QStringLiteral(".,eE+-\u2212\u00b1% ").contains(c))
            return false;
    }
    return digit;
}

std::vector<ShownText> ShownTexts::faults() const
{
    // A view checked at several scroll positions may show one fault at each.
    std::vector<ShownText> found;
    QSet<QString> seen;
    for (const ShownText& text : texts) {
        const QString key = text.widget + QChar(0) + text.element + QChar(0) + text.shown + QChar(0) + text.fault;
        if (!text.fault.isEmpty() && !seen.contains(key)) {
            seen.insert(key);
            found.push_back(text);
        }
    }
    return found;
}

std::string ShownTexts::report() const
{
    QStringList lines;
    for (const ShownText& text : faults())
        lines << QStringLiteral("%1, %2: \"%3\" shown as \"%4\" at x %5..%6, y %7..%8 in x %9..%10, y %11..%12 (%13)")
                     .arg(text.widget, text.element, text.whole, text.shown)
                     .arg(text.drawn.left(), 0, 'f', 1)
                     .arg(text.drawn.right(), 0, 'f', 1)
                     .arg(text.drawn.top(), 0, 'f', 1)
                     .arg(text.drawn.bottom(), 0, 'f', 1)
                     .arg(text.room.left(), 0, 'f', 1)
                     .arg(text.room.right(), 0, 'f', 1)
                     .arg(text.room.top(), 0, 'f', 1)
                     .arg(text.room.bottom(), 0, 'f', 1)
                     .arg(text.fault);
    return lines.join(QLatin1Char('\n')).toStdString();
}

bool ShownTexts::drew(const QString& whole, const QString& widget) const
{
    return std::any_of(texts.begin(), texts.end(),
                       [&](const ShownText& text) { return text.whole == whole && text.widget.contains(widget); });
}

ShownTexts checkShownTexts(QWidget* window)
{
    ShownTexts result;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    const auto shown = [](const QWidget* widget) {
        return widget->isVisible() && widget->width() > 0 && widget->height() > 0;
    };
    for (QWidget* widget : widgets) {
        if (!shown(widget))
            continue;
        const Kind kind = kindOf(widget);
        if (kind == Kind::Cells || kind == Kind::Header)
            continue; // with their view, below
        if (kind != Kind::Other)
            checkWidget(widget, kind, result.texts);
        auto* view = qobject_cast<QAbstractItemView*>(widget);
        if (!view || qobject_cast<QHeaderView*>(view))
            continue;
        // Everything a view holds is read by scrolling to it: its cells and headers are
        // checked at every scroll position, a page at a time.
        std::vector<std::pair<QWidget*, Kind>> parts{{view->viewport(), Kind::Cells}};
        for (auto* header : view->findChildren<QHeaderView*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (shown(header) && shown(header->viewport()))
                parts.emplace_back(header->viewport(), Kind::Header);
        }
        QScrollBar* horizontal = view->horizontalScrollBar();
        QScrollBar* vertical = view->verticalScrollBar();
        const int startX = horizontal->value();
        const int startY = vertical->value();
        for (const int y : scrollPositions(vertical)) {
            vertical->setValue(y);
            for (const int x : scrollPositions(horizontal)) {
                horizontal->setValue(x);
                for (const auto& [part, partKind] : parts)
                    checkWidget(part, partKind, result.texts);
            }
        }
        horizontal->setValue(startX);
        vertical->setValue(startY);
    }
    return result;
}

ShownTexts checkPictureTexts(const QSizeF& size, double dotsPerInch, const std::function<void(QPainter*)>& draw)
{
    Recorder recorder(size.toSize(), qRound(dotsPerInch));
    {
        QPainter painter(&recorder);
        draw(&painter);
    }
    const std::vector<Line> lines = linesOf(recorder.runs());
    const QRectF picture(QPointF(0, 0), size);
    ShownTexts result;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        ShownText shown;
        shown.widget = QStringLiteral("picture");
        shown.element = QStringLiteral("text");
        shown.whole = line.text;
        shown.shown = line.text;
        shown.drawn = line.box;
        shown.room = line.clipped ? picture.intersected(line.clip) : picture;
        const QRectF& room = shown.room;
        const bool cut = line.box.left() < room.left() - kTolerance || line.box.right() > room.right() + kTolerance
                         || line.capTop < room.top() - kTolerance || line.box.bottom() > room.bottom() + kTolerance;
        const int mark = static_cast<int>(line.text.indexOf(kEllipsis));
        const bool digitBeside = mark >= 0
                                 && ((mark > 0 && line.text.at(mark - 1).isDigit())
                                     || (mark + 1 < line.text.size() && line.text.at(mark + 1).isDigit()));
        // Glyph boxes carry the font's line gap: lines touch when they share some of it.
        const auto overlaps = [&line](const Line& other) {
            const QRectF common = line.box.intersected(other.box);
            return common.width() > 2 * kTolerance && common.height() > line.box.height() / 3;
        };
        const bool overDrawn = std::any_of(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i), overlaps);
        if (cut)
            shown.fault = isNumberText(line.text) ? QStringLiteral("number cut") : QStringLiteral("cut");
        else if (mark >= 0 && isNumberText(QString(line.text).remove(kEllipsis)))
            shown.fault = QStringLiteral("number elided");
        else if (digitBeside)
            shown.fault = QStringLiteral("elided inside a number");
        else if (overDrawn)
            shown.fault = QStringLiteral("drawn over another text");
        result.texts.push_back(shown);
    }
    return result;
}

} // namespace Tervane3::Test
