#include "app/ElidingComboBox.h"

#include "app/TextElision.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QHelpEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>

#include <algorithm>

namespace Tervane3 {

namespace {

// Room the box keeps whatever its texts: beyond it a text is elided rather than widening
// the window. Set after construction, a caller's own length wins.
constexpr int kMinimumCharacters = 6;

} // namespace

ElidingComboBox::ElidingComboBox(QWidget* parent)
    : QComboBox(parent)
{
    // With a length of 0 (Qt's default) the minimum width is that of the longest item.
    setMinimumContentsLength(kMinimumCharacters);
}

ElidingComboBox::~ElidingComboBox()
{
    // The box's own model goes only in QComboBox's destructor, after this part of the box
    // is gone: its signals must reach no handler of this box any more.
    if (measuredModel)
        disconnect(measuredModel, nullptr, this, nullptr);
}

QString ElidingComboBox::closedText() const
{
    if (currentIndex() < 0 && !placeholderText().isEmpty())
        return placeholderText();
    return currentText();
}

QString ElidingComboBox::shownText() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The label's room as the style draws it (a style sheet's padding included), less the
    // icon and the pixel the common style leaves before the text (it clips at the field's
    // end; a style sheet's label starts at the field's start).
    QRect room = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    if (!option.currentIcon.isNull())
        room.setWidth(room.width() - option.iconSize.width() - 4);
    return elideOutsideNumbers(closedText(), fontMetrics(), std::max(0, room.width() - 1));
}

int ElidingComboBox::wholeListWidth() const
{
    // Each item as its delegate sizes it for the whole text: the list's delegate of a
    // drop-down drawn as a menu asks for the menu item's paddings around the size it is given.
    QAbstractItemView* list = view();
    const QFontMetrics metrics = list->fontMetrics();
    int widest = 0;
    for (int row = 0; row < count(); ++row) {
        const QModelIndex index = model()->index(row, modelColumn(), rootModelIndex());
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.font = list->font();
        option.rect = QRect(0, 0, metrics.horizontalAdvance(itemText(row)), metrics.height());
        widest = std::max(widest, list->itemDelegate(index)->sizeHint(option, index).width());
    }
    int width = widest + 2 * list->frameWidth();
    if (count() > maxVisibleItems())
        width += list->verticalScrollBar()->sizeHint().width();
    if (const QScreen* shownOn = screen())
        width = std::min(width, shownOn->availableGeometry().width());
    return width;
}

int ElidingComboBox::widestItemWidth() const
{
    if (measuredModel != model()) {
        if (measuredModel)
            disconnect(measuredModel, nullptr, this, nullptr);
        measuredModel = model();
        widestItem = -1;
        auto* self = const_cast<ElidingComboBox*>(this);
        // The layout asks again: Qt's hint of a box shown once stays as it was.
        const auto forget = [self] {
            self->widestItem = -1;
            self->updateGeometry();
        };
        connect(measuredModel, &QAbstractItemModel::rowsInserted, self, forget);
        connect(measuredModel, &QAbstractItemModel::rowsRemoved, self, forget);
        connect(measuredModel, &QAbstractItemModel::dataChanged, self, forget);
        connect(measuredModel, &QAbstractItemModel::modelReset, self, forget);
        connect(measuredModel, &QAbstractItemModel::layoutChanged, self, forget);
        connect(measuredModel, &QObject::destroyed, self, [self] {
            self->measuredModel = nullptr;
            self->widestItem = -1;
        });
    }
    if (widestItem < 0) {
        const QFontMetrics metrics = fontMetrics();
        int widest = 0;
        for (int row = 0; row < count(); ++row) {
            int width = metrics.horizontalAdvance(itemText(row));
            if (!itemIcon(row).isNull())
                width += iconSize().width() + 4;
            widest = std::max(widest, width);
        }
        widestItem = widest;
    }
    return widestItem;
}

QSize ElidingComboBox::sizeHint() const
{
    QSize hint = QComboBox::sizeHint();
    if (sizeAdjustPolicy() == QComboBox::AdjustToMinimumContentsLengthWithIcon)
        return hint;
    // The label's room at the hint's width, as shownText() measures it.
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.rect = QRect(QPoint(0, 0), hint);
    const QRect room = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const int missing = widestItemWidth() + 1 - room.width();
    if (missing > 0)
        hint.rwidth() += missing;
    return hint;
}

void ElidingComboBox::keepItemsWhole()
{
    itemsWhole = true;
    updateGeometry();
}

QSize ElidingComboBox::minimumSizeHint() const
{
    const QSize least = QComboBox::minimumSizeHint();
    return itemsWhole ? QSize(std::max(least.width(), sizeHint().width()), least.height()) : least;
}

void ElidingComboBox::showPopup()
{
    // Measured when the list opens: boxes are made by the dozen (rule rows), opened rarely.
    view()->setMinimumWidth(wholeListWidth());
    QComboBox::showPopup();
}

bool ElidingComboBox::event(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        widestItem = -1;
    if (event->type() == QEvent::ToolTip) {
        const QString whole = closedText();
        if (shownText() != whole) {
            // The box's own tooltip (a scale's warning) follows the whole text.
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), wholeTextTip(whole, toolTip()), this);
            return true;
        }
    }
    return QComboBox::event(event);
}

void ElidingComboBox::paintEvent(QPaintEvent*)
{
    // As QComboBox draws itself, with the label's text fitted to its room.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0 && !placeholderText().isEmpty())
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace Tervane3
