// The records handed from one stage of a call to the next. Each is a plain
// value that lives for one call of umat_.
#pragma once

#include "viscohyper/tensors.hpp"

namespace viscohyper {

inline constexpr int CONSTANT_COUNT = 11;
inline constexpr int STATE_VARIABLE_COUNT = 24;
inline constexpr int STIFFNESS_COUNT = 21;
// icmd value by which the host asks for the stress alone.
inline constexpr int ICMD_STRESS_ONLY = 3;
// ielas value of a host's linear predictor call: its strain is the start of
// the increment while vj (and xkl) already belong to the trial deformation.
inline constexpr int IELAS_LINEAR_PREDICTOR = 1;
// A host Jacobian at or below this is treated as a collapsed element.
inline constexpr double DEGENERATE_J = 1e-30;

inline constexpr double TWO_THIRDS = 2.0 / 3.0;
inline constexpr double FOUR_THIRDS = 4.0 / 3.0;

// elconloc(1..11), in slot order. Stress units are the user's; tau_n in the
// time unit of dtime.
struct MaterialConstants {
  double w1_0;  // constant term of W1 = dW/dI1_bar
  double w1_1;  // coefficient of (I1_bar - 3) in W1
  double w1_2;  // coefficient of (I1_bar - 3)^2 in W1
  double w2_0;  // W2 = dW/dI2_bar, a constant
  double g1, g2, g3;        // relative moduli of the Prony branches (to the long-term modulus)
  double tau1, tau2, tau3;  // relaxation times
  double bulk;              // bulk modulus K
};

// The 24 state variables of one integration point.
struct ViscousState {
  Voigt6 s_iso_old;  // slots 1-6: isochoric elastic stress of the last call
  Voigt6 h1;         // slots 7-12: overstress of branch 1
  Voigt6 h2;         // slots 13-18
  Voigt6 h3;         // slots 19-24
};

// Kinematic quantities of one call, everything the stress reads; the
// tangent forms its own further tensors from them (tangent_kinematics). J is
// the host's value after the degenerate guard, and the third invariant is
// taken as J^2 throughout, so C^-1 is the exact inverse only when
// J^2 = det C.
struct Kinematics {
  Voigt6 c;       // C = I + 2E
  Voigt6 c_inv;   // (C^2 - I1 C + I2 I) / J^2
  double j;       // J
  double i1;      // tr C
  double i2;      // (I1^2 - tr C^2) / 2
  double i1_bar;  // J^(-2/3) I1
  double i2_bar;  // J^(-4/3) I2
  double j_m23;   // J^(-2/3), shared by the stress and the tangent
  double j_m43;   // J^(-4/3)
};

// First and second derivatives of W(I1_bar, I2_bar) and U(J).
struct EnergyDerivatives {
  double w1;
  double w2;
  double w11;
  double w22;
  double w12;
  double p;     // dU/dJ
  double u_jj;  // d^2U/dJ^2
};

struct ElasticStress {
  Voigt6 s_vol;
  Voigt6 s_iso;
  Voigt6 s_el;  // s_vol + s_iso: the long-term stress
};

}  // namespace viscohyper
