// The TSV table of an export (see TsvEventWriter.h). Rows are formatted in blocks on worker
// threads (std::to_chars, no locale) and written in order from the calling thread.
#include "io/TsvEventWriter.h"

#include "core/Hdf5Lock.h"
#include "core/Metadata.h"
#include "core/ParallelFor.h"
#include "core/RTDCReader.h"
#include "app/ExportFailure.h"
#include "app/WholeFile.h"
#include "io/ExportNaming.h"
#include "io/UnreadableEvents.h"

#include <QDate>
#include <QFile>

#include <H5Cpp.h>

#include <algorithm>
#include <charconv>

namespace Tervane3 {

namespace {

// "'<name>': <kind>, which has no text form in the table's comment lines".
std::string withoutTextForm(const StoredAttribute& stored)
{
    // The kind is chosen in order: the empty flag first, then a shape from dims ("an array of 2 x
    // 3 values"), then the class of the stored encoded type. A type that is missing or does not
    // decode gives "a value".
    std::string kind;
    if (stored.empty) {
        kind = "an empty value";
    } else if (!stored.dims.empty()) {
        std::string shape;
        for (std::uint64_t dim : stored.dims)
            shape += (shape.empty() ? "" : " x ") + std::to_string(dim);
        kind = "an array of " + shape + " values";
    } else {
        H5T_class_t typeClass = H5T_NO_CLASS;
        {
            // H5Tdecode and H5Tget_class call into the HDF5 library, so they run under the shared
            // HDF5 lock; the decoded type is closed before the lock is released.
            Hdf5Locker lock(hdf5Mutex());
            const hid_t type = stored.type.empty() ? -1 : H5Tdecode(stored.type.data());
            if (type >= 0) {
                typeClass = H5Tget_class(type);
                H5Tclose(type);
            }
        }
        kind = typeClass == H5T_COMPOUND ? "a compound value"
               : typeClass == H5T_ARRAY  ? "an array value"
               : typeClass == H5T_OPAQUE ? "an opaque value"
               : typeClass == H5T_BITFIELD ? "a bit field"
                                           : "a value";
    }
    return "'" + stored.name + "': " + kind + ", which has no text form in the table's comment lines";
}

} // namespace

std::vector<std::string> tsvMetadataOmissions(const Metadata& metadata)
{
    std::vector<std::string> out;
    // An attribute stored in the source but absent from allEntries has no text form; the ones the
    // reader could not keep at all follow after it.
    for (const StoredAttribute& stored : metadata.storedAttributes) {
        if (!metadata.allEntries.count(stored.name))
            out.push_back(withoutTextForm(stored));
    }
    for (const UnkeptAttribute& unkept : metadata.unkeptAttributes)
        out.push_back(describeUnkept(unkept));
    return out;
}

std::vector<std::string> tsvObjectAttributeLines(const RTDCReader& reader, const std::vector<std::string>& features,
                                                 std::vector<std::string>* omissions, UnreadableEvents* unread)
{
    // /events is always read first, then each exported column that comes from the file, in the
    // order of `features`.
    std::vector<std::string> places = {"/events"};
    for (const std::string& feature : features) {
        // A computed column has no attributes in the file (those of a file column it replaced
        // describe other values).
        if (!reader.isComputedFeature(feature))
            places.push_back("/events/" + feature);
    }
    std::vector<std::string> lines;
    for (const std::string& place : places) {
        const ObjectAttributes attributes = reader.readObjectAttributes(place);
        // The change goes to unread whether or not omissions are wanted.
        if (!attributes.changed.empty() && unread)
            unread->loseAttributes(attributes.changed);
        for (const auto& [name, text] : attributes.texts)
            lines.push_back("# " + escapeTsvComment(place + ":" + name) + " = " + escapeTsvComment(text));
        if (!omissions)
            continue;
        // An attribute counts as omitted when no text entry carries its name.
        for (const StoredAttribute& stored : attributes.stored) {
            const bool hasText = std::any_of(attributes.texts.begin(), attributes.texts.end(),
                                             [&](const auto& entry) { return entry.first == stored.name; });
            if (!hasText)
                omissions->push_back(place + ": attribute " + withoutTextForm(stored));
        }
        // An unkept entry without a name describes the place as a whole and is written as its
        // reason alone.
        for (const UnkeptAttribute& unkept : attributes.unkept)
            omissions->push_back(place + ": "
                                 + (unkept.name.empty() ? unkept.reason : "attribute " + describeUnkept(unkept)));
    }
    return lines;
}

std::string escapeTsvComment(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Only CR, LF and tab are rewritten, each into a backslash and a letter, so a name or value
    // can never break its comment line or add a column; every other byte is copied as is.
    for (char c : text) {
        switch (c) {
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

constexpr size_t kRowsPerBlock = 2048;

// Appends the rows [begin, end) of the selection to out. A value the measurement never wrote
// (`unwritten`, per column) is a missing value: an empty cell, as one beyond a column's end.
void formatRows(std::string& out, const std::vector<const std::vector<double>*>& columns,
                const std::vector<RowRanges>& unwritten, const std::vector<int>& selection, size_t begin, size_t end)
{
    // 32 bytes hold the longest 17-digit general form, such as "-1.2345678901234567e-308" at 24
    // characters.
    char number[32];
    for (size_t row = begin; row < end; ++row) {
        const int index = selection[row];
        for (size_t c = 0; c < columns.size(); ++c) {
            // The tab comes before the emptiness check, so an empty cell still keeps the later
            // columns in place.
            if (c > 0)
                out += '\t';
            const std::vector<double>& column = *columns[c];
            // A cell is empty for a negative index, for an index past the column's end (every
            // index, for a column that gave no values) or for an index inside the never-written
            // ranges.
            if (index < 0 || static_cast<size_t>(index) >= column.size()
                || (!unwritten[c].empty() && rowsHold(unwritten[c], static_cast<std::uint64_t>(index))))
                continue;
            // std::to_chars ignores the locale, and 17 significant digits in general form read
            // back as the same double; for example, 0.1 is written as "0.10000000000000001".
            const auto result = std::to_chars(number, number + sizeof number,
                                              column[static_cast<size_t>(index)],
                                              std::chars_format::general, 17);
            out.append(number, result.ptr);
        }
        out += '\n';
    }
}

bool writeAll(QFile& file, const std::string& text)
{
    return writeAllBytes(file, text.data(), static_cast<qint64>(text.size()));
}

} // namespace

TsvWriteResult writeEventsTsv(const QString& path, const RTDCReader& reader, const Metadata& metadata,
                              const QString& displayName, const std::vector<std::string>& features,
                              const std::vector<int>& selection, QString* error, UnreadableEvents* unread,
                              std::vector<std::string>* omissions)
{
    QFile file(path);
    // Every failure path goes through here, so `error`, when given, gets the file's own reason or
    // the fallback text.
    const auto failed = [&](TsvWriteResult result, const QString& fallback) {
        if (error)
            *error = fileFailureReason(file, fallback);
        return result;
    };
    // Text mode turns each "\n" into the platform's line ending on writing (CR LF on Windows).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return failed(TsvWriteResult::OpenFailed, QStringLiteral("the file could not be created"));

    // The comment block and the header line are built whole in memory and written in one call,
    // after the unread tallies are taken.
    std::string head = "# Tervane3 TSV Export\n";
    head += "# export:date = " + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString() + "\n";
    head += "# export:event count = " + std::to_string(selection.size()) + "\n";
    const std::string changed = changedSampleName(metadata, displayName);
    if (!changed.empty())
        head += "# export:changed sample name = " + escapeTsvComment(changed) + "\n";
    for (const auto& [name, value] : metadata.allEntries)
        head += "# " + escapeTsvComment(name) + " = " + escapeTsvComment(value) + "\n";
    for (const std::string& line : tsvObjectAttributeLines(reader, features, omissions, unread))
        head += line + "\n";
    head += "#\n";
    // columns holds pointers to the reader's columns and unwritten holds their never-written
    // ranges, index for index with features, for the formatting workers.
    std::vector<const std::vector<double>*> columns;
    std::vector<RowRanges> unwritten;
    for (size_t i = 0; i < features.size(); ++i) {
        if (i > 0)
            head += '\t';
        head += escapeTsvComment(reader.featureLabel(features[i]));
        columns.push_back(&reader.getFeature(features[i]));
        unwritten.push_back(reader.unwrittenColumnRows(features[i]));
    }
    head += '\n';
    // Each column is checked against every selected event. With selection {0, 5, 9} and a column
    // of 6 values, position 2 is added as unreadable with "ends before the event". If row 5 was
    // never written, neverWritten gets 1, and row 0 still marks the column as written.
    if (unread) {
        unread->ask(UnreadableEvents::Features, columns.size());
        for (size_t c = 0; c < columns.size(); ++c) {
            const size_t size = columns[c]->size();
            // A column with no values is left out as a whole, and its reason comes from
            // emptyColumnReason rather than from the end-of-column text.
            if (size == 0)
                unread->leaveOut(UnreadableEvents::Features, features[c]);
            const std::string reason = size == 0 ? emptyColumnReason(reader, features[c])
                                                 : "the column '" + features[c] + "' ends before the event";
            bool any = false;
            std::uint64_t neverWritten = 0;
            for (size_t i = 0; i < selection.size(); ++i) {
                if (selection[i] >= 0 && static_cast<size_t>(selection[i]) < size) {
                    if (!unwritten[c].empty() && rowsHold(unwritten[c], static_cast<std::uint64_t>(selection[i])))
                        ++neverWritten;
                    else
                        any = true;
                    continue;
                }
                unread->add(UnreadableEvents::Features, i, selection.size(), reason, features[c]);
            }
            unread->neverWritten(features[c], neverWritten);
            if (any)
                unread->wrote(UnreadableEvents::Features);
        }
    }
    const QString writeFailure = QStringLiteral("not every byte could be written");
    if (!writeAll(file, head))
        return failed(TsvWriteResult::WriteFailed, writeFailure);

    // A round of blocks is formatted in parallel, then written in order.
    const size_t blocksPerRound = static_cast<size_t>(workerThreadCount()) * 2;
    std::vector<std::string> blocks(blocksPerRound);
    // An empty selection skips the loop, leaving a file with only the comment block and the
    // header.
    for (size_t first = 0; first < selection.size(); first += blocksPerRound * kRowsPerBlock) {
        const size_t rows = std::min(selection.size() - first, blocksPerRound * kRowsPerBlock);
        const size_t count = (rows + kRowsPerBlock - 1) / kRowsPerBlock;
        // Each task fills only its own blocks[b], so the workers write to nothing they share.
        parallelFor(count, 1, [&](size_t begin, size_t end) {
            for (size_t b = begin; b < end; ++b) {
                blocks[b].clear();
                const size_t from = first + b * kRowsPerBlock;
                formatRows(blocks[b], columns, unwritten, selection, from, std::min(from + kRowsPerBlock, first + rows));
            }
        });
        // Blocks are written in index order, which keeps the rows in selection order; the first
        // failed write ends the export.
        for (size_t b = 0; b < count; ++b) {
            if (!writeAll(file, blocks[b]))
                return failed(TsvWriteResult::WriteFailed, writeFailure);
        }
    }
    // Flushing, and the error check after close, catch failures that show only when buffered data
    // reaches the disk.
    if (!flushAll(file))
        return failed(TsvWriteResult::WriteFailed, writeFailure);
    file.close();
    return file.error() == QFileDevice::NoError ? TsvWriteResult::Written
                                                 : failed(TsvWriteResult::WriteFailed, writeFailure);
}

} // namespace Tervane3
