/*
 * Builds geometric stretch grids outward from 1 once, at construction, then turns the long-term
 * margins on them either into penalty residuals or into one smallest value. Both queries walk the
 * same branches in the same order and ask the library for the margins anew for each material.
 */
#include "fit/stable_fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/stability.hpp"

namespace viscohyper::driver {

StabilityPenalty::StabilityPenalty(const UmatLibrary& library, double lower, double upper, double reference_modulus)
    : library_(library), reference_(reference_modulus) {
  for (const Mode mode : {Mode::uniaxial, Mode::equibiaxial, Mode::planar}) {
    for (const double end : {upper, lower}) {
      Branch branch{mode, {}};
      // 1 itself is the reference state, stable for any positive modulus.
      for (double stretch = 1.0;;) {
        // The clamp puts the last point exactly on the end, so the equality test below ends the
        // loop: an end of 1.3 gives 1.1, 1.21, 1.3.
        stretch = end > 1.0 ? std::min(stretch * STABLE_GRID_FACTOR, end) : std::max(stretch / STABLE_GRID_FACTOR, end);
        branch.stretches.push_back(stretch);
        if (stretch == end) break;
      }
      if (end == 1.0) continue;
      count_ += static_cast<int>(branch.stretches.size());
      branches_.push_back(std::move(branch));
    }
  }
}

void StabilityPenalty::residuals(const Material& material, double weight, double* out) const {
  for (const Branch& branch : branches_)
    for (const auto& margin : long_term_margins(library_, material, branch.mode, branch.stretches))
      *out++ = margin ? weight * std::max(0.0, STABLE_MARGIN - *margin / reference_) : 0.0;
}

double StabilityPenalty::smallest_margin(const Material& material) const {
  double smallest = std::numeric_limits<double>::infinity();
  for (const Branch& branch : branches_)
    for (const auto& margin : long_term_margins(library_, material, branch.mode, branch.stretches))
      if (margin) smallest = std::min(smallest, *margin / reference_);
  return smallest;
}

}  // namespace viscohyper::driver
