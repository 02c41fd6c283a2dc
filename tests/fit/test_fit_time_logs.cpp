// Ramp-and-hold data as test machines log them: dense logs at a constant
// sample rate (resampled so each decade of time counts alike), materials that
// relax within their ramp (no question about the time base without evidence
// for it), compression holds, and the warnings on a spectrum the data do not
// resolve. The data come from known constants through the driver's own host
// loop on umat_.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "driver_support.hpp"
#include "fit/calibration.hpp"
#include "fit/diagnosis.hpp"
#include "fit/fit_report.hpp"
#include "fit/resampling.hpp"
#include "fit_support.hpp"

namespace viscohyper::driver {
namespace {

using testing::material_library;
using testing::run_program;
using testing::ScratchDirectory;

const HyperelasticConstants HYPERELASTIC{0.25, -0.01, 0.0008, 0.04};
constexpr double BULK_MODULUS = 500.0;

Material material_of(const std::array<double, 3>& g, const std::array<double, 3>& tau) {
  Material m = hyperelastic_material(HYPERELASTIC, BULK_MODULUS);
  for (int n = 0; n < 3; ++n) {
    m.constants[G1 + n] = g[n];
    m.constants[TAU1 + n] = tau[n];
  }
  return m;
}

TestCurve ramp_hold_curve(TestKind kind, double held, double ramp, const std::vector<double>& times) {
  TestCurve curve;
  curve.kind = kind;
  curve.source = std::string(test_kind_name(kind)) + ".csv";
  if (kind == TestKind::creep)
    curve.creep = {held, ramp};
  else
    curve.relaxation = {TestKind::uniaxial, held, ramp};
  for (std::size_t i = 0; i < times.size(); ++i) curve.points.push_back({times[i], 0.0, 0.0, static_cast<int>(i) + 2});
  return curve;
}

// Measured values from the material, with a relative noise on the departure
// from rest (mt19937 by Box–Muller: the same numbers with every library).
void measure(TestCurve& curve, const Material& material, double noise = 0.0) {
  const auto response = simulate_curve(material_library(), material, curve);
  std::mt19937 engine(20261225);
  const double rest = curve.kind == TestKind::creep ? 1.0 : 0.0;
  for (std::size_t i = 0; i < curve.points.size(); ++i) {
    const double u1 = (static_cast<double>(engine()) + 1.0) / 4294967296.0;
    const double u2 = static_cast<double>(engine()) / 4294967296.0;
    const double normal = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    curve.points[i].measured = rest + (response.values[i] - rest) * (1.0 + noise * normal);
  }
}

std::vector<double> every(double step, double from, double to) {
  std::vector<double> t;
  for (long k = std::lround(from / step); k * step <= to * (1.0 + 1e-12); ++k) t.push_back(k * step);
  return t;
}

std::vector<double> log_spaced(double from, double to, int n) {
  std::vector<double> v;
  for (int k = 0; k < n; ++k) v.push_back(from * std::pow(to / from, static_cast<double>(k) / (n - 1)));
  return v;
}

FitInput held_hyperelastic(TestCurve curve) {
  FitInput input;
  input.source = "<test>";
  input.bulk = BULK_MODULUS;
  input.hyperelastic = HYPERELASTIC;
  input.curves.push_back(std::move(curve));
  return input;
}

bool has(const FitResult& result, FindingKind kind) {
  for (const auto& f : result.findings)
    if (f.kind == kind) return true;
  return false;
}

// --- resampling -----------------------------------------------------------

struct ResampleCase {
  const char* name;
  std::vector<double> times;
  double ramp;
  bool resampled;          // resample_dense_logs changes the curve
  std::size_t most_kept;   // points at most after resampling (when resampled)
};
void PrintTo(const ResampleCase& c, std::ostream* os) { *os << c.name; }

class ResamplesDenseLogs : public ::testing::TestWithParam<ResampleCase> {};

TEST_P(ResamplesDenseLogs, ToEqualWeightPerDecade) {
  const ResampleCase& c = GetParam();
  TestCurve curve = ramp_hold_curve(TestKind::relaxation, 1.5, c.ramp, c.times);
  // A stress linear in time inside the ramp and in log time in the hold:
  // the mean of an interval is then its value at the mean time, exactly
  // inside the ramp.
  for (auto& p : curve.points) p.measured = p.x <= c.ramp ? p.x / c.ramp : 1.0 - 0.01 * std::log(p.x / c.ramp);
  FitInput input = held_hyperelastic(curve);
  const auto done = resample_dense_logs(input);
  const TestCurve& out = input.curves.front();
  ASSERT_EQ(done.size(), c.resampled ? 1u : 0u);
  if (!c.resampled) {
    EXPECT_EQ(out.points.size(), c.times.size());
    EXPECT_TRUE(out.reading.empty());
    return;
  }
  EXPECT_EQ(done.front().points_read, c.times.size());
  EXPECT_EQ(done.front().points_kept, out.points.size());
  EXPECT_LE(out.points.size(), c.most_kept);
  EXPECT_NE(out.reading.find(std::to_string(c.times.size()) + " points, resampled to 20 per decade of time: " +
                             std::to_string(out.points.size()) + " points"),
            std::string::npos)
      << out.reading;
  // Times increase, t = 0 is kept, and no interval mixes ramp and hold: a
  // mean inside the ramp is on the ramp's straight line.
  EXPECT_EQ(out.points.front().x == 0.0, c.times.front() == 0.0);
  for (std::size_t i = 1; i < out.points.size(); ++i) EXPECT_GT(out.points[i].x, out.points[i - 1].x) << i;
  for (const auto& p : out.points)
    if (p.x > 0.0 && p.x <= c.ramp) {
      EXPECT_NEAR(p.measured, p.x / c.ramp, 1e-12) << p.x;
    }
  // No decade of time holds more than its share.
  for (const auto& p : out.points) {
    if (!(p.x > 0.0)) continue;
    std::size_t in_decade = 0;
    for (const auto& q : out.points)
      if (q.x > p.x / std::sqrt(10.0) && q.x <= p.x * std::sqrt(10.0)) ++in_decade;
    EXPECT_LE(in_decade, static_cast<std::size_t>(RESAMPLED_PER_DECADE) + 1) << p.x;
  }
}

const std::vector<ResampleCase> RESAMPLE_CASES = {
    // 20 000 points at 20 Hz from t = 0: 5.3 decades of time, 20 per decade at most.
    {"constant_rate_log", every(0.05, 0.0, 1000.0 - 0.05), 1.0, true, 20 * 6 + 2},
    // the ramp's end falls between samples
    {"ramp_between_samples", every(0.01, 0.01, 50.0), 0.333, true, 20 * 4 + 2},
    {"log_spaced_79_points", log_spaced(0.01, 1000.0, 79), 0.1, false, 0},
    {"short_sparse_log", every(0.5, 0.0, 10.0), 2.0, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Logs, ResamplesDenseLogs, ::testing::ValuesIn(RESAMPLE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A relaxation log of 20 000 points at a constant rate, through the program:
// resampled, it gives the three branches back, distinct, without a warning
// about the spectrum.
TEST(DenseLog, GivesTheSpectrumBackThroughTheProgram) {
  const std::array<double, 3> g{0.3, 0.2, 0.1}, tau{1.0, 10.0, 100.0};
  TestCurve curve = ramp_hold_curve(TestKind::relaxation, 1.5, 1.0, every(0.05, 0.05, 1000.0));
  ASSERT_EQ(curve.points.size(), 20000u);
  measure(curve, material_of(g, tau));
  const ScratchDirectory dir;
  std::ostringstream csv;
  csv.precision(17);
  csv << "# test = relaxation\n# stretch = 1.5\n# ramp_time = 1\ntime_s,nominal_stress_MPa\n";
  for (const auto& p : curve.points) csv << p.x << ',' << p.measured << '\n';
  dir.write("log.csv", csv.str());
  dir.write("fit.toml", "[material]\nbulk = 500\nhyperelastic = [0.25, -0.01, 0.0008, 0.04]\n"
                        "[[test]]\nfile = \"log.csv\"\n");
  const auto run =
      run_program(dir, {"fit", (dir.path() / "fit.toml").string(), "--json", (dir.path() / "fit.json").string()});
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("log.csv: 20000 points, resampled to 20 per decade of time"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Warnings:"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "") << "no progress line off a terminal";
  const std::string json = testing::read_file(dir.path() / "fit.json");
  EXPECT_NE(json.find("resampled to 20 per decade"), std::string::npos);
  // The means of intervals stand for their mean times: a bias of a fraction
  // of a per cent, far below any real log's noise.
  FitInput input = held_hyperelastic(curve);
  resample_dense_logs(input);
  const FitResult result = fit_material(material_library(), input, {});
  for (int n = 0; n < 3; ++n) {
    EXPECT_NEAR(result.constants[G1 + n], g[n], 0.005 * g[n]) << n;
    EXPECT_NEAR(result.constants[TAU1 + n], tau[n], 0.005 * tau[n]) << n;
  }
}

// --- the time base is questioned on evidence only -------------------------

struct RampCase {
  const char* name;
  TestKind kind;
  double held;        // stretch (relaxation) or nominal stress (creep)
  double noise;       // relative
  bool timed_from_hold;
};
void PrintTo(const RampCase& c, std::ostream* os) { *os << c.name; }

class RampTimeDiagnosis : public ::testing::TestWithParam<RampCase> {};

// A material with τ1 = 1 s tested with a 2 s ramp (as an acrylic elastomer
// is): timed from the ramp's start, nothing to ask and the spectrum back;
// the same test timed from the hold's start, asked.
TEST_P(RampTimeDiagnosis, RestsOnTheDataNotOnTauShorterThanTheRamp) {
  const RampCase& c = GetParam();
  constexpr double RAMP = 2.0;
  const std::array<double, 3> g{0.5, 0.3, 0.2}, tau{1.0, 8.0, 60.0};
  std::vector<double> times = every(0.25, 0.0, RAMP);
  for (const double t : log_spaced(2.5, 300.0, 25)) times.push_back(t);
  TestCurve curve = ramp_hold_curve(c.kind, c.held, RAMP, times);
  measure(curve, material_of(g, tau), c.noise);
  if (c.timed_from_hold) {
    std::vector<DataPoint> hold;
    for (auto p : curve.points)
      if (p.x >= RAMP) {
        p.x -= RAMP;
        hold.push_back(p);
      }
    curve.points = hold;
  }
  const FitResult result = fit_material(material_library(), held_hyperelastic(curve), {});
  EXPECT_EQ(has(result, FindingKind::ramp_time_base), c.timed_from_hold) << fit_report(held_hyperelastic(curve), result);
  if (c.timed_from_hold) return;
  EXPECT_LT(result.constants[TAU1], RAMP);
  // Noise-free, the constants to the Newton tolerance; with 1 % noise,
  // within three standard errors.
  for (int n = 0; n < 3; ++n) {
    const Estimate& gn = result.staged.estimates[G1 + n];
    const Estimate& taun = result.staged.estimates[TAU1 + n];
    EXPECT_NEAR(gn.value, g[n], c.noise > 0.0 ? 3.0 * gn.standard_error : 1e-4 * g[n]) << n;
    EXPECT_NEAR(taun.value, tau[n], c.noise > 0.0 ? 3.0 * taun.standard_error : 1e-4 * tau[n]) << n;
  }
}

const std::vector<RampCase> RAMP_CASES = {
    {"relaxation", TestKind::relaxation, 1.5, 0.0, false},
    {"relaxation_noisy", TestKind::relaxation, 1.5, 0.01, false},
    {"creep", TestKind::creep, 0.2, 0.0, false},
    {"relaxation_in_compression", TestKind::relaxation, 0.7, 0.0, false},
    {"creep_in_compression", TestKind::creep, -0.2, 0.0, false},
    {"relaxation_timed_from_hold", TestKind::relaxation, 1.5, 0.0, true},
    {"creep_timed_from_hold", TestKind::creep, 0.2, 0.0, true},
};

INSTANTIATE_TEST_SUITE_P(TwoSecondRamp, RampTimeDiagnosis, ::testing::ValuesIn(RAMP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a spectrum the data do not resolve ----------------------------------

struct SpectrumCase {
  const char* name;
  std::array<double, 3> tau;
  std::array<double, 3> tau_errors;  // standard errors
  bool coincident;
  bool undetermined;
};
void PrintTo(const SpectrumCase& c, std::ostream* os) { *os << c.name; }

class SpectrumWarnings : public ::testing::TestWithParam<SpectrumCase> {};

TEST_P(SpectrumWarnings, OnCollapsedBranchesAndUndeterminedConstants) {
  const SpectrumCase& c = GetParam();
  StageResult stage;
  for (int k = 0; k < BULK; ++k) stage.estimates.push_back({CLASSIC_NAMES[k], 0.1, 0.001, Origin::fitted});
  for (int k = 0; k < 4; ++k) stage.estimates[k].origin = Origin::held;
  for (int n = 0; n < 3; ++n) {
    stage.estimates[TAU1 + n].value = c.tau[n];
    stage.estimates[TAU1 + n].standard_error = c.tau_errors[n];
  }
  const auto findings = spectrum_findings(stage, "", "s");
  bool coincident = false, undetermined = false;
  for (const auto& f : findings) {
    coincident = coincident || f.kind == FindingKind::coincident_branches;
    undetermined = undetermined || f.kind == FindingKind::undetermined_constant;
  }
  EXPECT_EQ(coincident, c.coincident);
  EXPECT_EQ(undetermined, c.undetermined);
}

const double INF = std::numeric_limits<double>::infinity();
const std::vector<SpectrumCase> SPECTRUM_CASES = {
    // what a 20 000-point log gave when fitted point by point
    {"collapsed_dense_log", {0.8, 14.2037, 14.2066}, {0.01, 8.5e3, 8.5e3}, true, true},
    {"within_the_factor_unordered", {30.0, 1.0, 21.0}, {0.3, 0.01, 0.2}, true, false},
    {"a_factor_two_apart", {1.0, 2.0, 4.0}, {0.01, 0.02, 0.04}, false, false},
    {"decades_apart", {0.1, 1.0, 10.0}, {0.001, 0.01, 0.1}, false, false},
    {"one_undetermined", {0.1, 1.0, 10.0}, {0.001, 0.01, 12.0}, false, true},
    {"rank_deficient", {0.1, 1.0, 10.0}, {0.001, INF, 0.1}, false, true},
};

INSTANTIATE_TEST_SUITE_P(Spectra, SpectrumWarnings, ::testing::ValuesIn(SPECTRUM_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace viscohyper::driver
