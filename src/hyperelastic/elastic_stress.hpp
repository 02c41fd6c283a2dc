// Strain-energy derivatives and the elastic second Piola–Kirchhoff stress.
//
// Psi = W(I1_bar, I2_bar) + U(J) with
//   W = w1_0 (I1_bar-3) + w1_1/2 (I1_bar-3)^2 + w1_2/3 (I1_bar-3)^3 + w2_0 (I2_bar-3)
//   U = K/4 (J^2 - 1 - 2 ln J),  p = dU/dJ = K/2 (J - 1/J).
// Only derivatives of W and U are ever formed.
#pragma once

#include "viscohyper/records.hpp"

namespace viscohyper {

// W1, W2, W11, W22 = W12 = 0, p and U'' at the call's I1_bar and J.
EnergyDerivatives energy_derivatives(const Kinematics& kin, const ElasticConstants& constants);

// S_vol = J p C^-1 and S_iso = g1 I + g2 C + g3 C^-1 with
//   g1 = 2 J^(-2/3) (W1 + I1_bar W2),  g2 = -2 J^(-4/3) W2,
//   g3 = -2/3 (I1_bar W1 + 2 I2_bar W2),
// from S = 2 dPsi/dC. S_iso is deviatoric with respect to C when J^2 = det C.
ElasticStress elastic_stress(const Kinematics& kin, const EnergyDerivatives& w);

}  // namespace viscohyper
