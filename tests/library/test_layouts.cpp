// The two layouts of the constants through umat_: which counts and constants
// make a material, the general layout against the three-branch one, the
// temperature shift in reduced time, and the tangent of general layouts.
#include "library/support.hpp"
#include "viscous/shift.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>

namespace {

using vh_test::Branch;
using vh_test::general_layout;
using vh_test::general_of;
using vh_test::PointCall;

constexpr double NAN_ = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
const double GUARD = std::bit_cast<double>(std::uint64_t{0x7ff4dead0000beefULL});
bool is_guard(double x) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(GUARD); }

constexpr double WLF_C1 = 17.44, WLF_C2 = 51.6, T_REF = 20.0;  // degC
constexpr double EA_OVER_R = 12000.0, CELSIUS_TO_KELVIN = 273.15;

// a_T as the laws are written, independently of the library's form.
double shift_factor(int kind, double t) {
  if (kind == 1) return std::pow(10.0, -WLF_C1 * (t - T_REF) / (WLF_C2 + t - T_REF));
  if (kind == 2) return std::exp(EA_OVER_R * (1.0 / (t + CELSIUS_TO_KELVIN) - 1.0 / (T_REF + CELSIUS_TO_KELVIN)));
  return 1.0;
}
double shift_c1(int kind) { return kind == 1 ? WLF_C1 : EA_OVER_R; }
double shift_c2(int kind) { return kind == 1 ? WLF_C2 : CELSIUS_TO_KELVIN; }

std::vector<double> shifted(int kind, const std::vector<Branch>& branches) {
  return general_layout(vh_test::FILLED_RUBBER, kind, T_REF, kind ? shift_c1(kind) : 0, kind ? shift_c2(kind) : 0,
                        branches);
}

int slots_of(std::size_t branches, bool with_shift) { return 6 + 6 * static_cast<int>(branches) + (with_shift ? 2 : 0); }

// ---------------------------------------------------------------------------
// Counts and constants that make no material: NaN stress and tangent, no
// state written, at the first call.

struct InvalidCase {
  const char* name;
  std::vector<double> values;  // passed with kode = -100 - count
  int count;                   // the count kode says (values are padded to it)
  int nstate;
};

std::vector<double> with(std::vector<double> v, std::size_t slot, double value) {
  v[slot] = value;
  return v;
}
const std::vector<double> ELEVEN(vh_test::FILLED_RUBBER.begin(), vh_test::FILLED_RUBBER.end());
const std::vector<double> GENERAL3 = general_of(vh_test::FILLED_RUBBER);
const std::vector<double> WLF3 = general_of(vh_test::FILLED_RUBBER, 1, T_REF, WLF_C1, WLF_C2);

class InvalidMaterial : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidMaterial, FailsVisiblyAndWritesNoState) {
  const InvalidCase& c = GetParam();
  for (int icmd : {0, 3}) {
    std::vector<double> elconloc = c.values;
    elconloc.resize(static_cast<std::size_t>(std::max(c.count, 0)), 0.0);
    std::vector<double> xstateini(static_cast<std::size_t>(std::max(c.nstate, 1)), 0.0);
    std::vector<double> xstate(xstateini.size(), GUARD), stre(6, GUARD), stiff(21, GUARD);
    const double emec[6] = {0.1, -0.04, 0.02, 0.01, 0, 0.03};
    double vj = vh_test::consistent_j({0.1, -0.04, 0.02, 0.01, 0, 0.03});
    const double vj_in = vj, dtime = 0.1, t1l = 40.0;
    const int kode = -100 - c.count, one = 1, ithermal = 1, ielas = 0;
    umat_(nullptr, &one, &one, &kode, elconloc.data(), emec, nullptr, nullptr, nullptr, nullptr, nullptr, &vj,
          &ithermal, &t1l, &dtime, nullptr, nullptr, &icmd, &ielas, &one, &c.nstate, xstateini.data(), xstate.data(),
          stre.data(), stiff.data());
    for (double s : stre) EXPECT_TRUE(std::isnan(s)) << "icmd " << icmd;
    for (double s : stiff) EXPECT_EQ(std::isnan(s) && !is_guard(s), icmd != 3) << "icmd " << icmd;
    for (double s : xstate) EXPECT_TRUE(is_guard(s)) << "state written, icmd " << icmd;
    EXPECT_EQ(vj, vj_in);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidMaterial,
    testing::Values(
        // The bulk modulus left off: ten constants, or eleven of which the last arrives as 0.
        InvalidCase{"ten_constants", {ELEVEN.begin(), ELEVEN.end() - 1}, 10, 24},
        InvalidCase{"eleven_with_zero_bulk", with(ELEVEN, 10, 0.0), 11, 24},
        InvalidCase{"negative_bulk", with(ELEVEN, 10, -100.0), 11, 24},
        InvalidCase{"zero_initial_shear", with(with(ELEVEN, 0, 0.05), 3, -0.05), 11, 24},
        InvalidCase{"negative_g", with(ELEVEN, 5, -0.2), 11, 24},
        InvalidCase{"negative_tau", with(ELEVEN, 8, -1.0), 11, 24},
        InvalidCase{"nan_w1_1", with(ELEVEN, 1, NAN_), 11, 24},
        InvalidCase{"infinite_g", with(ELEVEN, 4, INF), 11, 24},
        InvalidCase{"nan_tau", with(ELEVEN, 7, NAN_), 11, 24},
        InvalidCase{"too_few_state_variables", ELEVEN, 11, 23},
        InvalidCase{"no_constants", {}, 0, 24},
        InvalidCase{"negative_count", {}, -5, 24},
        InvalidCase{"huge_count", {}, 100000, 24},
        InvalidCase{"odd_count", GENERAL3, 17, 24},
        InvalidCase{"count_disagrees_with_n", GENERAL3, 18, 30},
        InvalidCase{"n_zero", with(general_layout(vh_test::FILLED_RUBBER, 0, 0, 0, 0, {{0.3, 1.0}}), 5, 0.0), 12, 24},
        InvalidCase{"n_not_integral", with(GENERAL3, 5, 2.5), 16, 24},
        InvalidCase{"n_beyond_maximum", general_layout(vh_test::FILLED_RUBBER, 0, 0, 0, 0, std::vector<Branch>(21, {0.01, 1.0})), 52, 140},
        InvalidCase{"unknown_shift", with(GENERAL3, 6, 3.0), 16, 26},
        InvalidCase{"negative_shift", with(GENERAL3, 6, -1.0), 16, 26},
        InvalidCase{"nan_t_ref_unshifted", with(GENERAL3, 7, NAN_), 16, 24},
        InvalidCase{"wlf_c2_zero", with(WLF3, 9, 0.0), 16, 26},
        InvalidCase{"wlf_c1_negative", with(WLF3, 8, -17.44), 16, 26},
        InvalidCase{"arrhenius_t_ref_below_absolute_zero",
                    general_of(vh_test::FILLED_RUBBER, 2, -300.0, EA_OVER_R, CELSIUS_TO_KELVIN), 16, 26},
        InvalidCase{"general_zero_bulk", with(GENERAL3, 4, 0.0), 16, 24},
        InvalidCase{"general_negative_g", with(GENERAL3, 12, -0.1), 16, 24},
        InvalidCase{"general_too_few_state_variables", GENERAL3, 16, 23},
        InvalidCase{"shifted_without_temperature_slots", WLF3, 16, 25}),
    [](const auto& info) { return std::string(info.param.name); });

// The smallest state the layouts need is enough.
TEST(Layouts, TheStateVariablesEachLayoutNeedsAreEnough) {
  struct Case {
    std::vector<double> values;
    int nstate;
  };
  for (const Case& c : {Case{ELEVEN, 24}, Case{GENERAL3, 24}, Case{WLF3, 26},
                        Case{shifted(2, std::vector<Branch>(20, {0.01, 1.0})), 128}}) {
    PointCall p;
    if (c.values.size() != 11) p.general = c.values;
    p.resize_state(c.nstate);
    p.emec = {0.1, -0.04, 0.02, 0.01, 0, 0.03};
    p.vj = vh_test::consistent_j(p.emec);
    p.call();
    for (double s : p.stre) EXPECT_TRUE(std::isfinite(s)) << c.nstate;
  }
}

// ---------------------------------------------------------------------------
// Equivalences.

// A history through several increments and a stress-only call of each.
template <class Setup>
std::vector<PointCall> history(Setup setup) {
  std::vector<PointCall> calls;
  PointCall p;
  setup(p);
  std::mt19937_64 rng(7);
  for (int increment = 0; increment < 6; ++increment) {
    p.emec = vh_test::random_strain(rng, 0.2);
    p.vj = vh_test::consistent_j(p.emec);
    p.dtime = 0.05 * (increment + 1);
    for (int icmd : {0, 3}) {
      p.icmd = icmd;
      p.call();
      calls.push_back(p);
    }
    p.accept();
  }
  return calls;
}

TEST(Layouts, GeneralLayoutOfThreeBranchesIsTheElevenConstantOneBitForBit) {
  const auto eleven = history([](PointCall&) {});
  const auto general = history([](PointCall& p) { p.general = general_of(p.constants); });
  // ...and shifted, but evaluated at T_ref: without temperatures in the model, and at t1l = T_ref.
  const auto no_temperatures = history([](PointCall& p) {
    p.general = general_of(p.constants, 1, T_REF, WLF_C1, WLF_C2);
    p.resize_state(26);
  });
  const auto at_t_ref = history([](PointCall& p) {
    p.general = general_of(p.constants, 2, T_REF, EA_OVER_R, CELSIUS_TO_KELVIN);
    p.resize_state(26);
    p.ithermal = 1;
    p.t1l = T_REF;
  });
  for (const auto* other : {&general, &no_temperatures, &at_t_ref}) {
    ASSERT_EQ(other->size(), eleven.size());
    for (std::size_t k = 0; k < eleven.size(); ++k) {
      EXPECT_EQ((*other)[k].stre, eleven[k].stre) << "call " << k;
      if (eleven[k].icmd == 0) {
        EXPECT_EQ((*other)[k].stiff, eleven[k].stiff) << "call " << k;
      }
      const std::vector<double> state((*other)[k].xstate.begin(), (*other)[k].xstate.begin() + 24);
      EXPECT_EQ(state, eleven[k].xstate) << "call " << k;
    }
  }
  // The shifted ones stored their temperature: T_ref.
  EXPECT_EQ(no_temperatures.back().xstate[24], 1.0);
  EXPECT_EQ(no_temperatures.back().xstate[25], T_REF);
}

TEST(Layouts, ABranchSplitInTwoEqualHalvesGivesTheSameStress) {
  constexpr double SPLIT_RTOL = 1e-14;  // the halves add in another order
  const auto whole = history([](PointCall& p) { p.general = general_of(p.constants); });
  const auto halves = history([](PointCall& p) {
    const auto& c = p.constants;
    p.general = general_layout(c, 0, 0, 0, 0, {{c[4], c[7]}, {c[5] / 2, c[8]}, {c[6], c[9]}, {c[5] / 2, c[8]}});
    p.resize_state(30);
  });
  for (std::size_t k = 0; k < whole.size(); ++k)
    for (int m = 0; m < 6; ++m)
      EXPECT_NEAR(halves[k].stre[m], whole[k].stre[m], SPLIT_RTOL * 200.0) << "call " << k << " slot " << m;
}

// ---------------------------------------------------------------------------
// Relaxation in reduced time.

// A step of uniaxial strain applied in one instantaneous increment (dtime =
// 0), then held: h_n(t) = g_n S_iso exp(-xi(t)/tau_n), S = S_el + sum h_n.
constexpr vh_test::Strain STEP{0.2, -0.09, -0.09, 0, 0, 0};
constexpr std::array<Branch, 3> BRANCHES{{{0.3, 0.1}, {0.2, 1.0}, {0.1, 10.0}}};

struct Relaxation {
  std::vector<double> s11;  // after each hold increment
  std::vector<double> s_el, s_iso;
};

// temperature(t) of the hold, which starts at t = 0 and lasts `duration`.
template <class Temperature>
Relaxation relax(int kind, Temperature temperature, double duration, int increments) {
  PointCall p;
  p.general = shifted(kind, {BRANCHES.begin(), BRANCHES.end()});
  p.resize_state(slots_of(3, true));
  p.ithermal = 1;
  p.emec = STEP;
  p.vj = vh_test::consistent_j(STEP);
  p.icmd = 3;
  p.dtime = 0.0;
  p.t1l = temperature(0.0);
  p.call();
  p.accept();
  Relaxation r;
  for (int k = 1; k <= increments; ++k) {
    p.dtime = duration / increments;
    p.t1l = temperature(duration * k / increments);
    p.call();
    p.accept();
    r.s11.push_back(p.stre[0]);
  }
  // The elastic and isochoric stress at the step, from a material without branches.
  PointCall e;
  e.general = general_layout(vh_test::FILLED_RUBBER, 0, 0, 0, 0, {{0.0, 1.0}});
  e.resize_state(12);
  e.emec = STEP;
  e.vj = p.vj;
  e.icmd = 3;
  e.call();
  r.s_el.assign(e.stre.begin(), e.stre.end());
  r.s_iso.assign(e.xstate.begin(), e.xstate.begin() + 6);
  return r;
}

double relaxed_s11(const Relaxation& r, double xi) {
  double s = r.s_el[0];
  for (const Branch& b : BRANCHES) s += b.g * r.s_iso[0] * std::exp(-xi / b.tau);
  return s;
}

TEST(Shift, RelaxationAtAConstantTemperatureIsTheReferenceOneAtTOverAT) {
  constexpr double RELAXATION_TOL = 1e-12;  // of the stress scale
  for (int kind : {1, 2}) {
    for (double t : {-10.0, 20.0, 35.0, 80.0}) {
      const double a = shift_factor(kind, t);
      const double duration = 30.0 * a;  // three times the longest shifted time
      const Relaxation r = relax(kind, [t](double) { return t; }, duration, 40);
      const double scale = std::abs(r.s_el[0]);
      for (std::size_t k = 0; k < r.s11.size(); ++k) {
        const double time = duration * static_cast<double>(k + 1) / 40.0;
        EXPECT_NEAR(r.s11[k], relaxed_s11(r, time / a), RELAXATION_TOL * scale)
            << "shift " << kind << " T " << t << " increment " << k + 1;
      }
    }
  }
}

// xi(duration) of a linear ramp T(t) = t0 + (t1 - t0) t/duration, by
// composite Simpson with far finer panels than any increment.
double reference_xi(int kind, double t0, double t1, double duration) {
  constexpr int PANELS = 200000;
  const double h = duration / PANELS;
  double sum = 0.0;
  for (int i = 0; i <= PANELS; ++i) {
    const double w = (i == 0 || i == PANELS) ? 1.0 : (i % 2 ? 4.0 : 2.0);
    sum += w / shift_factor(kind, t0 + (t1 - t0) * i / PANELS);
  }
  return sum * h / 3.0;
}

TEST(Shift, UnderATemperatureRampTheErrorFallsAtSecondOrder) {
  constexpr double MIN_ORDER = 1.8;  // observed order between successive halvings
  for (int kind : {1, 2}) {
    // Heating by 10 K (WLF) or 40 K (Arrhenius) over about one reduced time unit.
    const double t0 = 20.0, t1 = kind == 1 ? 30.0 : 60.0, duration = kind == 1 ? 0.01 : 0.2;
    const auto ramp = [&](double t) { return t0 + (t1 - t0) * t / duration; };
    const double xi = reference_xi(kind, t0, t1, duration);
    std::vector<double> errors;
    for (int increments : {4, 8, 16, 32}) {
      const Relaxation r = relax(kind, ramp, duration, increments);
      errors.push_back(std::abs(r.s11.back() - relaxed_s11(r, xi)));
    }
    for (std::size_t k = 1; k < errors.size(); ++k) {
      const double order = std::log2(errors[k - 1] / errors[k]);
      EXPECT_GE(order, MIN_ORDER) << "shift " << kind << " halving " << k << ": " << errors[k - 1] << " -> "
                                  << errors[k];
    }
  }
}

// Below T_ref - c2 WLF's a_T is infinite: nothing relaxes, with no NaN, also
// in an increment that cools into the glassy range.
TEST(Shift, GlassyBelowTheWlfSingularTemperature) {
  const double glassy = T_REF - WLF_C2 - 5.0;
  for (const auto& temperature : {std::function<double(double)>([=](double) { return glassy; }),
                                  std::function<double(double)>([=](double t) { return T_REF - 60.0 * t; })}) {
    const Relaxation r = relax(1, temperature, 1.0, 4);
    for (double s : r.s11) EXPECT_TRUE(std::isfinite(s));
    EXPECT_EQ(r.s11.back(), r.s11[r.s11.size() - 2]) << "relaxed below the glassy temperature";
  }
  const Relaxation frozen = relax(1, [=](double) { return glassy; }, 1e6, 3);
  EXPECT_NEAR(frozen.s11.back(), relaxed_s11(frozen, 0.0), 1e-12 * std::abs(frozen.s_el[0]));
}

// The first increment, with nothing stored yet, takes the temperature it is
// given as its start: the same as a constant temperature, whatever 0 the
// host's fresh state holds.
TEST(Shift, TheFirstIncrementStartsAtTheTemperatureItIsGiven) {
  for (double t : {0.0, 35.0}) {
    PointCall p;
    p.general = shifted(1, {BRANCHES.begin(), BRANCHES.end()});
    p.resize_state(26);
    p.ithermal = 1;
    p.t1l = t;
    p.emec = STEP;
    p.vj = vh_test::consistent_j(STEP);
    p.dtime = 0.5;
    p.call();
    EXPECT_EQ(p.xstate[24], 1.0);
    EXPECT_EQ(p.xstate[25], t);
    // The unshifted material with every tau scaled by a_T(t).
    const double a = shift_factor(1, t);
    PointCall q = p;
    std::vector<Branch> scaled;
    for (const Branch& b : BRANCHES) scaled.push_back({b.g, b.tau * a});
    q.general = shifted(0, scaled);
    q.resize_state(24);
    q.call();
    for (int m = 0; m < 6; ++m) EXPECT_NEAR(p.stre[m], q.stre[m], 1e-12 * 200.0) << "T " << t;
  }
}

// ---------------------------------------------------------------------------
// The tangent of general layouts against a central difference of the stress,
// with the history and the temperatures of the increment fixed.

struct TangentCase {
  const char* name;
  int branches;
  int kind;
  double t_start, t_end;
};

class GeneralTangent : public testing::TestWithParam<TangentCase> {};

TEST_P(GeneralTangent, MatchesACentralDifferenceOfTheStress) {
  constexpr double FD_STEP = 1e-6;
  constexpr double TANGENT_FD_RTOL = 1e-6;  // central difference, h = 1e-6, relative to the largest entry
  const TangentCase& c = GetParam();
  std::vector<Branch> branches;
  for (int n = 0; n < c.branches; ++n) branches.push_back({0.05 + 0.01 * n, 0.02 * std::pow(1.7, n)});
  PointCall p;
  p.general = shifted(c.kind, branches);
  p.resize_state(slots_of(branches.size(), c.kind != 0));
  std::mt19937_64 rng(11);
  for (std::size_t s = 0; s < 6 + 6 * branches.size(); ++s) p.xstateini[s] = std::uniform_real_distribution(-0.3, 0.3)(rng);
  if (c.kind) {
    p.xstateini[6 + 6 * branches.size()] = 1.0;
    p.xstateini[7 + 6 * branches.size()] = c.t_start;
  }
  p.ithermal = 1;
  p.t1l = c.t_end;
  p.dtime = 0.3;
  p.emec = vh_test::random_strain(rng, 0.25);
  p.vj = vh_test::consistent_j(p.emec);
  p.call();
  const std::vector<double> tangent = p.stiff;
  double largest = 0;
  for (double t : tangent) largest = std::max(largest, std::abs(t));
  constexpr int PAIRS[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
  for (int col = 0; col < 6; ++col) {
    std::array<std::array<double, 6>, 2> s{};
    for (int side = 0; side < 2; ++side) {
      PointCall q = p;
      // Tensor shear: E12 and E21 move together, so the step is half on each.
      q.emec[col] += (side ? -1 : 1) * (col < 3 ? FD_STEP : FD_STEP / 2);
      q.vj = vh_test::consistent_j(q.emec);
      q.icmd = 3;
      q.call();
      for (int m = 0; m < 6; ++m) s[side][m] = q.stre[m];
    }
    for (int row = 0; row <= col; ++row) {
      const double fd = (s[0][row] - s[1][row]) / (2 * FD_STEP);
      const int slot = col * (col + 1) / 2 + row;
      EXPECT_NEAR(tangent[slot], fd, TANGENT_FD_RTOL * largest) << "slot " << slot + 1 << " (" << PAIRS[row][0]
                                                                 << PAIRS[row][1] << PAIRS[col][0] << PAIRS[col][1] << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GeneralTangent,
                         testing::Values(TangentCase{"one_branch", 1, 0, 0, 0}, TangentCase{"ten_branches", 10, 0, 0, 0},
                                         TangentCase{"twenty_branches", 20, 0, 0, 0},
                                         TangentCase{"wlf_heating", 10, 1, 15.0, 45.0},
                                         TangentCase{"arrhenius_cooling", 20, 2, 60.0, 5.0},
                                         TangentCase{"wlf_into_glassy", 3, 1, T_REF - 40.0, T_REF - 60.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The reduced-time increment on its own: exact at a constant temperature and
// without a shift, and sound over one increment in which a_T changes by
// decades: within 10 % (measured 8.4 % and 6.5 %) where Simpson's rule on
// 1/a_T itself is off by half.
TEST(ReducedTime, IncrementTable) {
  using viscohyper::ShiftLaw;
  const ShiftLaw wlf{viscohyper::SHIFT_WLF, T_REF, WLF_C1, WLF_C2};
  const ShiftLaw arrhenius{viscohyper::SHIFT_ARRHENIUS, T_REF, EA_OVER_R, CELSIUS_TO_KELVIN};
  const ShiftLaw none{viscohyper::SHIFT_NONE, T_REF, 0, 0};
  struct Case {
    const char* name;
    ShiftLaw law;
    int kind;  // for the reference
    double t0, t1, dtime;
    double rtol;  // against the reference integral; 0: bit for bit
  };
  constexpr double EXACT = 1e-15;
  for (const Case& c : {Case{"none", none, 0, 0.0, 100.0, 0.7, 0.0}, Case{"wlf_at_t_ref", wlf, 1, T_REF, T_REF, 0.7, 0.0},
                        Case{"wlf_constant", wlf, 1, 35.0, 35.0, 0.7, EXACT},
                        Case{"arrhenius_constant", arrhenius, 2, -20.0, -20.0, 0.7, EXACT},
                        Case{"wlf_glassy_constant", wlf, 1, T_REF - WLF_C2, T_REF - WLF_C2, 0.7, 0.0},
                        // a_T over five decades within the increment:
                        Case{"wlf_heating_five_decades", wlf, 1, 20.0, 40.0, 1.0, 0.10},
                        Case{"arrhenius_cooling", arrhenius, 2, 80.0, 0.0, 1.0, 0.08}}) {
    const double dxi = viscohyper::reduced_time_increment(c.law, c.t0, c.t1, c.dtime);
    const double reference =
        c.kind == 0 ? c.dtime
        : c.t0 == c.t1 ? (c.law.kind == 1 && c.t0 - T_REF <= -WLF_C2 ? 0.0 : c.dtime / shift_factor(c.kind, c.t0))
                       : reference_xi(c.kind, c.t0, c.t1, c.dtime);
    if (c.rtol == 0.0) {
      EXPECT_EQ(dxi, reference) << c.name;
    } else {
      EXPECT_NEAR(dxi, reference, c.rtol * reference) << c.name;
    }
  }
}

}  // namespace
