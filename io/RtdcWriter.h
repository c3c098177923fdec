// Writes a new .rtdc measurement holding chosen events of an opened one: the source's
// metadata as stored, the record of the filter that chose the events, the record of the export, the
// scalar features (float64, contiguous) and, on request, the event images and masks (uint8
// n x h x w) and traces (float32 n x L), each per-event dataset in chunks of one event,
// deflated at level 4, every object with the source's attributes as stored. The layout is the
// one RTDCReader reads.
//
// One function per step, each on one open output file. Every step reports whether it wrote
// everything it should; failures of the HDF5 library are caught inside, printed on the
// standard error stream with the step's prefix, and give false, with the reason kept for
// lastFailureReason(). Events whose data cannot be read from the source, or that the source
// never wrote, hold no value in the copy (a row left unwritten, a feature value marked as
// never written) and are counted in an UnreadableEvents record when one is given; the
// reader then reports none of them on its own. The steps take the
// process-wide HDF5 lock themselves and release it between steps (and between batches of
// events in the per-event steps), so readers on worker threads are never held up for a
// whole export. GUI thread: one export at a time.
#pragma once

#include "core/EventFilter.h"
#include "core/Metadata.h"

#include <H5Cpp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Tervane3 {

class RTDCReader;
class UnreadableEvents;

namespace RtdcWriter {

// Empty until create() succeeds; released by close() or closeNoThrow().
using FileHandle = std::unique_ptr<H5::H5File>;

// Creates (truncates) the file at path with the group "/events".
bool create(FileHandle& file, const std::string& path);
// Every root attribute of the source as the source stores it (Metadata::storedAttributes:
// its own type, shape and value, in the order read), so numbers stay numbers with all their
// digits. The later steps replace what they write themselves (the "offline_filter:" record
// of this export's filter and the "export:" record); the source's other attributes of those
// sections stay, since they still hold for the events exported. A record not read from a
// file (no stored attributes) is written from its texts: every entry as a string attribute
// of its full name, in ascending byte order, and the stored polygon filters as float32 N x 2
// arrays under "online_filter:<x>,<y> polygon points".
// What a step leaves out although it succeeds (an attribute of the source it cannot write
// again: Metadata::unkeptAttributes; a later polygon on the same pair; a rule the filter
// record cannot state) goes to `notices`, one line each, for the caller to tell the user
// (box and log).
bool copyMetadata(FileHandle& file, const Metadata& metadata, std::vector<std::string>& notices);
// The attributes of the source's /events group as stored (RTDCReader::readObjectAttributes);
// those it cannot write again go to `notices` with their place ("/events: attribute 'x': ...").
// The later steps carry the attributes of each object they write the same way: every column
// read from the file, the image and mask stacks, the trace group and every stored trace.
// A measurement changed on disk gives none: `unread` (when given) then says so with the change.
bool copyEventsAttributes(FileHandle& file, const RTDCReader& reader, std::vector<std::string>& notices,
                          UnreadableEvents* unread = nullptr);
// The "offline_filter:" record of the filter (see OfflineFilterRecord.h); the reader tells
// which rule columns the filter could use. Rules left out go to `notices` (see copyMetadata).
bool writeOfflineFilter(FileHandle& file, const EventFilter& filter, const RTDCReader& reader,
                        std::vector<std::string>& notices);
// "export:date", "export:event count" and, when not empty, "export:changed sample name";
// a copied changed sample name is removed when this export has none.
bool writeExportMetadata(FileHandle& file, std::uint64_t eventCount,
                         const std::string& changedSampleName);
// "/events/<name>" per feature the reader has a column for, with the column's attributes
// (none for a computed column). A value the source never wrote (RTDCReader::
// unwrittenColumnRows) and an event beyond the end of a short column hold no value: the row
// holds neverWrittenValue(), which the column declares as its fill value, and reads back as
// never written (other programs read not-a-number). The values never written count per
// feature in `unread` (UnreadableEvents::neverWritten), the events beyond a column's end as
// unreadable features. A column that gives no values is left out (with the reader's reason);
// its events count as unreadable features.
bool writeScalarFeatures(FileHandle& file, const std::vector<std::string>& names,
                         const std::vector<int>& selection, const RTDCReader& reader,
                         UnreadableEvents* unread = nullptr, std::vector<std::string>* notices = nullptr);
// "/events/image" and "/events/mask" in the size of the first readable frame, with the
// stack's attributes; a frame that cannot be read or has another size leaves its row never
// written and counts as unreadable.
bool writeImages(FileHandle& file, const RTDCReader& reader, const std::vector<int>& selection,
                 UnreadableEvents* unread = nullptr, std::vector<std::string>* notices = nullptr);
bool writeMasks(FileHandle& file, const RTDCReader& reader, const std::vector<int>& selection,
                UnreadableEvents* unread = nullptr, std::vector<std::string>* notices = nullptr);
// "/events/trace/<name>" for every trace name of the reader (derived traces included), rows
// of the reader's trace length, with the attributes of the trace group and of every stored
// trace; a trace that cannot be read leaves its row never written and counts as unreadable,
// a longer or shorter one is cut or padded with 0.
bool writeTraces(FileHandle& file, const RTDCReader& reader, const std::vector<int>& selection,
                 UnreadableEvents* unread = nullptr, std::vector<std::string>* notices = nullptr);
// Flushes and closes the file; false when the library reported an error.
bool close(FileHandle& file);
// Why the last step that gave false failed, in the system's words where the library had
// them from the system ("No space left on device", "Not a directory"), else in the
// library's; empty after a step that succeeded.
std::string lastFailureReason();
// Releases the file whatever happened; for the end of every export path.
void closeNoThrow(FileHandle& file) noexcept;

// Root attributes, replacing one of the same name. The caller holds the HDF5 lock;
// exceptions of the library pass to the caller.
void writeStringAttribute(H5::H5File& file, const std::string& name, const std::string& value);
void writePointsAttribute(H5::H5File& file, const std::string& name,
                          const std::vector<std::pair<double, double>>& points);

// Makes the named step ("create", "metadata", "events", "filter", "export", "features", "images",
// "masks", "traces", "close") fail as if the library had reported an error; empty: none.
// For tests of the error paths.
void failStepForTesting(const std::string& step);

} // namespace RtdcWriter
} // namespace Tervane3
