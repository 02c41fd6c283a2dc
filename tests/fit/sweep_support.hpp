// Synthetic temperature sweeps from a known material (material/law): the
// moduli a dynamic analyser or a relaxation test (or the compliance a creep
// test) would measure at each
// temperature, optionally with multiplicative noise of a fixed seed; and the
// real relaxation sweep shipped under data/.
#pragma once

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fit/shift_factors.hpp"
#include "material/law.hpp"

namespace viscohyper::driver::testing {

inline MaterialRecord spectrum_material(std::vector<Branch> branches, TemperatureShift shift = {}) {
  // μ0 = 2(w1_0 + w2_0) = 1 (MPa): moduli are then the ratios G/G∞.
  return {{0.4, 0.0, 0.0, 0.1}, 1000.0, std::move(branches), shift};
}

// `count` numbers log-spaced from `first` to `last`.
inline std::vector<double> log_range(double first, double last, int count) {
  std::vector<double> v;
  for (int k = 0; k < count; ++k)
    v.push_back(first * std::pow(last / first, count == 1 ? 0.0 : static_cast<double>(k) / (count - 1)));
  return v;
}

struct Noise {
  double relative = 0.0;  // standard deviation of ln(measured/true)
  unsigned seed = 1;
};

inline Sweep synthetic_sweep(SweepKind kind, const MaterialRecord& material, const std::vector<double>& temperatures,
                             const std::vector<double>& abscissa, Noise noise = {}) {
  std::mt19937 random(noise.seed);
  std::normal_distribution<double> normal(0.0, noise.relative);
  auto measured = [&](double value) { return noise.relative > 0.0 ? value * std::exp(normal(random)) : value; };
  Sweep sweep{kind, {}};
  for (const double t : temperatures) {
    const MaterialRecord at = at_temperature(material, t);
    SweepSegment segment{t, abscissa, {}, {}};
    for (const double x : abscissa) {
      if (kind == SweepKind::dynamic) {
        const std::complex<double> g = complex_shear_modulus(at, 2.0 * std::numbers::pi * x);
        segment.storage.push_back(measured(g.real()));
        segment.loss.push_back(measured(g.imag()));
      } else if (kind == SweepKind::creep) {
        segment.storage.push_back(measured(creep_compliance_ratio(at, x) / initial_shear_modulus(at)));
      } else {
        segment.storage.push_back(measured(initial_shear_modulus(at) * relaxation_modulus_ratio(at, x)));
      }
    }
    sweep.segments.push_back(std::move(segment));
  }
  return sweep;
}

// data/relaxation-sweep/relaxation-sweep.csv: names, units, then t, E, T, Set;
// one segment a set, at the set's mean temperature.
inline Sweep shipped_relaxation_sweep() {
  std::ifstream in(std::string(VISCOHYPER_SOURCE_DIR) + "/data/relaxation-sweep/relaxation-sweep.csv");
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  std::map<int, SweepSegment> sets;
  std::map<int, int> counts;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string t, e, temperature, set;
    std::getline(fields, t, ',');
    std::getline(fields, e, ',');
    std::getline(fields, temperature, ',');
    std::getline(fields, set, ',');
    SweepSegment& segment = sets[std::stoi(set)];
    segment.abscissa.push_back(std::stod(t));
    segment.storage.push_back(std::stod(e));
    segment.temperature += std::stod(temperature);
    ++counts[std::stoi(set)];
  }
  Sweep sweep{SweepKind::relaxation, {}};
  for (auto& [set, segment] : sets) {
    segment.temperature /= counts[set];
    sweep.segments.push_back(segment);
  }
  return sweep;
}

}  // namespace viscohyper::driver::testing
