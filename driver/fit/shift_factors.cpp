/*
 * Finds how far each temperature's segment of a sweep must slide along the log time or frequency
 * axis to continue its neighbour, then fits WLF and Arrhenius laws to these shifts.
 * shift_factors_from_data joins neighbours outward from one starting segment, tie_shift_factors
 * brings several files to a common zero, fit_shift_laws chooses a law, and master_curve moves the
 * measured points by the shifts or by the law. Shifts are in decades. Errors build up along the
 * chain, so chain_start travels with the factors to tell the law fits which of them share joins.
 */
#include "fit/shift_factors.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

#include <Eigen/Dense>
#include <unsupported/Eigen/Splines>

#include "common/error.hpp"
#include "fit/least_squares.hpp"
#include "material/law.hpp"

namespace viscohyper::driver {
namespace {

// The fewest points, of both segments together, that lie in the moduli both
// span: fewer leave the offset undetermined.
constexpr int MIN_OVERLAP_POINTS = 2;
// The offsets tried before the minimum is refined: a step well below the
// spacing of any sweep's points (a tenth of a decade or more).
constexpr double SCAN_STEP = 0.02;
// How far past the offsets that put the overlapping points within the other
// segment the scan goes, in decades.
constexpr double SCAN_MARGIN = 0.5;
// The refined offset's bracket, in decades: far below anything a sweep determines.
constexpr double REFINE_TOLERANCE = 1e-7;
// Central difference of the join's differences by the offset, in decades.
constexpr double OFFSET_STEP = 1e-4;
// WLF's constants at its original reference, a start for its fit.
constexpr double UNIVERSAL_C1 = 17.44;
constexpr double UNIVERSAL_C2 = 51.6;

using Spline = Eigen::Spline<double, 1>;

// log10 of a modulus against log10 of the abscissa: the cubic spline through
// the points, a line of the points' least-squares slope beyond them.
struct LogCurve {
  // The end points in log10, where the line takes over from the spline. The line starts from the
  // end point itself, so the curve is continuous there in value, though not in slope.
  double x_first = 0.0, x_last = 0.0;
  double y_first = 0.0, y_last = 0.0;
  double slope = 0.0;
  Spline spline;

  // Must answer outside the measured range as well, because the offset scan in join_segments moves
  // points past the other segment's ends. Inside, x is mapped to the spline's parameter, 0 at the
  // first point and 1 at the last.
  double operator()(double x) const {
    if (x <= x_first) return y_first + slope * (x - x_first);
    if (x >= x_last) return y_last + slope * (x - x_last);
    return spline((x - x_first) / (x_last - x_first))(0);
  }
};

// Needs two or more points with x strictly ascending, which prepare has checked; otherwise the
// divisions by the span and by sxx would fail.
LogCurve log_curve(const std::vector<double>& x, const std::vector<double>& y) {
  const auto n = static_cast<Eigen::Index>(x.size());
  Eigen::RowVectorXd values(n), parameters(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    values(i) = y[static_cast<std::size_t>(i)];
    // The same scaling as in LogCurve's call operator; the two must change together.
    parameters(i) = (x[static_cast<std::size_t>(i)] - x.front()) / (x.back() - x.front());
  }
  LogCurve curve;
  curve.x_first = x.front();
  curve.x_last = x.back();
  curve.y_first = y.front();
  curve.y_last = y.back();
  // The slope comes from all points and not from the last two, so scatter in an end point does not
  // swing the extrapolation.
  const double x_mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(n);
  const double y_mean = std::accumulate(y.begin(), y.end(), 0.0) / static_cast<double>(n);
  double sxy = 0.0, sxx = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxy += (x[i] - x_mean) * (y[i] - y_mean);
    sxx += (x[i] - x_mean) * (x[i] - x_mean);
  }
  curve.slope = sxy / sxx;
  // The degree cannot exceed n − 1: two points give a line, three a parabola, four or more a
  // cubic.
  curve.spline = Eigen::SplineFitting<Spline>::Interpolate(values, std::min<Eigen::Index>(3, n - 1), parameters);
  return curve;
}

// A segment in log10 form, sorted by abscissa, with its curves built. For relaxation and creep,
// storage holds the modulus or compliance, while loss and loss_curve stay empty and must not be
// evaluated; with_loss guards that in the joins.
struct PreparedSegment {
  double temperature = 0.0;
  std::vector<double> x;  // log10 abscissa, ascending
  std::vector<double> storage, loss;  // log10 moduli
  double storage_min = 0.0, storage_max = 0.0;  // log10
  LogCurve storage_curve, loss_curve;
};

std::string kind_abscissa(SweepKind kind) { return kind == SweepKind::dynamic ? "frequency" : "time"; }
std::string kind_modulus(SweepKind kind) {
  return kind == SweepKind::dynamic ? "storage modulus" : kind == SweepKind::creep ? "creep compliance" : "relaxation modulus";
}
std::string kind_moduli(SweepKind kind) {
  return kind == SweepKind::dynamic ? "storage moduli" : kind == SweepKind::creep ? "creep compliances" : "relaxation moduli";
}

std::string segment_name(const SweepSegment& segment) {
  return "the segment at temperature " + format_number(segment.temperature);
}

// Rejects what has no finite logarithm, NaN included. The point number counts from 1 in the
// segment's own order, which is why this runs before the sort.
void require_positive(const SweepSegment& segment, const std::vector<double>& values, const std::string& what) {
  for (std::size_t i = 0; i < values.size(); ++i)
    if (!std::isfinite(values[i]) || !(values[i] > 0.0))
      throw DriverError(segment_name(segment) + ": " + what + " " + format_number(values[i]) + " at point " +
                        std::to_string(i + 1) + " is not a positive finite number");
}

// Sizes are checked before values and values before logarithms, so that the later loops can index
// the three vectors together.
PreparedSegment prepare(SweepKind kind, const SweepSegment& segment) {
  const std::size_t n = segment.abscissa.size();
  if (!std::isfinite(segment.temperature))
    throw DriverError("a segment's temperature " + format_number(segment.temperature) + " is not finite");
  if (n < 2)
    throw DriverError(segment_name(segment) + " has " + std::to_string(n) + " point" + (n == 1 ? "" : "s") +
                      ": a segment needs at least 2");
  if (segment.storage.size() != n)
    throw DriverError(segment_name(segment) + " has " + std::to_string(n) + " " + kind_abscissa(kind) + "s but " +
                      std::to_string(segment.storage.size()) + " moduli");
  if (kind == SweepKind::dynamic && segment.loss.size() != n)
    throw DriverError(segment_name(segment) + " has " + std::to_string(n) + " frequencies but " +
                      std::to_string(segment.loss.size()) + " loss moduli");
  require_positive(segment, segment.abscissa, kind_abscissa(kind));
  require_positive(segment, segment.storage, kind_modulus(kind));
  if (kind == SweepKind::dynamic) require_positive(segment, segment.loss, "loss modulus");

  // Sorts indices, not values: the vectors stay matched, and an error can still name the points by
  // their place in the input.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return segment.abscissa[a] < segment.abscissa[b]; });
  PreparedSegment prepared;
  prepared.temperature = segment.temperature;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = order[k];
    // After the sort equal abscissae are neighbours. Two of them would give the spline one
    // parameter with two values, and in a segment of two points a zero span.
    if (k > 0 && segment.abscissa[i] == segment.abscissa[order[k - 1]])
      throw DriverError(segment_name(segment) + " repeats " + kind_abscissa(kind) + " " +
                        format_number(segment.abscissa[i]) + " (points " + std::to_string(std::min(i, order[k - 1]) + 1) +
                        " and " + std::to_string(std::max(i, order[k - 1]) + 1) + ")");
    prepared.x.push_back(std::log10(segment.abscissa[i]));
    prepared.storage.push_back(std::log10(segment.storage[i]));
    if (kind == SweepKind::dynamic) prepared.loss.push_back(std::log10(segment.loss[i]));
  }
  // Searched for, not read off the ends, since scatter can put the extreme inside the segment.
  prepared.storage_min = *std::min_element(prepared.storage.begin(), prepared.storage.end());
  prepared.storage_max = *std::max_element(prepared.storage.begin(), prepared.storage.end());
  prepared.storage_curve = log_curve(prepared.x, prepared.storage);
  if (kind == SweepKind::dynamic) prepared.loss_curve = log_curve(prepared.x, prepared.loss);
  return prepared;
}

// joined stays false in three cases: the modulus ranges do not meet, they share too few points, or
// the curves are flat there. The offset and errors are then not to be used.
struct Join {
  bool joined = false;
  double offset = 0.0;  // added to the new segment's log10 abscissa, it lies on the placed one's curve
  double rms = 0.0;
  double standard_error = 0.0;
  int points = 0;
};

// The differences of a join at `offset`: the placed segment's overlapping
// points against the new one's curves moved by the offset, and the new
// one's against the placed one's.
void join_differences(const PreparedSegment& placed, const PreparedSegment& fresh, const std::vector<std::size_t>& placed_points,
                      const std::vector<std::size_t>& fresh_points, bool with_loss, double offset, std::vector<double>& r) {
  // For the same point lists the entries come in the same order at any offset. join_segments
  // relies on this when it subtracts two such vectors entry by entry.
  r.clear();
  for (const std::size_t i : placed_points) {
    // The placed point is carried back into the new segment's own axis: with an offset of 1.5, a
    // placed point at x = 2 is compared with the new curve at 0.5. The second loop goes the other
    // way and adds the offset.
    r.push_back(placed.storage[i] - fresh.storage_curve(placed.x[i] - offset));
    if (with_loss) r.push_back(placed.loss[i] - fresh.loss_curve(placed.x[i] - offset));
  }
  for (const std::size_t i : fresh_points) {
    r.push_back(fresh.storage[i] - placed.storage_curve(fresh.x[i] + offset));
    if (with_loss) r.push_back(fresh.loss[i] - placed.loss_curve(fresh.x[i] + offset));
  }
}

double sum_of_squares(const std::vector<double>& r) {
  double sum = 0.0;
  for (const double v : r) sum += v * v;
  return sum;
}

// Works in three stages: choose the points to compare, find the offset with the least sum of
// squares, and carry the scatter of the data through to a standard error. Neither segment is
// changed.
Join join_segments(SweepKind kind, const PreparedSegment& placed, const PreparedSegment& fresh) {
  Join join;
  const double low = std::max(placed.storage_min, fresh.storage_min);
  const double high = std::min(placed.storage_max, fresh.storage_max);
  if (!(low <= high)) return join;
  // Points are chosen by modulus and not by abscissa, so the choice does not depend on the offset.
  // Sums of squares at different offsets then have the same number of terms and can be compared.
  std::vector<std::size_t> placed_points, fresh_points;
  for (std::size_t i = 0; i < placed.x.size(); ++i)
    if (placed.storage[i] >= low && placed.storage[i] <= high) placed_points.push_back(i);
  for (std::size_t i = 0; i < fresh.x.size(); ++i)
    if (fresh.storage[i] >= low && fresh.storage[i] <= high) fresh_points.push_back(i);
  join.points = static_cast<int>(placed_points.size() + fresh_points.size());
  if (join.points < MIN_OVERLAP_POINTS) return join;
  const bool with_loss = kind == SweepKind::dynamic;

  // Offsets that bring each side's overlapping points within the other's span.
  double scan_low = std::numeric_limits<double>::infinity();
  double scan_high = -scan_low;
  for (const std::size_t i : placed_points) {
    // With the new segment spanning x = 0 to 2, a placed point at 3 falls inside it for offsets
    // from 1 to 3. The range grows to hold such an interval for each overlapping point.
    scan_low = std::min(scan_low, placed.x[i] - fresh.x.back());
    scan_high = std::max(scan_high, placed.x[i] - fresh.x.front());
  }
  for (const std::size_t i : fresh_points) {
    scan_low = std::min(scan_low, placed.x.front() - fresh.x[i]);
    scan_high = std::max(scan_high, placed.x.back() - fresh.x[i]);
  }
  scan_low -= SCAN_MARGIN;
  scan_high += SCAN_MARGIN;

  std::vector<double> r;
  // Writes into the shared r, so an evaluation overwrites the differences of the one before.
  auto cost = [&](double offset) {
    join_differences(placed, fresh, placed_points, fresh_points, with_loss, offset, r);
    return sum_of_squares(r);
  };
  // A scan comes first because golden section finds a minimum of its bracket, not necessarily the
  // lowest of several. Of equal costs the smallest offset is kept.
  double best = scan_low, best_cost = std::numeric_limits<double>::infinity();
  const int steps = static_cast<int>(std::ceil((scan_high - scan_low) / SCAN_STEP));
  for (int k = 0; k <= steps; ++k) {
    // Computed from k instead of added up, so rounding does not build up over the scan.
    const double offset = scan_low + SCAN_STEP * k;
    const double c = cost(offset);
    if (c < best_cost) {
      best_cost = c;
      best = offset;
    }
  }
  // Golden section on the scan's best bracket.
  const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
  // The bracket starts 0.04 decades wide and shrinks to 0.618 of its width a turn, so about 27
  // turns bring it below REFINE_TOLERANCE.
  double a = best - SCAN_STEP, b = best + SCAN_STEP;
  double c = b - golden * (b - a), d = a + golden * (b - a);
  double fc = cost(c), fd = cost(d);
  while (b - a > REFINE_TOLERANCE) {
    // The minimum is taken to lie on the side of the cheaper inner point. Because golden² = 1 −
    // golden, the inner point that is kept already sits where the new bracket needs one, so a turn
    // costs one new evaluation.
    if (fc < fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - golden * (b - a);
      fc = cost(c);
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + golden * (b - a);
      fd = cost(d);
    }
  }
  join.offset = 0.5 * (a + b);
  std::vector<double> residuals, plus, minus;
  // The same point lists as in the search, so the three vectors match entry by entry and slope is
  // ∂r/∂s at the optimum.
  join_differences(placed, fresh, placed_points, fresh_points, with_loss, join.offset, residuals);
  join_differences(placed, fresh, placed_points, fresh_points, with_loss, join.offset + OFFSET_STEP, plus);
  join_differences(placed, fresh, placed_points, fresh_points, with_loss, join.offset - OFFSET_STEP, minus);
  Eigen::VectorXd slope(static_cast<Eigen::Index>(residuals.size()));
  for (std::size_t i = 0; i < residuals.size(); ++i)
    slope(static_cast<Eigen::Index>(i)) = (plus[i] - minus[i]) / (2.0 * OFFSET_STEP);
  // Every measured value enters the differences twice, as a point and
  // through its segment's spline, so the differences are not independent.
  // They are affine in the values y (splines and slopes are linear in them):
  // r = R y + r0, with R found a value at a time. At the optimum rᵀ∂r/∂s = 0,
  // so to first order ds/dy = −(∂r/∂s)ᵀR / |∂r/∂s|², and with independent
  // scatter σ² on each value, E|r|² = σ² |R|²_F.
  double sensitivity_squared = 0.0, spread = 0.0;
  std::vector<double> moved;
  // Since the differences are affine in the values, a change of a whole unit gives the exact
  // column of R with little loss to rounding. The curve is built again because one value moves
  // both the spline and the end slope; the changed value also acts as a point of its own.
  auto perturb = [&](PreparedSegment& segment, bool loss, std::size_t k) {
    std::vector<double>& values = loss ? segment.loss : segment.storage;
    values[k] += 1.0;
    (loss ? segment.loss_curve : segment.storage_curve) = log_curve(segment.x, values);
  };
  for (int side = 0; side < 2; ++side)
    for (int curve = 0; curve < (with_loss ? 2 : 1); ++curve) {
      const PreparedSegment& original = side == 0 ? placed : fresh;
      for (std::size_t k = 0; k < original.x.size(); ++k) {
        // A new copy for each value, so that one change does not carry over into the next column.
        // The point lists stay those of the unchanged data.
        PreparedSegment changed = original;
        perturb(changed, curve == 1, k);
        join_differences(side == 0 ? changed : placed, side == 1 ? changed : fresh, placed_points, fresh_points,
                         with_loss, join.offset, moved);
        double along = 0.0;
        for (std::size_t i = 0; i < moved.size(); ++i) {
          // One entry of R's column for value k. Summed against slope it gives that value's pull
          // on the offset; its square adds to |R|²_F.
          const double column = moved[i] - residuals[i];
          along += slope(static_cast<Eigen::Index>(i)) * column;
          spread += column * column;
        }
        sensitivity_squared += along * along;
      }
    }
  const double slope_squared = slope.squaredNorm();
  if (!(slope_squared > 0.0)) return join;  // flat where they overlap: no offset is better than another
  const double m = static_cast<double>(residuals.size());
  // σ² from |r|² = σ²|R|²_F, raised by m/(m − 1) for the one offset fitted: with two differences
  // the estimate doubles, with eleven it grows by a tenth.
  const double variance = spread > 0.0 && m > 1.0 ? sum_of_squares(residuals) * m / ((m - 1.0) * spread) : 0.0;
  join.standard_error = slope_squared > 0.0 ? std::sqrt(variance * sensitivity_squared) / slope_squared
                                            : std::numeric_limits<double>::infinity();
  join.rms = std::sqrt(sum_of_squares(residuals) / static_cast<double>(residuals.size()));
  join.joined = true;
  return join;
}

// Turns the log10 range back into moduli for the message about segments that cannot be joined.
std::string modulus_range(const PreparedSegment& segment) {
  return format_number(segment.temperature) + " (" + format_significant(std::pow(10.0, segment.storage_min), 3) + " to " +
         format_significant(std::pow(10.0, segment.storage_max), 3) + ")";
}

}  // namespace

// Validates the sweep, picks a starting segment, joins outward to both ends, and last moves the
// zero to the reference. The factors come back in ascending temperature, which need not be the
// order of the sweep's segments.
ShiftFactors shift_factors_from_data(const Sweep& sweep, std::optional<double> reference) {
  if (sweep.segments.empty()) throw DriverError("the sweep has no segments");
  std::vector<PreparedSegment> segments;
  for (const SweepSegment& segment : sweep.segments) segments.push_back(prepare(sweep.kind, segment));
  // Joins are made between neighbours by index, so index order has to be temperature order. It
  // also puts equal temperatures side by side for the check below.
  std::sort(segments.begin(), segments.end(),
            [](const PreparedSegment& a, const PreparedSegment& b) { return a.temperature < b.temperature; });
  for (std::size_t k = 1; k < segments.size(); ++k)
    if (segments[k].temperature == segments[k - 1].temperature)
      throw DriverError("two segments at temperature " + format_number(segments[k].temperature) +
                        ": a sweep has one segment a temperature (merge or drop one)");
  const double lowest = segments.front().temperature;
  const double highest = segments.back().temperature;
  // Starting near the middle keeps both chains short, so less error builds up at the ends.
  // Temperatures 20, 40 and 90 have their middle at 55, and the chain starts at 40.
  double origin_temperature = 0.5 * (lowest + highest);
  if (reference) {
    if (!std::isfinite(*reference) || *reference < lowest || *reference > highest)
      throw DriverError("the reference temperature " + format_number(*reference) +
                        " is outside the sweep's temperatures (" + format_number(lowest) + " to " +
                        format_number(highest) + ")");
    origin_temperature = *reference;
  }
  std::size_t origin = 0;
  // The strict comparison gives a tie to the colder segment.
  for (std::size_t k = 1; k < segments.size(); ++k)
    if (std::abs(segments[k].temperature - origin_temperature) < std::abs(segments[origin].temperature - origin_temperature))
      origin = k;

  ShiftFactors result;
  result.kind = sweep.kind;
  // Without a given reference the starting segment's temperature serves, and its shift of 0 needs
  // no correction later.
  result.reference = reference ? *reference : segments[origin].temperature;
  result.chain_start = segments[origin].temperature;
  result.factors.resize(segments.size());
  for (std::size_t k = 0; k < segments.size(); ++k) result.factors[k].temperature = segments[k].temperature;

  // Dynamic: the new segment at f lies at f a_T, so its log10 a_T is the
  // placed one's plus the offset; relaxation: at t / a_T, minus it.
  const double sign = sweep.kind == SweepKind::dynamic ? 1.0 : -1.0;
  std::vector<std::pair<std::size_t, std::string>> unjoined;  // by the colder segment
  std::vector<double> variance(segments.size(), 0.0);
  // Needs the placed segment's shift and variance to be settled. A failed join is noted and not
  // thrown at once, so that one error can name all the pairs that do not join.
  auto chain = [&](std::size_t placed, std::size_t fresh) {
    const Join join = join_segments(sweep.kind, segments[placed], segments[fresh]);
    if (!join.joined) {
      const std::size_t low = std::min(placed, fresh), high = std::max(placed, fresh);
      unjoined.emplace_back(low, modulus_range(segments[low]) + " and " + modulus_range(segments[high]));
      return;
    }
    ShiftFactor& factor = result.factors[fresh];
    factor.log10_shift = result.factors[placed].log10_shift + sign * join.offset;
    // Variances add along the chain: joins with standard errors 0.03 and 0.04 leave the second
    // segment with 0.05.
    variance[fresh] = variance[placed] + join.standard_error * join.standard_error;
    factor.standard_error = std::sqrt(variance[fresh]);
    factor.join_rms = join.rms;
    factor.overlap_points = join.points;
  };
  // Both loops run away from the origin, so a neighbour nearer the start is placed first. The
  // second counts down from origin − 1 to 0 and does nothing when the origin is the coldest
  // segment.
  for (std::size_t k = origin + 1; k < segments.size(); ++k) chain(k - 1, k);
  for (std::size_t k = origin; k-- > 0;) chain(k + 1, k);
  if (!unjoined.empty()) {
    // The two chains find gaps in opposite directions; sorting by the colder segment lists them by
    // rising temperature.
    std::sort(unjoined.begin(), unjoined.end());
    std::string list;
    for (const auto& [low, pair] : unjoined) list += (list.empty() ? "" : "; ") + pair;
    throw DriverError("the sweep's neighbouring temperatures " + list + " cannot be joined: their " +
                      kind_moduli(sweep.kind) + " (in brackets) do not overlap, share fewer than " + std::to_string(MIN_OVERLAP_POINTS) +
                      " points or are flat where they overlap. Measure at temperatures closer together, or over a wider " + kind_abscissa(sweep.kind) +
                      " window");
  }
  // A reference between two temperatures of the sweep: its shift, interpolated, is 0.
  if (segments[origin].temperature != result.reference) {
    // Finds the pair of temperatures about the reference; the bound k + 2 keeps k + 1 a valid
    // index.
    std::size_t k = 0;
    while (k + 2 < segments.size() && segments[k + 1].temperature < result.reference) ++k;
    const ShiftFactor& below = result.factors[k];
    const ShiftFactor& above = result.factors[k + 1];
    // With shifts 0 at 40 and −1.2 at 60, a reference of 50 has w = 0.5 and shift −0.6.
    // Subtracting that leaves 0.6 and −0.6.
    const double w = (result.reference - below.temperature) / (above.temperature - below.temperature);
    const double at_reference = below.log10_shift + w * (above.log10_shift - below.log10_shift);
    // The standard errors stay as they are, measured from chain_start, which is how
    // law_standard_errors reads them.
    for (ShiftFactor& factor : result.factors) factor.log10_shift -= at_reference;
  }
  return result;
}

namespace {

std::string temperature_list(const ShiftFactors& factors) {
  std::string list;
  for (const ShiftFactor& f : factors.factors) list += (list.empty() ? "" : ", ") + format_number(f.temperature);
  return list;
}

}  // namespace

// The first file sets the frame. Each other file moves by one constant, the mean difference at the
// temperatures it shares with files already tied, so the shape of its own curve of shifts is kept.
// names must run parallel to files.
TiedShiftFactors tie_shift_factors(const std::vector<ShiftFactors>& files, const std::vector<std::string>& names,
                                   double tolerance, std::optional<double> reference) {
  if (files.empty()) throw DriverError("no shift factors to tie");
  TiedShiftFactors tied;
  tied.files.resize(files.size());
  for (std::size_t f = 0; f < files.size(); ++f) tied.files[f].factors = files[f];
  std::vector<bool> placed(files.size(), false);
  placed[0] = true;
  // Passes repeat because a file may be tied through another. With files at 20 and 40, at 60 and
  // 80, and at 40 and 60, the first pass ties the third file and the second pass ties the second
  // one through it. A pass that ties nothing ends the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (std::size_t f = 0; f < files.size(); ++f) {
      if (placed[f]) continue;
      // Differences and variances at each temperature this file shares with a tied one.
      std::vector<double> differences, variances, shared;
      int first = -1;
      for (const ShiftFactor& mine : files[f].factors)
        for (std::size_t g = 0; g < files.size(); ++g) {
          if (!placed[g]) continue;
          // Read from tied and not from files: these shifts have already been moved into the
          // common frame.
          const auto& theirs = tied.files[g].factors.factors;
          const auto it = std::find_if(theirs.begin(), theirs.end(), [&](const ShiftFactor& t) {
            return std::abs(t.temperature - mine.temperature) <= tolerance;
          });
          if (it == theirs.end()) continue;
          // Records the first file met as the partner, though later temperatures may be matched in
          // other files.
          if (first < 0) first = static_cast<int>(g);
          differences.push_back(it->log10_shift - mine.log10_shift);
          variances.push_back(it->standard_error * it->standard_error + mine.standard_error * mine.standard_error);
          shared.push_back(mine.temperature);
          // One match is enough, so a temperature found in several tied files enters the mean
          // once.
          break;
        }
      if (differences.empty()) continue;
      const double n = static_cast<double>(differences.size());
      // The mean is the constant with the least squared misfit: differences of 1.0 and 1.2 give an
      // offset of 1.1 and a tie_rms of 0.1.
      const double offset = std::accumulate(differences.begin(), differences.end(), 0.0) / n;
      double spread = 0.0;
      for (const double d : differences) spread += (d - offset) * (d - offset);
      // The variance of a mean of n differences, taken as independent: two variances of 0.02 give
      // 0.04/4 = 0.01.
      const double tie_variance = std::accumulate(variances.begin(), variances.end(), 0.0) / (n * n);
      FileShiftTie& tie = tied.files[f];
      for (ShiftFactor& factor : tie.factors.factors) {
        factor.log10_shift += offset;
        // The tie's uncertainty is added to all of this file's factors, since they all move by the
        // same uncertain offset.
        factor.standard_error = std::sqrt(factor.standard_error * factor.standard_error + tie_variance);
      }
      tie.tied_to = first;
      tie.shared = shared;
      tie.tie_rms = std::sqrt(spread / n);
      placed[f] = grew = true;
    }
  }
  std::string untied;
  std::string tied_temperatures;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::string entry = names[f] + " (" + temperature_list(files[f]) + ")";
    if (!placed[f])
      untied += (untied.empty() ? "" : "; ") + entry;
    else
      tied_temperatures += (tied_temperatures.empty() ? "" : "; ") + entry;
  }
  // Checked after the loop has come to rest, when a file still not placed has no link to the first
  // one, directly or through others.
  if (!untied.empty())
    throw DriverError(untied + (std::count(placed.begin(), placed.end(), false) > 1 ? " share" : " shares") +
                      " no temperature with " + tied_temperatures +
                      ": a file's shift factors are tied to the others' where their temperatures coincide, so its "
                      "temperatures cannot be placed. Measure it at one of the others' temperatures too, or fit it "
                      "on its own");

  // Each temperature once: the tied files' values averaged (ascending).
  ShiftFactors& pooled = tied.pooled;
  pooled.kind = files.front().kind;
  std::vector<int> counts;
  for (const FileShiftTie& tie : tied.files)
    for (const ShiftFactor& factor : tie.factors.factors) {
      // While pooling, temperature holds a running sum, so it is divided by its count before
      // comparing. counts runs parallel to pooled.factors, and the index comes from p's place in
      // that vector.
      auto it = std::find_if(pooled.factors.begin(), pooled.factors.end(), [&](const ShiftFactor& p) {
        return std::abs(p.temperature / counts[static_cast<std::size_t>(&p - pooled.factors.data())] -
                        factor.temperature) <= tolerance;
      });
      if (it == pooled.factors.end()) {
        // Starting values for what follows: zeros for the sums and the maximum, and infinity so
        // that the first standard error replaces it.
        pooled.factors.push_back({0.0, 0.0, INFINITY, 0.0, 0});
        counts.push_back(0);
        it = pooled.factors.end() - 1;
      }
      ++counts[static_cast<std::size_t>(it - pooled.factors.begin())];
      it->temperature += factor.temperature;
      it->log10_shift += factor.log10_shift;
      // The pooled factor takes the smallest standard error and the largest join misfit of its
      // members, while the shift and temperature are plain means.
      it->standard_error = std::min(it->standard_error, factor.standard_error);
      it->join_rms = std::max(it->join_rms, factor.join_rms);
      it->overlap_points += factor.overlap_points;
    }
  // Has to come before the sort, which reorders the factors but not counts. Temperatures 39.9 and
  // 40.1 pool to 40 when the tolerance allows it.
  for (std::size_t k = 0; k < pooled.factors.size(); ++k) {
    pooled.factors[k].temperature /= counts[k];
    pooled.factors[k].log10_shift /= counts[k];
  }
  std::sort(pooled.factors.begin(), pooled.factors.end(),
            [](const ShiftFactor& a, const ShiftFactor& b) { return a.temperature < b.temperature; });
  const double lowest = pooled.factors.front().temperature, highest = pooled.factors.back().temperature;
  if (reference && (!std::isfinite(*reference) || *reference < lowest || *reference > highest))
    throw DriverError("the reference temperature " + format_number(*reference) +
                      " is outside the files' temperatures (" + format_number(lowest) + " to " +
                      format_number(highest) + ")");
  // The same rule as for a single sweep: without a reference, the pooled temperature nearest the
  // middle of the range.
  const double middle = reference ? *reference : 0.5 * (lowest + highest);
  std::size_t nearest = 0;
  for (std::size_t k = 1; k < pooled.factors.size(); ++k)
    if (std::abs(pooled.factors[k].temperature - middle) < std::abs(pooled.factors[nearest].temperature - middle))
      nearest = k;
  pooled.reference = reference ? *reference : pooled.factors[nearest].temperature;
  pooled.chain_start = pooled.factors[nearest].temperature;
  // The shift at the reference, interpolated between the temperatures about it, is 0.
  double at_reference = pooled.factors[nearest].log10_shift;
  // When the reference is a pooled temperature its own shift is the zero; otherwise the shift is
  // interpolated as in shift_factors_from_data.
  if (pooled.factors.size() > 1 && pooled.reference != pooled.chain_start) {
    std::size_t k = 0;
    while (k + 2 < pooled.factors.size() && pooled.factors[k + 1].temperature < pooled.reference) ++k;
    const ShiftFactor& below = pooled.factors[k];
    const ShiftFactor& above = pooled.factors[k + 1];
    const double w = (pooled.reference - below.temperature) / (above.temperature - below.temperature);
    at_reference = below.log10_shift + w * (above.log10_shift - below.log10_shift);
  }
  // The same constant leaves the pooled factors and those of each file, so the two sets stay in
  // one frame and share the reference.
  for (ShiftFactor& factor : pooled.factors) factor.log10_shift -= at_reference;
  for (FileShiftTie& tie : tied.files) {
    tie.factors.reference = pooled.reference;
    for (ShiftFactor& factor : tie.factors.factors) factor.log10_shift -= at_reference;
  }
  return tied;
}

namespace {

// Standard errors of a law's constants fitted by ordinary least squares to
// shift factors that the chain of joins correlates: (JᵀJ)⁻¹ JᵀΣJ (JᵀJ)⁻¹,
// Σ_ij the variance of the joins factors i and j share (the smaller of their
// variances on one side of the chain's start, 0 across it). Factors without
// standard errors (given, not found): s²(JᵀJ)⁻¹ of the fit's residuals.
std::vector<double> law_standard_errors(const ShiftFactors& factors, const std::vector<std::vector<double>>& jacobian,
                                        const std::vector<double>& residuals) {
  // One factor with a standard error is enough to treat the set as a chain; its start has an error
  // of 0 anyway.
  bool chained = false;
  for (const ShiftFactor& f : factors.factors) chained = chained || f.standard_error > 0.0;
  if (!chained || jacobian.empty()) return standard_errors(jacobian, residuals);
  const auto m = static_cast<Eigen::Index>(jacobian.size());
  const auto p = static_cast<Eigen::Index>(jacobian.front().size());
  Eigen::MatrixXd j(m, p), sigma(m, m);
  for (Eigen::Index r = 0; r < m; ++r) {
    for (Eigen::Index c = 0; c < p; ++c) j(r, c) = jacobian[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    const ShiftFactor& a = factors.factors[static_cast<std::size_t>(r)];
    for (Eigen::Index c = 0; c < m; ++c) {
      const ShiftFactor& b = factors.factors[static_cast<std::size_t>(c)];
      // The product is positive when both temperatures lie on the same side of the start. A pair
      // that includes the start gives 0, which fits its variance of 0.
      const bool same_side = (a.temperature - factors.chain_start) * (b.temperature - factors.chain_start) > 0.0;
      // The nearer factor's joins are all part of the farther one's chain: errors of 0.03 and 0.05
      // on one side share 0.0009. On the diagonal this is the factor's own variance.
      sigma(r, c) = same_side ? std::pow(std::min(a.standard_error, b.standard_error), 2) : 0.0;
    }
  }
  // The pseudo-inverse stays finite when the temperatures do not determine the constants
  // separately.
  const Eigen::MatrixXd normal_inverse = (j.transpose() * j).completeOrthogonalDecomposition().pseudoInverse();
  const Eigen::MatrixXd covariance = normal_inverse * j.transpose() * sigma * j * normal_inverse;
  std::vector<double> errors;
  // Rounding can leave a tiny negative variance on the diagonal, whose square root would be NaN.
  for (Eigen::Index c = 0; c < p; ++c) errors.push_back(std::sqrt(std::max(covariance(c, c), 0.0)));
  return errors;
}

// Reports trouble in `problem` instead of throwing, so that fit_shift_laws can still turn to
// Arrhenius. The constants are filled in even when a problem is noted after the solve.
ShiftLawFit fit_wlf(const ShiftFactors& factors) {
  ShiftLawFit fit;
  fit.shift = {ShiftKind::wlf, factors.reference, 0.0, 0.0};
  const std::size_t m = factors.factors.size();
  // Two constants need a third factor to leave any residual freedom; the division by m − 2 below
  // depends on it.
  if (m < 3) {
    fit.problem = "WLF needs shift factors at three temperatures or more";
    return fit;
  }
  // Starts at 0, so it stays 0 when no factor lies below the reference.
  double lowest_above = 0.0;  // the most negative T − T_ref
  for (const ShiftFactor& f : factors.factors) lowest_above = std::min(lowest_above, f.temperature - factors.reference);
  LeastSquaresProblem problem;
  problem.parameters = 2;
  problem.residuals = static_cast<int>(m);
  problem.evaluate = [&](const std::vector<double>& x, std::vector<double>& r) {
    const TemperatureShift law{ShiftKind::wlf, factors.reference, x[0], x[1]};
    // WLF has a pole at T = T_ref − c2, which must stay below the coldest factor: with one 30
    // degrees under the reference, c2 must exceed 30. Returning false makes the solver reject the
    // step.
    if (!(x[1] + lowest_above > 0.0)) return false;
    for (std::size_t i = 0; i < m; ++i)
      r[i] = log10_shift_factor(law, factors.factors[i].temperature) - factors.factors[i].log10_shift;
    return true;
  };
  // Starts: the linear form (T − T_ref)/log10 a_T = −c2/c1 − (T − T_ref)/c1,
  // and the universal constants with c2 clear of the lowest temperature.
  std::vector<std::vector<double>> starts;
  std::vector<std::vector<double>> rows;
  std::vector<double> values;
  for (const ShiftFactor& f : factors.factors) {
    const double above = f.temperature - factors.reference;
    // The linear form divides by the shift, so the reference and factors with practically no shift
    // are left out.
    if (above != 0.0 && std::abs(f.log10_shift) > 1e-9) {
      rows.push_back({1.0, above});
      values.push_back(above / f.log10_shift);
    }
  }
  if (rows.size() >= 2) {
    const std::vector<double> beta = linear_least_squares(rows, values);
    // The intercept is −c2/c1 and the slope −1/c1: −3 and −0.06 give c1 ≈ 16.7 and c2 = 50. A zero
    // slope gives no finite c1, and the start is then dropped by the test below.
    const double c1 = -1.0 / beta[1];
    const double c2 = -beta[0] * c1;
    if (std::isfinite(c1) && std::isfinite(c2) && c2 + lowest_above > 0.0) starts.push_back({c1, c2});
  }
  // This start is added in any case, so there is at least one. With the coldest factor 60 degrees
  // below the reference c2 begins at 1.5·60 + 1 = 91, clear of the pole.
  starts.push_back({UNIVERSAL_C1, std::max(UNIVERSAL_C2, 1.5 * -lowest_above + 1.0)});
  LeastSquaresSettings settings;
  settings.max_evaluations = 2000;
  std::optional<LeastSquaresResult> best;
  // The problem is nonlinear, so two starts may end in different minima; the one with the lower
  // cost is kept.
  for (const std::vector<double>& start : starts) {
    LeastSquaresResult result = solve_least_squares(problem, start, settings);
    if (!best || result.cost < best->cost) best = std::move(result);
  }
  fit.shift.c1 = best->x[0];
  fit.shift.c2 = best->x[1];
  const std::vector<double> errors = law_standard_errors(factors, best->jacobian, best->residuals);
  fit.c1_standard_error = errors.size() == 2 ? errors[0] : 0.0;
  fit.c2_standard_error = errors.size() == 2 ? errors[1] : 0.0;
  // cost is half the sum of squares, hence the factor 2. The rms divides by m, the deviation by
  // the m − 2 degrees of freedom left.
  fit.rms_decades = std::sqrt(2.0 * best->cost / static_cast<double>(m));
  fit.residual_deviation = std::sqrt(2.0 * best->cost / static_cast<double>(m - 2));
  if (!best->converged)
    fit.problem = "the WLF fit " + best->status;
  else if (!(fit.shift.c1 > 0.0) || !(fit.shift.c2 > 0.0))
    fit.problem = "the WLF constants fitted, c1 = " + format_significant(fit.shift.c1) + " and c2 = " +
                  format_significant(fit.shift.c2) + ", are not both positive (the shifts do not fall as WLF's do)";
  return fit;
}

// With the offset fixed, the law has one constant and enters linearly, so the least-squares fit is
// a quotient of two sums and needs no iteration or start.
ShiftLawFit fit_arrhenius(const ShiftFactors& factors, double offset) {
  ShiftLawFit fit;
  fit.shift = {ShiftKind::arrhenius, factors.reference, 0.0, offset};
  const std::size_t m = factors.factors.size();
  if (m < 2) {
    fit.problem = "Arrhenius needs shift factors at two temperatures or more";
    return fit;
  }
  // The law divides by absolute temperature, so the reference and then each factor are checked
  // before any reciprocal is formed.
  if (!(factors.reference + offset > 0.0)) {
    fit.problem = "the reference temperature " + format_number(factors.reference) + " is at or below absolute zero (offset " +
                  format_number(offset) + ")";
    return fit;
  }
  for (const ShiftFactor& f : factors.factors)
    if (!(f.temperature + offset > 0.0)) {
      fit.problem = "the temperature " + format_number(f.temperature) + " is at or below absolute zero (offset " +
                    format_number(offset) + ")";
      return fit;
    }
  // log10 a_T = c1 u / ln 10, u = 1/(T + c2) − 1/(T_ref + c2): linear in c1.
  std::vector<std::vector<double>> jacobian(m, std::vector<double>(1));
  double uy = 0.0, uu = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    // For an offset of 273.15, a reference of 20 and T = 40, u = (1/313.15 − 1/293.15)/ln 10 ≈
    // −9.46e-5, so c1 = 10000 predicts a shift of about −0.946.
    const double u = (1.0 / (factors.factors[i].temperature + offset) - 1.0 / (factors.reference + offset)) / std::numbers::ln10;
    jacobian[i][0] = u;
    uy += u * factors.factors[i].log10_shift;
    uu += u * u;
  }
  // uu is 0 when all factors sit at the reference, where any c1 would fit equally well.
  if (!(uu > 0.0)) {
    fit.problem = "Arrhenius needs shift factors at a temperature other than the reference";
    return fit;
  }
  // The minimum of Σ(c1 u − y)², a line through the origin, because the law gives no shift at the
  // reference.
  fit.shift.c1 = uy / uu;
  std::vector<double> residuals(m);
  for (std::size_t i = 0; i < m; ++i) residuals[i] = fit.shift.c1 * jacobian[i][0] - factors.factors[i].log10_shift;
  fit.c1_standard_error = law_standard_errors(factors, jacobian, residuals).front();
  fit.rms_decades = std::sqrt(sum_of_squares(residuals) / static_cast<double>(m));
  fit.residual_deviation = std::sqrt(sum_of_squares(residuals) / static_cast<double>(m - 1));
  if (!(fit.shift.c1 > 0.0))
    fit.problem = "the activation temperature fitted, E_a/R = " + format_significant(fit.shift.c1) +
                  ", is not positive (the shifts do not fall with temperature)";
  return fit;
}

// WLF's second constant must lower the residuals by more than chance would:
// the F statistic of the nested fits, (SSR_A − SSR_W)/(SSR_W/(m − 2)), above
// WLF_F_THRESHOLD. WLF holds Arrhenius, so on Arrhenius data it only fits
// the scatter.
constexpr double WLF_F_THRESHOLD = 10.0;

// Rebuilds the sums of squares from the two rms values. With six factors, 0.10 for Arrhenius and
// 0.02 for WLF give F = 0.08/(0.02/4) = 16 and WLF wins; 0.05 in place of 0.10 gives 6 and it does
// not.
bool wlf_earns_its_constant(const ShiftLawFits& fits, std::size_t m) {
  const double ssr_wlf = fits.wlf.rms_decades * fits.wlf.rms_decades * static_cast<double>(m);
  const double ssr_arrhenius = fits.arrhenius.rms_decades * fits.arrhenius.rms_decades * static_cast<double>(m);
  // Two factors leave no degrees of freedom to divide by. An exact WLF fit, tested next, wins when
  // Arrhenius leaves some residual.
  if (m <= 2) return false;
  if (!(ssr_wlf > 0.0)) return ssr_arrhenius > 0.0;
  return (ssr_arrhenius - ssr_wlf) / (ssr_wlf / static_cast<double>(m - 2)) > WLF_F_THRESHOLD;
}

}  // namespace

// Both laws are fitted whatever the choice, so the caller can report the one not chosen. A named
// law that is unusable is an error, with no fall back to the other.
ShiftLawFits fit_shift_laws(const ShiftFactors& factors, ShiftLawChoice choice, double arrhenius_offset) {
  ShiftLawFits fits;
  fits.wlf = fit_wlf(factors);
  fits.arrhenius = fit_arrhenius(factors, arrhenius_offset);
  switch (choice) {
    case ShiftLawChoice::wlf:
      if (!fits.wlf.usable()) throw DriverError("no WLF shift law: " + fits.wlf.problem);
      fits.chosen = fits.wlf;
      break;
    case ShiftLawChoice::arrhenius:
      if (!fits.arrhenius.usable()) throw DriverError("no Arrhenius shift law: " + fits.arrhenius.problem);
      fits.chosen = fits.arrhenius;
      break;
    case ShiftLawChoice::best:
      if (!fits.wlf.usable() && !fits.arrhenius.usable())
        throw DriverError("no shift law fits the shift factors: " + fits.wlf.problem + "; " + fits.arrhenius.problem);
      // Arrhenius is preferred, having one constant fewer. When it is unusable the test above has
      // already made sure that WLF is usable.
      if (!fits.arrhenius.usable() || (fits.wlf.usable() && wlf_earns_its_constant(fits, factors.factors.size())))
        fits.chosen = fits.wlf;
      else
        fits.chosen = fits.arrhenius;
      break;
  }
  return fits;
}

namespace {

// log10_shifts runs parallel to sweep.segments, not to the sorted factors. Points are appended
// segment by segment and keep their temperature; they are not sorted by reduced abscissa.
MasterCurve shifted(const Sweep& sweep, double reference, const std::vector<double>& log10_shifts) {
  MasterCurve curve;
  curve.kind = sweep.kind;
  curve.reference = reference;
  for (std::size_t s = 0; s < sweep.segments.size(); ++s) {
    const SweepSegment& segment = sweep.segments[s];
    const double a = std::pow(10.0, log10_shifts[s]);
    for (std::size_t i = 0; i < segment.abscissa.size(); ++i) {
      MasterPoint point;
      // With a shift of 1, a is 10: a frequency of 2 moves to 20, a time of 2 to 0.2. The moduli
      // themselves are not scaled.
      point.reduced = sweep.kind == SweepKind::dynamic ? segment.abscissa[i] * a : segment.abscissa[i] / a;
      point.storage = segment.storage[i];
      point.loss = sweep.kind == SweepKind::dynamic && i < segment.loss.size() ? segment.loss[i] : 0.0;
      point.temperature = segment.temperature;
      curve.points.push_back(point);
    }
  }
  return curve;
}

}  // namespace

MasterCurve master_curve(const Sweep& sweep, const ShiftFactors& factors) {
  std::vector<double> shifts;
  for (const SweepSegment& segment : sweep.segments) {
    // Exact equality suffices for factors found from this sweep, as their temperatures are copied
    // from the segments. The search by temperature is needed because the factors are sorted and
    // the segments may not be.
    const auto it = std::find_if(factors.factors.begin(), factors.factors.end(),
                                 [&](const ShiftFactor& f) { return f.temperature == segment.temperature; });
    if (it == factors.factors.end())
      throw DriverError("no shift factor for " + segment_name(segment));
    shifts.push_back(it->log10_shift);
  }
  return shifted(sweep, factors.reference, shifts);
}

// Takes the shifts from the fitted law instead of the joins, so departures of single joins from
// the law show as scatter in the curve. The reduced axis refers to the law's own reference.
MasterCurve master_curve(const Sweep& sweep, const TemperatureShift& law) {
  std::vector<double> shifts;
  for (const SweepSegment& segment : sweep.segments) {
    const double log10_a = log10_shift_factor(law, segment.temperature);
    // Stops before 10^shift would turn the reduced abscissae into infinities, zeros or NaN.
    if (!std::isfinite(log10_a))
      throw DriverError(segment_name(segment) + " is glassy under the " + std::string(shift_kind_name(law.kind)) +
                        " law: it gives no finite shift there");
    shifts.push_back(log10_a);
  }
  return shifted(sweep, law.reference, shifts);
}

}  // namespace viscohyper::driver
