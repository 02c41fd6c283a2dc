! A Fortran host of the Abaqus convention calling UMAT: 37 arguments by
! reference, CMNAME's hidden length appended by the compiler, DDSDDE(NTENS,
! NTENS) and DFGRD1(3,3) column-major. The uniaxial worked example of the
! other library (F = diag(2, 1, 1), J = 2, the first viscous increment):
! sigma = F S F^T / J of its quoted S = (38.1, 149, 149), the same state.
! Then the same material in the general layout (NPROPS = 16, a WLF shift):
! at TEMP = T_ref the same stress to rounding, and warmer (T 293 -> 313,
! the branches relaxing faster) a lower one.
program fortran_abaqus_caller
  implicit none
  external umat
  character(len=80) :: cmname
  integer, parameter :: ntens = 6, nstatv = 24, nprops = 11, nprops_general = 16
  real(8) :: props_general(nprops_general), statev_general(nstatv), stress_general(ntens), ddsdde_general(ntens, ntens)
  real(8) :: stress(ntens), statev(nstatv), ddsdde(ntens, ntens), sse, spd, scd, rpl
  real(8) :: ddsddt(ntens), drplde(ntens), drpldt, stran(ntens), dstran(ntens), time(2), dtime
  real(8) :: temp, dtemp, predef(1), dpred(1), props(nprops), coords(3), drot(3,3), pnewdt, celent
  real(8) :: dfgrd0(3,3), dfgrd1(3,3)
  integer :: ndi, nshr, noel, npt, layer, kspt, jstep(4), kinc, a, b
  real(8), parameter :: quoted(3) = (/ 76.2d0, 74.5d0, 74.5d0 /)
  real(8), parameter :: tolerance(3) = (/ 0.1d0, 0.25d0, 0.25d0 /)

  cmname = 'VISCOHYPER'
  props = (/ 0.5d0, 0.1d0, 0.01d0, 0.05d0, 0.3d0, 0.2d0, 0.1d0, 0.1d0, 1.0d0, 10.0d0, 100.0d0 /)
  stress = 0d0
  statev = 0d0
  sse = 0d0; spd = 0d0; scd = 0d0; rpl = 0d0; drpldt = 0d0
  stran = 0d0; dstran = 0d0; time = 0d0; dtime = 0.1d0
  temp = 293d0; dtemp = 0d0; predef = 0d0; dpred = 0d0
  coords = 0d0; drot = 0d0; drot(1,1) = 1d0; drot(2,2) = 1d0; drot(3,3) = 1d0
  pnewdt = 1d0; celent = 1d0
  dfgrd0 = drot
  dfgrd1 = drot
  dfgrd1(1,1) = 2d0
  dstran(1) = log(2d0)   ! the logarithmic strain increment of the stretch
  ndi = 3; nshr = 3; noel = 1; npt = 1; layer = 1; kspt = 1; jstep = (/ 1, 1, 1, 0 /); kinc = 1

  call umat(stress, statev, ddsdde, sse, spd, scd, rpl, ddsddt, drplde, drpldt, stran, dstran, &
            time, dtime, temp, dtemp, predef, dpred, cmname, ndi, nshr, ntens, nstatv, props, &
            nprops, coords, drot, pnewdt, celent, dfgrd0, dfgrd1, noel, npt, layer, kspt, jstep, kinc)

  do a = 1, 3
    if (abs(stress(a) - quoted(a)) > tolerance(a)) then
      print '(a,i1,a,es24.16)', 'stress(', a, ') = ', stress(a)
      error stop 1
    end if
  end do
  if (any(stress(4:6) /= 0d0)) error stop 2
  if (abs(statev(1) - 0.387775d0) > 1d-6) error stop 3
  do a = 1, ntens
    do b = 1, ntens
      if (abs(ddsdde(a, b) - ddsdde(b, a)) > 1d-10 * abs(ddsdde(1, 1))) error stop 4
    end do
  end do
  if (ddsdde(1, 1) <= 0d0 .or. ddsdde(4, 4) <= 0d0) error stop 5
  if (pnewdt /= 1d0) error stop 6
  if (sse <= 0d0 .or. scd < 0d0) error stop 7

  props_general = (/ 0.5d0, 0.1d0, 0.01d0, 0.05d0, 100.0d0, 3d0, 1d0, 293d0, 8.86d0, 101.6d0, &
                     0.3d0, 0.1d0, 0.2d0, 1.0d0, 0.1d0, 10.0d0 /)
  statev_general = 0d0
  pnewdt = 1d0
  call umat(stress_general, statev_general, ddsdde_general, sse, spd, scd, rpl, ddsddt, drplde, drpldt, stran, &
            dstran, time, dtime, temp, dtemp, predef, dpred, cmname, ndi, nshr, ntens, nstatv, props_general, &
            nprops_general, coords, drot, pnewdt, celent, dfgrd0, dfgrd1, noel, npt, layer, kspt, jstep, kinc)
  if (pnewdt /= 1d0) error stop 8
  if (any(abs(stress_general - stress) > 1d-12 * abs(stress(1)))) error stop 9
  if (any(abs(statev_general - statev) > 1d-12)) error stop 10

  statev_general = 0d0
  dtemp = 20d0
  call umat(stress_general, statev_general, ddsdde_general, sse, spd, scd, rpl, ddsddt, drplde, drpldt, stran, &
            dstran, time, dtime, temp, dtemp, predef, dpred, cmname, ndi, nshr, ntens, nstatv, props_general, &
            nprops_general, coords, drot, pnewdt, celent, dfgrd0, dfgrd1, noel, npt, layer, kspt, jstep, kinc)
  if (pnewdt /= 1d0) error stop 11
  if (.not. (stress_general(1) < stress(1) - 0.1d0)) error stop 12
  print '(a,3f12.6)', 'fortran host (Abaqus convention): stress(1:3) =', stress(1:3)
  print '(a,3f12.6)', '  general layout, 293 -> 313 K (WLF):     ', stress_general(1:3)
end program fortran_abaqus_caller
