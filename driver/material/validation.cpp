#include "material/validation.hpp"

#include <cmath>

#include "common/error.hpp"
#include "material/facts.hpp"

namespace viscohyper::driver {
namespace {

std::string named(int slot, double value) {
  return std::string(CONSTANT_NAMES[slot]) + " (constant " + std::to_string(slot + 1) + ") = " + format_number(value);
}

}  // namespace

std::optional<std::string> finite_error(int slot, double value) {
  if (std::isfinite(value)) return std::nullopt;
  return named(slot, value) + " is not a finite number; give it a finite value";
}

std::optional<std::string> relative_modulus_error(int branch, double g) {
  if (!(g < 0.0)) return std::nullopt;
  return named(G1 + branch, g) + " is negative: a viscous branch must add stiffness (g ≥ 0); make it 0 or positive";
}

std::optional<std::string> relaxation_time_error(int branch, double tau) {
  if (!(tau < 0.0)) return std::nullopt;
  return named(TAU1 + branch, tau) + " is negative: a relaxation time must be positive (0 switches the branch off)";
}

std::optional<std::string> bulk_error(double bulk) {
  if (bulk > 0.0) return std::nullopt;
  return named(BULK, bulk) +
         " is not positive: the bulk modulus must be finite and > 0, as the solver has no hybrid elements; for a "
         "nearly incompressible rubber make it about 1000 times the shear modulus";
}

std::optional<std::string> shear_modulus_error(double w1_0, double w2_0) {
  const double mu0 = 2.0 * (w1_0 + w2_0);
  if (mu0 > 0.0) return std::nullopt;
  return "the initial shear modulus μ0 = 2(w1_0 + w2_0) = " + format_number(mu0) +
         " is not positive: the material has no shear stiffness at rest; raise w1_0 (constant 1) or w2_0 "
         "(constant 4)";
}

std::vector<ConstantFinding> constant_errors(const Constants& c) {
  std::vector<ConstantFinding> errors;
  bool finite = true;
  for (int slot = 0; slot < CONSTANT_COUNT; ++slot)
    if (const auto error = finite_error(slot, c[slot])) {
      errors.push_back({slot, *error});
      finite = false;
    }
  // The rules below read finite values only: a NaN is one finding, not five.
  if (!finite) return errors;
  for (int n = 0; n < 3; ++n)
    if (const auto error = relative_modulus_error(n, c[G1 + n])) errors.push_back({G1 + n, *error});
  for (int n = 0; n < 3; ++n)
    if (const auto error = relaxation_time_error(n, c[TAU1 + n])) errors.push_back({TAU1 + n, *error});
  if (const auto error = bulk_error(c[BULK])) errors.push_back({BULK, *error});
  if (const auto error = shear_modulus_error(c[W1_0], c[W2_0])) errors.push_back({W1_0, *error});
  return errors;
}

std::vector<ConstantFinding> constant_warnings(const Constants& c) {
  std::vector<ConstantFinding> warnings;
  for (int n = 0; n < 3; ++n)
    if (c[TAU1 + n] == 0.0 && c[G1 + n] != 0.0)
      warnings.push_back({TAU1 + n, named(TAU1 + n, 0.0) + " disables branch " + std::to_string(n + 1) + " (its " +
                                        std::string(CONSTANT_NAMES[G1 + n]) + " = " + format_number(c[G1 + n]) +
                                        " has no effect); give it a positive relaxation time if it should act"});
  const MaterialFacts facts = material_facts(c);
  if (facts.mu0 > 0.0 && facts.bulk > 0.0 && facts.bulk / facts.mu0 > MAX_BULK_RATIO)
    warnings.push_back({BULK, "K/μ0 = " + format_significant(facts.bulk / facts.mu0, 3) +
                                  " is above 1e4: without hybrid elements nearly incompressible elements lock and the "
                                  "equations are badly conditioned; a bulk modulus of about " +
                                  format_significant(1e3 * facts.mu0, 2) +
                                  " (K/μ0 = 1000) is usually close enough to incompressible"});
  return warnings;
}

}  // namespace viscohyper::driver
