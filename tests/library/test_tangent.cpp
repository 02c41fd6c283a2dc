// The consistent tangent: closed forms, the worked examples, a central
// difference of the returned stress, symmetry, objectivity, and the fused
// 21-slot sweep against the 81-entry tensors.
#include "hyperelastic/elastic_stress.hpp"
#include "hyperelastic/kinematics.hpp"
#include "library/support.hpp"
#include "library/tangent_tensors.hpp"
#include "tangent/tangent.hpp"
#include "viscous/prony.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace viscohyper;
using vh_test::assemble_tangent;
using vh_test::constants_of;
using vh_test::isochoric_tangent;
using vh_test::Tensor4;
using vh_test::volumetric_tangent;

namespace {

constexpr double FD_STEP = 1e-6;          // strain perturbation of the central difference
constexpr double TANGENT_FD_RTOL = 1e-6;  // central difference, h = 1e-6, relative to the largest entry
constexpr double SYMMETRY_RTOL = 1e-13;   // major symmetry holds to rounding only

// w1_0, w1_1, w1_2, w2_0, g1..g3, tau1..tau3, K of the tangent's worked examples.
constexpr vh_test::Constants TANGENT_EXAMPLE{1.0, 0.1, 0.01, 0.2, 0.3, 0.2, 0.1, 1.0, 10.0, 100.0, 50.0};

double largest_magnitude(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::abs(x));
  return m;
}

// Reference state: T_vol = K d_ij d_kl, T_iso = 4(W1 + W2)(II - 1/3 d d), so
// only three distinct values appear in the 21 slots.
TEST(Tangent, ReferenceStateClosedForm) {
  vh_test::PointCall p;
  p.constants = TANGENT_EXAMPLE;
  p.dtime = 0.37;
  p.call();
  const double f = viscous_factor(branch_factors(constants_of(TANGENT_EXAMPLE).branches, 0.37));
  const double k = 50.0, w = 1.0 + 0.2;
  EXPECT_NEAR(f, 1.55, vh_test::quoted_tolerance(1.55, 3));
  for (int slot : {0, 2, 5}) {
    EXPECT_NEAR(p.stiff[slot], k + 8.0 / 3 * f * w, 1e-13);
    EXPECT_NEAR(p.stiff[slot], 55.0, vh_test::quoted_tolerance(55.0, 3));
  }
  for (int slot : {1, 3, 4}) {
    EXPECT_NEAR(p.stiff[slot], k - 4.0 / 3 * f * w, 1e-13);
    EXPECT_NEAR(p.stiff[slot], 47.5, vh_test::quoted_tolerance(47.5, 3));
  }
  for (int slot : {9, 14, 20}) {
    EXPECT_NEAR(p.stiff[slot], 2 * f * w, 1e-14);
    EXPECT_NEAR(p.stiff[slot], 3.71, vh_test::quoted_tolerance(3.71, 3));
  }
  for (int slot : {6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18, 19}) EXPECT_EQ(p.stiff[slot], 0.0) << "slot " << slot + 1;
}

// A J that does not equal sqrt(det C) runs the formulas unchanged.
TEST(Tangent, WorkedDeformedExampleWithInconsistentJ) {
  vh_test::PointCall p;
  p.constants = TANGENT_EXAMPLE;
  p.constants[4] = 0.0;
  p.dtime = 0.1;
  p.emec = {0.01, -0.02, 0.03, 0.004, -0.005, 0.006};
  p.vj = 1.02;
  p.call();
  EXPECT_NEAR(viscous_factor(branch_factors(constants_of(p.constants).branches, 0.1)), 1.30, vh_test::quoted_tolerance(1.30, 3));
  const std::pair<int, double> quoted[] = {{1, 51.8}, {2, 50.8},    {3, 58.8},    {6, 47.8},
                                           {7, -0.458}, {10, 2.17}, {14, -0.035}, {21, 2.07}};
  for (const auto& [slot, value] : quoted)
    EXPECT_NEAR(p.stiff[slot - 1], value, vh_test::quoted_tolerance(value, slot == 14 ? 2 : 3)) << "slot " << slot;
}

// The defining property: stiff is dS/dE of stre with the history held and J
// following the strain. Shear columns of the Voigt strain stand for both
// E_kl and E_lk, so their quotient is 2 T.
TEST(Tangent, CentralDifferenceOfReturnedStress) {
  std::mt19937_64 rng(2024);
  for (int trial = 0; trial < 8; ++trial) {
    vh_test::PointCall p;
    // Build a nonzero viscous history first, as a host would.
    for (int inc = 1; inc <= 3; ++inc) {
      p.emec = vh_test::random_strain(rng, 0.25);
      p.vj = vh_test::consistent_j(p.emec);
      p.call();
      p.accept();
    }
    p.emec = vh_test::random_strain(rng, 0.25);
    p.vj = vh_test::consistent_j(p.emec);
    p.icmd = 0;
    p.call();
    const double scale = largest_magnitude(p.stiff);
    const auto t = vh_test::unpack_stiffness(p.stiff.data());
    for (int b = 0; b < 6; ++b) {
      vh_test::Strain plus = p.emec, minus = p.emec;
      plus[b] += FD_STEP;
      minus[b] -= FD_STEP;
      const auto s_plus = vh_test::stress_at(p.constants, plus, p.dtime, p.xstateini);
      const auto s_minus = vh_test::stress_at(p.constants, minus, p.dtime, p.xstateini);
      const int k = VOIGT_PAIRS[b][0], l = VOIGT_PAIRS[b][1];
      for (int a = 0; a < 6; ++a) {
        const int i = VOIGT_PAIRS[a][0], j = VOIGT_PAIRS[a][1];
        const double quotient = (s_plus[a] - s_minus[a]) / (2 * FD_STEP);
        const double expected = (b < 3 ? 1.0 : 2.0) * t[((i * 3 + j) * 3 + k) * 3 + l];
        EXPECT_LT(std::abs(quotient - expected) / scale, TANGENT_FD_RTOL)
            << "trial " << trial << " d S(" << a << ") / d E(" << b << ")";
      }
    }
  }
}

// With vj held while the strain moves, the quotient is a different derivative:
// the check above would catch a tangent built on a recomputed J.
TEST(Tangent, HeldJacobianDoesNotReproduceTangent) {
  vh_test::PointCall p;
  p.emec = {0.1, -0.05, 0.02, 0.03, 0, 0};
  p.vj = vh_test::consistent_j(p.emec);
  p.call();
  vh_test::PointCall plus = p, minus = p;
  plus.emec[0] += FD_STEP;
  minus.emec[0] -= FD_STEP;
  plus.call();
  minus.call();
  EXPECT_GT(std::abs((plus.stre[0] - minus.stre[0]) / (2 * FD_STEP) - p.stiff[0]) / p.stiff[0], 0.1);
}

struct Deformed {
  Kinematics kin;
  EnergyDerivatives w;
  double f;
};

Deformed deformed_state(std::mt19937_64& rng, bool consistent) {
  Deformed d;
  const vh_test::Strain e = vh_test::random_strain(rng, 0.3);
  double vj = vh_test::consistent_j(e) * (consistent ? 1.0 : 1.03);
  d.kin = compute_kinematics(e.data(), vj);
  d.w = energy_derivatives(d.kin, constants_of(vh_test::FILLED_RUBBER).elastic);
  d.f = viscous_factor(branch_factors(constants_of(vh_test::FILLED_RUBBER).branches, 0.05));
  return d;
}

TEST(Tangent, MinorSymmetryExactMajorSymmetryToRounding) {
  std::mt19937_64 rng(5);
  for (int trial = 0; trial < 20; ++trial) {
    const Deformed d = deformed_state(rng, trial % 2 == 0);
    const Tensor4 t = assemble_tangent(volumetric_tangent(d.kin, d.w), isochoric_tangent(d.kin, d.w), d.f);
    double scale = 0;
    for (double x : t.t) scale = std::max(scale, std::abs(x));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l) {
            EXPECT_EQ(t(i, j, k, l), t(j, i, k, l));
            EXPECT_EQ(t(i, j, k, l), t(i, j, l, k));
            EXPECT_NEAR(t(i, j, k, l), t(k, l, i, j), SYMMETRY_RTOL * scale);
          }
  }
}

// The entry packs the fused sweep; it must equal the three 81-entry tensors
// packed, bit for bit, at consistent and inconsistent J alike.
TEST(Tangent, FusedSweepEqualsPackedTensors) {
  std::mt19937_64 rng(99);
  for (int trial = 0; trial < 500; ++trial) {
    const Deformed d = deformed_state(rng, trial % 3 != 0);
    const vh_test::Packed fused = vh_test::packed_total_tangent(d.kin, d.w, d.f);
    const vh_test::Packed packed = vh_test::pack_stiffness(
        assemble_tangent(volumetric_tangent(d.kin, d.w), isochoric_tangent(d.kin, d.w), d.f));
    for (int slot = 0; slot < STIFFNESS_COUNT; ++slot) ASSERT_EQ(fused[slot], packed[slot]) << "slot " << slot;
  }
}

// C = lambda^2 I, J = lambda^3.
TEST(Tangent, PureVolumeChangeClosedForm) {
  const double lambda = 1.2, k = vh_test::FILLED_RUBBER[10];
  const double mu_sum = vh_test::FILLED_RUBBER[0] + vh_test::FILLED_RUBBER[3];
  const double e = (lambda * lambda - 1) / 2;
  const vh_test::Strain strain{e, e, e, 0, 0, 0};
  double vj = lambda * lambda * lambda;
  const Kinematics kin = compute_kinematics(strain.data(), vj);
  const EnergyDerivatives w = energy_derivatives(kin, constants_of(vh_test::FILLED_RUBBER).elastic);
  EXPECT_NEAR(tangent_scalars(kin, w).p_tilde, k * vj, 1e-12);
  const Tensor4 t_vol = volumetric_tangent(kin, w);
  const Tensor4 t_iso = isochoric_tangent(kin, w);
  const double l4 = std::pow(lambda, -4), l6 = std::pow(lambda, 6);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int kk = 0; kk < 3; ++kk)
        for (int l = 0; l < 3; ++l) {
          const double dd = kronecker(i, j) * kronecker(kk, l);
          const double ii = (kronecker(i, kk) * kronecker(j, l) + kronecker(i, l) * kronecker(j, kk)) / 2;
          EXPECT_NEAR(t_vol(i, j, kk, l), k * l4 * (l6 * dd - (l6 - 1) * ii), 1e-11);
          EXPECT_NEAR(t_iso(i, j, kk, l), 4 * l4 * mu_sum * (ii - dd / 3), 1e-13);
        }
}

TEST(Tangent, IndependentOfStateVariables) {
  vh_test::PointCall a, b;
  a.emec = b.emec = {0.1, 0.05, -0.08, 0.02, 0.01, -0.03};
  a.vj = b.vj = vh_test::consistent_j(a.emec);
  for (int s = 0; s < 24; ++s) b.xstateini[s] = 0.1 * (s + 1);
  a.call();
  b.call();
  EXPECT_EQ(a.stiff, b.stiff);
  EXPECT_NE(a.stre, b.stre);
}

// Rotating the strain rotates stress and tangent: the material is isotropic.
TEST(Tangent, ObjectiveUnderRotationOfTheStrain) {
  const double c = std::cos(0.7), s = std::sin(0.7), c2 = std::cos(-1.1), s2 = std::sin(-1.1);
  // Q = R_z(0.7) R_x(-1.1)
  const double rz[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
  const double rx[3][3] = {{1, 0, 0}, {0, c2, -s2}, {0, s2, c2}};
  double q[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int m = 0; m < 3; ++m) q[i][j] += rz[i][m] * rx[m][j];

  auto rotate2 = [&](const double* v) {
    double a[3][3], r[3][3] = {};
    for (int m = 0; m < 6; ++m) {
      a[VOIGT_PAIRS[m][0]][VOIGT_PAIRS[m][1]] = v[m];
      a[VOIGT_PAIRS[m][1]][VOIGT_PAIRS[m][0]] = v[m];
    }
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l) r[i][j] += q[i][k] * q[j][l] * a[k][l];
    vh_test::Strain out;
    for (int m = 0; m < 6; ++m) out[m] = r[VOIGT_PAIRS[m][0]][VOIGT_PAIRS[m][1]];
    return out;
  };

  vh_test::PointCall original, rotated;
  original.emec = {0.2, -0.05, 0.1, 0.07, -0.03, 0.04};
  rotated.emec = rotate2(original.emec.data());
  original.vj = vh_test::consistent_j(original.emec);
  rotated.vj = vh_test::consistent_j(rotated.emec);
  original.call();
  rotated.call();
  const vh_test::Strain s_rotated = rotate2(original.stre.data());
  for (int m = 0; m < 6; ++m) EXPECT_NEAR(rotated.stre[m], s_rotated[m], 1e-12);

  const auto t = vh_test::unpack_stiffness(original.stiff.data());
  const auto t_rot = vh_test::unpack_stiffness(rotated.stiff.data());
  for (int slot = 0; slot < 21; ++slot) {
    const auto [i, j, k, l] = PACKED_QUADRUPLES[slot];
    double expected = 0;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        for (int cc = 0; cc < 3; ++cc)
          for (int d = 0; d < 3; ++d)
            expected += q[i][a] * q[j][b] * q[k][cc] * q[l][d] * t[((a * 3 + b) * 3 + cc) * 3 + d];
    EXPECT_NEAR(t_rot[((i * 3 + j) * 3 + k) * 3 + l], expected, 1e-11) << "slot " << slot + 1;
  }
}

// The isochoric tensor is written for any W(I1_bar, I2_bar): fed the
// derivatives of an energy with nonzero W22 and W12, it must be dS_iso/dE of
// S_iso = 2 W1 J^(-2/3) A1 - 2 W2 J^(2/3) A2 with J^2 = det C.
TEST(Tangent, IsochoricTensorHoldsForGeneralEnergy) {
  // W = a (I1b-3) + b (I2b-3) + c (I1b-3)(I2b-3) + d (I2b-3)^2 + e (I1b-3)^2
  const double a = 0.6, b = 0.15, c = 0.05, d = 0.02, e = 0.04;
  auto derivatives = [&](const Kinematics& kin) {
    const double t1 = kin.i1_bar - 3, t2 = kin.i2_bar - 3;
    EnergyDerivatives w{};
    w.w1 = a + c * t2 + 2 * e * t1;
    w.w2 = b + c * t1 + 2 * d * t2;
    w.w11 = 2 * e;
    w.w22 = 2 * d;
    w.w12 = c;
    return w;
  };
  auto s_iso = [&](const vh_test::Strain& strain) {
    double vj = vh_test::consistent_j(strain);
    const Kinematics kin = compute_kinematics(strain.data(), vj);
    const EnergyDerivatives w = derivatives(kin);
    const TangentKinematics t = tangent_kinematics(kin);
    const double j23 = std::pow(kin.j, 2.0 / 3.0);
    std::array<double, 6> out;
    for (int m = 0; m < 6; ++m) out[m] = 2 * w.w1 / j23 * t.a1[m] - 2 * w.w2 * j23 * t.a2[m];
    return out;
  };
  std::mt19937_64 rng(3);
  for (int trial = 0; trial < 6; ++trial) {
    const vh_test::Strain strain = vh_test::random_strain(rng, 0.25);
    double vj = vh_test::consistent_j(strain);
    const Kinematics kin = compute_kinematics(strain.data(), vj);
    const Tensor4 t = isochoric_tangent(kin, derivatives(kin));
    double scale = 0;
    for (double x : t.t) scale = std::max(scale, std::abs(x));
    for (int col = 0; col < 6; ++col) {
      vh_test::Strain plus = strain, minus = strain;
      plus[col] += FD_STEP;
      minus[col] -= FD_STEP;
      const auto sp = s_iso(plus), sm = s_iso(minus);
      for (int row = 0; row < 6; ++row) {
        const double quotient = (sp[row] - sm[row]) / (2 * FD_STEP);
        const double expected = (col < 3 ? 1.0 : 2.0) * t(VOIGT_PAIRS[row][0], VOIGT_PAIRS[row][1],
                                                          VOIGT_PAIRS[col][0], VOIGT_PAIRS[col][1]);
        EXPECT_LT(std::abs(quotient - expected) / scale, TANGENT_FD_RTOL) << "row " << row << " col " << col;
      }
    }
  }
}

}  // namespace
