/*
 * Gives the enum values of a fit result their fixed names and derives the shear moduli from its
 * final constants. The names are string literals, so the returned views and pointers stay valid
 * for the whole run.
 */
#include "fit/fit_result.hpp"

#include "material/law.hpp"

namespace viscohyper::driver {

std::string_view origin_name(Origin origin) {
  switch (origin) {
    case Origin::fitted:
      return "fitted";
    case Origin::held:
      return "held";
    case Origin::unused:
      return "unused";
  }
  // Reached only by a value outside the enum; the empty view prints as nothing.
  return {};
}

// Without a default label, compilers can warn when a new kind has no name here.
const char* finding_kind_name(FindingKind kind) {
  switch (kind) {
    case FindingKind::not_converged: return "not_converged";
    case FindingKind::undetermined: return "undetermined";
    case FindingKind::unused_branches: return "unused_branches";
    case FindingKind::ramp_time_base: return "ramp_time_base";
    case FindingKind::inconsistent_long_term: return "inconsistent_long_term";
    case FindingKind::joint_not_needed: return "joint_not_needed";
    case FindingKind::dynamic_span: return "dynamic_span";
    case FindingKind::volume_change: return "volume_change";
    case FindingKind::stress_unit: return "stress_unit";
    case FindingKind::unstable: return "unstable";
    case FindingKind::unstable_beyond_data: return "unstable_beyond_data";
    case FindingKind::coincident_branches: return "coincident_branches";
    case FindingKind::undetermined_constant: return "undetermined_constant";
  }
  return "unknown";
}

double FitResult::long_term_shear_modulus() const { return initial_shear_modulus(constants); }

// Decodes first, because the instantaneous modulus needs the branches as well as the hyperelastic
// constants.
double FitResult::instantaneous_shear_modulus() const {
  return small_strain_moduli(decode_constants(constants)).g0;
}

}  // namespace viscohyper::driver
