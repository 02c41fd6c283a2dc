// Kinematics: invariants, Cayley–Hamilton inverse, A1, A2 and the guard.
#include "hyperelastic/kinematics.hpp"
#include "library/support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace viscohyper;

namespace {

constexpr double ROUNDING = 1e-14;  // a few ulps of O(1) quantities

// A symmetric tensor in Voigt6 form, diagonal with the given entries.
void expect_diagonal(const Voigt6& actual, const std::array<double, 3>& diagonal, const char* what) {
  for (int m = 0; m < 6; ++m) EXPECT_NEAR(actual[m], m < 3 ? diagonal[m] : 0.0, ROUNDING) << what << "[" << m << "]";
}

double entry(const Voigt6& a, int i, int j) { return a[VOIGT_INDEX[i][j]]; }

struct DiagonalCase {
  const char* name;
  vh_test::Strain emec;
  double vj;
  double i1, i2, tr_c_inv, i1_bar, i2_bar;
  std::array<double, 3> c_inv, c_inv_sq, a1, a2;
};

class DiagonalKinematics : public testing::TestWithParam<DiagonalCase> {};

TEST_P(DiagonalKinematics, MatchesHandWorkedValues) {
  const DiagonalCase& tc = GetParam();
  double vj = tc.vj;
  const Kinematics k = compute_kinematics(tc.emec.data(), vj);
  const TangentKinematics t = tangent_kinematics(k);
  EXPECT_EQ(vj, tc.vj);
  EXPECT_NEAR(k.i1, tc.i1, ROUNDING);
  EXPECT_NEAR(k.i2, tc.i2, ROUNDING);
  EXPECT_NEAR(t.tr_c_inv, tc.tr_c_inv, ROUNDING);
  EXPECT_NEAR(k.i1_bar, tc.i1_bar, ROUNDING);
  EXPECT_NEAR(k.i2_bar, tc.i2_bar, ROUNDING);
  expect_diagonal(k.c_inv, tc.c_inv, "C^-1");
  expect_diagonal(t.c_inv_sq, tc.c_inv_sq, "C^-2");
  expect_diagonal(t.a1, tc.a1, "A1");
  expect_diagonal(t.a2, tc.a2, "A2");
}

const double CBRT2_SQ = std::pow(2.0, -2.0 / 3.0);
const double CBRT2_4 = std::pow(2.0, -4.0 / 3.0);

INSTANTIATE_TEST_SUITE_P(
    Cases, DiagonalKinematics,
    testing::Values(
        DiagonalCase{"reference", {0, 0, 0, 0, 0, 0}, 1.0, 3, 3, 3, 3, 3, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
        // C = diag(4, 1, 1), J = 2 = sqrt(det C)
        DiagonalCase{"uniaxial_stretch_2", {1.5, 0, 0, 0, 0, 0}, 2.0, 6, 9, 9.0 / 4, 6 * CBRT2_SQ, 9 * CBRT2_4,
                     {0.25, 1, 1}, {1.0 / 16, 1, 1}, {0.5, -1, -1}, {-1.0 / 8, 0.25, 0.25}},
        // J = 2 with C = I: every C^-1 quantity carries det C / J^2 = 1/4, and
        // tr C^-1 is the contraction C^-2 : C = 3/16, not the diagonal sum 3/4.
        DiagonalCase{"inconsistent_j", {0, 0, 0, 0, 0, 0}, 2.0, 3, 3, 3.0 / 16, 3 * CBRT2_SQ, 3 * CBRT2_4,
                     {0.25, 0.25, 0.25}, {1.0 / 16, 1.0 / 16, 1.0 / 16}, {0.75, 0.75, 0.75},
                     {3.0 / 64, 3.0 / 64, 3.0 / 64}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Kinematics, ShearStrainIsTensorComponent) {
  const vh_test::Strain e{0, 0, 0, 0.005, 0, 0};
  double vj = vh_test::consistent_j(e);
  const Kinematics k = compute_kinematics(e.data(), vj);
  EXPECT_EQ(k.c[3], 0.01);
  EXPECT_EQ(entry(k.c, 1, 0), 0.01);
}

// Whatever the strain, a collapsed Jacobian yields the record of the
// undeformed state and leaves 1 in the host's vj.
TEST(Kinematics, DegenerateJacobianResetsToIdentity) {
  const vh_test::Strain strain{0.3, -0.1, 0.2, 0.05, -0.02, 0.01};
  const vh_test::Strain zero{};
  double one = 1.0;
  const Kinematics reference = compute_kinematics(zero.data(), one);
  for (double vj_in : {0.0, -0.0, -2.0, -std::numeric_limits<double>::infinity(), 1e-30, DEGENERATE_J / 2}) {
    double vj = vj_in;
    const Kinematics k = compute_kinematics(strain.data(), vj);
    EXPECT_EQ(vj, 1.0) << vj_in;
    EXPECT_EQ(std::memcmp(&k, &reference, sizeof k), 0) << "vj = " << vj_in;
  }
  double just_above = 2e-30;
  const Kinematics k = compute_kinematics(zero.data(), just_above);
  EXPECT_EQ(just_above, 2e-30);
  EXPECT_NEAR(k.c_inv[0] / 2.5e59, 1.0, 1e-12);
}

TEST(Kinematics, NanJacobianPropagatesWithoutReset) {
  const vh_test::Strain e{0.1, 0, 0, 0, 0, 0};
  double vj = std::numeric_limits<double>::quiet_NaN();
  const Kinematics k = compute_kinematics(e.data(), vj);
  EXPECT_TRUE(std::isnan(vj));
  EXPECT_TRUE(std::isfinite(k.c[0]) && std::isfinite(k.i1));
  EXPECT_TRUE(std::isnan(k.c_inv[0]) && std::isnan(tangent_kinematics(k).a1[0]) && std::isnan(k.i1_bar));
}

// With J^2 = det C, C^-1 is the inverse, C^-2 its square, tr C^-1 the trace,
// and A1, A2 are orthogonal to C (the modified invariants do not change under dilatation).
TEST(Kinematics, ConsistentJacobianIdentities) {
  std::mt19937_64 rng(7);
  for (int trial = 0; trial < 50; ++trial) {
    const vh_test::Strain e = vh_test::random_strain(rng, 0.3);
    double vj = vh_test::consistent_j(e);
    const Kinematics k = compute_kinematics(e.data(), vj);
    const TangentKinematics t = tangent_kinematics(k);
    double a1_c = 0, a2_c = 0, trace = 0;
    for (int i = 0; i < 3; ++i) {
      trace += entry(k.c_inv, i, i);
      for (int j = 0; j < 3; ++j) {
        double identity = 0, square = 0;
        for (int m = 0; m < 3; ++m) {
          identity += entry(k.c, i, m) * entry(k.c_inv, m, j);
          square += entry(k.c_inv, i, m) * entry(k.c_inv, m, j);
        }
        EXPECT_NEAR(identity, i == j ? 1.0 : 0.0, 1e-13);
        EXPECT_NEAR(entry(t.c_inv_sq, i, j), square, 1e-13);
        a1_c += entry(t.a1, i, j) * entry(k.c, i, j);
        a2_c += entry(t.a2, i, j) * entry(k.c, i, j);
      }
    }
    EXPECT_NEAR(a1_c, 0.0, 1e-13);
    EXPECT_NEAR(a2_c, 0.0, 1e-13);
    EXPECT_NEAR(t.tr_c_inv, trace, 1e-13);
  }
}

}  // namespace
