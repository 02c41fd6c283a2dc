// The driver as an Abaqus-convention host: the conversion of σ and DDSDDE to
// S and ∂S/∂E, the same stress history as the other convention of the same
// material, cut-backs PNEWDT asks for, and the energy balance of SSE + SCD.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "input/case_file.hpp"
#include "input/measurements.hpp"
#include "driver_support.hpp"
#include "host/abaqus_point.hpp"
#include "host/simulation.hpp"
#include "host/tensors.hpp"
#include "report/csv.hpp"
#include "run/run_report.hpp"

namespace viscohyper::driver::testing {
namespace {

// Both libraries compute S with the same kernel; the Abaqus path adds the
// push-forward and its inverse and iterates on the converted tangent.
constexpr double SAME_HISTORY_RTOL = 1e-12;
// Conversions of σ and DDSDDE and back: a few dozen roundings.
constexpr double CONVERSION_RTOL = 1e-13;
// SSE + SCD against the trapezoid in E of the driver's own S: the library
// integrates the long-term part exactly, the trapezoid with an error of
// O(ΔE³) per increment.
constexpr double ENERGY_BALANCE_RTOL = 1e-3;

const UmatLibrary& abaqus_library() {
  static const UmatLibrary library(VISCOHYPER_ABAQUS_TEST_LIBRARY, Convention::abaqus);
  return library;
}

double relative_difference(const Mat6& a, const Mat6& b) {
  double diff = 0.0, scale = 0.0;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      diff = std::max(diff, std::abs(a[i][j] - b[i][j]));
      scale = std::max(scale, std::abs(b[i][j]));
    }
  return diff / scale;
}

TEST(AbaqusConversion, IsotropicLinearElasticityAtTheIdentityGivesShearModulusInTheShearSlot) {
  // λ = 2, G = 3: C_IJKL = λ δδ + G (δδ + δδ), at F = I with σ = 0.
  constexpr double LAME = 2.0, G = 3.0;
  Mat6 c{};
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) c[a][b] = LAME;
    c[a][a] += 2.0 * G;
    c[a + 3][a + 3] = G;
  }
  const Mat6 d = abaqus_tangent(identity3(), c, Voigt6{});
  EXPECT_DOUBLE_EQ(d[3][3], G);
  EXPECT_DOUBLE_EQ(d[0][0], LAME + 2.0 * G);
  EXPECT_DOUBLE_EQ(d[0][1], LAME);
}

TEST(AbaqusConversion, JaumannTermsOfAUniaxialStressByHand) {
  // σ = diag(s, 0, 0): G_1111 = 2s, G_1212 = G_1313 = s/2, the rest zero.
  const double s = 5.0;
  const Mat6 g = jaumann_stress_terms({s, 0, 0, 0, 0, 0});
  EXPECT_DOUBLE_EQ(g[0][0], 2.0 * s);
  EXPECT_DOUBLE_EQ(g[3][3], 0.5 * s);
  EXPECT_DOUBLE_EQ(g[4][4], 0.5 * s);
  EXPECT_DOUBLE_EQ(g[5][5], 0.0);
  EXPECT_DOUBLE_EQ(g[0][1], 0.0);
}

TEST(AbaqusConversion, TangentAndStressRoundTripAtAGeneralDeformation) {
  const Mat3 f{{{1.3, 0.2, -0.1}, {0.05, 0.9, 0.15}, {0.1, -0.2, 1.1}}};
  Mat6 c{};
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) c[a][b] = (a == b ? 10.0 : 0.0) + 0.3 * (a + 1) * (b + 1) / 7.0;
  const Voigt6 sigma{1.0, -0.5, 0.25, 0.3, -0.2, 0.1};
  EXPECT_LT(relative_difference(material_tangent(f, abaqus_tangent(f, c, sigma), sigma), c), CONVERSION_RTOL);
  const Voigt6 s = pk2_from_cauchy(f, sigma);
  const Voigt6 back = cauchy_stress(f, s, determinant(f));
  for (int m = 0; m < 6; ++m) EXPECT_NEAR(back[m], sigma[m], CONVERSION_RTOL);
}

TEST(AbaqusConversion, LogarithmicStrainOfAStretchAndOfSimpleShear) {
  const Mat3 stretch{{{1.5, 0, 0}, {0, 0.8, 0}, {0, 0, 1}}};
  const Mat3 e = logarithmic_strain(stretch);
  EXPECT_NEAR(e[0][0], std::log(1.5), 1e-15);
  EXPECT_NEAR(e[1][1], std::log(0.8), 1e-15);
  EXPECT_NEAR(e[0][1], 0.0, 1e-15);
  // Simple shear γ: the principal stretches of V are γ/2 ± √(1 + γ²/4), and
  // ln V12 = asinh(γ/2) / √(1 + γ²/4) (its principal axes at the angle 2θ with tan 2θ = 2/γ).
  const double gamma = 1.0;
  const Mat3 shear{{{1, gamma, 0}, {0, 1, 0}, {0, 0, 1}}};
  const Mat3 l = logarithmic_strain(shear);
  const double root = std::sqrt(1.0 + gamma * gamma / 4.0);
  EXPECT_NEAR(l[0][1], std::asinh(gamma / 2.0) / root, 1e-14);
  EXPECT_NEAR(l[0][0] + l[1][1], 0.0, 1e-14);  // isochoric: tr ln V = ln J = 0
}

TEST(AbaqusConversion, TheAbaqusLibrarysTangentConvertedIsTheOtherLibrarysDsDe) {
  // A loaded point: a sheared, stretched, compressed F reached in one
  // increment from the rest state, branches active.
  Material material;
  material.constants = rubber(0.3, 0.2, 0.1);
  const PointState start = reference_state(material);
  UmatInput input;
  input.deformation_gradient = Mat3{{{1.3, 0.25, 0.0}, {0.0, 0.85, 0.1}, {0.05, 0.0, 0.95}}};
  input.strain = lagrange_strain(input.deformation_gradient);
  input.jacobian = determinant(input.deformation_gradient);
  input.start = &start;
  input.dtime = 0.3;
  input.step_time = 0.3;
  std::vector<double> xstate;
  const UmatOutput calculix = call_umat(material_library(), material, input, xstate);
  const UmatOutput abaqus = call_umat(abaqus_library(), material, input, xstate);
  EXPECT_LT(relative_difference(unpack_stiffness(abaqus.stiff), unpack_stiffness(calculix.stiff)), 1e-12);
  for (int m = 0; m < 6; ++m) EXPECT_NEAR(abaqus.stress[m], calculix.stress[m], 1e-12 * material.constants[BULK]);
  EXPECT_GT(abaqus.stored_energy, 0.0);
}

struct ConventionCase {
  std::string name;
  std::string file;  // in examples/, or empty for the default case
  double newton_tolerance = NewtonSettings{}.tolerance;
  double history_tolerance = SAME_HISTORY_RTOL;
};
void PrintTo(const ConventionCase& c, std::ostream* os) { *os << c.name; }

class BothConventions : public ::testing::TestWithParam<ConventionCase> {};

Case convention_case(const ConventionCase& c) {
  return c.file.empty() ? default_case() : read_case_file(std::string(VISCOHYPER_EXAMPLES_DIR) + "/" + c.file);
}

// The stress scale of a run: μ0, or the largest stress reached (the
// push-forward and back round relative to the stress itself).
double run_stress_scale(const Case& c, const History& h) {
  double scale = stress_scale(c.material.constants);
  for (const Sample& a : h.samples)
    for (const double x : a.stress) scale = std::max(scale, std::abs(x));
  return scale;
}

// The call that ended in sample i, repeated: the strain that run converged
// to, from sample i - 1's state, with the sample's times and temperatures
// (TEMP the start's, as the Abaqus convention passes it). F = U = √C: S does
// not depend on the rotation.
UmatOutput replayed_call(const UmatLibrary& library, const Case& c, const History& h, std::size_t i) {
  const Sample &before = h.samples[i - 1], &end = h.samples[i];
  PointState start = reference_state(c.material);
  start.strain = before.strain;
  start.stress = before.stress;
  start.deformation_gradient = right_stretch(right_cauchy_green(before.strain));
  start.jacobian = before.jacobian;
  const auto values = h.state_of(i - 1);
  std::copy(values.begin(), values.end(), start.state_variables.begin());
  UmatInput input;
  input.strain = end.strain;
  input.deformation_gradient = right_stretch(right_cauchy_green(end.strain));
  input.jacobian = end.jacobian;
  input.start = &start;
  input.dtime = end.time - before.time;
  input.total_time_start = before.time;
  input.temperature = end.temperature;
  input.start_temperature = before.temperature;
  std::vector<double> xstate;
  return call_umat(library, c.material, input, xstate);
}

// Given the same strains, temperatures and state, the two libraries return
// the same S: whatever the two runs differ by beyond this is where their
// equilibrium iterations stopped.
TEST_P(BothConventions, GiveTheSameStressAtTheSameStrains) {
  const Case c = convention_case(GetParam());
  const History h = simulate(material_library(), c);  // the strains replayed
  const double scale = run_stress_scale(c, h);
  double worst = 0.0;  // MPa
  for (std::size_t i = 1; i < h.samples.size(); ++i) {
    const UmatOutput calculix = replayed_call(material_library(), c, h, i);
    const UmatOutput abaqus = replayed_call(abaqus_library(), c, h, i);
    for (int m = 0; m < 6; ++m) worst = std::max(worst, std::abs(abaqus.stress[m] - calculix.stress[m]));
  }
  // The push-forward and back round the volumetric terms, of the size of K.
  EXPECT_LT(worst, CONVERSION_RTOL * std::max(scale, bulk_of(c.material.constants)));
}

TEST_P(BothConventions, GiveTheSameStressHistory) {
  const ConventionCase& param = GetParam();
  const Case c = convention_case(param);
  SimulationSettings settings;
  settings.newton.tolerance = param.newton_tolerance;
  const History calculix = simulate(material_library(), c, {}, settings);
  const History abaqus = simulate(abaqus_library(), c, {}, settings);
  ASSERT_EQ(calculix.samples.size(), abaqus.samples.size());
  const double scale = run_stress_scale(c, calculix);
  double worst_stress = 0.0, worst_strain = 0.0;
  for (std::size_t i = 0; i < calculix.samples.size(); ++i) {
    const Sample &a = calculix.samples[i], &b = abaqus.samples[i];
    ASSERT_EQ(a.time, b.time);
    // A held stress is met to the residual each run's iterations accepted,
    // no closer: that much of a difference is the equilibrium iterations'.
    const double iterations_apart = a.residual + b.residual;
    for (int m = 0; m < 6; ++m) {
      worst_stress = std::max(worst_stress, std::max(0.0, std::abs(a.stress[m] - b.stress[m]) - iterations_apart) / scale);
      worst_strain = std::max(worst_strain, std::abs(a.strain[m] - b.strain[m]));
    }
    worst_stress =
        std::max(worst_stress, std::max(0.0, std::abs(a.nominal_11 - b.nominal_11) - iterations_apart) / scale);
  }
  EXPECT_LT(worst_stress, param.history_tolerance);
  EXPECT_LT(worst_strain, param.history_tolerance);
  EXPECT_EQ(abaqus.convention, Convention::abaqus);
}

INSTANTIATE_TEST_SUITE_P(Cases, BothConventions,
                         ::testing::Values(ConventionCase{"default", ""}, ConventionCase{"relaxation", "relaxation.toml"},
                                           ConventionCase{"creep", "creep.toml"},
                                           ConventionCase{"cyclic", "cyclic.toml"},
                                           ConventionCase{"simple_shear", "simple_shear.toml"},
                                           ConventionCase{"shear_creep", "shear_creep.toml"},
                                           // A shifted material: held at another temperature, and heated
                                           // during a hold (TEMP and DTEMP against the stored start).
                                           ConventionCase{"relaxation_40C", "temperature/relaxation_40C.toml"},
                                           ConventionCase{"heated_hold", "temperature/ramp.toml"},
                                           // Creep held with every branch relaxed: from the trend's guess a
                                           // run converges in one iteration wherever its first iterate
                                           // happens to meet the tolerance, and at 1e-10 one run stops
                                           // there (t = 21.9 s: residual 8.3e-11) where the other iterates
                                           // once more, 8.4e-11 apart in strain. At 1e-12 both iterate to
                                           // the residual rounding of E through K = 1000 MPa leaves
                                           // (1.7e-11 MPa), a strain of the same size over the long-term
                                           // modulus, which the branches carry on for a few tau: up to
                                           // 2e-11 apart, against 1e-10.
                                           ConventionCase{"creep_40C", "temperature/creep_40C.toml", 1e-12, 1e-10}),
                         [](const auto& info) { return info.param.name; });

TEST(AbaqusEnergy, ClosedCycleBalancesStoredPlusDissipatedAgainstTheWork) {
  // A stretch to 1.5 and back, then a long rest: the branches relax, SSE
  // returns to nothing and SCD is the loop's area.
  const Case c = make_case(rubber(0.3, 0.2, 0.1),
                           {stretch_step(Mode::uniaxial, 1.5, 1.0, 40), stretch_step(Mode::uniaxial, 1.0, 1.0, 40),
                            stretch_step(Mode::uniaxial, 1.0, 200.0, 60, Spacing::log)});
  const History h = simulate(abaqus_library(), c);
  const RunReport r = run_report(c, h, {});
  ASSERT_TRUE(r.energy);
  EXPECT_GT(r.energy->dissipated, 0.0);
  EXPECT_LT(std::abs(r.energy->imbalance()), ENERGY_BALANCE_RTOL * r.energy->peak_work);
  EXPECT_LT(r.energy->stored, ENERGY_BALANCE_RTOL * r.energy->peak_work);
  // SCD never decreases.
  for (std::size_t i = 1; i < h.samples.size(); ++i)
    EXPECT_GE(h.samples[i].dissipated_energy, h.samples[i - 1].dissipated_energy - 1e-15) << i;
}

TEST(AbaqusEnergy, CalculixRunsReportNoEnergies) {
  const History h = simulate(material_library(), default_case());
  EXPECT_FALSE(run_report(default_case(), h, {}).energy);
  std::ostringstream csv;
  write_csv(csv, h, false);
  EXPECT_EQ(csv.str().find("SSE"), std::string::npos);
}

TEST(AbaqusEnergy, TheRunsCsvWithEnergiesReadsBackAsTestDataForFit) {
  const Case c = make_case(rubber(0.3, 0.2, 0.1), {stretch_step(Mode::uniaxial, 1.5, 0.1, 5),
                                                   stretch_step(Mode::uniaxial, 1.5, 10.0, 20)});
  for (const bool state : {false, true}) {
    std::ostringstream calculix, abaqus;
    write_csv(calculix, simulate(material_library(), c), state);
    write_csv(abaqus, simulate(abaqus_library(), c), state);
    const TestCurve a = parse_test_curve(calculix.str(), "run.csv");
    const TestCurve b = parse_test_curve(abaqus.str(), "run.csv");
    EXPECT_EQ(b.kind, a.kind);
    EXPECT_EQ(b.reading, a.reading);
    ASSERT_EQ(b.points.size(), a.points.size());
  }
}

TEST(AbaqusPnewdt, TheDriverCutsTheIncrementsTheLibraryAsksToCut) {
  // The spy asks for PNEWDT = 0.5 whenever a step beyond 20 % log strain is
  // larger than 0.012: the default ramp's steps of about 0.02 are halved there.
  const UmatLibrary spy(VISCOHYPER_ABAQUS_PNEWDT_LIBRARY, Convention::abaqus);
  const Case c = default_case();
  const History cut = simulate(spy, c);
  const History plain = simulate(abaqus_library(), c);
  EXPECT_GT(cut.pnewdt_cutbacks, 0);
  EXPECT_EQ(cut.cutbacks, cut.pnewdt_cutbacks);
  EXPECT_EQ(cut.samples.size(), plain.samples.size() + static_cast<std::size_t>(cut.pnewdt_cutbacks));
  int flagged = 0;
  for (std::size_t i = 1; i < cut.samples.size(); ++i) {
    const double log_strain = 0.5 * std::log(1.0 + 2.0 * cut.samples[i].strain[0]);
    const double step = log_strain - 0.5 * std::log(1.0 + 2.0 * cut.samples[i - 1].strain[0]);
    if (log_strain > 0.2) {
      EXPECT_LE(std::abs(step), 0.012) << "t = " << cut.samples[i].time;
    }
    flagged += cut.samples[i].cutbacks;
  }
  EXPECT_EQ(flagged, cut.pnewdt_cutbacks);
  // Where no cut was asked for, the history is the plain library's; the end
  // of the ramp is reached at the same time with a nearby stress.
  EXPECT_EQ(cut.samples[1].stress, plain.samples[1].stress);
  std::ostringstream csv;
  write_csv(csv, cut, false);
  EXPECT_NE(csv.str().find(",SSE,SCD,cutbacks\n"), std::string::npos);
}

TEST(AbaqusPnewdt, ARequestThatNeverEndsStopsTheRunNamingIt) {
  // Every increment of a ramp to λ = 3 in one increment goes beyond 20 %
  // log strain with a step far above 0.012: eight cut-backs by half cannot
  // bring it below, so the run stops.
  const UmatLibrary spy(VISCOHYPER_ABAQUS_PNEWDT_LIBRARY, Convention::abaqus);
  SimulationSettings settings;
  settings.max_cutbacks = 3;
  const Case c = make_case(rubber(0.3, 0.2, 0.1), {stretch_step(Mode::uniaxial, 3.0, 1.0, 1)});
  const std::string message = error_of([&] { simulate(spy, c, {}, settings); });
  EXPECT_NE(message.find("asked for a smaller increment (PNEWDT < 1)"), std::string::npos) << message;
  EXPECT_NE(message.find("cut back 3 times"), std::string::npos) << message;
}

}  // namespace
}  // namespace viscohyper::driver::testing
