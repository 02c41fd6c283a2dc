/* What the umat_ recorder keeps of one call: every input the material reads,
 * enough to replay the call against the real library. */
#ifndef VISCOHYPER_BENCH_RECORDED_CALL_H
#define VISCOHYPER_BENCH_RECORDED_CALL_H

#include "viscohyper/umat.h"

#define VH_RECORDED_STATE 24

typedef struct {
  double elconloc[11];
  double emec[6];
  double vj;
  double dtime;
  double xstateini[VH_RECORDED_STATE]; /* slots 1-24 of the point's column */
  int icmd;
  int kode;
} vh_recorded_call;

/* Records into buffer[0 .. capacity) and forwards every call to `real`. */
typedef void (*vh_recorder_begin_function)(umat_function real, vh_recorded_call* buffer, long capacity);
/* Stops recording; returns the number of calls seen (which may exceed the capacity). */
typedef long (*vh_recorder_end_function)(void);

#endif
