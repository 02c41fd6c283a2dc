// umat_ through the exported symbol: full call, stress-only call, the
// transcendental floor of a call, and throughput over threads.
#include "material_points.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using vh_bench::HostConstants;
using vh_bench::MaterialPoints;

umat_function the_umat() {
  static const umat_function umat = vh_bench::load_umat();
  return umat;
}

constexpr std::uint64_t TABLE_SEED = 20240605;

// One umat_ call per iteration, cycling through the table so that every call
// sees another strain, J, time step and history.
void run_calls(benchmark::State& state, MaterialPoints& pts, int icmd) {
  const umat_function umat = the_umat();
  const HostConstants h;
  int p = 0;
  for (auto _ : state) {
    const int iel = p + 1;
    umat(nullptr, &iel, &h.iint, &h.kode, pts.elconloc.data(), &pts.emec[6 * p], nullptr, nullptr, nullptr, nullptr,
         nullptr, &pts.vj[p], &h.ithermal, nullptr, &pts.dtime[p], nullptr, nullptr, &icmd, &h.ielas, &h.mi1,
         &h.nstate, pts.xstateini.data(), pts.xstate.data(), &pts.stre[6 * p], &pts.stiff[21 * p]);
    if (++p == pts.count) p = 0;
  }
  state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_umat_full(benchmark::State& state) {
  MaterialPoints pts(the_umat(), vh_bench::POINT_COUNT, TABLE_SEED);
  run_calls(state, pts, 0);
}
BENCHMARK(BM_umat_full);

void BM_umat_stress_only(benchmark::State& state) {
  MaterialPoints pts(the_umat(), vh_bench::POINT_COUNT, TABLE_SEED);
  run_calls(state, pts, 3);
}
BENCHMARK(BM_umat_stress_only);

// The library calls a stress-only call cannot avoid, on the inputs of the same
// table: J^(-2/3) and J^(-4/3) with pow, and exp(-x_n) and expm1(-x_n) of the
// three branches, x_n = dtime/tau_n. Nothing else is computed.
struct FloorInputs {
  vh_bench::AlignedDoubles j;
  vh_bench::AlignedDoubles neg_x;  // -x_n, three per point
  int count;

  explicit FloorInputs(const MaterialPoints& pts) : j(pts.vj), neg_x(3 * pts.count), count(pts.count) {
    const double* c = pts.elconloc.data();
    for (int p = 0; p < count; ++p)
      for (int n = 0; n < 3; ++n) neg_x[3 * p + n] = -(pts.dtime[p] / c[7 + n]);
  }
};

// The transcendental calls one umat_ call makes, on the inputs of point p:
// the two powers of J and, per branch, exp and expm1 of -x_n.
inline void floor_calls(const FloorInputs& in, int p) {
  const double j = in.j[p];
  const double* x = &in.neg_x[3 * p];
  benchmark::DoNotOptimize(std::pow(j, -2.0 / 3.0));
  benchmark::DoNotOptimize(std::pow(j, -4.0 / 3.0));
  benchmark::DoNotOptimize(std::exp(x[0]));
  benchmark::DoNotOptimize(std::expm1(x[0]));
  benchmark::DoNotOptimize(std::exp(x[1]));
  benchmark::DoNotOptimize(std::expm1(x[1]));
  benchmark::DoNotOptimize(std::exp(x[2]));
  benchmark::DoNotOptimize(std::expm1(x[2]));
}

void run_floor(benchmark::State& state, const FloorInputs& in) {
  int p = 0;
  for (auto _ : state) {
    floor_calls(in, p);
    if (++p == in.count) p = 0;
  }
  state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_transcendental_floor(benchmark::State& state) {
  const MaterialPoints pts(the_umat(), vh_bench::POINT_COUNT, TABLE_SEED);
  run_floor(state, FloorInputs(pts));
}
BENCHMARK(BM_transcendental_floor);

// The three measured side by side: each iteration times one sweep over the
// table with full calls, one with stress-only calls and one of the floor, so
// that the load of a shared machine falls on all three alike and their
// ratios hold still while the absolute times drift. Counters: nanoseconds
// per call of each.
void BM_umat_interleaved(benchmark::State& state) {
  const umat_function umat = the_umat();
  MaterialPoints pts(umat, vh_bench::POINT_COUNT, TABLE_SEED);
  const FloorInputs in(pts);
  const HostConstants h;
  using clock = std::chrono::steady_clock;
  double full_ns = 0.0, stress_ns = 0.0, floor_ns = 0.0;
  const auto sweep = [&](int icmd) {
    const auto t0 = clock::now();
    for (int p = 0; p < pts.count; ++p) {
      const int iel = p + 1;
      umat(nullptr, &iel, &h.iint, &h.kode, pts.elconloc.data(), &pts.emec[6 * p], nullptr, nullptr, nullptr, nullptr,
           nullptr, &pts.vj[p], &h.ithermal, nullptr, &pts.dtime[p], nullptr, nullptr, &icmd, &h.ielas, &h.mi1,
           &h.nstate, pts.xstateini.data(), pts.xstate.data(), &pts.stre[6 * p], &pts.stiff[21 * p]);
    }
    return std::chrono::duration<double, std::nano>(clock::now() - t0).count();
  };
  const auto floor_sweep = [&] {
    const auto t0 = clock::now();
    for (int p = 0; p < in.count; ++p) {
      floor_calls(in, p);
    }
    return std::chrono::duration<double, std::nano>(clock::now() - t0).count();
  };
  for (auto _ : state) {
    const double full = sweep(0);
    const double stress = sweep(3);
    const double floor = floor_sweep();
    full_ns += full;
    stress_ns += stress;
    floor_ns += floor;
    state.SetIterationTime((full + stress + floor) * 1e-9);
  }
  const double calls = static_cast<double>(state.iterations()) * pts.count;
  state.counters["full_ns"] = full_ns / calls;
  state.counters["stress_only_ns"] = stress_ns / calls;
  state.counters["floor_ns"] = floor_ns / calls;
  state.counters["full_over_stress_only"] = full_ns / stress_ns;
  state.counters["stress_only_over_floor"] = stress_ns / floor_ns;
}
BENCHMARK(BM_umat_interleaved)->UseManualTime();

// Full calls on every thread, each on a table of its own points (its own
// cache-line-aligned buffers, built by the thread itself so the pages are
// local). calls_per_s sums over threads; efficiency = rate(N) / (N rate(1)).
void BM_umat_threads(benchmark::State& state) {
  MaterialPoints pts(the_umat(), vh_bench::POINT_COUNT, TABLE_SEED + static_cast<std::uint64_t>(state.thread_index()));
  run_calls(state, pts, 0);
}

// Control for the thread benchmark: the floor's libm calls alone, which
// touch no memory but their inputs. Where its efficiency drops like that of
// umat_, the machine (shared cores, clock, other load) sets the limit, not
// the material's memory traffic.
void BM_floor_threads(benchmark::State& state) {
  const MaterialPoints pts(the_umat(), vh_bench::POINT_COUNT, TABLE_SEED + static_cast<std::uint64_t>(state.thread_index()));
  run_floor(state, FloorInputs(pts));
}

void thread_counts(benchmark::internal::Benchmark* b) {
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  for (int n = 1; n < cores; n *= 2) b->Threads(n);
  b->Threads(cores);
}
BENCHMARK(BM_umat_threads)->Apply(thread_counts)->UseRealTime();
BENCHMARK(BM_floor_threads)->Apply(thread_counts)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
