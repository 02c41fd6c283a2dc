// The material's constants and state variables as one description: which
// layout a count of constants chooses, what each slot holds, a decoded
// record of a material and its encoding back to the flat constants a host
// passes in elconloc, and the deck lines of a constant set.
//
// Classic layout (the count umat.h names): w1_0, w1_1, w1_2, w2_0, g1, g2, g3,
// tau1, tau2, tau3, bulk; three branches, no temperature shift.
// General layout, any other count 10 + 2N: w1_0, w1_1, w1_2, w2_0, bulk, N,
// shift, T_ref, c1, c2, then g1, tau1, ..., gN, tauN.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viscohyper/umat.h"

namespace viscohyper::driver {

enum class Layout { classic, general };

// The temperature shift of the relaxation times, as the shift slot holds it.
enum class ShiftKind { none = 0, wlf = 1, arrhenius = 2 };
std::string_view shift_kind_name(ShiftKind kind);  // "none", "WLF", "Arrhenius"

enum class UnitKind { stress, time, temperature, dimensionless, count, kind };
std::string_view unit_kind_name(UnitKind unit);

// One row of a layout's table. Branch constants of the general layout are
// rows with a name stem ("g", "tau") that the branch number completes.
struct ConstantDescription {
  std::string_view name;
  std::string_view symbol;
  UnitKind unit;
  std::string_view range;  // the valid values, as a reader of the table wants them
  std::string_view meaning;
};

// Rows that both layouts hold.
inline constexpr ConstantDescription W1_0_ROW{"w1_0", "W1,0", UnitKind::stress, "w1_0 + w2_0 > 0",
                                              "∂W/∂Ī1 at rest: constant term of W1"};
inline constexpr ConstantDescription W1_1_ROW{"w1_1", "W1,1", UnitKind::stress, "finite",
                                              "linear term of W1 in (Ī1 − 3)"};
inline constexpr ConstantDescription W1_2_ROW{"w1_2", "W1,2", UnitKind::stress, "finite",
                                              "quadratic term of W1 in (Ī1 − 3)"};
inline constexpr ConstantDescription W2_0_ROW{"w2_0", "W2,0", UnitKind::stress, "w1_0 + w2_0 > 0",
                                              "∂W/∂Ī2, constant"};
inline constexpr ConstantDescription BULK_ROW{"bulk", "K", UnitKind::stress, "> 0", "bulk modulus"};

inline constexpr auto CLASSIC_CONSTANTS = std::to_array<ConstantDescription>({
    W1_0_ROW,
    W1_1_ROW,
    W1_2_ROW,
    W2_0_ROW,
    {"g1", "g1", UnitKind::dimensionless, "≥ 0", "relative modulus of branch 1 (to the long-term modulus)"},
    {"g2", "g2", UnitKind::dimensionless, "≥ 0", "relative modulus of branch 2"},
    {"g3", "g3", UnitKind::dimensionless, "≥ 0", "relative modulus of branch 3"},
    {"tau1", "τ1", UnitKind::time, "≥ 0 (0: branch off)", "relaxation time of branch 1"},
    {"tau2", "τ2", UnitKind::time, "≥ 0 (0: branch off)", "relaxation time of branch 2"},
    {"tau3", "τ3", UnitKind::time, "≥ 0 (0: branch off)", "relaxation time of branch 3"},
    BULK_ROW,
});
inline constexpr int CLASSIC_CONSTANT_COUNT = static_cast<int>(CLASSIC_CONSTANTS.size());
static_assert(CLASSIC_CONSTANT_COUNT == VISCOHYPER_CONSTANT_COUNT, "the classic table is the host contract's");
inline constexpr int CLASSIC_BRANCHES = 3;

// Slots (0-based) of the general layout's leading constants.
enum GeneralSlot {
  GENERAL_W1_0,
  GENERAL_W1_1,
  GENERAL_W1_2,
  GENERAL_W2_0,
  GENERAL_BULK,
  GENERAL_BRANCH_COUNT,
  GENERAL_SHIFT,
  GENERAL_T_REF,
  GENERAL_C1,
  GENERAL_C2,
  GENERAL_FIRST_BRANCH
};

inline constexpr auto GENERAL_LEADING_CONSTANTS = std::to_array<ConstantDescription>({
    W1_0_ROW,
    W1_1_ROW,
    W1_2_ROW,
    W2_0_ROW,
    BULK_ROW,
    {"N", "N", UnitKind::count, "1 to MAX_BRANCHES, (count − 10)/2", "number of viscous branches"},
    {"shift", "shift", UnitKind::kind, "0, 1 or 2", "temperature shift: 0 none, 1 WLF, 2 Arrhenius"},
    {"T_ref", "T_ref", UnitKind::temperature, "finite; Arrhenius: T_ref + c2 > 0",
     "reference temperature, at which the relaxation times hold"},
    {"c1", "C1", UnitKind::dimensionless, "WLF: > 0",
     "WLF: C1 (decades); Arrhenius: E_a/R, in kelvin (a temperature)"},
    {"c2", "C2", UnitKind::temperature, "WLF: > 0",
     "WLF: C2; Arrhenius: the offset of the temperature unit to kelvin (273.15 for °C)"},
});
inline constexpr int GENERAL_LEADING_COUNT = static_cast<int>(GENERAL_LEADING_CONSTANTS.size());
static_assert(GENERAL_LEADING_COUNT == GENERAL_FIRST_BRANCH);

// Branch n (1-based) of the general layout: g_n at slot 10 + 2(n − 1), τ_n after it.
inline constexpr auto GENERAL_BRANCH_CONSTANTS = std::to_array<ConstantDescription>({
    {"g", "g", UnitKind::dimensionless, "≥ 0", "relative modulus of the branch (to the long-term modulus)"},
    {"tau", "τ", UnitKind::time, "≥ 0 (0: branch off)", "relaxation time of the branch"},
});
inline constexpr int CONSTANTS_PER_BRANCH = static_cast<int>(GENERAL_BRANCH_CONSTANTS.size());

// Most branches of the general layout: the library's.
inline constexpr int MAX_BRANCHES = VISCOHYPER_MAX_BRANCHES;
static_assert(GENERAL_LEADING_COUNT == VISCOHYPER_GENERAL_HEADER_COUNT, "the general table is the host contract's");

// A layout with its number of branches: what a count of constants chooses.
struct ConstantLayout {
  Layout layout = Layout::classic;
  int branches = CLASSIC_BRANCHES;
  constexpr int count() const {
    return layout == Layout::classic ? CLASSIC_CONSTANT_COUNT : GENERAL_LEADING_COUNT + CONSTANTS_PER_BRANCH * branches;
  }
  bool operator==(const ConstantLayout&) const = default;
};

inline constexpr ConstantLayout CLASSIC_LAYOUT{Layout::classic, CLASSIC_BRANCHES};
constexpr ConstantLayout general_layout(int branches) { return {Layout::general, branches}; }

// The layout of `count` constants, or nothing when no layout has that count.
std::optional<ConstantLayout> layout_of_count(int count);
// The same, throwing DriverError with `count_error` when there is none.
ConstantLayout layout_for_count(int count);
// "10 constants: this material takes 11 (three branches) or 10 + 2N (N
// branches, optional temperature shift)".
std::string count_error(int count);

// The row of `slot` (0-based) with its name completed ("g2", "tau2").
struct ConstantEntry {
  int slot = 0;
  std::string name;
  std::string symbol;
  UnitKind unit = UnitKind::dimensionless;
  std::string_view range;
  std::string_view meaning;
};
ConstantEntry constant_entry(const ConstantLayout& layout, int slot);
// The unit of a slot under a shift law: the table's, except c1, which is
// dimensionless for WLF and E_a/R, a temperature in kelvin, for Arrhenius.
UnitKind constant_unit(const ConstantLayout& layout, int slot, ShiftKind shift);
std::vector<ConstantEntry> constant_table(const ConstantLayout& layout);

// The names in slot order, for messages and CSV or JSON headers.
std::vector<std::string> constant_names(const ConstantLayout& layout);
// "w1_0, w1_1, ..., bulk", for messages that list them.
std::string constant_list(const ConstantLayout& layout);
// "g2 (constant 13)": how a message names a slot.
std::string constant_label(const ConstantLayout& layout, int slot);

// Slots of the g and τ of branch `branch` (0-based), and of the bulk modulus.
inline constexpr int W1_0_SLOT = 0;  // w1_0 .. w2_0 lead both layouts
inline constexpr int W2_0_SLOT = 3;
inline constexpr int HYPERELASTIC_CONSTANT_COUNT = W2_0_SLOT + 1;
inline constexpr int CLASSIC_G1_SLOT = HYPERELASTIC_CONSTANT_COUNT;
inline constexpr int CLASSIC_TAU1_SLOT = CLASSIC_G1_SLOT + CLASSIC_BRANCHES;
inline constexpr int CLASSIC_BULK_SLOT = CLASSIC_TAU1_SLOT + CLASSIC_BRANCHES;
static_assert(CLASSIC_BULK_SLOT + 1 == CLASSIC_CONSTANT_COUNT);
constexpr int relative_modulus_slot(const ConstantLayout& layout, int branch) {
  return layout.layout == Layout::classic ? CLASSIC_G1_SLOT + branch
                                          : GENERAL_FIRST_BRANCH + CONSTANTS_PER_BRANCH * branch;
}
constexpr int relaxation_time_slot(const ConstantLayout& layout, int branch) {
  return layout.layout == Layout::classic ? CLASSIC_TAU1_SLOT + branch
                                          : GENERAL_FIRST_BRANCH + CONSTANTS_PER_BRANCH * branch + 1;
}
constexpr int bulk_slot(const ConstantLayout& layout) {
  return layout.layout == Layout::classic ? CLASSIC_BULK_SLOT : GENERAL_BULK;
}

// The flat constants as a host passes them in elconloc; their count chooses
// the layout (layout_for_count), decode_constants gives the material.
using Constants = std::vector<double>;

// The decoded material.
struct Branch {
  double g = 0.0;    // relative modulus, to the long-term modulus
  double tau = 0.0;  // relaxation time at the reference temperature; 0: off
  bool operator==(const Branch&) const = default;
};

struct TemperatureShift {
  ShiftKind kind = ShiftKind::none;
  double reference = 0.0;  // T_ref
  double c1 = 0.0;
  double c2 = 0.0;
  bool operator==(const TemperatureShift&) const = default;
};

struct MaterialRecord {
  std::array<double, HYPERELASTIC_CONSTANT_COUNT> hyperelastic{};  // w1_0, w1_1, w1_2, w2_0
  double bulk = 0.0;
  std::vector<Branch> branches;
  TemperatureShift shift;
  bool operator==(const MaterialRecord&) const = default;
};

// Classic and general layouts alike; classic gives three branches and no
// shift. Throws DriverError for a count with no layout and for general
// constants whose N or shift slot cannot be read (layout_errors).
MaterialRecord decode_constants(std::span<const double> constants);

enum class LayoutChoice {
  classic,                // three branches and no shift, or a DriverError
  general,                // always the general layout
  classic_when_possible,  // classic for three branches without shift, general otherwise
};
// The layout a record takes under `choice`; throws DriverError when the
// classic layout is asked for a record it cannot hold.
ConstantLayout layout_of_record(const MaterialRecord& record, LayoutChoice choice);
// Throws DriverError as layout_of_record does, and for a number of branches
// outside 1 to MAX_BRANCHES in the general layout.
std::vector<double> encode_constants(const MaterialRecord& record, LayoutChoice choice);

// State variables: s_iso_old then each branch's overstress, six slots each;
// a shifted general layout keeps, in TEMPERATURE_STATE_SLOTS slots after
// the branches, whether a temperature is stored (0 until the first call
// writes 1) and the temperature of the last accepted increment.
inline constexpr int STATE_SLOTS_PER_TENSOR = 6;
inline constexpr int TEMPERATURE_STATE_SLOTS = 2;

inline constexpr int state_variable_count(const ConstantLayout& layout, ShiftKind shift) {
  const int tensors = STATE_SLOTS_PER_TENSOR * (1 + layout.branches);
  return layout.layout == Layout::general && shift != ShiftKind::none ? tensors + TEMPERATURE_STATE_SLOTS : tensors;
}
static_assert(state_variable_count(CLASSIC_LAYOUT, ShiftKind::none) == VISCOHYPER_STATE_VARIABLE_COUNT);
// The count a record needs when written in `layout`.
int state_variable_count(const MaterialRecord& record, LayoutChoice choice);
// The count flat constants need: of their layout, with the temperature
// slots when they are shifted. Throws DriverError for a count with no layout.
int state_variables_needed(std::span<const double> constants);

// One group of state variables, slots 1-based as a deck's SDV numbers them.
struct StateVariableGroup {
  int first = 1;
  int last = 1;
  std::string name;  // "s_iso_old", "h2", "temperature"
  std::string content;
};
std::vector<StateVariableGroup> state_variable_table(const ConstantLayout& layout, ShiftKind shift);

// The data lines of one constant set under *USER MATERIAL, as the solver
// reads them: at most VALUES_PER_DATA_LINE values a line, count/8 + 1 lines a
// set, the set's temperature right after its last constant. A count that is
// a multiple of 8 therefore ends with a line holding only the temperature;
// the solver reads that line even for a set without one, so it is written
// as 0 then (one set is not interpolated, its temperature is not used).
inline constexpr int VALUES_PER_DATA_LINE = 8;
std::vector<std::vector<double>> deck_line_values(std::span<const double> constants,
                                                  std::optional<double> temperature);
// The solver reads each value of a data line from its first this many
// characters: a longer number is cut, and one cut inside its exponent stops
// the solver with an input error.
inline constexpr std::size_t DECK_FIELD_WIDTH = 20;
// A value as a data line holds it: the shortest text that reads back as the
// same double where that fits in DECK_FIELD_WIDTH characters, else the
// value rounded to the most significant digits that fit (13 at the least,
// for a negative value with a three-digit exponent).
std::string deck_number(double value);
// The same as text, "v1, v2, ..., v8", each value as deck_number writes it.
std::vector<std::string> deck_lines(std::span<const double> constants, std::optional<double> temperature);

// A material written for its readers, in the layout classic_when_possible
// chooses for it, every value in the shortest form that reads back as the
// same double. For a case file's [material]: "constants = [...]" under a
// comment that names the slots.
std::string constants_toml(const MaterialRecord& record);
// For a solver deck: a comment naming the slots, then *MATERIAL, NAME=`name`,
// *USER MATERIAL, CONSTANTS=n with the data lines, each but the last ended
// by a comma, and *DEPVAR with the count of state variables.
std::string user_material_card(const MaterialRecord& record, std::string_view name);

}  // namespace viscohyper::driver
