/*
 * Recognises unit words and turns them into the one spelling the tables use, with their size in
 * MPa or seconds. Words come from a declaration, where an unknown one throws, or from the end of a
 * column name, where it only means that no unit is given. Both ways go through known_stress_unit
 * or known_time_unit. The conversion functions compare exactly, so they expect a spelling those
 * have returned. The naming functions at the top fill in a phrase where a case declares no unit.
 */
#include "report/units.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "common/error.hpp"
#include "common/text.hpp"

namespace viscohyper::driver {
namespace {

// How many MPa one unit is, for the stress units a reader may write.
constexpr std::array<std::pair<std::string_view, double>, 16> STRESS_UNITS{{
    {"Pa", 1e-6},
    {"kPa", 1e-3},
    {"MPa", 1.0},
    {"GPa", 1e3},
    {"N/mm²", 1.0},
    {"N/mm^2", 1.0},
    {"N/mm2", 1.0},
    {"N/m²", 1e-6},
    {"N/m^2", 1e-6},
    {"N/m2", 1e-6},
    {"psi", 6.894757293168361e-3},  // lbf/in²
    {"ksi", 6.894757293168361},
    {"bar", 0.1},
    {"mbar", 1e-4},
    {"kgf/cm²", 0.0980665},
    {"kgf/cm^2", 0.0980665},
}};

}  // namespace

namespace {

const char* owner_name(UnitOwner owner) { return owner == UnitOwner::data ? "data" : "constants"; }

// Seconds in one unit. The right-hand words of TIME_WORDS must be names from this table, or a
// recognised word would have no conversion: "hours" becomes "h", and "h" is 3600.
constexpr std::array<std::pair<std::string_view, double>, 5> TIME_UNITS{
    {{"s", 1.0}, {"ms", 1e-3}, {"min", 60.0}, {"h", 3600.0}, {"d", 86400.0}}};
// Long forms a column header or a declaration may use, and what they mean.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> TIME_WORDS{{{"sec", "s"},
                                                                                   {"second", "s"},
                                                                                   {"seconds", "s"},
                                                                                   {"msec", "ms"},
                                                                                   {"millisecond", "ms"},
                                                                                   {"milliseconds", "ms"},
                                                                                   {"minute", "min"},
                                                                                   {"minutes", "min"},
                                                                                   {"hr", "h"},
                                                                                   {"hour", "h"},
                                                                                   {"hours", "h"},
                                                                                   {"day", "d"},
                                                                                   {"days", "d"}}};

// True for "kpa" and "KPA", false for "Kpa". A word in one case throughout says nothing by its
// first letter, so known_stress_unit does not hold that letter against it.
bool all_one_case(std::string_view word) { return lower(word) == word || upper(word) == word; }

template <typename Table>
std::string names_of(const Table& table) {
  std::string list;
  for (const auto& entry : table) list += (list.empty() ? "" : ", ") + std::string(entry.first);
  return list;
}

// The last word of a column name: inside a closing [] or (), else after the
// last '_' or blank.
std::string_view last_word(std::string_view column) {
  // "stress [kPa]" gives "kPa" and "time_s" gives "s"; a closing bracket without its opening one
  // gives nothing.
  column = trim_line(column);
  if (!column.empty() && (column.back() == ']' || column.back() == ')')) {
    const char open = column.back() == ']' ? '[' : '(';
    const std::size_t start = column.rfind(open);
    if (start == std::string_view::npos) return {};
    // Both brackets are left out of the length: "t [min]" has 7 characters with the bracket at 2,
    // so 7 - 2 - 2 = 3 are taken.
    return trim(column.substr(start + 1, column.size() - start - 2));
  }
  const std::size_t separator = column.find_last_of("_ ");
  // A name without a separator has no unit part, so a column called just "h" is not read as hours.
  return separator == std::string_view::npos ? std::string_view{} : column.substr(separator + 1);
}

}  // namespace

std::string stress_unit_name(const Units& units, UnitOwner owner) {
  // The fallback is a noun phrase, such as "stress unit of the data", made to stand wherever a
  // unit name would.
  return units.stress.empty() ? std::string("stress unit of the ") + owner_name(owner) : units.stress;
}

std::string time_unit_name(const Units& units, UnitOwner owner) {
  return units.time.empty() ? std::string("time unit of the ") + owner_name(owner) : units.time;
}

std::string stress_unit_bracket(const Units& units, UnitOwner owner) {
  return "[" + stress_unit_name(units, owner) + "]";
}
std::string time_unit_bracket(const Units& units, UnitOwner owner) { return "[" + time_unit_name(units, owner) + "]"; }

std::string units_statement(const Units& units, UnitOwner owner) {
  // The article goes only with the fallback phrase: "stresses in MPa", but "stresses in the stress
  // unit of the data".
  return (units.stress.empty() ? "stresses in the " : "stresses in ") + stress_unit_name(units, owner) +
         (units.time.empty() ? ", times in the " : ", times in ") + time_unit_name(units, owner);
}

std::optional<std::string> known_stress_unit(std::string_view word) {
  word = trim(word);
  if (word.empty()) return std::nullopt;
  for (const auto& [name, factor] : STRESS_UNITS)
    if (word == name) return std::string(name);
  // Case is forgiven if the word is in one case or its first letter agrees with the table. "mpa"
  // and "Mpa" both give "MPa"; "mPa" is mixed and starts with a small m, so it matches nothing.
  for (const auto& [name, factor] : STRESS_UNITS)
    if (lower(name) == lower(word) && (all_one_case(word) || word.front() == name.front())) return std::string(name);
  return std::nullopt;
}

std::optional<std::string> known_time_unit(std::string_view word) {
  // Lowering the word is enough here because both time tables are in lower case; "MIN" gives
  // "min".
  const std::string key = lower(trim(word));
  for (const auto& [name, seconds] : TIME_UNITS)
    if (key == name) return std::string(name);
  for (const auto& [name, unit] : TIME_WORDS)
    if (key == name) return std::string(unit);
  return std::nullopt;
}

std::optional<std::string> known_temperature_unit(std::string_view word) {
  std::string key = lower(trim(word));
  for (const std::string_view degree : {"°", "deg", "deg.", "deg "})
    if (key.starts_with(degree)) key = key.substr(degree.size());
  if (key == "c" || key == "celsius") return "C";
  if (key == "k" || key == "kelvin") return "K";
  if (key == "f" || key == "fahrenheit") return "F";
  return std::nullopt;
}

std::string known_stress_units() { return names_of(STRESS_UNITS); }
std::string known_time_units() { return names_of(TIME_UNITS); }

std::string declared_stress_unit(std::string_view word, const std::string& where) {
  if (const auto unit = known_stress_unit(word)) return *unit;
  // The message lists the table's own names, so a unit added there shows up here without further
  // change.
  throw DriverError(where + ": unknown stress unit " + quoted_text(word) + " (known: " + known_stress_units() +
                    "; the first letter's case tells milli from mega)");
}

std::string declared_time_unit(std::string_view word, const std::string& where) {
  if (const auto unit = known_time_unit(word)) return *unit;
  throw DriverError(where + ": unknown time unit " + quoted_text(word) + " (known: " + known_time_units() + ")");
}

std::optional<double> seconds_per_unit(std::string_view unit) {
  // Only the short table spelling is found: "min" gives 60, while "minutes" gives nothing until
  // known_time_unit has turned it into "min".
  for (const auto& [name, seconds] : TIME_UNITS)
    if (unit == name) return seconds;
  return std::nullopt;
}

std::optional<std::string> stress_unit_in_name(std::string_view column) {
  // "nominal_stress_kPa" gives "kPa"; a last word that is no stress unit, as in "nominal_stress",
  // gives nothing.
  return known_stress_unit(last_word(column));
}

std::optional<std::string> time_unit_in_name(std::string_view column) {
  const std::string_view word = last_word(column);
  if (word.empty()) return std::nullopt;
  return known_time_unit(word);
}

std::optional<double> megapascals_per_unit(std::string_view unit) {
  // Exact spelling is needed here too: "kPa" gives 0.001, "kpa" nothing.
  for (const auto& [name, factor] : STRESS_UNITS)
    if (unit == name) return factor;
  return std::nullopt;
}

}  // namespace viscohyper::driver
