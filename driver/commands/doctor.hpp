// viscohyper doctor: the setup check of a solver deck and its material library.
#pragma once

#include <CLI/CLI.hpp>

namespace viscohyper::driver {

void add_doctor_command(CLI::App& app);

}  // namespace viscohyper::driver
