// Where each item of a list differs from the others: for views that list names (datasets)
// which may begin alike, so that an item too long for the view is shortened around the part
// that tells it apart instead of losing it with its end. Computed once per change of the
// model. GUI thread only.
#pragma once

#include <QObject>
#include <QPersistentModelIndex>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class QAbstractItemModel;
class QAbstractItemView;
class QModelIndex;
class QString;

namespace Tervane3 {

class ItemDifferences : public QObject
{
    Q_OBJECT

public:
    // The item's text as the delegate draws it (plain text of rich text).
    using TextOf = std::function<QString(const QModelIndex&)>;

    // Makes the delegates of the view (the program's eliding ones) keep where an item differs
    // from the others of its column under the same parent.
    static void install(QAbstractItemView* view);
    // The view's differences, null when none were installed.
    static ItemDifferences* of(const QAbstractItemView* view);

    // The position in the item's text where it first differs from its siblings' texts.
    int at(const QModelIndex& index, const TextOf& textOf);

private:
    explicit ItemDifferences(QAbstractItemView* view);
    void forget();

    QAbstractItemView* view;
    QAbstractItemModel* watched = nullptr;
    // Per parent and column, the first difference of each row.
    std::map<std::pair<QPersistentModelIndex, int>, std::vector<int>> computed;
};

} // namespace Tervane3
