/*
 * Turns CSV test data into a checked TestCurve or a plain table of numbers, and reads the TOML fit
 * case that lists such files. Text passes through scan_lines, heading_of and choose_columns, which
 * settle the layout, the header and the fields to read; parse_test_curve then converts and checks
 * the rows, and after them the finished curve. FitCaseReader does this for each [[test]] table and
 * gathers the curves in a FitInput. settle_units brings their stresses and times to one unit in
 * place, and the two checks at the end read that input without changing it.
 */
#include "input/measurements.hpp"

#include <array>
#include <functional>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/error.hpp"
#include "common/text.hpp"
#include "input/run_csv.hpp"
#include "input/lines.hpp"
#include "platform/text_file.hpp"
#include "input/toml_input.hpp"
#include "material/validation.hpp"
#include "report/units.hpp"


namespace viscohyper::driver {
namespace {

// The fit works in the eleven-constant layout: its three branches.
constexpr int HYPERELASTIC_CONSTANTS = HYPERELASTIC_CONSTANT_COUNT;  // w1_0, w1_1, w1_2, w2_0
constexpr int VISCOUS_CONSTANTS = CONSTANTS_PER_BRANCH * CLASSIC_BRANCHES;  // g1..g3, tau1..tau3
constexpr std::size_t MAX_TITLE = 200;

// A name's position is the numeric value of its TestKind: test_kind_name indexes with the enum,
// and test_kind_from_name casts the index back. "creep" stands at index 4, so it means the kind
// whose value is 4. A new kind has to take the same place in both lists.
constexpr std::array<const char*, 8> KIND_NAMES{"uniaxial", "equibiaxial", "planar",  "relaxation",
                                                "creep",    "dma",         "biaxial", "simple-shear"};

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
    case TestKind::biaxial:
      return "lambda1, lambda2, nominal stresses P1, P2";
    case TestKind::simple_shear:
      return "shear gamma, shear stress (force over the sheared face's area)";
    default:
      return "stretch, nominal stress";
  }
}

std::size_t column_count(TestKind kind) {
  // choose_columns picks this many fields and parse_test_curve reads them by position, so the
  // count has to agree with what columns_of lists for the same kind. Kinds not named here have two
  // columns, one for x and one measured value.
  return kind == TestKind::dma ? 3 : kind == TestKind::biaxial ? 4 : 2;
}

std::optional<DynamicModulus> modulus_from_name(std::string_view name) {
  if (name == "shear") return DynamicModulus::shear;
  if (name == "tensile") return DynamicModulus::tensile;
  return std::nullopt;
}

std::string modulus_name(DynamicModulus modulus) { return modulus == DynamicModulus::shear ? "shear" : "tensile"; }

// What the '#' lines of one file declare, later merged with what the fit case or command line
// says. An empty optional means nobody has said. The line beside each value is where the file said
// it, for messages about that value; it stays 0 when the value did not come from the file.
struct Declared {
  std::optional<TestKind> kind, loading;
  std::optional<double> stretch, ramp_time, stress;
  std::optional<DynamicModulus> modulus;
  int kind_line = 0, stretch_line = 0, ramp_line = 0, loading_line = 0, stress_line = 0, modulus_line = 0;
};

// "# key = value" (or "key: value") with a known key; other comments are free text.
void read_declaration(std::string_view comment, int line, const std::string& source, Declared& declared) {
  // The first '=' or ':' splits key from value, so "# test = creep" and "# test: creep" read
  // alike. A sentence such as "# note: second batch" also splits, but its key matches none of
  // those below and the line stays free text. A key given twice keeps its last value.
  const std::size_t separator = comment.find_first_of("=:");
  if (separator == std::string_view::npos) return;
  const std::string key = lower(trim_line(comment.substr(0, separator)));
  const std::string_view value = trim_line(comment.substr(separator + 1));
  auto positive = [&](std::string_view what) {
    const auto number = parse_real(value);
    if (!number || !std::isfinite(*number) || *number <= 0.0)
      fail_at(source, line, std::string(what) + " must be a positive number, got " + quoted_text(value));
    return *number;
  };
  // Both keys take a test name, but loading says how a relaxation test is stretched, so it is held
  // to the three kinds that describe a deformation. A "loading = dma" is recognised as a name and
  // still refused.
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
    // Unlike the stretch and the ramp time, a held stress may be negative, for creep in
    // compression. Only zero is refused among the finite numbers, since it would hold no load.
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
  // The values are given by position, so they have to follow the member order of TestDeclaration.
  // The empty braces stand for its columns: a data file has no key that chooses them.
  return {d.kind, d.loading, d.stretch, d.ramp_time, d.stress, d.modulus, {}, origin};
}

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

std::optional<TestKind> test_kind_from_name(std::string_view name) {
  for (std::size_t k = 0; k < KIND_NAMES.size(); ++k)
    if (name == KIND_NAMES[k]) return static_cast<TestKind>(k);
  return std::nullopt;
}

// Kinds other than equibiaxial and planar give uniaxial. A relaxation test passed by its own kind
// would therefore give uniaxial whatever its loading is; its loading kind has to be passed to get
// the mode it was stretched in.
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

// A column a stretch was read from holds stretches of rubber: below this
// (nothing compresses that far) or above the other bound (beyond break of
// the most extensible rubbers) it holds a strain; so does a column whose
// stress pulls (P > 0) where the stretch says compression, beyond these
// fractions of the curve's largest stress and of the stretch.
constexpr double STRETCH_MIN = 0.05;
constexpr double STRETCH_MAX = 15.0;
constexpr double SIGN_NOISE_STRESS = 0.02;
constexpr double SIGN_NOISE_STRETCH = 0.02;
constexpr const char* LOOKS_LIKE_STRAIN = "looks like strain, not stretch: name the column strain or strain_percent";
// A strain column of a tension curve whose least strain lies within this of
// 1 where the stress is below this fraction of its largest holds stretches.
constexpr double STRAIN_LIKE_STRETCH = 0.05;
constexpr double STRAIN_AT_REST = 0.1;
// Temperatures one apart (in the column's unit) are one temperature.
constexpr double SAME_TEMPERATURE = 1.0;
// Consecutive rows of a biaxial test whose λ1 agree to this fraction hold it.
constexpr double BIAXIAL_HELD_STRETCH = 1e-6;

// The lines of a data file: '#' comments (declarations read into `header`),
// blank lines skipped, and every other line split into fields in the layout
// sniffed from them. Returns the number of the last line.
int scan_lines(std::string_view text, const std::string& source, Declared& header, std::vector<Row>& rows,
               CsvLayout& layout) {
  // The fields stored in rows are views into text, so the caller has to keep the text alive while
  // it uses them. The pointers in content refer to elements of lines, which is not changed after
  // this point.
  const std::vector<TextLine> lines = text_lines(text);
  std::vector<const TextLine*> content;
  for (const TextLine& line : lines) {
    if (const auto comment = comment_text(line.text, DATA_COMMENT))
      read_declaration(*comment, line.number, source, header);
    else if (!line.text.empty())
      content.push_back(&line);
  }
  // The layout is sniffed from content lines alone. Comments and blank lines would count among the
  // lines without a separator, and could push the share of semicolons or tabs below the half that
  // sniff_csv_layout asks for.
  std::vector<std::string_view> texts;
  for (const TextLine* line : content) texts.push_back(line->text);
  layout = sniff_csv_layout(texts);
  for (const TextLine* line : content) rows.push_back({line->number, csv_fields(line->text, layout.separator)});
  return lines.back().number;
}

bool any_number(const Row& row, const CsvLayout& layout) {
  return std::any_of(row.fields.begin(), row.fields.end(),
                     [&](std::string_view f) { return parse_decimal(f, layout.decimal).has_value(); });
}

// The header row (a first row without numbers) and a units row under it.
struct Heading {
  // Both pointers refer into the vector of rows given to heading_of. Replacing or growing that
  // vector leaves them dangling, which is why parse_test_curve swaps in the rows of a run's CSV
  // before it builds its heading.
  const Row* names = nullptr;
  const Row* units = nullptr;
  std::size_t first_data = 0;  // in the rows
  // A missing header or a column past its end gives an empty view. Callers can thus ask for the
  // name or unit of any column without testing first, and an empty answer means that nothing is
  // said.
  std::string_view name(std::size_t k) const {
    return names && k < names->fields.size() ? names->fields[k] : std::string_view{};
  }
  std::string_view unit(std::size_t k) const {
    return units && k < units->fields.size() ? units->fields[k] : std::string_view{};
  }
};

Heading heading_of(const std::vector<Row>& rows, const CsvLayout& layout) {
  Heading heading;
  // One readable number in the first row makes it data, and the file then has no heading. For rows
  // "strain,stress", "%,MPa", "10,0.2" the first is the names, the second the units, and
  // first_data becomes 2.
  if (!rows.empty() && !any_number(rows[0], layout)) {
    heading.names = &rows[0];
    heading.first_data = 1;
    // A row without numbers, or one of units where "1" (how some exports
    // write a dimensionless unit) is the only number.
    const auto known_unit = [](std::string_view f) {
      f = trim(f);
      return f.empty() || f == "-" || f == "%" || f == "1" || known_stress_unit(f) || known_time_unit(f) ||
             known_temperature_unit(f) || lower(f) == "hz" || lower(f) == "rad/s";
    };
    const auto& second = rows.size() > 1 ? rows[1].fields : std::vector<std::string_view>{};
    // A row "1,MPa" contains a number but is still a units row, because each field is a known unit
    // word and not all of them are "1". A row "1,1" fails that last condition and stays data.
    // Without it, a first data row of ones would be swallowed as units.
    const bool units_row =
        rows.size() > 1 && (!any_number(rows[1], layout) ||
                            (std::all_of(second.begin(), second.end(), known_unit) &&
                             !std::all_of(second.begin(), second.end(), [](std::string_view f) { return f == "1"; })));
    if (units_row) {
      heading.units = &rows[1];
      heading.first_data = 2;
    }
  }
  return heading;
}

// What a column name says its column holds.
enum class Meaning { none, stretch, strain, shear, time, frequency, stress, storage, loss, temperature, segment };

// The name without a unit in [] or () at its end, lower case.
std::string base_name(std::string_view name) {
  // The bracket must not be the first character, so a name made up of "[MPa]" alone is kept whole
  // instead of becoming empty. "Stress [MPa]" gives "stress".
  name = trim(name);
  const std::size_t open = name.find_first_of("[(");
  if (open != std::string_view::npos && open > 0) name = trim(name.substr(0, open));
  return lower(name);
}

// The tests run from special to general and the first match wins, so their order is part of the
// result. Temperature looks at the name before it is lowered, because "T" is a temperature and "t"
// is a time. A known temperature unit under the column decides before the name does.
Meaning meaning_of(std::string_view column, std::string_view unit) {
  const std::string_view raw = trim(column);
  const std::string name = base_name(raw);
  auto starts = [&](std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return name.starts_with(p); });
  };
  auto has = [&](std::string_view part) { return name.find(part) != std::string::npos; };
  if (known_temperature_unit(unit) || raw == "T" || raw.starts_with("T [") || raw.starts_with("T_") ||
      raw.starts_with("T (") || starts({"temp"}))
    return Meaning::temperature;
  if (name == "set" || starts({"set_", "set ", "segment", "seg_", "seg "}) || name == "seg" || name == "path" ||
      starts({"path_", "path "}))
    return Meaning::segment;
  if (starts({"gamma", "γ"})) return Meaning::shear;
  // "strain" is looked for anywhere in the name and before the stretch prefixes, so "shear_strain"
  // is a strain while "gamma" has already left as shear. Callers that accept either list both
  // meanings.
  if (has("strain") || has("elong") || starts({"eps", "ε", "%"})) return Meaning::strain;
  if (starts({"stretch", "lambda", "λ"})) return Meaning::stretch;
  if (name == "t" || starts({"time", "t_", "t "})) return Meaning::time;
  if (name == "f" || starts({"freq", "f_", "f "})) return Meaning::frequency;
  // Loss has to come before storage: "G''" also contains a single prime and would otherwise be
  // taken as the storage modulus.
  if (has("loss") || has("''") || has("\"") || has("″") || starts({"e2", "g2", "e_2", "g_2"})) return Meaning::loss;
  if (has("stor") || has("'") || has("′") || starts({"e1", "g1", "e_1", "g_1"})) return Meaning::storage;
  if (has("stress") || starts({"p11", "p_11", "s11", "sigma", "σ", "p_", "p ", "p22", "p12", "s22", "s12", "tau12",
                               "tau_12", "τ12", "τ_12", "p1_", "p2_", "p1 ", "p2 "}) ||
      name == "p" || name == "p1" || name == "p2")
    return Meaning::stress;
  return Meaning::none;
}

// How a strain column gives the stretch.
enum class StrainKind { engineering, percent, logarithmic };

struct ChosenColumns {
  // Ordered by role as columns_of lists them, not by position in the file. For a file
  // "stress,strain" read as uniaxial this is {1, 0}: element 0 is the x column and element 1 the
  // measured one.
  std::vector<std::size_t> index;  // of the test's columns
  std::optional<std::size_t> temperature, segment;
};

// Which fields hold the test's columns: those `declared` names or numbers,
// else those whose names say so, else (no header, or one that names none of
// them) the first ones, as many as the test has.
ChosenColumns choose_columns(TestKind kind, const Heading& heading, const std::vector<std::string>& declared,
                             std::size_t width, const std::string& source) {
  // Three ways are tried in turn: the declared columns, the meanings of the header's names, and
  // plain position. The first two end the search when they succeed. Temperature and segment
  // columns are noted before any of them, so they are still read when the test's own columns are
  // declared.
  const std::size_t needed = column_count(kind);
  ChosenColumns chosen;
  const int line = heading.names ? heading.names->line : 1;
  std::vector<Meaning> meanings;
  for (std::size_t k = 0; heading.names && k < heading.names->fields.size(); ++k) {
    meanings.push_back(meaning_of(heading.name(k), heading.unit(k)));
    if (meanings[k] == Meaning::temperature && !chosen.temperature) chosen.temperature = k;
    if (meanings[k] == Meaning::segment && !chosen.segment) chosen.segment = k;
  }
  if (!declared.empty()) {
    if (declared.size() != needed)
      fail_at(source, line,
              "--columns names " + std::to_string(declared.size()) + " columns, and a " +
                  std::string(test_kind_name(kind)) + " test reads " + std::to_string(needed) + " (" +
                  columns_of(kind) + ")");
    for (const std::string& column : declared) {
      // A whole number is a 1-based position, even if a header cell has the same text: "3" gives
      // index 2. A position is checked against the width here, before it can be used as an index.
      // Anything else is looked up as a name.
      if (const auto number = parse_count(column, 1, 1000)) {
        if (static_cast<std::size_t>(*number) > width)
          fail_at(source, line,
                  "--columns: column " + column + " asked for, but the file has " + std::to_string(width));
        chosen.index.push_back(static_cast<std::size_t>(*number - 1));
        continue;
      }
      // Names are compared without regard to case, and the first match is taken when the header
      // repeats a name. Without a header the loop does not start, and the message asks for column
      // numbers instead.
      std::size_t k = 0;
      while (heading.names && k < heading.names->fields.size() && lower(heading.name(k)) != lower(column)) ++k;
      if (!heading.names || k == heading.names->fields.size()) {
        std::string names;
        for (std::size_t j = 0; heading.names && j < heading.names->fields.size(); ++j)
          names += (j ? ", " : "") + quoted_text(heading.name(j));
        fail_at(source, line,
                "--columns: no column named " + quoted_text(column) +
                    (names.empty() ? " (the file has no header row; give column numbers)" : " (the header names " + names + ")"));
      }
      chosen.index.push_back(k);
    }
    return chosen;
  }
  // One entry for each role, in the order of columns_of, holding the meanings that role accepts. A
  // deformation can be given as a stretch or a strain, which is converted later; the kind of
  // strain does not matter for the choice.
  std::vector<std::vector<Meaning>> wanted;
  switch (kind) {
    case TestKind::relaxation:
      wanted = {{Meaning::time}, {Meaning::stress}};
      break;
    case TestKind::creep:
      wanted = {{Meaning::time}, {Meaning::stretch, Meaning::strain}};
      break;
    case TestKind::dma:
      wanted = {{Meaning::frequency}, {Meaning::storage}, {Meaning::loss}};
      break;
    case TestKind::biaxial:
      wanted = {{Meaning::stretch, Meaning::strain},
                {Meaning::stretch, Meaning::strain},
                {Meaning::stress},
                {Meaning::stress}};
      break;
    case TestKind::simple_shear:
      wanted = {{Meaning::shear, Meaning::strain}, {Meaning::stress}};
      break;
    default:
      wanted = {{Meaning::stretch, Meaning::strain}, {Meaning::stress}};
  }
  // Each role takes the first column of its meaning not taken yet (a
  // biaxial test's two stretches and two stresses, in the header's order).
  for (const auto& meanings_wanted : wanted) {
    // The search restarts at the first column for each role and skips those already taken. With
    // "lambda1,lambda2,P1,P2" the two stretch roles take 0 and 1 and the two stress roles 2 and 3.
    // The file's order thus decides which is the first direction.
    std::size_t k = 0;
    while (k < meanings.size() &&
           (std::find(meanings_wanted.begin(), meanings_wanted.end(), meanings[k]) == meanings_wanted.end() ||
            std::find(chosen.index.begin(), chosen.index.end(), k) != chosen.index.end()))
      ++k;
    // One role without a column ends the search. The index then stays too short, which sends the
    // choice on to the rules by position below.
    if (k == meanings.size()) break;
    chosen.index.push_back(k);
  }
  if (chosen.index.size() == needed) return chosen;
  if (kind == TestKind::biaxial && heading.names) {
    // Choosing by position would fill the fourth role with whatever column is there: under
    // "lambda1,lambda2,P1,time" the times would be read as P2. A header that names exactly one
    // stress is therefore refused here.
    const auto stresses = std::count(meanings.begin(), meanings.end(), Meaning::stress);
    if (stresses == 1 || (stresses == 0 && width < needed))
      fail_at(source, line,
              "a biaxial test needs both nominal stresses, P1 and P2 (columns " + columns_of(kind) +
                  "): the header names " + (stresses == 1 ? "one stress column" : "no stress column") +
                  "; a test that measured one stress is uniaxial, equibiaxial or planar");
  }
  // In order: without a header the first ones (each row is checked for as
  // many), else leaving out the temperature and set columns.
  chosen.index.clear();
  // Nothing is known about the columns, so the first ones are taken in the order of columns_of.
  // The index can exceed what a row holds; parse_test_curve compares each row's field count with
  // the test's before it uses these numbers.
  if (!heading.names) {
    for (std::size_t k = 0; k < needed; ++k) chosen.index.push_back(k);
    return chosen;
  }
  // Counts the columns that are neither temperature nor segment and collects the first ones
  // needed. An empty optional differs from every k, so nothing is left out when there is no such
  // column.
  std::size_t others = 0;
  for (std::size_t k = 0; k < width; ++k)
    if (k != chosen.temperature && k != chosen.segment) {
      if (chosen.index.size() < needed) chosen.index.push_back(k);
      ++others;
    }
  // A name read as a temperature or set that leaves too few columns is data
  // ("T" for the time of a two-column relaxation file).
  if (heading.names && others < needed && width == needed) {
    // A relaxation file headed "T,stress" has two columns and needs two, yet "T" was read as a
    // temperature and leaves one. Resetting the whole choice also clears the temperature, so the
    // column is not read a second time as one.
    chosen = {};
    for (std::size_t k = 0; k < needed; ++k) chosen.index.push_back(k);
    return chosen;
  }
  // Position is trusted under a header only when exactly the needed number of columns remains.
  // "a,b,temp" for a tension test gives columns 0 and 1; with "a,b,c" there is no telling which
  // one to drop.
  if (heading.names && others != needed) {
    std::string names;
    for (std::size_t j = 0; j < heading.names->fields.size(); ++j) names += (j ? ", " : "") + quoted_text(heading.name(j));
    fail_at(source, line,
            "cannot tell which of the columns " + names + " hold the " + columns_of(kind) +
                ": name them (e.g. stretch or strain, nominal_stress, time, frequency, storage, loss) or choose them "
                "with --columns");
  }
  return chosen;
}

// A unit named in a column's header and in the units row must agree; the
// first says which, or the second alone. `known` spells a word as a unit or
// says it is none.
template <typename Known>
std::string column_unit(const Heading& heading, std::size_t k, Known known, const char* quantity,
                        const std::string& known_list, const std::string& source) {
  // The wrapped form "x [kPa]" lets the parser for column names also read a word of the units row.
  // An empty cell or "-" adds nothing, so the name's unit stands. "stress_MPa" over "kPa" is an
  // error, since either could be the wrong one and they differ by a factor of 1000.
  std::string from_name;
  if (const auto unit = known(heading.name(k))) from_name = *unit;
  const std::string_view written = trim(heading.unit(k));
  if (written.empty() || written == "-") return from_name;
  const auto from_row = known(std::string("x [") + std::string(written) + "]");
  if (!from_row)
    fail_at(source, heading.units->line,
            "unknown " + std::string(quantity) + " unit " + quoted_text(written) + " under the column " +
                quoted_text(heading.name(k)) + " (known: " + known_list + ")");
  if (!from_name.empty() && from_name != *from_row)
    fail_at(source, heading.units->line,
            "the column " + quoted_text(heading.name(k)) + " says " + from_name + ", but the units row says " +
                std::string(written));
  return *from_row;
}

// How a strain column gives the stretch, from its name and unit.
std::optional<StrainKind> strain_kind(std::string_view name, std::string_view unit, const std::string& source,
                                      int units_line) {
  const std::string n = lower(trim(name));
  const std::string u = lower(trim(unit));
  // A name that says percent has to agree with the units row, because the two readings differ by a
  // factor of 100: 20 under "strain_percent" is a stretch of 1.2, and under "mm/mm" it would be
  // 21. With no unit given the name decides alone.
  const bool named_percent = n.find('%') != std::string::npos || n.find("percent") != std::string::npos ||
                             n.find("pct") != std::string::npos;
  // "-", "1", "mm/mm", "m/m" and "in/in" all mean a plain fraction, and an empty unit is accepted
  // as well. Other words are refused, so that a column of displacements in mm is not read as
  // strain.
  if (!u.empty() && u != "%" && u != "-" && u != "1" && u != "mm/mm" && u != "m/m" && u != "in/in")
    fail_at(source, units_line,
            "unknown strain unit " + quoted_text(unit) + " under the column " + quoted_text(name) +
                " (known: %, -, mm/mm)");
  if (named_percent && !u.empty() && u != "%")
    fail_at(source, units_line,
            "the column " + quoted_text(name) + " says percent, but the units row says " + std::string(unit));
  if (n.find("true") != std::string::npos || n.find("log") != std::string::npos ||
      n.find("hencky") != std::string::npos)
    return StrainKind::logarithmic;
  return named_percent || u == "%" ? StrainKind::percent : StrainKind::engineering;
}

double stretch_of_strain(double strain, StrainKind kind) {
  switch (kind) {
    case StrainKind::percent:
      return 1.0 + strain / 100.0;
    case StrainKind::logarithmic:
      return std::exp(strain);
    default:
      return 1.0 + strain;
  }
}

std::string strain_note(std::string_view column, StrainKind kind) {
  switch (kind) {
    case StrainKind::percent:
      return "the column " + quoted_text(column) + " read as engineering strain in %: λ = 1 + ε/100";
    case StrainKind::logarithmic:
      return "the column " + quoted_text(column) + " read as true (logarithmic) strain: λ = exp(ε)";
    default:
      return "the column " + quoted_text(column) + " read as engineering strain: λ = 1 + ε";
  }
}

// Hz, or rad/s (ω = 2π f), for a frequency column.
std::optional<double> hertz_per_unit(std::string_view word) {
  const std::string unit = lower(trim(word));
  // A frequency column without a unit counts as Hz. The return value is a factor: 6.283 rad/s
  // times 1/(2π) is about 1 Hz. No value means that the word is no frequency unit known here.
  if (unit.empty() || unit == "hz" || unit == "1/s") return 1.0;
  if (unit == "rad/s") return 1.0 / (2.0 * std::numbers::pi);
  return std::nullopt;
}

// A stretch column that holds strains: values no stretch of rubber takes,
// or a pull where the stretch compresses.
void check_stretches(const TestCurve& curve, std::string_view column, const std::string& source) {
  // In a creep curve x is the time and the measured value is the stretch, so the two swap places
  // here. The largest measured value then is no stress either, but the creep branch below does not
  // use it.
  const bool creep = curve.kind == TestKind::creep;
  double largest_stress = 0.0;
  for (const DataPoint& p : curve.points) largest_stress = std::max(largest_stress, std::abs(p.measured));
  const std::string name = column.empty() ? std::string("the stretch column") : "the column " + quoted_text(column);
  for (const DataPoint& p : curve.points) {
    // Takes points after parsing, so the values are those of the column as written: this check
    // runs only when no strain conversion was made.
    const double stretch = creep ? p.measured : p.x;
    if (stretch < STRETCH_MIN || stretch > STRETCH_MAX)
      fail_at(source, p.line,
              "stretch " + format_number(stretch) + " in " + name + " is no stretch of rubber (" +
                  format_number(STRETCH_MIN) + " to " + format_number(STRETCH_MAX) + "): " + LOOKS_LIKE_STRAIN);
    if (curve.kind == TestKind::biaxial && (p.x2 < STRETCH_MIN || p.x2 > STRETCH_MAX))
      fail_at(source, p.line,
              "stretch λ2 " + format_number(p.x2) + " is no stretch of rubber (" + format_number(STRETCH_MIN) +
                  " to " + format_number(STRETCH_MAX) + "): " + LOOKS_LIKE_STRAIN);
    // Small positive stresses near rest are treated as noise. With a largest stress of 2, a
    // stretch of 0.5 at a stress of 0.03 passes, as 0.03 is below 0.04, while 0.5 at 0.5 is
    // refused: rubber that is pulled does not shorten.
    const bool pulled = creep ? curve.creep.stress > 0.0 : p.measured > SIGN_NOISE_STRESS * largest_stress;
    // A biaxial test pulls along λ1 < 1 when λ2 stretches enough (λ1⁴λ2² > 1).
    if (curve.kind != TestKind::biaxial && stretch < 1.0 - SIGN_NOISE_STRETCH && pulled)
      fail_at(source, p.line,
              "stretch " + format_number(stretch) + " in " + name + " under a tensile " +
                  (creep ? "held stress " + format_number(curve.creep.stress) : "stress " + format_number(p.measured)) +
                  ": " + LOOKS_LIKE_STRAIN);
  }
}

// An engineering-strain column of a tension curve that holds stretches: its
// least strain is about 1 where the stress is still small.
void check_strains(const TestCurve& curve, std::string_view column, const std::string& source) {
  // The points already hold stretches, so 1 is taken off again to get the strain as written.
  // front() needs at least one point, which parse_test_curve has made sure of before it calls
  // this.
  const DataPoint* least = &curve.points.front();
  double largest_stress = 0.0;
  for (const DataPoint& p : curve.points) {
    if (p.x < least->x) least = &p;
    largest_stress = std::max(largest_stress, std::abs(p.measured));
  }
  const double strain = least->x - 1.0;
  // A column "strain" with 1.0, 1.5, 2.0 and stresses 0, 0.4, 0.8 has its least strain, 1.0, at no
  // stress, so it is refused: these are stretches that start from rest. A real strain curve from
  // rest starts near 0, and one that starts late at a large strain already carries stress.
  if (strain > 1.0 - STRAIN_LIKE_STRETCH && std::abs(least->measured) < STRAIN_AT_REST * largest_stress)
    fail_at(source, least->line,
            "strain " + format_significant(strain, 6) + " in the column " + quoted_text(column) + " at a stress of " +
                format_number(least->measured) + ", nearly at rest: looks like stretch, not strain: name the column "
                "stretch");
}

// A tension curve whose stretch exceeds 1 under a compressive stress: a
// compression test whose strain (or stress) was written as a magnitude.
void check_compression_signs(const TestCurve& curve, std::string_view column, const std::string& source) {
  // The stress has to be below -2 % of the largest magnitude and the stretch above 1.02 before a
  // row is refused, so noise around the start of a pull does not count. A row with stretch 1.2 at
  // -0.5, where the largest stress is 0.5, fails.
  double largest_stress = 0.0;
  for (const DataPoint& p : curve.points) largest_stress = std::max(largest_stress, std::abs(p.measured));
  for (const DataPoint& p : curve.points)
    if (p.x > 1.0 + SIGN_NOISE_STRETCH && p.measured < -SIGN_NOISE_STRESS * largest_stress)
      fail_at(source, p.line,
              "stretch " + format_number(p.x) + (column.empty() ? "" : " (from " + quoted_text(column) + ")") +
                  " under a compressive stress " + format_number(p.measured) +
                  ": compression is a stretch below 1 (a negative strain); a column named compressive_strain or "
                  "compressive_stress is read as a magnitude in compression");
}

}  // namespace

// The paths of a biaxial curve, each loaded from rest through its rows in
// order: with a path (or set) column, the rows of each value, which must
// stand together; without one, each run of rows that hold λ1 (a
// Kawabata-type path: λ1 held, λ2 moving), and rows whose λ1 changes from
// row to row make one path together (a proportional or general path).
void assign_biaxial_paths(TestCurve& curve, std::string_view column, const std::string& source) {
  // Numbers the points in place, in the file's order, which is the order of loading and is not
  // sorted for biaxial data. Path numbers start at 0 and grow by one. The curve has to be complete
  // before the call, because a row's path depends on the rows on both sides of it.
  auto& points = curve.points;
  if (!curve.segments.empty()) {
    std::vector<double> seen;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double value = curve.segments[i];
      // Values are compared exactly, since a path column holds labels. Labels 1, 1, 2, 2 give
      // paths 0, 0, 1, 1, and 1, 2, 1 fails at the third row: joining it to the first path would
      // break that path's loading order.
      if (i > 0 && value == curve.segments[i - 1]) {
        points[i].path = points[i - 1].path;
        continue;
      }
      if (std::find(seen.begin(), seen.end(), value) != seen.end())
        fail_at(source, points[i].line,
                "path " + format_number(value) + " in the column " + quoted_text(column) +
                    " comes again after other paths: keep the rows of each path together, in the order it was "
                    "loaded");
      seen.push_back(value);
      points[i].path = static_cast<int>(seen.size()) - 1;
    }
    curve.notes.push_back("paths told apart by the column " + quoted_text(column) + ": " +
                          std::to_string(seen.size()) + (seen.size() == 1 ? " path" : " paths"));
    return;
  }
  // The test i > 0 lets the loop below ask about the first row, which holds nothing. The tolerance
  // is relative to the stretch of the row before: at λ1 = 2 a difference up to 0.000002 counts as
  // held.
  auto held = [&](std::size_t i) {  // row i holds the λ1 of row i − 1
    return i > 0 && std::abs(points[i].x - points[i - 1].x) <= BIAXIAL_HELD_STRETCH * points[i - 1].x;
  };
  int path = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    // A new path where a run of held λ1 starts or ends.
    const bool holds_next = i + 1 < points.size() && held(i + 1);
    // For λ1 = 1.5, 1.5, 1.5, 2, 2 the fourth row ends one run and starts another, giving paths 0,
    // 0, 0, 1, 1. For 1.1, 1.2, 1.5, 1.5 the third row starts a run, giving 0, 0, 1, 1. For 1.1,
    // 1.2, 1.3 no run exists and the rows stay one path.
    if (i > 0 && !held(i) && (holds_next || held(i - 1))) ++path;
    points[i].path = path;
  }
  if (path > 0)
    curve.notes.push_back(std::to_string(path + 1) + " paths told apart by λ1 held (each loaded from rest)");
}

// A simple shear curve is loaded from rest one way: γ of one sign.
void check_shear_signs(const TestCurve& curve, const std::string& source) {
  // The first row with a non-zero shear sets the direction, and later rows are compared with it.
  // Rows at γ = 0 are the state at rest and have no direction, so they may stand anywhere.
  const DataPoint* first = nullptr;
  for (const DataPoint& p : curve.points) {
    if (p.x == 0.0) continue;
    if (!first) first = &p;
    if ((p.x > 0.0) != (first->x > 0.0))
      fail_at(source, p.line,
              "shear γ = " + format_number(p.x) + " after γ = " + format_number(first->x) + " (line " +
                  std::to_string(first->line) +
                  "): a simple shear curve is loaded from rest in one direction; give each direction as a "
                  "file of its own");
  }
}

// The plain reader: it keeps all columns in the file's order, converts no units and decides no
// roles. A declared test kind is passed on in the table for callers that find no header.
// parse_test_curve shares the first steps but reads only the columns its test needs.
DataTable parse_data_table(std::string_view text, const std::string& source) {
  Declared header;
  std::vector<Row> rows;
  DataTable table;
  const int last_line = scan_lines(text, source, header, rows, table.layout);
  table.source = source;
  table.declared = header.kind;
  const Heading heading = heading_of(rows, table.layout);
  if (heading.names) {
    table.header_line = heading.names->line;
    // The header fields are views into the text, so they are copied into the table, which can then
    // outlive it.
    for (const auto name : heading.names->fields) table.names.emplace_back(name);
    if (heading.units)
      for (const auto unit : heading.units->fields) table.units.emplace_back(unit);
  }
  const std::size_t width = heading.names ? heading.names->fields.size() : rows.empty() ? 0 : rows.front().fields.size();
  for (std::size_t r = heading.first_data; r < rows.size(); ++r) {
    const Row& row = rows[r];
    // Each row has to be as wide as the header, or as the first row when there is no header.
    // csv_fields drops empty cells at the end of a line, so a row whose last value is missing
    // arrives short and is refused here instead of failing as a number.
    if (row.fields.size() != width)
      fail_at(source, row.line,
              "expected " + std::to_string(width) + " columns, found " + std::to_string(row.fields.size()) +
                  " (fields separated by " + separator_name(table.layout.separator) + ")");
    DataTable::Row values{row.line, {}};
    for (std::size_t k = 0; k < width; ++k) {
      const auto value = parse_decimal(row.fields[k], table.layout.decimal);
      if (!value)
        fail_at(source, row.line, "column " + std::to_string(k + 1) + " must be a number, got " + quoted_text(row.fields[k]));
      values.values.push_back(*value);
    }
    table.rows.push_back(std::move(values));
  }
  if (table.rows.empty()) fail_at(source, last_line, "no data rows");
  return table;
}

DataTable read_data_table(const std::filesystem::path& path) {
  // The text is a temporary that lives until the call returns; the table holds copies and numbers,
  // not views into it.
  return parse_data_table(read_text_file(path, "data file"), path.string());
}

// Works in a fixed order: scan the lines, merge the declarations, settle the kind, choose the
// columns, convert and check each row, then check the whole curve. Later steps depend on earlier
// ones; the column choice needs the kind, for example, and the row conversion needs the units of
// the heading. A failure at any step leaves no partial curve.
TestCurve parse_test_curve(std::string_view text, const std::string& source, const TestDeclaration& declared) {
  Declared header;
  std::vector<Row> rows;
  CsvLayout layout;
  const int number = scan_lines(text, source, header, rows, layout);
  std::string reading;

  const std::string origin = declared.origin.empty() ? "the command line" : declared.origin;
  const auto show_kind = [](const TestKind& k) { return std::string(test_kind_name(k)); };
  const auto show_number = [](const double& v) { return format_number(v); };
  // The declarations are merged before a run's CSV is looked at, because run_csv_test takes the
  // merged result as what the user asked for.
  merge<TestKind>(header.kind, header.kind_line, declared.kind, source, origin, "test", show_kind);
  merge<TestKind>(header.loading, header.loading_line, declared.loading, source, origin, "loading", show_kind);
  merge<double>(header.stretch, header.stretch_line, declared.stretch, source, origin, "stretch", show_number);
  merge<double>(header.ramp_time, header.ramp_line, declared.ramp_time, source, origin, "ramp_time", show_number);
  merge<double>(header.stress, header.stress_line, declared.stress, source, origin, "stress", show_number);
  const auto show_modulus = [](const DynamicModulus& m) { return modulus_name(m); };
  merge<DynamicModulus>(header.modulus, header.modulus_line, declared.modulus, source, origin, "modulus", show_modulus);
  // A run's CSV: its columns and steps tell the test, which takes two of its columns.
  if (!rows.empty() && is_run_csv_header(rows.front().fields)) {
    // A run's CSV has its own set of columns, from which the test's two are extracted as new rows.
    // What the run says then replaces the merged values, and a value it leaves empty keeps the
    // merged one.
    const RunCsvTest run = run_csv_test(rows, declaration_of(header, declared.origin), source);
    const int line = rows.front().line;
    // The values taken from a run have no comment line of their own, so messages about them point
    // to its header row.
    header.kind = run.test.kind;
    header.kind_line = line;
    auto set = [line](auto& value, int& value_line, const auto& from_run) {
      if (!from_run) return;
      value = from_run;
      value_line = line;
    };
    set(header.loading, header.loading_line, run.test.loading);
    set(header.stretch, header.stretch_line, run.test.stretch);
    set(header.ramp_time, header.ramp_line, run.test.ramp_time);
    set(header.stress, header.stress_line, run.test.stress);
    // Has to happen before heading_of, whose result points into rows.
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
  // The two kinds whose x is a time. They share the ramp time, the rule that times increase, and
  // the time unit.
  const bool timed = curve.kind == TestKind::relaxation || curve.kind == TestKind::creep;
  const bool dma = curve.kind == TestKind::dma;
  const std::string kind_name(test_kind_name(curve.kind));
  // Header keys that belong to another kind of test are mistakes, not comments.
  auto misplaced = [&](bool present, int line, const char* key, const char* owners) {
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
  if (timed && !header.ramp_time)
    fail_at(source, header.kind_line,
            "a " + kind_name + " test needs the loading time of its ramp, from t = 0: add \"# ramp_time = 0.1\" (for "
            "example)");
  if (curve.kind == TestKind::relaxation) {
    if (!header.stretch)
      fail_at(source, header.kind_line, "a relaxation test needs its held stretch: add \"# stretch = 1.5\" (for example)");
    // Without a deformation there is no stress to relax.
    if (*header.stretch == 1.0) fail_at(source, header.stretch_line, "the held stretch is 1: the test does not deform");
    // Without a declared loading the relaxation test is taken as uniaxial. The ramp time can be
    // dereferenced because a timed test without one has already been refused.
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
  const bool biaxial = curve.kind == TestKind::biaxial;
  const bool shear = curve.kind == TestKind::simple_shear;
  const std::string x_name = timed ? "time" : dma ? "frequency" : shear ? "shear γ" : biaxial ? "stretch λ1" : "stretch";
  const std::string x_plural = timed ? "times" : dma ? "frequencies" : shear ? "shears γ" : "stretches";
  // Runs parallel to chosen.index, for messages about a field that is no number. Element 0 is an
  // empty placeholder, as the x column has its name in x_name.
  const std::vector<std::string> value_names =
      biaxial ? std::vector<std::string>{"", "stretch λ2", "nominal stress P1", "nominal stress P2"}
      : dma   ? std::vector<std::string>{"", "storage modulus", "loss modulus"}
              : std::vector<std::string>{"", curve.kind == TestKind::creep ? "stretch"
                                             : shear                       ? "shear stress"
                                                                           : "nominal stress"};
  const std::string separated = std::string(" (fields separated by ") + separator_name(layout.separator) + ")";
  if (layout.separator != ',' || layout.decimal != '.')
    curve.notes.push_back(std::string("fields separated by ") + separator_name(layout.separator) +
                          (layout.decimal == ',' ? ", decimal commas" : ""));

  // Built after the rows are final, and rows is not changed from here on, so the heading's
  // pointers stay valid to the end.
  const Heading heading = heading_of(rows, layout);
  const std::size_t width = heading.names ? heading.names->fields.size() : rows.empty() ? 0 : rows.front().fields.size();
  const ChosenColumns chosen = choose_columns(curve.kind, heading, declared.columns, width, source);
  // Both elements exist, since each kind has at least two columns and choose_columns returns as
  // many as the kind needs or fails.
  const std::size_t x_column = chosen.index[0], y_column = chosen.index[1];
  // What the header and units rows say of the columns read.
  std::optional<StrainKind> strain;  // of the stretch column: tension's x, creep's measured value
  std::optional<StrainKind> strain_2;  // biaxial: of the λ2 column
  std::string stretch_column;
  // Factor applied to each x value below. It stays 1 except for dma frequencies given in rad/s, so
  // the rows need no separate branch for dma.
  double hertz = 1.0;
  bool compressive_deformation = false, compressive_stress = false;
  if (heading.names) {
    curve.header_line = heading.names->line;
    const int units_line = heading.units ? heading.units->line : heading.names->line;
    // Creep measures the deformation against time, so its stretch column is the y column. A
    // relaxation test has no such column: its stretch is a single declared value, and the block
    // below is skipped for it.
    const std::size_t deformation = curve.kind == TestKind::creep ? y_column : x_column;
    if (!timed || curve.kind == TestKind::creep) {
      stretch_column = heading.name(deformation);
      if (meaning_of(heading.name(deformation), heading.unit(deformation)) == Meaning::strain)
        strain = strain_kind(heading.name(deformation), heading.unit(deformation), source, units_line);
      else if (const std::string_view unit = trim(heading.unit(deformation)); unit == "%")
        strain = StrainKind::percent;  // a stretch column is never in %
      if (biaxial) {
        // The second direction gets its own kind of strain, so one column may hold a stretch and
        // the other a strain. Both are converted on their own in the row loop.
        const std::size_t second = chosen.index[1];
        if (meaning_of(heading.name(second), heading.unit(second)) == Meaning::strain)
          strain_2 = strain_kind(heading.name(second), heading.unit(second), source, units_line);
        else if (trim(heading.unit(second)) == "%")
          strain_2 = StrainKind::percent;
      }
      // The shear γ is itself the engineering shear strain: a strain column
      // gives it directly, or in per cent; no stretch follows from it.
      if (shear && strain == StrainKind::logarithmic)
        fail_at(source, units_line,
                "the column " + quoted_text(stretch_column) +
                    " names a logarithmic strain, which simple shear has no single value of: give the shear γ "
                    "(the displacement over the thickness)");
    }
    if (timed) {
      // The time column's name is kept only when a unit was found. settle_units uses it to say
      // which column made the claim, and a column without a unit makes none.
      curve.units.time = column_unit(heading, x_column, time_unit_in_name, "time", known_time_units(), source);
      if (!curve.units.time.empty()) curve.time_column = heading.name(x_column);
    }
    if (dma) {
      const auto factor = hertz_per_unit(heading.unit(x_column));
      if (!factor)
        fail_at(source, units_line,
                "unknown frequency unit " + quoted_text(heading.unit(x_column)) + " (known: Hz, rad/s)");
      hertz = *factor;
      if (hertz != 1.0) curve.notes.push_back("frequencies in rad/s read as f = ω/2π in Hz");
    }
    // In a biaxial test role 1 is the λ2 column, so the stresses start at role 2; elsewhere they
    // start at role 1. A creep test is left out because its measured column is a deformation.
    if (curve.kind != TestKind::creep)
      for (std::size_t role = biaxial ? 2 : 1; role < chosen.index.size(); ++role) {
        const std::size_t k = chosen.index[role];
        const std::string unit = column_unit(heading, k, stress_unit_in_name, "stress", known_stress_units(), source);
        if (unit.empty()) continue;
        // settle_units scales a curve's measured values, P1 and P2 or both moduli, by one factor.
        // Columns in different units could not be corrected by it, so MPa beside kPa is refused
        // here.
        if (!curve.units.stress.empty() && curve.units.stress != unit)
          fail_at(source, heading.units ? heading.units->line : heading.names->line,
                  "the columns " + quoted_text(curve.stress_column) + " and " + quoted_text(heading.name(k)) +
                      " name different stress units: give both moduli in one unit");
        curve.units.stress = unit;
        curve.stress_column = heading.name(k);
      }
    if (chosen.temperature) {
      const std::string_view written = heading.unit(*chosen.temperature);
      const auto unit = known_temperature_unit(written.empty() ? std::string_view("C") : written);
      if (!unit)
        fail_at(source, units_line,
                "unknown temperature unit " + quoted_text(written) + " under the column " +
                    quoted_text(heading.name(*chosen.temperature)) + " (known: C, K, F)");
      curve.temperature_unit = *unit;
    }
    if (strain && shear)
      curve.notes.push_back("the column " + quoted_text(stretch_column) + " read as the shear γ" +
                            (strain == StrainKind::percent ? " in %: γ = value/100" : ""));
    else if (strain)
      curve.notes.push_back(strain_note(stretch_column, *strain));
    if (strain_2) curve.notes.push_back(strain_note(heading.name(chosen.index[1]), *strain_2));
    // Compression testers report magnitudes: a "compressive" strain or
    // stress is one in compression.
    if (curve.quasi_static()) {
      // Only a strain can be turned into compression by its sign, so a column read as a stretch is
      // left alone even if its name says compressive. The stress column needs no such condition.
      compressive_deformation = strain && lower(stretch_column).find("compress") != std::string::npos;
      compressive_stress = lower(heading.name(y_column)).find("compress") != std::string::npos;
      if (compressive_deformation || compressive_stress)
        curve.notes.push_back(std::string("the ") + (compressive_deformation ? "strain" : "") +
                              (compressive_deformation && compressive_stress ? " and the " : "") +
                              (compressive_stress ? "stress" : "") + " read as magnitudes in compression");
    }
  }

  // The number of fields a row has to reach so that each column read exists in it, whether a test
  // column, a temperature or a segment. With columns 0 and 2 chosen it is 3.
  std::size_t needed_width = 0;
  for (const std::size_t k : chosen.index) needed_width = std::max(needed_width, k + 1);
  for (const auto k : {chosen.temperature, chosen.segment})
    if (k) needed_width = std::max(needed_width, *k + 1);
  for (std::size_t r = heading.first_data; r < rows.size(); ++r) {
    const Row& row = rows[r];
    // With a header or declared columns a row may be shorter than the header, as empty trailing
    // cells are dropped, but not shorter than needed_width. For a header of five names and a
    // needed width of 3, rows of 3 to 5 fields pass. With neither, the row has to match the test's
    // column count exactly.
    const bool fits = heading.names || !declared.columns.empty() ? row.fields.size() >= needed_width &&
                                                                       row.fields.size() <= std::max(width, needed_width)
                                                                 : row.fields.size() == column_count(curve.kind);
    if (!fits) {
      if (heading.names && row.fields.size() > width)
        fail_at(source, row.line,
                "found " + std::to_string(row.fields.size()) + " columns, but the header row (line " +
                    std::to_string(heading.names->line) + ") names " + std::to_string(width) + separated);
      fail_at(source, row.line,
              "expected " + std::to_string(heading.names ? width : column_count(curve.kind)) + " columns (" + columns +
                  "), found " + std::to_string(row.fields.size()) + separated);
    }
    // The numbers are collected in the order of roles, whatever their order in the file, so that
    // values[0] is x. They are tested afterwards in the same order, and the first bad one gives
    // the message.
    std::vector<std::optional<double>> values;
    for (const std::size_t k : chosen.index) values.push_back(parse_decimal(row.fields[k], layout.decimal));
    for (std::size_t k = 0; k < values.size(); ++k)
      if (!values[k] || !std::isfinite(*values[k]))
        fail_at(source, row.line,
                "the " + (k == 0 ? x_name : value_names[k]) + " must be a number, got " +
                    quoted_text(row.fields[chosen.index[k]]) +
                    (layout.decimal == ',' ? " (the file writes decimal commas)" : ""));
    DataPoint point{*values[0], *values[1], dma ? *values[2] : 0.0, row.line};
    // The roles here are λ1, λ2, P1, P2, so the general constructor above put λ2 where the stress
    // belongs. The assignments move each value to its own member; values[3] exists only for this
    // kind.
    if (biaxial) {
      point.measured = *values[2];
      point.x2 = *values[1];
      point.measured2 = *values[3];
      if (strain_2) {
        const double stretch = stretch_of_strain(point.x2, *strain_2);
        if (!(stretch > 0.0))
          fail_at(source, row.line,
                  "strain " + format_number(point.x2) + " in " + quoted_text(heading.name(chosen.index[1])) +
                      " would make the stretch λ2 " + format_significant(stretch, 6) + ", which must be positive");
        point.x2 = stretch;
      }
      if (!(point.x2 > 0.0)) fail_at(source, row.line, "a stretch λ2 must be positive, got " + format_number(point.x2));
    }
    // One value is added for each row, so temperatures and segments, when present, run parallel to
    // curve.points. The sorting and check_single_temperature rely on equal positions.
    for (const auto& [column, values_of_column] :
         {std::pair{chosen.temperature, &curve.temperatures}, {chosen.segment, &curve.segments}})
      if (column) {
        const auto value = parse_decimal(row.fields[*column], layout.decimal);
        if (!value)
          fail_at(source, row.line,
                  "the column " + quoted_text(heading.name(*column)) + " must hold numbers, got " +
                      quoted_text(row.fields[*column]));
        values_of_column->push_back(*value);
      }
    // Taking the magnitude first makes the result negative whether the file wrote 0.4 or -0.4.
    if (compressive_stress) point.measured = -std::abs(point.measured);
    if (strain && shear) {
      // Shear needs no conversion to a stretch: 50 in percent is simply γ = 0.5, and a plain
      // strain is γ already.
      if (strain == StrainKind::percent) point.x /= 100.0;
    } else if (strain) {
      // The value is changed in place, in the member that holds the deformation for this kind. A
      // compressive strain of 0.3 becomes -0.3 and then a stretch of 0.7. A strain of -1 would
      // give a stretch of 0, a body squeezed to nothing, and is refused.
      double& value = curve.kind == TestKind::creep ? point.measured : point.x;
      if (compressive_deformation) value = -std::abs(value);
      const double stretch = stretch_of_strain(value, *strain);
      if (!(stretch > 0.0))
        fail_at(source, row.line,
                "strain " + format_number(value) + " in " + quoted_text(stretch_column) +
                    " would make the stretch " + format_significant(stretch, 6) + ", which must be positive");
      value = stretch;
    }
    point.x *= hertz;
    const double x = point.x;
    // A time of 0 is allowed, being the start of the ramp. The next check refuses 0 for stretches
    // and frequencies but leaves out shear, where 0 is the state at rest and a negative γ is the
    // other direction.
    if (timed && x < 0.0)
      fail_at(source, row.line, "negative time " + format_number(x) + ": times start at the beginning of the ramp (t = 0)");
    if (!timed && !shear && x <= 0.0)
      fail_at(source, row.line, "a " + x_name + " must be positive, got " + format_number(x));
    if (curve.kind == TestKind::creep && point.measured <= 0.0)
      fail_at(source, row.line, "a stretch must be positive, got " + format_number(point.measured));
    if (dma && point.measured <= 0.0)
      fail_at(source, row.line, "the storage modulus must be positive, got " + format_number(point.measured));
    if (dma && point.loss < 0.0)
      fail_at(source, row.line, "the loss modulus must not be negative, got " + format_number(point.loss));
    // Master curves (dma data, and relaxation or creep data in segments)
    // overlap and repeat: they are sorted below. Tension curves and timed
    // tests run one way.
    const bool any_order = dma || (timed && chosen.segment) || biaxial;
    if (!any_order && curve.points.size() >= 1) {
      const double previous = curve.points.back().x;
      // The first two points fix the direction for the rest of a tension or shear curve, and while
      // only one point exists the new one chooses. For 1.0, 1.2, 1.1 the curve increases, so the
      // third row fails. Equal neighbours satisfy neither comparison and fail too.
      const bool increasing = curve.points.size() >= 2 ? curve.points[1].x > curve.points[0].x : x > previous;
      const bool ordered = timed ? x > previous : (increasing ? x > previous : x < previous);
      if (!ordered)
        fail_at(source, row.line,
                x_name + " " + format_number(x) + " after " + format_number(previous) + ": the " + x_plural +
                    (timed ? " must increase" : " must increase (or decrease) from row to row"));
    }
    curve.points.push_back(point);
  }
  if (curve.points.empty())
    fail_at(source, number, "no data rows (" + columns + ")");
  if (dma || (timed && chosen.segment)) {
    const auto ascending = [](const DataPoint& a, const DataPoint& b) { return a.x < b.x; };
    const auto descending = [](const DataPoint& a, const DataPoint& b) { return a.x > b.x; };
    // Rows already in order are left alone, equal neighbours included. A dma sweep may also run
    // from high to low frequency; timed data have to ascend.
    const bool monotonic = std::is_sorted(curve.points.begin(), curve.points.end(), ascending) ||
                           (dma && std::is_sorted(curve.points.begin(), curve.points.end(), descending));
    if (!monotonic) {
      // Sorts positions rather than points, so that the same order can be applied to the
      // temperatures and segments and they stay with their points. The stable sort keeps rows with
      // equal x in the file's order.
      std::vector<std::size_t> order(curve.points.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return curve.points[a].x < curve.points[b].x; });
      auto permute = [&](auto& values) {
        // An absent column has an empty vector, and indexing it with the order of the points would
        // read past its end.
        if (values.empty()) return;
        auto sorted = values;
        for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = values[order[i]];
        values = std::move(sorted);
      };
      permute(curve.points);
      permute(curve.temperatures);
      permute(curve.segments);
      curve.notes.push_back("rows sorted by " + x_name + " (the file's order is that of its segments)");
    }
  }
  // The checks from here on look at neighbours or at the largest stress, so they wait until all
  // rows are read. Each applies to the kinds for which its rule makes sense.
  if (biaxial) assign_biaxial_paths(curve, chosen.segment ? heading.name(*chosen.segment) : std::string_view{}, source);
  if (shear) check_shear_signs(curve, source);
  if (!strain && (curve.quasi_static() || curve.kind == TestKind::creep || biaxial))
    check_stretches(curve, stretch_column, source);
  // Only a plain engineering strain can be confused with a stretch in this way, so percent and
  // logarithmic columns are not tested.
  if (strain == StrainKind::engineering && curve.quasi_static()) check_strains(curve, stretch_column, source);
  if (curve.quasi_static()) check_compression_signs(curve, stretch_column, source);
  // units keeps what the file said, while held_units says what the numbers are in now. They are
  // equal until settle_units converts the curve.
  curve.held_units = curve.units;
  return curve;
}

TestCurve read_test_curve(const std::filesystem::path& path, const TestDeclaration& declared) {
  return parse_test_curve(read_text_file(path, "test data"), path.string(), declared);
}

namespace {

// Reads one fit case document, using TomlInput for the parsing, the typed access and the messages
// with lines. Its one piece of state of its own is the directory from which the data files named
// in the case are found.
class FitCaseReader : TomlInput {
 public:
  FitCaseReader(std::string source, std::filesystem::path base) : TomlInput(std::move(source)), base_(std::move(base)) {}

  // With settle false the curves keep the units of their files, for a caller that has units from
  // the command line to pass to settle_units. The rest of the reading is the same either way.
  FitInput read(std::string_view document, bool settle) {
    const toml::table root = parse(document);
    FitInput input;
    input.source = source();
    // The file's name without its extension serves as the title until the document gives one:
    // "fits/rubber.toml" gives "rubber".
    input.title = std::filesystem::path(source()).stem().string();
    allow_keys(root, "", {"title", "units", "material", "residual", "stable", "test"});
    if (const auto* title = root.get("title")) input.title = text(*title, "title", MAX_TITLE);
    if (const auto* units = root.get("units")) {
      const auto& table = table_of(*units, "units");
      allow_keys(table, "[units]", {"stress", "time"});
      if (const auto* s = table.get("stress")) {
        input.case_units.stress = text(*s, "units.stress", MAX_UNIT_LENGTH);
        // The line is kept because the unit is not judged here; settle_units needs it when it
        // refuses the unit or finds a conflict.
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
    if (const auto* stable = root.get("stable")) {
      const auto* flag = stable->as_boolean();
      if (!flag) fail(*stable, "stable must be true or false (fit --stable)");
      input.stable = flag->get();
    }
    if (const auto* material = root.get("material")) read_material(table_of(*material, "material"), input);
    const auto* tests = root.get("test");
    const auto* array = tests ? tests->as_array() : nullptr;
    if (!tests || (array && array->empty()))
      fail_at(source(), 0, "no [[test]] tables: list each data file as [[test]] with mode and file");
    if (!array || !array->is_array_of_tables())
      fail(*tests, "test must be a list of [[test]] tables");
    // as_table() can be dereferenced because the array was just found to hold nothing but tables.
    // The curves keep the order of the [[test]] tables, which decides whose unit is used when none
    // is declared.
    for (const auto& node : *array) input.curves.push_back(read_test(*node.as_table()));
    if (settle) settle_units(input);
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
      if (const auto error = bulk_error(CLASSIC_LAYOUT, *input.bulk)) fail(*bulk, *error);
      input.line_of_bulk = line_of(*bulk);
    }
    if (poisson) {
      const double nu = number(*poisson, "poisson");
      // Written as a negated range so that NaN is refused too. The bulk modulus is K = 2G(1 + ν) /
      // (3(1 − 2ν)): it has no finite value at ν = 0.5 and vanishes at ν = -1. For ν = 0.49 it is
      // about 50 G.
      if (!(nu > -1.0 && nu < 0.5))
        fail(*poisson, "poisson must lie between -1 and 0.5 (exclusive) for a finite bulk modulus, got " +
                           format_number(nu));
      // The ratio is stored as given, since the conversion needs a shear modulus that may still
      // have to be fitted. It shares line_of_bulk with bulk, which is unambiguous because only one
      // of the two can be present.
      input.poisson = nu;
      input.line_of_bulk = line_of(*poisson);
    }
    if (const auto* node = table.get("hyperelastic")) {
      const auto* array = node->as_array();
      if (!array || array->size() != HYPERELASTIC_CONSTANTS)
        fail(*node, "hyperelastic must be 4 numbers: [w1_0, w1_1, w1_2, w2_0]");
      std::array<double, 4> values{};
      for (int k = 0; k < HYPERELASTIC_CONSTANTS; ++k)
        values[k] = number(*array->get(k), "hyperelastic[" + std::to_string(k + 1) + "]");
      // The two slots are checked together, as the error depends on both constants and not on
      // either alone.
      if (const auto error = shear_modulus_error(values[W1_0_SLOT], values[W2_0_SLOT])) fail(*node, *error);
      input.hyperelastic = values;
    }
    const auto* prony = table.get("prony");
    // Has to be read before viscous, because long_term_g converts g1..g3 according to it.
    if (prony) input.prony = prony_convention_of(*prony, source());
    if (const auto* node = table.get("viscous")) {
      const auto* array = node->as_array();
      if (!array || array->size() != VISCOUS_CONSTANTS)
        fail(*node, "viscous must be 6 numbers: [g1, g2, g3, tau1, tau2, tau3]");
      std::array<double, 6> values{};
      for (int k = 0; k < VISCOUS_CONSTANTS; ++k)
        values[k] = number(*array->get(k), "viscous[" + std::to_string(k + 1) + "]");
      // The six numbers are three moduli followed by three times, so branch n has its modulus at n
      // and its time at 3 + n. For the second branch, n = 1, these are values[1] and values[4].
      for (int n = 0; n < CLASSIC_BRANCHES; ++n) {
        if (const auto error = relative_modulus_error(CLASSIC_LAYOUT, n, values[n])) fail(*node, *error);
        if (const auto error = relaxation_time_error(CLASSIC_LAYOUT, n, values[CLASSIC_BRANCHES + n]))
          fail(*node, *error);
        if (!(values[3 + n] > 0.0))
          fail(*node, "viscous: tau" + std::to_string(n + 1) + " must be positive, got " + format_number(values[3 + n]));
      }
      // The moduli are checked as the document wrote them and converted afterwards. Only the first
      // three entries are overwritten; the relaxation times do not depend on the convention.
      const auto g = long_term_g({values.begin(), values.begin() + CLASSIC_BRANCHES}, input.prony, *node, source());
      std::copy(g.begin(), g.end(), values.begin());
      input.viscous = values;
      input.line_of_viscous = line_of(*node);
    } else if (prony) {
      fail(*prony, "prony says how viscous = [g1, g2, g3, tau1, tau2, tau3] quotes g1..g3; give viscous too");
    }
  }

  TestCurve read_test(const toml::table& table) const {
    allow_keys(table, "[[test]]", {"mode", "file", "stretch", "ramp_time", "loading", "stress", "modulus", "columns"});
    const int line = static_cast<int>(table.source().begin.line);
    TestDeclaration declared;
    // Names the case and the line of this table. When the data file declares something else, merge
    // puts it in the message, so that both places can be found.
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
    if (const auto* columns = table.get("columns")) {
      const auto* array = columns->as_array();
      if (!array || array->empty()) fail(*columns, "columns must be a list of column names or numbers: [\"strain\", \"stress\"]");
      for (const auto& column : *array) {
        // Integers are turned into text so that they travel in the same list as names.
        // choose_columns reads them back as positions counted from 1.
        if (const auto* number = column.as_integer()) declared.columns.push_back(std::to_string(number->get()));
        else if (const auto* name = column.as_string()) declared.columns.push_back(name->get());
        else fail(*columns, "columns must be a list of column names or numbers: [\"strain\", \"stress\"]");
      }
    }
    if (const auto* s = table.get("stretch")) declared.stretch = positive(*s, "stretch");
    if (const auto* r = table.get("ramp_time")) declared.ramp_time = positive(*r, "ramp_time");
    const auto* file = table.get("file");
    if (!file) fail_at(source(), line, "[[test]] needs file = \"data.csv\"");
    // A relative name is taken from the directory of the fit case, not from the working directory.
    // An absolute name replaces the base, as the path operator does for an absolute right side.
    const std::filesystem::path path = (base_ / text(*file, "file", MAX_PATH_LENGTH)).lexically_normal();
    // A file that cannot be read is the case's error, at its line.
    std::string data;
    try {
      data = read_text_file(path, "test data");
    } catch (const DriverError& error) {
      fail(*file, error.what());
    }
    // The data text lives only in this function, while the curve keeps copies of the names it
    // needs.
    return parse_test_curve(data, path.string(), declared);
  }

  std::filesystem::path base_;
};

}  // namespace

FitInput parse_fit_case(std::string_view text, const std::string& source, const std::filesystem::path& base_directory) {
  return FitCaseReader(source, base_directory).read(text, true);
}

FitInput read_fit_case(const std::filesystem::path& path) {
  return parse_fit_case(read_text_file(path, "fit case"), path.string(), path.parent_path());
}

// The result still has each curve in its file's units, and input.units is not settled.
// settle_units has to run on it before curves from different files are compared.
FitInput read_fit_case_as_written(const std::filesystem::path& path) {
  return FitCaseReader(path.string(), path.parent_path()).read(read_text_file(path, "fit case"), false);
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
  // Null marks a claim that cannot be changed by scaling. Otherwise it points into the input's
  // curves, so the claims are valid only while that vector keeps its size.
  TestCurve* curve = nullptr;  // converted when its unit is not the fit's
  std::string source;
  int line = 0;
  std::string origin;     // for the report: "the data's column headers"
  std::string what;       // in its own message: "the column \"time_min\" is in min"
  std::string reference;  // in another's: "the column \"time_s\" of r.csv:3 is in s"
};

// "× 0.001", the factor a conversion multiplies by.
std::string factor_text(double factor) { return "× " + format_significant(factor, 6); }

// One quantity's unit: the command line's, else the fit case's, else the
// first claim's. A claim in another unit with a known factor to it is
// converted (`convert` applies the factor to its curve); any other must
// agree with it.
template <typename PerUnit, typename Convert>
void settle_unit(std::string& unit, std::string& origin, const std::string& from_case, const std::string& case_source,
                 int case_line, const std::string& from_command_line, const char* option,
                 const std::vector<UnitClaim>& claims, const std::string& quantity, PerUnit per_unit,
                 Convert convert) {
  // The reference is the sentence that a conflicting claim is answered with, so it is set together
  // with the unit and its origin. Clearing the two outputs first lets an input that was settled
  // before be settled again from the start.
  std::string reference;
  unit.clear();
  origin.clear();
  if (!from_command_line.empty()) {
    unit = from_command_line;
    origin = option;
    reference = "the " + quantity + " unit is " + unit + " (" + option + ")";
  } else if (!from_case.empty()) {
    unit = from_case;
    origin = "[units] of " + case_source;
    reference = "the " + quantity + " unit is " + unit + " (" + place_of(case_source, case_line) + ")";
  }
  // Undeclared, a unit no conversion can change (dma frequencies in Hz) is
  // the fit's; else the first file's.
  if (unit.empty() && !claims.empty()) {
    // A fixed claim is preferred to the first one because only the others can move. With a first
    // file in min and a dma file, the unit becomes s and the first file is converted by 60; taking
    // min would leave the dma claim in conflict.
    const auto fixed = std::find_if(claims.begin(), claims.end(), [](const UnitClaim& c) { return !c.curve; });
    const UnitClaim& first = fixed != claims.end() ? *fixed : claims.front();
    unit = first.unit;
    origin = first.origin;
    reference = first.reference;
  }
  // All claims are tested before any curve is converted, so a conflict leaves the curves as they
  // were. Two units with known factors pass when the claim has a curve: a column in kPa under a
  // case in MPa is no conflict, only a conversion by 0.001.
  for (const UnitClaim& claim : claims) {
    if (claim.unit != unit) {
      const auto from = per_unit(claim.unit), to = per_unit(unit);
      if (claim.curve && from && to) continue;
      fail_at(claim.source, claim.line,
              claim.what + ", but " + reference + ": a fit takes one " + quantity +
                  " unit, so convert the data or correct the declaration");
    }
  }
  // Claims that already match are passed on too. After an earlier settling their numbers may be
  // held in another unit, and the conversion brings them back.
  for (const UnitClaim& claim : claims)
    if (claim.curve) convert(*claim.curve, claim.unit, unit);
}

}  // namespace

// May be called more than once on the same input, for instance when a command-line unit comes
// after the case's. Each call collects the claims anew from what the files said and converts from
// what the numbers are held in now.
void settle_units(FitInput& input, const Units& command_line) {
  Units declared;
  if (!command_line.stress.empty()) declared.stress = declared_stress_unit(command_line.stress, "--stress-unit");
  if (!command_line.time.empty()) declared.time = declared_time_unit(command_line.time, "--time-unit");
  Units from_case;
  if (!input.case_units.stress.empty())
    from_case.stress = declared_stress_unit(input.case_units.stress, place_of(input.source, input.line_of_stress_unit));
  if (!input.case_units.time.empty())
    from_case.time = declared_time_unit(input.case_units.time, place_of(input.source, input.line_of_time_unit));
  std::vector<UnitClaim> stress_claims, time_claims;
  for (TestCurve& c : input.curves) {
    // A claim carries the file's own unit from c.units, not the held one, so messages and notes
    // keep referring to the file after a conversion.
    auto header_claim = [&](const std::string& unit, const std::string& column) {
      return UnitClaim{unit, &c, c.source, c.header_line, "the data's column headers",
                       "the column " + quoted_text(column) + " is in " + unit,
                       "the column " + quoted_text(column) + " of " + place_of(c.source, c.header_line) + " is in " +
                           unit};
    };
    if (!c.units.stress.empty()) stress_claims.push_back(header_claim(c.units.stress, c.stress_column));
    if (!c.units.time.empty()) time_claims.push_back(header_claim(c.units.time, c.time_column));
    // Relaxation times follow from frequencies as 1/(2π f), so Hz fixes the time unit as seconds.
    // The curve is null because its frequencies are kept in Hz and have no time column to scale.
    // The line given is that of its first point.
    if (c.kind == TestKind::dma)
      time_claims.push_back({"s", nullptr, c.source, c.points.front().line, "dma frequencies in Hz",
                             "the frequencies are in Hz, which makes the relaxation times seconds",
                             "the frequencies of " + c.source + " are in Hz, which makes the times seconds"});
  }
  // Each curve's conversion is said again from the file's own unit.
  for (TestCurve& c : input.curves) c.conversion.clear();
  auto say = [](TestCurve& c, const std::string& text) { c.conversion += (c.conversion.empty() ? "" : "; ") + text; };
  auto convert_stress = [&](TestCurve& c, const std::string& file_unit, const std::string& unit) {
    // For data in kPa settled to MPa the factor is 0.001. If a later call asks for kPa, held_units
    // is MPa, the factor is 1000 and the numbers return to the file's; the note is then left out
    // because file and fit agree.
    const double factor = *megapascals_per_unit(c.held_units.stress.empty() ? file_unit : c.held_units.stress) /
                          *megapascals_per_unit(unit);
    // A creep curve does not come here, as parse_test_curve records no stress unit for it; its
    // measured values are stretches and must not be scaled. The members a kind does not use are
    // scaled as well, without effect on that kind.
    for (DataPoint& p : c.points) {
      p.measured *= factor;
      p.loss *= factor;
      p.measured2 *= factor;
    }
    c.held_units.stress = unit;
    if (file_unit != unit)
      say(c, "stresses converted from " + file_unit + " to " + unit + " (" +
                 factor_text(*megapascals_per_unit(file_unit) / *megapascals_per_unit(unit)) + ")");
  };
  auto convert_time = [&](TestCurve& c, const std::string& file_unit, const std::string& unit) {
    const double factor =
        *seconds_per_unit(c.held_units.time.empty() ? file_unit : c.held_units.time) / *seconds_per_unit(unit);
    // The ramp time is in the same unit as the time column and is scaled with it. From min to s, a
    // ramp of 0.1 becomes 6 and a point at 2 moves to 120. Only timed curves make a time claim
    // with a curve, so either creep or relaxation holds the ramp.
    for (DataPoint& p : c.points) p.x *= factor;
    (c.kind == TestKind::creep ? c.creep.ramp_time : c.relaxation.ramp_time) *= factor;
    c.held_units.time = unit;
    if (file_unit != unit)
      say(c, "times converted from " + file_unit + " to " + unit + " (" +
                 factor_text(*seconds_per_unit(file_unit) / *seconds_per_unit(unit)) + ", the ramp time too)");
  };
  // The two quantities are settled independently, the stress first. When a curve needs both
  // conversions, its note therefore names the stresses before the times.
  settle_unit(input.units.stress, input.stress_unit_origin, from_case.stress, input.source, input.line_of_stress_unit,
              declared.stress, "--stress-unit", stress_claims, "stress", megapascals_per_unit, convert_stress);
  settle_unit(input.units.time, input.time_unit_origin, from_case.time, input.source, input.line_of_time_unit,
              declared.time, "--time-unit", time_claims, "time", seconds_per_unit, convert_time);
}

// The first temperature of the first curve that has any is the reference for all curves. Curves
// without a temperature column are passed over, since they say nothing that could disagree.
void check_single_temperature(const FitInput& input) {
  const TestCurve* first = nullptr;
  for (const TestCurve& c : input.curves) {
    if (c.temperatures.empty()) continue;
    if (!first) first = &c;
    const double reference = first->temperatures.front();
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      // Each row is compared with the reference, not with the row before, so a slow drift is
      // caught: 20, 20.8, 21.6 fails at the third row. Units are not converted, and a curve in K
      // beside one in C is refused even if the temperatures are equal.
      if (std::abs(c.temperatures[i] - reference) <= SAME_TEMPERATURE && c.temperature_unit == first->temperature_unit)
        continue;
      // Counts distinct temperatures for the message, with the same tolerance: 23, 23.4 and 60
      // count as two. The count is shown only when the conflict lies inside the first curve
      // itself.
      std::vector<double> seen;
      for (const double t : c.temperatures)
        if (std::none_of(seen.begin(), seen.end(), [&](double s) { return std::abs(s - t) <= SAME_TEMPERATURE; }))
          seen.push_back(t);
      const std::string there = &c == first ? "line " + std::to_string(first->points.front().line)
                                            : place_of(first->source, first->points.front().line);
      fail_at(c.source, c.points[i].line,
              "T = " + format_number(c.temperatures[i]) + " " + c.temperature_unit + ", but " +
                  format_number(reference) + " " + first->temperature_unit + " at " + there + ": " +
                  (&c == first && seen.size() > 1 ? "the file holds " + std::to_string(seen.size()) + " temperatures, "
                                                  : std::string()) +
                  "and a fit takes data at one temperature: give the rows of one temperature, or a master curve "
                  "shifted to one");
    }
  }
}

// Counts data values in two groups, for the hyperelastic and the viscous constants, and compares
// each with the number of constants to be fitted. A group without any curve is not an error here.
// The last curve of each group is remembered so that the message can point to where more data
// would go.
void check_point_counts(const FitInput& input) {
  // A dma point gives two values, the storage and the loss modulus.
  std::size_t quasi_static = 0, viscous = 0;
  bool dynamic = false;
  const TestCurve* last_quasi_static = nullptr;
  const TestCurve* last_viscous = nullptr;
  for (const auto& curve : input.curves) {
    if (curve.hyperelastic_test()) {
      // Values are counted rather than points. Three dma points give six values, enough for the
      // six viscous constants, while two give four and fail.
      quasi_static += curve.points.size() * curve.values_per_point();
      last_quasi_static = &curve;
    } else {
      dynamic = dynamic || curve.kind == TestKind::dma;
      viscous += curve.points.size() * curve.values_per_point();
      last_viscous = &curve;
    }
  }
  auto too_few = [](const TestCurve& curve, std::size_t count, const std::string& what, int constants,
                    const std::string& names) {
    // The message is placed at the curve's last row, which exists because an empty curve is
    // refused when it is parsed.
    fail_at(curve.source, curve.points.back().line,
            "only " + std::to_string(count) + " " + what + ", fewer than the " + std::to_string(constants) +
                " constants fitted (" + names + ")");
  };
  // Constants given in the fit case are not fitted, so the count does not matter then. The viscous
  // group below follows the same rule.
  if (last_quasi_static && !input.hyperelastic && quasi_static < HYPERELASTIC_CONSTANTS)
    too_few(*last_quasi_static, quasi_static, quasi_static == 1 ? "data point" : "data points", HYPERELASTIC_CONSTANTS,
            "w1_0, w1_1, w1_2, w2_0");
  if (last_viscous && !input.viscous && viscous < VISCOUS_CONSTANTS)
    too_few(*last_viscous, viscous,
            dynamic ? "data values (a dma point gives two)" : viscous == 1 ? "data point" : "data points",
            VISCOUS_CONSTANTS, "g1, g2, g3, tau1, tau2, tau3");
}

}  // namespace viscohyper::driver
