#include "host/simulation.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/error.hpp"
#include "common/text.hpp"

namespace viscohyper::driver {

double total_time(const LoadPath& path) {
  double t = 0.0;
  for (const auto& step : path.steps) t += step.time;
  return t;
}

std::optional<double> temperature_in_step(std::optional<double> start, const Step& step, double fraction) {
  if (!start || !step.temperature || fraction <= 0.0) return start;
  // The end exactly at fraction 1, not start + (end - start) rounded.
  return fraction >= 1.0 ? *step.temperature : *start + fraction * (*step.temperature - *start);
}

namespace {

// Filled in place: a sample is a few hundred bytes, one per increment.
void record_sample(History& history, double time, int step, std::optional<double> temperature,
                   const PointState& state, const IncrementResult* increment) {
  Sample& s = history.samples.emplace_back();
  s.time = time;
  s.temperature = temperature;
  s.step = step;
  s.strain = state.strain;
  s.stress = state.stress;
  s.jacobian = state.jacobian;
  s.cauchy = cauchy_stress(state.deformation_gradient, state.stress, state.jacobian);
  s.nominal_11 = nominal_stress_11(state.deformation_gradient, state.stress);
  s.stretch = std::sqrt(1.0 + 2.0 * state.strain[0]);
  if (increment) {
    s.iterations = increment->calls;
    s.stored_energy = state.stored_energy;
    s.dissipated_energy = state.dissipated_energy;
    s.residual = increment->residuals.empty() ? 0.0 : increment->residuals.back();
    s.residual_history = ResidualHistory(increment->residuals);
  }
  // The layout's slots; zero past the point's nstate_.
  const std::size_t count = static_cast<std::size_t>(history.state_variable_count);
  const std::size_t kept = std::min(count, state.state_variables.size());
  history.state_values.insert(history.state_values.end(), state.state_variables.begin(),
                              state.state_variables.begin() + static_cast<std::ptrdiff_t>(kept));
  history.state_values.resize(history.state_values.size() + (count - kept), 0.0);
}

class HostLoop {
 public:
  HostLoop(const UmatLibrary& library, const LoadPath& c, const ProgressCallback& progress,
           const SimulationSettings& settings)
      : library_(library), case_(c), progress_(progress), settings_(settings), end_time_(total_time(c)) {}

  History run() {
    std::size_t increments = 0;
    for (const Step& step : case_.steps) increments += static_cast<std::size_t>(std::max(step.increments, 0));
    history_.samples.reserve(increments + 1);  // cut-backs may add more
    history_.state_variable_count = state_variables_needed(case_.material.constants);
    history_.state_values.reserve((increments + 1) * static_cast<std::size_t>(history_.state_variable_count));
    history_.convention = library_.convention();
    accepted_ = reference_state(case_.material);
    record_sample(history_, 0.0, 0, case_.initial_temperature, accepted_, nullptr);
    step_start_temperature_ = case_.initial_temperature;
    for (std::size_t k = 0; k < case_.steps.size(); ++k) {
      const int number = static_cast<int>(k) + 1;
      const StepPath path = plan_step(case_.steps[k], number, accepted_, case_.material.constants, case_.source);
      current_ = {path, history_.samples.size() - 1, 0, is_hold(path)};
      double previous = 0.0;
      for (const double fraction : increment_fractions(path.step)) {
        advance(path, previous, fraction, 0);
        previous = fraction;
      }
      current_.last_sample = history_.samples.size() - 1;
      history_.steps.push_back(current_);
      step_start_time_ += path.step.time;
      step_start_temperature_ = temperature_in_step(step_start_temperature_, path.step, 1.0);
    }
    return std::move(history_);
  }

 private:
  double time_at(const StepPath& path, double fraction) const {
    return step_start_time_ + fraction * path.step.time;
  }

  bool starts_with_predictor(const StepPath& path, double s_a) const {
    switch (settings_.linear_predictor) {
      case LinearPredictor::off:
        return false;
      case LinearPredictor::every_increment:
        return true;
      case LinearPredictor::step_start: {
        if (s_a != 0.0) return false;
        const ControlPoint start = control_at(path, 0.0), end = control_at(path, 1.0);
        for (int m = 0; m < 6; ++m)
          if (!end.stress_controlled[m] && end.strain[m] != start.strain[m]) return true;
        return false;
      }
    }
    return false;
  }

  // One increment from fraction s_a to s_b of the step; on failure the
  // increment is halved (or cut by the factor PNEWDT asked for), and the
  // parts run one after the other, each
  // committing its own state.
  void advance(const StepPath& path, double s_a, double s_b, int depth) {
    const ControlPoint control = control_at(path, s_b);
    const double t_a = time_at(path, s_a), t_b = time_at(path, s_b);
    const IncrementTimes times{t_b - t_a, s_b * path.step.time, t_a,
                               temperature_in_step(step_start_temperature_, path.step, s_b),
                               temperature_in_step(step_start_temperature_, path.step, s_a)};
    // Within a step the free strains move smoothly: extrapolating their last
    // change saves an iteration per increment.
    std::optional<Voigt6> guess;
    if (trend_.step == path.number && trend_.dtime > 0.0) {
      guess = accepted_.strain;
      for (int m = 0; m < 6; ++m) (*guess)[m] += (accepted_.strain[m] - trend_.strain[m]) * (times.dtime / trend_.dtime);
    }
    // One result for every attempt: its buffers are reused, and a cut-back
    // below overwrites it only after it has been read.
    IncrementResult& result = attempt_;
    NewtonSettings newton = settings_.newton;
    newton.linear_predictor = starts_with_predictor(path, s_a);
    solve_increment(library_, case_.material, accepted_, control, times, newton, guess, result);
    if (result.converged()) {
      history_.predictor_calls += newton.linear_predictor;
      trend_ = {path.number, times.dtime, accepted_.strain};
      // Only a converged increment is carried over: xstate becomes the next
      // xstateini; the failed attempts leave the accepted state untouched.
      // Swapped, so the old state's storage becomes the next scratch.
      std::swap(accepted_, result.end);
      record_sample(history_, t_b, path.number, times.temperature, accepted_, &result);
      history_.samples.back().cutbacks = std::exchange(pending_cutbacks_, 0);
      if (progress_) progress_(t_b, end_time_);
      return;
    }
    if (depth >= settings_.max_cutbacks) fail(path, result, t_a, t_b, depth);
    ++history_.cutbacks;
    ++pending_cutbacks_;
    // The library's own factor, as a host of its convention takes it; PNEWDT
    // > 1 (a larger next increment) is not asked for: increments are the case's.
    const double factor = result.failure == IncrementFailure::smaller_increment_requested
                              ? std::max(result.pnewdt, MIN_PNEWDT_FACTOR)
                              : 0.5;
    history_.pnewdt_cutbacks += result.failure == IncrementFailure::smaller_increment_requested;
    const double s_mid = s_a + factor * (s_b - s_a);
    advance(path, s_a, s_mid, depth + 1);
    advance(path, s_mid, s_b, depth + 1);
  }

  [[noreturn]] void fail(const StepPath& path, const IncrementResult& result, double t_a, double t_b,
                         int depth) {
    const std::string& unit = case_.units.time;
    std::string message = "step " + std::to_string(path.number) + " (" + std::string(mode_name(path.step.mode)) +
                          ") stopped at t = " + with_unit(format_significant(t_a, 6), unit) + ": " +
                          describe(result.failure) + " in the increment to t = " +
                          with_unit(format_significant(t_b, 6), unit);
    if (!result.residuals.empty())
      message += ", residual " + with_unit(format_significant(result.residuals.back(), 3), case_.units.stress) +
                 " after " + std::to_string(result.calls) + " iterations";
    message += depth == 0 ? " (no cut-back allowed)"
               : history_.convention == Convention::abaqus
                   ? " (increment cut back " + std::to_string(depth) + " times)"
                   : " (increment halved " + std::to_string(depth) + " times)";
    current_.last_sample = history_.samples.size() - 1;
    history_.steps.push_back(current_);
    throw RunNotConverged(located(case_.source, path.step.line, message), std::move(history_));
  }

  const UmatLibrary& library_;
  const LoadPath& case_;
  const ProgressCallback& progress_;
  const SimulationSettings& settings_;
  const double end_time_;
  double step_start_time_ = 0.0;
  std::optional<double> step_start_temperature_;
  PointState accepted_;
  StepRecord current_;  // the step being run
  IncrementResult attempt_;
  int pending_cutbacks_ = 0;  // since the last converged increment
  struct Trend {
    int step = 0;
    double dtime = 0.0;
    Voigt6 strain{};  // accepted strain before the last increment
  } trend_;
  History history_;
};

}  // namespace

History simulate(const UmatLibrary& library, const LoadPath& load_path, const ProgressCallback& progress,
                 const SimulationSettings& settings) {
  return HostLoop(library, load_path, progress, settings).run();
}

}  // namespace viscohyper::driver
