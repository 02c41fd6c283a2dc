// Consistent tangent T_tot = dS/dE = T_vol + f T_iso, with the history of the
// increment held fixed and J following the strain as J = sqrt(det C).
//
//   T_vol = 2 dS_vol/dC = J p~ C^-1 (x) C^-1 - 2 J p P,       p~ = p + J U''
//   T_iso = 4 d^2W/dC dC = phi1 B1 + phi2 B2 + phi11 A1(x)A1 + phi22 A2(x)A2
//                          - phi12 (A1(x)A2 + A2(x)A1)
//   B1 = I1 (P - 1/3 C^-1(x)C^-1) - C^-1(x)A1 - A1(x)C^-1         (4 W1 d^2I1_bar/dCdC / phi1)
//   B2 = I(x)I - II + 2/3 I2 (P - 2/3 C^-1(x)C^-1)
//        + 2/3 J^2 (C^-1(x)A2 + A2(x)C^-1)                          (4 W2 d^2I2_bar/dCdC / phi2)
// with P_ijkl = (Ci_ik Ci_jl + Ci_il Ci_jk)/2, II_ijkl = (d_ik d_jl + d_il d_jk)/2
// and J^2 standing for det C. Each entry formula is written once, below, and
// used both by the 81-entry tensors and by the sweep over the 21 packed slots.
#pragma once

#include "viscohyper/records.hpp"

namespace viscohyper {

// Scalars formed once per call, before any tensor entry.
struct TangentScalars {
  double j_sq;     // J·J, standing for det C in B2
  double p_tilde;  // J U'' + p = d(J p)/dJ
  double phi1;     // 4/3 J^(-2/3) W1
  double phi2;     // 4 J^(-4/3) W2
  double phi11;    // 4 J^(-4/3) W11
  double phi22;    // 4 J^(+4/3) W22
  double phi12;    // 4 W12
  // T_vol and T_iso collected on the tensor products they are made of; the
  // coefficient of each product, from the scalars above:
  double vol_cc;   // J p~                         of C^-1(x)C^-1
  double vol_p;    // J p                          of -2 P
  double iso_p;    // (phi1 I1 + 2/3 phi2 I2) / 2  of 2 P
  double iso_cc;   // -(phi1 I1/3 + 4/9 phi2 I2)   of C^-1(x)C^-1
  double iso_ca1;  // -phi1                        of C^-1(x)A1 + A1(x)C^-1
  double iso_ca2;  // 2/3 phi2 J^2                 of C^-1(x)A2 + A2(x)C^-1
};

TangentScalars tangent_scalars(const Kinematics& kin, const EnergyDerivatives& w);

// The tensors every entry reads besides the scalars. u = (C^-1, A1, A2) of
// the Kinematics, as Voigt6: the upper triangles of symmetric matrices whose
// lower triangles are exact copies, so entry (i, j) and (j, i) are one value
// in one place and a sweep with constant indices sees that C^-1_ik C^-1_jl and
// C^-1_ki C^-1_lj are one product. And the rows M u of the quadratic form
// that the dyadic terms of T_iso make (see isochoric_entry), at every Voigt6
// position: they depend on (k, l) only and are formed once per call.
struct TangentOperands {
  Voigt6 c_inv;
  Voigt6 a1;
  Voigt6 a2;
  Voigt6 row_ci;  // iso_cc C^-1 + iso_ca1 A1 + iso_ca2 A2
  Voigt6 row_a1;  // iso_ca1 C^-1 + phi11 A1 - phi12 A2
  Voigt6 row_a2;  // iso_ca2 C^-1 - phi12 A1 + phi22 A2
};

TangentOperands tangent_operands(const Voigt6& c_inv, const Voigt6& a1, const Voigt6& a2, const TangentScalars& s);

inline double sym(const Voigt6& a, int i, int j) { return a[VOIGT_INDEX[i][j]]; }

// 2 P_ijkl = C^-1_ik C^-1_jl + C^-1_il C^-1_jk; the factor 1/2 of P sits in
// the coefficients vol_p and iso_p.
inline double two_p_entry(const Voigt6& ci, int i, int j, int k, int l) {
  return sym(ci, i, k) * sym(ci, j, l) + sym(ci, i, l) * sym(ci, j, k);
}

// J p~ C^-1_ij C^-1_kl - 2 J p P_ijkl.
inline double volumetric_entry(const TangentOperands& u, const TangentScalars& s, int i, int j, int k, int l) {
  return s.vol_cc * (sym(u.c_inv, i, j) * sym(u.c_inv, k, l)) - s.vol_p * two_p_entry(u.c_inv, i, j, k, l);
}

// The five terms phi1 B1 + phi2 B2 + phi11 A1(x)A1 + phi22 A2(x)A2 - phi12 (A1(x)A2 + A2(x)A1),
// expanded: a multiple of P, phi2 (I(x)I - II), and the dyadic products of
// C^-1, A1 and A2, a symmetric quadratic form u_ij . M u_kl in u = (C^-1, A1, A2)
//       | iso_cc   iso_ca1  iso_ca2 |
//   M = | iso_ca1  phi11    -phi12  |
//       | iso_ca2  -phi12   phi22   |
inline double isochoric_entry(const TangentOperands& u, const TangentScalars& s, int i, int j, int k, int l) {
  const double dyadic = (sym(u.c_inv, i, j) * sym(u.row_ci, k, l) + sym(u.a1, i, j) * sym(u.row_a1, k, l)) +
                        sym(u.a2, i, j) * sym(u.row_a2, k, l);
  const double ii_ijkl = (kronecker(i, k) * kronecker(j, l) + kronecker(i, l) * kronecker(j, k)) / 2.0;
  const double i_i_minus_ii = kronecker(i, j) * kronecker(k, l) - ii_ijkl;
  const double p_part = s.iso_p * two_p_entry(u.c_inv, i, j, k, l);
  // I(x)I - II vanishes at 12 of the 21 packed slots; the term is left out
  // there rather than added as phi2 * 0.
  const double constant_part = i_i_minus_ii != 0.0 ? p_part + s.phi2 * i_i_minus_ii : p_part;
  return constant_part + dyadic;
}

inline double total_entry(double t_vol, double t_iso, double f) { return f * t_iso + t_vol; }

// The fused sweep: T_tot = T_vol + f T_iso at the 21 packed quadruples, in
// packing order, into the 21 doubles at stiff.
void packed_total_tangent(const TangentOperands& u, const TangentScalars& s, double f, double* stiff);

}  // namespace viscohyper
