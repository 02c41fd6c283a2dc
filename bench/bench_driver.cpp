// The viscohyper driver as a material-point host: increments per second on a
// long strain-controlled history and on a mixed-control uniaxial history,
// umat_ calls per increment, and the time of exactly those umat_ calls
// (recorded in one run, replayed against the library), against which the
// driver's own time is its overhead.
#include "recorded_call.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cases/case_file.hpp"
#include "host/simulation.hpp"
#include "host/umat_library.hpp"

namespace {

using namespace viscohyper::driver;

// Six prescribed strain components cycled between the origin and a finite
// multiaxial strain: one umat_ call per increment, no equilibrium iterations.
constexpr const char* STRAIN_HISTORY = R"toml(
title = "strain-controlled cycles"
[material]
constants = [0.4, -0.04, 0.003, 0.02,  0.2, 0.15, 0.1,  0.1, 1.0, 10.0,  1000.0]
[[step]]
mode = "strain"
strain = [0.25, -0.1, -0.08, 0.05, 0.03, -0.02]
time = 2.0
increments = 2500
[[step]]
mode = "strain"
strain = [0, 0, 0, 0, 0, 0]
time = 2.0
increments = 2500
[[step]]
mode = "strain"
strain = [-0.1, 0.2, -0.05, -0.04, 0.02, 0.06]
time = 2.0
increments = 2500
[[step]]
mode = "strain"
strain = [0, 0, 0, 0, 0, 0]
time = 2.0
increments = 2500
)toml";

// Uniaxial stretch cycles, lateral stresses zero: Newton on the free
// components, several umat_ calls per increment.
constexpr const char* UNIAXIAL_HISTORY = R"toml(
title = "mixed-control uniaxial cycles"
[material]
constants = [0.4, -0.04, 0.003, 0.02,  0.2, 0.15, 0.1,  0.1, 1.0, 10.0,  1000.0]
[[step]]
mode = "uniaxial"
stretch = 1.6
time = 5.0
increments = 500
[[step]]
mode = "uniaxial"
stretch = 1.0
time = 5.0
increments = 500
[[step]]
mode = "uniaxial"
stretch = 1.6
time = 0.5
increments = 500
[[step]]
mode = "uniaxial"
stretch = 1.0
time = 0.5
increments = 500
)toml";

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench_driver: %s\n", message.c_str());
  std::exit(2);
}

const char* library_path() {
  const char* path = std::getenv("VISCOHYPER_LIBRARY");
  return path != nullptr && *path != '\0' ? path : VISCOHYPER_LIBRARY_PATH;
}

const UmatLibrary& material_library() {
  static const UmatLibrary library(library_path());
  return library;
}

int increments_of(const Case& c) {
  int n = 0;
  for (const Step& s : c.steps) n += s.increments;
  return n;
}

// One history: the case, its increments, and the umat_ calls a run makes,
// recorded once through the recorder library.
struct Workload {
  Case load_case;
  int increments = 0;  // converged increments of a run (cut-backs add some)
  std::vector<vh_recorded_call> calls;

  explicit Workload(const char* text) : load_case(parse_case(text, "<benchmark>")) {
    void* recorder = dlopen(VISCOHYPER_RECORDER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (recorder == nullptr) die(std::string("cannot load the recorder: ") + dlerror());
    auto begin = reinterpret_cast<vh_recorder_begin_function>(dlsym(recorder, "vh_recorder_begin"));
    auto end = reinterpret_cast<vh_recorder_end_function>(dlsym(recorder, "vh_recorder_end"));
    if (begin == nullptr || end == nullptr) die("the recorder exports no vh_recorder_begin/end");
    const UmatLibrary through_recorder(VISCOHYPER_RECORDER_PATH);
    // Room for 30 calls an increment; more means a run that cuts back far
    // more than these histories ever do.
    calls.resize(30 * static_cast<std::size_t>(increments_of(load_case)) + 64);
    begin(material_library().entry(), calls.data(), static_cast<long>(calls.size()));
    const History h = simulate(through_recorder, load_case);
    const long seen = end();
    if (seen > static_cast<long>(calls.size())) die("more umat_ calls than the recording holds");
    calls.resize(static_cast<std::size_t>(seen));
    increments = static_cast<int>(h.samples.size()) - 1;
    dlclose(recorder);
  }
};

const Workload& strain_history() {
  static const Workload w(STRAIN_HISTORY);
  return w;
}
const Workload& uniaxial_history() {
  static const Workload w(UNIAXIAL_HISTORY);
  return w;
}

// The same umat_ calls, replayed back to back on their recorded inputs.
void replay_calls(const Workload& w) {
  const umat_function umat = material_library().entry();
  const int ithermal = 0, ielas = 0, mi1 = 1, nstate = VH_RECORDED_STATE, iel = 1, iint = 1;
  double xstate[VH_RECORDED_STATE], stre[6], stiff[21];
  for (const vh_recorded_call& c : w.calls) {
    double vj = c.vj;
    umat(nullptr, &iel, &iint, &c.kode, c.elconloc, c.emec, nullptr, nullptr, nullptr, nullptr, nullptr, &vj,
         &ithermal, nullptr, &c.dtime, nullptr, nullptr, &c.icmd, &ielas, &mi1, &nstate, c.xstateini, xstate, stre,
         stiff);
  }
  benchmark::DoNotOptimize(stre);
  benchmark::DoNotOptimize(stiff);
}

// Each iteration: one whole run of the driver's host loop (load path,
// Newton, cut-back logic, one sample per increment, every umat_ call through
// the loaded library), which is the time reported, then the run's umat_
// calls replayed on their own. Side by side in one iteration, so the load of
// a shared machine falls on both alike. overhead = (run - its umat_ calls) /
// its umat_ calls.
void run_history(benchmark::State& state, const Workload& w) {
  const UmatLibrary& library = material_library();
  using clock = std::chrono::steady_clock;
  double run_ns = 0.0, umat_ns = 0.0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    History h = simulate(library, w.load_case);
    benchmark::DoNotOptimize(h.samples.data());
    const auto t1 = clock::now();
    replay_calls(w);
    const auto t2 = clock::now();
    const double run = std::chrono::duration<double, std::nano>(t1 - t0).count();
    run_ns += run;
    umat_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    state.SetIterationTime(run * 1e-9);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["increments_per_s"] = benchmark::Counter(runs * w.increments, benchmark::Counter::kIsRate);
  state.counters["umat_calls_per_increment"] = static_cast<double>(w.calls.size()) / w.increments;
  state.counters["umat_calls_ms"] = umat_ns / runs * 1e-6;
  state.counters["overhead"] = (run_ns - umat_ns) / umat_ns;
}

void BM_driver_strain_history(benchmark::State& state) { run_history(state, strain_history()); }
void BM_driver_uniaxial_mixed(benchmark::State& state) { run_history(state, uniaxial_history()); }

BENCHMARK(BM_driver_strain_history)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_driver_uniaxial_mixed)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
