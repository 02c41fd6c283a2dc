// The one policy on the constants, for every command (run, info, fit,
// doctor): what makes a set unusable (an error everywhere), and what is
// legal but likely a mistake (a warning).
//
// Errors: a non-finite value, g_n < 0, τ_n < 0, bulk ≤ 0, μ0 = 2(w1_0 + w2_0)
// ≤ 0. Warnings: τ_n = 0 with g_n ≠ 0 (the branch is off, so g_n does
// nothing), K/μ0 above 10^4 (stiff and badly conditioned without hybrid
// elements). Each text says what is wrong, with the value, and what to change;
// the caller puts the file and line in front.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "material/constants.hpp"

namespace viscohyper::driver {

// Above this K/μ0 a model without mixed-pressure (hybrid) elements locks.
inline constexpr double MAX_BULK_RATIO = 1e4;

struct ConstantFinding {
  int slot = 0;  // the constant to change (w1_0 for μ0)
  std::string text;
};

std::vector<ConstantFinding> constant_errors(const Constants& c);
std::vector<ConstantFinding> constant_warnings(const Constants& c);

// The rules one at a time, for inputs that give only some of the constants
// (the fit's bulk modulus or its held hyperelastic part).
std::optional<std::string> finite_error(int slot, double value);
std::optional<std::string> relative_modulus_error(int branch, double g);   // branch 0..2: g_n < 0
std::optional<std::string> relaxation_time_error(int branch, double tau);  // τ_n < 0
std::optional<std::string> bulk_error(double bulk);
std::optional<std::string> shear_modulus_error(double w1_0, double w2_0);

}  // namespace viscohyper::driver
