// The main window as a newcomer meets it on the screens users have (1280 x 800, 1366 x 768,
// 1920 x 1080), in the program's own look and a desktop's font, with a measurement made here
// whose last events' images and first trace were never written: the event image fitted to
// what the pane shows, the texts of the image area, the trace plot and the status line
// whole (or elided with "…" and whole in the tooltip), and a status line that says only what
// holds for the event on show. Clicks and keys reach the window as the window system delivers
// them.
#include "MainWindowTestAccess.h"

#include "plots/ImageViewer.h"
#include "plots/TracePlot.h"
#include "support/ApplicationFont.h"
#include "support/ProgramLook.h"
#include "support/RtdcFixture.h"
#include "support/ShownTexts.h"

#include <qwt_plot_canvas.h>
#include <qwt_text.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

constexpr int kEvents = 6;
constexpr int kWritten = 4; // events 4 and 5 have no image and no fl1 trace
constexpr int kWidth = 250;
constexpr int kHeight = 80;

// Six events with images and masks of 250 x 80 pixels and the traces of two channels; the
// images and the first channel's trace rows of the last two events never written. Without
// the second channel (`secondChannel` false) those events show no curve at all.
void writePartlyWritten(const QString& path, const std::string& sample, bool secondChannel)
{
    RtdcFixture f(path.toStdString());
    f.addColumn<double>("area_um", {10, 20, 30, 40, 50, 60});
    f.addColumn<double>("deform", {0.01, 0.02, 0.03, 0.04, 0.05, 0.06});
    std::vector<std::uint8_t> pixels(static_cast<size_t>(kEvents) * kWidth * kHeight);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(60 + (i % kWidth) % 120);
    const std::uint8_t fillPixel = 128;
    f.addPartlyWritten("/events/image", H5::PredType::STD_U8LE, {kEvents, kHeight, kWidth}, 1, {{0, kWritten}},
                       H5::PredType::NATIVE_UINT8, pixels.data(), &fillPixel);
    f.addFrames("mask", std::vector<std::uint8_t>(pixels.size(), 255), kEvents, kHeight, kWidth);
    f.addGroup("/events/trace");
    std::vector<std::int16_t> samples;
    for (int e = 0; e < kEvents; ++e)
        for (int s = 0; s < 20; ++s)
            samples.push_back(static_cast<std::int16_t>(200 + 10 * s));
    const std::int16_t fillSample = 50;
    f.addPartlyWritten("/events/trace/fl1_median", H5::PredType::STD_I16LE, {kEvents, 20}, 1, {{0, kWritten}},
                       H5::PredType::NATIVE_INT16, samples.data(), &fillSample);
    f.addStringAttribute("fluorescence:channel 1 name", "488");
    if (secondChannel) {
        f.addPartlyWritten("/events/trace/fl2_median", H5::PredType::STD_I16LE, {kEvents, 20}, 1, {{0, kEvents}},
                           H5::PredType::NATIVE_INT16, samples.data(), &fillSample);
        f.addStringAttribute("fluorescence:channel 2 name", "593");
    }
    f.addStringAttribute("fluorescence:sample rate", "1000000");
    f.addStringAttribute("experiment:sample", sample);
}

struct Screen
{
    const char* name;
    QSize window; // what the window system gives the main window on it
};

void PrintTo(const Screen& screen, std::ostream* out)
{
    *out << screen.name;
}

const Screen kScreens[] = {
    {"1280 x 800", QSize(1278, 773)},
    {"1366 x 768", QSize(1364, 741)},
    {"1920 x 1080", QSize(1918, 1053)},
};

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A click of the left button in the middle of a widget of the main window.
void clickOn(QWidget* widget)
{
    QWidget* top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(top, widget->rect().center()));
    settle();
}

class MainWindowScreenSizesTest : public ::testing::TestWithParam<Screen>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<MainWindow>();
        window->show();
        window->windowHandle()->resize(GetParam().window);
        QApplication::setActiveWindow(window.get());
        settle();
        ASSERT_EQ(window->size(), GetParam().window);
        for (const auto& [name, second] : {std::make_pair("two channels.rtdc", true), std::make_pair("one channel.rtdc", false)}) {
            const QString path = dir.filePath(QLatin1String(name));
            writePartlyWritten(path, second ? "Two channels" : "One channel", second);
            Access::addDataset(*window, path);
        }
        ASSERT_TRUE(waitForCaching(*window));
        Access::activate(*window, 0);
        settle();
        ASSERT_FALSE(Access::tracePlot(*window)->isHidden());
    }
    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // An event number typed into "Event:" and taken with Enter.
    void showEvent(int event)
    {
        QSpinBox* spin = Access::eventSpin(*window);
        spin->setFocus();
        QTest::keyClick(window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window->windowHandle(), static_cast<char>('0' + event));
        QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        settle();
        ASSERT_EQ(Access::entry(*window, static_cast<size_t>(Access::activeIndex(*window))).currentEventIndex, event);
    }

    // Set before the look: the style sheet keeps the font it resolved for a widget.
    ApplicationFont font{14};
    ProgramLook look;
    MainWindowEnvironment env;
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

// Catches the event image cut at its bottom behind a scroll bar on a screen of 1366 x 768,
// where "Fit" changed nothing: the picture's label kept a least size of 100 x 100 pixels in
// a view less high than that. Fitted, the picture lies whole in the view, without a scroll
// bar; zoomed in, it scrolls; "Fit" fits it again.
TEST_P(MainWindowScreenSizesTest, TheEventImageIsFittedToWhatThePaneShows)
{
    showEvent(2);
    ImageViewer* viewer = Access::imageViewer(*window);
    auto* scroll = viewer->findChild<QScrollArea*>(QStringLiteral("imageScrollArea"));
    ASSERT_NE(scroll, nullptr);
    ASSERT_FALSE(viewer->currentImage().empty());
    const auto expectFitted = [&] {
        settle();
        const QSize view = scroll->viewport()->size();
        const QSize shown = viewer->displayedImage().size();
        EXPECT_TRUE(viewer->isFitEnabled());
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << view.height() << " high";
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << view.width() << " wide";
        EXPECT_LE(shown.width(), view.width());
        EXPECT_LE(shown.height(), view.height());
        // As large as the view allows.
        EXPECT_TRUE(shown.width() >= view.width() - 2 || shown.height() >= view.height() - 2)
            << shown.width() << " x " << shown.height() << " in " << view.width() << " x " << view.height();
    };
    expectFitted();
    const auto button = [&](const char* text) {
        for (QPushButton* b : viewer->findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String(text))
                return b;
        }
        ADD_FAILURE() << text;
        return static_cast<QPushButton*>(nullptr);
    };
    for (int i = 0; i < 3; ++i)
        clickOn(button("+"));
    EXPECT_FALSE(viewer->isFitEnabled());
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible() || scroll->verticalScrollBar()->isVisible());
    clickOn(button("Fit"));
    expectFitted();
}

// Catches texts cut with room to spare: the image area's "never written" caption clipped
// above and below, the note under the trace plot ("…were never writ") and the status line
// run off their ends. Each is whole, or elided with "…" and whole in its tooltip; the note
// of an event without any curve stands whole in the empty plot.
TEST_P(MainWindowScreenSizesTest, TheTextsOfAnEventNotWrittenWholeAreWhole)
{
    showEvent(5);
    ImageViewer* viewer = Access::imageViewer(*window);
    TracePlot* traces = Access::tracePlot(*window);
    ASSERT_TRUE(viewer->caption().startsWith(QStringLiteral("No Image: the images of events 4 to 5 were never written")))
        << viewer->caption().toStdString();
    ASSERT_TRUE(traces->note().contains(QStringLiteral("were never written"))) << traces->note().toStdString();
    ASSERT_FALSE(Access::statusText(*window).isEmpty());
    const ShownTexts shown = checkShownTexts(window.get());
    EXPECT_TRUE(shown.faults().empty()) << shown.report();
    EXPECT_TRUE(shown.drew(QStringLiteral("No Image"), QStringLiteral("imageCaption")));
    EXPECT_TRUE(shown.drew(Access::statusText(*window), QStringLiteral("statusLabel")));

    // No curve at all: the note in the plot's area, on lines of its width.
    Access::activate(*window, 1);
    settle();
    showEvent(5);
    ASSERT_FALSE(traces->note().isEmpty());
    const QwtText footer = traces->footer();
    EXPECT_TRUE(footer.isEmpty()) << footer.text().toStdString();
    QWidget* canvas = traces->canvas();
    QwtText note(traces->note());
    note.setFont(traces->axisTitle(QwtPlot::xBottom).font());
    note.setRenderFlags(Qt::AlignCenter | Qt::TextWordWrap);
    EXPECT_LE(note.heightForWidth(canvas->width() - 8), canvas->height() - 8);
    const ShownTexts alone = checkShownTexts(window.get());
    EXPECT_TRUE(alone.faults().empty()) << alone.report();
}

// Catches the status line keeping what it said of one event (its image and trace never
// written) after an event shown whole, or one of another dataset: it said what no longer
// held. Another message that took the line meanwhile stays.
TEST_P(MainWindowScreenSizesTest, TheStatusLineSaysOnlyWhatHolds)
{
    showEvent(5);
    const QString said = Access::statusText(*window);
    ASSERT_TRUE(said.startsWith(QStringLiteral("Two channels, event 5: image not shown:"))) << said.toStdString();
    showEvent(4); // the same is missing: said once for the run
    EXPECT_EQ(Access::statusText(*window), said);
    showEvent(2);
    EXPECT_EQ(Access::statusText(*window), QString());
    showEvent(5);
    EXPECT_EQ(Access::statusText(*window), said);

    // Another dataset, chosen in the list.
    auto* list = window->findChild<QListWidget*>(QStringLiteral("datasetList"));
    ASSERT_NE(list, nullptr);
    const QRect second = list->visualItemRect(list->item(1));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      list->viewport()->mapTo(window.get(), second.center()));
    settle();
    ASSERT_EQ(Access::activeIndex(*window), 1);
    if (Access::entry(*window, 1).currentEventIndex >= kWritten)
        showEvent(0);
    EXPECT_EQ(Access::statusText(*window), QString());

    // A message of something else stays when an event is shown whole.
    Access::activate(*window, 0);
    settle();
    showEvent(5);
    Access::statusLabel(*window)->setText(QStringLiteral("Saved the session."));
    showEvent(2);
    EXPECT_EQ(Access::statusText(*window), QStringLiteral("Saved the session."));
}

INSTANTIATE_TEST_SUITE_P(Screens, MainWindowScreenSizesTest, ::testing::ValuesIn(kScreens));

} // namespace
