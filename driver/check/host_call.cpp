/*
 * Makes one call to a user-material library with the arguments a host would pass. The constructor
 * fills every argument from the subject, the input and the layout, with guard values around the
 * constants, state and output arrays; call() hands the library pointers just behind the leading
 * fences, and the accessors copy the results back out. Layout does the index arithmetic of the
 * state arrays, and the slot functions name the 21 tangent entries.
 */
#include "check/host_call.hpp"

#include <algorithm>
#include <cmath>


namespace viscohyper::driver::check {
namespace {

// The row index runs fastest, as Fortran stores a matrix: a[0][1] goes to out[3].
void column_major(const Mat3& a, std::array<double, 9>& out) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i + 3 * j] = a[i][j];
}

}  // namespace

// The guards take FENCE elements on either side, so the library must be given data() + FENCE, and
// an index into the whole vector is FENCE more than the host's.
std::vector<double> fenced(std::size_t extent, double fill, double guard) {
  std::vector<double> v(extent + 2 * FENCE, guard);
  std::fill_n(v.begin() + static_cast<std::ptrdiff_t>(FENCE), extent, fill);
  return v;
}

std::size_t Layout::extent() const {
  return static_cast<std::size_t>(nstate) * static_cast<std::size_t>(mi1) * static_cast<std::size_t>(elements);
}

// Offset of the point's first slot, without the fence. For nstate 3, mi1 4, iint 2 and iel 2 it is
// 1 · 3 + 1 · 3 · 4 = 15.
std::size_t Layout::column() const {
  return static_cast<std::size_t>(iint - 1) * static_cast<std::size_t>(nstate) +
         static_cast<std::size_t>(iel - 1) * static_cast<std::size_t>(nstate) * static_cast<std::size_t>(mi1);
}

StartState rest_state(const Subject& subject) {
  StartState s;
  s.state.assign(static_cast<std::size_t>(subject.state_variables), 0.0);
  return s;
}

// The determinant of the right Cauchy-Green tensor is J², so its root is the volume ratio that
// belongs to this strain.
double consistent_jacobian(const Voigt6& strain) { return std::sqrt(determinant(right_cauchy_green(strain))); }

HostCall::HostCall(const Subject& subject, const CallInput& input)
    : HostCall(subject, input, Layout{subject.state_variables, 1, 1, 1, 1}) {}

HostCall::HostCall(const Subject& subject, const CallInput& input, const Layout& layout)
    : subject_(subject),
      layout_(layout),
      iel_(layout.iel),
      iint_(layout.iint),
      // As the real host passes it: −100 − the number of constants.
      kode_(-100 - static_cast<int>(subject.constants.size())),
      icmd_(input.icmd),
      ielas_(input.ielas),
      nstate_(layout.nstate),
      mi_{layout.mi1, 3, 1} {
  amat_.fill(' ');  // a Fortran CHARACTER*80: blank-padded, no terminator
  std::copy_n(subject.material_name.begin(), std::min<std::size_t>(subject.material_name.size(), amat_.size()),
              amat_.begin());

  // A missing start brings no state values, so the state arrays then hold guards throughout. Pass
  // rest_state() for a history of zeros.
  static const StartState NO_HISTORY{};
  const StartState& start = input.start ? *input.start : NO_HISTORY;
  std::copy(input.strain.begin(), input.strain.end(), emec_.begin());
  std::copy(start.strain.begin(), start.strain.end(), emec0_.begin());
  // Without a given deformation the stretch that belongs to the strain is passed, which contains
  // no rotation.
  column_major(input.deformation ? *input.deformation : right_stretch(right_cauchy_green(input.strain)), xkl_);
  column_major(right_stretch(right_cauchy_green(start.strain)), xokl_);
  voj_ = consistent_jacobian(start.strain);
  dtime_ = input.dtime;
  time_ = input.dtime;  // step time at the end of the increment
  ithermal_ = input.temperature ? 1 : 0;
  t1l_ = input.temperature.value_or(0.0);

  elconloc_ = fenced(subject.constants.size(), 0.0, CONSTANTS_GUARD);
  std::copy(subject.constants.begin(), subject.constants.end(), elconloc_.begin() + FENCE);
  vj_ = fenced(1, input.jacobian ? *input.jacobian : consistent_jacobian(input.strain), OUTPUT_GUARD);

  const std::size_t extent = layout.extent();
  const std::size_t column = layout.column();
  // Never more than nstate values, so a long start state cannot run into the next point's column.
  const std::size_t declared = std::min<std::size_t>(start.state.size(), static_cast<std::size_t>(layout.nstate));
  xstateini_ = fenced(extent, GUARD, GUARD);
  xstate_ = fenced(extent, GUARD, GUARD);
  // A column that does not fit into the array gets no start state, as the copy would go past the
  // extent.
  if (column + declared <= extent) {
    std::copy_n(start.state.begin(), declared, xstateini_.begin() + FENCE + column);
    std::copy_n(start.state.begin(), declared, xstate_.begin() + FENCE + column);
  }
  // Filled with guards inside as well as outside, so an entry the library leaves alone, or reads
  // before writing, can be recognised.
  stre_ = fenced(6, OUTPUT_GUARD, OUTPUT_GUARD);
  stiff_ = fenced(21, OUTPUT_GUARD, OUTPUT_GUARD);
}

void HostCall::call() {
  // Taken before each call, so xstateini can afterwards be compared with what this very call was
  // given.
  xstateini_before_ = xstateini_;
  subject_.library->entry()(amat_.data(), &iel_, &iint_, &kode_, elconloc_.data() + FENCE, emec_.data(),
                            emec0_.data(), beta_.data(), xokl_.data(), &voj_, xkl_.data(), vj_.data() + FENCE,
                            &ithermal_, &t1l_, &dtime_, &time_, &ttime_, &icmd_, &ielas_, mi_.data(), &nstate_,
                            xstateini_.data() + FENCE, xstate_.data() + FENCE, stre_.data() + FENCE,
                            stiff_.data() + FENCE);
}

Voigt6 HostCall::stress() const {
  Voigt6 s{};
  std::copy_n(stre_.begin() + FENCE, 6, s.begin());
  return s;
}

std::array<double, 21> HostCall::stiff() const {
  std::array<double, 21> s{};
  std::copy_n(stiff_.begin() + FENCE, 21, s.begin());
  return s;
}

// Returns the declared slots of the point's own column, without spare slots; a layout narrower
// than the declaration limits the number.
std::vector<double> HostCall::state() const {
  const std::size_t declared =
      std::min<std::size_t>(static_cast<std::size_t>(subject_.state_variables), static_cast<std::size_t>(layout_.nstate));
  const auto first = xstate_.begin() + static_cast<std::ptrdiff_t>(FENCE + layout_.column());
  return {first, first + static_cast<std::ptrdiff_t>(declared)};
}

// Slots run through the upper triangle column by column: slot 0 is (0, 0), 1 is (0, 1), 2 is (1,
// 1), 4 is (1, 2) and 20 is (5, 5). A number outside 0 to 20 gives (0, 0).
SlotPosition slot_position(int slot) {
  int s = 0;
  for (int column = 0; column < 6; ++column)
    for (int row = 0; row <= column; ++row, ++s)
      if (s == slot) return {row, column};
  return {0, 0};
}

std::string slot_component(int slot) {
  const SlotPosition p = slot_position(slot);
  return std::string(VOIGT_LABELS[p.row]) + VOIGT_LABELS[p.column];
}

std::string slot_name(int slot) { return "slot " + std::to_string(slot + 1) + " (" + slot_component(slot) + ")"; }

}  // namespace viscohyper::driver::check
