// What one command writes, the next one reads: a material without steps (as
// fit --toml writes it) and a solver deck (as fit --deck writes it) through
// run and info; and one stability verdict, in the same words, wherever a
// command states it, over the stretches the case reaches.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "input/case_file.hpp"
#include "common/error.hpp"
#include "driver_support.hpp"
#include "fit/calibration.hpp"
#include "fit/diagnosis.hpp"
#include "host/stability.hpp"

namespace viscohyper::driver {
namespace {

using testing::error_of;
using testing::material_library;
using testing::Outcome;
using testing::run_viscohyper;
using testing::ScratchDirectory;

const std::string FILLED_RUBBER = "0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1, 10, 1000";
const std::string DEFAULT_PATH = "the embedded default (uniaxial ramp to λ = 1.5";

// A material alone, as each producer writes it, and how run and info read it.
struct MaterialOnly {
  const char* name;
  const char* file;  // written into the scratch directory
  std::string text;
  const char* origin;  // in the material line of both reports
};
void PrintTo(const MaterialOnly& m, std::ostream* os) { *os << m.name; }

class MaterialWithoutSteps : public ::testing::TestWithParam<MaterialOnly> {};

TEST_P(MaterialWithoutSteps, RunsTheDefaultLoadPathAndSaysSo) {
  const MaterialOnly& m = GetParam();
  const ScratchDirectory dir;
  const auto file = dir.write(m.file, m.text).string();
  const Outcome run = run_viscohyper({"run", file, "--json", (dir.path() / "run.json").string()}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(m.origin), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  steps     " + DEFAULT_PATH), std::string::npos) << run.out;
  // The default's three steps ran: ramp, hold and unloading.
  EXPECT_NE(run.out.find("     3  uniaxial      λ = 1 "), std::string::npos) << run.out;
  const auto json = nlohmann::json::parse(testing::read_file(dir.path() / "run.json"));
  EXPECT_EQ(json["load_path"].get<std::string>().rfind(DEFAULT_PATH, 0), 0u) << json["load_path"];
  EXPECT_EQ(json["steps"].size(), 3u);

  const Outcome info = run_viscohyper({"info", file}, dir);
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find(m.origin), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("  steps: " + DEFAULT_PATH), std::string::npos) << info.out;
}

const std::string DECK = "** Fitted\n*MATERIAL, NAME=@VISCOHYPER\n*USER MATERIAL, CONSTANTS=11\n"
                         " 0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1,\n 1, 10, 1000\n*DEPVAR\n 24\n";

INSTANTIATE_TEST_SUITE_P(
    Producers, MaterialWithoutSteps,
    ::testing::Values(
        MaterialOnly{"material_table", "material.toml",
                     "# Fitted\n[material]\nconstants = [" + FILLED_RUBBER + "]\n", "constants in "},
        MaterialOnly{"material_table_with_units", "material.toml",
                     "[units]\nstress = \"MPa\"\ntime = \"s\"\n[material]\nconstants = [" + FILLED_RUBBER + "]\n",
                     "constants in "},
        MaterialOnly{"deck", "material.inp", DECK, "*USER MATERIAL in "},
        // A deck by its contents, whatever its name ends in.
        MaterialOnly{"deck_named_otherwise", "material.txt", "\xEF\xBB\xBF" + DECK, "*USER MATERIAL in "}),
    [](const auto& info) { return std::string(info.param.name); });

// fit writes the constants as a [material] table and as a deck; run and
// info read both, and run the same material from either.
TEST(Handoff, FitOutputsRunAndExplainAsTheyAreWritten) {
  const ScratchDirectory dir;
  const std::string data = std::string(VISCOHYPER_EXAMPLES_DIR) + "/../data/treloar-1944/uniaxial.csv";
  const auto fit_case = dir.write("fit.toml", "[units]\nstress = \"MPa\"\ntime = \"s\"\n[material]\n"
                                              "[[test]]\nmode = \"uniaxial\"\nfile = \"" + data + "\"\n");
  const auto toml = (dir.path() / "material.toml").string(), deck = (dir.path() / "material.inp").string();
  const Outcome fit = run_viscohyper({"fit", fit_case.string(), "--toml", toml, "--deck", deck}, dir);
  ASSERT_EQ(fit.status, 0) << fit.err;
  std::string peaks[2];
  for (int k = 0; k < 2; ++k) {
    const auto& file = k == 0 ? toml : deck;
    const Outcome run = run_viscohyper({"run", file, "--json", "-"}, dir);
    ASSERT_EQ(run.status, 0) << file << ": " << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_FALSE(json["load_path"].is_null());
    peaks[k] = json["peak"].dump();
    const Outcome info = run_viscohyper({"info", file}, dir);
    EXPECT_EQ(info.status, 0) << file << ": " << info.err;
    if (k == 0) {  // the [units] the fit wrote; a deck does not say its units
      for (const std::string& out : {run.out, info.out})
        EXPECT_EQ(out.find("unit of the constants"), std::string::npos) << out;
      EXPECT_EQ(json["units"]["stress"], "MPa") << json.dump();
      EXPECT_NE(info.out.find(" MPa "), std::string::npos) << info.out;  // a value with its unit, then a blank
      EXPECT_EQ(info.out.find("MPacoefficient"), std::string::npos) << info.out;
    }
  }
  EXPECT_EQ(peaks[0], peaks[1]);
}

TEST(Handoff, ADeckNamedOnTheCommandLineSaysHowToChooseAmongItsMaterials) {
  const ScratchDirectory dir;
  const std::string user_material = "*USER MATERIAL, CONSTANTS=11\n 0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1,\n"
                                    " 1, 10, 1000\n";
  const auto deck = dir.write("two.inp", "*MATERIAL, NAME=A\n" + user_material + "*MATERIAL, NAME=B\n" + user_material);
  const std::string message = error_of([&] { read_case_file(deck); });
  EXPECT_NE(message.find("two.inp"), std::string::npos) << message;
  EXPECT_NE(message.find("material.name in a case file with [material] deck = "), std::string::npos) << message;
}

// The verdict of the one scan, through every command that states it.
struct VerdictCase {
  const char* name;
  std::string constants;
  std::string step;      // one [[step]] table
  int run_status;        // the run itself
  std::string warning;   // in run's summary and in info's notes alike; empty: none
  std::string info_row;  // the uniaxial row of info's table
  bool doctor_sees;      // the loss lies inside the stretches doctor checks (λ = 0.3–5)
};
void PrintTo(const VerdictCase& v, std::ostream* os) { *os << v.name; }

class StabilityVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(StabilityVerdict, IsTheSameInRunAndInfo) {
  const VerdictCase& v = GetParam();
  const ScratchDirectory dir;
  const auto file =
      dir.write("case.toml", "[material]\nconstants = [" + v.constants + "]\n[[step]]\n" + v.step).string();
  const Outcome run = run_viscohyper({"run", file}, dir);
  ASSERT_EQ(run.status, v.run_status) << run.out << run.err;
  const Outcome info = run_viscohyper({"info", file}, dir);
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find(v.info_row), std::string::npos) << info.out;
  if (v.warning.empty()) {
    EXPECT_EQ(run.out.find("unstable"), std::string::npos) << run.out;
    EXPECT_EQ(info.out.find("unstable"), std::string::npos) << info.out;
    return;
  }
  EXPECT_NE(info.out.find("unstable (tangent not positive definite) in " + v.warning), std::string::npos) << info.out;
  // A run that stops says the loss of stability is the likely cause.
  const std::string& account = v.run_status == 0 ? run.out : run.err;
  EXPECT_NE(account.find("unstable (tangent not positive definite) in " + v.warning), std::string::npos) << account;
}

// fit judges its result over the data's span as run judges a case over its
// steps: uniaxial data from λ = 1 to the step's stretch, through fit's own
// verdict and finding; doctor over its fixed span, in the same words.
TEST_P(StabilityVerdict, IsTheSameInFitAndDoctor) {
  const VerdictCase& v = GetParam();
  const ScratchDirectory dir;
  const auto file =
      dir.write("case.toml", "[material]\nconstants = [" + v.constants + "]\n[[step]]\n" + v.step).string();
  const Case c = read_case_file(file);
  const double target = c.steps.at(0).target;
  FitInput input;
  input.source = "data.csv";
  TestCurve curve;
  curve.kind = TestKind::uniaxial;
  curve.source = "data.csv";
  for (int k = 0; k <= 10; ++k) curve.points.push_back({1.0 + (target - 1.0) * k / 10.0, 1.0});
  input.curves.push_back(curve);
  const auto verdicts = stability_verdicts(material_library(), c.material, input.curves);
  ASSERT_EQ(verdicts.size(), 3u);
  const ModeVerdict& uniaxial = verdicts[0];
  ASSERT_EQ(uniaxial.mode, TestKind::uniaxial);
  EXPECT_EQ(join_list(uniaxial.verdict.unstable), v.warning);
  EXPECT_EQ(uniaxial.stable, v.warning.empty());
  std::string finding;
  for (const auto& f : stability_findings(verdicts, input, ResidualKind::relative))
    if (f.kind == FindingKind::unstable && f.subject == "uniaxial") finding = f.message;
  if (v.warning.empty())
    EXPECT_EQ(finding, "");
  else
    EXPECT_NE(finding.find("unstable (tangent not positive definite) in " + v.warning + ", inside the data's stretch span"),
              std::string::npos)
        << finding;

  const Outcome doctor = run_viscohyper({"doctor", file}, dir);
  const std::string said = doctor.out + doctor.err;
  // Doctor checks every mode; the uniaxial verdict is the one compared.
  if (v.doctor_sees) {
    EXPECT_NE(said.find("unstable (tangent not positive definite) in "), std::string::npos) << said;
    EXPECT_NE(said.find(v.warning), std::string::npos) << said;
  } else {
    for (const char* words : {"uniaxial tension beyond", "uniaxial compression below"})
      EXPECT_EQ(said.find(words), std::string::npos) << said;
  }
}

const std::string FILLED = FILLED_RUBBER;
const std::string SOFTENING = "0.4, -0.002, 0, 0.02, 0, 0, 0, 1, 1, 1, 1000";  // W1 < 0 past Ī1 ≈ 200
const std::string NEGATIVE_W2 = "0.3, 0, 0, -0.05, 0, 0, 0, 1, 1, 1, 20";

INSTANTIATE_TEST_SUITE_P(
    Cases, StabilityVerdict,
    ::testing::Values(
        // P11 rises steadily to 7996 at λ = 50: stable as far as the scan follows the case.
        VerdictCase{"tension_to_50", FILLED, "mode = \"uniaxial\"\nstretch = 50\ntime = 1\nincrements = 100\n", 0, "",
                    "uniaxial      0.1* ≤ λ ≤ 50*", false},
        VerdictCase{"compression_to_0_05", FILLED, "mode = \"uniaxial\"\nstretch = 0.05\ntime = 1\nincrements = 100\n",
                    0, "", "uniaxial      0.05* ≤ λ ≤ 10*", false},
        VerdictCase{"inside_the_default_scan", NEGATIVE_W2,
                    "mode = \"uniaxial\"\nstretch = 3\ntime = 1\nincrements = 30\n", 0, "uniaxial tension beyond λ = 2.49",
                    "uniaxial      0.3166 < λ < 2.49", true},
        // Softening in compression, the case asking for it.
        VerdictCase{"compression_below_the_loss", NEGATIVE_W2,
                    "mode = \"uniaxial\"\nstretch = 0.2\ntime = 1\nincrements = 30\n", 0,
                    "uniaxial compression below λ = 0.317", "uniaxial      0.3166 < λ < 2.49", true},
        // Lost past the default scan's end: found because the scan goes on.
        // The run stops there and names the loss as the likely cause.
        VerdictCase{"beyond_the_default_scan", SOFTENING,
                    "mode = \"uniaxial\"\nstretch = 30\ntime = 1\nincrements = 200\n", 1,
                    "uniaxial tension beyond λ = 10.1", "uniaxial      0.1* ≤ λ < 10.13", false},
        // Short of the loss, the case asks for no more than the default scan covers.
        VerdictCase{"short_of_the_loss", SOFTENING, "mode = \"uniaxial\"\nstretch = 8\ntime = 1\nincrements = 50\n", 0,
                    "", "uniaxial      0.1* ≤ λ ≤ 10*", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The scan reaches as far as it is asked, mode by mode, and a range that ends
// where the scan ends is never an instability.
TEST(StabilityScan, WidensToTheReachAndNeverWarnsAtItsEnd) {
  Material material;
  material.constants = {0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1, 10, 1000};
  ReachedStretches reach;
  reach[0] = StretchSpan{0.05, 50.0};
  const auto ranges = stability_ranges(material_library(), material, reach);
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[0].scan.lower, 0.05);
  EXPECT_EQ(ranges[0].scan.upper, 50.0);
  EXPECT_EQ(ranges[0].long_term.upper, 50.0);
  EXPECT_TRUE(ranges[0].long_term.upper_is_scan_end);
  EXPECT_EQ(ranges[1].scan.upper, STABILITY_SCAN_MAX);  // equibiaxial was not asked further
  EXPECT_TRUE(long_term_stability_within(ranges, reach).unstable.empty());
  // The default scan, judged over stretches beyond it: no verdict either way.
  const auto narrow = stability_ranges(material_library(), material);
  const auto verdict = long_term_stability_within(narrow, reach);
  EXPECT_TRUE(verdict.unstable.empty());
  EXPECT_TRUE(verdict.not_followed.empty());
}

}  // namespace
}  // namespace viscohyper::driver
