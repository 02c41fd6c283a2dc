/*
 * Turns measured test data, as comma-separated text or listed in a TOML fit case, into checked
 * curves with one settled pair of units. The text is first split into rows and comment
 * declarations; these are merged with what the caller declares, and only then are the test's
 * required keys and its rows checked. A fit case runs that path for each of its tests and settles
 * the units last, since column headers and dma frequencies also have a say in them. Errors are
 * raised at a source and line, so rows and declarations carry their line numbers along. The check
 * on point counts is a separate step over the finished input and relies on curves holding at least
 * one point, which the parser ensures.
 */
#include "fit/test_data.hpp"

#include <array>
#include <functional>
#include <cmath>

#include "common/error.hpp"
#include "common/text.hpp"
#include "fit/run_csv.hpp"
#include "input/lines.hpp"
#include "input/text_file.hpp"
#include "input/toml_input.hpp"
#include "material/validation.hpp"
#include "report/units.hpp"


namespace viscohyper::driver {
namespace {

// Serves both as the length required of the fit case's hyperelastic array and as the fewest
// quasi-static points a fit of these constants accepts.
constexpr int HYPERELASTIC_CONSTANTS = 4;  // w1_0, w1_1, w1_2, w2_0
constexpr int VISCOUS_CONSTANTS = 6;       // g1..g3, tau1..tau3
constexpr std::size_t MAX_TITLE = 200;

// Indexed by the value of TestKind in both directions, so the order here must follow the
// enumerators: a kind inserted in one place alone would shift the names.
constexpr std::array<const char*, 6> KIND_NAMES{"uniaxial", "equibiaxial", "planar", "relaxation", "creep", "dma"};

std::string kind_list() {
  std::string list;
  for (const char* name : KIND_NAMES) list += (list.empty() ? "" : ", ") + std::string(name);
  return list;
}

// Column meanings, for messages.
std::string columns_of(TestKind kind) {
  switch (kind) {
    case TestKind::relaxation:
      return "time, nominal stress";
    case TestKind::creep:
      return "time, stretch";
    case TestKind::dma:
      return "frequency [Hz], storage modulus, loss modulus";
    default:
      return "stretch, nominal stress";
  }
}

// Checked before a row's values are used, so that the third value of a dma row, its loss modulus,
// can be read without a further test.
std::size_t column_count(TestKind kind) { return kind == TestKind::dma ? 3 : 2; }

// The match is exact. read_declaration lowers its value before calling, while the fit case passes
// its text as written.
std::optional<DynamicModulus> modulus_from_name(std::string_view name) {
  if (name == "shear") return DynamicModulus::shear;
  if (name == "tensile") return DynamicModulus::tensile;
  return std::nullopt;
}

std::string modulus_name(DynamicModulus modulus) { return modulus == DynamicModulus::shear ? "shear" : "tensile"; }

// What the comments of a data file declare. An empty optional means the key was not given, and
// each line number stays 0 until a header line (or a run's CSV) sets the value, so that later
// errors can point at the declaration.
struct Declared {
  std::optional<TestKind> kind, loading;
  std::optional<double> stretch, ramp_time, stress;
  std::optional<DynamicModulus> modulus;
  int kind_line = 0, stretch_line = 0, ramp_line = 0, loading_line = 0, stress_line = 0, modulus_line = 0;
};

// "# key = value" (or "key: value") with a known key; other comments are free text.
void read_declaration(std::string_view comment, int line, const std::string& source, Declared& declared) {
  // The first separator splits the comment, and the whole text before it is the key. "# note:
  // stretch = 2" thus has the key "note" and stays free text, whereas "# stretch: 2" declares a
  // stretch. A key given twice keeps its last value and line.
  const std::size_t separator = comment.find_first_of("=:");
  if (separator == std::string_view::npos) return;
  const std::string key = lower(trim_line(comment.substr(0, separator)));
  const std::string_view value = trim_line(comment.substr(separator + 1));
  // The finiteness test is needed beside the sign test: NaN compares false with everything, so "<=
  // 0" alone would let it through.
  auto positive = [&](std::string_view what) {
    const auto number = parse_real(value);
    if (!number || !std::isfinite(*number) || *number <= 0.0)
      fail_at(source, line, std::string(what) + " must be a positive number, got " + quoted_text(value));
    return *number;
  };
  // Both keys name a TestKind and share the lookup, but a loading is the way a relaxation test is
  // deformed, so only the three quasi-static kinds pass for it.
  if (key == "test" || key == "loading") {
    const auto kind = test_kind_from_name(lower(value));
    if (!kind || (key == "loading" && !(*kind == TestKind::uniaxial || *kind == TestKind::equibiaxial ||
                                         *kind == TestKind::planar)))
      fail_at(source, line,
              key + " must be one of " + (key == "test" ? kind_list() : "uniaxial, equibiaxial, planar") + ", got " +
                  quoted_text(value));
    (key == "test" ? declared.kind : declared.loading) = *kind;
    (key == "test" ? declared.kind_line : declared.loading_line) = line;
  } else if (key == "stretch") {
    declared.stretch = positive("the held stretch");
    declared.stretch_line = line;
  } else if (key == "ramp_time" || key == "ramp time") {
    declared.ramp_time = positive("ramp_time");
    declared.ramp_line = line;
  } else if (key == "stress") {
    // The sign is free here, unlike the keys read through positive(): a negative held stress is a
    // compression test, and only zero would leave nothing to creep under.
    const auto number = parse_real(value);
    if (!number || !std::isfinite(*number) || *number == 0.0)
      fail_at(source, line, "the held creep stress must be a non-zero number, got " + quoted_text(value));
    declared.stress = *number;
    declared.stress_line = line;
  } else if (key == "modulus") {
    declared.modulus = modulus_from_name(lower(value));
    if (!declared.modulus) fail_at(source, line, "modulus must be shear or tensile, got " + quoted_text(value));
    declared.modulus_line = line;
  }
}

// What the file and a fit case declare together, for a reader that decides the rest.
TestDeclaration declaration_of(const Declared& d, const std::string& origin) {
  // Initialised by position, so the order must follow TestDeclaration's fields. The line numbers
  // are left behind.
  return {d.kind, d.loading, d.stretch, d.ramp_time, d.stress, d.modulus, origin};
}

// Joins one declared value from the file with the caller's. A value given on one side only is
// taken, and one given on both must be exactly equal, else the error points at the file's line.
// When only the caller gives it, the line number stays 0. Callers must name T, because a lambda
// passed for `show` does not let the compiler deduce it from std::function.
template <typename T>
void merge(std::optional<T>& from_file, int file_line, const std::optional<T>& from_case, const std::string& source,
           const std::string& origin, std::string_view key, const std::function<std::string(const T&)>& show) {
  if (!from_case) return;
  if (from_file && !(*from_file == *from_case))
    fail_at(source, file_line,
            std::string(key) + " = " + show(*from_file) + " here, but " + origin + " says " + show(*from_case));
  from_file = from_case;
}

}  // namespace

std::string_view test_kind_name(TestKind kind) { return KIND_NAMES[static_cast<int>(kind)]; }

// Case matters: "DMA" finds nothing unless the caller lowers it first, as read_declaration does.
std::optional<TestKind> test_kind_from_name(std::string_view name) {
  for (std::size_t k = 0; k < KIND_NAMES.size(); ++k)
    if (name == KIND_NAMES[k]) return static_cast<TestKind>(k);
  return std::nullopt;
}

// Sees the kind alone, so relaxation, creep and dma all come out as uniaxial. The loading declared
// for a relaxation test is kept in the curve's own relaxation data.
Mode loading_mode(TestKind kind) {
  switch (kind) {
    case TestKind::equibiaxial:
      return Mode::equibiaxial;
    case TestKind::planar:
      return Mode::planar;
    default:
      return Mode::uniaxial;
  }
}

namespace {

using Row = DataRow;

// The lines of a data file: '#' comments (declarations read into `header`),
// blank lines skipped, and every other line split into fields. Returns the
// number of the last line.
int scan_lines(std::string_view text, const std::string& source, Declared& header, std::vector<Row>& rows) {
  const std::vector<TextLine> lines = text_lines(text);
  for (const TextLine& line : lines) {
    // Comments count wherever they stand, even after the data, because the whole text is scanned
    // before a row is interpreted.
    if (const auto comment = comment_text(line.text, DATA_COMMENT)) {
      read_declaration(*comment, line.number, source, header);
    } else if (!line.text.empty()) {
      rows.push_back({line.number, comma_fields(line.text)});
    }
  }
  // Gives the "no data rows" errors a line to point at when there is no row to name.
  return lines.back().number;
}

// The units the header row's names carry: the time of a relaxation or creep
// test's first column, the stress of a tension or relaxation curve's second,
// the moduli of a dma curve (both in one unit).
void read_column_units(TestCurve& curve, const Row& row, const std::string& source) {
  // Kept even when no name carries a unit. settle_units later uses it to place a conflict between
  // this header and another source.
  curve.header_line = row.line;
  if (curve.ramp_and_hold())
    if (const auto unit = time_unit_in_name(row.fields[0])) {
      curve.units.time = *unit;
      curve.time_column = row.fields[0];
    }
  // The second column of a creep test is a stretch, so it can name no stress unit.
  if (curve.kind == TestKind::creep) return;
  // For a dma curve this visits both moduli. A unit named by one of them stands for both; storage
  // in MPa beside loss in kPa is refused, since one unit is kept for the whole curve.
  for (std::size_t k = 1; k < row.fields.size(); ++k) {
    const auto unit = stress_unit_in_name(row.fields[k]);
    if (!unit) continue;
    if (!curve.units.stress.empty() && curve.units.stress != *unit)
      fail_at(source, row.line,
              "the columns " + quoted_text(curve.stress_column) + " and " + quoted_text(row.fields[k]) +
                  " name different stress units: give both moduli in one unit");
    curve.units.stress = *unit;
    curve.stress_column = row.fields[k];
  }
}

}  // namespace

// Reads a plain two-column table. It shares the line scan with parse_test_curve but needs no
// declared test, and it checks neither the sign nor the order of the values, which is left to
// whoever uses the table.
DataTable parse_data_table(std::string_view text, const std::string& source) {
  Declared header;
  std::vector<Row> rows;
  const int last_line = scan_lines(text, source, header, rows);
  DataTable table;
  table.source = source;
  // Only the kind is passed on. The other declarations are still checked while scanning, so a
  // malformed one fails here too, but their values are dropped.
  table.declared = header.kind;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    if (row.fields.size() != 2)
      fail_at(source, row.line, "expected 2 columns, found " + std::to_string(row.fields.size()));
    const auto x = parse_real(row.fields[0]);
    const auto y = parse_real(row.fields[1]);
    // Only the first row can be a header, and only if neither field is a number. A first row
    // "time, 5" counts as data and fails in the check below.
    if (r == 0 && !x && !y) {  // a header row of column names
      table.names = {std::string(row.fields[0]), std::string(row.fields[1])};
      table.header_line = row.line;
      continue;
    }
    for (int k = 0; k < 2; ++k) {
      const auto value = k == 0 ? x : y;
      if (!value || !std::isfinite(*value))
        fail_at(source, row.line, "column " + std::to_string(k + 1) + " must be a number, got " + quoted_text(row.fields[k]));
    }
    // The third value is the place of a dma curve's loss modulus, which two columns do not have.
    table.points.push_back({*x, *y, 0.0, row.line});
  }
  // Also reached when the table holds a header row and nothing else.
  if (table.points.empty()) fail_at(source, last_line, "no data rows");
  return table;
}

DataTable read_data_table(const std::filesystem::path& path) {
  return parse_data_table(read_text_file(path, "data file"), path.string());
}

// Works in a fixed order: scan the text, merge the declarations, let a run's CSV fill in what it
// shows, check the keys against the kind of test, then check the rows. Each stage relies on the
// one before, since the kind decides which keys are allowed, how many columns there are and which
// values are valid.
TestCurve parse_test_curve(std::string_view text, const std::string& source, const TestDeclaration& declared) {
  Declared header;
  std::vector<Row> rows;
  const int number = scan_lines(text, source, header, rows);
  std::string reading;

  // The fallback wording is used in the messages of the merges only; the run's reader is given the
  // origin as declared, even if empty.
  const std::string origin = declared.origin.empty() ? "the command line" : declared.origin;
  const auto show_kind = [](const TestKind& k) { return std::string(test_kind_name(k)); };
  const auto show_number = [](const double& v) { return format_number(v); };
  // Merging comes before the checks for missing keys, so a required value may come from either
  // place: a file without "# ramp_time" passes if the fit case gives it.
  merge<TestKind>(header.kind, header.kind_line, declared.kind, source, origin, "test", show_kind);
  merge<TestKind>(header.loading, header.loading_line, declared.loading, source, origin, "loading", show_kind);
  merge<double>(header.stretch, header.stretch_line, declared.stretch, source, origin, "stretch", show_number);
  merge<double>(header.ramp_time, header.ramp_line, declared.ramp_time, source, origin, "ramp_time", show_number);
  merge<double>(header.stress, header.stress_line, declared.stress, source, origin, "stress", show_number);
  const auto show_modulus = [](const DynamicModulus& m) { return modulus_name(m); };
  merge<DynamicModulus>(header.modulus, header.modulus_line, declared.modulus, source, origin, "modulus", show_modulus);
  // A run's CSV: its columns and steps tell the test, which takes two of its columns.
  if (!rows.empty() && is_run_csv_header(rows.front().fields)) {
    // The declarations passed in are already merged, so the run is read with what the file and the
    // caller agree on.
    const RunCsvTest run = run_csv_test(rows, declaration_of(header, declared.origin), source);
    // Taken before `rows` is replaced below, so that errors about values found from the run point
    // at the header row of its CSV.
    const int line = rows.front().line;
    header.kind = run.test.kind;
    header.kind_line = line;
    // Overwrites a declaration only where the run supplies a value; otherwise the declared value
    // and its line stay. It is generic because the loading is a TestKind and the rest are numbers.
    auto set = [line](auto& value, int& value_line, const auto& from_run) {
      if (!from_run) return;
      value = from_run;
      value_line = line;
    };
    set(header.loading, header.loading_line, run.test.loading);
    set(header.stretch, header.stretch_line, run.test.stretch);
    set(header.ramp_time, header.ramp_line, run.test.ramp_time);
    set(header.stress, header.stress_line, run.test.stress);
    // From here on the run's selected columns go through the same row checks as a measured file.
    rows = run.rows;
    reading = run.reading;
  }
  if (!header.kind)
    fail_at(source, 1,
            "the file does not say which test it holds: add a comment line \"# test = uniaxial\" (or " + kind_list() +
                ") before the data, or give its mode in a fit case");

  TestCurve curve;
  curve.kind = *header.kind;
  curve.source = source;
  curve.reading = reading;
  // Timed tests start at t = 0 with a ramp: they need a ramp time, accept a first time of 0 and
  // must run forward in time.
  const bool timed = curve.kind == TestKind::relaxation || curve.kind == TestKind::creep;
  const bool dma = curve.kind == TestKind::dma;
  const std::string kind_name(test_kind_name(curve.kind));
  // Header keys that belong to another kind of test are mistakes, not comments.
  auto misplaced = [&](bool present, int line, const char* key, const char* owners) {
    // Called with has_value(), so a key counts as misplaced by being present, whatever its value,
    // and whether the file or the caller gave it.
    if (present) fail_at(source, line, std::string(key) + " belongs to " + owners + ", not to a " + kind_name + " test");
  };
  if (curve.kind != TestKind::relaxation) {
    misplaced(header.stretch.has_value(), header.stretch_line, "stretch", "a relaxation test (the held stretch)");
    misplaced(header.loading.has_value(), header.loading_line, "loading", "a relaxation test");
  }
  if (!timed) misplaced(header.ramp_time.has_value(), header.ramp_line, "ramp_time", "relaxation and creep tests");
  if (curve.kind != TestKind::creep)
    misplaced(header.stress.has_value(), header.stress_line, "stress", "a creep test (the held nominal stress)");
  if (!dma) misplaced(header.modulus.has_value(), header.modulus_line, "modulus", "a dma test");
  // Each test's needs are checked after the misplaced keys, so a key of the wrong test is reported
  // before a missing one.
  if (timed && !header.ramp_time)
    fail_at(source, header.kind_line,
            "a " + kind_name + " test needs the loading time of its ramp, from t = 0: add \"# ramp_time = 0.1\" (for "
            "example)");
  if (curve.kind == TestKind::relaxation) {
    if (!header.stretch)
      fail_at(source, header.kind_line, "a relaxation test needs its held stretch: add \"# stretch = 1.5\" (for example)");
    // Only exactly 1 is refused. A held stretch below 1, such as 0.8, is a compression test and
    // passes.
    if (*header.stretch == 1.0) fail_at(source, header.stretch_line, "the held stretch is 1: the test does not deform");
    // A relaxation test that names no loading is taken as uniaxial.
    curve.relaxation = {header.loading.value_or(TestKind::uniaxial), *header.stretch, *header.ramp_time};
  } else if (curve.kind == TestKind::creep) {
    if (!header.stress)
      fail_at(source, header.kind_line,
              "a creep test needs its held nominal stress: add \"# stress = 0.5\" (for example, in the data's stress "
              "unit)");
    curve.creep = {*header.stress, *header.ramp_time};
  } else if (dma) {
    if (!header.modulus)
      fail_at(source, header.kind_line,
              "a dma test must say which modulus it measures: add \"# modulus = shear\" (G', G'') or \"# modulus = "
              "tensile\" (E', E'')");
    curve.modulus = *header.modulus;
  }

  const std::string columns = columns_of(curve.kind);
  const std::string x_name = timed ? "time" : dma ? "frequency" : "stretch";
  const std::string x_plural = timed ? "times" : dma ? "frequencies" : "stretches";
  const std::size_t expected_columns = column_count(curve.kind);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    // Comes before the values are read, because the checks below index them up to the last column
    // of the kind.
    if (row.fields.size() != expected_columns)
      fail_at(source, row.line,
              "expected " + std::to_string(expected_columns) + " columns (" + columns + "), found " +
                  std::to_string(row.fields.size()));
    std::vector<std::optional<double>> values;
    for (const auto field : row.fields) values.push_back(parse_real(field));
    // A header row must hold no number at all. One with a number in it is treated as data, and its
    // first non-numeric field is reported. Later rows of names are errors, not headers.
    if (r == 0 && std::none_of(values.begin(), values.end(), [](const auto& v) { return v.has_value(); })) {
      read_column_units(curve, row, source);  // a header row of column names
      continue;
    }
    // The first entry is blank because the message takes x_name for column 0; the others are
    // picked by column index.
    const char* value_names[3] = {"", timed ? (curve.kind == TestKind::creep ? "stretch" : "nominal stress")
                                            : dma ? "storage modulus" : "nominal stress",
                                  "loss modulus"};
    for (std::size_t k = 0; k < values.size(); ++k)
      if (!values[k] || !std::isfinite(*values[k]))
        fail_at(source, row.line,
                "the " + (k == 0 ? x_name : std::string(value_names[k])) + " must be a number, got " +
                    quoted_text(row.fields[k]));
    const double x = *values[0];
    // A time of 0 is allowed, being the start of the ramp, while a frequency or a stretch of 0 is
    // refused on the next check.
    if (timed && x < 0.0)
      fail_at(source, row.line, "negative time " + format_number(x) + ": times start at the beginning of the ramp (t = 0)");
    if (!timed && x <= 0.0) fail_at(source, row.line, "a " + x_name + " must be positive, got " + format_number(x));
    if (curve.kind == TestKind::creep && *values[1] <= 0.0)
      fail_at(source, row.line, "a stretch must be positive, got " + format_number(*values[1]));
    if (dma && *values[1] <= 0.0)
      fail_at(source, row.line, "the storage modulus must be positive, got " + format_number(*values[1]));
    // Zero loss is valid, as a purely elastic response has none, but the storage modulus above
    // must be strictly positive.
    if (dma && *values[2] < 0.0)
      fail_at(source, row.line, "the loss modulus must not be negative, got " + format_number(*values[2]));
    if (curve.points.size() >= 1) {
      const double previous = curve.points.back().x;
      // The first two points fix the direction and later rows must keep it. Stretches 1.0, 1.2,
      // 1.1 fail at 1.1, because 1.2 > 1.0 made the curve increasing. With one point stored,
      // either direction passes, but an equal value fails: it is not greater, so it is taken as
      // decreasing, and it is not smaller either.
      const bool increasing = curve.points.size() >= 2 ? curve.points[1].x > curve.points[0].x : x > previous;
      const bool ordered = timed ? x > previous : (increasing ? x > previous : x < previous);
      if (!ordered)
        fail_at(source, row.line,
                x_name + " " + format_number(x) + " after " + format_number(previous) + ": the " + x_plural +
                    (timed ? " must increase" : " must increase (or decrease) from row to row"));
    }
    // The row's line stays with the point, so that checks made after parsing can still name it.
    curve.points.push_back({x, *values[1], dma ? *values[2] : 0.0, row.line});
  }
  // Guarantees at least one point in a returned curve, which settle_units and check_point_counts
  // need when they take the first or last one.
  if (curve.points.empty())
    fail_at(source, number, "no data rows (" + columns + ")");
  return curve;
}

TestCurve read_test_curve(const std::filesystem::path& path, const TestDeclaration& declared) {
  return parse_test_curve(read_text_file(path, "test data"), path.string(), declared);
}

namespace {

// Reads one TOML fit case. TomlInput supplies the typed reading and the errors at a node's line;
// this class adds the layout of the case and the directory its data files are relative to.
class FitCaseReader : TomlInput {
 public:
  FitCaseReader(std::string source, std::filesystem::path base) : TomlInput(std::move(source)), base_(std::move(base)) {}

  FitInput read(std::string_view document) {
    const toml::table root = parse(document);
    FitInput input;
    input.source = source();
    // The default title is the file name without its extension, "rubber" for "cases/rubber.toml",
    // until a title key replaces it.
    input.title = std::filesystem::path(source()).stem().string();
    allow_keys(root, "", {"title", "units", "material", "residual", "test"});
    if (const auto* title = root.get("title")) input.title = text(*title, "title", MAX_TITLE);
    if (const auto* units = root.get("units")) {
      const auto& table = table_of(*units, "units");
      allow_keys(table, "[units]", {"stress", "time"});
      if (const auto* s = table.get("stress")) {
        input.case_units.stress = text(*s, "units.stress", MAX_UNIT_LENGTH);
        // The line is kept for settle_unit, which quotes it when a data file names another unit.
        input.line_of_stress_unit = line_of(*s);
      }
      if (const auto* t = table.get("time")) {
        input.case_units.time = text(*t, "units.time", MAX_UNIT_LENGTH);
        input.line_of_time_unit = line_of(*t);
      }
    }
    if (const auto* residual = root.get("residual")) {
      const std::string kind = text(*residual, "residual");
      if (kind != "absolute" && kind != "relative")
        fail(*residual, "residual must be \"absolute\" or \"relative\", got " + quoted_text(kind));
      input.residual = kind;
    }
    // Read before the tests, so an error in the material is reported without opening a data file.
    if (const auto* material = root.get("material")) read_material(table_of(*material, "material"), input);
    const auto* tests = root.get("test");
    const auto* array = tests ? tests->as_array() : nullptr;
    if (!tests || (array && array->empty()))
      fail_at(source(), 0, "no [[test]] tables: list each data file as [[test]] with mode and file");
    // Past this check each element is a table, which the unchecked as_table() in the loop below
    // depends on.
    if (!array || !array->is_array_of_tables())
      fail(*tests, "test must be a list of [[test]] tables");
    for (const auto& node : *array) input.curves.push_back(read_test(*node.as_table()));
    // Has to come last: it needs the case's units and the claims of all the curves.
    settle_units(input);
    return input;
  }

 private:
  void read_material(const toml::table& table, FitInput& input) const {
    allow_keys(table, "[material]", {"bulk", "poisson", "hyperelastic", "viscous", "prony"});
    const auto* bulk = table.get("bulk");
    const auto* poisson = table.get("poisson");
    if (bulk && poisson)
      fail(*poisson, "give either bulk or poisson, not both: the bulk modulus follows from Poisson's ratio");
    if (bulk) {
      input.bulk = number(*bulk, "bulk");
      if (const auto error = bulk_error(*input.bulk)) fail(*bulk, *error);
      input.line_of_bulk = line_of(*bulk);
    }
    if (poisson) {
      const double nu = number(*poisson, "poisson");
      // The ratio K = 2G(1 + ν) / (3(1 − 2ν)) grows without bound towards 0.5 and falls to 0 at
      // −1; ν = 0.49 already gives about 50 G. Written as a negated range, the test also refuses
      // NaN.
      if (!(nu > -1.0 && nu < 0.5))
        fail(*poisson, "poisson must lie between -1 and 0.5 (exclusive) for a finite bulk modulus, got " +
                           format_number(nu));
      input.poisson = nu;
      // Shares its field with bulk, which is unambiguous because only one of the two can be given.
      input.line_of_bulk = line_of(*poisson);
    }
    if (const auto* node = table.get("hyperelastic")) {
      const auto* array = node->as_array();
      // The null test comes first, so a value that is not an array gives the same message as one
      // of the wrong length.
      if (!array || array->size() != HYPERELASTIC_CONSTANTS)
        fail(*node, "hyperelastic must be 4 numbers: [w1_0, w1_1, w1_2, w2_0]");
      std::array<double, 4> values{};
      for (int k = 0; k < HYPERELASTIC_CONSTANTS; ++k)
        values[k] = number(*array->get(k), "hyperelastic[" + std::to_string(k + 1) + "]");
      if (const auto error = shear_modulus_error(values[W1_0], values[W2_0])) fail(*node, *error);
      // Giving these constants also lifts the minimum number of quasi-static points in
      // check_point_counts, as they need not be fitted.
      input.hyperelastic = values;
    }
    const auto* prony = table.get("prony");
    // Read ahead of viscous, whose g values cannot be converted without knowing the convention
    // they are quoted in.
    if (prony) input.prony = prony_convention_of(*prony, source());
    if (const auto* node = table.get("viscous")) {
      const auto* array = node->as_array();
      if (!array || array->size() != VISCOUS_CONSTANTS)
        fail(*node, "viscous must be 6 numbers: [g1, g2, g3, tau1, tau2, tau3]");
      std::array<double, 6> values{};
      for (int k = 0; k < VISCOUS_CONSTANTS; ++k)
        values[k] = number(*array->get(k), "viscous[" + std::to_string(k + 1) + "]");
      // The array holds the three moduli first and then the three times, so branch n pairs
      // values[n] with values[3 + n]: g2 is values[1] and tau2 is values[4].
      for (int n = 0; n < 3; ++n) {
        if (const auto error = relative_modulus_error(n, values[n])) fail(*node, *error);
        if (const auto error = relaxation_time_error(n, values[3 + n])) fail(*node, *error);
        if (!(values[3 + n] > 0.0))
          fail(*node, "viscous: tau" + std::to_string(n + 1) + " must be positive, got " + format_number(values[3 + n]));
      }
      // The range checks above apply to the moduli as quoted. What is stored is the converted set,
      // while the relaxation times stay as given.
      const auto g = long_term_g({values[0], values[1], values[2]}, input.prony, *node, source());
      for (int n = 0; n < 3; ++n) values[n] = g[n];
      input.viscous = values;
      input.line_of_viscous = line_of(*node);
    } else if (prony) {
      fail(*prony, "prony says how viscous = [g1, g2, g3, tau1, tau2, tau3] quotes g1..g3; give viscous too");
    }
  }

  // Collects the table's keys as declarations and leaves it to parse_test_curve to merge them with
  // the file's header, so both ways of declaring a test meet the same checks.
  TestCurve read_test(const toml::table& table) const {
    allow_keys(table, "[[test]]", {"mode", "file", "stretch", "ramp_time", "loading", "stress", "modulus"});
    const int line = static_cast<int>(table.source().begin.line);
    TestDeclaration declared;
    // Appears in the message when the file and the case disagree, as in "case.toml:12 says 1.5".
    declared.origin = source() + ":" + std::to_string(line);
    // Without a mode the file says which test it holds, in its header or,
    // for a run's CSV, by its columns and steps.
    if (const auto* mode = table.get("mode")) {
      const std::string mode_text = text(*mode, "mode");
      declared.kind = test_kind_from_name(mode_text);
      if (!declared.kind) fail(*mode, "mode must be one of " + kind_list() + ", got " + quoted_text(mode_text));
    }
    if (const auto* loading = table.get("loading")) {
      const std::string value = text(*loading, "loading");
      declared.loading = test_kind_from_name(value);
      if (!declared.loading || !(*declared.loading == TestKind::uniaxial || *declared.loading == TestKind::equibiaxial ||
                                 *declared.loading == TestKind::planar))
        fail(*loading, "loading must be uniaxial, equibiaxial or planar, got " + quoted_text(value));
    }
    if (const auto* stress = table.get("stress")) {
      declared.stress = number(*stress, "stress");
      if (*declared.stress == 0.0) fail(*stress, "stress (the held creep stress) must not be 0");
    }
    if (const auto* modulus = table.get("modulus")) {
      const std::string value = text(*modulus, "modulus");
      declared.modulus = modulus_from_name(value);
      if (!declared.modulus) fail(*modulus, "modulus must be \"shear\" or \"tensile\", got " + quoted_text(value));
    }
    if (const auto* s = table.get("stretch")) declared.stretch = positive(*s, "stretch");
    if (const auto* r = table.get("ramp_time")) declared.ramp_time = positive(*r, "ramp_time");
    const auto* file = table.get("file");
    if (!file) fail_at(source(), line, "[[test]] needs file = \"data.csv\"");
    // A relative file is taken from the case's directory, not the working directory, and an
    // absolute one replaces the base. Normalising works on the text alone: "cases" with
    // "../data/a.csv" gives "data/a.csv".
    const std::filesystem::path path = (base_ / text(*file, "file", MAX_PATH_LENGTH)).lexically_normal();
    // A file that cannot be read is the case's error, at its line.
    std::string data;
    try {
      data = read_text_file(path, "test data");
    } catch (const DriverError& error) {
      fail(*file, error.what());
    }
    // Kept outside the try block so that an error in the data keeps its own file and line instead
    // of being moved to the case.
    return parse_test_curve(data, path.string(), declared);
  }

  std::filesystem::path base_;
};

}  // namespace

FitInput parse_fit_case(std::string_view text, const std::string& source, const std::filesystem::path& base_directory) {
  return FitCaseReader(source, base_directory).read(text);
}

FitInput read_fit_case(const std::filesystem::path& path) {
  return parse_fit_case(read_text_file(path, "fit case"), path.string(), path.parent_path());
}

namespace {

// "file:line", or "file" when the line is unknown.
std::string place_of(const std::string& source, int line) {
  return line > 0 ? source + ":" + std::to_string(line) : source;
}

// A data file's word on a unit: a column header's, or a dma curve's
// frequencies in Hz, which make its times seconds.
struct UnitClaim {
  std::string unit;
  std::string source;
  int line = 0;
  std::string origin;     // for the report: "the data's column headers"
  std::string what;       // in its own message: "the column \"time_min\" is in min"
  std::string reference;  // in another's: "the column \"time_s\" of r.csv:3 is in s"
};

// One quantity's unit: the command line's, else the fit case's, else the
// first claim's; every claim must agree with it.
void settle_unit(std::string& unit, std::string& origin, const std::string& from_case, const std::string& case_source,
                 int case_line, const std::string& from_command_line, const char* option,
                 const std::vector<UnitClaim>& claims, const std::string& quantity) {
  std::string reference;
  // Cleared first so that the units can be settled again on the same input, with the command
  // line's units, without the earlier result counting as a declaration.
  unit.clear();
  origin.clear();
  // The command line wins over the fit case without the two being compared. Neither overrides the
  // data files: their claims are still checked below.
  if (!from_command_line.empty()) {
    unit = from_command_line;
    origin = option;
    reference = "the " + quantity + " unit is " + unit + " (" + option + ")";
  } else if (!from_case.empty()) {
    unit = from_case;
    origin = "[units] of " + case_source;
    reference = "the " + quantity + " unit is " + unit + " (" + place_of(case_source, case_line) + ")";
  }
  for (const UnitClaim& claim : claims) {
    // With nothing declared, the first claim in curve order sets the unit and the rest must match
    // it. A dma curve followed by a relaxation curve in minutes fails at the latter's header,
    // because the former claimed seconds. Without any claim the unit stays empty.
    if (unit.empty()) {
      unit = claim.unit;
      origin = claim.origin;
      reference = claim.reference;
    } else if (claim.unit != unit) {
      fail_at(claim.source, claim.line,
              claim.what + ", but " + reference + ": a fit takes one " + quantity +
                  " unit, so convert the data or correct the declaration");
    }
  }
}

}  // namespace

void settle_units(FitInput& input, const Units& command_line) {
  std::vector<UnitClaim> stress_claims, time_claims;
  for (const TestCurve& c : input.curves) {
    auto header_claim = [&](const std::string& unit, const std::string& column) {
      return UnitClaim{unit, c.source, c.header_line, "the data's column headers",
                       "the column " + quoted_text(column) + " is in " + unit,
                       "the column " + quoted_text(column) + " of " + place_of(c.source, c.header_line) + " is in " +
                           unit};
    };
    if (!c.units.stress.empty()) stress_claims.push_back(header_claim(c.units.stress, c.stress_column));
    if (!c.units.time.empty()) time_claims.push_back(header_claim(c.units.time, c.time_column));
    // A frequency in Hz fixes the time unit even without a header, so the claim points at the
    // first data row.
    if (c.kind == TestKind::dma)
      time_claims.push_back({"s", c.source, c.points.front().line, "dma frequencies in Hz",
                             "the frequencies are in Hz, which makes the relaxation times seconds",
                             "the frequencies of " + c.source + " are in Hz, which makes the times seconds"});
  }
  settle_unit(input.units.stress, input.stress_unit_origin, input.case_units.stress, input.source,
              input.line_of_stress_unit, command_line.stress, "--stress-unit", stress_claims, "stress");
  settle_unit(input.units.time, input.time_unit_origin, input.case_units.time, input.source, input.line_of_time_unit,
              command_line.time, "--time-unit", time_claims, "time");
}

// Counts add up over the curves of each group, since they are fitted together: three dma points
// give six values, enough for the six viscous constants, and so do two relaxation curves of three
// points.
void check_point_counts(const FitInput& input) {
  // A dma point gives two values, the storage and the loss modulus.
  std::size_t quasi_static = 0, viscous = 0;
  bool dynamic = false;
  const TestCurve* last_quasi_static = nullptr;
  const TestCurve* last_viscous = nullptr;
  for (const auto& curve : input.curves) {
    if (curve.quasi_static()) {
      quasi_static += curve.points.size();
      last_quasi_static = &curve;
    } else {
      dynamic = dynamic || curve.kind == TestKind::dma;
      viscous += curve.points.size() * (curve.kind == TestKind::dma ? 2 : 1);
      last_viscous = &curve;
    }
  }
  auto too_few = [](const TestCurve& curve, std::size_t count, const std::string& what, int constants,
                    const std::string& names) {
    // The message points at the last row of the group's last curve, where the data ran out.
    fail_at(curve.source, curve.points.back().line,
            "only " + std::to_string(count) + " " + what + ", fewer than the " + std::to_string(constants) +
                " constants fitted (" + names + ")");
  };
  // Skipped when the case fixes the constants or no curve of the group exists, as nothing is then
  // fitted from it.
  if (last_quasi_static && !input.hyperelastic && quasi_static < HYPERELASTIC_CONSTANTS)
    too_few(*last_quasi_static, quasi_static, quasi_static == 1 ? "data point" : "data points", HYPERELASTIC_CONSTANTS,
            "w1_0, w1_1, w1_2, w2_0");
  if (last_viscous && !input.viscous && viscous < VISCOUS_CONSTANTS)
    too_few(*last_viscous, viscous,
            dynamic ? "data values (a dma point gives two)" : viscous == 1 ? "data point" : "data points",
            VISCOUS_CONSTANTS, "g1, g2, g3, tau1, tau2, tau3");
}

}  // namespace viscohyper::driver
