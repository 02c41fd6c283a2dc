#include "host/material_point.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "host/abaqus_point.hpp"
#include "material/law.hpp"

namespace viscohyper::driver {
namespace {

// amat: a Fortran CHARACTER*80, blank-padded, no terminator.
constexpr std::array<char, 80> MATERIAL_NAME = [] {
  std::array<char, 80> name{};
  name.fill(' ');
  constexpr std::string_view NAME = "@VISCOHYPER";
  std::copy(NAME.begin(), NAME.end(), name.begin());
  return name;
}();

}  // namespace

double bulk_of(std::span<const double> constants) {
  return constants[static_cast<std::size_t>(bulk_slot(layout_for_count(static_cast<int>(constants.size()))))];
}

double stress_scale(std::span<const double> constants) {
  const double mu0 = std::abs(initial_shear_modulus(constants));
  const double scale = std::max(mu0, 1e-6 * std::abs(bulk_of(constants)));
  return scale > 0.0 && std::isfinite(scale) ? scale : 1.0;
}

PointState reference_state(const Material& material) {
  PointState state;
  state.state_variables.assign(static_cast<std::size_t>(material.state_variables), 0.0);
  return state;
}

UmatOutput call_umat(const UmatLibrary& library, const Material& material, const UmatInput& input,
                     std::vector<double>& xstate) {
  if (library.convention() == Convention::abaqus) return call_abaqus_umat(library, material, input, xstate);
  static const PointState NO_HISTORY{};
  const PointState& start = input.start ? *input.start : NO_HISTORY;
  const int nstate = material.state_variables;
  // The scratch array starts as a copy, so slots beyond those the material
  // writes carry over unchanged, as in a host that copies whole columns.
  // Assigned in place: the increment's scratch keeps its storage from call
  // to call.
  xstate.assign(start.state_variables.begin(), start.state_variables.end());
  xstate.resize(static_cast<std::size_t>(nstate), 0.0);
  // xstateini is the accepted state itself when it has exactly nstate_
  // slots (always, but for a reference state built for another nstate_).
  std::vector<double> padded;
  const double* xstateini = start.state_variables.data();
  if (start.state_variables.size() != static_cast<std::size_t>(nstate)) {
    padded = xstate;
    xstateini = padded.data();
  }

  const int iel = 1, iint = 1, ithermal = input.temperature ? 1 : 0;
  // -100 - the count of constants: how the library learns their layout.
  const int kode = -100 - static_cast<int>(material.constants.size());
  const int mi[3] = {1, 3, 1};
  double emec[6], emec0[6], beta[6] = {0, 0, 0, 0, 0, 0}, xkl[9], xokl[9];
  std::copy(input.strain.begin(), input.strain.end(), emec);
  std::copy(start.strain.begin(), start.strain.end(), emec0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {  // column-major 3×3, as a Fortran host holds them
      xkl[i + 3 * j] = input.deformation_gradient[i][j];
      xokl[i + 3 * j] = start.deformation_gradient[i][j];
    }
  const double voj = start.jacobian;
  double vj = input.jacobian;
  const double t1l = input.temperature.value_or(material.temperature);
  const double dtime = input.dtime;
  const double time = input.step_time;
  const double ttime = input.total_time_start;
  const int icmd = input.icmd;
  const int ielas = input.ielas;

  UmatOutput out;
  // NaN until written, so a library that leaves an output alone is noticed.
  out.stiff.fill(std::numeric_limits<double>::quiet_NaN());
  out.stress.fill(std::numeric_limits<double>::quiet_NaN());
  library.entry()(MATERIAL_NAME.data(), &iel, &iint, &kode, material.constants.data(), emec, emec0, beta, xokl, &voj, xkl, &vj,
                  &ithermal, &t1l, &dtime, &time, &ttime, &icmd, &ielas, mi, &nstate, xstateini,
                  xstate.data(), out.stress.data(), out.stiff.data());
  out.jacobian = vj;
  return out;
}

Mat6 unpack_stiffness(const std::array<double, STIFFNESS_COUNT>& stiff) {
  Mat6 t{};
  int slot = 0;
  for (int column = 0; column < 6; ++column)
    for (int row = 0; row <= column; ++row, ++slot) {
      t[row][column] = stiff[slot];
      t[column][row] = stiff[slot];
    }
  return t;
}

Mat6 voigt_strain_jacobian(const Mat6& tangent) {
  Mat6 k = tangent;
  for (auto& row : k)
    for (int b = 3; b < 6; ++b) row[b] *= 2.0;
  return k;
}

}  // namespace viscohyper::driver
