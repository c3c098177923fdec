// Deformation from the Fourier decomposition of each cell's contour: the radius of the
// convex hull around its centroid, as a function of the angle, is split into harmonics
// 0 .. 10; three smoothed contours are rebuilt from the odd harmonics ("deform_odd"), the
// even ones ("deform_even") and all ("deform_fc"), and each gets the deformation
// 1 - 2 sqrt(pi A) / P of a closed curve.
// The analysis of one contour is in FourierContour.h.
//
// Threads: compute() runs on the calculation worker and spreads the events over
// parallelFor's threads; each event writes its own slot and the columns are stored at the
// end, so one thread and many give the same columns. cancelRequested may be set from any
// thread.
#pragma once

#include <QObject>

#include <atomic>
#include <string>
#include <vector>

namespace Tervane3 {

class RTDCReader;

class FourierDeform : public QObject
{
    Q_OBJECT

public:
    explicit FourierDeform(QObject* parent = nullptr);

    // Analyses every event's mask and stores deform_odd, deform_even and deform_fc (NaN
    // where an event's analysis failed). False, with nothing stored, for a null reader, a
    // reader without masks or a cancelled run. Events whose mask could not be read and
    // events whose decomposition failed are counted in `messages` when given (unreadable
    // masks go to the log otherwise).
    bool compute(RTDCReader* reader, std::vector<std::string>* messages = nullptr);

    // Set from any thread to stop the run. Whoever starts a run clears it beforehand;
    // compute() never does, or a stop asked for while the run was being started would be lost.
    std::atomic<bool> cancelRequested{false};

signals:
    // Percentage 0..100 of the dataset in work, every 100 events and 100 at the end.
    void progressChanged(int percent);
};

} // namespace Tervane3
