// The closed load cycles of a run's history and the energy each dissipates:
// what the run's report lists and its plot draws, found once for both.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/simulation.hpp"
#include "report/response.hpp"

namespace viscohyper::driver {

// A closed load cycle: consecutive ramps of one mode that bring the
// controlled quantity back to where the first started.
struct CycleFacts {
  int number = 0;
  Mode mode = Mode::uniaxial;
  int first_step = 0, last_step = 0;
  double start_time = 0.0, end_time = 0.0;
  double deformation_low = 0.0, deformation_high = 0.0;
  // ∮ S:dE per unit reference volume (tensor shears counted twice), in the
  // stress unit; for uniaxial and planar tension this is ∮ P11 dλ1.
  double dissipated = 0.0;
  double period() const { return end_time - start_time; }
};

// The closed cycles of a history (see CycleFacts).
std::vector<CycleFacts> find_cycles(const History& history, const ResponseAxes& axes);

// ∫ S:dE from sample `first` to sample `last`, trapezoidal; shears count
// twice (E12 and E21).
double stress_work(const History& history, std::size_t first, std::size_t last);

// How the dissipated energy of a cycle reads in the case's own measures:
// "∮ P11 dλ1" in uniaxial and planar tension, "∮ σ12 dγ12" in simple shear,
// otherwise "∮ S:dE".
std::string cycle_work_expression(Mode mode);

}  // namespace viscohyper::driver
