// Test support for the Abaqus-convention library: one integration point as a
// host of that convention holds it (every array on the heap at the extent the
// routine may touch), deformation gradients, and the other library's umat_
// loaded beside it for comparisons.
#pragma once

#include "viscohyper/abaqus_umat.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace vh_abaqus_test {

using Constants = std::array<double, 11>;
using Matrix3 = std::array<std::array<double, 3>, 3>;

// w1_0, w1_1, w1_2, w2_0, g1, g2, g3, tau1, tau2, tau3, bulk
inline constexpr Constants FILLED_RUBBER{0.5, 0.1, 0.01, 0.05, 0.3, 0.2, 0.1, 0.1, 1.0, 10.0, 100.0};
inline constexpr Matrix3 IDENTITY{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

inline Matrix3 product(const Matrix3& a, const Matrix3& b) {
  Matrix3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

inline double determinant(const Matrix3& f) {
  return f[0][0] * (f[1][1] * f[2][2] - f[1][2] * f[2][1]) - f[0][1] * (f[1][0] * f[2][2] - f[1][2] * f[2][0]) +
         f[0][2] * (f[1][0] * f[2][1] - f[1][1] * f[2][0]);
}

// Rotation by angle about the unit axis (Rodrigues).
inline Matrix3 rotation(std::array<double, 3> axis, double angle) {
  const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  for (double& a : axis) a /= n;
  const double c = std::cos(angle), s = std::sin(angle);
  Matrix3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = (i == j ? c : 0.0) + (1 - c) * axis[i] * axis[j];
  r[0][1] -= s * axis[2];
  r[0][2] += s * axis[1];
  r[1][0] += s * axis[2];
  r[1][2] -= s * axis[0];
  r[2][0] -= s * axis[1];
  r[2][1] += s * axis[0];
  return r;
}

// Voigt positions of a host's NTENS components.
inline std::vector<int> positions(int ntens) {
  if (ntens == 6) return {0, 1, 2, 3, 4, 5};
  if (ntens == 4) return {0, 1, 2, 3};
  return {0, 1, 3};
}
inline constexpr int VOIGT_PAIRS[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};

struct AbaqusPoint {
  Constants constants = FILLED_RUBBER;
  // PROPS of the general layout; empty: the eleven constants above.
  std::vector<double> general;
  int nprops = 11;
  int ndi = 3, nshr = 3, ntens = 6;
  int nstatv = 24;
  Matrix3 dfgrd0 = IDENTITY;
  Matrix3 dfgrd1 = IDENTITY;
  double dtime = 0.1;
  double temp = 293.0, dtemp = 0.0;  // TEMP at the start of the increment and its increment
  double pnewdt = 1.0;
  double sse = 0.0, spd = 0.0, scd = 0.0;
  std::vector<double> statev = std::vector<double>(24, 0.0);
  std::vector<double> stress;
  std::vector<double> ddsdde;  // (NTENS, NTENS) column-major
  // DSTRAN as passed; empty: E(DFGRD1) - E(DFGRD0) with engineering shears,
  // which is zero exactly when a logarithmic strain increment is (the
  // library reads only whether it is all zero).
  std::vector<double> dstran;

  void call(abaqus_umat_function umat = umat_) {
    stress.assign(static_cast<std::size_t>(ntens), 0.0);
    ddsdde.assign(static_cast<std::size_t>(ntens * ntens), 0.0);
    std::vector<double> props = general.empty() ? std::vector<double>(constants.begin(), constants.end()) : general;
    props.resize(static_cast<std::size_t>(nprops > 0 ? nprops : 0), 0.0);
    std::vector<double> f0(9), f1(9), drot(9, 0.0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        f0[i + 3 * j] = dfgrd0[i][j];
        f1[i + 3 * j] = dfgrd1[i][j];
      }
    std::vector<double> stran(static_cast<std::size_t>(ntens), 0.0), ddsddt(stran), drplde(stran);
    std::vector<double> increment = dstran.empty() ? green_lagrange_increment() : dstran;
    increment.resize(static_cast<std::size_t>(ntens > 0 ? ntens : 0), 0.0);
    double rpl = 0.0, drpldt = 0.0, predef = 0.0, dpred = 0.0, celent = 1.0;
    const double time[2] = {0.0, 0.0};
    const double coords[3] = {0.0, 0.0, 0.0};
    const int noel = 1, npt = 1, layer = 1, kspt = 1, jstep[4] = {1, 1, 1, 0}, kinc = 1;
    const char cmname[80] = "VISCOHYPER";
    umat(stress.data(), statev.data(), ddsdde.data(), &sse, &spd, &scd, &rpl, ddsddt.data(), drplde.data(), &drpldt,
         stran.data(), increment.data(), time, &dtime, &temp, &dtemp, &predef, &dpred, cmname, &ndi, &nshr, &ntens,
         &nstatv, props.data(), &nprops, coords, drot.data(), &pnewdt, &celent, f0.data(), f1.data(), &noel, &npt,
         &layer, &kspt, jstep, &kinc, 80);
  }

  std::vector<double> green_lagrange_increment() const {
    std::vector<double> de;
    for (int a : positions(ntens)) {
      const int i = VOIGT_PAIRS[a][0], j = VOIGT_PAIRS[a][1];
      double c1 = 0.0, c0 = 0.0;
      for (int k = 0; k < 3; ++k) {
        c1 += dfgrd1[k][i] * dfgrd1[k][j];
        c0 += dfgrd0[k][i] * dfgrd0[k][j];
      }
      de.push_back((c1 - c0) / (i == j ? 2.0 : 1.0));
    }
    return de;
  }

  double d(int a, int b) const { return ddsdde[static_cast<std::size_t>(a + ntens * b)]; }

  // The host's acceptance of an increment: the end becomes the next start.
  void accept() { dfgrd0 = dfgrd1; }
};

enum Shift { NONE = 0, WLF = 1, ARRHENIUS = 2 };

// w1_0, w1_1, w1_2, w2_0, bulk, N, shift, T_ref, c1, c2, then N pairs (g_n,
// tau_n): strengths summing to 0.6, times log-spaced over 1e-2 .. 1e2 s.
// Temperatures in degC: WLF c1 = 8.86, c2 = 101.6 K; Arrhenius E_a/R =
// 6000 K with c2 = 273.15.
inline std::vector<double> general_constants(int n, Shift shift) {
  std::vector<double> c{0.5, 0.1, 0.01, 0.05, 100.0, double(n), double(shift), 20.0, 0.0, 0.0};
  if (shift == WLF) c[8] = 8.86, c[9] = 101.6;
  if (shift == ARRHENIUS) c[8] = 6000.0, c[9] = 273.15;
  for (int k = 0; k < n; ++k) {
    c.push_back(0.6 / n);
    c.push_back(n == 1 ? 1.0 : std::pow(10.0, -2.0 + 4.0 * k / (n - 1)));
  }
  return c;
}

inline int viscous_slots(int n) { return 6 + 6 * n; }

inline AbaqusPoint general_point(int n, Shift shift) {
  AbaqusPoint p;
  p.general = general_constants(n, shift);
  p.nprops = static_cast<int>(p.general.size());
  p.nstatv = viscous_slots(n);
  p.statev.assign(static_cast<std::size_t>(p.nstatv), 0.0);
  return p;
}

}  // namespace vh_abaqus_test
