// A host built with trapping floating point (invalid, divide-by-zero and
// overflow raise SIGFPE) must survive the cases the material handles by
// design: a collapsed Jacobian, dtime = 0, tau_n = 0 and time increments far
// from the relaxation times. Each case is run once with the flags cleared and
// read back (naming the exception raised), then once with the traps armed.
#include "library/support.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fenv.h>

namespace {

constexpr int TRAPPED = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
constexpr double INF = std::numeric_limits<double>::infinity();

std::string raised_names(int flags) {
  std::string names;
  if (flags & FE_INVALID) names += " invalid";
  if (flags & FE_DIVBYZERO) names += " divide-by-zero";
  if (flags & FE_OVERFLOW) names += " overflow";
  return names.empty() ? " none" : names;
}

// Arms the traps for its lifetime; the test's own checks run unarmed.
class ArmedTraps {
 public:
  ArmedTraps() {
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(TRAPPED);
  }
  ~ArmedTraps() {
    fedisableexcept(TRAPPED);
    std::feclearexcept(FE_ALL_EXCEPT);
  }
  ArmedTraps(const ArmedTraps&) = delete;
  ArmedTraps& operator=(const ArmedTraps&) = delete;
};

struct TrapCase {
  std::string name;
  vh_test::Strain emec;
  double vj;  // NaN: the J of emec
  double dtime;
  std::array<double, 3> tau;
};

vh_test::PointCall point_of(const TrapCase& c, int icmd) {
  vh_test::PointCall p;
  p.emec = c.emec;
  p.vj = std::isnan(c.vj) ? vh_test::consistent_j(c.emec) : c.vj;
  p.dtime = c.dtime;
  p.icmd = icmd;
  for (int n = 0; n < 3; ++n) p.constants[7 + n] = c.tau[n];
  // A history with overstress in every branch, as in the middle of a run.
  for (int slot = 0; slot < 24; ++slot) p.xstateini[slot] = 0.02 * (slot % 7) - 0.05;
  return p;
}

void expect_no_trapped_exception(const TrapCase& c) {
  for (int icmd : {0, 3}) {
    vh_test::PointCall p = point_of(c, icmd);
    std::feclearexcept(FE_ALL_EXCEPT);
    p.call();
    const int raised = std::fetestexcept(TRAPPED);
    EXPECT_EQ(raised, 0) << c.name << ", icmd " << icmd << ": raised" << raised_names(raised);
    for (double s : p.stre) EXPECT_TRUE(std::isfinite(s)) << c.name << ", icmd " << icmd;
    for (double s : p.xstate) EXPECT_TRUE(std::isfinite(s)) << c.name << ", icmd " << icmd;
    if (icmd != 3) {
      for (double s : p.stiff) EXPECT_TRUE(std::isfinite(s)) << c.name;
    }

    // Armed: a trapped exception is a SIGFPE and ends the test process.
    vh_test::PointCall armed = point_of(c, icmd);
    {
      ArmedTraps traps;
      armed.call();
    }
    EXPECT_EQ(armed.stre, p.stre) << c.name;
  }
}

class FloatingPointTraps : public testing::TestWithParam<TrapCase> {};

TEST_P(FloatingPointTraps, ValidInputRaisesNoTrappedException) { expect_no_trapped_exception(GetParam()); }

// dtime from 1e-300 to 1e6 against tau_n = 0.1, 1, 10: x_n from 1e-301 to
// 1e7, the increment factor from its limit g_n down to g_n/x_n, exp(-x_n)
// from 1 to exactly 0.
TEST(FloatingPointTraps, TimeIncrementFarBelowAndAboveTheRelaxationTimes) {
  const vh_test::Strain stretch{0.2, -0.08, -0.06, 0.03, -0.02, 0.01};
  for (int decade = -300; decade <= 6; ++decade) {
    const double dtime = std::pow(10.0, decade);
    expect_no_trapped_exception({"dtime = " + std::to_string(dtime) + " (1e" + std::to_string(decade) + ")", stretch,
                                 std::numeric_limits<double>::quiet_NaN(), dtime, {0.1, 1.0, 10.0}});
  }
}

std::vector<TrapCase> trap_cases() {
  const vh_test::Strain stretch{0.2, -0.08, -0.06, 0.03, -0.02, 0.01};
  const double consistent = std::numeric_limits<double>::quiet_NaN();
  const std::array<double, 3> taus{0.1, 1.0, 10.0};
  return {
      {"ordinary_step", stretch, consistent, 0.1, taus},
      {"collapsed_zero_j", stretch, 0.0, 0.1, taus},
      {"collapsed_negative_zero_j", stretch, -0.0, 0.1, taus},
      {"collapsed_negative_j", stretch, -2.0, 0.1, taus},
      {"collapsed_minus_infinity_j", stretch, -INF, 0.1, taus},
      {"collapsed_at_threshold", stretch, 1e-30, 0.1, taus},
      {"collapsed_subnormal_j", stretch, 4.9e-324, 0.1, taus},
      // Just above the guard: no reset, J^-2 about 2.5e59, still finite.
      {"barely_above_threshold", stretch, 2e-30, 0.1, taus},
      {"collapsed_zero_j_zero_dtime", stretch, 0.0, 0.0, taus},
      {"zero_dtime", stretch, consistent, 0.0, taus},
      {"negative_zero_dtime", stretch, consistent, -0.0, taus},
      {"zero_tau_zero_dtime", stretch, consistent, 0.0, {0.0, 1.0, 0.0}},
      {"zero_tau", stretch, consistent, 0.1, {0.0, 1.0, 0.0}},
      {"all_tau_zero_zero_dtime", stretch, consistent, 0.0, {0.0, 0.0, 0.0}},
      {"all_tau_zero", stretch, consistent, 0.5, {0.0, -0.0, 0.0}},
      {"infinite_tau", stretch, consistent, 0.1, {INF, INF, 1.0}},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, FloatingPointTraps, testing::ValuesIn(trap_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
