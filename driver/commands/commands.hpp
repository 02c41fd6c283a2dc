// The commands of the viscohyper program. Each registers itself on the CLI11
// application; failures are thrown as DriverError and reported by main.
#pragma once

#include <filesystem>
#include <string>

#include <CLI/CLI.hpp>

#include "cases/case.hpp"

namespace viscohyper::driver {

void add_run_command(CLI::App& app);
void add_info_command(CLI::App& app);

// The case file named on the command line, or the embedded default.
Case load_case(const std::string& path);

// --library PATH, or the library installed beside the program.
std::filesystem::path library_path(const std::string& option);

}  // namespace viscohyper::driver
