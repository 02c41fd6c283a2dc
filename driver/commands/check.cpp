// viscohyper check [--library PATH] [--material NAME] [CASE] [--constants ...] [--state-variables N] [--json FILE|-]
//                  [--convention calculix|abaqus]
#include <iostream>
#include <memory>
#include <optional>

#include "check/abaqus_check.hpp"
#include "check/check_report.hpp"
#include "commands/commands.hpp"
#include "common/error.hpp"
#include "input/material_option.hpp"
#include "report/json_report.hpp"
#include "report/pending_file.hpp"

namespace viscohyper::driver {
namespace {

struct CheckOptions {
  std::string case_or_deck;
  std::string library;
  std::string material;
  std::vector<double> constants;
  int state_variables = 0;
  std::string json;
  std::string convention = "calculix";
};

// The Abaqus-convention check: its own table of checks.
void run_abaqus_check(const CheckOptions& options, const check::CheckInput& input) {
  // Reached after the input has been read. The table is printed before the throw, so a failing
  // library still shows which checks failed.
  const auto library_file = material_library(options.material, options.library, Convention::abaqus);
  const UmatLibrary library(library_file, Convention::abaqus);
  const check::AbaqusCheckReport report = check::run_abaqus_checks(library, input);
  std::cout << check::format_abaqus_check_report(report);
  if (!report.passed())
    throw DriverError(library_file.string() + ": " + std::to_string(report.failed()) + " of " +
                      std::to_string(report.rows.size()) + " checks fail");
}

// Reads the constants and the case first, then loads the library of the chosen convention, so an
// input error surfaces before any library code is loaded. The two flags carry what the option
// values cannot: a state_variables of 0 could be the default or typed by the user.
void run_check(const CheckOptions& options, bool constants_given, bool state_variables_given) {
  check::CheckRequest request;
  request.case_or_deck = options.case_or_deck;
  if (constants_given) request.constants = options.constants;
  if (state_variables_given) request.state_variables = options.state_variables;
  request.material = options.material;
  const check::CheckInput input = check::read_check_input(request);
  // Leaves before the JSON output is set up; add_check_command makes --json and --convention
  // exclude each other.
  if (options.convention == "abaqus") return run_abaqus_check(options, input);
  const auto library_file = material_library(options.material, options.library, Convention::calculix);
  const UmatLibrary library(library_file);

  // The outputs are set up before the checks run, because the choice of stream for the table
  // depends on where the JSON goes. `json` is null when no JSON was asked for.
  StagedOutputs outputs({{"--json", options.json}});
  PendingFile* json = outputs["--json"];
  // With the JSON on standard output, the table goes to standard error.
  std::ostream& text = outputs.report();

  const check::CheckReport report = check::run_checks(library, input);
  // The JSON is committed before the failure is thrown below, so a library that fails its checks
  // still leaves a complete report.
  if (json) {
    json->write([&](std::ostream& out) { out << json_text(check::check_report_json(report)); });
    json->commit();
  }
  text << check::format_check_report(report);
  if (json)
    text << "  wrote " << (json->is_standard_output() ? "the JSON report to standard output" : json->display_name())
         << "\n";
  // Failed checks end in an exception, which gives the command a failing exit status; the message
  // reads, for instance, "3 of 12 checks fail".
  if (!report.passed())
    throw DriverError(library_file.string() + ": " + std::to_string(report.failed()) + " of " +
                      std::to_string(report.rows.size()) + " checks fail");
}

}  // namespace

void add_check_command(CLI::App& app) {
  // CLI11 keeps references to these fields and writes to them while parsing, after this function
  // has returned. The callback's copy of the shared pointer keeps them alive until then.
  auto options = std::make_shared<CheckOptions>();
  CLI::App* command = app.add_subcommand(
      "check", "Check a user-material library as a solver will stress it: its tangent against finite differences, "
               "the linear predictor call and the host contract");
  command->add_option("case", options->case_or_deck,
                      "Case file (TOML: its constants, and its load path is checked too) or solver deck (*.inp: the "
                      "constants and *DEPVAR of its user material); without one, the embedded default's constants");
  CLI::Option* library = command->add_option("--library", options->library,
                                             "Material library exporting umat_ (default: libviscohyper beside this "
                                             "program)")
                             ->type_name("PATH");
  add_material_option(*command, options->material, library,
                      "the deck's one user material, and --library or the library beside this program; umat_ is "
                      "passed as amat the name given, upper-cased, else the deck's material's, else @VISCOHYPER");
  // Turning extra arguments off limits the option to one comma-separated argument; otherwise the
  // vector would also swallow a following word, as in --constants 1,2 deck.inp, where deck.inp is
  // the case.
  CLI::Option* constants = command->add_option("--constants", options->constants,
                                               "The constants passed in elconloc, comma-separated (any number, for "
                                               "any library)")
                               ->delimiter(',')
                               ->allow_extra_args(false)
                               ->type_name("V1,V2,...");
  CLI::Option* state_variables =
      command->add_option("--state-variables", options->state_variables,
                          "State variables per point the library declares (*DEPVAR; default: the deck's or 24)")
          ->type_name("N");
  CLI::Option* json = command->add_option("--json", options->json, "Write the report as JSON to FILE, or to standard output with -")
      ->type_name("FILE|-");
  add_convention_option(*command, options->convention)->excludes(json);
  // count() is read inside the callback because it is still zero while the options are being
  // registered. The captured option pointers belong to the CLI11 application.
  command->callback([options, constants, state_variables] {
    run_check(*options, constants->count() > 0, state_variables->count() > 0);
  });
}

}  // namespace viscohyper::driver
