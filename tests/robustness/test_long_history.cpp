// Long histories through the driver's host loop, one increment at a time
// (plan_step, control_at, solve_increment: the calls simulate() makes),
// without keeping a sample per increment:
//  - 4000 closed strain cycles, 10^6 increments: no NaN, a stabilised loop
//    whose last two cycles agree, and a positive work ∮ S : dE over every
//    cycle, as a viscoelastic solid must dissipate; zero to rounding for the
//    same cycles without viscous branches;
//  - a hold of 10^5 increments that relaxes the stress to S_el.
#include "robustness/sanitizer.hpp"
#include "host/load_path.hpp"
#include "host/material_point.hpp"
#include "host/newton.hpp"
#include "host/umat_library.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace viscohyper::driver;

// The unoptimised AddressSanitizer build of CI checks every access of these
// paths in a tenth of the history (still 40 tau3 of cycling and a 100 tau3
// hold); the plain build runs it all.
#ifdef VISCOHYPER_ADDRESS_SANITIZER
constexpr int HISTORY_DIVISOR = 10;
#else
constexpr int HISTORY_DIVISOR = 1;
#endif

constexpr double LOOP_DRIFT_RTOL = 1e-10;      // stabilised loop: cycle N against N-1, relative to max |S|
constexpr double ELASTIC_WORK_RTOL = 1e-12;    // zero work to rounding, relative to the cycle's Σ|S:ΔE|
constexpr double RELAXED_STRESS_RTOL = 1e-12;  // e^(-100) of the slowest branch is left: rounding only

// w1_0, w1_1, w1_2, w2_0, g1, g2, g3, tau1, tau2, tau3, bulk
const Constants RUBBER{0.5, 0.1, 0.01, 0.05, 0.3, 0.2, 0.1, 0.1, 1.0, 10.0, 100.0};

Constants without_branches(Constants c) {
  for (int n = 0; n < CLASSIC_BRANCHES; ++n) c[relative_modulus_slot(CLASSIC_LAYOUT, n)] = 0.0;
  return c;
}

const UmatLibrary& library() {
  static const UmatLibrary lib([] {
    const char* path = std::getenv("VISCOHYPER_LIBRARY");
    return std::string(path ? path : VISCOHYPER_LIBRARY_FILE);
  }());
  return lib;
}

Step strain_step(const Voigt6& target, double time, int increments) {
  Step s;
  s.mode = Mode::strain;
  s.strain = target;
  s.time = time;
  s.increments = increments;
  return s;
}

// The host loop for a sequence of steps, handing each converged increment
// (accepted state before, after) to `visit`.
class HostRun {
 public:
  explicit HostRun(const Constants& constants) {
    material_.constants = constants;
    accepted_ = reference_state(material_);
  }

  template <typename Visit>
  void run_step(const Step& step, Visit&& visit) {
    const StepPath path = plan_step(step, ++steps_, accepted_, material_.constants, "long history");
    double previous = 0.0;
    for (const double fraction : increment_fractions(path.step)) {
      const IncrementTimes times{(fraction - previous) * step.time, fraction * step.time,
                                 time_ + previous * step.time, std::nullopt};
      IncrementResult result = solve_increment(library(), material_, accepted_, control_at(path, fraction), times,
                                               NewtonSettings{});
      if (!result.converged()) throw std::runtime_error("increment failed: " + describe(result.failure));
      visit(accepted_, result.end);
      accepted_ = std::move(result.end);
      previous = fraction;
    }
    time_ += step.time;
  }

  const PointState& accepted() const { return accepted_; }
  const Material& material() const { return material_; }

 private:
  Material material_;
  PointState accepted_;
  int steps_ = 0;
  double time_ = 0.0;
};

// S : ΔE over one increment by the trapezoid rule, shear entries twice.
double increment_work(const PointState& a, const PointState& b) {
  double w = 0.0;
  for (int m = 0; m < 6; ++m)
    w += (is_shear(m) ? 2.0 : 1.0) * 0.5 * (a.stress[m] + b.stress[m]) * (b.strain[m] - a.strain[m]);
  return w;
}

double gross_work(const PointState& a, const PointState& b) {
  double w = 0.0;
  for (int m = 0; m < 6; ++m)
    w += (is_shear(m) ? 2.0 : 1.0) * 0.5 * std::abs((a.stress[m] + b.stress[m]) * (b.strain[m] - a.strain[m]));
  return w;
}

struct CycleRecord {
  std::vector<double> work, gross;     // per cycle
  std::vector<Voigt6> last, previous;  // stresses of the last two cycles, increment by increment
  bool all_finite = true;
};

// Closed strain cycles 0 -> E_peak -> 0 (a multiaxial path with shear), the
// way back through the same strains as the way out, 1 s a cycle.
CycleRecord run_cycles(const Constants& constants, int cycles, int increments_per_half) {
  const Voigt6 peak{0.12, -0.05, -0.04, 0.06, 0.02, -0.03};
  const Voigt6 zero{};
  HostRun host(constants);
  CycleRecord r;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    double work = 0.0, gross = 0.0;
    r.previous.swap(r.last);
    r.last.clear();
    auto visit = [&](const PointState& a, const PointState& b) {
      work += increment_work(a, b);
      gross += gross_work(a, b);
      for (double s : b.stress) r.all_finite = r.all_finite && std::isfinite(s);
      r.last.push_back(b.stress);
    };
    host.run_step(strain_step(peak, 0.5, increments_per_half), visit);
    host.run_step(strain_step(zero, 0.5, increments_per_half), visit);
    r.work.push_back(work);
    r.gross.push_back(gross);
  }
  return r;
}

TEST(LongHistory, MillionIncrementCyclesStabiliseAndDissipate) {
  constexpr int CYCLES = 4000 / HISTORY_DIVISOR, HALF = 125;  // 10^6 increments
  const CycleRecord r = run_cycles(RUBBER, CYCLES, HALF);
  EXPECT_TRUE(r.all_finite);

  ASSERT_EQ(r.last.size(), r.previous.size());
  double scale = 0.0;
  for (const Voigt6& s : r.last)
    for (double x : s) scale = std::max(scale, std::abs(x));
  double drift = 0.0;
  for (std::size_t k = 0; k < r.last.size(); ++k)
    for (int m = 0; m < 6; ++m) drift = std::max(drift, std::abs(r.last[k][m] - r.previous[k][m]));
  EXPECT_LE(drift, LOOP_DRIFT_RTOL * scale) << "stress of the last cycle against the one before";

  int non_positive = 0;
  for (int c = 0; c < CYCLES; ++c)
    if (!(r.work[c] > 0.0)) ++non_positive;
  EXPECT_EQ(non_positive, 0) << "cycles that did not dissipate";
  // Far above rounding: a real hysteresis loop.
  EXPECT_GT(r.work.back(), 1e-3 * r.gross.back());
  EXPECT_NEAR(r.work.back(), r.work[CYCLES - 2], LOOP_DRIFT_RTOL * r.gross.back());
}

TEST(LongHistory, CyclesWithoutViscousBranchesDoNoWork) {
  const CycleRecord r = run_cycles(without_branches(RUBBER), 200 / HISTORY_DIVISOR, 125);
  EXPECT_TRUE(r.all_finite);
  for (std::size_t c = 0; c < r.work.size(); ++c)
    EXPECT_LE(std::abs(r.work[c]), ELASTIC_WORK_RTOL * r.gross[c]) << "cycle " << c + 1;
}

TEST(LongHistory, HoldOfHundredThousandIncrementsRelaxesToTheElasticStress) {
  const Voigt6 held{0.2, -0.06, -0.07, 0.05, -0.02, 0.03};
  HostRun host(RUBBER);
  const auto ignore = [](const PointState&, const PointState&) {};
  host.run_step(strain_step(held, 0.01, 10), ignore);  // fast ramp: every branch loaded
  const PointState loaded = host.accepted();
  host.run_step(strain_step(held, 1000.0, 100000 / HISTORY_DIVISOR), ignore);  // 100 tau3, dtime <= tau1
  const PointState& relaxed = host.accepted();

  // S_el: the same strain and J, no branches, no history.
  Material elastic;
  elastic.constants = without_branches(RUBBER);
  UmatInput input;
  input.strain = relaxed.strain;
  input.jacobian = relaxed.jacobian;
  input.deformation_gradient = relaxed.deformation_gradient;
  input.dtime = 1.0;
  std::vector<double> xstate;
  const UmatOutput s_el = call_umat(library(), elastic, input, xstate);

  double scale = 0.0, overstress = 0.0;
  for (int m = 0; m < 6; ++m) {
    scale = std::max(scale, std::abs(s_el.stress[m]));
    overstress = std::max(overstress, std::abs(loaded.stress[m] - s_el.stress[m]));
  }
  EXPECT_GT(overstress, 1e-3 * scale) << "the ramp must load the branches";
  for (int m = 0; m < 6; ++m)
    EXPECT_NEAR(relaxed.stress[m], s_el.stress[m], RELAXED_STRESS_RTOL * scale) << "component " << VOIGT_LABELS[m];
  for (int slot = 6; slot < 24; ++slot)
    EXPECT_LE(std::abs(relaxed.state_variables[slot]), RELAXED_STRESS_RTOL * scale) << "overstress slot " << slot + 1;
}

}  // namespace
