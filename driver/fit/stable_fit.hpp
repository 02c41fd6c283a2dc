// A hyperelastic fit held to stable constants (fit --stable): the long-term
// Drucker margin (the smallest eigenvalue of dτ/dε, host/stability) on a
// fixed grid of stretches along uniaxial, equibiaxial and planar loading,
// over the data's stretches and the stability scan's, enters the least
// squares as penalty residuals weight·max(0, STABLE_MARGIN − margin/μ_ref).
// The penalty only acts where the constants would lose stability, so a
// stable optimum is left as it is; the weight grows until the scan itself
// finds the constants stable.
//
// Why a penalty on the scanned margin and not bounds on the constants: no
// bound on w1_0..w2_0 short of all of them ≥ 0 (which would forbid the
// softening w1_1 < 0 most rubbers need) guarantees stability, while the
// margin is the very criterion the stability verdict applies, on its paths.
#pragma once

#include <vector>

#include "host/load_path.hpp"
#include "host/simulation.hpp"

namespace viscohyper::driver {

// The margin each grid point is held above, over μ_ref; a small positive
// one, so the scan's bisection between grid points finds no loss either.
inline constexpr double STABLE_MARGIN = 0.02;
// Stretch ratio between grid points.
inline constexpr double STABLE_GRID_FACTOR = 1.1;
// The penalty weights tried in turn, each from the last one's constants.
inline constexpr double STABLE_FIRST_WEIGHT = 10.0;
inline constexpr double STABLE_WEIGHT_GROWTH = 10.0;
inline constexpr int STABLE_WEIGHT_STEPS = 4;

class StabilityPenalty {
 public:
  // Over λ = lower..upper in each mode; μ_ref makes the margin dimensionless.
  StabilityPenalty(const UmatLibrary& library, double lower, double upper, double reference_modulus);
  int size() const { return count_; }
  // Writes size() residuals from `out` on; a point whose path is lost adds
  // nothing (stability unknown there is not instability).
  void residuals(const Material& material, double weight, double* out) const;
  // The smallest margin over μ_ref on the grid (where the path is followed).
  double smallest_margin(const Material& material) const;

 private:
  const UmatLibrary& library_;
  struct Branch {
    Mode mode;
    std::vector<double> stretches;  // from λ = 1 outward
  };
  std::vector<Branch> branches_;
  double reference_;
  int count_ = 0;
};

}  // namespace viscohyper::driver
