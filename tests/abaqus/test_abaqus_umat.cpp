// The Abaqus-convention entry: Cauchy stress and the Jaumann tangent from
// DFGRD1, checked against central differences of its own stress update, the
// other library's S pushed forward, rotations, closed-form dissipation, the
// energies' balance and a dissipation that never decreases on hard paths, and
// what it asks of the host (PNEWDT) and refuses (NaN).
#include "abaqus_support.hpp"
#include "other_library.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>

namespace vh_abaqus_test {
namespace {

// Central difference of the Kirchhoff stress, perturbation h: error O(h^2)
// plus rounding O(eps/h) of stresses ~ K, a few 1e-7 of the largest entry.
constexpr double FD_STEP = 1e-6;
constexpr double FD_RTOL = 2e-6;
// Both libraries form S with the same kernel; the push-forward adds a few
// roundings.
constexpr double PUSH_FORWARD_RTOL = 1e-12;
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double QNAN = std::numeric_limits<double>::quiet_NaN();

double max_abs(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::abs(x));
  return m;
}

// Full Voigt6 Cauchy stress of a call (absent components are zero).
std::array<double, 6> sigma6(const AbaqusPoint& p) {
  std::array<double, 6> s{};
  const auto pos = positions(p.ntens);
  for (std::size_t a = 0; a < pos.size(); ++a) s[static_cast<std::size_t>(pos[a])] = p.stress[a];
  return s;
}

// F perturbed by the rate of deformation d = h sym(e_k (x) e_l) with no spin:
// (I + d) F, the convention's incremental deformation of column (k, l)
// (engineering shear: the shear column moves gamma_kl by h).
Matrix3 perturbed(const Matrix3& f, int k, int l, double h) {
  Matrix3 d{};
  d[k][l] += h / 2.0;
  d[l][k] += h / 2.0;
  for (int i = 0; i < 3; ++i) d[i][i] += 1.0;
  return product(d, f);
}

// The stress of a plane-stress point computed as a 3-D one at the thickness
// stretch that makes sigma33 zero, found by bisection.
AbaqusPoint three_d_at_zero_sigma33(const AbaqusPoint& plane) {
  AbaqusPoint p = plane;
  p.ndi = 3;
  p.nshr = 3;
  p.ntens = 6;
  double lo = 0.05, hi = 20.0;
  for (int it = 0; it < 200 && hi - lo > 1e-16 * hi; ++it) {
    const double mid = (lo + hi) / 2.0;
    p.dfgrd1 = plane.dfgrd1;
    p.dfgrd1[2][2] = mid;
    p.statev = plane.statev;
    p.call();
    (p.stress[2] > 0.0 ? hi : lo) = mid;
  }
  p.dfgrd1[2][2] = (lo + hi) / 2.0;
  p.statev = plane.statev;
  p.call();
  return p;
}

// A point after one loading increment from rest, so the branches carry
// overstress, and its next deformation.
struct TangentCase {
  const char* name;
  int ndi, nshr, ntens;
  Matrix3 f_history;  // deformation of the increment before, from rest
  Matrix3 f;          // the increment checked
  double dtime;
};

class DdsddeAgainstCentralDifferences : public ::testing::TestWithParam<TangentCase> {};

AbaqusPoint loaded_point(const TangentCase& c) {
  AbaqusPoint p;
  p.ndi = c.ndi;
  p.nshr = c.nshr;
  p.ntens = c.ntens;
  p.dtime = c.dtime;
  p.dfgrd1 = c.f_history;
  p.call();
  p.accept();
  p.dfgrd1 = c.f;
  return p;
}

TEST_P(DdsddeAgainstCentralDifferences, OfTheKirchhoffStressOverJ) {
  const TangentCase& c = GetParam();
  const AbaqusPoint start = loaded_point(c);
  AbaqusPoint at = start;
  at.call();
  ASSERT_EQ(at.pnewdt, 1.0);
  const auto pos = positions(c.ntens);
  const bool plane_stress = c.ndi == 2;
  // J of the deformation the stress belongs to (plane stress: with its thickness).
  const double j = plane_stress ? determinant(three_d_at_zero_sigma33(start).dfgrd1) : determinant(c.f);
  const double scale = max_abs(at.ddsdde);
  for (std::size_t b = 0; b < pos.size(); ++b) {
    const int k = VOIGT_PAIRS[pos[b]][0], l = VOIGT_PAIRS[pos[b]][1];
    std::array<std::array<double, 6>, 2> tau{};
    for (int side = 0; side < 2; ++side) {
      AbaqusPoint q = start;
      q.dfgrd1 = perturbed(c.f, k, l, side == 0 ? FD_STEP : -FD_STEP);
      if (plane_stress) q = three_d_at_zero_sigma33(q);  // J follows the thickness
      else q.call();
      const auto s = sigma6(q);
      for (int m = 0; m < 6; ++m) tau[side][m] = determinant(q.dfgrd1) * s[m];
    }
    for (std::size_t a = 0; a < pos.size(); ++a) {
      const double fd = (tau[0][pos[a]] - tau[1][pos[a]]) / (2.0 * FD_STEP) / j;
      EXPECT_NEAR(at.d(static_cast<int>(a), static_cast<int>(b)), fd, FD_RTOL * scale)
          << c.name << ": DDSDDE(" << a + 1 << "," << b + 1 << ")";
    }
  }
}

constexpr Matrix3 GENERIC_F{{{1.3, 0.2, -0.1}, {0.1, 0.85, 0.15}, {-0.05, 0.1, 0.95}}};
constexpr Matrix3 GENERIC_F_LATER{{{1.35, 0.25, -0.12}, {0.08, 0.82, 0.17}, {-0.04, 0.12, 0.93}}};
constexpr Matrix3 PLANE_F{{{1.25, 0.3, 0.0}, {-0.1, 0.9, 0.0}, {0.0, 0.0, 1.0}}};
constexpr Matrix3 PLANE_F_LATER{{{1.3, 0.35, 0.0}, {-0.12, 0.88, 0.0}, {0.0, 0.0, 1.0}}};
constexpr Matrix3 AXI_F{{{1.2, 0.25, 0.0}, {0.05, 0.8, 0.0}, {0.0, 0.0, 1.1}}};
constexpr Matrix3 AXI_F_LATER{{{1.25, 0.3, 0.0}, {0.04, 0.78, 0.0}, {0.0, 0.0, 1.12}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, DdsddeAgainstCentralDifferences,
    ::testing::Values(TangentCase{"3-D at rest", 3, 3, 6, IDENTITY, IDENTITY, 0.1},
                      TangentCase{"3-D generic, loaded branches", 3, 3, 6, GENERIC_F, GENERIC_F_LATER, 0.1},
                      TangentCase{"3-D generic, instantaneous step", 3, 3, 6, GENERIC_F, GENERIC_F_LATER, 0.0},
                      TangentCase{"3-D rotated and stretched", 3, 3, 6, GENERIC_F,
                                  product(rotation({1, 2, 3}, 0.7), GENERIC_F_LATER), 0.5},
                      TangentCase{"plane strain (NTENS 4)", 3, 1, 4, PLANE_F, PLANE_F_LATER, 0.1},
                      TangentCase{"axisymmetric (NTENS 4)", 3, 1, 4, AXI_F, AXI_F_LATER, 0.1},
                      TangentCase{"plane stress (NTENS 3)", 2, 1, 3, PLANE_F, PLANE_F_LATER, 0.1}),
    [](const auto& info) { return std::to_string(info.index); });

// At rest with an instantaneous step the tangent is isotropic linear
// elasticity with the instantaneous shear modulus mu0 (1 + g1 + g2 + g3),
// engineering shear: DDSDDE(4,4) = G, not 2G.
TEST(AbaqusRestTangent, IsTheInstantaneousIsotropicTangent) {
  AbaqusPoint p;
  p.dtime = 0.0;
  p.call();
  const double mu0 = 2.0 * (FILLED_RUBBER[0] + FILLED_RUBBER[3]);
  const double g = mu0 * (1.0 + FILLED_RUBBER[4] + FILLED_RUBBER[5] + FILLED_RUBBER[6]);
  const double k = FILLED_RUBBER[10];
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) {
      const double expected = a < 3 && b < 3 ? k + (a == b ? 4.0 / 3.0 : -2.0 / 3.0) * g : (a == b ? g : 0.0);
      EXPECT_NEAR(p.d(a, b), expected, 1e-12 * k) << a << "," << b;
    }
}

struct PushForwardCase {
  const char* name;
  int ndi, nshr, ntens;
  Matrix3 f_history;
  Matrix3 f;
  double dtime;
};

class CauchyStressOfTheOtherLibrary : public ::testing::TestWithParam<PushForwardCase> {};

// sigma = F S F^T / J with S and the state of the other library at the same
// E = (F^T F - I)/2 and vj = det F, after the same history.
TEST_P(CauchyStressOfTheOtherLibrary, IsItsSPushedForward) {
  const PushForwardCase& c = GetParam();
  AbaqusPoint p;
  p.ndi = c.ndi;
  p.nshr = c.nshr;
  p.ntens = c.ntens;
  p.dtime = c.dtime;
  std::vector<double> other_state(24, 0.0);
  for (const Matrix3& f : {c.f_history, c.f}) {
    p.dfgrd1 = f;
    p.call();
    p.accept();
    std::array<double, 6> e{};
    for (int m = 0; m < 6; ++m) {
      const int i = VOIGT_PAIRS[m][0], j = VOIGT_PAIRS[m][1];
      double c_ij = 0.0;
      for (int k = 0; k < 3; ++k) c_ij += f[k][i] * f[k][j];
      e[m] = (c_ij - (i == j ? 1.0 : 0.0)) / 2.0;
    }
    const OtherLibraryResult other = other_library_call(FILLED_RUBBER, e, determinant(f), c.dtime, other_state);
    other_state = other.state;
    const double j = determinant(f);
    const auto s = [&](int a, int b) { return other.s[a == b ? a : a + b + 2]; };
    const auto sigma = sigma6(p);
    double scale = 0.0;
    for (double x : sigma) scale = std::max(scale, std::abs(x));
    for (int m : positions(c.ntens)) {
      const int i = VOIGT_PAIRS[m][0], k = VOIGT_PAIRS[m][1];
      double pushed = 0.0;
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) pushed += f[i][a] * s(a, b) * f[k][b];
      EXPECT_NEAR(sigma[m], pushed / j, PUSH_FORWARD_RTOL * scale) << c.name << ": component " << m + 1;
    }
    for (int slot = 0; slot < 24; ++slot)
      EXPECT_NEAR(p.statev[slot], other.state[slot], PUSH_FORWARD_RTOL * (1.0 + std::abs(other.state[slot])))
          << c.name << ": SDV" << slot + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CauchyStressOfTheOtherLibrary,
    ::testing::Values(PushForwardCase{"3-D generic", 3, 3, 6, GENERIC_F, GENERIC_F_LATER, 0.1},
                      PushForwardCase{"3-D compressed and rotated", 3, 3, 6,
                                      Matrix3{{{0.7, 0.0, 0.0}, {0.0, 1.15, 0.0}, {0.0, 0.0, 1.2}}},
                                      product(rotation({0, 1, 1}, 2.0), GENERIC_F), 2.0},
                      PushForwardCase{"plane strain (NTENS 4)", 3, 1, 4, PLANE_F, PLANE_F_LATER, 0.1},
                      PushForwardCase{"axisymmetric (NTENS 4)", 3, 1, 4, AXI_F, AXI_F_LATER, 0.3}),
    [](const auto& info) { return std::to_string(info.index); });

// Q F instead of F: sigma -> Q sigma Q^T, D_ijkl -> Q_ip Q_jq Q_kr Q_ls D_pqrs,
// the state unchanged.
class AbaqusObjectivity : public ::testing::TestWithParam<Matrix3> {};

TEST_P(AbaqusObjectivity, RotatesStressAndTangent) {
  const Matrix3 q = GetParam();
  AbaqusPoint plain, rotated;
  plain.dfgrd1 = GENERIC_F;
  rotated.dfgrd1 = product(q, GENERIC_F);
  rotated.dfgrd0 = q;  // the rotation already there at the start
  plain.call();
  rotated.call();
  const int index[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};
  const auto s = [&](int i, int j) { return plain.stress[index[i][j]]; };
  const auto d = [&](int i, int j, int k, int l) { return plain.d(index[i][j], index[k][l]); };
  const double s_scale = max_abs(plain.stress), d_scale = max_abs(plain.ddsdde);
  for (int a = 0; a < 6; ++a) {
    const int i = VOIGT_PAIRS[a][0], j = VOIGT_PAIRS[a][1];
    double expected = 0.0;
    for (int p = 0; p < 3; ++p)
      for (int r = 0; r < 3; ++r) expected += q[i][p] * q[j][r] * s(p, r);
    EXPECT_NEAR(rotated.stress[a], expected, 1e-12 * s_scale) << "sigma " << a + 1;
    for (int b = 0; b < 6; ++b) {
      const int k = VOIGT_PAIRS[b][0], l = VOIGT_PAIRS[b][1];
      double dexp = 0.0;
      for (int p = 0; p < 3; ++p)
        for (int r = 0; r < 3; ++r)
          for (int t = 0; t < 3; ++t)
            for (int u = 0; u < 3; ++u) dexp += q[i][p] * q[j][r] * q[k][t] * q[l][u] * d(p, r, t, u);
      EXPECT_NEAR(rotated.d(a, b), dexp, 1e-12 * d_scale) << "DDSDDE " << a + 1 << "," << b + 1;
    }
  }
  for (int slot = 0; slot < 24; ++slot) EXPECT_NEAR(rotated.statev[slot], plain.statev[slot], 1e-12) << slot + 1;
  EXPECT_NEAR(rotated.sse, plain.sse, 1e-12 * plain.sse);
}

INSTANTIATE_TEST_SUITE_P(Rotations, AbaqusObjectivity,
                         ::testing::Values(rotation({0, 0, 1}, std::numbers::pi / 2), rotation({1, 1, 0}, 0.3),
                                           rotation({1, -2, 3}, 2.5), rotation({0, 1, 0}, std::numbers::pi)));

// Plane stress is the 3-D response at the thickness stretch that makes
// sigma33 zero (found here by bisection, independently of the library's
// Newton iteration).
TEST(AbaqusPlaneStress, IsThe3DResponseAtZeroSigma33) {
  for (const Matrix3& f : {PLANE_F, Matrix3{{{1.5, 0.0, 0.0}, {0.0, 1.5, 0.0}, {0.0, 0.0, 1.0}}},
                           Matrix3{{{0.8, 0.0, 0.0}, {0.4, 1.0, 0.0}, {0.0, 0.0, 1.0}}}}) {
    AbaqusPoint plane;
    plane.ndi = 2;
    plane.nshr = 1;
    plane.ntens = 3;
    plane.dfgrd1 = f;
    AbaqusPoint solid = three_d_at_zero_sigma33(plane);
    plane.call();
    EXPECT_EQ(plane.pnewdt, 1.0);
    const double scale = max_abs(solid.stress);
    EXPECT_NEAR(plane.stress[0], solid.stress[0], 1e-9 * scale);
    EXPECT_NEAR(plane.stress[1], solid.stress[1], 1e-9 * scale);
    EXPECT_NEAR(plane.stress[2], solid.stress[3], 1e-9 * scale);
    for (int slot = 0; slot < 24; ++slot) EXPECT_NEAR(plane.statev[slot], solid.statev[slot], 1e-9 * scale);
  }
}

// Small-amplitude sinusoidal simple shear at steady state: the dissipation
// per cycle is pi gamma0^2 G'' with G'' = mu0 sum g_n w tau_n / (1 + (w tau_n)^2).
TEST(AbaqusEnergies, DissipationPerCycleIsTheLinearViscoelasticLoss) {
  AbaqusPoint p;
  p.constants = {0.5, 0.1, 0.01, 0.05, 0.3, 0.2, 0.1, 0.05, 0.2, 0.5, 100.0};
  constexpr double GAMMA0 = 1e-3, PERIOD = 1.0;
  constexpr int STEPS = 400, CYCLES = 20;
  const double omega = 2.0 * std::numbers::pi / PERIOD;
  p.dtime = PERIOD / STEPS;
  double scd_cycle_start = 0.0, worst_decrease = 0.0;
  for (int n = 1; n <= STEPS * CYCLES; ++n) {
    if (n == STEPS * (CYCLES - 1) + 1) scd_cycle_start = p.scd;
    const double scd_before = p.scd;
    p.dfgrd1 = IDENTITY;
    p.dfgrd1[0][1] = GAMMA0 * std::sin(omega * n * p.dtime);
    p.call();
    p.accept();
    worst_decrease = std::min(worst_decrease, p.scd - scd_before);
  }
  const double mu0 = 2.0 * (p.constants[0] + p.constants[3]);
  double g_loss = 0.0;
  for (int b = 0; b < 3; ++b) {
    const double wt = omega * p.constants[7 + b];
    g_loss += mu0 * p.constants[4 + b] * wt / (1.0 + wt * wt);
  }
  const double expected = std::numbers::pi * GAMMA0 * GAMMA0 * g_loss;
  EXPECT_NEAR(p.scd - scd_cycle_start, expected, 1e-4 * expected);
  // Dissipation only accumulates (to the trapezoid's rounding of one step).
  EXPECT_GE(worst_decrease, -1e-3 * expected / STEPS);
}

// A closed cycle at finite strain: stretch to 1.5, hold until relaxed, back,
// hold. At every increment SSE + SCD is the work per unit reference volume
// integrated by the trapezoid in E, (S_old + S_new) : dE / 2, to the
// trapezoid's error on the long-term part; at the end the stored energy is
// gone and the dissipation is the loop's area.
TEST(AbaqusEnergies, StoredPlusDissipatedIsTheWorkOverAClosedCycle) {
  AbaqusPoint p;
  struct Segment {
    double lambda_end;
    int steps;
    double dtime;
  };
  const Segment path[] = {{1.5, 50, 0.05}, {1.5, 100, 4.0}, {1.0, 50, 0.05}, {1.0, 100, 4.0}};
  double lambda = 1.0, work = 0.0, peak_work = 0.0, worst_imbalance = 0.0;
  std::array<double, 3> s_old{}, e_old{};
  for (const Segment& seg : path) {
    const double lambda_start = lambda;
    p.dtime = seg.dtime;
    for (int n = 1; n <= seg.steps; ++n) {
      lambda = lambda_start + (seg.lambda_end - lambda_start) * n / seg.steps;
      const std::array<double, 3> stretch{lambda, 1.0 / std::sqrt(lambda), 1.0 / std::sqrt(lambda)};
      p.dfgrd1 = Matrix3{};
      for (int i = 0; i < 3; ++i) p.dfgrd1[i][i] = stretch[i];
      p.call();
      p.accept();
      const double j = stretch[0] * stretch[1] * stretch[2];
      std::array<double, 3> s{}, e{};
      for (int i = 0; i < 3; ++i) {
        s[i] = j * p.stress[i] / (stretch[i] * stretch[i]);
        e[i] = (stretch[i] * stretch[i] - 1.0) / 2.0;
        work += (s_old[i] + s[i]) / 2.0 * (e[i] - e_old[i]);
      }
      s_old = s;
      e_old = e;
      peak_work = std::max(peak_work, work);
      worst_imbalance = std::max(worst_imbalance, std::abs(p.sse + p.scd - work));
      EXPECT_GE(p.sse, 0.0);
    }
  }
  EXPECT_LT(worst_imbalance, 1e-3 * peak_work);
  EXPECT_LT(p.sse, 1e-4 * peak_work);
  EXPECT_GT(p.scd, 0.01 * peak_work);
  EXPECT_NEAR(p.scd, work, 1e-3 * peak_work);
}

// The energies a point's state and deformation give, independently of the
// library: E, Psi_inf = W + U of the long-term response, and H = h1 + ... + hN
// from STATEV.
std::array<double, 6> lagrange_strain(const Matrix3& f) {
  std::array<double, 6> e{};
  for (int m = 0; m < 6; ++m) {
    const int i = VOIGT_PAIRS[m][0], j = VOIGT_PAIRS[m][1];
    for (int k = 0; k < 3; ++k) e[m] += f[k][i] * f[k][j];
    e[m] = (e[m] - (i == j ? 1.0 : 0.0)) / 2.0;
  }
  return e;
}

// Full contraction of two symmetric tensors in Voigt6 with tensor shears.
double contraction(const std::array<double, 6>& a, const std::array<double, 6>& b) {
  double sum = 0.0;
  for (int m = 0; m < 6; ++m) sum += (m < 3 ? 1.0 : 2.0) * a[m] * b[m];
  return sum;
}

// W = w1_0 a + w1_1 a^2/2 + w1_2 a^3/3 + w2_0 (I2_bar - 3), a = I1_bar - 3;
// U = K (J^2 - 1 - 2 ln J) / 4.
double long_term_energy(const AbaqusPoint& p, const Matrix3& f) {
  const std::vector<double> k = p.general.empty() ? std::vector<double>(p.constants.begin(), p.constants.end())
                                                  : p.general;
  const double bulk = p.general.empty() ? k[10] : k[4];
  double c[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      c[i][j] = 0.0;
      for (int m = 0; m < 3; ++m) c[i][j] += f[m][i] * f[m][j];
    }
  const double j = determinant(f);
  const double i1 = c[0][0] + c[1][1] + c[2][2];
  double tr_c2 = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int m = 0; m < 3; ++m) tr_c2 += c[i][m] * c[m][i];
  const double a = std::pow(j, -2.0 / 3.0) * i1 - 3.0;
  const double i2_bar = std::pow(j, -4.0 / 3.0) * (i1 * i1 - tr_c2) / 2.0;
  return k[0] * a + k[1] / 2.0 * a * a + k[2] / 3.0 * a * a * a + k[3] * (i2_bar - 3.0) +
         bulk / 4.0 * (j * j - 1.0 - 2.0 * std::log(j));
}

// (a_old + a_new) : (e_new - e_old) / 2, the trapezoid in E.
double trapezoid(const std::array<double, 6>& a_old, const std::array<double, 6>& a_new,
                 const std::array<double, 6>& e_old, const std::array<double, 6>& e_new) {
  std::array<double, 6> a_mid{}, de{};
  for (int m = 0; m < 6; ++m) {
    a_mid[m] = (a_old[m] + a_new[m]) / 2.0;
    de[m] = e_new[m] - e_old[m];
  }
  return contraction(a_mid, de);
}

std::array<double, 6> overstress(const AbaqusPoint& p) {
  std::array<double, 6> h{};
  const int n = p.general.empty() ? 3 : static_cast<int>(p.general[5]);
  for (int b = 0; b < n; ++b)
    for (int m = 0; m < 6; ++m) h[m] += p.statev[static_cast<std::size_t>(6 + 6 * b + m)];
  return h;
}

// S = J F^-1 sigma F^-T of a 3-D call.
std::array<double, 6> second_piola_kirchhoff(const AbaqusPoint& p) {
  const Matrix3& f = p.dfgrd1;
  const double j = determinant(f);
  Matrix3 inv{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) {
      const int i1 = (k + 1) % 3, i2 = (k + 2) % 3, k1 = (i + 1) % 3, k2 = (i + 2) % 3;
      inv[i][k] = (f[i1][k1] * f[i2][k2] - f[i1][k2] * f[i2][k1]) / j;  // cofactor transposed over J
    }
  const std::array<double, 6> sigma = sigma6(p);
  const auto sig = [&](int a, int b) { return sigma[static_cast<std::size_t>(a == b ? a : 3 + a + b - 1)]; };
  std::array<double, 6> s{};
  for (int m = 0; m < 6; ++m) {
    const int a = VOIGT_PAIRS[m][0], b = VOIGT_PAIRS[m][1];
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) s[m] += j * inv[a][i] * sig(i, k) * inv[b][k];
  }
  return s;
}

Matrix3 uniaxial(double lambda) { return Matrix3{{{lambda, 0, 0}, {0, 1 / std::sqrt(lambda), 0}, {0, 0, 1 / std::sqrt(lambda)}}}; }

struct Increment {
  Matrix3 f;
  double dtime;
  double dtemp = 0.0;  // TEMP advances by it, from the point's
};

// Loading, then held until every branch has relaxed.
std::vector<Increment> then_held(std::vector<Increment> path, const Matrix3& f, double seconds) {
  for (int n = 0; n < 50; ++n) path.push_back({f, seconds / 50});
  return path;
}

struct HardPathCase {
  const char* name;
  AbaqusPoint point;
  std::vector<Increment> path;
};
void PrintTo(const HardPathCase& c, std::ostream* os) { *os << c.name; }

AbaqusPoint plane_stress_point() {
  AbaqusPoint p;
  p.ndi = 2;
  p.nshr = 1;
  p.ntens = 3;
  return p;
}

AbaqusPoint shifted_ten_branches() {
  AbaqusPoint p = general_point(10, WLF);
  p.temp = 20.0;  // T_ref
  return p;
}

class HardPaths : public ::testing::TestWithParam<HardPathCase> {};

// Paths where the branches' quadratic energy grows by more than the work done
// on them (a large fast step), or the load turns at once, or relaxes: SCD
// never decreases, at every increment SSE + SCD is the long-term energy plus
// the branches' work by the trapezoid in E, and a path that ends relaxed
// ends with SSE the long-term energy.
TEST_P(HardPaths, DissipationNeverDecreasesAndTheEnergiesBalance) {
  const HardPathCase& c = GetParam();
  AbaqusPoint p = c.point;
  const bool three_d = p.ntens == 6;
  double branch_work = 0.0, largest = 0.0;
  for (std::size_t n = 0; n < c.path.size(); ++n) {
    const Increment& inc = c.path[n];
    const double scd_before = p.scd;
    const std::array<double, 6> h_old = overstress(p), e_old = lagrange_strain(p.dfgrd0);
    p.dfgrd1 = inc.f;
    p.dtime = inc.dtime;
    p.dtemp = inc.dtemp;
    p.call();
    ASSERT_EQ(p.pnewdt, 1.0) << n;
    EXPECT_GE(p.scd, scd_before) << "increment " << n;
    branch_work += trapezoid(h_old, overstress(p), e_old, lagrange_strain(p.dfgrd1));
    if (three_d) {
      const double psi = long_term_energy(p, p.dfgrd1);
      largest = std::max({largest, psi, std::abs(branch_work)});
      EXPECT_NEAR(p.sse + p.scd, psi + branch_work, 1e-12 * largest) << "increment " << n;
    }
    p.temp += p.dtemp;
    p.accept();
  }
  EXPECT_GT(p.scd, 0.0);
  const double at_end = three_d ? long_term_energy(p, p.dfgrd1) : 0.0;
  EXPECT_NEAR(p.sse, at_end, 1e-6 * std::max(1.0, p.scd));
}

const Matrix3 STRETCHED = uniaxial(1.3);
const Matrix3 SHEARED_AND_STRETCHED{{{1.3, 0.4, 0.0}, {0.0, 1.0 / 1.3, 0.0}, {0.0, 0.0, 1.0}}};
const Matrix3 BIAXIAL_IN_PLANE{{{1.2, 0.3, 0.0}, {0.0, 1.2, 0.0}, {0.0, 0.0, 1.0}}};

INSTANTIATE_TEST_SUITE_P(
    Paths, HardPaths,
    ::testing::Values(
        HardPathCase{"one_huge_step_from_rest_then_held", AbaqusPoint{}, then_held({{STRETCHED, 0.01}}, STRETCHED, 200.0)},
        HardPathCase{"reversed_at_once_and_released", AbaqusPoint{},
                     then_held({{STRETCHED, 0.01}, {uniaxial(0.75), 0.01}, {IDENTITY, 0.01}}, IDENTITY, 200.0)},
        HardPathCase{"sheared_held_half_relaxed_then_reversed", AbaqusPoint{},
                     then_held(then_held({{SHEARED_AND_STRETCHED, 0.01}}, SHEARED_AND_STRETCHED, 1.0),
                               uniaxial(0.8), 200.0)},
        HardPathCase{"ten_branches_shifted_heated_while_loaded", shifted_ten_branches(),
                     then_held({{STRETCHED, 0.01, 20.0}, {SHEARED_AND_STRETCHED, 0.01, 20.0}, {uniaxial(0.8), 0.01, -10.0}},
                               IDENTITY, 2000.0)},
        // DFGRD0(3,3) passed as 1, not the thickness stretch of 0.69.
        HardPathCase{"plane_stress_stretched_in_plane_held_and_back", plane_stress_point(),
                     then_held(then_held({{BIAXIAL_IN_PLANE, 0.01}}, BIAXIAL_IN_PLANE, 1.0), IDENTITY, 200.0)}),
    [](const auto& info) { return std::string(info.param.name); });

// SSE as the host passes it carries what the branches hold. One this
// bookkeeping cannot have left (not finite, or above the branches' quadratic
// energy) is taken as that energy: after a slow loading, where the two are
// the same, the next increment's energies are those of the SSE returned.
TEST(AbaqusEnergies, AnSsePassedThatTheLibraryCannotHaveLeftIsTakenAsTheQuadraticEnergy) {
  AbaqusPoint loaded;
  for (int n = 1; n <= 40; ++n) {
    loaded.dfgrd1 = uniaxial(1.0 + 0.3 * n / 40);
    loaded.dtime = 1.0;
    loaded.call();
    loaded.accept();
  }
  const auto next = [](AbaqusPoint p, double sse) {
    p.sse = sse;
    p.dfgrd1 = uniaxial(1.35);
    p.dtime = 0.01;
    p.call();
    return p;
  };
  const AbaqusPoint as_returned = next(loaded, loaded.sse);
  for (const double passed : {QNAN, INF, loaded.sse + 1.0}) {
    const AbaqusPoint p = next(loaded, passed);
    // SSE less the long-term energy rounds to the quadratic energy.
    EXPECT_NEAR(p.sse, as_returned.sse, 1e-14 * as_returned.sse) << passed;
    EXPECT_NEAR(p.scd, as_returned.scd, 1e-14 * as_returned.sse) << passed;
    EXPECT_EQ(p.statev, as_returned.statev) << passed;
  }
}

// A closed cycle that does not retrace itself: a uniaxial stretch 1 + 0.4
// sin(theta) with a shear 0.3 (1 - cos(theta)), then held until relaxed.
// SSE + SCD against the host's own account of the work, the trapezoid in E
// of the returned stress: both integrate the long-term part by a rule of
// second order, so the end's imbalance falls as the square of the increment.
double closed_cycle_imbalance(int increments, double& dissipated) {
  AbaqusPoint p;
  constexpr double PERIOD = 2.0;
  double work = 0.0;
  std::array<double, 6> s_old{}, e_old{};
  const auto deformation = [](double theta) {
    const double lambda = 1.0 + 0.4 * std::sin(theta);
    return Matrix3{{{lambda, 0.3 * (1.0 - std::cos(theta)), 0}, {0, 1 / std::sqrt(lambda), 0}, {0, 0, 1 / std::sqrt(lambda)}}};
  };
  for (int n = 1; n <= increments + 50; ++n) {
    p.dfgrd1 = deformation(2.0 * std::numbers::pi * std::min(n, increments) / increments);
    p.dtime = n <= increments ? PERIOD / increments : 4.0;
    p.call();
    const std::array<double, 6> s = second_piola_kirchhoff(p), e = lagrange_strain(p.dfgrd1);
    work += trapezoid(s_old, s, e_old, e);
    s_old = s;
    e_old = e;
    p.accept();
  }
  dissipated = p.scd;
  return p.sse + p.scd - work;
}

TEST(AbaqusEnergies, AClosedCyclesImbalanceFallsAsTheSquareOfTheIncrement) {
  double dissipated = 0.0;
  double coarse = closed_cycle_imbalance(25, dissipated);
  for (const int increments : {50, 100, 200}) {
    const double finer = closed_cycle_imbalance(increments, dissipated);
    EXPECT_GT(std::abs(coarse / finer), 3.5) << increments << " increments: " << finer;
    coarse = finer;
  }
  EXPECT_GT(dissipated, 0.0);
  EXPECT_LT(std::abs(coarse), 1e-4 * dissipated);
}

struct ZeroIncrementCase {
  const char* name;
  Matrix3 f0, f1;
  Matrix3 computed_at;  // the DFGRD1 of a consistent call that must give the same
};

class AbaqusZeroStrainIncrement : public ::testing::TestWithParam<ZeroIncrementCase> {};

// DSTRAN all zero with a stretch that changed is the start strain passed
// with a trial deformation gradient (a solver's predictor call): computed at
// DFGRD0. A rigid rotation also has DSTRAN zero, and is computed as given.
TEST_P(AbaqusZeroStrainIncrement, IsComputedAtTheDeformationTheStrainBelongsTo) {
  const ZeroIncrementCase& c = GetParam();
  AbaqusPoint zero, consistent;
  zero.dfgrd0 = consistent.dfgrd0 = c.f0;
  zero.dfgrd1 = c.f1;
  zero.dstran.assign(6, 0.0);
  consistent.dfgrd1 = c.computed_at;
  zero.call();
  consistent.call();
  const double scale = max_abs(consistent.stress);
  for (int a = 0; a < 6; ++a) EXPECT_NEAR(zero.stress[a], consistent.stress[a], 1e-12 * scale) << c.name << a + 1;
  for (int slot = 0; slot < 24; ++slot) EXPECT_NEAR(zero.statev[slot], consistent.statev[slot], 1e-12 * scale);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbaqusZeroStrainIncrement,
    ::testing::Values(ZeroIncrementCase{"start strain, trial F", GENERIC_F, GENERIC_F_LATER, GENERIC_F},
                      ZeroIncrementCase{"from rest, trial F", IDENTITY, GENERIC_F, IDENTITY},
                      ZeroIncrementCase{"rigid rotation", GENERIC_F, product(rotation({1, 2, 2}, 0.4), GENERIC_F),
                                        product(rotation({1, 2, 2}, 0.4), GENERIC_F)}),
    [](const auto& info) { return std::to_string(info.index); });

struct PnewdtCase {
  const char* name;
  Matrix3 f;
  double passed;  // PNEWDT as the host passes it
  double expected;
};

class AbaqusPnewdt : public ::testing::TestWithParam<PnewdtCase> {};

// A collapsed element asks for a smaller increment and leaves the state and
// energies as passed, with a finite stress and tangent; any other leaves the
// host's PNEWDT alone. PNEWDT is only ever lowered; a host's value <= 0 (one
// solver passes -1 for "no request") counts as none.
TEST_P(AbaqusPnewdt, OnlyACollapsedElementCutsBack) {
  const PnewdtCase& c = GetParam();
  AbaqusPoint p;
  p.statev.assign(24, 0.5);
  p.sse = 7.0;
  p.scd = 3.0;
  p.pnewdt = c.passed;
  p.dfgrd1 = c.f;
  p.call();
  EXPECT_EQ(p.pnewdt, c.expected) << c.name;
  for (double x : p.stress) EXPECT_TRUE(std::isfinite(x)) << c.name;
  for (double x : p.ddsdde) EXPECT_TRUE(std::isfinite(x)) << c.name;
  if (determinant(c.f) <= VISCOHYPER_ABAQUS_COLLAPSED_J) {
    EXPECT_EQ(p.statev, std::vector<double>(24, 0.5)) << c.name;
    EXPECT_EQ(p.sse, 7.0);
    EXPECT_EQ(p.scd, 3.0);
    EXPECT_GT(p.d(0, 0), 0.0) << c.name << ": the rest tangent";
  }
}

constexpr Matrix3 FLATTENED{{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}};
constexpr Matrix3 INVERTED{{{1, 0, 0}, {0, 1, 0}, {0, 0, -0.5}}};
constexpr Matrix3 CRUSHED{{{0.01, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1}}};
constexpr Matrix3 HALVED{{{0.5, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
constexpr Matrix3 STRETCHED_3X{{{3, 0, 0}, {0, 0.6, 0}, {0, 0, 0.6}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, AbaqusPnewdt,
    ::testing::Values(PnewdtCase{"flattened, J = 0", FLATTENED, 1.5, 0.25},
                      PnewdtCase{"inverted, J < 0", INVERTED, 1.5, 0.25},
                      PnewdtCase{"crushed, J = 1e-4", CRUSHED, 1.5, 0.25},
                      PnewdtCase{"collapsed, the convention's large PNEWDT", FLATTENED, 1e36, 0.25},
                      PnewdtCase{"collapsed, PNEWDT -1 (no request)", FLATTENED, -1.0, 0.25},
                      PnewdtCase{"collapsed, PNEWDT NaN", FLATTENED, QNAN, 0.25},
                      PnewdtCase{"collapsed, another point asked for less", FLATTENED, 0.1, 0.1},
                      PnewdtCase{"compressed, J = 0.5", HALVED, 1.5, 1.5},
                      PnewdtCase{"stretched 3x", STRETCHED_3X, 1.5, 1.5},
                      PnewdtCase{"stretched 3x, PNEWDT -1", STRETCHED_3X, -1.0, -1.0}),
    [](const auto& info) { return std::to_string(info.index); });

struct InvalidCase {
  const char* name;
  std::function<void(AbaqusPoint&)> spoil;
};

class AbaqusInvalidInput : public ::testing::TestWithParam<InvalidCase> {};

// Inputs that make no material, or a layout the library has no meaning for:
// NaN stress and tangent, a small PNEWDT, the state untouched.
TEST_P(AbaqusInvalidInput, GivesNaNAndASmallPnewdt) {
  const InvalidCase& c = GetParam();
  AbaqusPoint p;
  p.dfgrd1 = GENERIC_F;
  p.statev.assign(24, 0.5);
  c.spoil(p);
  p.call();
  for (double x : p.stress) EXPECT_TRUE(std::isnan(x)) << c.name;
  for (double x : p.ddsdde) EXPECT_TRUE(std::isnan(x)) << c.name;
  EXPECT_EQ(p.pnewdt, VISCOHYPER_ABAQUS_PNEWDT_FAILURE) << c.name;
  EXPECT_EQ(p.statev, std::vector<double>(std::max(p.nstatv, 0), 0.5)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbaqusInvalidInput,
    ::testing::Values(
        InvalidCase{"K = 0", [](AbaqusPoint& p) { p.constants[10] = 0.0; }},
        InvalidCase{"K < 0", [](AbaqusPoint& p) { p.constants[10] = -100.0; }},
        InvalidCase{"mu0 = 0", [](AbaqusPoint& p) { p.constants[0] = -p.constants[3]; }},
        InvalidCase{"mu0 < 0", [](AbaqusPoint& p) { p.constants[0] = -1.0; }},
        InvalidCase{"g2 < 0", [](AbaqusPoint& p) { p.constants[5] = -0.1; }},
        InvalidCase{"tau3 < 0", [](AbaqusPoint& p) { p.constants[9] = -1.0; }},
        InvalidCase{"w1_1 NaN", [](AbaqusPoint& p) { p.constants[1] = QNAN; }},
        InvalidCase{"tau1 infinite", [](AbaqusPoint& p) { p.constants[7] = INF; }},
        InvalidCase{"NPROPS 10", [](AbaqusPoint& p) { p.nprops = 10; }},
        InvalidCase{"NPROPS 12", [](AbaqusPoint& p) { p.nprops = 12; }},
        InvalidCase{"NSTATV 23", [](AbaqusPoint& p) { p.nstatv = 23, p.statev.assign(23, 0.5); }},
        InvalidCase{"NDI 1 (a truss)", [](AbaqusPoint& p) { p.ndi = 1, p.nshr = 0, p.ntens = 1; }},
        InvalidCase{"NDI 2, NSHR 3", [](AbaqusPoint& p) { p.ndi = 2, p.nshr = 3, p.ntens = 5; }},
        InvalidCase{"DFGRD1 NaN", [](AbaqusPoint& p) { p.dfgrd1[1][2] = QNAN; }},
        InvalidCase{"DTIME NaN", [](AbaqusPoint& p) { p.dtime = QNAN; }},
        InvalidCase{"DTIME < 0", [](AbaqusPoint& p) { p.dtime = -0.1; }}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace vh_abaqus_test
