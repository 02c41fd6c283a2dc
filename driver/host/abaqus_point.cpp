/*
 * Drives an Abaqus UMAT for one material point and converts between the host's spatial quantities
 * and material-frame ones. The call maps the start state to Cauchy stress, log strains and
 * column-major arrays, runs the library, then pulls the returned stress and tangent back to the
 * reference configuration. Stress, state variables and energies are updated in place, so they must
 * be loaded before the call and read only after it. Tangent conversions expand 6x6 matrices to
 * fourth-order tensors, transform every index, and contract again.
 */
#include "host/abaqus_point.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include <Eigen/Eigenvalues>

namespace viscohyper::driver {
namespace {

// Maps a tensor index pair to its Voigt slot, with shears ordered 12, 13, 23. It must agree with
// VOIGT_PAIRS, which serves the opposite direction.
constexpr int VOIGT_INDEX[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};

// CMNAME: CHARACTER*80, blank-padded, no terminator.
constexpr std::array<char, 80> CMNAME = [] {
  std::array<char, 80> name{};
  // Blanks go in first so that the ten name characters overwrite the front and 70 blanks remain.
  name.fill(' ');
  constexpr std::string_view NAME = "VISCOHYPER";
  std::copy(NAME.begin(), NAME.end(), name.begin());
  return name;
}();

// Entries (i,j) and (j,i) read the same slot, which gives the tensor its minor symmetries. No
// factor of 2 is applied to shears, since a derivative by engineering shear already equals the
// tensor component.
Tensor4 to_tensor4(const Mat6& m) {
  Tensor4 t{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) t[i][j][k][l] = m[VOIGT_INDEX[i][j]][VOIGT_INDEX[k][l]];
  return t;
}

// Reads one ordering of each index pair, so nothing is lost only while the tensor has minor
// symmetries. Applying the same matrix to all four indices in transform preserves them.
Mat6 to_voigt_pairs(const Tensor4& t) {
  Mat6 m{};
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) m[a][b] = t[VOIGT_PAIRS[a][0]][VOIGT_PAIRS[a][1]][VOIGT_PAIRS[b][0]][VOIGT_PAIRS[b][1]];
  return m;
}

// r_ijkl = A_iI A_jJ A_kK A_lL t_IJKL, one index at a time.
Tensor4 transform(const Mat3& a, const Tensor4& t) {
  Tensor4 r = t;
  // Each pass contracts one index and feeds the next, costing 4 x 243 products instead of the 6561
  // terms of a direct eightfold sum.
  for (int slot = 0; slot < 4; ++slot) {
    Tensor4 next{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l) {
            const int idx[4] = {i, j, k, l};
            double sum = 0.0;
            for (int m = 0; m < 3; ++m) {
              int src[4] = {i, j, k, l};
              src[slot] = m;
              sum += a[idx[slot]][m] * r[src[0]][src[1]][src[2]][src[3]];
            }
            next[i][j][k][l] = sum;
          }
    r = next;
  }
  return r;
}

Mat6 scaled(const Mat6& m, double factor) {
  Mat6 r = m;
  for (auto& row : r)
    for (double& x : row) x *= factor;
  return r;
}

}  // namespace

// Needs a nonzero determinant, as there is no check before the division.
Mat3 inverse(const Mat3& a) {
  const double det = determinant(a);
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Row indices come from j and column indices from i, which transposes the cofactors into the
      // adjugate. Cyclic indices also carry the sign: i=0, j=1 gives a[2][1]*a[0][2] -
      // a[2][2]*a[0][1], with no separate minus.
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      r[i][j] = (a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1]) / det;
    }
  return r;
}

// Eigenvalues of F F^T are squared stretches, hence the half: a stretch of 2 gives 0.5 ln 4 =
// 0.693. F must be invertible, or a zero eigenvalue sends the logarithm to minus infinity.
Mat3 logarithmic_strain(const Mat3& deformation_gradient) {
  const Mat3 b = multiply(deformation_gradient, transpose(deformation_gradient));
  Eigen::Matrix3d m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m(i, j) = b[i][j];
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(m);
  const Eigen::Vector3d half_log = eigen.eigenvalues().array().log() * 0.5;
  const Eigen::Matrix3d log_v = eigen.eigenvectors() * half_log.asDiagonal() * eigen.eigenvectors().transpose();
  Mat3 r{};
  // Averaging with the transpose removes rounding asymmetry from the eigenvector product.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = 0.5 * (log_v(i, j) + log_v(j, i));
  return r;
}

// The increment is a difference of total log strains, so stran + dstran reproduces the end strain
// up to rounding, even for large steps.
ConventionStrains convention_strains(const Mat3& dfgrd0, const Mat3& dfgrd1) {
  const Voigt6 log_start = to_voigt(logarithmic_strain(dfgrd0));
  const Voigt6 log_end = to_voigt(logarithmic_strain(dfgrd1));
  ConventionStrains e;
  for (int m = 0; m < 6; ++m) {
    const double shear = is_shear(m) ? 2.0 : 1.0;  // engineering shear γ = 2ε
    e.stran[m] = shear * log_start[m];
    e.dstran[m] = shear * (log_end[m] - log_start[m]);
  }
  return e;
}

// Stress part separating the Jaumann-rate tangent from the pushed-forward material one. Slot (0,0)
// gets 2 s11, and slot (3,3) gets 0.5 (s11 + s22).
Mat6 jaumann_stress_terms(const Voigt6& cauchy) {
  const Mat3 s = to_matrix(cauchy);
  const auto delta = [](int i, int j) { return i == j ? 1.0 : 0.0; };
  Mat6 g{};
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) {
      const auto [i, j] = VOIGT_PAIRS[a];
      const auto [k, l] = VOIGT_PAIRS[b];
      g[a][b] = 0.5 * (delta(i, k) * s[j][l] + delta(i, l) * s[j][k] + delta(j, k) * s[i][l] + delta(j, l) * s[i][k]);
    }
  return g;
}

// Pushes the material tangent forward, divides by J and adds the stress terms; material_tangent
// undoes these steps in reverse, so a change to either needs its counterpart.
Mat6 abaqus_tangent(const Mat3& deformation_gradient, const Mat6& ds_de, const Voigt6& cauchy) {
  const double j = determinant(deformation_gradient);
  Mat6 d = scaled(to_voigt_pairs(transform(deformation_gradient, to_tensor4(ds_de))), 1.0 / j);
  const Mat6 g = jaumann_stress_terms(cauchy);
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) d[a][b] += g[a][b];
  return d;
}

Mat6 material_tangent(const Mat3& deformation_gradient, const Mat6& ddsdde, const Voigt6& cauchy) {
  const double j = determinant(deformation_gradient);
  Mat6 c = ddsdde;
  const Mat6 g = jaumann_stress_terms(cauchy);
  // Stress terms must come off before the pull-back, because they are spatial quantities.
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) c[a][b] = j * (c[a][b] - g[a][b]);
  return to_voigt_pairs(transform(inverse(deformation_gradient), to_tensor4(c)));
}

// Computes S = J F^-1 sigma F^-T.
Voigt6 pk2_from_cauchy(const Mat3& deformation_gradient, const Voigt6& cauchy) {
  const Mat3 f_inv = inverse(deformation_gradient);
  const Mat3 s = multiply(multiply(f_inv, to_matrix(cauchy)), transpose(f_inv));
  Voigt6 v = to_voigt(s);
  const double j = determinant(deformation_gradient);
  for (double& x : v) x *= j;
  return v;
}

std::array<double, STIFFNESS_COUNT> pack_stiffness(const Mat6& tangent) {
  std::array<double, STIFFNESS_COUNT> stiff{};
  int slot = 0;
  // Packs the upper triangle column by column, so (row, column) lands at column (column + 1) / 2 +
  // row: (1,2) goes to slot 4. Averaging mirrored entries drops any skew part of the tangent.
  for (int column = 0; column < 6; ++column)
    for (int row = 0; row <= column; ++row, ++slot) stiff[slot] = 0.5 * (tangent[row][column] + tangent[column][row]);
  return stiff;
}

UmatOutput call_abaqus_umat(const UmatLibrary& library, const Material& material, const UmatInput& input,
                            std::vector<double>& xstate) {
  static const PointState NO_HISTORY{};
  const PointState& start = input.start ? *input.start : NO_HISTORY;
  const int nstatv = material.state_variables;
  // STATEV is read and overwritten in place: the start state goes in.
  xstate.assign(start.state_variables.begin(), start.state_variables.end());
  // Pads a short or empty history with zeros and cuts a longer one, so the library sees exactly
  // nstatv values.
  xstate.resize(static_cast<std::size_t>(nstatv), 0.0);

  const Mat3& f0 = start.deformation_gradient;
  const Mat3& f1 = input.deformation_gradient;
  const ConventionStrains strains = convention_strains(f0, f1);
  const double* stran = strains.stran.data();
  const double* dstran = strains.dstran.data();
  double dfgrd0[9], dfgrd1[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {  // column-major, as a Fortran host holds them
      dfgrd0[i + 3 * j] = f0[i][j];
      dfgrd1[i + 3 * j] = f1[i][j];
    }
  // STRESS holds the start's Cauchy stress, as a host passes it in.
  Voigt6 stress = cauchy_stress(f0, start.stress, determinant(f0));
  constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
  // NaN until written, so a library that leaves DDSDDE alone is noticed.
  double ddsdde[36];
  std::fill(std::begin(ddsdde), std::end(ddsdde), NAN_VALUE);
  double sse = start.stored_energy, spd = 0.0, scd = start.dissipated_energy, rpl = 0.0;
  double ddsddt[6] = {}, drplde[6] = {}, drpldt = 0.0;
  // Both entries are times at the start of the increment; step_time is its end, hence the
  // subtraction.
  const double time[2] = {input.step_time - input.dtime, input.total_time_start};
  // TEMP at the start of the increment and DTEMP its change, from the load
  // path's temperatures; without them the material's fixed temperature.
  const double end_temp = input.temperature.value_or(material.temperature);
  // Without a start temperature, temp equals end_temp and dtemp is zero. With 293 at the start and
  // 300 at the end, dtemp is 7.
  const double dtime = input.dtime, temp = input.start_temperature.value_or(end_temp), dtemp = end_temp - temp;
  const double predef[1] = {0.0}, dpred[1] = {0.0}, coords[3] = {0.0, 0.0, 0.0};
  const double drot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const int ndi = 3, nshr = 3, ntens = 6, nprops = static_cast<int>(material.constants.size());
  const int noel = 1, npt = 1, layer = 1, kspt = 1, jstep[4] = {1, 1, 1, 0}, kinc = 1;
  double pnewdt = 1.0;
  const double celent = 1.0;
  // Fortran takes scalars by address, while the length of CMNAME follows by value as the hidden
  // last argument.
  library.abaqus_entry()(stress.data(), xstate.data(), ddsdde, &sse, &spd, &scd, &rpl, ddsddt, drplde, &drpldt, stran,
                         dstran, time, &dtime, &temp, &dtemp, predef, dpred, CMNAME.data(), &ndi, &nshr, &ntens,
                         &nstatv, material.constants.data(), &nprops, coords, drot, &pnewdt, &celent, dfgrd0, dfgrd1,
                         &noel, &npt, &layer, &kspt, jstep, &kinc, CMNAME.size());

  Mat6 returned{};
  // DDSDDE comes back column-major, so row a, column b sits at a + 6b.
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) returned[a][b] = ddsdde[a + 6 * b];
  UmatOutput out;
  out.stress = pk2_from_cauchy(f1, stress);
  // Uses the stress the call just updated, the one belonging to f1, not the start stress.
  out.stiff = pack_stiffness(material_tangent(f1, returned, stress));
  out.jacobian = determinant(f1);
  out.pnewdt = pnewdt;
  out.stored_energy = sse;
  out.dissipated_energy = scd;
  // The convention always returns DDSDDE, SSE and SCD: an output left
  // non-finite (a library of the other convention leaves DDSDDE as passed)
  // makes the call's stress unusable, so no Newton accepts it.
  const bool outputs_finite = std::all_of(std::begin(ddsdde), std::end(ddsdde), [](double x) { return std::isfinite(x); }) &&
                              std::isfinite(sse) && std::isfinite(scd);
  // Only the stress is overwritten here; xstate keeps whatever the library wrote, so callers must
  // check the stress before accepting the state.
  if (!outputs_finite) out.stress.fill(NAN_VALUE);
  return out;
}

}  // namespace viscohyper::driver
