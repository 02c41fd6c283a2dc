// viscohyper run [CASE] [--csv FILE|-] [--plot FILE.png|.svg] [--json FILE|-] [--data FILE] [--state]
//                [--library PATH | --material @NAME] [--linear-predictor step-start|every-increment]
//                [--convention calculix|abaqus]
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>

#include "commands/commands.hpp"
#include "common/error.hpp"
#include "common/text.hpp"
#include "host/library_resolution.hpp"
#include "host/simulation.hpp"
#include "host/stability.hpp"
#include "platform/platform.hpp"
#include "report/csv.hpp"
#include "report/json_report.hpp"
#include "input/measured_data.hpp"
#include "report/pending_file.hpp"
#include "report/run_plot.hpp"
#include "report/progress.hpp"
#include "report/summary.hpp"

namespace viscohyper::driver {
namespace {

struct RunOptions {
  std::string case_file;
  std::string csv;
  std::string plot;
  std::string json;
  std::string data;  // measured points drawn over the plot
  std::string library;
  std::string material;  // @NAME: the library a solver would load for it
  // Reaches only the CSV, as a switch to write_csv, which is why the option is declared to need
  // --csv.
  bool state = false;
  std::string linear_predictor;  // "", "step-start" or "every-increment"
  std::string convention = "calculix";
};

// The empty string of an option not given means off. An unknown word would mean off as well, but
// the IsMember check on the option stops it while parsing.
LinearPredictor linear_predictor(const std::string& when) {
  if (when == "step-start") return LinearPredictor::step_start;
  if (when == "every-increment") return LinearPredictor::every_increment;
  return LinearPredictor::off;
}

// "57 converged increments to out.csv and their plot to out.png"
std::string what_was_written(const History& history, const PendingFile* csv, const PendingFile* plot) {
  // One less than the number of samples: 58 samples give 57 increments, though the CSV has 58
  // rows. The history must hold at least one sample, since the unsigned subtraction would wrap to
  // a huge number at zero.
  const std::string increments = std::to_string(history.samples.size() - 1) + " converged increments";
  // Without a CSV the plot pointer is used unchecked, so callers must pass at least one of the
  // two.
  if (!csv) return "the plot of " + increments + " to " + plot->display_name();
  return increments + " to " + csv->display_name() + (plot ? " and their plot to " + plot->display_name() : "");
}

// Where a stopped run's steps ask for stretches at which the hyperelastic
// part loses stability, that is most likely why equilibrium was lost.
std::string stability_cause(const UmatLibrary& library, const Case& c, const History& converged) {
  // Joins the stretches the steps prescribe with those the converged increments reached, because a
  // stress-driven step may not tell beforehand how far the material will stretch.
  const ReachedStretches asked = merged(reached_by_steps(c.steps), reached_by_history(converged));
  const auto unstable =
      stability_messages(long_term_stability_within(stability_ranges(library, c.material, asked), asked),
                         "inside the stretches the case's steps ask for (" + describe(asked) + ")")
          .unstable;
  // Returns text ready to append to an error message, with its own separator, or nothing when no
  // instability was found in that range.
  return unstable ? "; " + *unstable : "";
}

// Checks the inputs, runs the simulation and publishes the outputs, in that order, with one branch
// for a run that loses equilibrium. Both ways out go through write_outputs, so a stopped run's CSV
// and plot are made just as a finished run's are; the difference is the note on the plot and the
// DriverError at the end.
void run(const RunOptions& options) {
  const Case c = load_case(options.case_file);
  const Convention convention = convention_named(options.convention);
  // The options exclude each other, so at most one is set; with neither, the empty --library text
  // goes to library_path, which then picks the default.
  const auto library_file = options.material.empty() ? library_path(options.library, convention)
                                                     : library_for_material(options.material);
  const UmatLibrary library(library_file, convention);

  // Everything that can fail before the run is checked before it, and the
  // outputs exist only as temporary files until all of them are complete.
  std::optional<PlotFormat> format;
  std::filesystem::path gnuplot;
  if (!options.plot.empty()) {
    // The format and the gnuplot path are set together and only when a plot was asked for. The
    // dereference of format in write_outputs relies on this.
    format = plot_format_of(options.plot);
    gnuplot = find_gnuplot();
  }
  std::optional<MeasuredData> measured;
  if (!options.data.empty()) {
    measured = read_measured_data(options.data);
    // The data are checked against the case before their units are converted, and both steps come
    // before the run, so unsuitable data cost no simulation time.
    check_measured_data_fits(c, *measured);
    convert_to_case_units(c, *measured);
  }
  StagedOutputs outputs({{"--csv", options.csv}, {"--plot", options.plot}, {"--json", options.json}});
  PendingFile* csv = outputs["--csv"];
  PendingFile* plot = outputs["--plot"];
  PendingFile* json = outputs["--json"];
  // An output on standard output moves the human account to standard error.
  std::ostream& report = outputs.report();

  // Writes both files in full before committing either, so a failure in gnuplot publishes no CSV.
  // The lambda captures by reference and must be called while this function's locals are alive, as
  // both uses do.
  const auto write_outputs = [&](const History& history, const std::string& note) {
    if (csv) csv->write([&](std::ostream& out) { write_csv(out, history, options.state); });
    if (plot)
      render_plot(run_plot(c, history, {measured ? &*measured : nullptr, note}), gnuplot, plot->temporary(), *format);
    if (csv) csv->commit();
    if (plot) plot->commit();
  };

  // Progress goes to standard error throughout, which leaves standard output free for a CSV or
  // JSON sent there with '-'.
  ProgressReporter progress(std::cerr, platform::stderr_is_terminal());
  // A steady clock, because a change of the system time during the run must not distort the
  // duration.
  const auto start = std::chrono::steady_clock::now();
  SimulationSettings settings;
  settings.linear_predictor = linear_predictor(options.linear_predictor);
  // Declared outside the try block because the summary and the outputs use it afterwards; it is
  // assigned only when simulate returns normally.
  History history;
  try {
    history = simulate(library, c, [&](double t, double end) { progress.update(t, end); }, settings);
  } catch (const RunNotConverged& stopped) {
    // Where equilibrium was lost is what the user needs to see: the
    // converged increments are written, and the run still fails.
    progress.finish();
    // A reference into the caught exception, valid until this handler is left, which covers all
    // its uses here.
    const History& converged = stopped.converged();
    const std::string cause = stability_cause(library, c, converged);
    // With neither output there is nowhere to keep the increments, so the message names the
    // options that would. A run with --json alone ends here too, as the JSON report is made for
    // finished runs only.
    if (!csv && !plot)
      throw DriverError(std::string(stopped.what()) + " (--csv FILE or --plot FILE keeps the converged increments)" +
                        cause);
    // Reads the last converged sample, so the exception has to carry at least one. The same text
    // goes into the plot's note and the error message, and the two therefore name the same time.
    const std::string reached = "t = " + with_unit(format_significant(converged.samples.back().time, 6), c.units.time);
    write_outputs(converged, "stopped: no equilibrium after " + reached);
    throw DriverError(std::string(stopped.what()) + "; wrote " + what_was_written(converged, csv, plot) +
                      ", up to " + reached + cause);
  }
  // Taken straight after the simulation, so the reported time leaves out the writing of files and
  // the gnuplot call.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  progress.finish();

  RunFacts run_facts;
  run_facts.library = library_file;
  run_facts.seconds = seconds;
  run_facts.linear_predictor = settings.linear_predictor;
  const RunReport facts = finished_run_report(library, c, history, run_facts);
  // The JSON is written to its pending file first but committed only after write_outputs has
  // returned. A plot that fails thus leaves the JSON uncommitted as well.
  if (json) json->write([&](std::ostream& out) { out << json_text(run_json(facts)); });
  write_outputs(history, "");
  if (json) json->commit();

  // Printed after the commits, so each "wrote" line speaks of an output already in place.
  report << format_run_summary(facts);
  if (csv)
    report << "  wrote " << (csv->is_standard_output() ? "the CSV to standard output" : csv->display_name()) << " (" << history.samples.size() << " rows"
           << (options.state ? ", with state variables" : "") << ")\n";
  if (json)
    report << "  wrote " << (json->is_standard_output() ? "the JSON report to standard output" : json->display_name())
           << "\n";
  if (plot)
    report << "  wrote " << (plot->is_standard_output() ? "the plot to standard output" : plot->display_name()) << "\n";
}

}  // namespace

// The order of registration matters: --csv, --plot, --linear-predictor and --library have to exist
// before the options that need or exclude them, which take a pointer to them or look them up by
// name with get_option.
void add_run_command(CLI::App& app) {
  auto options = std::make_shared<RunOptions>();
  CLI::App* command = app.add_subcommand(
      "run", "Run a load case at one material point, calling umat_ as a solver does, and summarise it");
  command->add_option("case", options->case_file,
                      "Case file (TOML), or a solver deck (.inp); without one, the embedded default: a uniaxial ramp "
                      "to stretch 1.5 in 1 s, a 100 s hold and unloading, which also runs a case without [[step]] "
                      "tables or a deck");
  CLI::Option* csv = command->add_option("--csv", options->csv,
                                         "Write one row per converged increment to FILE ('-': standard output, "
                                         "the summary then goes to standard error)")
                         ->type_name("FILE");
  command->add_option("--plot", options->plot, "Plot stress against time and deformation with gnuplot (.png or .svg)")
      ->type_name("FILE");
  command->add_option("--json", options->json,
                      "Write the facts of the summary as JSON to FILE ('-': standard output, the summary then goes "
                      "to standard error); fields in the README")
      ->type_name("FILE|-");
  CLI::Option* plot_option = command->get_option("--plot");
  // Needs --plot because the measured points are only drawn there; without a plot they would be
  // read and then go unused.
  command
      ->add_option("--data", options->data,
                   "Draw measured points over the plot: a CSV file of two columns, time or stretch against the stress "
                   "(time and stretch for a creep test), named in a header row or declared as for fit")
      ->type_name("FILE")
      ->needs(plot_option);
  command->add_option("--linear-predictor", options->linear_predictor,
                      "Begin increments with a solver's linear predictor call (ielas = 1 at the strain of the start "
                      "of the increment, J and F of the trial strain) whose tangent makes the first update: "
                      "step-start (the first increment of each step whose strains change, as the solver tested does) "
                      "or every-increment")
      ->type_name("WHEN")
      ->check(CLI::IsMember({"step-start", "every-increment"}));
  CLI::Option* predictor = command->get_option("--linear-predictor");
  // The two exclude each other, so a predictor can only be combined with the default convention,
  // "calculix".
  add_convention_option(*command, options->convention)->excludes(predictor);
  // Rejected without --csv, since the state variables appear in no other output.
  command->add_flag("--state", options->state, "Add the 24 state variables to the CSV as sdv1..sdv24")->needs(csv);
  CLI::Option* library = command->add_option("--library", options->library,
                      "Material library exporting umat_ (default: libviscohyper beside this program)")
      ->type_name("PATH");
  command->add_option("--material", options->material,
                      "Load the library a solver loads for this material name: @VISCOHYPER finds libVISCOHYPER.so "
                      "(.dll) on LD_LIBRARY_PATH (PATH on Windows), then in the system library directories")
      ->type_name("@NAME")
      ->excludes(library);
  // The pointer is captured by value, which keeps the options alive until run has finished.
  command->callback([options] { run(*options); });
}

}  // namespace viscohyper::driver
