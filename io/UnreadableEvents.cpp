// Unreadable events of an export, counted by kind (see UnreadableEvents.h).
#include "io/UnreadableEvents.h"

#include <algorithm>

namespace Tervane3 {

void UnreadableEvents::add(Kind kind, std::size_t position, std::size_t selectionSize, const std::string& reason,
                           const std::string& name)
{
    Tally& tally = tallies[kind];
    if (tally.failed.size() < selectionSize)
        tally.failed.resize(selectionSize, 0);
    if (position < tally.failed.size() && !tally.failed[position]) {
        tally.failed[position] = 1;
        ++tally.events;
    }
    if (tally.reason.empty())
        tally.reason = reason;
    if (!name.empty() && std::find(tally.names.begin(), tally.names.end(), name) == tally.names.end())
        tally.names.push_back(name);
}

bool UnreadableEvents::empty() const
{
    return std::all_of(tallies.begin(), tallies.end(), [](const Tally& t) { return t.events == 0; });
}

const char* UnreadableEvents::kindName(Kind kind)
{
    switch (kind) {
    case Features:
        return "features";
    case Images:
        return "images";
    case Masks:
        return "masks";
    case Traces:
        return "traces";
    }
    return "";
}

} // namespace Tervane3
