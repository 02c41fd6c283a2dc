// Measured points to draw over a run's plot (run --data FILE): a CSV file of
// two columns, time or the deformation measure against the stress (or, for
// a creep test, time against the stretch), named in a header row
// ("time,nominal_stress", "stretch,P11") or by a "# test = ..." line as the
// calibration data declare it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cases/case.hpp"

namespace viscohyper::driver {

enum class MeasuredAxis { time, deformation, stress };

struct MeasuredData {
  std::string source;
  MeasuredAxis x = MeasuredAxis::time;
  MeasuredAxis y = MeasuredAxis::stress;
  std::vector<std::pair<double, double>> points;
};

// Reads the file; throws DriverError naming the file and line when the
// columns cannot be told apart or a row is not two numbers.
MeasuredData read_measured_data(const std::filesystem::path& path);

// Throws DriverError when the case's plot has no panel the data fit (stress
// against time drawn over a creep test, which plots the deformation).
void check_measured_data_fits(const Case& c, const MeasuredData& data);

// True when the plot of the case is a creep plot (a hold under a stress).
bool is_creep_case(const Case& c);

}  // namespace viscohyper::driver
