// Gallery page rendering on pool threads. The reader takes the HDF5 lock for each read, so
// a render, an automatic-contrast task and the GUI thread may share one reader.
#include "windows/GalleryRender.h"

#include "core/RTDCReader.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>

namespace Tervane3 {

namespace {

// A null stop pointer means the work is never stopped; the flag is only polled between events, so
// a relaxed load is enough.
bool stopped(const std::shared_ptr<std::atomic<bool>>& stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

} // namespace

// Reads the event's image and cuts a cutoutWidth × cutoutHeight window centred on the event,
// padding any part outside the image with black. The centre comes from pos_x/pos_y divided by
// pixelSize, or the image centre if those are missing or not finite. It returns an empty Mat for a
// negative index, a non-positive size or an unreadable image.
cv::Mat extractGalleryCutout(const RTDCReader& reader, int eventIndex, int cutoutWidth, int cutoutHeight,
                             double pixelSize)
{
    if (eventIndex < 0 || cutoutWidth < 1 || cutoutHeight < 1)
        return cv::Mat();
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels = reader.readImage(static_cast<std::uint64_t>(eventIndex), width, height);
    // The cv::Mat below reads width × height bytes from this buffer, so a shorter buffer is
    // rejected.
    if (pixels.empty() || width < 1 || height < 1 ||
        pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height))
        return cv::Mat();

    double cx = width * 0.5;
    double cy = height * 0.5;
    if (pixelSize > 0 && reader.hasFeature("pos_x") && reader.hasFeature("pos_y")) {
        const std::vector<double>& posX = reader.getFeature("pos_x");
        const std::vector<double>& posY = reader.getFeature("pos_y");
        const auto i = static_cast<size_t>(eventIndex);
        if (i < posX.size() && i < posY.size() && std::isfinite(posX[i]) && std::isfinite(posY[i])) {
            cx = posX[i] / pixelSize;
            cy = posY[i] / pixelSize;
        }
    }
    // A centre far outside the image gives a black cutout; keep the arithmetic in range.
    cx = std::clamp(cx, -1e6, 1e6);
    cy = std::clamp(cy, -1e6, 1e6);

    // Wraps the pixel buffer without copying; copyMakeBorder copies the region, so the returned
    // cutout does not depend on pixels.
    const cv::Mat image(height, width, CV_8UC1, pixels.data());
    // Example: cx 10.4 with cutoutWidth 64 gives x0 −22 and x1 42. The source columns are then
    // 0..42, with 22 black columns padded on the left.
    const long x0 = std::lround(cx) - cutoutWidth / 2;
    const long y0 = std::lround(cy) - cutoutHeight / 2;
    const long x1 = x0 + cutoutWidth;
    const long y1 = y0 + cutoutHeight;
    const long sx0 = std::max(0L, x0);
    const long sy0 = std::max(0L, y0);
    const long sx1 = std::min(static_cast<long>(width), x1);
    const long sy1 = std::min(static_cast<long>(height), y1);
    // No overlap with the image at all gives an all-black cutout of the requested size.
    if (sx1 <= sx0 || sy1 <= sy0)
        return cv::Mat::zeros(cutoutHeight, cutoutWidth, CV_8UC1);

    cv::Mat cutout;
    const cv::Rect region(static_cast<int>(sx0), static_cast<int>(sy0), static_cast<int>(sx1 - sx0),
                          static_cast<int>(sy1 - sy0));
    cv::copyMakeBorder(image(region), cutout, static_cast<int>(std::max(0L, -y0)),
                       static_cast<int>(std::max(0L, y1 - height)), static_cast<int>(std::max(0L, -x0)),
                       static_cast<int>(std::max(0L, x1 - width)), cv::BORDER_CONSTANT, cv::Scalar(0));
    if (cutout.cols != cutoutWidth || cutout.rows != cutoutHeight)
        cv::resize(cutout, cutout, cv::Size(cutoutWidth, cutoutHeight), 0, 0, cv::INTER_LINEAR);
    return cutout;
}

// Produces one cell per event index, in order, until stop is set, so a stopped render returns
// fewer cells. Unreadable events still get an empty-image cell, are counted, and the first one's
// reason is kept. The generation is copied so the receiver can match the result to its request.
GalleryRenderResult renderGalleryPage(GalleryRenderInput input, std::shared_ptr<RTDCReader> reader,
                                      std::shared_ptr<std::atomic<bool>> stop)
{
    GalleryRenderResult result;
    result.generation = input.generation;
    if (!reader)
        return result;
    // Contrast bounds are clamped to the 8-bit range before the stretch below.
    const int lo = std::max(input.contrastLow, 0);
    const int hi = std::min(input.contrastHigh, 255);
    result.cells.reserve(input.eventIndices.size());
    for (const int index : input.eventIndices) {
        if (stopped(stop))
            break;
        GalleryCell cell;
        cell.eventIndex = index;
        cell.image = extractGalleryCutout(*reader, index, input.cutoutWidth, input.cutoutHeight, input.pixelSize);
        if (cell.image.empty()) {
            ++result.unreadable;
            // Only the first unreadable event is asked for a reason, so one bad page costs one
            // extra read.
            if (result.reason.empty() && index >= 0) {
                // The reader's own words, without a second line in the log (the read above
                // reported it).
                int width = 0;
                int height = 0;
                reader->readFramesUnreported(false, static_cast<std::uint64_t>(index), 1, width, height, result.reason);
            }
            // A gallery that followed the active dataset may show one without images.
            if (result.reason.empty())
                result.reason = reader->hasImage() ? "the stack holds no image for the event"
                                                   : "the measurement holds no event images";
        }
        if (!cell.image.empty()) {
            // A collapsed range blanks the image. Otherwise values map linearly: with lo 20 and hi
            // 220 (a = 1.275), 120 becomes 127.5 and then 128, and anything below 20 saturates to
            // 0. The full range 0..255 skips the conversion.
            if (hi <= lo) {
                cell.image.setTo(cv::Scalar(0));
            } else if (lo > 0 || hi < 255) {
                // The saturating 8-bit conversion rounds halves to even.
                const double a = 255.0 / (hi - lo);
                cell.image.convertTo(cell.image, CV_8UC1, a, -lo * a);
            }
        }
        result.cells.push_back(std::move(cell));
    }
    return result;
}

// Works on its own copy of the indices and shuffles it. It reads at most 200 of the images, keeps
// every 8th pixel, and returns the 1st and 99th percentiles as the contrast range. With no reader,
// no indices, a stop or no pixels it returns {0, 255}.
std::pair<int, int> computeGalleryAutoContrast(std::shared_ptr<RTDCReader> reader, std::vector<int> eventIndices,
                                               std::shared_ptr<std::atomic<bool>> stop)
{
    if (!reader || eventIndices.empty())
        return {0, 255};
    // The sample is the same for the same event list: a fixed seed and our own uniform draw
    // (the standard distributions differ between libraries).
    std::mt19937 random(12345);
    // Fisher–Yates shuffle. limit drops the top partial bucket of 32-bit draws so draw % range is
    // uniform; for range 3, 2^32 % 3 = 1, so only the single highest draw is redrawn.
    for (size_t i = 1; i < eventIndices.size(); ++i) {
        const std::uint64_t range = static_cast<std::uint64_t>(i) + 1;
        const std::uint64_t limit = (std::uint64_t(1) << 32) - ((std::uint64_t(1) << 32) % range);
        std::uint64_t draw = random();
        while (draw >= limit)
            draw = random();
        std::swap(eventIndices[i], eventIndices[static_cast<size_t>(draw % range)]);
    }
    const size_t count = std::min<size_t>(eventIndices.size(), 200);
    std::vector<std::uint8_t> sample;
    sample.reserve(count * 1024);
    for (size_t k = 0; k < count; ++k) {
        if (stopped(stop))
            return {0, 255};
        int width = 0;
        int height = 0;
        const std::vector<std::uint8_t> pixels =
            reader->readImage(static_cast<std::uint64_t>(std::max(eventIndices[k], 0)), width, height);
        for (size_t p = 0; p < pixels.size(); p += 8)
            sample.push_back(pixels[p]);
    }
    if (sample.empty())
        return {0, 255};
    // A saturated sample keeps one grey step, so white stays white.
    const int lo = std::min(galleryPercentile(sample, 1.0), 254);
    const int h = galleryPercentile(sample, 99.0);
    return {lo, h > lo ? h : std::min(lo + 1, 255)};
}

// Picks the element at rank floor(p/100 × (n−1)) and reorders the sample in place. For 1000 values
// and p 99 that is rank 989.
int galleryPercentile(std::vector<std::uint8_t>& sample, double p)
{
    if (sample.empty())
        return 0;
    const auto k = static_cast<size_t>(std::floor(p / 100.0 * static_cast<double>(sample.size() - 1)));
    const size_t at = std::min(k, sample.size() - 1);
    std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(at), sample.end());
    return sample[at];
}

// Only indices inside the column and finite values count; with none left the result is 0.
double galleryPercentile99(const std::vector<double>& column, const std::vector<int>& eventIndices)
{
    std::vector<double> values;
    values.reserve(eventIndices.size());
    for (const int i : eventIndices) {
        if (i < 0 || static_cast<size_t>(i) >= column.size())
            continue;
        const double v = column[static_cast<size_t>(i)];
        if (std::isfinite(v))
            values.push_back(v);
    }
    if (values.empty())
        return 0.0;
    const auto k = static_cast<size_t>(std::floor(0.99 * static_cast<double>(values.size() - 1)));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

// Example: size 20, pixelSize 0.34 and margin 2 give ceil(58.8) + 4 = 63, which is made even as
// 64. Invalid or non-positive inputs give 0.
int galleryCutoutExtent(double size, double pixelSize, int margin)
{
    if (!(size > 0) || !std::isfinite(size) || !(pixelSize > 0) || !std::isfinite(pixelSize))
        return 0;
    // Clamped before the conversion: a size in the wrong unit or a tiny pixel size must not
    // ask for gigapixel cutouts, and ceil(inf) has no int.
    const double extent = std::clamp(std::ceil(size / pixelSize) + 2.0 * margin, 8.0, 1024.0);
    const int w = static_cast<int>(extent);
    // The width is rounded up to an even number, so cutoutWidth / 2 centres the cutout exactly.
    return w % 2 ? w + 1 : w;
}

// Pages of up to 25 events get 5 columns, up to 100 get 10, and larger pages get 20.
int galleryColumnsFor(int pageSize)
{
    if (pageSize <= 25)
        return 5;
    if (pageSize <= 100)
        return 10;
    return 20;
}

} // namespace Tervane3
