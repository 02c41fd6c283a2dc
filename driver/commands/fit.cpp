// viscohyper fit INPUT... [--residual absolute|relative] [--bulk K | --poisson NU] [--joint] [--stable]
//                [--stress-unit UNIT] [--time-unit UNIT] [--columns A,B[,C]] [--allow-unstable] [--toml FILE] [--deck FILE]
//                [--plot FILE.png|.svg] [--json FILE|-] [--library PATH]
//                [--tref T] [--shift wlf|arrhenius] [--branches N|auto] [--tolerance SHARE] [--master-csv FILE]
#include <iostream>
#include <memory>
#include <optional>

#include "commands/fit.hpp"

#include "commands/commands.hpp"
#include "common/error.hpp"
#include "fit/fit_json.hpp"
#include "fit/fit_report.hpp"
#include "fit/joint_spectrum.hpp"
#include "fit/resampling.hpp"
#include "fit/sweep_fit.hpp"
#include "report/json_report.hpp"
#include "report/pending_file.hpp"
#include "report/progress.hpp"

namespace viscohyper::driver {
namespace {

struct FitOptions {
  std::vector<std::string> inputs;
  std::string residual;
  std::optional<double> bulk, poisson;
  bool joint = false;
  bool stable = false;
  bool allow_unstable = false;
  Units units;
  std::vector<std::string> columns;
  std::string toml, deck, plot, json, library;
  // Temperature sweeps and N-term spectra (fit/sweep_fit).
  std::optional<double> tref;
  std::string shift, branches, master_csv;
  double tolerance = SpectrumSettings{}.tolerance;
};

bool is_fit_case(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == ".toml";
}

FitInput gather_input(const FitOptions& options) {
  FitInput input;
  input.source = COMMAND_LINE_SOURCE;
  bool have_case = false;
  for (const auto& name : options.inputs)
    if (is_fit_case(name)) {
      if (have_case) throw DriverError("give one fit case (.toml) at most; " + name + " is a second one");
      input = read_fit_case(name);
      have_case = true;
    }
  TestDeclaration declared;
  declared.columns = options.columns;
  for (const auto& name : options.inputs)
    if (!is_fit_case(name)) input.curves.push_back(read_test_curve(name, declared));
  if (!have_case) input.title = input.curves.size() == 1 ? input.curves.front().source : "fit";
  if (options.bulk) {
    input.bulk = options.bulk;
    input.poisson.reset();
  }
  if (options.poisson) {
    input.poisson = options.poisson;
    input.bulk.reset();
  }
  settle_units(input, options.units);
  if (!holds_several_temperatures(input)) check_single_temperature(input);
  return input;
}

// A sweep at several temperatures takes the spectrum's path, and so do data
// at one temperature over more decades than three branches follow, or with
// N terms asked for; --branches 3 at one temperature is the three-branch fit.
bool takes_spectrum(const FitInput& input, const FitOptions& options) {
  if (holds_several_temperatures(input)) return true;
  if (options.branches.empty()) return viscous_span_decades(input) > AUTO_BRANCHES_DECADES;
  return options.branches == "auto" || std::stoi(options.branches) != CLASSIC_BRANCHES;
}

// --residual, else the fit case's, else relative.
ResidualKind residual_of(const FitOptions& options, const FitInput& input) {
  const std::string name = !options.residual.empty() ? options.residual : input.residual.value_or("relative");
  return name == "absolute" ? ResidualKind::absolute : ResidualKind::relative;
}

void fit_spectrum_path(const FitOptions& options, FitInput input) {
  SweepSettings sweep;
  sweep.reference = options.tref;
  sweep.law = options.shift == "wlf"         ? ShiftLawChoice::wlf
              : options.shift == "arrhenius" ? ShiftLawChoice::arrhenius
                                             : ShiftLawChoice::best;
  if (!options.branches.empty() && options.branches != "auto") sweep.branches = std::stoi(options.branches);
  sweep.tolerance = options.tolerance;

  std::vector<std::pair<std::string, std::string>> named;
  for (const auto& [option, name] : {std::pair{"--toml", &options.toml}, {"--deck", &options.deck},
                                     {"--json", &options.json}, {"--master-csv", &options.master_csv},
                                     {"--plot", &options.plot}})
    if (!name->empty()) named.emplace_back(option, *name);
  require_distinct_outputs(named);
  std::optional<PlotFormat> format;
  std::filesystem::path gnuplot;
  if (!options.plot.empty()) {
    format = plot_format_of(options.plot);
    gnuplot = find_gnuplot();
  }
  std::unique_ptr<PendingFile> toml, deck, json, master, plot;
  if (!options.plot.empty()) plot = std::make_unique<PendingFile>(options.plot);
  if (!options.toml.empty()) toml = std::make_unique<PendingFile>(options.toml);
  if (!options.deck.empty()) deck = std::make_unique<PendingFile>(options.deck);
  if (!options.json.empty()) json = std::make_unique<PendingFile>(options.json);
  if (!options.master_csv.empty()) master = std::make_unique<PendingFile>(options.master_csv);
  const auto outputs = {toml.get(), deck.get(), json.get(), master.get(), plot.get()};
  bool stdout_taken = false;
  for (auto* file : outputs) stdout_taken = stdout_taken || (file && file->is_standard_output());
  std::ostream& report = stdout_taken ? std::cerr : std::cout;

  // The staged fit's hyperelastic part from the tension curves, first.
  auto hyperelastic = input.hyperelastic;
  std::optional<double> bulk = input.bulk;
  FitInput tension = input;
  tension.curves.clear();
  for (const auto& c : input.curves)
    if (c.hyperelastic_test()) tension.curves.push_back(c);
  const bool staged_tension = !hyperelastic && !tension.curves.empty();
  std::optional<UmatLibrary> library;
  if (staged_tension) {
    check_single_temperature(tension);
    library.emplace(library_path(options.library));
    FitSettings settings;
    settings.residual = residual_of(options, input);
    settings.stable = options.stable || input.stable.value_or(false);
    const FitResult staged = fit_material(*library, tension, settings);
    hyperelastic.emplace();
    std::copy_n(staged.constants.begin() + W1_0_SLOT, HYPERELASTIC_CONSTANT_COUNT, hyperelastic->begin());
    bulk = staged.bulk.value;
  }
  SweepFitResult result = fit_sweep(input, sweep, hyperelastic, bulk, input.poisson.value_or(DEFAULT_POISSON));
  // --joint: the hyperelastic part and the spectrum's strengths refined together.
  std::optional<JointSpectrumRefinement> joint;
  if (options.joint) {
    if (!staged_tension)
      throw DriverError("--joint refines the hyperelastic part fitted to tension curves together with the spectrum: " +
                        std::string(input.hyperelastic ? "the fit case holds the hyperelastic part" : "there is no tension curve"));
    joint = refine_spectrum_jointly(*library, tension.curves, residual_of(options, input), input, result);
  }

  if (toml) toml->write([&](std::ostream& out) { out << sweep_material_toml(input, result); });
  if (deck) deck->write([&](std::ostream& out) { out << sweep_deck_fragment(input, result); });
  if (json) json->write([&](std::ostream& out) {
    nlohmann::ordered_json facts = sweep_json(input, result);
    if (joint) facts["joint"] = joint_spectrum_json(*joint);
    out << json_text(facts);
  });
  if (master) master->write([&](std::ostream& out) { out << master_curve_csv(result); });
  if (plot) render_sweep_plot(input, result, gnuplot, plot->temporary(), *format);
  for (auto* file : outputs)
    if (file) file->commit();
  report << sweep_report(input, result);
  if (joint) report << joint_spectrum_report(*joint, input.units.stress);
  for (auto* file : outputs)
    if (file) report << "wrote " << file->display_name() << "\n";
}

void fit(const FitOptions& options) {
  FitInput input = gather_input(options);
  // A test machine's log at a constant rate: each decade of time made to count alike.
  resample_dense_logs(input);
  if (takes_spectrum(input, options)) {
    fit_spectrum_path(options, std::move(input));
    return;
  }
  FitSettings settings;
  settings.residual = residual_of(options, input);
  settings.joint = options.joint;
  settings.stable = options.stable || input.stable.value_or(false);
  const UmatLibrary library(library_path(options.library));

  // Outputs are checked and opened as temporary files before the fit, and
  // renamed only once all of them are written.
  StagedOutputs outputs(
      {{"--toml", options.toml}, {"--deck", options.deck}, {"--plot", options.plot}, {"--json", options.json}});
  PendingFile* toml = outputs["--toml"];
  PendingFile* deck = outputs["--deck"];
  PendingFile* plot = outputs["--plot"];
  PendingFile* json = outputs["--json"];
  std::optional<PlotFormat> format;
  std::filesystem::path gnuplot;
  if (!options.plot.empty()) {
    format = plot_format_of(options.plot);
    gnuplot = find_gnuplot();
  }

  // An output on standard output moves the report to standard error.
  std::ostream& report = outputs.report();

  // A fit of many simulations takes seconds: a line on a terminal says how far it is.
  ProgressReporter progress(std::cerr, platform::stderr_is_terminal());
  settings.progress = [&progress](const std::string& status) { progress.update(status); };
  const FitResult result = fit_material(library, input, settings);
  progress.finish();
  // Constants unstable where the data lie are no material to hand on: the
  // report says why, and no constants are written unless asked for anyway.
  // The JSON is that report, so a script sees the verdicts that stopped it.
  if (result.unstable_inside_data && !options.allow_unstable) {
    if (json) {
      json->write([&](std::ostream& out) { out << json_text(fit_json(input, result)); });
      json->commit();
    }
    report << fit_report(input, result);
    throw DriverError(unstable_fit_refusal(input, result));
  }

  if (toml) toml->write([&](std::ostream& out) { out << material_toml_block(input, result); });
  if (deck) deck->write([&](std::ostream& out) { out << deck_fragment(input, result); });
  if (plot) render_fit_plot(library, input, result, gnuplot, plot->temporary(), *format);
  if (json) json->write([&](std::ostream& out) { out << json_text(fit_json(input, result)); });
  outputs.commit_all();

  report << fit_report(input, result);
  for (PendingFile* file : outputs.files()) report << "wrote " << file->display_name() << "\n";
}

}  // namespace

void add_fit_command(CLI::App& app) {
  auto options = std::make_shared<FitOptions>();
  CLI::App* command = app.add_subcommand(
      "fit", "Fit the constants to test data: w1_0..w2_0 to tension curves, g1..g3 and tau1..tau3 to relaxation, "
      "creep and dynamic (DMA) data");
  command
      ->add_option("inputs", options->inputs,
                   "A fit case (.toml) listing the data files, and/or CSV files that declare their test in a comment "
                   "line: '# test = uniaxial' (equibiaxial, planar: columns stretch, nominal stress); "
                   "'# test = relaxation' with '# stretch = 1.5' and '# ramp_time = 0.1' (columns time, nominal "
                   "stress); '# test = creep' with '# stress = 0.5' and '# ramp_time = 0.1' (columns time, stretch); "
                   "'# test = dma' with '# modulus = shear' or 'tensile' (columns frequency [Hz], storage, loss); "
                   "'# test = biaxial' (columns lambda1, lambda2, P1, P2, and a path column where the file holds "
                   "several paths); '# test = simple-shear' (columns gamma, shear stress); or the CSV of "
                   "viscohyper run --csv, whose steps tell the test. Commas, semicolons or tabs and decimal commas are "
                   "sniffed; columns are chosen by header name (a strain column is read as the stretch) or --columns")
      ->required()
      ->type_name("FILE");
  command->add_option("--residual", options->residual,
                      "Residual of each point: relative (default; error over the measured stress) or absolute "
                      "(error in nominal stress)")
      ->check(CLI::IsMember({"absolute", "relative"}));
  auto* bulk = command->add_option("--bulk", options->bulk, "Bulk modulus K, in the stress unit of the data")
                   ->type_name("K")
                   ->check(positive_number());
  command->add_option("--poisson", options->poisson,
                      "Poisson's ratio from which K follows with the fitted shear modulus (default 0.4999)")
      ->type_name("NU")
      ->check(open_interval(-1.0, 0.5))
      ->excludes(bulk);
  command->add_flag("--joint", options->joint,
                    "After the staged fit, refine all ten constants (K held) together on every curve, and report both");
  command->add_flag("--stable", options->stable,
                    "Hold the hyperelastic constants to ones stable (Drucker) in uniaxial, equibiaxial and planar "
                    "loading over the data's stretches and λ = 0.1–10, and report the misfit against the "
                    "unconstrained optimum");
  command->add_flag("--allow-unstable", options->allow_unstable,
                    "Write the constants even when they are unstable inside the stretch span of the data");
  command->add_option("--toml", options->toml, "Write the constants as a [material] block for viscohyper run")
      ->type_name("FILE");
  command->add_option("--deck", options->deck,
                      "Write a deck fragment: *MATERIAL, *USER MATERIAL, CONSTANTS=11 and *DEPVAR")
      ->type_name("FILE");
  command->add_option("--plot", options->plot, "Plot the data and the fitted material with gnuplot (.png or .svg)")
      ->type_name("FILE");
  command->add_option("--json", options->json,
                      "Write the facts of the report as JSON to FILE ('-': standard output, the report then goes to "
                      "standard error); fields in the README")
      ->type_name("FILE|-");
  command->add_option("--stress-unit", options->units.stress,
                      "The stress unit of the data and the constants (default: the fit case's [units], or what the "
                      "column headers name, e.g. nominal_stress_kPa)")
      ->type_name("UNIT")
      ->check(unit_name());
  command->add_option("--time-unit", options->units.time,
                      "The time unit of the data and the relaxation times (default: the fit case's [units], or what "
                      "the column headers name, e.g. time_s)")
      ->type_name("UNIT")
      ->check(unit_name());
  command
      ->add_option("--columns", options->columns,
                   "The columns of the CSV files to read, by header name or number from 1, in the order of the test's "
                   "columns (stretch or strain, nominal stress; time, stress; frequency, storage, loss; lambda1, "
                   "lambda2, P1, P2; gamma, shear stress); default: chosen by their header names")
      ->delimiter(',')
      ->type_name("A,B[,C[,D]]");
  command->add_option("--tref", options->tref,
                      "Temperature sweeps: the reference temperature of the shift factors and the relaxation times "
                      "(default: the data's temperature nearest the middle of their range)")
      ->type_name("T");
  command->add_option("--shift", options->shift,
                      "Temperature sweeps: the shift law written with the material (default: the better of the two)")
      ->check(CLI::IsMember({"wlf", "arrhenius"}));
  command
      ->add_option("--branches", options->branches,
                   "Viscous branches: N (1 to " + std::to_string(MAX_BRANCHES) +
                       ") or auto, the fewest within 1 % of the best (default: auto for temperature sweeps and data "
                       "over more than four decades of time or frequency, else 3: the three-branch fit)")
      ->type_name("N|auto")
      ->check([](const std::string& value) -> std::string {
        if (value == "auto") return {};
        try {
          std::size_t used = 0;
          const int n = std::stoi(value, &used);
          if (used == value.size() && n >= 1 && n <= MAX_BRANCHES) return {};
        } catch (const std::exception&) {
        }
        return "expected auto or a whole number from 1 to " + std::to_string(MAX_BRANCHES) + ", got " + value;
      });
  command
      ->add_option("--tolerance", options->tolerance,
                   "--branches auto: the fewest terms whose deviation stays within this share of the best "
                   "(default 0.01)")
      ->type_name("SHARE")
      ->check(CLI::Range(0.0, 10.0));
  command->add_option("--master-csv", options->master_csv,
                      "Temperature sweeps and spectra: write the master curve (reduced abscissa, moduli, temperature, "
                      "and the spectrum's moduli) as CSV")
      ->type_name("FILE");
  command->add_option("--library", options->library,
                      "Material library exporting umat_ (default: libviscohyper beside this program)")
      ->type_name("PATH");
  command->callback([options] { fit(*options); });
}

}  // namespace viscohyper::driver
