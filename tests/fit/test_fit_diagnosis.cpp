// Each mistake an analyst makes with test data, in a small data file of its
// own (tests/fit/data/), and what the fit says about it: times counted from
// the hold, tests that contradict the tension curves, too compressible a
// material, dynamic data broader than three branches, and constants that
// are unstable where the data lie.
#include <gtest/gtest.h>

#include <algorithm>

#include "fit/diagnosis.hpp"
#include "fit/fit_report.hpp"
#include "fit_support.hpp"

namespace viscohyper::driver {
namespace {

using testing::material_library;
using testing::run_program;
using testing::ScratchDirectory;

// Ends in a slash because the tests append bare file names to it.
const std::string DATA = std::string(VISCOHYPER_SOURCE_DIR) + "/tests/fit/data/";
// Given to the program as the value of --library in the command-line runs; the tests that call
// fit_material directly take material_library() instead.
const std::string LIBRARY_OPTION = testing::library_file().string();

// Builds the input without a case file: one curve, with every other field left at its default, so
// no hyperelastic constants, units or options are set here.
FitInput from_csv(const std::string& name) {
  FitInput input;
  input.source = "<command line>";
  input.curves.push_back(read_test_curve(DATA + name));
  return input;
}

// Returns the first finding of that kind, or null when there is none, which the tests also use to
// assert that a finding is absent. The pointer reaches into result.findings, so the result must be
// a named object that outlives it, not a temporary.
const FitFinding* finding_of(const FitResult& result, FindingKind kind) {
  const auto it = std::find_if(result.findings.begin(), result.findings.end(),
                               [&](const FitFinding& f) { return f.kind == kind; });
  return it == result.findings.end() ? nullptr : &*it;
}

// A missing name is recorded as a failure and yields 0.0. That value could satisfy an upper bound
// such as the one on shortest_tau, but the test still fails through the recorded failure.
double value_of(const FitFinding& finding, const std::string& name) {
  for (const auto& [key, value] : finding.values)
    if (key == name) return value;
  // ADD_FAILURE rather than FAIL or an ASSERT macro, since those return without a value and would
  // not compile in a function returning double.
  ADD_FAILURE() << "no value " << name << " in " << finding.message;
  return 0.0;
}

// Each fragment is searched for on its own, so their order in the text is not checked, and one
// missing fragment does not stop the search for the rest.
void expect_mentions(const std::string& text, std::initializer_list<const char*> fragments) {
  for (const char* fragment : fragments) EXPECT_NE(text.find(fragment), std::string::npos) << fragment << "\n" << text;
}

TEST(FitDiagnosis, RelaxationTimedFromTheHoldAsksWhereTimesStart) {
  // Not const, because the second half of the test shifts the times in place and fits the same
  // input again.
  FitInput input = read_fit_case(DATA + "relaxation-timed-from-hold.toml");
  const FitResult result = fit_material(material_library(), input, {});
  const FitFinding* f = finding_of(result, FindingKind::ramp_time_base);
  ASSERT_NE(f, nullptr);
  expect_mentions(f->message, {"relaxation-timed-from-hold.csv", "shorter than the 0.1 s ramp",
                               "the stress at t = 0 is 0.902 MPa", "already falls inside the 0.1 s ramp",
                               "Are times measured from the start of the ramp?", "(t + 0.1 s)"});
  EXPECT_LT(value_of(*f, "shortest_tau"), 0.1);
  // The same data with the ramp time added: the spectrum they were made from,
  // and nothing to ask.
  for (auto& p : input.curves.back().points) p.x += 0.1;
  // The shift touches only the last curve, so the case file must list the relaxation test last. A
  // point at t = 0 moves to 0.1 s, the end of the ramp.
  const FitResult shifted = fit_material(material_library(), input, {});
  EXPECT_EQ(finding_of(shifted, FindingKind::ramp_time_base), nullptr);
  const double g[3] = {0.25, 0.15, 0.1}, tau[3] = {0.3, 3.0, 30.0};
  for (int n = 0; n < 3; ++n) {
    // G1 + n and TAU1 + n rely on the three moduli, and likewise the three times, being adjacent
    // in the constants. The tolerance is 2 % of each value: ±0.005 for 0.25, ±0.6 s for 30 s.
    EXPECT_NEAR(shifted.constants[G1 + n], g[n], 0.02 * g[n]) << n;
    EXPECT_NEAR(shifted.constants[TAU1 + n], tau[n], 0.02 * tau[n]) << n;
  }
}

TEST(FitDiagnosis, RelaxationBelowTheTensionCurvesNamesBothLongTermStresses) {
  const FitInput input = read_fit_case(DATA + "relaxation-below-tension.toml");
  const FitResult staged = fit_material(material_library(), input, {});
  const FitFinding* f = finding_of(staged, FindingKind::inconsistent_long_term);
  ASSERT_NE(f, nullptr);
  expect_mentions(f->message, {"relaxation-below-tension.csv", "long-term stress is 0.435 MPa", "30 % below",
                               "the tension curves' relaxed stress of 0.621 MPa at λ = 2", "--joint"});
  // These two values give the percentage in the message: 0.435 / 0.621 = 0.70, hence 30 % below.
  EXPECT_NEAR(value_of(*f, "test_long_term"), 0.435, 0.001);
  EXPECT_NEAR(value_of(*f, "tension_long_term"), 0.621, 0.001);
  // The poor spectrum is this contradiction's doing, not the time base's.
  EXPECT_EQ(finding_of(staged, FindingKind::ramp_time_base), nullptr);

  // The remedy offered: every constant on every curve, which meets the
  // relaxation test better at some cost to the tension curves.
  FitSettings settings;
  settings.joint = true;
  const FitResult joint = fit_material(material_library(), input, settings);
  ASSERT_TRUE(joint.joint.has_value());
  expect_mentions(finding_of(joint, FindingKind::inconsistent_long_term)->message, {"the joint refinement below"});
  // The relaxation test is the last curve of the input, and the staged and joint results are
  // indexed in the same order.
  const std::size_t relaxation = input.curves.size() - 1;
  // The joint fit has to cut the relaxation residual by more than 30 %, so a marginal gain does
  // not pass.
  EXPECT_LT(joint.joint->curves[relaxation].rms, 0.7 * joint.staged.curves[relaxation].rms);
  // The relaxation data are softer than the tension curves, so fitting both together pulls this
  // constant down.
  EXPECT_LT(joint.constants[W1_0], joint.staged.constants[W1_0]);
}

// Creep holds the stress, so the contradiction shows in stretch: 2.008 against 1.72 under the same
// 0.5 MPa means the specimen is softer than the hyperelastic part allows.
TEST(FitDiagnosis, CreepBeyondTheLongTermStretchOfTheHyperelasticPart) {
  const FitResult result = fit_material(material_library(), read_fit_case(DATA + "creep-beyond-tension.toml"), {});
  const FitFinding* f = finding_of(result, FindingKind::inconsistent_long_term);
  ASSERT_NE(f, nullptr);
  expect_mentions(f->message, {"creep-beyond-tension.csv", "long-term stretch is 2.008", "relaxed stretch 1.72",
                               "under the held 0.5 MPa", "check the given hyperelastic constants"});
}

// With relaxing branches the storage modulus falls towards the long-term modulus as frequency
// drops but never below it, so a lower measured value contradicts the tension data. Here 0.299 /
// 0.373 = 0.80, hence 20 % lower.
TEST(FitDiagnosis, DynamicStorageBelowTheLongTermModulus) {
  const FitResult result = fit_material(material_library(), read_fit_case(DATA + "dma-below-tension.toml"), {});
  const FitFinding* f = finding_of(result, FindingKind::inconsistent_long_term);
  ASSERT_NE(f, nullptr);
  expect_mentions(f->message, {"dma-below-tension.csv", "storage modulus at its lowest frequency (0.001 Hz) is 0.299 MPa",
                               "long-term shear modulus 0.373 MPa", "20 % lower"});
  // The misfit must be put down to the level of the data, not to too wide a frequency range.
  EXPECT_EQ(finding_of(result, FindingKind::dynamic_span), nullptr);
}

TEST(FitDiagnosis, VolumeChangeOfATooCompressibleMaterialNamesModeStretchAndJ) {
  const FitInput input = read_fit_case(DATA + "treloar-poisson-0.499.toml");
  const FitResult result = fit_material(material_library(), input, {});
  const FitFinding* f = finding_of(result, FindingKind::volume_change);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->subject.ends_with("data/treloar-1944/uniaxial.csv")) << f->subject;
  EXPECT_NEAR(value_of(*f, "stretch"), 7.6, 1e-9);
  // A looser bound than the message check below, where J = 1.075 is the 7.5 % volume change.
  EXPECT_GT(value_of(*f, "jacobian"), 1.05);
  expect_mentions(f->message, {"changes volume by 7.5 % in uniaxial tension", "J = 1.075 at λ = 7.6",
                               "equibiaxial tension J = 1.04", "--bulk 2800", "--poisson"});
  // The default, nearly incompressible, keeps the same specimen's volume.
  const FitResult default_fit =
      fit_material(material_library(), read_fit_case(std::string(VISCOHYPER_SOURCE_DIR) + "/examples/fit-treloar/fit.toml"), {});
  EXPECT_EQ(finding_of(default_fit, FindingKind::volume_change), nullptr);
  EXPECT_EQ(default_fit.bulk.source, BulkSource::default_poisson);
  // Compared exactly: the default has to arrive as the literal 0.4999, not as a value recomputed
  // from the bulk modulus.
  EXPECT_EQ(default_fit.bulk.poisson, 0.4999);
  for (const auto& c : default_fit.staged.curves) EXPECT_LT(c.volume.size(), VOLUME_CHANGE_LIMIT) << c.source;
  expect_mentions(fit_report(input, default_fit), {"from Poisson's ratio 0.4999", "the default, nearly incompressible"});
}

TEST(FitDiagnosis, DynamicDataBroaderThanThreeBranchesSaySo) {
  const FitResult result = fit_material(material_library(), from_csv("dma-broader-than-three-branches.csv"), {});
  const FitFinding* f = finding_of(result, FindingKind::dynamic_span);
  ASSERT_NE(f, nullptr);
  EXPECT_NEAR(value_of(*f, "decades"), 8.0, 1e-9);
  // Breadth is not the only thing checked: the loss modulus must also be missed by more than 5 %.
  EXPECT_GT(value_of(*f, "loss_rms_relative"), 0.05);
  expect_mentions(f->message, {"span 8 decades of frequency, more than three branches can follow"});
}

TEST(FitDiagnosis, UnstableInsideTheDataStopsTheFitUnlessAllowed) {
  const ScratchDirectory dir;
  const std::string toml = (dir.path() / "out.toml").string(), deck = (dir.path() / "out.inp").string();
  const std::string inside = DATA + "uniaxial-only-to-2.csv";
  // The refusal goes to the error stream with status 1, while the report explaining it still
  // appears on standard output.
  const auto refused = run_program(dir, {"fit", inside, "--toml", toml, "--deck", deck, "--library", LIBRARY_OPTION});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "viscohyper: error: the fitted constants are unstable in equibiaxial loading inside the data's stretch "
            "span (see the report); no constants written: add data of that mode, or give --allow-unstable to write them "
            "anyway\n");
  expect_mentions(refused.out, {"UNSTABLE beyond λ = 1.77", "fitted to uniaxial data only; add equibiaxial data"});
  // Neither requested file may be left behind. This has to be checked before the next run, which
  // writes into the same directory.
  EXPECT_TRUE(dir.entries().empty());

  const auto allowed = run_program(dir, {"fit", inside, "--toml", toml, "--deck", deck, "--allow-unstable",
                                         "--library", LIBRARY_OPTION});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.inp", "out.toml"}));

  // The same material to λ = 1.5 only: its instability lies beyond the data,
  // a warning.
  const auto beyond = run_program(dir, {"fit", DATA + "uniaxial-only-to-1.5.csv", "--library", LIBRARY_OPTION});
  // The limit of 1.76 lies above the largest measured stretch of 1.5, so the run succeeds without
  // --allow-unstable.
  EXPECT_EQ(beyond.status, 0) << beyond.err;
  expect_mentions(beyond.out, {"unstable in equibiaxial loading beyond λ = 1.76", "outside the data's span λ = 1–1.5",
                               "stable over the data; unstable beyond λ = 1.76"});
}

// The hint for constants unstable in a mode they were fitted to: a change
// of residuals only where one is left to make.
TEST(FitDiagnosis, StabilityHintOffersAbsoluteResidualsOnlyWhenRelativeAreInUse) {
  // The verdict is filled in by hand, so the wording is tested without running a fit. Being marked
  // as fitted, the mode must not get the advice to add data of a missing mode seen in the run
  // above.
  ModeVerdict v;
  v.mode = TestKind::uniaxial;
  v.fitted = true;
  v.checked_upper = 3.0;
  v.stable = false;
  v.lost_at = 2.5;
  v.range = {true, 0.5, 2.5, false, false, false, false};
  v.verdict.unstable = {"uniaxial tension beyond λ = 2.5"};
  const FitInput input = from_csv("uniaxial-only-to-2.csv");
  // Both calls share the verdict and the input, so a difference between the messages can come only
  // from the residual kind.
  const auto relative = stability_findings({v}, input, ResidualKind::relative);
  const auto absolute = stability_findings({v}, input, ResidualKind::absolute);
  // Fatal checks, since the element [0] is read from both lists below.
  ASSERT_EQ(relative.size(), 1u);
  ASSERT_EQ(absolute.size(), 1u);
  EXPECT_EQ(relative[0].kind, FindingKind::unstable);
  expect_mentions(relative[0].message, {"unstable (tangent not positive definite) in uniaxial tension beyond λ = 2.5, inside the data's stretch span",
                                      "try --residual absolute"});
  EXPECT_EQ(absolute[0].message.find("--residual absolute"), std::string::npos) << absolute[0].message;
  expect_mentions(absolute[0].message, {"add data of more modes"});
}

}  // namespace
}  // namespace viscohyper::driver
