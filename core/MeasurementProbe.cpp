// The probe's walk over one measurement and the text form of its findings.
#include "core/MeasurementProbe.h"

#include "core/RTDCReader.h"

#include <cstdlib>
#include <new>
#include <sstream>

namespace Tervane3 {

namespace {

// Every text written into the line form of the findings passes through here: a line break inside a
// message, damage sentence or reason would start a line that parseProbeFindings takes as another
// record or drops. Each '\n' or '\r' becomes one blank, so the length stays the same.
std::string oneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

// On a match, `rest` receives everything after the prefix; on a mismatch, `rest` is left as it
// was. A line shorter than the prefix compares unequal rather than reading past its end, so
// "events" fails against "events ".
bool startsWith(const std::string& line, const char* prefix, std::string& rest)
{
    const std::string p(prefix);
    if (line.compare(0, p.size(), p) != 0)
        return false;
    rest = line.substr(p.size());
    return true;
}

} // namespace

ProbeFindings probeMeasurement(const std::string& path, const ProbePartStart& partStart, const ProbeOpened& opened)
{
    ProbeFindings findings;
    // The part is stored before partStart runs. findings.part therefore names the part being read
    // however the walk ends, including when bad_alloc stops it.
    const auto begin = [&](std::string part) {
        findings.part = std::move(part);
        if (partStart)
            partStart(findings.part);
    };
    try {
        RTDCReader reader;
        begin("the file's header and its list of datasets");
        // A file that does not open keeps events and features at 0, and its damage stays empty;
        // the reason is the reader's own open error.
        if (!reader.open(path)) {
            findings.reason = reader.openError();
            return findings;
        }
        findings.events = reader.eventCount();
        findings.features = reader.fileFeatureNames().size();
        if (opened)
            opened(reader);
        begin("the metadata");
        reader.readMetadata();
        // The first frame and trace row one part at a time, ahead of the structure walk that
        // reads them again (then from what these reads opened): a frame or row that takes all
        // the time or memory there is is then named. Their failures are the walk's to report.
        std::string failure;
        // The image stack comes first, then the mask, and each is skipped when the file has none.
        // `failure` is shared and never looked at, because these reads only serve to name the part
        // that uses up time or memory.
        for (const bool mask : {false, true}) {
            if (!(mask ? reader.hasMask() : reader.hasImage()))
                continue;
            begin(mask ? "the mask stack" : "the image stack");
            int width = 0;
            int height = 0;
            reader.readFramesUnreported(mask, 0, 1, width, height, failure);
        }
        for (const std::string& name : reader.traceNames()) {
            begin("the trace '" + name + "'");
            reader.getTraceUnreported(name, 0, failure);
        }
        begin("the header and chunk index of each dataset in /events");
        findings.damage = reader.checkStructure();
    } catch (const std::bad_alloc&) {
        findings.outOfMemory = true;
        findings.usable = false;
        findings.reason.clear();
        return findings;
    }
    // For example, five damage sentences give a reason naming the first three, then "2 more parts
    // are damaged as well (the log names them)."
    if (!findings.damage.empty()) {
        findings.reason = describeDamagedParts(findings.damage);
        return findings;
    }
    findings.usable = true;
    return findings;
}

// The named sentences are joined by single blanks. Four sentences give "A B C 1 more part is
// damaged as well (the log names it).", and an empty list gives an empty text.
std::string describeDamagedParts(const std::vector<std::string>& damage)
{
    std::string text;
    for (std::size_t i = 0; i < damage.size() && i < NamedDamagedParts; ++i)
        text += (i == 0 ? "" : " ") + damage[i];
    if (damage.size() > NamedDamagedParts) {
        const std::size_t rest = damage.size() - NamedDamagedParts;
        text += " " + std::to_string(rest)
                + (rest == 1 ? " more part is damaged as well (the log names it)."
                             : " more parts are damaged as well (the log names them).");
    }
    return text;
}

std::string formatProbePart(const std::string& part)
{
    return "part " + oneLine(part) + "\n";
}

// The verdict line is written last, because parseProbeFindings accepts a text only when its final
// line is a verdict. outOfMemory is checked before usable, so a walk that ran out of memory never
// reads as refused.
std::string formatProbeFindings(const ProbeFindings& findings)
{
    std::string text;
    for (const std::string& message : findings.messages)
        text += "message " + oneLine(message) + "\n";
    for (const std::string& sentence : findings.damage)
        text += "damage " + oneLine(sentence) + "\n";
    text += "events " + std::to_string(findings.events) + "\n";
    text += "features " + std::to_string(findings.features) + "\n";
    if (!findings.part.empty())
        text += formatProbePart(findings.part);
    if (findings.outOfMemory)
        text += "limit memory " + std::to_string(findings.memoryLimit) + "\n";
    else
        text += findings.usable ? std::string("usable\n") : "refused " + oneLine(findings.reason) + "\n";
    return text;
}

// `verdict` is reset on every line, so it is true only when the last line is "usable", "refused …"
// or "limit memory …"; a later "part" line or an unknown line makes the text incomplete. Repeated
// "part" lines overwrite one another, and a number that does not parse reads as 0.
bool parseProbeFindings(const std::string& text, ProbeFindings& findings)
{
    findings = ProbeFindings();
    std::istringstream in(text);
    std::string line;
    bool verdict = false;
    while (std::getline(in, line)) {
        std::string rest;
        verdict = false;
        if (startsWith(line, "message ", rest)) {
            findings.messages.push_back(rest);
        } else if (startsWith(line, "damage ", rest)) {
            findings.damage.push_back(rest);
        } else if (startsWith(line, "events ", rest)) {
            findings.events = std::strtoull(rest.c_str(), nullptr, 10);
        } else if (startsWith(line, "features ", rest)) {
            findings.features = std::strtoull(rest.c_str(), nullptr, 10);
        } else if (startsWith(line, "part ", rest)) {
            findings.part = rest;
        } else if (line == "usable") {
            findings.usable = true;
            verdict = true;
        } else if (startsWith(line, "refused ", rest)) {
            findings.usable = false;
            findings.reason = rest;
            verdict = true;
        } else if (startsWith(line, "limit memory ", rest)) {
            findings.usable = false;
            findings.outOfMemory = true;
            findings.memoryLimit = std::strtoull(rest.c_str(), nullptr, 10);
            verdict = true;
        }
    }
    return verdict;
}

} // namespace Tervane3
