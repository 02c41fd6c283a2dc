// Fixed-size tensor records shared by every stage of the material.
//
// Voigt6 order is 11, 22, 33, 12, 13, 23 and its shear entries are tensor
// components (E12, not the engineering 2·E12), for strains and stresses alike.
// Indices in code are 0-based; the host's 1-based slot n is index n - 1.
#pragma once

#include <array>

namespace viscohyper {

struct Voigt6 {
  std::array<double, 6> v{};
  constexpr double& operator[](int m) { return v[m]; }
  constexpr double operator[](int m) const { return v[m]; }
};

// No default zero fill: the five Mat3 of a Kinematics are formed only when a
// tangent is asked for, and a stress-only call must not pay for clearing
// them. Mat3{} is still all zeros.
struct Mat3 {
  std::array<std::array<double, 3>, 3> m;
  constexpr double& operator()(int i, int j) { return m[i][j]; }
  constexpr double operator()(int i, int j) const { return m[i][j]; }
};

struct Tensor4 {
  std::array<double, 81> t{};
  constexpr double& operator()(int i, int j, int k, int l) { return t[((i * 3 + j) * 3 + k) * 3 + l]; }
  constexpr double operator()(int i, int j, int k, int l) const { return t[((i * 3 + j) * 3 + k) * 3 + l]; }
};

// The 21 independent tangent components in the host's packing order.
struct PackedStiffness {
  std::array<double, 21> s{};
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

// Symmetric Mat3 from a Voigt6, both triangles filled.
constexpr Mat3 to_mat3(const Voigt6& a) {
  Mat3 r;
  for (int m = 0; m < 6; ++m) {
    const int i = VOIGT_PAIRS[m][0];
    const int j = VOIGT_PAIRS[m][1];
    r(i, j) = a[m];
    r(j, i) = a[m];
  }
  return r;
}

}  // namespace viscohyper
