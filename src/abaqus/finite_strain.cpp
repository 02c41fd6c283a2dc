/*
 * Moves between the spatial quantities of a deformation gradient and the material ones, and keeps
 * the energy balance of an increment. The strain from green_lagrange is what the energy functions
 * take; on the stress side, cauchy_stress has to come before jaumann_tangent, which needs its
 * sigma for the same f and j. branch_energy at the two ends of the increment and branch_work
 * across it supply the inputs of branch_energies. Nothing is kept between calls: all data passes
 * through arguments and return values.
 */
#include "abaqus/finite_strain.hpp"

#include "entry/constants_layout.hpp"

#include "hyperelastic/kinematics.hpp"

#include <algorithm>
#include <cmath>

namespace viscohyper::abaqus {

namespace {

// Packed slot of the pair of Voigt6 positions (a, b), either order.
int packed_slot(int a, int b) {
  // Sorting the pair relies on the major symmetry of dS/dE, of which one triangle is stored.
  // Columns before col fill 1 + 2 + ... + col slots, so (3, 1) gives row 1, col 3 and slot 6 + 1 =
  // 7.
  const int row = a < b ? a : b;
  const int col = a < b ? b : a;
  return col * (col + 1) / 2 + row;
}

// Sum over the three components of a tensor contraction counted as the full
// 3x3 double contraction: shear entries twice.
double double_contraction(const Voigt6& a, const Voigt6& b) {
  double sum = 0.0;
  for (int m = 0; m < 6; ++m) sum += (m < 3 ? 1.0 : 2.0) * a[m] * b[m];
  return sum;
}

}  // namespace

double determinant(const Matrix3& f) {
  return f[0][0] * (f[1][1] * f[2][2] - f[1][2] * f[2][1]) - f[0][1] * (f[1][0] * f[2][2] - f[1][2] * f[2][0]) +
         f[0][2] * (f[1][0] * f[2][1] - f[1][1] * f[2][0]);
}

bool all_finite(const Matrix3& f) {
  for (const auto& row : f)
    for (double x : row)
      if (!std::isfinite(x)) return false;
  return true;
}

Voigt6 green_lagrange(const Matrix3& f) {
  Voigt6 e;
  for (int m = 0; m < 6; ++m) {
    const auto [i, j] = VOIGT_PAIRS[m];
    double c_ij = 0.0;
    // Summing over the row index k gives F^T F, not F F^T: a simple shear F_12 = 0.2 yields E_12 =
    // 0.1 and E_22 = 0.02, with E_11 = 0.
    for (int k = 0; k < 3; ++k) c_ij += f[k][i] * f[k][j];
    e[m] = (c_ij - kronecker(i, j)) / 2.0;
  }
  return e;
}

Voigt6 cauchy_stress(const Matrix3& f, double j, const Voigt6& s) {
  Voigt6 sigma;
  for (int m = 0; m < 6; ++m) {
    const auto [i, k] = VOIGT_PAIRS[m];
    double sum = 0.0;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) sum += f[i][a] * s[VOIGT_INDEX[a][b]] * f[k][b];
    // j is used as passed, not recomputed from f, and must be nonzero.
    sigma[m] = sum / j;
  }
  return sigma;
}

Tangent6 jaumann_tangent(const Matrix3& f, double j, const std::array<double, STIFFNESS_COUNT>& dS_dE,
                         const Voigt6& sigma) {
  // x[A][b] = F_kK F_lL T_(A)(KL) for material pair A and spatial pair b = (k, l).
  std::array<std::array<double, 6>, 6> x{};
  // The push-forward runs in two stages, KL here and IJ below, so each entry takes nine terms per
  // stage instead of 81 at once.
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) {
      const auto [k, l] = VOIGT_PAIRS[b];
      double sum = 0.0;
      for (int kk = 0; kk < 3; ++kk)
        for (int ll = 0; ll < 3; ++ll) sum += f[k][kk] * f[l][ll] * dS_dE[packed_slot(a, VOIGT_INDEX[kk][ll])];
      x[a][b] = sum;
    }
  const auto s = [&](int p, int q) { return sigma[VOIGT_INDEX[p][q]]; };
  Tangent6 d{};
  for (int a = 0; a < 6; ++a) {
    const auto [i, jj] = VOIGT_PAIRS[a];
    for (int b = 0; b < 6; ++b) {
      const auto [k, l] = VOIGT_PAIRS[b];
      double c = 0.0;
      for (int ii = 0; ii < 3; ++ii)
        for (int kk = 0; kk < 3; ++kk) c += f[i][ii] * f[jj][kk] * x[VOIGT_INDEX[ii][kk]][b];
      // Sigma already carries 1/J, so only c is divided by j below. For 11,11 this term is 2 s_11;
      // for 12,12 it is (s_11 + s_22) / 2.
      const double jaumann = (kronecker(i, k) * s(jj, l) + kronecker(i, l) * s(jj, k) + kronecker(jj, k) * s(i, l) +
                              kronecker(jj, l) * s(i, k)) /
                             2.0;
      d[a][b] = c / j + jaumann;
    }
  }
  return d;
}

template <int CAPACITY>
double equilibrium_energy(const MaterialConstantsOf<CAPACITY>& constants, const Voigt6& e, double j) {
  double host_j = j;
  const Kinematics kin = compute_kinematics(e.v.data(), host_j);
  const double a = kin.i1_bar - 3.0;
  const ElasticConstants& c = constants.elastic;
  // Integral of W1 = w1_0 + w1_1 a + w1_2 a^2 over a, hence the divisors 2 and 3; it is zero in
  // the undeformed state.
  const double w = c.w1_0 * a + c.w1_1 / 2.0 * a * a + c.w1_2 / 3.0 * a * a * a + c.w2_0 * (kin.i2_bar - 3.0);
  // dU/dJ = K/2 (J - 1/J), so energy and pressure vanish at J = 1, where the curvature is K. The
  // logarithm needs kin.j > 0.
  const double u = c.bulk / 4.0 * (kin.j * kin.j - 1.0 - 2.0 * std::log(kin.j));
  return w + u;
}

template <int CAPACITY>
double branch_energy(const MaterialConstantsOf<CAPACITY>& constants, const ViscousStateOf<CAPACITY>& state) {
  const double mu0 = initial_shear_modulus(constants);
  const auto& g = constants.branches.g;
  const auto& tau = constants.branches.tau;
  double sum = 0.0;
  // The test on g also keeps the division from meeting zero.
  for (int n = 0; n < branches_in_use<CAPACITY>(constants.branches.branch_count); ++n)
    if (g[n] > 0.0 && tau[n] > 0.0) sum += double_contraction(state.h[n], state.h[n]) / (4.0 * g[n] * mu0);
  return sum;
}

template <int CAPACITY>
double branch_work(const ViscousStateOf<CAPACITY>& old_state, const ViscousStateOf<CAPACITY>& new_state,
                   int branch_count, const Voigt6& e_old, const Voigt6& e_new) {
  // h_mid accumulates over the branches and must start from zero; de is written in full before it
  // is read.
  Voigt6 h_mid{}, de;
  for (int n = 0; n < branches_in_use<CAPACITY>(branch_count); ++n)
    for (int m = 0; m < 6; ++m) h_mid[m] += (old_state.h[n][m] + new_state.h[n][m]) / 2.0;
  for (int m = 0; m < 6; ++m) de[m] = e_new[m] - e_old[m];
  return double_contraction(h_mid, de);
}

BranchEnergies branch_energies(double held_start, double quadratic_start, double work, double quadratic_end) {
  // A negative finite start is accepted; the finiteness test is what stops minus infinity, which
  // would pass the comparison.
  const double held = std::isfinite(held_start) && held_start <= quadratic_start ? held_start : quadratic_start;
  const double taken = held + work;
  BranchEnergies e;
  // With held 2, work 1 and quadratic_end 2.5, taken is 3, of which 0.5 is dissipated and 2.5
  // held; with quadratic_end 4 nothing is dissipated and 3 is held.
  e.dissipated = std::max(0.0, taken - quadratic_end);
  e.held = taken - e.dissipated;
  return e;
}

template <int CAPACITY>
bool constants_make_a_material(const MaterialConstantsOf<CAPACITY>& c) {
  // The library's check (entry/constants_layout), and finite relaxation
  // times: the energies of a branch that never relaxes are not bounded.
  bool finite_times = true;
  for (int n = 0; n < branches_in_use<CAPACITY>(c.branches.branch_count); ++n)
    finite_times = finite_times && std::isfinite(c.branches.tau[n]);
  // The qualified name selects the outer namespace's check; unqualified, the call would also match
  // this function.
  return viscohyper::constants_make_a_material(c) && finite_times;
}

// The template bodies are defined in this source file, so other sources can link only the
// capacities instantiated here; a new capacity needs its own lines.
template double equilibrium_energy(const ThreeBranchConstants&, const Voigt6&, double);
template double equilibrium_energy(const MaterialConstants&, const Voigt6&, double);
template double branch_energy(const ThreeBranchConstants&, const ThreeBranchState&);
template double branch_energy(const MaterialConstants&, const ViscousState&);
template double branch_work(const ThreeBranchState&, const ThreeBranchState&, int, const Voigt6&, const Voigt6&);
template double branch_work(const ViscousState&, const ViscousState&, int, const Voigt6&, const Voigt6&);
template bool constants_make_a_material(const ThreeBranchConstants&);
template bool constants_make_a_material(const MaterialConstants&);

}  // namespace viscohyper::abaqus
