// Stretch ranges of material stability along the standard load paths.
//
// Criterion (Drucker, in the form analysts know from other codes): dτ:dε > 0
// for every increment of the principal logarithmic strains ε_i = ln λ_i, τ
// the Kirchhoff stress. Along the three paths F is diagonal, and
// D_ij = ∂τ_i/∂ε_j = 2 τ_i δ_ij + λ_i² λ_j² T_ijj (T = ∂S/∂E from umat_)
// must be positive definite. It is checked along the relaxed (hyperelastic)
// path of each mode from λ = 1 outward, for the long-term tangent (viscous
// branches relaxed) and the instantaneous one (branches at full stiffness,
// 1 + Σg).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "host/load_path.hpp"
#include "host/material_point.hpp"
#include "host/simulation.hpp"

namespace viscohyper::driver {

// The criterion, named alike wherever a report states it (info, fit).
inline constexpr const char* STABILITY_CRITERION = "Drucker stability, dτ:dε > 0";

inline constexpr double STABILITY_SCAN_MIN = 0.1;
inline constexpr double STABILITY_SCAN_MAX = 10.0;

struct StretchRange {
  bool stable_at_reference = true;
  double lower = 1.0, upper = 1.0;
  bool lower_is_scan_end = false, upper_is_scan_end = false;
  bool lower_lost = false, upper_lost = false;  // the path solution was lost, not the stability
};

// Drucker stability at a state without shear strain: S and E principal.
bool drucker_stable(const std::array<double, STIFFNESS_COUNT>& stiff, const Voigt6& stress, const Voigt6& strain);

// How far a state is from losing it: the smallest eigenvalue of D (a
// stress; positive where drucker_stable holds).
double drucker_margin(const std::array<double, STIFFNESS_COUNT>& stiff, const Voigt6& stress, const Voigt6& strain);

// The long-term margin at each of `stretches` along `mode`, the relaxed
// path followed from λ = 1 through them in order (each list runs away from
// 1); nothing from where the path is lost on.
std::vector<std::optional<double>> long_term_margins(const UmatLibrary& library, const Material& material, Mode mode,
                                                     const std::vector<double>& stretches);

// The loading stretches λ a load history reaches in each of the three
// scanned modes (uniaxial, equibiaxial, planar; in that order), or nothing
// for a mode it does not load. Creep counts as uniaxial and simple shear as
// planar, whose principal stretches it shares; volumetric, strain and mixed
// steps follow none of the scanned paths.
struct StretchSpan {
  double lower = 1.0, upper = 1.0;
};
using ReachedStretches = std::array<std::optional<StretchSpan>, 3>;

struct ModeStability {
  Mode mode;
  StretchRange long_term;
  StretchRange instantaneous;
  StretchSpan scan{STABILITY_SCAN_MIN, STABILITY_SCAN_MAX};  // the stretches scanned
};

// Each mode is scanned over STABILITY_SCAN_MIN..MAX widened to the
// stretches `reach` gives for it, so that a verdict over them never rests on
// where the scan stopped.
std::vector<ModeStability> stability_ranges(const UmatLibrary& library, const Material& material,
                                            const ReachedStretches& reach = {});

// From the step targets (what a case asks for; a creep step's stretch is not
// known before the run).
ReachedStretches reached_by_steps(const std::vector<Step>& steps);
// From a run's samples.
ReachedStretches reached_by_history(const History& history);
// Every mode over the same span.
ReachedStretches every_mode(StretchSpan span);
// The stretches of either, mode by mode.
ReachedStretches merged(const ReachedStretches& a, const ReachedStretches& b);
// "uniaxial λ = 0.8–2.5, planar λ = 1–1.5".
std::string describe(const ReachedStretches& reached);

// Where the long-term material (the hyperelastic part) loses stability inside
// the reached stretches: "uniaxial tension beyond λ = 2.13", ...; and where
// the scan lost the load path (iterations failed) before the reached
// stretch, which proves nothing either way.
struct StabilityVerdict {
  std::vector<std::string> unstable;
  std::vector<std::string> not_followed;
};
StabilityVerdict long_term_stability_within(const std::vector<ModeStability>& stability,
                                            const ReachedStretches& reached);

// What every command says about a verdict, `within` naming the stretches
// checked ("within λ = 0.3–5"): a loss of stability, and the paths not
// followed, each when there is one.
struct StabilityMessages {
  std::optional<std::string> unstable;
  std::optional<std::string> not_followed;
};
StabilityMessages stability_messages(const StabilityVerdict& verdict, const std::string& within);

// "a, b and c" of a list of findings.
std::string join_list(const std::vector<std::string>& items);

}  // namespace viscohyper::driver
