#include "abaqus/material_step.hpp"

#include "hyperelastic/elastic_stress.hpp"
#include "hyperelastic/kinematics.hpp"
#include "tangent/tangent.hpp"
#include "viscous/prony.hpp"

namespace viscohyper::abaqus {

MaterialStep material_step(const ThreeBranchConstants& constants, const ThreeBranchState& old_state, const Voigt6& e,
                           double j, double dtime) {
  double host_j = j;
  const Kinematics kin = compute_kinematics(e.v.data(), host_j);
  const BranchFactorsOf<THREE_BRANCHES> factors = branch_factors(constants.branches, dtime);
  const EnergyDerivatives w = energy_derivatives(kin, constants.elastic);
  const ElasticStress elastic = elastic_stress(kin, w);

  MaterialStep step;
  step.new_state = prony_update(elastic.s_iso, old_state, factors);
  step.s = total_stress(elastic.s_el, step.new_state, THREE_BRANCHES);
  const TangentKinematics t = tangent_kinematics(kin);
  const TangentScalars scalars = tangent_scalars(kin, w);
  packed_total_tangent(tangent_operands(kin.c_inv, t.a1, t.a2, scalars), scalars, viscous_factor(factors),
                       step.dS_dE.data());
  return step;
}

}  // namespace viscohyper::abaqus
