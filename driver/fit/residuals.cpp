/*
 * Builds the weighted residual vector a fit minimises and the error figures reported for a curve.
 * A CurveSet works out measured values and weights once, at construction, so that an evaluation
 * has just the simulations and the subtraction to do. measured_values, model_values and
 * residual_weights must agree on one layout: the first quantity at all points of a curve, then the
 * second. CurveSet puts the curves one after another, and groups() repeats that order for the
 * standard errors.
 */
#include "fit/residuals.hpp"

#include <algorithm>
#include <cmath>

#include "common/error.hpp"
#include "fit/calibration.hpp"

namespace viscohyper::driver {
namespace {

// 1/max(|d_i|, floor·max|d|) for one column of departures.
void relative_weights(const std::vector<double>& departures, std::vector<double>& weights) {
  // The departures are magnitudes, so the largest is also the scale of the column. The floor
  // bounds the weights: with floor fraction F, departures of 4 and 0 get 1/4 and 1/(4F), so a
  // value at rest cannot outweigh the rest without limit.
  const double largest = departures.empty() ? 0.0 : *std::max_element(departures.begin(), departures.end());
  const double floor = RELATIVE_RESIDUAL_FLOOR * largest;
  for (const double d : departures) {
    const double denominator = std::max(d, floor);
    // A column that is zero throughout has a zero floor too; weight 1 avoids dividing by it.
    // Weights are appended, which lets a second column follow the first.
    weights.push_back(denominator > 0.0 ? 1.0 / denominator : 1.0);
  }
}

// An empty list gives 0, which is what the loss figures of a curve without a loss modulus become.
double rms_of(const std::vector<double>& errors) {
  double sum = 0.0;
  for (const double e : errors) sum += e * e;
  return errors.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(errors.size()));
}

}  // namespace

double departure_from_rest(const TestCurve& curve, double value) {
  return std::abs(curve.kind == TestKind::creep ? value - 1.0 : value);
}

std::vector<double> measured_values(const TestCurve& curve) {
  std::vector<double> values;
  for (const auto& p : curve.points) values.push_back(p.measured);
  if (curve.kind == TestKind::dma)
    for (const auto& p : curve.points) values.push_back(p.loss);
  if (curve.kind == TestKind::biaxial)
    for (const auto& p : curve.points) values.push_back(p.measured2);
  return values;
}

std::vector<double> model_values(const CurveResponse& response) {
  std::vector<double> values = response.values;
  values.insert(values.end(), response.loss.begin(), response.loss.end());
  values.insert(values.end(), response.values_2.begin(), response.values_2.end());
  return values;
}

std::vector<double> residual_weights(const TestCurve& curve, ResidualKind kind) {
  std::vector<double> weights;
  const std::size_t n = curve.points.size();
  if (kind == ResidualKind::absolute) {
    double scale = 1.0;
    if (curve.kind == TestKind::creep) {
      double largest = 0.0;
      for (const auto& p : curve.points) largest = std::max(largest, departure_from_rest(curve, p.measured));
      // A creep stress of 2 with a largest measured stretch of 1.5 gives 2/0.5 = 4, so a stretch
      // error of 0.01 weighs like a stress error of 0.04. A test that never leaves λ = 1 gets
      // scale 1.
      scale = largest > 0.0 ? std::abs(curve.creep.stress) / largest : 1.0;
    }
    weights.assign(curve.values_per_point() * n, scale);
    return weights;
  }
  std::vector<double> departures;
  for (const auto& p : curve.points) departures.push_back(departure_from_rest(curve, p.measured));
  relative_weights(departures, weights);
  if (curve.kind == TestKind::dma || curve.kind == TestKind::biaxial) {
    // The second quantity is scaled by its own largest value. Under a shared floor a loss modulus
    // far below the storage modulus would lose most of its weight.
    departures.clear();
    for (const auto& p : curve.points) departures.push_back(std::abs(curve.kind == TestKind::dma ? p.loss : p.measured2));
    relative_weights(departures, weights);
  }
  return weights;
}

// The library is held by reference and the curves by pointer, so both must outlive the set; later
// changes to a curve's points would not reach the stored values and weights.
CurveSet::CurveSet(const UmatLibrary& library, std::vector<const TestCurve*> curves, ResidualKind kind)
    : library_(library), curves_(std::move(curves)) {
  for (const auto* curve : curves_) {
    measured_.push_back(measured_values(*curve));
    weights_.push_back(residual_weights(*curve, kind));
    count_ += static_cast<int>(measured_.back().size());
  }
}

// r must already have residual_count() entries, because it is filled by index and not grown. After
// a false return it may hold a mixture of new and old values.
bool CurveSet::residuals(const Material& material, std::vector<double>& r) {
  ++evaluations;
  std::size_t k = 0;
  try {
    for (std::size_t c = 0; c < curves_.size(); ++c) {
      const auto model = model_values(simulate_curve(library_, material, *curves_[c]));
      for (std::size_t i = 0; i < model.size(); ++i) r[k++] = (model[i] - measured_[c][i]) * weights_[c][i];
    }
  } catch (const DriverError&) {
    // A lost path counts as an evaluation as well, so progress is told here before leaving.
    if (progress) progress(evaluations);
    return false;  // the path was lost: not a material that fits the data
  }
  if (progress) progress(evaluations);
  return true;
}

// A three-point tension curve followed by a two-point dynamic one gives 0, 0, 0, 1, 1, 1, 1.
std::vector<int> CurveSet::groups() const {
  std::vector<int> out;
  for (std::size_t c = 0; c < curves_.size(); ++c) out.insert(out.end(), measured_[c].size(), static_cast<int>(c));
  return out;
}

std::vector<double> CurveSet::weighted_measured() const {
  std::vector<double> out;
  for (std::size_t c = 0; c < curves_.size(); ++c)
    for (std::size_t i = 0; i < measured_[c].size(); ++i) out.push_back(measured_[c][i] * weights_[c][i]);
  return out;
}

CurveFit summarize_curve(const TestCurve& curve, std::size_t index, const CurveResponse& response) {
  CurveFit fit;
  fit.curve = index;
  fit.kind = curve.kind;
  fit.source = curve.source;
  fit.points = curve.points.size();
  fit.model = response.values;
  fit.model_loss = response.loss;
  fit.volume = response.volume;
  const std::size_t n = curve.points.size();
  // Relative weights whatever the fit minimised, so that the summaries of fits with different
  // residual kinds can be compared.
  const auto weights = residual_weights(curve, ResidualKind::relative);
  std::vector<double> errors, relative, loss_errors, loss_relative, tan_delta_errors;
  fit.model_2 = response.values_2;
  for (std::size_t i = 0; i < n; ++i) {
    const double e = response.values[i] - curve.points[i].measured;
    errors.push_back(e);
    relative.push_back(e * weights[i]);
    if (curve.kind == TestKind::biaxial) {
      // Both stresses count alike, as the fit weighs them.
      const double e2 = response.values_2[i] - curve.points[i].measured2;
      errors.push_back(e2);
      relative.push_back(e2 * weights[n + i]);
    }
    if (curve.kind != TestKind::dma) continue;
    const double l = response.loss[i] - curve.points[i].loss;
    loss_errors.push_back(l);
    loss_relative.push_back(l * weights[n + i]);
    // Taken from the ratio loss/storage at each point and left unweighted, since tan δ has no
    // unit.
    tan_delta_errors.push_back(response.loss[i] / response.values[i] - curve.points[i].loss / curve.points[i].measured);
  }
  fit.rms = rms_of(errors);
  fit.rms_relative = rms_of(relative);
  fit.loss_rms = rms_of(loss_errors);
  fit.loss_rms_relative = rms_of(loss_relative);
  fit.tan_delta_rms = rms_of(tan_delta_errors);
  return fit;
}

}  // namespace viscohyper::driver
