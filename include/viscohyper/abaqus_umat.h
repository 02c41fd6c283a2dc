/* The host entry of the Abaqus-convention library (libviscohyperabaqus): the
 * material as a solver following the Abaqus UMAT convention calls it, 37
 * arguments by reference and the hidden length of CMNAME by value. Fortran
 * column-major arrays: DDSDDE(NTENS, NTENS), DROT, DFGRD0 and DFGRD1 (3, 3).
 *
 * Reads DFGRD0, DFGRD1, DTIME, NDI, NSHR, NTENS, NSTATV, PROPS(1..NPROPS),
 * NPROPS, STATEV(1..6+6N), PNEWDT, SSE and SCD (the start's, as the
 * convention passes them: SSE carries the energy the branches hold), whether
 * DSTRAN is all zero (with a
 * changed stretch: the start strain with a trial DFGRD1, computed at DFGRD0)
 * and, for a material with a temperature shift, TEMP and DTEMP (the branches
 * advance by the reduced time from TEMP to TEMP + DTEMP). NPROPS = 11 is the
 * three-branch layout (N = 3), NPROPS = 10 + 2N the general one, as the other
 * library reads them. No temperature is kept in STATEV: slots past 6 + 6N
 * (the two the other library keeps for a shifted material) are not touched.
 * Writes STRESS (Cauchy, 11 22 33 12 13 23 as NDI/NSHR select),
 * STATEV(1..6+6N), DDSDDE, SSE, SCD and, only to lower it,
 * PNEWDT. STRESS is not read: the stress follows from DFGRD1 and STATEV. */
#ifndef VISCOHYPER_ABAQUS_UMAT_H
#define VISCOHYPER_ABAQUS_UMAT_H

#include <stddef.h>

#if defined(_WIN32)
#  if defined(VISCOHYPER_BUILDING_LIBRARY)
#    define VISCOHYPER_ABAQUS_EXPORT __declspec(dllexport)
#  else
#    define VISCOHYPER_ABAQUS_EXPORT
#  endif
#else
#  define VISCOHYPER_ABAQUS_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*abaqus_umat_function)(
    double* stress, double* statev, double* ddsdde, double* sse, double* spd, double* scd, double* rpl,
    double* ddsddt, double* drplde, double* drpldt, const double* stran, const double* dstran, const double* time,
    const double* dtime, const double* temp, const double* dtemp, const double* predef, const double* dpred,
    const char* cmname, const int* ndi, const int* nshr, const int* ntens, const int* nstatv, const double* props,
    const int* nprops, const double* coords, const double* drot, double* pnewdt, const double* celent,
    const double* dfgrd0, const double* dfgrd1, const int* noel, const int* npt, const int* layer, const int* kspt,
    const int* jstep, const int* kinc, size_t cmname_length);

/* A host that also declares the other convention's umat_ defines
 * VISCOHYPER_ABAQUS_TYPE_ONLY and takes the function type alone. */
#ifndef VISCOHYPER_ABAQUS_TYPE_ONLY
VISCOHYPER_ABAQUS_EXPORT void umat_(
    double* stress, double* statev, double* ddsdde, double* sse, double* spd, double* scd, double* rpl,
    double* ddsddt, double* drplde, double* drpldt, const double* stran, const double* dstran, const double* time,
    const double* dtime, const double* temp, const double* dtemp, const double* predef, const double* dpred,
    const char* cmname, const int* ndi, const int* nshr, const int* ntens, const int* nstatv, const double* props,
    const int* nprops, const double* coords, const double* drot, double* pnewdt, const double* celent,
    const double* dfgrd0, const double* dfgrd1, const int* noel, const int* npt, const int* layer, const int* kspt,
    const int* jstep, const int* kinc, size_t cmname_length);
#endif

#ifdef __cplusplus
}
#endif

/* PNEWDT asked for by a collapsed element (det DFGRD1 <= this J) and by a
 * plane-stress thickness iteration that does not converge. */
#define VISCOHYPER_ABAQUS_COLLAPSED_J 1e-3
#define VISCOHYPER_ABAQUS_PNEWDT_CUTBACK 0.25
/* PNEWDT with the NaN stress of inputs that make no material. */
#define VISCOHYPER_ABAQUS_PNEWDT_FAILURE 0.01

#endif
