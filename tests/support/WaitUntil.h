// Waiting on a condition that background work or the event loop fulfils. Header-only, as the
// benchmarks that drive the window use it too.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace Tervane3::Test {

// The limit of every such wait. Generous, because the suite shares its machine with other
// work (CI may have two busy cores); a wait whose condition is met returns at once, so the
// limit costs only a failing test its time.
constexpr int kConditionWaitMs = 120000;

// Spins the event loop until the condition holds or the time is up; returns the condition.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kConditionWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace Tervane3::Test
