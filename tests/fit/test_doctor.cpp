// viscohyper doctor: good and bad decks, the library found (or not) where
// the solver looks, and the exit status of the command.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "deck_support.hpp"
#include "fit_support.hpp"
#include "doctor/model_check.hpp"
#include "doctor/setup_check.hpp"
#include "doctor/temperature_check.hpp"

namespace viscohyper::driver {
namespace {

using testing::read_file;
using testing::ScratchDirectory;

// Stable over λ = 0.3–5 in the three modes, and K/μ0 = 22 so the driver
// follows every path that far.
const char* const GOOD_CONSTANTS = " 0.4, 0.0, 0.0, 0.05, 0.3, 0.2, 0.1, 0.1,\n 1.0, 10.0, 20.0\n";

std::string deck(const std::string& name, const std::string& constants, const std::string& depvar = "*DEPVAR\n 24\n") {
  return "** a model\n*NODE\n 1, 0, 0, 0\n*MATERIAL, NAME=" + name + "\n*USER MATERIAL, CONSTANTS=11\n" + constants +
         depvar;
}

// The verdict and the looked-for finding are independent: a warning goes with a deck that passes,
// and a failing deck can be searched for a note. The test asks that one finding with this severity
// and text be present, so a case stays valid when the report holds others beside it.
struct DeckCase {
  const char* name;
  std::string text;
  std::string material;  // --material
  bool passes;
  Severity severity;     // of the finding that must be there
  std::string finding;   // text it contains
};

// Calls the checks in process, with the search places handed over as data instead of taken from
// the environment. The tests that run the command itself pass the same directory as
// LD_LIBRARY_PATH. The constructor body runs after the members are built, so both scratch
// directories exist before the link is made.
class Doctor : public ::testing::Test {
 protected:
  Doctor() {
    // The link gives the built library the name derived from @VISCOHYPER, whatever the build calls
    // the file. A link target is stored as written, so a relative path would be resolved from the
    // scratch directory and not from the working directory. If the link cannot be made, the call
    // throws and the test fails before its body runs.
    std::filesystem::create_symlink(testing::library_file(), libraries_.path() / "libVISCOHYPER.so");
    places_ = {{libraries_.path(), "LD_LIBRARY_PATH"}};
  }
  // The file name is fixed because expected texts and places spell out "model.inp:". A test that
  // calls this in a loop reuses the same path, so a report has to be examined on its own and not
  // by going back to the deck. An empty material stands for a command without --material.
  SetupReport check(const std::string& text, const std::string& material = "") {
    const auto path = decks_.write("model.inp", text);
    return check_setup(path, material, places_, testing::library_file());
  }
  ScratchDirectory libraries_, decks_;
  std::vector<SearchPlace> places_;
};

// Flattens the three places a finding can be in, in the order report, materials, notes, so that a
// search need not know which part of the report holds it. The result is a copy, which a range-for
// can take directly from the call, as the loops below do.
std::vector<Finding> all_findings(const SetupReport& report) {
  std::vector<Finding> all = report.findings;
  for (const auto& m : report.materials) all.insert(all.end(), m.findings.begin(), m.findings.end());
  all.insert(all.end(), report.notes.begin(), report.notes.end());
  return all;
}

// Severity and text must match in the same finding: the right words under another severity do not
// count. The text is matched as a fragment, so wording around it may change without breaking a
// case.
bool has(const SetupReport& report, Severity severity, const std::string& text) {
  for (const auto& f : all_findings(report))
    if (f.severity == severity && f.text.find(text) != std::string::npos) return true;
  return false;
}

// A finding about a line carries its place apart, the line its text names
// first ("model.inp:12: ...", "*USER MATERIAL (model.inp:8)"); every finding
// about a material has a place in the deck.
void expect_places_as_the_texts_say(const SetupReport& report, const std::string& name) {
  const std::string file = "model.inp:";
  for (const Finding& f : all_findings(report)) {
    const auto at = f.text.find(file);
    if (at == std::string::npos || f.place.line == 0) continue;
    EXPECT_TRUE(f.place.file.ends_with("model.inp")) << name << ": " << f.text;
    // std::stoi stops at the first character that is no digit, so "model.inp:12: ..." and
    // "model.inp:8)" give 12 and 8 without cutting the number out. It throws if no number follows
    // the colon, which also fails the test.
    EXPECT_EQ(f.place.line, std::stoi(f.text.substr(at + file.size()))) << name << ": " << f.text;
  }
  // This holds for findings under a material and not for those of the report as a whole or the
  // notes, which may concern no file.
  for (const auto& m : report.materials)
    for (const Finding& f : m.findings) EXPECT_FALSE(f.place.file.empty()) << name << ": " << f.text;
}

TEST_F(Doctor, DecksGoodAndBad) {
  const std::vector<DeckCase> cases{
      {"good", deck("@VISCOHYPER", GOOD_CONSTANTS), "", true, Severity::ok,
       "hyperelastic part stable in uniaxial, equibiaxial and planar loading over λ = 0.3–5"},
      {"lower_case_name_is_upper_cased", deck("@viscohyper", GOOD_CONSTANTS), "", true, Severity::ok,
       "it loads and exports umat_"},
      {"depvar_before_user_material",
       "*MATERIAL, NAME=@VISCOHYPER\n*DEPVAR\n 30\n*USER MATERIAL, CONSTANTS=11\n" + std::string(GOOD_CONSTANTS), "",
       true, Severity::ok, "*DEPVAR 30"},
      {"too_few_state_variables", deck("@VISCOHYPER", GOOD_CONSTANTS, "*DEPVAR\n 12\n"), "", false, Severity::problem,
       "model.inp:9: *DEPVAR 12 is fewer than the 24 state variables"},
      {"no_depvar", deck("@VISCOHYPER", GOOD_CONSTANTS, ""), "", false, Severity::problem, "has no *DEPVAR"},
      {"ten_constants",
       "*MATERIAL, NAME=@VISCOHYPER\n*USER MATERIAL, CONSTANTS=10\n 0.4, 0, 0, 0.05, 0, 0, 0, 1,\n 1, 1\n*DEPVAR\n 24\n",
       "", false, Severity::problem, "model.inp:2: *USER MATERIAL, CONSTANTS=10 leaves out bulk (constant 11)"},
      {"negative_g", deck("@VISCOHYPER", " 0.4, 0.0, 0.0, 0.05, -0.3, 0.2, 0.1, 0.1,\n 1.0, 10.0, 20.0\n"), "", false,
       Severity::problem, "model.inp:6: g1 (constant 5) = -0.3 is negative"},
      {"zero_tau_disables_a_branch", deck("@VISCOHYPER", " 0.4, 0.0, 0.0, 0.05, 0.3, 0.2, 0.1, 0.1,\n 0.0, 10.0, 20.0\n"),
       "", true, Severity::warning, "model.inp:7: tau2 (constant 9) = 0 disables branch 2 (its g2 = 0.2 has no effect)"},
      {"negative_tau", deck("@VISCOHYPER", " 0.4, 0.0, 0.0, 0.05, 0.3, 0.2, 0.1, -0.1,\n 1.0, 10.0, 20.0\n"), "",
       false, Severity::problem, "tau1 (constant 8) = -0.1 is negative"},
      {"zero_bulk", deck("@VISCOHYPER", " 0.4, 0.0, 0.0, 0.05, 0.3, 0.2, 0.1, 0.1,\n 1.0, 10.0, 0.0\n"), "", false,
       Severity::problem, "bulk (constant 11) = 0 is not positive"},
      {"nearly_incompressible", deck("@VISCOHYPER", " 0.4, 0.0, 0.0, 0.05, 0.3, 0.2, 0.1, 0.1,\n 1.0, 10.0, 1e5\n"), "",
       true, Severity::warning, "K/μ0 = 1.11e+05 is above 1e4"},
      {"unstable_hyperelastic_part",
       deck("@VISCOHYPER", " 0.3, 0.0, 0.0, -0.05, 0.0, 0.0, 0.0, 1.0,\n 1.0, 1.0, 20.0\n"), "", false,
       Severity::problem, "the hyperelastic part is unstable"},
      {"library_not_on_the_search_path", deck("@OTHER", GOOD_CONSTANTS), "", false, Severity::problem,
       "libOTHER.so not found"},
      {"function_the_library_lacks", deck("@VISCOHYPER_CREEP", GOOD_CONSTANTS), "", false, Severity::problem,
       "does not export creep_ (the material name asks for function CREEP"},
      {"no_at_material", deck("RUBBER", GOOD_CONSTANTS), "", false, Severity::problem,
       "no *MATERIAL whose name starts with '@' (the deck has RUBBER)"},
      {"depvar_as_an_integral_real", deck("@VISCOHYPER", GOOD_CONSTANTS, "*DEPVAR\n 24.\n"), "", true, Severity::ok,
       "*DEPVAR 24 (" },
      {"temperature_of_a_single_set",
       deck("@VISCOHYPER", " 0.4, 0.0, 0.0, 0.05, 0.3, 0.2, 0.1, 0.1,\n 1.0, 10.0, 20.0, 293.\n"), "", true,
       Severity::ok, "11 constants, given at temperature 293 (one set: the solver uses it at every temperature)"},
      {"two_temperatures",
       deck("@VISCOHYPER", " 0.4, 0.0, 0.0, 0.05, 0.3, 0.2, 0.1, 0.1,\n 1.0, 10.0, 20.0, 20.\n"
                           " 0.3, 0.0, 0.0, 0.05, 0.3, 0.2, 0.1, 0.1,\n 1.0, 10.0, 20.0, 60.\n"),
       "", true, Severity::ok, "2 sets at temperatures 20, 60 (the solver interpolates)"},
      {"bad_set_at_one_temperature",
       deck("@VISCOHYPER", " 0.4, 0.0, 0.0, 0.05, 0.3, 0.2, 0.1, 0.1,\n 1.0, 10.0, 20.0, 20.\n"
                           " 0.3, 0.0, 0.0, 0.05, 0.3, -0.2, 0.1, 0.1,\n 1.0, 10.0, 20.0, 60.\n"),
       "", false, Severity::problem, "model.inp:8: at temperature 60: g2 (constant 6) = -0.2 is negative"},
      // Each @ material is checked on its own and reported apart.
      {"several_at_materials", deck("@VISCOHYPER@1", GOOD_CONSTANTS) + deck("@VISCOHYPER@2", GOOD_CONSTANTS), "", true,
       Severity::note, "@VISCOHYPER@2: the id tells apart materials sharing the library"},
      {"several_at_materials_one_bad",
       deck("@VISCOHYPER@1", GOOD_CONSTANTS) + deck("@VISCOHYPER@2", GOOD_CONSTANTS, "*DEPVAR\n 6\n"), "", false,
       Severity::problem, "model.inp:18: *DEPVAR 6 is fewer than the 24"},
      {"another_library_beside_it",
       deck("@VISCOHYPER", GOOD_CONSTANTS) +
           "*MATERIAL, NAME=@OTHERLIB\n*USER MATERIAL, CONSTANTS=2\n 1, 2\n*DEPVAR\n 4\n",
       "@viscohyper", true, Severity::note, "model.inp:10, *USER MATERIAL)"},
      {"another_library_is_not_judged_by_these_rules",
       deck("@VISCOHYPER", GOOD_CONSTANTS) +
           "*MATERIAL, NAME=@OTHERLIB\n*USER MATERIAL, CONSTANTS=2\n 1, 2\n*DEPVAR\n 4\n",
       "@otherlib", false, Severity::note, "model.inp:11: *USER MATERIAL, CONSTANTS=2: a material of another library"},
      {"built_in_material_beside_it", "*MATERIAL, NAME=STEEL\n*ELASTIC\n 210000, 0.3\n" + deck("@VISCOHYPER", GOOD_CONSTANTS),
       "", true, Severity::note, "model.inp:1, *ELASTIC)"},
      {"several_at_materials_one_chosen", deck("@VISCOHYPER@1", GOOD_CONSTANTS) + deck("@VISCOHYPER@2", GOOD_CONSTANTS),
       "@viscohyper@2", true, Severity::ok, "it loads and exports umat_"},
      {"chosen_material_is_not_external", deck("RUBBER", GOOD_CONSTANTS), "rubber", false, Severity::problem,
       "does not start with '@'"},
      {"no_user_material", "*MATERIAL, NAME=@VISCOHYPER\n*ELASTIC\n 1000, 0.3\n", "", false, Severity::problem,
       "has no *USER MATERIAL card"},
  };
  for (const auto& c : cases) {
    const SetupReport report = check(c.text, c.material);
    // The verdict is checked apart from the finding, so a correct message with the wrong exit
    // verdict still fails. Both checks are EXPECT, which lets the remaining rows run after a
    // failure.
    EXPECT_EQ(report.passed(), c.passes) << c.name << "\n" << format_setup_report(report);
    EXPECT_TRUE(has(report, c.severity, c.finding)) << c.name << "\n" << format_setup_report(report);
    expect_places_as_the_texts_say(report, c.name);
  }
}

// A bad constant is one finding: the stability check, which it would spoil,
// is left out rather than reported as a second problem.
TEST_F(Doctor, OneFindingPerBadConstant) {
  // The rows make tau2, bulk and w1_0 negative in turn and leave the other ten constants at their
  // good values. With w1_0 = -0.4, μ0 = 2(-0.4 + 0.05) = -0.7, so a stability check run on it
  // would have something to complain about as well.
  for (const char* constants : {" 0.4, 0.0, 0.0, 0.05, 0.3, 0.2, 0.1, 0.1,\n -1.0, 10.0, 20.0\n",
                                " 0.4, 0.0, 0.0, 0.05, 0.3, 0.2, 0.1, 0.1,\n 1.0, 10.0, -20.0\n",
                                " -0.4, 0.0, 0.0, 0.05, 0.3, 0.2, 0.1, 0.1,\n 1.0, 10.0, 20.0\n"}) {
    const SetupReport report = check(deck("@VISCOHYPER", constants));
    // An exact count is needed here: has() would be content with the expected problem and would
    // not notice a second one caused by the same constant.
    EXPECT_EQ(report.count(Severity::problem), 1) << format_setup_report(report);
    EXPECT_FALSE(has(report, Severity::problem, "unstable")) << format_setup_report(report);
  }
}

TEST_F(Doctor, ReportsPerMaterial) {
  const SetupReport report = check(deck("@VISCOHYPER@1", GOOD_CONSTANTS) + deck("@VISCOHYPER@2", GOOD_CONSTANTS));
  // Stops the test when the count is wrong, because the lines below index both materials.
  ASSERT_EQ(report.materials.size(), 2u);
  EXPECT_EQ(report.materials[0].name, "@VISCOHYPER@1");
  EXPECT_EQ(report.materials[1].name, "@VISCOHYPER@2");
  EXPECT_EQ(report.materials[1].where, (decks_.path() / "model.inp").string() + ":13");
  const std::string text = format_setup_report(report);
  // Pins the layout as well as the content: the material's heading carries its place, and the
  // library finding comes first under it. The tag "ok" is padded to eight characters, which is why
  // six spaces follow it.
  EXPECT_NE(text.find("\n  material @VISCOHYPER@2 (" + report.materials[1].where + ")\n    ok      library: "),
            std::string::npos)
      << text;
}

// A case file names a deck or holds the constants: the check says which and
// checks that.
TEST_F(Doctor, RecognisesACaseFile) {
  const auto deck_file = decks_.write("model.inp", deck("@VISCOHYPER", GOOD_CONSTANTS));
  const std::string steps = "[[step]]\nmode = \"uniaxial\"\nstretch = 1.5\ntime = 1\nincrements = 4\n";
  // The case names the deck by a bare file name while both files sit in the scratch directory. The
  // deck is therefore found only if the name is resolved against the case file's directory and not
  // the working directory; the note expected below carries the full path.
  const auto with_deck = decks_.write("deck.toml", "[material]\ndeck = \"model.inp\"\n" + steps);
  SetupReport report = check_setup(with_deck, "", places_, testing::library_file());
  EXPECT_TRUE(report.passed()) << format_setup_report(report);
  EXPECT_TRUE(has(report, Severity::note, "deck.toml is a case file for viscohyper run: checking the deck it names, " +
                                              deck_file.string()))
      << format_setup_report(report);
  EXPECT_TRUE(has(report, Severity::ok, "*DEPVAR 24")) << format_setup_report(report);

  const auto with_constants = decks_.write(
      "constants.toml", "[material]\nconstants = [0.4, 0, 0, 0.05, -0.3, 0.2, 0.1, 0.1, 1, 10, 20]\n" + steps);
  report = check_setup(with_constants, "", places_, testing::library_file());
  EXPECT_FALSE(report.passed());
  EXPECT_TRUE(has(report, Severity::note, "constants.toml is a case file for viscohyper run: checking the constants "
                                          "it gives"))
      << format_setup_report(report);
  EXPECT_TRUE(has(report, Severity::problem, with_constants.string() + ":2: g1 (constant 5) = -0.3 is negative"))
      << format_setup_report(report);
}

// doctor --json: every finding of the text with its severity, material, file
// and line, written whether or not the setup passes.
TEST_F(Doctor, JsonCarriesEveryFindingOfTheText) {
  const ScratchDirectory dir;
  const auto included = dir.write("constants.inc", "*USER MATERIAL, CONSTANTS=11\n" + std::string(GOOD_CONSTANTS));
  const auto model = dir.write("model.inp", "*MATERIAL, NAME=@VISCOHYPER\n*INCLUDE, INPUT=constants.inc\n*DEPVAR\n 12\n"
                                            "*MATERIAL, NAME=STEEL\n*ELASTIC\n 210000, 0.3\n");
  // With "-" the JSON takes standard output and the text report moves to standard error, so
  // run.out can be parsed whole and run.err compared with it.
  const auto run = testing::run_program(dir, {"doctor", model.string(), "--json", "-"},
                                        {{"LD_LIBRARY_PATH", libraries_.path().string()}});
  // The deck fails on purpose: 12 state variables are fewer than 24. The JSON must be complete
  // even so, and the exit status must still tell a script that the setup is bad.
  EXPECT_EQ(run.status, 1);
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["schema_version"], 1);
  EXPECT_EQ(j["command"], "doctor");
  EXPECT_EQ(j["passed"], false);
  EXPECT_EQ(j["problems"], 1);
  EXPECT_EQ(j["warnings"], 0);
  // STEEL has no '@' and so is not among the checked materials; it turns up in the notes further
  // down.
  ASSERT_EQ(j["materials"].size(), 1u);
  const auto& material = j["materials"][0];
  EXPECT_EQ(material["name"], "@VISCOHYPER");
  EXPECT_EQ(material["file"], model.string());
  EXPECT_EQ(material["line"], 1);
  std::size_t findings = 0;
  // Looks up one list of JSON findings in the text and adds its length to the running total. The
  // lambda captures by reference, so the three calls below share one count.
  const auto expect_in_text = [&](const nlohmann::json& list) {
    for (const auto& f : list) {
      // Rebuilds the printed tag: a problem is in capitals, the other severities as they are,
      // followed by spaces up to eight characters. "ok " has three and gets five more; "PROBLEM "
      // has eight and gets none. The size test keeps the unsigned subtraction from wrapping round
      // for a longer tag.
      const std::string tag = f["severity"] == "problem" ? "PROBLEM " : f["severity"].get<std::string>() + " ";
      EXPECT_NE(run.err.find(tag + std::string(tag.size() < 8 ? 8 - tag.size() : 0, ' ') + f["text"].get<std::string>()),
                std::string::npos)
          << f;
      ++findings;
    }
  };
  expect_in_text(j["findings"]);
  expect_in_text(material["findings"]);
  expect_in_text(j["notes"]);
  // Counts lines that begin with a tag: the tags passed in start with a newline and the
  // indentation, so the same word inside a finding's text is not counted.
  const auto line_count = [](const std::string& text, const std::string& tag) {
    std::size_t n = 0;
    for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) ++n;
    return n;
  };
  // The other half of the comparison. The lambda above shows that what is in the JSON is in the
  // text; equal counts show that the text holds nothing more. Notes occur at two indentations, for
  // the report and for a material. Warnings need no term, as their number was checked to be 0.
  EXPECT_EQ(findings, line_count(run.err, "\n    ok ") + line_count(run.err, "\n    PROBLEM ") +
                          line_count(run.err, "\n  note ") + line_count(run.err, "\n    note "));
  // The constants are in the included file, at its line; the *DEPVAR in the deck.
  for (const auto& f : material["findings"]) {
    const std::string text = f["text"];
    if (text.starts_with("*USER MATERIAL")) {
      EXPECT_EQ(f["file"], included.string());
      EXPECT_EQ(f["line"], 1);
    }
    if (f["severity"] == "problem") {
      EXPECT_EQ(f["file"], model.string());
      EXPECT_EQ(f["line"], 4);
    }
  }
  // A note can name a file without a line, and the closing note names neither. Both must come out
  // as null, not as 0 or an empty string, so that a reader can tell "no place" from a real one.
  const auto& steel = j["notes"][0];
  EXPECT_NE(steel["text"].get<std::string>().find("STEEL"), std::string::npos);
  EXPECT_EQ(steel["file"], model.string());
  EXPECT_TRUE(steel["line"].is_null());
  EXPECT_TRUE(j["notes"].back()["file"].is_null()) << "the note on the solver is about no file";

  // With a file name in place of "-", the report is back on standard output. The parsed documents
  // are compared as values, so the destination must not change any content, though spacing would
  // not matter.
  const auto to_file = testing::run_program(dir, {"doctor", model.string(), "--json", (dir.path() / "d.json").string()},
                                            {{"LD_LIBRARY_PATH", libraries_.path().string()}});
  EXPECT_EQ(to_file.status, 1);
  EXPECT_EQ(nlohmann::json::parse(read_file(dir.path() / "d.json")), j);
  EXPECT_NE(to_file.out.find("1 problem: fix the PROBLEM lines above."), std::string::npos) << to_file.out;
}

TEST_F(Doctor, ExitStatusIsZeroOnlyWithoutProblems) {
  const ScratchDirectory dir;
  const auto good = dir.write("good.inp", deck("@VISCOHYPER", GOOD_CONSTANTS, "*DEPVAR\n 24\n"));
  const auto bad = dir.write("bad.inp", deck("@VISCOHYPER", GOOD_CONSTANTS, "*DEPVAR\n 6\n"));
  // The directory holding the link is on the search path for both runs, which leaves the *DEPVAR
  // number, 24 or 6, as the sole difference between them.
  const std::vector<std::pair<std::string, std::string>> environment{{"LD_LIBRARY_PATH", libraries_.path().string()}};
  const auto passed = testing::run_program(dir, {"doctor", good.string()}, environment);
  EXPECT_EQ(passed.status, 0) << passed.out << passed.err;
  EXPECT_NE(passed.out.find("The setup looks right"), std::string::npos) << passed.out;
  const auto failed = testing::run_program(dir, {"doctor", bad.string()}, environment);
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.out.find("PROBLEM"), std::string::npos) << failed.out;
  EXPECT_NE(failed.out.find("1 problem: fix the PROBLEM lines above."), std::string::npos) << failed.out;
  // Without the library's directory on the search path the solver would not find it.
  const auto unfound = testing::run_program(dir, {"doctor", good.string()}, {{"LD_LIBRARY_PATH", dir.path().string()}});
  EXPECT_EQ(unfound.status, 1);
  EXPECT_NE(unfound.out.find("libVISCOHYPER.so not found"), std::string::npos) << unfound.out;
}

// A deck is known by its name or by its first character, as run, info and
// check know it; whatever is no deck is a case file.
TEST_F(Doctor, TakesADeckByItsContentsWhateverItsName) {
  const std::vector<std::pair<std::string, std::string>> environment{{"LD_LIBRARY_PATH", libraries_.path().string()}};
  // The deck's first character is '*' under all four names. The .toml name is the telling one: the
  // extension must not turn a deck into a case file. A fresh directory per round keeps one name
  // from being checked beside another.
  for (const char* file : {"model.inp", "model.txt", "model.toml", "model"}) {
    const ScratchDirectory dir;
    const auto good = dir.write(file, deck("@VISCOHYPER", GOOD_CONSTANTS, "*DEPVAR\n 24\n"));
    const auto checked = testing::run_program(dir, {"doctor", good.string()}, environment);
    EXPECT_EQ(checked.status, 0) << file << ": " << checked.out << checked.err;
    EXPECT_EQ(checked.out.find("is a case file"), std::string::npos) << file << ": " << checked.out;
  }
  const ScratchDirectory dir;
  // The reverse case: text that opens with '[' under a name that suggests nothing. TOML allows
  // line breaks inside an array, so the two-line constants can be pasted in as they are. There is
  // no step in the file, and the test looks only at how it was recognised, not at the exit status.
  const auto case_file = dir.write("case.txt", "[material]\nconstants = [" + std::string(GOOD_CONSTANTS) + "]\n");
  const auto checked = testing::run_program(dir, {"doctor", case_file.string()}, environment);
  EXPECT_NE(checked.out.find("is a case file for viscohyper run"), std::string::npos) << checked.out;
}

// The unit system a deck's densities imply: every system in which each
// density is a solid's, or none when they disagree or there is none.
TEST(UnitInference, FromTheDensitiesOfTheDeck) {
  struct Case {
    const char* name;
    std::vector<double> densities;
    std::vector<std::string> stresses;  // of the systems inferred; empty: nothing inferred
  };
  const std::vector<Case> cases{
      {"mm_t_s_rubber", {1.1e-9}, {"MPa"}},
      {"mm_t_s_rubber_and_steel", {1.1e-9, 7.85e-9}, {"MPa"}},
      {"si", {1100.0}, {"Pa"}},
      {"mm_kg_ms", {1.1e-6}, {"GPa"}},
      {"inch_pound_second", {1.03e-4}, {"psi"}},
      // 1.1 is a rubber in g/cm³ and in t/m³ alike: both are kept.
      {"grams_per_cubic_centimetre_or_tonnes_per_cubic_metre", {1.1}, {"dyn/cm²", "kPa"}},
      // Steel's 7.85e-3 is g/mm³ only, which the rubber's 1.1e-3 also fits.
      {"mm_g_ms_narrowed_by_a_second_density", {1.1e-3, 7.85e-3}, {"MPa"}},
      {"densities_of_two_systems", {1.1e-9, 1100.0}, {}},
      {"a_density_no_solid_has", {3.0e-15}, {}},
      {"no_density", {}, {}},
  };
  for (const Case& c : cases) {
    std::string text = "*MATERIAL, NAME=@VISCOHYPER\n";
    for (const double rho : c.densities) text += "*DENSITY\n " + format_number(rho) + "\n";
    const auto units = infer_units(testing::deck_of(text));
    std::vector<std::string> stresses;
    if (units)
      for (const auto& system : units->systems) stresses.push_back(system.stress);
    // The vectors are compared in order, so a density that fits two systems must list them as
    // written: "dyn/cm²" before "kPa". An empty expectation covers both a missing result and a
    // system list with nothing in it.
    EXPECT_EQ(stresses, c.stresses) << c.name;
    if (units) {
      EXPECT_EQ(units->place.line, 3) << c.name << ": the first density is the evidence";
    }
  }
}

// μ0 judged in every system the densities allow: a warning only when no
// system makes it a rubber's.
TEST(UnitInference, ShearModulusAgainstARubbersInTheInferredUnits) {
  struct Case {
    double density, mu0;
    Severity severity;
    std::string fragment;
  };
  // The same number changes its verdict with the density: 0.9 is a rubber's beside 1.1e-9, where
  // stresses are in MPa, but 0.9 Pa = 9e-07 MPa beside 1100. In the last row both systems of 1.1
  // are tried and both are too stiff: 9e8 dyn/cm² is 90 MPa and 9e8 kPa is 900000 MPa.
  const std::vector<Case> cases{
      {1.1e-9, 415.0, Severity::warning, "μ0 = 415 MPa is far above the initial shear moduli of rubber-like solids"},
      {1.1e-9, 0.9, Severity::ok, "μ0 = 0.9 MPa is a rubber's (stresses in MPa, as the *DENSITY 1.1e-09 at "},
      {1.1e-9, 0.01, Severity::warning, "μ0 = 0.01 MPa is far below"},
      {1100.0, 0.9, Severity::warning, "μ0 = 0.9 Pa (9e-07 MPa) is far below"},
      {1100.0, 9e5, Severity::ok, "μ0 = 9e+05 Pa (0.9 MPa) is a rubber's"},
      // In t/m³ the stress is kPa: 900 kPa is a rubber's, though 900 dyn/cm² is not.
      {1.1, 900.0, Severity::ok, "μ0 = 900 kPa (0.9 MPa) is a rubber's"},
      {1.1, 9e8, Severity::warning, "μ0 = 9e+08 dyn/cm² (90 MPa) is far above"},
  };
  for (const Case& c : cases) {
    const auto units = infer_units(testing::deck_of("*DENSITY\n " + format_number(c.density) + "\n"));
    // Must stop the test here, because *units is dereferenced on the next line.
    ASSERT_TRUE(units) << c.density;
    const Finding finding = mu0_in_units(c.mu0, *units, "", {"model.inp", 8});
    EXPECT_EQ(finding.severity, c.severity) << finding.text;
    EXPECT_NE(finding.text.find(c.fragment), std::string::npos) << finding.text;
    EXPECT_NE(finding.text.find("model.inp:2 fits"), std::string::npos) << finding.text;
  }
}

}  // namespace
}  // namespace viscohyper::driver

namespace viscohyper::driver {
namespace {

// The temperature fields a deck gives a shifted material, as the solver
// reads them: the node or set, then the temperature.
struct TemperatureFields {
  const char* name;
  std::string cards;  // after the material
  TemperatureShift shift;
  Severity severity;     // of the last finding; ok when only the range is reported
  std::size_t findings;  // 0: none at all (unshifted)
  const char* fragment;
  int line;  // of the last finding's place (the *USER MATERIAL card's for the deck as a whole)
};
// GoogleTest finds this by the type's namespace and prints the case name for a failing parameter.
// Without it the struct would be shown as raw bytes.
void PrintTo(const TemperatureFields& c, std::ostream* os) { *os << c.name; }
class DeckTemperatureFields : public ::testing::TestWithParam<TemperatureFields> {};

// WLF 17.44/51.6 about T_ref = 20 (glassy at T <= -31.6; at 60,
// log10 a_T = -17.44 * 40/91.6 = -7.616), Arrhenius with
// E_a/R = 8000 K about 20 degC (c2 = 273.15: absolute zero at -273.15).
const TemperatureShift WLF{ShiftKind::wlf, 20.0, 17.44, 51.6};
const TemperatureShift ARRHENIUS{ShiftKind::arrhenius, 20.0, 8000.0, 273.15};
constexpr int USER_MATERIAL_LINE = 2;

TEST_P(DeckTemperatureFields, AreReadAndJudged) {
  const TemperatureFields& c = GetParam();
  // The shift is passed to the check separately, so the constants here are filler and need not add
  // up to twelve.
  const Deck deck = testing::deck_of("*MATERIAL, NAME=@VISCOHYPER\n*USER MATERIAL, CONSTANTS=12\n1, 2\n" + c.cards);
  const DeckPlace card{"model.inp", USER_MATERIAL_LINE};
  const std::vector<Finding> findings = check_temperatures(deck, c.shift, "", card);
  // An exact count, and one that stops the test: back() on an empty list would be undefined. The
  // unshifted material expects no findings and leaves at the next line.
  ASSERT_EQ(findings.size(), c.findings);
  if (findings.empty()) return;
  const Finding& last = findings.back();
  EXPECT_EQ(last.severity, c.severity) << last.text;
  EXPECT_NE(last.text.find(c.fragment), std::string::npos) << last.text;
  EXPECT_EQ(last.place.line, c.line) << last.text;
}

// The STRESS row holds -40, which is below the glassy limit of -31.6 and would give a different
// warning if it were taken for a temperature. At -31.6, T − T_ref = -51.6 makes the WLF
// denominator zero, so the limit itself must warn. For Arrhenius, -273 is still 0.15 K above
// absolute zero and passes, while -273.15 does not. The case names become test names, so they must
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeckTemperatureFields,
    ::testing::Values(
        TemperatureFields{"unshifted_says_nothing", "", TemperatureShift{}, Severity::ok, 0, "", 0},
        TemperatureFields{"none_given", "*STEP\n*STATIC\n*END STEP\n", WLF, Severity::warning, 1,
                          "the deck gives no temperatures", USER_MATERIAL_LINE},
        TemperatureFields{"initial_and_step", "*INITIAL CONDITIONS, TYPE=TEMPERATURE\nNALL, 20.\n*STEP\n"
                                              "*TEMPERATURE\nNALL, 60.\n*END STEP\n",
                          WLF, Severity::ok, 1, "T = 20 (a_T = 1) to 60 (a_T = 2.42e-08), 2 values, none glassy",
                          USER_MATERIAL_LINE},
        // The initial conditions of another field are not temperatures.
        TemperatureFields{"other_initial_conditions", "*INITIAL CONDITIONS, TYPE=STRESS\nEALL, 1, -40., 0, 0\n",
                          WLF, Severity::warning, 1, "gives no temperatures", USER_MATERIAL_LINE},
        TemperatureFields{"type_in_lower_case", "*Initial Conditions, type=temperature\nNALL, 25\n", WLF, Severity::ok,
                          1, "T = 25", USER_MATERIAL_LINE},
        TemperatureFields{"wlf_at_the_glassy_limit", "*INITIAL CONDITIONS, TYPE=TEMPERATURE\nNALL, 20.\n*STEP\n"
                                                     "*TEMPERATURE\nNALL, -31.6\n*END STEP\n",
                          WLF, Severity::warning, 1, "model.inp:8: T = -31.6 reaches the WLF glassy limit", 8},
        TemperatureFields{"wlf_below_it", "*INITIAL CONDITIONS, TYPE=TEMPERATURE\nNALL, -50\n", WLF, Severity::warning,
                          1, "T − T_ref ≤ −c2 = -51.6", 5},
        TemperatureFields{"arrhenius_just_above_absolute_zero", "*INITIAL CONDITIONS, TYPE=TEMPERATURE\nNALL, -273\n",
                          ARRHENIUS, Severity::ok, 1, "T = -273", USER_MATERIAL_LINE},
        TemperatureFields{"arrhenius_at_absolute_zero", "*INITIAL CONDITIONS, TYPE=TEMPERATURE\nNALL, -273.15\n",
                          ARRHENIUS, Severity::warning, 1, "at or below absolute zero", 5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace viscohyper::driver
