/*
 * Carries one case from request to finished outputs. The case, library and any measured data are
 * read and gnuplot is located first; the simulation then fills a History, from which the report
 * facts, CSV and plot are made. Outputs are staged as pending files and committed after rendering,
 * so a failed rendering commits nothing. A run that loses equilibrium takes its own path: its
 * converged increments go to the CSV and plot, and the command still ends in an error, extended by
 * a stability cause when one is found.
 */
#include "run/run_command.hpp"

#include <chrono>
#include <filesystem>
#include <iostream>

#include "common/error.hpp"
#include "common/text.hpp"
#include "input/material_option.hpp"
#include "input/measured_data.hpp"
#include "platform/platform.hpp"
#include "report/csv.hpp"
#include "report/pending_file.hpp"
#include "run/run_plot.hpp"
#include "report/progress.hpp"
#include "run/run_json.hpp"
#include "run/run_summary.hpp"

namespace viscohyper::driver {
namespace {

// "57 converged increments to out.csv and their plot to out.png"
std::string what_was_written(const History& history, const PendingFile* csv, const PendingFile* plot) {
  // The first sample is the starting state, not an increment: 58 samples make 57 increments. An
  // empty history would wrap the unsigned subtraction, so at least one sample is required.
  const std::string increments = std::to_string(history.samples.size() - 1) + " converged increments";
  // With no CSV the plot is dereferenced untested; run_case throws before calling this when both
  // are null.
  if (!csv) return "the plot of " + increments + " to " + plot->display_name();
  return increments + " to " + csv->display_name() + (plot ? " and their plot to " + plot->display_name() : "");
}

// Where a stopped run's steps ask for stretches at which the hyperelastic
// part loses stability, that is most likely why equilibrium was lost.
std::string stability_cause(const UmatLibrary& library, const Case& c, const History& converged) {
  // The steps' targets count although the run stopped short of them: the instability that ended it
  // may lie between the last converged stretch and the target.
  const ReachedStretches asked = merged(reached_by_steps(c.steps), reached_by_history(converged));
  const auto unstable =
      stability_messages(long_term_stability_within(stability_ranges(library, c.material, asked), asked),
                         "inside the stretches the case's steps ask for (" + describe(asked) + ")")
          .unstable;
  // The leading "; " lets the caller append the result to its message unconditionally, as an empty
  // string adds nothing.
  return unstable ? "; " + *unstable : "";
}

}  // namespace

// The given stability ranges may be wider than the run, so they are first cut down to the
// stretches the history reached; an instability outside those gives no warning.
std::optional<std::string> run_stability_warning(const Case& c, const History& history,
                                                 const std::vector<ModeStability>& stability) {
  const ReachedStretches reached = reached_by_history(history);
  const auto unstable = stability_messages(long_term_stability_within(stability, reached),
                                           "inside the stretches this run reaches (" + describe(reached) + ")")
                            .unstable;
  if (!unstable) return std::nullopt;
  return located(c.source, 0, *unstable);
}

RunReport finished_run_report(const UmatLibrary& library, const Case& c, const History& history,
                              const RunFacts& facts) {
  RunFacts run_facts = facts;
  std::optional<History> without_predictor;
  // The comparison run costs a second full simulation, so it is made only when a predictor was on.
  // If it stops, its message becomes a fact of the report and the finished run still counts as
  // finished.
  if (run_facts.linear_predictor != LinearPredictor::off) {
    try {
      without_predictor = simulate(library, c);
      // Points into the local optional, which must stay alive and unchanged until run_report below
      // has used it.
      run_facts.without_predictor = &*without_predictor;
    } catch (const DriverError& stopped) {
      run_facts.without_predictor_stopped = stopped.what();
    }
  }
  RunReport report = run_report(c, history, run_facts);
  // One scan over what the steps ask for and the run reached (a creep
  // step's stretch is known only after it ran).
  const ReachedStretches reach = merged(reached_by_steps(c.steps), reached_by_history(history));
  if (const auto warning = run_stability_warning(c, history, stability_ranges(library, c.material, reach)))
    report.warnings.push_back(*warning);
  return report;
}

void run_case(const RunRequest& request) {
  const Case c = read_case_with_material(request.case_file, request.material);
  const auto library_file = material_library(request.material, request.library, request.convention);
  const UmatLibrary library(library_file, request.convention);

  // Everything that can fail before the run is checked before it, and the
  // outputs exist only as temporary files until all of them are complete.
  std::optional<PlotFormat> format;
  std::filesystem::path gnuplot;
  if (!request.plot.empty()) {
    format = plot_format_of(request.plot);
    gnuplot = find_gnuplot();
  }
  std::optional<MeasuredData> measured;
  if (!request.data.empty()) {
    measured = read_measured_data(request.data);
    // The fit is checked on the data as read, before the conversion to the case's units.
    check_measured_data_fits(c, *measured);
    convert_to_case_units(c, *measured);
  }
  StagedOutputs outputs({{"--csv", request.csv}, {"--plot", request.plot}, {"--json", request.json}});
  // A pointer is null when its option was not given, hence the test before each use below.
  PendingFile* csv = outputs["--csv"];
  PendingFile* plot = outputs["--plot"];
  PendingFile* json = outputs["--json"];
  // An output on standard output moves the human account to standard error.
  std::ostream& report = outputs.report();

  // Both files are rendered before either is committed, so a plot that fails to render does not
  // leave a new CSV beside an old plot.
  const auto write_outputs = [&](const History& history, const std::string& note) {
    if (csv) csv->write([&](std::ostream& out) { write_csv(out, history, request.state); });
    if (plot)
      render_plot(run_plot(c, history, {measured ? &*measured : nullptr, note}), gnuplot, plot->temporary(), *format);
    if (csv) csv->commit();
    if (plot) plot->commit();
  };

  ProgressReporter progress(std::cerr, platform::stderr_is_terminal());
  // The clock covers the simulation alone: setup comes before it, and the comparison run and the
  // rendering come after the reading is taken.
  const auto start = std::chrono::steady_clock::now();
  SimulationSettings settings;
  settings.linear_predictor = request.linear_predictor;
  History history;
  try {
    history = simulate(library, c, [&](double t, double end) { progress.update(t, end); }, settings);
  } catch (const RunNotConverged& stopped) {
    // Where equilibrium was lost is what the user needs to see: the
    // converged increments are written, and the run still fails.
    progress.finish();
    const History& converged = stopped.converged();
    const std::string cause = stability_cause(library, c, converged);
    // A stopped run writes no JSON report, so a request with --json alone also ends here, with the
    // hint on how to keep the increments.
    if (!csv && !plot)
      throw DriverError(std::string(stopped.what()) + " (--csv FILE or --plot FILE keeps the converged increments)" +
                        cause);
    const std::string reached = "t = " + with_unit(format_significant(converged.samples.back().time, 6), c.units.time);
    write_outputs(converged, "stopped: no equilibrium after " + reached);
    throw DriverError(std::string(stopped.what()) + "; wrote " + what_was_written(converged, csv, plot) +
                      ", up to " + reached + cause);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  progress.finish();

  RunFacts run_facts;
  run_facts.library = library_file;
  run_facts.seconds = seconds;
  run_facts.linear_predictor = settings.linear_predictor;
  const RunReport facts = finished_run_report(library, c, history, run_facts);
  // The JSON is rendered before write_outputs commits anything and committed last, so an error
  // while rendering any of the three leaves them all uncommitted.
  if (json) json->write([&](std::ostream& out) { out << json_text(run_json(facts)); });
  write_outputs(history, "");
  if (json) json->commit();

  // Printed after the commits, so the "wrote" lines describe files already in place.
  report << format_run_summary(facts);
  // Rows include the starting state, one more than the increments: 57 increments give 58 rows.
  if (csv)
    report << "  wrote " << (csv->is_standard_output() ? "the CSV to standard output" : csv->display_name())
           << " (" << history.samples.size() << " rows" << (request.state ? ", with state variables" : "") << ")\n";
  if (json)
    report << "  wrote " << (json->is_standard_output() ? "the JSON report to standard output" : json->display_name())
           << "\n";
  if (plot)
    report << "  wrote " << (plot->is_standard_output() ? "the plot to standard output" : plot->display_name()) << "\n";
}

}  // namespace viscohyper::driver
