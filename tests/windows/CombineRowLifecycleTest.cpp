// Rows of the combine window are replaced while their own code still runs: a refresh of
// the main window arrives during the colour prompt, and the "×" button removes its own
// row. Run under AddressSanitizer as well, which reports any use of a deleted row.
#include "CombineTestSupport.h"

#include "support/ProgramLook.h"
#include "windows/CombineDatasetWidget.h"

#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Tervane3 {
namespace {

using Test::CombineWindowFixture;
using Test::rampColumns;

class CombineRowLifecycleTest : public CombineWindowFixture
{
protected:
    void SetUp() override
    {
        CombineWindowFixture::SetUp();
        for (int i = 0; i < 2; ++i)
            window->addDataset(addFile("d" + std::to_string(i) + ".rtdc", rampColumns(20))->id);
        flush();
    }
    static void deleteLaterNow() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

TEST_F(CombineRowLifecycleTest, ColourChoiceReachesTheEntry)
{
    prompts->answerColor(QColor(10, 20, 30));
    QPushButton* button = window->datasetRows()[1]->findChild<QPushButton*>(QStringLiteral("colorButton"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(prompts->count(ScriptedPrompts::Kind::Color), 1);
    EXPECT_EQ(prompts->last()->title, QStringLiteral("Dataset Color"));
    EXPECT_EQ(window->datasetEntries()[1].color, QColor(10, 20, 30));
    EXPECT_TRUE(window->rebuildPending());

    QTest::mouseClick(button, Qt::LeftButton); // cancelled
    EXPECT_EQ(window->datasetEntries()[1].color, QColor(10, 20, 30));
}

TEST_F(CombineRowLifecycleTest, RefreshDuringTheColourPrompt)
{
    // Regression: the row went on using itself after a refresh had deleted it.
    QPointer<CombineDatasetWidget> row = window->datasetRows()[0];
    const QColor before = window->datasetEntries()[0].color;
    prompts->whileOpen = [this](const ScriptedPrompts::Call&) {
        window->refresh();
        deleteLaterNow();
    };
    prompts->answerColor(QColor(Qt::red));
    row->onColorButtonClicked();
    prompts->whileOpen = nullptr;
    EXPECT_TRUE(row.isNull()) << "the old row is gone";
    EXPECT_EQ(window->datasetEntries()[0].color, before);
    EXPECT_EQ(window->datasetRows().size(), 2u);
}

TEST_F(CombineRowLifecycleTest, RemoveButtonRemovesItsOwnRow)
{
    QPointer<CombineDatasetWidget> row = window->datasetRows()[0];
    const int other = window->datasetEntries()[1].datasetId;
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("removeButton")), Qt::LeftButton);
    ASSERT_EQ(window->datasetEntries().size(), 1u);
    EXPECT_EQ(window->datasetEntries()[0].datasetId, other);
    deleteLaterNow();
    EXPECT_TRUE(row.isNull());
    flush();
    EXPECT_EQ(window->plotWidgets().size(), 1u);
}

TEST_F(CombineRowLifecycleTest, RefreshKeepsChoicesOfRowsAndEntries)
{
    // Entries are re-read from the rows by dataset id, also when rows and entries differ in
    // number (a dataset vanished from the host without removeDataset).
    window->datasetRows()[1]->setScaleModes(1, 1);
    host.entries.erase(host.entries.begin());
    window->refresh();
    deleteLaterNow();
    ASSERT_EQ(window->datasetRows().size(), 1u);
    EXPECT_EQ(window->datasetRows()[0]->settings().scaleXMode, 1);
    window->refresh();
    deleteLaterNow();
    flush();
    EXPECT_EQ(window->datasetRows()[0]->settings().scaleXMode, 1);
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Bytes the allocator hands out now (its heaps and its own mappings).
double heapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Catches records that Qt keeps after a row's widgets are deleted, for as long as the process
// lives: combo boxes given style sheets of their own (and new ones for the log-scale warning)
// left about 340 bytes per row. Rows are made anew for every dataset added (ten datasets:
// 55 rows), and the scattered records kept pages of the heap resident after Clear Session.
TEST_F(CombineRowLifecycleTest, RebuiltRowsLeaveNothingBehind)
{
    // Under the program's style sheet, as the program runs.
    const ::Tervane3::Test::ProgramLook look;
    const auto rebuild = [this] {
        window->refresh();
        setLogScaleWarning(window->datasetRows()[0]->xScaleCombo(), 3);
        setLogScaleWarning(window->datasetRows()[0]->xScaleCombo(), 0);
        deleteLaterNow();
        QCoreApplication::processEvents();
    };
    // Qt's caches and hash tables reach their sizes first.
    for (int i = 0; i < 50; ++i)
        rebuild();
    const double before = heapBytesInUse();
    constexpr int rebuilds = 300;
    for (int i = 0; i < rebuilds; ++i)
        rebuild();
    const double bytesPerRow = (heapBytesInUse() - before) / (rebuilds * 2.0);
    EXPECT_LT(bytesPerRow, 64.0);
}
#endif

} // namespace
} // namespace Tervane3
