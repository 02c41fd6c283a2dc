// Reading what the solver writes for a job: the .dat file (the tables that
// *NODE PRINT and *EL PRINT ask for, 7 significant digits) and the .sta file
// (one line per attempt of an increment: step, increment, attempt, iterations,
// times).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace viscohyper::driver {

// One table of the .dat: " total force (fx,fy,fz) for set TOP and time  0.1000000E+00"
// and its rows. Totals rows hold only the values; a row of a table per node
// or per integration point starts with those numbers (node; element, point).
struct DatTable {
  std::string quantity;                 // "total force", "stresses", "displacements"
  std::vector<std::string> components;  // what the parentheses list: "fx", "fy", "fz"
  std::string set;                      // "TOP"
  double time = 0.0;                    // the total time
  int step = 0;                         // the "S T E P" and "INCREMENT" above the table
  int increment = 0;
  int line = 0;                         // of the table's heading
  std::vector<std::vector<double>> rows;
  bool is_total() const { return quantity.rfind("total ", 0) == 0; }
};

// Every table in the order printed. Throws DriverError naming the file and
// line of a heading or row it cannot read, a table without rows, or a file
// that is not there or holds no table.
std::vector<DatTable> read_dat_tables(const std::filesystem::path& file);

// One line of the .sta: an attempt at an increment. An attempt marked U did
// not converge and was cut back; the others are the converged increments.
struct StaAttempt {
  int step = 0;
  int increment = 0;
  int attempt = 0;
  bool converged = true;
  int iterations = 0;
  double total_time = 0.0;
  double step_time = 0.0;
  double increment_time = 0.0;
  int line = 0;
};

// Every attempt in the order written; throws DriverError naming the file and
// line it cannot read, or the file when it is missing or empty.
std::vector<StaAttempt> read_sta_attempts(const std::filesystem::path& file);

}  // namespace viscohyper::driver
