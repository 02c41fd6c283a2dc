// viscohyper results JOB [--csv FILE] [--plot FILE | --no-plot]
#include <iostream>
#include <memory>

#include "commands/commands.hpp"
#include "common/error.hpp"
#include "input/solver_output.hpp"
#include "report/pending_file.hpp"
#include "report/plot.hpp"
#include "results/solver_results.hpp"

namespace viscohyper::driver {
namespace {

// "runs/pad", "runs/pad.inp", "runs/pad.dat": the job runs/pad.
std::filesystem::path job_of(const std::string& given) {
  std::filesystem::path job(given);
  const std::string extension = job.extension().string();
  // Only the known endings are removed, as a job name may contain dots itself: "pad.v2" stays
  // whole, and "pad.v2.inp" becomes "pad.v2".
  if (extension == ".inp" || extension == ".dat" || extension == ".sta" || extension == ".frd") job.replace_extension();
  return job;
}

// Appends to the file name instead of replacing an extension, which would cut a dotted job name:
// "runs/pad.v2" with ".dat" gives "runs/pad.v2.dat", where replace_extension would give
// "runs/pad.dat". The suffix need not be an extension, as "-results.csv" shows.
std::filesystem::path with_suffix(const std::filesystem::path& job, const std::string& suffix) {
  return job.parent_path() / (job.filename().string() + suffix);
}

}  // namespace

void add_results_command(CLI::App& app) {
  struct ResultsOptions {
    std::string job;
    std::string csv;
    std::string plot;
    bool no_plot = false;
  };
  auto options = std::make_shared<ResultsOptions>();
  CLI::App* command = app.add_subcommand(
      "results", "Read a solver job's JOB.dat and JOB.sta: the total reaction forces and the iterations of each "
                 "increment, as CSV and a plot");
  command->add_option("job", options->job, "The job: its name as given to the solver's -i (JOB.inp, JOB.dat also do)")
      ->required()
      ->type_name("JOB");
  command->add_option("--csv", options->csv, "Write the history to FILE (default JOB-results.csv; '-': standard output)")
      ->type_name("FILE");
  auto* plot = command->add_option("--plot", options->plot,
                                   "Write the plot to FILE, .png or .svg (default JOB-results.png)")
                   ->type_name("FILE");
  command->add_flag("--no-plot", options->no_plot, "Write no plot (gnuplot is then not needed)")->excludes(plot);
  command->callback([options] {
    const std::filesystem::path job = job_of(options->job);
    const std::filesystem::path dat_file = with_suffix(job, ".dat"), sta_file = with_suffix(job, ".sta");
    // The default names are built from the job's path, so the outputs land beside the job and not
    // in the working directory.
    const std::string csv_name = options->csv.empty() ? with_suffix(job, "-results.csv").string() : options->csv;
    const std::string plot_name = options->plot.empty() ? with_suffix(job, "-results.png").string() : options->plot;
    // With --no-plot there is a single output and nothing it could collide with.
    if (!options->no_plot) require_distinct_outputs({{"--csv", csv_name}, {"--plot", plot_name}});
    // With --no-plot the format is a filler that is not used, since render_plot is then skipped.
    // Otherwise the format and gnuplot are settled here, so that a wrong ending or a missing
    // program ends the command before the job is read.
    const PlotFormat format = options->no_plot ? PlotFormat::png : plot_format_of(plot_name);
    const std::filesystem::path gnuplot = options->no_plot ? std::filesystem::path() : find_gnuplot();

    // The .dat first: it is what a mistyped job name is most often looked for in.
    const std::vector<DatTable> tables = read_dat_tables(dat_file);
    const JobResults results = job_results(job.filename().string(), tables, dat_file, read_sta_attempts(sta_file));

    // The CSV is written and the plot rendered before either is committed, so a failing gnuplot
    // does not leave a new CSV without its plot.
    PendingFile csv(csv_name);
    csv.write([&](std::ostream& out) { write_job_csv(out, results); });
    std::unique_ptr<PendingFile> image;
    if (!options->no_plot) {
      image = std::make_unique<PendingFile>(plot_name);
      render_plot(job_plot(results), gnuplot, image->temporary(), format);
    }
    csv.commit();
    if (image) image->commit();
    // Either output may occupy standard output; the summary then moves to standard error so as not
    // to mix with the data.
    std::ostream& report = csv.is_standard_output() || (image && image->is_standard_output()) ? std::cerr : std::cout;
    report << job_summary(results) << "wrote " << csv.display_name()
           << (image ? " and " + image->display_name() : std::string()) << "\n";
    // Comes after the commits and the summary, so a stopped job still leaves its converged
    // increments on disk while the command reports failure.
    if (!results.stopped.empty())
      throw DriverError("the job stopped: " + results.stopped + "; the converged increments are in " +
                        csv.display_name());
  });
}

}  // namespace viscohyper::driver
