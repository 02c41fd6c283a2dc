! A Fortran host's call of the material: the 25 arguments by reference, the
! character argument's hidden length appended by the compiler, state arrays
! dimensioned (nstate_, mi(1), *). Checks the stress of the first viscous
! increment of the uniaxial worked example (C = diag(4, 1, 1), J = 2), in
! the eleven-constant layout and in the general one (the same three
! branches, WLF-shifted but at T_ref), which must agree bit for bit.
program fortran_caller
  implicit none
  external umat
  character(len=80) :: amat
  integer :: iel, iint, kode, ithermal, icmd, ielas, mi(1), nstate_
  real(8) :: elconloc(11), emec(6), emec0(6), beta(6), xokl(3,3), voj, xkl(3,3)
  real(8) :: vj, t1l, dtime, time, ttime
  real(8) :: xstateini(24,2,1), xstate(24,2,1), stre(6), stiff(21)
  real(8) :: general(16), gstateini(26,2,1), gstate(26,2,1), gstre(6), gstiff(21), gvj
  integer :: gkode, gnstate
  real(8), parameter :: quoted(3) = (/ 38.1d0, 149.0d0, 149.0d0 /)
  real(8), parameter :: tolerance(3) = (/ 0.05d0, 0.5d0, 0.5d0 /)
  integer :: m

  amat = '@VISCOHYPER'
  iel = 1
  iint = 2
  kode = -111
  elconloc = (/ 0.5d0, 0.1d0, 0.01d0, 0.05d0, 0.3d0, 0.2d0, 0.1d0, 0.1d0, 1.0d0, 10.0d0, 100.0d0 /)
  emec = (/ 1.5d0, 0d0, 0d0, 0d0, 0d0, 0d0 /)
  emec0 = 0d0
  beta = 0d0
  xokl = 0d0
  xkl = 0d0
  voj = 1d0
  vj = 2d0
  ithermal = 0
  t1l = 293d0
  dtime = 0.1d0
  time = 0.1d0
  ttime = 0d0
  icmd = 0
  ielas = 0
  mi(1) = 2
  nstate_ = 24
  xstateini = 0d0
  xstate = -1d0

  call umat(amat, iel, iint, kode, elconloc, emec, emec0, beta, xokl, voj, xkl, vj, &
            ithermal, t1l, dtime, time, ttime, icmd, ielas, mi, nstate_, &
            xstateini, xstate, stre, stiff)

  do m = 1, 3
    if (abs(stre(m) - quoted(m)) > tolerance(m)) then
      print '(a,i1,a,es24.16)', 'stre(', m, ') = ', stre(m)
      error stop 1
    end if
  end do
  do m = 4, 6
    if (stre(m) /= 0d0) error stop 2
  end do
  ! The addressed point is iint = 2: its column holds the new state, point 1's is untouched.
  if (abs(xstate(1,2,1) - 0.387775d0) > 1d-6) error stop 3
  if (any(xstate(:,1,1) /= -1d0)) error stop 4
  if (stiff(1) <= 0d0) error stop 5

  ! w1_0, w1_1, w1_2, w2_0, bulk, N, shift, T_ref, c1, c2, then (g_n, tau_n).
  general = (/ 0.5d0, 0.1d0, 0.01d0, 0.05d0, 100.0d0, 3d0, 1d0, 293d0, 17.44d0, 51.6d0, &
               0.3d0, 0.1d0, 0.2d0, 1.0d0, 0.1d0, 10.0d0 /)
  gkode = -100 - 16
  gnstate = 26
  ithermal = 1
  gvj = 2d0
  gstateini = 0d0
  gstate = -1d0
  call umat(amat, iel, iint, gkode, general, emec, emec0, beta, xokl, voj, xkl, gvj, &
            ithermal, t1l, dtime, time, ttime, icmd, ielas, mi, gnstate, &
            gstateini, gstate, gstre, gstiff)
  if (any(gstre /= stre)) error stop 6
  if (any(gstiff /= stiff)) error stop 7
  if (any(gstate(1:24,2,1) /= xstate(:,2,1))) error stop 8
  ! The temperature slots: stored, and the temperature of the call.
  if (gstate(25,2,1) /= 1d0 .or. gstate(26,2,1) /= t1l) error stop 9
  if (any(gstate(:,1,1) /= -1d0)) error stop 10
  print '(a,3f12.6)', 'fortran host: stre(1:3) =', stre(1:3)
end program fortran_caller
