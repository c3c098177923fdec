// The program's drop-down box, in the program's own look: at every width its closed label is
// whole or elided with "…" outside numbers (the whole text in the tooltip), its open list
// shows every text whole, and no text changes its minimum width.
#include "app/ElidingComboBox.h"

#include "support/ApplicationFont.h"
#include "support/ProgramLook.h"
#include "support/QuietOffscreen.h"
#include "support/ShownTexts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Tervane3;
using namespace Tervane3::Test;

namespace {

const QString kBackground = QStringLiteral("Median frame background brightness [a.u.]");
const QString kDistance = QStringLiteral("FL-1 distance between two first peaks [µs]");
const QString kNumbers = QStringLiteral("Flow 0.16 µL/s, 1.5e-05 M, 20 µm channel");
const QChar kEllipsis(0x2026);

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A box of feature labels in a window of its own, as wide as asked.
struct BoxWindow
{
    explicit BoxWindow(QComboBox* comboBox)
        : box(comboBox)
    {
        auto* layout = new QHBoxLayout(&window);
        box->setParent(&window);
        box->addItems({QStringLiteral("Area [µm²]"), kBackground, kDistance, kNumbers});
        layout->addWidget(box);
        window.show();
    }
    void resizeBox(int width)
    {
        window.resize(window.width() + width - box->width(), window.height());
        settle();
    }
    QWidget window;
    QComboBox* box;
};

// What a tooltip event over the box shows; empty when none.
QString tooltipOf(QWidget* widget)
{
    const QPoint inside(widget->width() / 2, widget->height() / 2);
    QToolTip::showText(widget->mapToGlobal(inside), QStringLiteral("marker"), widget);
    QHelpEvent help(QEvent::ToolTip, inside, widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &help);
    const QString text = QToolTip::text();
    QToolTip::hideText();
    return text == QLatin1String("marker") ? QString() : text;
}

// Catches a box that cuts its label at its edge without "…" (the style sheet's label is
// clipped, not elided), or cuts a number, or hides the whole label: every label at every
// width from one too narrow for "…" to one that shows all whole.
TEST(ElidingComboBoxTest, EveryWidthShowsTheLabelWholeOrElidedOutsideNumbers)
{
    ProgramLook look;
    QuietOffscreenSizeHints quiet;
    QuietOffscreenPopups raised;
    BoxWindow boxed(new ElidingComboBox);
    auto* box = static_cast<ElidingComboBox*>(boxed.box);
    const QFontMetrics metrics = box->fontMetrics();
    int elided = 0;
    for (int item = 0; item < box->count(); ++item) {
        box->setCurrentIndex(item);
        const QString whole = box->currentText();
        SCOPED_TRACE(whole.toStdString());
        for (int width = box->minimumSizeHint().width(); width < box->sizeHint().width() + 40; width += 7) {
            boxed.resizeBox(width);
            const QString shown = box->shownText();
            SCOPED_TRACE(shown.toStdString());
            if (shown == whole)
                continue;
            ++elided;
            EXPECT_TRUE(shown.endsWith(kEllipsis));
            EXPECT_TRUE(whole.startsWith(shown.chopped(1)));
            EXPECT_FALSE(elidedInsideNumber(shown, whole));
            EXPECT_LT(metrics.horizontalAdvance(shown), box->width());
        }
        // What the box draws at a width that elides, and its tooltip there.
        boxed.resizeBox(box->minimumSizeHint().width() + 30);
        const ShownTexts texts = checkShownTexts(&boxed.window);
        EXPECT_TRUE(texts.faults().empty()) << texts.report();
        EXPECT_TRUE(texts.drew(whole, QStringLiteral("ElidingComboBox")));
    }
    EXPECT_GT(elided, 20);
    // Fits again: whole, and no tooltip of the whole label.
    box->setCurrentIndex(1);
    boxed.resizeBox(box->sizeHint().width() + 40);
    EXPECT_EQ(box->shownText(), kBackground);
    EXPECT_TRUE(tooltipOf(box).isEmpty());

    // A plain box held as narrow (by a maximum width, as the plot settings hold theirs) cuts
    // its label without "…".
    BoxWindow plain(new QComboBox);
    plain.box->setCurrentIndex(1);
    plain.box->setMaximumWidth(box->minimumSizeHint().width() + 30);
    settle();
    EXPECT_FALSE(checkShownTexts(&plain.window).faults().empty());
}

// Catches a box given all the room it asks for that still elides its items ("10 × 10 (…",
// "Full ra…", "Auto (…"): Qt sized it for the texts' ink, narrower than their advance, in
// which the label draws them. Boxes of short and of long items, in a desktop's font and in
// the offscreen platform's, each beside a stretch that leaves it its hint; items added after
// the first show count too.
TEST(ElidingComboBoxTest, ABoxWithTheRoomItAsksForShowsEveryItemWhole)
{
    const QStringList itemSets[] = {
        {QStringLiteral("5 × 5 (25)"), QStringLiteral("10 × 10 (100)"), QStringLiteral("20 × 20 (400)")},
        {QStringLiteral("Full range"), QStringLiteral("Auto (dataset)"), QStringLiteral("Manual")},
        {QStringLiteral("Linear"), QStringLiteral("Log"), QStringLiteral("PseudoLog")},
        {QStringLiteral("Area [µm²]"), kBackground, kDistance, kNumbers},
    };
    for (const int pixels : {14, 0}) {
        const std::unique_ptr<ApplicationFont> font = pixels > 0 ? std::make_unique<ApplicationFont>(pixels) : nullptr;
        ProgramLook look;
        QuietOffscreenSizeHints quiet;
        for (const QStringList& items : itemSets) {
            SCOPED_TRACE(items.join(QStringLiteral(" | ")).toStdString() + ", font " + std::to_string(pixels));
            QWidget window;
            auto* layout = new QHBoxLayout(&window);
            auto* box = new ElidingComboBox(&window);
            box->addItems(items.mid(0, items.size() - 1));
            layout->addWidget(box);
            layout->addStretch(1);
            window.resize(window.sizeHint().width() + 400, window.sizeHint().height());
            window.show();
            settle();
            box->addItem(items.back());
            settle();
            for (int i = 0; i < box->count(); ++i) {
                box->setCurrentIndex(i);
                EXPECT_EQ(box->shownText().toStdString(), items[i].toStdString()) << box->width() << " px";
            }
        }
    }
}

// Catches the scale box's warning lost, or the label's, when both have something to say: the
// whole label comes first, the box's own tooltip below it.
TEST(ElidingComboBoxTest, TheTooltipOfAnElidedLabelKeepsTheBoxOwnTooltip)
{
    ProgramLook look;
    QuietOffscreenSizeHints quiet;
    QuietOffscreenPopups raised;
    BoxWindow boxed(new ElidingComboBox);
    boxed.box->setCurrentIndex(1);
    boxed.box->setToolTip(QStringLiteral("X-axis scale mode"));
    boxed.resizeBox(boxed.box->minimumSizeHint().width() + 30);
    EXPECT_EQ(tooltipOf(boxed.box), kBackground + QStringLiteral("\nX-axis scale mode"));
    boxed.resizeBox(boxed.box->sizeHint().width() + 40);
    EXPECT_EQ(tooltipOf(boxed.box), QStringLiteral("X-axis scale mode"));
}

// Catches a window widened by the longest label of a box (Qt sizes a box's minimum to its
// longest item unless told a length): the box's and the window's minimum width are the same
// with short and with long labels.
TEST(ElidingComboBoxTest, NoLabelWidensTheWindow)
{
    ProgramLook look;
    QuietOffscreenSizeHints quiet;
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* box = new ElidingComboBox(&window);
    box->addItem(QStringLiteral("Area"));
    layout->addWidget(box);
    const int boxLeast = box->minimumSizeHint().width();
    const int windowLeast = window.minimumSizeHint().width();
    box->addItem(kBackground + QStringLiteral(" ") + kDistance);
    box->setCurrentIndex(1);
    EXPECT_EQ(box->minimumSizeHint().width(), boxLeast);
    EXPECT_EQ(window.minimumSizeHint().width(), windowLeast);
}

// Catches the open list of a narrow box eliding its items ("Median frame backgr…"): it is as
// wide as its longest item.
TEST(ElidingComboBoxTest, TheOpenListShowsEveryItemWhole)
{
    ProgramLook look;
    QuietOffscreenSizeHints quiet;
    QuietOffscreenPopups raised;
    BoxWindow boxed(new ElidingComboBox);
    auto* box = static_cast<ElidingComboBox*>(boxed.box);
    boxed.resizeBox(box->minimumSizeHint().width() + 30);
    box->showPopup();
    settle();
    QWidget* popup = box->view()->window();
    ASSERT_TRUE(popup->isVisible());
    const ShownTexts texts = checkShownTexts(popup);
    EXPECT_TRUE(texts.faults().empty()) << texts.report();
    for (const QString& whole : {kBackground, kDistance, kNumbers})
        EXPECT_TRUE(texts.drew(whole)) << whole.toStdString();
    box->hidePopup();
}

} // namespace
