// Writing a file whole or not at all.
#pragma once

#include <QByteArray>
#include <QString>

class QFileDevice;

namespace Tervane3 {

// Writes the bytes to a temporary file beside `path` and renames it to `path` once complete:
// on failure an older file of the name stays as it was. False when it could not be written;
// then `error` (when given) holds the system's reason ("No space left on device").
bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Writes all `size` bytes, writing the rest again after a short write: the system tells
// why a write failed only on the write that gives nothing, so the file's errorString()
// then holds the reason. False when not everything was written.
bool writeAllBytes(QFileDevice& file, const char* data, qint64 size);

// Writes out what the file still buffers; false when the disk did not take all of it. Call
// it before QSaveFile::commit(), which in Qt 5.15 puts a file cut short by its last flush in
// place and reports success. The first flush that writes only part fails without the
// system's reason; a second one, writing the rest, gets it for errorString().
bool flushAll(QFileDevice& file);

} // namespace Tervane3
