// viscohyper fit past its command line: the input read once from the fit
// case, the data files and the command line, and the settings and outputs
// each path takes from them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "driver_support.hpp"
#include "fit/fit_command.hpp"

namespace viscohyper::driver::testing {
namespace {

const std::string SOURCE = VISCOHYPER_SOURCE_DIR;
const std::string TENSION = SOURCE + "/data/treloar-1944/uniaxial.csv";
const std::string SWEEP = SOURCE + "/tests/fit/data/dma-temperature-sweep.csv";

// A uniaxial curve in kPa, whose values in Pa differ in the last bit when
// converted through MPa first.
const char* KPA_CURVE = "# test = uniaxial\nstretch,nominal_stress_kPa\n1.1,0.1\n1.2,0.2\n1.3,0.3\n1.4,0.4\n1.5,0.7\n";

// --stress-unit over the case's [units]: each value converted once, from the
// file's kPa to Pa, as when no case declares a unit at all.
TEST(FitInput, CommandLineUnitOverTheCaseConvertsFromTheFileOnce) {
  const ScratchDirectory dir;
  const auto curve = dir.write("u.csv", KPA_CURVE);
  const auto fit_case =
      dir.write("fit.toml", "[units]\nstress = \"MPa\"\n\n[[test]]\nmode = \"uniaxial\"\nfile = \"u.csv\"\n");
  FitRequest over_case;
  over_case.inputs = {fit_case.string()};
  over_case.units.stress = "Pa";
  FitRequest alone;
  alone.inputs = {curve.string()};
  alone.units.stress = "Pa";
  const FitInput a = read_fit_input(over_case);
  const FitInput b = read_fit_input(alone);
  EXPECT_EQ(a.units.stress, "Pa");
  EXPECT_EQ(a.stress_unit_origin, "--stress-unit");
  ASSERT_EQ(a.curves.size(), 1u);
  ASSERT_EQ(a.curves[0].points.size(), b.curves[0].points.size());
  for (std::size_t i = 0; i < a.curves[0].points.size(); ++i)
    EXPECT_EQ(a.curves[0].points[i].measured, b.curves[0].points[i].measured) << "point " << i;
  EXPECT_EQ(a.curves[0].conversion, b.curves[0].conversion);
  EXPECT_NE(a.curves[0].conversion.find("from kPa to Pa"), std::string::npos) << a.curves[0].conversion;
}

// The command line's bulk modulus or Poisson's ratio replaces the case's,
// whichever of the two it gave.
TEST(FitInput, CommandLineBulkOrPoissonReplacesTheCases) {
  const ScratchDirectory dir;
  dir.write("u.csv", KPA_CURVE);
  const auto fit_case = dir.write(
      "fit.toml", "[material]\npoisson = 0.45\n\n[[test]]\nmode = \"uniaxial\"\nfile = \"u.csv\"\n");
  FitRequest request;
  request.inputs = {fit_case.string()};
  request.bulk = 2000.0;
  const FitInput with_bulk = read_fit_input(request);
  EXPECT_EQ(with_bulk.bulk, 2000.0);
  EXPECT_FALSE(with_bulk.poisson);
  request.bulk.reset();
  request.poisson = 0.49;
  const FitInput with_poisson = read_fit_input(request);
  EXPECT_EQ(with_poisson.poisson, 0.49);
  EXPECT_FALSE(with_poisson.bulk);
}

// The hyperelastic part of a sweep's spectrum is fitted with the residual
// the case names, as with the same residual on the command line.
TEST(FitPlan, SweepTensionFitTakesTheCasesResidual) {
  const ScratchDirectory dir;
  const auto fit_case = dir.write("fit.toml", "residual = \"absolute\"\n\n[units]\nstress = \"MPa\"\n\n"
                                              "[[test]]\nmode = \"uniaxial\"\nfile = \"" + TENSION + "\"\n\n"
                                              "[[test]]\nmode = \"dma\"\nfile = \"" + SWEEP + "\"\n");
  const auto constants_of = [&](const std::vector<std::string>& args) {
    const auto json = dir.path() / "fit.json";
    std::vector<std::string> command{"fit"};
    command.insert(command.end(), args.begin(), args.end());
    command.insert(command.end(), {"--json", json.string()});
    const Outcome run = run_viscohyper(command, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    const auto constants = nlohmann::json::parse(read_file(json))["constants"].get<std::vector<double>>();
    return std::vector<double>(constants.begin(), constants.begin() + 5);  // w1_0 .. w2_0, K
  };
  FitRequest plain;
  plain.inputs = {fit_case.string()};
  plain.residual = "relative";
  const FitInput input = read_fit_input(plain);
  EXPECT_EQ(plan_fit(plain, input).settings.residual, ResidualKind::relative);
  plain.residual.clear();
  EXPECT_EQ(plan_fit(plain, input).settings.residual, ResidualKind::absolute);
  EXPECT_EQ(plan_fit(plain, input).path, FitPath::spectrum);
  const auto from_case = constants_of({fit_case.string()});
  const auto relative = constants_of({fit_case.string(), "--residual", "relative"});
  const auto absolute = constants_of({fit_case.string(), "--residual", "absolute"});
  EXPECT_EQ(from_case, absolute);
  EXPECT_NE(from_case, relative);
}

// --master-csv asks for the spectrum's master curve: a three-branch fit has
// none, so it is refused before anything is written.
TEST(FitPlan, MasterCurveOfAThreeBranchFitIsRefused) {
  const ScratchDirectory dir;
  const Outcome run = run_viscohyper({"fit", SOURCE + "/examples/fit-treloar/fit.toml", "--master-csv",
                                      (dir.path() / "master.csv").string(), "--toml",
                                      (dir.path() / "m.toml").string(), "--library", VISCOHYPER_TEST_LIBRARY},
                                     dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("--master-csv: the data are at one temperature and fitted with three branches"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace viscohyper::driver::testing
