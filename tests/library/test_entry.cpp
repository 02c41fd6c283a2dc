// The host contract of umat_, exercised through the shared library exactly
// as a solver calls it.
#include "entry/state.hpp"
#include "library/support.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using viscohyper::state_column_start;

// A signalling-looking NaN payload no computation produces: any slot that
// still holds it afterwards was never written.
const double GUARD = std::bit_cast<double>(std::uint64_t{0x7ff4dead0000beefULL});

bool is_guard(double x) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(GUARD); }

struct IcmdCase {
  int icmd;
  bool writes_stiff;
};

class IcmdFlag : public testing::TestWithParam<IcmdCase> {};

TEST_P(IcmdFlag, OnlyThreeLeavesStiffUntouched) {
  vh_test::PointCall p;
  p.emec = {0.1, -0.04, 0.02, 0.01, 0, 0.03};
  p.vj = vh_test::consistent_j(p.emec);
  p.icmd = GetParam().icmd;
  std::fill(p.stiff.begin(), p.stiff.end(), GUARD);
  p.call();
  for (double s : p.stiff) EXPECT_EQ(is_guard(s), !GetParam().writes_stiff);
  // Stress and state are written whatever icmd asks for.
  for (double s : p.stre) EXPECT_TRUE(std::isfinite(s));
  EXPECT_NE(p.xstate[0], 0.0);
}

INSTANTIATE_TEST_SUITE_P(Values, IcmdFlag,
                         testing::Values(IcmdCase{3, false}, IcmdCase{0, true}, IcmdCase{1, true}, IcmdCase{2, true},
                                         IcmdCase{4, true}, IcmdCase{-1, true}),
                         [](const auto& info) {
                           const int v = info.param.icmd;
                           return v < 0 ? "minus" + std::to_string(-v) : std::to_string(v);
                         });

TEST(StateAddressing, ColumnStartTable) {
  struct Case {
    int nstate, mi1, iint, iel;
    std::int64_t start;
  };
  for (const Case& c : {Case{30, 8, 3, 2, 300}, Case{24, 1, 1, 1, 0}, Case{24, 4, 4, 1, 72},
                        // 30 · 1000 · 99999 overflows 32 bits; the position must not wrap.
                        Case{30, 1000, 1, 100000, std::int64_t{30} * 1000 * 99999},
                        // Extents a host must never pass are clamped to zero.
                        Case{-5, 8, 3, 2, 0}, Case{30, -8, 3, 2, 60}})
    EXPECT_EQ(state_column_start(c.nstate, c.mi1, c.iint, c.iel), c.start)
        << c.nstate << " " << c.mi1 << " " << c.iint << " " << c.iel;
}

// Reference: the same point alone in a 24-slot array.
vh_test::PointCall single_point_reference() {
  vh_test::PointCall p;
  p.emec = {0.12, -0.03, 0.05, 0.02, -0.01, 0.015};
  p.vj = vh_test::consistent_j(p.emec);
  for (int s = 0; s < 24; ++s) p.xstateini[s] = 0.01 * (s + 1) - 0.1;
  p.call();
  return p;
}

// nstate_ = 30, mi(1) = 8, point (iint 3, iel 2) of a two-element array,
// NULL for every argument the routine must never read (ithermal and t1l
// among them: the material is not shifted), and one array as both
// xstateini and xstate. Only slots 1–24 of the addressed column may change.
TEST(EntryContract, AddressedColumnOnlyWithNullUnreadArgumentsAndOneStateArray) {
  const vh_test::PointCall reference = single_point_reference();
  const int nstate = 30, mi1 = 8, nel = 2, iint = 3, iel = 2;
  std::vector<double> state(std::size_t{nstate} * mi1 * nel, GUARD);
  const std::int64_t start = 300;
  for (int s = 0; s < 24; ++s) state[start + s] = reference.xstateini[s];

  std::vector<double> elconloc(reference.constants.begin(), reference.constants.end());
  std::vector<double> emec(reference.emec.begin(), reference.emec.end());
  std::vector<double> stre(6), stiff(21);
  std::vector<int> mi{mi1};
  double vj = reference.vj, dtime = reference.dtime;
  const int icmd = 0, ielas = 0, kode = -111;
  umat_(nullptr, &iel, &iint, &kode, elconloc.data(), emec.data(), nullptr, nullptr, nullptr, nullptr, nullptr, &vj,
        nullptr, nullptr, &dtime, nullptr, nullptr, &icmd, &ielas, mi.data(), &nstate, state.data(), state.data(),
        stre.data(), stiff.data());

  EXPECT_EQ(stre, reference.stre);
  EXPECT_EQ(stiff, reference.stiff);
  for (std::size_t pos = 0; pos < state.size(); ++pos) {
    const bool addressed = pos >= start && pos < start + 24;
    if (addressed) {
      EXPECT_EQ(state[pos], reference.xstate[pos - start]) << "position " << pos;
    } else {
      EXPECT_TRUE(is_guard(state[pos])) << "position " << pos << " was written";
    }
  }
}

TEST(EntryContract, RepeatedCallsOfOneIncrementDoNotAccumulate) {
  vh_test::PointCall p = single_point_reference();
  const auto first_stress = p.stre;
  const auto first_state = p.xstate;
  for (int iteration = 0; iteration < 3; ++iteration) {
    p.call();
    EXPECT_EQ(p.stre, first_stress);
    EXPECT_EQ(p.xstate, first_state);
  }
}

TEST(EntryContract, CollapsedJacobianComputesTheUndeformedPoint) {
  vh_test::PointCall undeformed = single_point_reference();
  undeformed.emec = {};
  undeformed.vj = 1.0;
  undeformed.call();
  for (double vj : {0.0, -2.0, -std::numeric_limits<double>::infinity(), 1e-30}) {
    vh_test::PointCall p = single_point_reference();
    p.vj = vj;
    p.call();
    EXPECT_EQ(p.vj, 1.0);
    EXPECT_EQ(p.stre, undeformed.stre) << "vj = " << vj;
    EXPECT_EQ(p.stiff, undeformed.stiff) << "vj = " << vj;
    EXPECT_EQ(p.xstate, undeformed.xstate) << "vj = " << vj;
  }
}

TEST(EntryContract, NanJacobianReachesEveryOutput) {
  vh_test::PointCall p = single_point_reference();
  p.vj = std::numeric_limits<double>::quiet_NaN();
  p.call();
  EXPECT_TRUE(std::isnan(p.vj));
  for (double s : p.stre) EXPECT_TRUE(std::isnan(s));
  for (double s : p.stiff) EXPECT_TRUE(std::isnan(s));
  EXPECT_TRUE(std::isnan(p.xstate[0]));
}

// Fewer than 24 state variables: writing 24 slots would corrupt the next
// point or run past the host's array, so the state is left alone and the
// stress (and tangent, unless stress only) come back NaN.
TEST(EntryContract, TooFewStateVariablesFailsVisiblyWithoutTouchingState) {
  for (int icmd : {0, 3}) {
    for (int nstate : {0, 10, 23}) {
      vh_test::PointCall p;
      p.nstate = nstate;
      p.mi1 = 2;
      p.iint = 2;
      p.icmd = icmd;
      p.xstateini.assign(std::size_t(nstate) * 2, GUARD);
      p.xstate.assign(std::size_t(nstate) * 2, GUARD);
      std::fill(p.stiff.begin(), p.stiff.end(), GUARD);
      p.emec = {0.1, 0, 0, 0, 0, 0};
      p.vj = vh_test::consistent_j(p.emec);
      p.call();
      for (double s : p.stre) EXPECT_TRUE(std::isnan(s) && !is_guard(s));
      for (double s : p.stiff) EXPECT_EQ(is_guard(s), icmd == 3);
      if (icmd != 3) {
        for (double s : p.stiff) EXPECT_TRUE(std::isnan(s));
      }
      for (double s : p.xstate) EXPECT_TRUE(is_guard(s));
      for (double s : p.xstateini) EXPECT_TRUE(is_guard(s));
    }
  }
}

// The host's linear predictor (ielas = 1) passes the strain at the start of
// the increment with the trial deformation's vj. That call must return the
// state of its own strain, bit for bit what a call with vj = √det C returns,
// and leave the host's vj as it was. Any other ielas uses the host's vj.
struct PredictorCase {
  const char* name;
  vh_test::Strain emec;
  double trial_vj;  // what the host passes in vj
};

class LinearPredictor : public testing::TestWithParam<PredictorCase> {};

TEST_P(LinearPredictor, ReturnsTheStateOfItsOwnStrain) {
  const PredictorCase& c = GetParam();
  vh_test::PointCall consistent = single_point_reference();  // carries a viscous history
  consistent.emec = c.emec;
  consistent.vj = vh_test::consistent_j(c.emec);
  consistent.call();

  vh_test::PointCall predictor = single_point_reference();
  predictor.emec = c.emec;
  predictor.vj = c.trial_vj;
  predictor.ielas = 1;
  predictor.call();

  EXPECT_EQ(predictor.stre, consistent.stre);
  EXPECT_EQ(predictor.stiff, consistent.stiff);
  EXPECT_EQ(predictor.xstate, consistent.xstate);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(predictor.vj), std::bit_cast<std::uint64_t>(c.trial_vj));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinearPredictor,
    testing::Values(
        // the first call of the recorded host trace: E = 0, trial J = 1.025
        PredictorCase{"RecordedFirstCall", {0, 0, 0, 0, 0, 0}, 1.0249999999999999},
        PredictorCase{"StretchedStartCompressedTrial", {0.125, -0.055, -0.055, 0, 0, 0}, 0.97},
        PredictorCase{"ShearedStart", {0.02, -0.01, 0.03, 0.15, -0.04, 0.06}, 1.1},
        // vj is not read: neither a collapsed nor a NaN trial J matters
        PredictorCase{"CollapsedTrialJ", {0.1, 0, 0, 0, 0, 0}, 0.0},
        PredictorCase{"NanTrialJ", {0.1, 0, 0, 0, 0, 0}, std::numeric_limits<double>::quiet_NaN()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinearPredictorGuard, CollapsedStrainComputesTheUndeformedPointAndLeavesVj) {
  vh_test::PointCall undeformed = single_point_reference();
  undeformed.emec = {};
  undeformed.vj = 1.0;
  undeformed.call();
  // det C = 0 and det C < 0
  for (const vh_test::Strain& emec : {vh_test::Strain{-0.5, 0, 0, 0, 0, 0}, vh_test::Strain{0.5, 0.5, 0, 1.0, 0, 0}}) {
    vh_test::PointCall p = single_point_reference();
    p.emec = emec;
    p.vj = 1.2;
    p.ielas = 1;
    p.call();
    EXPECT_EQ(p.vj, 1.2);
    EXPECT_EQ(p.stre, undeformed.stre);
    EXPECT_EQ(p.stiff, undeformed.stiff);
    EXPECT_EQ(p.xstate, undeformed.xstate);
  }
}

TEST(LinearPredictorFlag, OnlyOneTakesJFromTheStrain) {
  vh_test::PointCall held_j = single_point_reference();
  held_j.emec = {};
  held_j.vj = 1.025;
  held_j.call();
  for (int ielas : {0, 2, -1}) {
    vh_test::PointCall p = held_j;
    p.ielas = ielas;
    p.call();
    EXPECT_EQ(p.stre, held_j.stre) << "ielas = " << ielas;
    EXPECT_EQ(p.stiff, held_j.stiff) << "ielas = " << ielas;
  }
  vh_test::PointCall predictor = held_j;
  predictor.ielas = 1;
  predictor.call();
  EXPECT_NE(predictor.stre, held_j.stre);
}

// Fast ramp (dtime = 0: every branch takes g_n ΔS_iso) then a hold of many
// increments, the state carried over as a host does: each branch must follow
// g_n S_iso exp(-t/tau_n), and the stress S_el + Σ h_n.
TEST(RelaxationHistory, HoldDecaysEachBranchExponentially) {
  constexpr double HISTORY_RTOL = 1e-12;  // rounding accumulated over 2000 products
  vh_test::PointCall p;
  p.emec = {0.3, -0.1, -0.1, 0.05, 0, 0};
  p.vj = vh_test::consistent_j(p.emec);
  p.dtime = 0.0;
  p.call();
  p.accept();
  const std::array<double, 6> s_iso{p.xstate[0], p.xstate[1], p.xstate[2], p.xstate[3], p.xstate[4], p.xstate[5]};
  const std::array<double, 3> g{p.constants[4], p.constants[5], p.constants[6]};
  const std::array<double, 3> tau{p.constants[7], p.constants[8], p.constants[9]};

  vh_test::PointCall relaxed = p;  // no branches: the long-term stress
  relaxed.constants[4] = relaxed.constants[5] = relaxed.constants[6] = 0;
  relaxed.xstateini.assign(24, 0.0);
  relaxed.call();

  const int increments = 2000;
  const double dtime = 0.01;
  p.dtime = dtime;
  for (int inc = 1; inc <= increments; ++inc) {
    p.call();
    p.accept();
    const double t = inc * dtime;
    if (inc % 250 != 0) continue;
    std::array<double, 6> expected_total{};
    for (int m = 0; m < 6; ++m) expected_total[m] = relaxed.stre[m];
    for (int n = 0; n < 3; ++n) {
      for (int m = 0; m < 6; ++m) {
        const double expected = g[n] * s_iso[m] * std::exp(-t / tau[n]);
        expected_total[m] += expected;
        EXPECT_NEAR(p.xstate[6 + 6 * n + m], expected, HISTORY_RTOL * std::abs(g[n] * s_iso[0]))
            << "branch " << n + 1 << " t = " << t;
      }
    }
    for (int m = 0; m < 6; ++m) EXPECT_NEAR(p.stre[m], expected_total[m], HISTORY_RTOL * std::abs(p.stre[0]));
  }
}

// A ramp of small amplitude (S_iso linear in time to ~1e-4): at the end of
// the ramp each branch holds g_n (dS_iso/dt) tau_n (1 - exp(-t_r/tau_n)).
TEST(RelaxationHistory, LinearRampMatchesHereditaryIntegral) {
  constexpr double LINEARITY_RTOL = 1e-3;  // S_iso departs from linear in time by O(strain)
  const double ramp_time = 0.5, amplitude = 1e-4;
  const int increments = 50;
  vh_test::PointCall p;
  p.dtime = ramp_time / increments;
  for (int inc = 1; inc <= increments; ++inc) {
    const double e = amplitude * inc / increments;
    p.emec = {e, 0, 0, e / 2, 0, 0};
    p.vj = vh_test::consistent_j(p.emec);
    p.call();
    p.accept();
  }
  for (int n = 0; n < 3; ++n) {
    const double g = p.constants[4 + n], tau = p.constants[7 + n];
    for (int m : {0, 3}) {
      const double rate = p.xstate[m] / ramp_time;
      const double expected = g * rate * tau * (1 - std::exp(-ramp_time / tau));
      EXPECT_NEAR(p.xstate[6 + 6 * n + m] / expected, 1.0, LINEARITY_RTOL) << "branch " << n + 1;
    }
  }
}

}  // namespace
