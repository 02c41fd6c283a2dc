// Solver decks: the reader (keywords, comments, includes as a solver follows
// them) and this material's cards read from the chosen material, with a
// message naming file, line and value for everything either must reject.
#include <gtest/gtest.h>

#include <map>

#include "common/error.hpp"
#include "driver_support.hpp"
#include "input/deck.hpp"
#include "input/user_material.hpp"

namespace viscohyper::driver {
namespace {

using testing::deck_constants;
using testing::deck_of;
using testing::deck_user_material;

// The values that LINE_1 and LINE_2 spell out. A change here needs the same change there and in
// the decks below that write the numbers in their own way.
const Constants REFERENCE{0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1.0, 10.0, 1000.0};
// Split after the eighth constant, as the card's data lines require. Both strings end with a
// newline, so a deck can go on with its next card directly.
constexpr const char* LINE_1 = "0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1\n";
constexpr const char* LINE_2 = "1.0, 10.0, 1000.0\n";

using testing::error_of;
// A deck and the files it includes, held in memory by name.
class FileSet {
 public:
  // The names are looked up as plain text, so an included file must be listed under the path the
  // reader builds for it, such as run/materials/rubber.inp, not under the name written on the
  // *INCLUDE line.
  FileSet(std::initializer_list<std::pair<const std::string, std::string>> files) : files_(files) {}
  Deck read(const std::string& name) const {
    // The reader gets its included files through this callback, so no test here touches the disk.
    // The deck itself comes from the map directly, and an unknown name there throws
    // std::out_of_range instead of a DriverError.
    return parse_deck(files_.at(name), name, [this](const std::filesystem::path& path) {
      const auto found = files_.find(path.generic_string());
      // The wording is part of what the include tests compare: the reader puts the including line
      // in front of this text and keeps it whole.
      if (found == files_.end()) throw DriverError("cannot read deck " + path.generic_string() + ": no such file");
      return found->second;
    });
  }

 private:
  std::map<std::string, std::string> files_;
};

struct ValidDeck {
  // Used as the suffix of the test's name, so it must be unique in the suite and made of letters,
  // digits and underscores.
  const char* name;
  std::string text;
};
void PrintTo(const ValidDeck& c, std::ostream* os) { *os << c.name; }

class ReadsDeck : public ::testing::TestWithParam<ValidDeck> {};

TEST_P(ReadsDeck, GivesTheElevenConstants) {
  const Constants constants = deck_constants(GetParam().text);
  // Compared exactly: 4.D-1 or +.02 has to give the very double that 0.4 or 0.02 gives, as a
  // conversion through a rounded intermediate value would not.
  for (int k = 0; k < CLASSIC_CONSTANT_COUNT; ++k) EXPECT_EQ(constants[k], REFERENCE[k]) << "constant " << k + 1;
}

// These decks spell the same eleven constants in different ways. The value 293. after bulk is the
// twelfth on the card and is read as the set's temperature, not as a surplus constant. The thermal
// card comes first in its deck, so taking the first *USER MATERIAL found would give three
// constants instead of eleven.
INSTANTIATE_TEST_SUITE_P(
    Decks, ReadsDeck,
    ::testing::Values(
        ValidDeck{"card_as_documented", std::string("*MATERIAL, NAME=@VISCOHYPER\n*USER MATERIAL, CONSTANTS=11\n ") +
                                            LINE_1 + " " + LINE_2 + "*DEPVAR\n 24\n"},
        ValidDeck{"lower_case_spaces_comments_blank_lines",
                  std::string("** model\n*material,name=@viscohyper\n*user material , constants = 11\n** first line\n") +
                      LINE_1 + "\n** second line\n" + LINE_2},
        ValidDeck{"fortran_numbers_and_trailing_commas",
                  "*USER MATERIAL,CONSTANTS=11\n4.D-1, -4.0d-2, 3E-3, +.02, .2, 0.15, 1e-1, 0.1,\n1., 1.0D1, 1.0D3,\n"},
        ValidDeck{"integral_real_constant_count", std::string("*USER MATERIAL, CONSTANTS=11.\n") + LINE_1 + LINE_2},
        ValidDeck{"crlf_line_ends", "*USER MATERIAL, CONSTANTS=11\r\n0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1\r\n"
                                    "1.0, 10.0, 1000.0\r\n"},
        ValidDeck{"byte_order_mark", std::string("\xEF\xBB\xBF*MATERIAL, NAME=@VISCOHYPER\n*USER MATERIAL, CONSTANTS=11\n") +
                                         LINE_1 + LINE_2},
        ValidDeck{"temperature_after_the_last_constant",
                  std::string("*USER MATERIAL, CONSTANTS=11\n") + LINE_1 + "1.0, 10.0, 1000.0, 293.\n"},
        ValidDeck{"thermal_user_material_skipped",
                  std::string("*USER MATERIAL, CONSTANTS=3, TYPE=THERMAL\n1, 2, 3\n*USER MATERIAL, CONSTANTS=11\n") +
                      LINE_1 + LINE_2},
        ValidDeck{"another_library_and_a_built_in_material_beside_it",
                  std::string("*MATERIAL, NAME=STEEL\n*ELASTIC\n 210000, 0.3\n*MATERIAL, NAME=@OTHERLIB\n"
                              "*USER MATERIAL, CONSTANTS=2\n 1, 2\n*DEPVAR\n 4\n*MATERIAL, NAME=@VISCOHYPER\n"
                              "*USER MATERIAL, CONSTANTS=11\n") +
                      LINE_1 + LINE_2 + "*DEPVAR\n 24\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadDeck {
  const char* name;
  std::string text;
  // Line the message must name, counted from 1; 0 stands for a fault of the deck as a whole, where
  // the location is the file name alone.
  int line;
  // Found anywhere in the message, unlike the location, which must open it.
  const char* fragment;
};
void PrintTo(const BadDeck& c, std::ostream* os) { *os << c.name; }

class RejectsDeck : public ::testing::TestWithParam<BadDeck> {};

TEST_P(RejectsDeck, NamingFileLineAndValue) {
  const BadDeck& bad = GetParam();
  // Reading the deck has to throw; the text of that error is what the checks below examine.
  const std::string message = error_of([&] { deck_constants(bad.text); });
  const std::string location = bad.line ? "model.inp:" + std::to_string(bad.line) + ": " : "model.inp: ";
  EXPECT_EQ(message.rfind(location, 0), 0u) << message;
  EXPECT_NE(message.find(bad.fragment), std::string::npos) << message;
}

// The expected line follows the kind of fault. A wrong count, missing data or temperatures that
// are absent or out of order are reported at the card, a bad value or a short set at the data line
// concerned. When no card exists, or two would fit, there is no single line to name and the entry
// is 0. For a short set the line is the one that lacks values: with 3, 5 and 3 values on three
// lines, the first already misses constants 4–8 and is the one reported.
INSTANTIATE_TEST_SUITE_P(
    Decks, RejectsDeck,
    ::testing::Values(
        BadDeck{"wrong_constant_count", "*MATERIAL, NAME=A\n*USER MATERIAL, CONSTANTS=10\n1,2,3,4,5,6,7,8\n9,10\n", 2,
                "CONSTANTS=10"},
        BadDeck{"constants_parameter_missing", "*USER MATERIAL\n1,2\n", 1, "needs CONSTANTS=11"},
        BadDeck{"nine_values_on_a_line", "*USER MATERIAL, CONSTANTS=11\n1,2,3,4,5,6,7,8,9\n1,2\n", 2,
                "at most 8 values, this one has 9"},
        BadDeck{"constants_missing", "*USER MATERIAL, CONSTANTS=11\n1,2,3,4,5,6,7,8\n9,10\n*DEPVAR\n24\n", 3,
                "has 10 of 11 constants: bulk (constant 11) is missing on this line, and the solver would pass it as 0"},
        BadDeck{"second_line_of_the_set_missing", "*USER MATERIAL, CONSTANTS=11\n1,2,3,4,5,6,7,8\n*DEPVAR\n24\n", 2,
                "has 8 of 11 constants: constants 9–11 (tau2, tau3, bulk) are missing"},
        // The solver reads constants 1–8 from the first line of a set and 9–11
        // from the second, each line on its own: values spread over other
        // lines reach it as zeros and shifted constants.
        BadDeck{"values_spread_over_short_lines",
                "*USER MATERIAL, CONSTANTS=11\n0.4, -0.04, 0.003\n0.02, 0.2, 0.15, 0.1, 0.1\n1.0, 10.0, 1000.0\n", 2,
                "has 3 of 11 constants: constants 4–8 (w2_0, g1, g2, g3, tau1) are missing on this line"},
        BadDeck{"bulk_left_off_the_count", "*USER MATERIAL, CONSTANTS=10\n1,2,3,4,5,6,7,8\n9,10,1000\n", 1,
                "CONSTANTS=10 leaves out bulk (constant 11): the solver would pass only 10 constants and read a "
                "value after them as the set's temperature"},
        BadDeck{"too_many_constants_counted", "*USER MATERIAL, CONSTANTS=13\n1,2,3,4,5,6,7,8\n9,10,11,12,13\n", 1,
                "CONSTANTS=13: 13 constants: this material takes 11 (three branches) or 10 + 2N"},
        BadDeck{"not_a_number", "*USER MATERIAL, CONSTANTS=11\n0.4, -0.04, 0.003x, 0.02, 0.2, 0.15, 0.1, 0.1\n1,2,3\n",
                2, "\"0.003x\""},
        // The solver reads 20 characters of a value: this one it would take
        // as 0.154, the next stops it inside the exponent.
        BadDeck{"value_cut_to_another_number",
                "*USER MATERIAL, CONSTANTS=11\n0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 1.540763645577567e-15\n1,2,3\n",
                2, "\"1.540763645577567e-15\" in *USER MATERIAL data is 21 characters long, and the solver reads only "
                   "the first 20 of a value (\"1.540763645577567e-1\"): write it in at most 20 characters, as "
                   "1.54076364557757e-15"},
        BadDeck{"value_cut_inside_its_exponent",
                "*USER MATERIAL, CONSTANTS=11\n0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1\n1, 1.5419725757906895e-11, 3\n",
                3, "(\"1.5419725757906895e-\")"},
        BadDeck{"empty_field", "*USER MATERIAL, CONSTANTS=11\n0.4, , 0.003, 0.02, 0.2, 0.15, 0.1, 0.1\n1,2,3\n", 2,
                "not a number"},
        BadDeck{"too_many_values_after_the_set", "*USER MATERIAL, CONSTANTS=11\n1,2,3,4,5,6,7,8\n9,10,11,20,21\n", 3,
                "too many values"},
        BadDeck{"no_card", "*MATERIAL, NAME=A\n*ELASTIC\n1, 0.3\n", 0, "no *USER MATERIAL card in the deck (its materials: A)"},
        BadDeck{"no_data", "*USER MATERIAL, CONSTANTS=11\n*DEPVAR\n24\n", 1, "no data lines"},
        BadDeck{"two_sets_without_temperatures",
                "*USER MATERIAL, CONSTANTS=11\n1,2,3,4,5,6,7,8\n9,10,11\n1,2,3,4,5,6,7,8\n9,10,11\n", 1,
                "no temperatures"},
        BadDeck{"temperatures_not_increasing",
                "*USER MATERIAL, CONSTANTS=11\n1,2,3,4,5,6,7,8\n9,10,11,60\n1,2,3,4,5,6,7,8\n9,10,11,20\n", 1,
                "60 then 20"},
        BadDeck{"depvar_not_a_count", "*USER MATERIAL, CONSTANTS=11\n1,2,3,4,5,6,7,8\n9,10,11\n*DEPVAR\n 2.5\n", 5,
                "\"2.5\""},
        BadDeck{"depvar_without_data", "*USER MATERIAL, CONSTANTS=11\n1,2,3,4,5,6,7,8\n9,10,11\n*DEPVAR\n*STEP\n", 4,
                "needs a data line"},
        BadDeck{"two_user_materials_of_eleven", std::string("*MATERIAL, NAME=@A\n*USER MATERIAL, CONSTANTS=11\n") + LINE_1 +
                                                    LINE_2 + "*MATERIAL, NAME=@B\n*USER MATERIAL, CONSTANTS=11\n" + LINE_1 + LINE_2,
                0, "2 user materials with 11 constants (@A, @B); choose one"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeckReader, KeepsEveryMaterialWithItsCardsLinesAndFile) {
  const Deck deck = deck_of(std::string("*NODE\n 1, 0, 0, 0\n*MATERIAL, NAME=STEEL\n*ELASTIC\n 210000, 0.3\n") +
                            "*MATERIAL, NAME=@VISCOHYPER\n*DEPVAR\n 24\n*USER MATERIAL, CONSTANTS=11\n" + LINE_1 +
                            "** comment\n" + LINE_2 + "*STEP\n*STATIC\n 0.1, 1\n*END STEP\n");
  ASSERT_EQ(deck.materials.size(), 2u);
  const DeckMaterial& steel = deck.materials[0];
  EXPECT_EQ(steel.name, "STEEL");
  EXPECT_EQ(steel.line.where(), "model.inp:3");
  ASSERT_EQ(steel.cards.size(), 1u);
  EXPECT_EQ(steel.cards[0].keyword, "ELASTIC");
  ASSERT_EQ(steel.cards[0].data.size(), 1u);
  // The blank that opens the data line in the deck is gone: the text is kept trimmed but otherwise
  // as written, not yet split into numbers.
  EXPECT_EQ(steel.cards[0].data[0].text, "210000, 0.3");
  const DeckMaterial& rubber = deck.materials[1];
  ASSERT_EQ(rubber.cards.size(), 2u) << "the step's cards belong to no material";
  // Cards are looked up by the keyword without its blanks, while the field checked below keeps the
  // written form for messages.
  const DeckCard* user = rubber.card("USERMATERIAL");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->written, "*USER MATERIAL");
  EXPECT_EQ(user->parameter("CONSTANTS"), "11");
  ASSERT_EQ(user->data.size(), 2u);
  // Comment lines are left out of the data yet still counted, so the second data line is number
  // 12, not 11.
  EXPECT_EQ(user->data[1].where(), "model.inp:12");
}

// The model's cards, for the checks around the materials: every card in the
// order read, the cards of materials too, with their data lines, each line
// in the file it stands in.
TEST(DeckReader, KeepsEveryCardOfTheModel) {
  const FileSet files{
      {"model.inp", "*NODE\n 1, 0, 0, 0\n*ELEMENT, TYPE=C3D8, ELSET=PAD\n 1, 1, 2, 3, 4, 5, 6, 7, 8\n"
                    "*INCLUDE, INPUT=material.inp\n 2, 1, 2, 3, 4, 5, 6, 7, 8\n"
                    "*SOLID SECTION, ELSET=PAD, MATERIAL=@VISCOHYPER\n*STEP, NLGEOM\n*STATIC\n 0.1, 1\n*END STEP\n"},
      // The included file ends inside a card: the data after the *INCLUDE
      // belongs to that card.
      {"material.inp", "*MATERIAL, NAME=@VISCOHYPER\n*DENSITY\n 1.1e-9\n*ELSET, ELSET=ALL\n 1\n"},
  };
  const Deck deck = files.read("model.inp");
  std::vector<std::string> keywords;
  for (const DeckCard& card : deck.cards) keywords.push_back(card.keyword);
  // No INCLUDE appears in the list: the reader replaces that line by the cards of the file it
  // names, in place, which is why MATERIAL follows ELEMENT.
  EXPECT_EQ(keywords, (std::vector<std::string>{"NODE", "ELEMENT", "MATERIAL", "DENSITY", "ELSET", "SOLIDSECTION",
                                                "STEP", "STATIC", "ENDSTEP"}));
  const DeckCard& elset = deck.cards[4];
  // One line comes from each file: the included file gives the first and the model file the
  // second. The location therefore has to be stored with each line; one file name for the whole
  // card would be wrong for one of the two.
  ASSERT_EQ(elset.data.size(), 2u);
  EXPECT_EQ(elset.data[0].where(), "material.inp:5");
  EXPECT_EQ(elset.data[1].where(), "model.inp:6");
  EXPECT_EQ(deck.cards[6].parameter("NLGEOM"), "");
  EXPECT_EQ(deck.cards[5].parameter("MATERIAL"), "@VISCOHYPER");
  EXPECT_EQ(deck.cards[3].data.at(0).text, "1.1e-9");
}

TEST(DeckReader, FollowsIncludesRelativeToTheIncludingFile) {
  // Each path is taken from the directory of the file that names it: constants/card.inp, named in
  // run/materials/rubber.inp, becomes run/materials/constants/card.inp. The third file also shows
  // that the quotes are stripped and that the parameter name may be in lower case.
  const FileSet files{
      {"run/model.inp", "*HEADING\n*INCLUDE, INPUT=materials/rubber.inp\n*STEP\n"},
      {"run/materials/rubber.inp", "*MATERIAL, NAME=@VISCOHYPER\n*INCLUDE, input=\"constants/card.inp\"\n*DEPVAR\n 24\n"},
      // The card's data lines may come from the next file.
      {"run/materials/constants/card.inp", std::string("*USER MATERIAL, CONSTANTS=11\n*INCLUDE, INPUT=values.inc\n")},
      {"run/materials/constants/values.inc", std::string(LINE_1) + LINE_2},
  };
  const Deck deck = files.read("run/model.inp");
  // The starting deck counts as a file too: one model and three includes.
  ASSERT_EQ(deck.files.size(), 4u);
  ASSERT_EQ(deck.materials.size(), 1u);
  const UserMaterial material = read_user_material(choose_material(deck, "", "choose one"));
  EXPECT_EQ(material.sets.at(0).values, REFERENCE);
  EXPECT_EQ(material.card.where(), "run/materials/constants/card.inp:1");
  // Each constant remembers its own line, so an error on bulk, the eleventh, points to the second
  // line of values.inc and not to the card, which is in another file.
  EXPECT_EQ(material.sets[0].lines[BULK].where(), "run/materials/constants/values.inc:2");
  EXPECT_EQ(material.depvar_line.where(), "run/materials/rubber.inp:4");
}

TEST(DeckReader, IncludeErrorsNameTheIncludingLine) {
  struct Case {
    FileSet files;
    std::string message;
  };
  // In the third case ../model.inp is named from sub/, and the message shows it reduced to
  // model.inp. The cycle is recognised by that reduced path; compared as sub/../model.inp it would
  // look like a new file. The location is the innermost including line, sub/a.inp:2, not the line
  // of the model that led there.
  const std::vector<Case> cases{
      {{{"model.inp", "*HEADING\n*INCLUDE, INPUT=sub/missing.inp\n"}},
       "model.inp:2: *INCLUDE, INPUT=sub/missing.inp: cannot read deck sub/missing.inp: no such file"},
      {{{"model.inp", "*INCLUDE\n"}}, "model.inp:1: *INCLUDE needs INPUT=file, the file to read in its place"},
      {{{"model.inp", "*INCLUDE, INPUT=sub/a.inp\n"}, {"sub/a.inp", "** a\n*INCLUDE, INPUT=../model.inp\n"}},
       "sub/a.inp:2: *INCLUDE, INPUT=../model.inp: model.inp is already being read (an include cycle)"},
      {{{"model.inp", "*INCLUDE, INPUT=model.inp\n"}},
       "model.inp:1: *INCLUDE, INPUT=model.inp: model.inp is already being read (an include cycle)"},
  };
  // The whole text is compared, so a second location put in front by an outer include would fail
  // as well.
  for (const Case& c : cases) EXPECT_EQ(error_of([&] { c.files.read("model.inp"); }), c.message);
}

// A file included over and over, a few levels deep, multiplies: the reader
// stops at a bound instead of reading without end.
TEST(DeckReader, BoundsTheFilesReadForOneDeck) {
  // Makes a file that includes the same other file twenty times, which is no cycle, since each
  // reading ends before the next begins.
  const auto twenty = [](const std::string& file) {
    std::string text;
    for (int k = 0; k < 20; ++k) text += "*INCLUDE, INPUT=" + file + "\n";
    return text;
  };
  // 20 + 20² + 20³ + 20⁴ files.
  const FileSet files{{"model.inp", twenty("a.inp")}, {"a.inp", twenty("b.inp")}, {"b.inp", twenty("c.inp")},
                      {"c.inp", twenty("d.inp")}, {"d.inp", "** empty\n"}};
  const std::string message = error_of([&] { files.read("model.inp"); });
  // Only the end of the message is checked, since the file and line where the count runs out
  // depend on the order of reading.
  EXPECT_NE(message.find(": more than 10000 files read for one deck"), std::string::npos) << message;
}

TEST(DeckMaterials, ChoosesByNameCaseInsensitivelyAndKeepsDepvar) {
  // SOFT has its *DEPVAR before the user card and HARD after it, so the count must be found in
  // either position and stay with its own material.
  const std::string deck = std::string("*MATERIAL, NAME=SOFT\n*DEPVAR\n30\n*USER MATERIAL, CONSTANTS=11\n") + LINE_1 +
                           "1, 10, 500\n*MATERIAL, NAME=HARD\n*USER MATERIAL, CONSTANTS=11\n" + LINE_1 +
                           "1, 10, 2000\n*DEPVAR\n 26.\n";
  const UserMaterial hard = deck_user_material(deck, "hard");
  EXPECT_EQ(hard.name, "HARD");
  // Both materials share LINE_1 and differ in bulk, 500 against 2000, which makes this the value
  // that tells them apart.
  EXPECT_EQ(hard.sets.at(0).values[BULK], 2000.0);
  EXPECT_EQ(hard.depvar, 26) << "an integral real is a count";
  EXPECT_EQ(deck_user_material(deck, "Soft").depvar, 30);
  // Both cards have eleven constants, so without a name the choice is open. The reader must refuse
  // and list the candidates, not take the first.
  EXPECT_NE(error_of([&] { deck_user_material(deck); }).find("(SOFT, HARD)"), std::string::npos);
  EXPECT_EQ(error_of([&] { deck_user_material(deck, "MEDIUM"); }),
            "model.inp: no *MATERIAL named \"MEDIUM\" in the deck (it has SOFT, HARD)");
  // The name does match here, ignoring case, but the material found is a built-in one. The error
  // therefore stands at its *MATERIAL line and says what to add, instead of claiming that the name
  // is unknown.
  EXPECT_EQ(error_of([&] { deck_user_material("*MATERIAL, NAME=STEEL\n*ELASTIC\n 1, 0.3\n", "steel"); }),
            "model.inp:1: *MATERIAL, NAME=STEEL has no *USER MATERIAL card; add *USER MATERIAL, CONSTANTS=11 with "
            "the 11 constants");
}

TEST(DeckMaterials, ConstantErrorsStandAtTheLineOfTheConstant) {
  const UserMaterial material =
      deck_user_material("*USER MATERIAL, CONSTANTS=11\n0.4, -0.04, 0.003, 0.02, -0.2, 0.15, 0.1, 0.1\n"
                         "1.0, 10.0, 1000.0, 20\n0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1\n1.0, -10.0, 1000.0, 60\n");
  const auto errors = constant_errors(material);
  // The errors are collected over both temperature sets and not ended at the first, so one pass
  // reports everything there is to correct.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].message(),
            "model.inp:2: at temperature 20: g1 (constant 5) = -0.2 is negative: a viscous branch must add stiffness "
            "(g ≥ 0); make it 0 or positive");
  // The first 47 characters end just after "(constant ", so this checks line, temperature and
  // name; the full wording is covered by the error above.
  EXPECT_EQ(errors[1].message().substr(0, 47), "model.inp:5: at temperature 60: tau3 (constant ");
}

TEST(DeckMaterials, InterpolatesLinearlyInTemperatureAndHoldsOutside) {
  // The fourth value on the second line of each set is its temperature. Only tau2, tau3 and bulk
  // differ between the two sets.
  const UserMaterial material = deck_user_material(std::string("*USER MATERIAL, CONSTANTS=11\n") + LINE_1 +
                                                   "1, 10, 1000, 20\n" + LINE_1 + "3, 30, 2000, 60\n");
  ASSERT_EQ(material.sets.size(), 2u);
  EXPECT_EQ(temperature_text(material), "at temperatures 20, 60");
  struct Case {
    double temperature, tau2, bulk;
  };
  // At 30 the weight of the upper set is (30 − 20) / (60 − 20) = 0.25, which gives tau2 = 1 + 0.25
  // × 2 = 1.5 and bulk = 1000 + 0.25 × 1000 = 1250. Below 20 and above 60 the nearest set is used
  // unchanged; carrying the line on to −10 would give tau2 = −0.5, a constant the material
  // rejects.
  for (const Case c : {Case{40.0, 2.0, 1500.0}, Case{30.0, 1.5, 1250.0}, Case{-10.0, 1.0, 1000.0},
                       Case{100.0, 3.0, 2000.0}}) {
    const Constants k = constants_at(material, c.temperature, "give one");
    EXPECT_DOUBLE_EQ(k[TAU2], c.tau2) << "T = " << c.temperature;
    EXPECT_DOUBLE_EQ(k[BULK], c.bulk) << "T = " << c.temperature;
    // Equal in both sets, so interpolation must leave it as it is at any temperature.
    EXPECT_DOUBLE_EQ(k[W1_0], 0.4);
  }
  // With two sets and no temperature there is no sensible default, so the call throws. The last
  // argument closes the message, which lets each caller say how a temperature is given.
  EXPECT_EQ(error_of([&] { constants_at(material, std::nullopt, "give one"); }),
            "model.inp:1: *USER MATERIAL has constants for 2 temperatures (20, 60); give one");
}

}  // namespace
}  // namespace viscohyper::driver
