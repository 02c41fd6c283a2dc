// Compares a CSV written by the driver with a reference CSV of the same run,
// value by value:
//
//   compare_csv ACTUAL REFERENCE
//
// The header and the number of rows and cells must be identical. Numbers
// agree to AGREEMENT_RTOL relative to the larger of the reference value and
// the largest magnitude of its quantity in the reference file. Every stress
// column (S.., sigma.., P11, the state variables sdv.., the Newton residual)
// is one quantity and the strains E.. another: a component that is zero in
// exact arithmetic, such as the lateral stress of a uniaxial pull or P11 held
// at zero in shear, holds only rounding residue of the volumetric stress and
// is measured against the stresses of the run, not against other residue.
// Every other column is a quantity of its own. Cells that are not numbers
// must be equal as text.
//
// Exit status: 0 agree, 1 a value or the layout differs, 2 usage or file error.
// Plain C++ only: it runs where no test framework exists (Windows, under wine).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The same bound as the library's Windows check: the math libraries of the
// two platforms differ in the last bit of exp, log and pow, and Newton's last
// iterate amplifies that by far less than 1e4.
constexpr double AGREEMENT_RTOL = 1e-12;

using Row = std::vector<std::string>;

std::optional<std::vector<Row>> read_csv(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Row cells;
    std::size_t begin = 0;
    for (;;) {
      const std::size_t comma = line.find(',', begin);
      cells.push_back(line.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
      if (comma == std::string::npos) break;
      begin = comma + 1;
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

std::optional<double> number(std::string_view cell) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
  if (cell.empty() || error != std::errc{} || end != cell.data() + cell.size()) return std::nullopt;
  return value;
}

std::string quantity(const std::string& column) {
  std::size_t n = 0;
  while (n < column.size() && ((column[n] >= 'A' && column[n] <= 'Z') || (column[n] >= 'a' && column[n] <= 'z'))) ++n;
  const std::string letters = column.substr(0, n);
  if (column == "residual" || (n < column.size() && (letters == "S" || letters == "sigma" || letters == "P" ||
                                                     letters == "sdv")))
    return "stress";
  if (n < column.size() && letters == "E") return "strain";
  return column;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: compare_csv ACTUAL REFERENCE\n");
    return 2;
  }
  const auto actual = read_csv(argv[1]);
  const auto reference = read_csv(argv[2]);
  for (int k : {1, 2})
    if (!(k == 1 ? actual : reference)) {
      std::fprintf(stderr, "compare_csv: cannot read %s\n", argv[k]);
      return 2;
    }
  if (reference->empty()) {
    std::fprintf(stderr, "compare_csv: %s is empty\n", argv[2]);
    return 2;
  }
  const Row& header = reference->front();
  if (actual->empty() || actual->front() != header) {
    std::printf("compare_csv: FAIL: the header of %s differs from %s\n", argv[1], argv[2]);
    return 1;
  }
  if (actual->size() != reference->size()) {
    std::printf("compare_csv: FAIL: %zu rows, the reference has %zu\n", actual->size() - 1, reference->size() - 1);
    return 1;
  }

  std::map<std::string, double> scale;
  for (std::size_t r = 1; r < reference->size(); ++r)
    for (std::size_t c = 0; c < header.size() && c < (*reference)[r].size(); ++c)
      if (const auto e = number((*reference)[r][c]); e && std::isfinite(*e)) {
        double& s = scale[quantity(header[c])];
        s = std::max(s, std::abs(*e));
      }

  int failures = 0;
  auto report = [&failures](const std::string& what) {
    if (++failures <= 20) std::printf("  MISMATCH %s\n", what.c_str());
  };
  std::size_t compared = 0;
  double worst = 0.0;
  std::string worst_at = "-";
  for (std::size_t r = 1; r < reference->size(); ++r) {
    const Row& a_row = (*actual)[r];
    const Row& e_row = (*reference)[r];
    const std::string line = "line " + std::to_string(r + 1);
    if (a_row.size() != header.size() || e_row.size() != header.size()) {
      report(line + ": " + std::to_string(a_row.size()) + " cells, reference " + std::to_string(e_row.size()) +
             ", header " + std::to_string(header.size()));
      continue;
    }
    for (std::size_t c = 0; c < header.size(); ++c) {
      ++compared;
      const std::string where = line + " " + header[c];
      const auto a = number(a_row[c]);
      const auto e = number(e_row[c]);
      if (!a || !e || !std::isfinite(*e)) {
        const bool same = (a && e) ? (std::isnan(*e) ? std::isnan(*a) : *a == *e) : a_row[c] == e_row[c];
        if (!same) report(where + " = " + a_row[c] + ", reference " + e_row[c]);
        continue;
      }
      const double denominator =
          std::max({std::abs(*e), scale[quantity(header[c])], std::numeric_limits<double>::min()});
      double difference = std::abs(*a - *e) / denominator;
      if (std::isnan(difference)) difference = std::numeric_limits<double>::infinity();
      if (difference > worst) {
        worst = difference;
        worst_at = where;
      }
      if (!(difference <= AGREEMENT_RTOL)) {
        std::ostringstream text;
        text.precision(17);
        text << where << " = " << a_row[c] << ", reference " << e_row[c] << ", relative difference " << difference;
        report(text.str());
      }
    }
  }
  std::printf("compare_csv: %zu rows, %zu values of %s against %s; largest relative difference %.3g at %s\n",
              reference->size() - 1, compared, argv[1], argv[2], worst, worst_at.c_str());
  if (failures > 20) std::printf("  ... %d mismatches in all\n", failures);
  std::printf("compare_csv: %s\n", failures == 0 ? "PASS" : "FAIL");
  return failures == 0 ? 0 : 1;
}
