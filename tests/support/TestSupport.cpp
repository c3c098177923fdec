// Shared test helpers.
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace Tervane3::Test {

namespace {
// Counts the live ExpectQtWarnings guards; while any lives, warnings are consumed, so a nested
// guard's destruction leaves the outer one still catching.
std::atomic<int> expectDepth{0};
std::atomic<int> expectedCount{0};
std::mutex lastMutex;
std::string lastText;
} // namespace

::testing::AssertionResult nearRel(double actual, double expected, double relTol)
{
    if (std::isnan(actual) && std::isnan(expected))
        return ::testing::AssertionSuccess();
    // Without this, equal infinities would give inf - inf, a NaN, and fail the comparison below.
    if (std::isinf(expected) && actual == expected)
        return ::testing::AssertionSuccess();
    // The floor makes a zero expectation need an almost exact match: expected 0 with relTol 1e-6
    // allows only 1e-306.
    const double scale = std::max(std::abs(expected), 1e-300);
    if (std::abs(actual - expected) <= relTol * scale)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "actual " << actual << " differs from expected " << expected << " by more than "
           << relTol << " relative";
}

ExpectQtWarnings::ExpectQtWarnings()
{
    // Each new guard restarts the shared count, so an outer guard's count restarts when an inner
    // one is made.
    expectedCount = 0;
    ++expectDepth;
}

ExpectQtWarnings::~ExpectQtWarnings()
{
    --expectDepth;
}

int ExpectQtWarnings::count() const
{
    return expectedCount;
}

std::string ExpectQtWarnings::lastMessage() const
{
    // The lock pairs with the one in consumeExpectedWarning, since Qt calls the message handler on
    // whichever thread logs.
    std::lock_guard<std::mutex> lock(lastMutex);
    return lastText;
}

// Called by the message handler of TestMain.cpp.
bool consumeExpectedWarning(const std::string& text)
{
    // With no guard alive, false tells the handler to fail the running test.
    if (expectDepth.load() <= 0)
        return false;
    ++expectedCount;
    std::lock_guard<std::mutex> lock(lastMutex);
    lastText = text;
    return true;
}

::testing::AssertionResult passesInChildProcess(const char* name, const char* variable, const QString& value)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), value);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Reruns this same executable, filtered down to the one named test.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QString::fromLatin1(name)});
    if (!child.waitForStarted(60000))
        return ::testing::AssertionFailure() << "the child did not start: " << child.errorString().toStdString();
    if (!child.waitForFinished(300000)) {
        // Killing and then waiting reaps the child before the failure is returned.
        child.kill();
        child.waitForFinished();
        return ::testing::AssertionFailure() << "the child did not finish";
    }
    const std::string output = QString::fromLocal8Bit(child.readAll()).toStdString();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return ::testing::AssertionFailure() << "the child ended with " << child.exitCode() << ":\n" << output;
    // A filter that matches no test still exits with 0, so the summary line proves the test
    // actually ran.
    if (output.find("[  PASSED  ] 1 test") == std::string::npos)
        return ::testing::AssertionFailure() << "the child did not run the test:\n" << output;
    return ::testing::AssertionSuccess();
}

} // namespace Tervane3::Test
