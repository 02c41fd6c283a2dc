// viscohyper info [CASE] [--json FILE|-] [--library PATH] [--material NAME] [--temperature T[,T...]]
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "commands/commands.hpp"
#include "host/stability.hpp"
#include "host/umat_library.hpp"
#include "info/info_json.hpp"
#include "input/material_option.hpp"
#include "report/json_report.hpp"
#include "info/material_info.hpp"
#include "report/pending_file.hpp"

namespace viscohyper::driver {

void add_info_command(CLI::App& app) {
  struct InfoOptions {
    std::string case_file;
    std::string library;
    std::string material;
    std::string json;
    std::vector<double> temperatures;
  };
  // Shared with the callback, which outlives this function; the references CLI11 holds to the
  // fields stay valid for as long as the callback does.
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command = app.add_subcommand(
      "info", "Explain the material constants of a case: moduli, Poisson's ratio, relaxation spectrum, stability");
  // Not marked as required, so without an argument case_file stays empty and is passed on that way
  // to read_case_with_material.
  command->add_option("case", options->case_file,
                      "Case file (TOML), or a solver deck (.inp) whose user material is explained; without one, the "
                      "embedded default");
  command->add_option("--library", options->library,
                      "Material library exporting umat_, used for the stability check (default: libviscohyper "
                      "beside this program)")
      ->type_name("PATH");
  // Has to follow the --library option above, since get_option throws when no option of that name
  // has been added yet.
  add_material_option(*command, options->material, command->get_option("--library"),
                      "the deck's one user material, and --library or the library beside this program");
  command->add_option("--json", options->json,
                      "Write the facts of the report as JSON to FILE ('-': standard output, the text then goes to "
                      "standard error); fields in the README")
      ->type_name("FILE|-");
  // The list is split at the commas before the check runs, so "20,60" is checked as two values and
  // an error message quotes the one entry that failed.
  command->add_option("--temperature", options->temperatures,
                      "Report a_T, the shifted relaxation times and G(t)/G∞ at these temperatures (comma-separated)")
      ->delimiter(',')
      ->check(CLI::Validator(
          [](const std::string& text) {
            char* end = nullptr;
            const double t = std::strtod(text.c_str(), &end);
            // The three conditions reject different texts: an empty or wordy entry leaves end at
            // the start, "20C" leaves it at the C, and "inf", "nan" or the overflowing "1e999"
            // parse fully but are not finite.
            return end != text.c_str() && *end == '\0' && std::isfinite(t)
                       ? std::string()
                       : "must be finite numbers, got \"" + text + "\"";
          },
          "", ""))
      ->type_name("T[,T...]");
  command->callback([options] {
    const Case c = read_case_with_material(options->case_file, options->material);
    // The library serves the stability check, called as the solver calls it.
    const Convention convention = material_convention(options->material);
    // The same convention serves to choose the library and to call it, so the two cannot disagree
    // about how umat_ expects its arguments.
    const UmatLibrary library(material_library(options->material, options->library, convention), convention);
    StagedOutputs outputs({{"--json", options->json}});
    PendingFile* json = outputs["--json"];
    // The stability ranges take in the stretches that the case's own steps reach, so the report
    // depends on the loading as well as on the constants.
    const MaterialReport report = material_report(c, stability_ranges(library, c.material, reached_by_steps(c.steps)),
                                                  options->temperatures);
    if (json) {
      json->write([&](std::ostream& out) { out << json_text(info_json(report)); });
      // Committed before the text is printed; an exception while the JSON is being written
      // therefore leaves neither a committed file nor a report that looks finished.
      json->commit();
    }
    outputs.report() << format_material_info(report);
  });
}

}  // namespace viscohyper::driver
