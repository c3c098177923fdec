// The events of one export whose data could not be read, by kind. The writers still write
// them where the format needs a row for every event (an empty image, mask or trace row, an
// empty cell or not-a-number), or leave them out where it does not (a video frame), and
// count them here, so that the export reports each kind once per dataset, with counts and
// the first reason, instead of one line per event. GUI thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tervane3 {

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
    };

    // Counts the event at `position` of a selection of `selectionSize` events under `kind`;
    // `name` (a feature or trace, may be empty) is listed once.
    void add(Kind kind, std::size_t position, std::size_t selectionSize, const std::string& reason,
             const std::string& name = std::string());

    bool empty() const;
    const Tally& tally(Kind kind) const { return tallies[kind]; }
    // "features", "images", "masks", "traces".
    static const char* kindName(Kind kind);

private:
    std::array<Tally, kindCount> tallies;
};

} // namespace Tervane3
