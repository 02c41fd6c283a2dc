// What the constants of a case mean for an analyst (`viscohyper info`): the
// facts gathered once, printed as text or written as JSON.
#pragma once

#include <string>
#include <vector>

#include "cases/case.hpp"
#include "host/stability.hpp"
#include "material/description.hpp"
#include "report/case_facts.hpp"

namespace viscohyper::driver {

struct SpectrumBranch {
  int branch = 1;
  double g = 0.0;                // relative to the long-term modulus
  double tau = 0.0;              // 0: the branch is off
  double g_instantaneous = 0.0;  // ḡ = g/(1 + Σg), relative to the instantaneous modulus; 0 when off
  bool active = true;            // τ > 0
};

// G(t)/G∞ = 1 + Σ g_n exp(−t/τ_n) at a few times.
struct RelaxationPoint {
  double time = 0.0;
  double ratio = 1.0;
};

// The material at one temperature: a_T, every relaxation time a_T τ_n (0:
// off; ∞ when glassy), and G(t)/G∞ at the report's relaxation times.
struct TemperatureFacts {
  double temperature = 0.0;
  double log10_shift = 0.0;  // log10 a_T; +∞ when glassy
  bool glassy = false;       // nothing relaxes: WLF T − T_ref ≤ −c2, Arrhenius at or below absolute zero
  std::vector<double> tau;   // per branch
  std::vector<double> relaxation_ratio;  // at MaterialReport::relaxation's times
};

// The facts of the case (μ0 = G∞), then what they mean; its warnings add a
// loss of stability inside the stretches the case's steps ask for.
struct MaterialReport : CaseFacts {
  double poisson_ratio = 0.0;  // ν0 = (3K − 2μ0)/(2(3K + μ0))
  double young_modulus = 0.0;  // E0 = 9Kμ0/(3K + μ0)
  std::vector<SpectrumBranch> spectrum;
  std::vector<RelaxationPoint> relaxation;
  std::vector<ModeStability> stability;
  TemperatureShift shift;                    // of the constants
  std::vector<TemperatureFacts> temperatures;  // those asked for, in the order asked
};

// `temperatures`: where to report a_T and the shifted spectrum (none: the
// section is left out).
MaterialReport material_report(const Case& c, const std::vector<ModeStability>& stability,
                               const std::vector<double>& temperatures = {});
std::string format_material_info(const MaterialReport& report);

// material_report and format_material_info in one.
std::string material_info(const Case& c, const std::vector<ModeStability>& stability);

}  // namespace viscohyper::driver
