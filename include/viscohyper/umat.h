/* The host entry of the material, as a solver following the CalculiX
 * user-material convention calls it: 25 arguments, all by reference,
 * Fortran-style column-major arrays numbered from 1 by the host.
 *
 * kode = -100 - (number of constants) chooses the layout of elconloc:
 *   11 constants: w1_0, w1_1, w1_2, w2_0, g1, g2, g3, tau1, tau2, tau3, bulk
 *     (three branches, no temperature shift; 24 state variables);
 *   10 + 2N constants, 1 <= N <= VISCOHYPER_MAX_BRANCHES: w1_0, w1_1, w1_2,
 *     w2_0, bulk, N, shift, T_ref, c1, c2, g1, tau1, ..., gN, tauN
 *     (shift 0 none, 1 WLF, 2 Arrhenius; 6 + 6N state variables, 2 more
 *     when shifted: a "temperature stored" flag and the last temperature).
 * A count with no layout, constants that make no material (K <= 0,
 * 2 (w1_0 + w2_0) <= 0, g_n < 0, tau_n < 0, anything non-finite, a bad N or
 * shift) and too few state variables (nstate_) give NaN in stre and, unless
 * icmd = 3, in stiff, and write no state: the host's iteration fails.
 *
 * xstateini and xstate may be the same array: every read of the start-of-
 * increment state happens before any write of the end-of-increment state.
 *
 * J is the host's vj, except when ielas = 1: a host's linear predictor call
 * passes the start-of-increment strain with the trial deformation's vj, and
 * its J is then sqrt(det(I + 2 emec)), with vj left as passed. Of the other
 * arguments only iel, iint, kode, elconloc, emec(1..6), dtime, icmd, mi(1)
 * and nstate_ are read, and ithermal(1) and t1l (the temperature at the end
 * of the increment) for a shifted material; nothing after the 25th argument
 * is. */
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

/* Host-side sizes of the contract: the three-branch layout, and the bounds
 * of the general one. */
#define VISCOHYPER_CONSTANT_COUNT 11
#define VISCOHYPER_STATE_VARIABLE_COUNT 24
#define VISCOHYPER_MAX_BRANCHES 20
#define VISCOHYPER_GENERAL_HEADER_COUNT 10
#define VISCOHYPER_STIFFNESS_COUNT 21
/* ielas of a host's linear predictor call. */
#define VISCOHYPER_IELAS_LINEAR_PREDICTOR 1

#endif
