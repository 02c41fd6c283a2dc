/*
 * Supplies one ratio to branch_factors and log_linear_panel, which may pass negative x.
 */
#include "viscous/prony.hpp"

#include <cmath>

namespace viscohyper {

double relaxation_ratio(double x) {
  if (x == 0.0) [[unlikely]]
    return 1.0;
  return -std::expm1(-x) / x;
}

}  // namespace viscohyper
