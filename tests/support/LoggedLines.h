// The lines the program logs while an instance lives, with their level, in order: GUI thread
// and workers alike. Each line is handed on to the handler installed before (the test's own,
// which fails on a warning no ExpectQtWarnings expects). One instance at a time.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>
#include <utility>
#include <vector>

namespace Tervane3::Test {

class LoggedLines
{
public:
    LoggedLines()
    {
        const std::lock_guard<std::mutex> lock(mutex());
        previous = qInstallMessageHandler(&collect);
        current() = this;
    }
    ~LoggedLines()
    {
        qInstallMessageHandler(previous);
        const std::lock_guard<std::mutex> lock(mutex());
        current() = nullptr;
    }
    LoggedLines(const LoggedLines&) = delete;
    LoggedLines& operator=(const LoggedLines&) = delete;

    // Every line, information and debug included.
    QStringList lines() const
    {
        return matching([](QtMsgType) { return true; });
    }
    // The warning and critical lines.
    QStringList warnings() const
    {
        return matching([](QtMsgType type) { return type == QtWarningMsg || type == QtCriticalMsg; });
    }
    // The lines of one level.
    QStringList at(QtMsgType level) const
    {
        return matching([level](QtMsgType type) { return type == level; });
    }

private:
    template<typename Keep>
    QStringList matching(Keep keep) const
    {
        const std::lock_guard<std::mutex> lock(mutex());
        QStringList found;
        for (const auto& [type, line] : collected)
            if (keep(type))
                found << line;
        return found;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static LoggedLines*& current()
    {
        static LoggedLines* instance = nullptr;
        return instance;
    }
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        QtMessageHandler next = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex());
            if (LoggedLines* self = current()) {
                self->collected.emplace_back(type, message);
                next = self->previous;
            }
        }
        if (next)
            next(type, context, message);
    }

    QtMessageHandler previous = nullptr;
    std::vector<std::pair<QtMsgType, QString>> collected;
};

} // namespace Tervane3::Test
