// The setup check (viscohyper doctor): a solver deck and the user-material
// library as the solver will meet them, with what to fix in plain words.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/library_resolution.hpp"
#include "input/deck.hpp"

namespace viscohyper::driver {

enum class Severity { ok, note, warning, problem };
// "ok", "note", "warning", "problem": the JSON's names, and the text
// report's tags (a problem's in capitals).
std::string_view severity_name(Severity severity);

struct Finding {
  Severity severity = Severity::ok;
  std::string text;
  // The line to look at: of the constant, card or *INCLUDE the finding is
  // about (a library's: the *MATERIAL card that names it); the file alone
  // (line 0) for the deck as a whole; empty for none.
  DeckPlace place;
};

// What the check found about one material of the deck.
struct MaterialCheck {
  std::string name;  // as the deck writes it
  std::string where;  // "model.inp:4", its *MATERIAL card
  DeckPlace place;    // the same, or the case file (line 0) whose constants are checked
  std::vector<Finding> findings;
};

struct SetupReport {
  std::string input;              // the deck, or a case file
  std::vector<Finding> findings;  // about the input as a whole, before the materials
  std::vector<MaterialCheck> materials;
  std::vector<Finding> notes;     // after the materials: what was not checked, and the solver's side
  int count(Severity severity) const;
  bool passed() const { return count(Severity::problem) == 0; }
};

// Stretch range over which the hyperelastic part must be stable in the
// uniaxial, equibiaxial and planar modes.
inline constexpr double DOCTOR_STRETCH_MIN = 0.3;
inline constexpr double DOCTOR_STRETCH_MAX = 5.0;

// Checks a deck, or the deck or constants a case file (.toml) names. Every
// material whose name starts with '@' is checked, or only `material` when
// given (--material, input/material_option.hpp: case-insensitive, as the
// solver upper-cases names; for a case file's own constants, the @NAME whose
// library is checked); `places` is
// where the solver's loader looks. `fallback_library` serves the stability
// check when the solver's library cannot be loaded (empty: skip it then).
SetupReport check_setup(const std::filesystem::path& input, const std::string& material,
                        const std::vector<SearchPlace>& places, const std::filesystem::path& fallback_library);

std::string format_setup_report(const SetupReport& report);

}  // namespace viscohyper::driver
