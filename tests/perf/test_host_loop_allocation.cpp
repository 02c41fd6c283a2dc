// The driver's increments allocate nothing once their buffers have grown, with
// or without a linear predictor call opening each one: every allocator of this
// binary counts while a window is open (counting_allocator.hpp).
#include <gtest/gtest.h>

#include <utility>

#include "host/load_path.hpp"
#include "host/newton.hpp"
#include "perf/counting_allocator.hpp"

namespace viscohyper::driver {
namespace {

constexpr int WARM_UP = 2;     // increments that grow the buffers
constexpr int COUNTED = 200;

struct LoopCase {
  const char* name;
  Mode mode;
  double target;
  bool linear_predictor;
};
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class HostIncrements : public ::testing::TestWithParam<LoopCase> {};

TEST_P(HostIncrements, AllocateNothingOnceTheBuffersHaveGrown) {
  const LoopCase& c = GetParam();
  const UmatLibrary library(VISCOHYPER_TEST_LIBRARY);
  Material material;
  material.constants = {0.4, -0.04, 0.003, 0.05, 0.3, 0.2, 0.1, 0.1, 1.0, 10.0, 1000.0};
  Step step;
  step.mode = c.mode;
  step.target = c.target;
  step.time = 1.0;
  step.increments = WARM_UP + COUNTED;
  const int increments = step.increments;
  PointState accepted = reference_state(material);
  const StepPath path = plan_step(step, 1, accepted, material.constants, "test");
  NewtonSettings settings;
  settings.linear_predictor = c.linear_predictor;
  IncrementResult result;
  int calls = 0;
  // As the host loop runs them: one result for every increment, the accepted
  // state swapped with its end state.
  auto run = [&](int first, int last) {
    for (int n = first; n < last; ++n) {
      const double s_a = double(n) / increments, s_b = double(n + 1) / increments;
      const IncrementTimes times{s_b - s_a, s_b, s_a, std::nullopt};
      solve_increment(library, material, accepted, control_at(path, s_b), times, settings, {}, result);
      if (!result.converged()) return false;
      calls += result.calls;
      std::swap(accepted, result.end);
    }
    return true;
  };
  ASSERT_TRUE(run(0, WARM_UP));
  bool converged = false;
  const Counts counts = count_during([&] { converged = run(WARM_UP, increments); });
  ASSERT_TRUE(converged);
  EXPECT_EQ(counts.heap, 0) << "malloc-family calls during " << COUNTED << " increments (" << calls << " umat_ calls)";
  EXPECT_EQ(counts.cxx, 0) << "operator new/delete calls during " << COUNTED << " increments";
}

INSTANTIATE_TEST_SUITE_P(Loops, HostIncrements,
                         ::testing::Values(LoopCase{"Uniaxial", Mode::uniaxial, 1.5, false},
                                           LoopCase{"UniaxialWithPredictor", Mode::uniaxial, 1.5, true},
                                           LoopCase{"SimpleShearWithPredictor", Mode::simple_shear, 0.8, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace viscohyper::driver
