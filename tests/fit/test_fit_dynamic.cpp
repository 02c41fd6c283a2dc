// The dynamic modulus the fit uses for DMA data, against the material
// itself: a small sinusoidal shear (and stretch) run through the driver's
// host loop on umat_ until the start-up has died out, whose stress over the
// last cycle gives the storage and loss moduli.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "driver_support.hpp"
#include "fit/model.hpp"

namespace viscohyper::driver {
namespace {

using testing::material_library;

constexpr double AMPLITUDE = 1e-4;         // small strain: the response is linear to ~1e-8
constexpr int INCREMENTS_PER_CYCLE = 200;  // piecewise-linear sine: ~1e-4 relative
constexpr double START_UP_TIMES = 16.0;    // longest τ: the start-up decays to e^-16
// Agreement of the closed form with the run: the sine's discretisation and
// the start-up left over.
constexpr double MODULUS_RTOL = 1e-3;

Constants viscous_rubber(double bulk) { return {0.25, -0.01, 0.0008, 0.04, 0.3, 0.2, 0.1, 0.01, 0.1, 1.0, bulk}; }

// Storage and loss modulus of the driver's response to a sinusoidal `mode`
// step at a frequency in Hz: P11 over λ − 1 (uniaxial) or σ12 over γ.
std::complex<double> measured_modulus(const Constants& constants, Mode mode, double frequency) {
  const double omega = 2.0 * std::numbers::pi * frequency;
  const double period = 1.0 / frequency;
  const int cycles = static_cast<int>(std::ceil(START_UP_TIMES * constants[TAU3] / period)) + 1;
  const double dt = period / INCREMENTS_PER_CYCLE;
  std::vector<Step> steps;
  const int total = cycles * INCREMENTS_PER_CYCLE;
  for (int k = 1; k <= total; ++k) {
    const double amplitude = AMPLITUDE * std::sin(omega * k * dt);
    steps.push_back(testing::stretch_step(mode, mode == Mode::uniaxial ? 1.0 + amplitude : amplitude, dt, 1));
  }
  const History history = simulate(material_library(), testing::make_case(constants, steps));
  double in_phase = 0.0, quadrature = 0.0;
  for (int k = total - INCREMENTS_PER_CYCLE + 1; k <= total; ++k) {
    const Sample& s = history.samples[static_cast<std::size_t>(k)];
    const double stress = mode == Mode::uniaxial ? s.nominal_11 : s.cauchy[3];
    in_phase += stress * std::sin(omega * k * dt);
    quadrature += stress * std::cos(omega * k * dt);
  }
  const double scale = 2.0 / (INCREMENTS_PER_CYCLE * AMPLITUDE);
  return {scale * in_phase, scale * quadrature};
}

TEST(DynamicModulus, ShearOfTheClosedFormIsTheMaterialsAtSmallStrain) {
  const Constants k = viscous_rubber(1000.0);
  for (const double frequency : {0.2, 2.0, 20.0}) {
    const auto expected = dynamic_modulus(k, DynamicModulus::shear, frequency);
    const auto measured = measured_modulus(k, Mode::simple_shear, frequency);
    EXPECT_NEAR(measured.real(), expected.real(), MODULUS_RTOL * std::abs(expected)) << frequency << " Hz";
    EXPECT_NEAR(measured.imag(), expected.imag(), MODULUS_RTOL * std::abs(expected)) << frequency << " Hz";
  }
}

// In tension the bulk modulus enters: E* = 9KG*/(3K + G*), 3 % below 3G* at K/μ0 = 10.
TEST(DynamicModulus, TensileOfTheClosedFormHoldsForACompressibleMaterialToo) {
  const Constants k = viscous_rubber(10.0 * 0.58);
  const double frequency = 2.0;
  const auto expected = dynamic_modulus(k, DynamicModulus::tensile, frequency);
  const auto measured = measured_modulus(k, Mode::uniaxial, frequency);
  EXPECT_NEAR(measured.real(), expected.real(), MODULUS_RTOL * std::abs(expected));
  EXPECT_NEAR(measured.imag(), expected.imag(), MODULUS_RTOL * std::abs(expected));
  const auto incompressible = 3.0 * dynamic_modulus(k, DynamicModulus::shear, frequency);
  EXPECT_GT(std::abs(incompressible - measured), 10.0 * MODULUS_RTOL * std::abs(expected));
}

}  // namespace
}  // namespace viscohyper::driver
