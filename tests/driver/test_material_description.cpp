// The material's description: the layout a count chooses, the tables of
// constants and state variables, the decoded record and its encoding, the
// deck lines of a set, and the constants policy over both layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/error.hpp"
#include "common/format.hpp"
#include "material/validation.hpp"
#include "material/description.hpp"
#include "classic_slots.hpp"

namespace viscohyper::driver {
namespace {

// A value no check can treat as finite. It never compares equal, not even to itself, so the cases
// that use it compare slots and texts or expect a throw, not values or records.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The elastic part is sound on purpose: μ0 = 2(0.4 + 0.05) = 0.9 and K/μ0 = 1000/0.9 ≈ 1111, below
// the 1e4 that draws a warning. A finding in a test therefore comes from the branches, the shift
// or the slot that test changes. Leaving out the shift gives a record without one, which the
// 11-constant layout needs.
MaterialRecord rubber(std::vector<Branch> branches, TemperatureShift shift = {}) {
  return {{0.4, -0.04, 0.003, 0.05}, 1000.0, std::move(branches), shift};
}
// Pairs of relative modulus and relaxation time. Three is the one branch count that both layouts
// can hold, so this set serves wherever the two are compared.
const std::vector<Branch> THREE{{0.3, 0.1}, {0.2, 1.0}, {0.1, 10.0}};
// The members after the kind stand in the order of general slots 7 to 9: T_ref, c1, c2.
const TemperatureShift WLF{ShiftKind::wlf, 20.0, 17.44, 51.6};
const TemperatureShift ARRHENIUS{ShiftKind::arrhenius, 20.0, 5000.0, 273.15};

// Branch k gets g = 0.05k and tau = 10^(k − 3), so five branches run from 0.01 to 100. Each pair
// differs from the others, so a swapped or repeated branch shows up in a comparison. n = 0 gives
// an empty set.
std::vector<Branch> branches(int n) {
  std::vector<Branch> out;
  for (int k = 1; k <= n; ++k) out.push_back({0.05 * k, std::pow(10.0, k - 3)});
  return out;
}

// --- counts and layouts ---------------------------------------------------

struct CountCase {
  int count;
  // Empty when no layout has this count. The test then also expects the throwing lookup to refuse
  // it.
  std::optional<ConstantLayout> layout;
};

// The general layout takes 10 + 2N constants, an even number, so the odd 11 can only mean the
// classic one. The cases sit on the edges: 10 would be N = 0, 12 is N = 1, 13 is odd but not 11,
// and 12 + 2·MAX_BRANCHES is one branch too many.
TEST(MaterialDescription, TheLayoutACountChooses) {
  const CountCase cases[] = {
      {-1, std::nullopt},
      {0, std::nullopt},
      {10, std::nullopt},  // the leading constants without a branch
      {11, CLASSIC_LAYOUT},
      {12, general_layout(1)},
      {13, std::nullopt},
      {14, general_layout(2)},
      {16, general_layout(3)},
      {10 + 2 * MAX_BRANCHES, general_layout(MAX_BRANCHES)},
      {11 + 2 * MAX_BRANCHES, std::nullopt},
      {12 + 2 * MAX_BRANCHES, std::nullopt},
  };
  for (const auto& c : cases) {
    // The two lookups must agree: layout_of_count answers with an empty optional where
    // layout_for_count throws, so a caller can choose between asking and insisting.
    EXPECT_EQ(layout_of_count(c.count), c.layout) << c.count;
    if (c.layout) {
      EXPECT_EQ(c.layout->count(), c.count);
      EXPECT_EQ(layout_for_count(c.count), *c.layout);
    } else {
      EXPECT_THROW(layout_for_count(c.count), DriverError) << c.count;
    }
  }
}

// The wording depends on the count: 1 takes the singular "constant", and an even count past the
// largest general layout gains a clause naming the N it would mean. For 10 + 2(MAX_BRANCHES + 1)
// that N is MAX_BRANCHES + 1.
TEST(MaterialDescription, ACountWithoutALayoutSaysWhatTheMaterialTakes) {
  const std::pair<int, std::string> cases[] = {
      {10, "10 constants: this material takes 11 (three branches) or 10 + 2N (N branches, optional temperature shift)"},
      {1, "1 constant: this material takes 11 (three branches) or 10 + 2N (N branches, optional temperature shift)"},
      {10 + 2 * (MAX_BRANCHES + 1),
       std::to_string(10 + 2 * (MAX_BRANCHES + 1)) +
           " constants: this material takes 11 (three branches) or 10 + 2N (N branches, optional temperature "
           "shift), and N = " +
           std::to_string(MAX_BRANCHES + 1) + " is above the most branches, " + std::to_string(MAX_BRANCHES)},
  };
  for (const auto& [count, text] : cases) {
    EXPECT_EQ(count_error(count), text);
    try {
      layout_for_count(count);
      // Reached only when nothing was thrown; without it a lookup that accepts the count would
      // pass unnoticed.
      ADD_FAILURE() << count;
    } catch (const DriverError& e) {
      EXPECT_EQ(e.what(), text);
    }
  }
}

// --- the tables ---------------------------------------------------------------

TEST(MaterialDescription, ClassicNamesAreTheHostContractsNames) {
  // The order is the contract: position in this list is the slot. The classic layout groups the
  // three g before the three tau and puts bulk last, at slot 10, whereas the general one
  // interleaves the pairs and has bulk at slot 4.
  const std::vector<std::string> host_names{"w1_0", "w1_1", "w1_2", "w2_0", "g1",  "g2",
                                            "g3",   "tau1", "tau2", "tau3", "bulk"};
  EXPECT_EQ(constant_names(CLASSIC_LAYOUT), host_names);
  EXPECT_EQ(constant_list(CLASSIC_LAYOUT), "w1_0, w1_1, w1_2, w2_0, g1, g2, g3, tau1, tau2, tau3, bulk");
}

TEST(MaterialDescription, GeneralNamesLabelsAndUnits) {
  // Two branches give 10 + 2·2 = 14 names. The ten leading slots are the same for each N, and the
  // pairs follow from slot 10, so g2 is at 10 + 2·1 = 12 and tau2 at 13.
  const ConstantLayout two = general_layout(2);
  EXPECT_EQ(constant_list(two), "w1_0, w1_1, w1_2, w2_0, bulk, N, shift, T_ref, c1, c2, g1, tau1, g2, tau2");
  struct Row {
    // Counted from 0, while the label shows the constant's number from 1: slot 13 reads "tau2
    // (constant 14)".
    int slot;
    const char* label;
    UnitKind unit;
  };
  const Row rows[] = {{0, "w1_0 (constant 1)", UnitKind::stress},       {4, "bulk (constant 5)", UnitKind::stress},
                      {5, "N (constant 6)", UnitKind::count},           {6, "shift (constant 7)", UnitKind::kind},
                      {7, "T_ref (constant 8)", UnitKind::temperature}, {9, "c2 (constant 10)", UnitKind::temperature},
                      {10, "g1 (constant 11)", UnitKind::dimensionless}, {12, "g2 (constant 13)", UnitKind::dimensionless},
                      {13, "tau2 (constant 14)", UnitKind::time}};
  for (const auto& row : rows) {
    EXPECT_EQ(constant_label(two, row.slot), row.label);
    EXPECT_EQ(constant_entry(two, row.slot).unit, row.unit) << row.label;
    EXPECT_FALSE(constant_entry(two, row.slot).meaning.empty()) << row.label;
  }
  EXPECT_EQ(constant_entry(two, 13).symbol, "τ2");
  // c1 is E_a/R, in kelvin, under Arrhenius; C1 of WLF counts decades.
  EXPECT_EQ(constant_unit(two, GENERAL_C1, ShiftKind::wlf), UnitKind::dimensionless);
  // The unit of c1 depends on the kind of shift, so it has to be asked for with the kind. The c2
  // below stays a temperature under Arrhenius, where it is the offset to kelvin.
  EXPECT_EQ(constant_unit(two, GENERAL_C1, ShiftKind::arrhenius), UnitKind::temperature);
  EXPECT_EQ(constant_unit(two, GENERAL_C2, ShiftKind::arrhenius), UnitKind::temperature);
  // Slot 8 is c1 in the general layout but tau2 in the classic one. The shift kind must not touch
  // it there, so the answer stays a time.
  EXPECT_EQ(constant_unit(CLASSIC_LAYOUT, 8, ShiftKind::arrhenius), UnitKind::time);
  // Slots run from 0 to 13 for two branches, so 14 is the first one past the end. A slot outside
  // the table throws in either direction.
  EXPECT_THROW(constant_entry(two, 14), DriverError);
  EXPECT_THROW(constant_entry(CLASSIC_LAYOUT, -1), DriverError);
  // Slots named by the table are the slots the accessors give.
  for (const ConstantLayout& layout : {CLASSIC_LAYOUT, general_layout(5)})
    for (int n = 0; n < layout.branches; ++n) {
      // Ties the accessors to the table, so code that finds a value by accessor and a message that
      // names it by slot mean the same constant. Classic g_n sits at 4 + n, general g_n at 10 +
      // 2n, with n from 0.
      EXPECT_EQ(constant_entry(layout, relative_modulus_slot(layout, n)).name, "g" + std::to_string(n + 1));
      EXPECT_EQ(constant_entry(layout, relaxation_time_slot(layout, n)).name, "tau" + std::to_string(n + 1));
      EXPECT_EQ(constant_entry(layout, bulk_slot(layout)).name, "bulk");
    }
}

struct StateCase {
  const char* name;
  ConstantLayout layout;
  ShiftKind shift;
  int count;
  // First and last state variable of each group and its name. Both ends are counted from 1 and
  // belong to the group.
  std::vector<std::tuple<int, int, std::string>> groups;
};

// The count is 6 for the old stress, 6 for each branch, and TEMPERATURE_STATE_SLOTS more when
// there is a shift. Three branches without one need 6 + 3·6 = 24; with Arrhenius the temperature
// group starts at 25.
TEST(MaterialDescription, StateVariablesOfEachLayout) {
  const StateCase cases[] = {
      {"classic", CLASSIC_LAYOUT, ShiftKind::none, 24,
       {{1, 6, "s_iso_old"}, {7, 12, "h1"}, {13, 18, "h2"}, {19, 24, "h3"}}},
      {"general, one branch", general_layout(1), ShiftKind::none, 12, {{1, 6, "s_iso_old"}, {7, 12, "h1"}}},
      {"general, two branches, WLF", general_layout(2), ShiftKind::wlf, 18 + TEMPERATURE_STATE_SLOTS,
       {{1, 6, "s_iso_old"}, {7, 12, "h1"}, {13, 18, "h2"}, {19, 18 + TEMPERATURE_STATE_SLOTS, "temperature"}}},
      {"general, three branches, Arrhenius", general_layout(3), ShiftKind::arrhenius, 24 + TEMPERATURE_STATE_SLOTS,
       {{1, 6, "s_iso_old"}, {7, 12, "h1"}, {13, 18, "h2"}, {19, 24, "h3"}, {25, 24 + TEMPERATURE_STATE_SLOTS, "temperature"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(state_variable_count(c.layout, c.shift), c.count) << c.name;
    const auto table = state_variable_table(c.layout, c.shift);
    // Stops the test here on a size mismatch, since the loop below indexes both lists by the same
    // k.
    ASSERT_EQ(table.size(), c.groups.size()) << c.name;
    for (std::size_t k = 0; k < table.size(); ++k) {
      EXPECT_EQ(table[k].first, std::get<0>(c.groups[k])) << c.name;
      EXPECT_EQ(table[k].last, std::get<1>(c.groups[k])) << c.name;
      EXPECT_EQ(table[k].name, std::get<2>(c.groups[k])) << c.name;
    }
    // The groups end exactly at the count, so no slot is left over after the last one.
    EXPECT_EQ(table.back().last, c.count) << c.name;
  }
  // These overloads work out the layout from the record and the choice. With a WLF shift the
  // classic layout cannot hold the record, so classic_when_possible falls back to the general one
  // and the temperature slots are added.
  EXPECT_EQ(state_variable_count(rubber(THREE), LayoutChoice::classic), VISCOHYPER_STATE_VARIABLE_COUNT);
  EXPECT_EQ(state_variable_count(rubber(THREE, WLF), LayoutChoice::classic_when_possible),
            24 + TEMPERATURE_STATE_SLOTS);
}

// --- decoding and encoding ------------------------------------------------------

struct RoundTrip {
  const char* name;
  MaterialRecord record;
  // The record does not say which layout it came from, so the choice has to travel with it.
  LayoutChoice choice;
  int count;
};

// Three branches without a shift can be written as 11 constants or as 10 + 2·3 = 16, depending on
// the choice alone; with a shift only the 16 remain. A branch switched off by tau = 0 still takes
// its pair of slots and must come back as a branch, not be dropped.
TEST(MaterialDescription, EncodeThenDecodeGivesTheRecordBack) {
  const RoundTrip cases[] = {
      {"classic", rubber(THREE), LayoutChoice::classic, 11},
      {"three branches preferring classic", rubber(THREE), LayoutChoice::classic_when_possible, 11},
      {"three branches, general", rubber(THREE), LayoutChoice::general, 16},
      {"three branches with WLF preferring classic", rubber(THREE, WLF), LayoutChoice::classic_when_possible, 16},
      {"one branch", rubber(branches(1)), LayoutChoice::classic_when_possible, 12},
      {"one branch switched off", rubber({{0.0, 0.0}}), LayoutChoice::general, 12},
      {"five branches, Arrhenius", rubber(branches(5), ARRHENIUS), LayoutChoice::general, 20},
      {"the most branches, WLF", rubber(branches(MAX_BRANCHES), WLF), LayoutChoice::general, 10 + 2 * MAX_BRANCHES},
  };
  for (const auto& c : cases) {
    // Encoding first and decoding second catches a lost member; the reverse trip below, with the
    // same choice, catches a slot the record does not carry.
    const auto constants = encode_constants(c.record, c.choice);
    EXPECT_EQ(static_cast<int>(constants.size()), c.count) << c.name;
    EXPECT_EQ(decode_constants(constants), c.record) << c.name;
    // And the flat constants back from the record they decode to.
    EXPECT_EQ(encode_constants(decode_constants(constants), c.choice), constants) << c.name;
  }
}

// Written out by hand because the round trip alone would still pass if encoder and decoder shared
// the same wrong order. In the general set, the 2 and 1 after the bulk modulus are N and the shift
// kind for WLF.
TEST(MaterialDescription, SlotsOfEachLayoutByHand) {
  const MaterialRecord classic = rubber(THREE);
  EXPECT_EQ(encode_constants(classic, LayoutChoice::classic),
            (std::vector<double>{0.4, -0.04, 0.003, 0.05, 0.3, 0.2, 0.1, 0.1, 1.0, 10.0, 1000.0}));
  const MaterialRecord two = rubber({{0.3, 0.1}, {0.2, 1.0}}, WLF);
  EXPECT_EQ(encode_constants(two, LayoutChoice::classic_when_possible),
            (std::vector<double>{0.4, -0.04, 0.003, 0.05, 1000.0, 2, 1, 20.0, 17.44, 51.6, 0.3, 0.1, 0.2, 1.0}));
  // The classic slots, as a host passes them, decode to three branches and no shift.
  const Constants host{1, 2, 3, 4, 0.5, 0.6, 0.7, 8, 9, 10, 11};
  // The host's values differ from slot to slot, so each misplaced one changes the record: slots 4
  // to 6 are the g, 7 to 9 the tau, and slot 10 is the bulk modulus.
  const MaterialRecord decoded = decode_constants(host);
  EXPECT_EQ(decoded, (MaterialRecord{{1, 2, 3, 4}, 11, {{0.5, 8}, {0.6, 9}, {0.7, 10}}, {}}));
}

// Plain classic is a demand and throws when the record does not fit, with the reason in the text.
// classic_when_possible goes on to the general layout, and there an empty branch list still fails,
// because N must be at least 1.
TEST(MaterialDescription, RecordsThatALayoutCannotHold) {
  struct Bad {
    const char* name;
    MaterialRecord record;
    LayoutChoice choice;
    std::string text;
  };
  const Bad cases[] = {
      {"classic with two branches", rubber(branches(2)), LayoutChoice::classic,
       "the 11-constant layout holds three branches and no temperature shift; this material has 2 branches"},
      {"classic with a shift", rubber(THREE, ARRHENIUS), LayoutChoice::classic,
       "the 11-constant layout holds three branches and no temperature shift; this material has 3 branches and a "
       "temperature shift (Arrhenius)"},
      {"no branch", rubber({}), LayoutChoice::classic_when_possible,
       "N (constant 6) = 0 is outside 1 to " + std::to_string(MAX_BRANCHES) + ": it counts the viscous branches"},
      {"too many branches", rubber(branches(MAX_BRANCHES + 1)), LayoutChoice::general,
       "N (constant 6) = " + std::to_string(MAX_BRANCHES + 1) + " is outside 1 to " + std::to_string(MAX_BRANCHES) + ": it counts the viscous branches"},
  };
  for (const auto& c : cases) {
    try {
      encode_constants(c.record, c.choice);
      ADD_FAILURE() << c.name;
    } catch (const DriverError& e) {
      EXPECT_EQ(e.what(), c.text) << c.name;
    }
  }
}

TEST(MaterialDescription, DecodingRefusesWhatItCannotRead) {
  // A valid set of 14 constants. Each lambda below copies it and spoils one slot, so the throw can
  // be traced to that slot.
  auto general = encode_constants(rubber(branches(2), WLF), LayoutChoice::general);
  const std::pair<const char*, std::vector<double>> cases[] = {
      {"10 constants", std::vector<double>(10, 1.0)},
      {"N disagrees", [&] { auto c = general; c[GENERAL_BRANCH_COUNT] = 3; return c; }()},
      {"N not finite", [&] { auto c = general; c[GENERAL_BRANCH_COUNT] = NaN; return c; }()},
      {"shift kind 4", [&] { auto c = general; c[GENERAL_SHIFT] = 4; return c; }()},
  };
  for (const auto& [name, constants] : cases) EXPECT_THROW(decode_constants(constants), DriverError) << name;
}

// --- deck lines -------------------------------------------------------------------

struct DeckCase {
  const char* name;
  int count;
  std::optional<double> temperature;
  // Number of values on each line, the temperature or its placeholder included.
  std::vector<std::size_t> values_per_line;
};

// A line holds eight values. When the count is a multiple of eight the last line is full, so the
// temperature needs a line of its own: 16 constants give 16/8 + 1 = 3 lines. That line is written
// even without a temperature, holding a 0, while 11 constants without one simply end after the
// third value of line two.
TEST(MaterialDescription, DeckLinesPlaceTheTemperatureAfterTheLastConstant) {
  const DeckCase cases[] = {
      {"classic", 11, std::nullopt, {8, 3}},
      {"classic at a temperature", 11, 60.0, {8, 4}},
      {"one branch at a temperature", 12, -20.0, {8, 5}},
      {"three branches: the temperature on a line of its own", 16, 20.0, {8, 8, 1}},
      {"three branches without a temperature still give its line", 16, std::nullopt, {8, 8, 1}},
      {"seven branches", 24, 40.0, {8, 8, 8, 1}},
      {"four branches", 18, std::nullopt, {8, 8, 2}},
  };
  for (const auto& c : cases) {
    std::vector<double> constants;
    // Each constant equals its own position, so the joined lines must read 1, 2, 3 and so on, and
    // a lost or moved value shows.
    for (int k = 1; k <= c.count; ++k) constants.push_back(k);
    const auto lines = deck_line_values(constants, c.temperature);
    ASSERT_EQ(lines.size(), c.values_per_line.size()) << c.name;
    std::vector<double> all;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      EXPECT_EQ(lines[l].size(), c.values_per_line[l]) << c.name << " line " << l + 1;
      all.insert(all.end(), lines[l].begin(), lines[l].end());
    }
    // The solver reads count/8 + 1 lines a set, the temperature at count + 1.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(c.count / VALUES_PER_DATA_LINE + 1)) << c.name;
    for (int k = 0; k < c.count; ++k) EXPECT_EQ(all[static_cast<std::size_t>(k)], k + 1) << c.name;
    // There is one value more than constants when a temperature was given or when the count fills
    // its last line. In the second case without a temperature the placeholder must be 0.
    if (all.size() > constants.size()) {
      EXPECT_EQ(all.back(), c.temperature.value_or(0.0)) << c.name;
    }
  }
}

// In the first set the temperature is value 12, right after the bulk modulus on the second line.
// The second set has 16 constants, so its temperature stands alone. Whole numbers are written
// without a decimal point.
TEST(MaterialDescription, DeckLinesAsText) {
  EXPECT_EQ(deck_lines(encode_constants(rubber(THREE), LayoutChoice::classic), 60.0),
            (std::vector<std::string>{"0.4, -0.04, 0.003, 0.05, 0.3, 0.2, 0.1, 0.1", "1, 10, 1000, 60"}));
  EXPECT_EQ(deck_lines(encode_constants(rubber(THREE, WLF), LayoutChoice::general), 1.0 / 3.0),
            (std::vector<std::string>{"0.4, -0.04, 0.003, 0.05, 1000, 3, 1, 20", "17.44, 51.6, 0.3, 0.1, 0.2, 1, 0.1, 10",
                                      "0.3333333333333333"}));
}

// The solver reads a value from the first 20 characters of its field, as
// Fortran's F20.0 does: a value whose shortest exact text is longer is
// written in 20, exactly where the scientific form fits, else rounded to
// the most digits that fit (what the solver would read of the long text is
// cut short, or an input error when the cut falls in the exponent).
TEST(MaterialDescription, DeckNumbersFitTheSolversField) {
  struct Case {
    double value;
    const char* text;  // nullptr: only the bounds below
    bool exact;        // reads back as the same double
  };
  // The list type is spelled out because the element type cannot be deduced from nested braces.
  for (const Case& c : std::initializer_list<Case>{
           {1.0 / 3.0, "0.3333333333333333", true},
           {671658854640.1191, "671658854640.1191", true},
           {1.387315274926884e-4, "1.387315274926884e-4", true},  // exact once scientific
           {-0.0038334057973150367, "-3.83340579731504e-3", false},  // 17 digits do not fit
           {1.5419725757906895e-11, "1.54197257579069e-11", false},
           {1.2345678901234567e+21, "1.234567890123457e21", false},
           {-2.2250738585072014e-308, nullptr, false},
           {-std::numeric_limits<double>::denorm_min(), nullptr, true},
           {1e300 / 3.0, nullptr, false}}) {
    // The third value shows the choice of form: 0.0001387315274926884 needs 21 characters, but
    // 1.387315274926884e-4 needs 20 and stays exact. The fourth needs 22 in both forms, so it is
    // rounded to 15 digits. The tightest case is a sign with a three-digit exponent, as in
    // -2.2250738585072014e-308: those and the point leave room for 13 digits, which is where the
    // tolerance of 5e-13 below comes from.
    const std::string text = deck_number(c.value);
    EXPECT_LE(text.size(), DECK_FIELD_WIDTH) << text;
    if (c.text) {
      EXPECT_EQ(text, c.text) << c.value;
    }
    const double read = std::strtod(text.c_str(), nullptr);
    if (c.exact) {
      EXPECT_EQ(read, c.value) << text;
    }
    // 13 significant digits at the least.
    EXPECT_LE(std::abs(read / c.value - 1.0), 5e-13) << text;
  }
  // Every field of a deck line, as the solver reads it.
  for (const auto& line : deck_lines(std::vector<double>{-0.0038334057973150367, 1.5419725757906895e-11, 0.5}, 1.0 / 3.0)) {
    std::size_t start = 0;
    // Walks the line comma by comma. The last field has no comma after it, so it is checked first
    // and the break then ends the walk. Allowing start to equal the size lets an empty field after
    // a closing comma be looked at too.
    for (std::size_t comma = line.find(','); start <= line.size(); comma = line.find(',', start)) {
      const std::string field = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      // The blank that follows each comma is a separator, not part of the number, so it is not
      // counted against the width.
      EXPECT_LE(field.size() - (field.starts_with(' ') ? 1 : 0), DECK_FIELD_WIDTH) << line;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
}

// --- the constants policy over both layouts -------------------------------------

struct Expected {
  // Counted from 0, although the text beside it names the constant from 1.
  int slot;
  std::string text;
};

struct PolicyCase {
  const char* name;
  std::vector<double> constants;
  std::vector<Expected> errors;
  std::vector<Expected> warnings;
};

// Takes the set by value and changes the copy, so one sound set can serve many cases.
std::vector<double> with(std::vector<double> constants, std::initializer_list<std::pair<int, double>> changes) {
  for (const auto& [slot, value] : changes) constants[static_cast<std::size_t>(slot)] = value;
  return constants;
}

// Order matters as well as content. The size check returns from this helper only: the indexing
// below is then skipped, and the caller goes on with its next case.
void expect_findings(const char* name, const std::vector<ConstantFinding>& found, const std::vector<Expected>& expected) {
  ASSERT_EQ(found.size(), expected.size()) << name << (found.empty() ? "" : ": first " + found.front().text);
  for (std::size_t k = 0; k < found.size(); ++k) {
    EXPECT_EQ(found[k].slot, expected[k].slot) << name;
    EXPECT_EQ(found[k].text, expected[k].text) << name;
  }
}

// The tails below follow a label and a value, as in "g3 (constant 7) = -0.1", so one tail serves
// both layouts while the label differs.
const std::string G_NEGATIVE = " is negative: a viscous branch must add stiffness (g ≥ 0); make it 0 or positive";
const std::string TAU_NEGATIVE = " is negative: a relaxation time must be positive (0 switches the branch off)";
const std::string NOT_FINITE = " is not a finite number; give it a finite value";
const std::string BULK_NOT_POSITIVE =
    " is not positive: the bulk modulus must be finite and > 0, as the solver has no hybrid elements; for a nearly "
    "incompressible rubber make it about 1000 times the shear modulus";
// Belongs to w1_0 = -0.1 and w2_0 = 0.05: 2(-0.1 + 0.05) = -0.1. Both constants keep the same
// numbers in either layout, so the whole text can be shared; the finding is filed under slot 0.
const std::string MU0_NOT_POSITIVE =
    "the initial shear modulus μ0 = 2(w1_0 + w2_0) = -0.1 is not positive: the material has no shear stiffness at "
    "rest; raise w1_0 (constant 1) or w2_0 (constant 4)";
// For K = 1e4 and μ0 = 0.9: K/μ0 = 11111, shown as 1.11e+04, and the suggested bulk modulus is
// 1000·0.9 = 900, shown as 9e+02.
const std::string STIFF_BULK =
    "K/μ0 = 1.11e+04 is above 1e4: without hybrid elements nearly incompressible elements lock and the equations are "
    "badly conditioned; a bulk modulus of about 9e+02 (K/μ0 = 1000) is usually close enough to incompressible";

// Some findings hide the rest: a value that is not finite or a wrong N is reported alone, even
// with a negative g in the same set. Otherwise all are listed, the branches before the bulk
// modulus, though general bulk has the lower slot. N = 3 with 14 constants disagrees because (14 −
// 10)/2 = 2 pairs were given. A tau of 0 draws a warning only if its g is not 0.
TEST(MaterialPolicy, EachRuleInEachLayout) {
  const auto classic = encode_constants(rubber(THREE), LayoutChoice::classic);
  const auto two = encode_constants(rubber({{0.3, 0.1}, {0.2, 1.0}}), LayoutChoice::general);
  const auto wlf = encode_constants(rubber({{0.3, 0.1}, {0.2, 1.0}}, WLF), LayoutChoice::general);
  const auto arrhenius = encode_constants(rubber({{0.3, 0.1}, {0.2, 1.0}}, ARRHENIUS), LayoutChoice::general);
  const PolicyCase cases[] = {
      {"classic, sound", classic, {}, {}},
      {"general, sound", two, {}, {}},
      {"WLF, sound", wlf, {}, {}},
      {"Arrhenius, sound", arrhenius, {}, {}},
      {"classic g3 < 0", with(classic, {{6, -0.1}}), {{6, "g3 (constant 7) = -0.1" + G_NEGATIVE}}, {}},
      {"general g2 < 0", with(two, {{12, -0.1}}), {{12, "g2 (constant 13) = -0.1" + G_NEGATIVE}}, {}},
      {"classic tau1 < 0", with(classic, {{7, -1}}), {{7, "tau1 (constant 8) = -1" + TAU_NEGATIVE}}, {}},
      {"general tau1 < 0", with(two, {{11, -1}}), {{11, "tau1 (constant 12) = -1" + TAU_NEGATIVE}}, {}},
      {"classic K = 0", with(classic, {{10, 0}}), {{10, "bulk (constant 11) = 0" + BULK_NOT_POSITIVE}}, {}},
      {"general K < 0", with(two, {{4, -5}}), {{4, "bulk (constant 5) = -5" + BULK_NOT_POSITIVE}}, {}},
      {"classic μ0 < 0", with(classic, {{0, -0.1}, {3, 0.05}}), {{0, MU0_NOT_POSITIVE}}, {}},
      {"general μ0 < 0", with(two, {{0, -0.1}, {3, 0.05}}), {{0, MU0_NOT_POSITIVE}}, {}},
      {"classic NaN: only that finding", with(classic, {{1, NaN}, {10, -1}}), {{1, "w1_1 (constant 2) = nan" + NOT_FINITE}}, {}},
      {"general infinite tau2: only that finding", with(two, {{13, INFINITY}, {12, -1}}),
       {{13, "tau2 (constant 14) = inf" + NOT_FINITE}}, {}},
      {"general NaN T_ref", with(wlf, {{7, NaN}}), {{7, "T_ref (constant 8) = nan" + NOT_FINITE}}, {}},
      {"several errors in order", with(two, {{10, -1}, {13, -2}, {4, 0}}),
       {{10, "g1 (constant 11) = -1" + G_NEGATIVE},
        {13, "tau2 (constant 14) = -2" + TAU_NEGATIVE},
        {4, "bulk (constant 5) = 0" + BULK_NOT_POSITIVE}},
       {}},
      {"N not whole", with(two, {{5, 2.5}}),
       {{5, "N (constant 6) = 2.5 is not a whole number: it counts the viscous branches, 1 to " + std::to_string(MAX_BRANCHES)}}, {}},
      {"N outside the range", with(two, {{5, 0}, {12, -1}}),
       {{5, "N (constant 6) = 0 is outside 1 to " + std::to_string(MAX_BRANCHES) + ": it counts the viscous branches"}}, {}},
      {"N disagrees with the count", with(two, {{5, 3}}),
       {{5, "N (constant 6) = 3 disagrees with the 14 constants given, which hold 2 (g, tau) pairs after the 10 "
            "leading constants; give N = 2 or 16 constants"}},
       {}},
      {"shift kind 3", with(two, {{6, 3}}),
       {{6, "shift (constant 7) = 3 is not a temperature shift: give 0 (none), 1 (WLF) or 2 (Arrhenius)"}}, {}},
      {"shift kind 1.5", with(two, {{6, 1.5}}),
       {{6, "shift (constant 7) = 1.5 is not a temperature shift: give 0 (none), 1 (WLF) or 2 (Arrhenius)"}}, {}},
      {"WLF c1 = 0", with(wlf, {{8, 0}}),
       {{8, "c1 (constant 9) = 0 is not positive: a WLF shift needs C1 > 0 (about 17 for the universal constants); "
            "with C1 ≤ 0 heating would slow the relaxation"}},
       {}},
      {"WLF c2 < 0", with(wlf, {{9, -51.6}}),
       {{9, "c2 (constant 10) = -51.6 is not positive: a WLF shift needs C2 > 0 (about 52 degrees for the universal "
            "constants); the material is glassy for T − T_ref ≤ −C2"}},
       {}},
      {"c1, c2 unused without a shift", with(two, {{8, -1}, {9, -1}}), {}, {}},
      {"Arrhenius below absolute zero", with(arrhenius, {{7, -300}}),
       {{7, "T_ref (constant 8) = -300 with c2 (constant 10) = 273.15: an Arrhenius shift needs T_ref + c2 > 0, the "
            "reference temperature in kelvin; c2 is the offset of the temperature unit to kelvin (273.15 for °C, 0 "
            "for K)"}},
       {}},
      {"Arrhenius in kelvin", with(arrhenius, {{7, 293.15}, {9, 0}}), {}, {}},
      {"classic tau2 = 0 with g2", with(classic, {{8, 0}}), {},
       {{8, "tau2 (constant 9) = 0 disables branch 2 (its g2 = 0.2 has no effect); give it a positive relaxation "
            "time if it should act"}}},
      {"general tau2 = 0 with g2", with(two, {{13, 0}}), {},
       {{13, "tau2 (constant 14) = 0 disables branch 2 (its g2 = 0.2 has no effect); give it a positive relaxation "
             "time if it should act"}}},
      {"general branch off and empty", with(two, {{12, 0}, {13, 0}}), {}, {}},
      {"classic K/μ0 above 1e4", with(classic, {{10, 1e4}}), {}, {{10, STIFF_BULK}}},
      {"general K/μ0 above 1e4", with(two, {{4, 1e4}}), {}, {{4, STIFF_BULK}}},
  };
  // Both lists are checked for each set, so a case that expects an error also asserts that no
  // warning comes with it, and the other way round.
  for (const auto& c : cases) {
    expect_findings(c.name, material_errors(c.constants), c.errors);
    expect_findings(c.name, material_warnings(c.constants), c.warnings);
  }
}

TEST(MaterialPolicy, ClassicFindingsAreTheOnePolicysWordForWord) {
  // The rules over the description keep the texts of material/validation.
  const Constants sound{0.4, -0.04, 0.003, 0.05, 0.3, 0.2, 0.1, 0.1, 1.0, 10.0, 1000.0};
  // Each call starts again from the sound set, so changes do not pile up from case to case.
  const auto changed = [&](std::initializer_list<std::pair<int, double>> changes) {
    Constants c = sound;
    for (const auto& [slot, value] : changes) c[static_cast<std::size_t>(slot)] = value;
    return c;
  };
  // The last set makes μ0 exactly 0, the edge of the rule that it must be positive. The one with
  // both a NaN and an infinity holds two values that are not finite plus a negative bulk modulus,
  // so the two paths must also agree on what they leave out.
  const Constants cases[] = {
      sound,
      changed({{G1, -0.5}, {G3, -1e-9}}),
      changed({{TAU2, -3}}),
      changed({{BULK, -1}, {W1_0, -1}}),
      changed({{W2_0, NaN}, {TAU3, INFINITY}, {BULK, -1}}),
      changed({{TAU1, 0}, {TAU3, 0}}),
      changed({{BULK, 2e5}}),
      changed({{W1_0, 0}, {W2_0, 0}}),
  };
  for (const Constants& c : cases) {
    // The flat constants and their decoded record, named in the same layout, meet the same rules.
    const MaterialRecord record = decode_constants(c);
    // The first call reads the flat constants, the second the record, which has to be told the
    // layout because slots and labels depend on it.
    const auto mine = material_errors(c), policy = material_errors(record, LayoutChoice::classic);
    ASSERT_EQ(mine.size(), policy.size());
    for (std::size_t k = 0; k < mine.size(); ++k) {
      EXPECT_EQ(mine[k].slot, policy[k].slot);
      EXPECT_EQ(mine[k].text, policy[k].text);
    }
    const auto mine_warnings = material_warnings(c),
               policy_warnings = material_warnings(record, LayoutChoice::classic);
    ASSERT_EQ(mine_warnings.size(), policy_warnings.size());
    for (std::size_t k = 0; k < mine_warnings.size(); ++k) {
      EXPECT_EQ(mine_warnings[k].slot, policy_warnings[k].slot);
      EXPECT_EQ(mine_warnings[k].text, policy_warnings[k].text);
    }
  }
}

// A record can hold branch counts that no set of constants could, so the range of N is checked
// here too. The same negative g2 is reported at slot 4 + 1 = 5 in the classic layout and at 10 +
// 2·1 = 12 in the general one.
TEST(MaterialPolicy, OverARecord) {
  expect_findings("no branch", material_errors(rubber({}), LayoutChoice::general),
                  {{5, "N (constant 6) = 0 is outside 1 to " + std::to_string(MAX_BRANCHES) + ": it counts the viscous branches"}});
  expect_findings("too many branches", material_errors(rubber(branches(40)), LayoutChoice::general),
                  {{5, "N (constant 6) = 40 is outside 1 to " + std::to_string(MAX_BRANCHES) + ": it counts the viscous branches"}});
  expect_findings("classic slots", material_errors(rubber({{0.3, 0.1}, {-0.2, 1.0}, {0.1, 10.0}}), LayoutChoice::classic),
                  {{5, "g2 (constant 6) = -0.2" + G_NEGATIVE}});
  expect_findings("general slots", material_errors(rubber({{0.3, 0.1}, {-0.2, 1.0}, {0.1, 10.0}}), LayoutChoice::general),
                  {{12, "g2 (constant 13) = -0.2" + G_NEGATIVE}});
  expect_findings("sound", material_errors(rubber(branches(MAX_BRANCHES), ARRHENIUS), LayoutChoice::general), {});
  // A record without branches is an error, but asking for its warnings must neither throw nor
  // repeat that error.
  EXPECT_TRUE(material_warnings(rubber({}), LayoutChoice::general).empty());
  // Thirteen constants fit neither layout, so there are no slots to name in a finding and the
  // policy throws instead.
  EXPECT_THROW(material_errors(std::vector<double>(13, 1.0)), DriverError);
}

}  // namespace
}  // namespace viscohyper::driver
