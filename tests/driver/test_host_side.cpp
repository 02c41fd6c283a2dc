// The host's own mechanics: kinematics it derives from the strain, the
// unpacking of the tangent, increment spacing and where each step may start.
#include <gtest/gtest.h>

#include <cmath>

#include "common/error.hpp"
#include "host/load_path.hpp"
#include "host/material_point.hpp"
#include "host/tensors.hpp"
#include "host/umat_library.hpp"

namespace viscohyper::driver {
namespace {

constexpr double ROUNDING = 1e-14;  // a few ulps of quantities of order one

TEST(HostKinematics, RightStretchSquaresToC) {
  struct Case {
    const char* name;
    Voigt6 strain;
  };
  for (const Case& c : {Case{"generic", {0.3, -0.1, 0.05, 0.12, -0.04, 0.07}}, Case{"shear only", {0, 0, 0, 0.4, 0, 0}},
                        Case{"compression", {-0.3, 0.2, 0.2, 0, 0, 0.1}}}) {
    const Mat3 cg = right_cauchy_green(c.strain);
    const Mat3 u = right_stretch(cg);
    const Mat3 uu = multiply(u, u);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(uu[i][j], cg[i][j], ROUNDING) << c.name << " " << i << j;
        EXPECT_EQ(u[i][j], u[j][i]) << c.name;
      }
    EXPECT_NEAR(determinant(u), std::sqrt(determinant(cg)), ROUNDING) << c.name;
  }
  // A diagonal C gives the square roots exactly.
  const Mat3 u = right_stretch(right_cauchy_green({0.625, -0.18, 0.0, 0, 0, 0}));
  EXPECT_EQ(u[0][0], 1.5);
  EXPECT_EQ(u[1][1], std::sqrt(1.0 - 0.36));
  EXPECT_EQ(u[0][1], 0.0);
}

TEST(HostKinematics, StressMeasuresFromTheDeformationGradient) {
  // Simple shear F = I + γ e1⊗e2 with a hand-worked S.
  const double gamma = 0.5;
  Mat3 f = identity3();
  f[0][1] = gamma;
  const Voigt6 s{1.0, 2.0, 3.0, 0.25, 0.0, 0.0};
  const Voigt6 sigma = cauchy_stress(f, s, 1.0);
  // σ = F S Fᵀ: σ11 = S11 + 2γ S12 + γ² S22, σ12 = S12 + γ S22, σ22 = S22.
  EXPECT_NEAR(sigma[0], 1.0 + 2 * gamma * 0.25 + gamma * gamma * 2.0, ROUNDING);
  EXPECT_NEAR(sigma[3], 0.25 + gamma * 2.0, ROUNDING);
  EXPECT_NEAR(sigma[1], 2.0, ROUNDING);
  EXPECT_NEAR(sigma[2], 3.0, ROUNDING);
  EXPECT_NEAR(nominal_stress_11(f, s), 1.0 + gamma * 0.25, ROUNDING);  // P = F S
  EXPECT_EQ(lagrange_strain(f), (Voigt6{0.0, 0.125, 0.0, 0.25, 0.0, 0.0}));
}

TEST(HostKinematics, AdmissibleStrainsAreThoseWithPositiveDefiniteC) {
  EXPECT_TRUE(is_admissible_strain({0.2, -0.3, 0.1, 0.1, 0.0, 0.0}));
  EXPECT_FALSE(is_admissible_strain({-0.5, 0.0, 0.0, 0.0, 0.0, 0.0}));  // C11 = 0
  EXPECT_FALSE(is_admissible_strain({0.0, 0.0, 0.0, 0.6, 0.0, 0.0}));   // C12² > C11 C22
  EXPECT_FALSE(is_admissible_strain({std::nan(""), 0, 0, 0, 0, 0}));
}

TEST(TangentPacking, SlotsFollowTheHostOrder) {
  // stiff(n) holds T_ijkl for these (ij, kl) Voigt pairs, 1-based slots.
  const int expected[21][2] = {{0, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4},
                               {1, 4}, {2, 4}, {3, 4}, {4, 4}, {0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}};
  std::array<double, STIFFNESS_COUNT> stiff{};
  for (int n = 0; n < 21; ++n) stiff[n] = n + 1;
  const Mat6 t = unpack_stiffness(stiff);
  for (int n = 0; n < 21; ++n) {
    EXPECT_EQ(t[expected[n][0]][expected[n][1]], n + 1) << "slot " << n + 1;
    EXPECT_EQ(t[expected[n][1]][expected[n][0]], n + 1) << "slot " << n + 1;
  }
  // A Voigt shear strain entry E12 also moves E21: shear columns double, rows do not.
  const Mat6 k = voigt_strain_jacobian(t);
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) EXPECT_EQ(k[a][b], t[a][b] * (b >= 3 ? 2.0 : 1.0)) << a << b;
}

TEST(LibraryLookup, BesideTheProgramThenInLib) {
  // The build tree and the install tree both put programs in bin/ and libraries in lib/.
  const auto candidates = default_library_candidates("/opt/vh/bin/viscohyper");
  ASSERT_GE(candidates.size(), 2u);
  EXPECT_EQ(candidates.front().parent_path(), std::filesystem::path("/opt/vh/bin"));
  EXPECT_EQ(candidates.back().parent_path(), std::filesystem::path("/opt/vh/lib"));
#ifndef _WIN32
  EXPECT_EQ(candidates, (std::vector<std::filesystem::path>{"/opt/vh/bin/libviscohyper.so", "/opt/vh/lib/libviscohyper.so"}));
#endif
}

TEST(IncrementSpacing, LinearAndLog) {
  Step step;
  step.increments = 4;
  EXPECT_EQ(increment_fractions(step), (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
  step.spacing = Spacing::log;
  step.increments = 30;
  const auto ends = increment_fractions(step);
  ASSERT_EQ(ends.size(), 30u);
  EXPECT_EQ(ends.back(), 1.0);
  const double first = ends[0], last = ends[29] - ends[28];
  EXPECT_NEAR(last / first, 1000.0, 1e-9);  // three decades of increment size
  for (std::size_t k = 1; k < ends.size(); ++k) EXPECT_GT(ends[k] - ends[k - 1], k > 1 ? ends[k - 1] - ends[k - 2] : 0.0);
  step.increments = 1;
  EXPECT_EQ(increment_fractions(step), (std::vector<double>{1.0}));
}

PointState state_with(const Voigt6& strain, const Voigt6& stress) {
  PointState s;
  s.strain = strain;
  s.stress = stress;
  s.deformation_gradient = right_stretch(right_cauchy_green(strain));
  return s;
}

const Constants CONSTANTS{0.4, -0.04, 0.003, 0.02, 0, 0, 0, 1, 1, 1, 1000};

TEST(StepStart, ModesStartFromTheEndOfTheStepBefore) {
  const double lambda = 1.5, lateral = 1.0 / std::sqrt(lambda);
  const auto e = [](double l) { return 0.5 * (l * l - 1.0); };
  const PointState stretched = state_with({e(lambda), e(lateral), e(lateral), 0, 0, 0}, {0.8, 0, 0, 0, 0, 0});

  Step uniaxial;
  uniaxial.mode = Mode::uniaxial;
  uniaxial.target = 1.5;
  const StepPath hold = plan_step(uniaxial, 2, stretched, CONSTANTS, "c.toml");
  EXPECT_EQ(hold.start, 1.5);
  EXPECT_TRUE(is_hold(hold));
  const ControlPoint point = control_at(hold, 0.3);
  EXPECT_EQ(point.strain[0], e(1.5));
  EXPECT_EQ(point.stress_controlled, (std::array<bool, 6>{false, true, true, false, false, false}));

  Step creep;
  creep.mode = Mode::creep;
  creep.target = 2.0;
  const StepPath creep_path = plan_step(creep, 2, stretched, CONSTANTS, "c.toml");
  EXPECT_NEAR(creep_path.start, lambda * 0.8, ROUNDING);  // P11 = λ S11
  creep.measure = StressMeasure::pk2;
  EXPECT_EQ(plan_step(creep, 2, stretched, CONSTANTS, "c.toml").start, 0.8);

  Step shear;
  shear.mode = Mode::simple_shear;
  shear.target = 0.4;
  const ControlPoint sheared = control_at(plan_step(shear, 1, PointState{}, CONSTANTS, "c.toml"), 1.0);
  const Voigt6 e_shear{0, 0.5 * 0.4 * 0.4, 0, 0.2, 0, 0};
  for (int m = 0; m < 6; ++m) EXPECT_DOUBLE_EQ(sheared.strain[m], e_shear[m]) << m;
  EXPECT_EQ(sheared.jacobian, 1.0);
  EXPECT_EQ(sheared.deformation_gradient->at(0).at(1), 0.4);

  Step volume;
  volume.mode = Mode::volumetric;
  volume.target = 0.9;
  const ControlPoint squeezed = control_at(plan_step(volume, 1, PointState{}, CONSTANTS, "c.toml"), 1.0);
  EXPECT_EQ(squeezed.jacobian, 0.9);
  EXPECT_NEAR(determinant(right_cauchy_green(squeezed.strain)), 0.81, ROUNDING);
}

struct Unreachable {
  const char* name;
  Mode mode;
  Voigt6 strain, stress;
  const char* fragment;
};
void PrintTo(const Unreachable& c, std::ostream* os) { *os << c.name; }

class StepStartRejects : public ::testing::TestWithParam<Unreachable> {};

TEST_P(StepStartRejects, NamingStepLineAndValue) {
  const Unreachable& u = GetParam();
  Step step;
  step.mode = u.mode;
  step.target = 1.2;
  step.line = 17;
  try {
    plan_step(step, 3, state_with(u.strain, u.stress), CONSTANTS, "c.toml");
    FAIL() << "accepted";
  } catch (const DriverError& error) {
    const std::string message = error.what();
    EXPECT_EQ(message.rfind("c.toml:17: step 3 (" + std::string(mode_name(u.mode)) + ") cannot start", 0), 0u)
        << message;
    EXPECT_NE(message.find(u.fragment), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StepStartRejects,
    ::testing::Values(
        Unreachable{"planar_after_uniaxial", Mode::planar, {0.625, -0.17, -0.17, 0, 0, 0}, {0.8, 0, 0, 0, 0, 0},
                    "E22 = -0.17"},
        Unreachable{"equibiaxial_after_uniaxial", Mode::equibiaxial, {0.625, -0.17, -0.17, 0, 0, 0}, {},
                    "E22 = -0.17"},
        Unreachable{"uniaxial_with_lateral_stress", Mode::uniaxial, {0.1, 0, 0, 0, 0, 0}, {12, 10, 10, 0, 0, 0},
                    "S22 = 10"},
        Unreachable{"uniaxial_after_shear", Mode::uniaxial, {0, 0.02, 0, 0.1, 0, 0}, {}, "E12 = 0.1"},
        Unreachable{"simple_shear_after_stretch", Mode::simple_shear, {0.625, -0.17, -0.17, 0, 0, 0}, {},
                    "E11 = 0.625"},
        Unreachable{"volumetric_after_uniaxial", Mode::volumetric, {0.625, -0.17, -0.17, 0, 0, 0}, {},
                    "E22 = -0.17"},
        Unreachable{"creep_after_shear", Mode::creep, {0, 0.02, 0, 0.1, 0, 0}, {}, "E12 = 0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StepStart, StrainAndMixedStartAnywhere) {
  const PointState anywhere = state_with({0.1, 0.2, -0.1, 0.05, 0.02, 0.01}, {1, 2, 3, 4, 5, 6});
  Step strain;
  strain.mode = Mode::strain;
  strain.strain = {0.2, 0.2, -0.1, 0.05, 0.02, 0.01};
  const StepPath path = plan_step(strain, 2, anywhere, CONSTANTS, "c.toml");
  EXPECT_EQ(control_at(path, 0.0).strain, anywhere.strain);
  EXPECT_EQ(control_at(path, 1.0).strain, strain.strain);
  EXPECT_NEAR(control_at(path, 0.5).strain[0], 0.15, ROUNDING);

  Step mixed;
  mixed.mode = Mode::mixed;
  mixed.control = {Control::strain, Control::stress, Control::stress, Control::stress, Control::strain, Control::strain};
  mixed.stress = {0, 0, 0, 8, 0, 0};
  const ControlPoint half = control_at(plan_step(mixed, 2, anywhere, CONSTANTS, "c.toml"), 0.5);
  EXPECT_EQ(half.stress_controlled, (std::array<bool, 6>{false, true, true, true, false, false}));
  EXPECT_NEAR(half.stress[3], 6.0, ROUNDING);  // from S12 = 4 towards 8
  EXPECT_NEAR(half.stress[1], 1.0, ROUNDING);  // from S22 = 2 towards 0
  EXPECT_NEAR(half.strain[0], 0.05, ROUNDING);
}

}  // namespace
}  // namespace viscohyper::driver
