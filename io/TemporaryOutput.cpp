// Temporary output files renamed into place when complete.
#include "io/TemporaryOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

namespace Tervane3 {

// temporary stays empty, and ok() false, when the folder is missing or when each of 100 random
// base-36 names already exists. A final path without a suffix, such as "notes", gives
// "notes.<token>.part".
TemporaryOutput::TemporaryOutput(const QString& finalPath)
    : target(finalPath)
{
    const QFileInfo info(finalPath);
    if (!QFileInfo(info.absolutePath()).isDir())
        return;
    const QString suffix = info.suffix();
    // "<name>.<token>.part.<suffix>": recognisable, and the same suffix as the result.
    for (int attempt = 0; attempt < 100 && temporary.isEmpty(); ++attempt) {
        const QString token = QString::number(QRandomGenerator::global()->generate(), 36);
        const QString candidate = QDir(info.absolutePath()).filePath(
            info.completeBaseName() + QLatin1Char('.') + token + QLatin1String(".part")
            + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
        if (!QFileInfo::exists(candidate))
            temporary = candidate;
    }
}

TemporaryOutput::~TemporaryOutput()
{
    // Only an uncommitted reservation is removed; after a successful commit the temporary name no
    // longer exists.
    if (!committed && !temporary.isEmpty())
        QFile::remove(temporary);
}

bool TemporaryOutput::commit(bool replaceExisting)
{
    // Without a reserved name this returns false; after a successful commit it returns true
    // without renaming again.
    if (temporary.isEmpty() || committed)
        return committed;
    if (replaceExisting) {
        // std::filesystem::rename replaces the target in one step (POSIX rename, and
        // MoveFileEx with replacing on Windows).
        std::error_code error;
        std::filesystem::rename(std::filesystem::path(QFile::encodeName(temporary).toStdString()),
                                std::filesystem::path(QFile::encodeName(target).toStdString()), error);
        committed = !error;
        if (error)
            failure = QString::fromStdString(error.message());
    } else {
        // QFile::rename does not overwrite, so an existing target makes it fail, and the reason
        // then names that file's existence.
        QFile file(temporary);
        committed = file.rename(target);
        if (!committed)
            failure = QFileInfo::exists(target) ? QStringLiteral("a file of that name exists") : file.errorString();
    }
    // A failed commit removes the written file, so nothing partial stays beside the target.
    if (!committed)
        QFile::remove(temporary);
    return committed;
}

} // namespace Tervane3
