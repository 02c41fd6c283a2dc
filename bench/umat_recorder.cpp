// A user-material library for the driver benchmarks: it exports umat_ like
// the real one, keeps a copy of each call's inputs and forwards the call.
// Replaying the copies against the real library times exactly the umat_
// calls a driver run makes, without timing anything inside the run.
#include "recorded_call.h"

#include <cstdint>
#include <cstring>

namespace {

// Bench-only shim: one recording at a time, from one thread.
umat_function forward = nullptr;
vh_recorded_call* buffer = nullptr;
long capacity = 0;
long seen = 0;

}  // namespace

extern "C" VISCOHYPER_EXPORT void vh_recorder_begin(umat_function real, vh_recorded_call* out, long size) {
  forward = real;
  buffer = out;
  capacity = size;
  seen = 0;
}

extern "C" VISCOHYPER_EXPORT long vh_recorder_end() {
  buffer = nullptr;
  capacity = 0;
  return seen;
}

extern "C" VISCOHYPER_EXPORT void umat_(const char* amat, const int* iel, const int* iint, const int* kode,
                                        const double* elconloc, const double* emec, const double* emec0,
                                        const double* beta, const double* xokl, const double* voj,
                                        const double* xkl, double* vj, const int* ithermal, const double* t1l,
                                        const double* dtime, const double* time, const double* ttime,
                                        const int* icmd, const int* ielas, const int* mi, const int* nstate_,
                                        const double* xstateini, double* xstate, double* stre, double* stiff) {
  if (buffer != nullptr && seen < capacity) {
    vh_recorded_call& c = buffer[seen];
    std::memcpy(c.elconloc, elconloc, sizeof c.elconloc);
    std::memcpy(c.emec, emec, sizeof c.emec);
    c.vj = *vj;
    c.dtime = *dtime;
    const std::int64_t s1 = *nstate_ > 0 ? *nstate_ : 0;
    const std::int64_t column = (std::int64_t{*iint} - 1) * s1 + (std::int64_t{*iel} - 1) * s1 * mi[0];
    std::memcpy(c.xstateini, xstateini + column, sizeof c.xstateini);
    c.icmd = *icmd;
    c.kode = *kode;
  }
  ++seen;
  forward(amat, iel, iint, kode, elconloc, emec, emec0, beta, xokl, voj, xkl, vj, ithermal, t1l, dtime, time, ttime,
          icmd, ielas, mi, nstate_, xstateini, xstate, stre, stiff);
}
