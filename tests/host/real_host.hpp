// Running the real solver on a deck with this library as @VISCOHYPER, and
// reading its .dat tables with the rounding of each printed number (7
// significant digits); the .sta is read by the driver's reader
// (input/solver_output.hpp).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace viscohyper::driver::testing {

// The solver binary: VISCOHYPER_HOST, or the one the test fixture built (or
// found); nullopt when there is none.
std::optional<std::filesystem::path> real_host();

// Where a test keeps the files of its run `name` (build/tests/host/runs/NAME).
std::filesystem::path run_directory(const std::string& name);

// The host prints 7 significant digits: a printed value is within half a
// unit of its last digit of what it computed (PrintedValue::rounding). On
// top of that its equilibrium tolerance leaves out-of-balance stresses of a
// few 1e-8 of the largest stress of a run (measured: 2.7e-8 on the cube).
inline constexpr double HOST_CONVERGENCE = 1e-7;

// One line saying why the host tests are skipped.
std::string no_host_message();

// In a test: the solver as `host`, or the test skipped with the one line
// saying why there is none.
#define REQUIRE_REAL_HOST(host)                                                                 \
  const std::optional<std::filesystem::path> host##_found = real_host();                        \
  if (!host##_found) GTEST_SKIP() << no_host_message();                                         \
  const std::filesystem::path& host = *host##_found;                                            \
  ASSERT_TRUE(std::filesystem::exists(host)) << "the real host " << host << " does not exist"

struct HostRun {
  int status = 0;
  std::filesystem::path directory;
  std::string job;
  std::string log;  // what the solver wrote to stdout and stderr
  bool finished() const;  // "Job finished": every step completed
  std::filesystem::path file(const std::string& extension) const { return directory / (job + extension); }
};

// Writes `deck` as DIRECTORY/JOB.inp (DIRECTORY emptied first), puts
// `library` on the loader's path as lib/LIBRARY_NAME and runs the solver
// there with OMP_NUM_THREADS = threads.
HostRun run_host(const std::filesystem::path& host, const std::filesystem::path& library,
                 const std::filesystem::path& directory, const std::string& job, const std::string& deck,
                 int threads, const std::string& library_name = "libVISCOHYPER.so");

// Runs DIRECTORY/JOB.inp as it stands (with the files it includes), the
// library put on the loader's path as for run_host.
HostRun run_host_job(const std::filesystem::path& host, const std::filesystem::path& library,
                     const std::filesystem::path& directory, const std::string& job, int threads,
                     const std::string& library_name = "libVISCOHYPER.so");

// A number as printed, with half a unit of its last digit: the most its
// rounding can have moved it.
struct PrintedValue {
  double value = 0.0;
  double rounding = 0.0;
  std::string text;
};

struct PrintedRow {
  int element = 0;  // 0 for a total
  int point = 0;
  std::vector<PrintedValue> values;
};

// One table of the .dat: "stresses", "internal state variables" or
// "total force", at one time (the total time).
struct PrintedTable {
  std::string quantity;
  double time = 0.0;
  std::vector<PrintedRow> rows;
};

// Throws std::runtime_error naming the file and line it cannot read.
std::vector<PrintedTable> read_dat(const std::filesystem::path& file);


// One row of a CSV the driver wrote, by column name; an empty field is NaN.
using CsvRow = std::map<std::string, double>;
std::vector<CsvRow> read_csv(const std::filesystem::path& file);

}  // namespace viscohyper::driver::testing
