// viscohyper fit as a user runs it: the Treloar example with every output,
// CSV files that declare their own test, and a bad file that stops the fit
// with a one-line error and leaves no output behind.
#include <gtest/gtest.h>

#include "cases/case_file.hpp"
#include "host/stability.hpp"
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
  EXPECT_EQ(c.material.constants, testing::deck_constants(read_file(deck), deck.string()));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fit.png", "material.inp", "material.toml"}));
}

TEST(FitCli, ViscousExampleFitsThreeBranchesAndRefinesJointly) {
  const ScratchDirectory dir;
  const std::string example = std::string(VISCOHYPER_SOURCE_DIR) + "/examples/fit-treloar/viscous.toml";
  const auto staged = run_program(dir, {"fit", example, "--library", LIBRARY_OPTION});
  ASSERT_EQ(staged.status, 0) << staged.err;
  for (const char* expected : {"  1       g1 ", "  2       g2 ", "  3       g3 ", "ḡ_n", "instantaneous μ∞(1 + Σg)"})
    EXPECT_NE(staged.out.find(expected), std::string::npos) << expected << "\n" << staged.out;
  EXPECT_EQ(staged.out.find("Joint refinement"), std::string::npos);
  const auto joint = run_program(dir, {"fit", example, "--joint", "--library", LIBRARY_OPTION});
  ASSERT_EQ(joint.status, 0) << joint.err;
  for (const char* expected : {"Joint refinement of every constant on every curve (K held)", "staged fit",
                               "joint refinement", "Constants of the joint refinement"})
    EXPECT_NE(joint.out.find(expected), std::string::npos) << expected << "\n" << joint.out;
}

TEST(FitCli, CsvFilesDeclareTheirOwnTest) {
  const ScratchDirectory dir;
  const std::string treloar = std::string(VISCOHYPER_SOURCE_DIR) + "/data/treloar-1944/";
  const auto uniaxial = dir.write("uniaxial.csv", "# test = uniaxial\n" + read_file(treloar + "uniaxial.csv"));
  const auto planar = dir.write("planar.csv", "# Treloar, pure shear\n# test = planar\n" + read_file(treloar + "planar.csv"));
  const auto run = run_program(dir, {"fit", uniaxial.string(), planar.string(), "--residual", "absolute", "--bulk",
                                     "2000", "--library", LIBRARY_OPTION});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("residuals absolute"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("bulk modulus K = 2000 MPa (K/μ0 = "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(") (given)"), std::string::npos) << run.out;
  // Pure shear alone cannot tell W1 from W2: the fit says so, and the
  // constants it lands on are unstable, so nothing is written.
  const auto alone = run_program(dir, {"fit", planar.string(), "--toml", (dir.path() / "out.toml").string(),
                                       "--library", LIBRARY_OPTION});
  EXPECT_EQ(alone.status, 1);
  EXPECT_NE(alone.out.find("planar (pure shear) tension alone does not tell w1_0 from w2_0"), std::string::npos)
      << alone.out;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"planar.csv", "uniaxial.csv"}));
}

TEST(FitCli, InfoAndFitNameTheStabilityCriterionAlike) {
  const ScratchDirectory dir;
  const auto info = run_program(dir, {"info", "--library", LIBRARY_OPTION});
  const auto fit = run_program(dir, {"fit", EXAMPLE, "--library", LIBRARY_OPTION});
  ASSERT_EQ(info.status, 0) << info.err;
  ASSERT_EQ(fit.status, 0) << fit.err;
  EXPECT_NE(info.out.find(std::string("Stability (") + STABILITY_CRITERION), std::string::npos) << info.out;
  EXPECT_NE(fit.out.find(std::string("Stability of the long-term material (") + STABILITY_CRITERION),
            std::string::npos)
      << fit.out;
  EXPECT_EQ(fit.out.find("positive definite"), std::string::npos) << fit.out;
}

// Moduli from another tool, relative to the instantaneous modulus, held while
// the hyperelastic part is fitted: the report shows both forms, the outputs
// this material's.
TEST(FitCli, ViscousConstantsFromAnotherToolAreConvertedAndShownInBothForms) {
  const ScratchDirectory dir;
  const std::string treloar = std::string(VISCOHYPER_SOURCE_DIR) + "/data/treloar-1944/";
  const auto fit_case = dir.write(
      "fit.toml", "[material]\nviscous = [0.2, 0.15, 0.05, 0.1, 1, 10]\nprony = \"instantaneous\"\n"
                  "[[test]]\nmode = \"uniaxial\"\nfile = \"" + treloar + "uniaxial.csv\"\n"
                  "[[test]]\nmode = \"equibiaxial\"\nfile = \"" + treloar + "equibiaxial.csv\"\n");
  const auto toml = dir.path() / "material.toml";
  const auto run = run_program(dir, {"fit", fit_case.string(), "--toml", toml.string(), "--library", LIBRARY_OPTION});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* expected :
       {"Viscous part, held as given (converted from ḡ_n relative to the instantaneous modulus)",
        "g1 0.333333    held", "0.2       tau1 0.1 s", "0.15      tau2 1 s", "0.05      tau3 10 s"})
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  const Case c = parse_case(read_file(toml) + "[[step]]\nmode = \"uniaxial\"\nstretch = 2\ntime = 1\nincrements = 4\n",
                            toml.string());
  EXPECT_DOUBLE_EQ(c.material.constants[G1], 0.2 / 0.6);
  EXPECT_DOUBLE_EQ(c.material.constants[G2], 0.15 / 0.6);
  EXPECT_DOUBLE_EQ(c.material.constants[G3], 0.05 / 0.6);
}

// Creep and dynamic data from files, with every panel of the plot.
TEST(FitCli, CreepAndDynamicFilesFitAndPlot) {
  const ScratchDirectory dir;
  const std::string examples = std::string(VISCOHYPER_SOURCE_DIR) + "/examples/fit-treloar/";
  const auto png = dir.path() / "fit.png";
  const auto run = run_program(dir, {"fit", examples + "creep-dma.toml", "--plot", png.string(), "--library",
                                     LIBRARY_OPTION});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* expected : {"creep", "dma", "stretch ", "storage ", "loss ", "tan δ "})
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  const std::string image = read_file(png);
  ASSERT_GT(image.size(), 8u);
  EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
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
