// The one sizing rule of the program's tables and trees, so that every text in them is whole
// or elided with "…" and no number is ever cut:
// - a column of numbers is at least as wide as its widest number, and a column title keeps at
//   least everything up to its last number ("Sig. (α*=0.01667)"); other texts may be elided
//   down to a few characters;
// - when everything fits whole, it is shown whole and the last column takes the rest;
// - otherwise, while the numbers and the shortest texts fit, the columns that name the rows
//   in the program's own words (metadata keys, feature labels, statistic names), when the
//   owner marks them, take all the others can spare down to their least: a long value
//   beside a key is elided, not the key. Among the named columns, and then among the
//   others, the width goes first to the columns that need least to be whole, the rest
//   sharing what is left alike (water filling);
// - otherwise every column is as wide as its whole contents and the view scrolls sideways.
// Cells are drawn by the `ElidingItemDelegate` unless the view has a delegate of its own;
// the header becomes an `ElidingHeaderView`. Both fit what is cut by the view's edge, when
// it scrolls, to the part it shows, and their tooltips show the whole text of what they cut.
// The fitter refits when the view's width changes; after a fill the owner calls fit().
// It lives as a child of the view. GUI thread only.
#pragma once

#include <QObject>

#include <vector>

class QAbstractItemView;
class QHeaderView;
class QWidget;
class QTableView;
class QTreeView;

namespace Tervane3 {

class ElidingHeaderView;

class ColumnFitter : public QObject
{
    Q_OBJECT

public:
    // Gives the view the policy above and fits it once; `rowNames` are the logical columns
    // that name the rows and are kept whole first.
    static ColumnFitter* install(QTableView* view, std::vector<int> rowNames = {});
    static ColumnFitter* install(QTreeView* view, std::vector<int> rowNames = {});
    // Fits the columns of a view the fitter was installed on (after a fill); nothing otherwise.
    static void fit(QAbstractItemView* view);

    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ColumnFitter(QAbstractItemView* view, ElidingHeaderView* header, std::vector<int> rowNames);
    // A header for the view in place of `old`, with its settings.
    static ElidingHeaderView* elidingHeader(const QHeaderView* old, QWidget* view);

    QAbstractItemView* view;
    ElidingHeaderView* header;
    QWidget* viewport = nullptr;
    std::vector<int> rowNames;
};

} // namespace Tervane3
