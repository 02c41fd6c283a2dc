#include "fit/fit_command.hpp"

#include <algorithm>
#include <iostream>
#include <memory>

#include "common/error.hpp"
#include "fit/fit_json.hpp"
#include "fit/fit_plot.hpp"
#include "fit/fit_report.hpp"
#include "fit/joint_spectrum.hpp"
#include "fit/resampling.hpp"
#include "host/umat_library.hpp"
#include "platform/platform.hpp"
#include "report/json_report.hpp"
#include "report/pending_file.hpp"
#include "report/progress.hpp"

namespace viscohyper::driver {
namespace {

bool is_fit_case(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == ".toml";
}

// The outputs staged before the fit, with the plot's format and gnuplot
// found then too, so that a fit of minutes never ends in a name it cannot
// write.
struct Outputs {
  StagedOutputs files;
  std::optional<PlotFormat> format;
  std::filesystem::path gnuplot;

  explicit Outputs(const FitPlan& plan) : files(plan.outputs) {
    if (const PendingFile* plot = files["--plot"]) {
      format = plot_format_of(plot->target());
      gnuplot = find_gnuplot();
    }
  }
};

// What a fit of either path found.
struct FitOutcome {
  std::optional<FitResult> staged;
  std::optional<SweepFitResult> spectrum;
  std::optional<JointSpectrumRefinement> joint;  // --joint on the spectrum's path
};

// The three-branch staged fit, with a progress line on a terminal: a fit of
// many simulations takes seconds.
FitResult fit_staged(const UmatLibrary& library, const FitInput& input, const FitPlan& plan) {
  ProgressReporter progress(std::cerr, platform::stderr_is_terminal());
  FitSettings settings = plan.settings;
  settings.progress = [&progress](const std::string& status) { progress.update(status); };
  FitResult result = fit_material(library, input, settings);
  progress.finish();
  return result;
}

// The sweep's spectrum, its hyperelastic part that of the staged fit of the
// tension curves beside it (the library loaded only for those); with
// --joint, the hyperelastic part and the spectrum's strengths then refined
// together.
void fit_spectrum(const FitRequest& request, const FitInput& input, const FitPlan& plan, FitOutcome& outcome) {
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
    library.emplace(request.library);
    FitSettings settings;
    settings.residual = plan.settings.residual;
    settings.stable = plan.settings.stable;
    const FitResult staged = fit_material(*library, tension, settings);
    hyperelastic.emplace();
    std::copy_n(staged.constants.begin() + W1_0_SLOT, HYPERELASTIC_CONSTANT_COUNT, hyperelastic->begin());
    bulk = staged.bulk.value;
  }
  outcome.spectrum = fit_sweep(input, plan.sweep, hyperelastic, bulk, input.poisson.value_or(DEFAULT_POISSON));
  if (request.joint) {
    if (!staged_tension)
      throw DriverError("--joint refines the hyperelastic part fitted to tension curves together with the spectrum: " +
                        std::string(input.hyperelastic ? "the fit case holds the hyperelastic part"
                                                       : "there is no tension curve"));
    outcome.joint = refine_spectrum_jointly(*library, tension.curves, plan.settings.residual, input, *outcome.spectrum);
  }
}

// Constants unstable where the data lie are no material to hand on: the
// report says why, and no constants are written unless asked for anyway.
struct Judgement {
  bool refused = false;
  std::string refusal;  // the error the command ends with
};

Judgement judge_fit(const FitRequest& request, const FitInput& input, const FitOutcome& outcome) {
  if (!outcome.staged || !outcome.staged->unstable_inside_data || request.allow_unstable) return {};
  return {true, unstable_fit_refusal(input, *outcome.staged)};
}

void write_json(PendingFile* file, const nlohmann::ordered_json& json) {
  if (file) file->write([&](std::ostream& out) { out << json_text(json); });
}

// Writes what the judgement lets through and commits it, then the report
// and the names written. A refused fit writes its JSON alone, as that is
// the report a script reads to see the verdicts that stopped it.
void write_outputs(const UmatLibrary* library, const FitInput& input, const FitOutcome& outcome,
                   const Judgement& judgement, Outputs& outputs) {
  StagedOutputs& files = outputs.files;
  std::ostream& report = files.report();
  PendingFile* toml = files["--toml"];
  PendingFile* deck = files["--deck"];
  PendingFile* plot = files["--plot"];
  PendingFile* json = files["--json"];
  PendingFile* master = files["--master-csv"];
  if (outcome.staged) {
    const FitResult& result = *outcome.staged;
    if (judgement.refused) {
      write_json(json, fit_json(input, result));
      if (json) json->commit();
      report << fit_report(input, result);
      throw DriverError(judgement.refusal);
    }
    if (toml) toml->write([&](std::ostream& out) { out << material_toml_block(input, result); });
    if (deck) deck->write([&](std::ostream& out) { out << deck_fragment(input, result); });
    if (plot) render_plot(fit_plot(*library, input, result), outputs.gnuplot, plot->temporary(), *outputs.format);
    write_json(json, fit_json(input, result));
    files.commit_all();
    report << fit_report(input, result);
  } else {
    const SweepFitResult& result = *outcome.spectrum;
    if (toml) toml->write([&](std::ostream& out) { out << material_toml_block(input, result.material); });
    if (deck) deck->write([&](std::ostream& out) { out << deck_fragment(input, result.material); });
    nlohmann::ordered_json facts = sweep_json(input, result);
    if (outcome.joint) facts["joint"] = joint_spectrum_json(*outcome.joint);
    write_json(json, facts);
    if (master) master->write([&](std::ostream& out) { out << master_curve_csv(result); });
    if (plot) render_plot(sweep_plot(input, result), outputs.gnuplot, plot->temporary(), *outputs.format);
    files.commit_all();
    report << sweep_report(input, result);
    if (outcome.joint) report << joint_spectrum_report(*outcome.joint, input.units.stress);
  }
  for (const PendingFile* file : files.files()) report << "wrote " << file->display_name() << "\n";
}

}  // namespace

FitInput read_fit_input(const FitRequest& request) {
  FitInput input;
  input.source = COMMAND_LINE_SOURCE;
  bool have_case = false;
  for (const auto& name : request.inputs)
    if (is_fit_case(name)) {
      if (have_case) throw DriverError("give one fit case (.toml) at most; " + name + " is a second one");
      input = read_fit_case_as_written(name);
      have_case = true;
    }
  TestDeclaration declared;
  declared.columns = request.columns;
  for (const auto& name : request.inputs)
    if (!is_fit_case(name)) input.curves.push_back(read_test_curve(name, declared));
  if (!have_case) input.title = input.curves.size() == 1 ? input.curves.front().source : "fit";
  if (request.bulk) {
    input.bulk = request.bulk;
    input.poisson.reset();
  }
  if (request.poisson) {
    input.poisson = request.poisson;
    input.bulk.reset();
  }
  settle_units(input, request.units);
  if (!holds_several_temperatures(input)) check_single_temperature(input);
  return input;
}

FitPlan plan_fit(const FitRequest& request, const FitInput& input) {
  FitPlan plan;
  const bool spectrum =
      holds_several_temperatures(input) ||
      (request.branches.empty() ? viscous_span_decades(input) > AUTO_BRANCHES_DECADES
                                : request.branches == "auto" || std::stoi(request.branches) != CLASSIC_BRANCHES);
  plan.path = spectrum ? FitPath::spectrum : FitPath::staged;
  const std::string residual = !request.residual.empty() ? request.residual : input.residual.value_or("relative");
  plan.settings.residual = residual == "absolute" ? ResidualKind::absolute : ResidualKind::relative;
  plan.settings.joint = request.joint;
  plan.settings.stable = request.stable || input.stable.value_or(false);
  plan.sweep.reference = request.tref;
  plan.sweep.law = request.shift == "wlf"         ? ShiftLawChoice::wlf
                   : request.shift == "arrhenius" ? ShiftLawChoice::arrhenius
                                                  : ShiftLawChoice::best;
  if (!request.branches.empty() && request.branches != "auto") plan.sweep.branches = std::stoi(request.branches);
  plan.sweep.tolerance = request.tolerance;
  if (plan.path == FitPath::staged) {
    // The master curve is the spectrum's: a three-branch fit has none.
    if (!request.master_csv.empty())
      throw DriverError("--master-csv: the data are at one temperature and fitted with three branches, which make "
                        "no master curve; give --branches N or auto for a spectrum, or leave --master-csv out");
    plan.outputs = {{"--toml", request.toml}, {"--deck", request.deck}, {"--plot", request.plot},
                    {"--json", request.json}};
  } else {
    plan.outputs = {{"--toml", request.toml},
                    {"--deck", request.deck},
                    {"--json", request.json},
                    {"--master-csv", request.master_csv},
                    {"--plot", request.plot}};
  }
  return plan;
}

void run_fit(const FitRequest& request) {
  FitInput input = read_fit_input(request);
  const FitPlan plan = plan_fit(request, input);
  // A test machine's log at a constant rate: each decade of time made to count alike.
  resample_dense_logs(input);
  Outputs outputs(plan);
  FitOutcome outcome;
  std::unique_ptr<UmatLibrary> library;
  if (plan.path == FitPath::staged) {
    library = std::make_unique<UmatLibrary>(request.library);
    outcome.staged = fit_staged(*library, input, plan);
  } else {
    fit_spectrum(request, input, plan, outcome);
  }
  const Judgement judgement = judge_fit(request, input, outcome);
  write_outputs(library.get(), input, outcome, judgement, outputs);
}

}  // namespace viscohyper::driver
