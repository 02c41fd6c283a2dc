// The host's own mechanics: kinematics it derives from the strain, the
// unpacking of the tangent, increment spacing and where each step may start.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "host/load_path.hpp"
#include "host/material_point.hpp"
#include "host/simulation.hpp"
#include "host/tensors.hpp"
#include "host/umat_library.hpp"

namespace viscohyper::driver {
namespace {

constexpr double ROUNDING = 1e-14;  // a few ulps of quantities of order one

// U must square back to C within rounding, and its mirrored entries must be bit-equal, hence
// EXPECT_EQ for symmetry and EXPECT_NEAR for the product. det U = √det C follows from U² = C and
// adds a check that does not go through multiply.
TEST(HostKinematics, RightStretchSquaresToC) {
  struct Case {
    const char* name;
    Voigt6 strain;
  };
  // Shear entries are tensor components, so E12 = 0.4 gives C12 = 0.8. That C has eigenvalues 0.2,
  // 1 and 1.8, still positive definite.
  for (const Case& c : {Case{"generic", {0.3, -0.1, 0.05, 0.12, -0.04, 0.07}}, Case{"shear only", {0, 0, 0, 0.4, 0, 0}},
                        Case{"compression", {-0.3, 0.2, 0.2, 0, 0, 0.1}}}) {
    const Mat3 cg = right_cauchy_green(c.strain);
    const Mat3 u = right_stretch(cg);
    const Mat3 uu = multiply(u, u);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(uu[i][j], cg[i][j], ROUNDING) << c.name << " " << i << j;
        EXPECT_EQ(u[i][j], u[j][i]) << c.name;
      }
    EXPECT_NEAR(determinant(u), std::sqrt(determinant(cg)), ROUNDING) << c.name;
  }
  // A diagonal C gives the square roots exactly.
  const Mat3 u = right_stretch(right_cauchy_green({0.625, -0.18, 0.0, 0, 0, 0}));
  // E11 = 0.625 gives C11 = 1 + 2·0.625 = 2.25, whose root 1.5 is exact in binary.
  EXPECT_EQ(u[0][0], 1.5);
  // Written as 1.0 - 0.36 rather than 0.8 so that both sides of the exact comparison round the
  // same way.
  EXPECT_EQ(u[1][1], std::sqrt(1.0 - 0.36));
  EXPECT_EQ(u[0][1], 0.0);
}

// Reference square root: cyclic Jacobi rotations, C = V diag(λ) Vᵀ, then
// U = V diag(√λ) Vᵀ. Slow, and accurate for any spacing of the eigenvalues.
Mat3 jacobi_right_stretch(const Mat3& c) {
  // The loop keeps C = v a vᵀ while the off-diagonal entries of a shrink. At the end the diagonal
  // of a holds the eigenvalues and the columns of v the matching eigenvectors.
  Mat3 a = c;
  Mat3 v = identity3();
  for (int sweep = 0; sweep < 50; ++sweep) {
    // The sum can reach exactly zero because negligible and freshly rotated entries are set to
    // zero below. Fifty sweeps are only the upper bound.
    if (std::abs(a[0][1]) + std::abs(a[0][2]) + std::abs(a[1][2]) == 0.0) break;
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        // An entry that is already zero needs no rotation, and theta below would divide by it.
        if (a[p][q] == 0.0) continue;
        const double g = 100.0 * std::abs(a[p][q]);
        // If even 100 times the entry leaves both diagonals unchanged in double precision, it
        // cannot affect the eigenvalues. It is dropped instead of rotated, as happens to 1e-300
        // beside diagonals of 2.25.
        if (std::abs(a[p][p]) + g == std::abs(a[p][p]) && std::abs(a[q][q]) + g == std::abs(a[q][q])) {
          a[p][q] = a[q][p] = 0.0;
          continue;
        }
        // theta is the cotangent of twice the rotation angle that makes a[p][q] vanish.
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        // t is the smaller root of t² + 2θt − 1 = 0, which keeps the angle within 45° and the
        // iteration stable. Equal diagonals give θ = 0 and t = 1: diagonals 1, 1 with coupling 0.8
        // become 0.2 and 1.8.
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
        const double cs = 1.0 / std::sqrt(t * t + 1.0), sn = t * cs;
        // Columns first, then rows: together the two loops form Jᵀ a J. The old pair is read
        // before either entry is written, since each new value needs both.
        for (int k = 0; k < 3; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = cs * akp - sn * akq;
          a[k][q] = sn * akp + cs * akq;
        }
        for (int k = 0; k < 3; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = cs * apk - sn * aqk;
          a[q][k] = sn * apk + cs * aqk;
        }
        // In exact arithmetic the rotation already gives zero here. Storing a true zero removes
        // the rounding residue that would keep the stop test from being met.
        a[p][q] = a[q][p] = 0.0;
        // Only columns are rotated, so v accumulates the product of all rotations.
        for (int k = 0; k < 3; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = cs * vkp - sn * vkq;
          v[k][q] = sn * vkp + cs * vkq;
        }
      }
  }
  // Must start at zero, as the triple loop adds one eigenvector term at a time. The clamp at 0
  // keeps an eigenvalue that rounding pushed just below zero from turning into NaN.
  Mat3 u{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) u[i][j] += v[i][k] * std::sqrt(std::max(a[k][k], 0.0)) * v[j][k];
  return u;
}

// Q diag(λ) Qᵀ for the rotation of a unit quaternion.
Mat3 rotated_diagonal(const std::array<double, 3>& lambda, std::array<double, 4> q) {
  // Callers may pass a quaternion of any length except zero, which would divide by zero here.
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& x : q) x /= n;
  // Component order is scalar part first. Exchanging w with another component would still give a
  // rotation, but a different one.
  const auto [w, x, y, z] = q;
  const Mat3 r{{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
  Mat3 d{};
  for (int i = 0; i < 3; ++i) d[i][i] = lambda[i];
  Mat3 c = multiply(multiply(r, d), transpose(r));
  // The two triple products round differently above and below the diagonal, so the upper triangle
  // is copied down.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < i; ++j) c[i][j] = c[j][i];  // exactly symmetric, as C = I + 2E is
  return c;
}

double max_abs(const Mat3& a) {
  double m = 0.0;
  for (const auto& row : a)
    for (const double x : row) m = std::max(m, std::abs(x));
  return m;
}

// The closed form against the rotations, relative to max |U|: rounding of
// C² and of the invariants, a few ulps each.
constexpr double CLOSED_FORM_RTOL = 1e-14;

// Compares the closed form with the iterative reference on general matrices and on the spots where
// eigenvalues coincide or nearly do, since a closed form loses accuracy there first.
TEST(HostKinematics, ClosedFormRightStretchMatchesJacobiRotations) {
  struct Case {
    std::string name;
    Mat3 c;
  };
  std::vector<Case> cases;
  // A fixed seed repeats the same cases on each run with a given standard library, so a failing
  // case name can be found again.
  std::mt19937_64 rng(20261222);
  std::uniform_real_distribution<double> entry(-0.6, 0.6), unit(-1.0, 1.0), stretch(0.3, 3.0);
  for (int k = 0; k < 200; ++k) {
    Mat3 f = identity3();
    for (auto& row : f)
      for (double& x : row) x += entry(rng);
    // The skip also drops reflections, det F < 0, and means that fewer than 200 random cases may
    // be added.
    if (determinant(f) <= 0.2) continue;  // U is ill-conditioned where two stretches are small
    cases.push_back({"random F " + std::to_string(k), multiply(transpose(f), f)});
  }
  for (int k = 0; k < 20; ++k) {
    // Braced initialisers are evaluated left to right, so the order of the draws is fixed.
    const std::array<double, 4> q{unit(rng), unit(rng), unit(rng), unit(rng)};
    const double a = stretch(rng), b = stretch(rng);
    const std::string tag = " " + std::to_string(k);
    // Rotating c I leaves off-diagonal entries of rounding size: a triple root
    // within an ulp, the steepest spot of the trigonometric solution.
    cases.push_back({"isotropic" + tag, rotated_diagonal({a * a, a * a, a * a}, q)});
    // Stretches between 0.3 and 3 give eigenvalues of C between 0.09 and 9.
    cases.push_back({"double root" + tag, rotated_diagonal({a * a, a * a, b * b}, q)});
    // Splits run from clearly separate roots to a few thousand ulps apart, so the change from
    // distinct to equal eigenvalues is crossed gradually.
    for (const double split : {1e-4, 1e-8, 1e-12})
      cases.push_back({"near-double root " + std::to_string(split) + tag,
                       rotated_diagonal({a * a, a * a * (1.0 + split), b * b}, q)});
    cases.push_back({"near-triple root" + tag, rotated_diagonal({a * a, a * a * (1.0 + 1e-9), a * a * (1.0 - 1e-9)}, q)});
    // Principal stretches 0.3, 1 and 3, the widest spread that the drawn stretches can have.
    cases.push_back({"three distinct" + tag, rotated_diagonal({0.09, 1.0, 9.0}, q)});
  }
  Mat3 sheared = identity3();  // one off-diagonal entry: a 2×2 block
  // Eigenvalues are 0.7 and 1.3 in the block, while the third direction stays uncoupled at exactly
  // 1.
  sheared[0][1] = sheared[1][0] = 0.3;
  cases.push_back({"one shear", sheared});
  Mat3 iso = identity3();
  for (int i = 0; i < 3; ++i) iso[i][i] = 2.25;
  // The square of 1e-300 underflows to zero, so invariants see a pure triple root although the
  // matrix is not diagonal.
  iso[0][2] = iso[2][0] = 1e-300;  // exact triple root but for a denormal coupling
  cases.push_back({"isotropic, tiny shear", iso});

  for (const Case& c : cases) {
    const Mat3 u = right_stretch(c.c);
    const Mat3 reference = jacobi_right_stretch(c.c);
    // The tolerance follows the size of U: with a largest entry of 3, differences up to 3e-14
    // pass.
    const double scale = max_abs(reference);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(u[i][j], reference[i][j], CLOSED_FORM_RTOL * scale) << c.name << " U" << i + 1 << j + 1;
        EXPECT_EQ(u[i][j], u[j][i]) << c.name;
      }
  }
}

TEST(HostKinematics, StressMeasuresFromTheDeformationGradient) {
  // Simple shear F = I + γ e1⊗e2 with a hand-worked S.
  const double gamma = 0.5;
  Mat3 f = identity3();
  f[0][1] = gamma;
  const Voigt6 s{1.0, 2.0, 3.0, 0.25, 0.0, 0.0};
  // Simple shear keeps the volume, det F = 1, so σ = F S Fᵀ needs no division by J. With these
  // numbers σ11 = 1 + 0.25 + 0.5 = 1.75 and σ12 = 1.25.
  const Voigt6 sigma = cauchy_stress(f, s, 1.0);
  // σ = F S Fᵀ: σ11 = S11 + 2γ S12 + γ² S22, σ12 = S12 + γ S22, σ22 = S22.
  EXPECT_NEAR(sigma[0], 1.0 + 2 * gamma * 0.25 + gamma * gamma * 2.0, ROUNDING);
  EXPECT_NEAR(sigma[3], 0.25 + gamma * 2.0, ROUNDING);
  EXPECT_NEAR(sigma[1], 2.0, ROUNDING);
  EXPECT_NEAR(sigma[2], 3.0, ROUNDING);
  EXPECT_NEAR(nominal_stress_11(f, s), 1.0 + gamma * 0.25, ROUNDING);  // P = F S
  // E = (FᵀF − I)/2 gives E22 = γ²/2 = 0.125 and E12 = γ/2 = 0.25, the tensor shear and not γ. All
  // values are exact in binary, so equality is allowed.
  EXPECT_EQ(lagrange_strain(f), (Voigt6{0.0, 0.125, 0.0, 0.25, 0.0, 0.0}));
}

// C = I + 2E must be strictly positive definite. The boundary itself, C11 = 0, is refused, and so
// is NaN, for which ordinary comparisons are false.
TEST(HostKinematics, AdmissibleStrainsAreThoseWithPositiveDefiniteC) {
  EXPECT_TRUE(is_admissible_strain({0.2, -0.3, 0.1, 0.1, 0.0, 0.0}));
  EXPECT_FALSE(is_admissible_strain({-0.5, 0.0, 0.0, 0.0, 0.0, 0.0}));  // C11 = 0
  // C12 = 1.2, so C12² = 1.44 exceeds C11 C22 = 1 although every diagonal entry is positive.
  EXPECT_FALSE(is_admissible_strain({0.0, 0.0, 0.0, 0.6, 0.0, 0.0}));   // C12² > C11 C22
  EXPECT_FALSE(is_admissible_strain({std::nan(""), 0, 0, 0, 0, 0}));
}

// The slots run down the upper triangle column by column: for a ≤ b, the zero-based slot is
// b(b+1)/2 + a. Pair (0, 3) is therefore slot 6 and (5, 5) slot 20.
TEST(TangentPacking, SlotsFollowTheHostOrder) {
  // stiff(n) holds T_ijkl for these (ij, kl) Voigt pairs, 1-based slots.
  const int expected[21][2] = {{0, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4},
                               {1, 4}, {2, 4}, {3, 4}, {4, 4}, {0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}};
  std::array<double, STIFFNESS_COUNT> stiff{};
  // Distinct nonzero values make any swapped or unfilled slot visible.
  for (int n = 0; n < 21; ++n) stiff[n] = n + 1;
  const Mat6 t = unpack_stiffness(stiff);
  for (int n = 0; n < 21; ++n) {
    EXPECT_EQ(t[expected[n][0]][expected[n][1]], n + 1) << "slot " << n + 1;
    EXPECT_EQ(t[expected[n][1]][expected[n][0]], n + 1) << "slot " << n + 1;
  }
  // A Voigt shear strain entry E12 also moves E21: shear columns double, rows do not.
  const Mat6 k = voigt_strain_jacobian(t);
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) EXPECT_EQ(k[a][b], t[a][b] * (b >= 3 ? 2.0 : 1.0)) << a << b;
}

TEST(ResidualHistory, KeepsEveryCallInlineOrSpilled) {
  // Up to INLINE calls are held in the sample, more on the heap: both read back alike.
  for (const std::size_t calls : {std::size_t{0}, std::size_t{1}, ResidualHistory::INLINE, ResidualHistory::INLINE + 5}) {
    std::vector<double> residuals;
    // Powers of two, 1, 0.5, 0.25 and so on, are exact and all different, so a lost or reordered
    // entry fails the comparison.
    for (std::size_t k = 0; k < calls; ++k) residuals.push_back(std::ldexp(1.0, -static_cast<int>(k)));
    const ResidualHistory h(residuals);
    // Fatal on mismatch, because the reads below rely on the size.
    ASSERT_EQ(h.size(), calls);
    EXPECT_EQ(h.empty(), calls == 0);
    EXPECT_EQ(std::vector<double>(h.begin(), h.end()), residuals) << calls << " calls";
    // An empty history has no last element to read.
    if (calls > 0) {
      EXPECT_EQ(h.back(), residuals.back());
    }
    const ResidualHistory copy = h;  // samples are copied with their history
    EXPECT_EQ(std::vector<double>(copy.begin(), copy.end()), residuals) << calls << " calls, copied";
  }
}

TEST(LibraryLookup, BesideTheProgramThenInLib) {
  // The build tree and the install tree both put programs in bin/ and libraries in lib/.
  const auto candidates = default_library_candidates("/opt/vh/bin/viscohyper");
  // Must stop the test if it fails: front() and back() on an empty vector are undefined.
  ASSERT_GE(candidates.size(), 2u);
  EXPECT_EQ(candidates.front().parent_path(), std::filesystem::path("/opt/vh/bin"));
  EXPECT_EQ(candidates.back().parent_path(), std::filesystem::path("/opt/vh/lib"));
#ifndef _WIN32
  // The order matters as well as the content: the directory of the program comes before lib/.
  EXPECT_EQ(candidates, (std::vector<std::filesystem::path>{"/opt/vh/bin/libviscohyper.so", "/opt/vh/lib/libviscohyper.so"}));
#endif
}

// Fractions are the ends of the increments, so the last one must be exactly 1.0 for a step to
// reach its target.
TEST(IncrementSpacing, LinearAndLog) {
  Step step;
  step.increments = 4;
  EXPECT_EQ(increment_fractions(step), (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
  step.spacing = Spacing::log;
  step.increments = 30;
  const auto ends = increment_fractions(step);
  ASSERT_EQ(ends.size(), 30u);
  EXPECT_EQ(ends.back(), 1.0);
  const double first = ends[0], last = ends[29] - ends[28];
  EXPECT_NEAR(last / first, 1000.0, 1e-9);  // three decades of increment size
  // Each increment must be larger than the one before. At k = 1 there is no ends[k - 2], so there
  // the size only has to be positive.
  for (std::size_t k = 1; k < ends.size(); ++k) EXPECT_GT(ends[k] - ends[k - 1], k > 1 ? ends[k - 1] - ends[k - 2] : 0.0);
  // Spacing is still log here. A single increment has no first-to-last ratio to spread and must
  // cover the whole step.
  step.increments = 1;
  EXPECT_EQ(increment_fractions(step), (std::vector<double>{1.0}));
}

// Builds an end-of-step state whose parts agree: F is taken as U, without rotation, so FᵀF gives
// back the C of the strain. The strain must be admissible for the root to exist.
PointState state_with(const Voigt6& strain, const Voigt6& stress) {
  PointState s;
  s.strain = strain;
  s.stress = stress;
  s.deformation_gradient = right_stretch(right_cauchy_green(strain));
  return s;
}

const Constants CONSTANTS{0.4, -0.04, 0.003, 0.02, 0, 0, 0, 1, 1, 1, 1000};

TEST(StepStart, ModesStartFromTheEndOfTheStepBefore) {
  // The lateral stretch 1/√1.5 keeps the volume, and e turns a stretch into its Lagrange strain,
  // 1.5 into 0.625.
  const double lambda = 1.5, lateral = 1.0 / std::sqrt(lambda);
  const auto e = [](double l) { return 0.5 * (l * l - 1.0); };
  const PointState stretched = state_with({e(lambda), e(lateral), e(lateral), 0, 0, 0}, {0.8, 0, 0, 0, 0, 0});

  Step uniaxial;
  uniaxial.mode = Mode::uniaxial;
  uniaxial.target = 1.5;
  const StepPath hold = plan_step(uniaxial, 2, stretched, CONSTANTS, "c.toml");
  // The start is the stretch reached before, not 1. It equals the target, so the step becomes a
  // hold and any fraction, such as 0.3 below, gives the same axial strain.
  EXPECT_EQ(hold.start, 1.5);
  EXPECT_TRUE(is_hold(hold));
  const ControlPoint point = control_at(hold, 0.3);
  EXPECT_EQ(point.strain[0], e(1.5));
  // Only the two lateral stresses are prescribed; the axial strain and the shears stay
  // strain-controlled.
  EXPECT_EQ(point.stress_controlled, (std::array<bool, 6>{false, true, true, false, false, false}));

  Step creep;
  creep.mode = Mode::creep;
  creep.target = 2.0;
  const StepPath creep_path = plan_step(creep, 2, stretched, CONSTANTS, "c.toml");
  // The creep load continues from the stress already present, 1.5 · 0.8 = 1.2 in the default
  // nominal measure, so the step begins without a jump.
  EXPECT_NEAR(creep_path.start, lambda * 0.8, ROUNDING);  // P11 = λ S11
  creep.measure = StressMeasure::pk2;
  EXPECT_EQ(plan_step(creep, 2, stretched, CONSTANTS, "c.toml").start, 0.8);

  Step shear;
  shear.mode = Mode::simple_shear;
  shear.target = 0.4;
  const ControlPoint sheared = control_at(plan_step(shear, 1, PointState{}, CONSTANTS, "c.toml"), 1.0);
  // For γ = 0.4, E22 = γ²/2 = 0.08 and E12 = γ/2 = 0.2.
  const Voigt6 e_shear{0, 0.5 * 0.4 * 0.4, 0, 0.2, 0, 0};
  for (int m = 0; m < 6; ++m) EXPECT_DOUBLE_EQ(sheared.strain[m], e_shear[m]) << m;
  EXPECT_EQ(sheared.jacobian, 1.0);
  // Simple shear has an unsymmetric F with a rotation in it, which the strain alone cannot give,
  // so the control point carries F itself.
  EXPECT_EQ(sheared.deformation_gradient->at(0).at(1), 0.4);

  Step volume;
  volume.mode = Mode::volumetric;
  volume.target = 0.9;
  const ControlPoint squeezed = control_at(plan_step(volume, 1, PointState{}, CONSTANTS, "c.toml"), 1.0);
  EXPECT_EQ(squeezed.jacobian, 0.9);
  // The target is the volume ratio J, and det C = J² = 0.81.
  EXPECT_NEAR(determinant(right_cauchy_green(squeezed.strain)), 0.81, ROUNDING);
}

struct Unreachable {
  const char* name;
  Mode mode;
  Voigt6 strain, stress;
  const char* fragment;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Unreachable. Without it, failures would print the raw bytes of the parameter.
void PrintTo(const Unreachable& c, std::ostream* os) { *os << c.name; }

class StepStartRejects : public ::testing::TestWithParam<Unreachable> {};

// Planning itself must throw, before any increment is run, and the message must lead to the input
// line and name the offending component.
TEST_P(StepStartRejects, NamingStepLineAndValue) {
  const Unreachable& u = GetParam();
  Step step;
  step.mode = u.mode;
  step.target = 1.2;
  step.line = 17;
  try {
    plan_step(step, 3, state_with(u.strain, u.stress), CONSTANTS, "c.toml");
    // Reached only if no exception was thrown.
    FAIL() << "accepted";
  } catch (const DriverError& error) {
    const std::string message = error.what();
    // rfind with position 0 can match only at the start, so this tests the prefix without
    // searching the whole message.
    EXPECT_EQ(message.rfind("c.toml:17: step 3 (" + std::string(mode_name(u.mode)) + ") cannot start", 0), 0u)
        << message;
    EXPECT_NE(message.find(u.fragment), std::string::npos) << message;
  }
}

// Each state breaks a condition of its mode, and the fragment names the component and value to be
// reported. The -0.17 entries are the rounded lateral strain at stretch 1.5, and {} means zero
// stress. Names use underscores because GoogleTest accepts only letters, digits and underscores in
// them.
INSTANTIATE_TEST_SUITE_P(
    Modes, StepStartRejects,
    ::testing::Values(
        Unreachable{"planar_after_uniaxial", Mode::planar, {0.625, -0.17, -0.17, 0, 0, 0}, {0.8, 0, 0, 0, 0, 0},
                    "E22 = -0.17"},
        Unreachable{"equibiaxial_after_uniaxial", Mode::equibiaxial, {0.625, -0.17, -0.17, 0, 0, 0}, {},
                    "E22 = -0.17"},
        Unreachable{"uniaxial_with_lateral_stress", Mode::uniaxial, {0.1, 0, 0, 0, 0, 0}, {12, 10, 10, 0, 0, 0},
                    "S22 = 10"},
        Unreachable{"uniaxial_after_shear", Mode::uniaxial, {0, 0.02, 0, 0.1, 0, 0}, {}, "E12 = 0.1"},
        Unreachable{"simple_shear_after_stretch", Mode::simple_shear, {0.625, -0.17, -0.17, 0, 0, 0}, {},
                    "E11 = 0.625"},
        Unreachable{"volumetric_after_uniaxial", Mode::volumetric, {0.625, -0.17, -0.17, 0, 0, 0}, {},
                    "E22 = -0.17"},
        Unreachable{"creep_after_shear", Mode::creep, {0, 0.02, 0, 0.1, 0, 0}, {}, "E12 = 0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

// These modes set each component on its own, so a start with shear and full stress, which other
// modes refuse, is fine here.
TEST(StepStart, StrainAndMixedStartAnywhere) {
  const PointState anywhere = state_with({0.1, 0.2, -0.1, 0.05, 0.02, 0.01}, {1, 2, 3, 4, 5, 6});
  Step strain;
  strain.mode = Mode::strain;
  strain.strain = {0.2, 0.2, -0.1, 0.05, 0.02, 0.01};
  const StepPath path = plan_step(strain, 2, anywhere, CONSTANTS, "c.toml");
  // Both ends must be hit exactly, not just within rounding, so that consecutive steps join
  // without a gap.
  EXPECT_EQ(control_at(path, 0.0).strain, anywhere.strain);
  EXPECT_EQ(control_at(path, 1.0).strain, strain.strain);
  EXPECT_NEAR(control_at(path, 0.5).strain[0], 0.15, ROUNDING);

  Step mixed;
  mixed.mode = Mode::mixed;
  // Strain targets are left unset and act as zero, which is why E11 = 0.1 has fallen to 0.05
  // halfway.
  mixed.control = {Control::strain, Control::stress, Control::stress, Control::stress, Control::strain, Control::strain};
  mixed.stress = {0, 0, 0, 8, 0, 0};
  const ControlPoint half = control_at(plan_step(mixed, 2, anywhere, CONSTANTS, "c.toml"), 0.5);
  EXPECT_EQ(half.stress_controlled, (std::array<bool, 6>{false, true, true, true, false, false}));
  EXPECT_NEAR(half.stress[3], 6.0, ROUNDING);  // from S12 = 4 towards 8
  EXPECT_NEAR(half.stress[1], 1.0, ROUNDING);  // from S22 = 2 towards 0
  EXPECT_NEAR(half.strain[0], 0.05, ROUNDING);
}

}  // namespace
}  // namespace viscohyper::driver
