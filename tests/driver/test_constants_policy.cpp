// One policy on the constants and one place for what they mean: the same bad
// constants give the same error from run, info, fit and doctor, and every
// command takes μ0 and the instantaneous factor from the same facts.
#include <gtest/gtest.h>

#include "driver_support.hpp"
#include "material/law.hpp"

namespace viscohyper::driver {
namespace {

using testing::ScratchDirectory;

using testing::Outcome;

// The program's run; its output is captured apart from the test's files.
Outcome run_viscohyper(const std::vector<std::string>& args,
                       std::vector<std::pair<std::string, std::string>> environment = {}) {
  // Being static, this directory is made at the first call and then shared by the later calls of
  // the whole program, whichever test makes them.
  static const ScratchDirectory unused;
  return testing::run_viscohyper(args, unused, std::move(environment));
}

const std::string RAMP = "[[step]]\nmode = \"uniaxial\"\nstretch = 1.5\ntime = 1\nincrements = 10\n";

// The message after "file:line: ".
std::string after_location(const std::string& message, const std::string& location) {
  const auto at = message.find(location);
  if (at == std::string::npos) return "(no " + location + " in: " + message + ")";
  std::string rest = message.substr(at + location.size());
  if (const auto end = rest.find('\n'); end != std::string::npos) rest.erase(end);
  return rest;
}

// The constants are kept as text so that the case file and the deck hold the same spelling, and a
// difference between messages can't come from how the test formatted a number.
struct BadConstants {
  const char* name;
  std::array<const char*, 11> constants;
  int deck_line;             // of the bad constant in the deck below
  std::string fit_material;  // a fit case's [material] with the same fault, when fit takes such a constant
  // Start of the message after the location, not just any part of it.
  const char* fragment;
};
void PrintTo(const BadConstants& c, std::ostream* os) { *os << c.name; }

class SameErrorEverywhere : public ::testing::TestWithParam<BadConstants> {};

TEST_P(SameErrorEverywhere, RunInfoFitAndDoctor) {
  const BadConstants& bad = GetParam();
  const ScratchDirectory dir, libraries;
  // Gives the built library the file name that goes with @VISCOHYPER, in a directory of its own
  // that doctor receives through LD_LIBRARY_PATH. The deck is then the one thing here meant to be
  // at fault.
  std::filesystem::create_symlink(testing::library_file(), libraries.path() / "libVISCOHYPER.so");
  std::string list, line_1, line_2;
  // Builds both spellings in one pass: a single list for the case file, and the deck's two data
  // lines. At k = 0 and k = 8 a blank replaces the comma, as a new data line starts there; the
  // comma that closes the first line is added when the deck is written.
  for (int k = 0; k < 11; ++k) {
    list += std::string(k ? ", " : "") + bad.constants[k];
    (k < 8 ? line_1 : line_2) += std::string(k == 0 || k == 8 ? " " : ", ") + bad.constants[k];
  }
  const auto case_file = dir.write("case.toml", "[material]\nconstants = [" + list + "]\n" + RAMP);
  const auto deck = dir.write("model.inp", "*MATERIAL, NAME=@VISCOHYPER\n*USER MATERIAL, CONSTANTS=11\n" + line_1 +
                                               ",\n" + line_2 + "\n*DEPVAR\n 24\n");
  std::vector<std::string> messages;
  const std::string at_case = case_file.string() + ":2: ";
  for (const char* command : {"run", "info"}) {
    const Outcome o = run_viscohyper({command, case_file.string()});
    EXPECT_NE(o.status, 0) << command;
    messages.push_back(after_location(o.err, at_case));
  }
  // Doctor writes its findings to standard output behind the word PROBLEM, while run, info and fit
  // report on standard error; hence the other stream and the longer prefix below.
  const Outcome doctor =
      run_viscohyper({"doctor", deck.string()}, {{"LD_LIBRARY_PATH", libraries.path().string()}});
  EXPECT_NE(doctor.status, 0);
  messages.push_back(
      after_location(doctor.out, "PROBLEM " + deck.string() + ":" + std::to_string(bad.deck_line) + ": "));
  if (!bad.fit_material.empty()) {
    // The test never writes u.csv, so the message expected is the one on the material line, not
    // one about a file that can't be read.
    const auto fit_case = dir.write("fit.toml", "[material]\n" + bad.fit_material + "\n[[test]]\nmode = \"uniaxial\"\n"
                                                                                   "file = \"u.csv\"\n");
    const Outcome fit = run_viscohyper({"fit", fit_case.string()});
    EXPECT_NE(fit.status, 0);
    messages.push_back(after_location(fit.err, fit_case.string() + ":2: "));
  }
  for (const auto& message : messages) {
    // Equality alone would pass if the commands agreed on a wrong text, so the prefix check below
    // ties the shared message to the expected fault. Calling rfind with position 0 tests the start
    // of the string only.
    EXPECT_EQ(message, messages.front());
    EXPECT_EQ(message.rfind(bad.fragment, 0), 0u) << message;
  }
}

// In the last case neither constant is wrong by itself: 2(−0.05 + 0.05) = 0 makes the modulus
// vanish, and the error stands at the line of w1_0 and w2_0. The fit cases order their viscous
// list g1, g2, g3, tau1, tau2, tau3, which puts the −1 of tau2 fifth.
INSTANTIATE_TEST_SUITE_P(
    Constants, SameErrorEverywhere,
    ::testing::Values(
        BadConstants{"negative_g", {"0.4", "0", "0", "0.05", "-0.3", "0.2", "0.1", "0.1", "1", "10", "20"}, 3,
                     "viscous = [-0.3, 0.2, 0.1, 0.1, 1, 10]",
                     "g1 (constant 5) = -0.3 is negative"},
        BadConstants{"negative_tau", {"0.4", "0", "0", "0.05", "0.3", "0.2", "0.1", "0.1", "-1", "10", "20"}, 4,
                     "viscous = [0.3, 0.2, 0.1, 0.1, -1, 10]",
                     "tau2 (constant 9) = -1 is negative"},
        BadConstants{"zero_bulk", {"0.4", "0", "0", "0.05", "0.3", "0.2", "0.1", "0.1", "1", "10", "0"}, 4, "bulk = 0",
                     "bulk (constant 11) = 0 is not positive"},
        BadConstants{"no_shear_modulus", {"-0.05", "0", "0", "0.05", "0.3", "0.2", "0.1", "0.1", "1", "10", "20"}, 3,
                     "hyperelastic = [-0.05, 0, 0, 0.05]", "the initial shear modulus μ0 = 2(w1_0 + w2_0) = 0 is not"}),
    [](const auto& info) { return std::string(info.param.name); });

// τ_n = 0 switches branch n off: its g_n is no part of the instantaneous factor.
TEST(MaterialFacts, CountOnlyTheBranchesThatAct) {
  // With tau2 = 0 the factor is 1 + 0.2 + 0.1 = 1.3; counting g2 = 0.15 as well would give 1.45.
  // The modulus is μ0 = 2(0.4 + 0.02) = 0.84.
  Constants c{0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 0.0, 10.0, 1000.0};
  const MaterialRecord material = decode_constants(c);
  const SmallStrainModuli facts = small_strain_moduli(material);
  EXPECT_DOUBLE_EQ(facts.mu0, 0.84);
  EXPECT_EQ(facts.active, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(facts.active_count, 2);
  EXPECT_DOUBLE_EQ(facts.instantaneous_factor, 1.3);
  EXPECT_DOUBLE_EQ(facts.g0, 0.84 * 1.3);
  EXPECT_DOUBLE_EQ(relaxation_modulus_ratio(material, 0.0), 1.3);
  // A time of 1e6 is 1e5 times the longest relaxation time (10), so the decay factors underflow to
  // zero and the long-term modulus remains.
  EXPECT_DOUBLE_EQ(relaxation_modulus_ratio(material, 1e6), 1.0);
  // ν0 and E0 of the small-strain limit, from K and μ0.
  EXPECT_NEAR(facts.poisson, (3 * 1000.0 - 2 * 0.84) / (2 * (3 * 1000.0 + 0.84)), 1e-15);
  EXPECT_NEAR(facts.young, 2 * 0.84 * (1 + facts.poisson), 1e-12);
}

TEST(MaterialFacts, InfoAndTheRunSummaryGiveTheFactorOfTheActiveBranches) {
  const ScratchDirectory dir;
  const auto case_file = dir.write(
      "case.toml", "[material]\nconstants = [0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 0, 10, 1000]\n" + RAMP);
  // A relaxation time of zero is accepted where a negative one is an error: the run has to succeed
  // and mention the idle branch as a warning.
  const Outcome run = run_viscohyper({"run", case_file.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("instantaneous/long-term modulus 1 + Σg = 1.3 (branches with τ > 0)"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  warning   " + case_file.string() + ":2: tau2 (constant 9) = 0 disables branch 2"),
            std::string::npos)
      << run.out;
  const Outcome info = run_viscohyper({"info", case_file.string()});
  ASSERT_EQ(info.status, 0) << info.err;
  // These figures all change if branch 2 is counted: 0.84 × 1.3 = 1.092 would become 1.218, and
  // 0.1538 = 0.2 / 1.3, the share of g1, would become 0.1379.
  for (const char* expected : {"G0 = μ0 (1 + Σg) = 1.092   (1 + Σg = 1.3, over the branches with τ > 0)",
                               "2       0.15      0            off (τ = 0)", "G(t)/G∞:  t = 0: 1.3  ",
                               "0.1538", "tau2 (constant 9) = 0 disables branch 2 (its g2 = 0.15 has no effect)"})
    EXPECT_NE(info.out.find(expected), std::string::npos) << expected << "\n" << info.out;
}

// A loss of stability inside the stretches a case reaches is a warning of run
// and of info, and nothing when the case stays inside the stable range.
TEST(StabilityWarning, InsideTheReachedStretchesOnly) {
  const ScratchDirectory dir;
  // Here μ0 = 2(0.3 − 0.05) = 0.5 is positive, so the constants pass the check that rejects a
  // vanishing modulus; the negative w2_0 shows only at large stretch. The g values are zero, which
  // leaves the hyperelastic part alone.
  const std::string unstable = "[material]\nconstants = [0.3, 0, 0, -0.05, 0, 0, 0, 1, 1, 1, 20]\n";
  // The two cases differ in their stretch and increments: 3 lies beyond the limit of 2.49, the 1.5
  // of RAMP lies before it.
  const auto far = dir.write("far.toml", unstable + "[[step]]\nmode = \"uniaxial\"\nstretch = 3\ntime = 1\nincrements = 30\n");
  const auto near = dir.write("near.toml", unstable + RAMP);
  const Outcome run_far = run_viscohyper({"run", far.string()});
  // Instability is no failure: the run still ends with status 0.
  ASSERT_EQ(run_far.status, 0) << run_far.err;
  EXPECT_NE(run_far.out.find("  warning   " + far.string() +
                             ": the hyperelastic part is unstable (tangent not positive definite) in uniaxial tension "
                             "beyond λ = 2.49, inside the stretches this run reaches (uniaxial λ = 1–3)"),
            std::string::npos)
      << run_far.out;
  // Info words the range by what the steps ask for, run by what the computation reaches, so the
  // two texts are checked separately.
  EXPECT_NE(run_viscohyper({"info", far.string()}).out.find("inside the stretches the case's steps ask for (uniaxial λ = 1–3)"),
            std::string::npos);
  const Outcome run_near = run_viscohyper({"run", near.string()});
  EXPECT_EQ(run_near.status, 0);
  // Searches for the bare word, so a warning of another kind would fail this case too.
  EXPECT_EQ(run_near.out.find("warning"), std::string::npos) << run_near.out;
}

}  // namespace
}  // namespace viscohyper::driver
