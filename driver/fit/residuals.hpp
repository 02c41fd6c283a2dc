// What a fit minimises: the weighted differences between the model and the
// data of a set of curves, and the error summary of each curve.
#pragma once

#include <functional>
#include <vector>

#include "fit/fit_result.hpp"
#include "fit/model.hpp"

namespace viscohyper::driver {

// How far a measured value is from the state at rest: |P| for a stress or
// modulus, |λ − 1| for the stretch of a creep test.
double departure_from_rest(const TestCurve& curve, double value);

// The values a curve contributes to the residual vector, in order: one per
// point (nominal stress, or the stretch of a creep test), two per point for
// a dynamic test (every storage modulus, then every loss modulus) and a
// biaxial one (every P1, then every P2).
std::vector<double> measured_values(const TestCurve& curve);
std::vector<double> model_values(const CurveResponse& response);

// Weight of each value. Relative: one over the measured value (for creep the
// stretch's departure from 1), never over less than RELATIVE_RESIDUAL_FLOOR
// of the largest; absolute: 1 for stresses and moduli, and for creep the
// test's secant modulus |S|/max|λ − 1|, so a stretch error counts as the
// stress error it stands for.
std::vector<double> residual_weights(const TestCurve& curve, ResidualKind kind);

// The weighted model − data of several curves against one material.
class CurveSet {
 public:
  CurveSet(const UmatLibrary& library, std::vector<const TestCurve*> curves, ResidualKind kind);

  int residual_count() const { return count_; }
  // The curve (0, 1, ... within the set) of each residual.
  std::vector<int> groups() const;
  const std::vector<const TestCurve*>& curves() const { return curves_; }
  // False when the material cannot follow one of the paths.
  bool residuals(const Material& material, std::vector<double>& r);
  // The measured values times their weights: the residuals of a model that
  // gives 0 everywhere, negated.
  std::vector<double> weighted_measured() const;
  int evaluations = 0;
  // Told the count after each evaluation (a fit's progress line).
  std::function<void(int evaluations)> progress;

 private:
  const UmatLibrary& library_;
  std::vector<const TestCurve*> curves_;
  std::vector<std::vector<double>> measured_, weights_;
  int count_ = 0;
};

// The error summary of the model on a curve (index `index` of the input).
CurveFit summarize_curve(const TestCurve& curve, std::size_t index, const CurveResponse& response);

}  // namespace viscohyper::driver
