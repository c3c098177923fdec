// The wait runs a nested event loop that leaves user input for later; while the progress
// window is up, each turn lets input through as well (the window is modal, so only it
// takes any).
#include "mainwindow/ResponsiveWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QProgressDialog>
#include <QTimer>

#include <memory>

namespace Tervane3 {

bool waitResponsively(QWidget* parent, const QString& label, const std::function<bool()>& ended,
                      const std::function<void()>& cancel)
{
    if (ended())
        return true;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProgressDialog> progress;
    bool cancelled = false;
    QTimer tick;
    // How soon the end of the work is noticed; the work itself never waits for it.
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (!ended() && !progress && clock.elapsed() >= ResponsiveWaitProgressDelayMs) {
            progress = std::make_unique<QProgressDialog>(parent);
            progress->setObjectName(QStringLiteral("fileCheckProgress"));
            // A file's name is shown as it is written, never as markup.
            auto* text = new QLabel(progress.get());
            text->setTextFormat(Qt::PlainText);
            progress->setLabel(text);
            progress->setLabelText(label);
            progress->setCancelButtonText(QStringLiteral("Cancel"));
            progress->setRange(0, 0);
            progress->setWindowModality(Qt::WindowModal);
            progress->setAutoClose(false);
            progress->setAutoReset(false);
            progress->setMinimumDuration(0);
            progress->show();
        }
        if (progress) {
            QCoreApplication::processEvents();
            if (!cancelled && progress->wasCanceled()) {
                cancelled = true;
                progress->setLabelText(QStringLiteral("Cancelling..."));
                cancel();
            }
        }
        if (ended())
            loop.quit();
    });
    tick.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return !cancelled;
}

} // namespace Tervane3
