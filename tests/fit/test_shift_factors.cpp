// Shift factors from the data alone, the shift laws fitted to them and the
// master curve, on sweeps made from a known material by material/law (WLF
// and Arrhenius, frequency and relaxation sweeps, with and without noise),
// the refusals, and the real relaxation sweep shipped under data/.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "common/error.hpp"
#include "fit/shift_factors.hpp"
#include "material/law.hpp"
#include "sweep_support.hpp"

namespace viscohyper::driver {
namespace {

using testing::log_range;
using testing::Noise;
using testing::spectrum_material;
using testing::synthetic_sweep;

// Cubic splines through 4 points a decade: their error, chained over a few
// joins, stays well inside the hundredth of a decade asked for.
constexpr double SHIFT_ATOL = 0.01;
// The law's constants from shift factors that good.
constexpr double LAW_RTOL = 0.01;
// Standard errors: a noisy case passes within this many of them.
constexpr double WITHIN_STANDARD_ERRORS = 3.0;

// A power-law spectrum, G(t) ~ t^−0.2 from 1e-10 to 1e4 (time unit s): the
// moduli change at every reduced frequency the sweeps reach.
std::vector<Branch> power_law_branches() {
  std::vector<Branch> branches;
  for (int k = -10; k <= 4; ++k) branches.push_back({0.05 * std::pow(10.0, 0.2 * (4 - k)), std::pow(10.0, k)});
  return branches;
}

const TemperatureShift WLF{ShiftKind::wlf, 30.0, 10.0, 120.0};
const TemperatureShift ARRHENIUS{ShiftKind::arrhenius, 30.0, 12000.0, CELSIUS_OFFSET};

std::vector<double> temperatures(double first, double last, double step) {
  std::vector<double> t;
  for (double v = first; v <= last + 1e-9; v += step) t.push_back(v);
  return t;
}

const std::vector<double> FREQUENCIES = log_range(0.1, 30.0, 10);  // Hz, as an analyser sweeps
const std::vector<double> TIMES = log_range(0.1, 10.0, 9);         // s, a relaxation test's window

// log10 a_T of the law relative to `reference`.
double expected_shift(const TemperatureShift& law, double t, double reference) {
  return log10_shift_factor(law, t) - log10_shift_factor(law, reference);
}

struct ShiftCase {
  const char* name;
  SweepKind kind;
  TemperatureShift law;
  std::vector<double> temperatures;
  std::optional<double> reference;  // given, or the sweep's middle
  double expected_reference;
  ShiftKind expected_law;           // the better law chosen
};

const ShiftCase SHIFT_CASES[] = {
    {"frequency sweep, WLF", SweepKind::dynamic, WLF, temperatures(-20, 80, 5), std::nullopt, 30.0, ShiftKind::wlf},
    {"frequency sweep, Arrhenius", SweepKind::dynamic, ARRHENIUS, temperatures(-20, 80, 5), std::nullopt, 30.0,
     ShiftKind::arrhenius},
    {"relaxation sweep, WLF", SweepKind::relaxation, WLF, temperatures(-20, 80, 5), std::nullopt, 30.0, ShiftKind::wlf},
    {"relaxation sweep, Arrhenius", SweepKind::relaxation, ARRHENIUS, temperatures(-20, 80, 10), std::nullopt, 30.0,
     ShiftKind::arrhenius},
    {"reference at the coldest", SweepKind::dynamic, WLF, temperatures(-20, 80, 5), -20.0, -20.0, ShiftKind::wlf},
    {"uneven temperatures, middle 27", SweepKind::dynamic, WLF, {-6, 0, 4, 10, 17, 27, 33, 45, 52, 60}, std::nullopt,
     27.0, ShiftKind::wlf},
    {"reference between temperatures", SweepKind::relaxation, WLF, temperatures(-20, 80, 5), 32.5, 32.5,
     ShiftKind::wlf},
};

TEST(ShiftFactors, RecoverTheLawOfASyntheticSweep) {
  for (const ShiftCase& c : SHIFT_CASES) {
    SCOPED_TRACE(c.name);
    const MaterialRecord material = spectrum_material(power_law_branches(), c.law);
    const Sweep sweep =
        synthetic_sweep(c.kind, material, c.temperatures, c.kind == SweepKind::dynamic ? FREQUENCIES : TIMES);
    const ShiftFactors factors = shift_factors_from_data(sweep, c.reference);
    EXPECT_EQ(factors.reference, c.expected_reference);
    ASSERT_EQ(factors.factors.size(), c.temperatures.size());
    for (std::size_t k = 0; k < c.temperatures.size(); ++k) {
      const ShiftFactor& f = factors.factors[k];
      EXPECT_EQ(f.temperature, c.temperatures[k]);
      EXPECT_NEAR(f.log10_shift, expected_shift(c.law, f.temperature, factors.reference), SHIFT_ATOL) << f.temperature;
    }
    // Between temperatures the reference's shift is interpolated: the law's
    // constants are then those of a reference near, not at, the data.
    if (c.reference && *c.reference == 32.5) continue;
    const ShiftLawFits laws = fit_shift_laws(factors);
    EXPECT_EQ(laws.chosen.shift.kind, c.expected_law);
    EXPECT_EQ(laws.chosen.shift.reference, factors.reference);
    // WLF at another reference T0 is WLF again: c1' = c1 c2/(c2 + T0 − T_ref), c2' = c2 + T0 − T_ref.
    // Arrhenius keeps E_a/R.
    const double moved = factors.reference - c.law.reference;
    const double c1 = c.law.kind == ShiftKind::wlf ? c.law.c1 * c.law.c2 / (c.law.c2 + moved) : c.law.c1;
    const double c2 = c.law.kind == ShiftKind::wlf ? c.law.c2 + moved : c.law.c2;
    EXPECT_NEAR(laws.chosen.shift.c1, c1, LAW_RTOL * c1);
    EXPECT_NEAR(laws.chosen.shift.c2, c2, LAW_RTOL * c2);
    EXPECT_LT(laws.chosen.rms_decades, SHIFT_ATOL);
    // The other law is fitted too. Arrhenius misses WLF's shifts; WLF holds
    // Arrhenius exactly, with c2 = T_ref + 273.15 and c1 = (E_a/R)/(ln 10 · c2).
    if (c.expected_law == ShiftKind::wlf) {
      EXPECT_GT(laws.arrhenius.rms_decades, 10.0 * laws.wlf.rms_decades);
    } else {
      const double wlf_c2 = factors.reference + CELSIUS_OFFSET;
      EXPECT_NEAR(laws.wlf.shift.c2, wlf_c2, LAW_RTOL * wlf_c2);
      EXPECT_NEAR(laws.wlf.shift.c1, c.law.c1 / (std::log(10.0) * wlf_c2), LAW_RTOL * c.law.c1 / (std::log(10.0) * wlf_c2));
    }
  }
}

TEST(ShiftFactors, FewPointsASegment) {
  // Three points a segment join through a parabola, two through a line: the
  // near power-law moduli still give the law's shifts, to about 0.015 decade
  // a join, chained over the ten joins from the middle out.
  const struct {
    const char* name;
    int points;
    double tolerance;  // decades
  } cases[] = {{"three points", 3, 0.15}, {"two points", 2, 0.1}};
  const MaterialRecord material = spectrum_material(power_law_branches(), WLF);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Sweep sweep = synthetic_sweep(SweepKind::dynamic, material, temperatures(-20, 80, 5), log_range(0.1, 30.0, c.points));
    for (const ShiftFactor& f : shift_factors_from_data(sweep).factors)
      EXPECT_NEAR(f.log10_shift, expected_shift(WLF, f.temperature, 30.0), c.tolerance) << f.temperature;
  }
}

TEST(ShiftFactors, WithNoiseWithinThreeStandardErrors) {
  // 1 % scatter on every modulus (fixed seeds). The shift factors' standard
  // errors come from each join's RMS and the join's sensitivity to the
  // offset, added along the chain; the law's from s²(JᵀJ)⁻¹ of its fit.
  const struct {
    const char* name;
    SweepKind kind;
    TemperatureShift law;
    unsigned seed;
  } cases[] = {
      {"frequency, WLF", SweepKind::dynamic, WLF, 11},
      {"frequency, Arrhenius", SweepKind::dynamic, ARRHENIUS, 12},
      {"relaxation, WLF", SweepKind::relaxation, WLF, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MaterialRecord material = spectrum_material(power_law_branches(), c.law);
    const Sweep sweep = synthetic_sweep(c.kind, material, temperatures(-20, 80, 5),
                                        c.kind == SweepKind::dynamic ? FREQUENCIES : TIMES, Noise{0.01, c.seed});
    const ShiftFactors factors = shift_factors_from_data(sweep);
    for (const ShiftFactor& f : factors.factors) {
      const double truth = expected_shift(c.law, f.temperature, factors.reference);
      if (f.temperature == factors.reference) {
        EXPECT_EQ(f.log10_shift, 0.0);
        EXPECT_EQ(f.standard_error, 0.0);
        continue;
      }
      EXPECT_GT(f.standard_error, 0.0);
      EXPECT_LT(std::abs(f.log10_shift - truth), WITHIN_STANDARD_ERRORS * f.standard_error)
          << f.temperature << ": " << f.log10_shift << " against " << truth << ", s.e. " << f.standard_error;
    }
    const ShiftLawFit law = fit_shift_laws(factors, c.law.kind == ShiftKind::wlf ? ShiftLawChoice::wlf
                                                                                    : ShiftLawChoice::arrhenius)
                                .chosen;
    EXPECT_LT(std::abs(law.shift.c1 - c.law.c1), WITHIN_STANDARD_ERRORS * law.c1_standard_error)
        << law.shift.c1 << " ± " << law.c1_standard_error;
    if (c.law.kind == ShiftKind::wlf) {
      EXPECT_LT(std::abs(law.shift.c2 - c.law.c2), WITHIN_STANDARD_ERRORS * law.c2_standard_error)
          << law.shift.c2 << " ± " << law.c2_standard_error;
    }
  }
}

struct RefusalCase {
  const char* name;
  SweepKind kind;
  std::vector<double> temperatures;
  std::vector<std::string> named;  // in the message
};

TEST(ShiftFactors, ASweepThatDoesNotOverlapIsRefusedNamingTheTemperatures) {
  // Near T_ref − c2 WLF shifts by decades a degree: the cold steps are too
  // far apart for a window of 2.5 (2) decades.
  const RefusalCase cases[] = {
      {"one gap", SweepKind::dynamic, {0, 5, 10, 50, 55}, {"temperatures 10 (", ") and 50 ("}},
      {"two gaps", SweepKind::relaxation, {-10, -5, 25, 30, 70}, {"-5 (", ") and 25 (", "; 30 (", ") and 70 ("}},
      // Beyond the longest relaxation time nothing moves: flat, no shift to find.
      {"flat", SweepKind::relaxation, {300, 320, 340}, {"300 (", ") and 320 (", "; 320 (", ") and 340 ("}},
  };
  const MaterialRecord material = spectrum_material(power_law_branches(), WLF);
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Sweep sweep =
        synthetic_sweep(c.kind, material, c.temperatures, c.kind == SweepKind::dynamic ? FREQUENCIES : TIMES);
    try {
      shift_factors_from_data(sweep);
      ADD_FAILURE() << "joined";
    } catch (const DriverError& e) {
      const std::string message = e.what();
      for (const std::string& part : c.named) EXPECT_NE(message.find(part), std::string::npos) << message;
      EXPECT_NE(message.find("cannot be joined"), std::string::npos) << message;
    }
  }
}

struct InvalidCase {
  const char* name;
  Sweep sweep;
  std::optional<double> reference;
  std::string message;
};

TEST(ShiftFactors, InvalidSweepsAreErrors) {
  const SweepSegment good{20.0, {1.0, 2.0, 4.0}, {1.0, 2.0, 3.0}, {0.1, 0.2, 0.3}};
  SweepSegment one_point{30.0, {1.0}, {1.0}, {0.1}};
  SweepSegment negative = good;
  negative.temperature = 30.0;
  negative.storage[1] = -2.0;
  SweepSegment repeated = good;
  repeated.temperature = 30.0;
  repeated.abscissa[2] = 1.0;
  SweepSegment no_loss = good;
  no_loss.temperature = 30.0;
  no_loss.loss.pop_back();
  const InvalidCase cases[] = {
      {"no segments", {SweepKind::dynamic, {}}, std::nullopt, "the sweep has no segments"},
      {"one point", {SweepKind::dynamic, {good, one_point}}, std::nullopt,
       "the segment at temperature 30 has 1 point: a segment needs at least 2"},
      {"negative modulus", {SweepKind::dynamic, {good, negative}}, std::nullopt,
       "the segment at temperature 30: storage modulus -2 at point 2 is not a positive finite number"},
      {"repeated frequency", {SweepKind::dynamic, {good, repeated}}, std::nullopt,
       "the segment at temperature 30 repeats frequency 1 (points 1 and 3)"},
      {"loss missing", {SweepKind::dynamic, {good, no_loss}}, std::nullopt,
       "the segment at temperature 30 has 3 frequencies but 2 loss moduli"},
      {"a temperature twice", {SweepKind::relaxation, {good, good}}, std::nullopt,
       "two segments at temperature 20: a sweep has one segment a temperature (merge or drop one)"},
      {"reference outside", {SweepKind::dynamic, {good}}, 25.0,
       "the reference temperature 25 is outside the sweep's temperatures (20 to 20)"},
  };
  for (const InvalidCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      shift_factors_from_data(c.sweep, c.reference);
      ADD_FAILURE() << "accepted";
    } catch (const DriverError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(ShiftLaws, TooFewTemperaturesOrTheWrongTrend) {
  const auto factors = [](std::vector<std::pair<double, double>> points) {
    ShiftFactors f{SweepKind::dynamic, 20.0, 20.0, {}};
    for (const auto& [t, shift] : points) f.factors.push_back({t, shift, 0.0, 0.0, 0});
    return f;
  };
  const struct {
    const char* name;
    ShiftFactors factors;
    ShiftLawChoice choice;
    std::string message;
  } cases[] = {
      {"two temperatures for WLF", factors({{20, 0}, {30, -1}}), ShiftLawChoice::wlf,
       "no WLF shift law: WLF needs shift factors at three temperatures or more"},
      {"shifts that rise", factors({{10, -1}, {20, 0}, {30, 1}}), ShiftLawChoice::arrhenius,
       "no Arrhenius shift law: the activation temperature fitted, E_a/R = -1.974e+04, is not positive (the shifts do "
       "not fall with temperature)"},
      {"below absolute zero", factors({{-300, 5}, {20, 0}, {30, -1}}), ShiftLawChoice::arrhenius,
       "no Arrhenius shift law: the temperature -300 is at or below absolute zero (offset 273.15)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      fit_shift_laws(c.factors, c.choice);
      ADD_FAILURE() << "fitted";
    } catch (const DriverError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Arrhenius by hand: ln a_T = c1 (1/(T + c2) − 1/(T_ref + c2)) through two points is exact.
  const double u = 1.0 / 303.15 - 1.0 / 293.15;
  const ShiftLawFits exact = fit_shift_laws(factors({{20, 0}, {30, 5000.0 * u / std::log(10.0)}}), ShiftLawChoice::best);
  EXPECT_EQ(exact.chosen.shift.kind, ShiftKind::arrhenius);
  EXPECT_NEAR(exact.chosen.shift.c1, 5000.0, 1e-9);
  EXPECT_FALSE(exact.wlf.usable());
}

TEST(MasterCurve, PointsAtTheReducedAbscissa) {
  Sweep sweep{SweepKind::dynamic, {{40.0, {1.0, 10.0}, {5.0, 6.0}, {1.0, 2.0}}, {20.0, {2.0, 4.0}, {3.0, 4.0}, {0.5, 0.6}}}};
  const ShiftFactors factors{SweepKind::dynamic, 20.0, 20.0, {{20.0, 0.0, 0, 0, 0}, {40.0, -2.0, 0, 0, 0}}};
  const MasterCurve dynamic = master_curve(sweep, factors);
  ASSERT_EQ(dynamic.points.size(), 4u);
  EXPECT_EQ(dynamic.reference, 20.0);
  // Sweep order kept; f a_T with a_T = 1e-2 at 40.
  EXPECT_DOUBLE_EQ(dynamic.points[0].reduced, 0.01);
  EXPECT_DOUBLE_EQ(dynamic.points[1].reduced, 0.1);
  EXPECT_EQ(dynamic.points[1].storage, 6.0);
  EXPECT_EQ(dynamic.points[1].loss, 2.0);
  EXPECT_EQ(dynamic.points[1].temperature, 40.0);
  EXPECT_EQ(dynamic.points[2].reduced, 2.0);
  // Relaxation: t / a_T.
  sweep.kind = SweepKind::relaxation;
  EXPECT_DOUBLE_EQ(master_curve(sweep, factors).points[1].reduced, 1000.0);
  // With a law; the glassy side of WLF and a temperature without a factor are errors.
  const TemperatureShift law{ShiftKind::wlf, 20.0, 10.0, 50.0};
  EXPECT_DOUBLE_EQ(master_curve(sweep, law).points[0].reduced, 1.0 / std::pow(10.0, -10.0 * 20.0 / 70.0));
  sweep.segments[0].temperature = -40.0;
  EXPECT_THROW(master_curve(sweep, law), DriverError);
  EXPECT_THROW(master_curve(sweep, factors), DriverError);
}

TEST(ShiftFactors, TheShippedRelaxationSweep) {
  // A real sweep from −50 to 100 °C, 21 temperatures, 10 points each over
  // two decades of time. Nothing says what its answer is; what must hold:
  // every neighbour joins, the shifts fall with temperature through the
  // transition, and a shift law follows them.
  const Sweep sweep = testing::shipped_relaxation_sweep();
  ASSERT_EQ(sweep.segments.size(), 21u);
  const ShiftFactors factors = shift_factors_from_data(sweep);
  EXPECT_NEAR(factors.reference, 25.0, 0.1);
  for (std::size_t k = 1; k < factors.factors.size(); ++k)
    if (factors.factors[k].temperature > 0.0) {
      EXPECT_LT(factors.factors[k].log10_shift, factors.factors[k - 1].log10_shift) << factors.factors[k].temperature;
    }
  const ShiftLawFits laws = fit_shift_laws(factors);
  EXPECT_TRUE(laws.wlf.usable()) << laws.wlf.problem;
}

}  // namespace
}  // namespace viscohyper::driver
