// Test curves for calibration: quasi-static tension curves (uniaxial,
// equibiaxial, planar: stretch and nominal stress), stress-relaxation curves
// (time and nominal stress at a held stretch reached by a linear ramp), creep
// curves (time and stretch under a held nominal stress reached by a linear
// ramp), dynamic (DMA) curves (frequency, storage and loss modulus), general
// biaxial curves (λ1, λ2, P1, P2 with the thickness free) and simple shear
// curves (γ and the shear force over the sheared face's area), read
// from CSV files that declare their test in '#' comment lines
// ("# test = uniaxial") or from a fit case in TOML that lists the files.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cases/case.hpp"
#include "input/lines.hpp"
#include "material/law.hpp"

namespace viscohyper::driver {

enum class TestKind { uniaxial, equibiaxial, planar, relaxation, creep, dma, biaxial, simple_shear };

std::string_view test_kind_name(TestKind kind);
std::optional<TestKind> test_kind_from_name(std::string_view name);

// The driver's load-path mode of a quasi-static test.
Mode loading_mode(TestKind kind);

struct DataPoint {
  double x = 0.0;         // stretch λ1; time (relaxation, creep); frequency in Hz (dma); shear γ (simple shear)
  double measured = 0.0;  // nominal stress P11; the stretch λ1 (creep); the storage modulus (dma); P12 (simple shear)
  double loss = 0.0;      // dma: the loss modulus
  int line = 0;           // in the CSV file
  // biaxial: the stretch λ2 and the nominal stress P2 = P22, and the path
  // (0, 1, ...) the point lies on, each path loaded from rest.
  double x2 = 1.0;
  double measured2 = 0.0;
  int path = 0;
};

struct Relaxation {
  TestKind loading = TestKind::uniaxial;  // how the held stretch is applied
  double stretch = 1.0;                   // λ1 held from the end of the ramp
  double ramp_time = 0.0;                 // from λ1 = 1 at t = 0, linear in time
};

// Uniaxial creep: the nominal stress P11 ramps linearly from 0 at t = 0 to
// `stress` at `ramp_time` and is held there.
struct Creep {
  double stress = 0.0;
  double ramp_time = 0.0;
};

// Which modulus a dynamic test measures: G* in shear, E* in tension.
enum class DynamicModulus { shear, tensile };

struct TestCurve {
  TestKind kind = TestKind::uniaxial;
  std::string source;  // the CSV file, for messages and reports
  std::vector<DataPoint> points;
  Relaxation relaxation;                            // kind == relaxation only
  Creep creep;                                      // kind == creep only
  DynamicModulus modulus = DynamicModulus::shear;   // kind == dma only
  // The units its header row names ("nominal_stress_kPa", "time_s"), the
  // column that names each and the row's line; empty without such a name.
  Units units;
  std::string stress_column, time_column;
  int header_line = 0;
  // How a file that is not laid out as test data was read (a run's CSV): its
  // test, the rows taken and those left out; empty for a test data file.
  std::string reading;
  // What the reader made of the file's layout and columns ("strain_percent
  // read as engineering strain in %: λ = 1 + ε/100", "semicolons, decimal
  // commas"), and the unit conversion settle_units applied; for the report.
  std::vector<std::string> notes;
  std::string conversion;
  // The units the points hold now: the file's, or the fit's once converted.
  Units held_units;
  // A temperature column's values (in temperature_unit: "C", "K", "F") and
  // a set or segment column's (the shifted segments of a master curve), one
  // per point: kept for fits that take them, empty without such a column.
  std::vector<double> temperatures, segments;
  std::string temperature_unit;
  // A tension curve along one of the three standard paths: stretch λ1, P11.
  bool quasi_static() const { return kind == TestKind::uniaxial || kind == TestKind::equibiaxial || kind == TestKind::planar; }
  // Any curve of the relaxed (hyperelastic) response: what the first stage fits.
  bool hyperelastic_test() const { return quasi_static() || kind == TestKind::biaxial || kind == TestKind::simple_shear; }
  // The values a curve gives per point: two for dma (storage, loss) and
  // biaxial (P1, P2), else one.
  std::size_t values_per_point() const { return kind == TestKind::dma || kind == TestKind::biaxial ? 2 : 1; }
  // A ramp from rest at t = 0 and a hold: relaxation and creep.
  bool ramp_and_hold() const { return kind == TestKind::relaxation || kind == TestKind::creep; }
  double ramp_time() const { return kind == TestKind::creep ? creep.ramp_time : relaxation.ramp_time; }
  // A quasi-static curve at stretches below 1 only: compression.
  bool in_compression() const {
    if (!quasi_static() || points.empty()) return false;
    for (const DataPoint& p : points)
      if (p.x > 1.0) return false;
    return true;
  }
};

// A CSV file of numeric columns read as test curves are ('#' comment lines,
// declarations among them, the layout sniffed, an optional header row of
// column names and a units row under it, then rows of numbers), but with no
// test required and no order of the rows: measured points to compare a run
// with.
struct DataTable {
  std::string source;
  std::optional<TestKind> declared;  // "# test = ..."
  CsvLayout layout;
  std::vector<std::string> names;    // the header row's; empty without one
  std::vector<std::string> units;    // the units row's; empty without one
  int header_line = 0;
  struct Row {
    int line = 0;
    std::vector<double> values;      // as many as the first row has
  };
  std::vector<Row> rows;
};

DataTable parse_data_table(std::string_view text, const std::string& source);
DataTable read_data_table(const std::filesystem::path& path);

// What a fit case or the command line may set for a CSV file; a value set
// both here and in the file's header must agree.
struct TestDeclaration {
  std::optional<TestKind> kind;
  std::optional<TestKind> loading;
  std::optional<double> stretch;
  std::optional<double> ramp_time;
  std::optional<double> stress;
  std::optional<DynamicModulus> modulus;
  // The columns to read, by header name or 1-based number, in the order of
  // the test's columns (--columns); empty: chosen by their names.
  std::vector<std::string> columns;
  std::string origin;  // "fit.toml:7", for messages
};

// Parses CSV text: '#' comment lines (declarations "key = value" among them:
// test, stretch, ramp_time, loading, stress, modulus), an optional header row
// of column names and a units row, then rows of numbers, separated by
// commas, semicolons or tabs. The columns are chosen by their names (or
// `declared.columns`); a strain column is read as the stretch it gives, and
// a stretch column whose values cannot be stretches is refused. Tension
// curves run monotonically; dma data, and relaxation and creep data in
// segments (a set column), may come in any order and are sorted. Throws
// DriverError "source:line: what".
TestCurve parse_test_curve(std::string_view text, const std::string& source, const TestDeclaration& declared = {});
TestCurve read_test_curve(const std::filesystem::path& path, const TestDeclaration& declared = {});

// The source of a fit given as data files alone.
inline constexpr const char* COMMAND_LINE_SOURCE = "<command line>";

// Everything a fit starts from.
struct FitInput {
  std::string source;  // the fit case, or COMMAND_LINE_SOURCE
  std::string title = "fit";
  // The fit's units (settle_units): declared on the command line or in the
  // fit case, or named by the data's column headers; empty when nothing
  // says, and then nothing claims a unit.
  Units units;
  // Where each came from, for the report: "--stress-unit", "[units] of
  // fit.toml", "the data's column headers", "dma frequencies in Hz".
  std::string stress_unit_origin, time_unit_origin;
  Units case_units;  // the fit case's [units], as declared
  int line_of_stress_unit = 0, line_of_time_unit = 0;
  std::vector<TestCurve> curves;
  std::optional<double> bulk;     // K given ...
  std::optional<double> poisson;  // ... or from ν and the fitted μ0
  // w1_0, w1_1, w1_2, w2_0 held: the viscous part alone is fitted.
  std::optional<std::array<double, 4>> hyperelastic;
  // g1, g2, g3, tau1, tau2, tau3 held (g relative to the long-term modulus,
  // converted when the case gives them relative to the instantaneous one).
  std::optional<std::array<double, 6>> viscous;
  PronyConvention prony = PronyConvention::long_term;  // how the case gave them
  std::optional<std::string> residual;  // "absolute" or "relative"
  std::optional<bool> stable;           // the hyperelastic fit held stable (fit --stable)
  int line_of_bulk = 0;
  int line_of_viscous = 0;
};

// A fit case in TOML: title, [units], [material] (bulk or poisson, and
// optionally hyperelastic = [w1_0, w1_1, w1_2, w2_0] and viscous = [g1, g2,
// g3, tau1, tau2, tau3] with prony = "long-term" or "instantaneous"),
// residual, stable, and [[test]] tables (mode, file relative to the case, and the
// keys of the file's header: stretch, ramp_time, loading, stress, modulus).
FitInput parse_fit_case(std::string_view text, const std::string& source, const std::filesystem::path& base_directory);
FitInput read_fit_case(const std::filesystem::path& path);
// The same with its units not yet settled, for a reader that adds curves or
// the command line's units and then settles them once, so that a curve the
// command line puts in another unit than the case's is converted once, from
// its file's own unit.
FitInput read_fit_case_as_written(const std::filesystem::path& path);

// Sets the fit's units: the command line's (`command_line`, what is set
// there) over the fit case's [units], else those the column headers name.
// Every header that names a unit must agree with them, and dma frequencies
// in Hz make the relaxation times seconds. A curve in other known units is
// converted to them (and says so in its `conversion`); throws DriverError at
// the line of a header whose unit cannot be converted. A fit case is read with its units settled
// (read_fit_case), or as written, to be settled once more curves or the
// command line's units are added.
void settle_units(FitInput& input, const Units& command_line = {});

// A fit takes curves at one temperature: throws DriverError at the first
// row whose temperature column differs from the first one's.
void check_single_temperature(const FitInput& input);

// Counts checked before fitting: at least as many points as constants.
void check_point_counts(const FitInput& input);

}  // namespace viscohyper::driver
