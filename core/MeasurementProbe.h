// The check a short-lived child process runs on a measurement before the application opens
// it: the HDF5 library (1.10) crashes or hangs inside its own code on some damaged files,
// and only a separate process can take that blow. The walk uses the reader itself, so it
// touches what opening and caching in the application will touch, without reading whole
// columns. The findings travel to the application as a few lines of text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Tervane3 {

class RTDCReader;

struct ProbeFindings
{
    bool usable = false;
    // Why the file is refused, in plain words; empty when usable or out of memory.
    std::string reason;
    std::uint64_t events = 0;
    std::uint64_t features = 0;
    // The reader's own error and warning lines met on the way.
    std::vector<std::string> messages;
    // Every damaged part, one sentence each (the reason names the first few of them).
    std::vector<std::string> damage;
    // The part of the file the walk was on last, in words that follow "while reading"
    // ("the trace 'fl1_raw'"); what it was on when it ran out of memory or time.
    std::string part;
    // The walk ran out of memory on `part`: refused, and the reason is left to the caller,
    // which knows the limit (memoryLimit, when the probe program set one).
    bool outOfMemory = false;
    std::uint64_t memoryLimit = 0;
};

// Called before each part of the walk with its words (as ProbeFindings::part), so that a
// probe that is stopped in the middle of a part can still be told where it was.
using ProbePartStart = std::function<void(const std::string& part)>;
// Called once the file has opened, before anything of it is read beyond its list of
// datasets: the probe program sizes its work budget by the file's chunks there.
using ProbeOpened = std::function<void(const RTDCReader& reader)>;

// Opens the file with a reader, reads its metadata, reads the first frame of the image and
// mask stacks and the first row of each trace, and walks its structure
// (RTDCReader::checkStructure). Refused: the file does not open, or damage was found.
// Memory that runs out on the way ends the walk with `outOfMemory` (no exception).
// `messages` is left empty here; the probe program fills it from the reader's message sink.
ProbeFindings probeMeasurement(const std::string& path, const ProbePartStart& partStart = {},
                               const ProbeOpened& opened = {});

// How many damaged parts a refusal names in full; the rest are counted.
constexpr std::size_t NamedDamagedParts = 3;
// The refusal of a file with these damaged parts: the sentences of the first
// NamedDamagedParts, then how many more there are. Empty for no damage.
std::string describeDamagedParts(const std::vector<std::string>& damage);

// The findings as lines "message <text>", "damage <text>", "events <n>", "features <n>",
// "part <text>" (when known), then the verdict last: "usable", "refused <reason>" or
// "limit memory <bytes>"; line breaks inside texts become blanks. The probe program also
// writes a "part" line at the start of each part, as it goes.
std::string formatProbeFindings(const ProbeFindings& findings);
// The reverse (the last "part" line counts); false when the text does not end in a verdict
// line (the child died or was stopped before).
bool parseProbeFindings(const std::string& text, ProbeFindings& findings);
// One "part" line as the probe program writes it while it goes.
std::string formatProbePart(const std::string& part);

} // namespace Tervane3
