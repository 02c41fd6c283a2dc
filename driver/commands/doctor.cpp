// viscohyper doctor DECK [--material NAME] [--library PATH] [--json FILE|-]
#include "commands/doctor.hpp"

#include <iostream>
#include <memory>

#include "commands/commands.hpp"
#include "common/error.hpp"
#include "report/json_report.hpp"
#include "report/pending_file.hpp"
#include "doctor/doctor_json.hpp"
#include "doctor/setup_check.hpp"

namespace viscohyper::driver {

// CLI11 keeps references to the option fields and runs the callback only after this function has
// returned, so the options live in a shared_ptr whose copy in the callback keeps them alive.
void add_doctor_command(CLI::App& app) {
  struct DoctorOptions {
    std::string deck, material, library, json;
  };
  auto options = std::make_shared<DoctorOptions>();
  CLI::App* command = app.add_subcommand(
      "doctor", "Check a solver deck and the user-material library the way the solver will see them");
  command
      ->add_option("deck", options->deck,
                   "Solver input deck (.inp), its *INCLUDE files followed; or a case file (.toml), whose deck or "
                   "constants are checked")
      ->required()
      ->type_name("DECK");
  add_material_option(*command, options->material, nullptr,
                      "every material of the deck whose name starts with '@'; for a case file's own constants, the "
                      "library of @VISCOHYPER");
  command->add_option("--library", options->library,
                      "Library for the stability check when the solver's own cannot be loaded (default: "
                      "libviscohyper beside this program)")
      ->type_name("PATH");
  command->add_option("--json", options->json,
                      "Write the findings as JSON to FILE ('-': standard output, the report then goes to standard "
                      "error); fields in the README")
      ->type_name("FILE|-");
  command->callback([options] {
    // Stays an empty path when library_path throws a DriverError, so an unresolved library does
    // not stop the deck from being checked; other exception types still leave the callback.
    std::filesystem::path fallback;
    try {
      fallback = library_path(options->library);
    } catch (const DriverError&) {
    }
    StagedOutputs outputs({{"--json", options->json}});
    PendingFile* json = outputs["--json"];
    const SetupReport report = check_setup(options->deck, options->material, host_search_places(), fallback);
    // The findings are the report's, problems or not: a script reads them either way.
    if (json) {
      json->write([&](std::ostream& out) { out << json_text(doctor_json(report)); });
      // Committed before the report is printed and before the throw below, so the JSON is in place
      // even when the command ends in an error.
      json->commit();
    }
    outputs.report() << format_setup_report(report);
    // Thrown last, once both outputs are out, so that a setup with problems still gives a failing
    // exit status. The message counts them: one gives "1 problem", two give "2 problems".
    if (!report.passed())
      throw DriverError(options->deck + ": the setup has " + std::to_string(report.count(Severity::problem)) +
                        " problem" + (report.count(Severity::problem) == 1 ? "" : "s"));
  });
}

}  // namespace viscohyper::driver
