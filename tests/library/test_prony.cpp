// Prony branches: the increment factor, the limits the update must handle,
// and the worked two-increment example.
#include "viscous/prony.hpp"
#include "library/support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace viscohyper;

namespace {

using BranchFactors = BranchFactorsOf<THREE_BRANCHES>;

PronySeriesOf<THREE_BRANCHES> branches(double g1, double g2, double g3, double tau1, double tau2, double tau3) {
  return {3, {g1, g2, g3}, {tau1, tau2, tau3}};
}

// (1 - e^-x)/x must stay within rounding of its series 1 - x/2 + x^2/6 for
// every small x; the literal form drifts to 2 near x = 6e-17 and to 0 below.
TEST(RelaxationRatio, AccurateForSmallArguments) {
  constexpr double ROUNDING = 4e-16;  // two ulps of 1
  for (double x = 1e-300; x <= 1e-6; x *= 10) {
    const double series = 1.0 - x / 2 + x * x / 6;
    EXPECT_NEAR(relaxation_ratio(x), series, ROUNDING) << "x = " << x;
  }
  EXPECT_EQ(relaxation_ratio(0.0), 1.0);
  EXPECT_EQ(relaxation_ratio(std::numeric_limits<double>::denorm_min()), 1.0);
  EXPECT_NEAR(relaxation_ratio(1.0), 1.0 - std::exp(-1.0), 1e-16);
  EXPECT_EQ(relaxation_ratio(std::numeric_limits<double>::infinity()), 0.0);
  // Negative x is not rejected: the factor simply exceeds 1.
  EXPECT_NEAR(relaxation_ratio(-1.0), std::exp(1.0) - 1.0, 1e-15);
}

TEST(BranchFactors, IncrementFactorTendsToRelativeModulus) {
  const PronySeriesOf<THREE_BRANCHES> c = branches(0.3, 0.2, 0.1, 1.0, 10.0, 100.0);
  for (double dtime = 1e-300; dtime <= 1e-6; dtime *= 1e3) {
    const BranchFactors f = branch_factors(c, dtime);
    EXPECT_NEAR(f.increment[0] / 0.3, 1.0, 1e-6) << dtime;
    EXPECT_NEAR(viscous_factor(f), 1.6, 1e-6) << dtime;
  }
}

struct LimitCase {
  const char* name;
  PronySeriesOf<THREE_BRANCHES> constants;
  double dtime;
  std::array<double, 3> decay, increment;
  double f;
};

class BranchLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(BranchLimits, FactorsAreTheLimitValues) {
  const LimitCase& tc = GetParam();
  const BranchFactors f = branch_factors(tc.constants, tc.dtime);
  for (int n = 0; n < 3; ++n) {
    EXPECT_DOUBLE_EQ(f.decay[n], tc.decay[n]) << "branch " << n + 1;
    EXPECT_DOUBLE_EQ(f.increment[n], tc.increment[n]) << "branch " << n + 1;
  }
  EXPECT_DOUBLE_EQ(viscous_factor(f), tc.f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BranchLimits,
    testing::Values(
        // dtime = 0: an instantaneous elastic step of every branch.
        LimitCase{"zero_dtime", branches(0.3, 0.2, 0.1, 1, 10, 100), 0.0, {1, 1, 1}, {0.3, 0.2, 0.1}, 1.6},
        // tau_n = 0 switches the branch off, at dtime = 0 as well as after.
        LimitCase{"zero_tau_zero_dtime", branches(0.3, 0.2, 0.1, 0, 10, 0), 0.0, {0, 1, 0}, {0, 0.2, 0}, 1.2},
        LimitCase{"zero_tau", branches(0.3, 0.2, 0.1, 0, -0.0, 100), 0.5, {0, 0, std::exp(-0.005)},
                  {0, 0, 0.1 * relaxation_ratio(0.005)}, 1.0 + 0.1 * relaxation_ratio(0.005)},
        // Infinite relaxation time: the branch never relaxes.
        LimitCase{"infinite_tau", branches(0.3, 0, 0, std::numeric_limits<double>::infinity(), 1, 1), 1.0,
                  {1, std::exp(-1.0), std::exp(-1.0)}, {0.3, 0, 0}, 1.3},
        // dtime far beyond every tau: the overstresses vanish and f -> 1.
        LimitCase{"long_step", branches(0.3, 0.2, 0.1, 1, 10, 100), 1e6, {0, 0, 0}, {0.3 / 1e6, 0.2 / 1e5, 0.1 / 1e4},
                  ((0.3 / 1e6 + 1.0) + 0.2 / 1e5) + 0.1 / 1e4}),
    [](const auto& info) { return std::string(info.param.name); });

// x1 = 1, x2 = 0.1, x3 = 0.01 from a zero state, then a second increment at
// the same strain: pure relaxation of each branch.
TEST(PronyUpdate, WorkedTwoIncrementExample) {
  const PronySeriesOf<THREE_BRANCHES> c = branches(0.3, 0.2, 0.1, 0.1, 1.0, 10.0);
  const Voigt6 s_iso{{0.387775, -0.77555, -0.77555, 0, 0, 0}};
  const Voigt6 s_el{{37.887775, 149.22445, 149.22445, 0, 0, 0}};
  const ThreeBranchState zero{};
  const BranchFactors f = branch_factors(c, 0.1);
  EXPECT_NEAR(f.increment[0], 0.190, vh_test::quoted_tolerance(0.190, 3));
  EXPECT_NEAR(f.increment[1], 0.190, vh_test::quoted_tolerance(0.190, 3));
  EXPECT_LT(f.increment[2], 0.1);
  EXPECT_GT(f.increment[2], 0.0995);
  EXPECT_NEAR(viscous_factor(f), 1.48, vh_test::quoted_tolerance(1.48, 3));

  const ThreeBranchState first = prony_update(s_iso, zero, branch_factors(c, 0.1));
  const std::array<const Voigt6*, 3> h1st{&first.h[0], &first.h[1], &first.h[2]};
  for (int n = 0; n < 3; ++n)
    for (int m = 0; m < 6; ++m) EXPECT_EQ((*h1st[n])[m], s_iso[m] * f.increment[n]);
  EXPECT_EQ(first.s_iso_old.v, s_iso.v);
  const Voigt6 s1 = total_stress(s_el, first, 3);
  EXPECT_NEAR(s1[0], 38.1, vh_test::quoted_tolerance(38.1, 3));

  const ThreeBranchState second = prony_update(s_iso, first, branch_factors(c, 0.1));
  const std::array<const Voigt6*, 3> h2nd{&second.h[0], &second.h[1], &second.h[2]};
  const std::array<double, 3> x{1.0, 0.1, 0.01};
  for (int n = 0; n < 3; ++n)
    for (int m = 0; m < 3; ++m) EXPECT_NEAR((*h2nd[n])[m], std::exp(-x[n]) * (*h1st[n])[m], 1e-17);
  EXPECT_NEAR(total_stress(s_el, second, 3)[0], 38.0, vh_test::quoted_tolerance(38.0, 3));
}

TEST(PronyUpdate, BranchWithoutModulusOnlyDecays) {
  const PronySeriesOf<THREE_BRANCHES> c = branches(0.0, 0.2, 0.1, 1.0, 1.0, 1.0);
  ThreeBranchState old{};
  old.h[0][0] = 2.0;
  const ThreeBranchState next = prony_update(Voigt6{{1, 2, 3, 4, 5, 6}}, old, branch_factors(c, 1.0));
  EXPECT_EQ(next.h[0][0], std::exp(-1.0) * 2.0);
  EXPECT_EQ(next.h[0][1], 0.0);
}

}  // namespace
