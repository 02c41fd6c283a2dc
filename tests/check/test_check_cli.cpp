// viscohyper check as a user runs it: the report and its exit status, the
// JSON report, constants from the command line, a case file or a deck, and
// one-line errors for bad input.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "driver_support.hpp"

namespace viscohyper::driver {
namespace {

using testing::read_file;
using testing::ScratchDirectory;

using Outcome = testing::Outcome;

// Runs the program with "check" put ahead of the given arguments and returns its status and both
// streams. run_viscohyper asks for a scratch directory, so one static instance serves the calls
// made here. It is separate from the directories whose entries the tests list, which lets those
// lists show just what the arguments named. The environment pairs are handed on for a test that
// needs its own library search path.
Outcome run_check(const std::vector<std::string>& args, std::vector<std::pair<std::string, std::string>> environment = {}) {
  static const ScratchDirectory unused;
  std::vector<std::string> argv{"check"};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::run_viscohyper(argv, unused, std::move(environment));
}

std::string library() { return testing::library_file().string(); }
// For LD_LIBRARY_PATH, where the command must find the library by its name, while library() gives
// the full path that --library takes.
std::string library_directory() { return testing::library_file().parent_path().string(); }

// True for a failed run whose standard error is exactly one line. rfind with position 0 is a
// starts-with test, and the first newline must also be the last character, so a second line or a
// missing newline gives false. Empty text fails the prefix test first, so size() - 1 is not
// reached at size 0.
bool one_line_error(const Outcome& o) {
  return o.status != 0 && o.err.rfind("viscohyper: error: ", 0) == 0 && o.err.find('\n') == o.err.size() - 1;
}

TEST(CheckCli, TheMaterialPassesAndTheJsonReportHoldsEveryCheckAtFullPrecision) {
  const ScratchDirectory dir;
  const auto json_file = dir.path() / "check.json";
  // A constant that needs all 17 digits to read back.
  const std::string w2 = "0.020000000000000004";
  // w2 goes in as the fourth constant, which is why it is read back below as constants[3].
  const Outcome o = run_check({"--library", library(), "--json", json_file.string(), "--constants",
                               "0.4,-0.04,0.003," + w2 + ",0.2,0.15,0.1,0.1,1,10,1000"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("all 10 checks pass"), std::string::npos) << o.out;
  // With the report written to a file, a passing run leaves standard error empty; with "--json -"
  // the table goes there instead.
  EXPECT_EQ(o.err, "");
  const auto report = nlohmann::json::parse(read_file(json_file));
  EXPECT_EQ(report["schema_version"], 1);
  EXPECT_EQ(report["command"], "check");
  EXPECT_EQ(report["passed"], true);
  EXPECT_EQ(report["checks"].size(), 10u);
  EXPECT_EQ(report["findings"].size(), 0u);
  EXPECT_EQ(report["tangent"]["slots"].size(), 21u);
  // The 21 slots are the upper triangle of a symmetric 6 × 6 matrix, column by column, and the
  // JSON array counts from 0. Columns 1 to 4 hold 1 + 2 + 3 + 4 = 10 entries, so the diagonal
  // entry of column 4, 1212, is slot 10 and index 9.
  EXPECT_EQ(report["tangent"]["slots"][9]["component"], "1212");
  // Compared exactly, not within a tolerance: a report rounded to 16 significant digits would read
  // back as 0.02, a different double, and fail here.
  EXPECT_EQ(report["constants"][3].get<double>(), std::stod(w2));
  EXPECT_EQ(report["predictor"]["cases"].size(), 3u);
  // The whole listing is compared, so a temporary file left beside the report would fail the test
  // too.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"check.json"});
}

TEST(CheckCli, JsonToStandardOutputLeavesTheTableOnStandardError) {
  const Outcome o = run_check({"--library", library(), "--json", "-"});
  ASSERT_EQ(o.status, 0) << o.err;
  // All of standard output must parse as one JSON document; a single line of the table printed
  // there would make parse throw and fail the test.
  const auto report = nlohmann::json::parse(o.out);
  EXPECT_EQ(report["passed"], true);
  EXPECT_NE(o.err.find("all 10 checks pass"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("wrote the JSON report to standard output"), std::string::npos) << o.err;
}

TEST(CheckCli, ABrokenLibraryFailsWithItsFindingAndStillGetsItsJsonReport) {
  const ScratchDirectory dir;
  const auto json_file = dir.path() / "check.json";
  const Outcome o = run_check({"--library", VISCOHYPER_FAULT_IGNORES_IELAS, "--json", json_file.string()});
  // Status 1 means the command ran and a check failed; a command line that cannot be read gives 2,
  // as the last test of the file shows.
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("FAIL  the linear predictor call"), std::string::npos) << o.out;
  EXPECT_TRUE(one_line_error(o)) << o.err;
  EXPECT_NE(o.err.find("1 of 10 checks fail"), std::string::npos) << o.err;
  const auto report = nlohmann::json::parse(read_file(json_file));
  EXPECT_EQ(report["passed"], false);
  EXPECT_EQ(report["failed_checks"], 1);
  EXPECT_EQ(report["findings"][0]["check"], "predictor");
}

TEST(CheckCli, ACaseFileGivesTheConstantsAndItsPathIsCheckedToo) {
  // No --constants here, since the case file supplies them. Its deformation path adds one check,
  // so the count below is 11 where runs without a case have 10.
  const Outcome o = run_check({"--library", library(), VISCOHYPER_EXAMPLES_DIR "/simple_shear.toml"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("tangent along the case"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("all 11 checks pass"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("along the case: the worst error"), std::string::npos);
}

constexpr const char* TWO_MATERIALS = R"(*MATERIAL, NAME=@VISCOHYPER
*USER MATERIAL, CONSTANTS=11
 0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1,
 1.0, 10.0, 1000.0
*DEPVAR
 30
*MATERIAL, NAME=@OTHER
*USER MATERIAL, CONSTANTS=11
 0.5, 0, 0, 0.05, 0, 0, 0, 0.1,
 1.0, 10.0, 1000.0
*DEPVAR
 24
)";

TEST(CheckCli, ADeckGivesTheConstantsAndDepvarOfTheMaterialNamed) {
  const ScratchDirectory dir;
  const auto deck = dir.write("model.inp", TWO_MATERIALS).string();
  const std::vector<std::pair<std::string, std::string>> search_path{{"LD_LIBRARY_PATH", library_directory()}};
  // The name is given in lower case and still finds @VISCOHYPER. Without --library, the library is
  // looked up from the material's name, hence the search path in the environment.
  const Outcome chosen = run_check({deck, "--material", "@viscohyper"}, search_path);
  ASSERT_EQ(chosen.status, 0) << chosen.out << chosen.err;
  EXPECT_NE(chosen.out.find("libVISCOHYPER"), std::string::npos) << chosen.out;
  EXPECT_NE(chosen.out.find("state variables  30 (*DEPVAR at " + deck + ":6)"), std::string::npos) << chosen.out;
  EXPECT_NE(chosen.out.find("(material @VISCOHYPER): 0.4, -0.04"), std::string::npos) << chosen.out;

  // Naming the library does not settle which constants to use, so the command refuses instead of
  // taking the first material.
  const Outcome ambiguous = run_check({deck, "--library", library()});
  EXPECT_TRUE(one_line_error(ambiguous)) << ambiguous.err;
  EXPECT_NE(ambiguous.err.find("2 user materials with 11 constants (@VISCOHYPER, @OTHER); choose one with --material NAME"),
            std::string::npos)
      << ambiguous.err;
}

// A deck is known by its name or by its first character, as run and info
// know it: its *DEPVAR is read whatever the file is called.
TEST(CheckCli, ADeckIsKnownByItsContentsWhateverItsName) {
  // The third deck opens with a UTF-8 byte order mark, a blank line and spaces, all to be skipped
  // before the first character counts. The fourth has the extension of a case file but starts with
  // a deck comment, so here the contents must outweigh the name.
  const struct {
    const char* file;
    const char* before;  // ahead of the first card
  } decks[] = {{"model.inp", ""}, {"model.txt", ""}, {"model", "\xEF\xBB\xBF\n  "}, {"model.toml", "** fitted\n"}};
  for (const auto& d : decks) {
    const ScratchDirectory dir;
    const auto deck = dir.write(d.file, std::string(d.before) + "*MATERIAL, NAME=@VISCOHYPER\n*USER MATERIAL, CONSTANTS=11\n"
                                        " 0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1,\n 1.0, 10.0, 1000.0\n"
                                        "*DEPVAR\n 30\n");
    const Outcome checked = run_check({deck.string(), "--library", library()});
    EXPECT_EQ(checked.status, 0) << d.file << ": " << checked.out << checked.err;
    EXPECT_NE(checked.out.find("state variables  30 (*DEPVAR at " + deck.string() + ":"), std::string::npos)
        << d.file << ": " << checked.out;
  }
}

// Too few state variables: the material writes no state and returns NaN, so
// the host's iterations fail at once; the check says so.
// A deck of this material with too few *DEPVAR is the deck's fault, said as
// every command says it; fewer state variables declared on the command line
// are the library's to cope with, and this one answers with NaN.
TEST(CheckCli, ADepvarBelowWhatTheMaterialKeepsFails) {
  const ScratchDirectory dir;
  const auto deck = dir.write("small.inp", "*MATERIAL, NAME=@VISCOHYPER\n*USER MATERIAL, CONSTANTS=11\n"
                                           " 0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1,\n 1.0, 10.0, 1000.0\n"
                                           "*DEPVAR\n 12\n");
  const Outcome from_deck = run_check({deck.string(), "--library", library()});
  EXPECT_EQ(from_deck.status, 1);
  EXPECT_EQ(from_deck.err, "viscohyper: error: " + deck.string() +
                               ":6: *DEPVAR 12 is fewer than the 24 state variables the material keeps per point; the "
                               "history of one point would overwrite the next one's, so the library returns NaN and "
                               "the solver stops with only \"matrix found to be singular\": set *DEPVAR to at least "
                               "24\n");
  // The same 12 from the command line is not refused: the checks run, and the findings appear in
  // the report on standard output.
  const Outcome declared = run_check({"--state-variables", "12", "--library", library()});
  EXPECT_EQ(declared.status, 1);
  EXPECT_NE(declared.out.find("the stress or tangent is not finite at reference state"), std::string::npos)
      << declared.out;
  EXPECT_NE(declared.out.find("the stress is not finite at the reference state"), std::string::npos) << declared.out;
}

TEST(CheckCli, BadInputIsOneLineNamingTheValueAndLeavesNoFile) {
  const ScratchDirectory dir;
  const auto json_file = (dir.path() / "check.json").string();
  struct Bad {
    std::vector<std::string> args;
    std::string message;
  };
  // Each message is a fragment that must appear in the error. In the shear modulus case w1_0 = 0.4
  // and w2_0 = -0.4, so μ0 = 2(0.4 - 0.4) = 0, which shows that zero is refused as well as
  // negative values.
  const Bad cases[] = {
      {{"--constants", "1,2", VISCOHYPER_EXAMPLES_DIR "/simple_shear.toml"}, "both give the constants"},
      {{"--state-variables", "0"}, "--state-variables 0: give 1 to 100000"},
      {{(dir.path() / "missing.toml").string()}, "missing.toml"},
      {{"--library", (dir.path() / "none.so").string()}, "none.so"},
      {{"--material", "@NOSUCHLIBRARY"}, "libNOSUCHLIBRARY"},
      // Eleven constants are this material's: those that make no material
      // are refused in the policy's words, not run as library faults.
      {{"--constants", "0.4,-0.04,0.003,0.02,0.2,0.15,0.1,0.1,1,10,0"},
       "--constants: bulk (constant 11) = 0 is not positive"},
      {{"--constants", "0.4,-0.04,0.003,-0.4,0.2,0.15,0.1,0.1,1,10,1000"},
       "--constants: the initial shear modulus μ0 = 2(w1_0 + w2_0) = 0 is not positive"},
      {{"--constants", "0.4,-0.04,0.003,0.02,0.2,-0.15,0.1,0.1,1,10,1000"}, "--constants: g2 (constant 6) = -0.15"},
      {{"--constants", "0.4,-0.04,0.003,0.02,0.2,0.15,0.1,0.1,-1,10,1000"}, "--constants: tau2 (constant 9) = -1"},
  };
  for (const Bad& bad : cases) {
    std::vector<std::string> args = bad.args;
    // Every case asks for a JSON report, otherwise the empty directory checked below would prove
    // nothing.
    args.insert(args.end(), {"--json", json_file});
    // The default library is added unless the case names a library or a material itself; the
    // @NOSUCHLIBRARY case depends on the lookup by name.
    if (std::find(args.begin(), args.end(), "--library") == args.end() &&
        std::find(args.begin(), args.end(), "--material") == args.end())
      args.insert(args.end(), {"--library", library()});
    const Outcome o = run_check(args);
    EXPECT_TRUE(one_line_error(o)) << bad.message << ": " << o.err;
    EXPECT_NE(o.err.find(bad.message), std::string::npos) << o.err;
    // The directory is shared by the cases, so a file left by one would also fail those after it.
    EXPECT_TRUE(dir.entries().empty()) << bad.message;
  }
  // A value that is not a number is a usage error of the command line.
  const Outcome not_a_number = run_check({"--constants", "1,a"});
  // The loop accepts any non-zero status, so the usage status 2 is pinned here.
  EXPECT_EQ(not_a_number.status, 2);
  EXPECT_NE(not_a_number.err.find("1,a"), std::string::npos) << not_a_number.err;
}

}  // namespace
}  // namespace viscohyper::driver
