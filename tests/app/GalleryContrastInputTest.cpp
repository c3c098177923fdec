// The gallery's lo/hi boxes as a user meets them in the program: limits typed into the
// boxes, the contrast mode chosen with the keyboard, all delivered as the window system
// delivers input; the page drawn is compared with what the boxes show.
#include "ProgramWindows.h"

#include "windows/GalleryRender.h"

#include <gtest/gtest.h>

#include <QSpinBox>
#include <QToolTip>

#include <mutex>
#include <utility>

namespace Tervane3 {

class ImageGalleryWindowTestAccess
{
public:
    static bool autoRunning(ImageGalleryWindow& w) { return w.autoContrastRunning; }
    static bool autoValid(ImageGalleryWindow& w) { return w.autoContrastValid; }
    static std::pair<int, int> autoLimits(ImageGalleryWindow& w) { return {w.autoLow, w.autoHigh}; }
    static bool busy(ImageGalleryWindow& w) { return w.renderRunning || w.autoContrastRunning || w.renderPending; }
};

} // namespace Tervane3

using namespace Tervane3;
using namespace Tervane3::Test;
using GalleryAccess = ImageGalleryWindowTestAccess;

namespace {

// The contrast limits of the last page rendered.
struct DrawnLimits
{
    std::mutex mutex;
    std::pair<int, int> limits{-1, -1};
    int renders = 0;

    ImageGalleryWindow::RenderFunction function()
    {
        return [this](GalleryRenderInput input, std::shared_ptr<RTDCReader> reader,
                      std::shared_ptr<std::atomic<bool>> stop) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                limits = {input.contrastLow, input.contrastHigh};
                ++renders;
            }
            return renderGalleryPage(std::move(input), std::move(reader), std::move(stop));
        };
    }
    std::pair<int, int> last()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return limits;
    }
};

class GalleryContrastInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gallery = p.gallery(); // in "Manual", limits 0 .. 255
        gallery->setRenderFunction(drawn.function());
        ProgramWindows::activate(gallery);
        lo = gallery->findChild<QSpinBox*>(QStringLiteral("galleryLowSpin"));
        hi = gallery->findChild<QSpinBox*>(QStringLiteral("galleryHighSpin"));
        mode = gallery->findChild<QComboBox*>(QStringLiteral("galleryContrastCombo"));
    }
    void type(QSpinBox* box, const QString& text)
    {
        clickOn(box, QPoint(box->width() / 4, box->height() / 2));
        ASSERT_TRUE(box->hasFocus());
        pressKey(box, Qt::Key_A, Qt::ControlModifier);
        pressKey(box, Qt::Key_Backspace);
        typeText(box, text);
        pressKey(box, Qt::Key_Return);
    }
    // One step up or down the contrast list, with the keyboard on the focused list.
    void stepMode(Qt::Key key)
    {
        mode->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        ASSERT_TRUE(mode->hasFocus());
        QTest::keyClick(windowOf(mode), key);
    }
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return !GalleryAccess::busy(*gallery); }));
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitUntil([&] { return !GalleryAccess::busy(*gallery); }));
    }
    std::pair<int, int> boxes() const { return {lo->value(), hi->value()}; }

    ProgramWindows p;
    DrawnLimits drawn;
    ImageGalleryWindow* gallery = nullptr;
    QSpinBox* lo = nullptr;
    QSpinBox* hi = nullptr;
    QComboBox* mode = nullptr;
};

// Regression: the automatic limits were written into the boxes in every mode, and "Manual"
// took over whatever the boxes showed: after Manual 20/230, Auto and back, the boxes showed
// the automatic limits and the user's were gone (or the boxes showed them while the page
// was still drawn at 20/230, when the automatic limits came in after the return).
TEST_F(GalleryContrastInputTest, ManualLimitsSurviveATripThroughAuto)
{
    type(lo, QStringLiteral("20"));
    type(hi, QStringLiteral("230"));
    settle();
    ASSERT_EQ(boxes(), std::make_pair(20, 230));
    ASSERT_EQ(drawn.last(), std::make_pair(20, 230));

    // Auto, held until its limits are in: the boxes show what the page is drawn with.
    stepMode(Qt::Key_Up);
    ASSERT_EQ(mode->currentData().toInt(), 1);
    settle();
    ASSERT_TRUE(GalleryAccess::autoValid(*gallery));
    const std::pair<int, int> automatic = GalleryAccess::autoLimits(*gallery);
    ASSERT_NE(automatic, std::make_pair(20, 230)) << "the fixture's automatic limits must differ";
    EXPECT_EQ(boxes(), automatic);
    EXPECT_EQ(drawn.last(), automatic);
    EXPECT_FALSE(lo->isEnabled());

    stepMode(Qt::Key_Down);
    ASSERT_EQ(mode->currentData().toInt(), 2);
    settle();
    EXPECT_EQ(boxes(), std::make_pair(20, 230));
    EXPECT_EQ(drawn.last(), std::make_pair(20, 230));

    // Through Auto and back before its limits can come in (a new dataset's list makes them
    // stale, so they are computed again): whenever they arrive, Manual keeps its limits.
    gallery->refresh();
    stepMode(Qt::Key_Up);
    QTest::keyClick(windowOf(mode), Qt::Key_Down);
    settle();
    ASSERT_EQ(mode->currentData().toInt(), 2);
    EXPECT_EQ(boxes(), std::make_pair(20, 230));
    EXPECT_EQ(drawn.last(), std::make_pair(20, 230));

    // Through "Full range" too.
    stepMode(Qt::Key_Home);
    settle();
    EXPECT_EQ(drawn.last(), std::make_pair(0, 255));
    QTest::keyClick(windowOf(mode), Qt::Key_End);
    settle();
    EXPECT_EQ(boxes(), std::make_pair(20, 230));
    EXPECT_EQ(drawn.last(), std::make_pair(20, 230));
}

// Regression: a low limit at or above the high one moved "hi" to lo + 1 without a word.
TEST_F(GalleryContrastInputTest, AHighLimitMovedByTheLowOneIsSaidAtItsBox)
{
    type(hi, QStringLiteral("150"));
    type(lo, QStringLiteral("200"));
    settle();
    EXPECT_EQ(boxes(), std::make_pair(200, 201));
    EXPECT_EQ(drawn.last(), std::make_pair(200, 201));
    const QString said = QStringLiteral("hi was 150 and is now 201: it must stay above lo (200).");
    EXPECT_EQ(hi->toolTip(), said);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), said);

    // A change that moves nothing takes the word back.
    QToolTip::hideText();
    type(lo, QStringLiteral("100"));
    EXPECT_EQ(boxes(), std::make_pair(100, 201));
    EXPECT_EQ(hi->toolTip(), QString());
}

} // namespace
