// viscohyper run [CASE] [--csv FILE|-] [--plot FILE.png|.svg] [--json FILE|-] [--data FILE] [--state]
//                [--library PATH] [--material NAME] [--linear-predictor step-start|every-increment]
//                [--convention calculix|abaqus]
#include <memory>
#include <string>

#include "commands/commands.hpp"
#include "run/run_command.hpp"

namespace viscohyper::driver {
namespace {

// The options as CLI11 fills them; their values checked, they become the
// record run_case takes.
struct RunOptions {
  RunRequest request;
  std::string linear_predictor;  // "", "step-start" or "every-increment"
  std::string convention = "calculix";
};

LinearPredictor linear_predictor(const std::string& when) {
  if (when == "step-start") return LinearPredictor::step_start;
  if (when == "every-increment") return LinearPredictor::every_increment;
  return LinearPredictor::off;
}

}  // namespace

void add_run_command(CLI::App& app) {
  auto options = std::make_shared<RunOptions>();
  CLI::App* command = app.add_subcommand(
      "run", "Run a load case at one material point, calling umat_ as a solver does, and summarise it");
  command->add_option("case", options->request.case_file,
                      "Case file (TOML), or a solver deck (.inp); without one, the embedded default: a uniaxial ramp "
                      "to stretch 1.5 in 1 s, a 100 s hold and unloading, which also runs a case without [[step]] "
                      "tables or a deck");
  CLI::Option* csv = command->add_option("--csv", options->request.csv,
                                         "Write one row per converged increment to FILE ('-': standard output, "
                                         "the summary then goes to standard error)")
                         ->type_name("FILE");
  command
      ->add_option("--plot", options->request.plot,
                   "Plot stress against time and deformation with gnuplot (.png or .svg)")
      ->type_name("FILE");
  command->add_option("--json", options->request.json,
                      "Write the facts of the summary as JSON to FILE ('-': standard output, the summary then goes "
                      "to standard error); fields in the README")
      ->type_name("FILE|-");
  CLI::Option* plot_option = command->get_option("--plot");
  command
      ->add_option("--data", options->request.data,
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
  add_convention_option(*command, options->convention)->excludes(predictor);
  command->add_flag("--state", options->request.state, "Add the 24 state variables to the CSV as sdv1..sdv24")
      ->needs(csv);
  CLI::Option* library = command->add_option("--library", options->request.library,
                      "Material library exporting umat_ (default: libviscohyper beside this program)")
      ->type_name("PATH");
  add_material_option(*command, options->request.material, library,
                      "the deck's one user material, and --library or the library beside this program");
  command->callback([options] {
    RunRequest request = options->request;
    request.linear_predictor = linear_predictor(options->linear_predictor);
    request.convention = convention_named(options->convention);
    run_case(request);
  });
}

}  // namespace viscohyper::driver
