// The tab-separated table of an export of filtered events: a comment block with the export
// record and the measurement's metadata, a header of feature labels, then one line per
// event with every value in %.17g (17 significant digits, so it reads back exactly),
// written without the locale. GUI thread.
#pragma once

#include <QString>

#include <string>
#include <vector>

namespace Tervane3 {

class RTDCReader;
class UnreadableEvents;
struct Metadata;

enum class TsvWriteResult { Written, OpenFailed, WriteFailed };

// Writes the table to path (created or truncated). An event beyond the end of a feature's
// column (or of a column that gave no values) gets an empty cell and counts as an
// unreadable feature in `unread` when given; a value the measurement never wrote
// (RTDCReader::unwrittenColumnRows) gets an empty cell too, counted per feature as never
// written (a measured not-a-number stays "nan"). The comment lines hold the root metadata,
// then the attributes of /events and of each exported column that have a text form
// (tsvObjectAttributeLines); the others go to `omissions` when given. A failure's reason, in
// the system's words, goes to `error` when given.
TsvWriteResult writeEventsTsv(const QString& path, const RTDCReader& reader, const Metadata& metadata,
                              const QString& displayName, const std::vector<std::string>& features,
                              const std::vector<int>& selection, QString* error = nullptr,
                              UnreadableEvents* unread = nullptr, std::vector<std::string>* omissions = nullptr);

// The comment lines of the attributes below the root: "# /events:<name> = <text>" and
// "# /events/<feature>:<name> = <text>" for those of /events and of each column read from the
// file that have a text form (scalar numbers and texts, as the metadata's), in the order
// stored. The others go to `omissions` (when given) with their place; of a measurement
// changed on disk none is read, which `unread` (when given) says with the change.
std::vector<std::string> tsvObjectAttributeLines(const RTDCReader& reader, const std::vector<std::string>& features,
                                                 std::vector<std::string>* omissions, UnreadableEvents* unread = nullptr);

// The source's attributes that the comment lines leave out, one line each with why: those
// without a text form in Metadata::allEntries (arrays other than polygons, compounds, empty
// values, ...) and those the reader could not keep (Metadata::unkeptAttributes). Takes the
// HDF5 lock to look at stored types.
std::vector<std::string> tsvMetadataOmissions(const Metadata& metadata);

// A name or value for one comment line: CR, LF and tab become "\r", "\n" and "\t".
std::string escapeTsvComment(const std::string& text);

} // namespace Tervane3
