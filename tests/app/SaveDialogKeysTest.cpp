// Enter in the dialogs of a save, pressed as the window system delivers it on the application
// prepared as main() prepares it: the box that asks before a file is replaced takes Enter as
// No, and Enter that confirms a number typed into the statistical summary's Percentile box
// keeps its dialog open (elsewhere in the dialog it still starts the export).
#include "ProgramWindows.h"

#include "app/Prompts.h"
#include "app/WindowHelpers.h"

#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <deque>
#include <functional>

#include <gtest/gtest.h>

using namespace Tervane3;
using namespace Tervane3::Test;

namespace {

// Acts on the modal dialogs of a flow as they open, one step per dialog: a step waits until a
// dialog of its kind is the active modal window (made the active window, as a click would)
// and then presses its key there. Polled from the event loops the dialogs run, so nothing
// waits on the clock.
class ModalDriver : public QObject
{
public:
    struct Step
    {
        const char* kind; // class name of the dialog
        Qt::Key key;
    };

    explicit ModalDriver(std::deque<Step> script) : steps(std::move(script))
    {
        connect(&timer, &QTimer::timeout, this, &ModalDriver::poll);
        timer.start(5);
    }
    bool done() const { return steps.empty(); }
    // The text of every message box met, in order.
    QStringList boxes;

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (steps.empty() || !modal || modal == acted.data() || !modal->isVisible()
            || !modal->inherits(steps.front().kind))
            return;
        if (!modal->isActiveWindow()) {
            QApplication::setActiveWindow(modal);
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            boxes << box->text();
        acted = modal;
        const Qt::Key key = steps.front().key;
        steps.pop_front();
        QTest::keyClick(modal->windowHandle(), key);
    }

    std::deque<Step> steps;
    QPointer<QWidget> acted;
    QTimer timer;
};

class SaveDialogKeysTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { windows = new ProgramWindows; }
    static void TearDownTestSuite()
    {
        delete windows;
        windows = nullptr;
    }
    static ProgramWindows* windows;
};

ProgramWindows* SaveDialogKeysTest::windows = nullptr;

// Regression: the box asking "Replace it?" had Yes as its default, so the Enter a user pressed
// a second time, meant for the file dialog, replaced the file.
TEST_F(SaveDialogKeysTest, EnterInTheReplaceBoxKeepsTheFile)
{
    ProgramWindows& p = *windows;
    const QString existing = p.dir.filePath(QStringLiteral("summary.tsv"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    // The real dialogs in place of the scripted ones of the window's environment.
    std::unique_ptr<Prompts> scripted = setPrompts(std::make_unique<DialogPrompts>());
    ProgramWindows::activate(&p.main);
    // Enter in the file dialog (its name is the existing file's), Enter in the box that asks
    // about it, then Escape in the file dialog that a No opens again.
    ModalDriver driver({{"QFileDialog", Qt::Key_Return}, {"QMessageBox", Qt::Key_Return}, {"QFileDialog", Qt::Key_Escape}});
    const QString chosen = prompts().getSaveFileName(&p.main, QStringLiteral("Save Statistical Summary"), existing,
                                                     QStringLiteral("TSV files (*.tsv);;All files (*)"),
                                                     ensureFilterExtension);
    setPrompts(std::move(scripted));
    EXPECT_TRUE(driver.done()) << "the file dialog did not come back after the box";
    EXPECT_EQ(driver.boxes, QStringList{QStringLiteral("The file already exists:\n%1\n\nReplace it?")
                                            .arg(QDir::toNativeSeparators(existing))});
    EXPECT_TRUE(chosen.isEmpty()) << chosen.toStdString();
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("kept"));
}

// Regression: Enter in the Percentile box, meant to confirm the number typed there, ran the
// export at once.
TEST_F(SaveDialogKeysTest, EnterInThePercentileBoxDoesNotStartTheExport)
{
    ProgramWindows& p = *windows;
    StatSummaryExportDialog* dialog = p.summaryDialog();
    ProgramWindows::activate(dialog);
    QSignalSpy accepted(dialog, &QDialog::accepted);
    auto* spin = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("percentileSpin"));
    ASSERT_TRUE(spin->isEnabled());
    clickOn(spin, QPoint(spin->width() / 4, spin->height() / 2));
    ASSERT_TRUE(spin->hasFocus());
    pressKey(spin, Qt::Key_A, Qt::ControlModifier);
    typeText(spin, QStringLiteral("90"));
    pressKey(spin, Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 0) << "Enter in the number box started the export";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_DOUBLE_EQ(spin->value(), 90.0) << "the typed number was not taken";
    EXPECT_TRUE(spin->hasFocus());

    // Enter in the output field still presses Export, the dialog's default button.
    auto* output = dialog->findChild<QLineEdit*>(QStringLiteral("outputEdit"));
    clickOn(output);
    ASSERT_TRUE(output->hasFocus());
    pressKey(output, Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_DOUBLE_EQ(dialog->options().percentileValue, 90.0);
}

} // namespace
