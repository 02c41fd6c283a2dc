// The active-set non-negative least squares against the exhaustive solver of
// fit/least_squares (every support tried, exact for a few columns), on
// problems whose unconstrained optimum has negative entries, and on the
// spectra's kind of problem: many nearly collinear columns.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fit/active_set_nnls.hpp"
#include "fit/least_squares.hpp"

namespace viscohyper::driver {
namespace {

// Both solve the same small problem to rounding (normal equations in the
// exhaustive one: condition squared, κ ≲ 1e3 here).
constexpr double SAME_SOLUTION_ATOL = 1e-8;

struct NnlsCase {
  const char* name;
  int rows, columns;
  unsigned seed;
  double collinearity;  // 0: independent columns; towards 1: nearly alike
};

const NnlsCase CASES[] = {
    {"square", 4, 4, 1, 0.0},
    {"tall", 30, 5, 2, 0.0},
    {"tall, collinear", 30, 6, 3, 0.8},
    {"many rows", 200, 8, 4, 0.5},
    {"one column", 10, 1, 5, 0.0},
};

TEST(ActiveSetNnls, MeetsTheExhaustiveSolver) {
  for (const NnlsCase& c : CASES) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(c.seed);
    std::normal_distribution<double> normal;
    Eigen::MatrixXd a(c.rows, c.columns);
    const Eigen::VectorXd common = Eigen::VectorXd::NullaryExpr(c.rows, [&] { return normal(random); });
    for (int j = 0; j < c.columns; ++j)
      for (int i = 0; i < c.rows; ++i) a(i, j) = c.collinearity * common(i) + normal(random);
    const Eigen::VectorXd y = Eigen::VectorXd::NullaryExpr(c.rows, [&] { return normal(random); });

    std::vector<std::vector<double>> gram(c.columns, std::vector<double>(c.columns));
    std::vector<double> rhs(c.columns);
    for (int i = 0; i < c.columns; ++i) {
      rhs[i] = a.col(i).dot(y);
      for (int j = 0; j < c.columns; ++j) gram[i][j] = a.col(i).dot(a.col(j));
    }
    double exhaustive_norm = 0.0;
    const std::vector<double> expected = nonnegative_least_squares(gram, rhs, y.squaredNorm(), &exhaustive_norm);
    const ActiveSetResult result = active_set_nnls(a, y);
    EXPECT_TRUE(result.converged);
    for (int j = 0; j < c.columns; ++j) {
      EXPECT_GE(result.x(j), 0.0);
      EXPECT_NEAR(result.x(j), expected[j], SAME_SOLUTION_ATOL) << j;
    }
    EXPECT_NEAR(result.residual_norm, exhaustive_norm, SAME_SOLUTION_ATOL);
  }
}

TEST(ActiveSetNnls, ByHand) {
  // min (x1 − 1)² + (x2 + 2)²: x = (1, 0), residual 2.
  Eigen::MatrixXd a = Eigen::MatrixXd::Identity(2, 2);
  const ActiveSetResult r = active_set_nnls(a, Eigen::Vector2d(1.0, -2.0));
  EXPECT_DOUBLE_EQ(r.x(0), 1.0);
  EXPECT_EQ(r.x(1), 0.0);
  EXPECT_DOUBLE_EQ(r.residual_norm, 2.0);
  // A zero column stays at 0; y in the negative cone gives x = 0.
  Eigen::MatrixXd b(2, 2);
  b << 1.0, 0.0, 1.0, 0.0;
  const ActiveSetResult zero = active_set_nnls(b, Eigen::Vector2d(-1.0, -1.0));
  EXPECT_EQ(zero.x, Eigen::Vector2d::Zero());
  EXPECT_DOUBLE_EQ(zero.residual_norm, std::sqrt(2.0));
}

TEST(ActiveSetNnls, ManyCollinearColumnsMeetTheKktConditions) {
  // Debye kernels 10 a decade over 12 decades, 2 data a decade: the floor's problem.
  const int columns = 121, rows = 40;
  Eigen::MatrixXd a(rows, columns);
  Eigen::VectorXd y(rows);
  for (int i = 0; i < rows; ++i) {
    const double omega = std::pow(10.0, -6.0 + 12.0 * i / (rows - 1));
    for (int j = 0; j < columns; ++j) {
      const double w = omega * std::pow(10.0, -6.0 + 12.0 * j / (columns - 1));
      a(i, j) = w * w / (1.0 + w * w);
    }
    y(i) = 1.0 + std::pow(omega, 0.3);
  }
  const ActiveSetResult r = active_set_nnls(a, y);
  EXPECT_TRUE(r.converged);
  // x ≥ 0; gradient Aᵀ(y − Ax) ≤ 0 where x = 0 and ≈ 0 where x > 0.
  const Eigen::VectorXd gradient = a.transpose() * (y - a * r.x);
  const double scale = a.norm() * y.norm();
  for (int j = 0; j < columns; ++j) {
    EXPECT_GE(r.x(j), 0.0);
    if (r.x(j) > 0.0)
      EXPECT_NEAR(gradient(j), 0.0, 1e-8 * scale) << j;
    else
      EXPECT_LE(gradient(j), 1e-8 * scale) << j;
  }
}

}  // namespace
}  // namespace viscohyper::driver
