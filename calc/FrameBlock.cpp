// Block reads of images and masks with a per-event fallback for damaged blocks, and the
// run-length log of the events that stayed unreadable.
#include "calc/FrameBlock.h"

#include "core/RTDCReader.h"

#include <algorithm>

namespace Tervane3 {

namespace {

// Bytes of one 8-bit frame. A negative width or height counts as 0, so a read that leaves the
// sizes at 0 gives 0 bytes and 0 frames instead of a wrapped size_t.
std::size_t frameBytes(int width, int height)
{
    return static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
}

} // namespace

FrameFailures::FrameFailures(bool maskStack)
    : masks(maskStack)
{
}

FrameFailures::~FrameFailures()
{
    // Sends whatever neither report() nor moveLinesTo() has taken, so a recorded event still
    // reaches the log. After either of those the map is empty and this sends nothing.
    report();
}

void FrameFailures::add(std::size_t event, const std::string& reason)
{
    std::lock_guard<std::mutex> lock(mutex);
    // emplace leaves an existing entry alone, so an event added twice keeps its first reason.
    failed.emplace(event, reason);
}

std::vector<std::string> FrameFailures::lines() const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    // The map is sorted by event, so consecutive keys form a run that becomes one line carrying
    // the reason of its first event. For example, failures at 12, 13, 14 and 20 give a line for 12
    // to 14 (3 events) and one for event 20.
    for (auto it = failed.begin(); it != failed.end();) {
        const std::size_t begin = it->first;
        const std::string& reason = it->second;
        std::size_t last = begin;
        auto next = std::next(it);
        while (next != failed.end() && next->first == last + 1) {
            last = next->first;
            ++next;
        }
        if (last == begin) {
            out.push_back(std::string(masks ? "Error reading the mask of event " : "Error reading the image of event ")
                          + std::to_string(begin) + ": " + reason);
        } else {
            out.push_back(std::string(masks ? "Error reading the masks of " : "Error reading the images of ")
                          + std::to_string(last - begin + 1) + " events (" + std::to_string(begin) + " to "
                          + std::to_string(last) + "): " + reason);
        }
        it = next;
    }
    return out;
}

void FrameFailures::report()
{
    // lines() takes the mutex itself and std::mutex is not recursive, so the lock for clearing is
    // taken only after lines() returns.
    for (const std::string& line : lines())
        sendReaderMessage(line);
    std::lock_guard<std::mutex> lock(mutex);
    failed.clear();
}

void FrameFailures::moveLinesTo(std::vector<std::string>& messages)
{
    for (std::string& line : lines())
        messages.push_back(std::move(line));
    std::lock_guard<std::mutex> lock(mutex);
    failed.clear();
}

FrameBlock::FrameBlock(const RTDCReader& source, bool masks, std::size_t firstEvent, std::size_t count,
                       FrameFailures* failureLog)
    : reader(source)
    , mask(masks)
    , first(firstEvent)
    , failures(failureLog)
{
    if (failures) {
        // A failed block read is no event's failure yet: the single reads tell which events.
        std::string failure;
        // The block's own failure text is dropped. frame() then reads each event singly through
        // read(), which logs the failures by event.
        pixels = reader.readFramesUnreported(mask, first, count, width, height, failure);
    } else {
        pixels = mask ? reader.readMasks(first, count, width, height) : reader.readImages(first, count, width, height);
    }
    frameSize = frameBytes(width, height);
    // Counts whole frames only: a buffer holding 3.5 frames' bytes gives 3, and frame() answers
    // empty for the rest.
    frames = frameSize > 0 ? pixels.size() / frameSize : 0;
    // An empty answer is a failed read, or a stack that ends before the block: the single
    // reads of the latter return at once.
    eventByEvent = count > 0 && pixels.empty();
}

std::vector<std::uint8_t> FrameBlock::read(std::size_t event, std::size_t count)
{
    if (!failures)
        return mask ? reader.readMasks(event, count, width, height) : reader.readImages(event, count, width, height);
    std::string failure;
    std::vector<std::uint8_t> result = reader.readFramesUnreported(mask, event, count, width, height, failure);
    if (!failure.empty())
        failures->add(event, failure);
    return result;
}

cv::Mat FrameBlock::frame(std::size_t index)
{
    if (index < first)
        return cv::Mat();
    if (eventByEvent) {
        // Each single read replaces the buffer, so the matrix returned for the previous event no
        // longer points at valid data.
        pixels = read(index, 1);
        if (pixels.empty() || pixels.size() != frameBytes(width, height))
            return cv::Mat();
        return cv::Mat(height, width, CV_8UC1, pixels.data());
    }
    const std::size_t k = index - first;
    // When the block came back shorter than asked for, as when the stack ends inside it, the later
    // events get no frame.
    if (k >= frames)
        return cv::Mat();
    return cv::Mat(height, width, CV_8UC1, pixels.data() + k * frameSize);
}

} // namespace Tervane3
