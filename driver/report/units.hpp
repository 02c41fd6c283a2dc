// The units a case declares in [units], as every report shows them. A case
// without the table is in the units of its constants, whatever they are:
// nothing then claims MPa or seconds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cases/case.hpp"

namespace viscohyper::driver {

// Whose units a report means when none is declared: a case's constants are
// in whatever units they were written in, a fit's constants come out in those
// of its data.
enum class UnitOwner { constants, data };

// "MPa", or "stress unit of the constants" when none is declared.
std::string stress_unit_name(const Units& units, UnitOwner owner = UnitOwner::constants);
// "s", or "time unit of the constants".
std::string time_unit_name(const Units& units, UnitOwner owner = UnitOwner::constants);

// For an axis label or a column head: "[MPa]", "[stress unit of the constants]".
std::string stress_unit_bracket(const Units& units, UnitOwner owner = UnitOwner::constants);
std::string time_unit_bracket(const Units& units, UnitOwner owner = UnitOwner::constants);

// "stresses in MPa, times in the time unit of the constants": what a report
// says when a unit is not declared.
std::string units_statement(const Units& units, UnitOwner owner = UnitOwner::constants);

// The unit a column name of a data file carries at its end: "nominal_stress_kPa",
// "stress [kPa]", "stress (kPa)", "time_s", "t [min]". A stress unit must be
// known_stress_unit knows ("kpa" is kPa), a time unit one known_time_unit
// knows; anything else is no unit.
std::optional<std::string> stress_unit_in_name(std::string_view column);
std::optional<std::string> time_unit_in_name(std::string_view column);

// The unit a word names, spelt as the tables spell it, or nothing. A stress
// unit's case may differ from the table's except in its first letter, which
// tells milli from mega ("Mpa" and "mpa" are MPa, "mPa" is none); a time
// unit's case never matters, and the usual long forms count ("sec",
// "minutes", "hr").
std::optional<std::string> known_stress_unit(std::string_view word);
std::optional<std::string> known_time_unit(std::string_view word);
// "C", "K" or "F" for °C, degC, C, K, °F, ...: the unit of a temperature column.
std::optional<std::string> known_temperature_unit(std::string_view word);

// "Pa, kPa, MPa, ...": the units known, for messages.
std::string known_stress_units();
std::string known_time_units();

// The stress unit a fit case or the command line declares, spelt as the
// table spells it; throws DriverError naming `where` and the known units
// for a word that is none.
std::string declared_stress_unit(std::string_view word, const std::string& where);
std::string declared_time_unit(std::string_view word, const std::string& where);

// How many seconds one time unit is (s, ms, min, h, d); nothing for another.
std::optional<double> seconds_per_unit(std::string_view unit);

// A number of the stress unit: how many MPa one unit is, for the units a
// reader may write (Pa, kPa, MPa, GPa, N/mm², N/m², psi, ksi, bar); nothing
// for a unit it does not know.
std::optional<double> megapascals_per_unit(std::string_view unit);


}  // namespace viscohyper::driver
