#include "host/newton.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "host/linear_algebra.hpp"

namespace viscohyper::driver {
namespace {

// Halvings of a Newton update that would leave C not positive definite.
constexpr int MAX_DAMPING_HALVINGS = 30;
// Ulps of the strain that the residual floor allows for: the stress is a
// sum of a few dozen rounded terms of the size K_ab (1 + |E_b|).
constexpr double STRAIN_ROUNDING_ULPS = 16.0;
// The rounding floor widens the tolerance at most to this fraction of the
// larger of the stress and the bulk modulus: near a collapsed C the tangent,
// and with it the floor, grows without bound, and a diverged iterate would
// otherwise pass as converged. A converged state of a nearly incompressible
// material needs up to about 1e-9 K (K/μ0 = 10^6, equibiaxial λ = 4.5), far
// more than 1e-6 of its stress.
constexpr double ROUNDING_FLOOR_CAP = 1e-6;

bool all_finite(const auto& values) {
  return std::all_of(values.begin(), values.end(), [](double x) { return std::isfinite(x); });
}

}  // namespace

std::string describe(IncrementFailure failure) {
  switch (failure) {
    case IncrementFailure::none:
      return "converged";
    case IncrementFailure::not_converged:
      return "the equilibrium iterations did not converge";
    case IncrementFailure::non_finite_stress:
      return "umat_ returned a non-finite stress or tangent";
    case IncrementFailure::singular_tangent:
      return "the tangent of the stress-controlled components is singular";
    case IncrementFailure::inadmissible_strain:
      return "the strain is not one any deformation produces (C not positive definite)";
    case IncrementFailure::smaller_increment_requested:
      return "umat_ asked for a smaller increment (PNEWDT < 1)";
  }
  return {};
}

IncrementResult solve_increment(const UmatLibrary& library, const Material& material, const PointState& accepted,
                                const ControlPoint& control, const IncrementTimes& times,
                                const NewtonSettings& settings, const std::optional<Voigt6>& free_guess) {
  IncrementResult result;
  solve_increment(library, material, accepted, control, times, settings, free_guess, result);
  return result;
}

void solve_increment(const UmatLibrary& library, const Material& material, const PointState& accepted,
                     const ControlPoint& control, const IncrementTimes& times, const NewtonSettings& settings,
                     const std::optional<Voigt6>& free_guess, IncrementResult& result) {
  result.failure = IncrementFailure::none;
  result.calls = 0;
  result.pnewdt = 1.0;
  result.residuals.clear();
  std::array<int, 6> free{};
  int n = 0;
  for (int m = 0; m < 6; ++m)
    if (control.stress_controlled[m]) free[n++] = m;
  const bool nominal_11 = control.measure_11 == StressMeasure::nominal && control.stress_controlled[0];
  const double tolerance = settings.tolerance * stress_scale(material.constants);

  Voigt6 strain = control.strain;
  for (int a = 0; a < n; ++a) strain[free[a]] = accepted.strain[free[a]];
  if (free_guess && n > 0) {
    Voigt6 guessed = strain;
    for (int a = 0; a < n; ++a) guessed[free[a]] = (*free_guess)[free[a]];
    if (is_admissible_strain(guessed)) strain = guessed;
  }

  // The end state's array is the scratch xstate of every call: it keeps
  // its storage from increment to increment.
  std::vector<double>& xstate = result.end.state_variables;
  result.residuals.reserve(static_cast<std::size_t>(std::max(settings.max_calls, 0)));
  SmallVector residual(n);
  for (int call = 1; call <= settings.max_calls; ++call) {
    const bool predictor = settings.linear_predictor && call == 1;
    const Mat3 c = right_cauchy_green(strain);
    if (!is_admissible_right_cauchy_green(c)) {
      result.failure = IncrementFailure::inadmissible_strain;
      return;
    }
    UmatInput input;
    // A solver's predictor call passes the strain of the start of the
    // increment with J and F already of the trial strain.
    input.strain = predictor ? accepted.strain : strain;
    input.ielas = predictor ? IELAS_LINEAR_PREDICTOR : 0;
    // F and vj of the trial strain, recomputed every iteration where the mode
    // does not know them exactly: U = √C and √det C (only then: value_or
    // would form the square root of C even when F is known).
    input.deformation_gradient = control.deformation_gradient ? *control.deformation_gradient : right_stretch(c);
    input.jacobian = control.jacobian ? *control.jacobian : std::sqrt(determinant(c));
    input.start = &accepted;
    input.dtime = times.dtime;
    input.step_time = times.step_time;
    input.total_time_start = times.total_time_start;
    input.temperature = times.temperature;
    input.start_temperature = times.start_temperature;
    const UmatOutput out = call_umat(library, material, input, xstate);
    const Voigt6& evaluated = input.strain;
    result.calls = call;
    // Before the stress is looked at: a library that asks for a cut-back may
    // leave it unusable. A NaN or non-positive PNEWDT is no request.
    if (out.pnewdt > 0.0 && out.pnewdt < 1.0) {
      result.failure = IncrementFailure::smaller_increment_requested;
      result.pnewdt = out.pnewdt;
      return;
    }
    if (!all_finite(out.stress)) {
      result.failure = IncrementFailure::non_finite_stress;
      return;
    }

    const double lambda_1 = nominal_11 ? std::sqrt(1.0 + 2.0 * evaluated[0]) : 1.0;
    double norm = 0.0;
    for (int a = 0; a < n; ++a) {
      const int m = free[a];
      const double measured = (m == 0 && nominal_11) ? lambda_1 * out.stress[0] : out.stress[m];
      residual[a] = measured - control.stress[m];
      norm = std::max(norm, std::abs(residual[a]));
    }
    result.residuals.push_back(norm);
    const bool tangent_finite = all_finite(out.stiff);
    // Read only for the free components: with none, the tangent is not needed.
    const Mat6 k = n > 0 ? voigt_strain_jacobian(unpack_stiffness(out.stiff)) : Mat6{};
    // Relative to the stress level too: at large stresses rounding alone
    // leaves residuals above a tolerance set by the modulus. And no tighter
    // than rounding of the strain itself allows: a stiff component (K/mu
    // large, C^-1 large in equibiaxial tension) turns an ulp of E into a
    // stress residual that no iteration can remove.
    double stress_level = 0.0;
    for (const double s : out.stress) stress_level = std::max(stress_level, std::abs(s));
    double rounding_floor = 0.0;
    if (tangent_finite) {
      for (int a = 0; a < n; ++a) {
        const int m = free[a];
        double row = 0.0;
        for (int b = 0; b < 6; ++b) row += std::abs(k[m][b]) * (1.0 + std::abs(evaluated[b]));
        rounding_floor = std::max(rounding_floor, STRAIN_ROUNDING_ULPS * DBL_EPSILON * row);
      }
    }
    rounding_floor = std::min(rounding_floor, ROUNDING_FLOOR_CAP * std::max({stress_scale(material.constants), stress_level,
                                                                             std::abs(bulk_of(material.constants))}));
    // The predictor's strain is not the increment's: it never converges it.
    const double accepted_residual = std::max({tolerance, settings.tolerance * stress_level, rounding_floor});
    if (!predictor && (n == 0 || norm <= accepted_residual)) {
      result.end.strain = strain;
      result.end.equilibrium_tolerance = n == 0 ? 0.0 : accepted_residual;
      result.end.stress = out.stress;
      result.end.deformation_gradient = input.deformation_gradient;
      result.end.jacobian = out.jacobian;
      result.end.stored_energy = out.stored_energy;
      result.end.dissipated_energy = out.dissipated_energy;
      return;
    }
    if (n == 0) continue;  // a predictor call with nothing to solve for
    if (!tangent_finite || !std::isfinite(norm)) {
      result.failure = IncrementFailure::non_finite_stress;
      return;
    }

    SquareMatrix jacobian(n, n);
    SmallVector rhs(n);
    for (int a = 0; a < n; ++a) {
      const int m = free[a];
      const double weight = (m == 0 && nominal_11) ? lambda_1 : 1.0;
      for (int b = 0; b < n; ++b) jacobian(a, b) = weight * k[m][free[b]];
      // d(λ1 S11)/dE11 = λ1 ∂S11/∂E11 + S11/λ1, since dλ1/dE11 = 1/λ1.
      if (m == 0 && nominal_11 && free[0] == 0) jacobian(a, 0) += out.stress[0] / lambda_1;
      rhs[a] = -residual[a];
      // The prescribed components move from the evaluated strain to the
      // trial's only on the predictor call (later calls are at the trial).
      for (int b = 0; b < 6; ++b)
        if (!control.stress_controlled[b]) rhs[a] -= weight * k[m][b] * (strain[b] - evaluated[b]);
    }
    const auto update = solve(jacobian, rhs);
    if (!update) {
      result.failure = IncrementFailure::singular_tangent;
      return;
    }
    double step = 1.0;
    Voigt6 trial = strain;
    for (int halving = 0; halving <= MAX_DAMPING_HALVINGS; ++halving, step *= 0.5) {
      trial = strain;
      for (int a = 0; a < n; ++a) trial[free[a]] = evaluated[free[a]] + step * (*update)[a];
      if (is_admissible_strain(trial)) break;
    }
    strain = trial;
  }
  result.failure = IncrementFailure::not_converged;
}

}  // namespace viscohyper::driver
