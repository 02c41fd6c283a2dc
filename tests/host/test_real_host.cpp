// The library inside the real solver: homogeneous models against the
// driver's run of the same history at every integration point, a bonded
// block that has to converge, and the same block on one and four threads;
// the block with a constant missing, which must not finish; the general
// layout shifted in temperature against its unshifted twin with scaled
// times, and free heating.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "driver/driver_support.hpp"
#include "host/box_deck.hpp"
#include "host/driver_comparison.hpp"
#include "host/real_host.hpp"
#include "input/solver_output.hpp"
#include "material/description.hpp"

namespace viscohyper::driver::testing {
namespace {

// Totals of one model on 1 and 4 threads: the nodal forces are summed in
// another order, so a total of zero differs by rounding of its terms.
constexpr double THREAD_SUM_ROUNDING = 1e-12;

struct UniaxialStep {
  double stretch;
  double time;
  int increments;
};

// `viscohyper run` of the uniaxial history, with the state variables.
std::vector<CsvRow> driver_history(const std::filesystem::path& directory, const std::vector<UniaxialStep>& steps) {
  std::ostringstream toml;
  toml << "title = \"the real host's homogeneous model\"\n[material]\nconstants = [";
  for (std::size_t n = 0; n < FILLED_RUBBER.size(); ++n) toml << (n ? ", " : "") << FILLED_RUBBER[n];
  toml << "]\n";
  for (const UniaxialStep& s : steps)
    toml << "[[step]]\nmode = \"uniaxial\"\nstretch = " << s.stretch << "\ntime = " << s.time
         << "\nincrements = " << s.increments << "\n";
  return run_driver_case(directory, toml.str());
}

// Largest |value| of the columns over the run: the scale of a group.
double largest(const std::vector<CsvRow>& rows, const std::vector<std::string>& columns) {
  double m = 0.0;
  for (const CsvRow& row : rows)
    for (const auto& c : columns) m = std::max(m, std::abs(row.at(c)));
  return m;
}

std::vector<std::string> columns(const std::string& prefix, int first, int last) {
  std::vector<std::string> out;
  for (int n = first; n <= last; ++n) out.push_back(prefix + std::to_string(n));
  return out;
}

struct HomogeneousModel {
  const char* name;
  std::array<double, 3> size;
  std::array<int, 3> elements;
};

void PrintTo(const HomogeneousModel& model, std::ostream* out) { *out << model.name; }

class HomogeneousModels : public ::testing::TestWithParam<HomogeneousModel> {};

// Ramp to λ = 1.5, a 100 s hold, unloading: the history of the models that
// diverged at the start of the unloading when the predictor call took the
// host's J.
const std::vector<UniaxialStep> RAMP_HOLD_UNLOAD{{1.5, 1.0, 20}, {1.5, 100.0, 50}, {1.0, 1.0, 20}};

TEST_P(HomogeneousModels, EveryPointMatchesTheDriverToThePrintedDigits) {
  REQUIRE_REAL_HOST(host);
  const HomogeneousModel& model = GetParam();
  BoxDeck deck;
  deck.heading = std::string(model.name) + " of 20-node bricks in uniaxial tension: ramp, hold, unloading";
  deck.size = model.size;
  deck.elements = model.elements;
  deck.constants = FILLED_RUBBER;
  deck.loading = BoxLoading::uniaxial;
  for (const UniaxialStep& s : RAMP_HOLD_UNLOAD)
    deck.steps.push_back({s.increments, s.time, (s.stretch - 1.0) * model.size[0]});

  const auto directory = run_directory(model.name);
  const HostRun run = run_host(host, library_file(), directory, model.name, box_deck_text(deck), 1);
  ASSERT_TRUE(run.finished()) << "the host did not finish (exit " << run.status << "), see " << run.file(".log");
  const auto driver = driver_history(directory, RAMP_HOLD_UNLOAD);

  // The state variables on the scale of their group of six (S_iso, h1, h2, h3).
  ComparisonScales scales;
  scales.stress = largest(driver, CAUCHY);
  scales.force = largest(driver, {"P11"}) * model.size[1] * model.size[2];
  for (int k = 0; k < STATE_VARIABLE_COUNT; ++k)
    scales.state.push_back(largest(driver, columns("sdv", 6 * (k / 6) + 1, 6 * (k / 6) + 6)));
  const std::size_t points = static_cast<std::size_t>(element_count(deck) * POINTS_PER_ELEMENT);
  const DriverComparison comparison = compare_with_driver(read_dat(run.file(".dat")), driver, points,
                                                          STATE_VARIABLE_COUNT, model.size[1] * model.size[2], scales);
  expect_matches_driver(comparison, driver);
  RecordProperty("stress_beyond_rounding", std::to_string(comparison.stress.worst));
  RecordProperty("state_beyond_rounding", std::to_string(comparison.state.worst));
}

INSTANTIATE_TEST_SUITE_P(RealHost, HomogeneousModels,
                         ::testing::Values(HomogeneousModel{"brick", {2.0, 1.0, 0.5}, {1, 1, 1}},
                                           HomogeneousModel{"cube", {1.0, 1.0, 1.0}, {2, 2, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

BoxDeck bonded_block() { return bonded_block_deck(FILLED_RUBBER); }

// Quadratic convergence from the start state's tangent takes 2 or 3
// iterations per increment; a predictor call evaluated at a state that does
// not exist makes the first increment diverge, an inexact tangent costs more.
constexpr int MAX_BLOCK_ITERATIONS = 4;

TEST(RealHost, BondedBlockCompletesItsFixedIncrements) {
  REQUIRE_REAL_HOST(host);
  const HostRun run = run_host(host, library_file(), run_directory("block"), "block", box_deck_text(bonded_block()), 4);
  ASSERT_TRUE(run.finished()) << "the host did not finish (exit " << run.status << "), see " << run.file(".log");
  const auto increments = read_sta_attempts(run.file(".sta"));
  ASSERT_EQ(increments.size(), 20u);
  std::string iterations;
  for (const StaAttempt& r : increments) {
    EXPECT_EQ(r.attempt, 1) << "increment " << r.increment;
    EXPECT_TRUE(r.converged) << "increment " << r.increment;
    EXPECT_LE(r.iterations, MAX_BLOCK_ITERATIONS) << "increment " << r.increment;
    iterations += (iterations.empty() ? "" : " ") + std::to_string(r.iterations);
  }
  RecordProperty("iterations_per_increment", iterations);
  std::cout << "bonded block, iterations per increment: " << iterations << "\n";
}

TEST(RealHost, BondedBlockPrintsTheSameOnOneAndFourThreads) {
  REQUIRE_REAL_HOST(host);
  const std::string deck = box_deck_text(bonded_block());
  const HostRun one = run_host(host, library_file(), run_directory("block-1-thread"), "block", deck, 1);
  const HostRun four = run_host(host, library_file(), run_directory("block-4-threads"), "block", deck, 4);
  ASSERT_TRUE(one.finished()) << "see " << one.file(".log");
  ASSERT_TRUE(four.finished()) << "see " << four.file(".log");
  const auto a = read_dat(one.file(".dat"));
  const auto b = read_dat(four.file(".dat"));
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t t = 0; t < a.size(); ++t) {
    ASSERT_EQ(a[t].quantity, b[t].quantity);
    ASSERT_EQ(a[t].rows.size(), b[t].rows.size());
    for (std::size_t r = 0; r < a[t].rows.size(); ++r) {
      const auto& x = a[t].rows[r].values;
      const auto& y = b[t].rows[r].values;
      ASSERT_EQ(x.size(), y.size());
      double scale = 0.0;
      for (const auto& v : x) scale = std::max(scale, std::abs(v.value));
      for (std::size_t m = 0; m < x.size(); ++m) {
        const std::string where = a[t].quantity + " at t = " + std::to_string(a[t].time) + ", element " +
                                  std::to_string(a[t].rows[r].element) + " point " +
                                  std::to_string(a[t].rows[r].point) + ", value " + std::to_string(m + 1);
        if (a[t].quantity == "total force")
          EXPECT_LE(std::abs(x[m].value - y[m].value), THREAD_SUM_ROUNDING * scale) << where;
        else
          EXPECT_EQ(x[m].text, y[m].text) << where;
      }
    }
  }
}

}  // namespace
}  // namespace viscohyper::driver::testing

namespace viscohyper::driver::testing {
namespace {

// The bulk modulus left off must stop the solve, not run it with K = 0: ten
// constants (a count with no layout), and eleven declared with ten given (the
// eleventh arrives as 0).
TEST(RealHost, TheBondedBlockRunsOnlyWithEveryConstant) {
  REQUIRE_REAL_HOST(host);
  struct Case {
    const char* name;
    int values, declared;
    bool finishes;
  };
  for (const Case& c : {Case{"ten-constants", 10, 10, false}, Case{"eleven-declared-ten-given", 10, 11, false},
                        Case{"eleven-constants", 11, 11, true}}) {
    BoxDeck deck = bonded_block();
    deck.material_values.assign(FILLED_RUBBER.begin(), FILLED_RUBBER.begin() + c.values);
    deck.declared_constants = c.declared;
    const HostRun run = run_host(host, library_file(), run_directory(std::string("block-") + c.name), "block",
                                 box_deck_text(deck), 4);
    EXPECT_EQ(run.finished(), c.finishes) << c.name << " (exit " << run.status << "), see " << run.file(".log");
    if (!c.finishes) {
      EXPECT_NE(run.status, 0) << c.name;
    }
  }
}

// The general layout: w1_0, w1_1, w1_2, w2_0, bulk, N, shift, T_ref, c1, c2, (g_n, tau_n)...
constexpr double T_REF = 20.0, WLF_C1 = 17.44, WLF_C2 = 51.6;
std::vector<double> general_layout(int shift, double tau_scale) {
  std::vector<double> v{FILLED_RUBBER[0], FILLED_RUBBER[1], FILLED_RUBBER[2], FILLED_RUBBER[3], FILLED_RUBBER[10], 3,
                        static_cast<double>(shift), T_REF, shift ? WLF_C1 : 0.0, shift ? WLF_C2 : 0.0};
  for (int n = 0; n < 3; ++n) {
    v.push_back(FILLED_RUBBER[4 + n]);
    // To 12 digits: the solver reads at most 20 characters of a number.
    char text[32];
    std::snprintf(text, sizeof text, "%.12g", FILLED_RUBBER[7 + n] * tau_scale);
    v.push_back(std::stod(text));
  }
  return v;
}

// A cube of 2 x 2 x 2 bricks pulled to a stretch of 1.3 and held.
BoxDeck shifted_cube(int shift, double tau_scale, std::optional<double> temperature) {
  BoxDeck deck;
  deck.heading = "cube of the general layout, stretched and held";
  deck.elements = {2, 2, 2};
  deck.material_values = general_layout(shift, tau_scale);
  deck.depvar = shift ? 26 : 24;
  // 16 constants end a data line: the set's temperature needs a line of its own.
  deck.set_temperature = T_REF;
  deck.initial_temperature = temperature;
  deck.steps = {BoxStep{.increments = 5, .time = 0.05, .displacement = 0.3, .temperature = temperature},
                BoxStep{.increments = 10, .time = 2.0, .displacement = 0.3, .temperature = temperature}};
  deck.print_state_variables = false;
  return deck;
}

// Without it the solver stops reading the deck (in a model without
// temperatures it was seen to crash in its input reader instead).
TEST(RealHost, SixteenConstantsNeedTheSetTemperatureOnALineOfItsOwn) {
  REQUIRE_REAL_HOST(host);
  BoxDeck deck = shifted_cube(1, 1.0, 25.0);
  deck.set_temperature.reset();
  const HostRun run = run_host(host, library_file(), run_directory("sixteen-without-temperature"), "cube",
                               box_deck_text(deck), 1);
  EXPECT_FALSE(run.finished());
  EXPECT_NE(run.log.find("*ERROR reading *USER MATERIAL: anisotropic definition"), std::string::npos) << run.log;
}

// Held at T != T_ref, the shifted cube prints what the unshifted one with every
// tau_n scaled by a_T(T) prints.
TEST(RealHost, AShiftedCubeAtATemperatureIsTheUnshiftedOneWithScaledTimes) {
  REQUIRE_REAL_HOST(host);
  const double t = 25.0;
  const double a_t = std::pow(10.0, -WLF_C1 * (t - T_REF) / (WLF_C2 + t - T_REF));
  const HostRun shifted = run_host(host, library_file(), run_directory("cube-shifted"), "cube",
                                   box_deck_text(shifted_cube(1, 1.0, t)), 1);
  const HostRun scaled = run_host(host, library_file(), run_directory("cube-scaled"), "cube",
                                  box_deck_text(shifted_cube(0, a_t, std::nullopt)), 1);
  ASSERT_TRUE(shifted.finished()) << "see " << shifted.file(".log");
  ASSERT_TRUE(scaled.finished()) << "see " << scaled.file(".log");
  const auto a = read_dat(shifted.file(".dat"));
  const auto b = read_dat(scaled.file(".dat"));
  ASSERT_EQ(a.size(), b.size());
  // The cube's faces are of unit area: forces and stresses share a scale.
  double scale = 0.0;
  for (const auto& table : b)
    if (table.quantity == "stresses")
      for (const auto& row : table.rows)
        for (const auto& v : row.values) scale = std::max(scale, std::abs(v.value));
  ASSERT_GT(scale, 0.0);
  Agreement agreement;
  for (std::size_t k = 0; k < a.size(); ++k) {
    ASSERT_EQ(a[k].quantity, b[k].quantity);
    ASSERT_EQ(a[k].rows.size(), b[k].rows.size());
    for (std::size_t r = 0; r < a[k].rows.size(); ++r)
      for (std::size_t m = 0; m < a[k].rows[r].values.size(); ++m)
        agreement.add(a[k].rows[r].values[m], b[k].rows[r].values[m].value, scale,
                      a[k].quantity + " at t = " + std::to_string(a[k].time));
  }
  EXPECT_LE(agreement.worst, HOST_CONVERGENCE) << agreement.where;
}

// Free heating by 40 K with a thermal expansion: the mechanical strain the
// host passes is zero, and so is the stress, with the relaxation times
// shifted all the way. The deviatoric stress is zero to rounding; the
// pressure to the host's equilibrium tolerance, of the pressure that the
// heating would make in a cube held fast (K 3 alpha dT = 24 MPa).
TEST(RealHost, FreeHeatingOfAShiftedMaterialLeavesNoStress) {
  REQUIRE_REAL_HOST(host);
  constexpr double ALPHA = 2e-4, HEATING = 40.0;
  const double held_pressure = FILLED_RUBBER[10] * 3.0 * ALPHA * HEATING;
  constexpr double DEVIATORIC_ROUNDING = 1e-12;  // MPa: printed shears were of 1e-17
  BoxDeck deck = shifted_cube(1, 1.0, T_REF);
  deck.loading = BoxLoading::free;
  deck.expansion = ALPHA;
  deck.steps = {BoxStep{.increments = 10, .time = 1.0, .displacement = 0.0, .temperature = T_REF + HEATING}};
  const HostRun run = run_host(host, library_file(), run_directory("cube-heated"), "cube", box_deck_text(deck), 1);
  ASSERT_TRUE(run.finished()) << "see " << run.file(".log");
  int stresses = 0;
  for (const auto& table : read_dat(run.file(".dat")))
    if (table.quantity == "stresses")
      for (const auto& row : table.rows) {
        const auto& v = row.values;
        ASSERT_EQ(v.size(), 6u);
        for (int m = 0; m < 3; ++m) {
          EXPECT_LE(std::abs(v[m].value), HOST_CONVERGENCE * held_pressure) << "t = " << table.time << ": " << v[m].text;
          EXPECT_LE(std::abs(v[m].value - v[(m + 1) % 3].value), DEVIATORIC_ROUNDING + v[m].rounding + v[(m + 1) % 3].rounding)
              << "t = " << table.time;
          EXPECT_LE(std::abs(v[3 + m].value), DEVIATORIC_ROUNDING) << "t = " << table.time << ": " << v[3 + m].text;
        }
        ++stresses;
      }
  EXPECT_GT(stresses, 0);
}

// The *USER MATERIAL card a fit writes, of values whose shortest exact
// text is longer than the 20 characters the solver reads of a field (cut
// in its exponent, a value stops the solver with an input error): the
// solver reads the card, and the cube prints with it what it prints with
// the card's values written by hand.
TEST(RealHost, TheFitsMaterialCardReadsAsItsValues) {
  REQUIRE_REAL_HOST(host);
  MaterialRecord record;
  record.hyperelastic = {0.5, -0.038334057973150367, 0.0031387315274926884, 0.05};
  record.bulk = 1000.0;
  record.branches = {{0.3, 1.5419725757906895e-5}, {0.2, 0.0015419725757906895}, {0.1, 9.974895544881517}};
  record.shift = {ShiftKind::wlf, T_REF, WLF_C1, WLF_C2};
  std::string with_card = box_deck_text(shifted_cube(1, 1.0, 25.0));
  const std::size_t from = with_card.find("*MATERIAL, NAME="), to = with_card.find("*SOLID SECTION");
  ASSERT_NE(to, std::string::npos);
  with_card.replace(from, to - from, user_material_card(record, "@VISCOHYPER"));
  const HostRun card = run_host(host, library_file(), run_directory("fitted-card"), "cube", with_card, 1);
  ASSERT_TRUE(card.finished()) << "see " << card.file(".log") << "\n" << with_card;
  BoxDeck by_hand = shifted_cube(1, 1.0, 25.0);
  by_hand.material_values.clear();
  for (const double v : encode_constants(record, LayoutChoice::classic_when_possible))
    by_hand.material_values.push_back(std::strtod(deck_number(v).c_str(), nullptr));
  const HostRun hand = run_host(host, library_file(), run_directory("fitted-card-by-hand"), "cube",
                                box_deck_text(by_hand), 1);
  ASSERT_TRUE(hand.finished()) << "see " << hand.file(".log");
  const auto a = read_dat(card.file(".dat"));
  const auto b = read_dat(hand.file(".dat"));
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t t = 0; t < a.size(); ++t) {
    ASSERT_EQ(a[t].rows.size(), b[t].rows.size());
    for (std::size_t r = 0; r < a[t].rows.size(); ++r) {
      ASSERT_EQ(a[t].rows[r].values.size(), b[t].rows[r].values.size());
      for (std::size_t m = 0; m < a[t].rows[r].values.size(); ++m)
        EXPECT_EQ(a[t].rows[r].values[m].text, b[t].rows[r].values[m].text)
            << a[t].quantity << " at t = " << a[t].time;
    }
  }
}

}  // namespace
}  // namespace viscohyper::driver::testing
