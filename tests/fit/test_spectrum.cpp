// Prony spectra of master curves made from known spectra by material/law:
// the moduli met to 0.5 %, a 12-branch curve over 20 decades recovered with
// exactly 12 terms, noisy data within the fit's standard error, the floor of
// data that are and are not one complex modulus, a relaxation master curve,
// a requested number of terms, errors, and the shipped relaxation sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "common/error.hpp"
#include "fit/spectrum.hpp"
#include "material/law.hpp"
#include "sweep_support.hpp"

namespace viscohyper::driver {
namespace {

using testing::log_range;
using testing::spectrum_material;

constexpr double MODULI_RTOL = 0.005;  // the spectrum's storage and loss moduli
// A recovered time or strength of a separated, exact spectrum.
constexpr double RECOVERED_RTOL = 1e-3;

// A frequency master curve (reduced frequency in Hz) of `branches` at
// `points` log-spaced frequencies; `noise` scatters each modulus.
MasterCurve frequency_curve(const std::vector<Branch>& branches, double f_first, double f_last, int points,
                            testing::Noise noise = {}) {
  std::mt19937 random(noise.seed);
  std::normal_distribution<double> normal(0.0, noise.relative);
  auto measured = [&](double v) { return noise.relative > 0.0 ? v * std::exp(normal(random)) : v; };
  const MaterialRecord material = spectrum_material(branches);
  MasterCurve curve{SweepKind::dynamic, 20.0, {}};
  for (const double f : log_range(f_first, f_last, points)) {
    const std::complex<double> g = complex_shear_modulus(material, 2.0 * std::numbers::pi * f);
    curve.points.push_back({f, measured(g.real()), measured(g.imag()), 20.0});
  }
  return curve;
}

// Largest |fit/truth − 1| of storage and loss over `frequencies`.
double worst_moduli_error(const SpectrumFit& fit, const std::vector<Branch>& truth, const std::vector<double>& frequencies) {
  const MaterialRecord material = spectrum_material(truth);
  const SpectrumModuli moduli = spectrum_moduli(fit, frequencies);
  double worst = 0.0;
  for (std::size_t i = 0; i < frequencies.size(); ++i) {
    const std::complex<double> g = complex_shear_modulus(material, 2.0 * std::numbers::pi * frequencies[i]);
    worst = std::max({worst, std::abs(moduli.storage[i] / g.real() - 1.0), std::abs(moduli.loss[i] / g.imag() - 1.0)});
  }
  return worst;
}

std::vector<Branch> twelve_branches() {
  // τ from 1e-10 to 1e9 s, 12 of them (1.73 decades apart), strengths falling with τ.
  std::vector<Branch> branches;
  for (int n = 0; n < 12; ++n)
    branches.push_back({0.2 * std::pow(10.0, 0.25 * (11 - n)), std::pow(10.0, -10.0 + 19.0 * n / 11.0)});
  return branches;
}

struct MasterCase {
  const char* name;
  std::vector<Branch> truth;
  double f_first, f_last;
  int points;
};

TEST(Spectrum, MeetsTheModuliOfAKnownSpectrum) {
  const MasterCase cases[] = {
      {"three branches", {{0.3, 0.1}, {0.2, 1.0}, {0.1, 10.0}}, 1e-3, 1e2, 41},
      {"a power law over 14 decades",
       [] {
         std::vector<Branch> b;
         for (int k = -10; k <= 4; ++k) b.push_back({0.05 * std::pow(10.0, 0.2 * (4 - k)), std::pow(10.0, k)});
         return b;
       }(),
       1e-5, 1e9, 141},
      {"twelve branches over 20 decades", twelve_branches(), 1e-10, 1e11, 211},
  };
  for (const MasterCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MasterCurve curve = frequency_curve(c.truth, c.f_first, c.f_last, c.points);
    const SpectrumFit fit = fit_spectrum(curve);
    // At the data and between them.
    EXPECT_LT(worst_moduli_error(fit, c.truth, log_range(c.f_first, c.f_last, 4 * c.points)), MODULI_RTOL);
    EXPECT_NEAR(fit.long_term, 1.0, MODULI_RTOL);  // μ0 = 1
    EXPECT_LE(fit.times.size(), static_cast<std::size_t>(MAX_BRANCHES));
    EXPECT_TRUE(std::is_sorted(fit.times.begin(), fit.times.end()));
    EXPECT_TRUE(fit.floor.consistent);
    EXPECT_LT(fit.floor.both, MODULI_RTOL);
    // The fit is within the tolerance of the best any N reached.
    ASSERT_FALSE(fit.path.empty());
    EXPECT_LE(fit.deviation, (1.0 + 0.01) * std::max(fit.best_deviation, MISFIT_RESOLUTION));
  }
}

TEST(Spectrum, AWideSpanTakesNoMoreTermsThanTheMaterialHasBranches) {
  // 26 decades of a power law: one time a decade would be 27 terms. With the
  // most branches, 20 (1.3 decades apart), the loss modulus ripples by some
  // per cent.
  std::vector<Branch> truth;
  for (int k = -13; k <= 13; ++k) truth.push_back({0.05 * std::pow(10.0, 0.1 * (13 - k)), std::pow(10.0, k + 0.5)});
  const SpectrumFit fit = fit_spectrum(frequency_curve(truth, 1e-13, 1e13, 53));
  EXPECT_EQ(fit.times.size(), static_cast<std::size_t>(MAX_BRANCHES));
  EXPECT_LT(fit.misfit, 0.1);
  EXPECT_EQ(spectrum_branches(fit).size(), static_cast<std::size_t>(MAX_BRANCHES));
}

TEST(Spectrum, TwelveBranchesOverTwentyDecadesAreRecoveredWithTwelveTerms) {
  const std::vector<Branch> truth = twelve_branches();
  const SpectrumFit fit = fit_spectrum(frequency_curve(truth, 1e-10, 1e11, 211));
  ASSERT_EQ(fit.times.size(), 12u);
  const std::vector<Branch> branches = spectrum_branches(fit);
  for (std::size_t n = 0; n < 12; ++n) {
    EXPECT_NEAR(branches[n].tau / truth[n].tau, 1.0, RECOVERED_RTOL) << n;
    EXPECT_NEAR(branches[n].g / truth[n].g, 1.0, RECOVERED_RTOL) << n;
  }
  // 11 terms were tried and missed by more than the tolerance.
  EXPECT_EQ(fit.path.back().terms, 11);
  EXPECT_GT(fit.path.back().deviation, 1.01 * std::max(fit.best_deviation, MISFIT_RESOLUTION));
}

TEST(Spectrum, WithNoiseWithinThreeStandardErrors) {
  // 1 % scatter (fixed seeds). A least-squares fit of p parameters to m
  // values of scatter σ differs from the truth at the data by σ√(p/m) in RMS
  // (the trace of the hat matrix is p): that is the standard error the fit's
  // moduli are held to, σ estimated from the fit's own misfit √(m/(m − p)).
  for (const unsigned seed : {21u, 22u, 23u}) {
    SCOPED_TRACE(seed);
    const std::vector<Branch> truth = twelve_branches();
    const MasterCurve curve = frequency_curve(truth, 1e-10, 1e11, 211, {0.01, seed});
    const SpectrumFit fit = fit_spectrum(curve);
    const double m = fit.points;
    const double p = 2.0 * static_cast<double>(fit.times.size()) + 1.0;
    const double sigma = fit.misfit * std::sqrt(m / (m - p));
    EXPECT_NEAR(sigma, 0.01, 0.002);
    std::vector<double> frequencies;
    for (const MasterPoint& point : curve.points) frequencies.push_back(point.reduced);
    const MaterialRecord material = spectrum_material(truth);
    const SpectrumModuli moduli = spectrum_moduli(fit, frequencies);
    double sum = 0.0;
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
      const std::complex<double> g = complex_shear_modulus(material, 2.0 * std::numbers::pi * frequencies[i]);
      sum += std::pow(moduli.storage[i] / g.real() - 1.0, 2) + std::pow(moduli.loss[i] / g.imag() - 1.0, 2);
    }
    const double rms_from_truth = std::sqrt(sum / m);
    EXPECT_LT(rms_from_truth, 3.0 * sigma * std::sqrt(p / m)) << fit.times.size() << " terms";
    EXPECT_LE(fit.times.size(), 12u);
  }
}

TEST(Spectrum, TheFloorOfDataThatAreNotOneComplexModulus) {
  // Storage of one spectrum, loss of another two decades slower: each alone
  // is a Prony series' exactly, both together are none.
  const std::vector<Branch> first = twelve_branches();
  std::vector<Branch> slower = first;
  for (Branch& b : slower) b.tau *= 100.0;
  MasterCurve mixed = frequency_curve(first, 1e-8, 1e9, 120);
  const MasterCurve other = frequency_curve(slower, 1e-8, 1e9, 120);
  for (std::size_t i = 0; i < mixed.points.size(); ++i) mixed.points[i].loss = other.points[i].loss;
  const struct {
    const char* name;
    MasterCurve curve;
    bool consistent;
  } cases[] = {
      {"one spectrum", frequency_curve(first, 1e-8, 1e9, 120), true},
      {"storage of one, loss of another", mixed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SpectrumFloor floor = spectrum_floor(c.curve);
    EXPECT_LT(floor.storage, 1e-3);
    EXPECT_LT(floor.loss, 1e-3);
    EXPECT_EQ(floor.consistent, c.consistent) << floor.storage << " " << floor.loss << " " << floor.both;
    if (!c.consistent) {
      EXPECT_GT(floor.both, 0.05);
      // Either modulus alone still takes a spectrum.
      for (const bool storage : {true, false}) {
        SpectrumSettings alone;
        alone.storage = storage;
        alone.loss = !storage;
        EXPECT_LT(fit_spectrum(c.curve, alone).misfit, 1e-3) << (storage ? "storage" : "loss");
      }
    }
    // No spectrum does better than the floor.
    const SpectrumFit fit = fit_spectrum(c.curve);
    EXPECT_GE(fit.misfit, fit.floor.both);
    EXPECT_LE(fit.floor.both, floor.both);
  }
}

TEST(Spectrum, TheFloorAsAReportSaysIt) {
  const struct {
    const char* name;
    SweepKind kind;
    SpectrumFloor floor;
    std::string text;
  } cases[] = {
      {"relaxation", SweepKind::relaxation, {0.0065, 0.0, 0.0, true},
       "the best a Prony series reaches: 0.65 % (RMS, relative)"},
      {"consistent", SweepKind::dynamic, {0.01, 0.012, 0.013, true},
       "the best a Prony series reaches: storage alone 1 %, loss alone 1.2 %, both together 1.3 % (RMS, relative)"},
      {"not one complex modulus", SweepKind::dynamic, {0.018, 0.06, 0.14, false},
       "the best a Prony series reaches: storage alone 1.8 %, loss alone 6 %, both together 14 % (RMS, relative). The "
       "storage and loss moduli are not the two parts of one complex modulus: each alone is met far better than both "
       "together, so no spectrum meets both. Check the shift factors, that both moduli come from one test, and the "
       "instrument's phase; or fit the storage or the loss modulus alone"},
  };
  for (const auto& c : cases) EXPECT_EQ(floor_summary(c.kind, c.floor), c.text) << c.name;
}

TEST(Spectrum, ARelaxationMasterCurve) {
  const std::vector<Branch> truth{{5.0, 1e-3}, {2.0, 0.1}, {1.0, 10.0}, {0.5, 1e3}};
  const MaterialRecord material = spectrum_material(truth);
  MasterCurve curve{SweepKind::relaxation, 20.0, {}};
  for (const double t : log_range(1e-5, 1e5, 101))
    curve.points.push_back({t, initial_shear_modulus(material) * relaxation_modulus_ratio(material, t), 0.0, 20.0});
  const SpectrumFit fit = fit_spectrum(curve);
  ASSERT_EQ(fit.times.size(), 4u);
  const std::vector<double> times = log_range(1e-5, 1e5, 301);
  const SpectrumModuli moduli = spectrum_moduli(fit, times);
  EXPECT_TRUE(moduli.loss.empty());
  for (std::size_t i = 0; i < times.size(); ++i)
    EXPECT_NEAR(moduli.storage[i] / (initial_shear_modulus(material) * relaxation_modulus_ratio(material, times[i])), 1.0,
                MODULI_RTOL);
  EXPECT_EQ(fit.floor.loss, 0.0);
}

// A relaxation test whose ramp is not short against its times: the hold
// after a ramp of 0.5 (the modulus a linear solid gives there, in closed
// form), fitted with that ramp, gives back the relaxation modulus after a step.
TEST(Spectrum, ARelaxationAfterItsRamp) {
  const std::vector<Branch> truth{{2.0, 0.1}, {1.0, 3.0}, {0.5, 100.0}};
  const MaterialRecord material = spectrum_material(truth);
  const double ramp = 0.5;
  MasterCurve curve{SweepKind::relaxation, 20.0, {}};
  for (const double t : log_range(ramp, 1e4, 81)) {
    double modulus = 1.0;
    for (const Branch& b : truth) modulus += b.g * b.tau / ramp * (std::exp(-(t - ramp) / b.tau) - std::exp(-t / b.tau));
    curve.points.push_back({t, initial_shear_modulus(material) * modulus, 0.0, 20.0, ramp});
  }
  const SpectrumFit fit = fit_spectrum(curve);
  ASSERT_EQ(fit.times.size(), truth.size());
  for (std::size_t n = 0; n < truth.size(); ++n) {
    EXPECT_NEAR(fit.strengths[n] / fit.long_term, truth[n].g, 1e-4 * truth[n].g) << n;
    EXPECT_NEAR(fit.times[n], truth[n].tau, 1e-4 * truth[n].tau) << n;
  }
  // The model at the data's points is the ramp's, after a step the material's.
  const std::vector<double> at{ramp, 1.0, 10.0};
  const SpectrumModuli after_ramp = spectrum_moduli(fit, at, ramp), after_step = spectrum_moduli(fit, at);
  EXPECT_NEAR(after_ramp.storage[0] / curve.points[0].storage, 1.0, 1e-6);
  for (std::size_t i = 0; i < at.size(); ++i)
    EXPECT_NEAR(after_step.storage[i] / (initial_shear_modulus(material) * relaxation_modulus_ratio(material, at[i])), 1.0,
                1e-6);
}

// A creep master curve: the spectrum refined on the compliance gives the
// material's creep compliance and its relaxation modulus back.
TEST(Spectrum, ACreepMasterCurve) {
  const std::vector<Branch> truth{{5.0, 1e-3}, {2.0, 0.1}, {1.0, 10.0}, {0.5, 1e3}};
  const MaterialRecord material = spectrum_material(truth);
  const double mu = initial_shear_modulus(material);
  MasterCurve curve{SweepKind::creep, 20.0, {}};
  for (const double t : log_range(1e-5, 1e5, 101))
    curve.points.push_back({t, creep_compliance_ratio(material, t) / mu, 0.0, 20.0});
  const SpectrumFit fit = fit_spectrum(curve);
  EXPECT_LT(fit.misfit, 1e-4);
  const std::vector<double> times = log_range(1e-5, 1e5, 301);
  const SpectrumModuli compliance = spectrum_moduli(fit, times);
  for (std::size_t i = 0; i < times.size(); ++i)
    EXPECT_NEAR(compliance.storage[i] * mu / creep_compliance_ratio(material, times[i]), 1.0, MODULI_RTOL) << times[i];
  MaterialRecord fitted = material;
  fitted.branches = spectrum_branches(fit);
  EXPECT_NEAR(fit.long_term, mu, 1e-4 * mu);
  for (const double t : log_range(1e-4, 1e4, 41))
    EXPECT_NEAR(relaxation_modulus_ratio(fitted, t) / relaxation_modulus_ratio(material, t), 1.0, 0.01) << t;
}

TEST(Spectrum, ARequestedNumberOfTerms) {
  const std::vector<Branch> truth = twelve_branches();
  const MasterCurve curve = frequency_curve(truth, 1e-10, 1e11, 211);
  // 6 terms cannot meet 12 separated branches; 16 can, with 4 to spare.
  const struct {
    int terms;
    double misfit_above, misfit_below;
  } cases[] = {{1, 0.01, 1.0}, {6, 0.01, 1.0}, {16, 0.0, MODULI_RTOL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.terms);
    SpectrumSettings settings;
    settings.terms = c.terms;
    const SpectrumFit fit = fit_spectrum(curve, settings);
    EXPECT_EQ(fit.times.size(), static_cast<std::size_t>(c.terms));
    for (const double s : fit.strengths) EXPECT_GT(s, 0.0);
    EXPECT_GT(fit.misfit, c.misfit_above);
    EXPECT_LT(fit.misfit, c.misfit_below);
  }
}

struct SpectrumErrorCase {
  const char* name;
  MasterCurve curve;
  SpectrumSettings settings;
  std::string message;
};

TEST(Spectrum, Errors) {
  const MasterCurve good = frequency_curve({{0.3, 0.1}}, 0.01, 100, 5);
  MasterCurve zero_loss = good;
  zero_loss.points[2].loss = 0.0;
  SpectrumSettings neither;
  neither.storage = neither.loss = false;
  SpectrumSettings too_many;
  too_many.terms = MAX_BRANCHES + 1;
  const SpectrumErrorCase cases[] = {
      {"empty", {SweepKind::dynamic, 20.0, {}}, {}, "the master curve has no points"},
      {"a loss of 0", zero_loss, {},
       "master curve point 3 (temperature 20): loss modulus 0 is not a positive finite number"},
      {"nothing to fit", good, neither, "a spectrum needs the storage modulus, the loss modulus or both to fit"},
      {"too many terms", good, too_many,
       "a spectrum of " + std::to_string(MAX_BRANCHES + 1) + " terms: the material takes 1 to " +
           std::to_string(MAX_BRANCHES)},
  };
  for (const SpectrumErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      fit_spectrum(c.curve, c.settings);
      ADD_FAILURE() << "fitted";
    } catch (const DriverError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  SpectrumFit no_plateau;
  no_plateau.times = {1.0};
  no_plateau.strengths = {1.0};
  EXPECT_THROW(spectrum_branches(no_plateau), DriverError);
}

TEST(Spectrum, TheShippedRelaxationSweep) {
  // Shifted by its own factors, the real sweep's master curve takes a
  // spectrum that meets it within its scatter.
  const Sweep sweep = testing::shipped_relaxation_sweep();
  const MasterCurve curve = master_curve(sweep, shift_factors_from_data(sweep));
  const SpectrumFit fit = fit_spectrum(curve);
  EXPECT_LT(fit.misfit, 0.05);
  EXPECT_GT(fit.long_term, 0.0);
  EXPECT_LE(fit.times.size(), static_cast<std::size_t>(MAX_BRANCHES));
}

// One curve pooled on its own weighs 1 exactly: its spectrum is the one
// curve's, bit for bit; a dynamic and a relaxation curve of one material
// pooled give that material's spectrum, each curve met alike, whichever
// curve holds more points.
TEST(PooledSpectrum, OneCurveIsTheCurvesOwnAndTwoDomainsGiveTheMaterial) {
  const std::vector<Branch> truth{{3.0, 1e-4}, {1.0, 1e-2}, {0.5, 1.0}};
  const MasterCurve dynamic = frequency_curve(truth, 1e-2, 1e5, 41);
  std::vector<double> misfits;
  const SpectrumFit alone = fit_spectrum(dynamic);
  const SpectrumFit pooled_alone = fit_pooled_spectrum({dynamic}, {}, misfits);
  EXPECT_EQ(pooled_alone.strengths, alone.strengths);
  EXPECT_EQ(pooled_alone.times, alone.times);
  EXPECT_EQ(pooled_alone.long_term, alone.long_term);
  EXPECT_EQ(pooled_alone.misfit, alone.misfit);
  ASSERT_EQ(misfits.size(), 1u);
  EXPECT_EQ(misfits.front(), alone.misfit);

  const MaterialRecord material = spectrum_material(truth);
  MasterCurve relaxation{SweepKind::relaxation, 20.0, {}};
  for (const double t : log_range(1e-5, 1e2, 8))
    relaxation.points.push_back(
        {t, initial_shear_modulus(material) * relaxation_modulus_ratio(material, t), 0.0, 20.0});
  const SpectrumFit both = fit_pooled_spectrum({dynamic, relaxation}, {}, misfits);
  ASSERT_EQ(misfits.size(), 2u);
  EXPECT_LT(misfits[0], 1e-3);
  EXPECT_LT(misfits[1], 1e-3);
  // Each file counts alike: the overall misfit is the RMS of the files' own.
  EXPECT_NEAR(both.misfit, std::sqrt(0.5 * (misfits[0] * misfits[0] + misfits[1] * misfits[1])), 1e-12);
  EXPECT_LT(worst_moduli_error(both, truth, log_range(1e-2, 1e5, 15)), MODULI_RTOL);

}

}  // namespace
}  // namespace viscohyper::driver
