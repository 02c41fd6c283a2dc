// The records handed from one stage of a call to the next. Each is a plain
// value that lives for one call of umat_.
//
// The records that hold per-branch data take the number of branches they
// have room for as a template argument: the three-branch layout runs on
// records of exactly three branches (no slot of a larger capacity is touched
// or cleared), the general layout on records of MAX_BRANCHES, of which the
// first branch_count are in use.
#pragma once

#include "viscohyper/tensors.hpp"

#include <array>

namespace viscohyper {

// The three-branch layout: 11 constants, 24 state variables.
inline constexpr int CONSTANT_COUNT = 11;
inline constexpr int STATE_VARIABLE_COUNT = 24;
inline constexpr int THREE_BRANCHES = 3;
// The general layout: GENERAL_HEADER_COUNT constants, then N pairs (g_n,
// tau_n), 1 <= N <= MAX_BRANCHES. The records stay on the stack: 20 branches
// are a state of 126 doubles.
inline constexpr int GENERAL_HEADER_COUNT = 10;
inline constexpr int MAX_BRANCHES = 20;
inline constexpr int MAX_CONSTANT_COUNT = GENERAL_HEADER_COUNT + 2 * MAX_BRANCHES;
// State slots per point beyond S_iso_old: six per branch.
inline constexpr int SLOTS_PER_BRANCH = 6;
// A shifted material keeps the temperature of its last call: a slot that
// says it is stored (0 until the first call writes 1) and the temperature.
inline constexpr int TEMPERATURE_SLOT_COUNT = 2;
// The host passes kode = KODE_BASE - (number of constants).
inline constexpr int KODE_BASE = -100;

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

// Kinds of temperature shift, as the general layout's `shift` slot holds them.
inline constexpr int SHIFT_NONE = 0;
inline constexpr int SHIFT_WLF = 1;
inline constexpr int SHIFT_ARRHENIUS = 2;

// Branches in use of a record of CAPACITY: all three of a three-branch
// record, whatever its branch_count says (a constant trip count, which the
// compiler unrolls and vectorizes), the first branch_count of a larger one.
template <int CAPACITY>
constexpr int branches_in_use(int branch_count) {
  if constexpr (CAPACITY == THREE_BRANCHES) {
    return THREE_BRANCHES;
  } else {
    return branch_count;
  }
}

// The hyperelastic constants. Stress units are the user's.
struct ElasticConstants {
  double w1_0;  // constant term of W1 = dW/dI1_bar
  double w1_1;  // coefficient of (I1_bar - 3) in W1
  double w1_2;  // coefficient of (I1_bar - 3)^2 in W1
  double w2_0;  // W2 = dW/dI2_bar, a constant
  double bulk;  // bulk modulus K
};

// Prony branches on the isochoric stress; g relative to the long-term
// modulus, tau in the time unit of dtime (at the reference temperature when
// the material is shifted).
template <int CAPACITY>
struct PronySeriesOf {
  int branch_count;
  std::array<double, CAPACITY> g;
  std::array<double, CAPACITY> tau;
};

// a_T(T), by which every relaxation time is multiplied at temperature T
// (viscous/shift.hpp has the laws).
struct ShiftLaw {
  int kind;      // SHIFT_NONE, SHIFT_WLF or SHIFT_ARRHENIUS
  double t_ref;  // reference temperature, in the host's temperature unit
  double c1;     // WLF: C1 (decades); Arrhenius: E_a/R in kelvin
  double c2;     // WLF: C2 (temperature difference); Arrhenius: kelvin minus the host's unit
};

template <int CAPACITY>
struct MaterialConstantsOf {
  ElasticConstants elastic;
  PronySeriesOf<CAPACITY> branches;
  ShiftLaw shift;
};
using ThreeBranchConstants = MaterialConstantsOf<THREE_BRANCHES>;
using MaterialConstants = MaterialConstantsOf<MAX_BRANCHES>;

// The viscous state of one integration point: slots 1-6 S_iso_old, then six
// per branch, in the order 11, 22, 33, 12, 13, 23.
template <int CAPACITY>
struct ViscousStateOf {
  Voigt6 s_iso_old;                // isochoric elastic stress of the last call
  std::array<Voigt6, CAPACITY> h;  // overstress of each branch
};
using ThreeBranchState = ViscousStateOf<THREE_BRANCHES>;
using ViscousState = ViscousStateOf<MAX_BRANCHES>;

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
