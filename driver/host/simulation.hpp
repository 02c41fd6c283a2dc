// The host loop over the steps and increments of a case, with increment
// cut-back, collecting one sample per converged increment.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "host/load_path.hpp"
#include "host/newton.hpp"

namespace viscohyper::driver {

// Labels of the stress and time units, as a case declares them in [units];
// empty when it does not say.
struct Units {
  std::string stress;  // of the constants and every stress
  std::string time;    // of the relaxation times and the step times
};
// Bytes of a unit's name, wherever one is read.
inline constexpr std::size_t MAX_UNIT_LENGTH = 20;

// What the host loop runs: one material point through a sequence of load
// steps. `source` and `units` only label messages.
struct LoadPath {
  std::string source;  // file name for messages, or "<default case>"
  Material material;
  Units units;
  std::vector<Step> steps;
  // The temperature at time 0. With it every call passes ithermal = 1 and
  // the end-of-increment temperature; without it the steps give none and
  // every call passes ithermal = 0.
  std::optional<double> initial_temperature;
};

// The temperature at `fraction` of a step that starts at `start`: linear in
// time to the step's temperature, exactly it at fraction 1; none when the
// path has no temperatures (start is none).
std::optional<double> temperature_in_step(std::optional<double> start, const Step& step, double fraction);

// Total time of all steps.
double total_time(const LoadPath& path);

// max |r| after each umat_ call of one increment. A converged increment
// takes a few calls: they are held in the sample itself, and only a longer
// history (a hard increment) goes to the heap.
class ResidualHistory {
 public:
  static constexpr std::size_t INLINE = 8;

  ResidualHistory() = default;
  explicit ResidualHistory(const std::vector<double>& residuals) {
    size_ = residuals.size();
    if (size_ <= INLINE)
      std::copy(residuals.begin(), residuals.end(), inline_.begin());
    else
      spilled_ = residuals;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const double* begin() const { return size_ <= INLINE ? inline_.data() : spilled_.data(); }
  const double* end() const { return begin() + size_; }
  double operator[](std::size_t n) const { return begin()[n]; }
  double back() const { return begin()[size_ - 1]; }

 private:
  std::size_t size_ = 0;
  std::array<double, INLINE> inline_{};
  std::vector<double> spilled_;
};

struct Sample {
  double time = 0.0;  // total time
  int step = 0;       // 1-based; 0 for the initial state
  Voigt6 strain{};    // E
  Voigt6 stress{};    // S
  Voigt6 cauchy{};    // σ
  double nominal_11 = 0.0;  // P11
  double stretch = 1.0;     // λ1 = √C11, the stretch of a fibre along direction 1
  double jacobian = 1.0;
  std::optional<double> temperature;  // passed as t1l; none when the case has no temperatures
  int iterations = 0;       // umat_ calls of the converged attempt
  int cutbacks = 0;         // attempts cut back just before this increment converged
  double residual = 0.0;    // max |r| of the stress-controlled components at convergence
  ResidualHistory residual_history;
  double stored_energy = 0.0;      // SSE (Abaqus convention)
  double dissipated_energy = 0.0;  // SCD (Abaqus convention)
  // The state variables are the history's (History::state_of).
};

struct StepRecord {
  StepPath path;
  std::size_t first_sample = 0;  // the sample the step starts from
  std::size_t last_sample = 0;
  bool hold = false;
};

struct History {
  std::vector<Sample> samples;
  std::vector<StepRecord> steps;
  int cutbacks = 0;         // every cut-back, those PNEWDT asked for included
  int pnewdt_cutbacks = 0;  // by the factor PNEWDT < 1 asked for
  Convention convention = Convention::calculix;
  int predictor_calls = 0;  // converged increments that began with a linear predictor call
  // The layout's state variables (6 + 6N, + 2 when shifted) of every sample,
  // sample k's from k * state_variable_count: one array sized once per run.
  int state_variable_count = STATE_VARIABLE_COUNT;
  std::vector<double> state_values;
  // Sample k's state variables; empty for a sample recorded without them.
  std::span<const double> state_of(std::size_t sample) const {
    const std::size_t n = static_cast<std::size_t>(state_variable_count);
    if ((sample + 1) * n > state_values.size()) return {};
    return std::span<const double>(state_values).subspan(sample * n, n);
  }
};

// Which increments begin with a solver's linear predictor call (ielas = 1 at
// the start strain, J and F of the trial strain).
enum class LinearPredictor {
  off,
  // The first increment of every step whose prescribed strains change: what
  // the solver tested does (its later increments start from an extrapolation).
  step_start,
  every_increment,
};

// The smallest factor a PNEWDT request cuts an increment by at once.
inline constexpr double MIN_PNEWDT_FACTOR = 0.1;

struct SimulationSettings {
  NewtonSettings newton;
  // Cut-backs of one increment before the run stops: halvings, or the
  // factor PNEWDT asked for, bounded below by MIN_PNEWDT_FACTOR.
  int max_cutbacks = 8;
  LinearPredictor linear_predictor = LinearPredictor::off;
};

// Called after every converged increment with the time reached and the end time.
using ProgressCallback = std::function<void(double time, double end_time)>;

// An increment that could not be solved even after the cut-backs: the
// message names the step, time and residual; the history holds every
// increment converged before it, the stopped step recorded up to there.
class RunNotConverged : public DriverError {
 public:
  RunNotConverged(const std::string& message, History converged)
      : DriverError(message), converged_(std::move(converged)) {}
  const History& converged() const { return converged_; }

 private:
  History converged_;
};

// Runs the case; throws RunNotConverged when an increment cannot be solved,
// DriverError when a step cannot start where the previous one ended.
History simulate(const UmatLibrary& library, const LoadPath& load_path, const ProgressCallback& progress = {},
                 const SimulationSettings& settings = {});

}  // namespace viscohyper::driver
