// What a user reads on a selection, in the program's own look: the text of a selected menu
// entry, list, tree and table row, drop-down entry and selected field text stands out from
// the selection's background by at least 4.5 : 1 (the least contrast the web's accessibility
// guidelines ask of text). The colours are read from the pixels the widgets draw after a
// user's clicks and keys, delivered as the window system delivers them.
#include "app/RichTextItemDelegate.h"
#include "support/ApplicationFont.h"
#include "support/ProgramLook.h"
#include "support/QuietOffscreen.h"
#include "support/WaitUntil.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>

using namespace Tervane3::Test;

namespace {

// Relative luminance of an sRGB colour.
double luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text drawn inside `area` of the picture with the area's background:
// the background is the colour most pixels have, the text's colour the one that stands out
// most from it (the cores of the glyphs' stems are drawn in the text's own colour).
double textContrast(const QImage& picture, const QRect& area, QRgb* background = nullptr)
{
    std::map<QRgb, int> counts;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xff000000u];
    if (counts.empty())
        return 0.0;
    const QRgb ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                        })->first;
    double best = 1.0;
    for (const auto& [colour, count] : counts)
        best = std::max(best, contrast(colour, ground));
    if (background)
        *background = ground;
    return best;
}

QImage grabbed(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A click or a pointer move as the window system delivers it, at a point of the widget.
void clickAt(QWidget* widget, QPoint at)
{
    QWidget* top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(top, at));
    settle();
}

void moveTo(QWidget* widget, QPoint at)
{
    QWidget* top = widget->window();
    QTest::mouseMove(top->windowHandle(), widget->mapTo(top, at));
    settle();
}

// The area of a selected row inset from its edges (a row's frame or grid line is not text).
QRect rowText(const QRect& row)
{
    return row.adjusted(2, 2, -2, -2);
}

const QStringList kRows = {QStringLiteral("Hill HL60 control"), QStringLiteral("Blood sample 7"),
                           QStringLiteral("Illumination 1")};

class SelectionContrastTest : public ::testing::Test
{
protected:
    SelectionContrastTest()
    {
        window.resize(600, 500);
        auto* central = new QWidget(&window);
        layout = new QVBoxLayout(central);
        window.setCentralWidget(central);
    }

    void showWindow()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        waitUntil([this] { return window.isActiveWindow(); }, 10000);
        settle();
    }

    ProgramLook look;
    ApplicationFont font{14};
    QuietOffscreenPopups quietPopups;
    QuietOffscreenSizeHints quietSizes;
    QMainWindow window;
    QVBoxLayout* layout = nullptr;
};

// Catches selected menu entries and list, tree, table and drop-down rows drawn in the
// accent's teal on its light tint (1.8 : 1) or in white on the accent (2.8 : 1).
TEST_F(SelectionContrastTest, SelectedTextStandsOutFromItsBackground)
{
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("File"));
    for (const QString& text : kRows)
        menu->addAction(text);

    auto* list = new QListWidget;
    list->addItems(kRows);
    auto* tree = new QTreeWidget;
    tree->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    for (const QString& text : kRows)
        new QTreeWidgetItem(tree, {text, QStringLiteral("11.1")});
    auto* table = new QTableWidget(3, 2);
    for (int row = 0; row < 3; ++row) {
        table->setItem(row, 0, new QTableWidgetItem(kRows[row]));
        table->setItem(row, 1, new QTableWidgetItem(QStringLiteral("11.1")));
    }
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The rows of the dataset list and the statistics' categories: rich text.
    auto* richList = new QListWidget;
    richList->setItemDelegate(new Tervane3::RichTextItemDelegate(Tervane3::RichTextItemDelegate::Panel::Hidden, richList,
                                                                 Tervane3::RichTextItemDelegate::Overflow::Elide));
    for (const QString& text : kRows)
        richList->addItem(QStringLiteral("<b>%1</b> (1000 events)").arg(text.toHtmlEscaped()));
    auto* combo = new QComboBox;
    combo->addItems(kRows);
    combo->setCurrentIndex(1);
    auto* field = new QLineEdit(QStringLiteral("Hill HL60 control"));
    for (QWidget* w : std::initializer_list<QWidget*>{list, tree, table, richList, combo, field})
        layout->addWidget(w);
    showWindow();

    const auto itemRow = [](QAbstractItemView* view, QWidget* clicked) {
        const QModelIndex index = view->model()->index(1, 0);
        QRect rect = view->visualRect(index);
        clickAt(clicked, rect.center());
        EXPECT_TRUE(view->selectionModel()->isSelected(index));
        // The whole row, all columns, as the view draws it selected.
        for (int column = 1; column < view->model()->columnCount(); ++column)
            rect |= view->visualRect(view->model()->index(1, column));
        return std::make_pair(grabbed(view->viewport()), rowText(rect));
    };
    const struct Case
    {
        const char* name;
        std::function<std::pair<QImage, QRect>()> selected;
    } cases[] = {
        {"menu entry",
         [&] {
             clickAt(window.menuBar(), window.menuBar()->actionGeometry(menu->menuAction()).center());
             EXPECT_TRUE(waitUntil([&] { return menu->isVisible(); }, 10000));
             // The second entry, reached with the arrow keys.
             for (int i = 0; i < 2; ++i) {
                 QTest::keyClick(menu->windowHandle(), Qt::Key_Down);
                 settle();
             }
             QAction* entry = menu->actions().at(1);
             EXPECT_EQ(menu->activeAction(), entry);
             const std::pair<QImage, QRect> shown{grabbed(menu), rowText(menu->actionGeometry(entry))};
             menu->close();
             settle();
             return shown;
         }},
        {"list row", [&] { return itemRow(list, list->viewport()); }},
        {"tree row", [&] { return itemRow(tree, tree->viewport()); }},
        {"table row", [&] { return itemRow(table, table->viewport()); }},
        {"rich-text list row", [&] { return itemRow(richList, richList->viewport()); }},
        {"drop-down entry",
         [&] {
             clickAt(combo, combo->rect().center());
             QAbstractItemView* popup = combo->view();
             EXPECT_TRUE(waitUntil([&] { return popup->isVisible(); }, 10000));
             const QModelIndex current = popup->model()->index(1, 0);
             moveTo(popup->viewport(), popup->visualRect(current).center());
             EXPECT_TRUE(popup->selectionModel()->isSelected(current));
             const std::pair<QImage, QRect> shown{grabbed(popup->viewport()), rowText(popup->visualRect(current))};
             combo->hidePopup();
             settle();
             return shown;
         }},
        {"selected field text",
         [&] {
             clickAt(field, field->rect().center());
             const QImage plain = grabbed(field);
             QTest::keyClick(window.windowHandle(), Qt::Key_A, Qt::ControlModifier);
             settle();
             EXPECT_EQ(field->selectedText(), field->text());
             // The selection's box: where the field looks different once its text is selected.
             const QImage selected = grabbed(field);
             QRect box;
             for (int y = 0; y < selected.height(); ++y)
                 for (int x = 0; x < selected.width(); ++x)
                     if (plain.size() == selected.size() && plain.pixel(x, y) != selected.pixel(x, y))
                         box |= QRect(x, y, 1, 1);
             return std::make_pair(selected, box.adjusted(1, 1, -1, -1));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [picture, area] = c.selected();
        ASSERT_FALSE(area.isEmpty());
        QRgb background = 0;
        const double ratio = textContrast(picture, area, &background);
        EXPECT_GE(ratio, 4.5) << "background " << QColor(background).name().toStdString();
    }
}

} // namespace
