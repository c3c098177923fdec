// The dataset row of the combine plot window and its reorder drag.
#include "windows/CombineDatasetWidget.h"
#include "app/AppStyle.h"

#include "app/ElidedLabel.h"
#include "app/ElidingComboBox.h"
#include "app/Prompts.h"
#include "core/RTDCReader.h"

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace Tervane3 {

namespace {

// The dynamic property that selects the warning look of a scale combo in the rows' sheet.
constexpr const char* kLogWarningProperty = "logScaleWarning";

// Item indices are the scale modes: Linear 0, Log 1, PseudoLog 2, and setLogScaleWarning relies on
// Log being index 1. A mode outside 0..2 falls back to Linear.
QComboBox* makeScaleCombo(QWidget* parent, int mode, const char* name)
{
    auto* combo = new ElidingComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->addItems({QStringLiteral("Linear"), QStringLiteral("Log"), QStringLiteral("PseudoLog")});
    combo->setCurrentIndex(mode >= 0 && mode < combo->count() ? mode : 0);
    return combo;
}

// Items show the reader's label for each key, or the raw key when there is no reader. The key
// itself is stored as UserRole data, which settings() reads back. If `selected` is not among the
// keys, the combo keeps its first item as current.
QComboBox* makeFeatureCombo(QWidget* parent, const std::vector<std::string>& keys, const RTDCReader* reader,
                            const std::string& selected, const char* name)
{
    auto* combo = new ElidingComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setMinimumWidth(100);
    for (const std::string& key : keys) {
        const std::string label = reader ? reader->featureLabel(key) : key;
        combo->addItem(QString::fromStdString(label), QString::fromStdString(key));
    }
    // Exact, case-sensitive matching, so keys differing only in case are not confused.
    const int found = combo->findData(QString::fromStdString(selected), Qt::UserRole,
                                      Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0)
        combo->setCurrentIndex(found);
    return combo;
}

// An absent key leaves the current selection unchanged.
void selectKey(QComboBox* combo, const std::string& key)
{
    const int found = combo->findData(QString::fromStdString(key), Qt::UserRole,
                                      Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0)
        combo->setCurrentIndex(found);
}

} // namespace

// The sheet is meant for an ancestor of the rows. The logScaleWarning selector matches the
// property that setLogScaleWarning sets on a scale combo. Focus rules are added for the plain
// combo, the warning combo and the remove button alike.
QString combineRowsStyleSheet()
{
    return QStringLiteral(
               "QComboBox { padding: 2px 6px; min-height: 0; }"
               "QComboBox[logScaleWarning=\"true\"] { background-color: #fff8e1; border: 1px solid #f9a825; }"
               "QPushButton#removeButton { padding: 0; min-height: 24px; min-width: 20px; max-width: 20px; "
               "font-size: 16px; color: #606468; border-radius: 4px; }"
               "QPushButton#removeButton:hover { color: #d32f2f; background-color: #fde8e8; border-color: #d32f2f; }"
               "QLabel#dragHandle { color: #888; font-size: 14px; }"
               "QLabel#datasetPlaceholder { color: #787c82; padding: 20px; border: 2px dashed #c8cbd0; "
               "border-radius: 8px; }")
           + AppStyle::focusRule(QStringLiteral("QComboBox"), QStringLiteral("1px 5px"))
           + AppStyle::focusRule(QStringLiteral("QComboBox[logScaleWarning=\"true\"]"), QStringLiteral("1px 5px"))
           + AppStyle::focusRule(QStringLiteral("QPushButton#removeButton"));
}

// A null combo, or one with fewer than two items, is left alone because item 1 must be Log. A
// count of 1 gives "1 point with value ≤ 0 not shown", 3 gives "3 points …". A count of zero or
// less clears the mark and the tooltip.
void setLogScaleWarning(QComboBox* scaleCombo, qint64 hiddenCount)
{
    if (!scaleCombo || scaleCombo->count() < 2)
        return;
    const bool warn = hiddenCount > 0;
    if (warn) {
        scaleCombo->setItemText(1, QStringLiteral("Log ⚠"));
        scaleCombo->setToolTip(QStringLiteral("%1 point%2 with value ≤ 0 not shown (cannot be drawn on a log axis)")
                                   .arg(hiddenCount)
                                   .arg(hiddenCount == 1 ? QString() : QStringLiteral("s")));
    } else {
        scaleCombo->setItemText(1, QStringLiteral("Log"));
        scaleCombo->setToolTip(QString());
    }
    // Text and tooltip are refreshed on every call, since the count may change, but the costly
    // repolish runs only when the warning turns on or off.
    if (scaleCombo->property(kLogWarningProperty).toBool() == warn)
        return;
    // The look comes from the rows' sheet on an ancestor; a property selector needs the
    // combo polished again to take effect.
    scaleCombo->setProperty(kLogWarningProperty, warn);
    scaleCombo->style()->unpolish(scaleCombo);
    scaleCombo->style()->polish(scaleCombo);
    scaleCombo->update();
}

// Builds three rows plus a separator: colour button, name and remove button; drag handle, X
// feature and X scale; a spacer, Y feature and Y scale. The dataset id and colour are kept in
// members; everything else lives in the combos.
CombineDatasetWidget::CombineDatasetWidget(const CombineDatasetEntry& entry,
                                           const std::vector<std::string>& featureKeys,
                                           const RTDCReader* reader, QWidget* parent)
    : QWidget(parent)
    , id(entry.datasetId)
    , color(entry.color)
{
    // The row and each child created below accept drops, so a reorder drag can land anywhere on
    // the row.
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    auto* top = new QHBoxLayout;
    colorButton = new QPushButton(this);
    colorButton->setObjectName(QStringLiteral("colorButton"));
    colorButton->setFixedSize(20, 20);
    applyColorStyle();
    // A long name is elided (whole in the tooltip) rather than widening the row past the
    // dock, which would push every row's boxes and "×" out of view.
    nameLabel = new ElidedLabel(QString(), this);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    removeButton = new QPushButton(QStringLiteral("×"), this);
    removeButton->setObjectName(QStringLiteral("removeButton"));
    removeButton->setFixedSize(20, 24);
    top->addWidget(colorButton);
    top->addWidget(nameLabel, 1);
    top->addWidget(removeButton);
    layout->addLayout(top);

    auto* xRow = new QHBoxLayout;
    xRow->setContentsMargins(0, 0, 0, 0);
    dragHandle = new QLabel(QStringLiteral("≡"), this);
    dragHandle->setObjectName(QStringLiteral("dragHandle"));
    dragHandle->setFixedWidth(20);
    dragHandle->setAlignment(Qt::AlignCenter);
    dragHandle->setCursor(Qt::OpenHandCursor);
    dragHandle->setToolTip(QStringLiteral("Drag to reorder"));
    xCombo = makeFeatureCombo(this, featureKeys, reader, entry.xFeature, "xFeatureCombo");
    xScale = makeScaleCombo(this, entry.scaleXMode, "xScaleCombo");
    xRow->addWidget(dragHandle);
    xRow->addWidget(new QLabel(QStringLiteral("X:"), this));
    xRow->addWidget(xCombo, 1);
    xRow->addWidget(xScale);
    layout->addLayout(xRow);

    auto* yRow = new QHBoxLayout;
    yRow->setContentsMargins(0, 0, 0, 0);
    auto* spacer = new QWidget(this);
    // The spacer takes the handle's fixed 20-pixel width, so the Y row's label and boxes line up
    // under the X row's.
    spacer->setFixedWidth(dragHandle->width());
    yCombo = makeFeatureCombo(this, featureKeys, reader, entry.yFeature, "yFeatureCombo");
    yScale = makeScaleCombo(this, entry.scaleYMode, "yScaleCombo");
    yRow->addWidget(spacer);
    yRow->addWidget(new QLabel(QStringLiteral("Y:"), this));
    yRow->addWidget(yCombo, 1);
    yRow->addWidget(yScale);
    layout->addLayout(yRow);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    connect(colorButton, &QPushButton::clicked, this, &CombineDatasetWidget::onColorButtonClicked);
    connect(removeButton, &QPushButton::clicked, this, &CombineDatasetWidget::removeRequested);
    // A change in any of the four combos emits settingsChanged; setFeatures and setScaleModes
    // block these signals to avoid emitting it.
    for (QComboBox* combo : {xCombo, yCombo, xScale, yScale})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &CombineDatasetWidget::settingsChanged);

    // Covers the children that exist at this point. Their drag and drop events come through
    // eventFilter, which is what makes drops over a combo or label reach handleDrop.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->setAcceptDrops(true);
        child->installEventFilter(this);
    }
}

CombineDatasetWidget::~CombineDatasetWidget() = default;

// Rebuilt from the widgets each call: features from the stored keys, not the shown labels; scale
// modes from the combo indices; id and colour from the members.
CombineDatasetEntry CombineDatasetWidget::settings() const
{
    CombineDatasetEntry entry;
    entry.datasetId = id;
    entry.xFeature = xCombo->currentData(Qt::UserRole).toString().toStdString();
    entry.yFeature = yCombo->currentData(Qt::UserRole).toString().toStdString();
    entry.color = color;
    entry.scaleXMode = xScale->currentIndex();
    entry.scaleYMode = yScale->currentIndex();
    return entry;
}

void CombineDatasetWidget::setDisplayName(const QString& name, int differsAt)
{
    // The cast holds because the constructor creates nameLabel as an ElidedLabel.
    static_cast<ElidedLabel*>(nameLabel)->setTextKeepingDifference(name, differsAt);
}

// Signals are blocked so that a programmatic change does not emit settingsChanged. A key missing
// from a combo leaves that combo as it was.
void CombineDatasetWidget::setFeatures(const std::string& xKey, const std::string& yKey)
{
    const QSignalBlocker blockX(xCombo);
    const QSignalBlocker blockY(yCombo);
    selectKey(xCombo, xKey);
    selectKey(yCombo, yKey);
}

// Unlike makeScaleCombo, an out-of-range mode is ignored here rather than reset to Linear.
void CombineDatasetWidget::setScaleModes(int xMode, int yMode)
{
    const QSignalBlocker blockX(xScale);
    const QSignalBlocker blockY(yScale);
    if (xMode >= 0 && xMode < xScale->count())
        xScale->setCurrentIndex(xMode);
    if (yMode >= 0 && yMode < yScale->count())
        yScale->setCurrentIndex(yMode);
}

void CombineDatasetWidget::applyColorStyle()
{
    colorButton->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; border: 1px solid #888; }").arg(color.name())
        + AppStyle::focusRule(QStringLiteral("QPushButton")));
}

void CombineDatasetWidget::onColorButtonClicked()
{
    // The prompt is modal: a refresh of the window may replace this row meanwhile.
    const QPointer<CombineDatasetWidget> self(this);
    // The dialog belongs to the window: deleting this row must not delete the dialog while it runs.
    const QColor chosen = prompts().getColor(window(), color, QStringLiteral("Dataset Color"));
    // An invalid colour means the dialog was cancelled and nothing changes. The guard also covers
    // a row deleted while the dialog ran.
    if (!self || !chosen.isValid())
        return;
    color = chosen;
    applyColorStyle();
    emit settingsChanged();
}

// Accepts only drags whose source is this row's window; startDrag makes the window the QDrag's
// source. The payload is the decimal dataset id. It returns -1 for foreign, unparsable or negative
// payloads and for a row dropped on itself: payload "7" on row 3 gives 7, on row 7 gives -1.
int CombineDatasetWidget::reorderSourceId(const QMimeData* data, const QObject* source,
                                          const CombineDatasetWidget* row)
{
    const QString format = QString::fromLatin1(combineReorderMimeType);
    if (!data || !row || !source || source != row->window() || !data->hasFormat(format))
        return -1;
    bool ok = false;
    const int sourceId = QString::fromUtf8(data->data(format)).toInt(&ok, 10);
    return ok && sourceId >= 0 && sourceId != row->id ? sourceId : -1;
}

void CombineDatasetWidget::startDrag()
{
    // The drag belongs to the window, not to this row: a refresh during the drag may delete
    // the row while QDrag::exec still runs.
    QPointer<CombineDatasetWidget> self(this);
    auto* drag = new QDrag(window());
    auto* payload = new QMimeData;
    payload->setData(QString::fromLatin1(combineReorderMimeType), QByteArray::number(id));
    drag->setMimeData(payload);
    drag->exec(Qt::MoveAction);
    // Deleted on a later event-loop turn, after exec has fully returned.
    drag->deleteLater();
    // The handle's cursor is restored here after the drag ends, and only if the row still exists.
    if (self)
        self->dragHandle->setCursor(Qt::OpenHandCursor);
}

bool CombineDatasetWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == dragHandle) {
        switch (event->type()) {
        // Returns false so that the press still reaches the handle.
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                dragStartPos = mouse->pos();
                dragHandle->setCursor(Qt::ClosedHandCursor);
            }
            return false;
        }
        case QEvent::MouseButtonRelease:
            dragHandle->setCursor(Qt::OpenHandCursor);
            return false;
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The distance is Manhattan: with a start distance of 10, a press at (5,5) and a move
            // to (12,9) gives 7 + 4 = 11, which starts the drag and consumes the move.
            if ((mouse->buttons() & Qt::LeftButton) &&
                (mouse->pos() - dragStartPos).manhattanLength() >= QApplication::startDragDistance()) {
                startDrag();
                return true;
            }
            return false;
        }
        default:
            break;
        }
    }
    // For every watched child, including the handle, an acceptable reorder drag is accepted and
    // consumed here; other drags are left to the child.
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (reorderSourceId(drag->mimeData(), drag->source(), this) >= 0) {
            drag->acceptProposedAction();
            return true;
        }
        return false;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        auto* child = qobject_cast<QWidget*>(watched);
        // The drop point is mapped from the child's coordinates into the row's, so the upper-half
        // test in handleDrop uses the row's own height.
        const QPoint pos = child ? child->mapTo(this, drop->pos()) : drop->pos();
        return handleDrop(drop, pos);
    }
    default:
        return false;
    }
}

void CombineDatasetWidget::dragEnterEvent(QDragEnterEvent* event)
{
    // The same test for drag events that land on the row itself rather than on a child.
    if (reorderSourceId(event->mimeData(), event->source(), this) >= 0)
        event->acceptProposedAction();
    else
        event->ignore();
}

void CombineDatasetWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (reorderSourceId(event->mimeData(), event->source(), this) >= 0)
        event->acceptProposedAction();
    else
        event->ignore();
}

void CombineDatasetWidget::dropEvent(QDropEvent* event)
{
    if (!handleDrop(event, event->pos()))
        event->ignore();
}

// Expects `pos` in the row's coordinates. The last argument of dropReceived says whether the drop
// fell in the upper half: at height 90, y 44 gives true and y 45 false.
bool CombineDatasetWidget::handleDrop(QDropEvent* event, const QPoint& pos)
{
    const int sourceId = reorderSourceId(event->mimeData(), event->source(), this);
    if (sourceId < 0)
        return false;
    event->acceptProposedAction();
    emit dropReceived(sourceId, this, pos.y() < height() / 2);
    return true;
}

} // namespace Tervane3
