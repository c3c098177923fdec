// Writing a file whole or not at all.
#pragma once

#include <QByteArray>
#include <QString>

namespace Tervane3 {

// Writes the bytes to a temporary file beside `path` and renames it to `path` once complete:
// on failure an older file of the name stays as it was. False when it could not be written.
bool writeWholeFile(const QString& path, const QByteArray& bytes);

} // namespace Tervane3
