// viscohyper: the material-point driver. It loads the user-material library
// as a solver does and plays the host for one integration point.
#include <exception>
#include <iostream>

#include <CLI/CLI.hpp>

#include "commands/commands.hpp"
#include "commands/doctor.hpp"
#include "commands/fit.hpp"
#include "common/error.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
  viscohyper::driver::platform::use_utf8_console();
  CLI::App app{"viscohyper: material-point driver for the finite-strain visco-hyperelastic user material (umat_)"};
  // Dashed options on every platform (CLI11 also takes /name on Windows):
  // a path such as /data/case.toml, valid on Windows, is a case file, not an
  // option. Set before the subcommands, which copy it when they are added.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "viscohyper " VISCOHYPER_VERSION);
  app.require_subcommand(1);
  app.footer("Without arguments it runs the embedded default case (viscohyper run). Run 'viscohyper COMMAND --help' for the\noptions of a command.");
  viscohyper::driver::add_run_command(app);
  viscohyper::driver::add_info_command(app);
  viscohyper::driver::add_fit_command(app);
  viscohyper::driver::add_doctor_command(app);
  viscohyper::driver::add_check_command(app);
  viscohyper::driver::add_results_command(app);
  // With no arguments the program does its main job: the embedded default
  // case, as `viscohyper run` runs it.
  char run_command[] = "run";
  char* default_argv[] = {argv[0], run_command, nullptr};
  if (argc == 1) {
    argc = 2;
    argv = default_argv;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& help_or_version) {
    return app.exit(help_or_version);
  } catch (const CLI::ParseError& error) {
    std::cerr << "viscohyper: error: " << viscohyper::driver::usage_error_text(app, error) << "\n";
    return viscohyper::driver::USAGE_ERROR_EXIT;
  } catch (const viscohyper::driver::DriverError& error) {
    std::cerr << "viscohyper: error: " << error.what() << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "viscohyper: error: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
