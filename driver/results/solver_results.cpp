/*
 * Joins what a solver job left in its two files into one list of increments, and shows that list
 * as CSV, plot and text. The .sta attempts create the increments and count their cut-backs; the
 * total forces of the .dat are then filed into them by step and increment number. force_columns
 * fixes the order of the forces, and each increment's forces vector runs parallel to it, with an
 * empty entry where nothing was printed. The plot and the summary leave out columns that carry
 * only rounding, while the CSV keeps them all.
 */
#include "results/solver_results.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <sstream>

#include "common/error.hpp"

namespace viscohyper::driver {
namespace {

// A component whose largest |force| stays below this share of the largest
// of all is only the rounding of equilibrium: left off the plot.
constexpr double NEGLIGIBLE_FORCE_SHARE = 1e-6;
// Cut-back attempts take the second plot colour, since the converged ones in the same panel use
// the first.
constexpr const char* CUT_BACK_COLOUR = PLOT_COLOURS[1];

// Whether a force column carries force, beyond the rounding of equilibrium.
bool carries_force(const JobResults& results, std::size_t column) {
  double largest = 0.0, column_largest = 0.0;
  for (const JobIncrement& i : results.increments)
    for (std::size_t c = 0; c < i.forces.size(); ++c)
      if (i.forces[c]) {
        largest = std::max(largest, std::abs(*i.forces[c]));
        if (c == column) column_largest = std::max(column_largest, std::abs(*i.forces[c]));
      }
  // With a largest force of 1000, a column must exceed 0.001 to count. The strict comparison also
  // drops every column when all forces are zero.
  return column_largest > NEGLIGIBLE_FORCE_SHARE * largest;
}

std::string counted(std::size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

JobResults job_results(const std::string& job, const std::vector<DatTable>& dat, const std::filesystem::path& dat_file,
                       const std::vector<StaAttempt>& sta) {
  JobResults results;
  results.job = job;
  // Where each set's columns begin. With three components for each set, the first set starts at 0
  // and the second at 3.
  std::map<std::string, std::size_t> first_column;
  for (const DatTable& table : dat) {
    // The first total table of a set fixes its columns; later ones, from other increments, only
    // bring values and are read in the last loop.
    if (!table.is_total() || first_column.count(table.set)) continue;
    first_column[table.set] = results.force_columns.size();
    results.sets.push_back(table.set);
    for (const std::string& c : table.components) results.force_columns.push_back(table.set + "_" + c);
  }
  if (results.sets.empty())
    fail_at(dat_file.string(), 0,
            "prints no total force: ask the deck for one per step (*NODE PRINT, NSET=..., TOTALS=ONLY with RF)");

  // Maps step and increment number to a position in results.increments. Positions stay valid as
  // the vector grows, which pointers would not.
  std::map<std::pair<int, int>, std::size_t> index;
  for (const StaAttempt& a : sta) {
    const auto key = std::make_pair(a.step, a.increment);
    auto found = index.find(key);
    if (found == index.end()) {
      JobIncrement increment;
      increment.step = a.step;
      increment.increment = a.increment;
      // Starts at zero because every attempt, the one that creates the entry included, adds one
      // below.
      increment.attempts = 0;
      increment.forces.assign(results.force_columns.size(), std::nullopt);
      found = index.emplace(key, results.increments.size()).first;
      results.increments.push_back(std::move(increment));
    }
    JobIncrement& increment = results.increments[found->second];
    ++increment.attempts;
    // Each attempt overwrites the time, so the last one's stays unless a force table gives its own
    // later.
    increment.time = a.total_time;
    // Two failed attempts and a converged one leave attempts at 3, the converged count in
    // iterations and the two others in cut_back_iterations.
    if (a.converged)
      increment.iterations = a.iterations;
    else
      increment.cut_back_iterations.push_back(a.iterations);
  }
  // An increment whose attempts all failed ends the .sta when the job stopped.
  if (!sta.empty() && !sta.back().converged) {
    const JobIncrement& last = results.increments.back();
    results.stopped = "step " + std::to_string(last.step) + ", increment " + std::to_string(last.increment) +
                      " did not converge (" + std::to_string(last.attempts) + " attempts, the last at t = " +
                      format_significant(sta.back().total_time, 6) + ")";
    // Dropped only after the message is built, since `last` refers to this element. Its entry in
    // the index remains, now pointing past the end.
    results.increments.pop_back();
  }

  for (const DatTable& table : dat) {
    if (!table.is_total()) continue;
    const auto found = index.find({table.step, table.increment});
    // The size check catches the increment dropped above, which the index still knows. fail_at
    // must not return, as the lines after it use the position found.
    if (found == index.end() || found->second >= results.increments.size())
      fail_at(dat_file.string(), table.line,
              "step " + std::to_string(table.step) + ", increment " + std::to_string(table.increment) +
                  " is printed but the .sta has no converged increment of that number: the two files are not of "
                  "one run");
    JobIncrement& increment = results.increments[found->second];
    increment.time = table.time;
    const std::size_t first = first_column.at(table.set);
    // Components the table lacks keep their empty entry. The values come from the first row, so a
    // total table must have one.
    for (std::size_t c = 0; c < table.components.size() && first + c < increment.forces.size(); ++c)
      increment.forces[first + c] = table.rows.front()[c];
  }
  return results;
}

void write_job_csv(std::ostream& out, const JobResults& results) {
  out << "time,step,increment,attempts,iterations";
  for (const std::string& c : results.force_columns) out << ',' << c;
  out << '\n';
  for (const JobIncrement& i : results.increments) {
    out << format_number(i.time) << ',' << i.step << ',' << i.increment << ',' << i.attempts << ',' << i.iterations;
    // A force that was not printed leaves its field empty, so the columns stay aligned and a gap
    // is not mistaken for zero.
    for (const auto& f : i.forces) out << ',' << (f ? format_number(*f) : "");
    out << '\n';
  }
}

Plot job_plot(const JobResults& results) {
  Plot plot;
  int cut_backs = 0;
  // Every attempt but the last was cut back: 3 attempts are 2 cut-backs.
  for (const JobIncrement& i : results.increments) cut_backs += i.attempts - 1;
  plot.title = results.job + ": " + counted(results.increments.size(), "increment", "increments") + ", " +
               counted(static_cast<std::size_t>(cut_backs), "cut-back", "cut-backs");
  if (!results.stopped.empty()) plot.title += " (stopped: " + results.stopped + ")";

  PlotPanel force{"total reaction force of each set", "time t", "force", false, "", {}};
  std::size_t colour = 0;
  for (std::size_t c = 0; c < results.force_columns.size(); ++c) {
    if (!carries_force(results, c)) continue;
    PlotSeries series;
    for (const JobIncrement& i : results.increments)
      if (i.forces[c]) series.points.emplace_back(i.time, *i.forces[c]);
    // A curve equal to one drawn already (two components alike by symmetry)
    // is dashed over it, so both show.
    const bool repeats = std::any_of(force.series.begin(), force.series.end(),
                                     [&](const PlotSeries& drawn) { return drawn.points == series.points; });
    // The colour advances only for curves drawn, so a skipped column uses none up.
    series.style = line_point_style(plot_colour(colour++), 0.5, repeats);
    series.title = results.force_columns[c];  // "TOP_fz": written "TOP fz", so no subscript
    std::replace(series.title.begin(), series.title.end(), '_', ' ');
    force.series.push_back(std::move(series));
  }

  PlotPanel iterations{"iterations of each increment", "increment (in the order run)", "iterations", false, "", {}};
  PlotSeries converged{{}, point_style(PLOT_COLOURS[0]), "converged", false};
  PlotSeries failed{{}, point_style(CUT_BACK_COLOUR, 2, 1.2, 2.0),
                    "attempt cut back", false};
  for (std::size_t n = 0; n < results.increments.size(); ++n) {
    const JobIncrement& i = results.increments[n];
    // The x is the place in the run, counted from 1 across all steps, because an increment number
    // identifies an increment only together with its step. Cut-back attempts share the x of their
    // increment and so stand in the same column.
    converged.points.emplace_back(static_cast<double>(n + 1), i.iterations);
    for (const int it : i.cut_back_iterations) failed.points.emplace_back(static_cast<double>(n + 1), it);
  }
  iterations.series.push_back(std::move(converged));
  // Without cut-backs the series is left out, and the key has no entry for it.
  if (!failed.points.empty()) iterations.series.push_back(std::move(failed));
  plot.panels = {std::move(force), std::move(iterations)};
  return plot;
}

std::string job_summary(const JobResults& results) {
  std::ostringstream out;
  int cut_backs = 0, iterations = 0;
  for (const JobIncrement& i : results.increments) {
    cut_backs += i.attempts - 1;
    iterations += i.iterations;
  }
  out << results.job << ": " << counted(results.increments.size(), "converged increment", "converged increments")
      << ", " << counted(static_cast<std::size_t>(cut_backs), "cut-back", "cut-backs") << ", "
      << counted(static_cast<std::size_t>(iterations), "iteration", "iterations") << " in the converged attempts\n";
  // The force at the end of each step: its last increment with one printed.
  for (std::size_t c = 0; c < results.force_columns.size(); ++c) {
    if (!carries_force(results, c)) continue;
    std::string line;
    for (std::size_t n = 0; n < results.increments.size(); ++n) {
      const JobIncrement& i = results.increments[n];
      // The end of the list is tested first, so the next element is read only if there is one.
      // Increments of steps 1, 1, 2 give step ends at the second and the third.
      const bool step_ends = n + 1 == results.increments.size() || results.increments[n + 1].step != i.step;
      if (step_ends && i.forces[c])
        line += "  step " + std::to_string(i.step) + " (t = " + format_significant(i.time, 6) +
                "): " + format_significant(*i.forces[c], 6);
    }
    // A column without a force at any step end gets no line.
    if (!line.empty()) out << "  " << results.force_columns[c] << " at the end of each step:" << line << "\n";
  }
  if (!results.stopped.empty()) out << "  stopped: " << results.stopped << "\n";
  return out.str();
}

}  // namespace viscohyper::driver
