// Right Cauchy–Green tensor, invariants, inverse and the auxiliary tensors
// A1, A2 from the host's strain and Jacobian.
#pragma once

#include "viscohyper/records.hpp"

namespace viscohyper {

// C = I + 2E from the tensor-shear Lagrange strain emec(1..6), with J the
// host's vj, never recomputed from C. The third invariant is taken as J^2, so
// C^-1 = (C^2 - I1 C + I2 I)/J^2 by Cayley–Hamilton.
//
// The one guard of the material: vj <= DEGENERATE_J (zero, negative, -inf)
// is a collapsed element; C is reset to I and 1 is written into the host's vj,
// so the call continues exactly as an undeformed one. NaN fails the ordered
// comparison and propagates.
Kinematics compute_kinematics(const double* emec, double& vj);

// J = (det C)^(1/2) of C = I + 2E, for a call whose host J does not belong to
// its strain (the linear predictor). det C <= 0 gives 0, which the guard then
// treats as a collapsed element; NaN propagates.
double strain_jacobian(const double* emec);

// What the tangent needs beyond the Kinematics, formed only when a tangent is
// asked for: the upper triangles of symmetric tensors in Voigt6 order.
struct TangentKinematics {
  Voigt6 c_inv_sq;  // C^-2
  double tr_c_inv;  // C^-2 : C (equals tr C^-1 when J^2 = det C)
  Voigt6 a1;        // I - (I1/3) C^-1;            dI1_bar/dC = J^(-2/3) A1
  Voigt6 a2;        // C^-2 - (tr C^-1 / 3) C^-1;  dI2_bar/dC = -J^(2/3) A2
};
TangentKinematics tangent_kinematics(const Kinematics& kin);

}  // namespace viscohyper
