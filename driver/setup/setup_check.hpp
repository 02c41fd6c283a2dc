// The setup check (viscohyper doctor): a solver deck and the user-material
// library as the solver will meet them, with what to fix in plain words.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/library_resolution.hpp"

namespace viscohyper::driver {

enum class Severity { ok, note, warning, problem };

struct Finding {
  Severity severity = Severity::ok;
  std::string text;
};

struct SetupReport {
  std::string deck;
  std::string material;  // the @ material checked, when one was found
  std::vector<Finding> findings;
  int count(Severity severity) const;
  bool passed() const { return count(Severity::problem) == 0; }
};

// Stretch range over which the hyperelastic part must be stable in the
// uniaxial, equibiaxial and planar modes.
inline constexpr double DOCTOR_STRETCH_MIN = 0.3;
inline constexpr double DOCTOR_STRETCH_MAX = 5.0;
// K/μ0 above this: without hybrid elements nearly incompressible elements
// lock and the equations are badly conditioned.
inline constexpr double DOCTOR_MAX_BULK_RATIO = 1e4;

// `material` selects among several @ materials (case-insensitive, as the
// solver upper-cases names); `places` is where the solver's loader looks.
// `fallback_library` is used for the stability check when the solver's
// library cannot be loaded (empty: skip it then).
SetupReport check_setup(const std::filesystem::path& deck, const std::string& material,
                        const std::vector<SearchPlace>& places, const std::filesystem::path& fallback_library);

std::string format_setup_report(const SetupReport& report);

}  // namespace viscohyper::driver
