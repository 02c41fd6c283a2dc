// The same deck gives the same verdict in every command: one table of decks
// run through `viscohyper run` (a case naming the deck) and `viscohyper
// doctor`, with what each must say.
#include <gtest/gtest.h>

#include <map>

#include "driver_support.hpp"

namespace viscohyper::driver {
namespace {

using testing::ScratchDirectory;

// Stable over λ = 0.3–5 in the three modes (doctor's range); K/μ0 = 22.
const std::string CONSTANTS = " 0.4, 0.0, 0.0, 0.05, 0.3, 0.2, 0.1, 0.1,\n 1.0, 10.0, 20.0\n";
const std::string CARD = "*USER MATERIAL, CONSTANTS=11\n" + CONSTANTS + "*DEPVAR\n 24\n";

std::string material(const std::string& name, const std::string& card = CARD) {
  return "*MATERIAL, NAME=" + name + "\n" + card;
}

using testing::Outcome;

// The program's run; its output is captured apart from the test's files.
Outcome run_viscohyper(const std::vector<std::string>& args,
                       std::vector<std::pair<std::string, std::string>> environment = {}) {
  static const ScratchDirectory unused;
  return testing::run_viscohyper(args, unused, std::move(environment));
}

struct DeckVerdict {
  const char* name;
  std::map<std::string, std::string> files;  // model.inp and what it includes
  std::string case_material;                 // material.name of the case, or none
  std::string run_error;                     // fragment of run's one-line error; empty: the run succeeds
  std::vector<std::string> doctor_options;   // after the deck
  bool doctor_passes;
  std::string doctor_finding;                // a fragment of doctor's report
};
void PrintTo(const DeckVerdict& v, std::ostream* os) { *os << v.name; }

class DeckVerdicts : public ::testing::TestWithParam<DeckVerdict> {};

TEST_P(DeckVerdicts, RunAndDoctorAgree) {
  const DeckVerdict& v = GetParam();
  const ScratchDirectory dir, libraries;
  std::filesystem::create_symlink(testing::library_file(), libraries.path() / "libVISCOHYPER.so");
  for (const auto& [name, text] : v.files) {
    std::filesystem::create_directories((dir.path() / name).parent_path());
    dir.write(name, text);
  }
  const auto expand = [&](std::string text) {
    for (std::size_t at; (at = text.find("DIR/")) != std::string::npos;)
      text.replace(at, 4, dir.path().string() + "/");
    return text;
  };
  const auto case_file = dir.write(
      "case.toml", "[material]\ndeck = \"model.inp\"\n" +
                       (v.case_material.empty() ? "" : "name = \"" + v.case_material + "\"\n") +
                       "[[step]]\nmode = \"uniaxial\"\nstretch = 1.5\ntime = 1\nincrements = 10\n");

  const Outcome run = run_viscohyper({"run", case_file.string()});
  if (v.run_error.empty()) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Newton:"), std::string::npos) << run.out;
  } else {
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(expand(v.run_error)), std::string::npos) << run.err;
  }

  std::vector<std::string> args{"doctor", (dir.path() / "model.inp").string()};
  args.insert(args.end(), v.doctor_options.begin(), v.doctor_options.end());
  const Outcome doctor = run_viscohyper(args, {{"LD_LIBRARY_PATH", libraries.path().string()}});
  EXPECT_EQ(doctor.status == 0, v.doctor_passes) << doctor.out;
  EXPECT_NE(doctor.out.find(expand(v.doctor_finding)), std::string::npos) << doctor.out;
  // A deck that run rejects is a problem to doctor, in the same words.
  if (!v.run_error.empty() && run.err.starts_with("viscohyper: error: ") && !v.doctor_passes) {
    const std::string message = run.err.substr(19, run.err.size() - 20);
    EXPECT_NE(doctor.out.find("PROBLEM " + message), std::string::npos) << message << "\n" << doctor.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Decks, DeckVerdicts,
    ::testing::Values(
        DeckVerdict{"foreign_user_material_chosen_by_name",
                    {{"model.inp", material("@VISCOHYPER") +
                                       material("@OTHERLIB", "*USER MATERIAL, CONSTANTS=2\n 1, 2\n*DEPVAR\n 4\n")}},
                    "@VISCOHYPER", "", {"--material", "@VISCOHYPER"}, true, "*DEPVAR 24 ("},
        // Every @ material: the other library is not on the search path, which
        // is the one problem; its constants are its own.
        DeckVerdict{"foreign_user_material_all_checked",
                    {{"model.inp", material("@VISCOHYPER") +
                                       material("@OTHERLIB", "*USER MATERIAL, CONSTANTS=2\n 1, 2\n*DEPVAR\n 4\n")}},
                    "", "", {}, false, "libOTHERLIB.so not found"},
        DeckVerdict{"non_user_material",
                    {{"model.inp", "*MATERIAL, NAME=STEEL\n*ELASTIC\n 210000, 0.3\n" + material("@VISCOHYPER")}}, "",
                    "", {}, true, "not an @ material, so not checked: STEEL (DIR/model.inp:1, *ELASTIC)"},
        DeckVerdict{"include_chain_in_a_subfolder",
                    {{"model.inp", "*HEADING\n*INCLUDE, INPUT=materials/rubber.inp\n*STEP\n*END STEP\n"},
                     {"materials/rubber.inp", "*MATERIAL, NAME=@VISCOHYPER\n*INCLUDE, INPUT=card.inp\n"},
                     {"materials/card.inp", CARD}},
                    "", "", {}, true, "*USER MATERIAL (DIR/materials/card.inp:1): 11 constants"},
        DeckVerdict{"include_cycle",
                    {{"model.inp", "*INCLUDE, INPUT=sub/a.inp\n"}, {"sub/a.inp", "*INCLUDE, INPUT=../model.inp\n"}}, "",
                    "DIR/sub/a.inp:1: *INCLUDE, INPUT=../model.inp: DIR/model.inp is already being read (an include "
                    "cycle)",
                    {}, false, "an include cycle"},
        DeckVerdict{"missing_include", {{"model.inp", "*HEADING\n*INCLUDE, INPUT=sub/none.inp\n"}}, "",
                    "DIR/model.inp:2: *INCLUDE, INPUT=sub/none.inp: cannot read deck DIR/sub/none.inp", {}, false,
                    "DIR/model.inp:2: *INCLUDE"},
        DeckVerdict{"depvar_24", {{"model.inp", material("@VISCOHYPER")}}, "", "", {}, true, "*DEPVAR 24 ("},
        DeckVerdict{"depvar_24_as_a_real",
                    {{"model.inp", material("@VISCOHYPER", "*USER MATERIAL, CONSTANTS=11\n" + CONSTANTS +
                                                               "*DEPVAR\n 24.\n")}},
                    "", "", {}, true, "*DEPVAR 24 ("},
        DeckVerdict{"depvar_too_small",
                    {{"model.inp", material("@VISCOHYPER", "*USER MATERIAL, CONSTANTS=11\n" + CONSTANTS +
                                                               "*DEPVAR\n 12.\n")}},
                    "", "DIR/model.inp:6: *DEPVAR 12 is fewer than the 24", {}, false, "*DEPVAR 12 is fewer"},
        DeckVerdict{"byte_order_mark", {{"model.inp", "\xEF\xBB\xBF" + material("@VISCOHYPER")}}, "", "", {}, true,
                    "*DEPVAR 24 ("},
        DeckVerdict{"crlf_line_ends",
                    {{"model.inp", "*MATERIAL, NAME=@VISCOHYPER\r\n*USER MATERIAL, CONSTANTS=11\r\n 0.4, 0.0, 0.0, "
                                   "0.05, 0.3, 0.2, 0.1, 0.1,\r\n 1.0, 10.0, 20.0\r\n*DEPVAR\r\n 24\r\n"}},
                    "", "", {}, true, "*DEPVAR 24 ("},
        DeckVerdict{"lower_case_keywords",
                    {{"model.inp", "*material, name=@viscohyper\n*user material, constants=11\n" + CONSTANTS +
                                       "*depvar\n 24\n"}},
                    "", "", {}, true, "it loads and exports umat_"},
        DeckVerdict{"several_at_materials_one_chosen",
                    {{"model.inp", material("@VISCOHYPER@1") + material("@VISCOHYPER@2")}}, "@viscohyper@2", "", {},
                    true, "material @VISCOHYPER@2 (DIR/model.inp:7)"},
        DeckVerdict{"several_at_materials_none_chosen",
                    {{"model.inp", material("@VISCOHYPER@1") + material("@VISCOHYPER@2")}}, "",
                    "the deck has 2 user materials with 11 constants (@VISCOHYPER@1, @VISCOHYPER@2); choose one with "
                    "material.name in the case file",
                    {}, true, "material @VISCOHYPER@1 (DIR/model.inp:1)"},
        DeckVerdict{"bad_constant",
                    {{"model.inp", material("@VISCOHYPER", "*USER MATERIAL, CONSTANTS=11\n 0.4, 0.0, 0.0, 0.05, -0.3, "
                                                           "0.2, 0.1, 0.1,\n 1.0, 10.0, 20.0\n*DEPVAR\n 24\n")}},
                    "", "DIR/model.inp:3: g1 (constant 5) = -0.3 is negative", {}, false, "g1 (constant 5) = -0.3"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace viscohyper::driver
