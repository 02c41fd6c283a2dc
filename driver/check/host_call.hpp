// One call of a user-material library as the check makes it: every argument
// of the 25 that a host passes, each array at exactly the extent the host
// allocates, between fences of guard values, so that a write anywhere it
// does not belong is seen afterwards (under a sanitizer too: the fences are
// inside the allocation, so the check reports the write instead of the
// sanitizer stopping the program).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/tensors.hpp"
#include "host/umat_library.hpp"

namespace viscohyper::driver::check {

// NaN payloads no computation produces, one for each kind of host array, so
// that a slot that still holds one was not written, and a guard that reaches
// an output tells what the library read that it was not given.
enum class GuardKind { state, constants, outputs };
inline double guard_value(GuardKind kind) {
  return std::bit_cast<double>(std::uint64_t{0x7ff4dead0000be00ULL} | static_cast<std::uint64_t>(kind));
}
inline const double GUARD = guard_value(GuardKind::state);  // xstateini, xstate
inline const double CONSTANTS_GUARD = guard_value(GuardKind::constants);  // past elconloc
inline const double OUTPUT_GUARD = guard_value(GuardKind::outputs);  // stre, stiff, around vj
// Guard values on either side of every array.
inline constexpr std::size_t FENCE = 8;

// `extent` values of `fill` between two fences of `guard`.
std::vector<double> fenced(std::size_t extent, double fill, double guard);

inline bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The kind of guard a NaN carries (quieted by arithmetic or not, of either
// sign), if any: the library computed with a guard value.
inline std::optional<GuardKind> carried_guard(double x) {
  constexpr std::uint64_t QUIET_AND_SIGN = 0x8008000000000000ULL;
  for (const GuardKind kind : {GuardKind::state, GuardKind::constants, GuardKind::outputs})
    if ((std::bit_cast<std::uint64_t>(x) | QUIET_AND_SIGN) ==
        (std::bit_cast<std::uint64_t>(guard_value(kind)) | QUIET_AND_SIGN))
      return kind;
  return std::nullopt;
}

// What is checked: the library, the constants it is given and the number of
// state variables it declares per point (*DEPVAR).
struct Subject {
  const UmatLibrary* library = nullptr;
  std::vector<double> constants;  // elconloc, exactly as many as given
  int state_variables = 24;
  std::string material_name = "@VISCOHYPER";  // amat, as the host passes it
};

// Where the point sits in the host's state arrays: the column of (iint, iel)
// in an array of nstate_ × mi(1) × elements doubles.
struct Layout {
  int nstate = 24;
  int mi1 = 1;
  int iint = 1;
  int iel = 1;
  int elements = 1;
  std::size_t extent() const;
  std::size_t column() const;  // (iint − 1)·nstate_ + (iel − 1)·nstate_·mi(1)
};

// The accepted state an increment starts from.
struct StartState {
  Voigt6 strain{};             // emec0; xokl = U and voj = √det C of it
  std::vector<double> state;   // the point's declared slots of xstateini
};

StartState rest_state(const Subject& subject);

struct CallInput {
  Voigt6 strain{};                   // emec
  std::optional<double> jacobian;    // vj; default √det C of the strain
  std::optional<Mat3> deformation;   // xkl; default U = √C of the strain
  const StartState* start = nullptr;
  double dtime = 0.0;
  int icmd = 0;
  int ielas = 0;
  // t1l, at the end of the increment, with ithermal = 1; none: ithermal = 0.
  std::optional<double> temperature;
};

// √det(I + 2E).
double consistent_jacobian(const Voigt6& strain);

class HostCall {
 public:
  // xstateini holds the start state in the point's column and guard values
  // everywhere else; xstate holds a copy of it there (as a host's iterations
  // leave it) and guard values elsewhere; stre and stiff start as guards.
  HostCall(const Subject& subject, const CallInput& input, const Layout& layout);
  // The point alone: nstate_ = the declared count, mi(1) = 1, iint = iel = 1.
  HostCall(const Subject& subject, const CallInput& input);

  void call();

  // The outputs of the addressed point.
  Voigt6 stress() const;
  std::array<double, 21> stiff() const;
  std::vector<double> state() const;  // the declared slots of the column
  double jacobian() const { return vj_[FENCE]; }

  // Whole arrays, fences included: [0, FENCE) before, then the extent, then FENCE after.
  const std::vector<double>& xstateini() const { return xstateini_; }
  const std::vector<double>& xstate() const { return xstate_; }
  const std::vector<double>& stre_array() const { return stre_; }
  const std::vector<double>& stiff_array() const { return stiff_; }
  const std::vector<double>& vj_array() const { return vj_; }
  const Layout& layout() const { return layout_; }
  // xstateini as it was before the call.
  const std::vector<double>& xstateini_before() const { return xstateini_before_; }
  // Sets the xstate array before a call (the host carries the last iteration's values).
  void set_xstate(const std::vector<double>& whole_array) { xstate_ = whole_array; }

 private:
  const Subject& subject_;
  Layout layout_;
  std::array<char, 80> amat_{};
  int iel_, iint_, kode_, ithermal_ = 0, icmd_, ielas_, nstate_;
  std::array<int, 3> mi_{};
  std::array<double, 6> emec_{}, emec0_{}, beta_{};
  std::array<double, 9> xkl_{}, xokl_{};  // column-major, as a Fortran host holds them
  double voj_ = 1.0, t1l_ = 0.0, dtime_ = 0.0, time_ = 0.0, ttime_ = 0.0;
  // Fenced: elconloc (read past its end, the guards make NaN), and every written array.
  std::vector<double> elconloc_, vj_, xstateini_, xstateini_before_, xstate_, stre_, stiff_;
};

// Packed slot s (0-based) of the 21: its row and column in the 6×6 tangent
// (upper triangle, column by column), and its four tensor indices ("1122").
struct SlotPosition {
  int row, column;
};
SlotPosition slot_position(int slot);
std::string slot_component(int slot);
// "slot 10 (1212)", 1-based as the host numbers stiff.
std::string slot_name(int slot);

}  // namespace viscohyper::driver::check
