// The one policy on the constants, for every command (run, info, fit,
// doctor, check) and both layouts: what makes a set unusable (an error
// everywhere), and what is legal but likely a mistake (a warning). Each text
// says what is wrong, with the value, and what to change, naming the slot in
// its own layout; the caller puts the file and line in front.
//
// Errors, in this order: a non-finite value (only those are reported when
// there is one); general layout: N not a whole number, outside 1 to
// MAX_BRANCHES or not (count − 10)/2, a shift kind other than 0, 1, 2 (only
// those when there is one: the rest cannot be read); g_n < 0; τ_n < 0;
// K ≤ 0; μ0 = 2(w1_0 + w2_0) ≤ 0; WLF c1 ≤ 0, c2 ≤ 0; Arrhenius
// T_ref + c2 ≤ 0. Warnings: τ_n = 0 with g_n ≠ 0 (the branch is off, so g_n
// does nothing), K/μ0 above MAX_BULK_RATIO (stiff and badly conditioned
// without hybrid elements).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "material/description.hpp"

namespace viscohyper::driver {

// Above this K/μ0 a model without mixed-pressure (hybrid) elements locks.
inline constexpr double MAX_BULK_RATIO = 1e4;

struct ConstantFinding {
  int slot = 0;  // the constant to change (w1_0 for μ0)
  std::string text;
};

// The N and shift slots of general constants, which decoding needs; none for
// classic ones. Throws DriverError (count_error) for a count with no layout.
std::vector<ConstantFinding> layout_errors(std::span<const double> constants);

// Every rule, over the flat constants a host passes. Throws DriverError
// (count_error) for a count with no layout.
std::vector<ConstantFinding> material_errors(std::span<const double> constants);
std::vector<ConstantFinding> material_warnings(std::span<const double> constants);

// The same over a record, its slots named as `choice` writes it; a number of
// branches outside 1 to MAX_BRANCHES is an error at N.
std::vector<ConstantFinding> material_errors(const MaterialRecord& record, LayoutChoice choice);
std::vector<ConstantFinding> material_warnings(const MaterialRecord& record, LayoutChoice choice);

// "N (constant 6) = 40 is outside 1 to 20 ...", for a record's number of branches.
std::optional<std::string> branch_count_error(int branches);

// The rules one at a time, for inputs that give only some of the constants
// (the fit's bulk modulus or its held parts), slots named in `layout`.
std::optional<std::string> finite_error(const ConstantLayout& layout, int slot, double value);
std::optional<std::string> relative_modulus_error(const ConstantLayout& layout, int branch, double g);   // g_n < 0
std::optional<std::string> relaxation_time_error(const ConstantLayout& layout, int branch, double tau);  // τ_n < 0
std::optional<std::string> bulk_error(const ConstantLayout& layout, double bulk);
std::optional<std::string> shear_modulus_error(double w1_0, double w2_0);

}  // namespace viscohyper::driver
