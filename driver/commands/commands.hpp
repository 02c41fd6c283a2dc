// The commands of the viscohyper program. Each registers itself on the CLI11
// application; failures are thrown as DriverError and reported by main.
#pragma once

#include <filesystem>
#include <string>

#include <CLI/CLI.hpp>

#include "cases/case.hpp"
#include "host/umat_library.hpp"

namespace viscohyper::driver {

void add_run_command(CLI::App& app);
void add_info_command(CLI::App& app);
void add_check_command(CLI::App& app);
void add_results_command(CLI::App& app);

// The case file named on the command line, or the embedded default.
Case load_case(const std::string& path);

// --material NAME, with the one help text of every command that takes it
// (input/material_option.hpp says what it means); `without` says what the
// command does without it. An @NAME chooses the library, so it cannot
// come with `library`, the command's --library, where that chooses one too
// (nullptr: the command's --library serves another purpose).
CLI::Option* add_material_option(CLI::App& command, std::string& material, CLI::Option* library,
                                 const std::string& without);

// --library PATH, or the library installed beside the program.
std::filesystem::path library_path(const std::string& option);
// The same, by default the library of that convention.
std::filesystem::path library_path(const std::string& option, Convention convention);

// --convention calculix|abaqus: the argument list umat_ is called with.
CLI::Option* add_convention_option(CLI::App& command, std::string& convention);
Convention convention_named(const std::string& name);

// Option checks whose messages show the value as given and the bound as
// written: "--bulk: must be a positive number, got -3".
CLI::Validator positive_number();
CLI::Validator open_interval(double low, double high);  // low < value < high
// A unit's name: at most MAX_UNIT_LENGTH bytes, no control characters.
CLI::Validator unit_name();

// The one-line message of a command line CLI11 rejected, with where to
// look: "--csv: 1 required FILE missing (see viscohyper run --help)".
std::string usage_error_text(const CLI::App& app, const CLI::ParseError& error);

// Exit status of a command line that cannot be parsed (unknown option,
// missing or invalid value); 1 is every other failure.
inline constexpr int USAGE_ERROR_EXIT = 2;

}  // namespace viscohyper::driver
