// The deck fragment shipped for solver users (examples/solver-material.inp)
// and the card the README shows for it, read with the driver's deck reader
// as a solver reads them: the material a host resolves as @VISCOHYPER, its
// 11 constants and the 24 state variables.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "deck_support.hpp"

namespace viscohyper::driver {
namespace {

// The filled rubber of the fragment, slots 1-11 in card order.
const Constants SHIPPED{0.5, -0.04, 0.003, 0.05, 0.30, 0.20, 0.10, 0.1, 1.0, 10.0, 1000.0};
constexpr int STATE_VARIABLES = 24;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void expect_shipped_material(const std::string& text, const std::string& source) {
  const Deck deck = testing::deck_of(text, source);
  ASSERT_EQ(deck.materials.size(), 1u) << source;
  const UserMaterial material = read_user_material(choose_material(deck, "@viscohyper", "choose one"));
  EXPECT_EQ(material.name, "@VISCOHYPER") << source;
  ASSERT_EQ(material.sets.size(), 1u) << source;
  EXPECT_FALSE(material.sets[0].temperature) << source;
  // Exact: both texts hold these decimal literals, parsed as the compiler does.
  const Constants constants = constants_at(material, std::nullopt, source);
  for (std::size_t k = 0; k < SHIPPED.size(); ++k) EXPECT_EQ(constants[k], SHIPPED[k]) << source << ": constant " << k + 1;
  EXPECT_EQ(material.depvar, STATE_VARIABLES) << source;
}

TEST(ShippedDeck, SolverMaterialFragmentDeclaresTheMaterial) {
  const std::string path = std::string(VISCOHYPER_SOURCE_DIR) + "/examples/solver-material.inp";
  expect_shipped_material(read_text(path), path);
}

// The README's "Using it in a solver" quotes the fragment; both must declare
// the same material.
TEST(ShippedDeck, ReadmeCardMatchesTheFragment) {
  const std::string path = std::string(VISCOHYPER_SOURCE_DIR) + "/README.md";
  const std::string readme = read_text(path);
  const auto card = readme.find("*MATERIAL, NAME=@VISCOHYPER");
  ASSERT_NE(card, std::string::npos) << path << " shows no *MATERIAL card";
  const auto fence = readme.find("```", card);
  ASSERT_NE(fence, std::string::npos) << path << ": the card's code block does not end";
  expect_shipped_material(readme.substr(card, fence - card), path + " (the card)");
}

}  // namespace
}  // namespace viscohyper::driver
