// What the check calls the library with: the constants and the declared
// number of state variables, from the command line, a case file or a solver
// deck, and the case's load path when a case file was given.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cases/case.hpp"
#include "input/user_material.hpp"

namespace viscohyper::driver::check {

struct CheckInput {
  std::vector<double> constants;
  std::string constants_origin;  // "--constants", "the embedded default case (filled rubber)", ...
  int state_variables = STATE_VARIABLE_COUNT;
  std::string state_variables_origin;
  std::string material_name = "@VISCOHYPER";  // amat, upper-cased as the host passes it
  std::optional<Case> path_case;               // a case file: its steps are followed too
};

struct CheckRequest {
  std::string case_or_deck;  // a TOML case, a deck (*.inp), or empty
  std::optional<std::vector<double>> constants;
  std::optional<int> state_variables;
  std::string material;  // --material NAME (input/material_option.hpp)
};

// Throws DriverError naming the file, line and value on bad input.
CheckInput read_check_input(const CheckRequest& request);

}  // namespace viscohyper::driver::check
