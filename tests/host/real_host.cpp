/*
 * Finds the solver binary, runs it on a deck in a directory of its own, and parses what it and the
 * driver wrote into numbers that tests can compare. run_host prepares a fresh directory and hands
 * over to run_host_job, which links the library, starts the process and collects status and log. A
 * failed solver run is returned to the caller and not thrown, whereas unreadable output makes
 * read_dat throw. Each number read from a .dat table carries its own rounding bound, which later
 * comparisons subtract.
 */
#include "host/real_host.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "driver/driver_support.hpp"
#include "platform/platform.hpp"

namespace viscohyper::driver::testing {
namespace {

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// "8.230073E-02": half a unit of the last mantissa digit is 0.5e-8.
PrintedValue printed_value(const std::string& text) {
  // std::stod stops quietly at the first character it cannot use, so the consumed length is
  // checked to reject a field with trailing text.
  std::size_t used = 0;
  PrintedValue v;
  v.text = text;
  v.value = std::stod(text, &used);
  if (used != text.size()) throw std::invalid_argument(text);
  const std::size_t point = text.find('.');
  const std::size_t exponent_at = text.find_first_of("Ee");
  // For "8.230073E-02" the point is at 1 and the E at 8, giving 6 decimals; with exponent -2 the
  // last digit is worth 1e-8.
  const int decimals =
      point == std::string::npos ? 0 : static_cast<int>((exponent_at == std::string::npos ? text.size() : exponent_at) - point - 1);
  const int exponent = exponent_at == std::string::npos ? 0 : std::stoi(text.substr(exponent_at + 1));
  v.rounding = 0.5 * std::pow(10.0, exponent - decimals);
  return v;
}

std::vector<std::string> fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

}  // namespace

std::optional<std::filesystem::path> real_host() {
  // An empty variable counts as unset. The path is not checked here; REQUIRE_REAL_HOST asserts
  // that it exists.
  if (const char* given = std::getenv("VISCOHYPER_HOST"); given && *given) return std::filesystem::path(given);
  const std::string found = trimmed(read_file(VISCOHYPER_HOST_PATH_FILE));
  if (found.empty()) return std::nullopt;
  return std::filesystem::path(found);
}

std::string no_host_message() {
  return "no real host: VISCOHYPER_HOST is unset and there is no solver source archive "
         "(VISCOHYPER_SOLVER_ARCHIVE: '" VISCOHYPER_SOLVER_ARCHIVE "'); the real-host tests are skipped";
}

std::filesystem::path run_directory(const std::string& name) {
  return std::filesystem::path(VISCOHYPER_HOST_RUNS_DIR) / name;
}

bool HostRun::finished() const { return log.find("Job finished") != std::string::npos; }

HostRun run_host(const std::filesystem::path& host, const std::filesystem::path& library,
                 const std::filesystem::path& directory, const std::string& job, const std::string& deck,
                 int threads, const std::string& library_name) {
  // Emptying the directory keeps a .dat or .sta of an earlier run from being read as this run's
  // result.
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  std::ofstream(directory / (job + ".inp"), std::ios::binary) << deck;
  return run_host_job(host, library, directory, job, threads, library_name);
}

HostRun run_host_job(const std::filesystem::path& host, const std::filesystem::path& library,
                     const std::filesystem::path& directory, const std::string& job, int threads,
                     const std::string& library_name) {
  // The name the solver loads for the deck's material (libVISCOHYPER.so for @VISCOHYPER).
  std::filesystem::remove_all(directory / "lib");
  // The lib directory was removed just above because create_symlink fails on an existing name; the
  // rest of the directory stays, since it holds the deck.
  std::filesystem::create_directories(directory / "lib");
  // A relative link target would be resolved from lib itself, hence the absolute path.
  std::filesystem::create_symlink(std::filesystem::absolute(library), directory / "lib" / library_name);

  HostRun run;
  run.directory = directory;
  run.job = job;
  platform::ProcessOptions options;
  // The solver is given only the bare job name, so it has to start where JOB.inp lies.
  options.working_directory = directory;
  options.stdout_file = directory / (job + ".log");
  options.stderr_file = directory / (job + ".log");
  options.environment = {{"LD_LIBRARY_PATH", (directory / "lib").string()},
                         {"OMP_NUM_THREADS", std::to_string(threads)}};
  run.status = platform::run_process({host.string(), "-i", job}, options);
  run.log = read_file(directory / (job + ".log"));
  return run;
}

// A small state machine: a line with " and time " opens a table, numeric lines add rows to the
// latest one, and a line starting with a word closes it. Text outside a table is skipped.
std::vector<PrintedTable> read_dat(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::vector<PrintedTable> tables;
  std::string line;
  int number = 0;
  bool in_table = false;
  while (std::getline(in, line)) {
    ++number;
    // " stresses (elem, integ.pnt.,sxx,...) for set EALL and time  0.5000000E-01"
    if (const std::size_t at = line.find(" and time "); at != std::string::npos) {
      PrintedTable table;
      const std::size_t open = line.find_first_not_of(' ');
      // The quantity is the text before the parenthesis, so " stresses (elem, ..." gives
      // "stresses" with the blank trimmed.
      table.quantity = trimmed(line.substr(open, line.find('(', open) - open));
      // 10 is the length of " and time ".
      table.time = std::stod(line.substr(at + 10));
      tables.push_back(std::move(table));
      in_table = true;
      continue;
    }
    const auto f = fields(line);
    // Blank lines are passed over without closing the table, so a gap between heading and rows
    // does no harm.
    if (f.empty() || !in_table) continue;
    // A line of words ("INCREMENT 2", "S T E P 2") ends the table.
    if (f[0].find_first_not_of("0123456789+-.Ee") != std::string::npos) {
      in_table = false;
      continue;
    }
    PrintedRow row;
    try {
      // Totals carry no element and point numbers: every field is a value.
      const bool total = tables.back().quantity == "total force";
      const std::size_t first = total ? 0 : 2;
      if (!total) {
        if (f.size() < 3) throw std::invalid_argument(line);
        row.element = std::stoi(f[0]);
        row.point = std::stoi(f[1]);
      }
      for (std::size_t n = first; n < f.size(); ++n) row.values.push_back(printed_value(f[n]));
    } catch (const std::exception&) {
      // Failures of stoi, stod and printed_value all end here, so the caller gets one exception
      // type with the file, line number and text.
      throw std::runtime_error(file.string() + ":" + std::to_string(number) + ": cannot read \"" + line + "\"");
    }
    tables.back().rows.push_back(std::move(row));
  }
  return tables;
}

std::vector<CsvRow> read_csv(const std::filesystem::path& file) {
  std::istringstream in(read_file(file));
  std::string line;
  std::getline(in, line);
  std::vector<std::string> names;
  // Reusing line as the field buffer works because header holds its own copy of the text.
  for (std::istringstream header(line); std::getline(header, line, ',');) names.push_back(line);
  std::vector<CsvRow> rows;
  while (std::getline(in, line)) {
    CsvRow row;
    std::istringstream fields(line);
    std::string field;
    // Fields beyond the header are ignored; columns a short row lacks stay out of the map, so at()
    // on them throws.
    for (std::size_t n = 0; n < names.size() && std::getline(fields, field, ','); ++n)
      row[names[n]] = field.empty() ? std::nan("") : std::stod(field);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace viscohyper::driver::testing
