// The host loop over the steps and increments of a case, with increment
// cut-back, collecting one sample per converged increment.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "cases/case.hpp"
#include "host/newton.hpp"

namespace viscohyper::driver {

struct Sample {
  double time = 0.0;  // total time
  int step = 0;       // 1-based; 0 for the initial state
  Voigt6 strain{};    // E
  Voigt6 stress{};    // S
  Voigt6 cauchy{};    // σ
  double nominal_11 = 0.0;  // P11
  double stretch = 1.0;     // λ1 = √C11, the stretch of a fibre along direction 1
  double jacobian = 1.0;
  int iterations = 0;       // umat_ calls of the converged attempt
  double residual = 0.0;    // max |r| of the stress-controlled components at convergence
  std::vector<double> residual_history;
  // The first 24 (SDV1..SDV24); zero past the point's nstate_. Held in the
  // sample, as one run records one sample per increment.
  std::array<double, STATE_VARIABLE_COUNT> state_variables{};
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
  int cutbacks = 0;
};

struct SimulationSettings {
  NewtonSettings newton;
  int max_cutbacks = 8;  // halvings of one increment before the run stops
};

// Called after every converged increment with the time reached and the end time.
using ProgressCallback = std::function<void(double time, double end_time)>;

// Runs the case; throws DriverError naming the step, time and residual when
// an increment cannot be solved even after the cut-backs.
History simulate(const UmatLibrary& library, const Case& load_case, const ProgressCallback& progress = {},
                 const SimulationSettings& settings = {});

}  // namespace viscohyper::driver
