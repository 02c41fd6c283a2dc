#include "host/linear_algebra.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace viscohyper::driver {

std::optional<SmallVector> solve(SquareMatrix a, SmallVector b) {
  const int n = a.n;
  double scale = 0.0;
  for (int k = 0; k < n * n; ++k) scale = std::max(scale, std::abs(a.a[static_cast<std::size_t>(k)]));
  if (!std::isfinite(scale) || scale == 0.0) return std::nullopt;
  const double floor = scale * 64.0 * std::numeric_limits<double>::epsilon();
  for (int k = 0; k < n; ++k) {
    int pivot = k;
    for (int i = k + 1; i < n; ++i)
      if (std::abs(a(i, k)) > std::abs(a(pivot, k))) pivot = i;
    if (std::abs(a(pivot, k)) <= floor) return std::nullopt;
    if (pivot != k) {
      for (int j = 0; j < n; ++j) std::swap(a(k, j), a(pivot, j));
      std::swap(b[k], b[pivot]);
    }
    for (int i = k + 1; i < n; ++i) {
      const double factor = a(i, k) / a(k, k);
      for (int j = k; j < n; ++j) a(i, j) -= factor * a(k, j);
      b[i] -= factor * b[k];
    }
  }
  SmallVector x{};
  for (int i = n - 1; i >= 0; --i) {
    double sum = b[i];
    for (int j = i + 1; j < n; ++j) sum -= a(i, j) * x[j];
    x[i] = sum / a(i, i);
  }
  return x;
}

bool is_positive_definite(SquareMatrix a, double relative_floor) {
  const int n = a.n;
  double largest = 0.0;
  for (int i = 0; i < n; ++i) largest = std::max(largest, std::abs(a(i, i)));
  if (!std::isfinite(largest) || largest == 0.0) return false;
  for (int j = 0; j < n; ++j) {
    double pivot = a(j, j);
    for (int k = 0; k < j; ++k) pivot -= a(j, k) * a(j, k);
    if (!(pivot > relative_floor * largest)) return false;
    const double l = std::sqrt(pivot);
    a(j, j) = l;
    for (int i = j + 1; i < n; ++i) {
      double sum = a(i, j);
      for (int k = 0; k < j; ++k) sum -= a(i, k) * a(j, k);
      a(i, j) = sum / l;
    }
  }
  return true;
}

}  // namespace viscohyper::driver
