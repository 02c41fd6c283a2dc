/*
 * Holds the solver's printed tables against a command-line run of the same history and turns the
 * gaps into test results. The driver runs first and its CSV is read back; compare_with_driver then
 * finds the row for each table's time and feeds pairs of values to three Agreement records, which
 * keep just their worst gap. A table of the wrong shape throws at once, while numerical
 * disagreement is judged at the end by expect_matches_driver.
 */
#include "host/driver_comparison.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include "driver/driver_support.hpp"
#include "platform/platform.hpp"

namespace viscohyper::driver::testing {

std::vector<CsvRow> run_driver_case(const std::filesystem::path& directory, const std::string& case_text) {
  const auto case_file = directory / "driver.toml";
  // The temporary stream closes at the end of this statement, so the case is written out before
  // the child process reads it.
  std::ofstream(case_file) << case_text;
  platform::ProcessOptions options;
  options.stdout_file = directory / "driver.log";
  options.stderr_file = directory / "driver.log";
  const int status = platform::run_process({VISCOHYPER_CLI, "run", case_file.string(), "--csv",
                                            (directory / "driver.csv").string(), "--state", "--library",
                                            library_file().string()},
                                           options);
  if (status != 0) throw std::runtime_error("viscohyper run failed: " + read_file(directory / "driver.log"));
  return read_csv(directory / "driver.csv");
}

const CsvRow& row_at(const std::vector<CsvRow>& rows, double time) {
  // The tolerance is 1e-6 up to t = 1 and relative beyond: at t = 101.05 it is about 1.0e-4, wider
  // than the 0.5e-4 that seven printed digits can be off.
  for (const CsvRow& row : rows)
    if (std::abs(row.at("time") - time) <= 1e-6 * std::max(1.0, time)) return row;
  throw std::runtime_error("the driver has no increment ending at t = " + std::to_string(time));
}

void Agreement::add(const PrintedValue& host, double driver, double scale, const std::string& at) {
  // For 8.230073E-02 against 0.0823008 the gap 7e-8 less the rounding 0.5e-8 leaves 6.5e-8, or
  // 1.3e-7 at a scale of 0.5. A gap within the rounding comes out negative and never replaces
  // worst, which starts at 0.
  const double excess = (std::abs(host.value - driver) - host.rounding) / scale;
  if (excess > worst) {
    worst = excess;
    where = at + ": host " + host.text + ", driver " + std::to_string(driver);
  }
}

DriverComparison compare_with_driver(const std::vector<PrintedTable>& printed, const std::vector<CsvRow>& driver,
                                     std::size_t points, int printed_state_variables, double loaded_area,
                                     const ComparisonScales& scales) {
  const auto fail = [](const std::string& what) { throw std::runtime_error(what); };
  DriverComparison c;
  for (const PrintedTable& table : printed) {
    ++c.tables[table.quantity];
    const CsvRow& expected = row_at(driver, table.time);
    const std::string at = table.quantity + " at t = " + std::to_string(table.time);
    if (table.quantity == "total force") {
      if (table.rows.size() != 1 || table.rows[0].values.size() != 3) fail(at + ": not one row of three components");
      const auto& f = table.rows[0].values;
      c.force.add(f[0], expected.at("P11") * loaded_area, scales.force, at + ", fx");
      c.force.add(f[1], 0.0, scales.force, at + ", fy");
      c.force.add(f[2], 0.0, scales.force, at + ", fz");
      continue;
    }
    if (table.rows.size() != points)
      fail(at + ": " + std::to_string(table.rows.size()) + " rows for " + std::to_string(points) + " points");
    for (const PrintedRow& row : table.rows) {
      const std::string where = at + ", element " + std::to_string(row.element) + " point " + std::to_string(row.point);
      if (table.quantity == "stresses") {
        if (row.values.size() != 6) fail(where + ": not six stress components");
        // Paired by index, so CAUCHY has to keep the order of the printed columns.
        for (int m = 0; m < 6; ++m) c.stress.add(row.values[m], expected.at(CAUCHY[m]), scales.stress, where);
      } else {
        if (row.values.size() != static_cast<std::size_t>(printed_state_variables))
          fail(where + ": " + std::to_string(row.values.size()) + " state variables for " +
               std::to_string(printed_state_variables));
        // Rows may print more variables than are compared, but scales.state must not be longer
        // than printed_state_variables, or row.values[k] runs past the end.
        for (std::size_t k = 0; k < scales.state.size(); ++k)
          c.state.add(row.values[k], expected.at("sdv" + std::to_string(k + 1)), scales.state[k],
                      where + ", SDV" + std::to_string(k + 1));
      }
    }
  }
  return c;
}

void expect_matches_driver(const DriverComparison& c, const std::vector<CsvRow>& driver) {
  // One driver row is not an increment: 91 rows call for 90 tables of each quantity.
  const int increments = static_cast<int>(driver.size()) - 1;
  const auto tables = [&](const char* quantity) {
    const auto found = c.tables.find(quantity);
    return found == c.tables.end() ? 0 : found->second;
  };
  // The counts matter because an Agreement that was never fed keeps worst = 0 and would pass the
  // limits below.
  EXPECT_EQ(tables("stresses"), increments);
  EXPECT_EQ(tables("internal state variables"), increments);
  EXPECT_EQ(tables("total force"), increments);
  EXPECT_LE(c.stress.worst, HOST_CONVERGENCE) << c.stress.where;
  EXPECT_LE(c.state.worst, HOST_CONVERGENCE) << c.state.where;
  EXPECT_LE(c.force.worst, HOST_CONVERGENCE) << c.force.where;
}

}  // namespace viscohyper::driver::testing
