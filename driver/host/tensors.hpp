// Small fixed-size tensors of the host side. Voigt6 order is 11, 22, 33, 12,
// 13, 23 with tensor shear components (E12, not 2·E12), as umat_ exchanges them.
#pragma once

#include <array>

namespace viscohyper::driver {

using Voigt6 = std::array<double, 6>;
using Mat3 = std::array<std::array<double, 3>, 3>;
using Mat6 = std::array<std::array<double, 6>, 6>;

// Index pair (i, j) of each Voigt6 position.
inline constexpr std::array<std::array<int, 2>, 6> VOIGT_PAIRS{{{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}}};

// Voigt labels for messages and column names.
inline constexpr std::array<const char*, 6> VOIGT_LABELS{"11", "22", "33", "12", "13", "23"};

inline constexpr bool is_shear(int m) { return m >= 3; }

Mat3 identity3();
Mat3 to_matrix(const Voigt6& v);  // symmetric, from the tensor components
Voigt6 to_voigt(const Mat3& a);   // upper triangle of a (symmetric) matrix
Mat3 multiply(const Mat3& a, const Mat3& b);
Mat3 transpose(const Mat3& a);
double determinant(const Mat3& a);

// C = I + 2E.
Mat3 right_cauchy_green(const Voigt6& strain);

// E = (C - I)/2 of a deformation gradient: E = (FᵀF - I)/2.
Voigt6 lagrange_strain(const Mat3& deformation_gradient);

// U = C^(1/2) in closed form from the invariants of C: the deformation
// gradient of a path without rotation, F = U. Exact for a diagonal C.
Mat3 right_stretch(const Mat3& c);

// σ = J⁻¹ F S Fᵀ.
Voigt6 cauchy_stress(const Mat3& deformation_gradient, const Voigt6& pk2, double jacobian);

// P11 of the first Piola–Kirchhoff (nominal) stress P = F S.
double nominal_stress_11(const Mat3& deformation_gradient, const Voigt6& pk2);

// True when C is positive definite (a strain some deformation can produce).
bool is_admissible_strain(const Voigt6& strain);
bool is_admissible_right_cauchy_green(const Mat3& c);

}  // namespace viscohyper::driver
