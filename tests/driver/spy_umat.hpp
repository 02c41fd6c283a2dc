// What the spy user material records of each call (see spy_umat.cpp).
#pragma once

namespace viscohyper::spy {

struct SpyCall {
  double emec[6];
  double emec0[6];
  double vj;
  double dtime, time, ttime;
  int icmd, nstate;
  double xstateini_first;
  double xstateini_last;  // slot nstate_: beyond the 24 the material owns
  double call_id;
  int ielas;
  double xkl[9];  // F at the end of the increment, column-major
  int ithermal;
  double t1l;
};

// Increments that change E11 by more than this get a tangent 100 times too stiff.
inline constexpr double SPY_LARGE_INCREMENT = 0.05;

}  // namespace viscohyper::spy
