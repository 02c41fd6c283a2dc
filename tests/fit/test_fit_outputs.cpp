// The fitted constants as written for the user: the deck fragment reads back
// through the driver's deck reader, and the [material] block through its case
// reader, to the same doubles.
#include <gtest/gtest.h>

#include "cases/case_file.hpp"
#include "driver_support.hpp"
#include "fit/fit_report.hpp"

namespace viscohyper::driver {
namespace {

FitResult awkward_result() {
  FitResult result;
  // Values whose shortest round-trip text is long, tiny or has an exponent.
  result.constants = {1.0 / 3.0, -2.5e-3, 1e-7, 0.04, 0.3, 0.0, 0.1, 0.1, 1.0, 12.5, 2.0 / 3.0 * 1e3};
  return result;
}

FitInput some_input() {
  FitInput input;
  TestCurve curve;
  curve.source = "u.csv";
  curve.points.push_back({1.1, 0.1, 0.0, 2});
  input.curves.push_back(curve);
  return input;
}

TEST(FitOutputs, DeckFragmentReadsBackToTheSameConstants) {
  const FitResult result = awkward_result();
  const std::string deck = deck_fragment(some_input(), result);
  const UserMaterial material = testing::deck_user_material(deck, "", "fragment.inp");
  EXPECT_EQ(material.name, "@VISCOHYPER");
  ASSERT_EQ(material.sets.size(), 1u);
  EXPECT_EQ(material.sets[0].values, result.constants);
  EXPECT_EQ(material.depvar, STATE_VARIABLE_COUNT);
  // Eight values on the first data line, three on the second.
  EXPECT_NE(deck.find("*USER MATERIAL, CONSTANTS=11\n 0.3333333333333333, -0.0025, 1e-07, 0.04, 0.3, 0, 0.1, 0.1,\n"
                      " 1, 12.5, 666.6666666666666\n*DEPVAR\n 24\n"),
            std::string::npos)
      << deck;
}

TEST(FitOutputs, MaterialBlockIsACaseFileMaterial) {
  const FitResult result = awkward_result();
  const std::string text = material_toml_block(some_input(), result) +
                           "[[step]]\nmode = \"uniaxial\"\nstretch = 1.2\ntime = 1\nincrements = 1\n";
  const Case c = parse_case(text, "fitted.toml");
  EXPECT_EQ(c.material.constants, result.constants);
}

}  // namespace
}  // namespace viscohyper::driver
