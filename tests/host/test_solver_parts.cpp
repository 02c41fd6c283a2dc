// The parts of examples/solver/ in the real solver, read back through
// `viscohyper results`, against the reaction histories their README
// documents; and the element guidance of that README, measured on a bonded
// pad: every documented number is checked to the digits it shows.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>

#include "driver/driver_support.hpp"
#include "host/box_deck.hpp"
#include "host/real_host.hpp"
#include "input/solver_output.hpp"

namespace viscohyper::driver::testing {
namespace {

const std::filesystem::path SOURCE_DIR = VISCOHYPER_SOURCE_DIR;
// The parts' reactions are documented beside them, the element guidance in the main README.
const std::filesystem::path PARTS_README = SOURCE_DIR / "examples" / "solver" / "README.md";
const std::filesystem::path MAIN_README = SOURCE_DIR / "README.md";
// Threads of the solver: its element loop shares them, its equation solver
// does not, so more only crowd the tests that ctest runs side by side (each
// test claims two processors of ctest's count).
constexpr int THREADS = 2;

// The cells of the README's table row whose first cell is `key`.
std::vector<std::string> documented_row(const std::filesystem::path& readme, const std::string& key) {
  std::istringstream in(read_file(readme));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| ", 0) != 0) continue;
    std::vector<std::string> cells;
    std::istringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) {
      const auto first = cell.find_first_not_of(' ');
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
    }
    if (!cells.empty() && cells[0] == key) return cells;
  }
  return {};
}

// A documented number and the most its rounding hides: half a unit of its
// last digit. The solver's own results agree far closer than that between
// machines and thread counts (its sums in another order: 1e-12).
struct DocumentedNumber {
  double value = 0.0;
  double rounding = 0.0;
};

DocumentedNumber documented_number(const std::string& text) {
  std::string plain;
  for (const char c : text)
    if (c != ',' && c != ' ') plain += c;  // "6,816.4"
  DocumentedNumber n;
  n.value = std::stod(plain);
  const auto point = plain.find('.');
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(plain.size() - point - 1);
  n.rounding = 0.5 * std::pow(10.0, -decimals);
  return n;
}

// ------------------------------------------------------------- the parts

struct Part {
  const char* name;
  std::vector<const char*> files;  // of examples/solver/, copied beside the deck
  const char* geometry;            // meshed by examples/solver/mesh into NAME-mesh.inp; "" for none
  const char* force;               // the column of viscohyper results documented
  bool abaqus = false;             // through the Abaqus-convention card and library
  const char* mesh_type = "";      // the element type mesh writes instead of gmsh's; "" for gmsh's
};

constexpr const char* ABAQUS_CARD = "solver-material-abaqus.inp";

// The deck with the Abaqus-convention card swapped in, as a user does.
void swap_in_abaqus_card(const std::filesystem::path& deck) {
  std::string text = read_file(deck);
  const auto replace = [&](const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << deck << " has no " << from;
    text.replace(at, from.size(), to);
  };
  replace("INPUT=../solver-material.inp", std::string("INPUT=../") + ABAQUS_CARD);
  replace("MATERIAL=@VISCOHYPER", "MATERIAL=@ABAQUSNL_VISCOHYPERABAQUS");
  std::ofstream(deck) << text;
}

void PrintTo(const Part& part, std::ostream* out) { *out << part.name << (part.abaqus ? " (Abaqus convention)" : ""); }

class SolverParts : public ::testing::TestWithParam<Part> {};

// The times at which the README gives the force: the ends of the three steps.
constexpr std::array<double, 3> STEP_ENDS{1.0, 101.0, 102.0};

TEST_P(SolverParts, RunAndGiveTheDocumentedReactions) {
  REQUIRE_REAL_HOST(host);
  const Part& part = GetParam();
  // The folder layout of the repository, so the deck's includes hold.
  const std::string row_key = std::string(part.name) + (part.abaqus ? " (Abaqus convention)" : "");
  const auto root = run_directory("parts") /
                    (std::string(part.name) + (part.abaqus ? "-abaqus" : ""));
  const auto directory = root / "solver";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(directory);
  std::filesystem::copy_file(SOURCE_DIR / "examples" / "solver-material.inp", root / "solver-material.inp");
  for (const char* file : part.files)
    std::filesystem::copy_file(SOURCE_DIR / "examples" / "solver" / file, directory / file);
  if (part.abaqus) {
    std::filesystem::copy_file(SOURCE_DIR / "examples" / ABAQUS_CARD, root / ABAQUS_CARD);
    swap_in_abaqus_card(directory / (std::string(part.name) + ".inp"));
  }
  if (*part.geometry) {
    platform::ProcessOptions options;
    options.stdout_file = directory / "mesh.log";
    options.stderr_file = directory / "mesh.log";
    const auto bash = platform::find_program("bash");
    ASSERT_TRUE(bash) << "no bash on PATH to run examples/solver/mesh";
    std::vector<std::string> command{bash->string(), (SOURCE_DIR / "examples" / "solver" / "mesh").string(),
                                     (SOURCE_DIR / "examples" / "solver" / part.geometry).string(),
                                     (directory / (std::string(part.name) + "-mesh.inp")).string()};
    if (*part.mesh_type) command.push_back(part.mesh_type);
    const int status = platform::run_process(command, options);
    ASSERT_EQ(status, 0) << read_file(directory / "mesh.log");
  }
  const HostRun run = part.abaqus ? run_host_job(host, VISCOHYPER_ABAQUS_LIBRARY, directory, part.name, THREADS,
                                                 "libVISCOHYPERABAQUS.so")
                                  : run_host_job(host, library_file(), directory, part.name, THREADS);

  // A run that stops (the Abaqus-convention path does, on these parts) is
  // documented as such: the step ends it reached, where it stopped, and
  // `viscohyper results` saying so with a failing status.
  platform::ProcessOptions options;
  options.stdout_file = directory / "results.log";
  options.stderr_file = directory / "results.log";
  const auto csv = directory / (std::string(part.name) + "-results.csv");
  const int status = platform::run_process({VISCOHYPER_CLI, "results", (directory / part.name).string()}, options);
  EXPECT_EQ(status == 0, run.finished()) << read_file(directory / "results.log");
  EXPECT_TRUE(std::filesystem::exists(directory / (std::string(part.name) + "-results.png")));
  const auto rows = read_csv(csv);
  ASSERT_FALSE(rows.empty()) << read_file(directory / "results.log");

  std::ostringstream measured;
  measured << "| " << row_key << " | " << part.force;
  std::vector<std::optional<double>> at_ends;
  for (const double t : STEP_ENDS) {
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const CsvRow& r) { return std::abs(r.at("time") - t) < 1e-9 * t; });
    at_ends.push_back(row == rows.end() ? std::nullopt : std::optional<double>(row->at(part.force)));
    measured << " | " << (at_ends.back() ? format_significant(*at_ends.back(), 5) : std::string("—"));
  }
  int iterations = 0;
  for (const CsvRow& r : rows) iterations += static_cast<int>(r.at("iterations"));
  const double reached = rows.back().at("time");
  measured << " | " << rows.size() << " | " << iterations << " | "
           << (run.finished() ? std::string("finished") : "stopped at t = " + format_significant(reached, 4)) << " |";
  std::cout << "measured: " << measured.str() << "\n";
  const auto documented = documented_row(PARTS_README, row_key);
  ASSERT_EQ(documented.size(), 5 + STEP_ENDS.size()) << "the README has no row for " << row_key
                                                     << "; measured: " << measured.str();
  EXPECT_EQ(documented[1], part.force);
  for (std::size_t n = 0; n < STEP_ENDS.size(); ++n) {
    if (!at_ends[n]) {
      EXPECT_EQ(documented[2 + n], "—") << "t = " << STEP_ENDS[n] << " not reached; the row measured: " << measured.str();
      continue;
    }
    const DocumentedNumber d = documented_number(documented[2 + n]);
    EXPECT_LE(std::abs(*at_ends[n] - d.value), d.rounding)
        << part.force << " at t = " << STEP_ENDS[n] << ": documented " << documented[2 + n] << ", measured "
        << *at_ends[n] << "; the row measured: " << measured.str();
  }
  const std::size_t tail = 2 + STEP_ENDS.size();
  EXPECT_EQ(documented[tail], std::to_string(rows.size())) << "the row measured: " << measured.str();
  EXPECT_EQ(documented[tail + 1], std::to_string(iterations)) << "the row measured: " << measured.str();
  EXPECT_EQ(documented[tail + 2],
            run.finished() ? std::string("finished") : "stopped at t = " + format_significant(reached, 4))
      << "the row measured: " << measured.str();
}

INSTANTIATE_TEST_SUITE_P(RealHost, SolverParts,
                         ::testing::Values(Part{"pad", {"pad.inp", "pad-mesh.inp"}, "", "TOP_fz"},
                                           Part{"bushing", {"bushing.inp"}, "bushing.geo", "INNER_fx"},
                                           Part{"bushing-bricks", {"bushing-bricks.inp"}, "bushing-bricks.geo", "INNER_fx",
                                                false, "C3D20R"},
                                           Part{"pad", {"pad.inp", "pad-mesh.inp"}, "", "TOP_fz", true},
                                           Part{"bushing", {"bushing.inp"}, "bushing.geo", "INNER_fx", true},
                                           Part{"bushing-bricks", {"bushing-bricks.inp"}, "bushing-bricks.geo", "INNER_fx",
                                                true, "C3D20R"}),
                         [](const auto& info) {
                           std::string name = std::string(info.param.name) + (info.param.abaqus ? "_abaqus" : "");
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// ------------------------------------------------------- element guidance

// A long strip of rubber 40 mm wide and 10 mm thick bonded between two
// plates, in plane strain (a slice 1 mm long, held along its length on both
// faces), the half x >= 0 by symmetry; the filled rubber of
// examples/solver-material.inp (K/mu0 ~ 900); the top plate pressed 0.5 mm
// (5 %) in 1 s. Meshes of n bricks across the half and n/2 through the
// thickness. The force is per mm of the strip's length, of the half.

// The force pressing a bonded part's plate (the deck's z = Lz face) at the
// end of its run, in DIRECTORY/JOB.
double pressed_plate_force(const std::filesystem::path& host, const std::filesystem::path& directory,
                           const std::string& job, const BoxDeck& deck) {
  const HostRun run = run_host(host, library_file(), directory, job, box_deck_text(deck), THREADS);
  if (!run.finished()) throw std::runtime_error("the solver did not finish, see " + run.file(".log").string());
  // The last total force printed.
  return -read_dat_tables(run.file(".dat")).back().rows.front()[2];
}

// `study` names the run's folder, apart for each test: tests run side by side.
double strip_reaction(const std::filesystem::path& host, const std::string& study, ElementType element, int bricks) {
  BoxDeck deck;
  deck.heading = std::string("half of a bonded strip 40 x 10, plane strain, ") + element_name(element) + " " +
                 std::to_string(bricks) + " x " + std::to_string(bricks / 2) + ", pressed 0.5 mm";
  deck.size = {20.0, 1.0, 10.0};
  deck.elements = {bricks, 1, bricks / 2};
  deck.element = element;
  deck.constants = FILLED_RUBBER;
  deck.loading = BoxLoading::bonded_strip_half;
  deck.print_stresses = false;
  deck.steps = {{5, 1.0, -0.5, false}};
  const std::string name = std::string(element_name(element)) + "-" + std::to_string(bricks);
  return pressed_plate_force(host, run_directory("strip") / study / name, "strip", deck);
}

// The converged force: Richardson's extrapolation of three meshes, each
// twice as fine as the one before, of an element that converges smoothly:
// F0 = F3 - (F2 - F3)^2 / ((F1 - F2) - (F2 - F3)).
constexpr ElementType REFERENCE_ELEMENT = ElementType::C3D8I;
constexpr std::array<int, 3> REFERENCE_MESHES{12, 24, 48};

double extrapolated(const std::array<double, 3>& f) {
  const double d1 = f[0] - f[1], d2 = f[1] - f[2];
  return f[2] - d2 * d2 / (d1 - d2);
}

// The forces of three meshes, each twice as fine as the one before, converge
// smoothly from above, each halving taking off less than the one before; and
// the README's row `key` holds their extrapolation (to `digits`) and them.
void expect_documented_convergence(const std::string& key, const std::array<double, 3>& forces,
                                   const std::array<int, 3>& meshes, int digits) {
  const double converged = extrapolated(forces);
  std::ostringstream runs;
  runs << element_name(REFERENCE_ELEMENT);
  for (std::size_t n = 0; n < forces.size(); ++n) runs << " " << meshes[n] << ": " << format_significant(forces[n], 5);
  std::ostringstream measured;
  measured << "| " << key << " | " << format_significant(converged, digits) << " | " << runs.str() << " |";
  std::cout << "measured: " << measured.str() << "\n";
  EXPECT_GT(forces[0], forces[1]);
  EXPECT_GT(forces[1] - forces[2], 0.0);
  EXPECT_LT(forces[1] - forces[2], forces[0] - forces[1]);
  const auto documented = documented_row(MAIN_README, key);
  ASSERT_EQ(documented.size(), 3u) << "the README has no row " << key << "; measured: " << measured.str();
  const DocumentedNumber d = documented_number(documented[1]);
  EXPECT_LE(std::abs(converged - d.value), d.rounding) << "measured: " << measured.str();
  EXPECT_EQ(documented[2], runs.str()) << "measured: " << measured.str();
}

TEST(StripElements, ConvergedForceIsTheExtrapolationOfRefinedMeshes) {
  REQUIRE_REAL_HOST(host);
  std::array<double, 3> forces{};
  for (std::size_t n = 0; n < forces.size(); ++n) forces[n] = strip_reaction(host, "converged", REFERENCE_ELEMENT, REFERENCE_MESHES[n]);
  expect_documented_convergence("strip, converged", forces, REFERENCE_MESHES, 4);
}

// Meshes of each element in the table: a coarse one, 4 bricks through the
// thickness, and a fine one, 12 through it.
constexpr int COARSE = 8, FINE = 24;
// At the fine mesh an element within this of the converged force converges;
// one still stiffer by more than LOCKS_BEYOND locks.
constexpr double CONVERGED_WITHIN = 0.04;
constexpr double LOCKS_BEYOND = 0.10;

std::string verdict(double fine, double converged) {
  const double excess = fine / converged - 1.0;
  if (std::abs(excess) <= CONVERGED_WITHIN) return "converges";
  if (excess > LOCKS_BEYOND) return "locks";
  return excess > 0.0 ? "too stiff" : "too soft";
}

class StripElements : public ::testing::TestWithParam<ElementType> {};

TEST_P(StripElements, GivesTheDocumentedForcesAndVerdict) {
  REQUIRE_REAL_HOST(host);
  const ElementType element = GetParam();
  const auto reference = documented_row(MAIN_README, "strip, converged");
  ASSERT_EQ(reference.size(), 3u) << "the README has no row for the strip's converged force";
  const double converged = documented_number(reference[1]).value;
  const std::array<double, 2> forces{strip_reaction(host, "elements", element, COARSE),
                                     strip_reaction(host, "elements", element, FINE)};
  const auto percent = [&](double f) { return 100.0 * (f / converged - 1.0); };
  std::ostringstream measured;
  measured << "| strip, " << element_name(element);
  for (const double f : forces)
    measured << " | " << format_significant(f, 4) << " | " << std::showpos << std::fixed << std::setprecision(1)
             << percent(f) << std::noshowpos << std::defaultfloat;
  measured << " | " << verdict(forces[1], converged) << " |";
  std::cout << "measured: " << measured.str() << "\n";
  const auto documented = documented_row(MAIN_README, std::string("strip, ") + element_name(element));
  ASSERT_EQ(documented.size(), 6u) << "the README has no row for the strip's " << element_name(element)
                                   << "; measured: " << measured.str();
  for (std::size_t n = 0; n < forces.size(); ++n) {
    const DocumentedNumber force = documented_number(documented[1 + 2 * n]);
    const DocumentedNumber deviation = documented_number(documented[2 + 2 * n]);
    EXPECT_LE(std::abs(forces[n] - force.value), force.rounding) << "measured: " << measured.str();
    EXPECT_LE(std::abs(percent(forces[n]) - deviation.value), deviation.rounding) << "measured: " << measured.str();
  }
  EXPECT_EQ(documented[5], verdict(forces[1], converged)) << "measured: " << measured.str();
}

INSTANTIATE_TEST_SUITE_P(RealHost, StripElements,
                         ::testing::Values(ElementType::C3D8, ElementType::C3D8R, ElementType::C3D8I,
                                           ElementType::C3D10, ElementType::C3D20, ElementType::C3D20R),
                         [](const auto& info) { return std::string(element_name(info.param)); });


// ------------------------------------------------- element guidance, the pad

// The pad of pad.inp, 40 x 40 x 10 mm bonded between two plates, pressed
// 0.5 mm (5 %) in 1 s with the solver's automatic increments: the eighth
// x >= 0, y >= 0 above the mid-plane by symmetry (20 x 20 x 5, the top plate
// moved 0.25 mm). A mesh of n cubes through the half thickness, 4n x 4n
// across. The force is the quarter pad's, as pad.inp prints it (the whole
// pad's is 4 times it).
double pad_reaction(const std::filesystem::path& host, const std::string& study, ElementType element, int through) {
  BoxDeck deck;
  deck.heading = std::string("eighth of a bonded pad 40 x 40 x 10, ") + element_name(element) + " " +
                 std::to_string(4 * through) + " x " + std::to_string(4 * through) + " x " + std::to_string(through) +
                 ", pressed 0.5 mm";
  deck.size = {20.0, 20.0, 5.0};
  deck.elements = {4 * through, 4 * through, through};
  deck.element = element;
  deck.constants = FILLED_RUBBER;
  deck.loading = BoxLoading::bonded_compression_eighth;
  deck.print_stresses = false;
  deck.steps = {{5, 1.0, -0.25, false}};
  const std::string name = std::string(element_name(element)) + "-" + std::to_string(through);
  return pressed_plate_force(host, run_directory("pad") / study / name, "pad", deck);
}

// The converged force: Richardson's extrapolation of C3D8I meshes of 1, 2
// and 4 cubes through the half thickness (the finest of each element a test
// can run in its time, C3D8I being the cheapest element that converges
// smoothly from above).
constexpr std::array<int, 3> PAD_REFERENCE_MESHES{1, 2, 4};

TEST(PadElements, ConvergedForceIsTheExtrapolationOfRefinedMeshes) {
  REQUIRE_REAL_HOST(host);
  std::array<double, 3> forces{};
  for (std::size_t n = 0; n < forces.size(); ++n)
    forces[n] = pad_reaction(host, "converged", REFERENCE_ELEMENT, PAD_REFERENCE_MESHES[n]);
  expect_documented_convergence("converged", forces, PAD_REFERENCE_MESHES, 5);
}

// The meshes each element is run on: cubes through the half thickness, 1 to
// 4 for the 8-node bricks, 1 to 3 for the quadratic elements, whose mesh of 4
// takes the solver longer than a test may (15 to 30 s). The README's table
// has a column for each; "—" where an element is not run.
constexpr std::array<int, 4> PAD_MESHES{1, 2, 3, 4};

struct PadElement {
  ElementType element;
  int finest;  // of PAD_MESHES
};

void PrintTo(const PadElement& e, std::ostream* out) { *out << element_name(e.element); }

class PadElements : public ::testing::TestWithParam<PadElement> {};

TEST_P(PadElements, GiveTheDocumentedForcesAndVerdict) {
  REQUIRE_REAL_HOST(host);
  const PadElement& param = GetParam();
  const auto reference = documented_row(MAIN_README, "converged");
  ASSERT_EQ(reference.size(), 3u) << "the README has no row for the pad's converged force";
  const double converged = documented_number(reference[1]).value;
  const auto percent = [&](double f) { return 100.0 * (f / converged - 1.0); };
  std::vector<double> forces;
  std::optional<int> within;  // the first mesh within CONVERGED_WITHIN of the converged force
  for (const int through : PAD_MESHES) {
    if (through > param.finest) break;
    forces.push_back(pad_reaction(host, "elements", param.element, through));
    if (!within && std::abs(percent(forces.back())) <= 100.0 * CONVERGED_WITHIN) within = through;
  }
  std::ostringstream measured;
  measured << "| " << element_name(param.element);
  for (std::size_t n = 0; n < PAD_MESHES.size(); ++n) {
    if (n < forces.size())
      measured << " | " << format_significant(forces[n], 4) << " | " << std::showpos << std::fixed
               << std::setprecision(1) << percent(forces[n]) << std::noshowpos << std::defaultfloat;
    else
      measured << " | — | —";
  }
  measured << " | " << (within ? std::to_string(*within) : std::string("—")) << " | "
           << verdict(forces.back(), converged) << " |";
  std::cout << "measured: " << measured.str() << "\n";
  const auto documented = documented_row(MAIN_README, element_name(param.element));
  ASSERT_EQ(documented.size(), 3 + 2 * PAD_MESHES.size())
      << "the README has no row for " << element_name(param.element) << "; measured: " << measured.str();
  for (std::size_t n = 0; n < PAD_MESHES.size(); ++n) {
    if (n >= forces.size()) {
      EXPECT_EQ(documented[1 + 2 * n], "—") << "measured: " << measured.str();
      continue;
    }
    const DocumentedNumber force = documented_number(documented[1 + 2 * n]);
    const DocumentedNumber deviation = documented_number(documented[2 + 2 * n]);
    EXPECT_LE(std::abs(forces[n] - force.value), force.rounding) << "measured: " << measured.str();
    EXPECT_LE(std::abs(percent(forces[n]) - deviation.value), deviation.rounding) << "measured: " << measured.str();
  }
  EXPECT_EQ(documented[1 + 2 * PAD_MESHES.size()], within ? std::to_string(*within) : std::string("—"))
      << "measured: " << measured.str();
  EXPECT_EQ(documented[2 + 2 * PAD_MESHES.size()], verdict(forces.back(), converged)) << "measured: " << measured.str();
}

INSTANTIATE_TEST_SUITE_P(RealHost, PadElements,
                         ::testing::Values(PadElement{ElementType::C3D8, 4}, PadElement{ElementType::C3D8R, 4},
                                           PadElement{ElementType::C3D8I, 4}, PadElement{ElementType::C3D10, 3},
                                           PadElement{ElementType::C3D20, 3}, PadElement{ElementType::C3D20R, 3}),
                         [](const auto& info) { return std::string(element_name(info.param.element)); });

}  // namespace
}  // namespace viscohyper::driver::testing
