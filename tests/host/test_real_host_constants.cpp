// The deck lines of the material description as the real solver reads
// them: a material that echoes elconloc into its state variables shows, at
// every integration point, the constants the solver passed, their count
// and the temperature, for each layout's count, one set or two sets
// interpolated at the point's temperature.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "host/real_host.hpp"
#include "material/description.hpp"

namespace viscohyper::driver::testing {
namespace {

// The solver prints 7 significant digits; the constants below have fewer,
// and an interpolation of them is exact to that.
constexpr double PRINTED_RTOL = 5e-7;

struct EchoCase {
  const char* name;
  int count;
  std::vector<double> temperatures;  // of the sets; empty: one set without one
  double point_temperature;          // *INITIAL CONDITIONS; NaN: none
};

// Set s: constant k (0-based) is (k + 1)(1 + s) + 0.25, distinct and short.
double constant_of_set(int k, std::size_t set) { return (k + 1) * (1.0 + static_cast<double>(set)) + 0.25; }

std::string echo_deck(const EchoCase& c) {
  std::ostringstream out;
  out << "*HEADING\n" << c.name << "\n*NODE, NSET=NALL\n"
      << "1, 0, 0, 0\n2, 1, 0, 0\n3, 1, 1, 0\n4, 0, 1, 0\n5, 0, 0, 1\n6, 1, 0, 1\n7, 1, 1, 1\n8, 0, 1, 1\n"
      << "*ELEMENT, TYPE=C3D8, ELSET=EALL\n1, 1, 2, 3, 4, 5, 6, 7, 8\n"
      << "*NSET, NSET=BOTTOM\n1, 2, 3, 4\n*NSET, NSET=TOP\n5, 6, 7, 8\n"
      << "*MATERIAL, NAME=@VISCOHYPER\n*USER MATERIAL, CONSTANTS=" << c.count << "\n";
  const std::size_t sets = std::max<std::size_t>(1, c.temperatures.size());
  for (std::size_t s = 0; s < sets; ++s) {
    std::vector<double> constants;
    for (int k = 0; k < c.count; ++k) constants.push_back(constant_of_set(k, s));
    const auto temperature = c.temperatures.empty() ? std::nullopt : std::optional<double>(c.temperatures[s]);
    for (const auto& line : deck_lines(constants, temperature)) out << line << "\n";
  }
  out << "*DEPVAR\n" << c.count + 2 << "\n*SOLID SECTION, ELSET=EALL, MATERIAL=@VISCOHYPER\n"
      << "*BOUNDARY\nBOTTOM, 1, 3, 0.\n";
  if (!std::isnan(c.point_temperature))
    out << "*INITIAL CONDITIONS, TYPE=TEMPERATURE\nNALL, " << c.point_temperature << "\n";
  out << "*STEP, NLGEOM\n*STATIC, DIRECT\n1., 1.\n*BOUNDARY\nTOP, 3, 3, 0.001\n";
  if (!std::isnan(c.point_temperature)) out << "*TEMPERATURE\nNALL, " << c.point_temperature << "\n";
  out << "*EL PRINT, ELSET=EALL\nSDV\n*END STEP\n";
  return out.str();
}

// What the solver passes: one set as given, several interpolated linearly
// in temperature between their sets.
double expected_constant(const EchoCase& c, int k) {
  if (c.temperatures.size() < 2) return constant_of_set(k, 0);
  const double t0 = c.temperatures[0], t1 = c.temperatures[1];
  const double w = (c.point_temperature - t0) / (t1 - t0);
  return (1.0 - w) * constant_of_set(k, 0) + w * constant_of_set(k, 1);
}

TEST(RealHostConstants, TheSolverReadsEachLayoutsDeckLines) {
  const auto host = real_host();
  if (!host) GTEST_SKIP() << no_host_message();
  const EchoCase cases[] = {
      {"classic", 11, {}, NAN},
      {"classic, two temperatures, the second line ends with each", 11, {20.0, 60.0}, 40.0},
      {"one branch, two temperatures", 12, {20.0, 60.0}, 50.0},
      {"three branches: a line with only the temperature", 16, {20.0, 60.0}, 30.0},
      {"three branches, one set: its temperature line still there", 16, {}, NAN},
      {"seven branches", 24, {-10.0, 90.0}, 15.0},
  };
  for (const auto& c : cases) {
    const std::string job = "echo" + std::to_string(&c - cases);
    const HostRun run = run_host(*host, VISCOHYPER_ECHO_LIBRARY, std::filesystem::path(VISCOHYPER_HOST_RUNS_DIR) / job,
                                 job, echo_deck(c), 1);
    ASSERT_TRUE(run.finished()) << c.name << ":\n" << run.log;
    const auto tables = read_dat(run.file(".dat"));
    ASSERT_FALSE(tables.empty()) << c.name;
    const PrintedTable& state = tables.back();
    ASSERT_EQ(state.quantity, "internal state variables") << c.name;
    ASSERT_EQ(state.rows.size(), 8u) << c.name;
    for (const PrintedRow& row : state.rows) {
      ASSERT_EQ(row.values.size(), static_cast<std::size_t>(c.count + 2)) << c.name;
      for (int k = 0; k < c.count; ++k) {
        const double expected = expected_constant(c, k);
        EXPECT_NEAR(row.values[static_cast<std::size_t>(k)].value, expected, PRINTED_RTOL * expected)
            << c.name << ": constant " << k + 1 << " at point " << row.point;
      }
      EXPECT_EQ(row.values[static_cast<std::size_t>(c.count)].value, c.count) << c.name << ": the count";
      if (!std::isnan(c.point_temperature)) {
        EXPECT_EQ(row.values[static_cast<std::size_t>(c.count + 1)].value, c.point_temperature) << c.name;
      }
    }
  }
}

TEST(RealHostConstants, WithoutTheTemperatureLineTheSolverStops) {
  // Sixteen constants on two full lines and *DEPVAR next: the solver looks
  // for the set's third line and finds a keyword; the one built here then
  // crashes (status 139) without a message, so a deck must have that line.
  const auto host = real_host();
  if (!host) GTEST_SKIP() << no_host_message();
  const EchoCase c{"three branches, the temperature line left out", 16, {}, NAN};
  std::string deck = echo_deck(c);
  const std::string temperature_line = "\n0\n*DEPVAR";
  const auto at = deck.find(temperature_line);
  ASSERT_NE(at, std::string::npos);
  deck.replace(at, temperature_line.size(), "\n*DEPVAR");
  const HostRun run =
      run_host(*host, VISCOHYPER_ECHO_LIBRARY, std::filesystem::path(VISCOHYPER_HOST_RUNS_DIR) / "echo-short", "echo",
               deck, 1);
  EXPECT_FALSE(run.finished()) << run.log;
}

}  // namespace
}  // namespace viscohyper::driver::testing
