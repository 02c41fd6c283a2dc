// The temperatures a deck gives a shifted material: the fields of
// *INITIAL CONDITIONS, TYPE=TEMPERATURE and of the steps' *TEMPERATURE cards,
// which the solver passes to the material (ithermal = 1, t1l at the end of
// each increment).
#pragma once

#include <string>
#include <vector>

#include "input/deck.hpp"
#include "material/description.hpp"
#include "doctor/setup_check.hpp"

namespace viscohyper::driver {

// A temperature the deck sets, and the line that sets it.
struct DeckTemperature {
  double value = 0.0;
  DeckPlace place;
};

// Every temperature of the deck's *INITIAL CONDITIONS, TYPE=TEMPERATURE and
// *TEMPERATURE data lines (node or set, temperature), in the order read.
std::vector<DeckTemperature> deck_temperatures(const Deck& deck);

// For a shifted material (nothing for an unshifted one): a warning when the
// deck gives no temperatures (the material is then evaluated at T_ref, as
// the solver passes ithermal = 0); a warning for each temperature at or past
// the glassy limit (WLF: T − T_ref ≤ −c2; Arrhenius: at or below absolute
// zero), where nothing relaxes; otherwise the range met and its a_T.
// `where` prefixes the texts ("at temperature 20: " or empty); `card` is
// the material's *USER MATERIAL line.
std::vector<Finding> check_temperatures(const Deck& deck, const TemperatureShift& shift, const std::string& where,
                                        const DeckPlace& card);

}  // namespace viscohyper::driver
