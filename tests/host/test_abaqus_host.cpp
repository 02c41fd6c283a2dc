// The Abaqus-convention library in the real solver, through the solver's
// finite-strain path for that convention (*MATERIAL, NAME=@ABAQUSNL_...).
// That path is the solver's emulation of the convention: it converts the
// returned Cauchy stress back to S as a corotational stress and DDSDDE as the
// derivative of that stress by the logarithmic strain, and at its linear
// predictor call passes the start strain with the trial deformation gradient.
// Where it is faithful, homogeneous models with no rotation, every printed
// value must be the native path's (@VISCOHYPER, the other library); on a
// model it is not faithful for, both paths are run side by side and what
// each did is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <sstream>

#include "driver/driver_support.hpp"
#include "host/box_deck.hpp"
#include "host/real_host.hpp"
#include "input/solver_output.hpp"

namespace viscohyper::driver::testing {
namespace {

// The first increment of the unloading, which starts with the solver's
// linear predictor call: both paths converge within the solver's equilibrium
// tolerance (residual forces to 0.5 % of the average force) but from
// different tangents to different points of it. Measured, relative to the
// largest stress: 3.5e-6 and 3.7e-6 (lateral stresses of 5e-8 against 7e-6
// in a state that has none).
constexpr double UNLOADING_START_TIME = 101.05;
constexpr double AFTER_DIFFERENT_TANGENTS = 1e-5;
const std::string ABAQUS_MATERIAL = "@ABAQUSNL_VISCOHYPERABAQUS";
const std::string ABAQUS_LIBRARY_NAME = "libVISCOHYPERABAQUS.so";

HostRun run_native(const std::filesystem::path& host, BoxDeck deck, const std::string& name, int threads = 1) {
  deck.material = "@VISCOHYPER";
  return run_host(host, library_file(), run_directory(name + "-native"), name, box_deck_text(deck), threads);
}

HostRun run_abaqus(const std::filesystem::path& host, BoxDeck deck, const std::string& name, int threads = 1) {
  deck.material = ABAQUS_MATERIAL;
  return run_host(host, VISCOHYPER_ABAQUS_LIBRARY, run_directory(name + "-abaqus"), name, box_deck_text(deck),
                  threads, ABAQUS_LIBRARY_NAME);
}

// Ramp to a stretch of 1.5, a 100 s hold, unloading.
BoxDeck uniaxial_ramp_hold_unload(std::array<double, 3> size, std::array<int, 3> elements, bool quadratic) {
  BoxDeck deck;
  deck.heading = "uniaxial tension: ramp, hold, unloading";
  deck.size = size;
  deck.elements = elements;
  deck.element = quadratic ? ElementType::C3D20R : ElementType::C3D8;
  deck.constants = FILLED_RUBBER;
  deck.loading = BoxLoading::uniaxial;
  deck.steps = {{20, 1.0, 0.5 * size[0]}, {50, 100.0, 0.5 * size[0]}, {20, 1.0, 0.0}};
  return deck;
}

BoxDeck bonded_block() {
  BoxDeck deck = bonded_block_deck(FILLED_RUBBER);
  deck.print_state_variables = false;
  return deck;
}

// Largest difference of two runs' printed values beyond their rounding,
// relative to the largest value of each quantity over the run.
struct PrintedDifference {
  double worst = 0.0;
  std::string where;
  std::map<double, int> beyond_convergence;  // values beyond HOST_CONVERGENCE, by time
};

PrintedDifference compare_printed(const std::vector<PrintedTable>& a, const std::vector<PrintedTable>& b) {
  std::map<std::string, double> scale;
  for (const PrintedTable& t : a)
    for (const PrintedRow& r : t.rows)
      for (const PrintedValue& v : r.values) scale[t.quantity] = std::max(scale[t.quantity], std::abs(v.value));
  PrintedDifference d;
  if (a.size() != b.size()) {
    d.worst = INFINITY;
    d.where = std::to_string(a.size()) + " tables against " + std::to_string(b.size());
    return d;
  }
  for (std::size_t t = 0; t < a.size(); ++t) {
    if (a[t].quantity != b[t].quantity || a[t].rows.size() != b[t].rows.size()) {
      d.worst = INFINITY;
      d.where = "table " + std::to_string(t) + " differs in kind or size";
      return d;
    }
    for (std::size_t r = 0; r < a[t].rows.size(); ++r)
      for (std::size_t m = 0; m < a[t].rows[r].values.size() && m < b[t].rows[r].values.size(); ++m) {
        const PrintedValue& x = a[t].rows[r].values[m];
        const PrintedValue& y = b[t].rows[r].values[m];
        const double excess = (std::abs(x.value - y.value) - x.rounding - y.rounding) / scale[a[t].quantity];
        if (excess > HOST_CONVERGENCE) ++d.beyond_convergence[a[t].time];
        if (excess > d.worst) {
          d.worst = excess;
          d.where = a[t].quantity + " at t = " + std::to_string(a[t].time) + ", element " +
                    std::to_string(a[t].rows[r].element) + " point " + std::to_string(a[t].rows[r].point) +
                    ", value " + std::to_string(m + 1) + ": " + x.text + " against " + y.text;
        }
      }
  }
  return d;
}

// What a run did: finished or not, its increments and iterations.
std::string account(const HostRun& run) {
  std::ostringstream out;
  std::vector<StaAttempt> sta;
  // A run that stopped before its first increment has a .sta without one.
  if (std::filesystem::exists(run.file(".sta"))) try {
      sta = read_sta_attempts(run.file(".sta"));
    } catch (const DriverError&) {
    }
  int iterations = 0, cutbacks = 0;
  for (const StaAttempt& r : sta) {
    iterations += r.iterations;
    cutbacks += r.attempt - 1;
  }
  out << (run.finished() ? "finished" : "stopped") << ", " << sta.size() << " increments, " << iterations
      << " iterations, " << cutbacks << " extra attempts";
  if (!run.finished()) {
    const std::size_t at = run.log.rfind("*ERROR");
    if (at != std::string::npos) out << " (" << run.log.substr(at, run.log.find('\n', at) - at) << ")";
  }
  return out.str();
}

// Both paths' accounts and, when both finished, where their printed values
// differ: on standard output and as the test's property "side_by_side".
void report_side_by_side(const std::string& name, const HostRun& native, const HostRun& abaqus,
                         const PrintedDifference* difference) {
  std::ostringstream report;
  report << name << ", native: " << account(native) << "\n" << name << ", Abaqus path: " << account(abaqus);
  if (difference) {
    report << "\n" << name << ", largest difference beyond rounding: " << difference->worst << " ("
           << difference->where << ")";
    for (const auto& [time, count] : difference->beyond_convergence)
      report << "\n  beyond the printed digits at t = " << time << ": " << count << " values";
  }
  std::cout << report.str() << "\n";
  ::testing::Test::RecordProperty("side_by_side", report.str());
}

// Uniaxial tension with symmetry on three faces: the deformation is
// homogeneous and has no rotation, so the corotational stress the solver
// takes is the Cauchy stress and its path is faithful.
struct HomogeneousModel {
  const char* name;
  std::array<double, 3> size;
  std::array<int, 3> elements;
  bool quadratic;
};

void PrintTo(const HomogeneousModel& model, std::ostream* out) { *out << model.name; }

class AbaqusPathOnHomogeneousModels : public ::testing::TestWithParam<HomogeneousModel> {};

TEST_P(AbaqusPathOnHomogeneousModels, ReproducesTheNativePath) {
  REQUIRE_REAL_HOST(host);
  const HomogeneousModel& model = GetParam();
  const BoxDeck deck = uniaxial_ramp_hold_unload(model.size, model.elements, model.quadratic);
  const HostRun native = run_native(host, deck, model.name);
  const HostRun abaqus = run_abaqus(host, deck, model.name);
  ASSERT_TRUE(native.finished()) << "see " << native.file(".log");
  ASSERT_TRUE(abaqus.finished()) << "see " << abaqus.file(".log");
  const auto a = read_dat(native.file(".dat"));
  const auto b = read_dat(abaqus.file(".dat"));
  ASSERT_EQ(a.size(), 3u * 90u) << "stresses, state variables and total force per increment";
  const PrintedDifference d = compare_printed(a, b);
  EXPECT_LE(d.worst, AFTER_DIFFERENT_TANGENTS) << d.where;
  for (const auto& [time, count] : d.beyond_convergence)
    EXPECT_NEAR(time, UNLOADING_START_TIME, 1e-9) << count << " values differ beyond the printed digits at t = " << time;
  report_side_by_side(model.name, native, abaqus, &d);
}

INSTANTIATE_TEST_SUITE_P(RealHost, AbaqusPathOnHomogeneousModels,
                         ::testing::Values(HomogeneousModel{"c3d8_brick", {2.0, 1.0, 0.5}, {1, 1, 1}, false},
                                           HomogeneousModel{"c3d8_cube", {1.0, 1.0, 1.0}, {2, 2, 2}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Constants that make no material (K = 0) give NaN and PNEWDT = 0.01: the
// solver must not finish, nor exit with status 0.
TEST(AbaqusPathInTheRealHost, ConstantsThatMakeNoMaterialStopTheRun) {
  REQUIRE_REAL_HOST(host);
  BoxDeck deck = uniaxial_ramp_hold_unload({2.0, 1.0, 0.5}, {1, 1, 1}, false);
  deck.constants[10] = 0.0;
  const HostRun run = run_abaqus(host, deck, "no_material");
  EXPECT_FALSE(run.finished()) << "see " << run.file(".log");
  EXPECT_NE(run.status, 0);
}

// Models the solver's path is not faithful for, side by side with the native
// path: the 20-node bricks of the native tests, homogeneous but for the
// predictor and the tangent, and the bonded block, whose points near the
// plates' edges rotate, where the solver's conversion S = J U^-1 s U^-T,
// right for the corotational stress s = R^T sigma R, is not right for the
// Cauchy stress the convention returns. The native path must finish (it is
// tested in full elsewhere); the Abaqus path is reported as it went.
struct SideBySideModel {
  const char* name;
  BoxDeck deck;
  int threads;
};

void PrintTo(const SideBySideModel& model, std::ostream* out) { *out << model.name; }

class AbaqusPathSideBySide : public ::testing::TestWithParam<SideBySideModel> {};

TEST_P(AbaqusPathSideBySide, ReportsBothPaths) {
  REQUIRE_REAL_HOST(host);
  const SideBySideModel& model = GetParam();
  const HostRun native = run_native(host, model.deck, model.name, model.threads);
  const HostRun abaqus = run_abaqus(host, model.deck, model.name, model.threads);
  ASSERT_TRUE(native.finished()) << "see " << native.file(".log");
  if (!abaqus.finished()) return report_side_by_side(model.name, native, abaqus, nullptr);
  const PrintedDifference d = compare_printed(read_dat(native.file(".dat")), read_dat(abaqus.file(".dat")));
  report_side_by_side(model.name, native, abaqus, &d);
}

INSTANTIATE_TEST_SUITE_P(
    RealHost, AbaqusPathSideBySide,
    ::testing::Values(SideBySideModel{"c3d20r_brick", uniaxial_ramp_hold_unload({2.0, 1.0, 0.5}, {1, 1, 1}, true), 1},
                      SideBySideModel{"c3d20r_cube", uniaxial_ramp_hold_unload({1.0, 1.0, 1.0}, {2, 2, 2}, true), 1},
                      SideBySideModel{"bonded_block", bonded_block(), 4}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace viscohyper::driver::testing
