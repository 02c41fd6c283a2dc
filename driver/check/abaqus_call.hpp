// One call of an Abaqus-convention library as the check makes it: the 37
// arguments of the UMAT list for a 3-D point (NDI/NSHR/NTENS = 3/3/6), every
// array the library may write between fences of guard values, the inputs
// kept to see that none is written.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "check/host_call.hpp"
#include "host/tensors.hpp"

namespace viscohyper::driver::check {

inline constexpr int ABAQUS_NTENS = 6;

struct AbaqusCallInput {
  Mat3 dfgrd0 = identity3();
  Mat3 dfgrd1 = identity3();
  std::vector<double> statev;  // the start state, NSTATV values
  double dtime = 0.0;
  double sse = 0.0;            // SSE at the start of the increment, as the last call returned it
  double scd = 0.0;            // SCD accumulated before the increment
  double step_time = 0.0;      // TIME(1), at the start of the increment
};

class AbaqusHostCall {
 public:
  AbaqusHostCall(const Subject& subject, const AbaqusCallInput& input);

  void call();

  Voigt6 cauchy() const;               // STRESS
  Mat6 ddsdde() const;                 // DDSDDE(a, b) at [a][b]
  std::vector<double> statev() const;  // the NSTATV slots
  double sse() const { return sse_[FENCE]; }
  double scd() const { return scd_[FENCE]; }
  double pnewdt() const { return pnewdt_[FENCE]; }

  // What the call wrote where it must not: fences, inputs, PROPS; empty when nothing.
  std::vector<std::string> violations() const;

 private:
  const Subject& subject_;
  AbaqusCallInput input_;
  std::array<char, 80> cmname_{};
  int ndi_ = 3, nshr_ = 3, ntens_ = ABAQUS_NTENS, nstatv_, nprops_;
  int noel_ = 1, npt_ = 1, layer_ = 1, kspt_ = 1, kinc_ = 1;
  std::array<int, 4> jstep_{1, 1, 1, 0};
  // Fenced: every array the library is handed.
  std::vector<double> stress_, statev_, ddsdde_, sse_, spd_, scd_, rpl_, ddsddt_, drplde_, drpldt_, stran_, dstran_,
      time_, dtime_, temp_, dtemp_, predef_, dpred_, props_, coords_, drot_, pnewdt_, celent_, dfgrd0_, dfgrd1_;
  std::vector<const std::vector<double>*> inputs() const;
  std::vector<std::vector<double>> inputs_before_;
};

}  // namespace viscohyper::driver::check
