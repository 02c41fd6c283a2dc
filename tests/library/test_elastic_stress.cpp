// Energy derivatives and the elastic stress against hand-worked values and
// the identities of the volumetric/isochoric split.
#include "hyperelastic/elastic_stress.hpp"
#include "hyperelastic/kinematics.hpp"
#include "library/support.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace viscohyper;
using vh_test::constants_of;

namespace {

constexpr double ROUNDING = 1e-13;  // stresses of order 1e2, a few ulps

struct Evaluation {
  Kinematics kin;
  EnergyDerivatives w;
  ElasticStress s;
};

Evaluation evaluate(const vh_test::Strain& e, double vj, const vh_test::Constants& c = vh_test::FILLED_RUBBER) {
  Evaluation r;
  r.kin = compute_kinematics(e.data(), vj);
  r.w = energy_derivatives(r.kin, constants_of(c).elastic);
  r.s = elastic_stress(r.kin, r.w);
  return r;
}

// Uniaxial stretch 2 with J = 2, C = diag(4, 1, 1), w1_0 = 0.5, w1_1 = 0.1,
// w1_2 = 0.01, w2_0 = 0.05, K = 100, quoted to three significant digits.
TEST(ElasticStress, WorkedUniaxialExample) {
  const Evaluation r = evaluate({1.5, 0, 0, 0, 0, 0}, 2.0);
  struct Quoted {
    const char* what;
    double actual, quoted;
  };
  for (const Quoted& q : {Quoted{"I1_bar", r.kin.i1_bar, 3.78}, Quoted{"I2_bar", r.kin.i2_bar, 3.57},
                          Quoted{"W1", r.w.w1, 0.584}, Quoted{"W11", r.w.w11, 0.116}, Quoted{"S_iso11", r.s.s_iso[0], 0.388},
                          Quoted{"S_iso22", r.s.s_iso[1], -0.776}, Quoted{"S_el11", r.s.s_el[0], 37.9},
                          Quoted{"S_el22", r.s.s_el[1], 149}, Quoted{"S_el33", r.s.s_el[2], 149}})
    EXPECT_NEAR(q.actual, q.quoted, vh_test::quoted_tolerance(q.quoted, 3)) << q.what;
  EXPECT_EQ(r.w.w2, 0.05);
  EXPECT_EQ(r.w.p, 75.0);
  EXPECT_EQ(r.w.u_jj, 62.5);
  EXPECT_EQ(r.s.s_vol[0], 37.5);
  EXPECT_EQ(r.s.s_vol[1], 150.0);
  EXPECT_EQ(r.s.s_vol[2], 150.0);
  // Deviatoric in C = diag(4, 1, 1): 4 S11 + S22 + S33 = 0.
  EXPECT_NEAR(r.s.s_iso[1], -2 * r.s.s_iso[0], ROUNDING);
  EXPECT_NEAR(r.s.s_iso[2], -2 * r.s.s_iso[0], ROUNDING);
  for (int m = 3; m < 6; ++m) EXPECT_EQ(r.s.s_el[m], 0.0);
}

TEST(ElasticStress, ReferenceStateIsStressFree) {
  const Evaluation r = evaluate({}, 1.0);
  const auto& c = vh_test::FILLED_RUBBER;
  EXPECT_EQ(r.w.w1, c[0]);
  EXPECT_EQ(r.w.w11, c[1]);
  EXPECT_EQ(r.w.p, 0.0);
  EXPECT_EQ(r.w.u_jj, c[10]);
  for (int m = 0; m < 6; ++m) {
    EXPECT_EQ(r.s.s_vol[m], 0.0);
    EXPECT_NEAR(r.s.s_el[m], 0.0, 1e-15);
  }
}

// Small strains: linear isotropic elasticity with mu = 2(w1_0 + w2_0) and
// bulk modulus K.
TEST(ElasticStress, SmallStrainLimitIsLinearElastic) {
  const auto& c = vh_test::FILLED_RUBBER;
  const double mu = 2 * (c[0] + c[3]);
  const double eps = 1e-7;
  constexpr double LINEARISATION = 1e-5;  // relative, second-order terms at eps = 1e-7
  const vh_test::Strain shear{0, 0, 0, eps, 0, 0};
  EXPECT_NEAR(evaluate(shear, vh_test::consistent_j(shear)).s.s_el[3] / (2 * mu * eps), 1.0, LINEARISATION);
  const vh_test::Strain volumetric{eps, eps, eps, 0, 0, 0};
  const Evaluation r = evaluate(volumetric, vh_test::consistent_j(volumetric));
  EXPECT_NEAR(r.s.s_el[0] / (3 * c[10] * eps), 1.0, LINEARISATION);
}

TEST(ElasticStress, PureDilatation) {
  const double lambda = 1.1;
  const double e = (lambda * lambda - 1) / 2;
  const Evaluation r = evaluate({e, e, e, 0, 0, 0}, lambda * lambda * lambda);
  EXPECT_NEAR(r.kin.i1_bar, 3.0, ROUNDING);
  EXPECT_NEAR(r.kin.i2_bar, 3.0, ROUNDING);
  const double k = vh_test::FILLED_RUBBER[10];
  for (int m = 0; m < 3; ++m) {
    EXPECT_NEAR(r.s.s_iso[m], 0.0, ROUNDING);
    EXPECT_NEAR(r.s.s_vol[m], k / 2 * (std::pow(lambda, 6) - 1) / (lambda * lambda), 1e-12);
  }
}

// S_iso : C = 0 (shear counted twice) exactly when J^2 = det C.
TEST(ElasticStress, IsochoricStressIsDeviatoricOnlyForConsistentJ) {
  std::mt19937_64 rng(11);
  for (int trial = 0; trial < 30; ++trial) {
    const vh_test::Strain e = vh_test::random_strain(rng, 0.3);
    const double j = vh_test::consistent_j(e);
    auto contraction = [&](double vj) {
      const Evaluation r = evaluate(e, vj);
      double sum = 0;
      for (int m = 0; m < 6; ++m) sum += (m < 3 ? 1.0 : 2.0) * r.s.s_iso[m] * r.kin.c[m];
      return sum;
    };
    EXPECT_NEAR(contraction(j), 0.0, 1e-13);
    EXPECT_GT(std::abs(contraction(1.05 * j)), 1e-3);
  }
}

}  // namespace
