// What the constants of a case mean for an analyst (`viscohyper info`).
#pragma once

#include <string>
#include <vector>

#include "cases/case.hpp"
#include "host/stability.hpp"

namespace viscohyper::driver {

std::string material_info(const Case& c, const std::vector<ModeStability>& stability);

}  // namespace viscohyper::driver
