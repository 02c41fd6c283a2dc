#include "report/units.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "common/error.hpp"

namespace viscohyper::driver {

std::string stress_unit_name(const Units& units) {
  return units.stress.empty() ? "stress unit of the constants" : units.stress;
}

std::string time_unit_name(const Units& units) {
  return units.time.empty() ? "time unit of the constants" : units.time;
}

std::string stress_unit_bracket(const Units& units) { return "[" + stress_unit_name(units) + "]"; }
std::string time_unit_bracket(const Units& units) { return "[" + time_unit_name(units) + "]"; }

std::optional<double> megapascals_per_unit(std::string_view unit) {
  static constexpr std::array<std::pair<std::string_view, double>, 16> UNITS{{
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
  for (const auto& [name, factor] : UNITS)
    if (unit == name) return factor;
  return std::nullopt;
}

std::optional<std::string> stress_unit_hint(double mu0, const Units& units) {
  const auto factor = megapascals_per_unit(units.stress);
  if (!factor || !(mu0 > 0.0) || !std::isfinite(mu0)) return std::nullopt;
  const double mpa = mu0 * *factor;
  if (mpa >= PLAUSIBLE_MU0_MIN_MPA && mpa <= PLAUSIBLE_MU0_MAX_MPA) return std::nullopt;
  std::string text = "μ0 = " + format_significant(mu0, 4) + " " + units.stress;
  if (units.stress != "MPa") text += " (" + format_significant(mpa, 3) + " MPa)";
  text += std::string(" is far ") + (mpa > PLAUSIBLE_MU0_MAX_MPA ? "above" : "below") +
          " the initial shear moduli of rubber-like solids (" + format_significant(PLAUSIBLE_MU0_MIN_MPA, 1) +
          " to " + format_significant(PLAUSIBLE_MU0_MAX_MPA, 1) + " MPa): is the stress unit right?";
  return text;
}

}  // namespace viscohyper::driver
