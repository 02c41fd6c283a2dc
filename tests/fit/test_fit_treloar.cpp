// Treloar's data through the whole fit: at a bulk modulus large enough for
// rubber, the absolute-residual fit of all three modes together is the
// incompressible least-squares optimum (computed here from the closed forms,
// apart from the fit's own start); and the fit works at every K/μ0 from 10
// to 10^6, where the rounding floor of the driver's Newton decides whether
// the stiff lateral directions converge.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>

#include "driver_support.hpp"
#include "fit/calibration.hpp"

namespace viscohyper::driver {
namespace {

using testing::material_library;

const std::string FIT_CASE = std::string(VISCOHYPER_SOURCE_DIR) + "/examples/fit-treloar/fit.toml";

// Incompressible nominal stress of each mode from the work per unit volume,
// with the principal stretches uniaxial (λ, λ^-1/2, λ^-1/2), equibiaxial
// (λ, λ, λ^-2, two directions doing work) and planar (λ, 1, λ^-1):
// P = W1 dI1/dλ + W2 dI2/dλ (halved for equibiaxial), W1 = w1_0 + w1_1 t +
// w1_2 t², t = I1 − 3, W2 = w2_0: linear in the four constants.
std::array<double, 4> stress_row(TestKind kind, double l) {
  double i1 = 0.0, a = 0.0, b = 0.0;  // P = a W1 + b W2
  switch (kind) {
    case TestKind::uniaxial:  // I1 = λ² + 2/λ, I2 = 2λ + 1/λ²
      i1 = l * l + 2.0 / l;
      a = 2.0 * (l - 1.0 / (l * l));
      b = 2.0 * (1.0 - 1.0 / (l * l * l));
      break;
    case TestKind::equibiaxial:  // I1 = 2λ² + 1/λ⁴, I2 = λ⁴ + 2/λ²
      i1 = 2.0 * l * l + 1.0 / std::pow(l, 4);
      a = 2.0 * (l - 1.0 / std::pow(l, 5));
      b = 2.0 * (l * l * l - 1.0 / (l * l * l));
      break;
    default:  // planar: I1 = I2 = λ² + 1 + 1/λ²
      i1 = l * l + 1.0 + 1.0 / (l * l);
      a = 2.0 * (l - 1.0 / (l * l * l));
      b = a;
      break;
  }
  const double t = i1 - 3.0;
  return {a, a * t, a * t * t, b};
}

// Unweighted normal equations in long double, solved by Gaussian elimination
// with partial pivoting: the optimum of Σ(P_model − P_data)².
std::array<double, 4> incompressible_least_squares(const std::vector<TestCurve>& curves) {
  long double n[4][5] = {};
  for (const auto& curve : curves)
    for (const auto& p : curve.points) {
      const auto row = stress_row(curve.kind, p.x);
      for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) n[i][j] += static_cast<long double>(row[i]) * row[j];
        n[i][4] += static_cast<long double>(row[i]) * p.measured;
      }
    }
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(n[r][c]) > std::fabs(n[pivot][c])) pivot = r;
    for (int k = 0; k < 5; ++k) std::swap(n[c][k], n[pivot][k]);
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const long double f = n[r][c] / n[c][c];
      for (int k = c; k < 5; ++k) n[r][k] -= f * n[c][k];
    }
  }
  std::array<double, 4> w{};
  for (int i = 0; i < 4; ++i) w[i] = static_cast<double>(n[i][4] / n[i][i]);
  return w;
}

TEST(Treloar, AbsoluteFitAtARubbersBulkModulusIsTheIncompressibleOptimum) {
  const FitInput base = read_fit_case(FIT_CASE);
  const auto optimum = incompressible_least_squares(base.curves);
  for (const double bulk : {2000.0, 20000.0}) {
    FitInput input = base;
    input.bulk = bulk;
    input.poisson.reset();
    FitSettings settings;
    settings.residual = ResidualKind::absolute;
    for (const bool joint : {false, true}) {
      settings.joint = joint;
      const FitResult result = fit_material(material_library(), input, settings);
      EXPECT_TRUE(result.staged.converged) << result.staged.status;
      for (int k = 0; k < 4; ++k) {
        const Estimate& e = result.staged.estimates[static_cast<std::size_t>(k)];
        const double distance = std::abs(e.value - optimum[static_cast<std::size_t>(k)]) / e.standard_error;
        if (!joint)
          std::printf("K = %g: %s = %.6g, incompressible %.6g, %.2f standard errors apart\n", bulk, e.name.c_str(),
                      e.value, optimum[static_cast<std::size_t>(k)], distance);
        EXPECT_LE(distance, 1.0) << e.name << " at K = " << bulk;
      }
    }
  }
}

TEST(Treloar, FitsAtEveryBulkModulusFromTenToAMillionShearModuli) {
  const FitInput base = read_fit_case(FIT_CASE);
  const double mu0 = 0.373;  // of the default fit, close enough to set K/μ0
  for (const double ratio : {10.0, 1e2, 1e3, 1e4, 1e5, 1e6}) {
    FitInput input = base;
    input.bulk = ratio * mu0;
    input.poisson.reset();
    for (const ResidualKind residual : {ResidualKind::relative, ResidualKind::absolute}) {
      FitResult result;
      FitSettings settings;
      settings.residual = residual;
      ASSERT_NO_THROW(result = fit_material(material_library(), input, settings)) << "K/μ0 = " << ratio;
      EXPECT_TRUE(result.staged.converged) << "K/μ0 = " << ratio << ": " << result.staged.status;
      // A compressible material describes rubber less well, but no worse than this.
      for (const auto& c : result.staged.curves) EXPECT_LT(c.rms_relative, 0.3) << c.source << ", K/μ0 = " << ratio;
      EXPECT_FALSE(result.unstable_inside_data) << "K/μ0 = " << ratio;
    }
  }
}

}  // namespace
}  // namespace viscohyper::driver
