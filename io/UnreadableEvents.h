// The events of one export whose data could not be read, by kind. The writers still write
// them where the format needs a row for every event (an empty image, mask or trace row, an
// empty cell or not-a-number), or leave them out where it does not (a video frame), and
// count them here, so that the export reports each kind once per dataset, with counts and
// the first reason, instead of one line per event. The writers also mark what they were
// asked to write and whether any value of it reached the file, so that a file holding no
// value at all is not passed off as an export. Every writer's words for the user come from
// describe() (box and log alike). GUI thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tervane3 {

class RTDCReader;

// Why the reader gave no values for a column: the reason its read recorded, the change on
// disk, or that it gave none.
std::string emptyColumnReason(const RTDCReader& reader, const std::string& name);

class UnreadableEvents
{
public:
    enum Kind { Features, Images, Masks, Traces };
    static constexpr std::size_t kindCount = 4;

    // The events of one kind (positions in the selection, so each counts once however many
    // of its columns or traces failed), the first reason and the names of the columns or
    // traces that failed.
    struct Tally
    {
        std::vector<char> failed; // per position of the selection
        std::uint64_t events = 0;
        std::string reason;
        std::vector<std::string> names;
        bool asked = false;            // the writer was asked for this kind
        std::size_t parts = 0;         // columns asked (features)
        std::vector<std::string> leftOut; // columns of which no value was written
        bool wroteAny = false;         // some value of this kind reached the file
    };

    // Counts the event at `position` of a selection of `selectionSize` events under `kind`;
    // `name` (a feature or trace, may be empty) is listed once.
    void add(Kind kind, std::size_t position, std::size_t selectionSize, const std::string& reason,
             const std::string& name = std::string());
    // The writer is about to write `kind`; `parts` columns for features.
    void ask(Kind kind, std::size_t parts = 0);
    // A value of `kind` reached the file.
    void wrote(Kind kind) { tallies[kind].wroteAny = true; }
    // A whole column of which no value could be written (its events are add()ed as well).
    void leaveOut(Kind kind, const std::string& name);
    // Values among the exported events that the measurement never wrote (RTDCReader::
    // unwrittenColumnRows, unwrittenFrameRows, unwrittenTraceRows): no damage, and kept as
    // missing by the writers (marked or left unwritten in .rtdc, an empty cell in TSV, no
    // video frame), but said per feature ("deform") or per stack ("images", "masks", "trace
    // fl1_raw": `rows`), with how many, since a program that reads the copy without telling
    // them apart sees what the file holds there.
    struct NeverWritten
    {
        std::string name;
        std::uint64_t count = 0;
        bool rows = false; // an image, mask or trace row, not a feature value
    };
    void neverWritten(const std::string& name, std::uint64_t count, bool rows = false);
    // In the order first reported.
    const std::vector<NeverWritten>& neverWrittenValues() const { return unwritten; }
    // The reader's reason when the measurement changed on disk since it was opened; every
    // value not read before then is missing for that one reason, which is said once.
    void setChange(const std::string& reason) { change = reason; }
    // Attributes below the root could not be copied, since the measurement changed on disk
    // (ObjectAttributes::changed): said with that change, once for the file.
    void loseAttributes(const std::string& reason)
    {
        attributesLost = true;
        change = reason;
    }
    const std::string& changeReason() const { return change; }

    bool empty() const;
    // Something was asked of the writer and no value of it reached the file.
    bool nothingWritten() const;
    const Tally& tally(Kind kind) const { return tallies[kind]; }
    // "features", "images", "masks", "traces".
    static const char* kindName(Kind kind);

    // What is missing from a dataset's file of `events` events, for the box and the log:
    // for a measurement changed on disk one part, "<reason>: 51 of 53 features, the traces
    // of 400 of 400 events not written"; else one part per kind, "features (deform) of 6 of
    // 6 events" (at most a few names, then how many more), followed by ": <reason>" when
    // `withReasons`.
    std::vector<std::string> describe(std::uint64_t events, bool withReasons) const;
    // One kind's part without its reason: "features (deform) of 6 of 6 events".
    std::string describeKind(Kind kind, std::uint64_t events) const;
    // True when describe() gives the single part of a change on disk.
    bool describesChange() const;

private:
    std::array<Tally, kindCount> tallies;
    std::string change;
    std::vector<NeverWritten> unwritten;
    bool attributesLost = false;
};

} // namespace Tervane3
