// Load paths through the driver and the real library against closed forms.
#include <gtest/gtest.h>

#include <cmath>

#include "driver_support.hpp"
#include "host/simulation.hpp"

namespace viscohyper::driver {
namespace {

using testing::make_case;
using testing::material_library;
using testing::stretch_step;

// K/μ0 = 1e4: the compressible response differs from the incompressible
// closed form by O(μ/K) = 1e-4 of the stress.
constexpr double NEARLY_INCOMPRESSIBLE_RTOL = 1e-3;
// Isochoric simple shear and pure dilatation hit the closed forms to rounding.
constexpr double ROUNDING_RTOL = 1e-12;
// Stretch error left by the Newton tolerance (residual 1e-10·μ0 over a stiffness of order μ0).
constexpr double NEWTON_STRETCH_NOISE = 1e-9;
// Products of up to a hundred decay factors e^(-Δt/τ), each rounded.
constexpr double DECAY_RTOL = 1e-12;

struct Yeoh {
  double w1_0 = 0.4, w1_1 = -0.04, w1_2 = 0.003, w2_0 = 0.05;
  double mu0() const { return 2.0 * (w1_0 + w2_0); }
  double w1(double i1_bar) const {
    const double x = i1_bar - 3.0;
    return w1_0 + w1_1 * x + w1_2 * x * x;
  }
  Constants elastic(double bulk) const { return {w1_0, w1_1, w1_2, w2_0, 0, 0, 0, 1, 1, 1, bulk}; }
};

struct StretchCase {
  const char* name;
  Mode mode;
  double stretch;
  // Incompressible nominal stress P11 at stretch λ.
  double (*closed_form)(const Yeoh&, double);
};
void PrintTo(const StretchCase& c, std::ostream* os) { *os << c.name; }

double uniaxial_p(const Yeoh& m, double l) {
  return 2.0 * (l - 1.0 / (l * l)) * (m.w1(l * l + 2.0 / l) + m.w2_0 / l);
}
double equibiaxial_p(const Yeoh& m, double l) {
  return 2.0 * (l - std::pow(l, -5)) * (m.w1(2.0 * l * l + std::pow(l, -4)) + l * l * m.w2_0);
}
double planar_p(const Yeoh& m, double l) {
  return 2.0 * (l - std::pow(l, -3)) * (m.w1(l * l + 1.0 + 1.0 / (l * l)) + m.w2_0);
}

class IncompressibleClosedForm : public ::testing::TestWithParam<StretchCase> {};

TEST_P(IncompressibleClosedForm, NominalStressAlongThePath) {
  const StretchCase& c = GetParam();
  const Yeoh m;
  const Case load = make_case(m.elastic(1e4 * m.mu0()), {stretch_step(c.mode, c.stretch, 1.0, 40)});
  const History h = simulate(material_library(), load);
  ASSERT_EQ(h.samples.size(), 41u);
  for (const Sample& s : h.samples) {
    const double expected = c.closed_form(m, s.stretch);
    EXPECT_NEAR(s.nominal_11, expected, NEARLY_INCOMPRESSIBLE_RTOL * std::abs(expected) + 1e-12)
        << c.name << " at λ = " << s.stretch;
    EXPECT_NEAR(s.jacobian, 1.0, 1e-3) << c.name;
  }
  EXPECT_NEAR(h.samples.back().stretch, c.stretch, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(Paths, IncompressibleClosedForm,
                         ::testing::Values(StretchCase{"uniaxial_tension", Mode::uniaxial, 3.0, uniaxial_p},
                                           StretchCase{"uniaxial_compression", Mode::uniaxial, 0.6, uniaxial_p},
                                           StretchCase{"equibiaxial", Mode::equibiaxial, 1.8, equibiaxial_p},
                                           StretchCase{"planar", Mode::planar, 2.5, planar_p}),
                         [](const auto& info) { return std::string(info.param.name); });

// Far in equibiaxial tension C^-1_33 = λ^4 makes the lateral stress so stiff
// that an ulp of E33 is a residual above any modulus-based tolerance: the
// iterations must stop at what rounding of the strain allows, not cut back.
TEST(ClosedForms, LargeEquibiaxialStretchConvergesWithoutCutBacks) {
  constexpr double COMPRESSIBILITY_RTOL = 1e-2;  // J - 1 = 1.2e-3 at λ = 4.5 with K = 1e5 μ0 (37 MPa)
  const Yeoh m;
  for (const double bulk_ratio : {1e3, 1e5}) {
    const History h = simulate(material_library(), make_case(m.elastic(bulk_ratio * m.mu0()),
                                                             {stretch_step(Mode::equibiaxial, 4.5, 1.0, 50)}));
    EXPECT_EQ(h.cutbacks, 0) << "K/μ0 = " << bulk_ratio;
    EXPECT_NEAR(h.samples.back().stretch, 4.5, 1e-15);
    if (bulk_ratio == 1e5) {
      EXPECT_NEAR(h.samples.back().nominal_11 / equibiaxial_p(m, 4.5), 1.0, COMPRESSIBILITY_RTOL);
    }
  }
}

TEST(ClosedForms, SimpleShearCauchyShearStressToRounding) {
  // J = 1 exactly: σ12 = 2γ(W1 + W2) with Ī1 = Ī2 = 3 + γ².
  const Yeoh m;
  Step shear;
  shear.mode = Mode::simple_shear;
  shear.target = 2.0;
  shear.time = 1.0;
  shear.increments = 20;
  const History h = simulate(material_library(), make_case(m.elastic(1000.0), {shear}));
  for (const Sample& s : h.samples) {
    const double gamma = 2.0 * s.strain[3];
    const double expected = 2.0 * gamma * (m.w1(3.0 + gamma * gamma) + m.w2_0);
    EXPECT_EQ(s.jacobian, 1.0);
    EXPECT_NEAR(s.cauchy[3], expected, ROUNDING_RTOL * std::max(1.0, std::abs(expected))) << "γ = " << gamma;
  }
  EXPECT_EQ(2.0 * h.samples.back().strain[3], 2.0);
}

TEST(ClosedForms, VolumetricPressureToRounding) {
  // F = J^(1/3) I: the isochoric part vanishes and σ = p I, p = (K/2)(J − 1/J).
  const Yeoh m;
  const double bulk = 1000.0;
  for (const double j : {0.9, 1.05}) {
    Step volume;
    volume.mode = Mode::volumetric;
    volume.target = j;
    volume.time = 1.0;
    volume.increments = 5;
    const Sample end = simulate(material_library(), make_case(m.elastic(bulk), {volume})).samples.back();
    const double p = 0.5 * bulk * (j - 1.0 / j);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(end.cauchy[i], p, ROUNDING_RTOL * std::abs(p) * 100) << "J = " << j;
    EXPECT_EQ(end.jacobian, j);
  }
}

TEST(ClosedForms, CreepUnderAConstantLoadMatchesTheElasticStretch) {
  // Without viscous branches a creep step lands on the stretch of the closed
  // form. (S11 of this material peaks near 0.51 at λ ≈ 1.4: a larger 2nd
  // Piola–Kirchhoff load has no equilibrium.)
  const Yeoh m;
  struct Load {
    StressMeasure measure;
    double value;
  };
  for (const Load l : {Load{StressMeasure::nominal, 0.7}, Load{StressMeasure::pk2, 0.45}}) {
    Step load;
    load.mode = Mode::creep;
    load.target = l.value;
    load.measure = l.measure;
    load.time = 1.0;
    load.increments = 10;
    const Sample end = simulate(material_library(), make_case(m.elastic(1e4 * m.mu0()), {load})).samples.back();
    const double p = l.measure == StressMeasure::nominal ? l.value : l.value * end.stretch;
    EXPECT_NEAR(end.nominal_11, p, 1e-9);
    EXPECT_NEAR(uniaxial_p(m, end.stretch), p, NEARLY_INCOMPRESSIBLE_RTOL * p);
    EXPECT_NEAR(end.stress[1], 0.0, 1e-9);
    EXPECT_NEAR(end.stress[2], 0.0, 1e-9);
  }
}

TEST(ClosedForms, CreepApproachesTheLongTermStretch) {
  const Constants viscous = testing::rubber(0.3, 0.2, 0.1);
  Constants elastic = viscous;
  elastic[G1] = elastic[G2] = elastic[G3] = 0.0;
  Step load;
  load.mode = Mode::creep;
  load.target = 0.5;
  load.time = 0.01;
  load.increments = 5;
  Step hold = load;
  hold.time = 400.0;  // 40 τ3
  hold.increments = 60;
  hold.spacing = Spacing::log;
  const History creep = simulate(material_library(), make_case(viscous, {load, hold}));
  const History relaxed = simulate(material_library(), make_case(elastic, {load}));
  const double start = creep.samples[5].stretch, end = creep.samples.back().stretch;
  EXPECT_LT(start, end);  // it crept
  EXPECT_NEAR(end, relaxed.samples.back().stretch, NEWTON_STRETCH_NOISE);
  for (std::size_t i = 6; i < creep.samples.size(); ++i)
    EXPECT_GE(creep.samples[i].stretch, creep.samples[i - 1].stretch - NEWTON_STRETCH_NOISE) << "creep never reverses";
}

TEST(ClosedForms, HeldStrainRelaxesEachBranchExponentially) {
  // After a fast ramp the strain is held, so S_iso stays fixed and each
  // overstress h_n (SDV 7-12, 13-18, 19-24) decays as exp(−t/τ_n) exactly.
  const Constants k = testing::rubber(0.3, 0.2, 0.1);
  Step ramp;
  ramp.mode = Mode::strain;
  ramp.strain = {0.2, -0.08, -0.08, 0.05, 0.0, 0.02};
  ramp.time = 1e-3;
  ramp.increments = 1;
  Step hold = ramp;
  hold.time = 50.0;
  hold.increments = 40;
  hold.spacing = Spacing::log;
  const History h = simulate(material_library(), make_case(k, {ramp, hold}));
  ASSERT_EQ(h.samples.size(), 42u);
  const Sample& start = h.samples[1];
  const auto start_state = h.state_of(1);
  for (std::size_t i = 2; i < h.samples.size(); ++i) {
    const Sample& s = h.samples[i];
    const auto state = h.state_of(i);
    const double t = s.time - start.time;
    for (int n = 0; n < 3; ++n) {
      const double decay = std::exp(-t / k[TAU1 + n]);
      for (int m = 0; m < 6; ++m) {
        const double h0 = start_state[6 + 6 * n + m];
        EXPECT_NEAR(state[6 + 6 * n + m], h0 * decay, DECAY_RTOL * std::abs(h0) + 1e-300)
            << "branch " << n + 1 << " component " << m + 1 << " at t = " << t;
      }
    }
    for (int m = 0; m < 6; ++m) EXPECT_EQ(state[m], start_state[m]) << "S_iso held";
  }
  ASSERT_NE(start_state[6], 0.0);
}

}  // namespace
}  // namespace viscohyper::driver
