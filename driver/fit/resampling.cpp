#include "fit/resampling.hpp"

#include <cmath>
#include <map>
#include <string>

#include "common/error.hpp"

namespace viscohyper::driver {

std::vector<DataPoint> points_per_decade(const TestCurve& curve) {
  // Interval k holds the times in (a·10^((k−1)/n), a·10^(k/n)], a the ramp
  // time (or one time unit for a step load), so the ramp's end closes one.
  const double anchor = curve.ramp_time() > 0.0 ? curve.ramp_time() : 1.0;
  struct Sum {
    double time = 0.0, measured = 0.0, loss = 0.0;
    int count = 0, line = 0;
  };
  std::map<long long, Sum> intervals;
  std::vector<DataPoint> out;
  for (const DataPoint& p : curve.points) {
    if (!(p.x > 0.0)) {
      out.push_back(p);
      continue;
    }
    const auto k = static_cast<long long>(std::ceil(RESAMPLED_PER_DECADE * std::log10(p.x / anchor) - 1e-9));
    Sum& sum = intervals[k];
    if (sum.count == 0) sum.line = p.line;
    sum.time += p.x;
    sum.measured += p.measured;
    sum.loss += p.loss;
    ++sum.count;
  }
  for (const auto& [k, sum] : intervals) {
    const double n = sum.count;
    out.push_back({sum.time / n, sum.measured / n, sum.loss / n, sum.line});
  }
  return out;
}

std::vector<Resampling> resample_dense_logs(FitInput& input) {
  std::vector<Resampling> done;
  for (std::size_t i = 0; i < input.curves.size(); ++i) {
    TestCurve& curve = input.curves[i];
    if (!curve.ramp_and_hold()) continue;
    // Segments of a sweep or a master curve are no log of one test: their
    // points keep their temperatures and sets.
    if (!curve.segments.empty()) continue;
    bool one_temperature = true;
    for (const double t : curve.temperatures) one_temperature = one_temperature && t == curve.temperatures.front();
    if (!one_temperature) continue;
    std::vector<DataPoint> kept = points_per_decade(curve);
    if (!(static_cast<double>(kept.size()) < RESAMPLE_WHEN_BELOW * static_cast<double>(curve.points.size()))) continue;
    const Resampling r{i, curve.points.size(), kept.size()};
    const std::string note = std::to_string(r.points_read) + " points, resampled to " +
                             format_number(RESAMPLED_PER_DECADE) + " per decade of time: " +
                             std::to_string(r.points_kept) + " points, each the mean of its interval";
    curve.reading = curve.reading.empty() ? note : curve.reading + "; " + note;
    curve.points = std::move(kept);
    if (!curve.temperatures.empty()) curve.temperatures.assign(curve.points.size(), curve.temperatures.front());
    done.push_back(r);
  }
  return done;
}

}  // namespace viscohyper::driver
