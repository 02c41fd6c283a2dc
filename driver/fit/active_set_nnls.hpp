// Non-negative least squares for problems with many columns: min ‖A x − y‖
// subject to x ≥ 0 by the Lawson–Hanson active-set method. Columns enter the
// passive set one at a time by the largest gradient Aᵀ(y − A x); each passive
// set is solved by column-pivoted QR, and a step that would make an entry
// negative is cut back to the boundary and that entry leaves. Columns are
// scaled to unit norm inside, so their units need not agree.
//
// fit/least_squares' nonnegative_least_squares tries every support of a few
// columns exactly; this one serves the spectra, whose dozens or hundreds of
// columns that cannot enumerate.
#pragma once

#include <Eigen/Dense>

namespace viscohyper::driver {

struct ActiveSetResult {
  Eigen::VectorXd x;
  double residual_norm = 0.0;  // ‖A x − y‖
  int iterations = 0;
  bool converged = false;      // the optimality conditions met within the iteration limit
};

ActiveSetResult active_set_nnls(const Eigen::MatrixXd& a, const Eigen::VectorXd& y);

}  // namespace viscohyper::driver
