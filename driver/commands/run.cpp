// viscohyper run [CASE] [--csv FILE] [--plot FILE.png|.svg] [--state] [--library PATH | --material @NAME]
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>

#include "commands/commands.hpp"
#include "common/error.hpp"
#include "host/library_resolution.hpp"
#include "host/simulation.hpp"
#include "platform/platform.hpp"
#include "report/csv.hpp"
#include "report/pending_file.hpp"
#include "report/plot.hpp"
#include "report/progress.hpp"
#include "report/summary.hpp"

namespace viscohyper::driver {
namespace {

struct RunOptions {
  std::string case_file;
  std::string csv;
  std::string plot;
  std::string library;
  std::string material;  // @NAME: the library a solver would load for it
  bool state = false;
};

void run(const RunOptions& options) {
  const Case c = load_case(options.case_file);
  const auto library_file =
      options.material.empty() ? library_path(options.library) : library_for_material(options.material);
  const UmatLibrary library(library_file);

  // Everything that can fail before the run is checked before it, and the
  // outputs exist only as temporary files until all of them are complete.
  std::optional<PlotFormat> format;
  std::filesystem::path gnuplot;
  if (!options.plot.empty()) {
    format = plot_format_of(options.plot);
    gnuplot = find_gnuplot();
  }
  if (!options.csv.empty() && !options.plot.empty() &&
      std::filesystem::absolute(options.csv).lexically_normal() ==
          std::filesystem::absolute(options.plot).lexically_normal())
    throw DriverError("--csv and --plot name the same file " + options.csv);
  std::unique_ptr<PendingFile> csv, plot;
  if (!options.csv.empty()) csv = std::make_unique<PendingFile>(options.csv);
  if (!options.plot.empty()) plot = std::make_unique<PendingFile>(options.plot);

  ProgressReporter progress(std::cerr, platform::stderr_is_terminal());
  const auto start = std::chrono::steady_clock::now();
  const History history = simulate(library, c, [&](double t, double end) { progress.update(t, end); });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  progress.finish();

  if (csv) csv->write([&](std::ostream& out) { write_csv(out, history, options.state); });
  if (plot) render_plot(c, history, gnuplot, plot->temporary(), *format);
  if (csv) csv->commit();
  if (plot) plot->commit();

  std::cout << run_summary(c, history, {library_file, seconds});
  if (csv)
    std::cout << "  wrote " << options.csv << " (" << history.samples.size() << " rows"
              << (options.state ? ", with state variables" : "") << ")\n";
  if (plot) std::cout << "  wrote " << options.plot << "\n";
}

}  // namespace

void add_run_command(CLI::App& app) {
  auto options = std::make_shared<RunOptions>();
  CLI::App* command = app.add_subcommand(
      "run", "Run a load case at one material point, calling umat_ as a solver does, and summarise it");
  command->add_option("case", options->case_file,
                      "Case file (TOML); without one, the embedded default: a uniaxial ramp to stretch 1.5 in 1 s, "
                      "a 100 s hold and unloading");
  CLI::Option* csv = command->add_option("--csv", options->csv, "Write one row per converged increment to FILE")
                         ->type_name("FILE");
  command->add_option("--plot", options->plot, "Plot stress against time and deformation with gnuplot (.png or .svg)")
      ->type_name("FILE");
  command->add_flag("--state", options->state, "Add the 24 state variables to the CSV as sdv1..sdv24")->needs(csv);
  CLI::Option* library = command->add_option("--library", options->library,
                      "Material library exporting umat_ (default: libviscohyper beside this program)")
      ->type_name("PATH");
  command->add_option("--material", options->material,
                      "Load the library a solver loads for this material name: @VISCOHYPER finds libVISCOHYPER.so "
                      "(.dll) on LD_LIBRARY_PATH (PATH on Windows), then in the system library directories")
      ->type_name("@NAME")
      ->excludes(library);
  command->callback([options] { run(*options); });
}

}  // namespace viscohyper::driver
