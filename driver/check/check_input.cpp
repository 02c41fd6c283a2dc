#include "check/check_input.hpp"

#include <cmath>
#include <filesystem>

#include "cases/case_file.hpp"
#include "cases/deck.hpp"
#include "common/error.hpp"
#include "common/text.hpp"

namespace viscohyper::driver::check {
namespace {

struct DeckChoice {
  Constants constants{};
  std::string name;
  std::optional<int> depvar;
  int depvar_line = 0;
};

// The one use of the deck reader: every material of the deck, then the one
// `name` picks (the only one when no name is given).
DeckChoice read_deck_choice(const std::string& path, const std::string& name) {
  const std::string text = read_text_file(path, "deck");
  const auto materials = read_deck_materials(text, path);
  if (name.empty() && materials.size() > 1) {
    std::string names;
    for (const auto& m : materials) names += (names.empty() ? "" : ", ") + (m.name.empty() ? "(unnamed)" : m.name);
    fail_at(path, 0, "the deck has " + std::to_string(materials.size()) + " user materials (" + names +
                         "); choose one with --material @NAME");
  }
  const DeckMaterial& chosen = select_deck_material(materials, name, path);
  return {constants_at(chosen, std::nullopt, path), chosen.name, chosen.depvar, chosen.depvar_line};
}

std::string list(const std::vector<double>& values) {
  std::string text;
  for (const double v : values) text += (text.empty() ? "" : ", ") + format_number(v);
  return text;
}

}  // namespace

bool is_deck_file(const std::string& path) { return lower(std::filesystem::path(path).extension().string()) == ".inp"; }

CheckInput read_check_input(const CheckRequest& request) {
  CheckInput in;
  if (!request.material.empty()) in.material_name = upper(request.material);
  if (request.constants && !request.case_or_deck.empty())
    throw DriverError("--constants and " + request.case_or_deck +
                      " both give the constants: give them in one place");
  if (request.constants) {
    for (std::size_t k = 0; k < request.constants->size(); ++k)
      if (!std::isfinite((*request.constants)[k]))
        throw DriverError("--constants: value " + std::to_string(k + 1) + " is " +
                          format_number((*request.constants)[k]) + ", not a finite number");
    in.constants = *request.constants;
    in.constants_origin = std::to_string(in.constants.size()) + " from --constants";
    in.state_variables_origin = "the default";
  } else if (request.case_or_deck.empty()) {
    const Case c = default_case();
    in.constants.assign(c.material.constants.begin(), c.material.constants.end());
    in.constants_origin = std::to_string(in.constants.size()) + " of " + c.material_origin;
    in.state_variables_origin = "the default";
  } else if (is_deck_file(request.case_or_deck)) {
    const DeckChoice deck = read_deck_choice(request.case_or_deck, request.material);
    in.constants.assign(deck.constants.begin(), deck.constants.end());
    in.constants_origin = std::to_string(in.constants.size()) + " of *USER MATERIAL in " + request.case_or_deck +
                          (deck.name.empty() ? std::string() : " (material " + deck.name + ")");
    if (!deck.name.empty() && request.material.empty()) in.material_name = upper(deck.name);
    if (deck.depvar) {
      if (*deck.depvar < 1 || *deck.depvar > MAX_STATE_VARIABLES)
        fail_at(request.case_or_deck, deck.depvar_line,
                "*DEPVAR " + std::to_string(*deck.depvar) + " is not a usable number of state variables (1 to " +
                    std::to_string(MAX_STATE_VARIABLES) + ")");
      in.state_variables = *deck.depvar;
      in.state_variables_origin = "*DEPVAR at " + request.case_or_deck + ":" + std::to_string(deck.depvar_line);
    } else {
      in.state_variables_origin = "the default: the deck has no *DEPVAR for the material";
    }
  } else {
    Case c = read_case_file(request.case_or_deck);
    in.constants.assign(c.material.constants.begin(), c.material.constants.end());
    in.constants_origin = std::to_string(in.constants.size()) + " of " + c.material_origin;
    in.state_variables = c.material.state_variables;
    in.state_variables_origin = "the case " + request.case_or_deck;
    in.path_case = std::move(c);
  }
  if (request.state_variables) {
    if (*request.state_variables < 1 || *request.state_variables > MAX_STATE_VARIABLES)
      throw DriverError("--state-variables " + std::to_string(*request.state_variables) + ": give 1 to " +
                        std::to_string(MAX_STATE_VARIABLES));
    in.state_variables = *request.state_variables;
    in.state_variables_origin = "--state-variables";
    if (in.path_case) in.path_case->material.state_variables = in.state_variables;
  }
  in.constants_origin += ": " + list(in.constants);
  return in;
}

}  // namespace viscohyper::driver::check
