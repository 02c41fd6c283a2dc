/*
 * Classes a case as creep when at least one step holds a stress; no steps gives false.
 */
#include "report/measured_points.hpp"

#include <algorithm>

#include "report/response.hpp"

namespace viscohyper::driver {

bool is_creep_case(const Case& c) {
  return std::any_of(c.steps.begin(), c.steps.end(), [](const Step& s) { return holds_stress(s); });
}

}  // namespace viscohyper::driver
