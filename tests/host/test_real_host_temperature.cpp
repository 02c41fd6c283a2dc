// The general layout with ten branches inside the real solver, at and away
// from its reference temperature: a homogeneous cube against `viscohyper run`
// of the same history (and the same temperatures) at every integration point
// and increment, to the printed digits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "driver/driver_support.hpp"
#include "host/box_deck.hpp"
#include "host/driver_comparison.hpp"
#include "host/real_host.hpp"

namespace viscohyper::driver::testing {
namespace {

constexpr int BRANCHES = 10;
constexpr double T_REF = 20.0, WLF_C1 = 8.86, WLF_C2 = 101.6;

// To 12 digits, so the deck (the solver reads at most 20 characters of a
// number) and the case file carry the same double.
double short_number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.12g", value);
  return std::stod(text);
}

// w1_0, w1_1, w1_2, w2_0, bulk, N, shift, T_ref, c1, c2, then g_n, tau_n with
// the tau_n half a decade apart from 0.01 s to 316 s, so every increment of a
// few seconds' history has branches relaxing, held and settled.
std::vector<double> ten_branches(bool shifted) {
  std::vector<double> v{0.5, -0.04, 0.003, 0.05, 1000.0, BRANCHES, shifted ? 1.0 : 0.0, T_REF,
                        shifted ? WLF_C1 : 0.0, shifted ? WLF_C2 : 0.0};
  for (int n = 0; n < BRANCHES; ++n) {
    v.push_back(0.04 + 0.005 * n);
    v.push_back(short_number(std::pow(10.0, -2.0 + 0.5 * n)));
  }
  return v;
}

struct HeldStep {
  double stretch;
  double time;
  int increments;
  std::optional<double> temperature;  // at the end of the step; none: held
};

struct TemperatureCase {
  const char* name;
  bool shifted;
  std::optional<double> initial_temperature;  // none: no temperatures at all
  std::vector<HeldStep> steps;
};

void PrintTo(const TemperatureCase& c, std::ostream* out) { *out << c.name; }

BoxDeck cube_deck(const TemperatureCase& c) {
  BoxDeck deck;
  deck.heading = std::string("cube of ten branches: ") + c.name;
  deck.elements = {2, 2, 2};
  deck.loading = BoxLoading::uniaxial;
  deck.material_values = ten_branches(c.shifted);
  deck.depvar = 6 + 6 * BRANCHES + (c.shifted ? 2 : 0);
  deck.set_temperature = T_REF;
  deck.initial_temperature = c.initial_temperature;
  for (const HeldStep& s : c.steps)
    deck.steps.push_back(BoxStep{.increments = s.increments, .time = s.time,
                                 .displacement = (s.stretch - 1.0) * deck.size[0], .temperature = s.temperature});
  return deck;
}

// `viscohyper run` of the same history with the state variables.
std::vector<CsvRow> driver_history(const std::filesystem::path& directory, const TemperatureCase& c) {
  std::ostringstream toml;
  toml.precision(17);
  toml << "title = \"" << c.name << "\"\n";
  if (c.initial_temperature) toml << "initial_temperature = " << *c.initial_temperature << "\n";
  toml << "[material]\nconstants = [";
  const auto constants = ten_branches(c.shifted);
  for (std::size_t n = 0; n < constants.size(); ++n) toml << (n ? ", " : "") << constants[n];
  toml << "]\n";
  for (const HeldStep& s : c.steps) {
    toml << "[[step]]\nmode = \"uniaxial\"\nstretch = " << s.stretch << "\ntime = " << s.time
         << "\nincrements = " << s.increments << "\n";
    if (s.temperature) toml << "temperature = " << *s.temperature << "\n";
  }
  return run_driver_case(directory, toml.str());
}

class TenBranchCube : public ::testing::TestWithParam<TemperatureCase> {};

TEST_P(TenBranchCube, EveryPointMatchesTheDriverToThePrintedDigits) {
  REQUIRE_REAL_HOST(host);
  const TemperatureCase& c = GetParam();
  const BoxDeck deck = cube_deck(c);
  const auto directory = run_directory(std::string("ten-branches-") + c.name);
  const HostRun run = run_host(host, library_file(), directory, "cube", box_deck_text(deck), 1);
  ASSERT_TRUE(run.finished()) << "the host did not finish (exit " << run.status << "), see " << run.file(".log");
  const auto driver = driver_history(directory, c);

  // Every state variable of the layout, the shifted one's stored
  // temperature included, each compared on the scale of its column over the run.
  const int compared_state = deck.depvar;
  ASSERT_TRUE(driver.front().count("sdv" + std::to_string(compared_state))) << "the CSV lacks SDV" << compared_state;
  double stress_scale = 0.0;
  std::vector<double> state_scale(static_cast<std::size_t>(compared_state), 0.0);
  for (const CsvRow& row : driver) {
    for (const auto& name : CAUCHY) stress_scale = std::max(stress_scale, std::abs(row.at(name)));
    for (int k = 0; k < compared_state; ++k)
      state_scale[k] = std::max(state_scale[k], std::abs(row.at("sdv" + std::to_string(k + 1))));
  }
  ASSERT_GT(stress_scale, 0.0);
  // A variable that stays zero (a branch's shear) is compared absolutely.
  for (double& scale : state_scale)
    if (scale == 0.0) scale = 1.0;
  const std::size_t points = static_cast<std::size_t>(element_count(deck) * POINTS_PER_ELEMENT);

  // The loaded face is of unit area: the force is P11, on the stresses' scale.
  const DriverComparison comparison =
      compare_with_driver(read_dat(run.file(".dat")), driver, points, deck.depvar, 1.0,
                          ComparisonScales{stress_scale, stress_scale, state_scale});
  expect_matches_driver(comparison, driver);
  RecordProperty("stress_beyond_rounding", std::to_string(comparison.stress.worst));
}

// Each case: a fast stretch to 1.3 and a hold; the temperatures differ.
INSTANTIATE_TEST_SUITE_P(
    RealHost, TenBranchCube,
    ::testing::Values(
        // No temperatures: ithermal = 0, the material at its reference.
        TemperatureCase{"unshifted", false, std::nullopt, {{1.3, 0.05, 5, std::nullopt}, {1.3, 3.0, 15, std::nullopt}}},
        // Held 20 K above T_ref (initial and step temperatures): every tau 29 times shorter.
        TemperatureCase{"held-at-40C", true, 40.0, {{1.3, 0.05, 5, 40.0}, {1.3, 3.0, 15, 40.0}}},
        // Stretched at T_ref, then heated by 30 K during the hold: the solver
        // passes the end temperature of each increment, the material keeps
        // the start one in its state.
        TemperatureCase{"heated-during-hold", true, T_REF,
                        {{1.3, 0.05, 5, std::nullopt}, {1.3, 1.0, 5, std::nullopt}, {1.3, 3.0, 15, 50.0}}}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == '-') ch = '_';
      return name;
    });

}  // namespace
}  // namespace viscohyper::driver::testing
