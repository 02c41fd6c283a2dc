// Fixed-size tensor records shared by every stage of the material.
//
// Voigt6 order is 11, 22, 33, 12, 13, 23 and its shear entries are tensor
// components (E12, not the engineering 2·E12), for strains and stresses alike.
// Indices in code are 0-based; the host's 1-based slot n is index n - 1.
#pragma once

#include <array>

namespace viscohyper {

// Default-initialized, a Voigt6 is left indeterminate (as a double is): the
// records of a call are written in full before they are read, and clearing
// them first cost a tenth of a call (Voigt6{} is zero).
struct Voigt6 {
  std::array<double, 6> v;
  constexpr double& operator[](int m) { return v[m]; }
  constexpr double operator[](int m) const { return v[m]; }
};

// Index pair (i, j) of each Voigt6 position.
inline constexpr std::array<std::array<int, 2>, 6> VOIGT_PAIRS{{{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}}};

// Voigt6 position of entry (i, j) of a symmetric tensor, either triangle.
inline constexpr int VOIGT_INDEX[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};

// Quadruple (i, j, k, l) of each packed slot: the upper triangle of the 6×6
// matrix (rows pair ij, columns pair kl, both in Voigt6 order) taken column by
// column. Exactly these components, not their index-swapped twins.
inline constexpr std::array<std::array<int, 4>, 21> PACKED_QUADRUPLES = [] {
  std::array<std::array<int, 4>, 21> q{};
  int slot = 0;
  for (int col = 0; col < 6; ++col) {
    for (int row = 0; row <= col; ++row) {
      q[slot++] = {VOIGT_PAIRS[row][0], VOIGT_PAIRS[row][1], VOIGT_PAIRS[col][0], VOIGT_PAIRS[col][1]};
    }
  }
  return q;
}();

constexpr double kronecker(int i, int j) { return i == j ? 1.0 : 0.0; }

}  // namespace viscohyper
