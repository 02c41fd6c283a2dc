// The Abaqus-convention entry with the general layout of constants (NPROPS =
// 10 + 2N) and a temperature shift: the other library's S pushed forward and
// its state over a temperature history, DDSDDE against central differences
// at a changing temperature, and the inputs it refuses.
#include "abaqus_support.hpp"
#include "other_library.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace vh_abaqus_test {
namespace {

constexpr double QNAN = std::numeric_limits<double>::quiet_NaN();
constexpr double PUSH_FORWARD_RTOL = 1e-12;
constexpr double FD_STEP = 1e-6;
constexpr double FD_RTOL = 2e-6;

std::array<double, 6> green_lagrange(const Matrix3& f) {
  std::array<double, 6> e{};
  for (int m = 0; m < 6; ++m) {
    const int i = VOIGT_PAIRS[m][0], j = VOIGT_PAIRS[m][1];
    double c_ij = 0.0;
    for (int k = 0; k < 3; ++k) c_ij += f[k][i] * f[k][j];
    e[m] = (c_ij - (i == j ? 1.0 : 0.0)) / 2.0;
  }
  return e;
}

std::array<double, 6> sigma6(const AbaqusPoint& p) {
  std::array<double, 6> s{};
  const auto pos = positions(p.ntens);
  for (std::size_t a = 0; a < pos.size(); ++a) s[pos[a]] = p.stress[a];
  return s;
}

constexpr Matrix3 GENERIC_F{{{1.3, 0.2, -0.1}, {0.1, 0.85, 0.15}, {-0.05, 0.1, 0.95}}};
constexpr Matrix3 GENERIC_F_LATER{{{1.35, 0.25, -0.12}, {0.08, 0.82, 0.17}, {-0.04, 0.12, 0.93}}};
constexpr Matrix3 COMPRESSED{{{0.7, 0.0, 0.0}, {0.0, 1.15, 0.0}, {0.0, 0.0, 1.2}}};

struct GeneralCase {
  const char* name;
  int n;
  Shift shift;
  std::array<double, 3> temperatures;  // at rest, then at the end of each of two increments
};

class GeneralLayoutOfTheOtherLibrary : public ::testing::TestWithParam<GeneralCase> {};

// The other library is passed only the end temperature and keeps the start
// in its state: a first call at rest with DTIME = 0 stores it, as this entry
// is passed TEMP = the rest temperature. Then two increments, TEMP and DTEMP
// here, the end temperature there; S pushed forward is sigma and the 6 + 6N
// viscous slots agree.
TEST_P(GeneralLayoutOfTheOtherLibrary, GivesItsSPushedForwardAndItsState) {
  const GeneralCase& c = GetParam();
  AbaqusPoint p = general_point(c.n, c.shift);
  const int slots = viscous_slots(c.n) + (c.shift == NONE ? 0 : 2);
  std::vector<double> other_state(static_cast<std::size_t>(slots), 0.0);
  const Matrix3 history[3] = {IDENTITY, product(rotation({0, 1, 1}, 2.0), COMPRESSED), GENERIC_F_LATER};
  for (int step = 0; step < 3; ++step) {
    const Matrix3& f = history[step];
    const double dtime = step == 0 ? 0.0 : 0.3;
    const double t_start = c.temperatures[step == 0 ? 0 : step - 1], t_end = c.temperatures[step];
    p.dfgrd1 = f;
    p.dtime = dtime;
    p.temp = t_start;
    p.dtemp = t_end - t_start;
    p.call();
    ASSERT_EQ(p.pnewdt, 1.0) << c.name;
    p.accept();
    const OtherLibraryResult other =
        other_library_call(p.general, green_lagrange(f), determinant(f), dtime, t_end, other_state);
    other_state = other.state;
    const double j = determinant(f);
    const auto s = [&](int a, int b) { return other.s[a == b ? a : a + b + 2]; };
    const auto sigma = sigma6(p);
    double scale = 0.0;
    for (double x : sigma) scale = std::max(scale, std::abs(x));
    for (int m = 0; m < 6; ++m) {
      const int i = VOIGT_PAIRS[m][0], k = VOIGT_PAIRS[m][1];
      double pushed = 0.0;
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) pushed += f[i][a] * s(a, b) * f[k][b];
      EXPECT_NEAR(sigma[m], pushed / j, PUSH_FORWARD_RTOL * (1.0 + scale))
          << c.name << ", step " << step << ": component " << m + 1;
    }
    for (int slot = 0; slot < viscous_slots(c.n); ++slot)
      EXPECT_NEAR(p.statev[slot], other.state[slot], PUSH_FORWARD_RTOL * (1.0 + std::abs(other.state[slot])))
          << c.name << ", step " << step << ": SDV" << slot + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GeneralLayoutOfTheOtherLibrary,
    ::testing::Values(GeneralCase{"N 1, unshifted", 1, NONE, {20, 20, 20}},
                      GeneralCase{"N 1, WLF, constant T", 1, WLF, {35, 35, 35}},
                      GeneralCase{"N 1, Arrhenius, heating", 1, ARRHENIUS, {20, 45, 70}},
                      GeneralCase{"N 10, WLF, constant T", 10, WLF, {5, 5, 5}},
                      GeneralCase{"N 10, WLF, cooling", 10, WLF, {40, 25, 0}},
                      GeneralCase{"N 10, Arrhenius, constant T", 10, ARRHENIUS, {60, 60, 60}},
                      GeneralCase{"N 10, Arrhenius, cooling", 10, ARRHENIUS, {60, 30, -10}},
                      GeneralCase{"N 20, WLF, heating", 20, WLF, {0, 30, 80}},
                      GeneralCase{"N 20, WLF, constant T", 20, WLF, {-20, -20, -20}},
                      GeneralCase{"N 20, Arrhenius, constant T", 20, ARRHENIUS, {20, 20, 20}},
                      GeneralCase{"N 20, Arrhenius, heating", 20, ARRHENIUS, {-30, 10, 50}},
                      GeneralCase{"N 20, WLF, into the glassy range", 20, WLF, {0, -90, -110}}),
    [](const auto& info) { return std::to_string(info.index); });

// The reduced time of the increment is held fixed: DDSDDE is still the
// exact tangent of tau/J at a changing temperature.
TEST(GeneralLayoutDdsdde, MatchesCentralDifferencesWithAShift) {
  for (Shift shift : {WLF, ARRHENIUS}) {
    AbaqusPoint start = general_point(10, shift);
    start.dfgrd1 = GENERIC_F;
    start.temp = 20.0, start.dtemp = 10.0;
    start.call();
    start.accept();
    start.dfgrd1 = product(rotation({1, 2, 3}, 0.7), GENERIC_F_LATER);
    start.temp = 30.0, start.dtemp = 15.0;
    start.dtime = 0.5;
    AbaqusPoint at = start;
    at.call();
    ASSERT_EQ(at.pnewdt, 1.0);
    double scale = 0.0;
    for (double x : at.ddsdde) scale = std::max(scale, std::abs(x));
    const double j = determinant(start.dfgrd1);
    for (int b = 0; b < 6; ++b) {
      const int k = VOIGT_PAIRS[b][0], l = VOIGT_PAIRS[b][1];
      std::array<std::array<double, 6>, 2> tau{};
      for (int side = 0; side < 2; ++side) {
        const double h = side == 0 ? FD_STEP : -FD_STEP;
        // F + h (e_k e_l^T + e_l e_k^T)/2 F: a symmetric spatial rate.
        Matrix3 delta{};
        delta[k][l] += h / 2.0;
        delta[l][k] += h / 2.0;
        Matrix3 f = start.dfgrd1;
        const Matrix3 df = product(delta, start.dfgrd1);
        for (int i = 0; i < 3; ++i)
          for (int m = 0; m < 3; ++m) f[i][m] += df[i][m];
        AbaqusPoint q = start;
        q.dfgrd1 = f;
        q.call();
        for (int m = 0; m < 6; ++m) tau[side][m] = determinant(f) * q.stress[m];
      }
      for (int a = 0; a < 6; ++a) {
        const double fd = (tau[0][a] - tau[1][a]) / (2.0 * FD_STEP) / j;
        EXPECT_NEAR(at.d(a, b), fd, FD_RTOL * scale) << "shift " << shift << ": DDSDDE(" << a + 1 << "," << b + 1 << ")";
      }
    }
  }
}

// The eleven constants rewritten in the general layout (N = 3; unshifted,
// and WLF at TEMP = T_ref with DTEMP = 0, where a_T = 1) give the same
// stress, tangent, state and energies over a loading and a hold: SSE and SCD
// sum over the N branches as over the three.
TEST(GeneralLayoutOfThreeBranches, IsTheElevenConstantLayout) {
  const Constants& k = FILLED_RUBBER;  // w1_0, w1_1, w1_2, w2_0, g1, g2, g3, tau1, tau2, tau3, bulk
  for (Shift shift : {NONE, WLF}) {
    AbaqusPoint eleven, general;
    general.general = {k[0], k[1], k[2], k[3], k[10], 3.0, double(shift), 293.0, 8.86, 101.6,
                       k[4], k[7], k[5], k[8], k[6], k[9]};
    general.nprops = 16;
    // A fast loading, then a hold long enough for the branches to dissipate.
    const std::pair<Matrix3, double> path[] = {{GENERIC_F, 0.1}, {GENERIC_F_LATER, 0.1}, {GENERIC_F_LATER, 2.0}};
    for (const auto& [f, dtime] : path) {
      for (AbaqusPoint* p : {&eleven, &general}) {
        p->dfgrd1 = f;
        p->dtime = dtime;
        p->call();
        p->accept();
      }
      EXPECT_EQ(general.stress, eleven.stress) << "shift " << shift;
      EXPECT_EQ(general.ddsdde, eleven.ddsdde) << "shift " << shift;
      EXPECT_EQ(general.statev, eleven.statev) << "shift " << shift;
      EXPECT_EQ(general.sse, eleven.sse) << "shift " << shift;
      EXPECT_EQ(general.scd, eleven.scd) << "shift " << shift;
    }
    EXPECT_NE(general.sse, 0.0);
    EXPECT_NE(general.scd, 0.0);
  }
}

// A deck sized for the other library (*DEPVAR 6 + 6N + 2 for a shifted
// material) runs here unchanged: the two slots past the viscous ones, where
// that library keeps the temperature, are left as they are.
TEST(GeneralLayoutState, SlotsPastTheViscousOnesAreLeftAlone) {
  AbaqusPoint p = general_point(4, WLF);
  p.nstatv = viscous_slots(4) + 2;
  p.statev.assign(static_cast<std::size_t>(p.nstatv), 0.0);
  p.statev[viscous_slots(4)] = 7.0;
  p.statev[viscous_slots(4) + 1] = -3.0;
  p.dfgrd1 = GENERIC_F;
  p.dtemp = 5.0;
  p.call();
  EXPECT_EQ(p.pnewdt, 1.0);
  EXPECT_NE(p.statev[6], 0.0);
  EXPECT_EQ(p.statev[viscous_slots(4)], 7.0);
  EXPECT_EQ(p.statev[viscous_slots(4) + 1], -3.0);
}

struct InvalidCase {
  const char* name;
  std::function<void(AbaqusPoint&)> spoil;
};

class GeneralLayoutInvalidInput : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(GeneralLayoutInvalidInput, GivesNaNAndASmallPnewdt) {
  const InvalidCase& c = GetParam();
  AbaqusPoint p = general_point(3, WLF);
  p.dfgrd1 = GENERIC_F;
  c.spoil(p);
  p.statev.assign(static_cast<std::size_t>(std::max(p.nstatv, 0)), 0.5);
  p.call();
  for (double x : p.stress) EXPECT_TRUE(std::isnan(x)) << c.name;
  for (double x : p.ddsdde) EXPECT_TRUE(std::isnan(x)) << c.name;
  EXPECT_EQ(p.pnewdt, VISCOHYPER_ABAQUS_PNEWDT_FAILURE) << c.name;
  EXPECT_EQ(p.statev, std::vector<double>(static_cast<std::size_t>(std::max(p.nstatv, 0)), 0.5)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GeneralLayoutInvalidInput,
    ::testing::Values(
        InvalidCase{"N 0", [](AbaqusPoint& p) { p.general[5] = 0.0; }},
        InvalidCase{"N 2.5", [](AbaqusPoint& p) { p.general[5] = 2.5; }},
        InvalidCase{"N 21", [](AbaqusPoint& p) { p.general[5] = 21.0; }},
        InvalidCase{"N disagrees with NPROPS", [](AbaqusPoint& p) { p.general[5] = 2.0; }},
        InvalidCase{"NPROPS 15 (odd)", [](AbaqusPoint& p) { p.nprops = 15; }},
        InvalidCase{"NPROPS 51", [](AbaqusPoint& p) { p.general.resize(51, 0.1), p.nprops = 51; }},
        InvalidCase{"shift kind 3", [](AbaqusPoint& p) { p.general[6] = 3.0; }},
        InvalidCase{"WLF c2 = 0", [](AbaqusPoint& p) { p.general[9] = 0.0; }},
        InvalidCase{"WLF c1 < 0", [](AbaqusPoint& p) { p.general[8] = -1.0; }},
        InvalidCase{"T_ref NaN", [](AbaqusPoint& p) { p.general[7] = QNAN; }},
        InvalidCase{"K = 0", [](AbaqusPoint& p) { p.general[4] = 0.0; }},
        InvalidCase{"g2 < 0", [](AbaqusPoint& p) { p.general[12] = -0.1; }},
        InvalidCase{"tau3 infinite", [](AbaqusPoint& p) { p.general[15] = std::numeric_limits<double>::infinity(); }},
        InvalidCase{"TEMP NaN", [](AbaqusPoint& p) { p.temp = QNAN; }},
        InvalidCase{"DTEMP NaN", [](AbaqusPoint& p) { p.dtemp = QNAN; }},
        InvalidCase{"NSTATV 6 + 6N - 1", [](AbaqusPoint& p) { p.nstatv = viscous_slots(3) - 1; }}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace vh_abaqus_test
