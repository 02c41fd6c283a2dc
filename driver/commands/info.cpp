// viscohyper info [CASE] [--library PATH]
#include <iostream>
#include <memory>

#include "commands/commands.hpp"
#include "host/stability.hpp"
#include "host/umat_library.hpp"
#include "report/material_info.hpp"

namespace viscohyper::driver {

void add_info_command(CLI::App& app) {
  struct InfoOptions {
    std::string case_file;
    std::string library;
  };
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command = app.add_subcommand(
      "info", "Explain the material constants of a case: moduli, Poisson's ratio, relaxation spectrum, stability");
  command->add_option("case", options->case_file, "Case file (TOML); without one, the embedded default");
  command->add_option("--library", options->library,
                      "Material library exporting umat_, used for the stability check (default: libviscohyper "
                      "beside this program)")
      ->type_name("PATH");
  command->callback([options] {
    const Case c = load_case(options->case_file);
    const UmatLibrary library(library_path(options->library));
    std::cout << material_info(c, stability_ranges(library, c.material));
  });
}

}  // namespace viscohyper::driver
