# The solver's stock build (its Makefile.inc lists the sources) with SPOOLES,
# ARPACK, LAPACK and BLAS from Debian, OpenMP, and shared-library (external)
# materials enabled, which distribution packages leave out. Used by
# tools/solver; run in the source folder as make -f solver.mk ccx_ext.
CFLAGS = -Wall -O2 -I/usr/include/spooles -DARCH="Linux" -DSPOOLES -DARPACK -DMATRIXSTORAGE -DNETWORKOUT -DCALCULIX_EXTERNAL_BEHAVIOURS_SUPPORT -fopenmp
FFLAGS = -Wall -O2 -cpp -fopenmp

CC=cc
FC=gfortran

.c.o :
	$(CC) $(CFLAGS) -c $<
.f.o :
	$(FC) $(FFLAGS) -c $<

include Makefile.inc

SCCXMAIN = CalculiX.c

OCCXF = $(SCCXF:.f=.o)
OCCXC = $(SCCXC:.c=.o)
OCCXMAIN = $(SCCXMAIN:.c=.o)

LIBS = -lspooles -larpack -llapack -lblas -lpthread -lm -lc -ldl

ccx_ext: $(OCCXMAIN) CalculiX.a
	./date.pl; $(CC) $(CFLAGS) -c CalculiX.c; $(FC) -Wall -O2 -o $@ $(OCCXMAIN) CalculiX.a $(LIBS) -fopenmp

CalculiX.a: $(OCCXF) $(OCCXC)
	ar vr $@ $?
