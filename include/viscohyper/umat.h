/* The host entry of the material, as a solver following the CalculiX
 * user-material convention calls it: 25 arguments, all by reference,
 * Fortran-style column-major arrays numbered from 1 by the host.
 *
 * xstateini and xstate may be the same array: every read of the start-of-
 * increment state happens before any write of the end-of-increment state.
 *
 * J is the host's vj, except when ielas = 1: a host's linear predictor call
 * passes the start-of-increment strain with the trial deformation's vj, and
 * its J is then sqrt(det(I + 2 emec)), with vj left as passed. Of the other
 * arguments only iel, iint, elconloc(1..11), emec(1..6), dtime, icmd, mi(1)
 * and nstate_ are read; nothing after the 25th argument is. */
#ifndef VISCOHYPER_UMAT_H
#define VISCOHYPER_UMAT_H

#if defined(_WIN32)
#  if defined(VISCOHYPER_BUILDING_LIBRARY)
#    define VISCOHYPER_EXPORT __declspec(dllexport)
#  else
#    define VISCOHYPER_EXPORT
#  endif
#else
#  define VISCOHYPER_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Signature shared by the library's definition and every caller that
 * resolves the symbol at run time (dlsym / GetProcAddress). */
typedef void (*umat_function)(const char* amat, const int* iel, const int* iint, const int* kode,
                              const double* elconloc, const double* emec, const double* emec0,
                              const double* beta, const double* xokl, const double* voj,
                              const double* xkl, double* vj, const int* ithermal, const double* t1l,
                              const double* dtime, const double* time, const double* ttime,
                              const int* icmd, const int* ielas, const int* mi, const int* nstate_,
                              const double* xstateini, double* xstate, double* stre, double* stiff);

VISCOHYPER_EXPORT void umat_(const char* amat, const int* iel, const int* iint, const int* kode,
                             const double* elconloc, const double* emec, const double* emec0,
                             const double* beta, const double* xokl, const double* voj,
                             const double* xkl, double* vj, const int* ithermal, const double* t1l,
                             const double* dtime, const double* time, const double* ttime,
                             const int* icmd, const int* ielas, const int* mi, const int* nstate_,
                             const double* xstateini, double* xstate, double* stre, double* stiff);

#ifdef __cplusplus
}
#endif

/* Host-side sizes of the contract. */
#define VISCOHYPER_CONSTANT_COUNT 11
#define VISCOHYPER_STATE_VARIABLE_COUNT 24
#define VISCOHYPER_STIFFNESS_COUNT 21
/* ielas of a host's linear predictor call. */
#define VISCOHYPER_IELAS_LINEAR_PREDICTOR 1

#endif
