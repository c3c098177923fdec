// The chooser of the filter groups to export.
#include "filters/FilterGroupExportDialog.h"

#include "app/ElidingItemDelegate.h"
#include "filters/FilterGroup.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace Tervane3 {

// Adds one checkable item per group, in the order given and checked at the start. The OK button
// follows the checks from then on, so the dialog can be accepted only while at least one group is
// checked.
FilterGroupExportDialog::FilterGroupExportDialog(const std::vector<const FilterGroup*>& groups, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Export Filter Groups"));
    resize(360, 360);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Select groups to export:"), this));
    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("exportGroupList"));
    // A name the list's edge cuts ends in "…" there, never in part of a number.
    list->setItemDelegate(new ElidingItemDelegate(list));
    for (const FilterGroup* group : groups) {
        auto* item = new QListWidgetItem(QString::fromStdString(group->name), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        // The group's id rides along in the item so that checkedGroupIds returns ids rather than
        // names, since group names need not be unique.
        item->setData(Qt::UserRole, group->id);
    }
    layout->addWidget(list, 1);

    auto* selection = new QHBoxLayout;
    auto* all = new QPushButton(QStringLiteral("Select All"), this);
    all->setObjectName(QStringLiteral("selectAllButton"));
    auto* none = new QPushButton(QStringLiteral("Select None"), this);
    none->setObjectName(QStringLiteral("selectNoneButton"));
    selection->addWidget(all);
    selection->addWidget(none);
    selection->addStretch();
    layout->addLayout(selection);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);

    connect(all, &QPushButton::clicked, this, [this] { setAllChecked(true); });
    connect(none, &QPushButton::clicked, this, [this] { setAllChecked(false); });
    // itemChanged fires for every check-state change, whether clicked or set by setAllChecked, so
    // OK is re-evaluated after each one.
    connect(list, &QListWidget::itemChanged, this, &FilterGroupExportDialog::updateOkButton);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Sets the starting state: with an empty group list there are no items, and OK starts
    // disabled.
    updateOkButton();
}

// Returns the ids of checked items in list order, which is the order the groups were passed to the
// constructor.
std::vector<int> FilterGroupExportDialog::checkedGroupIds() const
{
    std::vector<int> ids;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            ids.push_back(list->item(i)->data(Qt::UserRole).toInt());
    }
    return ids;
}

// Each setCheckState call emits itemChanged, so updateOkButton runs once per item that actually
// changes.
void FilterGroupExportDialog::setAllChecked(bool checked)
{
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void FilterGroupExportDialog::updateOkButton()
{
    okButton->setEnabled(!checkedGroupIds().empty());
}

} // namespace Tervane3
