// The material constants of a solver input deck: the *USER MATERIAL card of a
// CalculiX-style deck (keywords start with '*', case-insensitive; '**' starts
// a comment; data comma-separated, at most 8 values a line).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/material_point.hpp"

namespace viscohyper::driver {

struct DeckMaterial {
  std::string name;  // NAME of the enclosing *MATERIAL card (as written), or empty
  int line = 0;      // of the *USER MATERIAL card
  // One set of 11 constants per temperature; a set may end with its
  // temperature (the 12th value of the set).
  std::vector<Constants> constant_sets;
  std::vector<double> temperatures;  // empty, or one per set
  std::optional<int> depvar;         // from *DEPVAR, when the material has one
  int depvar_line = 0;
};

// Every mechanical *USER MATERIAL of the deck, in order; throws DriverError
// ("source:line: what, value") on a malformed card.
std::vector<DeckMaterial> read_deck_materials(std::string_view text, const std::string& source);

// The material named `name` (case-insensitive, as the solver upper-cases
// names), or the only one when `name` is empty.
const DeckMaterial& select_deck_material(const std::vector<DeckMaterial>& materials, std::string_view name,
                                         const std::string& source);

// The constants at `temperature`, interpolated linearly between the sets and
// held constant outside their range, as the solver does; a single set needs
// no temperature.
Constants constants_at(const DeckMaterial& material, std::optional<double> temperature, const std::string& source);

// The 11 constants of a deck holding one material at one temperature.
std::vector<double> read_deck_constants(std::string_view text, const std::string& source);

}  // namespace viscohyper::driver
