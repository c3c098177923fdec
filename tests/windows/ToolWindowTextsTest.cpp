// The combine plot window and the image gallery at the sizes of small and large screens
// (1280 x 800 in a desktop's font, 1600 x 1000 in the offscreen platform's larger one), with
// dataset names that hold "<", "&" and long words: every text on screen, in the export
// preview and in the exported PNG and SVG is whole, or elided with "…" and whole in its
// tooltip, never cut; the gallery's drop-down boxes show their items whole where the window
// has room for them; and the combine window's dataset list never scrolls sideways.
#include "app/ElidingComboBox.h"
#include "app/ScriptedPrompts.h"
#include "plots/PictureFile.h"
#include "support/ApplicationFont.h"
#include "support/ProgramLook.h"
#include "support/QuietOffscreen.h"
#include "support/RtdcFixture.h"
#include "support/ShownTexts.h"
#include "support/StandInHost.h"
#include "windows/CombinePlotWindow.h"
#include "windows/ImageGalleryWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDockWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace Tervane3;
using namespace Tervane3::Test;

namespace {

const QChar kEllipsis(0x2026);

struct Screen
{
    QSize size;
    int fontPixels; // 0: the platform's own font
};

struct Case
{
    Screen screen;
    QString name;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.screen.size.width() << " x " << c.screen.size.height() << ", \"" << c.name.toStdString() << '"';
}

const Screen kScreens[] = {{QSize(1280, 800), 14}, {QSize(1600, 1000), 0}};
const QString kNames[] = {
    QStringLiteral("Blut Probe Nr. 1 — Größe <b> Versuchsreihe Dienstag Nachmittag"),
    QStringLiteral("CD4<CD8 & x, Kontrolle mit neuem Puffer, zweite Messreihe vom Dienstag"),
    QStringLiteral("Durchflusszytometriemessungsvergleichsreihe_Blutprobe_HL60_Kanal20um_Lauf3von5"),
};

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const Screen& screen : kScreens)
        for (const QString& name : kNames)
            cases.push_back({screen, name});
    return cases;
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Whether a line shows the name whole or its start elided with "…".
bool showsNameOrItsStart(const QString& line, const QString& name)
{
    if (line == name)
        return true;
    return line.endsWith(kEllipsis) && line.size() > 4 && name.startsWith(line.chopped(1));
}

bool anyLineShowsName(const ShownTexts& texts, const QString& name)
{
    for (const ShownText& text : texts.texts)
        if (showsNameOrItsStart(text.shown, name))
            return true;
    return false;
}

class ToolWindowTextsTest : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The named dataset, a second one of the same name with more to it, and a short one.
        const QString names[] = {name, name + QStringLiteral(" (copy)"), QStringLiteral("A & B")};
        for (int n = 0; n < 3; ++n) {
            const std::string path = dir.filePath(QStringLiteral("m%1.rtdc").arg(n)).toStdString();
            {
                RtdcFixture file(path);
                std::vector<double> area;
                std::vector<double> deform;
                for (int i = 0; i < 12; ++i) {
                    area.push_back(20.0 + 3.0 * i + n);
                    deform.push_back(0.01 + 0.002 * i);
                }
                file.addColumn("area_um", area);
                file.addColumn("deform", deform);
            }
            DatasetEntry* entry = host.addDataset(path, names[n]);
            ASSERT_NE(entry, nullptr);
            entry->xFeatureName = "area_um";
            entry->yFeatureName = "deform";
        }
    }
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // A tool window as large as the screen.
    void showAtScreenSize(QWidget* window)
    {
        window->resize(GetParam().screen.size);
        window->show();
        settle();
        ASSERT_EQ(window->size(), GetParam().screen.size);
    }

    std::unique_ptr<CombinePlotWindow> combineWindow()
    {
        auto combine = std::make_unique<CombinePlotWindow>(&host);
        showAtScreenSize(combine.get());
        combine->addAllDatasets();
        if (combine->rebuildPending())
            combine->rebuildPlots();
        settle();
        return combine;
    }

    const QString name = GetParam().name;
    // Set before the look: the style sheet keeps the font it resolved for a widget.
    std::unique_ptr<ApplicationFont> font = GetParam().screen.fontPixels > 0
                                                ? std::make_unique<ApplicationFont>(GetParam().screen.fontPixels)
                                                : nullptr;
    ProgramLook look;
    QuietOffscreenSizeHints sizeHints;
    QuietOffscreenPopups popups;
    QTemporaryDir dir;
    StandInHost host;
    ScriptedPromptsGuard prompts;
};

// Catches the gallery's drop-down boxes cutting their own items ("10 × 10 (…", "Full ra…",
// "Auto (…") in a window with room to spare, and the dataset's name in the gallery's header
// cut at the window's edge without "…".
TEST_P(ToolWindowTextsTest, TheGalleryShowsItsBoxesWholeAndTheNameWholeOrElided)
{
    ImageGalleryWindow gallery(&host, host.entries.front()->id, nullptr);
    showAtScreenSize(&gallery);
    const QList<ElidingComboBox*> boxes = gallery.findChildren<ElidingComboBox*>();
    ASSERT_GE(boxes.size(), 2);
    for (ElidingComboBox* box : boxes) {
        SCOPED_TRACE(box->objectName().toStdString());
        const int current = box->currentIndex();
        for (int i = 0; i < box->count(); ++i) {
            box->setCurrentIndex(i);
            settle();
            EXPECT_EQ(box->shownText().toStdString(), box->itemText(i).toStdString()) << box->width() << " px";
        }
        box->setCurrentIndex(current);
    }
    settle();
    const ShownTexts texts = checkShownTexts(&gallery);
    EXPECT_TRUE(texts.faults().empty()) << texts.report();
    EXPECT_TRUE(texts.drew(name, QStringLiteral("galleryNameLabel")));
    EXPECT_TRUE(texts.drew(QStringLiteral("10 × 10 (100)"), QStringLiteral("galleryPageSizeCombo")));
}

// Catches a long name unelided in the combine window's dataset list (the list scrolled
// sideways and every row's boxes and "×" ran past the dock's edge), and the plots' titles
// on screen cut at both ends of the plot without "…".
TEST_P(ToolWindowTextsTest, TheCombineWindowShowsEveryNameWholeOrElided)
{
    const std::unique_ptr<CombinePlotWindow> combine = combineWindow();
    auto* list = combine->findChild<QScrollArea*>(QStringLiteral("datasetScroll"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    const ShownTexts texts = checkShownTexts(combine.get());
    EXPECT_TRUE(texts.faults().empty()) << texts.report();
    EXPECT_TRUE(texts.drew(name, QStringLiteral("nameLabel")));
    EXPECT_TRUE(texts.drew(name, QStringLiteral("QwtTextLabel")));
    EXPECT_TRUE(texts.drew(QStringLiteral("A & B"), QStringLiteral("QwtTextLabel")));
}

// Catches a name that holds "<" left as it was by the pictures' elision (taken for markup
// although set as plain text): the title of 80 mm ran past the plot and the picture, cut at
// both ends without "…", in the preview, the PNG and the SVG; and a shortened plain title
// drawn as markup.
TEST_P(ToolWindowTextsTest, ThePreviewAndTheExportedPicturesShowEveryNameWholeOrElided)
{
    const std::unique_ptr<CombinePlotWindow> combine = combineWindow();
    std::vector<ShownTexts> pictures;
    setPictureWatcher([&pictures](const PictureArea& area, double dotsPerInch, const PictureDraw& draw) {
        pictures.push_back(checkPictureTexts(area.rect.size(), dotsPerInch, [&](QPainter* painter) { draw(painter, area); }));
    });
    const struct
    {
        const char* what;
        std::function<void()> draw;
        size_t pictures;
    } cases[] = {
        {"PNG", [&] {
             prompts->answerFiles({dir.filePath(QStringLiteral("plots.png"))}, QStringLiteral("PNG Image (*.png)"));
             prompts->answerMessage(QStringLiteral("Single Grid Image"));
             combine->exportPlots();
         }, 1},
        {"SVG", [&] {
             prompts->answerFiles({dir.filePath(QStringLiteral("plots.svg"))}, QStringLiteral("SVG Vector (*.svg)"));
             prompts->answerMessage(QStringLiteral("Single Grid Image"));
             combine->exportPlots();
         }, 1},
        {"preview", [&] { combine->setExportPreview(true); }, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pictures.clear();
        c.draw();
        ASSERT_EQ(pictures.size(), c.pictures);
        bool named = false;
        for (const ShownTexts& texts : pictures) {
            EXPECT_TRUE(texts.faults().empty()) << texts.report();
            named = named || anyLineShowsName(texts, name);
        }
        EXPECT_TRUE(named);
        // Drawn as typed: a line that starts as a name goes on as it, up to its end or "…"
        // (nothing of it taken for markup).
        for (const ShownTexts& texts : pictures) {
            for (const ShownText& text : texts.texts) {
                if (text.shown.startsWith(name.left(10))) {
                    EXPECT_TRUE(showsNameOrItsStart(text.shown, name)
                                || showsNameOrItsStart(text.shown, name + QStringLiteral(" (copy)")))
                        << text.shown.toStdString();
                }
            }
        }
    }
    setPictureWatcher(nullptr);
    combine->setExportPreview(false);
    EXPECT_EQ(prompts->countTitled(QStringLiteral("Export Error")), 0);
}

INSTANTIATE_TEST_SUITE_P(ScreensAndNames, ToolWindowTextsTest, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::to_string(param.param.screen.size.width()) + "x"
                                    + std::to_string(param.param.screen.size.height()) + "_name"
                                    + std::to_string(param.index % std::size(kNames));
                         });

} // namespace
