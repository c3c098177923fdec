// Widgets shared by the export dialogs (see FeatureChoice.h).
#include "io/FeatureChoice.h"

#include "app/DatasetEntry.h"
#include "app/OneTabStop.h"
#include "app/WindowHelpers.h"
#include "core/RTDCReader.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace Tervane3 {

// The same tip is used for feature boxes and non-scalar boxes that only other datasets offer.
const char* const kOnlyInOtherDatasetsTip = "Not available in current dataset (available in other datasets)";

// Only the text colour is greyed, so the widget stays usable. Resetting also clears any tool tip,
// so callers set their own tip afterwards.
void setUnavailableLook(QWidget* widget, bool unavailable, const QString& toolTip)
{
    if (unavailable) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, QColor(160, 160, 160));
        widget->setPalette(palette);
        widget->setToolTip(toolTip);
    } else {
        widget->setPalette(QPalette());
        widget->setToolTip(QString());
    }
}

FeatureChecklist::FeatureChecklist(const DatasetEntry* active,
                                   const std::vector<std::unique_ptr<DatasetEntry>>& datasets,
                                   int maximumListHeight, QWidget* parent)
    : QGroupBox(QStringLiteral("Scalar Features"), parent)
{
    // The active dataset's scalar keys in order, then the keys only others have, in order.
    const RTDCReader* activeReader = active ? active->reader.get() : nullptr;
    // std::set keeps the keys sorted by name and merges duplicates.
    if (activeReader) {
        for (const std::string& name : activeReader->featureNames())
            if (isScalarFeatureName(name))
                current.insert(name);
    }
    // featureKeys and featureBoxes stay parallel by index; checkedKeys(), setCheckedKeys() and
    // setOthersShown() all rely on this.
    featureKeys.assign(current.begin(), current.end());
    std::set<std::string> others;
    for (const auto& dataset : datasets) {
        if (!dataset || dataset.get() == active || !dataset->reader)
            continue;
        for (const std::string& name : dataset->reader->featureNames())
            if (isScalarFeatureName(name) && !current.count(name))
                others.insert(name);
    }
    featureKeys.insert(featureKeys.end(), others.begin(), others.end());

    auto* layout = new QVBoxLayout(this);
    auto* buttonRow = new QHBoxLayout;
    selectButton = new QPushButton(QStringLiteral("Select All"), this);
    selectButton->setObjectName(QStringLiteral("selectAllButton"));
    deselectButton = new QPushButton(QStringLiteral("Deselect All"), this);
    deselectButton->setObjectName(QStringLiteral("deselectAllButton"));
    buttonRow->addWidget(selectButton);
    buttonRow->addWidget(deselectButton);
    buttonRow->addStretch();
    layout->addLayout(buttonRow);
    scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(maximumListHeight);
    auto* list = new QWidget(scroll);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setSpacing(2);
    for (const std::string& key : featureKeys) {
        // Labels come from the active reader when there is one, also for keys only other datasets
        // have.
        const std::string label = activeReader ? activeReader->featureLabel(key) : key;
        auto* box = new QCheckBox(QString::fromStdString(label) + QStringLiteral("  [") + QString::fromStdString(key)
                                      + QLatin1Char(']'),
                                  list);
        box->setObjectName(QStringLiteral("feature_") + QString::fromStdString(key));
        const bool inActive = current.count(key) > 0;
        box->setChecked(inActive);
        // Keys that the active dataset lacks start unchecked, greyed out and hidden.
        // setOthersShown() shows them under the "all datasets" scope.
        if (!inActive) {
            setUnavailableLook(box, true, QString::fromLatin1(kOnlyInOtherDatasetsTip));
            box->setVisible(false);
        }
        listLayout->addWidget(box);
        featureBoxes.push_back(box);
    }
    listLayout->addStretch();
    scroll->setWidget(list);
    layout->addWidget(scroll);
    // The list is one Tab stop (the box that held the focus last), not one per feature: the
    // arrows move inside it and scroll, Space checks. The area itself is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* stop = new OneTabStop(this);
    stop->setControls(std::vector<QWidget*>(featureBoxes.begin(), featureBoxes.end()));
}

// Boxes that are hidden or greyed out count too, as long as they are checked.
std::vector<std::string> FeatureChecklist::checkedKeys() const
{
    std::vector<std::string> keys;
    for (size_t i = 0; i < featureBoxes.size(); ++i)
        if (featureBoxes[i]->isChecked())
            keys.push_back(featureKeys[i]);
    return keys;
}

void FeatureChecklist::setCheckedKeys(const std::vector<std::string>& keys)
{
    // Each box is checked exactly when its key is in `keys`. Keys with no box are ignored.
    for (size_t i = 0; i < featureBoxes.size(); ++i)
        featureBoxes[i]->setChecked(std::find(keys.begin(), keys.end(), featureKeys[i]) != keys.end());
}

void FeatureChecklist::setOthersShown(bool shown)
{
    // Only boxes for keys that the active dataset lacks are shown or hidden; the active dataset's
    // own boxes always stay visible.
    for (size_t i = 0; i < featureBoxes.size(); ++i)
        if (!current.count(featureKeys[i]))
            featureBoxes[i]->setVisible(shown);
}

void FeatureChecklist::selectShown()
{
    for (QCheckBox* box : featureBoxes)
        if (!box->isHidden())
            box->setChecked(true);
}

void FeatureChecklist::deselectAll()
{
    for (QCheckBox* box : featureBoxes)
        box->setChecked(false);
}

// The list's minimum size is set to fit up to ten rows and its widest label plus a scroll bar,
// bounded by the room that the screen, or a larger owner window, leaves beside the rest of the
// dialog. It never goes below the list's own minimum.
void FeatureChecklist::fitRows(QDialog* dialog)
{
    constexpr int kRows = 10;
    QLayout* listLayout = scroll->widget()->layout();
    int rowHeight = 0;
    int rowWidth = 0;
    for (const QCheckBox* box : featureBoxes) {
        rowHeight = std::max(rowHeight, box->sizeHint().height());
        rowWidth = std::max(rowWidth, box->sizeHint().width());
    }
    // With no boxes, or before the dialog has a layout, nothing is sized.
    if (featureBoxes.empty() || !dialog->layout())
        return;
    const int rows = std::min(kRows, static_cast<int>(featureBoxes.size()));
    const QMargins margins = listLayout->contentsMargins();
    const int frame = 2 * scroll->frameWidth();
    // For example, 10 rows of 20 pixels with spacing 2, margins 9 and 9 and a frame width of 1
    // give 200 + 18 + 18 + 2 = 238.
    const int wantedHeight = rows * rowHeight + (rows - 1) * listLayout->spacing() + margins.top() + margins.bottom() + frame;
    // Boxes hidden now (features only other datasets have) count too: they show with the
    // scope "All datasets".
    const int wantedWidth = rowWidth + margins.left() + margins.right() + frame
                            + scroll->verticalScrollBar()->sizeHint().width();
    scroll->setMaximumHeight(std::max(scroll->maximumHeight(), wantedHeight));

    QSize room;
    // The room is taken from the screen of the parent's top window, or of the dialog when it has
    // no parent. It grows to the owner's size when the owner is larger.
    const QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (const QScreen* screen = owner ? owner->screen() : dialog->screen())
        room = screen->availableGeometry().size();
    if (owner)
        room = room.expandedTo(owner->size());
    // What the rest of the dialog needs, and the window system's frame around it.
    dialog->layout()->activate();
    const QSize dialogMinimum = dialog->layout()->totalMinimumSize();
    const QSize listMinimum = scroll->minimumSizeHint().expandedTo(scroll->minimumSize());
    constexpr int kWindowFrame = 40;
    // For example, a room 1000 high with a dialog minimum of 500, of which the list needs 100,
    // leaves 1000 − 40 − 400 = 560. A wanted height of 238 then fits, and the list's own minimum
    // wins when the room is smaller.
    const int heightRoom = room.height() - kWindowFrame - (dialogMinimum.height() - listMinimum.height());
    const int widthRoom = room.width() - kWindowFrame - (dialogMinimum.width() - listMinimum.width());
    scroll->setMinimumHeight(std::max(listMinimum.height(), std::min(wantedHeight, heightRoom)));
    scroll->setMinimumWidth(std::max(listMinimum.width(), std::min(wantedWidth, widthRoom)));
}

std::pair<QRadioButton*, QRadioButton*> addScopeGroup(QDialog* dialog, QVBoxLayout* layout, size_t datasetCount)
{
    auto* group = new QGroupBox(QStringLiteral("Export Scope"), dialog);
    auto* groupLayout = new QVBoxLayout(group);
    auto* current = new QRadioButton(QStringLiteral("Current dataset only"), group);
    current->setObjectName(QStringLiteral("scopeCurrentRadio"));
    current->setChecked(true);
    // The label shows the number of datasets, and the choice is enabled only when there is more
    // than one.
    auto* all = new QRadioButton(QStringLiteral("All datasets (%1)").arg(datasetCount), group);
    all->setObjectName(QStringLiteral("scopeAllRadio"));
    all->setEnabled(datasetCount > 1);
    groupLayout->addWidget(current);
    groupLayout->addWidget(all);
    layout->addWidget(group);
    return {current, all};
}

// Export is the default button with the accept role, and Cancel rejects the dialog.
void addExportButtons(QDialog* dialog, QVBoxLayout* layout)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
    QPushButton* exportButton = buttons->addButton(QStringLiteral("Export"), QDialogButtonBox::AcceptRole);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setDefault(true);
    // Enter that confirms a typed number (a percentile) does not start the export.
    keepEnterInNumberBoxes(dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace Tervane3
