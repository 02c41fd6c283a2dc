// Prony spectra of a master curve: M(t) = M∞ + Σ M_n e^(−t/τ_n), every
// strength M_n ≥ 0, fitted to the storage and loss moduli of a frequency
// master curve,
//   M'(ω) = M∞ + Σ M_n ω²τ_n²/(1 + ω²τ_n²),   M''(ω) = Σ M_n ωτ_n/(1 + ω²τ_n²),
// ω = 2π f at the reduced frequency f in Hz (τ then in seconds), or to the
// relaxation modulus of a time master curve (τ in the unit of its times).
// M is the data's modulus, shear or tension: the relative strengths
// g_n = M_n / M∞ are the material's (material/law) either way for an
// incompressible material.
//
// Residuals are relative to the data, (model − data)/data, which is
// ln(model/data) to first order, so moduli decades apart weigh alike; the
// misfit is their RMS over the points (each storage and each loss value one
// residual).
//
// The fit: relaxation times log-spaced over the data's span (τ from
// 1/(2π f_max) to 1/(2π f_min), or t_min to t_max), `terms_per_decade` of
// them (MAX_BRANCHES over the span where that would be more), strengths by non-negative least squares (fit/active_set_nnls); the
// terms it keeps then have their times and strengths refined together
// (Levenberg–Marquardt on ln M_n, ln τ_n, ln M∞). The automatic reduction
// then drops one term at a time, the one whose loss costs least, refining
// the rest each time, and keeps the smallest N whose deviation
// √(Σr²/(m − p)) (m residuals, p = 2N + 1 parameters: a term that only fits
// the scatter does not lower it) is at most
// (1 + tolerance) · max(best, MISFIT_RESOLUTION), best the smallest
// deviation any N reached; it stops at the first N that misses.
//
// The floor: the misfit of non-negative least squares on FLOOR_TERMS_PER_DECADE
// times a decade over the span widened by FLOOR_MARGIN_DECADES each side,
// its terms then refined as above, for storage alone, loss alone and both
// together (relaxation: the one curve); the fit's own misfit where that is
// lower. A Prony series that meets both moduli is one spectrum; data whose
// floor for both together is far above each alone's are not the two parts
// of one complex modulus (wrong shifts, a storage and a loss from different
// tests, or an instrument's phase error), and no spectrum fits them well.
#pragma once

#include <string>
#include <vector>

#include "fit/shift_factors.hpp"
#include "material/description.hpp"

namespace viscohyper::driver {

// Misfits below this count alike: far below any measurement's scatter, and
// where the refinement's own convergence stops telling them apart.
inline constexpr double MISFIT_RESOLUTION = 1e-4;
inline constexpr double FLOOR_TERMS_PER_DECADE = 8.0;
inline constexpr double FLOOR_MARGIN_DECADES = 2.0;
// Inconsistent: the floor for both together above INCONSISTENT_RATIO times
// the larger floor alone, and above it by INCONSISTENT_MARGIN (so that two
// tiny floors of exact data do not count).
inline constexpr double INCONSISTENT_RATIO = 2.0;
inline constexpr double INCONSISTENT_MARGIN = 0.01;

struct SpectrumSettings {
  int terms = 0;                  // 0: the automatic reduction; N: exactly N terms (1 to MAX_BRANCHES)
  double tolerance = 0.01;        // relative, of the best deviation (see above)
  double terms_per_decade = 1.0;  // of the first, log-spaced times
  bool storage = true;            // frequency data: fit the storage modulus,
  bool loss = true;               // the loss modulus, or both
};

struct SpectrumFloor {
  double storage = 0.0;     // frequency data; the relaxation modulus for time data
  double loss = 0.0;        // frequency data only
  double both = 0.0;        // frequency data only
  bool consistent = true;   // frequency data: false when both ≫ each alone (above)
};

struct TermsMisfit {
  int terms = 0;
  double misfit = 0.0;     // RMS of the relative residuals
  double deviation = 0.0;  // √(Σr²/(m − p))
};

struct SpectrumFit {
  SweepKind kind = SweepKind::dynamic;
  double long_term = 0.0;          // M∞, in the data's unit
  std::vector<double> strengths;   // M_n, ascending τ
  std::vector<double> times;       // τ_n at the master curve's reference temperature
  double misfit = 0.0;             // of this spectrum: RMS of the relative residuals
  double deviation = 0.0;          // of this spectrum: √(Σr²/(m − p))
  double best_deviation = 0.0;     // the smallest any number of terms reached
  std::vector<TermsMisfit> path;   // each N tried, from the most terms down
  SpectrumFloor floor;
  int points = 0;                  // residuals fitted
};

// Throws DriverError for an empty curve, moduli or abscissae that are not
// positive and finite, neither storage nor loss asked, or `terms` outside
// 1 to MAX_BRANCHES.
SpectrumFit fit_spectrum(const MasterCurve& curve, const SpectrumSettings& settings = {});

// One spectrum of the master curves of several files of one material
// (relaxation, dynamic or creep, their moduli in one measure), each file's
// residuals weighted by √(m/(F m_f)), m residuals in all, m_f the file's, F
// files: each file counts alike whatever its number of points, and the
// misfit is the RMS of the files' own RMS misfits. `misfits` gets each
// file's (unweighted). Its floor is that of all the files together
// (floor.storage). A creep curve enters the reduction as its apparent
// modulus 1/J (as alone), and the spectrum kept is then refined with every
// curve together, the creep curves on J itself; its misfit is that of J.
// Throws DriverError as fit_spectrum does.
SpectrumFit fit_pooled_spectrum(const std::vector<MasterCurve>& curves, const SpectrumSettings& settings,
                                std::vector<double>& misfits);

// The floors alone (see above).
SpectrumFloor spectrum_floor(const MasterCurve& curve);

// The floor as a report says it: "the best a Prony series reaches: storage
// alone 1.8 %, loss alone 6 %, both together 14 %", and when the data are not
// one complex modulus, why no spectrum meets them and what to look at.
std::string floor_summary(SweepKind kind, const SpectrumFloor& floor);

// The branches of the material, g_n = M_n / M∞ with τ_n, and μ0-free: a
// MaterialRecord with these branches gives M(t)/M∞ and M*(ω)/M∞
// (material/law). Throws DriverError when M∞ = 0 (the data never reach a
// long-term modulus) or there are more than MAX_BRANCHES terms.
std::vector<Branch> spectrum_branches(const SpectrumFit& fit);

// The spectrum's moduli at the curve's points, in its layout: storage (the
// relaxation modulus, or a creep curve's compliance) and loss at each reduced
// abscissa; relaxation and creep after a linear ramp of `ramp` (0: a step).
struct SpectrumModuli {
  std::vector<double> storage;
  std::vector<double> loss;
};
SpectrumModuli spectrum_moduli(const SpectrumFit& fit, const std::vector<double>& reduced, double ramp = 0.0);

}  // namespace viscohyper::driver
