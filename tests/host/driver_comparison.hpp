// A solver run of a homogeneous model against `viscohyper run` of the same
// history: the driver's run of a case file, and every printed stress, state
// variable and total force against the driver's row at its time, beyond the
// printed rounding, relative to the scale of its quantity.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/real_host.hpp"

namespace viscohyper::driver::testing {

// `viscohyper run` of the case text (written as DIRECTORY/driver.toml) with
// every state variable, read back; throws with the driver's log when it fails.
std::vector<CsvRow> run_driver_case(const std::filesystem::path& directory, const std::string& case_text);

// The driver's row ending at `time`; throws when there is none.
const CsvRow& row_at(const std::vector<CsvRow>& rows, double time);

inline const std::vector<std::string> CAUCHY{"sigma11", "sigma22", "sigma33", "sigma12", "sigma13", "sigma23"};

// Largest |host − driver| beyond the printed rounding, relative to a scale.
struct Agreement {
  double worst = 0.0;
  std::string where;
  void add(const PrintedValue& host, double driver, double scale, const std::string& at);
};

// What the printed tables are compared on: the largest stress, force and
// each state variable (SDV k + 1 at k) over the driver's run.
struct ComparisonScales {
  double stress = 0.0;
  double force = 0.0;
  std::vector<double> state;
};

struct DriverComparison {
  Agreement stress, state, force;
  std::map<std::string, int> tables;  // printed tables of each quantity
};

// Every table of the .dat of a uniaxial model (the face x = Lx of area
// `loaded_area` pulled, the others on symmetry planes) against the driver's
// history: the stresses and the first scales.state.size() state variables at
// each of `points` integration points, the total force against P11 x area
// (and no lateral force). Throws on a table of the wrong size.
DriverComparison compare_with_driver(const std::vector<PrintedTable>& printed, const std::vector<CsvRow>& driver,
                                     std::size_t points, int printed_state_variables, double loaded_area,
                                     const ComparisonScales& scales);

// Every increment of the driver's run printed once of each quantity, and no
// value beyond HOST_CONVERGENCE; gtest failures naming the worst point.
void expect_matches_driver(const DriverComparison& comparison, const std::vector<CsvRow>& driver);

}  // namespace viscohyper::driver::testing
