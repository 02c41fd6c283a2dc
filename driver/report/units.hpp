// The units a case declares in [units], as every report shows them. A case
// without the table is in the units of its constants, whatever they are:
// nothing then claims MPa or seconds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cases/case.hpp"

namespace viscohyper::driver {

// "MPa", or "stress unit of the constants" when none is declared.
std::string stress_unit_name(const Units& units);
// "s", or "time unit of the constants".
std::string time_unit_name(const Units& units);

// For an axis label or a column head: "[MPa]", "[stress unit of the constants]".
std::string stress_unit_bracket(const Units& units);
std::string time_unit_bracket(const Units& units);

// A number of the stress unit: how many MPa one unit is, for the units a
// reader may write (Pa, kPa, MPa, GPa, N/mm², N/m², psi, ksi, bar); nothing
// for a unit it does not know.
std::optional<double> megapascals_per_unit(std::string_view unit);

// Rubber-like solids have initial shear moduli of about 0.1–10 MPa; outside
// these bounds the declared unit is more likely wrong than the material.
inline constexpr double PLAUSIBLE_MU0_MIN_MPA = 1e-4;
inline constexpr double PLAUSIBLE_MU0_MAX_MPA = 1e3;

// "μ0 = 8.4e+05 MPa is far above what rubber-like solids have (1e-04 to
// 1e+03 MPa): is the stress unit right?", or nothing when μ0 is plausible or
// the unit is undeclared or unknown.
std::optional<std::string> stress_unit_hint(double mu0, const Units& units);

}  // namespace viscohyper::driver
