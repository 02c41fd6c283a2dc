// Test support for the material: a host-like caller of umat_ with arrays of
// exactly the extents the routine may use, and consistent-J strain states.
#pragma once

#include "viscohyper/records.hpp"
#include "viscohyper/umat.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vh_test {

using Constants = std::array<double, 11>;
using Strain = std::array<double, 6>;

// w1_0, w1_1, w1_2, w2_0, g1, g2, g3, tau1, tau2, tau3, bulk
inline constexpr Constants FILLED_RUBBER{0.5, 0.1, 0.01, 0.05, 0.3, 0.2, 0.1, 0.1, 1.0, 10.0, 100.0};

// The record the library's stages read, from the 11 values in slot order.
inline viscohyper::ThreeBranchConstants constants_of(const Constants& c) {
  return viscohyper::ThreeBranchConstants{
      {c[0], c[1], c[2], c[3], c[10]}, {3, {c[4], c[5], c[6]}, {c[7], c[8], c[9]}}, {viscohyper::SHIFT_NONE, 0, 0, 0}};
}

// The general layout: w1_0, w1_1, w1_2, w2_0, bulk, N, shift, T_ref, c1, c2,
// then (g_n, tau_n) for each branch.
struct Branch {
  double g, tau;
};
inline std::vector<double> general_layout(const Constants& elastic_of, double shift, double t_ref, double c1,
                                          double c2, const std::vector<Branch>& branches) {
  std::vector<double> v{elastic_of[0], elastic_of[1], elastic_of[2], elastic_of[3], elastic_of[10],
                        static_cast<double>(branches.size()), shift, t_ref, c1, c2};
  for (const Branch& b : branches) {
    v.push_back(b.g);
    v.push_back(b.tau);
  }
  return v;
}

// The three branches of an 11-constant set in the general layout.
inline std::vector<double> general_of(const Constants& c, double shift = 0, double t_ref = 0, double c1 = 0,
                                      double c2 = 0) {
  return general_layout(c, shift, t_ref, c1, c2, {{c[4], c[7]}, {c[5], c[8]}, {c[6], c[9]}});
}

// det C of C = I + 2E with tensor shears.
inline double det_c(const Strain& e) {
  const double c11 = 1 + 2 * e[0], c22 = 1 + 2 * e[1], c33 = 1 + 2 * e[2];
  const double c12 = 2 * e[3], c13 = 2 * e[4], c23 = 2 * e[5];
  return c11 * (c22 * c33 - c23 * c23) - c12 * (c12 * c33 - c23 * c13) + c13 * (c12 * c23 - c22 * c13);
}

inline double consistent_j(const Strain& e) { return std::sqrt(det_c(e)); }

// One integration point as a host holds it: every array on the heap at exactly
// the extent the routine may touch, so a sanitizer sees any overrun.
struct PointCall {
  Constants constants = FILLED_RUBBER;
  // When not empty, passed instead of constants, with kode from its size.
  std::vector<double> general{};
  int ithermal = 0;
  double t1l = 0.0;
  Strain emec{};
  double vj = 1.0;
  double dtime = 0.1;
  int icmd = 0;
  int ielas = 0;
  std::vector<double> xstateini = std::vector<double>(24, 0.0);
  std::vector<double> xstate = std::vector<double>(24, 0.0);
  std::vector<double> stre = std::vector<double>(6, 0.0);
  std::vector<double> stiff = std::vector<double>(21, 0.0);
  int nstate = 24;
  int mi1 = 1;
  int iint = 1;
  int iel = 1;

  void call() {
    std::vector<double> elconloc = general.empty() ? std::vector<double>(constants.begin(), constants.end()) : general;
    std::vector<double> strain(emec.begin(), emec.end());
    std::vector<int> mi{mi1};
    const int kode = -100 - static_cast<int>(elconloc.size());
    umat_(nullptr, &iel, &iint, &kode, elconloc.data(), strain.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
          &vj, &ithermal, &t1l, &dtime, nullptr, nullptr, &icmd, &ielas, mi.data(), &nstate, xstateini.data(),
          xstate.data(), stre.data(), stiff.data());
  }

  // The host's acceptance of an increment.
  void accept() { xstateini = xstate; }

  // State arrays of n slots.
  void resize_state(int n) {
    nstate = n;
    xstateini.assign(static_cast<std::size_t>(n), 0.0);
    xstate.assign(static_cast<std::size_t>(n), 0.0);
  }
};

// Stress of umat_ at strain e with the J that follows it, history fixed.
inline std::array<double, 6> stress_at(const Constants& constants, const Strain& e, double dtime,
                                       const std::vector<double>& state) {
  PointCall p;
  p.constants = constants;
  p.emec = e;
  p.vj = consistent_j(e);
  p.dtime = dtime;
  p.icmd = 3;
  p.xstateini = state;
  p.call();
  return {p.stre[0], p.stre[1], p.stre[2], p.stre[3], p.stre[4], p.stre[5]};
}

// A generic finite strain E = (F^T F - I)/2 from F = I + a random matrix with
// entries in [-amplitude, amplitude], so C is positive definite.
inline Strain random_strain(std::mt19937_64& rng, double amplitude) {
  std::uniform_real_distribution<double> u(-amplitude, amplitude);
  double f[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) f[i][j] = (i == j ? 1.0 : 0.0) + u(rng);
  auto c = [&](int i, int j) { return f[0][i] * f[0][j] + f[1][i] * f[1][j] + f[2][i] * f[2][j]; };
  return {(c(0, 0) - 1) / 2, (c(1, 1) - 1) / 2, (c(2, 2) - 1) / 2, c(0, 1) / 2, c(0, 2) / 2, c(1, 2) / 2};
}

inline double relative_error(double actual, double expected, double scale) {
  return std::abs(actual - expected) / std::max(std::abs(expected), scale);
}

// Tolerance for a value quoted to `digits` significant digits: half a unit in
// the last quoted digit.
inline double quoted_tolerance(double quoted, int digits) {
  return 0.5 * std::pow(10.0, std::floor(std::log10(std::abs(quoted))) - (digits - 1));
}

}  // namespace vh_test

namespace vh_test {

// Full 3×3×3×3 tensor from the 21 packed components, by the minor and major
// symmetries the packing relies on.
inline std::array<double, 81> unpack_stiffness(const double* stiff) {
  constexpr int pair_of[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};
  std::array<double, 81> t{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          int a = pair_of[i][j], b = pair_of[k][l];
          if (a > b) std::swap(a, b);
          t[((i * 3 + j) * 3 + k) * 3 + l] = stiff[b * (b + 1) / 2 + a];
        }
  return t;
}

}  // namespace vh_test
