// The analysis of one cell contour for the Fourier deformation (FourierDeform runs it over
// every event's mask): the steps from the convex hull to the three deformations, each on its
// own so that a test can check it. Kept apart from FourierDeform.h, which the main window
// includes, because its matrices and points need the linear-algebra and image headers.
#pragma once

#include <armadillo>
#include <opencv2/core.hpp>

#include <vector>

namespace Tervane3 {

struct FourierDeformResult
{
    double deformOdd;
    double deformEven;
    double deformFc;
};

class FourierContour
{
public:
    // The outer contour of largest area of an 8-bit mask (non-zero pixels are the cell)
    // among those with at least 5 points; the first one found of equal areas; empty when
    // there is none of area above 0.
    static std::vector<cv::Point> largestContour(const cv::Mat& mask);
    // The three deformations of one contour from `harmonics` harmonics; NaN in all three when
    // the analysis fails.
    static FourierDeformResult deformFromContour(const std::vector<cv::Point>& contour, int harmonics);

    // The steps of deformFromContour, in order of use (double precision).
    // Points along the closed hull, `perEdge` per edge, relative to the hull's centroid.
    static arma::mat densifyHull(const std::vector<cv::Point>& hull, int perEdge);
    // Angle into [0, 2 pi).
    static double wrapAngle(double theta);
    // Columns radius and angle, sorted by angle (equal angles keep their order).
    static arma::mat toPolarSorted(const arma::mat& points);
    // Radii at `count` equal angle steps from 0 by linear interpolation over the sorted
    // samples extended by one period at each end; columns angle, radius, weight.
    static arma::mat resampleEvenAngles(const arma::mat& polar, int count);
    // Columns a_k, b_k for k = 0 .. harmonics - 1; a_0 is the mean radius.
    static arma::mat fourierCoefficients(const arma::mat& even, int harmonics);
    // Radii of the profile from a_0 and the harmonics of the mode (0 odd, 1 even, 2 all).
    static arma::vec selectHarmonics(const arma::mat& even, const arma::mat& coefficients, int mode);
    static std::vector<cv::Point2f> reconstructContour(const arma::vec& angles, const arma::vec& radii);
    static double contourDeformation(const std::vector<cv::Point2f>& curve);
};

} // namespace Tervane3
