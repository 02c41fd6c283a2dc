// Dense logs of ramp-and-hold tests: a test machine samples at a constant
// rate, so a relaxation log of 20 000 points holds most of them in its last
// decade of time. Fitted point by point, that decade alone decides the
// spectrum (the short times hardly count) and every simulation takes a step
// per point. Such a curve is resampled to RESAMPLED_PER_DECADE points per
// decade of time, each the mean of the points in its interval, so that each
// decade counts alike and the noise of the log averages out.
#pragma once

#include <cstddef>
#include <vector>

#include "input/measurements.hpp"

namespace viscohyper::driver {

inline constexpr double RESAMPLED_PER_DECADE = 20.0;
// A curve is resampled only when that leaves fewer than this fraction of its
// points: a log already spaced about evenly in log time is kept as it is.
inline constexpr double RESAMPLE_WHEN_BELOW = 0.5;

struct Resampling {
  std::size_t curve = 0;  // index in FitInput::curves
  std::size_t points_read = 0;
  std::size_t points_kept = 0;
};

// The points of a relaxation or creep curve averaged over intervals of
// 1/RESAMPLED_PER_DECADE decades of time, whose edges fall on the end of the
// ramp (no interval holds both ramp and hold); a point at t = 0 is kept.
std::vector<DataPoint> points_per_decade(const TestCurve& curve);

// Resamples every dense relaxation and creep curve of the input in place and
// says so in its `reading` ("20000 points, resampled to 20 per decade of
// time: 79 points, each the mean of its interval").
std::vector<Resampling> resample_dense_logs(FitInput& input);

}  // namespace viscohyper::driver
