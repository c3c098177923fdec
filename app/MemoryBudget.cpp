// The memory a measurement needs against what the system can give.
#include "app/MemoryBudget.h"

#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <limits>

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace Tervane3 {

namespace {

QMutex probeMutex;
std::function<std::optional<std::uint64_t>()> probeOverride;

// A "Key: value kB" line of a /proc file, in bytes.
std::optional<std::uint64_t> procValue(const QString& file, const QByteArray& key)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    for (const QByteArray& line : in.readAll().split('\n')) {
        if (!line.startsWith(key))
            continue;
        const QList<QByteArray> parts = line.mid(key.size()).simplified().split(' ');
        bool ok = false;
        const std::uint64_t value = parts.value(0).toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        return parts.value(1) == "kB" ? value * 1024 : value;
    }
    return std::nullopt;
}

// A file holding one number, or "max" (no limit).
std::optional<std::uint64_t> numberFile(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    bool ok = false;
    const std::uint64_t value = in.readAll().trimmed().toULongLong(&ok);
    return ok ? std::optional<std::uint64_t>(value) : std::nullopt;
}

// The limit of the control group this process runs in (cgroup v2) less what it uses.
std::optional<std::uint64_t> controlGroupRoom()
{
    QFile in(QStringLiteral("/proc/self/cgroup"));
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    for (const QByteArray& line : in.readAll().split('\n')) {
        if (!line.startsWith("0::"))
            continue;
        const QString folder = QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(line.mid(3)).trimmed();
        const auto limit = numberFile(folder + QStringLiteral("/memory.max"));
        const auto used = numberFile(folder + QStringLiteral("/memory.current"));
        if (limit && used)
            return *limit > *used ? *limit - *used : 0;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> systemAvailableMemory()
{
    std::optional<std::uint64_t> room = procValue(QStringLiteral("/proc/meminfo"), "MemAvailable:");
    const auto bound = [&room](std::optional<std::uint64_t> other) {
        if (other)
            room = room ? std::min(*room, *other) : *other;
    };
#if defined(__linux__)
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const auto mapped = procValue(QStringLiteral("/proc/self/status"), "VmSize:");
        if (mapped)
            bound(limit.rlim_cur > *mapped ? limit.rlim_cur - *mapped : 0);
    }
#endif
    bound(controlGroupRoom());
    return room;
}

} // namespace

std::optional<std::uint64_t> availableMemoryBytes()
{
    std::function<std::optional<std::uint64_t>()> probe;
    {
        QMutexLocker lock(&probeMutex);
        probe = probeOverride;
    }
    return probe ? probe() : systemAvailableMemory();
}

void setAvailableMemoryProbe(std::function<std::optional<std::uint64_t>()> probe)
{
    QMutexLocker lock(&probeMutex);
    probeOverride = std::move(probe);
}

std::uint64_t cachedColumnsBytes(std::uint64_t events, std::uint64_t columns)
{
    constexpr std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();
    if (columns != 0 && events > maximum / 8 / columns)
        return maximum;
    return events * columns * 8;
}

QString formatBytes(std::uint64_t bytes)
{
    const QLocale c = QLocale::c();
    const double value = static_cast<double>(bytes);
    if (value >= 1e9)
        return c.toString(value / 1e9, 'f', 1) + QStringLiteral(" GB");
    if (value >= 1e6)
        return c.toString(value / 1e6, 'f', 0) + QStringLiteral(" MB");
    if (value >= 1e3)
        return c.toString(value / 1e3, 'f', 0) + QStringLiteral(" kB");
    return c.toString(bytes) + QStringLiteral(" bytes");
}

QString memoryShortfall(std::uint64_t events, std::uint64_t columns)
{
    const std::uint64_t needed = cachedColumnsBytes(events, columns);
    const std::optional<std::uint64_t> available = availableMemoryBytes();
    if (!available || needed <= *available)
        return QString();
    return QStringLiteral("There is not enough memory to load it: its %1 features of %2 events need about %3, "
                          "but only %4 are available.")
        .arg(columns)
        .arg(QLocale::c().toString(static_cast<qulonglong>(events)))
        .arg(formatBytes(needed), formatBytes(*available));
}

} // namespace Tervane3
