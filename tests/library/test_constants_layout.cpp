// The three-branch layout's reading of its constants: its quick test ahead
// of the full check must never change the verdict, so the verdict is
// compared with the full check's for special values in every slot, alone
// and in pairs, and for the constants the quick test leaves to the full
// check (a branch switched off, one that never relaxes, sums that overflow).
#include "entry/constants_layout.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

namespace {

using namespace viscohyper;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NAN_ = std::numeric_limits<double>::quiet_NaN();
constexpr double BIG = std::numeric_limits<double>::max();
constexpr double TINY = std::numeric_limits<double>::denorm_min();

// w1_0, w1_1, w1_2, w2_0, g1, g2, g3, tau1, tau2, tau3, K
using Eleven = std::array<double, CONSTANT_COUNT>;
constexpr Eleven RUBBER{0.4, 0.02, 0.001, 0.05, 0.2, 0.1, 0.05, 0.01, 1.0, 100.0, 500.0};
constexpr double SPECIAL[] = {0.0, -0.0, 1.0, -1.0, BIG, -BIG, TINY, -TINY, INF, -INF, NAN_};

// The verdict and the full check's on the record it read.
void expect_full_checks_verdict(const Eleven& values, const std::string& what) {
  ThreeBranchConstants c;
  const bool verdict = read_three_branch_constants(values.data(), c);
  EXPECT_EQ(verdict, constants_make_a_material(c)) << what;
}

TEST(ThreeBranchConstants, TheVerdictIsTheFullChecksForSpecialValuesInAnySlotOrPairOfSlots) {
  for (int a = 0; a < CONSTANT_COUNT; ++a)
    for (double x : SPECIAL) {
      Eleven one = RUBBER;
      one[a] = x;
      expect_full_checks_verdict(one, "slot " + std::to_string(a) + " = " + std::to_string(x));
      for (int b = a + 1; b < CONSTANT_COUNT; ++b)
        for (double y : SPECIAL) {
          Eleven two = one;
          two[b] = y;
          expect_full_checks_verdict(two, "slots " + std::to_string(a) + ", " + std::to_string(b) + " = " +
                                              std::to_string(x) + ", " + std::to_string(y));
        }
    }
}

struct Case {
  const char* name;
  Eleven values;
  bool material;
};

// What the quick test does not pass and the full check decides.
const Case CASES[] = {
    {"rubber", RUBBER, true},
    {"branch_switched_off_by_g", {0.4, 0.02, 0.001, 0.05, 0.0, 0.1, 0.05, 0.01, 1.0, 100.0, 500.0}, true},
    {"branch_switched_off_by_tau", {0.4, 0.02, 0.001, 0.05, 0.2, 0.1, 0.05, 0.0, 1.0, 100.0, 500.0}, true},
    {"branch_that_never_relaxes", {0.4, 0.02, 0.001, 0.05, 0.2, 0.1, 0.05, 0.01, 1.0, INF, 500.0}, true},
    {"negative_zero_g", {0.4, 0.02, 0.001, 0.05, -0.0, 0.1, 0.05, 0.01, 1.0, 100.0, 500.0}, true},
    {"sum_overflows", {BIG, BIG, 0.001, 0.05, 0.2, 0.1, 0.05, 0.01, 1.0, 100.0, 500.0}, true},
    {"sum_overflows_to_minus", {0.4, -BIG, -BIG, 0.05, 0.2, 0.1, 0.05, 0.01, 1.0, 100.0, 500.0}, true},
    {"infinities_that_cancel", {0.4, INF, -INF, 0.05, 0.2, 0.1, 0.05, 0.01, 1.0, 100.0, 500.0}, false},
    {"nan_tau_beside_an_infinite_one", {0.4, 0.02, 0.001, 0.05, 0.2, 0.1, 0.05, NAN_, 1.0, INF, 500.0}, false},
    {"nan_tau_after_a_smaller_one", {0.4, 0.02, 0.001, 0.05, 0.2, 0.1, 0.05, 0.01, NAN_, 100.0, 500.0}, false},
    {"mu0_zero", {0.4, 0.02, 0.001, -0.4, 0.2, 0.1, 0.05, 0.01, 1.0, 100.0, 500.0}, false},
    {"bulk_zero", {0.4, 0.02, 0.001, 0.05, 0.2, 0.1, 0.05, 0.01, 1.0, 100.0, 0.0}, false},
};

class ThreeBranchVerdict : public testing::TestWithParam<Case> {};

TEST_P(ThreeBranchVerdict, IsTheFullChecks) {
  const Case& c = GetParam();
  ThreeBranchConstants constants;
  EXPECT_EQ(read_three_branch_constants(c.values.data(), constants), c.material);
  expect_full_checks_verdict(c.values, c.name);
}

INSTANTIATE_TEST_SUITE_P(Constants, ThreeBranchVerdict, testing::ValuesIn(CASES),
                         [](const auto& info) { return info.param.name; });

}  // namespace
