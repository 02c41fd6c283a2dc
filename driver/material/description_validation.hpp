// The one constants policy over the description, for both layouts: the
// rules of material/validation in the same words, each naming the slot of
// its layout, and the general layout's own rules.
//
// Errors, in this order: a non-finite value (only those are reported when
// there is one); general layout: N not a whole number, outside 1 to
// MAX_BRANCHES or not (count − 10)/2, a shift kind other than 0, 1, 2 (only
// those when there is one: the rest cannot be read); g_n < 0; τ_n < 0;
// K ≤ 0; μ0 = 2(w1_0 + w2_0) ≤ 0; WLF c1 ≤ 0, c2 ≤ 0; Arrhenius
// T_ref + c2 ≤ 0. Warnings: τ_n = 0 with g_n ≠ 0, K/μ0 above MAX_BULK_RATIO.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "material/description.hpp"
#include "material/validation.hpp"

namespace viscohyper::driver {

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

// "N (constant 6) = 40 is outside 1 to 32 ...", for a record's number of branches.
std::optional<std::string> branch_count_error(int branches);

}  // namespace viscohyper::driver
