// A shifted material at one point, called as a host with temperatures calls
// it (ithermal = 1, t1l the temperature at the end of each increment, the
// state carried over): the time-temperature superposition it promises, and
// the order of the reduced-time integration under a temperature ramp.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <tuple>
#include <optional>
#include <string>
#include <vector>

#include "check/host_call.hpp"
#include "driver_support.hpp"
#include "host/tensors.hpp"
#include "material/description.hpp"
#include "material/law.hpp"

namespace viscohyper::driver {
namespace {

using check::CallInput;
using check::HostCall;
using check::StartState;
using check::Subject;

constexpr double T_REF = 20.0;
// A stretch to λ = 1.5 in a short first increment, then a hold of HOLD_TIME.
constexpr double LOADING_DTIME = 1e-6;
constexpr double HOLD_TIME = 10.0;

// Three branches, τ over 0.1–10, about T_ref = 20.
std::vector<double> shifted_constants(int shift, double c1, double c2) {
  return {0.4, -0.04, 0.003, 0.02, 1000.0, 3, double(shift), T_REF, c1, c2, 0.3, 0.1, 0.2, 1.0, 0.1, 10.0};
}

Voigt6 held_strain() {
  const double l = 1.5;
  Mat3 f{};
  f[0][0] = l;
  f[1][1] = f[2][2] = 1.0 / std::sqrt(l);
  return lagrange_strain(f);
}

// S11 at the end of each increment of the hold: the loading increment, then
// `increments` equal ones; the temperature at the end of increment k from
// `temperature(time)` (none: ithermal = 0).
std::vector<double> hold_response(const Subject& subject, int increments, double time_scale,
                                  const std::function<std::optional<double>(double)>& temperature) {
  StartState state{{}, std::vector<double>(static_cast<std::size_t>(subject.state_variables), 0.0)};
  std::vector<double> s11;
  double time = 0.0;
  const auto advance = [&](const Voigt6& strain, double dtime) {
    CallInput input;
    input.strain = strain;
    input.start = &state;
    input.dtime = dtime * time_scale;
    time += dtime;
    input.temperature = temperature(time);
    HostCall call(subject, input);
    call.call();
    state = {strain, call.state()};
    s11.push_back(call.stress()[0]);
  };
  advance(held_strain(), LOADING_DTIME);
  for (int k = 0; k < increments; ++k) advance(held_strain(), HOLD_TIME / increments);
  return s11;
}

Subject subject_of(const std::vector<double>& constants) {
  Subject s;
  s.library = &testing::material_library();
  s.constants = constants;
  s.state_variables = 6 + 6 * 3 + 2;
  return s;
}

// Relaxation held at T is the reference relaxation at t/a_T: with every
// increment at T lengthened by a_T the reduced-time increments, and so the
// stresses, are those at T_ref to rounding.
struct HeldTemperature {
  const char* name;
  int shift;
  double c1, c2;
  double temperature;
};
void PrintTo(const HeldTemperature& c, std::ostream* os) { *os << c.name; }
class RelaxationAtTemperature : public ::testing::TestWithParam<HeldTemperature> {};

TEST_P(RelaxationAtTemperature, IsTheReferenceRelaxationAtReducedTime) {
  const HeldTemperature& c = GetParam();
  const std::vector<double> constants = shifted_constants(c.shift, c.c1, c.c2);
  const Subject subject = subject_of(constants);
  const double a_t = std::pow(10.0, log10_shift_factor(decode_constants(constants).shift, c.temperature));
  ASSERT_TRUE(std::isfinite(a_t) && std::abs(std::log10(a_t)) > 0.5) << "a shift that shows: a_T = " << a_t;
  const auto at_t = hold_response(subject, 40, a_t, [&](double) { return c.temperature; });
  const auto at_ref = hold_response(subject, 40, 1.0, [](double) { return T_REF; });
  // No temperatures at all (ithermal = 0): the reference temperature.
  const auto unheated = hold_response(subject, 40, 1.0, [](double) { return std::nullopt; });
  const double scale = std::abs(at_ref.front());  // the peak
  ASSERT_EQ(at_t.size(), at_ref.size());
  for (std::size_t k = 0; k < at_t.size(); ++k) {
    EXPECT_NEAR(at_t[k], at_ref[k], 1e-12 * scale) << "increment " << k;
    EXPECT_NEAR(unheated[k], at_ref[k], 1e-12 * scale) << "increment " << k;
  }
  EXPECT_LT(at_ref.back(), 0.8 * at_ref.front()) << "the hold spans the spectrum";
}

INSTANTIATE_TEST_SUITE_P(Cases, RelaxationAtTemperature,
                         ::testing::Values(HeldTemperature{"wlf_above", 1, 17.44, 51.6, 30.0},
                                           HeldTemperature{"wlf_below", 1, 17.44, 51.6, 5.0},
                                           HeldTemperature{"arrhenius_above", 2, 8000.0, 273.15, 45.0},
                                           HeldTemperature{"arrhenius_below", 2, 8000.0, 273.15, -10.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Under a ramp from T_ref over the hold (T linear within each increment),
// by about a decade of a_T (WLF 3 degrees, Arrhenius 15), the end stress
// converges at second order as the increments shrink: halving them divides
// the error by about 4. (A larger ramp relaxes every branch fully.)
TEST(TemperatureRamp, ErrorFallsAtSecondOrder) {
  for (const auto& [shift, c1, c2, rise] : {std::tuple{1, 17.44, 51.6, 3.0}, std::tuple{2, 8000.0, 273.15, 15.0}}) {
    const Subject subject = subject_of(shifted_constants(shift, c1, c2));
    const auto ramp = [rise](double time) { return std::optional<double>(T_REF + rise * time / HOLD_TIME); };
    const double held_end = hold_response(subject, 64, 1.0, [rise](double) { return T_REF + rise; }).back();
    const double reference = hold_response(subject, 4096, 1.0, ramp).back();
    std::vector<double> errors;
    ASSERT_GT(std::abs(reference - held_end), 1e-3 * std::abs(reference)) << "the ramp is not the end temperature held";
    for (const int n : {16, 32, 64}) errors.push_back(std::abs(hold_response(subject, n, 1.0, ramp).back() - reference));
    for (std::size_t k = 0; k + 1 < errors.size(); ++k) {
      const double ratio = errors[k] / errors[k + 1];
      EXPECT_GT(ratio, 3.5) << "shift " << shift << ", errors " << errors[k] << " → " << errors[k + 1];
      EXPECT_LT(ratio, 4.5) << "shift " << shift << ", errors " << errors[k] << " → " << errors[k + 1];
    }
  }
}

}  // namespace
}  // namespace viscohyper::driver
