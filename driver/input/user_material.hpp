// This material in a solver deck: choosing one *MATERIAL of a deck, and
// reading its *USER MATERIAL and *DEPVAR cards, as a step of its own after
// the deck is read, so that other materials of the deck (another library's,
// a built-in one) are never judged by this material's rules.
#pragma once

#include <array>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/deck.hpp"
#include "material/description.hpp"
#include "material/validation.hpp"

namespace viscohyper::driver {

// The most state variables per point the driver allocates and passes as
// nstate_ (run, check): far beyond any model's, short of exhausting memory.
inline constexpr int MAX_STATE_VARIABLES = 100000;

// True when the material has a mechanical *USER MATERIAL card (TYPE absent
// or MECHANICAL; a thermal one belongs to another routine).
bool has_user_material(const DeckMaterial& material);
const DeckCard* mechanical_user_material(const DeckMaterial& material);
// True when that card declares a count of constants one of this material's
// layouts takes (11, or 10 + 2N).
bool takes_our_constant_count(const DeckMaterial& material);

// The material named `name` (upper-cased as the solver compares names), or
// with an empty name the deck's one user material (among several, the one
// with a count of constants this material takes). `how_to_choose` ends the message that asks for a name.
const DeckMaterial& choose_material(const Deck& deck, std::string_view name, std::string_view how_to_choose);

// One set of constants, with the line of each value.
struct ConstantSet {
  Constants values;               // the card's count of them
  std::vector<DeckPlace> lines;   // of each value
  std::optional<double> temperature;  // the value after the last constant, when given
};

// Self-contained: it outlives the Deck it was read from.
struct UserMaterial {
  std::string name;  // of the *MATERIAL, as written
  DeckPlace card;    // the *USER MATERIAL card
  ConstantLayout layout;  // chosen by the card's CONSTANTS=
  std::vector<ConstantSet> sets;  // one per temperature, temperatures increasing
  std::optional<long> depvar;     // from *DEPVAR, when the material has one
  DeckPlace depvar_line;
};

// The material's cards read as this material's: CONSTANTS= a count of one
// of its layouts, at most 8 values a data line, Fortran numbers, sets of
// that many constants each with an optional temperature (on a line of its
// own when the count is a multiple of 8), *DEPVAR a whole number. Throws DriverError
// "file:line: what" naming the file that holds the card.
UserMaterial read_user_material(const DeckMaterial& material);

// The one constants policy (material/validation) applied to every set, each
// finding at the line of the constant to change and, when the sets have
// temperatures, naming the temperature: "file:line: at temperature 60: ...".
struct LocatedFinding {
  std::size_t set = 0;  // index into UserMaterial::sets
  DeckPlace line;
  std::string text;
  std::string message() const { return located(line, text); }
};
std::vector<LocatedFinding> constant_errors(const UserMaterial& material);
std::vector<LocatedFinding> constant_warnings(const UserMaterial& material);

// The error for a *DEPVAR count the material cannot live with (fewer than
// the `needed` of its layout, state_variable_count) or the driver cannot run
// (above MAX_STATE_VARIABLES), if any: the one message of run, check and
// doctor.
std::optional<std::string> depvar_error(long depvar, int needed);

// "at temperature 60", or "at temperatures 20, 40, 60", or empty.
std::string temperature_text(const UserMaterial& material);

// The constants at `temperature`, interpolated linearly between the sets and
// held outside their range, as the solver does; one set needs none.
// `how_to_choose` ends the message asking for a temperature.
Constants constants_at(const UserMaterial& material, std::optional<double> temperature,
                       std::string_view how_to_choose);

}  // namespace viscohyper::driver
