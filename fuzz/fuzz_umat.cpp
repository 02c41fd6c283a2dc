// umat_ with arbitrary doubles (NaN, ±inf, subnormals, huge and negative
// values) in every argument it reads, any icmd, any kode (mostly one of the
// two layouts: 11 constants, or 10 + 2N with N and the shift kind often
// valid), temperatures, and extents a host may pass (nstate_ 0..140,
// 1 <= iint <= mi(1), iel >= 1), every array on the heap at exactly its used
// extent (elconloc at the count kode gives) and every unread argument NULL.
// The contract:
//  - xstateini never changes;
//  - of xstate only the slots the layout needs (24 for 11 constants;
//    6 + 6N, + 2 when shifted, for the general layout) of the addressed
//    column may change, and none at all when nstate_ is smaller or the
//    constants have no layout; a call that writes no state has NaN in the
//    stress, and in the tangent unless icmd = 3;
//  - stiff keeps its contents bit for bit when icmd = 3;
//  - vj changes only by the degenerate guard (vj <= 1e-30 becomes 1) of a
//    call that writes its state; on a linear predictor call (ielas = 1,
//    whose J comes from the strain) it does not change at all;
//  - identical inputs give bit-identical outputs, whatever the output arrays
//    held before (they are never read);
//  - one array passed as both xstateini and xstate gives the same results.
// Comparisons are of bit patterns, so NaN payloads and signed zeros count.
#include "viscohyper/umat.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

constexpr double DEGENERATE_J = 1e-30;

constexpr double SPECIAL[] = {0.0,
                              -0.0,
                              1.0,
                              -1.0,
                              2.0,
                              0.5,
                              1e-30,
                              2e-30,
                              -2.0,
                              1e-300,
                              1e300,
                              std::numeric_limits<double>::denorm_min(),
                              -std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::max(),
                              -std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::epsilon(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(),
                              -std::numeric_limits<double>::quiet_NaN()};

double next_double(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:  // any bit pattern
      return std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
    case 1:
      return SPECIAL[in.ConsumeIntegralInRange<std::size_t>(0, std::size(SPECIAL) - 1)];
    case 2:  // strain-sized
      return in.ConsumeFloatingPointInRange<double>(-0.6, 2.0);
    case 3:  // modulus- and time-sized
      return in.ConsumeFloatingPointInRange<double>(-10.0, 200.0);
    default:
      return in.ConsumeFloatingPoint<double>();
  }
}

int next_icmd(FuzzedDataProvider& in) {
  constexpr int COMMON[] = {3, 0, 1, 2, 4, -1};
  const int pick = in.ConsumeIntegralInRange<int>(0, 6);
  return pick < 6 ? COMMON[pick] : in.ConsumeIntegral<int>();
}

int next_ielas(FuzzedDataProvider& in) {
  const int pick = in.ConsumeIntegralInRange<int>(0, 3);
  return pick < 3 ? pick : in.ConsumeIntegral<int>();
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

[[noreturn]] void violated(const char* what, long position = -1) {
  std::fprintf(stderr, "umat_ contract violated: %s (position %ld)\n", what, position);
  std::abort();
}

void require_same(const std::vector<double>& a, const std::vector<double>& b, const char* what) {
  if (a.size() != b.size()) violated(what);
  for (std::size_t k = 0; k < a.size(); ++k)
    if (bits(a[k]) != bits(b[k])) violated(what, static_cast<long>(k));
}

// Output storage filled with a pattern the routine must never read.
std::vector<double> filled(std::size_t n, std::uint64_t pattern) {
  std::vector<double> v(n);
  for (std::size_t k = 0; k < n; ++k) v[k] = std::bit_cast<double>(pattern + k);
  return v;
}

struct Inputs {
  int iel, iint, icmd, ielas, nstate, kode, ithermal;
  double t1l;
  std::vector<int> mi;
  std::vector<double> elconloc, emec, xstateini;
  double vj, dtime;
  std::size_t nel;
};

struct Outputs {
  std::vector<double> xstate, stre, stiff;
  double vj;
};

// One call as a host makes it. Each scalar and array is a heap allocation of
// its exact extent; `state` (when given) is passed as both state arrays.
Outputs call(const Inputs& in, std::uint64_t pattern, std::vector<double>* state = nullptr) {
  const std::size_t extent = in.xstateini.size();
  Outputs out{filled(extent, pattern), filled(6, pattern ^ 0x5a5a), filled(21, pattern ^ 0xa5a5), in.vj};
  std::vector<double> xstateini = in.xstateini, elconloc = in.elconloc, emec = in.emec;
  std::vector<int> mi = in.mi;
  std::vector<int> iel{in.iel}, iint{in.iint}, icmd{in.icmd}, ielas{in.ielas}, nstate{in.nstate}, kode{in.kode},
      ithermal{in.ithermal};
  std::vector<double> vj{in.vj}, dtime{in.dtime}, t1l{in.t1l};
  double* xstate = state ? state->data() : out.xstate.data();
  const double* start_state = state ? state->data() : xstateini.data();
  umat_(nullptr, iel.data(), iint.data(), kode.data(), elconloc.data(), emec.data(), nullptr, nullptr, nullptr,
        nullptr, nullptr, vj.data(), ithermal.data(), t1l.data(), dtime.data(), nullptr, nullptr, icmd.data(), ielas.data(), mi.data(),
        nstate.data(), start_state, xstate, out.stre.data(), out.stiff.data());
  if (!state) require_same(xstateini, in.xstateini, "xstateini changed");
  out.vj = vj[0];
  return out;
}

// The number of constants: mostly a layout's, sometimes anything.
int next_constant_count(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return VISCOHYPER_CONSTANT_COUNT;
    case 1:
    case 2:
      return VISCOHYPER_GENERAL_HEADER_COUNT + 2 * in.ConsumeIntegralInRange<int>(1, VISCOHYPER_MAX_BRANCHES);
    default:
      return in.ConsumeIntegralInRange<int>(-2, VISCOHYPER_GENERAL_HEADER_COUNT + 2 * VISCOHYPER_MAX_BRANCHES + 3);
  }
}

// Slots the layout of these constants needs; 0 where it has none (the call
// must then fail). Only the count, N and the shift kind decide it.
std::size_t needed_slots(const std::vector<double>& elconloc, int count) {
  if (count == VISCOHYPER_CONSTANT_COUNT) return VISCOHYPER_STATE_VARIABLE_COUNT;
  if (count < VISCOHYPER_GENERAL_HEADER_COUNT + 2) return 0;
  const double n = elconloc[5], shift = elconloc[6];
  if (!(n >= 1 && n <= VISCOHYPER_MAX_BRANCHES && n == static_cast<int>(n))) return 0;
  if (count != VISCOHYPER_GENERAL_HEADER_COUNT + 2 * static_cast<int>(n)) return 0;
  if (!(shift == 0 || shift == 1 || shift == 2)) return 0;
  return 6 + 6 * static_cast<std::size_t>(n) + (shift != 0 ? 2 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fuzz(data, size);
  Inputs in;
  in.nstate = fuzz.ConsumeIntegralInRange<int>(0, 140);
  const int mi1 = fuzz.ConsumeIntegralInRange<int>(1, 6);
  in.mi = {mi1};
  in.iint = fuzz.ConsumeIntegralInRange<int>(1, mi1);
  in.iel = fuzz.ConsumeIntegralInRange<int>(1, 3);
  in.nel = static_cast<std::size_t>(in.iel) + fuzz.ConsumeIntegralInRange<int>(0, 1);
  in.icmd = next_icmd(fuzz);
  in.ielas = next_ielas(fuzz);
  const int count = next_constant_count(fuzz);
  in.kode = -100 - count;
  in.elconloc.resize(static_cast<std::size_t>(std::max(count, 0)));
  for (double& c : in.elconloc) c = next_double(fuzz);
  // A valid N and shift kind often enough to reach the general layout's
  // material.
  if (count > VISCOHYPER_CONSTANT_COUNT && fuzz.ConsumeBool()) {
    in.elconloc[5] = (count - VISCOHYPER_GENERAL_HEADER_COUNT) / 2;
    in.elconloc[6] = fuzz.ConsumeIntegralInRange<int>(0, 2);
  }
  in.ithermal = fuzz.ConsumeIntegralInRange<int>(-1, 3);
  in.t1l = next_double(fuzz);
  in.emec.resize(6);
  for (double& e : in.emec) e = next_double(fuzz);
  in.vj = next_double(fuzz);
  in.dtime = next_double(fuzz);
  in.xstateini.resize(static_cast<std::size_t>(in.nstate) * static_cast<std::size_t>(mi1) * in.nel);
  for (double& s : in.xstateini) s = next_double(fuzz);

  const std::uint64_t pattern = 0x7ff4000000c0ffeeULL;
  const Outputs a = call(in, pattern);
  const std::size_t extent = in.xstateini.size();
  const std::size_t needed = needed_slots(in.elconloc, count);
  const bool addressable = needed > 0 && static_cast<std::size_t>(in.nstate) >= needed;
  const std::size_t start = addressable ? static_cast<std::size_t>(in.iint - 1) * in.nstate +
                                              static_cast<std::size_t>(in.iel - 1) * in.nstate * mi1
                                        : 0;
  const std::vector<double> untouched = filled(extent, pattern);
  for (std::size_t k = 0; k < extent; ++k) {
    const bool in_column = addressable && k >= start && k < start + needed;
    if (!in_column && bits(a.xstate[k]) != bits(untouched[k])) violated("xstate written outside the column", k);
  }
  if (in.icmd == 3) require_same(a.stiff, filled(21, pattern ^ 0xa5a5), "stiff written although icmd = 3");
  // A call that stores its state writes slot 1 (a computed value never
  // equals the pattern's NaN payload); one that fails writes none.
  const bool stored = addressable && bits(a.xstate[start]) != bits(untouched[start]);
  if (stored && in.ielas != 1 && in.vj <= DEGENERATE_J) {
    if (bits(a.vj) != bits(1.0)) violated("degenerate vj not reset to 1");
  } else if (bits(a.vj) != bits(in.vj)) {
    violated("vj changed outside the degenerate guard");
  }
  if (!stored) {
    for (std::size_t k = start; addressable && k < start + needed; ++k)
      if (bits(a.xstate[k]) != bits(untouched[k])) violated("state partly written by a failed call", k);
    for (double s : a.stre)
      if (s == s) violated("stress not NaN for a call that stores no state");
    if (in.icmd != 3)
      for (double s : a.stiff)
        if (s == s) violated("tangent not NaN for a call that stores no state");
  }

  // The same inputs, with other contents in the (unread) output arrays.
  const std::uint64_t other = 0xfff80000deadbeefULL;
  const Outputs b = call(in, other);
  require_same(b.stre, a.stre, "stress differs between identical calls");
  if (in.icmd != 3) require_same(b.stiff, a.stiff, "tangent differs between identical calls");
  if (bits(b.vj) != bits(a.vj)) violated("vj differs between identical calls");
  if (stored)
    for (std::size_t k = start; k < start + needed; ++k)
      if (bits(b.xstate[k]) != bits(a.xstate[k])) violated("state differs between identical calls", k);

  // One array for both: the start-of-increment state is read before any write.
  std::vector<double> shared = in.xstateini;
  const Outputs c = call(in, pattern, &shared);
  require_same(c.stre, a.stre, "stress differs with one state array");
  require_same(c.stiff, a.stiff, "tangent differs with one state array");
  if (bits(c.vj) != bits(a.vj)) violated("vj differs with one state array");
  for (std::size_t k = 0; k < extent; ++k) {
    const bool in_column = stored && k >= start && k < start + needed;
    if (bits(shared[k]) != bits(in_column ? a.xstate[k] : in.xstateini[k]))
      violated("one state array ends differently", k);
  }
  return 0;
}
