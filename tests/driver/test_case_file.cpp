// Case files: every key a case may hold, and for each mistake a message that
// names the file, the line and the value.
#include <gtest/gtest.h>

#include <cmath>

#include "input/case_file.hpp"
#include "common/error.hpp"
#include "driver_support.hpp"

namespace viscohyper::driver {
namespace {

using testing::ScratchDirectory;

constexpr const char* MATERIAL = "[material]\nconstants = [0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1, 10, 1000]\n";

TEST(CaseFile, ReadsEveryModeAndItsKeys) {
  const std::string text = std::string("title = \"all modes\"\n[units]\nstress = \"kPa\"\ntime = \"min\"\n") + MATERIAL +
                           "state_variables = 30\n"
                           "[[step]]\nmode = \"uniaxial\"\nstretch = 1.5\ntime = 1\nincrements = 10\n"
                           "[[step]]\nmode = \"equibiaxial\"\nstretch = 1.5\ntime = 2.5\nincrements = 3\nspacing = \"log\"\n"
                           "[[step]]\nmode = \"planar\"\nstretch = 1\ntime = 1\nincrements = 1\nspacing = \"linear\"\n"
                           "[[step]]\nmode = \"simple-shear\"\nshear = -0.5\ntime = 1\nincrements = 1\n"
                           "[[step]]\nmode = \"volumetric\"\njacobian = 0.99\ntime = 1\nincrements = 1\n"
                           "[[step]]\nmode = \"strain\"\nstrain = [0.1, 0, 0, 0.05, 0, 0]\ntime = 1\nincrements = 1\n"
                           "[[step]]\nmode = \"creep\"\nstress = 0.5\ntime = 1\nincrements = 1\n"
                           "[[step]]\nmode = \"creep\"\nstress = 0.5\nmeasure = \"pk2\"\ntime = 1\nincrements = 1\n"
                           "[[step]]\nmode = \"mixed\"\ncontrol = [\"stress\", \"stress\", \"stress\", \"stress\", "
                           "\"strain\", \"strain\"]\nstrain = [0, 0, 0, 0, 0, 0]\nstress = [0, 0, 0, 0.3, 0, 0]\n"
                           "time = 1\nincrements = 2\n";
  const Case c = parse_case(text, "all.toml");
  EXPECT_EQ(c.title, "all modes");
  EXPECT_EQ(c.units.stress, "kPa");
  EXPECT_EQ(c.units.time, "min");
  EXPECT_EQ(c.material.state_variables, 30);
  EXPECT_EQ(c.material.constants[BULK], 1000.0);
  // An assertion that ends the test here, because the checks below index steps up to 8 and would
  // read past the end of a shorter list.
  ASSERT_EQ(c.steps.size(), 9u);
  EXPECT_EQ(c.steps[0].mode, Mode::uniaxial);
  EXPECT_EQ(c.steps[0].target, 1.5);
  EXPECT_EQ(c.steps[0].increments, 10);
  // The first step has no spacing key, so this checks the default. The planar step writes "linear"
  // out, and the equibiaxial one asks for "log".
  EXPECT_EQ(c.steps[0].spacing, Spacing::linear);
  // A step remembers the line of its [[step]] header, not that of its first key, which would be 9.
  EXPECT_EQ(c.steps[0].line, 8);
  EXPECT_EQ(c.steps[1].spacing, Spacing::log);
  EXPECT_EQ(c.steps[1].time, 2.5);
  EXPECT_EQ(c.steps[3].mode, Mode::simple_shear);
  EXPECT_EQ(c.steps[3].target, -0.5);
  EXPECT_EQ(c.steps[4].target, 0.99);
  // The six numbers keep the order of the file: three normal components, then the shears, so 0.05
  // sits in slot 3.
  EXPECT_EQ(c.steps[5].strain, (Voigt6{0.1, 0, 0, 0.05, 0, 0}));
  EXPECT_EQ(c.steps[6].measure, StressMeasure::nominal);  // the default
  EXPECT_EQ(c.steps[7].measure, StressMeasure::pk2);
  // Entries 0 to 3 of control are "stress" and 4 and 5 are "strain". Checking one from each group
  // shows that the words are read entry by entry, and stress[3] = 0.3 belongs to a
  // stress-controlled component.
  EXPECT_EQ(c.steps[8].control[0], Control::stress);
  EXPECT_EQ(c.steps[8].control[4], Control::strain);
  EXPECT_EQ(c.steps[8].stress[3], 0.3);
}

TEST(CaseFile, ReadsTheTemperatureOfEachStep) {
  // initial_temperature stands in front of MATERIAL because it is a top-level key; placed after
  // it, the key would belong to [material].
  const Case c = parse_case("initial_temperature = -10\n" + std::string(MATERIAL) +
                                "[[step]]\nmode = \"uniaxial\"\nstretch = 2\ntime = 1\nincrements = 4\ntemperature = 60\n"
                                "[[step]]\nmode = \"uniaxial\"\nstretch = 2\ntime = 1\nincrements = 4\n",
                            "hot.toml");
  // Comparing the optional with a value also fails when it is empty, so this covers presence as
  // well. The file has the integer -10, which is accepted where a number is wanted.
  EXPECT_EQ(c.initial_temperature, -10.0);
  ASSERT_EQ(c.steps.size(), 2u);
  EXPECT_EQ(c.steps[0].temperature, 60.0);
  // The second step stays empty instead of being filled with the 60 of the step before; holding
  // the temperature is left to whoever runs the steps.
  EXPECT_FALSE(c.steps[1].temperature.has_value()) << "held";
}

TEST(CaseFile, DefaultsWhenOptionalKeysAreLeftOut) {
  const Case c = parse_case(std::string(MATERIAL) + "[[step]]\nmode = \"uniaxial\"\nstretch = 2\ntime = 1\nincrements = 4\n",
                            "dir/ramp.toml");
  // Without a title key the name given to parse_case supplies it, less folder and extension:
  // "dir/ramp.toml" becomes "ramp".
  EXPECT_EQ(c.title, "ramp");
  EXPECT_EQ(c.units.stress, "") << "undeclared: the units of the constants";
  EXPECT_EQ(c.units.time, "");
  EXPECT_EQ(c.material.state_variables, 24);
  EXPECT_FALSE(c.initial_temperature.has_value()) << "no temperatures: ithermal = 0";
  EXPECT_FALSE(c.steps[0].temperature.has_value());
}

// What spreadsheet-minded editors write: a UTF-8 byte-order mark, CR-LF line ends.
TEST(CaseFile, AcceptsAByteOrderMarkAndCrLfLineEnds) {
  // A hex escape in C++ takes in as many hex digits as follow it. The # after \xBF ends the
  // escape; a letter from a to f or a digit there would be read as part of it.
  std::string text = "\xEF\xBB\xBF# case\n" + std::string(MATERIAL) +
                     "[[step]]\nmode = \"uniaxial\"\nstretch = 2\ntime = 1\nincrements = 4\n";
  // The insertion pushes the newline from at to at + 1, so the search has to resume at at + 2.
  // Resuming at at + 1 would find the same newline again and never finish.
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, "\r");
  const Case c = parse_case(text, "bom.toml");
  EXPECT_EQ(c.material.constants[BULK], 1000.0);
  ASSERT_EQ(c.steps.size(), 1u);
  EXPECT_EQ(c.steps[0].line, 4);
}

TEST(CaseFile, ReadsConstantsFromADeckBesideTheCase) {
  const ScratchDirectory dir;
  // ScratchDirectory::write creates a file but no folders, so this one has to exist before the
  // deck is written into it.
  std::filesystem::create_directory(dir.path() / "decks");
  // The 11 constants span two data lines, eight and then three, as Abaqus decks allow at most
  // eight values on a line. *DEPVAR 28 differs from the default of 24, so the count can be seen to
  // come from the deck.
  dir.write("decks/model.inp",
            "*MATERIAL, NAME=@VISCOHYPER\n*USER MATERIAL, CONSTANTS=11\n0.35, -0.03, 0.002, 0.03, 0.25, 0.15, 0.1, "
            "0.05,\n0.5, 5.0, 800.0\n*DEPVAR\n 28\n");
  // The deck is named relative to the case file, and the file exists just in the scratch
  // directory, so reading it shows that the path is resolved from the case file's folder.
  const auto file = dir.write("case.toml", "[material]\ndeck = \"decks/model.inp\"\n[[step]]\nmode = \"uniaxial\"\n"
                                           "stretch = 1.2\ntime = 1\nincrements = 2\n");
  const Case c = read_case_file(file);
  // Comparing the whole vector checks the count and the order across the break between the data
  // lines, where 0.05 is followed by 0.5.
  EXPECT_EQ(c.material.constants, (Constants{0.35, -0.03, 0.002, 0.03, 0.25, 0.15, 0.1, 0.05, 0.5, 5.0, 800.0}));
  EXPECT_EQ(c.material.state_variables, 28);  // from *DEPVAR
  EXPECT_NE(c.material_origin.find("model.inp"), std::string::npos);
}

TEST(CaseFile, DeckErrorsNameTheDeck) {
  const ScratchDirectory dir;
  dir.write("bad.inp", "*USER MATERIAL, CONSTANTS=11\n1, 2, 3\n*DEPVAR\n24\n");
  dir.write("low.inp", "*USER MATERIAL, CONSTANTS=11\n1,2,3,4,5,6,7,8\n9,10,11\n*DEPVAR\n 12\n");
  const std::string step = "[[step]]\nmode = \"uniaxial\"\nstretch = 1.2\ntime = 1\nincrements = 2\n";
  // location is a std::string because it is built from the scratch path at run time; the other two
  // members point to literals.
  struct Expect {
    const char* deck;
    std::string location;
    const char* fragment;
  };
  for (const Expect& e : {Expect{"bad.inp", (dir.path() / "bad.inp").string() + ":2: ", "has 3 of 11"},
                          Expect{"low.inp", (dir.path() / "low.inp").string() + ":5: ", "*DEPVAR 12 is fewer than the 24"},
                          Expect{"missing.inp", (dir.path() / "case.toml").string() + ":2: ", "missing.inp"}}) {
    const auto file = dir.write("case.toml", std::string("[material]\ndeck = \"") + e.deck + "\"\n" + step);
    try {
      read_case_file(file);
      // Records the failure and lets the loop go on to the next deck, where FAIL would leave the
      // test at once.
      ADD_FAILURE() << e.deck << " accepted";
    } catch (const DriverError& error) {
      const std::string message = error.what();
      // rfind with position 0 can match at the very start alone, so the message has to begin with
      // the location and not merely contain it.
      EXPECT_EQ(message.rfind(e.location, 0), 0u) << message;
      EXPECT_NE(message.find(e.fragment), std::string::npos) << message;
    }
  }
}

// One mistake and the message it must give. name also becomes the name of the generated test, so
// it has to be unique and made of letters, digits and underscores. line counts from 1 in text; 0
// stands for a message that gives the file without a line.
struct BadCase {
  const char* name;
  std::string text;
  int line;
  const char* fragment;
};
// GoogleTest finds this by argument-dependent lookup and prints the name for a failing parameter
// instead of the raw bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class RejectsCase : public ::testing::TestWithParam<BadCase> {};

TEST_P(RejectsCase, NamingFileLineAndValue) {
  const BadCase& bad = GetParam();
  try {
    parse_case(bad.text, "case.toml");
    // Reached when parse_case returns normally. FAIL returns from the test and throws no
    // DriverError, so the handler below does not see it.
    FAIL() << "accepted";
  } catch (const DriverError& error) {
    const std::string message = error.what();
    const std::string location = bad.line ? "case.toml:" + std::to_string(bad.line) + ": " : "case.toml: ";
    EXPECT_EQ(message.rfind(location, 0), 0u) << message;
    EXPECT_NE(message.find(bad.fragment), std::string::npos) << message;
  }
}

// Material on lines 1-2, the step header on line 3.
std::string with_step(const std::string& body) { return std::string(MATERIAL) + "[[step]]\n" + body; }
const std::string RAMP = "mode = \"uniaxial\"\nstretch = 1.5\ntime = 1\nincrements = 10\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RejectsCase,
    ::testing::Values(
        BadCase{"toml_syntax", "[material\nconstants = 1\n", 1, ""},
        BadCase{"unknown_top_level_key", "titel = \"x\"\n" + with_step(RAMP), 1, "unknown key \"titel\""},
        BadCase{"unknown_material_key", "[material]\nconstant = [1]\n", 2, "unknown key \"constant\" in [material]"},
        BadCase{"unknown_step_key", with_step(RAMP + "incremnts = 3\n"), 8, "unknown key \"incremnts\""},
        BadCase{"key_of_another_mode", with_step(RAMP + "shear = 0.3\n"), 8,
                "key \"shear\" does not apply to mode uniaxial"},
        BadCase{"constants_count", "[material]\nconstants = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]\n", 2,
                "must be 11 numbers"},
        BadCase{"constant_of_wrong_type", "[material]\nconstants = [1, 2, 3, \"4\", 5, 6, 7, 8, 9, 10, 11]\n", 2,
                "material.constants[4] must be a number, got \"4\""},
        BadCase{"constant_not_finite", "[material]\nconstants = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, nan]\n", 2,
                "finite number, got nan"},
        BadCase{"bulk_not_positive", "[material]\nconstants = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0]\n", 2,
                "bulk (constant 11) = 0 is not positive"},
        BadCase{"negative_relaxation_time", "[material]\nconstants = [1, 2, 3, 4, 5, 6, 7, 8, -9, 10, 11]\n", 2,
                "tau2 (constant 9) = -9 is negative"},
        BadCase{"constants_and_deck", "[material]\nconstants = [1]\ndeck = \"a.inp\"\n", 3, "not both"},
        BadCase{"no_material", "[[step]]\n" + RAMP, 0, "missing the [material] table"},
        BadCase{"too_few_state_variables", std::string(MATERIAL) + "state_variables = 12\n", 3,
                "state_variables must be between 24"},
        BadCase{"state_variables_not_whole", std::string(MATERIAL) + "state_variables = 24.5\n", 3,
                "must be a whole number, got 24.5"},
        // No step key at all runs the default load path; an empty list is a mistake.
        BadCase{"empty_step_list", "step = []\n" + std::string(MATERIAL), 1, "[[step]] tables"},
        BadCase{"step_not_a_table_list", "step = 3\n" + std::string(MATERIAL), 1, "list of [[step]] tables"},
        BadCase{"mode_missing", with_step("stretch = 1.5\ntime = 1\nincrements = 10\n"), 3, "step 1: missing \"mode\""},
        BadCase{"mode_unknown", with_step("mode = \"tension\"\nstretch = 1.5\n"), 4, "unknown mode \"tension\""},
        BadCase{"stretch_zero", with_step("mode = \"uniaxial\"\nstretch = 0\ntime = 1\nincrements = 1\n"), 5,
                "stretch must be > 0, got 0"},
        BadCase{"stretch_negative", with_step("mode = \"planar\"\nstretch = -1.5\ntime = 1\nincrements = 1\n"), 5,
                "stretch must be > 0, got -1.5"},
        BadCase{"stretch_wrong_type", with_step("mode = \"uniaxial\"\nstretch = \"big\"\ntime = 1\nincrements = 1\n"),
                5, "stretch must be a number, got \"big\""},
        BadCase{"target_missing", with_step("mode = \"simple-shear\"\ntime = 1\nincrements = 1\n"), 3,
                "missing \"shear\""},
        BadCase{"jacobian_not_positive", with_step("mode = \"volumetric\"\njacobian = -0.1\ntime = 1\nincrements = 1\n"),
                5, "jacobian must be > 0, got -0.1"},
        BadCase{"strain_not_six", with_step("mode = \"strain\"\nstrain = [0.1, 0]\ntime = 1\nincrements = 1\n"), 5,
                "must be 6 numbers"},
        BadCase{"strain_impossible",
                with_step("mode = \"strain\"\nstrain = [-0.6, 0, 0, 0, 0, 0]\ntime = 1\nincrements = 1\n"), 5,
                "not one any deformation produces"},
        BadCase{"measure_unknown", with_step("mode = \"creep\"\nstress = 1\nmeasure = \"true\"\ntime = 1\n"
                                             "increments = 1\n"),
                6, "measure must be \"nominal\" or \"pk2\", got \"true\""},
        BadCase{"control_entry", with_step("mode = \"mixed\"\ncontrol = [\"strain\", \"force\", \"strain\", "
                                           "\"strain\", \"strain\", \"strain\"]\nstrain = [0,0,0,0,0,0]\n"
                                           "stress = [0,0,0,0,0,0]\ntime = 1\nincrements = 1\n"),
                5, "control[2] must be \"strain\" or \"stress\", got \"force\""},
        BadCase{"time_missing", with_step("mode = \"uniaxial\"\nstretch = 1.5\nincrements = 1\n"), 3,
                "missing \"time\""},
        BadCase{"time_zero", with_step("mode = \"uniaxial\"\nstretch = 1.5\ntime = 0\nincrements = 1\n"), 6,
                "time must be > 0, got 0"},
        BadCase{"increments_zero", with_step("mode = \"uniaxial\"\nstretch = 1.5\ntime = 1\nincrements = 0\n"), 7,
                "increments must be between 1"},
        BadCase{"increments_fractional", with_step("mode = \"uniaxial\"\nstretch = 1.5\ntime = 1\nincrements = 2.5\n"),
                7, "whole number, got 2.5"},
        BadCase{"spacing_unknown", with_step(RAMP + "spacing = \"geometric\"\n"), 8,
                "spacing must be \"linear\" or \"log\", got \"geometric\""},
        BadCase{"unit_with_control_character", "[units]\nstress = \"MPa\\n\"\n" + with_step(RAMP), 2,
                "control characters"},
        BadCase{"non_ascii_outside_a_string", with_step("mode = \"uniaxial\"\nstretch = 1.5 λ\n"), 5,
                "unexpected character \"λ\" outside a string or comment"},
        BadCase{"non_ascii_key", "é = 1\n" + std::string(MATERIAL), 1, "unexpected character \"é\""},
        BadCase{"step_temperature_without_initial", with_step(RAMP + "temperature = 60\n"), 8,
                "step 1: temperature needs initial_temperature = T0"},
        BadCase{"initial_temperature_not_a_number", "initial_temperature = \"hot\"\n" + with_step(RAMP), 1,
                "initial_temperature must be a number, got \"hot\""},
        BadCase{"step_temperature_not_finite", "initial_temperature = 20\n" + with_step(RAMP + "temperature = inf\n"),
                9, "step 1: temperature must be a finite number, got inf"},
        BadCase{"temperature_without_deck", std::string(MATERIAL) + "temperature = 20\n", 3, "needs deck"},
        BadCase{"prony_unknown", std::string(MATERIAL) + "prony = \"relative\"\n", 3,
                "prony must be \"long-term\" (g_n relative to the long-term modulus, as umat_ takes them) or "
                "\"instantaneous\""},
        BadCase{"prony_instantaneous_sum_one",
                "[material]\nconstants = [0.4, -0.04, 0.003, 0.02, 0.5, 0.3, 0.2, 0.1, 1, 10, 1000]\n"
                "prony = \"instantaneous\"\n",
                2, "ḡ1 + ḡ2 + ḡ3 = 1 must be below 1"},
        BadCase{"prony_with_deck", "[material]\ndeck = \"a.inp\"\nprony = \"instantaneous\"\n", 3,
                "prony does not apply to them"}),
    [](const auto& info) { return std::string(info.param.name); });

// Moduli quoted relative to the instantaneous modulus, G(t) = G0 (1 − Σḡ(1 − e^(−t/τ))),
// become this material's g_n = ḡ_n/(1 − Σḡ): the same relaxation function.
TEST(CaseFile, PronyModuliRelativeToTheInstantaneousModulusAreConverted) {
  const std::string steps = "[[step]]\n" + RAMP;
  // The same numbers are read twice, here as fractions of the instantaneous modulus and below as
  // fractions of the long-term one, so any difference between the two cases is the conversion.
  const Case given = parse_case(
      "[material]\nconstants = [0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1, 10, 1000]\nprony = \"instantaneous\"\n" +
          steps,
      "case.toml");
  const Case same = parse_case("[material]\nconstants = [0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1, 10, 1000]\n"
                               "prony = \"long-term\"\n" + steps,
                               "case.toml");
  // The fractions add up to 0.2 + 0.15 + 0.1 = 0.45, which leaves 0.55. The converted moduli are
  // then about 0.3636, 0.2727 and 0.1818.
  const double relaxed = 1.0 - 0.45;  // G∞/G0
  // Compared to within a few units in the last place, because the reader may round its sum in
  // another order than the 0.45 written here.
  EXPECT_DOUBLE_EQ(given.material.constants[G1], 0.2 / relaxed);
  EXPECT_DOUBLE_EQ(given.material.constants[G2], 0.15 / relaxed);
  EXPECT_DOUBLE_EQ(given.material.constants[G3], 0.1 / relaxed);
  // Long-term moduli pass through untouched, hence the exact comparison.
  EXPECT_EQ(same.material.constants[G1], 0.2);
  // G(t)/G∞ = 1 + Σ g_n e^(−t/τ_n) equals (1 − Σḡ(1 − e^(−t/τ_n)))/(1 − Σḡ) at every t.
  for (const double t : {0.0, 0.05, 1.0, 30.0}) {
    // At t = 0 ours is 1 + 0.45/0.55 = 1.8182 and theirs is 1, which divided by 0.55 is the same
    // number. For long times ours tends to 1 and theirs to 0.55, again equal after the division.
    double ours = 1.0, theirs = 1.0;
    // Copies of the moduli and relaxation times typed in the case text above; the two have to be
    // changed together.
    const double bar[3] = {0.2, 0.15, 0.1}, tau[3] = {0.1, 1.0, 10.0};
    for (int n = 0; n < 3; ++n) {
      // G1 + n relies on the three moduli occupying consecutive slots of the classic layout.
      ours += given.material.constants[G1 + n] * std::exp(-t / tau[n]);
      theirs -= bar[n] * (1.0 - std::exp(-t / tau[n]));
    }
    EXPECT_NEAR(ours, theirs / relaxed, 1e-14) << t;
  }
  // The origin text records the conversion, since the constants in use are no longer those written
  // in the file.
  EXPECT_NE(given.material_origin.find("converted from ḡ_n"), std::string::npos) << given.material_origin;
}

TEST(DefaultCase, IsTheDocumentedRampHoldAndUnloading) {
  const Case c = default_case();
  ASSERT_EQ(c.steps.size(), 3u);
  EXPECT_EQ(c.steps[0].mode, Mode::uniaxial);
  // Other tests lean on this target: the PNEWDT test needs the ramp to pass a log strain of 0.2,
  // and ln 1.5 is about 0.405.
  EXPECT_EQ(c.steps[0].target, 1.5);
  EXPECT_EQ(c.steps[0].time, 1.0);
  // The hold is an ordinary step whose target equals the one before it, so the stretch stays at
  // 1.5 for 100 units of time.
  EXPECT_EQ(c.steps[1].target, 1.5);
  EXPECT_EQ(c.steps[1].time, 100.0);
  // The target is a stretch, so unloading ends at 1.0, the original length, and not at 0.
  EXPECT_EQ(c.steps[2].target, 1.0);
}

}  // namespace
}  // namespace viscohyper::driver
