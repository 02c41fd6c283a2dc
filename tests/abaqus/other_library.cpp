/*
 * Calls the CalculiX-convention umat_ for one integration point through a pointer resolved at run
 * time. Both overloads copy their inputs into local arrays and return the stress and end state by
 * value. To follow a history, the caller passes each returned state into the next call.
 */
#include "other_library.hpp"

#include "viscohyper/umat.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace vh_abaqus_test {

namespace {

umat_function other_umat() {
  // A throw leaves the static uninitialised, so the next call tries the load again.
  static umat_function resolved = [] {
    // RTLD_LOCAL keeps this umat_ from clashing with the Abaqus-convention one; the handle stays
    // open so the pointer remains valid.
    void* handle = dlopen(VISCOHYPER_OTHER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(std::string("cannot load ") + VISCOHYPER_OTHER_LIBRARY);
    auto f = reinterpret_cast<umat_function>(dlsym(handle, "umat_"));
    if (f == nullptr) throw std::runtime_error(std::string("no umat_ in ") + VISCOHYPER_OTHER_LIBRARY);
    return f;
  }();
  return resolved;
}

}  // namespace

OtherLibraryResult other_library_call(const std::array<double, 11>& constants, const std::array<double, 6>& e,
                                      double j, double dtime, const std::vector<double>& state) {
  OtherLibraryResult r;
  r.state.assign(24, 0.0);
  std::vector<double> elconloc(constants.begin(), constants.end()), emec(e.begin(), e.end());
  // A symmetric 6x6 tangent has 6*7/2 = 21 independent entries; it is discarded here.
  std::vector<double> xstateini(state), stiff(21);
  const int iel = 1, iint = 1, kode = -111, ithermal = 0, icmd = 0, ielas = 0, mi = 1, nstate = 24;
  double vj = j;
  other_umat()(nullptr, &iel, &iint, &kode, elconloc.data(), emec.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
               &vj, &ithermal, nullptr, &dtime, nullptr, nullptr, &icmd, &ielas, &mi, &nstate, xstateini.data(),
               r.state.data(), r.s.data(), stiff.data());
  return r;
}

OtherLibraryResult other_library_call(const std::vector<double>& constants, const std::array<double, 6>& e, double j,
                                      double dtime, double t_end, const std::vector<double>& state) {
  OtherLibraryResult r;
  // Sizes the output to the nstate slots passed below.
  r.state = state;
  std::vector<double> elconloc(constants), emec(e.begin(), e.end());
  std::vector<double> xstateini(state), stiff(21);
  // Ten branches make 10 + 2*10 = 30 constants, so kode is -130.
  const int iel = 1, iint = 1, kode = -100 - static_cast<int>(constants.size()), ithermal = 1, icmd = 0, ielas = 0,
            mi = 1, nstate = static_cast<int>(state.size());
  double vj = j;
  other_umat()(nullptr, &iel, &iint, &kode, elconloc.data(), emec.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
               &vj, &ithermal, &t_end, &dtime, nullptr, nullptr, &icmd, &ielas, &mi, &nstate, xstateini.data(),
               r.state.data(), r.s.data(), stiff.data());
  return r;
}

}  // namespace vh_abaqus_test
