/*
 * Checks a flat list of material constants, or a record encoded into one, and returns findings
 * that pair a slot with a message. The error path runs in stages, each trusting the one before:
 * finite values, then the branch count and shift kind that tell how to read the rest, then the
 * physical rules. The warning path repeats only the layout stage and then looks for legal but
 * doubtful combinations. Both record overloads screen the branch count and encode the record, so
 * the span versions hold the logic. The single-rule functions return no value when their rule
 * holds, and the staged checks reuse them.
 */
#include "material/validation.hpp"

#include <algorithm>
#include <cmath>

#include "common/error.hpp"

namespace viscohyper::driver {
namespace {

// Starts the messages with the slot's label in the caller's layout and the offending value, so the
// same rule reads correctly for classic and general constants.
std::string named(const ConstantLayout& layout, int slot, double value) {
  return constant_label(layout, slot) + " = " + format_number(value);
}

// The slot is not checked against the span: a negative one would wrap to a huge index. Callers
// take slots from the layout that belongs to this span's count.
double at(std::span<const double> constants, int slot) { return constants[static_cast<std::size_t>(slot)]; }

std::string range_text() { return "1 to " + std::to_string(MAX_BRANCHES); }

// Picks the message for an N already known to differ from layout.branches. The tests go from whole
// number to range to disagreement, so the last text can convert n to int without loss. With ten
// leading constants and two per branch, 14 constants hold 2 pairs; given N = 3, the text offers N
// = 2 or 10 + 2·3 = 16 constants.
std::string branch_count_text(const ConstantLayout& layout, double n, int count) {
  const std::string label = named(layout, GENERAL_BRANCH_COUNT, n);
  if (n != std::floor(n)) return label + " is not a whole number: it counts the viscous branches, " + range_text();
  if (n < 1.0 || n > MAX_BRANCHES)
    return label + " is outside " + range_text() + ": it counts the viscous branches";
  return label + " disagrees with the " + std::to_string(count) + " constants given, which hold " +
         std::to_string(layout.branches) + " (g, tau) pairs after the " + std::to_string(GENERAL_LEADING_COUNT) +
         " leading constants; give N = " + std::to_string(layout.branches) + " or " +
         std::to_string(GENERAL_LEADING_COUNT + CONSTANTS_PER_BRANCH * static_cast<int>(n)) + " constants";
}

// Applies the physical rules and appends to errors without stopping at the first. It needs finite
// values and a layout that passed layout_errors, since it converts the shift constant straight to
// an enum.
void record_rules(std::span<const double> c, const ConstantLayout& layout, std::vector<ConstantFinding>& errors) {
  // Separate loops report every negative g before any negative tau, rather than mixing them branch
  // by branch.
  for (int n = 0; n < layout.branches; ++n)
    if (const auto error = relative_modulus_error(layout, n, at(c, relative_modulus_slot(layout, n))))
      errors.push_back({relative_modulus_slot(layout, n), *error});
  for (int n = 0; n < layout.branches; ++n)
    if (const auto error = relaxation_time_error(layout, n, at(c, relaxation_time_slot(layout, n))))
      errors.push_back({relaxation_time_slot(layout, n), *error});
  if (const auto error = bulk_error(layout, at(c, bulk_slot(layout)))) errors.push_back({bulk_slot(layout), *error});
  // w1_0 and w2_0 hold slots 1 and 4 in both layouts.
  if (const auto error = shear_modulus_error(at(c, W1_0_SLOT), at(c, W2_0_SLOT))) errors.push_back({W1_0_SLOT, *error});
  // The slots read below exist only in the general layout; reading them from classic constants
  // would give a wrong constant or run past the end.
  if (layout.layout == Layout::classic) return;
  // The double goes through int to the enum unchecked. layout_errors has already limited it to
  // exactly 0, 1 or 2.
  const auto kind = static_cast<ShiftKind>(static_cast<int>(at(c, GENERAL_SHIFT)));
  const std::string law(shift_kind_name(kind));
  if (kind == ShiftKind::wlf) {
    // C1 and C2 are tested independently, so a WLF set with both at 0 gets two findings.
    if (!(at(c, GENERAL_C1) > 0.0))
      errors.push_back({GENERAL_C1, named(layout, GENERAL_C1, at(c, GENERAL_C1)) +
                                        " is not positive: a WLF shift needs C1 > 0 (about 17 for the universal "
                                        "constants); with C1 ≤ 0 heating would slow the relaxation"});
    if (!(at(c, GENERAL_C2) > 0.0))
      errors.push_back({GENERAL_C2, named(layout, GENERAL_C2, at(c, GENERAL_C2)) +
                                        " is not positive: a WLF shift needs C2 > 0 (about 52 degrees for the "
                                        "universal constants); the material is glassy for T − T_ref ≤ −C2"});
  }
  // Only the sum matters, so a negative T_ref is legal: −20 with c2 = 273.15 gives 253.15 and
  // passes, while −20 with c2 = 0 is reported at T_ref.
  if (kind == ShiftKind::arrhenius && !(at(c, GENERAL_T_REF) + at(c, GENERAL_C2) > 0.0))
    errors.push_back({GENERAL_T_REF, named(layout, GENERAL_T_REF, at(c, GENERAL_T_REF)) + " with " +
                                         named(layout, GENERAL_C2, at(c, GENERAL_C2)) +
                                         ": an Arrhenius shift needs T_ref + c2 > 0, the reference temperature in "
                                         "kelvin; c2 is the offset of the temperature unit to kelvin (273.15 for "
                                         "°C, 0 for K)"});
}

}  // namespace

// Rejects both infinities as well as NaN. The sign rules below do not all catch these, so a caller
// using them one at a time needs this check too.
std::optional<std::string> finite_error(const ConstantLayout& layout, int slot, double value) {
  if (std::isfinite(value)) return std::nullopt;
  return named(layout, slot, value) + " is not a finite number; give it a finite value";
}

// Zero passes, and so does NaN, because the comparison g < 0 is false for it; finite_error has to
// run first.
std::optional<std::string> relative_modulus_error(const ConstantLayout& layout, int branch, double g) {
  if (!(g < 0.0)) return std::nullopt;
  return named(layout, relative_modulus_slot(layout, branch), g) +
         " is negative: a viscous branch must add stiffness (g ≥ 0); make it 0 or positive";
}

// Zero is accepted here as the switch for an inactive branch; material_warnings points it out when
// that branch still has a nonzero g.
std::optional<std::string> relaxation_time_error(const ConstantLayout& layout, int branch, double tau) {
  if (!(tau < 0.0)) return std::nullopt;
  return named(layout, relaxation_time_slot(layout, branch), tau) +
         " is negative: a relaxation time must be positive (0 switches the branch off)";
}

// Written as "positive passes", so NaN fails along with zero and negatives. Positive infinity
// passes this test and is left to finite_error.
std::optional<std::string> bulk_error(const ConstantLayout& layout, double bulk) {
  if (bulk > 0.0) return std::nullopt;
  return named(layout, bulk_slot(layout), bulk) +
         " is not positive: the bulk modulus must be finite and > 0, as the solver has no hybrid elements; for a "
         "nearly incompressible rubber make it about 1000 times the shear modulus";
}

// One of the two coefficients may be negative as long as the sum is positive: 0.5 and −0.2 give μ0
// = 0.6 and pass, while 0.3 and −0.3 give 0 and fail.
std::optional<std::string> shear_modulus_error(double w1_0, double w2_0) {
  const double mu0 = 2.0 * (w1_0 + w2_0);
  if (mu0 > 0.0) return std::nullopt;
  return "the initial shear modulus μ0 = 2(w1_0 + w2_0) = " + format_number(mu0) +
         " is not positive: the material has no shear stiffness at rest; raise w1_0 (constant 1) or w2_0 "
         "(constant 4)";
}

std::optional<std::string> branch_count_error(int branches) {
  if (branches >= 1 && branches <= MAX_BRANCHES) return std::nullopt;
  // The layout is built only to label the slot. Its branch count is clamped at 0 so that a
  // negative input does not reach general_layout, while the message still shows the value as
  // given.
  return named(general_layout(std::max(branches, 0)), GENERAL_BRANCH_COUNT, branches) + " is outside " + range_text() +
         ": it counts the viscous branches";
}

// The number of constants fixes the layout, and N is then compared with the branch count derived
// from it. N and the shift kind are checked independently, so both can be reported in one call.
std::vector<ConstantFinding> layout_errors(std::span<const double> constants) {
  const int count = static_cast<int>(constants.size());
  const ConstantLayout layout = layout_for_count(count);
  std::vector<ConstantFinding> errors;
  if (layout.layout == Layout::classic) return errors;
  const double n = at(constants, GENERAL_BRANCH_COUNT);
  if (!std::isfinite(n))
    errors.push_back({GENERAL_BRANCH_COUNT,
                      named(layout, GENERAL_BRANCH_COUNT, n) + " is not a finite number; give it a finite value"});
  else if (n != layout.branches)
    errors.push_back({GENERAL_BRANCH_COUNT, branch_count_text(layout, n, count)});
  const double shift = at(constants, GENERAL_SHIFT);
  if (!std::isfinite(shift))
    errors.push_back({GENERAL_SHIFT, named(layout, GENERAL_SHIFT, shift) + " is not a finite number; give it a finite value"});
  else if (shift != 0.0 && shift != 1.0 && shift != 2.0)
    errors.push_back({GENERAL_SHIFT, named(layout, GENERAL_SHIFT, shift) +
                                         " is not a temperature shift: give 0 (none), 1 (WLF) or 2 (Arrhenius)"});
  return errors;
}

// Runs the stages in order and returns after the first one that finds something, so a later stage
// never reads values an earlier one rejected.
std::vector<ConstantFinding> material_errors(std::span<const double> constants) {
  const ConstantLayout layout = layout_for_count(static_cast<int>(constants.size()));
  std::vector<ConstantFinding> errors;
  for (int slot = 0; slot < layout.count(); ++slot)
    if (const auto error = finite_error(layout, slot, at(constants, slot))) errors.push_back({slot, *error});
  // The rules below read finite values only: a NaN is one finding, not five.
  if (!errors.empty()) return errors;
  errors = layout_errors(constants);
  // A wrong N or shift kind stops here, because record_rules would otherwise convert an unknown
  // shift value to ShiftKind.
  if (!errors.empty()) return errors;
  record_rules(constants, layout, errors);
  return errors;
}

// Gives nothing when the layout cannot be read, leaving that to material_errors. The physical
// rules are not run, so a set can have warnings here and errors there.
std::vector<ConstantFinding> material_warnings(std::span<const double> constants) {
  const ConstantLayout layout = layout_for_count(static_cast<int>(constants.size()));
  std::vector<ConstantFinding> warnings;
  if (!layout_errors(constants).empty()) return warnings;
  for (int n = 0; n < layout.branches; ++n) {
    const int g = relative_modulus_slot(layout, n), tau = relaxation_time_slot(layout, n);
    // Exact comparison with zero is intended: 0 is the off switch, and a tiny positive tau is
    // still an active branch. A branch with g = 0 as well is silent, since switching it off loses
    // nothing.
    if (at(constants, tau) == 0.0 && at(constants, g) != 0.0)
      warnings.push_back({tau, named(layout, tau, 0.0) + " disables branch " + std::to_string(n + 1) + " (its " +
                                   constant_entry(layout, g).name + " = " + format_number(at(constants, g)) +
                                   " has no effect); give it a positive relaxation time if it should act"});
  }
  const double mu0 = 2.0 * (at(constants, W1_0_SLOT) + at(constants, W2_0_SLOT));
  const double bulk = at(constants, bulk_slot(layout));
  // The two sign tests keep the division meaningful; nonpositive values are errors, not warnings.
  // With μ0 = 2 and K = 50000 the ratio is 25000, above the limit, and the suggested bulk modulus
  // is 2000. A ratio of exactly 1e4 gives no warning. The message spells out 1e4, so it must
  // change together with MAX_BULK_RATIO.
  if (mu0 > 0.0 && bulk > 0.0 && bulk / mu0 > MAX_BULK_RATIO)
    warnings.push_back({bulk_slot(layout), "K/μ0 = " + format_significant(bulk / mu0, 3) +
                                               " is above 1e4: without hybrid elements nearly incompressible "
                                               "elements lock and the equations are badly conditioned; a bulk "
                                               "modulus of about " +
                                               format_significant(1e3 * mu0, 2) +
                                               " (K/μ0 = 1000) is usually close enough to incompressible"});
  return warnings;
}

std::vector<ConstantFinding> material_errors(const MaterialRecord& record, LayoutChoice choice) {
  const ConstantLayout layout = layout_of_record(record, choice);
  // The branch count is judged before encoding, so a record with too many or no branches yields a
  // single finding at N and is never passed to encode_constants.
  if (layout.layout == Layout::general)
    if (const auto error = branch_count_error(layout.branches)) return {{GENERAL_BRANCH_COUNT, *error}};
  return material_errors(encode_constants(record, choice));
}

std::vector<ConstantFinding> material_warnings(const MaterialRecord& record, LayoutChoice choice) {
  const ConstantLayout layout = layout_of_record(record, choice);
  // An unusable branch count gives no warnings; material_errors reports it for the same record.
  if (layout.layout == Layout::general && branch_count_error(layout.branches)) return {};
  return material_warnings(encode_constants(record, choice));
}

}  // namespace viscohyper::driver
