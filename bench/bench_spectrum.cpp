// The calibration of temperature sweeps: a frequency sweep of 210 rows at 21
// temperatures taken to shift factors, both shift laws and an automatic
// spectrum, and the like of creep at those temperatures; an automatic
// spectrum of a master curve over 26 decades; and the
// shipped real relaxation sweep, the whole way. Wall time of each.
#include <benchmark/benchmark.h>

#include <cmath>

#include "fit/shift_factors.hpp"
#include "fit/spectrum.hpp"
#include "material/law.hpp"
#include "sweep_support.hpp"

namespace viscohyper::driver {
namespace {

using testing::log_range;

std::vector<Branch> power_law(int first, int last, double exponent) {
  std::vector<Branch> branches;
  // Off the decades the fit's first times sit on.
  for (int k = first; k <= last; ++k)
    branches.push_back({0.05 * std::pow(10.0, exponent * (last - k)), std::pow(10.0, k + 0.37)});
  return branches;
}

void calibrate(const Sweep& sweep, benchmark::State& state) {
  const ShiftFactors factors = shift_factors_from_data(sweep);
  const ShiftLawFits laws = fit_shift_laws(factors);
  const SpectrumFit fit = fit_spectrum(master_curve(sweep, factors));
  benchmark::DoNotOptimize(laws.chosen.shift.c1);
  state.counters["terms"] = static_cast<double>(fit.times.size());
  state.counters["misfit_percent"] = 100.0 * fit.misfit;
}

// A power-law material with a WLF shift at 21 temperatures from −20 to 80,
// measured at `abscissa` (frequencies or times) with 1 % noise.
Sweep sweep_at_21_temperatures(SweepKind kind, const std::vector<double>& abscissa) {
  const MaterialRecord material =
      testing::spectrum_material(power_law(-10, 4, 0.2), {ShiftKind::wlf, 30.0, 10.0, 120.0});
  std::vector<double> temperatures;
  for (int k = 0; k < 21; ++k) temperatures.push_back(-20.0 + 5.0 * k);
  return testing::synthetic_sweep(kind, material, temperatures, abscissa, {0.01, 7});
}

void BM_sweep_21_temperatures(benchmark::State& state) {
  const Sweep sweep = sweep_at_21_temperatures(SweepKind::dynamic, log_range(0.1, 30.0, 10));
  for (auto _ : state) calibrate(sweep, state);
}

// The same material and temperatures as creep: the compliance's shift
// factors, and the spectrum fitted to 1/J, then refined and reduced on J.
void BM_creep_sweep_21_temperatures(benchmark::State& state) {
  const Sweep sweep = sweep_at_21_temperatures(SweepKind::creep, log_range(1.0, 300.0, 10));
  for (auto _ : state) calibrate(sweep, state);
}

void BM_master_curve_26_decades(benchmark::State& state) {
  const MaterialRecord material = testing::spectrum_material(power_law(-14, 12, 0.15));
  MasterCurve curve{SweepKind::dynamic, 20.0, {}};
  for (const double f : log_range(1e-13, 1e13, 261)) {
    const std::complex<double> g = complex_shear_modulus(material, 2.0 * std::numbers::pi * f);
    curve.points.push_back({f, g.real(), g.imag(), 20.0});
  }
  for (auto _ : state) {
    const SpectrumFit fit = fit_spectrum(curve);
    state.counters["terms"] = static_cast<double>(fit.times.size());
    state.counters["misfit_percent"] = 100.0 * fit.misfit;
  }
}

void BM_shipped_relaxation_sweep(benchmark::State& state) {
  const Sweep sweep = testing::shipped_relaxation_sweep();
  for (auto _ : state) calibrate(sweep, state);
}

BENCHMARK(BM_sweep_21_temperatures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_creep_sweep_21_temperatures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_master_curve_26_decades)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shipped_relaxation_sweep)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace viscohyper::driver

BENCHMARK_MAIN();
