// The CalculiX-convention library (libviscohyper) loaded beside the Abaqus-
// convention one, whose umat_ has the same name: one point's call of it.
#pragma once

#include <array>
#include <vector>

namespace vh_abaqus_test {

struct OtherLibraryResult {
  std::array<double, 6> s{};  // 2nd Piola–Kirchhoff stress
  std::vector<double> state;  // the slots at the end of the increment
};

// umat_ of the library at VISCOHYPER_OTHER_LIBRARY at the Lagrange strain e
// (tensor shears) with vj = j; throws std::runtime_error when it cannot load.
OtherLibraryResult other_library_call(const std::array<double, 11>& constants, const std::array<double, 6>& e,
                                      double j, double dtime, const std::vector<double>& state);

// The same with the constants of any layout (kode = -100 - their count), the
// end temperature t_end (ithermal = 1) and a state of nstate slots.
OtherLibraryResult other_library_call(const std::vector<double>& constants, const std::array<double, 6>& e, double j,
                                      double dtime, double t_end, const std::vector<double>& state);

}  // namespace vh_abaqus_test
