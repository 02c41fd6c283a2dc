// The exported host entry of the Abaqus convention. The only code of this
// library that touches host memory.
#include "viscohyper/abaqus_umat.h"

#include "abaqus/finite_strain.hpp"
#include "abaqus/material_step.hpp"
#include "entry/constants_layout.hpp"
#include "entry/state.hpp"
#include "viscous/shift.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace viscohyper;
using namespace viscohyper::abaqus;

namespace {

constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
constexpr double COLLAPSED_J = VISCOHYPER_ABAQUS_COLLAPSED_J;
constexpr double PNEWDT_CUTBACK = VISCOHYPER_ABAQUS_PNEWDT_CUTBACK;
constexpr double PNEWDT_FAILURE = VISCOHYPER_ABAQUS_PNEWDT_FAILURE;
// The thickness iteration of plane stress: Newton on S33(lambda3) = 0 with
// the exact dS33/dE33; it stops at this fraction of the stress scale.
constexpr double PLANE_STRESS_TOLERANCE = 1e-12;
constexpr int PLANE_STRESS_ITERATIONS = 30;
// C1 and C0 of a rigid rotation agree to rounding of F^T F.
constexpr double STRETCH_UNCHANGED = 1e-13;

// The tensor layouts the convention has for a continuum: the Voigt6
// positions of the NTENS components, in the host's order.
struct Layout {
  int ntens = 0;
  std::array<int, 6> position{};
  bool plane_stress = false;
};

bool layout_of(int ndi, int nshr, int ntens, Layout& layout) {
  if (ndi == 3 && nshr == 3 && ntens == 6) {
    layout = Layout{6, {0, 1, 2, 3, 4, 5}, false};
  } else if (ndi == 3 && nshr == 1 && ntens == 4) {  // plane strain, axisymmetric
    layout = Layout{4, {0, 1, 2, 3, 0, 0}, false};
  } else if (ndi == 2 && nshr == 1 && ntens == 3) {  // plane stress: sigma33 = 0
    layout = Layout{3, {0, 1, 3, 0, 0, 0}, true};
  } else {
    return false;
  }
  return true;
}

// DFGRD(3, 3) column-major.
Matrix3 read_matrix3(const double* dfgrd) {
  Matrix3 f{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) f[i][j] = dfgrd[i + 3 * j];
  return f;
}

// A strain increment of exactly zero with a deformation that changed the
// stretch (C1 != C0): the start-of-increment strain passed with a trial
// deformation gradient, as one solver's emulation of this convention does at
// its linear predictor call. The convention never passes that pair (a rigid
// rotation, DSTRAN = 0 with C1 = C0, is not it); the point is computed at
// DFGRD0, the deformation the strain belongs to.
bool start_strain_with_trial_deformation(const double* dstran, int ntens, const Matrix3& f0, const Matrix3& f1) {
  for (int a = 0; a < ntens; ++a)
    if (dstran[a] != 0.0) return false;
  const Voigt6 e0 = green_lagrange(f0), e1 = green_lagrange(f1);
  for (int m = 0; m < 6; ++m)
    if (std::abs(e1[m] - e0[m]) > STRETCH_UNCHANGED * (1.0 + std::abs(e0[m]))) return true;
  return false;
}

// Written only to lower it. A host of the convention passes a large value;
// one solver's emulation passes -1 for "no request", and any value <= 0 or
// NaN is taken as none.
void lower_pnewdt(double* pnewdt, double requested) {
  if (!(*pnewdt > 0.0 && *pnewdt <= requested)) *pnewdt = requested;
}

void write_failure(double* stress, double* ddsdde, double* pnewdt, int ntens) {
  const int n = std::clamp(ntens, 0, 6);
  for (int a = 0; a < n; ++a) stress[a] = NAN_VALUE;
  for (int a = 0; a < n * n; ++a) ddsdde[a] = NAN_VALUE;
  lower_pnewdt(pnewdt, PNEWDT_FAILURE);
}

// The in-plane deformation with the thickness stretch lambda3.
Matrix3 with_thickness(const Matrix3& f, double lambda3) {
  Matrix3 g = f;
  g[0][2] = g[1][2] = g[2][0] = g[2][1] = 0.0;
  g[2][2] = lambda3;
  return g;
}

template <int CAPACITY>
struct PointResult {
  Matrix3 f{};
  double j = 1.0;
  MaterialStepOf<CAPACITY> step;
  bool converged = true;
};

template <int CAPACITY>
PointResult<CAPACITY> step_at(const MaterialConstantsOf<CAPACITY>& constants, const ViscousStateOf<CAPACITY>& old_state,
                              const Matrix3& f, double dxi) {
  PointResult<CAPACITY> r;
  r.f = f;
  r.j = determinant(f);
  r.step = material_step(constants, old_state, green_lagrange(f), r.j, dxi);
  return r;
}

// Plane stress: the thickness stretch for which S33 = 0 (then sigma33 = 0),
// from the incompressible guess 1/det(F_in-plane).
template <int CAPACITY>
PointResult<CAPACITY> plane_stress_step(const MaterialConstantsOf<CAPACITY>& constants,
                                        const ViscousStateOf<CAPACITY>& old_state, const Matrix3& f, double dxi) {
  const double det_in_plane = f[0][0] * f[1][1] - f[0][1] * f[1][0];
  double lambda3 = 1.0 / det_in_plane;
  PointResult<CAPACITY> r = step_at(constants, old_state, with_thickness(f, lambda3), dxi);
  const double scale = initial_shear_modulus(constants) + std::abs(r.step.s[0]) + std::abs(r.step.s[1]);
  r.converged = false;
  for (int iteration = 0; iteration < PLANE_STRESS_ITERATIONS; ++iteration) {
    const double s33 = r.step.s[2];
    if (std::abs(s33) <= PLANE_STRESS_TOLERANCE * scale) {
      r.converged = true;
      break;
    }
    // dS33/dlambda3 = dS33/dE33 · lambda3, dS33/dE33 the packed slot 3333.
    const double slope = r.step.dS_dE[5] * lambda3;
    double next = lambda3 - s33 / slope;
    if (!(next > 0.0)) next = lambda3 / 2.0;
    lambda3 = next;
    r = step_at(constants, old_state, with_thickness(f, lambda3), dxi);
  }
  return r;
}

// det F, or in plane stress the in-plane determinant (F33 is solved for).
double volume_ratio_of(const Matrix3& f, const Layout& layout) {
  return layout.plane_stress ? f[0][0] * f[1][1] - f[0][1] * f[1][0] : determinant(f);
}

// D_ab - D_a3 D_3b / D_33 over the in-plane rows and columns: sigma33 stays 0.
Tangent6 condensed_plane_stress(const Tangent6& d) {
  Tangent6 c = d;
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) c[a][b] = d[a][b] - d[a][2] * d[2][b] / d[2][2];
  return c;
}

// The host arguments one point reads and writes, as the entry passes them on.
struct HostPoint {
  double* stress;
  double* statev;
  double* ddsdde;
  double* sse;
  double* scd;
  const double* dstran;
  const double* dtime;
  const double* temp;
  const double* dtemp;
  int nstatv;
  const double* dfgrd0;
  const double* dfgrd1;
  double* pnewdt;
};

template <int CAPACITY>
void evaluate_point(const MaterialConstantsOf<CAPACITY>& constants, const Layout& layout, const HostPoint& host) {
  const int branch_count = constants.branches.branch_count;
  // Fewer slots than 6 + 6N would reach past the host's array. No
  // temperature is stored: the convention passes the start temperature.
  if (host.nstatv < SLOTS_PER_BRANCH * (1 + branch_count)) {
    write_failure(host.stress, host.ddsdde, host.pnewdt, layout.ntens);
    return;
  }
  const Matrix3 f0 = read_matrix3(host.dfgrd0);
  const Matrix3 f1 = start_strain_with_trial_deformation(host.dstran, layout.ntens, f0, read_matrix3(host.dfgrd1))
                         ? f0
                         : read_matrix3(host.dfgrd1);
  // The branches advance by the reduced time from TEMP (the start of the
  // increment) to TEMP + DTEMP (its end); unshifted, by DTIME.
  double dxi = *host.dtime;
  if (constants.shift.kind != SHIFT_NONE)
    dxi = reduced_time_increment(constants.shift, *host.temp, *host.temp + *host.dtemp, *host.dtime);
  if (!abaqus::constants_make_a_material(constants) || !all_finite(f1) || !std::isfinite(*host.dtime) || *host.dtime < 0.0 ||
      !std::isfinite(dxi) || dxi < 0.0) {
    write_failure(host.stress, host.ddsdde, host.pnewdt, layout.ntens);
    return;
  }
  // Every read of statev happens here, before it is written.
  const ViscousStateOf<CAPACITY> old_state = load_state<CAPACITY>(host.statev, 0, branch_count);

  const double volume_ratio = volume_ratio_of(f1, layout);
  PointResult<CAPACITY> r;
  bool cut_back = false;
  if (!(volume_ratio > COLLAPSED_J)) {
    // A collapsed element: the increment is to be retried smaller. The rest
    // state's stress and tangent keep the host's matrices finite meanwhile;
    // state and energies stay as passed.
    r = step_at(constants, old_state, Matrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, dxi);
    r.step.s = Voigt6{};
    r.step.new_state = old_state;
    cut_back = true;
  } else if (layout.plane_stress) {
    r = plane_stress_step(constants, old_state, f1, dxi);
    cut_back = !r.converged;
  } else {
    r = step_at(constants, old_state, f1, dxi);
  }

  const Voigt6 sigma = cauchy_stress(r.f, r.j, r.step.s);
  Tangent6 d = jaumann_tangent(r.f, r.j, r.step.dS_dE, sigma);
  if (layout.plane_stress) d = condensed_plane_stress(d);
  for (int a = 0; a < layout.ntens; ++a) {
    host.stress[a] = sigma[layout.position[a]];
    for (int b = 0; b < layout.ntens; ++b)
      host.ddsdde[a + layout.ntens * b] = d[layout.position[a]][layout.position[b]];
  }
  if (cut_back) {
    lower_pnewdt(host.pnewdt, PNEWDT_CUTBACK);
    return;
  }

  // Energies per unit reference volume, from the start of the increment's
  // deformation: DFGRD0, in plane stress with the thickness stretch at which
  // the start state is in plane stress (dxi = 0 leaves it as it was); what
  // the host passes as DFGRD0(3,3) there need not be this library's.
  const bool start_known = all_finite(f0) && volume_ratio_of(f0, layout) > COLLAPSED_J;
  PointResult<CAPACITY> start;
  start.f = f0;
  start.j = determinant(f0);
  if (start_known && layout.plane_stress) start = plane_stress_step(constants, old_state, f0, 0.0);
  const Voigt6 e0 = start_known ? green_lagrange(start.f) : green_lagrange(r.f);
  const Voigt6 e1 = green_lagrange(r.f);
  const double quadratic_old = branch_energy(constants, old_state);
  const double held_old = start_known ? *host.sse - equilibrium_energy(constants, e0, start.j) : quadratic_old;
  const BranchEnergies branches = branch_energies(held_old, quadratic_old,
                                                  branch_work(old_state, r.step.new_state, branch_count, e0, e1),
                                                  branch_energy(constants, r.step.new_state));
  *host.sse = equilibrium_energy(constants, e1, r.j) + branches.held;
  *host.scd += branches.dissipated;
  store_state(host.statev, 0, r.step.new_state, branch_count);
}

// The general layout out of line: its records of MAX_BRANCHES stay off the
// eleven-constant call's stack frame.
[[gnu::noinline]] void general_point(const double* props, int nprops, const Layout& layout, const HostPoint& host) {
  MaterialConstants constants;
  if (!read_general_constants(props, nprops, constants)) {
    write_failure(host.stress, host.ddsdde, host.pnewdt, layout.ntens);
    return;
  }
  evaluate_point(constants, layout, host);
}

}  // namespace

// Of the arguments only DFGRD0, DFGRD1, DSTRAN (whether it is all zero),
// DTIME, NDI, NSHR, NTENS, NSTATV, PROPS, NPROPS, STATEV, PNEWDT, SSE and SCD are
// read, and TEMP and DTEMP (the start temperature and its increment) for a
// material with a temperature shift. NPROPS chooses the layout: 11 the
// three-branch one, 10 + 2N the general one (entry/constants_layout.hpp).
extern "C" VISCOHYPER_ABAQUS_EXPORT void umat_(
    double* stress, double* statev, double* ddsdde, double* sse, double* /*spd*/, double* scd, double* /*rpl*/,
    double* /*ddsddt*/, double* /*drplde*/, double* /*drpldt*/, const double* /*stran*/, const double* dstran,
    const double* /*time*/, const double* dtime, const double* temp, const double* dtemp,
    const double* /*predef*/, const double* /*dpred*/, const char* /*cmname*/, const int* ndi, const int* nshr,
    const int* ntens, const int* nstatv, const double* props, const int* nprops, const double* /*coords*/,
    const double* /*drot*/, double* pnewdt, const double* /*celent*/, const double* dfgrd0, const double* dfgrd1,
    const int* /*noel*/, const int* /*npt*/, const int* /*layer*/, const int* /*kspt*/, const int* /*jstep*/,
    const int* /*kinc*/, size_t /*cmname_length*/) {
  Layout layout;
  // A layout or count of constants this library has no meaning for: NaN in
  // the stress and tangent, the state untouched.
  if (!layout_of(*ndi, *nshr, *ntens, layout)) {
    write_failure(stress, ddsdde, pnewdt, *ntens);
    return;
  }
  const HostPoint host{stress, statev, ddsdde, sse, scd, dstran, dtime, temp, dtemp, *nstatv, dfgrd0, dfgrd1, pnewdt};
  if (*nprops == CONSTANT_COUNT) {
    ThreeBranchConstants constants;
    read_three_branch_constants(props, constants);  // checked with the deformation
    evaluate_point(constants, layout, host);
    return;
  }
  general_point(props, *nprops, layout, host);
}
