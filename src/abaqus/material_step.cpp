/*
 * Runs the kernel for one increment and hands its stress, end state and tangent to the Abaqus
 * entry as one record.
 */
#include "abaqus/material_step.hpp"

#include "material/material_response.hpp"

namespace viscohyper::abaqus {

template <int CAPACITY>
MaterialStepOf<CAPACITY> material_step(const MaterialConstantsOf<CAPACITY>& constants,
                                       const ViscousStateOf<CAPACITY>& old_state, const Voigt6& e, double j,
                                       double dxi) {
  // old_state is only read, so the plane-stress iteration can restart from it for each trial
  // lambda3.
  const MaterialResponseOf<CAPACITY> r = material_response(constants, old_state, e, j, dxi, true);
  MaterialStepOf<CAPACITY> step;
  step.s = r.stress;
  step.new_state = r.state;
  step.dS_dE = r.tangent;
  return step;
}

// The template body is visible only here, so each capacity needs its instantiation here.
template MaterialStepOf<THREE_BRANCHES> material_step(const ThreeBranchConstants&, const ThreeBranchState&,
                                                      const Voigt6&, double, double);
template MaterialStepOf<MAX_BRANCHES> material_step(const MaterialConstants&, const ViscousState&, const Voigt6&,
                                                    double, double);

}  // namespace viscohyper::abaqus
