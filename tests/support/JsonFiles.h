// JSON documents of the tests' session and filter-group files: read, written, and edited at
// one place to make a hostile file from one the program saved.
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace Tervane3::Test {

// The file's top-level object; empty when it cannot be read or holds none.
inline QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// True when the indented document was written.
inline bool writeJson(const QString& path, const QJsonObject& root)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(root).toJson()) > 0;
}

// The document with the value at `path` (keys, and array positions as numbers) replaced.
inline QJsonValue replaced(const QJsonValue& node, const QStringList& path, const QJsonValue& value)
{
    if (path.isEmpty())
        return value;
    const QStringList rest = path.mid(1);
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        const int index = path.first().toInt();
        array[index] = replaced(array.at(index), rest, value);
        return array;
    }
    QJsonObject object = node.toObject();
    object.insert(path.first(), replaced(object.value(path.first()), rest, value));
    return object;
}

} // namespace Tervane3::Test
