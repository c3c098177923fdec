// A copy of the licence texts beside the test executable while an instance lives, where the
// About dialog looks for them beside the program.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace Tervane3::Test {

class LicenseFolderBesideProgram
{
public:
    // `source`: the licence folder of the source tree.
    explicit LicenseFolderBesideProgram(const QString& source)
        : path(QCoreApplication::applicationDirPath() + QStringLiteral("/licenses"))
    {
        QDir(path).removeRecursively();
        ok = copyTree(source, path);
    }
    ~LicenseFolderBesideProgram() { QDir(path).removeRecursively(); }
    LicenseFolderBesideProgram(const LicenseFolderBesideProgram&) = delete;
    LicenseFolderBesideProgram& operator=(const LicenseFolderBesideProgram&) = delete;

    QString path;
    bool ok = false;

private:
    static bool copyTree(const QString& from, const QString& to)
    {
        if (!QDir().mkpath(to))
            return false;
        for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString target = to + QLatin1Char('/') + entry.fileName();
            if (entry.isDir() ? !copyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
                return false;
        }
        return true;
    }
};

} // namespace Tervane3::Test
