// Measured points drawn over a run's plot (input/measured_data reads them
// from the file run --data names).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cases/case.hpp"

namespace viscohyper::driver {

enum class MeasuredAxis { time, deformation, stress };

struct MeasuredData {
  std::string source;
  MeasuredAxis x = MeasuredAxis::time;
  MeasuredAxis y = MeasuredAxis::stress;
  std::vector<std::pair<double, double>> points;
  Units units;  // the columns' own, as named; empty where none is
  std::string x_column, y_column;
  int header_line = 0;
};

// True when the plot of the case is a creep plot (a hold under a stress).
bool is_creep_case(const Case& c);

}  // namespace viscohyper::driver
