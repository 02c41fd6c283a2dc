// General biaxial and simple shear tests: read from their files, simulated
// through the driver's host loop (mixed control with the thickness free;
// the simple-shear path), and the constants that made synthetic data
// recovered from them (exactly without noise, within three standard errors
// with 1 % noise); and the hyperelastic fit held stable (--stable).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <random>

#include "classic_slots.hpp"
#include "driver_support.hpp"
#include "fit/biaxial.hpp"
#include "fit/calibration.hpp"
#include "fit/fit_report.hpp"
#include "fit/stable_fit.hpp"
#include "fit_support.hpp"

namespace viscohyper::driver {
namespace {

using testing::error_of;
using testing::material_library;

// Builds test curves from a known material, runs them through the simulator and checks that the
// fit gives the constants back, so the expected values are known by construction. Curve builders
// fill in the deformations first; measure then writes stresses into the same points, and only
// after that can a curve go into a FitInput. Other tests check the simulator itself against closed
// forms, and the file reader against written or fixture text, including its exact error messages.
// The stability tests fit real rubber data with and without the constraint, first in process and
// then through the program's command line.
const std::string DATA = std::string(VISCOHYPER_SOURCE_DIR) + "/tests/fit/data/";
const std::string TRELOAR = std::string(VISCOHYPER_SOURCE_DIR) + "/data/treloar-1944/";

// Relative tolerance on constants recovered from noise-free data. It also bounds each curve's
// relative RMS misfit in those cases.
constexpr double NOISE_FREE_RTOL = 1e-4;
constexpr double STANDARD_ERRORS_ALLOWED = 3.0;
constexpr double NOISE = 0.01;
// A fixed seed makes the noisy cases repeatable. Another seed draws another sample, and some
// constant could then land beyond three standard errors without the fit being wrong.
constexpr unsigned NOISE_SEED = 20261225;
constexpr double BULK_RATIO = 1e3;  // K/μ0

// With t = I1 - 3, W1 = 0.25 - 0.01 t + 0.0008 t², and the last constant is a constant W2. W1 is
// lowest at t = 6.25, where it is 0.21875, so it stays positive at every stretch used here.
const HyperelasticConstants TRUTH{0.25, -0.01, 0.0008, 0.04};
// 2 (0.25 + 0.04) = 0.58, which gives a bulk modulus of 580 at the ratio of 1000. It must stay
// below TRUTH, because globals in one file are initialised in order of definition.
const double TRUTH_MU0 = 2.0 * (TRUTH[0] + TRUTH[3]);

Material truth_material() { return hyperelastic_material(TRUTH, BULK_RATIO * TRUTH_MU0); }

// n evenly spaced values with both ends included, so n must be at least 2: n = 1 would divide zero
// by zero and give NaN. The product with a double comes before the division, so k / (n - 1) is not
// cut to an integer. From 1.1 to 2.6 with n = 8 the step is 1.5 / 7, about 0.214.
std::vector<double> spaced(double from, double to, int n) {
  std::vector<double> v;
  for (int k = 0; k < n; ++k) v.push_back(from + (to - from) * k / (n - 1));
  return v;
}

// Standard normal numbers from mt19937 by Box–Muller (the same with every
// standard library).
class Noise {
 public:
  explicit Noise(unsigned seed) : engine_(seed) {}
  // Scales the value by 1 plus a normal number of standard deviation 0.01, so the error is
  // relative and a zero stays exactly zero. Each call takes two draws from the engine, in separate
  // statements so that their order is fixed.
  double apply(double value) {
    // The engine gives 0 to 2^32 - 1, and adding 1 moves u1 into (0, 1], so the logarithm stays
    // finite. The smallest u1, 2^-32, limits the normal number to about 6.7 standard deviations.
    const double u1 = (static_cast<double>(engine_()) + 1.0) / 4294967296.0;
    const double u2 = static_cast<double>(engine_()) / 4294967296.0;
    return value * (1.0 + NOISE * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2));
  }

 private:
  // Advances with every value, so the sequence in which curves and points are measured decides
  // which noise each one gets.
  std::mt19937 engine_;
};

// The measured values of the curve from the material, through the driver.
void measure(TestCurve& curve, const Material& material, Noise* noise) {
  // The whole curve is simulated at once, and values run parallel to the points. The deformations
  // and path numbers must therefore be set before this call.
  const CurveResponse response = simulate_curve(material_library(), material, curve);
  for (std::size_t i = 0; i < curve.points.size(); ++i) {
    // Only stresses get noise; the stretches stay exact. A null noise pointer stores the simulated
    // stress unchanged.
    curve.points[i].measured = noise ? noise->apply(response.values[i]) : response.values[i];
    // The second stress exists for biaxial curves only. It takes its noise right after the first
    // stress of the same point, so the two errors are independent.
    if (curve.kind == TestKind::biaxial)
      curve.points[i].measured2 = noise ? noise->apply(response.values_2[i]) : response.values_2[i];
  }
}

// Kawabata-type: λ1 held on each path while λ2 moves.
TestCurve kawabata_curve() {
  TestCurve curve;
  curve.kind = TestKind::biaxial;
  curve.source = "kawabata.csv";
  int path = 0, line = 2;
  for (const double lambda_1 : {1.3, 1.7, 2.2, 2.8}) {
    for (const double lambda_2 : spaced(0.9, 2.0, 8)) {
      DataPoint p;
      p.x = lambda_1;
      p.x2 = lambda_2;
      p.path = path;
      p.line = line++;
      curve.points.push_back(p);
    }
    ++path;
  }
  return curve;
}

// Proportional paths λ2 = λ1^m from rest: m = 1 equibiaxial, 0 planar.
TestCurve proportional_curve() {
  TestCurve curve;
  curve.kind = TestKind::biaxial;
  curve.source = "biaxial.csv";
  int path = 0, line = 2;
  for (const double m : {1.0, 0.5, 0.0}) {
    // Each path starts at 1.1 rather than at rest, where the stress is zero and relative noise
    // would have no effect. For m = 0.5 the last point is λ1 = 2.6 with λ2 = √2.6, about 1.61.
    for (const double lambda_1 : spaced(1.1, 2.6, 8)) {
      DataPoint p;
      p.x = lambda_1;
      p.x2 = std::pow(lambda_1, m);
      p.path = path;
      p.line = line++;
      curve.points.push_back(p);
    }
    ++path;
  }
  return curve;
}

TestCurve shear_curve(TestKind kind, double to) {
  TestCurve curve;
  curve.kind = kind;
  curve.source = std::string(test_kind_name(kind)) + ".csv";
  int line = 2;
  for (const double x : spaced(kind == TestKind::simple_shear ? 0.1 : 1.1, to, 14)) curve.points.push_back({x, 0.0, 0.0, line++});
  return curve;
}

// The quantities each test measures, from the driver's host loop, against
// closed forms of the incompressible material at K/μ0 = 1e5.
TEST(FitTestTypes, TheModelMeasuresWhatEachColumnHolds) {
  // The closed forms assume no volume change. At this ratio the bulk modulus is 58000 against
  // stresses of order 1, so the remaining volume change is far below the 1e-3 tolerance.
  const Material nearly_incompressible = hyperelastic_material(TRUTH, 1e5 * TRUTH_MU0);
  auto w1 = [](double i1) {
    const double t = i1 - 3.0;
    return TRUTH[0] + TRUTH[1] * t + TRUTH[2] * t * t;
  };
  TestCurve biaxial = proportional_curve();
  const CurveResponse response = simulate_curve(material_library(), nearly_incompressible, biaxial);
  for (std::size_t i = 0; i < biaxial.points.size(); ++i) {
    // Constant volume gives l3, and the free thickness (zero stress along it) removes the unknown
    // pressure. For λ1 = λ2 = 1.1, l3² is 0.683 and I1 is 3.103, so W1 is about 0.249 and both P1
    // and P2 come to about 0.285.
    const double l1 = biaxial.points[i].x, l2 = biaxial.points[i].x2, l3 = 1.0 / (l1 * l2);
    const double i1 = l1 * l1 + l2 * l2 + l3 * l3;
    const double p1 = 2.0 * (l1 - l3 * l3 / l1) * (w1(i1) + l2 * l2 * TRUTH[3]);
    // The same formula with the two directions exchanged. On the planar path λ2 stays 1, yet P2 is
    // not zero: it is the stress that holds the width.
    const double p2 = 2.0 * (l2 - l3 * l3 / l2) * (w1(i1) + l1 * l1 * TRUTH[3]);
    EXPECT_NEAR(response.values[i], p1, 1e-3 * std::abs(p1) + 1e-9) << "λ = " << l1 << ", " << l2;
    EXPECT_NEAR(response.values_2[i], p2, 1e-3 * std::abs(p2) + 1e-9) << "λ = " << l1 << ", " << l2;
  }
  // Simple shear: σ12 = P12 = 2γ(W1 + W2) with Ī1 = Ī2 = 3 + γ².
  TestCurve shear = shear_curve(TestKind::simple_shear, 2.0);
  const CurveResponse sheared = simulate_curve(material_library(), nearly_incompressible, shear);
  for (std::size_t i = 0; i < shear.points.size(); ++i) {
    const double gamma = shear.points[i].x;
    // At γ = 2, I1 - 3 is 4 and W1 is 0.2228, so the stress is 4 (0.2228 + 0.04) = 1.0512. It is
    // positive for every γ here, so the tolerance needs no absolute value.
    const double expected = 2.0 * gamma * (w1(3.0 + gamma * gamma) + TRUTH[3]);
    EXPECT_NEAR(sheared.values[i], expected, 1e-3 * expected) << "γ = " << gamma;
  }
  // A path of the biaxial test that holds λ2 = λ1 is equibiaxial tension.
  TestCurve equibiaxial;
  equibiaxial.kind = TestKind::equibiaxial;
  TestCurve as_biaxial;
  as_biaxial.kind = TestKind::biaxial;
  for (const double l : spaced(1.1, 2.5, 6)) {
    equibiaxial.points.push_back({l, 0.0, 0.0, 1});
    DataPoint p{l, 0.0, 0.0, 1};
    p.x2 = l;
    as_biaxial.points.push_back(p);
  }
  // Both runs use the same material with the same finite bulk modulus, so no incompressible
  // approximation enters the comparison. That is why 1e-8 can be asked for here, against 1e-3 for
  // the closed forms.
  const auto a = simulate_curve(material_library(), truth_material(), equibiaxial);
  const auto b = simulate_curve(material_library(), truth_material(), as_biaxial);
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    EXPECT_NEAR(b.values[i], a.values[i], 1e-8 * std::abs(a.values[i]));
    EXPECT_NEAR(b.values_2[i], a.values[i], 1e-8 * std::abs(a.values[i]));
  }
}

// One recovery case. The curves carry deformations only; the test fills in the stresses on its own
// copies.
struct Recovery {
  const char* name;
  std::vector<TestCurve> curves;
  std::vector<int> determined;  // the constants the data fix (slots); -1: μ0 = 2(w1_0 + w2_0)
  bool noisy;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures.
// Without it, it would print the raw bytes of the struct.
void PrintTo(const Recovery& r, std::ostream* os) { *os << r.name; }

class RecoversFromTheNewTests : public ::testing::TestWithParam<Recovery> {};

TEST_P(RecoversFromTheNewTests, TheConstantsThatMadeTheData) {
  const Recovery& r = GetParam();
  // One generator serves all curves of a case, so their errors differ. It is seeded anew in each
  // case, so a result does not depend on which other cases ran.
  Noise noise(NOISE_SEED);
  FitInput input;
  input.source = r.name;
  // The fit gets the same bulk modulus that made the data, so a different compressibility cannot
  // shift the constants.
  input.bulk = BULK_RATIO * TRUTH_MU0;
  // Taken by value because the test parameter is const and measure writes into the curve.
  for (TestCurve curve : r.curves) {
    measure(curve, truth_material(), r.noisy ? &noise : nullptr);
    input.curves.push_back(curve);
  }
  const FitResult result = fit_material(material_library(), input, {});
  double worst_relative = 0.0, worst_in_errors = 0.0;
  for (const int k : r.determined) {
    // The marker -1 is no slot and must be handled before the indexing below. The sum is held to
    // 1e-4 of 0.58 without noise, and to a plain 1 % with noise, because no standard error of the
    // sum is used.
    if (k < 0) {
      const double mu0 = initial_shear_modulus(result.constants);
      EXPECT_NEAR(mu0, TRUTH_MU0, (r.noisy ? 0.01 : NOISE_FREE_RTOL) * TRUTH_MU0) << "μ0";
      continue;
    }
    const Estimate& e = result.staged.estimates[static_cast<std::size_t>(k)];
    const double expected = TRUTH[static_cast<std::size_t>(k)];
    worst_relative = std::max(worst_relative, std::abs(e.value / expected - 1.0));
    if (!r.noisy) {
      EXPECT_NEAR(e.value, expected, NOISE_FREE_RTOL * std::abs(expected)) << e.name;
      continue;
    }
    // An infinite standard error would let any deviation pass the check below, and a zero one
    // would divide by zero. A failure here ends the case.
    ASSERT_TRUE(std::isfinite(e.standard_error) && e.standard_error > 0.0) << e.name;
    worst_in_errors = std::max(worst_in_errors, std::abs(e.value - expected) / e.standard_error);
    EXPECT_LE(std::abs(e.value - expected), STANDARD_ERRORS_ALLOWED * e.standard_error)
        << e.name << " = " << e.value << " ± " << e.standard_error << ", true " << expected;
  }
  std::printf("%s: largest relative error %.2g, largest error %.2f standard errors\n", r.name, worst_relative,
              worst_in_errors);
  // With noise the misfit must be about as large as the noise, between 0.5 % and 2 %. Much less
  // would mean that the constants follow the noise, much more that they miss the curve.
  for (const auto& c : result.staged.curves) {
    if (r.noisy) {
      EXPECT_GT(c.rms_relative, 0.5 * NOISE) << c.source;
      EXPECT_LT(c.rms_relative, 2.0 * NOISE) << c.source;
    } else {
      EXPECT_LT(c.rms_relative, NOISE_FREE_RTOL) << c.source;
    }
  }
  EXPECT_FALSE(result.unstable_inside_data);
  // Shear alone sees only w1_0 + w2_0: 0.25 with 0.04 gives the same curve as 0.20 with 0.09. The
  // fit must say so then, and must not when a uniaxial curve separates the two, hence the equality
  // check in both directions.
  const bool shear_alone = r.curves.size() == 1 && r.curves.front().kind == TestKind::simple_shear;
  const bool says_so = std::any_of(result.findings.begin(), result.findings.end(), [](const FitFinding& f) {
    return f.kind == FindingKind::undetermined && f.subject == "simple-shear";
  });
  EXPECT_EQ(says_so, shear_alone);
}

// Four data sets, each without and with noise, give eight cases. Each name becomes part of a test
// name, so it must be unique and hold only letters, digits and underscores.
std::vector<Recovery> recoveries() {
  const std::vector<int> all{W1_0, W1_1, W1_2, W2_0};
  // Simple shear has Ī1 = Ī2: it fixes w1_1, w1_2 and the sum w1_0 + w2_0 only.
  const std::vector<int> shear_determines{W1_1, W1_2, -1};
  std::vector<Recovery> out;
  for (const bool noisy : {false, true}) {
    out.push_back({noisy ? "biaxial_paths_noisy" : "biaxial_paths", {proportional_curve()}, all, noisy});
    out.push_back({noisy ? "kawabata_noisy" : "kawabata", {kawabata_curve()}, all, noisy});
    out.push_back({noisy ? "simple_shear_noisy" : "simple_shear", {shear_curve(TestKind::simple_shear, 2.5)},
                   shear_determines, noisy});
    out.push_back({noisy ? "simple_shear_and_uniaxial_noisy" : "simple_shear_and_uniaxial",
                   {shear_curve(TestKind::simple_shear, 2.5), shear_curve(TestKind::uniaxial, 4.0)}, all, noisy});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(CleanAndNoisy, RecoversFromTheNewTests, ::testing::ValuesIn(recoveries()),
                         [](const auto& info) { return std::string(info.param.name); });

// A data file as a laboratory writes one: several paths in one file, told
// apart by a path column or by λ1 held, in kPa; fitted from the command line.
struct FileCase {
  const char* name;
  // When false, the reader has to tell the paths apart by the runs of constant λ1.
  bool path_column;
  bool kawabata;  // λ1 held along each path (else proportional paths)
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FitsABiaxialFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(FitsABiaxialFile, WithSeveralPaths) {
  const FileCase& c = GetParam();
  TestCurve curve = c.kawabata ? kawabata_curve() : proportional_curve();
  measure(curve, truth_material(), nullptr);
  testing::ScratchDirectory dir;
  const auto file = dir.path() / "biaxial.csv";
  {
    // The inner scope closes the stream, so the file is complete on disk before it is read.
    std::ofstream out(file);
    out << "# test = biaxial\n# a laboratory's export: stresses in kPa\n";
    out << (c.path_column ? "path;" : "") << "lambda1;lambda2;P1 [kPa];P2 [kPa]\n";
    // The default of six significant digits would add rounding error to the data; twelve keep it
    // far below the 1e-4 asked of the constants.
    out.precision(12);
    // Path numbers are written from 1 and expected back from 0. The stresses are multiplied by
    // 1000 to match the kPa in the header.
    for (const auto& p : curve.points)
      out << (c.path_column ? std::to_string(p.path + 1) + ";" : "") << p.x << ";" << p.x2 << ";"
          << 1000.0 * p.measured << ";" << 1000.0 * p.measured2 << "\n";
  }
  const TestCurve read = read_test_curve(file);
  ASSERT_EQ(read.points.size(), curve.points.size());
  for (std::size_t i = 0; i < curve.points.size(); ++i) EXPECT_EQ(read.points[i].path, curve.points[i].path) << i;
  // The bulk modulus is passed in the unit of the file's stresses, 580000 kPa. This run checks the
  // exit status and that the four constant names appear in the JSON; their values are checked by
  // the fit in process below.
  const auto run = testing::run_program(
      dir, {"fit", file.string(), "--bulk", std::to_string(1000.0 * BULK_RATIO * TRUTH_MU0), "--json", (dir.path() / "fit.json").string()});
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("biaxial"), std::string::npos) << run.out;
  const std::string json = testing::read_file(dir.path() / "fit.json");
  for (int k = 0; k < 4; ++k) {
    const std::string key = "\"" + CLASSIC_NAMES[static_cast<std::size_t>(k)] + "\"";
    EXPECT_NE(json.find(key), std::string::npos) << key;
  }
  FitInput input;
  input.curves.push_back(read);
  input.bulk = 1000.0 * BULK_RATIO * TRUTH_MU0;
  const FitResult result = fit_material(material_library(), input, {});
  // The constants come out in the file's unit, a thousand times TRUTH: 250, -10, 0.8 and 40. The
  // tolerance scales with each of them, so the smallest is held to 8e-5.
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(result.constants[k], 1000.0 * TRUTH[k], NOISE_FREE_RTOL * 1000.0 * std::abs(TRUTH[k])) << k;
}

// Proportional paths without a path column are left out: λ1 changes on every row, so the reader
// would take the three paths as one and the path numbers would not match.
INSTANTIATE_TEST_SUITE_P(Layouts, FitsABiaxialFile,
                         ::testing::Values(FileCase{"kawabata_by_path_column", true, true},
                                           FileCase{"kawabata_by_held_lambda1", false, true},
                                           FileCase{"proportional_by_path_column", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a path column the proportional rows (λ1 changing on every row)
// are one path: the rows between two held runs are no paths of their own.
TEST(FitTestTypes, PathsFromHeldStretchesWithoutAPathColumn) {
  const TestCurve curve = parse_test_curve(
      "# test = biaxial\nlambda1,lambda2,P1,P2\n"
      "1.1,1.1,1,1\n1.2,1.2,1,1\n1.3,1.3,1,1\n"  // proportional: one path
      "1.5,1.0,1,1\n1.5,1.2,1,1\n"               // λ1 held
      "2.0,1.0,1,1\n2.0,1.3,1,1\n2.0,1.6,1,1\n",  // λ1 held
      "b.csv");
  // The three rows with changing λ1 share path 0, the two rows at 1.5 are path 1 and the three at
  // 2.0 are path 2.
  const std::vector<int> expected{0, 0, 0, 1, 1, 2, 2, 2};
  ASSERT_EQ(curve.points.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(curve.points[i].path, expected[i]) << i;
}

// Column names a simple shear export uses: γ itself or a shear strain
// (in per cent), the stress by any of its names, units from the header.
struct ShearHeader {
  const char* name;
  std::string header;
  // 0.01 for per cent, so 100 in the file reads as γ = 1; 1.0 where the column holds γ itself.
  double gamma_scale;  // γ per value in the first column
  // Empty when the header names no unit.
  std::string unit;
};
void PrintTo(const ShearHeader& h, std::ostream* os) { *os << h.name; }

class ReadsAShearFile : public ::testing::TestWithParam<ShearHeader> {};

TEST_P(ReadsAShearFile, ByItsColumnNames) {
  const ShearHeader& h = GetParam();
  // Two unrelated columns stand in front, so the reader has to find shear and stress by name and
  // not by position. The row at rest (0, 0) is kept and counts among the three points.
  const TestCurve curve =
      parse_test_curve("# test = simple-shear\ntemperature,comment_free," + h.header + "\n23,1,0,0\n23,1,50,0.2\n23,1,100,0.45\n", "s.csv");
  ASSERT_EQ(curve.points.size(), 3u);
  EXPECT_DOUBLE_EQ(curve.points[2].x, 100.0 * h.gamma_scale);
  // The stress stays as written, whatever its unit; the unit is recorded beside it and not
  // applied.
  EXPECT_DOUBLE_EQ(curve.points[2].measured, 0.45);
  EXPECT_EQ(curve.units.stress, h.unit);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ReadsAShearFile,
    ::testing::Values(ShearHeader{"gamma_and_shear_stress", "gamma,shear_stress_MPa", 1.0, "MPa"},
                      ShearHeader{"shear_strain_percent_and_tau12", "shear_strain_percent,tau12 [kPa]", 0.01, "kPa"},
                      ShearHeader{"greek_gamma_and_p12", "γ,P12", 1.0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refusal {
  const char* name;
  std::string file;
  std::string message;  // the whole message, "file:line: what"
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class RefusesTheFile : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusesTheFile, NamingTheLine) {
  const Refusal& r = GetParam();
  const std::string path = DATA + r.file;
  // The whole text is compared, path and line number included, so a change of wording in the
  // reader has to be made in the cases below as well.
  EXPECT_EQ(error_of([&] { read_test_curve(path); }), path + r.message);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RefusesTheFile,
    ::testing::Values(
        Refusal{"biaxial_missing_p2", "biaxial-missing-p2.csv",
                ":2: a biaxial test needs both nominal stresses, P1 and P2 (columns lambda1, lambda2, nominal stresses "
                "P1, P2): the header names one stress column; a test that measured one stress is uniaxial, "
                "equibiaxial or planar"},
        Refusal{"biaxial_path_comes_again", "biaxial-path-comes-again.csv",
                ":6: path 1 in the column \"path\" comes again after other paths: keep the rows of each path "
                "together, in the order it was loaded"},
        Refusal{"biaxial_lambda2_is_strain", "biaxial-lambda2-is-strain.csv",
                ":3: a stretch λ2 must be positive, got 0"},
        Refusal{"simple_shear_both_directions", "simple-shear-both-directions.csv",
                ":5: shear γ = -0.5 after γ = 0.5 (line 3): a simple shear curve is loaded from rest in one "
                "direction; give each direction as a file of its own"},
        Refusal{"simple_shear_logarithmic_strain", "simple-shear-log-strain.csv",
                ":2: the column \"true_strain\" names a logarithmic strain, which simple shear has no single value "
                "of: give the shear γ (the displacement over the thickness)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A simple shear curve in the other direction is the same material: γ < 0
// gives σ12 < 0, and the fit takes it as it is.
TEST(FitTestTypes, SimpleShearInTheOtherDirection) {
  TestCurve curve = shear_curve(TestKind::simple_shear, 2.5);
  // The sign is turned after the curve is built. Asking shear_curve for an end of -2.5 would start
  // at +0.1 and cross zero, which is not loading in one direction.
  for (auto& p : curve.points) p.x = -p.x;
  measure(curve, truth_material(), nullptr);
  for (const auto& p : curve.points) EXPECT_LT(p.measured, 0.0);
  FitInput input;
  input.bulk = BULK_RATIO * TRUTH_MU0;
  input.curves.push_back(curve);
  const FitResult result = fit_material(material_library(), input, {});
  // Only these two constants are compared, because shear alone does not fix w1_0 and w2_0
  // separately.
  EXPECT_NEAR(result.constants[W1_1], TRUTH[1], NOISE_FREE_RTOL * std::abs(TRUTH[1]));
  EXPECT_NEAR(result.constants[W1_2], TRUTH[2], NOISE_FREE_RTOL * std::abs(TRUTH[2]));
}

// --stable: data that pull the unconstrained optimum unstable (one mode
// alone), and data whose optimum is stable already.
struct StableCase {
  const char* name;
  std::vector<std::string> files;  // Treloar's, by mode
  bool unconstrained_unstable;
};
void PrintTo(const StableCase& c, std::ostream* os) { *os << c.name; }

class HeldStable : public ::testing::TestWithParam<StableCase> {};

TEST_P(HeldStable, OverTheDataAndTheScan) {
  const StableCase& c = GetParam();
  FitInput input;
  for (const auto& mode : c.files) {
    TestDeclaration declared;
    // The mode's name serves twice: as the test kind declared to the reader and as the name of the
    // data file.
    declared.kind = test_kind_from_name(mode);
    input.curves.push_back(read_test_curve(TRELOAR + mode + ".csv", declared));
  }
  // The same input is fitted twice, first free and then held stable, so that the second result can
  // be compared with the first.
  const FitResult free = fit_material(material_library(), input, {});
  EXPECT_EQ(free.unstable_inside_data, c.unconstrained_unstable);
  FitSettings settings;
  settings.stable = true;
  const FitResult held = fit_material(material_library(), input, settings);
  // Must stop the test on failure, because the optional is dereferenced next.
  ASSERT_TRUE(held.stable.has_value());
  const StableFit& s = *held.stable;
  EXPECT_TRUE(s.achieved);
  EXPECT_FALSE(held.unstable_inside_data);
  // Stability is required in every mode reported, the unmeasured ones included, and beyond the
  // data as well as inside them.
  for (const auto& v : held.stability) {
    EXPECT_TRUE(v.stable) << test_kind_name(v.mode);
    EXPECT_FALSE(v.unstable_outside) << test_kind_name(v.mode);
  }
  EXPECT_EQ(s.constrained, c.unconstrained_unstable);
  // Exact equality: the held fit must report the very optimum that the free fit found, not one
  // close to it.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(s.unconstrained[k], free.constants[k]) << k;
  // The minimised RMS: no stable constants fit better than the free optimum.
  EXPECT_GE(s.rms_stable, s.rms_unconstrained * (1.0 - 1e-9));
  // Where the free optimum is stable already, the constraint must change nothing, down to the last
  // bit of the constants.
  if (!c.unconstrained_unstable) {
    EXPECT_EQ(s.rms_stable, s.rms_unconstrained);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(held.constants[k], free.constants[k]) << k;
  }
  // The margin reached may fall up to 10 % short of the one asked for.
  EXPECT_GE(s.margin, 0.9 * STABLE_MARGIN);
  std::printf("%s: RMS %.4g unconstrained, %.4g stable (ratio %.3f)\n", c.name, s.rms_unconstrained, s.rms_stable,
              s.misfit_ratio());
  const std::string report = fit_report(input, held);
  EXPECT_NE(report.find("Held stable (--stable"), std::string::npos) << report;
}

// Each of these modes fitted alone gives an unstable optimum, while the three modes together give
// a stable one.
INSTANTIATE_TEST_SUITE_P(Treloar, HeldStable,
                         ::testing::Values(StableCase{"equibiaxial_alone", {"equibiaxial"}, true},
                                           StableCase{"planar_alone", {"planar"}, true},
                                           StableCase{"every_mode", {"uniaxial", "equibiaxial", "planar"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The command line: constants unstable inside the data are refused unless
// the fit is held stable (--stable, or stable = true in the fit case).
struct StableRun {
  const char* name;
  // "EXAMPLE" stands for the fit case in the examples directory; other entries are passed on as
  // they are.
  std::vector<std::string> arguments;  // "EQ": Treloar's equibiaxial data with their test declared
  int status;
  std::string in_output;  // in standard output and error together
  bool writes_constants;
};
void PrintTo(const StableRun& r, std::ostream* os) { *os << r.name; }

class StableOnTheCommandLine : public ::testing::TestWithParam<StableRun> {};

TEST_P(StableOnTheCommandLine, RefusesOrHolds) {
  const StableRun& r = GetParam();
  testing::ScratchDirectory dir;
  const auto data = dir.path() / "equibiaxial.csv";
  {
    // The declaration goes in front of the data because these runs name no test kind on the
    // command line.
    std::ofstream out(data);
    out << "# test = equibiaxial\n" << testing::read_file(TRELOAR + "equibiaxial.csv");
  }
  const auto material = dir.path() / "material.toml";
  std::vector<std::string> arguments{"fit"};
  for (const auto& a : r.arguments)
    arguments.push_back(a == "EQ" ? data.string() : a == "EXAMPLE" ? std::string(VISCOHYPER_SOURCE_DIR) + "/examples/fit-treloar/equibiaxial-stable.toml" : a);
  // The output file is asked for in every case, the refused one included, so its absence there
  // shows that a refusal writes no constants.
  arguments.insert(arguments.end(), {"--toml", material.string()});
  const auto run = testing::run_program(dir, arguments);
  EXPECT_EQ(run.status, r.status) << run.out << run.err;
  // The streams are joined, so a case need not say whether its text goes to standard output or to
  // standard error.
  EXPECT_NE((run.out + run.err).find(r.in_output), std::string::npos) << run.out << run.err;
  EXPECT_EQ(std::filesystem::exists(material), r.writes_constants);
}

// The refused case has equibiaxial data only, yet the instability it must name is in uniaxial, a
// mode that was not measured.
INSTANTIATE_TEST_SUITE_P(
    Treloar, StableOnTheCommandLine,
    ::testing::Values(StableRun{"unstable_refused", {"EQ"}, 1, "the fitted constants are unstable in uniaxial", false},
                      StableRun{"held_stable", {"EQ", "--stable"}, 0, "misfit ratio", true},
                      StableRun{"held_stable_by_the_case", {"EXAMPLE"}, 0, "misfit ratio", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace viscohyper::driver
