// viscohyper fit on temperature sweeps and N-term spectra, end to end: data
// written from a known material with a known shift law, fitted by the
// program, and the constants it writes read back and compared with the law
// and the material's moduli.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "driver_support.hpp"
#include "sweep_support.hpp"
#include "material/description.hpp"
#include "fit/model.hpp"
#include "material/law.hpp"

namespace viscohyper::driver::testing {
namespace {

const std::string DATA_DIR = std::string(VISCOHYPER_SOURCE_DIR) + "/data/";

// A dma file of a sweep (shear, MPa, Hz, °C), one set a temperature.
std::string dma_file(const Sweep& sweep) {
  std::ostringstream out;
  out.precision(17);
  out << "# test = dma\n# modulus = shear\nf,G1,G2,T,Set\nHz,MPa,MPa,C,-\n";
  int set = 0;
  for (const auto& s : sweep.segments) {
    for (std::size_t i = 0; i < s.abscissa.size(); ++i)
      out << s.abscissa[i] << "," << s.storage[i] << "," << s.loss[i] << "," << s.temperature << "," << set << "\n";
    ++set;
  }
  return out.str();
}

// The numbers of the deck's data lines, in order.
std::vector<double> deck_constants(const std::string& deck) {
  std::vector<double> values;
  std::istringstream lines(deck);
  std::string line;
  bool in_constants = false;
  while (std::getline(lines, line)) {
    if (line.rfind("*USER MATERIAL", 0) == 0) {
      in_constants = true;
      continue;
    }
    if (line.rfind("*", 0) == 0) in_constants = false;
    if (!in_constants) continue;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) values.push_back(std::stod(field));
  }
  return values;
}

// The largest relative difference of G' and G'' between two materials over
// the frequencies given (at their reference temperatures).
double largest_modulus_difference(const MaterialRecord& a, const MaterialRecord& b, const std::vector<double>& hz) {
  double worst = 0.0;
  for (const double f : hz) {
    const auto ga = complex_shear_modulus(a, 2.0 * std::numbers::pi * f);
    const auto gb = complex_shear_modulus(b, 2.0 * std::numbers::pi * f);
    worst = std::max({worst, std::abs(ga.real() / gb.real() - 1.0), std::abs(ga.imag() / gb.imag() - 1.0)});
  }
  return worst;
}

const TemperatureShift WLF{ShiftKind::wlf, 20.0, 8.86, 101.6};
const TemperatureShift ARRHENIUS{ShiftKind::arrhenius, 20.0, 9000.0, 273.15};

struct SweepCase {
  const char* name;
  TemperatureShift law;
  std::vector<std::string> options;  // beside the data file and the outputs
  ShiftKind expected;
};

class FitSweep : public ::testing::TestWithParam<SweepCase> {};

// The sweep's shift factors, law and spectrum come back from the program's deck.
TEST_P(FitSweep, DeckReproducesTheLawAndTheModuli) {
  const SweepCase& c = GetParam();
  const MaterialRecord truth =
      spectrum_material({{3.0, 1e-6}, {2.0, 1e-4}, {1.0, 1e-2}, {0.5, 1.0}}, c.law);
  const std::vector<double> temperatures{-20, -10, 0, 10, 20, 30, 40, 50, 60};
  const Sweep sweep = synthetic_sweep(SweepKind::dynamic, truth, temperatures, log_range(0.1, 100.0, 13));
  ScratchDirectory dir;
  const auto data = dir.write("sweep.csv", dma_file(sweep));
  std::vector<std::string> args{"fit", data.string(), "--deck", (dir.path() / "m.inp").string(), "--toml",
                                (dir.path() / "m.toml").string(), "--json", (dir.path() / "m.json").string()};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const Outcome run = run_viscohyper(args, dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  const MaterialRecord fitted = decode_constants(deck_constants(read_file(dir.path() / "m.inp")));
  EXPECT_EQ(fitted.shift.kind, c.expected) << run.out;
  EXPECT_NEAR(fitted.shift.reference, 20.0, 1e-12);
  EXPECT_NEAR(fitted.shift.c1 / c.law.c1, 1.0, 0.01) << run.out;
  EXPECT_NEAR(fitted.shift.c2 / c.law.c2, 1.0, 0.01) << run.out;
  // Over the master curve's reduced frequencies; μ0 of the data too.
  EXPECT_LT(largest_modulus_difference(fitted, truth, log_range(0.1 * 1e-2, 100.0 * 1e5, 40)), 0.005) << run.out;

  // The case file holds the same constants.
  const std::string toml = read_file(dir.path() / "m.toml");
  EXPECT_NE(toml.find("constants = ["), std::string::npos);
  const auto json = nlohmann::json::parse(read_file(dir.path() / "m.json"));
  EXPECT_EQ(json["shift"]["reference_temperature"].get<double>(), 20.0);
  EXPECT_EQ(json["shift"]["factors"].size(), temperatures.size());
  for (const auto& f : json["shift"]["factors"])
    EXPECT_NEAR(f["log10_aT"].get<double>(), log10_shift_factor(c.law, f["temperature"].get<double>()), 0.02);
  EXPECT_EQ(json["spectrum"].size(), fitted.branches.size());
  EXPECT_TRUE(json["shift"]["wlf"].contains("rms_decades"));
  EXPECT_TRUE(json["shift"]["arrhenius"].contains("rms_decades"));
}

INSTANTIATE_TEST_SUITE_P(
    Laws, FitSweep,
    ::testing::Values(SweepCase{"WlfChosenByTheData", WLF, {}, ShiftKind::wlf},
                      SweepCase{"WlfAsked", WLF, {"--shift", "wlf", "--tref", "20"}, ShiftKind::wlf},
                      SweepCase{"ArrheniusChosenByTheData", ARRHENIUS, {}, ShiftKind::arrhenius}),
    [](const auto& info) { return std::string(info.param.name); });

// A creep test at each temperature from a known WLF law and spectrum:
// stretches under a held nominal stress P whose measure λ − λ⁻² is P J(t)
// (the compliance the fit reads them as), at times where the compliance
// moves at every temperature.
std::string creep_file(const MaterialRecord& material, const std::vector<double>& temperatures,
                       const std::vector<double>& times, double stress) {
  std::ostringstream out;
  out.precision(17);
  out << "# test = creep\n# stress = " << stress << "\n# ramp_time = 1e-9\ntime,stretch,T,Set\ns,-,C,-\n";
  int set = 0;
  for (const double temperature : temperatures) {
    const MaterialRecord at = at_temperature(material, temperature);
    for (const double t : times) {
      const double measure = stress * creep_compliance_ratio(at, t) / initial_shear_modulus(at);
      double stretch = 1.0 + measure / 3.0;
      for (int k = 0; k < 50; ++k)
        stretch -= (stretch - 1.0 / (stretch * stretch) - measure) / (1.0 + 2.0 / (stretch * stretch * stretch));
      out << t << "," << stretch << "," << temperature << "," << set << "\n";
    }
    ++set;
  }
  return out.str();
}

TEST(FitCreepSweep, ShiftFactorsLawAndSpectrumComeBack) {
  // A long branch keeps the hottest segments creeping: flat ones cannot be joined.
  const MaterialRecord truth =
      spectrum_material({{3.0, 1e-6}, {2.0, 1e-4}, {1.0, 1e-2}, {0.5, 1.0}, {0.3, 100.0}}, WLF);
  const std::vector<double> temperatures{-20, -10, 0, 10, 20, 30, 40};
  ScratchDirectory dir;
  const auto data = dir.write("creep.csv", creep_file(truth, temperatures, log_range(0.01, 100.0, 17), 0.2));
  const Outcome run = run_viscohyper({"fit", data.string(), "--stress-unit", "MPa", "--deck",
                                      (dir.path() / "m.inp").string(), "--json", (dir.path() / "m.json").string(),
                                      "--shift", "wlf", "--tref", "20"},
                                     dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("creep data: 119 points at 7 temperatures"), std::string::npos) << run.out;
  const auto json = nlohmann::json::parse(read_file(dir.path() / "m.json"));
  EXPECT_EQ(json["kind"], "creep");
  ASSERT_EQ(json["shift"]["factors"].size(), temperatures.size());
  for (const auto& f : json["shift"]["factors"])
    EXPECT_NEAR(f["log10_aT"].get<double>(), log10_shift_factor(WLF, f["temperature"].get<double>()), 0.01) << run.out;
  const MaterialRecord fitted = decode_constants(deck_constants(read_file(dir.path() / "m.inp")));
  EXPECT_EQ(fitted.shift.kind, ShiftKind::wlf);
  EXPECT_NEAR(fitted.shift.c1 / WLF.c1, 1.0, 0.01) << run.out;
  EXPECT_NEAR(fitted.shift.c2 / WLF.c2, 1.0, 0.01) << run.out;
  // The long-term modulus and the compliance over the master curve's reduced times.
  EXPECT_NEAR(initial_shear_modulus(fitted), initial_shear_modulus(truth), 0.005 * initial_shear_modulus(truth));
  for (const double t : log_range(1e-7, 1e4, 23))
    EXPECT_NEAR(creep_compliance_ratio(fitted, t) / initial_shear_modulus(fitted) /
                    (creep_compliance_ratio(truth, t) / initial_shear_modulus(truth)),
                1.0, 0.005)
        << t << "\n" << run.out;
}

// Creep at one temperature over six decades takes the spectrum by default;
// its stress ramp, ten times its first time and near its shortest branch, is
// fitted as such: (λ − λ⁻²)/P after a linear ramp of the stress is the
// compliance averaged over the ramp, from the retardation times in closed form.
TEST(FitCreepOneTemperature, AfterItsRampTheBranchesComeBack) {
  const std::vector<Branch> branches{{1.0, 0.05}, {0.6, 2.0}, {0.3, 100.0}};
  const MaterialRecord truth = spectrum_material(branches);
  const RetardationSpectrum retardation = retardation_spectrum(truth);
  const double ramp = 0.1, stress = 0.1, mu = initial_shear_modulus(truth);
  std::ostringstream out;
  out.precision(17);
  out << "# test = creep\n# stress = " << stress << "\n# ramp_time = " << ramp << "\ntime_s,stretch\n";
  for (const double t : log_range(0.01, 1e4, 49)) {
    if (t < ramp) {  // the ramp's points, left out by the fit
      out << t << "," << 1.0 + stress * t / ramp / (3.0 * mu) << "\n";
      continue;
    }
    double ratio = retardation.long_term;
    for (std::size_t k = 0; k < retardation.times.size(); ++k) {
      const double lambda = retardation.times[k];
      ratio -= retardation.weights[k] * lambda / ramp * (std::exp(-(t - ramp) / lambda) - std::exp(-t / lambda));
    }
    const double measure = stress * ratio / mu;
    double stretch = 1.0 + measure / 3.0;
    for (int k = 0; k < 50; ++k)
      stretch -= (stretch - 1.0 / (stretch * stretch) - measure) / (1.0 + 2.0 / (stretch * stretch * stretch));
    out << t << "," << stretch << "\n";
  }
  ScratchDirectory dir;
  const auto data = dir.write("creep.csv", out.str());
  const Outcome run = run_viscohyper(
      {"fit", data.string(), "--stress-unit", "MPa", "--deck", (dir.path() / "m.inp").string()}, dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("the hold fitted as the response to the linear ramp of 0.1 s before it"), std::string::npos)
      << run.out;
  const MaterialRecord fitted = decode_constants(deck_constants(read_file(dir.path() / "m.inp")));
  ASSERT_EQ(fitted.branches.size(), branches.size()) << run.out;
  EXPECT_NEAR(initial_shear_modulus(fitted), mu, 1e-4 * mu);
  for (std::size_t n = 0; n < branches.size(); ++n) {
    EXPECT_NEAR(fitted.branches[n].g, branches[n].g, 1e-3 * branches[n].g) << n << "\n" << run.out;
    EXPECT_NEAR(fitted.branches[n].tau, branches[n].tau, 1e-3 * branches[n].tau) << n << "\n" << run.out;
  }
}

// Refusals name what stops the fit, exit 1 and write nothing.
struct Refusal {
  const char* name;
  std::vector<double> temperatures;
  std::vector<std::string> options;
  int status;  // 1: the fit refused; 2: the command line
  std::string message;
};

class FitSweepRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(FitSweepRefusal, SaysWhyAndWritesNothing) {
  const Refusal& c = GetParam();
  const MaterialRecord truth = spectrum_material({{3.0, 1e-6}, {2.0, 1e-4}, {1.0, 1e-2}, {0.5, 1.0}}, WLF);
  ScratchDirectory dir;
  const auto data =
      dir.write("sweep.csv", dma_file(synthetic_sweep(SweepKind::dynamic, truth, c.temperatures, log_range(1.0, 10.0, 5))));
  std::vector<std::string> args{"fit", data.string(), "--deck", (dir.path() / "m.inp").string()};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const Outcome run = run_viscohyper(args, dir);
  EXPECT_EQ(run.status, c.status) << run.out;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"sweep.csv"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitSweepRefusal,
    ::testing::Values(
        // One decade a segment, 60 degrees apart: the moduli never meet.
        Refusal{"SegmentsThatDoNotOverlap", {-20, 40}, {}, 1, "neighbouring temperatures -20 ("},
        Refusal{"ReferenceOutsideTheData", {-20, -10, 0}, {"--tref", "100"}, 1, "100"},
        Refusal{"BranchesOutOfRange", {-20, -10}, {"--branches", "40"}, 2, "from 1 to 20, got 40"},
        Refusal{"BranchesNotANumber", {-20, -10}, {"--branches", "3x"}, 2, "got 3x"}),
    [](const auto& info) { return std::string(info.param.name); });

// Twelve branches, one a decade, as a master curve at one temperature:
// --branches 12 gives back twelve whose moduli are the material's.
TEST(FitSpectrum, TwelveBranchesOfATwelveBranchMasterCurve) {
  std::vector<Branch> branches;
  for (int n = 0; n < 12; ++n) branches.push_back({0.5 + 0.1 * n, std::pow(10.0, n - 8.0)});
  const MaterialRecord truth = spectrum_material(branches);
  const std::vector<double> hz = log_range(1e-5, 1e9, 71);
  const Sweep sweep = synthetic_sweep(SweepKind::dynamic, truth, {20.0}, hz);
  ScratchDirectory dir;
  const auto data = dir.write("master.csv", dma_file(sweep));
  const Outcome run = run_viscohyper(
      {"fit", data.string(), "--branches", "12", "--deck", (dir.path() / "m.inp").string()}, dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const MaterialRecord fitted = decode_constants(deck_constants(read_file(dir.path() / "m.inp")));
  EXPECT_EQ(fitted.branches.size(), 12u);
  EXPECT_EQ(fitted.shift.kind, ShiftKind::none);
  EXPECT_LT(largest_modulus_difference(fitted, truth, hz), 0.005) << run.out;
}

// Both domains: tension curves beside a sweep give the hyperelastic part,
// the same as the tension curves alone give it; the sweep the branches. Any
// curve of the relaxed response counts, simple shear too.
TEST(FitSweepWithTension, HyperelasticPartIsTheTensionFits) {
  std::ostringstream shear;
  shear << "# test = simple-shear\ngamma,shear_stress\n";
  for (int k = 1; k <= 10; ++k) {
    const double gamma = 0.1 * k;
    shear << gamma << "," << 0.5 * gamma * (1.0 + 0.02 * gamma * gamma) << "\n";  // stiffening a little
  }
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"uniaxial.csv", "# test = uniaxial\n" + read_file(std::string(VISCOHYPER_SOURCE_DIR) + "/data/treloar-1944/uniaxial.csv")},
      {"shear.csv", shear.str()},
  };
  const MaterialRecord truth = spectrum_material({{3.0, 1e-6}, {2.0, 1e-4}, {1.0, 1e-2}, {0.5, 1.0}}, WLF);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    const auto tension = dir.write(c.name, c.file);
    const auto sweep = dir.write(
        "sweep.csv", dma_file(synthetic_sweep(SweepKind::dynamic, truth, {-20, -10, 0, 10, 20, 30, 40, 50, 60}, log_range(0.1, 100.0, 13))));
    const auto alone = run_viscohyper({"fit", tension.string(), "--stress-unit", "MPa", "--deck",
                                       (dir.path() / "alone.inp").string()}, dir);
    const auto both = run_viscohyper({"fit", tension.string(), sweep.string(), "--stress-unit", "MPa", "--deck",
                                      (dir.path() / "both.inp").string()}, dir);
    ASSERT_EQ(alone.status, 0) << alone.err;
    ASSERT_EQ(both.status, 0) << both.err;
    const MaterialRecord a = decode_constants(deck_constants(read_file(dir.path() / "alone.inp")));
    const MaterialRecord b = decode_constants(deck_constants(read_file(dir.path() / "both.inp")));
    EXPECT_EQ(a.hyperelastic, b.hyperelastic);
    EXPECT_EQ(a.bulk, b.bulk);
    EXPECT_EQ(b.shift.kind, ShiftKind::wlf);
    EXPECT_NE(both.out.find("Hyperelastic part: fitted to the tension curves"), std::string::npos) << both.out;
  }
}

// Where the tension curves hardly reach small strains (λ = 2–5, noisy) and a
// dynamic sweep pins the long-term modulus, the staged fit takes μ0 from the
// tension curves alone; refined jointly, both curves set it, and the
// material comes closer to the one that made the data, in μ0 and in G*(ω).
TEST(FitSpectrumJoint, TensionAndSweepTogetherBeatTheStagedFit) {
  const HyperelasticConstants w{0.3, -0.012, 0.0006, 0.05};
  const double bulk = 1000.0;
  const MaterialRecord truth{w, bulk, {{3.0, 1e-6}, {2.0, 1e-4}, {1.0, 1e-2}, {0.5, 1.0}}, {}};
  const double mu0 = initial_shear_modulus(truth);
  std::vector<double> stretches = log_range(2.0, 5.0, 12);
  const std::vector<double> stress =
      simulate_stretches(material_library(), hyperelastic_material(w, bulk), Mode::uniaxial, stretches);
  std::mt19937 random(7);
  std::normal_distribution<double> normal(0.0, 0.03);
  std::ostringstream tension;
  tension.precision(17);
  tension << "# test = uniaxial\nstretch,nominal_stress\n";
  for (std::size_t i = 0; i < stretches.size(); ++i) tension << stretches[i] << "," << stress[i] * std::exp(normal(random)) << "\n";
  const std::vector<double> hz = log_range(1e-3, 1e3, 25);
  ScratchDirectory dir;
  const auto uniaxial = dir.write("uniaxial.csv", tension.str());
  const auto sweep = dir.write("dma.csv", dma_file(synthetic_sweep(SweepKind::dynamic, truth, {20.0}, hz, {0.003, 3})));
  const Outcome run = run_viscohyper({"fit", uniaxial.string(), sweep.string(), "--stress-unit", "MPa", "--bulk", "1000",
                                      "--joint", "--json", (dir.path() / "j.json").string(), "--deck",
                                      (dir.path() / "m.inp").string()},
                                     dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("misfit (RMS of the weighted residuals), staged → joint:"), std::string::npos) << run.out;
  const auto json = nlohmann::json::parse(read_file(dir.path() / "j.json"));
  ASSERT_TRUE(json["joint"]["taken"].get<bool>()) << run.out;
  EXPECT_LT(json["joint"]["joint"]["misfit"]["total"].get<double>(), json["joint"]["staged"]["misfit"]["total"].get<double>());

  const MaterialRecord joint = decode_constants(deck_constants(read_file(dir.path() / "m.inp")));
  MaterialRecord staged = joint;
  const auto staged_w = json["joint"]["staged"]["hyperelastic"].get<std::vector<double>>();
  std::copy(staged_w.begin(), staged_w.end(), staged.hyperelastic.begin());
  const auto staged_g = json["joint"]["staged"]["g"].get<std::vector<double>>();
  for (std::size_t n = 0; n < staged.branches.size(); ++n) staged.branches[n].g = staged_g[n];
  const double staged_miss = std::abs(initial_shear_modulus(staged) / mu0 - 1.0);
  const double joint_miss = std::abs(initial_shear_modulus(joint) / mu0 - 1.0);
  EXPECT_GT(staged_miss, 0.02) << "the staged fit should miss μ0 here: " << run.out;
  EXPECT_LT(joint_miss, 0.005) << run.out;
  EXPECT_LT(largest_modulus_difference(joint, truth, hz), 0.5 * largest_modulus_difference(staged, truth, hz)) << run.out;
  EXPECT_LT(largest_modulus_difference(joint, truth, hz), 0.02) << run.out;
}

// --joint needs a hyperelastic part fitted to tension curves.
TEST(FitSpectrumJoint, WithoutTensionCurvesIsRefused) {
  const MaterialRecord truth = spectrum_material({{3.0, 1e-6}, {2.0, 1e-4}, {1.0, 1e-2}, {0.5, 1.0}});
  ScratchDirectory dir;
  const auto sweep = dir.write("dma.csv", dma_file(synthetic_sweep(SweepKind::dynamic, truth, {20.0}, log_range(1e-3, 1e3, 13))));
  const Outcome run = run_viscohyper({"fit", sweep.string(), "--joint", "--deck", (dir.path() / "m.inp").string()}, dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("--joint refines the hyperelastic part fitted to tension curves together with the spectrum: "
                         "there is no tension curve"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"dma.csv"});
}

// The shipped raw relaxation sweep runs through fit, and its report says
// what the data support: the shift factors, both laws and the spectrum's floor.
TEST(FitSweepShipped, RelaxationSweepReportsWhatTheDataSupport) {
  ScratchDirectory dir;
  const Outcome run = run_viscohyper({"fit", std::string(VISCOHYPER_SOURCE_DIR) + "/examples/fit-sweep/relaxation-sweep.toml",
                                      "--json", (dir.path() / "s.json").string()},
                                     dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const char* said : {"21 temperatures", "WLF", "Arrhenius", "the best a Prony series reaches"})
    EXPECT_NE(run.out.find(said), std::string::npos) << said << "\n" << run.out;
  const auto json = nlohmann::json::parse(read_file(dir.path() / "s.json"));
  EXPECT_EQ(json["shift"]["factors"].size(), 21u);
  EXPECT_FALSE(json["spectrum"].empty());
}

// A looser --tolerance trades misfit for fewer terms: a broad spectrum over
// twelve decades, measured with 3 % scatter at one temperature.
TEST(FitSpectrum, ALooserToleranceTakesFewerTerms) {
  std::vector<Branch> branches;
  for (int k = -6; k <= 5; ++k) branches.push_back({0.3 * std::pow(10.0, -0.1 * k), std::pow(10.0, k + 0.3)});
  const Sweep sweep = synthetic_sweep(SweepKind::dynamic, spectrum_material(branches), {20.0}, log_range(1e-5, 1e5, 41),
                                      {0.03, 5});
  ScratchDirectory dir;
  const auto data = dir.write("dma.csv", dma_file(sweep));
  std::vector<nlohmann::json> fits;
  for (const char* tolerance : {"0.01", "3"}) {
    const auto json = dir.path() / (std::string("t") + tolerance + ".json");
    const Outcome run = run_viscohyper({"fit", data.string(), "--tolerance", tolerance, "--json", json.string()}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    fits.push_back(nlohmann::json::parse(read_file(json)));
  }
  EXPECT_LT(fits[1]["spectrum"].size(), fits[0]["spectrum"].size());
  EXPECT_GT(fits[1]["spectrum_fit"]["misfit"].get<double>(), fits[0]["spectrum_fit"]["misfit"].get<double>());
}

// A relaxation file of a sweep: the shear relaxation modulus G(t) (MPa, s, °C), one set a temperature.
std::string relaxation_file(const Sweep& sweep) {
  std::ostringstream out;
  out.precision(17);
  out << "# test = relaxation\n# stretch = 1.01\n# ramp_time = 1e-9\nt,G_relax,T,Set\ns,MPa,C,-\n";
  int set = 0;
  for (const auto& s : sweep.segments) {
    for (std::size_t i = 0; i < s.abscissa.size(); ++i)
      out << s.abscissa[i] << "," << s.storage[i] << "," << s.temperature << "," << set << "\n";
    ++set;
  }
  return out.str();
}

// One material sampled by a dynamic analyser from −20 to 20 °C and by
// relaxation tests from 10 to 40 °C: the files meet at 10 and 20 °C.
const MaterialRecord POOLED_TRUTH =
    spectrum_material({{3.0, 1e-6}, {2.0, 1e-4}, {1.0, 1e-2}, {0.5, 1.0}, {0.3, 100.0}}, WLF);
const std::vector<double> DYNAMIC_TEMPERATURES{-20, -10, 0, 10, 20};
const std::vector<double> RELAXATION_TEMPERATURES{10, 20, 30, 40};

// Fitted together: one set of shift factors and one law (the relaxation
// file's factors joined within it, then tied to the dynamic file's where
// their temperatures coincide), and one spectrum that gives both domains'
// moduli of the material.
TEST(FitPooled, RelaxationAndDynamicSweepsGiveOneLawAndOneSpectrum) {
  ScratchDirectory dir;
  const auto dma = dir.write(
      "dma.csv", dma_file(synthetic_sweep(SweepKind::dynamic, POOLED_TRUTH, DYNAMIC_TEMPERATURES, log_range(0.1, 100.0, 13))));
  const auto relaxation = dir.write(
      "relax.csv", relaxation_file(synthetic_sweep(SweepKind::relaxation, POOLED_TRUTH, RELAXATION_TEMPERATURES,
                                                   log_range(0.01, 100.0, 17))));
  const Outcome run = run_viscohyper({"fit", dma.string(), relaxation.string(), "--shift", "wlf", "--tref", "20",
                                      "--deck", (dir.path() / "m.inp").string(), "--json",
                                      (dir.path() / "m.json").string(), "--master-csv",
                                      (dir.path() / "master.csv").string()},
                                     dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("2 viscous files fitted together, at 7 temperatures in all"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("relax.csv tied to "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("dma.csv at 10, 20 C"), std::string::npos) << run.out;

  const auto json = nlohmann::json::parse(read_file(dir.path() / "m.json"));
  EXPECT_EQ(json["kind"], "pooled");
  ASSERT_EQ(json["shift"]["factors"].size(), 7u);
  for (const auto& f : json["shift"]["factors"])
    EXPECT_NEAR(f["log10_aT"].get<double>(), log10_shift_factor(WLF, f["temperature"].get<double>()), 0.01) << run.out;
  ASSERT_EQ(json["files"].size(), 2u);
  for (const auto& file : json["files"]) {
    EXPECT_LT(file["misfit"].get<double>(), 0.005) << file["file"];
    for (const auto& f : file["factors"])
      EXPECT_NEAR(f["log10_aT"].get<double>(), log10_shift_factor(WLF, f["temperature"].get<double>()), 0.01) << run.out;
  }

  const MaterialRecord fitted = decode_constants(deck_constants(read_file(dir.path() / "m.inp")));
  EXPECT_EQ(fitted.shift.kind, ShiftKind::wlf);
  EXPECT_NEAR(fitted.shift.c1 / WLF.c1, 1.0, 0.01) << run.out;
  EXPECT_NEAR(fitted.shift.c2 / WLF.c2, 1.0, 0.01) << run.out;
  // Both domains over the reduced span the files cover together.
  EXPECT_LT(largest_modulus_difference(fitted, POOLED_TRUTH, log_range(1e-3, 1e7, 31)), 0.005) << run.out;
  for (const double t : log_range(1e-2, 3e3, 24)) {
    const double g_fitted = initial_shear_modulus(fitted) * relaxation_modulus_ratio(fitted, t);
    const double g_truth = initial_shear_modulus(POOLED_TRUTH) * relaxation_modulus_ratio(POOLED_TRUTH, t);
    EXPECT_NEAR(g_fitted / g_truth, 1.0, 0.005) << t << "\n" << run.out;
  }
  // The master curve lists each file's points.
  const std::string master = read_file(dir.path() / "master.csv");
  EXPECT_EQ(master.rfind("file,kind,reduced,", 0), 0u);
  EXPECT_NE(master.find("relax.csv,relaxation,"), std::string::npos);
  EXPECT_NE(master.find("dma.csv,dynamic,"), std::string::npos);
}

// Creep beside dynamic data: the creep file's compliance, refined on J
// itself in the pool, and the dynamic file's moduli give one law and one
// spectrum that meet both.
TEST(FitPooled, CreepAndDynamicSweepsGiveOneLawAndOneSpectrum) {
  ScratchDirectory dir;
  const auto dma = dir.write(
      "dma.csv", dma_file(synthetic_sweep(SweepKind::dynamic, POOLED_TRUTH, DYNAMIC_TEMPERATURES, log_range(0.1, 100.0, 13))));
  const auto creep = dir.write("creep.csv", creep_file(POOLED_TRUTH, {10, 20, 30, 40}, log_range(0.01, 100.0, 17), 0.2));
  const Outcome run = run_viscohyper({"fit", dma.string(), creep.string(), "--stress-unit", "MPa", "--shift", "wlf",
                                      "--tref", "20", "--deck", (dir.path() / "m.inp").string(), "--json",
                                      (dir.path() / "m.json").string()},
                                     dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const auto json = nlohmann::json::parse(read_file(dir.path() / "m.json"));
  for (const auto& f : json["shift"]["factors"])
    EXPECT_NEAR(f["log10_aT"].get<double>(), log10_shift_factor(WLF, f["temperature"].get<double>()), 0.01) << run.out;
  ASSERT_EQ(json["files"].size(), 2u);
  EXPECT_EQ(json["files"][1]["kind"], "creep");
  const MaterialRecord fitted = decode_constants(json["constants"].get<std::vector<double>>());
  EXPECT_NEAR(fitted.shift.c1 / WLF.c1, 1.0, 0.01) << run.out;
  EXPECT_NEAR(fitted.shift.c2 / WLF.c2, 1.0, 0.01) << run.out;
  EXPECT_LT(largest_modulus_difference(fitted, POOLED_TRUTH, log_range(1e-3, 1e7, 31)), 0.005) << run.out;
  for (const double t : log_range(1e-2, 3e3, 24))
    EXPECT_NEAR(creep_compliance_ratio(fitted, t) / initial_shear_modulus(fitted) /
                    (creep_compliance_ratio(POOLED_TRUTH, t) / initial_shear_modulus(POOLED_TRUTH)),
                1.0, 0.005)
        << t << "\n" << run.out;
}

// Files that cannot be fitted together are refused with what stops them,
// and nothing is written: temperatures that never meet (the file and its
// temperatures named), one file given twice.
struct PooledRefusal {
  const char* name;
  std::vector<double> relaxation_temperatures;
  bool dma_twice;      // the dynamic file given twice instead
  std::vector<std::string> messages;
};

class FitPooledRefusal : public ::testing::TestWithParam<PooledRefusal> {};

TEST_P(FitPooledRefusal, SaysWhyAndWritesNothing) {
  const PooledRefusal& c = GetParam();
  ScratchDirectory dir;
  const auto dma = dir.write(
      "dma.csv", dma_file(synthetic_sweep(SweepKind::dynamic, POOLED_TRUTH, {-20, -10, 0}, log_range(0.1, 100.0, 13))));
  const auto second =
      c.dma_twice ? dma
                  : dir.write("relax.csv", relaxation_file(synthetic_sweep(SweepKind::relaxation, POOLED_TRUTH,
                                                                         c.relaxation_temperatures,
                                                                         log_range(0.01, 100.0, 17))));
  const Outcome run = run_viscohyper(
      {"fit", dma.string(), second.string(), "--stress-unit", "MPa", "--deck", (dir.path() / "m.inp").string()}, dir);
  EXPECT_EQ(run.status, 1) << run.out;
  for (const std::string& message : c.messages) EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  const std::vector<std::string> inputs =
      c.dma_twice ? std::vector<std::string>{"dma.csv"} : std::vector<std::string>{"dma.csv", "relax.csv"};
  EXPECT_EQ(dir.entries(), inputs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitPooledRefusal,
    ::testing::Values(PooledRefusal{"TemperaturesThatDoNotMeet",
                                    {30, 40, 50},
                                    false,
                                    {"relax.csv (30, 40, 50) shares no temperature with", "dma.csv (-20, -10, 0)"}},
                      PooledRefusal{"OneFileTwice", {}, true, {"dma.csv is given twice"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace viscohyper::driver::testing
