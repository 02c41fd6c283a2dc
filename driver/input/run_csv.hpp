// The CSV a run writes (viscohyper run --csv) read back as a test curve, so
// that a simulated history can be fitted without editing its columns. Its
// header names the columns (time, step, E11..E23, ..., P11, stretch, ...);
// the strains tell the load path (uniaxial: E22 = E33, equibiaxial: E11 =
// E22, planar: E22 = 0) and the steps the test: a ramp from rest followed by
// a step that holds the stretch is a relaxation test (time and P11), one
// that holds P11 a creep test (time and stretch), and otherwise the rows
// that load monotonically from rest are a tension curve (stretch and P11).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "input/measurements.hpp"

namespace viscohyper::driver {

// A data line split into its comma-separated fields.
struct DataRow {
  int line = 0;
  std::vector<std::string_view> fields;
};

// True when the fields are the header row of a run's CSV, with or without
// the state variables.
bool is_run_csv_header(const std::vector<std::string_view>& fields);

struct RunCsvTest {
  TestDeclaration test;        // the kind, and its held stretch, ramp time, held stress or loading
  std::vector<DataRow> rows;   // of the test: two fields each, the abscissa and the measured value
  std::string reading;         // what was read, and which steps were left out
};

// The test in `rows` (the header row first). What `declared` gives (a fit
// case's mode and keys) must agree with what the run shows, and chooses the
// test when the run holds more than one (mode = "uniaxial" takes the ramp of
// a relaxation run as a tension curve). Throws DriverError "source:line:
// what" for rows that are not numbers, strains of another load path, or
// steps that are not the test asked for.
RunCsvTest run_csv_test(const std::vector<DataRow>& rows, const TestDeclaration& declared, const std::string& source);

}  // namespace viscohyper::driver
