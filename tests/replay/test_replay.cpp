// The calls a real solver made for one integration point (README.md beside
// this file), replayed through the shared library in the solver's order.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver_support.hpp"
#include "host/simulation.hpp"
#include "material/law.hpp"
#include "library/support.hpp"

namespace viscohyper::driver::testing {
namespace {

// The material of the recording: μ0 = 1.1, K = 1000, no branch acting.
const Constants RECORDED_MATERIAL{0.5, 0.0, 0.0, 0.05, 0.0, 0.0, 0.0, 0.1, 1.0, 10.0, 1000.0};
// The state at the end of the history, against the driver's (measured: 7e-15).
constexpr double FINAL_STATE_TOLERANCE = 1e-10;
// On the way, every increment converges as far as the solver's equilibrium
// tolerance takes it: the first unloading increment stops 1e-10 in strain
// from equilibrium, which leaves 9.7e-11 in the state variables and, through
// K = 1000, 8.7e-8 MPa in the lateral stresses the driver solves to zero
// (every other increment: below 1e-13 in the state).
constexpr double INCREMENT_STATE_TOLERANCE = 1e-9;
constexpr double INCREMENT_STRESS_TOLERANCE = 1e-6;  // relative to μ0
// Two evaluations at one strain whose J is √det C rounded differently.
constexpr double SAME_STATE_RTOL = 1e-12;

struct RecordedCall {
  int number = 0, iel = 1, iint = 1, kode = 0, icmd = 0, ielas = 0, mi1 = 1, nstate = 24;
  double dtime = 0.0, time = 0.0, ttime = 0.0, vj = 1.0, voj = 1.0;
  std::array<double, 6> emec{}, emec0{};
  std::array<double, 9> xkl{}, xokl{};
};

std::vector<RecordedCall> read_trace(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::string line;
  std::getline(in, line);
  std::map<std::string, std::size_t> column;
  {
    std::istringstream header(line);
    for (std::string name; std::getline(header, name, ',');) column.emplace(name, column.size());
  }
  std::vector<RecordedCall> calls;
  while (std::getline(in, line)) {
    std::vector<double> v;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, ',');) v.push_back(std::stod(f));
    if (v.size() != column.size()) throw std::runtime_error(file.string() + ": a row of " + std::to_string(v.size()) + " fields");
    const auto at = [&](const std::string& name) { return v.at(column.at(name)); };
    const auto integer = [&](const std::string& name) { return static_cast<int>(at(name)); };
    RecordedCall c;
    c.number = integer("call");
    c.iel = integer("iel");
    c.iint = integer("iint");
    c.kode = integer("kode");
    c.icmd = integer("icmd");
    c.ielas = integer("ielas");
    c.mi1 = integer("mi1");
    c.nstate = integer("nstate");
    c.dtime = at("dtime");
    c.time = at("time");
    c.ttime = at("ttime");
    c.vj = at("vj");
    c.voj = at("voj");
    for (int m = 0; m < 6; ++m) {
      c.emec[m] = at("emec" + std::to_string(m + 1));
      c.emec0[m] = at("emec0_" + std::to_string(m + 1));
    }
    for (int m = 0; m < 9; ++m) {
      c.xkl[m] = at("xkl" + std::to_string(m + 1));
      c.xokl[m] = at("xokl" + std::to_string(m + 1));
    }
    calls.push_back(c);
  }
  return calls;
}

struct Outputs {
  std::array<double, 6> stre{};
  std::array<double, STIFFNESS_COUNT> stiff{};
  double vj = 0.0;
};

// The solver's state arrays: nstate_ × mi(1) × elements, the point's column
// addressed by the routine.
struct HostArrays {
  std::vector<double> xstateini, xstate;
  explicit HostArrays(const RecordedCall& c)
      : xstateini(static_cast<std::size_t>(c.nstate * c.mi1 * c.iel), 0.0), xstate(xstateini) {}
  std::size_t column(const RecordedCall& c) const {
    return static_cast<std::size_t>(c.nstate) * (static_cast<std::size_t>(c.mi1) * (c.iel - 1) + (c.iint - 1));
  }
};

Outputs call_as_recorded(const RecordedCall& c, HostArrays& arrays) {
  std::array<char, 80> amat{};
  amat.fill(' ');
  const std::string name = "@VISCOHYPER";
  std::copy(name.begin(), name.end(), amat.begin());
  const int ithermal = 0;
  const int mi[3] = {c.mi1, 3, 1};
  const double t1l = 0.0, beta[6] = {};
  auto emec = c.emec, emec0 = c.emec0;
  auto xkl = c.xkl, xokl = c.xokl;
  Outputs out;
  out.vj = c.vj;
  out.stiff.fill(std::nan(""));
  material_library().entry()(amat.data(), &c.iel, &c.iint, &c.kode, RECORDED_MATERIAL.data(), emec.data(),
                             emec0.data(), beta, xokl.data(), &c.voj, xkl.data(), &out.vj, &ithermal, &t1l, &c.dtime,
                             &c.time, &c.ttime, &c.icmd, &c.ielas, mi, &c.nstate, arrays.xstateini.data(),
                             arrays.xstate.data(), out.stre.data(), out.stiff.data());
  return out;
}

double largest(const auto& values) {
  double m = 0.0;
  for (const double v : values) m = std::max(m, std::abs(v));
  return m;
}

class Replay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { calls_ = new std::vector<RecordedCall>(read_trace(VISCOHYPER_TRACE_FILE)); }
  static void TearDownTestSuite() { delete calls_; }
  static const std::vector<RecordedCall>& calls() { return *calls_; }

 private:
  static inline std::vector<RecordedCall>* calls_ = nullptr;
};

TEST_F(Replay, TraceIsTheRecordingItsReadmeDescribes) {
  ASSERT_EQ(calls().size(), 362u);
  int stress_only = 0;
  std::vector<int> predictor;
  for (const RecordedCall& c : calls()) {
    stress_only += c.icmd == 3;
    if (c.ielas == 1) predictor.push_back(c.number);
  }
  EXPECT_EQ(stress_only, 90);
  EXPECT_EQ(predictor, (std::vector<int>{0, 281}));
  // The predictor's J belongs to the trial deformation, not to its strain.
  EXPECT_EQ(calls()[0].emec, (std::array<double, 6>{}));
  EXPECT_NEAR(calls()[0].vj, 1.025, 1e-15);
}

// Walks the trace as the solver did; `visit` sees each call, its outputs and
// the arrays as they were for it.
template <class Visit>
void replay(const std::vector<RecordedCall>& calls, Visit visit) {
  HostArrays arrays(calls.front());
  const RecordedCall* previous = nullptr;
  for (const RecordedCall& c : calls) {
    // The solver's time moves on only after an increment converged: its last
    // xstate becomes the next increment's xstateini.
    if (previous && (c.time != previous->time || c.ttime != previous->ttime)) arrays.xstateini = arrays.xstate;
    const HostArrays before = arrays;
    const Outputs out = call_as_recorded(c, arrays);
    visit(c, out, before, arrays);
    previous = &c;
  }
}

TEST_F(Replay, PredictorCallsReturnTheStartStatesTangent) {
  int seen = 0;
  replay(calls(), [&](const RecordedCall& c, const Outputs& out, const HostArrays& before, const HostArrays&) {
    if (c.ielas != 1) return;
    ++seen;
    // The same strain with the J that belongs to it, from the same history.
    RecordedCall consistent = c;
    consistent.ielas = 0;
    consistent.vj = vh_test::consistent_j(c.emec);
    HostArrays arrays = before;
    const Outputs expected = call_as_recorded(consistent, arrays);
    const double scale = largest(expected.stiff);
    for (int k = 0; k < STIFFNESS_COUNT; ++k)
      EXPECT_NEAR(out.stiff[k], expected.stiff[k], SAME_STATE_RTOL * scale) << "call " << c.number << ", stiff(" << k + 1 << ")";
    const double stress_scale = std::max(largest(expected.stre), initial_shear_modulus(RECORDED_MATERIAL));
    for (int m = 0; m < 6; ++m)
      EXPECT_NEAR(out.stre[m], expected.stre[m], SAME_STATE_RTOL * stress_scale) << "call " << c.number << ", stre(" << m + 1 << ")";
    EXPECT_EQ(out.vj, c.vj) << "the host's vj is left as passed";
  });
  EXPECT_EQ(seen, 2);
}

// Call 0 is the undeformed point at rest: S = 0 and the isotropic tangent
// λ I⊗I + 2μ I of μ = μ0, λ = K − 2μ/3 (no branch acting), by hand. With the
// trial J = 1.025 taken as is, the shear slot would be −21.96 instead of μ.
TEST_F(Replay, FirstPredictorCallIsTheUndeformedPoint) {
  HostArrays arrays(calls()[0]);
  const Outputs out = call_as_recorded(calls()[0], arrays);
  const double mu = initial_shear_modulus(RECORDED_MATERIAL), bulk = RECORDED_MATERIAL[BULK];
  const double lambda = bulk - 2.0 * mu / 3.0;
  for (int m = 0; m < 6; ++m) EXPECT_NEAR(out.stre[m], 0.0, 1e-12) << "stre(" << m + 1 << ")";
  const Mat6 t = unpack_stiffness(out.stiff);
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) {
      const double expected = (a < 3 && b < 3 ? lambda : 0.0) + (a == b ? (a < 3 ? 2.0 * mu : mu) : 0.0);
      EXPECT_NEAR(t[a][b], expected, SAME_STATE_RTOL * bulk) << "T(" << a + 1 << ", " << b + 1 << ")";
    }
}

TEST_F(Replay, EveryOutputIsFinite) {
  replay(calls(), [](const RecordedCall& c, const Outputs& out, const HostArrays&, const HostArrays& after) {
    for (int m = 0; m < 6; ++m) EXPECT_TRUE(std::isfinite(out.stre[m])) << "call " << c.number << ", stre(" << m + 1 << ")";
    if (c.icmd != 3) {
      for (int k = 0; k < STIFFNESS_COUNT; ++k)
        EXPECT_TRUE(std::isfinite(out.stiff[k])) << "call " << c.number << ", stiff(" << k + 1 << ")";
    }
    const std::size_t column = after.column(c);
    for (int k = 0; k < STATE_VARIABLE_COUNT; ++k)
      EXPECT_TRUE(std::isfinite(after.xstate[column + k])) << "call " << c.number << ", xstate(" << k + 1 << ")";
  });
}

// Each converged increment (its icmd = 3 call) against the driver's run of
// the same history: uniaxial stress, ramp to λ = 1.5 in 20 increments of
// 0.05, 50 of 2 held, back in 20.
TEST_F(Replay, ConvergedStatesEqualTheDriversRunOfTheSameHistory) {
  const Case history = make_case(RECORDED_MATERIAL, {stretch_step(Mode::uniaxial, 1.5, 1.0, 20),
                                                     stretch_step(Mode::uniaxial, 1.5, 100.0, 50),
                                                     stretch_step(Mode::uniaxial, 1.0, 1.0, 20)});
  const History driver = simulate(material_library(), history);
  ASSERT_EQ(driver.samples.size(), 91u);
  const double mu0 = initial_shear_modulus(RECORDED_MATERIAL);
  std::size_t increment = 0;
  std::vector<double> final_state;
  double worst_state = 0.0, worst_stress = 0.0;
  replay(calls(), [&](const RecordedCall& c, const Outputs& out, const HostArrays&, const HostArrays& after) {
    if (c.icmd != 3) return;
    const Sample& expected = driver.samples.at(++increment);
    ASSERT_NEAR(c.ttime + c.time, expected.time, 1e-9) << "call " << c.number;
    const std::size_t column = after.column(c);
    final_state.assign(after.xstate.begin() + column, after.xstate.begin() + column + STATE_VARIABLE_COUNT);
    for (int k = 0; k < STATE_VARIABLE_COUNT; ++k) {
      const double d = std::abs(final_state[k] - driver.state_of(increment)[k]);
      worst_state = std::max(worst_state, d);
      EXPECT_LE(d, INCREMENT_STATE_TOLERANCE) << "t = " << expected.time << ", SDV" << k + 1;
    }
    for (int m = 0; m < 6; ++m) {
      const double d = std::abs(out.stre[m] - expected.stress[m]);
      worst_stress = std::max(worst_stress, d);
      EXPECT_LE(d, INCREMENT_STRESS_TOLERANCE * mu0) << "t = " << expected.time << ", S" << m + 1;
    }
  });
  ASSERT_EQ(increment, 90u);
  for (int k = 0; k < STATE_VARIABLE_COUNT; ++k)
    EXPECT_NEAR(final_state[k], driver.state_of(driver.samples.size() - 1)[k], FINAL_STATE_TOLERANCE) << "SDV" << k + 1;
  RecordProperty("largest_state_difference", std::to_string(worst_state));
  RecordProperty("largest_stress_difference", std::to_string(worst_stress));
  std::cout << "largest difference from the driver: state " << worst_state << ", stress " << worst_stress << "\n";
}

}  // namespace
}  // namespace viscohyper::driver::testing
