// The cost of a call by layout: the eleven-constant call against a baseline
// build of the library (VISCOHYPER_BASELINE_LIBRARY, e.g. the last release),
// and the general layout at N = 3, 10 and 20 branches, unshifted and with a
// WLF shift whose temperature changes within every increment. Each iteration
// times one sweep of full calls over the table of each variant, so that the
// load of a shared machine falls on all alike; counters are nanoseconds per
// call and their ratios.
#include "material_points.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using vh_bench::MaterialPoints;

constexpr std::uint64_t TABLE_SEED = 20240605;
constexpr double T_REF = 20.0, WLF_C1 = 17.44, WLF_C2 = 51.6;
// The history at T_REF + 10, the benchmarked increments heat to T_REF + 15.
constexpr double HISTORY_TEMPERATURE = T_REF + 10.0, CALL_TEMPERATURE = T_REF + 15.0;

umat_function the_umat() {
  static const umat_function umat = vh_bench::load_umat();
  return umat;
}

// The general layout of n branches spread over five decades of time.
std::vector<double> general_layout(int n, int shift) {
  std::vector<double> c{0.5, 0.1, 0.01, 0.05, 100.0, static_cast<double>(n), static_cast<double>(shift), T_REF,
                        shift ? WLF_C1 : 0.0, shift ? WLF_C2 : 0.0};
  for (int k = 0; k < n; ++k) {
    c.push_back(0.6 / n);
    c.push_back(0.01 * std::pow(10.0, 5.0 * k / std::max(n - 1, 1)));
  }
  return c;
}

struct Variant {
  std::string name;
  umat_function umat;
  MaterialPoints points;
};

Variant make_general(int n, int shift) {
  const int nstate = 6 + 6 * n + (shift ? 2 : 0);
  MaterialPoints pts(the_umat(), vh_bench::POINT_COUNT, TABLE_SEED, general_layout(n, shift), nstate, shift ? 1 : 0,
                     HISTORY_TEMPERATURE);
  pts.t1l = CALL_TEMPERATURE;
  return {"n" + std::to_string(n) + (shift ? "_wlf" : ""), the_umat(), std::move(pts)};
}

double sweep_ns(const umat_function umat, MaterialPoints& pts) {
  const vh_bench::HostConstants h;
  const int icmd = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int p = 0; p < pts.count; ++p) {
    const int iel = p + 1;
    umat(nullptr, &iel, &h.iint, &pts.kode, pts.elconloc.data(), &pts.emec[6 * p], nullptr, nullptr, nullptr,
         nullptr, nullptr, &pts.vj[p], &pts.ithermal, &pts.t1l, &pts.dtime[p], nullptr, nullptr, &icmd, &h.ielas,
         &h.mi1, &pts.nstate, pts.xstateini.data(), pts.xstate.data(), &pts.stre[6 * p], &pts.stiff[21 * p]);
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

void run_interleaved(benchmark::State& state, std::vector<Variant>& variants) {
  std::vector<double> total(variants.size(), 0.0);
  for (auto _ : state) {
    double iteration = 0.0;
    for (std::size_t v = 0; v < variants.size(); ++v) {
      const double ns = sweep_ns(variants[v].umat, variants[v].points);
      total[v] += ns;
      iteration += ns;
    }
    state.SetIterationTime(iteration * 1e-9);
  }
  const double calls = static_cast<double>(state.iterations()) * vh_bench::POINT_COUNT;
  for (std::size_t v = 0; v < variants.size(); ++v) state.counters[variants[v].name + "_ns"] = total[v] / calls;
  for (std::size_t v = 1; v < variants.size(); ++v)
    state.counters[variants[v].name + "_over_" + variants[0].name] = total[v] / total[0];
}

// The eleven-constant call of this build against the baseline's.
void BM_eleven_against_baseline(benchmark::State& state) {
  const char* baseline = std::getenv("VISCOHYPER_BASELINE_LIBRARY");
  if (baseline == nullptr || *baseline == '\0') {
    state.SkipWithError("VISCOHYPER_BASELINE_LIBRARY is not set");
    return;
  }
  const umat_function base = vh_bench::load_umat_from(baseline);
  if (base == the_umat()) {
    state.SkipWithError("the baseline resolved to the library under test");
    return;
  }
  std::vector<Variant> v;
  v.push_back({"baseline", base, MaterialPoints(base, vh_bench::POINT_COUNT, TABLE_SEED)});
  v.push_back({"eleven", the_umat(), MaterialPoints(the_umat(), vh_bench::POINT_COUNT, TABLE_SEED)});
  run_interleaved(state, v);
}
BENCHMARK(BM_eleven_against_baseline)->UseManualTime();

// The eleven-constant call and the general layouts, the ratios against the
// eleven-constant call.
void BM_layouts(benchmark::State& state) {
  std::vector<Variant> v;
  v.push_back({"eleven", the_umat(), MaterialPoints(the_umat(), vh_bench::POINT_COUNT, TABLE_SEED)});
  for (int shift : {0, 1})
    for (int n : {3, 10, 20}) v.push_back(make_general(n, shift));
  run_interleaved(state, v);
}
BENCHMARK(BM_layouts)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
