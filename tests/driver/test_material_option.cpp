// --material NAME through every command that takes it: the deck's *MATERIAL
// NAME, its constants and *DEPVAR from the deck where one is read, and for
// an @NAME the library the solver loads for it. One table of command ×
// input (a deck, a case naming a deck, a case with its own constants, none)
// × name (an @ name, a plain name, one the deck does not have).
#include <gtest/gtest.h>

#include "driver_support.hpp"

namespace viscohyper::driver {
namespace {

using testing::Outcome;
using testing::ScratchDirectory;

// Three materials told apart by μ0 (0.84, 1.1 and 1.2) and *DEPVAR (30, 24
// and 24): the second has a name for which the solver loads no library, the
// third one for which it calls libVISCOHYPERABAQUS with the Abaqus UMAT
// argument list.
constexpr const char* MODEL = R"(*MATERIAL, NAME=@VISCOHYPER
*USER MATERIAL, CONSTANTS=11
 0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1,
 1.0, 10.0, 1000.0
*DEPVAR
 30
*MATERIAL, NAME=RUBBER
*USER MATERIAL, CONSTANTS=11
 0.5, 0, 0, 0.05, 0, 0, 0, 0.1,
 1.0, 10.0, 1000.0
*DEPVAR
 24
*MATERIAL, NAME=@ABAQUSNL_VISCOHYPERABAQUS
*USER MATERIAL, CONSTANTS=11
 0.5, 0, 0, 0.1, 0, 0, 0, 0.1,
 1.0, 10.0, 1000.0
*DEPVAR
 24
)";
// A case naming the deck's second material, and one with constants of its
// own (μ0 = 1.3).
constexpr const char* CASE_NAMING_THE_DECK = "[material]\ndeck = \"model.inp\"\nname = \"RUBBER\"\n";
constexpr const char* CASE_WITH_CONSTANTS =
    "[material]\nconstants = [0.6, 0, 0, 0.05, 0, 0, 0, 0.1, 1.0, 10.0, 1000.0]\n";

enum class Input { deck, case_naming_deck, case_with_constants, none };

struct MaterialOptionCase {
  const char* name;
  std::string command;
  Input input;
  std::vector<std::string> options;  // --material NAME and what goes with it
  int status;
  // Fragments of the output (standard output and error together); DIR/ is
  // the folder of the inputs, {LIB} the library as given to --library.
  std::vector<std::string> says;
};
void PrintTo(const MaterialOptionCase& c, std::ostream* os) { *os << c.name; }

const std::string NOT_IN_DECK = "DIR/model.inp: no *MATERIAL named \"NOPE\" in the deck (it has @VISCOHYPER, RUBBER, @ABAQUSNL_VISCOHYPERABAQUS)";
const std::string NO_DECK = "names a *MATERIAL of a deck, but no deck is read here: ";
const std::string LIBRARY_BY_NAME = "libVISCOHYPER.so";  // the solver's name, on the search path
const std::string LIBRARY_BESIDE = "lib/libviscohyper.so";  // the default, beside the program

class MaterialOption : public ::testing::TestWithParam<MaterialOptionCase> {};

TEST_P(MaterialOption, MeansTheDecksMaterialAsTheSolverTakesIt) {
  const MaterialOptionCase& c = GetParam();
  const ScratchDirectory dir, libraries;
  std::filesystem::create_symlink(testing::library_file(), libraries.path() / "libVISCOHYPER.so");
  std::filesystem::create_symlink(VISCOHYPER_TEST_ABAQUS_LIBRARY, libraries.path() / "libVISCOHYPERABAQUS.so");
  const auto deck = dir.write("model.inp", MODEL).string();
  const auto naming = dir.write("naming.toml", CASE_NAMING_THE_DECK).string();
  const auto constants = dir.write("constants.toml", CASE_WITH_CONSTANTS).string();

  std::vector<std::string> args{c.command};
  if (c.input == Input::deck) args.push_back(deck);
  if (c.input == Input::case_naming_deck) args.push_back(naming);
  if (c.input == Input::case_with_constants) args.push_back(constants);
  for (const std::string& option : c.options) args.push_back(option == "{LIB}" ? testing::library_file().string() : option);
  const Outcome o = testing::run_viscohyper(args, dir, {{"LD_LIBRARY_PATH", libraries.path().string()}});
  const std::string output = o.out + o.err;
  EXPECT_EQ(o.status, c.status) << output;
  for (std::string fragment : c.says) {
    for (std::size_t at; (at = fragment.find("DIR/")) != std::string::npos;)
      fragment.replace(at, 4, dir.path().string() + "/");
    if (const auto at = fragment.find("{LIB}"); at != std::string::npos)
      fragment.replace(at, 5, testing::library_file().string());
    EXPECT_NE(output.find(fragment), std::string::npos) << fragment << "\nin:\n" << output;
  }
  // An error of the command line or of the input is one line.
  if (c.status != 0 && c.command != "doctor") {
    EXPECT_EQ(testing::line_count(o.err), 1u) << o.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MaterialOption,
    ::testing::Values(
        // run: the material's constants, and its library for an @ name.
        MaterialOptionCase{"run_deck_at_name", "run", Input::deck, {"--material", "@viscohyper"}, 0,
                           {"(material @VISCOHYPER)", "μ0 = 0.84", LIBRARY_BY_NAME}},
        MaterialOptionCase{"run_deck_plain_name", "run", Input::deck, {"--material", "rubber"}, 0,
                           {"(material RUBBER)", "μ0 = 1.1", LIBRARY_BESIDE}},
        MaterialOptionCase{"run_deck_plain_name_and_library", "run", Input::deck,
                           {"--material", "rubber", "--library", "{LIB}"}, 0, {"(material RUBBER)", "library   {LIB}"}},
        MaterialOptionCase{"run_deck_missing_name", "run", Input::deck, {"--material", "NOPE"}, 1, {NOT_IN_DECK}},
        // An @ name the deck does not have is the deck's error too: it used
        // to load that library and run the deck's one user material.
        MaterialOptionCase{"run_deck_missing_at_name", "run", Input::deck, {"--material", "@OTHER"}, 1,
                           {"DIR/model.inp: no *MATERIAL named \"@OTHER\" in the deck (it has @VISCOHYPER, RUBBER, @ABAQUSNL_VISCOHYPERABAQUS)"}},
        MaterialOptionCase{"run_case_naming_deck_overridden", "run", Input::case_naming_deck,
                           {"--material", "@VISCOHYPER"}, 0, {"(material @VISCOHYPER)", "μ0 = 0.84", LIBRARY_BY_NAME}},
        MaterialOptionCase{"run_case_naming_deck_alone", "run", Input::case_naming_deck, {}, 0,
                           {"(material RUBBER)", "μ0 = 1.1", LIBRARY_BESIDE}},
        MaterialOptionCase{"run_case_constants_at_name", "run", Input::case_with_constants,
                           {"--material", "@VISCOHYPER"}, 0, {"constants in DIR/constants.toml", "μ0 = 1.3", LIBRARY_BY_NAME}},
        MaterialOptionCase{"run_case_constants_plain_name", "run", Input::case_with_constants, {"--material", "rubber"},
                           1, {NO_DECK + "DIR/constants.toml gives its constants itself"}},
        MaterialOptionCase{"run_default_at_name", "run", Input::none, {"--material", "@VISCOHYPER"}, 0,
                           {"the embedded default", LIBRARY_BY_NAME}},
        MaterialOptionCase{"run_default_plain_name", "run", Input::none, {"--material", "rubber"}, 1,
                           {NO_DECK + "the embedded default case gives its constants"}},
        MaterialOptionCase{"run_at_name_and_library", "run", Input::deck, {"--material", "@VISCOHYPER", "--library", "{LIB}"},
                           2, {"--material: an @NAME chooses the library the solver loads for it, and so does --library"}},
        // An @ABAQUSNL_ name: the Abaqus-convention library, called with
        // that argument list only.
        MaterialOptionCase{"run_deck_abaqus_name", "run", Input::deck,
                           {"--convention", "abaqus", "--material", "@abaqusnl_viscohyperabaqus"}, 0,
                           {"(material @ABAQUSNL_VISCOHYPERABAQUS)", "μ0 = 1.2", "libVISCOHYPERABAQUS.so", "SSE + SCD"}},
        MaterialOptionCase{"run_deck_abaqus_name_in_the_other_convention", "run", Input::deck,
                           {"--material", "@ABAQUSNL_VISCOHYPERABAQUS"}, 1,
                           {"material @ABAQUSNL_VISCOHYPERABAQUS makes the solver call its library with the Abaqus "
                            "UMAT argument list: add --convention abaqus"}},
        MaterialOptionCase{"run_default_name_in_the_abaqus_convention", "run", Input::none,
                           {"--convention", "abaqus", "--material", "@VISCOHYPER"}, 1,
                           {"material @VISCOHYPER makes the solver call its library with its own argument list"}},
        MaterialOptionCase{"run_default_small_strain_abaqus_name", "run", Input::none,
                           {"--convention", "abaqus", "--material", "@ABAQUS_VISCOHYPERABAQUS"}, 1,
                           {"small-strain Abaqus path, which the driver does not play; its finite-strain path is "
                            "@ABAQUSNL_VISCOHYPERABAQUS"}},
        // check: the constants and *DEPVAR, the library, and the name as amat.
        MaterialOptionCase{"check_deck_at_name", "check", Input::deck, {"--material", "@viscohyper"}, 0,
                           {"(material @VISCOHYPER): 0.4, -0.04", "state variables  30 (*DEPVAR at DIR/model.inp:6)",
                            LIBRARY_BY_NAME}},
        MaterialOptionCase{"check_deck_plain_name", "check", Input::deck, {"--material", "rubber"}, 0,
                           {"(material RUBBER): 0.5, 0, 0, 0.05", "state variables  24 (*DEPVAR at DIR/model.inp:12)",
                            LIBRARY_BESIDE}},
        MaterialOptionCase{"check_deck_missing_name", "check", Input::deck, {"--material", "NOPE"}, 1, {NOT_IN_DECK}},
        MaterialOptionCase{"check_case_naming_deck_overridden", "check", Input::case_naming_deck,
                           {"--material", "@VISCOHYPER"}, 0, {"(material @VISCOHYPER): 0.4, -0.04", LIBRARY_BY_NAME}},
        MaterialOptionCase{"check_constants_at_name", "check", Input::none,
                           {"--constants", "0.6,0,0,0.05,0,0,0,0.1,1,10,1000", "--material", "@VISCOHYPER"}, 0,
                           {"11 from --constants", LIBRARY_BY_NAME}},
        MaterialOptionCase{"check_constants_plain_name", "check", Input::none,
                           {"--constants", "0.6,0,0,0.05,0,0,0,0.1,1,10,1000", "--material", "rubber"}, 1,
                           {NO_DECK + "--constants gives the constants"}},
        MaterialOptionCase{"check_default_plain_name", "check", Input::none, {"--material", "rubber"}, 1,
                           {NO_DECK + "the embedded default case gives its constants"}},
        MaterialOptionCase{"check_deck_abaqus_name", "check", Input::deck,
                           {"--convention", "abaqus", "--material", "@ABAQUSNL_VISCOHYPERABAQUS"}, 0,
                           {"libVISCOHYPERABAQUS.so", "checks pass"}},
        // info: the constants explained, the library of its stability check.
        MaterialOptionCase{"info_deck_plain_name", "info", Input::deck, {"--material", "rubber"}, 0,
                           {"(material RUBBER)", "μ0 = 2(w1_0 + w2_0) = 1.1"}},
        MaterialOptionCase{"info_deck_missing_name", "info", Input::deck, {"--material", "NOPE"}, 1, {NOT_IN_DECK}},
        MaterialOptionCase{"info_deck_abaqus_name", "info", Input::deck, {"--material", "@ABAQUSNL_VISCOHYPERABAQUS"},
                           0, {"(material @ABAQUSNL_VISCOHYPERABAQUS)", "μ0 = 2(w1_0 + w2_0) = 1.2",
                                "uniaxial      0.1* ≤ λ ≤ 10*            0.1* ≤ λ ≤ 10*"}},
        MaterialOptionCase{"info_default_at_missing_library", "info", Input::none, {"--material", "@NOLIB"}, 1,
                           {"libNOLIB.so not found"}},
        // doctor: the material checked as the solver meets it.
        MaterialOptionCase{"doctor_deck_at_name", "doctor", Input::deck, {"--material", "@viscohyper"}, 0,
                           {"material @VISCOHYPER (DIR/model.inp:1)", LIBRARY_BY_NAME,
                            "other materials, not checked: RUBBER"}},
        MaterialOptionCase{"doctor_deck_abaqus_name", "doctor", Input::deck,
                           {"--material", "@ABAQUSNL_VISCOHYPERABAQUS"}, 0,
                           {"libVISCOHYPERABAQUS.so (found through LD_LIBRARY_PATH)", "it loads and exports umat_",
                            "hyperelastic part stable"}},
        MaterialOptionCase{"doctor_deck_plain_name", "doctor", Input::deck, {"--material", "rubber"}, 1,
                           {"PROBLEM DIR/model.inp:7: *MATERIAL, NAME=RUBBER does not start with '@'"}},
        MaterialOptionCase{"doctor_deck_missing_name", "doctor", Input::deck, {"--material", "NOPE"}, 1,
                           {"PROBLEM " + NOT_IN_DECK}},
        MaterialOptionCase{"doctor_case_naming_deck_overridden", "doctor", Input::case_naming_deck,
                           {"--material", "@VISCOHYPER"}, 0, {"material @VISCOHYPER (DIR/model.inp:1)"}},
        // A case's own constants were checked with @VISCOHYPER's library
        // whatever --material said; now with the library of the @ name.
        MaterialOptionCase{"doctor_case_constants_at_name", "doctor", Input::case_with_constants,
                           {"--material", "@nolib"}, 1,
                           {"material @NOLIB (DIR/constants.toml)", "libNOLIB.so not found"}},
        MaterialOptionCase{"doctor_case_constants_plain_name", "doctor", Input::case_with_constants,
                           {"--material", "rubber"}, 1,
                           {"PROBLEM --material \"rubber\" " + NO_DECK + "DIR/constants.toml gives its constants itself"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A name the deck does not have is one message, whichever command reads it.
TEST(MaterialOption, ANameNotInTheDeckIsOneMessageInEveryCommand) {
  const ScratchDirectory dir;
  const auto deck = dir.write("model.inp", MODEL).string();
  const std::string expected = deck + ": no *MATERIAL named \"NOPE\" in the deck (it has @VISCOHYPER, RUBBER, @ABAQUSNL_VISCOHYPERABAQUS)";
  for (const std::string command : {"run", "check", "info"}) {
    const Outcome o = testing::run_viscohyper({command, deck, "--material", "NOPE"}, dir);
    EXPECT_EQ(o.status, 1) << command;
    EXPECT_EQ(o.err, "viscohyper: error: " + expected + "\n") << command;
  }
  const Outcome doctor = testing::run_viscohyper({"doctor", deck, "--material", "NOPE"}, dir);
  EXPECT_NE(doctor.out.find("  PROBLEM " + expected + "\n"), std::string::npos) << doctor.out;
}

}  // namespace
}  // namespace viscohyper::driver
