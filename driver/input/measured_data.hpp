// Measured points to draw over a run's plot (run --data FILE): a CSV file
// (commas, semicolons or tabs, as the calibration data) of time or the
// deformation measure against the stress (or, for a creep test, time against
// the stretch), the columns named in a header row ("time,nominal_stress",
// "strain_percent;stress_kPa", other columns left out) or, for a file of two
// columns, by a "# test = ..." line as the calibration data declare it. A
// strain column is read as the stretch; units the header or units row name
// are converted to the case's.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cases/case.hpp"
#include "report/measured_points.hpp"

namespace viscohyper::driver {

// Reads the file; throws DriverError naming the file and line when the
// columns cannot be told apart or a row is not two numbers.
MeasuredData read_measured_data(const std::filesystem::path& path);

// Throws DriverError when the case's plot has no panel the data fit (stress
// against time drawn over a creep test, which plots the deformation).
void check_measured_data_fits(const Case& c, const MeasuredData& data);

// Converts the units the data's columns name to the case's [units]; throws
// DriverError for units with no known factor between them. With none
// declared in the case the plot's axis claims no unit, and the data go
// unchanged.
void convert_to_case_units(const Case& c, MeasuredData& data);

}  // namespace viscohyper::driver
