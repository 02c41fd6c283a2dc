/*
 * Reads the solver's two text outputs line by line into tables and attempts, and stops with file
 * and line number at a line it cannot interpret. The .dat reader carries state: step and increment
 * headings set the numbers that later table headings copy, a table heading opens a table, and the
 * lines of numbers after it go to the table opened last. The .sta reader treats each line by
 * itself as one attempt. Both split lines at blanks and read counts through the same strict
 * helper.
 */
#include "input/solver_output.hpp"

#include <optional>

#include "common/error.hpp"
#include "input/lines.hpp"
#include "input/text_file.hpp"

namespace viscohyper::driver {
namespace {

// Splits at runs of spaces and tabs, so that no field is empty and columns may be padded freely.
// The fields are views into the line and are valid only as long as its text.
std::vector<std::string_view> blank_fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) return out;
    // The last field has no blank after it; the search then returns npos, which the minimum turns
    // into the end of the line.
    const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
    out.push_back(line.substr(at, end - at));
    at = end;
  }
}

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Takes digits only, so a sign, a decimal point or an empty field gives no value before
// parse_count is asked.
std::optional<long> whole_number(std::string_view field, long low, long high) {
  if (field.empty() || field.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return parse_count(field, low, high);
}

// Fits in a 32-bit int, so the casts to int further down lose nothing.
constexpr long MAX_COUNT = 1'000'000'000;
// The blanks at both ends are part of the match, and the length of these markers is used to cut
// out the set name and the time.
constexpr std::string_view FOR_SET = " for set ";
constexpr std::string_view AND_TIME = " and time ";

}  // namespace

std::vector<DatTable> read_dat_tables(const std::filesystem::path& file) {
  const std::string source = file.string();
  const std::string text = read_text_file(file, "solver results (.dat)");
  std::vector<DatTable> tables;
  int step = 0, increment = 0;
  // False until a table heading is read and again after a step or increment heading, so numbers
  // that follow such a heading directly are refused rather than added to the previous table.
  bool in_table = false;
  // Must run wherever a table can end: at a step, increment or table heading and at the end of the
  // file.
  const auto check_rows = [&] {
    if (in_table && tables.back().rows.empty())
      fail_at(source, tables.back().line, "the table \"" + tables.back().quantity + "\" has no rows (a cut-off file?)");
  };
  for (const TextLine& line : text_lines(text)) {
    // An empty line does not close a table.
    if (line.text.empty()) continue;
    const auto fields = blank_fields(line.text);
    // "S T E P       1" and "INCREMENT     1" head what follows.
    if (fields.size() == 5 && fields[0] == "S" && fields[1] == "T" && fields[2] == "E" && fields[3] == "P") {
      check_rows();
      in_table = false;
      const auto n = whole_number(fields[4], 1, MAX_COUNT);
      if (!n) fail_at(source, line.number, "cannot read the step number of " + quoted_text(line.text));
      step = static_cast<int>(*n);
      // Increments count within their step, so a table printed before the next INCREMENT heading
      // gets 0.
      increment = 0;
      continue;
    }
    if (fields.size() == 2 && fields[0] == "INCREMENT") {
      check_rows();
      in_table = false;
      const auto n = whole_number(fields[1], 1, MAX_COUNT);
      if (!n) fail_at(source, line.number, "cannot read the increment number of " + quoted_text(line.text));
      increment = static_cast<int>(*n);
      continue;
    }
    const std::size_t time_at = line.text.find(AND_TIME);
    if (time_at != std::string_view::npos) {
      check_rows();
      // "total force (fx,fy,fz) for set TOP and time  0.1000000E+00"
      const std::size_t open = line.text.find('(');
      // Searched from the opening parenthesis on, so that an earlier closing one is not paired
      // with it.
      const std::size_t close = line.text.find(')', open == std::string_view::npos ? 0 : open);
      const std::size_t set_at = line.text.find(FOR_SET);
      const auto time = parse_real(trimmed(line.text.substr(time_at + AND_TIME.size())));
      // The parts must all be there and in this order, or the lengths computed below would be
      // wrong. In the example above, "(" is at 12, ")" at 21, " for set " at 22 and " and time "
      // at 34, which leaves 34 − 22 − 9 = 3 characters for the name TOP.
      if (open == std::string_view::npos || close == std::string_view::npos || set_at == std::string_view::npos ||
          set_at < close || time_at < set_at || !time)
        fail_at(source, line.number, "cannot read the table heading " + quoted_text(line.text));
      DatTable table;
      table.quantity = trimmed(line.text.substr(0, open));
      for (const std::string_view c : comma_fields(line.text.substr(open + 1, close - open - 1)))
        table.components.push_back(std::string(c));
      table.set = trimmed(line.text.substr(set_at + FOR_SET.size(), time_at - set_at - FOR_SET.size()));
      table.time = *time;
      table.step = step;
      table.increment = increment;
      table.line = line.number;
      tables.push_back(std::move(table));
      in_table = true;
      continue;
    }
    if (!in_table)
      fail_at(source, line.number, quoted_text(line.text) + " is neither a table heading nor a row of one");
    std::vector<double> row;
    for (const std::string_view f : fields) {
      const auto value = parse_real(f);
      if (!value) fail_at(source, line.number, "cannot read " + quoted_text(f) + " as a number in the table \"" +
                                                   tables.back().quantity + "\"");
      row.push_back(*value);
    }
    DatTable& table = tables.back();
    // Only rows of totals are counted against the heading. Other rows begin with node or element
    // and point numbers that the heading does not list, so their length is not checked.
    if (table.is_total() && row.size() != table.components.size())
      fail_at(source, line.number,
              "a row of \"" + table.quantity + "\" has " + std::to_string(row.size()) + " values, not the " +
                  std::to_string(table.components.size()) + " its heading lists");
    table.rows.push_back(std::move(row));
  }
  // No heading follows the last table, so it is checked here.
  check_rows();
  if (tables.empty())
    fail_at(source, 0, "holds no printed table: ask the deck for one (*NODE PRINT, NSET=..., TOTALS=ONLY with RF)");
  return tables;
}

std::vector<StaAttempt> read_sta_attempts(const std::filesystem::path& file) {
  const std::string source = file.string();
  const std::string text = read_text_file(file, "solver status (.sta)");
  std::vector<StaAttempt> attempts;
  for (const TextLine& line : text_lines(text)) {
    // Skips the heading lines of the file; any other line has to be an attempt.
    if (line.text.empty() || line.text.starts_with("SUMMARY OF JOB INFORMATION") || line.text.starts_with("STEP"))
      continue;
    // "1          6     1U    4  0.500000E+00  0.500000E+00  0.100000E+00"
    const auto f = blank_fields(line.text);
    StaAttempt a;
    a.line = line.number;
    // A line without exactly seven fields leaves this empty and the values below unset, so such a
    // line ends in the one error message further down and no field is read out of range.
    std::string_view attempt = f.size() == 7 ? f[2] : std::string_view();
    // For "1U" the mark is taken off, which gives attempt 1 with converged false; without the mark
    // converged keeps its default, true.
    if (attempt.ends_with('U')) {
      a.converged = false;
      attempt.remove_suffix(1);
    }
    const auto step = f.size() == 7 ? whole_number(f[0], 1, MAX_COUNT) : std::nullopt;
    const auto increment = f.size() == 7 ? whole_number(f[1], 1, MAX_COUNT) : std::nullopt;
    const auto tried = whole_number(attempt, 1, MAX_COUNT);
    // Iterations may be 0, whereas step, increment and attempt start at 1.
    const auto iterations = f.size() == 7 ? whole_number(f[3], 0, MAX_COUNT) : std::nullopt;
    const auto total = f.size() == 7 ? parse_real(f[4]) : std::nullopt;
    const auto step_time = f.size() == 7 ? parse_real(f[5]) : std::nullopt;
    const auto increment_time = f.size() == 7 ? parse_real(f[6]) : std::nullopt;
    if (!step || !increment || !tried || !iterations || !total || !step_time || !increment_time)
      fail_at(source, line.number,
              "cannot read " + quoted_text(line.text) +
                  " as step, increment, attempt, iterations, total time, step time, increment time");
    a.step = static_cast<int>(*step);
    a.increment = static_cast<int>(*increment);
    a.attempt = static_cast<int>(*tried);
    a.iterations = static_cast<int>(*iterations);
    a.total_time = *total;
    a.step_time = *step_time;
    a.increment_time = *increment_time;
    attempts.push_back(a);
  }
  if (attempts.empty()) fail_at(source, 0, "holds no increment: the job stopped before its first one");
  return attempts;
}

}  // namespace viscohyper::driver
