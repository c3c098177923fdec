// The refinement of one dataset: metadata (sample rate, baseline offsets), the image's middle
// and the flow speed, then per channel a parallel pass over the events; the columns of all
// channels, the filters and the refined traces are stored together at the end. The search window of
// an event is clamped to the trace; a window wholly before or after the trace, an empty
// trace or a window without a number gives no peak (NaN height and width, the instrument's
// time).
#include "calc/FLRefinement.h"

#include "calc/EventProgress.h"
#include "calc/FluorescenceChannels.h"
#include "core/Metadata.h"
#include "core/ParallelFor.h"
#include "core/RTDCReader.h"
#include "core/TraceProcessing.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace Tervane3 {

namespace {

// Every column of run() starts filled with this value, so an event the loop never writes keeps NaN
// height, time and width.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Events per chunk of the parallel pass: a few milliseconds of work each.
constexpr std::size_t eventGrain = 128;

bool startsWith(const std::string& text, const char* prefix)
{
    // rfind with position 0 can only match at the start, so this tests the prefix without
    // searching the rest of the text.
    return text.rfind(prefix, 0) == 0;
}

// The element at position floor(k / 2) of the sorted values (no averaging).
double upperMedian(std::vector<double> values)
{
    // For four values {1, 2, 3, 4} this picks index 2, giving 3 rather than 2.5. The callers pass
    // at least one value.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    // nth_element only reorders the copy taken by value, so the caller's vector keeps its order.
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// A column with one value per event, or null.
const std::vector<double>* fullColumn(const RTDCReader& reader, const char* name, std::size_t events)
{
    if (!reader.hasFeature(name))
        return nullptr;
    const std::vector<double>& column = reader.getFeature(name);
    // A missing column and a column shorter than the event count both give null, so the per-event
    // loop can index a non-null column by any event.
    return column.size() >= events ? &column : nullptr;
}

// Starts with NaN everywhere; peakInWindow sets the time first and the height and width only once
// a maximum is found.
struct Peak
{
    double height = nan;
    double time = nan;
    double width = nan;
};

// The search window [start, end] in samples of a trace of L samples, from real bounds; false
// when the window lies wholly before or after the trace.
bool searchWindow(double lo, double hi, std::size_t length, std::size_t& start, std::size_t& end)
{
    const double last = static_cast<double>(length) - 1.0;
    // A NaN bound falls back to that end of the trace, so a window whose two bounds are both NaN
    // spans the whole trace.
    if (std::isnan(lo))
        lo = 0.0;
    if (std::isnan(hi))
        hi = last;
    // With length 0, last is -1, and any window is then rejected here. Example: with L = 100 and
    // lo = 120, the window lies wholly after the trace.
    if (length == 0 || hi < 0.0 || lo > last)
        return false;
    lo = std::max(lo, 0.0);
    hi = std::min(hi, last);
    // The bounds were clamped to at least 0 first, so truncation acts as floor. Example: lo = -3.7
    // and hi = 12.9 give samples 0..12.
    start = static_cast<std::size_t>(std::trunc(lo));
    end = static_cast<std::size_t>(std::trunc(hi));
    // A reversed window shrinks to its upper sample. Example: lo = 5 and hi = 4 give start = end =
    // 4.
    start = std::min(start, end);
    return true;
}

// The first maximum of trace + offset in [start, end], its time and its width at half maximum.
Peak peakInWindow(const std::vector<float>& trace, double offset, std::size_t start, std::size_t end, double dt,
                  double instrumentTime)
{
    Peak peak;
    peak.time = instrumentTime;
    // Guards a trace shorter than the length the window was clamped to, as well as an empty one.
    if (trace.empty() || end >= trace.size())
        return peak;
    const auto value = [&](std::size_t k) { return static_cast<double>(trace[k]) + offset; };
    // Any finite sample beats this start value and NaN samples never compare greater, so an
    // all-NaN window leaves found false. The strict > keeps the first of equal maxima.
    double best = -1e30;
    std::size_t top = start;
    bool found = false;
    for (std::size_t k = start; k <= end; ++k) {
        if (value(k) > best) {
            best = value(k);
            top = k;
            found = true;
        }
    }
    if (!found)
        return peak;
    const double half = 0.5 * best;
    // Walks left from the peak to the first sample below half. Sample start itself is never
    // tested. When none is found, the left edge is start + 1, or the peak itself when the peak
    // sits at start.
    std::size_t left = top == start ? top : start + 1;
    for (std::size_t k = top; k > start; --k) {
        if (value(k) < half) {
            left = k;
            break;
        }
    }
    // The right edge is the first sample at or after the peak that lies below half; when there is
    // none it is the window's end.
    std::size_t right = end;
    for (std::size_t k = top; k <= end; ++k) {
        if (value(k) < half) {
            right = k;
            break;
        }
    }
    peak.height = best;
    peak.time = static_cast<double>(top) * dt;
    // Both edges are the first samples below half, so the width spans them. Example: left 8, right
    // 14 and dt 0.5 µs give 3 µs.
    peak.width = static_cast<double>(right - left) * dt;
    return peak;
}

// What the pass over one channel's events needs.
struct ChannelPass
{
    RTDCReader* reader = nullptr;
    int channel = 0;
    double dt = 1.0;
    double offset = 0.0;
    FLRefinement::FlowSpeed flow;
    // The image's middle in µm; it stays 0 without a pixel size or a readable image, which also
    // makes the flow speed 0.
    double centre = 0.0;
    // The trace's middle sample, L / 2, at which a cell at the image's middle is assumed to peak.
    std::size_t half = 0;
    std::size_t length = 0;
    const std::vector<double>* posX = nullptr;
    const std::vector<double>* sizeX = nullptr;
    std::size_t events = 0;
    TraceProcessingSettings filters;
};

} // namespace

FLRefinement::FLRefinement(QObject* parent)
    : QObject(parent)
{
}

FLRefinement::TraceMetadata FLRefinement::readTraceMetadata(const Metadata& metadata)
{
    TraceMetadata result;
    // The numbers as the file stores them: their texts round to six decimals.
    const auto number = [&metadata](const std::string& key) {
        return metadata.number("fluorescence", key, MetadataText::WholeNumber);
    };
    for (const auto& entry : metadata.fluorescence) {
        const std::string& key = entry.first;
        if (key == "sample rate" || key == "sample_rate") {
            if (const std::optional<double> rate = number(key))
                result.sampleRate = *rate;
            continue;
        }
        const bool spaced = startsWith(key, "baseline ") && key.find(" offset") != std::string::npos;
        const bool underscored = startsWith(key, "baseline_") && key.find("_offset") != std::string::npos;
        if (!spaced && !underscored)
            continue;
        // substr(9) drops the nine characters of "baseline " or "baseline_". For "baseline 2
        // offset" the channel is read from "2 offset".
        const std::optional<int> channel = leadingInteger(key.substr(9));
        const std::optional<double> offset = number(key);
        // A key counts only when both its channel and its number parse. A second key for the same
        // channel overwrites the first.
        if (channel && offset)
            result.offsets[*channel] = *offset;
    }
    return result;
}

double FLRefinement::pixelSizeOf(const Metadata& metadata)
{
    const char* key = metadata.imaging.count("pixel size") ? "pixel size" : "pixel_size";
    // A missing key or a text that gives no number falls back to 0, which run() treats as "no
    // pixel size".
    return metadata.number("imaging", key, MetadataText::WholeNumber).value_or(0.0);
}

FLRefinement::FlowSpeed FLRefinement::estimateFlowSpeed(const RTDCReader& reader, double centre, double tCentre,
                                                        const std::vector<int>& channels,
                                                        const std::vector<double>* posX, std::size_t eventCount,
                                                        double flMaxThreshold)
{
    FlowSpeed result;
    // Writing !(centre > 0.0) also rejects a NaN centre.
    if (!posX || !(centre > 0.0) || reader.traceLength() == 0)
        return result;
    std::vector<std::pair<double, double>> samples; // (|dx|, dx / dt)
    for (int channel : channels) {
        const std::vector<double>& maxima = reader.getFeature(channelFeature(channel, "_max"));
        const std::vector<double>& times = reader.getFeature(channelFeature(channel, "_pos"));
        // The shortest of the four columns bounds the loop, so a short column only contributes
        // fewer samples.
        const std::size_t n = std::min({eventCount, maxima.size(), times.size(), posX->size()});
        for (std::size_t i = 0; i < n; ++i) {
            // Also skips NaN maxima.
            if (!(maxima[i] > flMaxThreshold))
                continue;
            const double dt = times[i] - tCentre;
            // An event peaking at the trace's middle gives no usable speed, because dx / dt would
            // divide by nearly zero.
            if (std::fabs(dt) < 1e-6)
                continue;
            const double dx = (*posX)[i] - centre;
            samples.emplace_back(std::fabs(dx), dx / dt);
        }
    }
    if (samples.empty())
        return result;
    // Pairs sort by |dx| first, so the events seen nearest the image's middle come first.
    std::sort(samples.begin(), samples.end());
    // Keeps the nearer half when there are at least 4 samples, otherwise only the nearest one.
    // Example: 10 samples keep 5, and 3 samples keep 1.
    const std::size_t kept = samples.size() >= 4 ? samples.size() / 2 : 1;
    std::vector<double> speeds;
    for (std::size_t k = 0; k < kept; ++k)
        speeds.push_back(samples[k].second);
    const double speed = upperMedian(speeds);
    std::vector<double> deviations;
    for (double v : speeds)
        deviations.push_back(std::fabs(v - speed));
    // 1.4826 scales the median absolute deviation to a standard deviation for normally distributed
    // speeds.
    result.spread = 1.4826 * upperMedian(deviations);
    // A speed of 0 or below is stored as 0, which sends every event to the fallback window around
    // the instrument's time.
    result.speed = speed > 0.0 ? speed : 0.0;
    return result;
}

bool FLRefinement::run(RTDCReader* reader, const Metadata& metadata, const TraceFilterSettings& settings,
                       std::vector<std::string>* messages)
{
    if (!reader)
        return false;
    const auto note = [messages](const std::string& text) {
        if (messages)
            messages->push_back(text);
    };

    const TraceMetadata traceMetadata = readTraceMetadata(metadata);
    const double sampleRate = traceMetadata.sampleRate > 0.0 ? traceMetadata.sampleRate : 1.0;
    // dt is in µs per sample. Example: 1e6 Hz gives 1 µs, and a missing rate gives 1 Hz, that is
    // 1e6 µs.
    const double dt = 1e6 / sampleRate;

    const double pixelSize = pixelSizeOf(metadata);
    double centre = 0.0;
    if (pixelSize > 0.0 && reader->hasImage()) {
        int width = 0;
        int height = 0;
        // The frame width of the stack, from its first frame that was written.
        const RowRanges never = reader->unwrittenFrameRows(false);
        // When the first unwritten range starts at frame 0, its last is the frame read; otherwise
        // frame 0 is read.
        const std::uint64_t first = !never.empty() && never.front().first == 0 ? never.front().last : 0;
        if (!reader->readImage(first, width, height).empty() && width >= 1)
            centre = width * 0.5 * pixelSize;
    }

    const auto length = static_cast<std::size_t>(reader->traceLength());
    const std::size_t half = length / 2;
    const double tCentre = static_cast<double>(half) * dt;
    const auto n = static_cast<std::size_t>(reader->eventCount());
    const std::vector<double>* posX = fullColumn(*reader, "pos_x", n);
    const std::vector<double>* sizeX = fullColumn(*reader, "size_x", n);

    const std::vector<int> channels = fluorescenceChannels(reader->featureNames());
    if (channels.empty()) {
        note("no fluorescence channel");
        return false;
    }
    const std::vector<std::string> traces = reader->traceNames();
    const auto hasTrace = [&traces](const std::string& name) {
        // binary_search relies on traceNames() returning the names sorted.
        return std::binary_search(traces.begin(), traces.end(), name);
    };
    std::vector<int> refinable;
    for (int channel : channels) {
        const std::string raw = channelFeature(channel, "_raw");
        const std::string pos = channelFeature(channel, "_pos");
        if (!hasTrace(raw)) {
            note("channel " + std::to_string(channel) + " has no trace " + raw + "; not refined");
            continue;
        }
        const std::size_t times = reader->hasFeature(pos) ? reader->getFeature(pos).size() : 0;
        // Every event's fl<N>_pos value is read, both as the fallback window and as the peak time
        // when no peak is found, so a shorter column would be read past its end.
        if (times < n) {
            note("the column " + pos + " holds " + std::to_string(times) + " values for " + std::to_string(n)
                 + " events; channel " + std::to_string(channel) + " not refined");
            continue;
        }
        refinable.push_back(channel);
    }
    if (refinable.empty())
        return false;

    // The speed uses all channels, including the ones skipped above.
    const FlowSpeed flow = estimateFlowSpeed(*reader, centre, tCentre, channels, posX, n, settings.flMaxThreshold);
    if (cancelRequested)
        return false;

    // Every channel's columns wait until the last channel is done: a cancelled run leaves the
    // dataset as the last complete run left it, columns, filters and refined traces alike.
    struct Columns
    {
        std::vector<double> heights, times, widths;
    };
    const std::size_t count = refinable.size();
    std::vector<Columns> results(count);
    for (std::size_t c = 0; c < count; ++c) {
        ChannelPass pass;
        pass.reader = reader;
        pass.channel = refinable[c];
        pass.dt = dt;
        const auto offset = traceMetadata.offsets.find(pass.channel);
        pass.offset = offset != traceMetadata.offsets.end() ? offset->second : 0.0;
        pass.flow = flow;
        pass.centre = centre;
        pass.half = half;
        pass.length = length;
        pass.posX = posX;
        pass.sizeX = sizeX;
        pass.events = n;
        pass.filters = settings;

        const std::vector<double>& instrumentTimes = reader->getFeature(channelFeature(pass.channel, "_pos"));
        std::vector<double> heights(n, nan);
        std::vector<double> times(n, nan);
        std::vector<double> widths(n, nan);
        const int base = static_cast<int>(c * 100 / count);
        // Example: with 3 channels the bases are 0, 33 and 66 and each span is 33, so the last
        // channel ends at 99; the 100 comes at the very end of the run.
        const int span = static_cast<int>(100 / count);
        EventProgress progress(n, 256, base, span, [this](int percent) { emit progressChanged(percent); });
        std::atomic<std::size_t> done{0};
        const std::string raw = channelFeature(pass.channel, "_raw");
        // Example: with L = 1000 the fallback window is ±50 samples around the instrument's time.
        const double fallbackHalfWindow = 0.05 * static_cast<double>(length);

        parallelFor(n, eventGrain, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                if (cancelRequested.load(std::memory_order_relaxed))
                    return;
                double lo = 0.0;
                double hi = 0.0;
                if (pass.flow.speed > 0.0 && pass.posX && pass.sizeX) {
                    const double speed = pass.flow.speed;
                    // Shifts the trace's middle by the cell's distance from the image's middle in
                    // samples. Example: x = 100, centre = 85, dt = 1 and speed 0.15 give 100
                    // samples, so p = 500 + 100 = 600.
                    const double p = ((*pass.posX)[i] - pass.centre) / (pass.dt * speed) + static_cast<double>(pass.half);
                    // Half the cell's length in samples, widened by spread / speed up to 1.5
                    // times. Example: size_x 15, speed 0.15 and dt 1 give 50; a spread of 0.03
                    // makes the factor 1.2, so w = 60 and the window is 540..660.
                    const double w = (*pass.sizeX)[i] / speed / pass.dt * 0.5
                                     * std::min(1.0 + pass.flow.spread / speed, 1.5);
                    lo = p - w;
                    hi = p + w;
                } else {
                    const double p = instrumentTimes[i] / pass.dt;
                    lo = p - fallbackHalfWindow;
                    hi = p + fallbackHalfWindow;
                }
                std::size_t start = 0;
                std::size_t last = 0;
                Peak peak;
                peak.time = instrumentTimes[i];
                if (searchWindow(lo, hi, pass.length, start, last)) {
                    // Each event gets its own copy of the trace, so filtering in place never
                    // touches another event's samples.
                    std::vector<float> trace = reader->getTrace(raw, i);
                    applyTraceProcessing(trace, pass.filters);
                    peak = peakInWindow(trace, pass.offset, start, last, pass.dt, instrumentTimes[i]);
                }
                // Each event writes only its own slot i, so the threads share no element.
                heights[i] = peak.height;
                times[i] = peak.time;
                widths[i] = peak.width;
                done.fetch_add(1, std::memory_order_relaxed);
                progress.eventFinished();
            }
        });
        // An early return inside a chunk leaves done below n, so a cancelled pass stores nothing.
        if (done.load() < n || cancelRequested)
            return false;
        results[c] = {std::move(heights), std::move(times), std::move(widths)};
    }

    for (int channel : channels) {
        const std::string raw = channelFeature(channel, "_raw");
        // Registers the filtered trace for every channel with a raw trace, including one skipped
        // for a short fl<N>_pos column.
        if (hasTrace(raw))
            reader->addDerivedTrace(channelFeature(channel, "_median_rf"), raw);
    }
    // Stores the filter settings the columns were computed with, next to the columns themselves.
    reader->setTraceProcessing(settings);
    for (std::size_t c = 0; c < count; ++c) {
        reader->setFeature(channelFeature(refinable[c], "_max_rf"), std::move(results[c].heights));
        reader->setFeature(channelFeature(refinable[c], "_pos_rf"), std::move(results[c].times));
        reader->setFeature(channelFeature(refinable[c], "_width_rf"), std::move(results[c].widths));
    }
    emit progressChanged(100);
    return true;
}

} // namespace Tervane3
