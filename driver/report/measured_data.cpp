/*
 * Reads a two-column table, works out which quantity each column holds, and checks that the pair
 * suits the plot of a given case. Column names take precedence; without them the declared test
 * kind decides, and with neither the reading fails. The later check relies on the axes settled
 * here and on whether the case holds a stress in some step.
 */
#include "report/measured_data.hpp"

#include <algorithm>
#include <optional>

#include "common/error.hpp"
#include "common/text.hpp"
#include "fit/test_data.hpp"
#include "report/response.hpp"

namespace viscohyper::driver {
namespace {

bool starts_with_any(const std::string& name, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return name.starts_with(p); });
}

// What a column name says it holds: "time_s", "Stretch", "nominal_stress_MPa", "P11", "gamma".
std::optional<MeasuredAxis> axis_of(const std::string& column) {
  // Lowercasing lets "Time_s" and "P11" meet the lower-case prefixes below. The tests run in order
  // and the first match wins.
  const std::string name = lower(trim_line(column));
  // A bare "t" must match exactly or be followed by a separator, so "temperature" is not taken for
  // time.
  if (name == "t" || starts_with_any(name, {"time", "t [", "t_", "t("})) return MeasuredAxis::time;
  if (starts_with_any(name, {"stretch", "lambda", "λ", "gamma", "γ", "shear", "amount of shear", "j", "volume"}))
    return MeasuredAxis::deformation;
  // "stress" may stand anywhere in the name, as in "nominal_stress_MPa", while the other words
  // must begin it.
  if (name.find("stress") != std::string::npos ||
      starts_with_any(name, {"p11", "p_11", "s11", "sigma", "σ", "p ", "p_", "p[", "pressure", "force"}) || name == "p")
    return MeasuredAxis::stress;
  return std::nullopt;
}

}  // namespace

bool is_creep_case(const Case& c) {
  // One step is enough; a case without steps is not a creep case.
  return std::any_of(c.steps.begin(), c.steps.end(), [](const Step& s) { return holds_stress(s); });
}

MeasuredData read_measured_data(const std::filesystem::path& path) {
  const DataTable table = read_data_table(path);
  MeasuredData data;
  data.source = table.source;
  if (!table.names[0].empty()) {
    for (int k = 0; k < 2; ++k) {
      const auto axis = axis_of(table.names[k]);
      if (!axis)
        fail_at(table.source, table.header_line,
                "cannot tell what column " + quoted_text(table.names[k]) +
                    " holds: name the columns time, stretch (or shear) and stress, e.g. \"time,nominal_stress\"");
      (k == 0 ? data.x : data.y) = *axis;
    }
    // Three pairs pass: time with deformation, time with stress, and deformation with stress. So
    // "stretch,P11" is accepted and "P11,stretch" is refused.
    if (data.x == MeasuredAxis::stress || data.y == MeasuredAxis::time || data.x == data.y)
      fail_at(table.source, table.header_line,
              "the columns must be time or stretch first, then stress (or time, then stretch for a creep test), got " +
                  quoted_text(table.names[0] + "," + table.names[1]));
  } else if (table.declared) {
    // Relaxation: time and stress; creep: time and stretch; tension: stretch and stress.
    const bool timed = *table.declared == TestKind::relaxation || *table.declared == TestKind::creep;
    // y keeps its default of stress unless the test is creep, and kinds other than relaxation and
    // creep are read as deformation against stress.
    data.x = timed ? MeasuredAxis::time : MeasuredAxis::deformation;
    if (*table.declared == TestKind::creep) data.y = MeasuredAxis::deformation;
  } else {
    fail_at(table.source, 1,
            "cannot tell whether the first column is time or stretch: add a header row such as \"time,stress\" or "
            "\"stretch,stress\"");
  }
  for (const DataPoint& p : table.points) data.points.emplace_back(p.x, p.measured);
  return data;
}

void check_measured_data_fits(const Case& c, const MeasuredData& data) {
  // Only y needs testing, as read_measured_data leaves x as time or deformation.
  const bool creep = is_creep_case(c);
  if (creep && data.y == MeasuredAxis::stress)
    throw DriverError("--data " + data.source +
                      ": the plot of a creep test shows the deformation against time; give the file the columns "
                      "time and stretch (or shear)");
  if (!creep && data.y == MeasuredAxis::deformation)
    throw DriverError("--data " + data.source + ": the plot of this case shows stress; give the file a stress column");
}

}  // namespace viscohyper::driver
