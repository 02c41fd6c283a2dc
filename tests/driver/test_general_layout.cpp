// The general layout of the constants (10 + 2N: N branches, a temperature
// shift) through every reader and command: solver decks, case files, run,
// info, doctor and check. The counts, slots and names come from the
// material description.
#include <gtest/gtest.h>

#include <fstream>

#include "input/case_file.hpp"
#include "common/error.hpp"
#include "driver_support.hpp"
#include "input/user_material.hpp"
#include "material/validation.hpp"

namespace viscohyper::driver {
namespace {

using testing::deck_user_material;
using testing::error_of;
using testing::run_viscohyper;
using testing::ScratchDirectory;

// Hyperelastic constants and bulk are the same in each record, so records differ in branches and
// shift alone. They equal the values in HYPERELASTIC below, which lets the case-file tests compare
// with records built here. A shift left out means none.
MaterialRecord rubber(std::vector<Branch> branches, TemperatureShift shift = {}) {
  MaterialRecord m;
  m.hyperelastic = {0.4, -0.04, 0.003, 0.02};
  m.bulk = 1000.0;
  m.branches = std::move(branches);
  m.shift = shift;
  return m;
}

const std::vector<Branch> THREE{{0.2, 0.1}, {0.15, 1.0}, {0.1, 10.0}};
const std::vector<Branch> TWO{{0.2, 0.1}, {0.15, 1.0}};
// The order is kind, T_ref, c1, c2. The policy wants C2 > 0 for WLF and T_ref + c2 > 0 for
// Arrhenius (below 20 + 273.15), so both pass it.
const TemperatureShift WLF{ShiftKind::wlf, 20.0, 17.44, 51.6};
const TemperatureShift ARRHENIUS{ShiftKind::arrhenius, 20.0, 8000.0, 273.15};

// A deck of one material: *USER MATERIAL with `count` and the data lines as given.
std::string deck(int count, const std::string& lines, const std::string& depvar = "") {
  return "*MATERIAL, NAME=@VISCOHYPER\n*USER MATERIAL, CONSTANTS=" + std::to_string(count) + "\n" + lines +
         (depvar.empty() ? "" : "*DEPVAR\n" + depvar + "\n");
}

// The deck lines of a record in the general layout, as the description writes them.
std::string deck_text(const MaterialRecord& m, std::optional<double> temperature = std::nullopt) {
  std::string text;
  // The general layout is asked for explicitly because three branches without a shift would also
  // fit the eleven constants.
  for (const auto& line : deck_lines(encode_constants(m, LayoutChoice::general), temperature)) text += line + "\n";
  return text;
}

// --- decks ---------------------------------------------------------------------

struct GeneralDeck {
  const char* name;
  MaterialRecord material;
  std::optional<double> temperature;  // of the one set
};
void PrintTo(const GeneralDeck& c, std::ostream* os) { *os << c.name; }

class ReadsGeneralDeck : public ::testing::TestWithParam<GeneralDeck> {};

// The description's deck lines read back as the same record, whatever the
// count's remainder by 8 (16 and 24 end with the temperature's line).
TEST_P(ReadsGeneralDeck, GivesTheRecordItsLinesWrite) {
  const GeneralDeck& c = GetParam();
  // These are 10 + 2N values: four hyperelastic, bulk, N, the shift kind, T_ref, c1, c2, then g
  // and tau of each branch. The deck declares the size of this list, so count and data agree.
  const auto constants = encode_constants(c.material, LayoutChoice::general);
  const UserMaterial user =
      deck_user_material(deck(static_cast<int>(constants.size()), deck_text(c.material, c.temperature)));
  EXPECT_EQ(user.layout, general_layout(static_cast<int>(c.material.branches.size())));
  ASSERT_EQ(user.sets.size(), 1u);
  // Exact equality of doubles: the deck's text must carry enough digits for values such as 0.003
  // to read back unchanged.
  EXPECT_EQ(user.sets[0].values, constants);
  EXPECT_EQ(decode_constants(user.sets[0].values), c.material);
  // At 8 values a line, 16 and 24 constants leave no room behind the last one, so the temperature
  // gets a line of its own, which must be there even if the case sets none. 12 and 14 end in a
  // part-filled line and can go without.
  const bool temperature_line = constants.size() % VALUES_PER_DATA_LINE == 0;
  EXPECT_EQ(user.sets[0].temperature.has_value(), c.temperature.has_value() || temperature_line);
  // The value is compared only if the case sets one; what the line holds otherwise is left open.
  if (c.temperature) {
    EXPECT_EQ(*user.sets[0].temperature, *c.temperature);
  }
  EXPECT_TRUE(material_errors(user.sets[0].values).empty());
}

// The counts 12, 14, 16 and 24 are 10 + 2N for N = 1, 2, 3 and 7, and the last row goes up to
// MAX_BRANCHES. N = 3 comes twice, to cover a temperature line that no one asked for and one that
// says 60.
INSTANTIATE_TEST_SUITE_P(
    Decks, ReadsGeneralDeck,
    ::testing::Values(GeneralDeck{"one_branch_12", rubber({{0.3, 1.0}}), std::nullopt},
                      GeneralDeck{"two_branches_wlf_14", rubber(TWO, WLF), std::nullopt},
                      GeneralDeck{"three_branches_16_temperature_line", rubber(THREE, WLF), std::nullopt},
                      GeneralDeck{"three_branches_16_at_a_temperature", rubber(THREE, ARRHENIUS), 60.0},
                      GeneralDeck{"seven_branches_24", rubber(std::vector<Branch>(7, {0.05, 2.0})), std::nullopt},
                      GeneralDeck{"most_branches", rubber(std::vector<Branch>(MAX_BRANCHES, {0.01, 3.0}), WLF),
                                  25.0}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadGeneralDeck {
  const char* name;
  std::string text;
  int line;
  const char* fragment;
};
void PrintTo(const BadGeneralDeck& c, std::ostream* os) { *os << c.name; }

class RejectsGeneralDeck : public ::testing::TestWithParam<BadGeneralDeck> {};

// Refused at read time or by the policy, at the line to change.
TEST_P(RejectsGeneralDeck, NamingTheLine) {
  const BadGeneralDeck& bad = GetParam();
  std::string message;
  // Two ways lead to a refusal: deck_user_material throws on a deck it cannot take, or the deck is
  // read and constant_errors lists what is wrong with its values. Both end in `message`, so a row
  // need not say which applies. An accepted deck ends the test at the ASSERT.
  try {
    const UserMaterial user = deck_user_material(bad.text);
    const auto errors = constant_errors(user);
    ASSERT_FALSE(errors.empty()) << "accepted";
    message = errors.front().message();
  } catch (const DriverError& error) {
    message = error.what();
  }
  // Searching backwards from position 0 can match only at the start, so the message must begin
  // with the file and line.
  EXPECT_EQ(message.rfind("model.inp:" + std::to_string(bad.line) + ": ", 0), 0u) << message;
  EXPECT_NE(message.find(bad.fragment), std::string::npos) << message;
}

// With the next line these are the 16 constants of three branches and a WLF shift: here up to bulk
// 1000, N = 3, kind 1 and T_ref = 20, there c1, c2 and three pairs of g and tau. Rows with 13 or
// 14 constants reuse this line, N = 3 included, and expect the wrong or unfilled count to be
// reported, not N.
const std::string LINE_16_A = "0.4, -0.04, 0.003, 0.02, 1000, 3, 1, 20\n";
const std::string LINE_16_B = "17.44, 51.6, 0.2, 0.1, 0.15, 1.0, 0.1, 10.0\n";

INSTANTIATE_TEST_SUITE_P(
    Decks, RejectsGeneralDeck,
    ::testing::Values(
        // The solver needs the temperature's own line of a count that fills its lines.
        BadGeneralDeck{"sixteen_without_the_temperature_line", deck(16, LINE_16_A + LINE_16_B, "26"), 4,
                       "CONSTANTS=16 is a multiple of 8: the solver reads the set's temperature from a line of its "
                       "own"},
        BadGeneralDeck{"temperature_line_holding_constants", deck(16, LINE_16_A + LINE_16_B + "20, 1\n"), 5,
                       "with CONSTANTS=16, a multiple of 8, the solver reads this line as the set's temperature line"},
        BadGeneralDeck{"odd_count", deck(13, LINE_16_A + "17.44, 51.6, 0.2, 0.1, 0.15\n"), 2,
                       "CONSTANTS=13: 13 constants: this material takes 11 (three branches) or 10 + 2N"},
        BadGeneralDeck{"branch_constants_short", deck(14, LINE_16_A + "17.44, 51.6, 0.2, 0.1, 0.15\n"), 4,
                       "set has 13 of 14 constants: tau2 (constant 14) is missing on this line"},
        BadGeneralDeck{"n_disagrees_with_the_count", deck(14, "0.4, -0.04, 0.003, 0.02, 1000, 3, 0, 0\n0, 0, 0.2, 0.1, 0.15, 1\n"),
                       3, "N (constant 6) = 3 disagrees with the 14 constants given"},
        BadGeneralDeck{"unknown_shift", deck(12, "0.4, -0.04, 0.003, 0.02, 1000, 1, 3, 0\n0, 0, 0.2, 0.1\n"), 3,
                       "shift (constant 7) = 3 is not a temperature shift"},
        BadGeneralDeck{"wlf_without_c2", deck(12, "0.4, -0.04, 0.003, 0.02, 1000, 1, 1, 20\n17.44, 0, 0.2, 0.1\n"), 4,
                       "c2 (constant 10) = 0 is not positive: a WLF shift needs C2 > 0"},
        BadGeneralDeck{"arrhenius_below_absolute_zero",
                       deck(12, "0.4, -0.04, 0.003, 0.02, 1000, 1, 2, -300\n8000, 273.15, 0.2, 0.1\n"), 3,
                       "an Arrhenius shift needs T_ref + c2 > 0"},
        BadGeneralDeck{"negative_relaxation_time_of_branch_two",
                       deck(14, "0.4, -0.04, 0.003, 0.02, 1000, 2, 0, 0\n0, 0, 0.2, 0.1, 0.15, -1\n"), 4,
                       "tau2 (constant 14) = -1 is negative"}),
    [](const auto& info) { return std::string(info.param.name); });

// Sets at several temperatures keep N and the shift kind exact between them.
TEST(GeneralDeck, InterpolationKeepsTheLayoutSlotsExact) {
  // The two sets differ in one hyperelastic constant and one relaxation time; N and the shift are
  // equal in both and must come out unchanged.
  const MaterialRecord cold = rubber(TWO, WLF);
  MaterialRecord warm = cold;
  warm.hyperelastic[0] = 0.3;
  warm.branches[1].tau = 3.0;
  // 14 constants are 8 + 6, so each set's temperature, 0 or 30, has room behind its last constant.
  const UserMaterial user = deck_user_material(deck(14, deck_text(cold, 0.0) + deck_text(warm, 30.0)));
  ASSERT_EQ(user.sets.size(), 2u);
  // 10 lies a third of the way from 0 to 30, so 0.4 goes to 0.4 - 0.1 / 3 = 0.3667 and tau2 from 1
  // to 1 + 2 / 3 = 1.6667. Those two may be off by rounding, but N has to be exactly 2 to count
  // branches.
  const MaterialRecord between = decode_constants(constants_at(user, 10.0, "give one"));
  EXPECT_EQ(between.branches.size(), 2u);
  EXPECT_EQ(between.shift, WLF);
  EXPECT_NEAR(between.hyperelastic[0], 0.4 - 0.1 / 3.0, 1e-15);
  EXPECT_NEAR(between.branches[1].tau, 1.0 + 2.0 / 3.0, 1e-15);
}

// *DEPVAR is judged against the layout's state variables: 6 + 6N, and the
// temperature slots when shifted.
TEST(GeneralDeck, DepvarIsJudgedForTheLayout) {
  // 6 + 6 * 2 = 18 and 6 + 6 * 3 = 24, the number the eleven constants need too; the shift's slots
  // come on top.
  const struct {
    MaterialRecord material;
    int needed;
  } cases[] = {{rubber(TWO), 18}, {rubber(TWO, WLF), 18 + TEMPERATURE_STATE_SLOTS}, {rubber(THREE), 24}};
  for (const auto& c : cases) {
    const auto constants = encode_constants(c.material, LayoutChoice::general);
    EXPECT_EQ(state_variables_needed(constants), c.needed);
    // The limit itself is accepted and one less is refused: where 18 are needed, 18 gives no error
    // and 17 does.
    EXPECT_FALSE(depvar_error(c.needed, c.needed));
    const auto error = depvar_error(c.needed - 1, c.needed);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("fewer than the " + std::to_string(c.needed) + " state variables"), std::string::npos)
        << *error;
  }
}

// --- case files ----------------------------------------------------------------

struct NamedCase {
  const char* name;
  std::string material;  // the [material] table's keys
  Constants expected;
};
void PrintTo(const NamedCase& c, std::ostream* os) { *os << c.name; }

class ReadsNamedConstants : public ::testing::TestWithParam<NamedCase> {};

const std::string HYPERELASTIC = "hyperelastic = [0.4, -0.04, 0.003, 0.02]\nbulk = 1000\n";
const std::string THREE_BRANCHES = "branches = [{g = 0.2, tau = 0.1}, {g = 0.15, tau = 1}, {g = 0.1, tau = 10}]\n";
// Goes last in a case: [[step]] ends the [material] table, and a key behind it would belong to the
// step.
const std::string STEP = "[[step]]\nmode = \"uniaxial\"\nstretch = 1.5\ntime = 1\nincrements = 4\n";

// Three branches without a shift are the eleven constants; anything else the general layout.
TEST_P(ReadsNamedConstants, InTheLayoutThatHoldsThem) {
  const NamedCase& c = GetParam();
  const Case parsed = parse_case("[material]\n" + c.material + STEP, "case.toml");
  EXPECT_EQ(parsed.material.constants, c.expected);
  // No row gives state_variables, so this checks the default, which follows the layout: 24 for the
  // eleven constants.
  EXPECT_EQ(parsed.material.state_variables, state_variables_needed(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadsNamedConstants,
    ::testing::Values(
        NamedCase{"three_branches_no_shift_is_classic", HYPERELASTIC + THREE_BRANCHES,
                  {0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1.0, 10.0, 1000.0}},
        NamedCase{"shift_law_none_is_classic", HYPERELASTIC + THREE_BRANCHES + "shift = {law = \"none\"}\n",
                  {0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1.0, 10.0, 1000.0}},
        NamedCase{"two_branches", HYPERELASTIC + "branches = [{g = 0.2, tau = 0.1}, {g = 0.15, tau = 1}]\n",
                  encode_constants(rubber(TWO), LayoutChoice::general)},
        NamedCase{"three_branches_wlf",
                  HYPERELASTIC + THREE_BRANCHES + "shift = {law = \"wlf\", t_ref = 20, c1 = 17.44, c2 = 51.6}\n",
                  encode_constants(rubber(THREE, WLF), LayoutChoice::general)},
        NamedCase{"arrhenius", HYPERELASTIC + "branches = [{g = 0.2, tau = 0.1}, {g = 0.15, tau = 1}]\n" +
                                   "shift = {law = \"arrhenius\", t_ref = 20, c1 = 8000, c2 = 273.15}\n",
                  encode_constants(rubber(TWO, ARRHENIUS), LayoutChoice::general)},
        NamedCase{"instantaneous_moduli_of_two_branches",
                  HYPERELASTIC + "branches = [{g = 0.2, tau = 0.1}, {g = 0.3, tau = 1}]\nprony = \"instantaneous\"\n",
                  encode_constants(rubber({{0.4, 0.1}, {0.6, 1.0}}), LayoutChoice::general)},
        NamedCase{"flat_general_constants",
                  "constants = [0.4, -0.04, 0.003, 0.02, 1000, 2, 1, 20, 17.44, 51.6, 0.2, 0.1, 0.15, 1]\n",
                  encode_constants(rubber(TWO, WLF), LayoutChoice::general)}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadNamedCase {
  const char* name;
  std::string material;
  int line;
  const char* fragment;
};
void PrintTo(const BadNamedCase& c, std::ostream* os) { *os << c.name; }

class RejectsNamedConstants : public ::testing::TestWithParam<BadNamedCase> {};

TEST_P(RejectsNamedConstants, NamingTheLine) {
  const BadNamedCase& bad = GetParam();
  const std::string message = error_of([&] { parse_case("[material]\n" + bad.material + STEP, "case.toml"); });
  EXPECT_EQ(message.rfind("case.toml:" + std::to_string(bad.line) + ": ", 0), 0u) << message;
  EXPECT_NE(message.find(bad.fragment), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RejectsNamedConstants,
    ::testing::Values(
        BadNamedCase{"no_bulk", "hyperelastic = [0.4, 0, 0, 0.02]\n" + THREE_BRANCHES, 1,
                     "constants by name need bulk = K"},
        BadNamedCase{"no_branches", HYPERELASTIC, 1, "constants by name need branches"},
        BadNamedCase{"empty_branches", HYPERELASTIC + "branches = []\n", 4, "material.branches must list 1 to"},
        BadNamedCase{"branch_without_tau", HYPERELASTIC + "branches = [{g = 0.2}]\n", 4,
                     "material.branches[1] needs both g and tau"},
        BadNamedCase{"branch_with_an_unknown_key", HYPERELASTIC + "branches = [{g = 0.2, tau = 1, t = 2}]\n", 4,
                     "unknown key \"t\""},
        BadNamedCase{"unknown_law", HYPERELASTIC + THREE_BRANCHES + "shift = {law = \"vft\"}\n", 5,
                     "material.shift.law must be \"wlf\", \"arrhenius\" or \"none\""},
        BadNamedCase{"wlf_without_c2", HYPERELASTIC + THREE_BRANCHES + "shift = {law = \"wlf\", t_ref = 20, c1 = 17}\n",
                     5, "material.shift needs c2"},
        BadNamedCase{"negative_g_at_its_branch", HYPERELASTIC + "branches = [{g = 0.2, tau = 1}, {g = -0.1, tau = 2}]\n",
                     4, "g2 (constant 13) = -0.1 is negative"},
        BadNamedCase{"bad_bulk_at_its_line", "hyperelastic = [0.4, 0, 0, 0.02]\nbulk = 0\n" + THREE_BRANCHES, 3,
                     "bulk (constant 11) = 0 is not positive"},
        BadNamedCase{"both_forms", "constants = [1, 2]\n" + HYPERELASTIC, 3, "not two of them"},
        BadNamedCase{"too_few_state_variables",
                     HYPERELASTIC + "branches = [{g = 0.2, tau = 0.1}]\nshift = {law = \"wlf\", t_ref = 20, c1 = 17, "
                                    "c2 = 52}\nstate_variables = 12\n",
                     6, "material.state_variables must be between 14"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the commands --------------------------------------------------------------

void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// The second step keeps the stretch of the first, so the stress relaxes at 1.4. Its time of 20 is
// longer than each of the relaxation times 0.1, 1 and 10, so all three branches show in the CSV.
const std::string RAMP_AND_HOLD =
    "[[step]]\nmode = \"uniaxial\"\nstretch = 1.4\ntime = 0.5\nincrements = 10\n"
    "[[step]]\nmode = \"uniaxial\"\nstretch = 1.4\ntime = 20\nincrements = 20\n";

// The same material in either layout runs the same: the general layout with
// three branches and no shift gives the eleven-constant CSV to the bit.
TEST(GeneralLayoutCommands, RunGivesTheClassicCsvForThreeBranchesWithoutShift) {
  const ScratchDirectory dir;
  const auto classic = encode_constants(rubber(THREE), LayoutChoice::classic);
  const auto general = encode_constants(rubber(THREE), LayoutChoice::general);
  // 11 values against 16. If both calls gave the same layout, the comparison at the end would
  // prove nothing.
  ASSERT_NE(classic.size(), general.size());
  const auto case_text = [](const Constants& c) {
    std::string list;
    // Both lists go through the same formatting, since the CSVs can agree to the bit only if both
    // cases parse to the same doubles.
    for (const double v : c) list += (list.empty() ? "" : ", ") + format_number(v);
    return "[material]\nconstants = [" + list + "]\n" + RAMP_AND_HOLD;
  };
  write(dir.path() / "classic.toml", case_text(classic));
  write(dir.path() / "general.toml", case_text(general));
  for (const char* name : {"classic", "general"}) {
    const auto o = run_viscohyper({"run", (dir.path() / (std::string(name) + ".toml")).string(), "--csv",
                                   (dir.path() / (std::string(name) + ".csv")).string(), "--state", "--library",
                                   testing::library_file().string()},
                                  dir);
    ASSERT_EQ(o.status, 0) << o.err;
  }
  const std::string a = testing::read_file(dir.path() / "classic.csv");
  const std::string b = testing::read_file(dir.path() / "general.csv");
  // The two steps have 10 + 20 increments, so more than 30 lines are due. Without this, two empty
  // files would compare equal.
  EXPECT_GT(testing::line_count(a), 30u);
  EXPECT_EQ(a, b);
}

// info names every branch and the shift; doctor judges *DEPVAR for N and the
// shift; check takes the layout from the count it is given.
TEST(GeneralLayoutCommands, InfoDoctorAndCheckReadTheGeneralLayout) {
  const ScratchDirectory dir;
  // N = 5 gives 10 + 10 = 20 constants, on data lines of 8, 8 and 4, so no temperature line is
  // needed. The state variables are 6 + 30 = 36 and the shift's slots.
  const MaterialRecord five = rubber({{0.2, 0.01}, {0.15, 0.1}, {0.1, 1.0}, {0.05, 10.0}, {0.02, 100.0}}, WLF);
  const auto constants = encode_constants(five, LayoutChoice::general);
  const int needed = state_variables_needed(constants);
  // This deck and the next differ in *DEPVAR only: just enough here, one short there.
  write(dir.path() / "model.inp", deck(static_cast<int>(constants.size()), deck_text(five), std::to_string(needed)));
  write(dir.path() / "short.inp",
        deck(static_cast<int>(constants.size()), deck_text(five), std::to_string(needed - 1)));
  const std::string library = testing::library_file().string();

  const auto info = run_viscohyper({"info", (dir.path() / "model.inp").string(), "--library", library}, dir);
  ASSERT_EQ(info.status, 0) << info.err;
  // The last fragment is the fifth branch's row of a table, so its column widths are part of what
  // is checked.
  for (const std::string text : {"g5", "tau5", "layout: general, 5 branches, temperature shift WLF",
                                 "T_ref = 20, C1 = 17.44, C2 = 51.6", "5       0.02      100"})
    EXPECT_NE(info.out.find(text), std::string::npos) << text << "\n" << info.out;

  // The stability scan of a shifted set runs with the state variables of its
  // layout (with 24 the library answered NaN, read as unstable at λ = 1).
  const auto sound = run_viscohyper({"doctor", (dir.path() / "model.inp").string()}, dir,
                                    {{"LD_LIBRARY_PATH", testing::library_file().parent_path().string()}});
  EXPECT_NE(sound.out.find("hyperelastic part stable in uniaxial, equibiaxial and planar loading"), std::string::npos)
      << sound.out;
  EXPECT_NE(sound.out.find("*DEPVAR " + std::to_string(needed) + " (" ), std::string::npos) << sound.out;
  const auto doctor = run_viscohyper({"doctor", (dir.path() / "short.inp").string()}, dir,
                                     {{"LD_LIBRARY_PATH", testing::library_file().parent_path().string()}});
  EXPECT_NE(doctor.status, 0);
  EXPECT_NE(doctor.out.find("20 constants (general layout, 5 branches, temperature shift WLF)"), std::string::npos)
      << doctor.out;
  EXPECT_NE(doctor.out.find("*DEPVAR " + std::to_string(needed - 1) + " is fewer than the " + std::to_string(needed)),
            std::string::npos)
      << doctor.out;

  std::string list;
  for (const double v : constants) list += (list.empty() ? "" : ",") + format_number(v);
  // There is no deck here: the 20 values alone must lead to N = 5, and with no *DEPVAR to read,
  // check takes the layout's own number of state variables.
  const auto check = run_viscohyper({"check", "--constants", list, "--library", library}, dir);
  EXPECT_EQ(check.status, 0) << check.err << check.out;
  EXPECT_NE(check.out.find("state variables  " + std::to_string(needed) + " (the general layout's for 5 branches)"),
            std::string::npos)
      << check.out;
  // 14 values with N = 2 and a WLF shift, whose c2, the tenth, is 0. With no file to point to, the
  // message names the option in place of a line.
  const auto bad = run_viscohyper({"check", "--constants", "0.4,0,0,0.02,1000,2,1,20,17,0,0.2,0.1,0.1,1",
                                   "--library", library},
                                  dir);
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("--constants: c2 (constant 10) = 0 is not positive"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace viscohyper::driver
