// Calls for different integration points running at the same time, as a
// host's parallel element loop makes them: 16 threads, each driving the
// history of its own points (distinct columns of one shared pair of state
// arrays, its own stre, stiff and vj, the material constants shared), against
// the same histories run one after another. Every output of every call is
// folded into a per-thread digest of its bits, and the final state arrays are
// compared whole, spare slots included. Under ThreadSanitizer any shared
// write inside the library is a report.
#include "robustness/sanitizer.hpp"
#include "library/support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

namespace {

constexpr int THREADS = 16;
#ifdef VISCOHYPER_ADDRESS_SANITIZER
// Every access is already checked on the first calls; the unoptimised
// AddressSanitizer build runs a tenth of the history to keep CI short.
constexpr int CALLS_PER_THREAD = 10000;
#else
constexpr int CALLS_PER_THREAD = 100000;
#endif
constexpr int POINTS_PER_THREAD = 2;
constexpr int NSTATE = 30;  // six spare slots per column that must keep their guard
constexpr int MI1 = 4;
constexpr int NEL = THREADS * POINTS_PER_THREAD / MI1;
constexpr std::size_t STATE_EXTENT = std::size_t{NSTATE} * MI1 * NEL;

const double GUARD = std::bit_cast<double>(std::uint64_t{0x7ff4dead0000beefULL});

// Order-sensitive digest of a sequence of doubles, bit pattern by bit
// pattern (NaN payloads and signed zeros included).
struct Digest {
  std::uint64_t h = 0x243f6a8885a308d3ULL;
  void add(double x) {
    h = (h << 5 | h >> 59) ^ std::bit_cast<std::uint64_t>(x);
    h *= 0x9e3779b97f4a7c15ULL;
  }
};

struct SharedStorage {
  std::vector<double> xstateini = std::vector<double>(STATE_EXTENT, GUARD);
  std::vector<double> xstate = std::vector<double>(STATE_EXTENT, GUARD);

  SharedStorage() {
    for (int point = 0; point < MI1 * NEL; ++point)
      for (int slot = 0; slot < 24; ++slot) xstateini[std::size_t(point) * NSTATE + slot] = 0.0;
  }
};

// The history of one thread's points: a cyclic finite strain with its
// consistent J, varying dtime, stress-only calls and now and then a collapsed
// Jacobian; each call is an accepted increment, whose state the thread (as
// the host) carries over for its own columns only.
std::uint64_t run_points(int thread, const double* elconloc, double* xstateini, double* xstate) {
  const int kode = -100 - static_cast<int>(vh_test::FILLED_RUBBER.size());
  Digest digest;
  std::array<double, 6> emec{}, stre{};
  std::array<double, 21> stiff{};
  const std::array<int, 1> mi{MI1};
  const int nstate = NSTATE;
  constexpr std::array<double, 6> amplitude{0.15, -0.05, -0.06, 0.04, 0.03, -0.02};
  for (int call = 0; call < CALLS_PER_THREAD; ++call) {
    const int point = thread * POINTS_PER_THREAD + call % POINTS_PER_THREAD;
    const int increment = call / POINTS_PER_THREAD;
    const int iint = point % MI1 + 1, iel = point / MI1 + 1;
    for (int m = 0; m < 6; ++m) emec[m] = amplitude[m] * std::sin(0.01 * increment + 0.1 * point + m);
    double vj = increment % 997 == 5 ? 0.0 : vh_test::consistent_j(emec);
    const double dtime = 0.01 * (1 + increment % 5);
    const int icmd = increment % 3 == 0 ? 3 : 0;
    const int ielas = increment % 7 == 0 ? 1 : 0;  // the host's linear predictor now and then
    umat_(nullptr, &iel, &iint, &kode, elconloc, emec.data(), nullptr, nullptr, nullptr, nullptr, nullptr, &vj,
          nullptr, nullptr, &dtime, nullptr, nullptr, &icmd, &ielas, mi.data(), &nstate, xstateini, xstate,
          stre.data(), stiff.data());
    const std::size_t column = std::size_t(point) * NSTATE;
    for (double s : stre) digest.add(s);
    for (double s : stiff) digest.add(s);
    digest.add(vj);
    for (int slot = 0; slot < 24; ++slot) {
      digest.add(xstate[column + slot]);
      xstateini[column + slot] = xstate[column + slot];
    }
  }
  return digest.h;
}

TEST(Concurrency, SixteenThreadsOnDistinctColumnsMatchSerialBitForBit) {
  const std::vector<double> elconloc(vh_test::FILLED_RUBBER.begin(), vh_test::FILLED_RUBBER.end());

  SharedStorage serial;
  std::array<std::uint64_t, THREADS> serial_digest{};
  for (int t = 0; t < THREADS; ++t)
    serial_digest[t] = run_points(t, elconloc.data(), serial.xstateini.data(), serial.xstate.data());

  SharedStorage parallel;
  std::array<std::uint64_t, THREADS> parallel_digest{};
  {
    std::latch start(THREADS);
    std::vector<std::jthread> threads;
    for (int t = 0; t < THREADS; ++t)
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        parallel_digest[t] = run_points(t, elconloc.data(), parallel.xstateini.data(), parallel.xstate.data());
      });
  }

  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(parallel_digest[t], serial_digest[t]) << "thread " << t;
  for (std::size_t pos = 0; pos < STATE_EXTENT; ++pos) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(parallel.xstate[pos]), std::bit_cast<std::uint64_t>(serial.xstate[pos]))
        << "xstate position " << pos;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(parallel.xstateini[pos]),
              std::bit_cast<std::uint64_t>(serial.xstateini[pos]))
        << "xstateini position " << pos;
    if (pos % NSTATE >= 24) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(parallel.xstate[pos]), std::bit_cast<std::uint64_t>(GUARD))
          << "spare slot at position " << pos << " was written";
    }
  }
  // The histories really exercised the material: a loaded, finite state.
  EXPECT_TRUE(std::isfinite(parallel.xstate[0]));
  EXPECT_NE(parallel.xstate[0], 0.0);
}

}  // namespace
