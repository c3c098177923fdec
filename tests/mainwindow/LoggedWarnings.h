// The warning-level lines the program logs while an instance lives, in order. Each message
// is recorded, then handed on to the handler installed before (the test's own, which fails on
// a warning no ExpectQtWarnings expects). GUI thread and workers alike.
#pragma once

#include <QString>
#include <QtGlobal>

#include <mutex>
#include <string>
#include <vector>

namespace Tervane3::Test {

class LoggedWarnings
{
public:
    LoggedWarnings()
    {
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            state().lines.clear();
        }
        previous() = qInstallMessageHandler(&LoggedWarnings::record);
    }
    ~LoggedWarnings() { qInstallMessageHandler(previous()); }
    LoggedWarnings(const LoggedWarnings&) = delete;
    LoggedWarnings& operator=(const LoggedWarnings&) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        return state().lines;
    }
    bool contains(const std::string& line) const
    {
        const std::vector<std::string> all = lines();
        for (const std::string& l : all)
            if (l == line)
                return true;
        return false;
    }
    bool hasLineStartingWith(const std::string& start) const
    {
        const std::vector<std::string> all = lines();
        for (const std::string& l : all)
            if (l.rfind(start, 0) == 0)
                return true;
        return false;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    static State& state()
    {
        static State s;
        return s;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg || type == QtCriticalMsg) {
            std::lock_guard<std::mutex> lock(state().mutex);
            state().lines.push_back(message.toStdString());
        }
        if (QtMessageHandler handler = previous())
            handler(type, context, message);
    }
};

} // namespace Tervane3::Test
