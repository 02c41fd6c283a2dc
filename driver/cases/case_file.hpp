// Case files in TOML: a [material] table (constants, or a solver deck), an
// optional [units] table and title, and [[step]] tables.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "cases/case.hpp"

namespace viscohyper::driver {

// Parses a case; `source_name` names it in messages and a relative deck path
// is taken from `base_directory`. Throws DriverError "source:line: what, value".
Case parse_case(std::string_view text, const std::string& source_name,
                const std::filesystem::path& base_directory = ".");

// Reads and parses a case file.
Case read_case_file(const std::filesystem::path& path);

// The case `viscohyper run` uses without a file: a ramp to λ = 1.5 in 1 s,
// a 100 s hold and unloading, for a filled rubber.
std::string_view default_case_text();
Case default_case();

}  // namespace viscohyper::driver
