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

// Guards probeOverride; availableMemoryBytes copies the function under the lock and calls it after
// releasing it, so a slow probe never holds the mutex and a concurrent setAvailableMemoryProbe
// cannot change a call already under way.
QMutex probeMutex;
std::function<std::optional<std::uint64_t>()> probeOverride;

// A "Key: value kB" line of a /proc file, in bytes.
std::optional<std::uint64_t> procValue(const QString& file, const QByteArray& key)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    // Only the first line starting with the key counts; the key carries its colon, so
    // "MemAvailable:" cannot match a longer name. For "MemAvailable:   8000 kB" the words are
    // "8000" and "kB", giving 8000 * 1024 = 8192000 bytes; a value without "kB" is taken as bytes.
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
    // "max" does not parse as a number, so an unlimited file yields nothing rather than a value.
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
        // The cgroup v2 line "0::/user.slice/app" names the folder /sys/fs/cgroup/user.slice/app.
        const QString folder = QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(line.mid(3)).trimmed();
        const auto limit = numberFile(folder + QStringLiteral("/memory.max"));
        const auto used = numberFile(folder + QStringLiteral("/memory.current"));
        // A group whose memory.max is "max" gives nothing here, so the search goes on and may end
        // with no bound. Use above the limit counts as no room (0), not as an underflow.
        if (limit && used)
            return *limit > *used ? *limit - *used : 0;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> systemAvailableMemory()
{
    std::optional<std::uint64_t> room = procValue(QStringLiteral("/proc/meminfo"), "MemAvailable:");
    // Keeps the smallest of the readable figures; the first readable one stands alone when
    // MemAvailable could not be read. With MemAvailable 8 GB, an address-space limit of 4 GB with
    // 3 GB mapped (1 GB left) and 2 GB of group room, the result is 1 GB.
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

std::uint64_t cachingNeedBytes(const RTDCReader::CachingCost& cost)
{
    constexpr std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();
    // Adds with saturation, so absurd costs give the largest value instead of wrapping to a small
    // one that would pass the check: (max - 5) + 10 gives max.
    const auto add = [](std::uint64_t a, std::uint64_t b) { return a > maximum - b ? maximum : a + b; };
    std::uint64_t needed = add(cost.cachedBytes, cost.workingBytes);
#if defined(__linux__)
    rlimit limit{};
    // Thread stacks reserve address space, which matters only when RLIMIT_AS caps it.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        needed = add(needed, cost.threadStackBytes);
#endif
    return needed;
}

QString formatBytes(std::uint64_t bytes)
{
    const QLocale c = QLocale::c();
    const double value = static_cast<double>(bytes);
    // The unit is chosen before rounding, so 999 999 999 bytes reads "1000 MB" and 1 234 567 reads
    // "1 MB".
    if (value >= 1e9)
        return c.toString(value / 1e9, 'f', 1) + QStringLiteral(" GB");
    if (value >= 1e6)
        return c.toString(value / 1e6, 'f', 0) + QStringLiteral(" MB");
    if (value >= 1e3)
        return c.toString(value / 1e3, 'f', 0) + QStringLiteral(" kB");
    return c.toString(bytes) + QStringLiteral(" bytes");
}

namespace {

QString featuresNeed(std::uint64_t events, std::uint64_t columns, std::uint64_t neededBytes)
{
    return QStringLiteral("its %1 features of %2 events need about %3")
        .arg(columns)
        .arg(QLocale::c().toString(static_cast<qulonglong>(events)))
        .arg(formatBytes(neededBytes));
}

} // namespace

QString memoryShortfall(std::uint64_t events, std::uint64_t columns, std::uint64_t neededBytes)
{
    const std::optional<std::uint64_t> available = availableMemoryBytes();
    // Unknown available memory is treated as enough, so the load goes ahead and any later failure
    // is reported by memoryRanOutReason.
    if (!available || neededBytes <= *available)
        return QString();
    return QStringLiteral("There is not enough memory to load it: %1, but only %2 are available.")
        .arg(featuresNeed(events, columns, neededBytes), formatBytes(*available));
}

QString memoryRanOutReason(std::uint64_t events, std::uint64_t columns, std::uint64_t neededBytes,
                           std::optional<std::uint64_t> availableAtStart)
{
    QString figures = featuresNeed(events, columns, neededBytes);
    // The figure from the start of the reading is named only when it was known then.
    if (availableAtStart)
        figures += QStringLiteral("; %1 were available when the reading began").arg(formatBytes(*availableAtStart));
    return QStringLiteral("There is not enough memory to load it: the memory ran out while its features were read (%1)")
        .arg(figures);
}

} // namespace Tervane3
