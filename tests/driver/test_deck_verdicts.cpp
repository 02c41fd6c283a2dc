// The same deck gives the same verdict in every command: one table of decks
// run through `viscohyper run` (a case naming the deck), `viscohyper doctor`
// and `viscohyper check` (the deck itself), with what each must say.
#include <gtest/gtest.h>

#include <map>
#include <optional>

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

// A rubber pad on a steel plate, one brick each (mm, t, s: the densities say
// so), with `materials_and_sections` between the elements and the steps,
// and one step of each *STEP card in `steps`.
std::string model(const std::string& materials_and_sections, const std::vector<std::string>& steps = {"*STEP, NLGEOM"}) {
  // The text before `materials_and_sections` is always 19 lines long: *NODE and 12 nodes (1 to
  // 13), the plate's element (14, 15), the pad's (16, 17) and its set (18, 19).
  std::string text = "*NODE\n";
  // Three layers of four corners, each going round the square as (0,0), (20,0), (20,20), (0,20),
  // the order a C3D8 face needs; another order would twist the bricks. For z = 1, k = 2 this
  // writes node 7 at 20, 20, 5.
  for (int z = 0; z < 3; ++z)
    for (int k = 0; k < 4; ++k)
      text += " " + std::to_string(4 * z + k + 1) + ", " + std::to_string(k == 1 || k == 2 ? 20 : 0) + ", " +
              std::to_string(k >= 2 ? 20 : 0) + ", " + std::to_string(5 * z) + "\n";
  text += "*ELEMENT, TYPE=C3D8, ELSET=PLATE\n 1, 1, 2, 3, 4, 5, 6, 7, 8\n";
  // The pad shares nodes 5 to 8 with the plate, so the two are joined without a contact or tie.
  // Its set comes from an *ELSET card, the plate's from the *ELEMENT card: the two ways that
  // doctor's message on an undefined set names.
  text += "*ELEMENT, TYPE=C3D8\n 2, 5, 6, 7, 8, 9, 10, 11, 12\n*ELSET, ELSET=PAD\n 2\n";
  text += materials_and_sections;
  // Each step takes six lines, so with the first *STEP at 33 the second is at 39, as the NLGEOM
  // cases expect.
  for (const auto& step : steps) text += step + "\n*STATIC\n 0.1, 1.\n*BOUNDARY\n 1, 1, 3\n*END STEP\n";
  return text;
}

// The density is what tells doctor the units: 7.85e-9 fits mm, t, s, so stresses are in MPa. The
// case with μ0 = 415 quotes this value and its line.
const std::string STEEL = "*MATERIAL, NAME=STEEL\n*ELASTIC\n 210000, 0.3\n*DENSITY\n 7.85e-9\n";
const std::string SECTIONS =
    "*SOLID SECTION, ELSET=PAD, MATERIAL=@VISCOHYPER\n*SOLID SECTION, ELSET=PLATE, MATERIAL=STEEL\n";

using testing::Outcome;

// The program's run; its output is captured apart from the test's files.
Outcome run_viscohyper(const std::vector<std::string>& args,
                       std::vector<std::pair<std::string, std::string>> environment = {}) {
  // Made on the first call and shared by the later ones in the process. The decks live in
  // directories of their own, so no captured output lands beside them.
  static const ScratchDirectory unused;
  return testing::run_viscohyper(args, unused, std::move(environment));
}

// One row of the table, filled by position, so a field moved here changes the meaning of every
// row. Paths in expected texts are written DIR/..., which the test replaces with the scratch
// directory.
struct DeckVerdict {
  const char* name;
  // Keys are paths relative to the scratch directory and may name a subfolder. All three commands
  // start from model.inp, so each row needs that key.
  std::map<std::string, std::string> files;  // model.inp and what it includes
  // Doctor does not see this name: a row that wants doctor to choose too repeats it in
  // doctor_options.
  std::string case_material;                 // material.name of the case, or none
  std::string run_error;                     // fragment of run's one-line error; empty: the run succeeds
  std::vector<std::string> doctor_options;   // after the deck
  // True means exit status 0. A warning leaves it true, as for a later *STEP that keeps NLGEOM;
  // rows that expect a PROBLEM have false.
  bool doctor_passes;
  // Looked for whether doctor passes or not, so a passing row still shows that doctor judged the
  // right card.
  std::string doctor_finding;                // a fragment of doctor's report
  // A fragment of check's one-line error on model.inp; empty: every check
  // passes; none: not checked (a deck check cannot choose as run does).
  std::optional<std::string> check_error = std::nullopt;
};
void PrintTo(const DeckVerdict& v, std::ostream* os) { *os << v.name; }

class DeckVerdicts : public ::testing::TestWithParam<DeckVerdict> {};

// Writes the row's files once, then runs three commands on them. Run comes first because its error
// text is the yardstick for the other two. The checks are EXPECT, so a wrong verdict of one
// command does not hide those of the others.
TEST_P(DeckVerdicts, RunAndDoctorAgree) {
  const DeckVerdict& v = GetParam();
  const ScratchDirectory dir, libraries;
  // The library is looked up by the material's name: @VISCOHYPER leads to libVISCOHYPER.so, so the
  // built file is linked under that name. The directory holds nothing else, which is why @OTHERLIB
  // ends in "libOTHERLIB.so not found".
  std::filesystem::create_symlink(testing::library_file(), libraries.path() / "libVISCOHYPER.so");
  for (const auto& [name, text] : v.files) {
    // For materials/card.inp this makes the folder; for model.inp the parent is the scratch
    // directory itself and nothing is done.
    std::filesystem::create_directories((dir.path() / name).parent_path());
    dir.write(name, text);
  }
  // Works on a copy, so the row keeps its DIR/. The loop is needed because a text can hold it
  // twice, as the include cycle's does. Each search starts from the front again, so the scratch
  // path must not itself contain DIR/.
  const auto expand = [&](std::string text) {
    for (std::size_t at; (at = text.find("DIR/")) != std::string::npos;)
      text.replace(at, 4, dir.path().string() + "/");
    return text;
  };
  // The deck is named relative to the case file, yet the expected messages carry its full path.
  // The name must stand before [[step]], since a TOML key belongs to the last header above it.
  const auto case_file = dir.write(
      "case.toml", "[material]\ndeck = \"model.inp\"\n" +
                       (v.case_material.empty() ? "" : "name = \"" + v.case_material + "\"\n") +
                       "[[step]]\nmode = \"uniaxial\"\nstretch = 1.5\ntime = 1\nincrements = 10\n");

  const Outcome run = run_viscohyper({"run", case_file.string()});
  // Status 0 alone is not enough: the Newton: text must be in the output as well.
  if (v.run_error.empty()) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Newton:"), std::string::npos) << run.out;
  } else {
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(expand(v.run_error)), std::string::npos) << run.err;
  }

  // Doctor gets the deck and not the case. Without a --material option it goes through each @
  // material, so it can pass a deck in which run cannot choose between two.
  std::vector<std::string> args{"doctor", (dir.path() / "model.inp").string()};
  args.insert(args.end(), v.doctor_options.begin(), v.doctor_options.end());
  const Outcome doctor = run_viscohyper(args, {{"LD_LIBRARY_PATH", libraries.path().string()}});
  // Compares two bools, so a row that expects failure accepts any nonzero status.
  EXPECT_EQ(doctor.status == 0, v.doctor_passes) << doctor.out;
  EXPECT_NE(doctor.out.find(expand(v.doctor_finding)), std::string::npos) << doctor.out;
  // A deck that run rejects is a problem to doctor, in the same words.
  if (!v.run_error.empty() && run.err.starts_with("viscohyper: error: ") && !v.doctor_passes) {
    // Cuts the bare message out of run's error: 19 is the length of "viscohyper: error: ", and
    // size - 20 also leaves off the final newline. Of 60 characters, the 40 from index 19 to 58
    // remain. The condition above skips the deck with two unchosen materials, which run refuses
    // but doctor passes.
    const std::string message = run.err.substr(19, run.err.size() - 20);
    EXPECT_NE(doctor.out.find("PROBLEM " + message), std::string::npos) << message << "\n" << doctor.out;
  }

  // No value and an empty string differ: the first ends the test here, the second demands below
  // that check passes.
  if (!v.check_error) return;
  std::vector<std::string> check_args{"check", (dir.path() / "model.inp").string()};
  if (!v.case_material.empty()) check_args.insert(check_args.end(), {"--material", v.case_material});
  const Outcome check = run_viscohyper(check_args, {{"LD_LIBRARY_PATH", libraries.path().string()}});
  // A fault in the model around the material is not check's concern: for *STEP, NLGEOM=NO the row
  // expects doctor to fail while run and check succeed.
  if (v.check_error->empty()) {
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("all 10 checks pass"), std::string::npos) << check.out;
  } else {
    EXPECT_EQ(check.status, 1) << check.out;
    EXPECT_NE(check.err.find(expand(*v.check_error)), std::string::npos) << check.err;
    // The fragment alone would also be found in a longer report; this holds the error to a single
    // line.
    EXPECT_EQ(testing::line_count(check.err), 1u) << check.err;
    // The deck's fault, not the library's: no check was run.
    EXPECT_EQ(check.out.find("checks fail"), std::string::npos) << check.out;
    // Full equality, prefix and newline included, so a wording changed for one of the two commands
    // fails here. The condition leaves room for a row that check alone refuses.
    if (!v.run_error.empty()) {
      EXPECT_EQ(check.err, run.err) << "check and run say it alike";
    }
  }
}

// Expected line numbers count from 1 in the file that holds the card: in materials.inp STEEL fills
// 1 to 5, so CONSTANTS=10 is reported at 7. The expected μ0 is twice the sum of the first and
// fourth constants: 2 (4e5 + 5e4) = 9e5 Pa, or 0.9 MPa, is a rubber's, while 2 * 207.5 = 415 MPa
// draws a warning. The row names become test names, so they must be unique and hold only letters,
// digits and underscores.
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
                    {{"model.inp", "*HEADING\n*INCLUDE, INPUT=materials/rubber.inp\n*STEP, NLGEOM\n*END STEP\n"},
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
                    "", "DIR/model.inp:6: *DEPVAR 12 is fewer than the 24", {}, false, "*DEPVAR 12 is fewer",
                    "DIR/model.inp:6: *DEPVAR 12 is fewer than the 24 state variables the material keeps per point; "
                    "the history of one point would overwrite the next one's, so the library returns NaN and the "
                    "solver stops with only \"matrix found to be singular\": set *DEPVAR to at least 24"},
        DeckVerdict{"depvar_above_what_the_driver_runs",
                    {{"model.inp", material("@VISCOHYPER", "*USER MATERIAL, CONSTANTS=11\n" + CONSTANTS +
                                                               "*DEPVAR\n 500000\n")}},
                    "", "DIR/model.inp:6: *DEPVAR 500000 is more than 100000, the most state variables per point", {},
                    false, "PROBLEM DIR/model.inp:6: *DEPVAR 500000 is more than 100000",
                    "DIR/model.inp:6: *DEPVAR 500000 is more than 100000"},
        // The bulk modulus left off: the solver would pass K = 0 (or read the
        // 11th value as a temperature), a material with no volume stiffness.
        DeckVerdict{"bulk_left_off_the_data_line",
                    {{"model.inp", material("@VISCOHYPER", "*USER MATERIAL, CONSTANTS=11\n 0.4, 0.0, 0.0, 0.05, 0.3, "
                                                           "0.2, 0.1, 0.1,\n 1.0, 10.0\n*DEPVAR\n 24\n")}},
                    "", "DIR/model.inp:4: *USER MATERIAL set has 10 of 11 constants: bulk (constant 11) is missing", {},
                    false, "PROBLEM DIR/model.inp:4: *USER MATERIAL set has 10 of 11 constants",
                    "DIR/model.inp:4: *USER MATERIAL set has 10 of 11 constants: bulk (constant 11) is missing"},
        DeckVerdict{"bulk_left_off_the_count_in_an_include",
                    {{"model.inp", model("*INCLUDE, INPUT=materials.inp\n" + SECTIONS)},
                     {"materials.inp", STEEL + "*MATERIAL, NAME=@VISCOHYPER\n*USER MATERIAL, CONSTANTS=10\n 0.4, "
                                               "0.0, 0.0, 0.05, 0.3, 0.2, 0.1, 0.1,\n 1.0, 10.0\n*DEPVAR\n 24\n"}},
                    "", "DIR/materials.inp:7: *USER MATERIAL, CONSTANTS=10 leaves out bulk (constant 11)", {}, false,
                    "PROBLEM DIR/materials.inp:7: *USER MATERIAL, CONSTANTS=10 leaves out bulk (constant 11)",
                    "DIR/materials.inp:7: *USER MATERIAL, CONSTANTS=10 leaves out bulk (constant 11)"},
        DeckVerdict{"zero_bulk",
                    {{"model.inp", material("@VISCOHYPER", "*USER MATERIAL, CONSTANTS=11\n 0.4, 0.0, 0.0, 0.05, 0.3, "
                                                           "0.2, 0.1, 0.1,\n 1.0, 10.0, 0.0\n*DEPVAR\n 24\n")}},
                    "", "DIR/model.inp:4: bulk (constant 11) = 0 is not positive", {}, false,
                    "PROBLEM DIR/model.inp:4: bulk (constant 11) = 0 is not positive",
                    "DIR/model.inp:4: bulk (constant 11) = 0 is not positive"},
        // The model around the material: what only the solver meets.
        DeckVerdict{"model_set_up_right",
                    {{"model.inp", model("*INCLUDE, INPUT=materials.inp\n" + SECTIONS,
                                         {"*STEP, NLGEOM", "*Step, nlgeom=yes, inc=200"})},
                     {"materials.inp", STEEL + material("@VISCOHYPER", CARD + "*DENSITY\n 1.1e-9\n")}},
                    "", "", {}, true, "steps: all 2 *STEP cards have NLGEOM, as this finite-strain material needs",
                    ""},
        DeckVerdict{"step_without_nlgeom",
                    {{"model.inp", model(STEEL + material("@VISCOHYPER") + SECTIONS, {"*STEP, NLGEOM", "*STEP, NLGEOM=NO"})}},
                    "", "", {}, false,
                    "PROBLEM DIR/model.inp:39: *STEP, NLGEOM=NO: the step is geometrically linear, which this "
                    "finite-strain material cannot follow: the solver either crawls and stops with \"increment size "
                    "smaller than minimum\" or finishes with small-strain kinematics and wrong stresses",
                    ""},
        DeckVerdict{"first_step_without_nlgeom",
                    {{"model.inp", model(STEEL + material("@VISCOHYPER") + SECTIONS, {"*STEP"})}}, "", "", {}, false,
                    "PROBLEM DIR/model.inp:33: *STEP without NLGEOM"},
        DeckVerdict{"later_step_keeps_nlgeom_of_the_one_before",
                    {{"model.inp", model(STEEL + material("@VISCOHYPER") + SECTIONS, {"*STEP, NLGEOM", "*STEP"})}}, "",
                    "", {}, true,
                    "warning DIR/model.inp:39: *STEP has no NLGEOM: the solver keeps it on from the *STEP at "
                    "DIR/model.inp:33"},
        DeckVerdict{"section_names_a_material_not_defined",
                    {{"model.inp", model(STEEL + material("@VISCOHYPER") +
                                         "*SOLID SECTION, ELSET=PAD, MATERIAL=@VISCOHYPER\n*SOLID SECTION, ELSET=PLATE, "
                                         "MATERIAL=STEAL\n")}},
                    "", "", {}, false,
                    "PROBLEM DIR/model.inp:32: *SOLID SECTION, MATERIAL=STEAL names no *MATERIAL of the deck (it has "
                    "STEEL, @VISCOHYPER): the solver stops with \"nonexistent material\"",
                    ""},
        DeckVerdict{"section_names_an_element_set_not_defined",
                    {{"model.inp", model(STEEL + material("@VISCOHYPER") +
                                         "*SOLID SECTION, ELSET=RUBBER, MATERIAL=@VISCOHYPER\n*SOLID SECTION, "
                                         "ELSET=PLATE, MATERIAL=STEEL\n")}},
                    "", "", {}, false,
                    "PROBLEM DIR/model.inp:31: *SOLID SECTION, ELSET=RUBBER: no *ELSET, ELSET=RUBBER or *ELEMENT, "
                    "ELSET=RUBBER card defines it"},
        // A fragment without elements: its section's set is the model's.
        DeckVerdict{"fragment_whose_section_names_the_models_set",
                    {{"model.inp", material("@VISCOHYPER") + "*SOLID SECTION, ELSET=EALL, MATERIAL=@VISCOHYPER\n"}}, "",
                    "", {}, true,
                    "ok      sections: the section names a defined material (the deck has no elements: its element "
                    "sets are not checked)",
                    ""},
        DeckVerdict{"material_no_section_uses",
                    {{"model.inp", model(STEEL + material("@VISCOHYPER") +
                                         "*SOLID SECTION, ELSET=PAD, MATERIAL=STEEL\n")}},
                    "", "", {}, true,
                    "warning DIR/model.inp:25: no section uses *MATERIAL, NAME=@VISCOHYPER, so the solver never calls "
                    "its library"},
        // μ0 = 415 in a model whose densities say MPa: a modulus given in
        // the wrong unit (kPa read as MPa, say).
        DeckVerdict{"shear_modulus_no_rubber_has_in_the_deck_units",
                    {{"model.inp", model(STEEL + material("@VISCOHYPER", "*USER MATERIAL, CONSTANTS=11\n 207.5, 0, 0, 0, "
                                                                        "0.3, 0.2, 0.1, 0.1,\n 1.0, 10.0, 2e5\n"
                                                                        "*DEPVAR\n 24\n*DENSITY\n 1.1e-9\n") +
                                         SECTIONS)}},
                    "", "", {}, true,
                    "warning μ0 = 415 MPa is far above the initial shear moduli of rubber-like solids (0.05 to 50 MPa): "
                    "is the stress unit right? (stresses in MPa, as the *DENSITY 7.85e-09 at DIR/model.inp:24 fits mm, "
                    "t, s)"},
        DeckVerdict{"shear_modulus_of_a_rubber_in_si_units",
                    {{"model.inp", model(material("@VISCOHYPER", "*USER MATERIAL, CONSTANTS=11\n 4e5, 0, 0, 5e4, "
                                                                 "0.3, 0.2, 0.1, 0.1,\n 1.0, 10.0, 2e7\n"
                                                                 "*DEPVAR\n 24\n*DENSITY\n 1100.\n") +
                                         "*SOLID SECTION, ELSET=PAD, MATERIAL=@VISCOHYPER\n")}},
                    "", "", {}, true,
                    "ok      μ0 = 9e+05 Pa (0.9 MPa) is a rubber's (stresses in Pa, as the *DENSITY 1.1e+03 at "
                    "DIR/model.inp:27 fits m, kg, s)"},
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
                    "", "DIR/model.inp:3: g1 (constant 5) = -0.3 is negative", {}, false, "g1 (constant 5) = -0.3",
                    "DIR/model.inp:3: g1 (constant 5) = -0.3 is negative"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace viscohyper::driver
