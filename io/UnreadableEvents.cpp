// Unreadable events of an export, counted by kind (see UnreadableEvents.h).
#include "io/UnreadableEvents.h"

#include "core/RTDCReader.h"

#include <algorithm>

namespace Tervane3 {

namespace {

// The order in which describe lists the kinds.
constexpr UnreadableEvents::Kind kinds[] = {UnreadableEvents::Features, UnreadableEvents::Images,
                                            UnreadableEvents::Masks, UnreadableEvents::Traces};
// Names listed in a part before the rest is only counted.
constexpr std::size_t kNamesShown = 3;

// Returns an empty string for no names; otherwise a leading space and the first three names in
// brackets, so {a, b, c, d, e} gives " (a, b, c and 2 more)".
std::string namesOf(const std::vector<std::string>& names)
{
    if (names.empty())
        return std::string();
    std::string out;
    const std::size_t shown = std::min(names.size(), kNamesShown);
    for (std::size_t i = 0; i < shown; ++i)
        out += (i == 0 ? " (" : ", ") + names[i];
    if (names.size() > shown)
        out += " and " + std::to_string(names.size() - shown) + " more";
    return out + ")";
}

} // namespace

std::string emptyColumnReason(const RTDCReader& reader, const std::string& name)
{
    // A read failure of the column wins over a change on disk, which wins over the generic text.
    std::string reason = reader.columnFailure(name);
    if (reason.empty())
        reason = reader.changedOnDisk();
    return reason.empty() ? "the column '" + name + "' gave no values" : reason;
}

void UnreadableEvents::add(Kind kind, std::size_t position, std::size_t selectionSize, const std::string& reason,
                           const std::string& name)
{
    // failed marks, per selected position, whether this kind has already counted it, so an event
    // missing two features adds 1 to events, not 2.
    Tally& tally = tallies[kind];
    if (tally.failed.size() < selectionSize)
        tally.failed.resize(selectionSize, 0);
    // A position beyond selectionSize is not counted, but its reason and name are still kept.
    if (position < tally.failed.size() && !tally.failed[position]) {
        tally.failed[position] = 1;
        ++tally.events;
    }
    // Only the first reason of a kind is kept; names are kept once each, in the order first seen.
    if (tally.reason.empty())
        tally.reason = reason;
    if (!name.empty() && std::find(tally.names.begin(), tally.names.end(), name) == tally.names.end())
        tally.names.push_back(name);
}

void UnreadableEvents::ask(Kind kind, std::size_t parts)
{
    tallies[kind].asked = true;
    // Repeated calls add up their parts.
    tallies[kind].parts += parts;
}

void UnreadableEvents::leaveOut(Kind kind, const std::string& name)
{
    std::vector<std::string>& leftOut = tallies[kind].leftOut;
    if (std::find(leftOut.begin(), leftOut.end(), name) == leftOut.end())
        leftOut.push_back(name);
}

void UnreadableEvents::neverWritten(const std::string& name, std::uint64_t count, bool rows)
{
    // A count of zero adds no entry; a repeated name adds its count to the existing entry, whose
    // rows flag stays as first given.
    if (count == 0)
        return;
    for (NeverWritten& entry : unwritten) {
        if (entry.name == name) {
            entry.count += count;
            return;
        }
    }
    unwritten.push_back({name, count, rows});
}

bool UnreadableEvents::empty() const
{
    // Never-written counts alone do not make the record non-empty; lost attributes do.
    return !attributesLost && std::all_of(tallies.begin(), tallies.end(), [](const Tally& t) { return t.events == 0; });
}

bool UnreadableEvents::nothingWritten() const
{
    // True only when some kind was asked and none of the asked kinds wrote anything. Features
    // asked with zero columns is passed over, so that case alone gives false.
    bool asked = false;
    for (const Tally& tally : tallies) {
        // Features asked with no column to write ask for nothing.
        if (!tally.asked || (&tally == &tallies[Features] && tally.parts == 0))
            continue;
        asked = true;
        if (tally.wroteAny)
            return false;
    }
    return asked;
}

bool UnreadableEvents::describesChange() const
{
    // Without a change, or with nothing missing, the per-kind lines are used instead.
    if (change.empty() || empty())
        return false;
    // One reason for everything missing; another (damage read before the change) is named
    // with its kind.
    return std::all_of(tallies.begin(), tallies.end(),
                       [&](const Tally& t) { return t.events == 0 || t.reason == change; });
}

std::vector<std::string> UnreadableEvents::describe(std::uint64_t events, bool withReasons) const
{
    std::vector<std::string> parts;
    const std::string of = " of " + std::to_string(events) + " events";
    // One line for the change. When every missing feature was left out, say 2 of 5, it reads
    // "<change>: 2 of 5 features not written". Otherwise the kinds follow as "features (a) of 3 of
    // 10 events" and "the images of 3 of 10 events"; std::max keeps the total no smaller than the
    // count left out.
    if (describesChange()) {
        std::string items;
        for (Kind kind : kinds) {
            const Tally& tally = tallies[kind];
            if (tally.events == 0)
                continue;
            std::string item;
            if (kind == Features && !tally.leftOut.empty() && tally.leftOut.size() == tally.names.size())
                item = std::to_string(tally.leftOut.size()) + " of " + std::to_string(std::max(tally.parts, tally.leftOut.size()))
                       + " features";
            else
                item = std::string(kind == Features ? "" : "the ") + kindName(kind)
                       + (kind == Features || kind == Traces ? namesOf(tally.names) : std::string()) + " of "
                       + std::to_string(tally.events) + of;
            items += (items.empty() ? "" : ", ") + item;
        }
        if (attributesLost)
            items += std::string(items.empty() ? "" : ", ") + "the attributes below the root";
        parts.push_back(change + ": " + items + " not written");
        return parts;
    }
    // Otherwise there is one line per kind with missing events, each followed by its first reason
    // when withReasons is set.
    for (Kind kind : kinds) {
        const Tally& tally = tallies[kind];
        if (tally.events == 0)
            continue;
        std::string part = describeKind(kind, events);
        if (withReasons && !tally.reason.empty())
            part += ": " + tally.reason;
        parts.push_back(part);
    }
    return parts;
}

std::string UnreadableEvents::describeKind(Kind kind, std::uint64_t events) const
{
    const Tally& tally = tallies[kind];
    return kindName(kind) + namesOf(tally.names) + " of " + std::to_string(tally.events) + " of "
           + std::to_string(events) + " events";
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
    // Reached only for a value outside the enumerators, which gets an empty name.
    return "";
}

} // namespace Tervane3
