// Datasets whose names begin alike, as the README's two trial files do ("Synthetic blood
// sample (seed 42)" and "… (seed 7)"), told apart wherever the program lists dataset names
// and shortens them: the dataset list, the line above the plot, the combine window's rows,
// statistics and "Add Datasets" list, the statistical evaluation's "Add Datasets" list, the
// filter groups' matrix and the gallery's header. Read from what the windows draw, on the
// screens users have, in the program's look and a desktop's font.
#include "MainWindowTestAccess.h"

#include "app/ScriptedPrompts.h"
#include "stats/CategoryPanel.h"
#include "stats/StatisticalEvalWindow.h"
#include "support/ApplicationFont.h"
#include "support/ProgramLook.h"
#include "support/RtdcFixture.h"
#include "support/ShownTexts.h"
#include "windows/CombinePlotWindow.h"
#include "windows/ImageGalleryWindow.h"
#include "filters/FilterGroupsMatrixWindow.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

// The trial files' names, and names as long as a sample's description gets, which every
// list shortens.
const QString kTrialSample = QStringLiteral("Synthetic blood sample");
const QString kLongSample =
    QStringLiteral("Synthetic blood sample of the afternoon series with the new buffer batch, channel 20 um");

struct Screen
{
    const char* name;
    QSize window; // what the window system gives the main window on it
    QString sample;
};

void PrintTo(const Screen& screen, std::ostream* out)
{
    *out << screen.name << ", \"" << screen.sample.toStdString() << " (seed …)\"";
}

const Screen kScreens[] = {
    {"1280 x 800", QSize(1278, 773), kTrialSample},  {"1366 x 768", QSize(1364, 741), kTrialSample},
    {"1920 x 1080", QSize(1918, 1053), kTrialSample}, {"1280 x 800", QSize(1278, 773), kLongSample},
    {"1366 x 768", QSize(1364, 741), kLongSample},    {"1920 x 1080", QSize(1918, 1053), kLongSample},
};

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A measurement named as the generator names its trial files, with a few small images.
void writeTrial(const QString& path, const QString& sample, int seed, int events)
{
    RtdcFixture f(path.toStdString());
    std::vector<double> area;
    std::vector<double> deform;
    for (int i = 0; i < events; ++i) {
        area.push_back(20.0 + i + seed);
        deform.push_back(0.01 + 0.001 * i);
    }
    f.addColumn<double>("area_um", area);
    f.addColumn<double>("deform", deform);
    f.addFrames("image", std::vector<std::uint8_t>(static_cast<size_t>(events) * 20 * 30, 90), events, 20, 30);
    f.addStringAttribute("experiment:sample", QStringLiteral("%1 (seed %2)").arg(sample).arg(seed).toStdString());
    f.addStringAttribute("experiment:run index", "1");
    f.addStringAttribute("setup:flow rate", "0.160000");
    // A long key: the metadata's column of keys is as wide as it.
    f.addStringAttribute("online_filter:area_um,deform polygon points count", "5");
}

// Each line drawn by a widget whose description holds `widget` that names a trial dataset
// shows its seed; returns how many such lines there were.
int expectSeedsShown(const ShownTexts& shown, const QString& widget)
{
    int lines = 0;
    for (const ShownText& text : shown.texts) {
        if (!text.widget.contains(widget) || !text.whole.contains(kTrialSample))
            continue;
        ++lines;
        for (const char* seed : {"seed 42", "seed 7"}) {
            if (text.whole.contains(QLatin1String(seed))) {
                EXPECT_TRUE(text.shown.contains(QLatin1String(seed)))
                    << widget.toStdString() << ": \"" << text.shown.toStdString() << "\" of \""
                    << text.whole.toStdString() << '"';
            }
        }
        EXPECT_TRUE(text.fault.isEmpty()) << text.fault.toStdString();
    }
    return lines;
}

class MainWindowAlikeNamesTest : public ::testing::TestWithParam<Screen>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<MainWindow>();
        window->show();
        window->windowHandle()->resize(GetParam().window);
        QApplication::setActiveWindow(window.get());
        writeTrial(dir.filePath(QStringLiteral("trial.rtdc")), GetParam().sample, 42, 12);
        writeTrial(dir.filePath(QStringLiteral("million.rtdc")), GetParam().sample, 7, 20);
        Access::addDataset(*window, dir.filePath(QStringLiteral("trial.rtdc")));
        Access::addDataset(*window, dir.filePath(QStringLiteral("million.rtdc")));
        ASSERT_TRUE(waitForCaching(*window));
        Access::activate(*window, 0);
        settle();
        ASSERT_EQ(window->size(), GetParam().window);
    }
    void TearDown() override
    {
        env.prompts->whileOpen = nullptr;
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A tool window of the main window as large as the screen leaves it.
    template<typename Window> Window* shown(Window* tool)
    {
        tool->resize(GetParam().window);
        tool->show();
        settle();
        return tool;
    }

    // What the "Add Datasets" dialog that `open` raises draws, read while it is open.
    ShownTexts addDialog(const std::function<void()>& open)
    {
        ShownTexts texts;
        env.prompts->whileOpen = [&](const ScriptedPrompts::Call& call) {
            if (call.kind != ScriptedPrompts::Kind::Dialog || call.text != QStringLiteral("Add Datasets"))
                return;
            auto* dialog = call.parent ? call.parent->findChild<QDialog*>() : nullptr;
            if (!dialog)
                return;
            dialog->resize(dialog->minimumSize().expandedTo(dialog->sizeHint()));
            dialog->show();
            settle();
            texts = checkShownTexts(dialog);
            dialog->hide();
        };
        open();
        env.prompts->whileOpen = nullptr;
        return texts;
    }

    // Set before the look: the style sheet keeps the font it resolved for a widget.
    ApplicationFont font{14};
    ProgramLook look;
    MainWindowEnvironment env;
    QuietOffscreenPopups raised;
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

// Catches the dataset list showing "Synthetic blood sample (seed …" for both of the README's
// trial files at every screen size, the tooltip alone telling them apart, and the other
// lists of dataset names cutting them the same way: each keeps the seed.
TEST_P(MainWindowAlikeNamesTest, EveryListOfDatasetsShowsWhatTellsThemApart)
{
    const ShownTexts main = checkShownTexts(window.get());
    EXPECT_GE(expectSeedsShown(main, QStringLiteral("datasetList")), 2);
    EXPECT_GE(expectSeedsShown(main, QStringLiteral("infoLabel")), 1);

    // The combine window: first its "Add Datasets" list, then both datasets in its rows.
    window->openCombinePlotWindow();
    CombinePlotWindow* combine = shown(Access::combineWindows(*window).back());
    const ShownTexts combineAdd = addDialog([&] {
        combine->findChild<QPushButton*>(QStringLiteral("addDatasetsButton"))->click();
    });
    EXPECT_GE(expectSeedsShown(combineAdd, QStringLiteral("addDatasetsList")), 2);
    for (size_t i = 0; i < 2; ++i)
        combine->addDataset(Access::entry(*window, i).id);
    settle();
    const ShownTexts combineTexts = checkShownTexts(combine);
    EXPECT_GE(expectSeedsShown(combineTexts, QStringLiteral("nameLabel")), 2);
    expectSeedsShown(combineTexts, QStringLiteral("statsTable"));

    window->openStatisticalEvalWindow();
    StatisticalEvalWindow* stats = shown(Access::statEvalWindows(*window).back());
    const ShownTexts statsAdd = addDialog([&] {
        stats->categories().front()->findChild<QPushButton*>(QStringLiteral("addButton"))->click();
    });
    EXPECT_GE(expectSeedsShown(statsAdd, QStringLiteral("datasetChoices")), 2);

    window->addFilterGroup("Gate");
    window->openFilterGroupsMatrixWindow();
    FilterGroupsMatrixWindow* matrix = Access::matrixWindows(*window).back();
    matrix->show();
    settle();
    EXPECT_GE(expectSeedsShown(checkShownTexts(matrix), QStringLiteral("matrixTree")), 2);

    window->openImageGalleryWindow();
    ImageGalleryWindow* gallery = shown(Access::galleryWindows(*window).back());
    EXPECT_GE(expectSeedsShown(checkShownTexts(gallery), QStringLiteral("galleryNameLabel")), 1);
}

// Catches the Metadata view's sample value cut to "Synthetic blood…" beside a column of short
// keys (as wide as the longest key far below): a value too long for its column goes on
// further lines of its row, whole.
TEST_P(MainWindowAlikeNamesTest, TheMetadataViewShowsTheSampleWhole)
{
    Access::metadataDock(*window)->show();
    Access::metadataDock(*window)->raise();
    settle();
    Access::populateMetadataView(*window);
    settle();
    const QString sample = Access::entry(*window, 0).displayName;
    const ShownTexts shown = checkShownTexts(window.get());
    EXPECT_TRUE(shown.faults().empty()) << shown.report();
    QStringList lines;
    for (const ShownText& text : shown.texts) {
        if (text.widget.contains(QStringLiteral("metadataTree")) && text.whole == sample)
            lines << text.shown;
    }
    // A word wider than the column would end in "…" (whole in the tooltip); the trial
    // files' names show whole.
    if (GetParam().sample == kTrialSample)
        EXPECT_EQ(lines.join(QLatin1Char(' ')).toStdString(), sample.toStdString());
    else
        EXPECT_TRUE(lines.join(QLatin1Char(' ')).endsWith(QStringLiteral("(seed 42)"))) << lines.join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Screens, MainWindowAlikeNamesTest, ::testing::ValuesIn(kScreens));

} // namespace
