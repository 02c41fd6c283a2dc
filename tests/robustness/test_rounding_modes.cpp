// The worked examples and the tangent check re-run with the library under
// each directed IEEE rounding mode. Numerics that only hold by luck of
// round-to-nearest (cancellation, a literal (1 - e^-x)/x, a comparison on the
// edge) show up here as results far from the round-to-nearest ones. Inputs
// are formed and results compared under round-to-nearest; only the calls of
// umat_ run in the mode under test.
#include "library/support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double ROUNDING_MODE_RTOL = 1e-10;  // directed rounding moves each result by a few ulps per operation
constexpr double FD_STEP = 1e-6;              // strain perturbation of the central difference
constexpr double TANGENT_FD_RTOL = 1e-6;      // central difference, h = 1e-6, relative to the largest entry

// w1_0, w1_1, w1_2, w2_0, g1..g3, tau1..tau3, K of the tangent's worked examples.
constexpr vh_test::Constants TANGENT_EXAMPLE{1.0, 0.1, 0.01, 0.2, 0.3, 0.2, 0.1, 1.0, 10.0, 100.0, 50.0};

struct Mode {
  const char* name;
  int rounding;
};

class RoundingMode {
 public:
  explicit RoundingMode(int mode) { std::fesetround(mode); }
  ~RoundingMode() { std::fesetround(FE_TONEAREST); }
  RoundingMode(const RoundingMode&) = delete;
  RoundingMode& operator=(const RoundingMode&) = delete;
};

void call_in(int mode, vh_test::PointCall& p) {
  RoundingMode in_mode(mode);
  p.call();
}

struct Increment {
  vh_test::Strain emec;
  double vj;
  double dtime;
};

struct WorkedHistory {
  std::string name;
  vh_test::Constants constants;
  std::vector<Increment> increments;
};

// stre, stiff and the stored state of every increment, each a group compared
// relative to its largest entry.
std::vector<std::vector<double>> run(const WorkedHistory& h, int mode) {
  std::vector<std::vector<double>> out;
  vh_test::PointCall p;
  p.constants = h.constants;
  for (const Increment& inc : h.increments) {
    p.emec = inc.emec;
    p.vj = inc.vj;
    p.dtime = inc.dtime;
    call_in(mode, p);
    p.accept();
    out.push_back(p.stre);
    out.push_back(p.stiff);
    out.push_back(p.xstate);
  }
  return out;
}

// Small-strain shear modulus 2(w1_0 + w2_0).
double shear_modulus(const vh_test::Constants& c) { return 2 * std::abs(c[0] + c[3]); }

double largest_magnitude(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::abs(x));
  return m;
}

// Relative to the group's largest entry, and never to less than the
// material's modulus: a stress that is zero up to rounding (the reference
// state) is compared on the scale of the stresses the material produces.
void expect_close_to_nearest(const std::vector<double>& actual, const std::vector<double>& nearest,
                             double modulus, const std::string& what) {
  const double scale = std::max(largest_magnitude(nearest), modulus);
  for (std::size_t q = 0; q < nearest.size(); ++q)
    EXPECT_LE(std::abs(actual[q] - nearest[q]), ROUNDING_MODE_RTOL * scale)
        << what << " entry " << q + 1 << ": " << actual[q] << " vs " << nearest[q];
}

std::vector<WorkedHistory> worked_histories() {
  vh_test::Constants elastic_only = vh_test::FILLED_RUBBER;
  elastic_only[4] = elastic_only[5] = elastic_only[6] = 0.0;
  vh_test::Constants without_first_branch = TANGENT_EXAMPLE;
  without_first_branch[4] = 0.0;
  const vh_test::Strain uniaxial{1.5, 0, 0, 0, 0, 0};
  const vh_test::Strain deformed{0.01, -0.02, 0.03, 0.004, -0.005, 0.006};
  WorkedHistory relaxation{"ramp_and_hold", vh_test::FILLED_RUBBER, {}};
  const vh_test::Strain held{0.3, -0.1, -0.1, 0.05, 0, 0};
  relaxation.increments.push_back({held, vh_test::consistent_j(held), 0.0});
  for (int inc = 0; inc < 300; ++inc) relaxation.increments.push_back({held, vh_test::consistent_j(held), 0.01});
  return {
      {"uniaxial_elastic_stress", elastic_only, {{uniaxial, 2.0, 0.1}}},
      {"uniaxial_two_viscous_increments", vh_test::FILLED_RUBBER, {{uniaxial, 2.0, 0.1}, {uniaxial, 2.0, 0.1}}},
      {"reference_state_tangent", TANGENT_EXAMPLE, {{{}, 1.0, 0.37}}},
      {"deformed_inconsistent_j", without_first_branch, {{deformed, 1.02, 0.1}}},
      relaxation,
  };
}

class DirectedRounding : public testing::TestWithParam<Mode> {};

TEST_P(DirectedRounding, WorkedExamplesMatchRoundToNearest) {
  for (const WorkedHistory& h : worked_histories()) {
    const auto nearest = run(h, FE_TONEAREST);
    const auto directed = run(h, GetParam().rounding);
    for (std::size_t g = 0; g < nearest.size(); ++g) {
      static const char* const group[] = {"stre", "stiff", "xstate"};
      expect_close_to_nearest(directed[g], nearest[g], shear_modulus(h.constants),
                              h.name + " increment " + std::to_string(g / 3 + 1) + " " + group[g % 3]);
    }
  }
}

// The central-difference check of the tangent, at random consistent-J states
// with a viscous history, with every call of umat_ in the mode under test.
TEST_P(DirectedRounding, TangentIsTheDerivativeOfTheStress) {
  const int mode = GetParam().rounding;
  std::mt19937_64 rng(2024);
  for (int trial = 0; trial < 4; ++trial) {
    vh_test::PointCall p;
    for (int inc = 1; inc <= 3; ++inc) {
      p.emec = vh_test::random_strain(rng, 0.25);
      p.vj = vh_test::consistent_j(p.emec);
      call_in(mode, p);
      p.accept();
    }
    p.emec = vh_test::random_strain(rng, 0.25);
    p.vj = vh_test::consistent_j(p.emec);
    vh_test::PointCall at_nearest = p;
    call_in(FE_TONEAREST, at_nearest);
    call_in(mode, p);
    expect_close_to_nearest(p.stiff, at_nearest.stiff, shear_modulus(p.constants), "trial " + std::to_string(trial) + " stiff");

    const double scale = largest_magnitude(p.stiff);
    const auto t = vh_test::unpack_stiffness(p.stiff.data());
    for (int b = 0; b < 6; ++b) {
      vh_test::PointCall plus = p, minus = p;
      plus.emec[b] += FD_STEP;
      minus.emec[b] -= FD_STEP;
      for (vh_test::PointCall* q : {&plus, &minus}) {
        q->vj = vh_test::consistent_j(q->emec);
        q->icmd = 3;
        call_in(mode, *q);
      }
      constexpr int pairs[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
      const int k = pairs[b][0], l = pairs[b][1];
      for (int a = 0; a < 6; ++a) {
        const int i = pairs[a][0], j = pairs[a][1];
        const double quotient = (plus.stre[a] - minus.stre[a]) / (2 * FD_STEP);
        const double expected = (b < 3 ? 1.0 : 2.0) * t[((i * 3 + j) * 3 + k) * 3 + l];
        EXPECT_LT(std::abs(quotient - expected) / scale, TANGENT_FD_RTOL)
            << "trial " << trial << " d S(" << a + 1 << ") / d E(" << b + 1 << ")";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, DirectedRounding,
                         testing::Values(Mode{"upward", FE_UPWARD}, Mode{"downward", FE_DOWNWARD},
                                         Mode{"toward_zero", FE_TOWARDZERO}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
