/*
 * Gathers the temperatures a deck sets and judges them against a material's shift law. The scan of
 * the cards yields one list in deck order, and the check leaves at the first case that holds: an
 * unshifted material, an empty list, some glassy temperature, or else a range with a_T at both
 * ends.
 */
#include "doctor/temperature_check.hpp"

#include <algorithm>
#include <cmath>

#include "common/error.hpp"
#include "common/text.hpp"
#include "input/lines.hpp"
#include "material/law.hpp"

namespace viscohyper::driver {
namespace {

// An initial-conditions card counts only by its TYPE, upper-cased first so that TYPE=Temperature
// matches; without a TYPE it is passed over.
bool sets_temperatures(const DeckCard& card) {
  if (card.keyword == "TEMPERATURE") return true;
  if (card.keyword != "INITIALCONDITIONS") return false;
  const auto type = card.parameter("TYPE");
  return type && upper(*type) == "TEMPERATURE";
}

// Called only once no temperature is glassy, since a_T would be infinite there; the law gives its
// base-10 logarithm, hence the power.
std::string a_t_text(const TemperatureShift& shift, double temperature) {
  return "a_T = " + format_significant(std::pow(10.0, log10_shift_factor(shift, temperature)), 3);
}

}  // namespace

std::vector<DeckTemperature> deck_temperatures(const Deck& deck) {
  std::vector<DeckTemperature> out;
  for (const DeckCard& card : deck.cards) {
    if (!sets_temperatures(card)) continue;
    for (const DeckLine& line : card.data) {
      const auto fields = comma_fields(line.text, TrailingComma::ends_line);
      // The temperature is the second field. A line without one, or with one that is not a number,
      // is skipped silently, so a deck of such lines alone counts as giving no temperatures.
      if (fields.size() < 2) continue;
      if (const auto value = parse_real(fields[1])) out.push_back({*value, line.place()});
    }
  }
  return out;
}

std::vector<Finding> check_temperatures(const Deck& deck, const TemperatureShift& shift, const std::string& where,
                                        const DeckPlace& card) {
  if (shift.kind == ShiftKind::none) return {};
  const std::string law = std::string(shift_kind_name(shift.kind)) + " shift, T_ref = " +
                          format_significant(shift.reference, 6);
  const std::vector<DeckTemperature> temperatures = deck_temperatures(deck);
  // Must come before the range below, which dereferences the smallest and largest entries and so
  // needs at least one.
  if (temperatures.empty())
    return {{Severity::warning,
             where + "the material has a " + law +
                 ", but the deck gives no temperatures (*INITIAL CONDITIONS, TYPE=TEMPERATURE or *TEMPERATURE "
                 "in a step): the solver passes none, and the material relaxes as at T_ref throughout",
             card}};
  std::vector<Finding> findings;
  for (const DeckTemperature& t : temperatures)
    if (is_glassy(shift, t.value))
      findings.push_back(
          {Severity::warning,
           located(t.place, where + "T = " + format_significant(t.value, 6) +
                                (shift.kind == ShiftKind::wlf
                                     ? " reaches the WLF glassy limit T − T_ref ≤ −c2 = " +
                                           format_significant(-shift.c2, 6)
                                     : " is at or below absolute zero (T + c2 ≤ 0)") +
                                ": a_T is infinite there and nothing relaxes (the material is elastic at its "
                                "instantaneous modulus)"),
           t.place});
  // One glassy value withholds the ok finding for the others as well.
  if (!findings.empty()) return findings;
  // With a single temperature both ends are the same entry. The count reported is of data lines,
  // so repeated values count again.
  const auto [low, high] = std::minmax_element(temperatures.begin(), temperatures.end(),
                                               [](const auto& a, const auto& b) { return a.value < b.value; });
  findings.push_back({Severity::ok,
                      where + "temperatures from the deck, " + law + ": T = " + format_significant(low->value, 6) +
                          " (" + a_t_text(shift, low->value) + ") to " + format_significant(high->value, 6) + " (" +
                          a_t_text(shift, high->value) + "), " + std::to_string(temperatures.size()) +
                          " values, none glassy",
                      card});
  return findings;
}

}  // namespace viscohyper::driver
