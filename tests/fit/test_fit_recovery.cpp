// Calibration against data the driver generates from known constants: the
// constants come back (exactly without noise, within their standard errors
// with noise), the relaxation spectrum of three branches comes back, and a
// fit to one mode that is unstable in another is reported as such.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "driver_support.hpp"
#include "fit/calibration.hpp"

namespace viscohyper::driver {
namespace {

using testing::material_library;

// Noise-free data are met to the Newton tolerance of the simulations (1e-8
// of μ0), which moves the constants by far less than this.
constexpr double NOISE_FREE_RTOL = 1e-6;
// With noise, each constant lies within this many standard errors of the
// truth (3σ: a 0.3 % chance per constant for normal errors; the seed is fixed).
constexpr double STANDARD_ERRORS_ALLOWED = 3.0;
constexpr double NOISE = 0.01;  // relative, 1 %
constexpr unsigned NOISE_SEED = 20240501;
// The relaxation spectrum is recovered through a nonlinear refinement in
// ln g and ln τ stopped by its step tolerance; noise-free data give this.
constexpr double SPECTRUM_RTOL = 1e-5;

const HyperelasticConstants TRUTH{0.25, -0.01, 0.0008, 0.04};
constexpr double TRUTH_BULK = 200.0;

std::vector<double> spaced(double from, double to, int n) {
  std::vector<double> v;
  for (int k = 0; k < n; ++k) v.push_back(from + (to - from) * k / (n - 1));
  return v;
}

// Standard normal numbers from mt19937 (whose sequence the standard fixes)
// by Box–Muller, so the noise is the same with every standard library.
class Noise {
 public:
  explicit Noise(unsigned seed) : engine_(seed) {}
  double normal() {
    const double u1 = (static_cast<double>(engine_()) + 1.0) / 4294967296.0;
    const double u2 = static_cast<double>(engine_()) / 4294967296.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
  }

 private:
  std::mt19937 engine_;
};

TestCurve synthetic(TestKind kind, const Material& material, const std::vector<double>& stretches,
                    Noise* noise = nullptr) {
  TestCurve curve;
  curve.kind = kind;
  curve.source = std::string(test_kind_name(kind)) + ".csv";
  const auto stress = simulate_stretches(material_library(), material, loading_mode(kind), stretches);
  for (std::size_t i = 0; i < stretches.size(); ++i)
    curve.points.push_back({stretches[i], stress[i] * (noise ? 1.0 + NOISE * noise->normal() : 1.0),
                            static_cast<int>(i) + 2});
  return curve;
}

FitInput three_modes(const Material& material, Noise* noise = nullptr) {
  FitInput input;
  input.source = "synthetic";
  input.curves.push_back(synthetic(TestKind::uniaxial, material, spaced(1.1, 5.0, 15), noise));
  input.curves.push_back(synthetic(TestKind::equibiaxial, material, spaced(1.1, 2.8, 10), noise));
  input.curves.push_back(synthetic(TestKind::planar, material, spaced(1.1, 4.0, 10), noise));
  return input;
}

TEST(FitRecovery, NoiseFreeThreeModesGiveTheConstantsBack) {
  const Material truth = hyperelastic_material(TRUTH, TRUTH_BULK);
  for (const ResidualKind residual : {ResidualKind::relative, ResidualKind::absolute}) {
    FitInput input = three_modes(truth);
    input.bulk = TRUTH_BULK;
    const FitResult result = fit_material(material_library(), input, {residual});
    ASSERT_EQ(result.hyperelastic.size(), 4u);
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(result.hyperelastic[k].value, TRUTH[k], NOISE_FREE_RTOL * std::abs(TRUTH[k]))
          << result.hyperelastic[k].name << (residual == ResidualKind::absolute ? " (absolute)" : " (relative)");
    EXPECT_EQ(result.constants[BULK], TRUTH_BULK);
    for (const auto& c : result.curves) EXPECT_LT(c.rms_relative, NOISE_FREE_RTOL);
    for (const auto& v : result.stability) EXPECT_TRUE(v.stable) << test_kind_name(v.mode);
  }
}

TEST(FitRecovery, BulkModulusFromPoissonsRatioFollowsTheFittedShearModulus) {
  constexpr double POISSON = 0.49;
  const double bulk = bulk_from_poisson(POISSON, 2.0 * (TRUTH[0] + TRUTH[3]));
  FitInput input = three_modes(hyperelastic_material(TRUTH, bulk));
  input.poisson = POISSON;
  const FitResult result = fit_material(material_library(), input, {});
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(result.hyperelastic[k].value, TRUTH[k], NOISE_FREE_RTOL * std::abs(TRUTH[k])) << k;
  EXPECT_NEAR(result.constants[BULK], bulk, NOISE_FREE_RTOL * bulk);
}

TEST(FitRecovery, OnePercentNoiseStaysWithinTheReportedStandardErrors) {
  Noise noise(NOISE_SEED);
  FitInput input = three_modes(hyperelastic_material(TRUTH, TRUTH_BULK), &noise);
  input.bulk = TRUTH_BULK;
  const FitResult result = fit_material(material_library(), input, {ResidualKind::relative});
  for (int k = 0; k < 4; ++k) {
    const Estimate& e = result.hyperelastic[k];
    ASSERT_TRUE(std::isfinite(e.standard_error) && e.standard_error > 0.0) << e.name;
    EXPECT_LE(std::abs(e.value - TRUTH[k]), STANDARD_ERRORS_ALLOWED * e.standard_error)
        << e.name << " = " << e.value << " ± " << e.standard_error << ", true " << TRUTH[k];
  }
  // The residuals are the noise: about 1 % RMS on every curve.
  for (const auto& c : result.curves) {
    EXPECT_GT(c.rms_relative, 0.5 * NOISE);
    EXPECT_LT(c.rms_relative, 2.0 * NOISE);
  }
}

TEST(FitRecovery, RelaxationOfThreeBranchesGivesTheSpectrumBack) {
  const std::array<double, 3> g{0.3, 0.2, 0.1}, tau{0.1, 1.0, 10.0};
  Material truth = hyperelastic_material(TRUTH, TRUTH_BULK);
  for (int n = 0; n < 3; ++n) {
    truth.constants[G1 + n] = g[n];
    truth.constants[TAU1 + n] = tau[n];
  }
  TestCurve curve;
  curve.kind = TestKind::relaxation;
  curve.source = "relaxation.csv";
  curve.relaxation = {TestKind::uniaxial, 1.5, 0.02};
  curve.points.push_back({0.0, 0.0, 2});
  for (int k = 0; k <= 40; ++k) curve.points.push_back({0.02 * std::pow(1e4, k / 40.0), 0.0, k + 3});
  const auto stress = simulate_relaxation(material_library(), truth, curve);
  for (std::size_t i = 0; i < stress.size(); ++i) curve.points[i].stress = stress[i];

  FitInput input;
  input.source = "synthetic";
  input.bulk = TRUTH_BULK;
  input.hyperelastic = TRUTH;
  input.curves.push_back(curve);
  const FitResult result = fit_material(material_library(), input, {});
  ASSERT_TRUE(result.viscous_fitted);
  for (int n = 0; n < 3; ++n) {
    EXPECT_NEAR(result.constants[G1 + n], g[n], SPECTRUM_RTOL * g[n]) << "g" << n + 1;
    EXPECT_NEAR(result.constants[TAU1 + n], tau[n], SPECTRUM_RTOL * tau[n]) << "tau" << n + 1;
  }
  EXPECT_NEAR(result.instantaneous_shear_modulus() / result.long_term_shear_modulus(), 1.6, 1.6 * SPECTRUM_RTOL);
}

TEST(FitRecovery, SingleModeFitUnstableInAnotherModeIsReported) {
  // Stable in uniaxial tension to λ ≈ 2.4, but in equibiaxial tension only to
  // λ ≈ 1.8: a uniaxial test to λ = 2 cannot see it.
  const HyperelasticConstants negative_w2{0.3, 0.0, 0.0, -0.05};
  FitInput input;
  input.source = "synthetic";
  input.bulk = 300.0;
  input.curves.push_back(synthetic(TestKind::uniaxial, hyperelastic_material(negative_w2, 300.0), spaced(1.05, 2.0, 12)));
  const FitResult result = fit_material(material_library(), input, {});
  ASSERT_EQ(result.stability.size(), 3u);
  const ModeVerdict& uniaxial = result.stability[0];
  const ModeVerdict& equibiaxial = result.stability[1];
  EXPECT_EQ(uniaxial.mode, TestKind::uniaxial);
  EXPECT_TRUE(uniaxial.stable);
  EXPECT_TRUE(uniaxial.fitted);
  EXPECT_EQ(equibiaxial.mode, TestKind::equibiaxial);
  EXPECT_FALSE(equibiaxial.fitted);
  EXPECT_FALSE(equibiaxial.stable);
  EXPECT_GT(equibiaxial.lost_at, 1.0);
  EXPECT_LT(equibiaxial.lost_at, 2.0);
  bool warned = false;
  for (const auto& w : result.warnings)
    warned = warned || (w.find("UNSTABLE in equibiaxial loading") != std::string::npos &&
                        w.find("fitted to uniaxial data only") != std::string::npos);
  EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace viscohyper::driver
