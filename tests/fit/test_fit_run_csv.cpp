// A run's CSV read back as test data: the load path from its strains, the
// test from its steps, the columns it needs, and one-line errors for runs no
// fit can take. The CSVs are the driver's own, written from runs of the real
// library; the program's round trip (run a case, fit its CSV, get the
// constants back) is at the end.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "input/case_file.hpp"
#include "input/measurements.hpp"
#include "fit_support.hpp"
#include "report/csv.hpp"

namespace viscohyper::driver {
namespace {

using testing::error_of;
using testing::material_library;
using testing::read_file;
using testing::run_program;
using testing::ScratchDirectory;
using testing::stretch_step;

const std::string LIBRARY_OPTION = testing::library_file().string();

Step creep_step(double stress, double time, int increments, StressMeasure measure = StressMeasure::nominal) {
  Step s = stretch_step(Mode::creep, stress, time, increments);
  s.measure = measure;
  return s;
}

// The constants of a [material] block that fit --toml wrote.
Constants case_constants(const std::string& block) {
  return parse_case(block + "[[step]]\nmode = \"uniaxial\"\nstretch = 1.1\ntime = 1\nincrements = 1\n", "fitted.toml")
      .material.constants;
}

std::string run_csv(const std::vector<Step>& steps, bool state = false) {
  const History history = simulate(material_library(), testing::make_case(testing::rubber(0.3, 0.2, 0.1), steps));
  std::ostringstream out;
  write_csv(out, history, state);
  return out.str();
}

TEST(FitRunCsv, ReadsTheTestTheStepsHold) {
  struct Run {
    const char* name;
    std::vector<Step> steps;
    bool state;
    TestDeclaration declared;
    TestKind kind;
    std::size_t points;
    std::string reading;
  };
  TestDeclaration as_uniaxial;
  as_uniaxial.kind = TestKind::uniaxial;
  as_uniaxial.origin = "fit.toml:7";
  TestDeclaration agreeing;
  agreeing.kind = TestKind::relaxation;
  agreeing.stretch = 1.5;
  agreeing.ramp_time = 0.1;
  agreeing.origin = "fit.toml:7";
  const std::vector<Run> runs{
      {"tension and back",
       {stretch_step(Mode::uniaxial, 2.0, 1.0, 10), stretch_step(Mode::uniaxial, 1.0, 1.0, 10)}, false, {},
       TestKind::uniaxial, 10,
       "the CSV of a run, read as a uniaxial tension curve (stretch, P11) from step 1; its rows from t = 1.1 on "
       "(step 2), where the stretch turns back, left out"},
      {"planar in two ramps", {stretch_step(Mode::planar, 1.5, 1.0, 5), stretch_step(Mode::planar, 2.0, 1.0, 5)}, true,
       {}, TestKind::planar, 10, "the CSV of a run, read as a planar tension curve (stretch, P11) from steps 1–2"},
      {"equibiaxial relaxation",
       {stretch_step(Mode::equibiaxial, 1.5, 0.1, 5), stretch_step(Mode::equibiaxial, 1.5, 10.0, 20, Spacing::log)},
       false, {}, TestKind::relaxation, 25,
       "the CSV of a run, read as an equibiaxial relaxation test (time, P11): λ = 1.5 held from t = 0.1 (steps 1–2)"},
      {"creep and recovery",
       {creep_step(0.6, 0.1, 5), creep_step(0.6, 10.0, 20), creep_step(0.0, 0.1, 5), creep_step(0.0, 10.0, 10)}, true,
       {}, TestKind::creep, 25,
       "the CSV of a run, read as a creep test (time, stretch): P11 = 0.6 held from t = 0.1 (steps 1–2); steps 3–4 "
       "left out"},
      {"the ramp of a relaxation run, as the fit case asks",
       {stretch_step(Mode::uniaxial, 1.5, 0.1, 5), stretch_step(Mode::uniaxial, 1.5, 10.0, 20)}, false, as_uniaxial,
       TestKind::uniaxial, 5,
       "the CSV of a run, read as a uniaxial tension curve (stretch, P11) from step 1; its rows from t = 0.6 on "
       "(step 2), where the stretch is held, left out"},
      {"relaxation the fit case describes alike",
       {stretch_step(Mode::uniaxial, 1.5, 0.1, 5), stretch_step(Mode::uniaxial, 1.5, 10.0, 20)}, false, agreeing,
       TestKind::relaxation, 25,
       "the CSV of a run, read as a uniaxial relaxation test (time, P11): λ = 1.5 held from t = 0.1 (steps 1–2)"},
  };
  for (const Run& run : runs) {
    const std::string text = run_csv(run.steps, run.state);
    const TestCurve curve = parse_test_curve(text, "run.csv", run.declared);
    EXPECT_EQ(curve.kind, run.kind) << run.name;
    ASSERT_EQ(curve.points.size(), run.points) << run.name;
    EXPECT_EQ(curve.reading, run.reading) << run.name;
    // Each point is its row of the CSV, at the row's line.
    std::istringstream rows(text);
    std::string line;
    for (int n = 1; n <= curve.points.back().line; ++n) std::getline(rows, line);
    const double last_x = std::stod(line.substr(0, line.find(',')));
    if (curve.ramp_and_hold()) {
      EXPECT_EQ(curve.points.back().x, last_x) << run.name;
    }
    EXPECT_EQ(curve.points.front().line, 3) << run.name << ": the row after the state at rest";
  }
  const TestCurve relaxation = parse_test_curve(run_csv(runs[2].steps), "run.csv");
  EXPECT_EQ(relaxation.relaxation.loading, TestKind::equibiaxial);
  EXPECT_EQ(relaxation.relaxation.stretch, 1.5);
  EXPECT_EQ(relaxation.relaxation.ramp_time, 0.1);
  const TestCurve creep = parse_test_curve(run_csv(runs[3].steps), "run.csv");
  EXPECT_EQ(creep.creep.stress, 0.6);
  EXPECT_EQ(creep.creep.ramp_time, 0.1);
  EXPECT_GT(creep.points.back().measured, creep.points[4].measured) << "the stretch creeps";
}

TEST(FitRunCsv, RunsNoFitCanTakeNameTheLine) {
  const std::string tension = run_csv({stretch_step(Mode::uniaxial, 1.5, 0.1, 5)});
  const std::string relaxation =
      run_csv({stretch_step(Mode::uniaxial, 1.5, 0.1, 5), stretch_step(Mode::uniaxial, 1.5, 10.0, 20)});
  const std::string header = tension.substr(0, tension.find('\n') + 1);
  std::string cut_row = tension;
  cut_row.erase(cut_row.rfind(','));  // the last row one field short
  struct Bad {
    const char* name;
    std::string text;
    TestDeclaration declared;
    std::string message;
  };
  TestDeclaration equibiaxial, stretch_two, dma;
  equibiaxial.kind = TestKind::equibiaxial;
  stretch_two.stretch = 2.0;
  dma.kind = TestKind::dma;
  for (auto* d : {&equibiaxial, &stretch_two, &dma}) d->origin = "fit.toml:7";
  const std::string cyclic = run_csv({stretch_step(Mode::uniaxial, 1.5, 1.0, 5), stretch_step(Mode::uniaxial, 1.0, 1.0, 5),
                                      stretch_step(Mode::uniaxial, 1.0, 10.0, 5)});
  const std::string pk2_creep = run_csv({creep_step(0.6, 0.1, 5, StressMeasure::pk2),
                                         creep_step(0.6, 10.0, 5, StressMeasure::pk2)});
  const std::vector<Bad> cases{
      {"simple shear", run_csv({stretch_step(Mode::simple_shear, 0.5, 1.0, 5)}), {},
       "run.csv:3: E12 = 0.05: the run shears, and fit takes uniaxial, equibiaxial and planar tests (and relaxation and "
       "creep along them)"},
      {"volumetric", run_csv({stretch_step(Mode::volumetric, 0.99, 1.0, 2)}), {},
       "run.csv:4: the run is volumetric (E11 = E22 = E33), and fit takes uniaxial, equibiaxial and planar tests"},
      {"a cycle before the hold", cyclic, {},
       "run.csv:3: stretch = 1.1 at t = 0.2: steps 1–2 before the hold of step 3 must be one linear ramp from rest, "
       "as in a relaxation test; a fit "
       "case's mode = \"uniaxial\" takes the rows that load from rest as a tension curve instead"},
      {"another load path than the fit case's", tension, equibiaxial,
       "run.csv:1: the run is a uniaxial test (E22 = E33), but fit.toml:7 says equibiaxial"},
      {"another held stretch than the fit case's", relaxation, stretch_two,
       "run.csv:7: the run holds λ = 1.5 from t = 0.1, but fit.toml:7 says stretch = 2"},
      {"no dynamic test", tension, dma, "run.csv:1: a run's CSV holds no dynamic test: fit.toml:7 says dma"},
      {"no hold for a relaxation test", tension,
       [] {
         TestDeclaration d;
         d.kind = TestKind::relaxation;
         d.origin = "fit.toml:7";
         return d;
       }(),
       "run.csv:1: the run holds no stretch after a ramp from rest, so it is no relaxation test as fit.toml:7 says"},
      {"a row cut short", cut_row, {},
       "run.csv:7: expected 25 columns, as the header of a run's CSV names, found 24"},
      {"no state at rest", header + tension.substr(tension.find('\n', header.size()) + 1), {},
       "run.csv:2: the first row of a run's CSV is its state at rest (step 0, t = 0), got step 1 at t = 0.020000000000000004"},
  };
  for (const Bad& bad : cases)
    EXPECT_EQ(error_of([&] { parse_test_curve(bad.text, "run.csv", bad.declared); }), bad.message) << bad.name;
  // Creep under S11 holds no P11, and its stretch creeps: no tension curve either.
  const std::string pk2 = error_of([&] { parse_test_curve(pk2_creep, "run.csv"); });
  EXPECT_TRUE(pk2.starts_with("run.csv:3: stretch = ")) << pk2;
  EXPECT_NE(pk2.find(": step 1 does not ramp the stretch linearly in time"), std::string::npos) << pk2;
}

// What a user does: run a case, fit its CSV, get the constants back. The
// relaxation run's spectrum comes back to 1e-3 (the fit integrates the
// history in its own increments), a slow tension run's hyperelastic part to
// the Newton tolerance.
constexpr double SPECTRUM_RTOL = 1e-3;
constexpr double HYPERELASTIC_RTOL = 1e-6;

TEST(FitRunCsv, ARunsCsvFitsBackToItsConstants) {
  const ScratchDirectory dir;
  const std::string examples = std::string(VISCOHYPER_SOURCE_DIR) + "/examples/";
  const auto relaxation = dir.path() / "relaxation.csv";
  ASSERT_EQ(run_program(dir, {"run", examples + "relaxation.toml", "--csv", relaxation.string(), "--library",
                              LIBRARY_OPTION}).status, 0);
  const auto fit_case = dir.write(
      "refit.toml", "[units]\nstress = \"MPa\"\ntime = \"s\"\n[material]\nbulk = 1000\n"
                    "hyperelastic = [0.4, -0.04, 0.003, 0.02]\n[[test]]\nfile = \"relaxation.csv\"\n");
  const auto toml = dir.path() / "fitted.toml";
  // --branches 3: the three-branch fit, which integrates the run's own ramp at
  // λ = 1.8; the spectrum that the run's four decades of time would take by
  // default reads the hold as after a ramp of a linear solid.
  const auto fit = run_program(
      dir, {"fit", fit_case.string(), "--branches", "3", "--toml", toml.string(), "--library", LIBRARY_OPTION});
  ASSERT_EQ(fit.status, 0) << fit.err;
  EXPECT_NE(fit.out.find(relaxation.string() + ": the CSV of a run, read as a uniaxial relaxation test (time, P11): "
                                               "λ = 1.8 held from t = 0.05 (steps 1–2)"),
            std::string::npos)
      << fit.out;
  const Constants fitted = case_constants(read_file(toml));
  const Constants truth{0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1.0, 10.0, 1000.0};
  for (int k = G1; k <= TAU3; ++k) EXPECT_NEAR(fitted[k], truth[k], SPECTRUM_RTOL * truth[k]) << CLASSIC_NAMES[k];

  // Slow enough (10 s against τ3 = 1 s) without branches: the relaxed curve, from the command line.
  const auto tension_case = dir.write(
      "tension.toml", "[material]\nconstants = [0.4, -0.04, 0.003, 0.02, 0, 0, 0, 0.1, 1, 1, 1000]\n"
                      "[[step]]\nmode = \"uniaxial\"\nstretch = 3\ntime = 10\nincrements = 30\n");
  const auto tension = dir.path() / "tension.csv";
  ASSERT_EQ(run_program(dir, {"run", tension_case.string(), "--csv", tension.string(), "--library", LIBRARY_OPTION})
                .status,
            0);
  const auto back = run_program(dir, {"fit", tension.string(), "--bulk", "1000", "--toml", "-", "--library",
                                      LIBRARY_OPTION});
  ASSERT_EQ(back.status, 0) << back.err;
  const Constants hyperelastic = case_constants(back.out);
  for (int k = W1_0; k <= W2_0; ++k)
    EXPECT_NEAR(hyperelastic[k], truth[k], HYPERELASTIC_RTOL * std::abs(truth[k])) << CLASSIC_NAMES[k];
}

// The same run's CSV by default: its four decades of time take the spectrum,
// which fits the hold after the run's ramp, keeps the fit case's hyperelastic
// part, finds the three branches and says that a ramp to λ = 1.8 is read as a
// linear solid's (the times come back; the strengths of the branches near the
// ramp time only roughly).
TEST(FitRunCsv, ARunsCsvTakesTheSpectrumByDefault) {
  const ScratchDirectory dir;
  const auto relaxation = dir.path() / "relaxation.csv";
  ASSERT_EQ(run_program(dir, {"run", std::string(VISCOHYPER_SOURCE_DIR) + "/examples/relaxation.toml", "--csv",
                              relaxation.string(), "--library", LIBRARY_OPTION})
                .status,
            0);
  const auto fit_case = dir.write(
      "refit.toml", "[units]\nstress = \"MPa\"\ntime = \"s\"\n[material]\nbulk = 1000\n"
                    "hyperelastic = [0.4, -0.04, 0.003, 0.02]\n[[test]]\nfile = \"relaxation.csv\"\n");
  const auto toml = dir.path() / "fitted.toml";
  const auto fit = run_program(dir, {"fit", fit_case.string(), "--toml", toml.string(), "--library", LIBRARY_OPTION});
  ASSERT_EQ(fit.status, 0) << fit.err;
  for (const char* said : {"the hold fitted as the response to the linear ramp of 0.05 s before it",
                           "note: the ramp to λ = 1.8 is read as a linear solid's",
                           "Hyperelastic part: held, as the fit case gives it", "Prony spectrum of the master curve: 3 terms"})
    EXPECT_NE(fit.out.find(said), std::string::npos) << said << "\n" << fit.out;
  const Constants fitted = case_constants(read_file(toml));
  const Constants truth{0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1.0, 10.0, 1000.0};
  ASSERT_EQ(fitted.size(), truth.size());
  for (int k = W1_0; k <= W2_0; ++k) EXPECT_EQ(fitted[k], truth[k]) << CLASSIC_NAMES[k];
  for (int k = TAU1; k <= TAU3; ++k) EXPECT_NEAR(fitted[k], truth[k], 0.001 * truth[k]) << CLASSIC_NAMES[k];
  for (int k = G1; k <= G3; ++k) EXPECT_NEAR(fitted[k], truth[k], 0.1 * truth[k]) << CLASSIC_NAMES[k];
}

}  // namespace
}  // namespace viscohyper::driver
