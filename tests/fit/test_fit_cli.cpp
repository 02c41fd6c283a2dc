// viscohyper fit as a user runs it: the Treloar example with every output,
// CSV files that declare their own test, and a bad file that stops the fit
// with a one-line error and leaves no output behind.
#include <gtest/gtest.h>

#include "cases/case_file.hpp"
#include "cases/deck.hpp"
#include "fit_support.hpp"

namespace viscohyper::driver {
namespace {

using testing::read_file;
using testing::run_program;
using testing::ScratchDirectory;

const std::string EXAMPLE = std::string(VISCOHYPER_SOURCE_DIR) + "/examples/fit-treloar/fit.toml";
const std::string LIBRARY_OPTION = testing::library_file().string();

TEST(FitCli, TreloarExampleWritesTheMaterialBlockTheDeckAndThePlot) {
  const ScratchDirectory dir;
  const auto toml = dir.path() / "material.toml", deck = dir.path() / "material.inp", png = dir.path() / "fit.png";
  const auto run = run_program(dir, {"fit", EXAMPLE, "--toml", toml.string(), "--deck", deck.string(), "--plot",
                                     png.string(), "--library", LIBRARY_OPTION});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* expected : {"w1_0", "w1_1", "w1_2", "w2_0", "± ", "uniaxial", "equibiaxial", "planar",
                               "Stability of the long-term material"})
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  const std::string image = read_file(png);
  ASSERT_GT(image.size(), 8u);
  EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // The two outputs carry the same constants, and both read back.
  const Case c = parse_case(read_file(toml) + "[[step]]\nmode = \"uniaxial\"\nstretch = 2\ntime = 1\nincrements = 4\n",
                            toml.string());
  const auto constants = read_deck_constants(read_file(deck), deck.string());
  EXPECT_EQ(std::vector<double>(c.material.constants.begin(), c.material.constants.end()), constants);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fit.png", "material.inp", "material.toml"}));
}

TEST(FitCli, ViscousExampleFitsThreeBranches) {
  const ScratchDirectory dir;
  const std::string example = std::string(VISCOHYPER_SOURCE_DIR) + "/examples/fit-treloar/viscous.toml";
  const auto run = run_program(dir, {"fit", example, "--library", LIBRARY_OPTION});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* expected : {"branch 1  g1", "branch 2  g2", "branch 3  g3", "instantaneous μ∞(1 + Σg)"})
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
}

TEST(FitCli, CsvFilesDeclareTheirOwnTest) {
  const ScratchDirectory dir;
  const std::string data = read_file(std::string(VISCOHYPER_SOURCE_DIR) + "/data/treloar-1944/planar.csv");
  const auto planar = dir.write("planar.csv", "# Treloar, pure shear\n# test = planar\n" + data);
  const auto run = run_program(dir, {"fit", planar.string(), "--residual", "absolute", "--bulk", "500", "--library",
                                     LIBRARY_OPTION});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("residuals absolute"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("bulk modulus K = 500 MPa (given)"), std::string::npos) << run.out;
}

TEST(FitCli, BadDataStopsWithOneLineAndNoOutputs) {
  const ScratchDirectory dir;
  const auto bad = dir.write("bad.csv", "# test = uniaxial\n1.1,0.1\n1.2\n1.3,0.3\n1.4,0.4\n");
  const auto run = run_program(dir, {"fit", bad.string(), "--toml", (dir.path() / "out.toml").string(), "--deck",
                                     (dir.path() / "out.inp").string(), "--library", LIBRARY_OPTION});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "viscohyper: error: " + bad.string() + ":3: expected 2 columns (stretch, nominal stress), found 1\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"bad.csv"});
}

}  // namespace
}  // namespace viscohyper::driver
