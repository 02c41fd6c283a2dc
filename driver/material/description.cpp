/*
 * Turns a flat list of material constants into a named, typed material and back, and writes that
 * material as text for a case file or a solver deck. The length of the list selects a layout, and
 * the slot functions of that layout then tell decoding, encoding and the tables where each value
 * sits. Going out, a record first gets a layout, then becomes flat constants, then lines of
 * numbers cut to the field width a deck allows. Nothing is kept between calls, and input that fits
 * no layout ends in a DriverError or an empty optional.
 */
#include "material/description.hpp"

#include <algorithm>
#include <charconv>

#include "common/error.hpp"
#include "common/format.hpp"
#include "material/validation.hpp"

namespace viscohyper::driver {
namespace {

std::string plural(int count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

void require_slot(const ConstantLayout& layout, int slot) {
  // Slots count from 0 but messages count from 1, hence the added one: slot 11 of the classic
  // layout is reported as constant 12 outside the 11 constants. The check must come before
  // constant_entry indexes its tables, which have no bounds check of their own.
  if (slot < 0 || slot >= layout.count())
    throw DriverError("constant " + std::to_string(slot + 1) + " is outside the " + plural(layout.count(), "constant") +
                      " of this layout");
}

}  // namespace

std::string_view unit_kind_name(UnitKind unit) {
  switch (unit) {
    case UnitKind::stress: return "stress";
    case UnitKind::time: return "time";
    case UnitKind::temperature: return "temperature";
    case UnitKind::dimensionless: return "dimensionless";
    case UnitKind::count: return "count";
    case UnitKind::kind: return "kind";
  }
  // Reached only by a value cast from an integer that matches no enumerator.
  return "?";
}

std::string_view shift_kind_name(ShiftKind kind) {
  switch (kind) {
    case ShiftKind::none: return "none";
    case ShiftKind::wlf: return "WLF";
    case ShiftKind::arrhenius: return "Arrhenius";
  }
  return "?";
}

std::optional<ConstantLayout> layout_of_count(int count) {
  if (count == CLASSIC_CONSTANT_COUNT) return CLASSIC_LAYOUT;
  // What is left after the ten leading constants must be whole g and tau pairs, at least one. A
  // count of 14 leaves 4, so two branches; 13 leaves 3 and 10 leaves 0, and both give nothing. The
  // lower bound also turns away counts below ten, negative ones included.
  const int branch_part = count - GENERAL_LEADING_COUNT;
  if (branch_part < CONSTANTS_PER_BRANCH || branch_part % CONSTANTS_PER_BRANCH != 0) return std::nullopt;
  const int branches = branch_part / CONSTANTS_PER_BRANCH;
  if (branches > MAX_BRANCHES) return std::nullopt;
  return general_layout(branches);
}

std::string count_error(int count) {
  std::string text = plural(count, "constant") + ": this material takes " + std::to_string(CLASSIC_CONSTANT_COUNT) +
                     " (three branches) or " + std::to_string(GENERAL_LEADING_COUNT) + " + " +
                     std::to_string(CONSTANTS_PER_BRANCH) + "N (N branches, optional temperature shift)";
  // Meant for counts that layout_of_count has refused. Among those, a positive even remainder can
  // only mean too many branches, so the extra clause is true. For an accepted count such as 14 it
  // would wrongly say that N = 2 is too high, so look the layout up first, as layout_for_count
  // does.
  const int branch_part = count - GENERAL_LEADING_COUNT;
  if (branch_part > 0 && branch_part % CONSTANTS_PER_BRANCH == 0)
    text += ", and N = " + std::to_string(branch_part / CONSTANTS_PER_BRANCH) + " is above the most branches, " +
            std::to_string(MAX_BRANCHES);
  return text;
}

ConstantLayout layout_for_count(int count) {
  if (const auto layout = layout_of_count(count)) return *layout;
  throw DriverError(count_error(count));
}

ConstantEntry constant_entry(const ConstantLayout& layout, int slot) {
  require_slot(layout, slot);
  // Name and symbol are owned strings because branch rows complete them with a number. Range and
  // meaning stay views into the constexpr tables, which live as long as the program.
  const auto entry = [slot](const ConstantDescription& row, std::string name, std::string symbol) {
    return ConstantEntry{slot, std::move(name), std::move(symbol), row.unit, row.range, row.meaning};
  };
  if (layout.layout == Layout::classic) {
    const auto& row = CLASSIC_CONSTANTS[static_cast<std::size_t>(slot)];
    return entry(row, std::string(row.name), std::string(row.symbol));
  }
  if (slot < GENERAL_LEADING_COUNT) {
    const auto& row = GENERAL_LEADING_CONSTANTS[static_cast<std::size_t>(slot)];
    return entry(row, std::string(row.name), std::string(row.symbol));
  }
  // Branch constants alternate g, tau, so the remainder picks the row and the quotient the branch.
  // Slot 13 gives branch_slot 3: remainder 1 is tau, quotient 1 plus one is branch 2, hence
  // "tau2".
  const int branch_slot = slot - GENERAL_FIRST_BRANCH;
  const auto& row = GENERAL_BRANCH_CONSTANTS[static_cast<std::size_t>(branch_slot % CONSTANTS_PER_BRANCH)];
  const std::string number = std::to_string(branch_slot / CONSTANTS_PER_BRANCH + 1);
  return entry(row, std::string(row.name) + number, std::string(row.symbol) + number);
}

UnitKind constant_unit(const ConstantLayout& layout, int slot, ShiftKind shift) {
  const UnitKind unit = constant_entry(layout, slot).unit;
  // The layout test matters because slot 8 is c1 only in the general layout; in the classic one it
  // is tau2, which must stay a time.
  if (layout.layout == Layout::general && slot == GENERAL_C1 && shift == ShiftKind::arrhenius)
    return UnitKind::temperature;
  return unit;
}

std::vector<ConstantEntry> constant_table(const ConstantLayout& layout) {
  std::vector<ConstantEntry> table;
  table.reserve(static_cast<std::size_t>(layout.count()));
  for (int slot = 0; slot < layout.count(); ++slot) table.push_back(constant_entry(layout, slot));
  return table;
}

std::vector<std::string> constant_names(const ConstantLayout& layout) {
  std::vector<std::string> names;
  for (auto& entry : constant_table(layout)) names.push_back(std::move(entry.name));
  return names;
}

std::string constant_list(const ConstantLayout& layout) {
  std::string list;
  for (const auto& name : constant_names(layout)) list += (list.empty() ? "" : ", ") + name;
  return list;
}

std::string constant_label(const ConstantLayout& layout, int slot) {
  return constant_entry(layout, slot).name + " (constant " + std::to_string(slot + 1) + ")";
}

MaterialRecord decode_constants(std::span<const double> constants) {
  const ConstantLayout layout = layout_for_count(static_cast<int>(constants.size()));
  // Must run before the shift slot is cast to an enumerator below. Only the first finding is
  // reported.
  if (const auto errors = layout_errors(constants); !errors.empty()) throw DriverError(errors.front().text);
  MaterialRecord record;
  for (int k = 0; k < HYPERELASTIC_CONSTANT_COUNT; ++k) record.hyperelastic[static_cast<std::size_t>(k)] = constants[static_cast<std::size_t>(k)];
  record.bulk = constants[static_cast<std::size_t>(bulk_slot(layout))];
  // The number of branches comes from the count of constants, not from the N slot. The slot
  // functions hide the different orders: for n = 1 the classic layout reads g at 5 and tau at 8,
  // the general one at 12 and 13.
  for (int n = 0; n < layout.branches; ++n)
    record.branches.push_back({constants[static_cast<std::size_t>(relative_modulus_slot(layout, n))],
                               constants[static_cast<std::size_t>(relaxation_time_slot(layout, n))]});
  // A classic set has no shift slots, so its record keeps the default shift of kind none.
  if (layout.layout == Layout::general)
    record.shift = {static_cast<ShiftKind>(static_cast<int>(constants[GENERAL_SHIFT])), constants[GENERAL_T_REF],
                    constants[GENERAL_C1], constants[GENERAL_C2]};
  return record;
}

ConstantLayout layout_of_record(const MaterialRecord& record, LayoutChoice choice) {
  const int branches = static_cast<int>(record.branches.size());
  const bool fits_classic = branches == CLASSIC_BRANCHES && record.shift.kind == ShiftKind::none;
  if (choice == LayoutChoice::classic && !fits_classic)
    throw DriverError("the " + std::to_string(CLASSIC_CONSTANT_COUNT) +
                      "-constant layout holds three branches and no temperature shift; this material has " +
                      std::to_string(branches) + (branches == 1 ? " branch" : " branches") +
                      (record.shift.kind == ShiftKind::none
                           ? ""
                           : " and a temperature shift (" + std::string(shift_kind_name(record.shift.kind)) + ")"));
  // A classic request that does not fit has already thrown, so general is reached here by request
  // or as the fallback of classic_when_possible. The number of branches is not checked against its
  // limits here; encode_constants does that.
  return choice != LayoutChoice::general && fits_classic ? CLASSIC_LAYOUT : general_layout(branches);
}

std::vector<double> encode_constants(const MaterialRecord& record, LayoutChoice choice) {
  const ConstantLayout layout = layout_of_record(record, choice);
  // Checked before the vector is sized from the number of branches.
  if (const auto error = branch_count_error(layout.branches)) throw DriverError(*error);
  std::vector<double> constants(static_cast<std::size_t>(layout.count()), 0.0);
  for (int k = 0; k < HYPERELASTIC_CONSTANT_COUNT; ++k) constants[static_cast<std::size_t>(k)] = record.hyperelastic[static_cast<std::size_t>(k)];
  constants[static_cast<std::size_t>(bulk_slot(layout))] = record.bulk;
  for (int n = 0; n < layout.branches; ++n) {
    const Branch& branch = record.branches[static_cast<std::size_t>(n)];
    constants[static_cast<std::size_t>(relative_modulus_slot(layout, n))] = branch.g;
    constants[static_cast<std::size_t>(relaxation_time_slot(layout, n))] = branch.tau;
  }
  if (layout.layout == Layout::general) {
    // N is written from the same layout that sized the vector, so the slot and the count of
    // constants agree. Four branches give 18 constants and N = 4.
    constants[GENERAL_BRANCH_COUNT] = layout.branches;
    constants[GENERAL_SHIFT] = static_cast<int>(record.shift.kind);
    constants[GENERAL_T_REF] = record.shift.reference;
    constants[GENERAL_C1] = record.shift.c1;
    constants[GENERAL_C2] = record.shift.c2;
  }
  return constants;
}

int state_variable_count(const MaterialRecord& record, LayoutChoice choice) {
  return state_variable_count(layout_of_record(record, choice), record.shift.kind);
}

int state_variables_needed(std::span<const double> constants) {
  const ConstantLayout layout = layout_for_count(static_cast<int>(constants.size()));
  ShiftKind shift = ShiftKind::none;
  // Unlike decode_constants, this does not throw on a finding from layout_errors: the shift then
  // stays none and the result leaves out the temperature slots. Only a count without a layout
  // throws.
  if (layout.layout == Layout::general && layout_errors(constants).empty())
    shift = static_cast<ShiftKind>(static_cast<int>(constants[GENERAL_SHIFT]));
  return state_variable_count(layout, shift);
}

std::vector<StateVariableGroup> state_variable_table(const ConstantLayout& layout, ShiftKind shift) {
  std::vector<StateVariableGroup> table;
  table.push_back({1, STATE_SLOTS_PER_TENSOR, "s_iso_old",
                   "isochoric 2nd Piola–Kirchhoff stress S_iso of the last accepted increment (Voigt 11, 22, 33, 12, "
                   "13, 23)"});
  // Slots are 1-based and s_iso_old holds 1 to 6, so branch 1 takes 7 to 12 and branch 2 takes 13
  // to 18.
  for (int n = 1; n <= layout.branches; ++n)
    table.push_back({STATE_SLOTS_PER_TENSOR * n + 1, STATE_SLOTS_PER_TENSOR * (n + 1), "h" + std::to_string(n),
                     "viscous overstress of branch " + std::to_string(n) + " (Voigt order as s_iso_old)"});
  const int tensors = STATE_SLOTS_PER_TENSOR * (1 + layout.branches);
  // Asking state_variable_count, rather than testing the shift here, keeps the table in step with
  // the count written under *DEPVAR. With three branches the tensors fill 24 slots, and a shift
  // adds 25 and 26.
  if (state_variable_count(layout, shift) > tensors)
    table.push_back({tensors + 1, tensors + TEMPERATURE_STATE_SLOTS, "temperature",
                     "1 once a temperature is stored (0 before the first call), then the temperature of the last "
                     "accepted increment, at which its relaxation times were shifted"});
  return table;
}

std::vector<std::vector<double>> deck_line_values(std::span<const double> constants,
                                                  std::optional<double> temperature) {
  std::vector<double> values(constants.begin(), constants.end());
  // The solver reads count/8 + 1 lines a set: the temperature's line is
  // there whenever the constants fill their last line.
  const bool temperature_line = constants.size() % VALUES_PER_DATA_LINE == 0;
  // The temperature is added at most once, even when both conditions hold. With no temperature
  // given, 11 constants make lines of 8 and 3, while 16 make 8, 8 and a lone 0.
  if (temperature || temperature_line) values.push_back(temperature.value_or(0.0));
  std::vector<std::vector<double>> lines;
  for (std::size_t k = 0; k < values.size(); k += VALUES_PER_DATA_LINE)
    lines.emplace_back(values.begin() + static_cast<std::ptrdiff_t>(k),
                       values.begin() + static_cast<std::ptrdiff_t>(std::min(values.size(), k + VALUES_PER_DATA_LINE)));
  return lines;
}

namespace {

// "d.ddde-5": scientific, the exponent without its sign when positive and
// without leading zeros, which the solver reads all the same; the shortest
// digits that read back as the same double, or `precision` after the point.
std::string compact_scientific(double value, std::optional<int> precision) {
  char buffer[64];
  // to_chars writes no terminating null, so the text is built from the returned end pointer.
  const auto written = precision
                           ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, *precision)
                           : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string text(buffer, written.ptr);
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return text;  // inf, nan
  if (text[e + 1] == '+') text.erase(e + 1, 1);
  // Start of the exponent's digits, past a minus sign if there is one. The loop below strips
  // leading zeros but leaves the last digit, so "1.5e+07" becomes "1.5e7" and "1e+00" becomes
  // "1e0".
  const std::size_t digits = text[e + 1] == '-' ? e + 2 : e + 1;
  while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
  return text;
}

}  // namespace

std::string deck_number(double value) {
  std::string text = format_number(value);
  if (text.size() <= DECK_FIELD_WIDTH) return text;
  text = compact_scientific(value, std::nullopt);
  // Rounds only when the shortest scientific form is still too long, dropping one digit at a time
  // from 17 significant ones. A negative value with exponent -100 takes 24 characters at precision
  // 16 and first fits the 20 at precision 12, which leaves 13 digits.
  for (int precision = 16; text.size() > DECK_FIELD_WIDTH && precision > 0; --precision)
    text = compact_scientific(value, precision);
  return text;
}

std::vector<std::string> deck_lines(std::span<const double> constants, std::optional<double> temperature) {
  std::vector<std::string> lines;
  for (const auto& values : deck_line_values(constants, temperature)) {
    std::string line;
    // No comma ends a line here; a caller that needs one between lines adds it, as
    // user_material_card does.
    for (const double value : values) line += (line.empty() ? "" : ", ") + deck_number(value);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string constants_toml(const MaterialRecord& record) {
  const std::vector<double> constants = encode_constants(record, LayoutChoice::classic_when_possible);
  // The names over the values they name, past "constants = [".
  std::string out = "#            " + constant_list(layout_for_count(static_cast<int>(constants.size()))) + "\n" +
                    "constants = [";
  // Uses format_number, not deck_number: the field width of a deck does not apply to a case file,
  // so no value is rounded to fit it.
  for (std::size_t k = 0; k < constants.size(); ++k) out += (k ? ", " : "") + format_number(constants[k]);
  return out + "]\n";
}

std::string user_material_card(const MaterialRecord& record, std::string_view name) {
  const std::vector<double> constants = encode_constants(record, LayoutChoice::classic_when_possible);
  std::string out = "** " + constant_list(layout_for_count(static_cast<int>(constants.size()))) + "\n" +
                    "*MATERIAL, NAME=" + std::string(name) + "\n" +
                    "*USER MATERIAL, CONSTANTS=" + std::to_string(constants.size()) + "\n";
  // CONSTANTS= counts the constants alone, not the temperature that may follow them. Three
  // branches with a shift give CONSTANTS=16, data lines of 8, 8 and a single 0, and 26 under
  // *DEPVAR.
  const std::vector<std::string> lines = deck_lines(constants, std::nullopt);
  for (std::size_t k = 0; k < lines.size(); ++k) out += " " + lines[k] + (k + 1 == lines.size() ? "\n" : ",\n");
  // The layout choice must be the one used for encoding above, or the count of state variables
  // could belong to another layout than the constants.
  return out + "*DEPVAR\n " + std::to_string(state_variable_count(record, LayoutChoice::classic_when_possible)) + "\n";
}

}  // namespace viscohyper::driver
