// Probing and opening a measurement, now or ahead of its turn.
#include "mainwindow/OpeningAhead.h"

#include "core/MeasurementProbe.h"
#include "core/RTDCReader.h"

#include <QDebug>
#include <QFile>

#include <sys/stat.h>

namespace Tervane3 {

OpenedMeasurement openMeasurement(const QString& path, const ProbeCancel* cancel)
{
    OpenedMeasurement opened;
    opened.path = path;
    // A child process opens the file first: a crash or hang of the HDF5 library on a damaged
    // file ends the probe, not this process with every open dataset.
    opened.verdict = probeMeasurementFile(path, cancel);
    if (cancel && cancel->cancelled()) {
        opened.refusal = QStringLiteral("cancelled");
        return opened;
    }
    // Written (and flushed) before this process opens the file: should the library take the
    // process down on a file the probe could not check, the log still names the file.
    logProbeVerdict(path, opened.verdict);
    if (opened.verdict.outcome == ProbeVerdict::Outcome::Refused) {
        opened.refusal =
            opened.verdict.reason.isEmpty() ? QStringLiteral("The file is damaged.") : opened.verdict.reason;
        return opened;
    }
    auto reader = std::make_shared<RTDCReader>();
    if (!reader->open(path.toUtf8().toStdString())) {
        opened.refusal = QString::fromStdString(reader->openError());
        return opened;
    }
    opened.metadata = reader->readMetadata();
    opened.cachingCost = reader->preloadCost();
    opened.reader = std::move(reader);
    return opened;
}

void logProbeVerdict(const QString& path, const ProbeVerdict& verdict)
{
    if (verdict.outcome != ProbeVerdict::Outcome::Refused) {
        qInfo().noquote() << describeProbeVerdict(path, verdict);
        return;
    }
    for (const QString& message : verdict.messages)
        qWarning().noquote() << QStringLiteral("Probe of %1: %2").arg(path, message);
    // The damaged parts the reason only counts, each by its sentence.
    for (int i = static_cast<int>(NamedDamagedParts); i < verdict.damage.size(); ++i)
        qWarning().noquote() << QStringLiteral("Probe of %1: %2").arg(path, verdict.damage[i]);
    qWarning().noquote() << describeProbeVerdict(path, verdict);
}

OpeningAhead::~OpeningAhead()
{
    cancel();
}

OpeningAhead::FileStamp OpeningAhead::stampOf(const QString& path)
{
    FileStamp stamp;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        stamp.device = static_cast<unsigned long long>(info.st_dev);
        stamp.inode = static_cast<unsigned long long>(info.st_ino);
        stamp.size = static_cast<long long>(info.st_size);
        stamp.modifiedNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    }
    return stamp;
}

void OpeningAhead::start(const QString& next)
{
    if (next.isEmpty() || next == path)
        return;
    cancel();
    path = next;
    stamp = stampOf(next);
    cancelHandle = std::make_unique<ProbeCancel>();
    const ProbeCancel* cancelled = cancelHandle.get();
    workEnded = false;
    try {
        worker = std::thread([this, next, cancelled] {
            try {
                result = openMeasurement(next, cancelled);
            } catch (...) {
                // Short memory or a failure of the library: the window opens the file itself
                // when its turn comes and reports what happens then.
                result.reset();
            }
            workEnded = true;
        });
    } catch (const std::system_error&) {
        // No thread to spare: the file is opened in its turn.
        path.clear();
        cancelHandle.reset();
    }
}

std::optional<OpenedMeasurement> OpeningAhead::take(const QString& wanted)
{
    if (wanted != path || wanted.isEmpty()) {
        cancel();
        return std::nullopt;
    }
    if (worker.joinable())
        worker.join();
    std::optional<OpenedMeasurement> opened = std::move(result);
    const bool cancelled = cancelHandle && cancelHandle->cancelled();
    const bool changed = !(stampOf(wanted) == stamp);
    result.reset();
    cancelHandle.reset();
    path.clear();
    if (!opened || cancelled || changed) {
        // Closed here, on the GUI thread, as every reader of the window is.
        return std::nullopt;
    }
    return opened;
}

void OpeningAhead::cancel()
{
    if (cancelHandle)
        cancelHandle->cancel();
    if (worker.joinable())
        worker.join();
    result.reset();
    cancelHandle.reset();
    path.clear();
}

} // namespace Tervane3
