#include "abaqus/material_step.hpp"

#include "material/material_response.hpp"

namespace viscohyper::abaqus {

MaterialStep material_step(const ThreeBranchConstants& constants, const ThreeBranchState& old_state, const Voigt6& e,
                           double j, double dtime) {
  // No temperature shift in the eleven-constant layout: the reduced-time
  // increment is dtime.
  const MaterialResponseOf<THREE_BRANCHES> r = material_response(constants, old_state, e, j, dtime, true);
  MaterialStep step;
  step.s = r.stress;
  step.new_state = r.state;
  step.dS_dE = r.tangent;
  return step;
}

}  // namespace viscohyper::abaqus
