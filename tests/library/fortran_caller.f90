! A Fortran host's call of the material: the 25 arguments by reference, the
! character argument's hidden length appended by the compiler, state arrays
! dimensioned (nstate_, mi(1), *). Checks the stress of the first viscous
! increment of the uniaxial worked example (C = diag(4, 1, 1), J = 2).
program fortran_caller
  implicit none
  external umat
  character(len=80) :: amat
  integer :: iel, iint, kode, ithermal, icmd, ielas, mi(1), nstate_
  real(8) :: elconloc(11), emec(6), emec0(6), beta(6), xokl(3,3), voj, xkl(3,3)
  real(8) :: vj, t1l, dtime, time, ttime
  real(8) :: xstateini(24,2,1), xstate(24,2,1), stre(6), stiff(21)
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
  print '(a,3f12.6)', 'fortran host: stre(1:3) =', stre(1:3)
end program fortran_caller
