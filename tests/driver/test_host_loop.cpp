// The host loop: quadratic Newton convergence in mixed control, increment
// cut-back, and the host side of the umat_ contract as a spy material sees it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "driver_support.hpp"
#include "host/simulation.hpp"
#include "material/law.hpp"
#include "spy_umat.hpp"

namespace viscohyper::driver {
namespace {

using testing::make_case;
using testing::material_library;
using testing::stretch_step;

// Residuals below this fraction of μ0 are rounding noise, not Newton's error.
constexpr double NOISE_FLOOR = 1e-11;
// Observed order log(r_k+1/r_k)/log(r_k/r_k-1): 2 for a consistent tangent,
// 1 for any other; 1.8 leaves room for the pre-asymptotic first step.
constexpr double QUADRATIC_ORDER = 1.8;

struct NewtonCase {
  const char* name;
  Step step;
};
void PrintTo(const NewtonCase& c, std::ostream* os) { *os << c.name; }

Step mixed_shear(double s12) {
  // Only the tensor shear E12 is free (S12 given): its Newton column is 2·T(·, 12).
  Step s;
  s.mode = Mode::mixed;
  s.control = {Control::strain, Control::strain, Control::strain, Control::stress, Control::strain, Control::strain};
  s.stress = {0, 0, 0, s12, 0, 0};
  s.time = 1.0;
  s.increments = 1;
  s.line = 1;
  return s;
}

class QuadraticConvergence : public ::testing::TestWithParam<NewtonCase> {};

TEST_P(QuadraticConvergence, ResidualRatiosShowOrderTwo) {
  const Constants k = testing::rubber(0.3, 0.2, 0.1);
  const History h = simulate(material_library(), make_case(k, {GetParam().step}));
  ASSERT_EQ(h.samples.size(), 2u);
  const auto& r = h.samples[1].residual_history;
  const double floor = NOISE_FLOOR * initial_shear_modulus(k);
  std::vector<double> above;
  for (const double x : r)
    if (x > floor) above.push_back(x);
  ASSERT_GE(above.size(), 3u) << "too few iterations to see an order";
  std::string history;
  for (const double x : r) history += format_significant(x, 3) + " ";
  // The last three residuals above the noise give the asymptotic order.
  const std::size_t n = above.size();
  const double order = std::log(above[n - 1] / above[n - 2]) / std::log(above[n - 2] / above[n - 3]);
  std::string ratios;
  for (std::size_t k = 1; k < n; ++k) ratios += format_significant(above[k] / (above[k - 1] * above[k - 1]), 3) + " ";
  std::printf("%s: residuals %s| r_k/r_k-1² %s| order %.2f\n", GetParam().name, history.c_str(), ratios.c_str(), order);
  EXPECT_GE(order, QUADRATIC_ORDER) << GetParam().name << ": residuals " << history;
  EXPECT_LE(r.back(), 1e-10 * std::max(1.0, initial_shear_modulus(k)) * 100) << history;
}

INSTANTIATE_TEST_SUITE_P(
    MixedControl, QuadraticConvergence,
    ::testing::Values(NewtonCase{"uniaxial_to_2", stretch_step(Mode::uniaxial, 2.0, 1.0, 1)},
                      NewtonCase{"uniaxial_compression", stretch_step(Mode::uniaxial, 0.7, 1.0, 1)},
                      NewtonCase{"equibiaxial", stretch_step(Mode::equibiaxial, 1.6, 1.0, 1)},
                      NewtonCase{"planar", stretch_step(Mode::planar, 2.0, 1.0, 1)},
                      NewtonCase{"shear_stress_prescribed", mixed_shear(0.4)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostLoop, ReportsIterationsAndResidualsPerIncrement) {
  const History h = simulate(material_library(),
                             make_case(testing::rubber(0.2, 0.1, 0.1), {stretch_step(Mode::uniaxial, 1.5, 1.0, 10)}));
  ASSERT_EQ(h.samples.size(), 11u);
  EXPECT_EQ(h.samples[0].iterations, 0);
  for (std::size_t i = 1; i < h.samples.size(); ++i) {
    const Sample& s = h.samples[i];
    EXPECT_GE(s.iterations, 2);
    EXPECT_EQ(static_cast<int>(s.residual_history.size()), s.iterations);
    EXPECT_EQ(s.residual, s.residual_history.back());
    EXPECT_NEAR(s.stress[1], 0.0, 1e-9);
    EXPECT_NEAR(s.stress[2], 0.0, 1e-9);
  }
}

// ------------------------------------------------------------- spy material

class SpyLibrary {
 public:
  SpyLibrary() : umat_(VISCOHYPER_SPY_LIBRARY), symbols_(std::filesystem::path(VISCOHYPER_SPY_LIBRARY)) {
    reset_ = reinterpret_cast<void (*)()>(symbols_.symbol("spy_reset"));
    count_ = reinterpret_cast<int (*)()>(symbols_.symbol("spy_call_count"));
    call_ = reinterpret_cast<const void* (*)(int)>(symbols_.symbol("spy_call"));
    reset_();
  }
  const UmatLibrary& library() const { return umat_; }
  std::vector<spy::SpyCall> calls() const {
    std::vector<spy::SpyCall> out;
    for (int n = 0; n < count_(); ++n) out.push_back(*static_cast<const spy::SpyCall*>(call_(n)));
    return out;
  }

 private:
  UmatLibrary umat_;
  platform::DynamicLibrary symbols_;
  void (*reset_)() = nullptr;
  int (*count_)() = nullptr;
  const void* (*call_)(int) = nullptr;
};

// A nearly incompressible rubber stretched far meets its held lateral stress
// only to the rounding floor of the Newton residual, far above the stress
// match of a step start: a step that goes on from there must still start.
TEST(HostLoop, StepsContinueWhereTheRoundingFloorLeftTheHeldStress) {
  for (const Mode mode : {Mode::uniaxial, Mode::equibiaxial, Mode::planar}) {
    for (const double bulk : {2e4, 2e5, 4e5}) {  // K/μ0 up to 10^6
      const Constants k{0.186, -0.004, 0.00014, 0.003, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, bulk};
      const double far = mode == Mode::uniaxial ? 7.6 : mode == Mode::equibiaxial ? 4.5 : 5.0;
      // Many short steps, as a fit follows the stretches of a test curve.
      std::vector<Step> steps;
      for (double stretch = 1.1; stretch < far; stretch *= 1.1) steps.push_back(stretch_step(mode, stretch, 1.0, 1));
      steps.push_back(stretch_step(mode, far, 1.0, 10));
      EXPECT_NO_THROW(simulate(material_library(), make_case(k, steps))) << mode_name(mode) << ", K = " << bulk;
    }
  }
}

TEST(HostContract, EveryCallAsTheConventionExpects) {
  const SpyLibrary spy;
  Case c = make_case(Constants{1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}, {stretch_step(Mode::uniaxial, 1.3, 2.0, 4),
                                                                   stretch_step(Mode::uniaxial, 1.1, 1.0, 8)});
  c.material.state_variables = 30;
  const History h = simulate(spy.library(), c);
  const auto calls = spy.calls();
  ASSERT_FALSE(calls.empty());
  // The first step's increments change E11 by ~0.1 > SPY_LARGE_INCREMENT: the
  // spy's tangent is 100 times too stiff there, so the host must cut back.
  EXPECT_GT(h.cutbacks, 0);

  // Calls come in attempts: consecutive calls with the same start time and
  // increment. An attempt converged when the next one starts at its end.
  double expected_state = 0.0;  // xstate slot 1 of the last accepted call; 0 at rest
  std::size_t attempts = 0, converged = 0;
  for (std::size_t i = 0; i < calls.size();) {
    std::size_t j = i;
    while (j + 1 < calls.size() && calls[j + 1].ttime == calls[i].ttime && calls[j + 1].dtime == calls[i].dtime) ++j;
    ++attempts;
    for (std::size_t k = i; k <= j; ++k) {
      const spy::SpyCall& call = calls[k];
      double c_mat[3][3] = {{1 + 2 * call.emec[0], 2 * call.emec[3], 2 * call.emec[4]},
                            {2 * call.emec[3], 1 + 2 * call.emec[1], 2 * call.emec[5]},
                            {2 * call.emec[4], 2 * call.emec[5], 1 + 2 * call.emec[2]}};
      const double det = c_mat[0][0] * (c_mat[1][1] * c_mat[2][2] - c_mat[1][2] * c_mat[2][1]) -
                         c_mat[0][1] * (c_mat[1][0] * c_mat[2][2] - c_mat[1][2] * c_mat[2][0]) +
                         c_mat[0][2] * (c_mat[1][0] * c_mat[2][1] - c_mat[1][1] * c_mat[2][0]);
      EXPECT_DOUBLE_EQ(call.vj, std::sqrt(det)) << "call " << k + 1 << ": vj of the trial strain";
      EXPECT_EQ(call.icmd, 0);
      EXPECT_EQ(call.ielas, 0) << "no linear predictor call unless asked for";
      EXPECT_EQ(call.nstate, 30);
      EXPECT_EQ(call.xstateini_last, 0.0) << "slots beyond the material's 24 pass through";
      EXPECT_GT(call.dtime, 0.0);
      EXPECT_EQ(call.xstateini_first, expected_state)
          << "call " << k + 1 << " must start from the state of the last converged increment";
    }
    const bool accepted =
        j + 1 == calls.size() || std::abs(calls[j + 1].ttime - (calls[i].ttime + calls[i].dtime)) <= 1e-12;
    if (accepted) {
      expected_state = calls[j].call_id;
      ++converged;
      if (j + 1 < calls.size()) {
        for (int m = 0; m < 6; ++m) EXPECT_EQ(calls[j + 1].emec0[m], calls[j].emec[m]) << "emec0 = accepted strain";
      }
    }
    i = j + 1;
  }
  EXPECT_EQ(converged, h.samples.size() - 1);
  EXPECT_GT(attempts, converged) << "some attempts must have failed";
  // The step time passed as `time` is measured from the start of the step.
  EXPECT_DOUBLE_EQ(calls.back().time, 1.0);
  EXPECT_DOUBLE_EQ(calls.back().ttime + calls.back().dtime, 3.0);
}

TEST(HostContract, CutBackGivesTheSameResultAsTheSmallIncrementsItTook) {
  // Failed attempts must leave no trace: replaying the increments the cut-back
  // chose, as steps of one increment each, reproduces the run.
  const Constants k = testing::rubber(0.3, 0.2, 0.1);
  SimulationSettings tight;
  tight.newton.max_calls = 4;  // too few for a large increment: forces cut-backs
  const History cut = simulate(material_library(), make_case(k, {stretch_step(Mode::uniaxial, 2.2, 1.0, 2)}), {}, tight);
  ASSERT_GT(cut.cutbacks, 0);
  std::vector<Step> replay;
  for (std::size_t i = 1; i < cut.samples.size(); ++i)
    replay.push_back(stretch_step(Mode::uniaxial, cut.samples[i].stretch,
                                  cut.samples[i].time - cut.samples[i - 1].time, 1));
  const History again = simulate(material_library(), make_case(k, replay));
  ASSERT_EQ(again.samples.size(), cut.samples.size());
  for (int m = 0; m < 6; ++m)
    EXPECT_NEAR(again.samples.back().stress[m], cut.samples.back().stress[m], 1e-9) << m;
  for (int n = 0; n < 24; ++n)
    EXPECT_NEAR(again.state_of(again.samples.size() - 1)[n], cut.state_of(cut.samples.size() - 1)[n], 1e-9) << n;
}

TEST(HostContract, StopsWithTheStepTimeAndResidualWhenCutBacksRunOut) {
  const SpyLibrary spy;
  Case c = make_case(Constants{1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}, {stretch_step(Mode::uniaxial, 2.0, 4.0, 1)});
  c.source = "long.toml";
  c.units = {"MPa", "s"};
  c.steps[0].line = 12;
  SimulationSettings few;
  few.max_cutbacks = 2;  // quarter increments still change E11 by 0.375 > 0.05
  try {
    simulate(spy.library(), c, {}, few);
    FAIL() << "converged";
  } catch (const RunNotConverged& error) {
    // Nothing converged: the history is the initial state, in the stopped step.
    ASSERT_EQ(error.converged().samples.size(), 1u);
    ASSERT_EQ(error.converged().steps.size(), 1u);
    EXPECT_EQ(error.converged().steps[0].last_sample, 0u);
    const std::string message = error.what();
    EXPECT_EQ(message.rfind("long.toml:12: step 1 (uniaxial) stopped at t = 0 s", 0), 0u) << message;
    EXPECT_NE(message.find("did not converge"), std::string::npos) << message;
    EXPECT_NE(message.find("residual "), std::string::npos) << message;
    EXPECT_NE(message.find("halved 2 times"), std::string::npos) << message;
  }
}

// ------------------------------------------------------ linear predictor

// The calls of one increment: consecutive calls with the same start time.
std::vector<std::vector<spy::SpyCall>> increments_of(const std::vector<spy::SpyCall>& calls) {
  std::vector<std::vector<spy::SpyCall>> out;
  for (const spy::SpyCall& c : calls) {
    if (out.empty() || out.back().front().ttime != c.ttime) out.emplace_back();
    out.back().push_back(c);
  }
  return out;
}

struct PredictorCase {
  const char* name;
  LinearPredictor when;
  std::vector<bool> predicted;  // per increment
};
void PrintTo(const PredictorCase& c, std::ostream* os) { *os << c.name; }

class LinearPredictorCalls : public ::testing::TestWithParam<PredictorCase> {};

// Ramp, hold, unloading in two increments each; every increment changes E11
// by less than SPY_LARGE_INCREMENT, so the spy's tangent is exact.
TEST_P(LinearPredictorCalls, OpenTheIncrementsAsTheSolverDoes) {
  const PredictorCase& p = GetParam();
  const SpyLibrary spy;
  const Case c = make_case(Constants{1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1},
                           {stretch_step(Mode::uniaxial, 1.04, 1.0, 2), stretch_step(Mode::uniaxial, 1.04, 1.0, 2),
                            stretch_step(Mode::uniaxial, 1.0, 1.0, 2)});
  SimulationSettings settings;
  settings.linear_predictor = p.when;
  const History h = simulate(spy.library(), c, {}, settings);
  const auto increments = increments_of(spy.calls());
  ASSERT_EQ(increments.size(), p.predicted.size());
  int predicted = 0;
  for (std::size_t n = 0; n < increments.size(); ++n) {
    const auto& calls = increments[n];
    const spy::SpyCall& first = calls.front();
    EXPECT_EQ(first.ielas == 1, p.predicted[n]) << "increment " << n + 1;
    for (std::size_t k = 1; k < calls.size(); ++k) EXPECT_EQ(calls[k].ielas, 0) << "increment " << n + 1;
    if (!p.predicted[n]) continue;
    ++predicted;
    // The strain of the start of the increment, with F and J of the trial:
    // E11 at its target; the free E22 = E33 where they were at a step's
    // start, extrapolated from the last increment within a step.
    for (int m = 0; m < 6; ++m) EXPECT_EQ(first.emec[m], first.emec0[m]) << "increment " << n + 1 << ", E" << m;
    const bool step_start = n % 2 == 0;
    EXPECT_DOUBLE_EQ(first.xkl[0], std::sqrt(1 + 2 * h.samples[n + 1].strain[0])) << "increment " << n + 1;
    if (step_start) {
      EXPECT_DOUBLE_EQ(first.xkl[4], std::sqrt(1 + 2 * first.emec0[1])) << "increment " << n + 1;
      EXPECT_DOUBLE_EQ(first.xkl[8], std::sqrt(1 + 2 * first.emec0[2])) << "increment " << n + 1;
    }
    EXPECT_DOUBLE_EQ(first.vj, first.xkl[0] * first.xkl[4] * first.xkl[8]) << "increment " << n + 1;
    // St. Venant–Kirchhoff is linear in E: the update from the predictor's
    // tangent is the solution, and the next call confirms it.
    EXPECT_EQ(calls.size(), 2u) << "increment " << n + 1;
  }
  EXPECT_EQ(h.predictor_calls, predicted);
}

INSTANTIATE_TEST_SUITE_P(
    When, LinearPredictorCalls,
    ::testing::Values(
        PredictorCase{"Off", LinearPredictor::off, {false, false, false, false, false, false}},
        // Not in the hold, whose prescribed strain stays put.
        PredictorCase{"StepStart", LinearPredictor::step_start, {true, false, false, false, true, false}},
        PredictorCase{"EveryIncrement", LinearPredictor::every_increment, {true, true, true, true, true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// The predictor changes how an increment starts, not where it converges:
// the same history as without it, in every mode the driver runs.
TEST(HostLoop, LinearPredictorConvergesToTheSameHistory) {
  // Two Newton paths, each stopped within 1e-10 of the stress scale in the
  // free components; the other components follow through K/μ0 = 1100
  // (measured: 5e-10 of the stress).
  constexpr double SAME_SOLUTION = 1e-8;
  Step creep;
  creep.mode = Mode::creep;
  creep.target = 0.3;
  creep.time = 2.0;
  creep.increments = 10;
  creep.line = 1;
  Step strain = stretch_step(Mode::strain, 0.0, 1.0, 5);  // every component prescribed
  strain.strain = {0.05, 0.02, -0.03, 0.04, 0.0, 0.01};
  const Case c = make_case(testing::rubber(0.3, 0.2, 0.1),
                           {stretch_step(Mode::uniaxial, 1.6, 1.0, 10), stretch_step(Mode::uniaxial, 1.6, 20.0, 10),
                            stretch_step(Mode::uniaxial, 1.0, 1.0, 10), creep, mixed_shear(0.2), strain});
  const History plain = simulate(material_library(), c);
  for (const LinearPredictor when : {LinearPredictor::step_start, LinearPredictor::every_increment}) {
    SimulationSettings settings;
    settings.linear_predictor = when;
    const History predicted = simulate(material_library(), c, {}, settings);
    ASSERT_EQ(predicted.samples.size(), plain.samples.size());
    EXPECT_EQ(predicted.cutbacks, 0);
    for (std::size_t n = 1; n < plain.samples.size(); ++n) {
      const Sample &a = predicted.samples[n], &b = plain.samples[n];
      const double scale = std::max(1.0, std::abs(b.stress[0]));
      for (int m = 0; m < 6; ++m) {
        EXPECT_NEAR(a.strain[m], b.strain[m], SAME_SOLUTION) << n << ", E" << m;
        EXPECT_NEAR(a.stress[m], b.stress[m], SAME_SOLUTION * scale) << n << ", S" << m;
      }
      for (int k = 0; k < STATE_VARIABLE_COUNT; ++k)
        EXPECT_NEAR(predicted.state_of(n)[k], plain.state_of(n)[k], SAME_SOLUTION * scale) << n << ", SDV" << k + 1;
      if (when == LinearPredictor::every_increment) {
        EXPECT_GE(a.iterations, 2) << "the predictor call and one more";
      }
    }
    // Step starts that move a prescribed strain: the two uniaxial ramps (not
    // the hold, nor creep, whose prescribed shears stay zero), the mixed step
    // (E11..E33 go back to zero) and the strain step.
    EXPECT_EQ(predicted.predictor_calls,
              when == LinearPredictor::step_start ? 4 : static_cast<int>(plain.samples.size()) - 1);
  }
}


// ------------------------------------------------------------- temperatures

// A case's temperatures as the material receives them: ithermal = 1 and t1l
// the temperature at the end of the increment, linear in time within a step
// (at a cut-back's half increments too); without them ithermal = 0 and t1l
// the material's fixed value, as before.
struct TemperaturePathCase {
  std::string name;
  std::optional<double> initial;
  std::vector<std::optional<double>> step_ends;  // per step; none: held
  double stretch;                                // of step 1; past SPY_LARGE_INCREMENT a step cuts back
  // Expected t1l at total time t (steps of 1 time unit each).
  std::function<double(double)> expected;
};

class TemperaturePath : public ::testing::TestWithParam<TemperaturePathCase> {};

TEST_P(TemperaturePath, ReachesTheMaterialAtTheEndOfEachIncrement) {
  const TemperaturePathCase& p = GetParam();
  const SpyLibrary spy;
  std::vector<Step> steps;
  for (std::size_t k = 0; k < p.step_ends.size(); ++k) {
    Step s = stretch_step(Mode::uniaxial, k == 0 ? p.stretch : 1.02, 1.0, 4);
    s.temperature = p.step_ends[k];
    steps.push_back(s);
  }
  Case c = make_case(Constants{1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}, steps);
  c.material.temperature = 7.5;  // what a case without temperatures passes
  c.initial_temperature = p.initial;
  const History h = simulate(spy.library(), c);
  const auto calls = spy.calls();
  ASSERT_FALSE(calls.empty());
  for (const spy::SpyCall& call : calls) {
    const double t_end = call.ttime + call.dtime;
    EXPECT_EQ(call.ithermal, p.initial ? 1 : 0) << "t = " << t_end;
    EXPECT_NEAR(call.t1l, p.initial ? p.expected(t_end) : 7.5, 1e-12) << "t = " << t_end;
  }
  for (const Sample& s : h.samples) {
    ASSERT_EQ(s.temperature.has_value(), p.initial.has_value());
    if (p.initial) {
      EXPECT_NEAR(*s.temperature, p.expected(s.time), 1e-12) << "sample at t = " << s.time;
    }
  }
  if (p.stretch > 1.0 + 4 * spy::SPY_LARGE_INCREMENT) {
    EXPECT_GT(h.cutbacks, 0) << "the case is meant to cut back";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TemperaturePath,
    ::testing::Values(
        TemperaturePathCase{"none", std::nullopt, {std::nullopt, std::nullopt}, 1.02, [](double) { return 0.0; }},
        TemperaturePathCase{"held_initial", 60.0, {std::nullopt, std::nullopt}, 1.02, [](double) { return 60.0; }},
        TemperaturePathCase{"ramp_then_held", 20.0, {80.0, std::nullopt}, 1.02,
                            [](double t) { return t <= 1.0 ? 20.0 + 60.0 * t : 80.0; }},
        TemperaturePathCase{"held_then_ramp_down", 20.0, {std::nullopt, -10.0}, 1.02,
                            [](double t) { return t <= 1.0 ? 20.0 : 20.0 - 30.0 * (t - 1.0); }},
        // Step 1's increments are too large for the spy: its halves get the
        // temperature at their own ends.
        TemperaturePathCase{"ramp_with_cut_backs", 0.0, {100.0, 50.0}, 1.4,
                            [](double t) { return t <= 1.0 ? 100.0 * t : 100.0 - 50.0 * (t - 1.0); }}),
    [](const auto& info) { return info.param.name; });
}  // namespace
}  // namespace viscohyper::driver
