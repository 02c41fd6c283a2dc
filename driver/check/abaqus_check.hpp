// viscohyper check --convention abaqus: an Abaqus-convention library's
// DDSDDE against central differences of its own stress update, the classic
// errors of such libraries recognised by the pattern of the difference, the
// host contract (fenced arrays, inputs left alone) and identical bits across
// threads.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "check/check_input.hpp"
#include "check/findings.hpp"
#include "host/umat_library.hpp"

namespace viscohyper::driver::check {

struct AbaqusCheckReport {
  std::filesystem::path library;
  CheckInput input;
  std::vector<CheckRow> rows;
  std::vector<Finding> findings;  // each behind a failed row
  std::vector<Finding> notes;     // worth a look, no failure
  double tangent_tolerance = 0.0;
  double worst_tangent_error = 0.0;  // relative to each state's largest entry
  double seconds = 0.0;

  int failed() const;
  bool passed() const { return failed() == 0; }
};

AbaqusCheckReport run_abaqus_checks(const UmatLibrary& library, const CheckInput& input);

std::string format_abaqus_check_report(const AbaqusCheckReport& report);

}  // namespace viscohyper::driver::check
