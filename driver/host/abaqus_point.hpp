// One call of an Abaqus-convention umat_ at the driver's material point, and
// the one place where that convention's quantities become the driver's:
// Cauchy stress σ → S, DDSDDE (Jaumann rate of τ over J, engineering shear)
// → ∂S/∂E of tensor components.
#pragma once

#include <vector>

#include "host/material_point.hpp"

namespace viscohyper::driver {

// Fourth-order tensor with all indices 0..2.
using Tensor4 = std::array<std::array<std::array<std::array<double, 3>, 3>, 3>, 3>;

Mat3 inverse(const Mat3& a);

// ln V, V = (F Fᵀ)^(1/2): the logarithmic strain the convention passes in
// STRAN (with engineering shears, γ = 2 ln V_ij, in the caller).
Mat3 logarithmic_strain(const Mat3& deformation_gradient);

// STRAN = ln V of F0 and DSTRAN = ln V of F1 − ln V of F0, engineering
// shears (γ = 2 ln V_ij). DSTRAN is the convention's incremental strain
// exactly where the principal axes stay put (F = U with fixed axes:
// uniaxial, biaxial, volumetric); where they turn (simple shear) to first
// order in the increment.
struct ConventionStrains {
  Voigt6 stran{}, dstran{};
};
ConventionStrains convention_strains(const Mat3& dfgrd0, const Mat3& dfgrd1);

// G_ijkl = ½(δ_ik σ_jl + δ_il σ_jk + δ_jk σ_il + δ_jl σ_ik): what the Jaumann
// rate of τ adds to the push-forward of ∂S/∂E, in Voigt pairs.
Mat6 jaumann_stress_terms(const Voigt6& cauchy);

// DDSDDE = (1/J) F F F F : ∂S/∂E + G(σ), and back:
// ∂S/∂E = J F⁻¹F⁻¹F⁻¹F⁻¹ : (DDSDDE − G(σ)). Voigt pairs, tensor components of
// the fourth-order tensors (DDSDDE(4,4) = G for isotropic linear elasticity).
Mat6 abaqus_tangent(const Mat3& deformation_gradient, const Mat6& ds_de, const Voigt6& cauchy);
Mat6 material_tangent(const Mat3& deformation_gradient, const Mat6& ddsdde, const Voigt6& cauchy);

// S = J F⁻¹ σ F⁻ᵀ.
Voigt6 pk2_from_cauchy(const Mat3& deformation_gradient, const Voigt6& cauchy);

// The 21 packed slots of a 6×6 tangent (upper triangle, column by column),
// averaging the two triangles.
std::array<double, STIFFNESS_COUNT> pack_stiffness(const Mat6& tangent);

// Calls the Abaqus-convention umat_ of `library` for the driver's increment:
// DFGRD0/DFGRD1 = F of the start and of the trial, STRAN/DSTRAN the
// logarithmic strain ln V at the start and its change to the trial
// (engineering shear), TIME = (step time, total time) at the start, DTIME,
// TEMP = the material's temperature with DTEMP = 0, PROPS, NDI/NSHR/NTENS =
// 3/3/6, STATEV = `xstate` filled with the start state, SSE/SCD of the start,
// PNEWDT = 1. Returns S and ∂S/∂E converted, SSE, SCD and PNEWDT.
UmatOutput call_abaqus_umat(const UmatLibrary& library, const Material& material, const UmatInput& input,
                            std::vector<double>& xstate);

}  // namespace viscohyper::driver
