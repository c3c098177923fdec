// The sizing rule of the tables, in the program's own look: at every width a table of long
// names, long labels and wide numbers shows each text whole or elided with "…" (the whole
// text in the tooltip) and never a number in part, and it refits when its width changes.
#include "app/ColumnFitter.h"
#include "app/ElidingHeaderView.h"
#include "app/ElidingItemDelegate.h"

#include "support/ProgramLook.h"
#include "support/QuietOffscreen.h"
#include "support/ShownTexts.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace Tervane3;
using namespace Tervane3::Test;

namespace {

const QString kLabel = QStringLiteral("Median frame background brightness [a.u.] Mean");
const QString kSignificance = QStringLiteral("Sig. (α*=0.01667)");

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A window with the statistics of three datasets: names, counts, a mean under a long label
// and the significance column.
struct TableWindow
{
    explicit TableWindow(bool fitted)
    {
        auto* layout = new QVBoxLayout(&window);
        table = new QTableWidget(3, 4, &window);
        table->setHorizontalHeaderLabels({QStringLiteral("Dataset"), QStringLiteral("N"), kLabel, kSignificance});
        const char* names[] = {"HL60 control, channel 20 um, 0.16 uL/s, run 3 of 5", "m1.rtdc", "m2.rtdc"};
        const char* means[] = {"-0.000117284", "123457", "1.28e+05 ± 1e+03"};
        for (int row = 0; row < 3; ++row) {
            table->setItem(row, 0, new QTableWidgetItem(QString::fromUtf8(names[row])));
            table->setItem(row, 1, new QTableWidgetItem(QStringLiteral("1000000")));
            table->setItem(row, 2, new QTableWidgetItem(QString::fromUtf8(means[row])));
            table->setItem(row, 3, new QTableWidgetItem(QStringLiteral("ns")));
        }
        layout->addWidget(table);
        if (fitted)
            ColumnFitter::install(table);
        else
            table->resizeColumnsToContents();
        window.show();
    }
    void resizeTable(int viewportWidth)
    {
        window.resize(window.width() + viewportWidth - table->viewport()->width(), 300);
        settle();
    }
    int columnsWidth() const
    {
        int sum = 0;
        for (int c = 0; c < table->columnCount(); ++c)
            sum += table->columnWidth(c);
        return sum;
    }
    QWidget window;
    QTableWidget* table = nullptr;
};

// Catches the table policy failing a width: texts cut without "…", numbers elided or cut at
// the table's edge, elided texts without their tooltip. The widths are those of the table's
// own hints: all whole, the numbers and the significance label whole only, not even those.
TEST(ColumnFitterTest, EveryWidthShowsTextsWholeOrElidedAndNumbersWhole)
{
    ProgramLook look;
    QuietOffscreenSizeHints quiet;
    TableWindow fitted(true);
    QTableWidget* table = fitted.table;
    const QAbstractItemView* view = table; // its size hints are public there
    QHeaderView* header = table->horizontalHeader();
    ASSERT_NE(qobject_cast<ElidingHeaderView*>(header), nullptr);
    // What each column asks for, from the view's own hints.
    std::vector<int> whole;
    for (int c = 0; c < table->columnCount(); ++c)
        whole.push_back(std::max(header->sectionSizeHint(c), view->sizeHintForColumn(c)));
    const int all = std::accumulate(whole.begin(), whole.end(), 0);
    const int numbers = view->sizeHintForColumn(1) + view->sizeHintForColumn(2) + header->sectionSizeHint(3);

    const struct {
        const char* name;
        int viewport;
        bool scrolls; // and then every column is as wide as it asks
        bool labelElided;
    } cases[] = {
        {"room for everything", all + 60, false, false},
        {"room for the numbers and short names", numbers + 200, false, true},
        {"no room for the numbers", numbers / 2, true, false},
        {"room for everything again", all + 10, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fitted.resizeTable(c.viewport); // refits by itself
        ASSERT_EQ(table->viewport()->width(), c.viewport);
        EXPECT_EQ(table->horizontalScrollBar()->maximum() > 0, c.scrolls);
        if (!c.scrolls) {
            EXPECT_EQ(fitted.columnsWidth(), c.viewport); // the last column takes the rest
        }
        // Numbers and the label with a number in it are never narrower than they ask.
        EXPECT_GE(table->columnWidth(1), view->sizeHintForColumn(1));
        EXPECT_GE(table->columnWidth(2), view->sizeHintForColumn(2));
        EXPECT_GE(table->columnWidth(3), header->sectionSizeHint(3));
        const QString label = static_cast<ElidingHeaderView*>(header)->shownLabel(2);
        if (c.labelElided) {
            EXPECT_TRUE(label.endsWith(QChar(0x2026)) && label.size() < kLabel.size()) << label.toStdString();
        } else if (c.scrolls) {
            EXPECT_GE(table->columnWidth(2), header->sectionSizeHint(2));
        } else {
            EXPECT_EQ(label, kLabel);
        }
        const ShownTexts texts = checkShownTexts(&fitted.window);
        EXPECT_TRUE(texts.faults().empty()) << texts.report();
        EXPECT_TRUE(texts.drew(QStringLiteral("-0.000117284")));
        EXPECT_TRUE(texts.drew(kSignificance));
    }

    // The same table sized by Qt alone: the label drawn in the style sheet's bolder font is
    // cut where its section ends, and numbers are cut at the table's edge.
    TableWindow plain(false);
    plain.resizeTable(numbers + 200);
    EXPECT_FALSE(checkShownTexts(&plain.window).faults().empty());
}

// Catches "-6.79e-05 ± 1.23e-05" shown as "-6.79e-05 ± …" in a table squeezed to its numbers:
// a table draws its grid line inside each cell, and a number column given just what its
// widest number asks of the delegate lost that pixel. At every width that does not scroll,
// the number columns are as wide as the table itself asks for them.
TEST(ColumnFitterTest, EveryWidthKeepsTheNumbersWholeBesideTheGridLine)
{
    ProgramLook look;
    QuietOffscreenSizeHints quiet;
    TableWindow fitted(true);
    QTableWidget* table = fitted.table;
    ASSERT_TRUE(table->showGrid());
    const QAbstractItemView* view = table; // its size hints are public there
    QHeaderView* header = table->horizontalHeader();
    int all = 0;
    for (int c = 0; c < table->columnCount(); ++c)
        all += std::max(header->sectionSizeHint(c), view->sizeHintForColumn(c));
    int tightest = 0; // the narrowest width that does not scroll
    for (int width = all + 10; width > all / 3; --width) {
        fitted.resizeTable(width);
        if (table->horizontalScrollBar()->maximum() > 0)
            break;
        SCOPED_TRACE(width);
        tightest = width;
        ASSERT_GE(table->columnWidth(1), view->sizeHintForColumn(1));
        ASSERT_GE(table->columnWidth(2), view->sizeHintForColumn(2));
    }
    ASSERT_GT(tightest, 0);
    fitted.resizeTable(tightest);
    const ShownTexts texts = checkShownTexts(&fitted.window);
    EXPECT_TRUE(texts.faults().empty()) << texts.report();
    EXPECT_TRUE(texts.drew(QStringLiteral("1.28e+05 ± 1e+03")));
}

// Catches a tree (the main window's statistics) sized once for an empty view: it refits to
// its rows and to its width, elided labels carry their tooltip.
TEST(ColumnFitterTest, ATreeRefitsToItsRowsAndWidth)
{
    ProgramLook look;
    QuietOffscreenSizeHints quiet;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* tree = new QTreeWidget(&window);
    tree->setColumnCount(3);
    tree->setHeaderLabels({QStringLiteral("Statistic"), kLabel, QStringLiteral("FL-1 distance between two first peaks [µs]")});
    tree->setRootIsDecorated(false);
    layout->addWidget(tree);
    ColumnFitter::install(tree);
    window.resize(440, 300);
    window.show();
    settle();
    for (const char* name : {"N", "Mean", "SD"})
        new QTreeWidgetItem(tree, {QString::fromUtf8(name), QStringLiteral("1000000"), QStringLiteral("-0.000117284")});
    ColumnFitter::fit(tree);
    settle();
    EXPECT_EQ(tree->horizontalScrollBar()->maximum(), 0);
    const QAbstractItemView* view = tree; // its size hints are public there
    EXPECT_GE(tree->columnWidth(1), view->sizeHintForColumn(1));
    EXPECT_GE(tree->columnWidth(2), view->sizeHintForColumn(2));
    const ShownTexts texts = checkShownTexts(&window);
    EXPECT_TRUE(texts.faults().empty()) << texts.report();
    EXPECT_TRUE(texts.drew(kLabel));
    EXPECT_TRUE(texts.drew(QStringLiteral("-0.000117284")));

    window.resize(1200, 300);
    settle();
    EXPECT_EQ(static_cast<ElidingHeaderView*>(tree->header())->shownLabel(1), kLabel);
}

// A tree of parameters and their values filling `window`, its first column naming the rows.
QTreeWidget* parameterTree(QWidget& window)
{
    auto* layout = new QVBoxLayout(&window);
    auto* tree = new QTreeWidget(&window);
    tree->setHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Value")});
    layout->addWidget(tree);
    ColumnFitter::install(tree, {0});
    return tree;
}

// Catches a long value of a tree that wraps its texts drawn in rows of one line (its lines
// cut off below) once its column got narrower, and rows left high once it got wider: the
// rows follow the widths the fitter gives the columns.
TEST(ColumnFitterTest, WrappedValuesTakeTheLinesTheirWidthNeeds)
{
    ProgramLook look;
    QuietOffscreenSizeHints quiet;
    QWidget window;
    QTreeWidget* tree = parameterTree(window);
    qobject_cast<ElidingItemDelegate*>(tree->itemDelegate())->setWrapsWords(true);
    const QString sample = QStringLiteral("Synthetic blood sample (seed 42) of the afternoon series");
    auto* section = new QTreeWidgetItem(tree, {QStringLiteral("Experiment")});
    auto* row = new QTreeWidgetItem(section, {QStringLiteral("sample"), sample});
    new QTreeWidgetItem(section, {QStringLiteral("module composition of the setup"), QStringLiteral("1")});
    tree->expandAll();
    window.resize(1000, 300);
    window.show();
    ColumnFitter::fit(tree);
    settle();
    const int oneLine = tree->visualItemRect(row).height();
    for (const int width : {640, 560, 1400}) {
        SCOPED_TRACE(width);
        window.resize(width, 600);
        settle();
        const ShownTexts texts = checkShownTexts(&window);
        EXPECT_TRUE(texts.faults().empty()) << texts.report();
        QStringList lines;
        for (const ShownText& text : texts.texts) {
            if (text.whole == sample)
                lines << text.shown;
        }
        EXPECT_EQ(lines.join(QLatin1Char(' ')), sample);
        const int lineSpacing = tree->fontMetrics().lineSpacing();
        EXPECT_EQ(tree->visualItemRect(row).height(), oneLine + (lines.size() - 1) * lineSpacing);
    }
    EXPECT_EQ(tree->visualItemRect(row).height(), oneLine);
}

// Catches the metadata keys elided beside a long value ("module compos…" next to a sample
// name) where the view had room for them: the columns shared the width alike. Columns that
// name the rows take all the others can spare down to their least (a number whole, a few
// characters of a text), so only a name wider than that ends in "…".
TEST(ColumnFitterTest, RowNamesTakeTheRoomTheValuesCanSpare)
{
    ProgramLook look;
    QuietOffscreenSizeHints quiet;
    QWidget window;
    QTreeWidget* tree = parameterTree(window);
    auto* section = new QTreeWidgetItem(tree, {QStringLiteral("Setup")});
    const QString longValue = QStringLiteral("Synthetic blood sample (seed 42) of a donor, diluted in buffer");
    const QString shortKey = QStringLiteral("module composition");
    const QString longKey = QStringLiteral("area_um,deform polygon points with a longer name");
    new QTreeWidgetItem(section, {shortKey, longValue});
    new QTreeWidgetItem(section, {longKey, longValue});
    new QTreeWidgetItem(section, {QStringLiteral("sample rate"), QStringLiteral("1000000.000000")});
    tree->expandAll();
    ColumnFitter::fit(tree);
    window.show();
    settle();
    const QAbstractItemView* view = tree; // its size hints are public there
    const int names = std::max(view->sizeHintForColumn(0), tree->header()->sectionSizeHint(0));
    const int values = std::max(view->sizeHintForColumn(1), tree->header()->sectionSizeHint(1));
    const int numberWidth = view->sizeHintForIndex(tree->model()->index(2, 1, tree->model()->index(0, 0))).width();
    const int shortName = view->sizeHintForIndex(tree->model()->index(0, 0, tree->model()->index(0, 0))).width()
                          + tree->indentation();
    ASSERT_LT(shortName + numberWidth + 20, names + numberWidth);

    const struct {
        const char* name;
        int viewport;
        bool longKeyWhole;
        bool valuesWhole;
    } cases[] = {
        {"room for everything", names + values + 20, true, true},
        {"room for the names and a part of the values", names + numberWidth + 20, true, false},
        {"room for the short names beside the number", shortName + numberWidth + 20, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.resize(window.width() + c.viewport - tree->viewport()->width(), 300);
        settle();
        ASSERT_EQ(tree->viewport()->width(), c.viewport);
        EXPECT_EQ(tree->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(tree->columnWidth(1) >= values, c.valuesWhole);
        const ShownTexts texts = checkShownTexts(&window);
        EXPECT_TRUE(texts.faults().empty()) << texts.report();
        const auto shownWhole = [&texts](const QString& whole) {
            return std::any_of(texts.texts.begin(), texts.texts.end(),
                               [&whole](const ShownText& text) { return text.whole == whole && text.shown == whole; });
        };
        EXPECT_TRUE(shownWhole(shortKey));
        EXPECT_TRUE(shownWhole(QStringLiteral("1000000.000000")));
        EXPECT_EQ(shownWhole(longKey), c.longKeyWhole);
    }
}

} // namespace
