/*
 * Calls a user-material library the way a finite-element host does, and looks for writes outside
 * its own arrays, memory kept between calls, interference between threads and stress at rest. Most
 * checks place a point in guard-filled arrays through HostCall, make their calls and search the
 * results for the first guard or bit that is off; check_threads drives the entry point directly,
 * on arrays its threads share. A check starts from outcome(), with the verdict at pass, and fail()
 * turns it and adds a finding. The result of check_repeats is needed first, as the repeats_pass of
 * other checks: where identical calls already differ, a difference between layouts or threads
 * proves nothing.
 */
#include "check/contract_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <latch>
#include <optional>
#include <thread>

#include "check/states.hpp"
#include "common/error.hpp"

namespace viscohyper::driver::check {
namespace {

// A general deformation at the end of a ramp: every strain component and,
// for a viscous material, every state slot in use.
struct ContractPoint {
  StartState start;
  Voigt6 strain{};
  // The returned input points at this object's start instead of copying it, so the ContractPoint
  // must stay alive until the HostCall constructor has copied the state out.
  CallInput input(int icmd = 0) const {
    CallInput in;
    in.strain = strain;
    in.start = &start;
    in.dtime = RAMP_DTIME;
    in.icmd = icmd;
    return in;
  }
};

constexpr double CONTRACT_AMOUNT = 0.4;
constexpr double OTHER_AMOUNT = 0.2;  // a different strain, called in between

// The amount changes only the strain asked for; the start state comes from the CONTRACT_AMOUNT
// ramp whatever the amount is. Points made with 0.4 and 0.2 therefore share one start state, which
// lets check_accumulation use them as iterations of the same increment.
ContractPoint contract_point(const Subject& subject, double amount = CONTRACT_AMOUNT) {
  ContractPoint p;
  p.start = ramp(subject, Deformation::general, CONTRACT_AMOUNT)[RAMP_INCREMENTS - 1];
  p.strain = lagrange_strain(deformation_gradient(Deformation::general, amount));
  return p;
}

std::string describe(const Layout& l) {
  return "nstate_ = " + std::to_string(l.nstate) + ", mi(1) = " + std::to_string(l.mi1) +
         ", iint = " + std::to_string(l.iint) + ", iel = " + std::to_string(l.iel);
}

// One call's results, copied so that they outlive the HostCall; first_drift keeps its first
// reference call this way. The state holds the point's declared slots only, so stray writes
// elsewhere are left to first_written.
struct Outputs {
  Voigt6 stress{};
  std::array<double, 21> stiff{};
  std::vector<double> state;
  double vj = 0.0;
};

Outputs outputs_of(const HostCall& c) { return {c.stress(), c.stiff(), c.state(), c.jacobian()}; }

// The output is named as the host names it, counted from 1. The kind tells which group of guard
// values leaked, and check_state_slots chooses its message by it.
struct GuardRead {
  std::string output;
  GuardKind kind;
};

// The first output that carries a guard value read from the host's arrays.
std::optional<GuardRead> guard_read(const Outputs& o) {
  // Stress comes before tangent and state, so when one guard has spread to several outputs the
  // message names the stress.
  for (int m = 0; m < 6; ++m)
    if (const auto kind = carried_guard(o.stress[m])) return GuardRead{"stre(" + std::to_string(m + 1) + ")", *kind};
  for (int s = 0; s < 21; ++s)
    if (const auto kind = carried_guard(o.stiff[s])) return GuardRead{"stiff(" + std::to_string(s + 1) + ")", *kind};
  for (std::size_t k = 0; k < o.state.size(); ++k)
    if (const auto kind = carried_guard(o.state[k])) return GuardRead{"state variable " + std::to_string(k + 1), *kind};
  return std::nullopt;
}

// NaNs told apart by their bits: a NaN made from a guard value has its payload.
std::string value_text(double x) {
  // Two NaNs with different payloads would read the same in a message, so a NaN is printed with
  // its 16 hexadecimal digits. That text takes 22 characters and a terminator, which fits the 32
  // of the buffer.
  if (!std::isnan(x)) return format_number(x);
  char bits[32];
  std::snprintf(bits, sizeof bits, "nan 0x%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(x)));
  return bits;
}

std::string pair_text(double a, double b) { return value_text(a) + " against " + value_text(b); }

// The first output whose bits differ, as the host names it; nothing when all agree.
std::optional<std::string> first_difference(const Outputs& a, const Outputs& b, bool with_stiff = true) {
  // Bits are compared, not values: 0.0 and −0.0 count as different, while a NaN agrees with a NaN
  // of the same payload, which == would deny.
  for (int m = 0; m < 6; ++m)
    if (!same_bits(a.stress[m], b.stress[m]))
      return "stre(" + std::to_string(m + 1) + ") (S" + VOIGT_LABELS[m] + ": " + pair_text(a.stress[m], b.stress[m]) + ")";
  // Left out for a stress-only call: its stiff array should still hold guards, which would differ
  // from the full call's tangent at the first slot.
  if (with_stiff)
    for (int s = 0; s < 21; ++s)
      if (!same_bits(a.stiff[s], b.stiff[s]))
        return "stiff(" + std::to_string(s + 1) + ") (" + slot_component(s) + ": " + pair_text(a.stiff[s], b.stiff[s]) + ")";
  for (std::size_t k = 0; k < std::min(a.state.size(), b.state.size()); ++k)
    if (!same_bits(a.state[k], b.state[k]))
      return "state variable " + std::to_string(k + 1) + " (" + pair_text(a.state[k], b.state[k]) + ")";
  if (!same_bits(a.vj, b.vj)) return "vj (" + pair_text(a.vj, b.vj) + ")";
  return std::nullopt;
}

// Index (into the fenced array) of the first element that no longer holds
// `guard`, outside [keep_begin, keep_end) of the extent.
std::optional<std::size_t> first_written(const std::vector<double>& whole, std::size_t keep_begin, std::size_t keep_end,
                                         double guard = GUARD) {
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // Indices count from the start of the leading fence, so the range to keep is shifted by FENCE.
    // For column 15 and 2 declared slots, FENCE + 15 and FENCE + 16 are skipped, and all the rest,
    // spare slots and both fences included, must still hold the guard. An empty range such as 0, 0
    // skips nothing.
    if (i >= FENCE + keep_begin && i < FENCE + keep_end) continue;
    if (!same_bits(whole[i], guard)) return i;
  }
  return std::nullopt;
}

// Both arrays must have the same length, because the index runs over the first and is used in the
// second. The callers pass whole fenced arrays, so a changed fence is found too and the index
// suits describe_position.
std::optional<std::size_t> first_changed(const std::vector<double>& now, const std::vector<double>& before) {
  for (std::size_t i = 0; i < now.size(); ++i)
    if (!same_bits(now[i], before[i])) return i;
  return std::nullopt;
}

// A position of a fenced state array, relative to the addressed column.
std::string describe_position(const Layout& l, std::size_t whole_index) {
  // Signed, because an index in the leading fence gives a negative position. Unsigned arithmetic
  // would wrap it to a huge value that looks like one past the end.
  const long long pos = static_cast<long long>(whole_index) - static_cast<long long>(FENCE);
  const long long column = static_cast<long long>(l.column());
  const long long extent = static_cast<long long>(l.extent());
  // Take nstate 3, mi1 3, iint 3, iel 2 and 2 elements: the column starts at 15 and the extent is
  // 18. Position 17 is then slot 3 of the point's column, −1 is 1 element before the start and 18
  // is 1 element past the end.
  if (pos >= column && pos < column + l.nstate) return "slot " + std::to_string(pos - column + 1) + " of the point's column";
  auto elements = [](long long n) { return std::to_string(n) + (n == 1 ? " element" : " elements"); };
  if (pos < 0) return elements(-pos) + " before the start of the host's array";
  if (pos >= extent) return elements(pos - extent + 1) + " past the end of the host's array";
  // Only positions from 0 to extent − 1 get this far. In the example above, position 14 is point
  // 14 / 3 = 4 and slot 14 % 3 + 1 = 3; point 4 has iint = 4 % 3 + 1 = 2 and iel = 4 / 3 + 1 = 2.
  const long long point = pos / l.nstate;
  return "slot " + std::to_string(pos % l.nstate + 1) + " of another point's column (iint = " +
         std::to_string(point % l.mi1 + 1) + ", iel = " + std::to_string(point / l.mi1 + 1) + ")";
}

// The verdict keeps its default, pass, so a check that finds nothing has no verdict to set.
CheckOutcome outcome(std::string key, std::string title) {
  CheckOutcome o;
  o.row.key = std::move(key);
  o.row.title = std::move(title);
  return o;
}

// May be called several times on one outcome: the findings add up and the verdict stays fail. The
// finding takes its key from the row, so the outcome has to come from outcome() first. Checks that
// want a single finding test the verdict before they call this.
void fail(CheckOutcome& o, std::string text) {
  o.row.verdict = Verdict::fail;
  o.findings.push_back({o.row.key, std::move(text)});
}

std::string not_compared(bool repeats_pass) {
  return repeats_pass ? "" : "; results not compared (identical calls already differ)";
}

std::string layouts_figure(std::size_t n) { return std::to_string(n) + " layouts of the state arrays"; }

}  // namespace

// The order matters: check_state_slots takes the first layout as its reference, and
// check_stress_only picks entries 0, 2 and 4 by index. The fields are nstate, mi(1), iint, iel and
// the number of elements. With nstate equal to n, a write to slot n + 1 lands in the next point's
// column or past the end; with spare slots it lands in an unused slot of the same column.
std::vector<Layout> checked_layouts(int n) {
  return {
      {n, 1, 1, 1, 1},       // the point alone: its column is the whole array
      {n, 4, 4, 3, 3},       // the last point of the last element: the column ends at the array's end
      {n, 4, 2, 2, 3},       // in the middle, other points on both sides
      {n + 1, 3, 3, 2, 2},   // one spare slot per point, last
      {n + 6, 8, 5, 2, 3},   // spare slots, in the middle
      {n + 16, 2, 1, 4, 4},  // the first point of the last element
  };
}

CheckOutcome check_state_slots(const Subject& subject, bool repeats_pass) {
  CheckOutcome o = outcome("state_slots", "writes only its declared state slots");
  const ContractPoint point = contract_point(subject);
  const auto layouts = checked_layouts(subject.state_variables);
  // The point alone in its arrays gives the results that every layout is measured against.
  HostCall alone(subject, point.input(), layouts.front());
  alone.call();
  const Outputs reference = outputs_of(alone);
  const std::size_t declared = static_cast<std::size_t>(subject.state_variables);

  // Each keeps the first occurrence over all layouts, so a fault that shows in all six gives one
  // finding and not six.
  std::optional<std::string> beyond, before, moved, overrun, read;
  int beyond_layouts = 0;
  for (const Layout& layout : layouts) {
    HostCall c(subject, point.input(), layout);
    c.call();
    // The range to keep ends after the declared slots, not after nstate, so a write to a spare
    // slot counts even where it hits no other point.
    if (const auto i = first_written(c.xstate(), layout.column(), layout.column() + declared)) {
      const long long offset = static_cast<long long>(*i) - static_cast<long long>(FENCE + layout.column());
      // The declared slots were skipped, so an offset from 0 up is in fact at least the declared
      // number. With 2 declared slots, a write to the third gives offset 2 and "slot 3". At nstate
      // = 3 describe_position returns the same words and they are not repeated; at nstate = 2 it
      // names the neighbouring column or the end of the array, and that is added.
      if (offset >= 0) {
        ++beyond_layouts;
        if (!beyond) {
          const std::string position = describe_position(layout, *i);
          const std::string slot = "slot " + std::to_string(offset + 1) + " of the point's column";
          beyond = slot + " (with " + describe(layout) + (position == slot ? "" : ": " + position) + ")";
        }
      } else if (!before) {
        before = describe_position(layout, *i) + ", with " + describe(layout);
      }
    }
    const std::pair<const char*, const std::vector<double>*> outputs[] = {
        {"stre(6)", &c.stre_array()}, {"stiff(21)", &c.stiff_array()}, {"vj", &c.vj_array()}};
    for (const auto& [name, whole] : outputs) {
      // The array has a fence at either end; without them 6, 21 or 1 elements remain. The search
      // needs OUTPUT_GUARD, the value HostCall puts around these three arrays; with the default
      // GUARD every fence element would look written.
      const std::size_t extent = whole->size() - 2 * FENCE;
      if (!overrun && first_written(*whole, 0, extent, OUTPUT_GUARD))
        overrun = std::string("writes outside ") + name + " (with " + describe(layout) +
                  "): the host's neighbouring memory is overwritten";
    }
    if (!read)
      if (const auto g = guard_read(outputs_of(c))) {
        // The kind of guard tells where the library read: behind the constants, in the outputs as
        // they stood before the call, or, for the remaining kind, in the state arrays outside the
        // declared slots.
        const bool constants = g->kind == GuardKind::constants, outputs = g->kind == GuardKind::outputs;
        const std::string where =
            constants ? "past the end of elconloc (" + std::to_string(subject.constants.size()) + " constants given)"
            : outputs ? std::string("in stre and stiff before the call")
                      : "outside the point's " + std::to_string(subject.state_variables) + " declared state slots";
        const std::string what = constants ? "more constants than it was given"
                                 : outputs ? "its outputs before writing them"
                                           : "state slots it does not declare, or another point's";
        read = "computes with what the host did not pass it: with " + describe(layout) + ", a guard value placed " +
               where + " reached " + g->output + ": the library reads " + what +
               ", and computes with whatever the host keeps there";
      }
    // Skipped once a guard has been read, since results computed from a guard may well change with
    // the layout and would only report the same cause twice. The first layout is compared as well
    // and simply repeats the reference call, which is one reason for needing repeats_pass.
    if (!moved && !read && repeats_pass)
      if (const auto d = first_difference(outputs_of(c), reference))
        moved = "the results depend on where the point sits in the state arrays: with " + describe(layout) + ", " + *d +
                " differs from the point alone; the point's column starts at (iint − 1)·nstate_ + (iel − 1)·nstate_·mi(1)";
  }
  const std::string n = std::to_string(subject.state_variables);
  if (beyond)
    fail(o, "writes xstate beyond the " + n + " state variables it declares: " + *beyond + ", in " +
                std::to_string(beyond_layouts) + " of " + std::to_string(layouts.size()) +
                " layouts; with *DEPVAR " + n + " (nstate_ = " + n +
                ") that slot belongs to the next integration point or lies past the end of the host's array, so "
                "another point's history is overwritten");
  if (before) fail(o, "writes xstate before the point's column: " + *before + "; another point's history is overwritten");
  if (overrun) fail(o, *overrun);
  if (read) fail(o, *read);
  if (moved) fail(o, *moved);
  o.row.figures = layouts_figure(layouts.size()) + ", " + n + " slots declared" + not_compared(repeats_pass);
  o.figures["layouts"] = layouts.size();
  return o;
}

CheckOutcome check_xstateini(const Subject& subject) {
  CheckOutcome o = outcome("xstateini", "never writes xstateini");
  const ContractPoint point = contract_point(subject);
  int calls = 0;
  for (const Layout& layout : checked_layouts(subject.state_variables))
    for (const int icmd : {0, 3}) {
      // A new HostCall for each combination starts from untouched arrays. Six layouts with two
      // values of icmd make 12 calls.
      HostCall c(subject, point.input(icmd), layout);
      c.call();
      ++calls;
      // The calls go on after the first finding, so the figure is the same for a pass and a fail,
      // but later writes are not reported again.
      if (o.row.verdict == Verdict::fail) continue;
      // The earlier copy is taken by call() just before it enters the library and covers the whole
      // array, fences and spare slots included.
      if (const auto i = first_changed(c.xstateini(), c.xstateini_before()))
        fail(o, "writes xstateini (" + describe_position(layout, *i) + ", with " + describe(layout) +
                    "): the host restarts every iteration of an increment from xstateini, so with this write "
                    "the iterations no longer start from the accepted state and the history moves with the "
                    "number of iterations");
    }
  o.row.figures = std::to_string(calls) + " calls, every element compared bit for bit";
  o.figures["calls"] = calls;
  return o;
}

CheckOutcome check_stress_only(const Subject& subject, bool repeats_pass) {
  CheckOutcome o = outcome("stress_only", "stiff untouched at icmd = 3");
  const ContractPoint point = contract_point(subject);
  const auto layouts = checked_layouts(subject.state_variables);
  int calls = 0;
  // The point alone, between other points, and in a column with spare slots.
  for (const Layout& layout : {layouts[0], layouts[2], layouts[4]}) {
    HostCall full(subject, point.input(0), layout);
    full.call();
    HostCall stress_only(subject, point.input(3), layout);
    stress_only.call();
    calls += 2;
    if (o.row.verdict == Verdict::fail) continue;
    // The empty range to keep means that all 21 slots as well as the fences must still hold
    // OUTPUT_GUARD, which the constructor put there.
    if (const auto i = first_written(stress_only.stiff_array(), 0, 0, OUTPUT_GUARD)) {
      // Counted from 1. A hit in the leading fence gives 0 or less and one in the trailing fence
      // 22 or more, which the message reports as outside the slots.
      const long long slot = static_cast<long long>(*i) - static_cast<long long>(FENCE) + 1;
      fail(o, "writes stiff at icmd = 3 (" +
                  (slot >= 1 && slot <= 21 ? "slot " + std::to_string(slot) : std::string("outside its 21 slots")) +
                  ", with " + describe(layout) +
                  "): a host that asks for the stress alone may pass no tangent array, or a shorter one, so the "
                  "write lands in memory the host uses for something else");
    }
    if (!repeats_pass) continue;
    // The tangent is left out of this comparison; stress, declared state and vj must match the
    // full call bit for bit.
    if (const auto d = first_difference(outputs_of(stress_only), outputs_of(full), false))
      fail(o, "at icmd = 3 " + *d + " differs from the full call's: the host's stress-only call after a converged "
                                    "increment stores a different stress and state than the one it converged with");
  }
  o.row.figures = std::to_string(calls) + " calls" + not_compared(repeats_pass);
  o.figures["calls"] = calls;
  return o;
}

namespace {

// Runs `sequence` and compares every call of `reference` with its first:
// the number of the first call that differs and what differs in it. With
// `carry_xstate`, each call gets xstate as the previous one left it.
std::optional<std::pair<int, std::string>> first_drift(const Subject& subject,
                                                       const std::vector<const ContractPoint*>& sequence,
                                                       const ContractPoint* reference, bool carry_xstate) {
  std::optional<Outputs> first;
  std::vector<double> carried;
  int number = 0;
  for (const ContractPoint* p : sequence) {
    ++number;
    HostCall c(subject, p->input());
    // Before the first call nothing is carried, so that call keeps the xstate its constructor
    // filled from the start state. Later calls get the whole fenced array back; it fits because
    // every HostCall here uses the same default layout.
    if (carry_xstate && !carried.empty()) c.set_xstate(carried);
    c.call();
    carried = c.xstate();
    // Points are matched by address, not by content. The others are called only to disturb what
    // the library might remember, so the sequence must hold the reference at least twice for a
    // comparison to take place.
    if (p != reference) continue;
    const Outputs out = outputs_of(c);
    if (!first)
      first = out;
    else if (const auto d = first_difference(out, *first))
      return std::pair{number, *d};
  }
  return std::nullopt;
}

}  // namespace

CheckOutcome check_repeats(const Subject& subject) {
  CheckOutcome o = outcome("repeats", "identical calls give identical bits");
  const ContractPoint a = contract_point(subject);
  const ContractPoint b = contract_point(subject, OTHER_AMOUNT);
  // Call 2 repeats call 1 directly and exposes a library that changes with every call; call 4
  // follows a different strain and exposes one that remembers its last input. A drift is therefore
  // reported at call 2 or 4.
  if (const auto drift = first_drift(subject, {&a, &a, &b, &a}, &a, false))
    fail(o, "identical calls return different results: call " + std::to_string(drift->first) +
                " repeats call 1 exactly, but its " + drift->second +
                ": the library keeps something between calls (a static or global variable), so a point's result "
                "depends on what the host called before it");
  o.row.figures = "the same call 3 times, another in between";
  return o;
}

CheckOutcome check_accumulation(const Subject& subject, bool repeats_pass) {
  CheckOutcome o = outcome("accumulation", "no accumulation over iterations");
  // Without repeatable calls a drift could not be put down to the iterations, so the check is
  // marked as not run instead of failed.
  if (!repeats_pass) {
    o.row.verdict = Verdict::not_run;
    o.row.figures = "identical calls already differ";
    return o;
  }
  const ContractPoint a = contract_point(subject);
  // Both points have the same start state, so xstateini is the same in all six calls and only the
  // strain changes. Calls 3, 4 and 6 are compared with call 1: two follow the other strain, one
  // follows its own.
  const ContractPoint b = contract_point(subject, OTHER_AMOUNT);
  // One increment's iterations: the same xstateini each time, xstate as the
  // previous call left it (hosts do not reset it between iterations).
  if (const auto drift = first_drift(subject, {&a, &b, &a, &a, &b, &a}, &a, true))
    fail(o, "iterations from the same start state drift: iteration " + std::to_string(drift->first) +
                " has the strain of iteration 1, but its " + drift->second +
                ": the library reads its own output xstate (or keeps the state between calls) instead of "
                "restarting from xstateini, so its history grows with the number of iterations the host takes");
  o.row.figures = "6 iterations of one increment, xstate carried";
  return o;
}

namespace {

// Order-sensitive digest of the bits of a sequence of doubles.
struct Digest {
  std::uint64_t h = 0x243f6a8885a308d3ULL;
  void add(double x) {
    // Rotation, exclusive or and multiplication by an odd number can each be undone, so two
    // sequences that differ in exactly one double always end in different digests. The rotation
    // and the multiplication make the order count.
    h = (h << 5 | h >> 59) ^ std::bit_cast<std::uint64_t>(x);
    h *= 0x9e3779b97f4a7c15ULL;
  }
};

// With four points per element, two threads work in each element on neighbouring columns. 16
// threads give 32 points in 8 elements; thread 3 owns points 6 and 7, which are iint 3 and 4 of
// element 2.
constexpr int POINTS_PER_THREAD = 2;
constexpr int THREAD_MI1 = 4;

// State arrays for all threads' points, with six spare slots per column that keep their guards
// unless something writes there. check_threads makes one set for the serial run and one for the
// parallel run, both with the same contents.
struct SharedArrays {
  Layout layout;
  std::vector<double> xstateini, xstate;  // fenced
  explicit SharedArrays(const Subject& subject)
      : layout{subject.state_variables + 6, THREAD_MI1, 1, 1, THREAD_COUNT * POINTS_PER_THREAD / THREAD_MI1} {
    xstateini.assign(layout.extent() + 2 * FENCE, GUARD);
    // Copied before the zeros go in: xstateini gets a zero history in the declared slots, while
    // xstate holds guards throughout until the library writes it.
    xstate = xstateini;
    for (int point = 0; point < THREAD_COUNT * POINTS_PER_THREAD; ++point)
      for (int slot = 0; slot < subject.state_variables; ++slot)
        xstateini[FENCE + static_cast<std::size_t>(point) * static_cast<std::size_t>(layout.nstate) +
                  static_cast<std::size_t>(slot)] = 0.0;
  }
};

// The history of one thread's points, each call an accepted increment whose
// state the thread (as the host) carries over for its own columns only; a
// digest of every call's outputs.
std::vector<std::uint64_t> run_points(const Subject& subject, int thread, SharedArrays& arrays) {
  std::vector<std::uint64_t> digests;
  digests.reserve(CALLS_PER_THREAD);
  std::array<char, 80> amat{};
  amat.fill(' ');
  std::copy_n(subject.material_name.begin(), std::min<std::size_t>(subject.material_name.size(), 80), amat.begin());
  const std::array<int, 3> mi{arrays.layout.mi1, 3, 1};
  const int nstate = arrays.layout.nstate;
  const int kode = -100 - static_cast<int>(subject.constants.size());
  const int ithermal = 0;
  const double t1l = 0.0, ttime = 0.0;
  // The thread's own arrays, fenced like every host array of the check.
  std::vector<double> elconloc = fenced(subject.constants.size(), 0.0, CONSTANTS_GUARD);
  std::copy(subject.constants.begin(), subject.constants.end(), elconloc.begin() + FENCE);
  std::vector<double> stre_array = fenced(6, 0.0, OUTPUT_GUARD), stiff_array = fenced(21, 0.0, OUTPUT_GUARD);
  double* const stre = stre_array.data() + FENCE;
  double* const stiff = stiff_array.data() + FENCE;
  std::array<double, 6> emec{}, emec0{}, beta{};
  std::array<double, 9> xkl{}, xokl{};
  constexpr std::array<double, 6> AMPLITUDE{0.15, -0.05, -0.06, 0.04, 0.03, -0.02};
  for (int call = 0; call < CALLS_PER_THREAD; ++call) {
    // The thread's two points take turns. For thread 3, call 5 is point 3 · 2 + 1 = 7 in increment
    // 2, so iint = 4 and iel = 2. Strain, time step and flags follow from thread and call number
    // alone, so the serial and the parallel run pass the same ones.
    const int point = thread * POINTS_PER_THREAD + call % POINTS_PER_THREAD;
    const int increment = call / POINTS_PER_THREAD;
    const int iint = point % THREAD_MI1 + 1, iel = point / THREAD_MI1 + 1;
    Voigt6 strain{};
    for (int m = 0; m < 6; ++m) strain[m] = AMPLITUDE[m] * std::sin(0.01 * increment + 0.1 * point + m);
    std::copy(strain.begin(), strain.end(), emec.begin());
    const Mat3 u = right_stretch(right_cauchy_green(strain));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) xkl[i + 3 * j] = u[i][j];
    double vj = consistent_jacobian(strain);
    const double voj = vj;
    const double dtime = 0.01 * (1 + increment % 5), time = dtime;
    // One increment in three asks for the stress alone, so calls with and without a tangent run
    // side by side in different threads.
    const int icmd = increment % 3 == 0 ? 3 : 0;
    const int ielas = increment % 7 == 0 ? 1 : 0;  // the host's linear predictor now and then
    subject.library->entry()(amat.data(), &iel, &iint, &kode, elconloc.data() + FENCE, emec.data(), emec0.data(),
                             beta.data(), xokl.data(), &voj, xkl.data(), &vj, &ithermal, &t1l, &dtime, &time, &ttime,
                             &icmd, &ielas, mi.data(), &nstate, arrays.xstateini.data() + FENCE,
                             arrays.xstate.data() + FENCE, stre, stiff);
    Digest digest;
    for (int m = 0; m < 6; ++m) digest.add(stre[m]);
    // After a stress-only call stiff still holds what an earlier call left there, so it is no
    // result of this one.
    if (icmd != 3)
      for (int slot = 0; slot < 21; ++slot) digest.add(stiff[slot]);
    digest.add(vj);
    const std::size_t column = FENCE + static_cast<std::size_t>(point) * static_cast<std::size_t>(nstate);
    for (int slot = 0; slot < subject.state_variables; ++slot) {
      digest.add(arrays.xstate[column + static_cast<std::size_t>(slot)]);
      // The increment is accepted: the new state becomes the start state of this point's next
      // call. Only the thread's own declared slots are read and written here, so the host side
      // itself adds no overlap between threads.
      arrays.xstateini[column + static_cast<std::size_t>(slot)] = arrays.xstate[column + static_cast<std::size_t>(slot)];
    }
    digests.push_back(digest.h);
    emec0 = emec;
    xokl = xkl;
  }
  return digests;
}

}  // namespace

CheckOutcome check_threads(const Subject& subject, bool repeats_pass) {
  CheckOutcome o = outcome("threads", std::to_string(THREAD_COUNT) + " threads give the serial bits");
  if (!repeats_pass) {
    o.row.verdict = Verdict::not_run;
    o.row.figures = "identical calls already differ";
    return o;
  }
  // Separate arrays, since the first run advances xstateini and the second has to start from the
  // same zero history.
  SharedArrays serial_arrays(subject), parallel_arrays(subject);
  std::vector<std::vector<std::uint64_t>> serial(THREAD_COUNT), parallel(THREAD_COUNT);
  for (int t = 0; t < THREAD_COUNT; ++t) serial[t] = run_points(subject, t, serial_arrays);
  {
    // Holds every thread back until all of them have started. Without it the first ones could be
    // far ahead, or done, before the last one begins, and fewer calls would overlap.
    std::latch start(THREAD_COUNT);
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop goes on changing t. Each thread
    // stores its digests in its own element of a vector that is already full size.
    for (int t = 0; t < THREAD_COUNT; ++t)
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        parallel[t] = run_points(subject, t, parallel_arrays);
      });
    // All threads must have ended before their digests and the state arrays are read, and before
    // the latch they refer to goes out of scope.
    for (auto& thread : threads) thread.join();
  }
  int differing = 0, first_thread = -1;
  std::size_t first_call = 0;
  for (int t = 0; t < THREAD_COUNT; ++t) {
    // Both sequences hold CALLS_PER_THREAD digests, so the end of the serial one bounds the other
    // as well.
    const auto mismatch = std::mismatch(serial[t].begin(), serial[t].end(), parallel[t].begin());
    if (mismatch.first == serial[t].end()) continue;
    ++differing;
    const std::size_t call = static_cast<std::size_t>(mismatch.first - serial[t].begin());
    // Keeps the earliest differing call over all threads; on a tie the lower thread number stays.
    // The call counts from 0 here and from 1 in the message.
    if (first_thread < 0 || call < first_call) {
      first_thread = t;
      first_call = call;
    }
  }
  if (differing > 0)
    fail(o, std::to_string(THREAD_COUNT) + " threads calling at once for distinct integration points get other results "
             "than the same calls made one after another (" + std::to_string(differing) + " of " +
             std::to_string(THREAD_COUNT) + " threads differ, the earliest at its call " + std::to_string(first_call + 1) +
             "): the library shares memory between calls (a static or global variable), so a host's parallel "
             "element loop gets wrong stresses at random");
  else if (const auto i = first_changed(parallel_arrays.xstate, serial_arrays.xstate))
    fail(o, "with " + std::to_string(THREAD_COUNT) + " threads the state arrays end differently from a serial run (" +
                describe_position(parallel_arrays.layout, *i) + "): calls for different points interfere");
  o.row.figures = std::to_string(THREAD_COUNT) + " × " + std::to_string(CALLS_PER_THREAD) + " calls on distinct columns";
  o.figures["threads"] = THREAD_COUNT;
  o.figures["calls_per_thread"] = CALLS_PER_THREAD;
  o.figures["differing_threads"] = differing;
  return o;
}

CheckOutcome check_reference_state(const Subject& subject) {
  CheckOutcome o = outcome("reference_state", "finite, zero stress at rest");
  const StartState rest = rest_state(subject);
  double largest_ratio = 0.0;
  bool all_finite = true;
  // The stress at rest has to vanish whatever the time step, so a step of zero and LONG_DTIME are
  // tried besides the usual one.
  for (const double dtime : {RAMP_DTIME, 0.0, LONG_DTIME}) {
    CallInput input;
    input.start = &rest;
    input.dtime = dtime;
    HostCall c(subject, input);
    c.call();
    const Voigt6 s = c.stress();
    const auto stiff = c.stiff();
    const std::string where = "at the reference state (E = 0, J = 1, no history, dtime = " + format_number(dtime) + ")";
    // Tested before the ratio, because a comparison with NaN is false: a NaN stress would never
    // become the largest and would pass as zero. This time step then adds nothing to the largest
    // ratio.
    if (!std::all_of(s.begin(), s.end(), [](double x) { return std::isfinite(x); })) {
      all_finite = false;
      if (o.row.verdict != Verdict::fail)
        fail(o, "the stress is not finite " + where + ": the host's first iteration fails at once");
      continue;
    }
    double scale = 0.0, largest = 0.0;
    int component = 0;
    // Entries that are not finite are passed over, so that one of them cannot spoil the scale.
    for (const double t : stiff)
      if (std::isfinite(t)) scale = std::max(scale, std::abs(t));
    for (int m = 0; m < 6; ++m)
      if (std::abs(s[m]) > largest) {
        largest = std::abs(s[m]);
        component = m;
      }
    // Relative to the tangent, the test does not depend on the unit of stress: 1e-10 against a
    // largest entry of 1000 gives 1e-13 and counts as zero. Without a finite entry other than
    // zero, the stress itself is taken, which avoids a division by zero.
    const double ratio = scale > 0.0 ? largest / scale : largest;
    largest_ratio = std::max(largest_ratio, ratio);
    if (ratio > REST_TOLERANCE && o.row.verdict != Verdict::fail)
      fail(o, std::string("the stress ") + where + " is S" + VOIGT_LABELS[component] + " = " + format_number(s[component]) +
                  ", not zero: an undeformed model carries stress before any load, and the host finds residual "
                  "forces at rest");
  }
  o.row.figures = all_finite ? "largest |S| " + format_significant(largest_ratio, 2) + " of the largest tangent entry"
                             : std::string("the stress is not finite");
  o.figures["largest_stress_ratio"] = largest_ratio;
  return o;
}

}  // namespace viscohyper::driver::check
