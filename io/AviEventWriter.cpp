// The AVI video of an export (see AviEventWriter.h), through OpenCV's video writer.
#include "io/AviEventWriter.h"

#include "core/RTDCReader.h"
#include "io/UnreadableEvents.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_set>

namespace Tervane3 {

namespace {

constexpr int kAverageFrames = 100;
constexpr double kFramesPerSecond = 25.0;

// The camera frame of an event for duplicate skipping; false when it has none usable.
bool cameraFrame(const std::vector<double>& column, int index, std::int64_t& frame)
{
    if (index < 0 || static_cast<size_t>(index) >= column.size())
        return false;
    const double value = std::trunc(column[static_cast<size_t>(index)]);
    // 2^63 is exactly representable; everything below it converts without overflow.
    if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0)
        return false;
    frame = static_cast<std::int64_t>(value);
    return true;
}

// Why the video writer did not open: the file's own reason when the file cannot be created,
// else the encoder's.
QString openFailureReason(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.close();
    file.remove();
    return QStringLiteral("the video encoder could not be started");
}

// The video writer reports no failure of its own: a finished video holds every frame put
// into it, while FFmpeg drops what the disk does not take and leaves the file's index
// unwritten. Empty for a complete video.
QString incompleteReason(const QString& path, int frames)
{
    cv::VideoCapture capture(path.toStdString(), cv::CAP_FFMPEG);
    const double held = capture.isOpened() ? capture.get(cv::CAP_PROP_FRAME_COUNT) : 0.0;
    if (QFileInfo(path).size() > 0 && held == static_cast<double>(frames))
        return QString();
    // The writer keeps the system's reason to itself; a full disk is the common one.
    const QStorageInfo storage(QFileInfo(path).absolutePath());
    if (storage.isValid() && storage.bytesAvailable() < (qint64(1) << 20))
        return QString::fromLocal8Bit(std::strerror(ENOSPC));
    return QStringLiteral("the video file holds %1 of %2 frames").arg(held).arg(frames);
}

} // namespace

AviWriteResult writeEventsAvi(const QString& path, const RTDCReader& reader,
                              const std::vector<int>& selection, bool mjpeg,
                              bool skipDuplicateFrames, bool forReanalysis, UnreadableEvents* unread)
{
    AviWriteResult result;
    if (!reader.hasImage()) {
        result.status = AviWriteResult::NoImages;
        return result;
    }
    if (selection.empty()) {
        result.status = AviWriteResult::NoEvents;
        return result;
    }
    // The reads are unreported: a damaged stack would log a line per event; the unreadable
    // images are counted instead.
    int width = 0;
    int height = 0;
    std::string firstFailure;
    for (int index : selection) {
        int w = 0;
        int h = 0;
        std::string failure;
        if (index >= 0 && !reader.readFramesUnreported(false, static_cast<std::uint64_t>(index), 1, w, h, failure).empty()
            && w > 0 && h > 0) {
            width = w;
            height = h;
            break;
        }
        if (firstFailure.empty())
            firstFailure = failure;
    }
    if (width < 1 || height < 1) {
        result.status = AviWriteResult::NoDimensions;
        result.reason = QString::fromStdString(firstFailure);
        return result;
    }
    if (mjpeg && width < kMinimumMjpegWidth) {
        result.status = AviWriteResult::TooNarrowForMjpeg;
        return result;
    }
    if (unread)
        unread->ask(UnreadableEvents::Images);
    // Position in the selection -> its image of the expected size, as an 8-bit grey matrix;
    // empty otherwise. `count` tells whether an unreadable one is counted (each event once,
    // although the reanalysis reads every image twice).
    const RowRanges never = reader.unwrittenFrameRows(false);
    auto readFrame = [&](size_t position, bool count) {
        const int index = selection[position];
        int w = 0;
        int h = 0;
        std::string failure;
        std::vector<std::uint8_t> pixels;
        if (index >= 0)
            pixels = reader.readFramesUnreported(false, static_cast<std::uint64_t>(index), 1, w, h, failure);
        if (pixels.empty() && index >= 0 && rowsHold(never, static_cast<std::uint64_t>(index))) {
            // Never written in the source: no frame, said as such rather than as a failed read.
            if (count && unread)
                unread->neverWritten("images", 1, true);
            return cv::Mat();
        }
        if (pixels.empty() || w != width || h != height) {
            if (count && unread)
                unread->add(UnreadableEvents::Images, position, selection.size(),
                            !failure.empty() ? failure
                            : pixels.empty() ? std::string("the stack holds no image for the event")
                                             : std::string("the image has another size than the first"));
            return cv::Mat();
        }
        return cv::Mat(height, width, CV_8UC1, pixels.data()).clone();
    };
    try {
        // Colour frames for MJPEG; uncompressed colour frames would be stored as lossy
        // I420, single-channel ones as 8-bit grey that reads back exactly. FFmpeg only: it
        // refuses frames one pixel wide or high, for which OpenCV would fall back to its
        // own MJPEG writer, which corrupts the heap on them.
        const int fourcc = mjpeg ? cv::VideoWriter::fourcc('M', 'J', 'P', 'G') : 0;
        // FFmpeg's writer silently drops the last column and row of frames of odd width or
        // height: such frames get a black column or row added instead, so every pixel of
        // the images is kept. One pixel wide or high stays as it is (FFmpeg refuses it).
        const int videoWidth = width > 1 ? width + (width & 1) : width;
        const int videoHeight = height > 1 ? height + (height & 1) : height;
        cv::VideoWriter writer(path.toStdString(), cv::CAP_FFMPEG, fourcc, kFramesPerSecond,
                               cv::Size(videoWidth, videoHeight), mjpeg);
        if (!writer.isOpened()) {
            result.status = AviWriteResult::OpenFailed;
            result.reason = openFailureReason(path);
            return result;
        }
        cv::Mat colour;
        cv::Mat padded;
        auto put = [&](const cv::Mat& image) {
            const cv::Mat* grey = &image;
            if (videoWidth != width || videoHeight != height) {
                cv::copyMakeBorder(image, padded, 0, videoHeight - height, 0, videoWidth - width,
                                   cv::BORDER_CONSTANT, cv::Scalar(0));
                grey = &padded;
            }
            if (mjpeg) {
                cv::cvtColor(*grey, colour, cv::COLOR_GRAY2BGR);
                writer.write(colour);
            } else {
                writer.write(*grey);
            }
            ++result.frames;
        };
        if (forReanalysis) {
            cv::Mat sum = cv::Mat::zeros(height, width, CV_64FC1);
            int added = 0;
            for (size_t position = 0; position < selection.size(); ++position) {
                const cv::Mat image = readFrame(position, false);
                if (image.empty())
                    continue;
                cv::Mat asDouble;
                image.convertTo(asDouble, CV_64F);
                sum += asDouble;
                ++added;
            }
            if (added > 0)
                sum /= added;
            cv::Mat average;
            sum.convertTo(average, CV_8U);
            for (int i = 0; i < kAverageFrames; ++i)
                put(average);
        }
        const std::vector<double>& frames = skipDuplicateFrames ? reader.getFeature("frame") : emptyColumn();
        std::unordered_set<std::int64_t> seen;
        for (size_t position = 0; position < selection.size(); ++position) {
            std::int64_t frame = 0;
            if (!frames.empty() && cameraFrame(frames, selection[position], frame) && !seen.insert(frame).second)
                continue;
            const cv::Mat image = readFrame(position, true);
            if (!image.empty()) {
                put(image);
                if (unread)
                    unread->wrote(UnreadableEvents::Images);
            }
        }
        writer.release();
    } catch (const cv::Exception& e) {
        result.status = AviWriteResult::WriteFailed;
        result.reason = QString::fromStdString(e.err.empty() ? std::string(e.what()) : e.err);
        return result;
    }
    result.reason = incompleteReason(path, result.frames);
    result.status = result.reason.isEmpty() ? AviWriteResult::Written : AviWriteResult::WriteFailed;
    return result;
}

} // namespace Tervane3
