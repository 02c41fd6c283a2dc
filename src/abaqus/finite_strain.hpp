// The spatial side of the Abaqus convention: the deformation gradient, the
// Cauchy stress and the Jaumann tangent of the Kirchhoff stress, from the
// kernel's S and dS/dE; and the energies per unit reference volume.
#pragma once

#include "viscohyper/records.hpp"

#include <array>

namespace viscohyper::abaqus {

using Matrix3 = std::array<std::array<double, 3>, 3>;  // [i][j] = F_ij
using Tangent6 = std::array<std::array<double, 6>, 6>;  // [a][b], pairs in Voigt6 order

double determinant(const Matrix3& f);
bool all_finite(const Matrix3& f);

// E = (F^T F - I)/2, tensor shears.
Voigt6 green_lagrange(const Matrix3& f);

// sigma = F S F^T / J.
Voigt6 cauchy_stress(const Matrix3& f, double j, const Voigt6& s);

// DDSDDE of finite strain, the tangent of the Jaumann rate of the Kirchhoff
// stress over J:
//   D_ijkl = (1/J) F_iI F_jJ F_kK F_lL (dS/dE)_IJKL
//            + (d_ik s_jl + d_il s_jk + d_jk s_il + d_jl s_ik) / 2,
// rows and columns in Voigt6 order; with engineering shear strains the entry
// at shear columns is D_ij12 as it stands.
Tangent6 jaumann_tangent(const Matrix3& f, double j, const std::array<double, STIFFNESS_COUNT>& dS_dE,
                         const Voigt6& sigma);

// Psi_inf = W(I1_bar, I2_bar) + U(J) of the long-term (relaxed) response.
template <int CAPACITY>
double equilibrium_energy(const MaterialConstantsOf<CAPACITY>& constants, const Voigt6& e, double j);

// Sum of h_n : h_n / (4 g_n mu0) with mu0 = 2 (w1_0 + w2_0): each branch as
// a Maxwell element of shear modulus g_n mu0, its energy at small strain.
// Branches with g_n = 0 or tau_n = 0 carry none.
template <int CAPACITY>
double branch_energy(const MaterialConstantsOf<CAPACITY>& constants, const ViscousStateOf<CAPACITY>& state);

// Work of the branches' overstress over an increment, trapezoidal in E:
//   (H_old + H_new) : (E_new - E_old) / 2,  H = h1 + ... + hN.
template <int CAPACITY>
double branch_work(const ViscousStateOf<CAPACITY>& old_state, const ViscousStateOf<CAPACITY>& new_state,
                   int branch_count, const Voigt6& e_old, const Voigt6& e_new);

// What the branches hold at the end of an increment and what they dissipated
// in it. At finite strain the quadratic energy is no state function of the
// recursion: its change can exceed the branches' work (a large fast step
// from rest), and work less that change would be a negative dissipation. So
// the branches hold the work done on them, less what they dissipated, and
// dissipate only what they hold beyond their quadratic energy:
//   taken = held_start + work,
//   dissipated = max(0, taken - quadratic_end),  held = taken - dissipated.
// The dissipation is never negative; held + dissipated is the work exactly;
// held never exceeds the quadratic energy, so a positive held goes to zero
// as the branches relax, and a closed cycle that ends relaxed dissipates its
// whole loop. While held is the quadratic energy and the work keeps up with
// the quadratic change (at small strain always), held stays the quadratic
// energy and the dissipation is work - (quadratic_end - quadratic_start).
struct BranchEnergies {
  double held = 0.0;
  double dissipated = 0.0;
};

// held_start: what the branches held at the start of the increment (SSE as
// the host passes it, less Psi_inf there). A value this bookkeeping cannot
// have left, not finite or above quadratic_start, is taken as
// quadratic_start. held goes below zero only where the branches give back
// more work than they took in, which the recursion does far from the small
// strain it is exact at (seen in one of twenty random isochoric paths, every
// component of F moved by up to 0.3): the balance stays exact, and SSE shows
// it.
BranchEnergies branch_energies(double held_start, double quadratic_start, double work, double quadratic_end);

// mu0 = 2 (w1_0 + w2_0), the initial shear modulus.
template <int CAPACITY>
double initial_shear_modulus(const MaterialConstantsOf<CAPACITY>& constants) {
  return 2.0 * (constants.elastic.w1_0 + constants.elastic.w2_0);
}

// Constants that make a material: all finite, K > 0, mu0 > 0, g_n >= 0,
// tau_n >= 0, and a valid shift law.
template <int CAPACITY>
bool constants_make_a_material(const MaterialConstantsOf<CAPACITY>& constants);

}  // namespace viscohyper::abaqus
