/*
 * Turns a check request into the constants, state variable count and material name that the
 * library is called with. The constants come from exactly one of four sources, tried in order:
 * --constants, the default case when no file is named, a deck, or a case file. Each branch also
 * records where its numbers came from, so the report can say so. An explicit --state-variables is
 * applied after the branches and therefore overrides whichever count they chose. Bad input stops
 * the read with a DriverError.
 */
#include "check/check_input.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "input/case_file.hpp"
#include "common/error.hpp"
#include "common/text.hpp"
#include "input/deck.hpp"
#include "input/material_option.hpp"
#include "input/user_material.hpp"
#include "material/validation.hpp"

namespace viscohyper::driver::check {
namespace {

// What outlives the deck reader's own structures. depvar_line is read only when depvar holds a
// value.
struct DeckChoice {
  Constants constants;
  std::string name;
  std::optional<long> depvar;
  DeckPlace depvar_line;
};

// The one use of the deck reader: the deck with its includes, then the
// material `name` picks (the deck's one user material when no name is given).
DeckChoice read_deck_choice(const std::string& path, const std::string& name) {
  const Deck deck = read_deck(path);
  const UserMaterial chosen = read_user_material(choose_material(deck, name, "choose one with --material NAME"));
  // Constants that make no material are the deck's fault, not the library's.
  if (const auto errors = constant_errors(chosen); !errors.empty()) throw DriverError(errors.front().message());
  // Held against the first set of constants, before constants_at below asks for a single set. A
  // failure is reported at the *DEPVAR line of the deck.
  if (chosen.depvar)
    if (const auto error = depvar_error(*chosen.depvar, state_variables_needed(chosen.sets.front().values)))
      fail_at(chosen.depvar_line, *error);
  return {constants_at(chosen, std::nullopt, "give the deck one set of constants"), chosen.name, chosen.depvar,
          chosen.depvar_line};
}

// The separator is added only once there is text before it, so no comma leads and an empty vector
// gives an empty string.
std::string list(const std::vector<double>& values) {
  std::string text;
  for (const double v : values) text += (text.empty() ? "" : ", ") + format_number(v);
  return text;
}

}  // namespace

CheckInput read_check_input(const CheckRequest& request) {
  CheckInput in;
  if (!request.material.empty()) in.material_name = upper(request.material);
  // Tested on the optional, not on its size, so even an empty list counts as given. Without this
  // the branch below would win and the named file would be silently ignored.
  if (request.constants && !request.case_or_deck.empty())
    throw DriverError("--constants and " + request.case_or_deck +
                      " both give the constants: give them in one place");
  if (request.constants) {
    // Runs before the layout lookup, so material_errors never sees a NaN or infinity. Values are
    // counted from 1 in the message: a NaN at k = 1 is reported as value 2.
    for (std::size_t k = 0; k < request.constants->size(); ++k)
      if (!std::isfinite((*request.constants)[k]))
        throw DriverError("--constants: value " + std::to_string(k + 1) + " is " +
                          format_number((*request.constants)[k]) + ", not a finite number");
    // A count of one of this material's layouts is this material's: the
    // policy of every command applies, so that constants that make no
    // material are refused here rather than reported as the library's
    // faults, and the state variables are the layout's. Another count is
    // another library's material, checked as it stands.
    require_deck_for_name(request.material, "--constants gives the constants");
    in.constants = *request.constants;
    in.constants_origin = std::to_string(in.constants.size()) + " from --constants";
    // Holds for a count that matches no layout: state_variables then keeps the initial value from
    // CheckInput.
    in.state_variables_origin = "the default";
    if (const auto layout = layout_of_count(static_cast<int>(in.constants.size()))) {
      if (const auto errors = material_errors(in.constants); !errors.empty())
        throw DriverError("--constants: " + errors.front().text);
      in.state_variables = state_variables_needed(in.constants);
      if (layout->layout == Layout::general)
        in.state_variables_origin = "the general layout's for " + std::to_string(layout->branches) +
                                    (layout->branches == 1 ? " branch" : " branches");
    }
  } else if (request.case_or_deck.empty()) {
    // Only the constants are taken from the default case. path_case stays empty, so there are no
    // steps to follow, and the state variable count stays at its initial value.
    const Case c = read_case_with_material("", request.material);
    in.constants.assign(c.material.constants.begin(), c.material.constants.end());
    in.constants_origin = std::to_string(in.constants.size()) + " of " + c.material_origin;
    in.state_variables_origin = "the default";
  } else if (is_deck_file(request.case_or_deck)) {
    const DeckChoice deck = read_deck_choice(request.case_or_deck, request.material);
    in.constants.assign(deck.constants.begin(), deck.constants.end());
    in.constants_origin = std::to_string(in.constants.size()) + " of *USER MATERIAL in " + request.case_or_deck +
                          (deck.name.empty() ? std::string() : " (material " + deck.name + ")");
    // A name given on the command line was already stored above and wins over the deck's own.
    if (!deck.name.empty() && request.material.empty()) in.material_name = upper(deck.name);
    // The constants' own need stands unless the deck declares a count, which read_deck_choice has
    // already checked against that need.
    in.state_variables = state_variables_needed(in.constants);
    if (deck.depvar) {
      in.state_variables = static_cast<int>(*deck.depvar);
      in.state_variables_origin = "*DEPVAR at " + deck.depvar_line.where();
    } else {
      in.state_variables_origin = "the default: the deck has no *DEPVAR for the material";
    }
  } else {
    Case c = read_case_with_material(request.case_or_deck, request.material);
    in.constants.assign(c.material.constants.begin(), c.material.constants.end());
    in.constants_origin = std::to_string(in.constants.size()) + " of " + c.material_origin;
    in.state_variables = c.material.state_variables;
    in.state_variables_origin = "the case " + request.case_or_deck;
    // The move comes last because the lines above still read from c.
    in.path_case = std::move(c);
  }
  if (request.state_variables) {
    if (*request.state_variables < 1 || *request.state_variables > MAX_STATE_VARIABLES)
      throw DriverError("--state-variables " + std::to_string(*request.state_variables) + ": give 1 to " +
                        std::to_string(MAX_STATE_VARIABLES));
    in.state_variables = *request.state_variables;
    in.state_variables_origin = "--state-variables";
    // The case carries its own count, so an override must reach both places or the case's steps
    // would disagree with the rest of the input.
    if (in.path_case) in.path_case->material.state_variables = in.state_variables;
  }
  // Appended once all branches have settled the constants, giving for example "2 from --constants:
  // " followed by both values.
  in.constants_origin += ": " + list(in.constants);
  return in;
}

}  // namespace viscohyper::driver::check
