// Case files in TOML: a [material] table (constants, or a solver deck), an
// optional [units] table and title, and [[step]] tables.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cases/case.hpp"

namespace viscohyper::driver {

// Parses a case; `source_name` names it in messages and a relative deck path
// is taken from `base_directory`. Throws DriverError "source:line: what, value".
Case parse_case(std::string_view text, const std::string& source_name,
                const std::filesystem::path& base_directory = ".");

// Reads and parses a case file. A case without [[step]] tables (a
// [material] table alone, as fit --toml writes it) runs the embedded
// default load path, and says so in load_path_origin. `material`, when
// given, is the *MATERIAL taken from the deck the case is or names, in
// place of material.name (input/material_option.hpp: what --material means).
Case read_case_file(const std::filesystem::path& path, std::string_view material = {});

// A solver deck as a case: the material named, or its one user material
// (chosen as a case's `deck = "..."` chooses it), on the embedded default
// load path.
Case read_deck_case(const std::filesystem::path& path, std::string_view material = {});

// The case `viscohyper run` uses without a file: a ramp to λ = 1.5 in 1 s,
// a 100 s hold and unloading, for a filled rubber.
std::string_view default_case_text();
Case default_case();
// "the embedded default (uniaxial ramp to λ = 1.5 in 1 s, ...), as <why>":
// the load path a case without steps runs, its times in the case's unit.
std::string default_load_path_origin(const Units& units, const std::string& why);

// What a case's [material] table names: constants written in the case, or a
// material of a solver deck (relative to the case) by name, at a temperature.
struct CaseMaterial {
  std::string source;  // the case file
  // Given flat (constants = [...]) or by name (hyperelastic, bulk, branches,
  // shift), in the layout their count chooses.
  std::optional<Constants> constants;
  std::vector<int> constant_lines;  // of each value, in the case file
  // g_n given as ḡ_n relative to the instantaneous modulus (prony =
  // "instantaneous") and converted to the long-term convention umat_ takes.
  bool converted_from_instantaneous = false;
  std::filesystem::path deck;
  int deck_line = 0;
  std::string name;  // material.name
  std::optional<double> temperature;
  std::optional<int> state_variables;
  int state_variables_line = 0;
  // The deck was named on the command line, not in a case file: the hints
  // for choosing among materials or temperatures point to a case file.
  bool deck_without_case = false;
};

// The [material] table alone of a case file, as the setup check reads it.
CaseMaterial read_case_material(std::string_view text, const std::string& source_name,
                                const std::filesystem::path& base_directory);

struct ResolvedMaterial {
  Material material;
  std::string origin;  // "constants in <file>", or the deck and material they come from
  std::vector<std::string> warnings;  // of the constants policy, "file:line: what"
};

// The material a case runs: the deck read (its includes followed), the
// material chosen and read as this material, every set held to the one
// constants policy. Throws DriverError "file:line: what" for the first fault.
ResolvedMaterial resolve_case_material(const CaseMaterial& material);

}  // namespace viscohyper::driver
