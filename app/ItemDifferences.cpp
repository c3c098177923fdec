// First differences of a view's items, cached until the model changes.
#include "app/ItemDifferences.h"

#include "app/TextElision.h"

#include <QAbstractItemView>
#include <QStringList>

namespace Tervane3 {

namespace {
// of() looks for a direct child with this object name, so install() adds none when one already
// exists.
const char* const kName = "itemDifferences";
}

// Being a child of the view, it is deleted together with the view.
ItemDifferences::ItemDifferences(QAbstractItemView* itemView)
    : QObject(itemView)
    , view(itemView)
{
    setObjectName(QLatin1String(kName));
}

void ItemDifferences::install(QAbstractItemView* view)
{
    if (!of(view))
        new ItemDifferences(view);
}

ItemDifferences* ItemDifferences::of(const QAbstractItemView* view)
{
    return view ? view->findChild<ItemDifferences*>(QLatin1String(kName), Qt::FindDirectChildrenOnly) : nullptr;
}

void ItemDifferences::forget()
{
    computed.clear();
}

int ItemDifferences::at(const QModelIndex& index, const TextOf& textOf)
{
    QAbstractItemModel* model = view->model();
    // An index of another model, such as a proxy's source, gives 0, the same as having no model.
    if (!model || !index.isValid() || index.model() != model)
        return 0;
    // On the first call, or after the view's model was replaced, the old model's signals to this
    // object are cut and the new model's are watched.
    if (model != watched) {
        // Any change of the items may change where they differ.
        if (watched)
            disconnect(watched, nullptr, this, nullptr);
        watched = model;
        forget();
        connect(model, &QAbstractItemModel::modelReset, this, &ItemDifferences::forget);
        connect(model, &QAbstractItemModel::layoutChanged, this, &ItemDifferences::forget);
        connect(model, &QAbstractItemModel::dataChanged, this, &ItemDifferences::forget);
        connect(model, &QAbstractItemModel::rowsInserted, this, &ItemDifferences::forget);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &ItemDifferences::forget);
        connect(model, &QAbstractItemModel::rowsMoved, this, &ItemDifferences::forget);
        // Clearing watched means a later model change never disconnects from a deleted object, and
        // the cached indexes of that model go with it.
        connect(model, &QObject::destroyed, this, [this] {
            watched = nullptr;
            forget();
        });
    }
    const QModelIndex parent = index.parent();
    // The cache key is the parent (as a persistent index) with the column, so each sibling group
    // of one column is computed once.
    auto found = computed.find({QPersistentModelIndex(parent), index.column()});
    if (found == computed.end()) {
        QStringList texts;
        const int rows = model->rowCount(parent);
        // On a cache miss, textOf is called for every sibling in the group.
        for (int row = 0; row < rows; ++row)
            texts << textOf(model->index(row, index.column(), parent));
        found = computed.emplace(std::make_pair(QPersistentModelIndex(parent), index.column()), firstDifferences(texts)).first;
    }
    const std::vector<int>& differences = found->second;
    // A row beyond the computed list gives 0.
    return index.row() < static_cast<int>(differences.size()) ? differences[static_cast<size_t>(index.row())] : 0;
}

} // namespace Tervane3
