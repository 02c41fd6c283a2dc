/*
 * Builds the states at which the library is called: a strain, the accepted state before it, a time
 * increment and, where wanted, a temperature. A deformation kind and amount become F, then a
 * Lagrange strain, and ramp drives the library itself from rest to that strain to obtain realistic
 * state variables. The standard, temperature and predictor states are put together from such
 * ramps, whereas path_states takes its states from a simulated history. Start states therefore
 * contain what the library under check wrote.
 */
#include "check/states.hpp"

#include <cmath>

#include "common/error.hpp"
#include "material/description.hpp"

namespace viscohyper::driver::check {
namespace {

// A full, non-symmetric direction of deformation: all six strain components
// and the volume change with the amount.
constexpr Mat3 GENERAL_DIRECTION{{{0.6, 0.3, -0.2}, {0.1, -0.3, 0.25}, {-0.15, 0.2, 0.4}}};

Mat3 diagonal(double a, double b, double c) {
  Mat3 f{};
  f[0][0] = a;
  f[1][1] = b;
  f[2][2] = c;
  return f;
}

// The amount at which deformation_gradient gives the identity: 0 for shear and the general
// direction, 1 for stretches and for J. It has to agree with that function, or ramp would begin
// with a jump away from rest.
double rest_amount(Deformation deformation) {
  switch (deformation) {
    case Deformation::simple_shear:
    case Deformation::general:
    case Deformation::reference:
      return 0.0;
    default:
      return 1.0;
  }
}

std::string dtime_label(double dtime) {
  // Exact comparison works because the constant itself is passed through, never a computed value.
  if (dtime == LONG_DTIME) return "a long dtime (10⁶)";
  return "dtime = " + format_significant(dtime, 4);
}

}  // namespace

// Uniaxial, equibiaxial, planar and simple shear keep det F = 1: a uniaxial λ = 2 has lateral
// stretches of 0.7071, an equibiaxial 1.6 a thickness stretch of 0.3906. The stretch kinds need a
// positive amount, because it is divided by or put under a root.
Mat3 deformation_gradient(Deformation deformation, double amount) {
  switch (deformation) {
    case Deformation::reference:
      return identity3();
    case Deformation::uniaxial:
      return diagonal(amount, 1.0 / std::sqrt(amount), 1.0 / std::sqrt(amount));
    case Deformation::equibiaxial:
      return diagonal(amount, amount, 1.0 / (amount * amount));
    case Deformation::planar:
      return diagonal(amount, 1.0, 1.0 / amount);
    case Deformation::simple_shear: {
      Mat3 f = identity3();
      f[0][1] = amount;
      return f;
    }
    case Deformation::volumetric: {
      // The amount is the volume ratio, so each axis takes its cube root: J = 0.9 gives r ≈
      // 0.9655.
      const double r = std::cbrt(amount);
      return diagonal(r, r, r);
    }
    case Deformation::general: {
      Mat3 f = identity3();
      // An amount of 0.4 gives F11 = 1 + 0.4 · 0.6 = 1.24 and F12 = 0.4 · 0.3 = 0.12.
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) f[i][j] += amount * GENERAL_DIRECTION[i][j];
      return f;
    }
  }
  return identity3();
}

std::string describe(Deformation deformation, double amount) {
  const std::string value = format_significant(amount, 4);
  switch (deformation) {
    case Deformation::reference:
      return "reference state";
    case Deformation::uniaxial:
      return "uniaxial λ = " + value;
    case Deformation::equibiaxial:
      return "equibiaxial λ = " + value;
    case Deformation::planar:
      return "planar λ = " + value;
    case Deformation::simple_shear:
      return "simple shear γ = " + value;
    case Deformation::volumetric:
      return "volumetric J = " + value;
    case Deformation::general:
      return "general F = I + " + value + "·G";
  }
  return {};
}

// Returns RAMP_INCREMENTS + 1 states: index 0 is rest, index RAMP_INCREMENTS - 1 the state before
// the last increment, and back() the state at the full amount. Callers rely on these positions. A
// given temperature is held through the whole ramp.
std::vector<StartState> ramp(const Subject& subject, Deformation deformation, double amount,
                             std::optional<double> temperature) {
  std::vector<StartState> states{rest_state(subject)};
  const double from = rest_amount(deformation);
  for (int k = 1; k <= RAMP_INCREMENTS; ++k) {
    // The last step takes the amount itself, since the interpolation could miss it by a rounding
    // error. The final strain is then bit for bit the one callers compute from the same amount.
    const double a = k == RAMP_INCREMENTS ? amount : from + (amount - from) * k / RAMP_INCREMENTS;
    CallInput input;
    input.strain = lagrange_strain(deformation_gradient(deformation, a));
    // Points into the vector, which push_back may reallocate, so this pointer must not be used
    // after the push at the end of the pass.
    input.start = &states.back();
    input.dtime = RAMP_DTIME;
    input.temperature = temperature;
    HostCall call(subject, input);
    call.call();
    // The state the call leaves behind becomes the start state of the next increment.
    states.push_back({input.strain, call.state()});
  }
  return states;
}

// Each kind comes with two amounts. For the isochoric kinds and the general direction these are a
// small and a large one; the volumetric pair covers expansion and compression.
std::vector<DeformationAmount> checked_deformations() {
  return {{Deformation::uniaxial, 1.05},    {Deformation::uniaxial, 2.0},     {Deformation::equibiaxial, 1.05},
          {Deformation::equibiaxial, 1.6},  {Deformation::planar, 1.05},      {Deformation::planar, 2.0},
          {Deformation::simple_shear, 0.1}, {Deformation::simple_shear, 1.0}, {Deformation::volumetric, 1.01},
          {Deformation::volumetric, 0.9},   {Deformation::general, 0.05},     {Deformation::general, 0.4}};
}

namespace {

// The shift of the constants; none when they have no layout (the contract
// check reports those) or no shift.
TemperatureShift shift_of(const Subject& subject) {
  try {
    return decode_constants(subject.constants).shift;
  } catch (const DriverError&) {
    return {};
  }
}

std::string temperature_label(double t) { return "T = " + format_significant(t, 6); }

std::vector<CheckState> temperature_states(const Subject& subject) {
  const TemperatureShift shift = shift_of(subject);
  if (shift.kind == ShiftKind::none) return {};
  // Above T_ref the branches relax faster, below slower; for WLF half way
  // to the glassy limit T_ref − c2, for Arrhenius a tenth of the way to
  // absolute zero −c2 (the same order of a_T for typical constants).
  const double t_ref = shift.reference;
  // With T_ref = 20, a WLF c2 of 50 gives -5 and 45, and an Arrhenius c2 of 273.15 gives 20 ∓
  // 29.315, that is -9.315 and 49.315.
  const double below = shift.kind == ShiftKind::wlf ? t_ref - 0.5 * shift.c2 : t_ref - 0.1 * (t_ref + shift.c2);
  const double above = shift.kind == ShiftKind::wlf ? t_ref + 0.5 * shift.c2 : t_ref + 0.1 * (t_ref + shift.c2);
  const DeformationAmount deformations[] = {
      {Deformation::uniaxial, 2.0}, {Deformation::simple_shear, 1.0}, {Deformation::general, 0.4}};
  std::vector<CheckState> states;
  for (const auto& [deformation, amount] : deformations) {
    const Voigt6 strain = lagrange_strain(deformation_gradient(deformation, amount));
    const std::string name = describe(deformation, amount);
    for (const double held : {t_ref, below, above}) {
      const std::vector<StartState> path = ramp(subject, deformation, amount, held);
      // Starts one increment short of the full amount, so the call checked repeats the last step
      // of the ramp.
      states.push_back({name + " after a ramp at " + temperature_label(held) + ", " + dtime_label(RAMP_DTIME), strain,
                        path[RAMP_INCREMENTS - 1], RAMP_DTIME, held});
      // The increment's temperature moves from the start state's to another.
      const double to = held == t_ref ? above : t_ref;
      // The start state comes from a ramp at the held temperature, while this call ends at
      // another: from T_ref it goes up to the higher one, and from either of the others back to
      // T_ref.
      states.push_back({name + " after a ramp at " + temperature_label(held) + ", T to " +
                            format_significant(to, 6) + " within the increment, " + dtime_label(RAMP_DTIME),
                        strain, path[RAMP_INCREMENTS - 1], RAMP_DTIME, to});
    }
  }
  return states;
}

}  // namespace

// Gives 3 reference states plus 12 deformations × 3 time increments × 2 start states, 75 in all.
// Constants with a temperature shift add 3 deformations × 3 temperatures × 2, making 93.
std::vector<CheckState> standard_states(const Subject& subject) {
  const double dtimes[] = {RAMP_DTIME, 0.0, LONG_DTIME};
  std::vector<CheckState> states;
  const StartState rest = rest_state(subject);
  for (const double dtime : dtimes) states.push_back({"reference state, " + dtime_label(dtime), {}, rest, dtime, std::nullopt});
  for (const auto& [deformation, amount] : checked_deformations()) {
    const Voigt6 strain = lagrange_strain(deformation_gradient(deformation, amount));
    const std::vector<StartState> path = ramp(subject, deformation, amount);
    const std::string name = describe(deformation, amount);
    for (const double dtime : dtimes) {
      states.push_back({name + " in one increment from rest, " + dtime_label(dtime), strain, rest, dtime, std::nullopt});
      // From rest the increment covers the whole strain; here it covers just the last part of the
      // ramp, with the state variables already developed.
      states.push_back({name + " after a ramp, " + dtime_label(dtime), strain, path[RAMP_INCREMENTS - 1], dtime, std::nullopt});
    }
  }
  for (CheckState& state : temperature_states(subject)) states.push_back(std::move(state));
  return states;
}

// Picks increments of a simulated run, at most limit of them, and pairs each end strain with the
// sample just before it. A history without increments, or a limit of 0, gives no states.
std::vector<CheckState> path_states(const Subject& subject, const History& history, const std::string& time_unit,
                                    std::size_t limit) {
  std::vector<CheckState> states;
  const std::size_t increments = history.samples.empty() ? 0 : history.samples.size() - 1;
  if (increments == 0 || limit == 0) return states;
  // Rounds up so that the limit holds: 4500 increments with a limit of 2000 give a stride of 3 and
  // 1500 states, where a stride of 2 would give 2250.
  const std::size_t stride = (increments + limit - 1) / limit;
  for (std::size_t k = 1; k <= increments; k += stride) {
    const Sample& before = history.samples[k - 1];
    const Sample& after = history.samples[k];
    StartState start;
    start.strain = before.strain;
    // Sized by the count the subject declares: a shorter recorded state is filled up with zeros, a
    // longer one is cut off.
    start.state.assign(static_cast<std::size_t>(subject.state_variables), 0.0);
    const auto before_state = history.state_of(k - 1);
    std::copy_n(before_state.begin(), std::min(before_state.size(), start.state.size()), start.state.begin());
    // Steps are numbered from 1 in the samples. The step is taken from the sample that ends the
    // increment, and at() throws if the number has no record.
    const StepRecord& step = history.steps.at(static_cast<std::size_t>(after.step - 1));
    states.push_back({"step " + std::to_string(after.step) + " (" + std::string(mode_name(step.path.step.mode)) +
                          ") at t = " + format_significant(after.time, 6) + " " + time_unit,
                      after.strain, std::move(start), after.time - before.time, after.temperature});
  }
  return states;
}

std::vector<PredictorState> predictor_states(const Subject& subject) {
  std::vector<PredictorState> states;
  // The host's first call of a load step: E = 0 with the trial J of a
  // stretch whose lateral contraction has not been solved for yet.
  states.push_back({"at rest, trial J = 1.025", rest_state(subject), diagonal(1.025, 1.0, 1.0)});
  struct Continued {
    Deformation deformation;
    double amount;
    Mat3 trial_change;  // F_trial = F_start · change
  };
  // Both starts have J = 1, so the trial changes give J = 1.02 and 0.98: one case with growing
  // volume and one with shrinking volume.
  const Continued continued[] = {{Deformation::uniaxial, 1.5, diagonal(1.02, 1.0, 1.0)},
                                 {Deformation::simple_shear, 0.5, diagonal(1.0, 1.0, 0.98)}};
  for (const auto& c : continued) {
    const std::vector<StartState> path = ramp(subject, c.deformation, c.amount);
    const Mat3 trial = multiply(deformation_gradient(c.deformation, c.amount), c.trial_change);
    // Takes the end of the ramp, not the state before it as the tangent states do, because the
    // predictor call passes the start state's own strain.
    states.push_back({"after a ramp to " + describe(c.deformation, c.amount) + ", trial J = " +
                          format_significant(determinant(trial), 4),
                      path.back(), trial});
  }
  return states;
}

}  // namespace viscohyper::driver::check
