/*
 * Writes a file so that it is either complete or untouched. writeWholeFile opens a QSaveFile and
 * pushes the bytes through writeAllBytes and flushAll, so that a short write or flush is caught
 * before commit. Any failure becomes a reason through fileFailureReason, with a fallback text.
 * Only commit puts the new file in place.
 */
#include "app/WholeFile.h"

#include "app/ExportFailure.h"

#include <QSaveFile>

namespace Tervane3 {

bool writeAllBytes(QFileDevice& file, const char* data, qint64 size)
{
    while (size > 0) {
        const qint64 written = file.write(data, size);
        // A write of zero bytes also counts as failure; otherwise a device that takes nothing
        // would keep the loop from ever ending.
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

bool flushAll(QFileDevice& file)
{
    if (file.flush())
        return true;
    file.flush();
    return false;
}

bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    const auto fail = [&](const QString& fallback) {
        if (error)
            *error = fileFailureReason(file, fallback);
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("the file could not be created"));
    if (!writeAllBytes(file, bytes.constData(), bytes.size()) || !flushAll(file)) {
        fail(QStringLiteral("not every byte could be written"));
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return fail(QStringLiteral("the finished file could not be put in place"));
    return true;
}

} // namespace Tervane3
