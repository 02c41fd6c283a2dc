// The *USER MATERIAL reader: what a solver deck may contain, and a message
// naming file, line and value for everything it must reject.
#include <gtest/gtest.h>

#include "input/deck.hpp"
#include "common/error.hpp"

namespace viscohyper::driver {
namespace {

const Constants REFERENCE{0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1.0, 10.0, 1000.0};

struct ValidDeck {
  const char* name;
  const char* text;
};
void PrintTo(const ValidDeck& c, std::ostream* os) { *os << c.name; }

class ReadsDeck : public ::testing::TestWithParam<ValidDeck> {};

TEST_P(ReadsDeck, GivesTheElevenConstants) {
  const auto constants = read_deck_constants(GetParam().text, "model.inp");
  ASSERT_EQ(constants.size(), 11u);
  for (int k = 0; k < 11; ++k) EXPECT_EQ(constants[k], REFERENCE[k]) << "constant " << k + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Decks, ReadsDeck,
    ::testing::Values(
        ValidDeck{"card_as_documented",
                  "*MATERIAL, NAME=@VISCOHYPER\n*USER MATERIAL, CONSTANTS=11\n"
                  " 0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1,\n 1.0, 10.0, 1000.0\n*DEPVAR\n 24\n"},
        ValidDeck{"lower_case_spaces_comments_blank_lines",
                  "** model\n*material,name=@viscohyper\n*user material , constants = 11\n** first line\n"
                  "0.4,-0.04,0.003,0.02,0.2,0.15,0.1,0.1\n\n** second line\n1.0,10.0,1000.0\n"},
        ValidDeck{"fortran_numbers_and_trailing_commas",
                  "*USER MATERIAL,CONSTANTS=11\n4.D-1, -4.0d-2, 3E-3, +.02, .2, 0.15, 1e-1, 0.1,\n1., 1.0D1, 1.0D3,\n"},
        ValidDeck{"crlf_line_ends", "*USER MATERIAL, CONSTANTS=11\r\n0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1\r\n"
                                    "1.0, 10.0, 1000.0\r\n"},
        ValidDeck{"temperature_after_the_last_constant",
                  "*USER MATERIAL, CONSTANTS=11\n0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1\n1.0, 10.0, 1000.0, 293.\n"},
        ValidDeck{"values_spread_over_short_lines",
                  "*USER MATERIAL, CONSTANTS=11\n0.4, -0.04, 0.003\n0.02, 0.2, 0.15, 0.1, 0.1\n1.0, 10.0, 1000.0\n"},
        ValidDeck{"thermal_user_material_skipped",
                  "*USER MATERIAL, CONSTANTS=3, TYPE=THERMAL\n1, 2, 3\n*USER MATERIAL, CONSTANTS=11\n"
                  "0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1\n1.0, 10.0, 1000.0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadDeck {
  const char* name;
  const char* text;
  int line;
  const char* fragment;
};
void PrintTo(const BadDeck& c, std::ostream* os) { *os << c.name; }

class RejectsDeck : public ::testing::TestWithParam<BadDeck> {};

TEST_P(RejectsDeck, NamingFileLineAndValue) {
  const BadDeck& bad = GetParam();
  try {
    read_deck_constants(bad.text, "model.inp");
    FAIL() << "accepted";
  } catch (const DriverError& error) {
    const std::string message = error.what();
    const std::string location = bad.line ? "model.inp:" + std::to_string(bad.line) + ": " : "model.inp: ";
    EXPECT_EQ(message.rfind(location, 0), 0u) << message;
    EXPECT_NE(message.find(bad.fragment), std::string::npos) << message;
  }
}

constexpr const char* LINE_1 = "0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1\n";

INSTANTIATE_TEST_SUITE_P(
    Decks, RejectsDeck,
    ::testing::Values(
        BadDeck{"wrong_constant_count", "*MATERIAL, NAME=A\n*USER MATERIAL, CONSTANTS=10\n1,2,3,4,5,6,7,8\n9,10\n", 2,
                "CONSTANTS=10"},
        BadDeck{"constants_parameter_missing", "*USER MATERIAL\n1,2\n", 1, "needs CONSTANTS=11"},
        BadDeck{"nine_values_on_a_line", "*USER MATERIAL, CONSTANTS=11\n1,2,3,4,5,6,7,8,9\n1,2\n", 2,
                "at most 8 values, this one has 9"},
        BadDeck{"constants_missing", "*USER MATERIAL, CONSTANTS=11\n1,2,3,4,5,6,7,8\n9,10\n*DEPVAR\n24\n", 2,
                "has 10 of 11 constants"},
        BadDeck{"not_a_number", "*USER MATERIAL, CONSTANTS=11\n0.4, -0.04, 0.003x, 0.02, 0.2, 0.15, 0.1, 0.1\n1,2,3\n",
                2, "\"0.003x\""},
        BadDeck{"empty_field", "*USER MATERIAL, CONSTANTS=11\n0.4, , 0.003, 0.02, 0.2, 0.15, 0.1, 0.1\n1,2,3\n", 2,
                "not a number"},
        BadDeck{"too_many_values_after_the_set", "*USER MATERIAL, CONSTANTS=11\n1,2,3,4,5,6,7,8\n9,10,11,20,21\n", 3,
                "too many values"},
        BadDeck{"no_card", "*MATERIAL, NAME=A\n*ELASTIC\n1, 0.3\n", 0, "no *USER MATERIAL"},
        BadDeck{"no_data", "*USER MATERIAL, CONSTANTS=11\n*DEPVAR\n24\n", 1, "no data lines"},
        BadDeck{"two_sets_without_temperatures",
                "*USER MATERIAL, CONSTANTS=11\n1,2,3,4,5,6,7,8\n9,10,11\n1,2,3,4,5,6,7,8\n9,10,11\n", 1,
                "no temperatures"},
        BadDeck{"temperatures_not_increasing",
                "*USER MATERIAL, CONSTANTS=11\n1,2,3,4,5,6,7,8\n9,10,11,60\n1,2,3,4,5,6,7,8\n9,10,11,20\n", 1,
                "60 then 20"},
        BadDeck{"depvar_not_a_count", "*USER MATERIAL, CONSTANTS=11\n1,2,3,4,5,6,7,8\n9,10,11\n*DEPVAR\n 2.5\n", 5,
                "\"2.5\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeckMaterials, ChoosesByNameCaseInsensitivelyAndKeepsDepvar) {
  const std::string deck = std::string("*MATERIAL, NAME=SOFT\n*DEPVAR\n30\n*USER MATERIAL, CONSTANTS=11\n") + LINE_1 +
                           "1, 10, 500\n*MATERIAL, NAME=HARD\n*USER MATERIAL, CONSTANTS=11\n" + LINE_1 +
                           "1, 10, 2000\n*DEPVAR\n 26\n";
  const auto materials = read_deck_materials(deck, "model.inp");
  ASSERT_EQ(materials.size(), 2u);
  const auto& hard = select_deck_material(materials, "hard", "model.inp");
  EXPECT_EQ(hard.name, "HARD");
  EXPECT_EQ(hard.constant_sets.at(0)[BULK], 2000.0);
  EXPECT_EQ(hard.depvar, 26);
  EXPECT_EQ(select_deck_material(materials, "Soft", "model.inp").depvar, 30);

  EXPECT_THROW(
      {
        try {
          select_deck_material(materials, "", "model.inp");
        } catch (const DriverError& e) {
          EXPECT_NE(std::string(e.what()).find("SOFT, HARD"), std::string::npos) << e.what();
          throw;
        }
      },
      DriverError);
  EXPECT_THROW(select_deck_material(materials, "MEDIUM", "model.inp"), DriverError);
}

TEST(DeckMaterials, InterpolatesLinearlyInTemperatureAndHoldsOutside) {
  const std::string deck = std::string("*USER MATERIAL, CONSTANTS=11\n") + LINE_1 + "1, 10, 1000, 20\n" + LINE_1 +
                           "3, 30, 2000, 60\n";
  const auto materials = read_deck_materials(deck, "model.inp");
  const auto& material = select_deck_material(materials, "", "model.inp");
  ASSERT_EQ(material.temperatures, (std::vector<double>{20.0, 60.0}));
  struct Case {
    double temperature, tau2, bulk;
  };
  for (const Case c : {Case{40.0, 2.0, 1500.0}, Case{30.0, 1.5, 1250.0}, Case{-10.0, 1.0, 1000.0},
                       Case{100.0, 3.0, 2000.0}}) {
    const Constants k = constants_at(material, c.temperature, "model.inp");
    EXPECT_DOUBLE_EQ(k[TAU2], c.tau2) << "T = " << c.temperature;
    EXPECT_DOUBLE_EQ(k[BULK], c.bulk) << "T = " << c.temperature;
    EXPECT_DOUBLE_EQ(k[W1_0], 0.4);
  }
  try {
    constants_at(material, std::nullopt, "model.inp");
    FAIL() << "no temperature accepted";
  } catch (const DriverError& e) {
    EXPECT_NE(std::string(e.what()).find("(20, 60)"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace viscohyper::driver
