/*
 * Reads a CSV file into points for a plot and fits them to the case they are drawn over.
 * read_measured_data picks one x and one y column, from the header if there is one and otherwise
 * from the declared test, and stores strains as stretches. The units found are only recorded at
 * that stage. check_measured_data_fits compares the y axis with the kind of case, and
 * convert_to_case_units scales the points in place.
 */
#include "input/measured_data.hpp"

#include <algorithm>
#include <functional>
#include <optional>

#include "common/error.hpp"
#include "common/text.hpp"
#include "input/measurements.hpp"
#include "report/response.hpp"
#include "report/units.hpp"

namespace viscohyper::driver {
namespace {

// The names are already lower case when they arrive here, so the prefixes have to be written in
// lower case too.
bool starts_with_any(const std::string& name, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return name.starts_with(p); });
}

// What a column name says it holds: "time_s", "Stretch", "nominal_stress_MPa", "P11", "gamma".
std::optional<MeasuredAxis> axis_of(const std::string& column) {
  // The first group that matches wins, in the order time, deformation, stress. A bare "t" has to
  // match exactly, and longer time names need "time" or a "t" followed by a mark, so that a name
  // such as "tension_stress" reaches the stress group.
  const std::string name = lower(trim_line(column));
  if (name == "t" || starts_with_any(name, {"time", "t [", "t_", "t("})) return MeasuredAxis::time;
  if (starts_with_any(name, {"stretch", "lambda", "λ", "gamma", "γ", "shear", "amount of shear", "j", "volume", "eps",
                             "ε", "%"}) ||
      name.find("strain") != std::string::npos)
    return MeasuredAxis::deformation;
  if (name.find("stress") != std::string::npos ||
      starts_with_any(name, {"p11", "p_11", "s11", "sigma", "σ", "p ", "p_", "p[", "pressure", "force"}) || name == "p")
    return MeasuredAxis::stress;
  return std::nullopt;
}

}  // namespace

MeasuredData read_measured_data(const std::filesystem::path& path) {
  const DataTable table = read_data_table(path);
  MeasuredData data;
  data.source = table.source;
  data.header_line = table.header_line;
  std::size_t x_column = 0, y_column = 1;
  // front() exists because parse_data_table fails on a file without data rows, and it has made
  // sure that the rows are equally wide.
  const std::size_t width = table.rows.front().values.size();
  if (!table.names.empty()) {
    // The first time or deformation column, then the first stress column (a
    // creep test's: its stretch), other columns left out.
    std::vector<std::optional<MeasuredAxis>> axes;
    for (const std::string& name : table.names) axes.push_back(axis_of(name));
    const auto first = [&](MeasuredAxis axis, std::size_t after) {
      for (std::size_t k = after; k < axes.size(); ++k)
        if (axes[k] == axis) return std::optional<std::size_t>(k);
      return std::optional<std::size_t>();
    };
    const auto time = first(MeasuredAxis::time, 0);
    const auto deformation = first(MeasuredAxis::deformation, 0);
    const auto stress = first(MeasuredAxis::stress, 0);
    // With two columns there is nothing to leave out, so both names have to be understood. The
    // message names the first one that was not. In a wider file an unknown name is just a column
    // that is not plotted.
    if (width == 2 && (!axes[0] || !axes[1])) {
      const std::size_t k = axes[0] ? 1 : 0;
      fail_at(table.source, table.header_line,
              "cannot tell what column " + quoted_text(table.names[k]) +
                  " holds: name the columns time, stretch (or shear, or strain) and stress, e.g. \"time,nominal_stress\"");
    }
    // Two columns are taken as x then y in the file's order. This refuses stress first, time
    // second, or the same axis twice, and leaves time-stress, time-stretch and stretch-stress.
    if (width == 2 && (axes[0] == MeasuredAxis::stress || axes[1] == MeasuredAxis::time || axes[0] == axes[1]))
      fail_at(table.source, table.header_line,
              "the columns must be time or stretch first, then stress (or time, then stretch for a creep test), got " +
                  quoted_text(table.names[0] + "," + table.names[1]));
    // Time is preferred for x and stress for y. A file with time, stretch and stress is therefore
    // plotted as stress against time, and the stretch column is left out.
    if (time && (stress || deformation)) {
      x_column = *time;
      y_column = stress ? *stress : *deformation;
    } else if (deformation && stress) {
      x_column = *deformation;
      y_column = *stress;
    } else {
      fail_at(table.source, table.header_line,
              "cannot tell which columns to plot: name them time, stretch (or shear, or strain) and stress, e.g. "
              "\"time,nominal_stress\"");
    }
    data.x = *axes[x_column];
    data.y = *axes[y_column];
  } else if (table.declared && width == 2) {
    // Relaxation: time and stress; creep: time and stretch; tension: stretch and stress.
    const bool timed = *table.declared == TestKind::relaxation || *table.declared == TestKind::creep;
    // Without a header the columns stay 0 and 1. The y axis is set here only for creep; otherwise
    // it keeps the initial value of MeasuredData.
    data.x = timed ? MeasuredAxis::time : MeasuredAxis::deformation;
    if (*table.declared == TestKind::creep) data.y = MeasuredAxis::deformation;
  } else {
    fail_at(table.source, 1,
            width == 2 ? "cannot tell whether the first column is time or stretch: add a header row such as "
                         "\"time,stress\" or \"stretch,stress\""
                       : "cannot tell which of the " + std::to_string(width) +
                             " columns to plot: add a header row naming them, e.g. \"time,stress\"");
  }
  // A strain column gives the stretch; the header and units rows name units.
  const auto name_of = [&](std::size_t k) { return k < table.names.size() ? table.names[k] : std::string(); };
  // A units row can be shorter than the header, and a column past its end reads as having no unit.
  const auto unit_of = [&](std::size_t k) { return k < table.units.size() ? table.units[k] : std::string(); };
  data.x_column = name_of(x_column);
  data.y_column = name_of(y_column);
  // Returns the function that turns one column's values into stretches. A stretch passes
  // unchanged; a strain of 0.5 gives 1.5, and so does 50 in a column named or marked as percent.
  auto stretch_of = [&](std::size_t k) -> std::function<double(double)> {
    const std::string name = lower(name_of(k));
    const std::string unit = unit_of(k);
    const bool strain = name.find("strain") != std::string::npos || name.starts_with("eps") ||
                        name.starts_with("ε") || name.starts_with("%") || unit == "%";
    if (!strain) return [](double v) { return v; };
    const bool percent = name.find('%') != std::string::npos || name.find("percent") != std::string::npos || unit == "%";
    return [percent](double v) { return 1.0 + (percent ? v / 100.0 : v); };
  };
  // The unit in the column name is the starting point and the units row overrides it. A word from
  // that row is wrapped as "x [kPa]" so that the same name parser can recognise it.
  auto unit_in = [&](std::size_t k, auto known) {
    std::string unit = known(name_of(k)).value_or("");
    if (const std::string written = unit_of(k); !written.empty() && written != "-") {
      const auto from_row = known("x [" + written + "]");
      if (!from_row) fail_at(table.source, table.header_line + 1, "unknown unit " + quoted_text(written) + " under " + quoted_text(name_of(k)));
      unit = *from_row;
    }
    return unit;
  };
  const auto x_value = data.x == MeasuredAxis::deformation ? stretch_of(x_column) : [](double v) { return v; };
  const auto y_value = data.y == MeasuredAxis::deformation ? stretch_of(y_column) : [](double v) { return v; };
  // Only time and stress carry units that are converted later; a deformation is dimensionless once
  // it is a stretch.
  if (data.x == MeasuredAxis::time) data.units.time = unit_in(x_column, time_unit_in_name);
  if (data.y == MeasuredAxis::stress) data.units.stress = unit_in(y_column, stress_unit_in_name);
  for (const DataTable::Row& row : table.rows)
    data.points.emplace_back(x_value(row.values[x_column]), y_value(row.values[y_column]));
  return data;
}

void check_measured_data_fits(const Case& c, const MeasuredData& data) {
  const bool creep = is_creep_case(c);
  if (creep && data.y == MeasuredAxis::stress)
    throw DriverError("--data " + data.source +
                      ": the plot of a creep test shows the deformation against time; give the file the columns "
                      "time and stretch (or shear)");
  if (!creep && data.y == MeasuredAxis::deformation)
    throw DriverError("--data " + data.source + ": the plot of this case shows stress; give the file a stress column");
}

// The factor is the file's unit over the case's: kPa data in an MPa case are multiplied by 0.001 /
// 1. The points change in place while data.units keeps the file's units, so a second call would
// scale them again.
void convert_to_case_units(const Case& c, MeasuredData& data) {
  const auto convert = [&](const std::string& from, const std::string& to, auto per_unit, const char* quantity,
                           bool on_x) {
    // Equal names return before any factor is looked up, so a unit without a known factor still
    // works when both sides use it.
    if (from.empty() || to.empty() || from == to) return;
    const auto a = per_unit(from), b = per_unit(to);
    if (!a || !b)
      fail_at(data.source, data.header_line,
              "the data are in " + from + ", the case's " + quantity + " unit is " + to +
                  ", and there is no known factor between them: convert the data");
    for (auto& [x, y] : data.points) (on_x ? x : y) *= *a / *b;
  };
  convert(data.units.stress, c.units.stress, megapascals_per_unit, "stress", false);
  convert(data.units.time, c.units.time, seconds_per_unit, "time", true);
}

}  // namespace viscohyper::driver
