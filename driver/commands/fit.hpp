// viscohyper fit: calibration of the constants from test data.
#pragma once

#include <CLI/CLI.hpp>

namespace viscohyper::driver {

void add_fit_command(CLI::App& app);

}  // namespace viscohyper::driver
