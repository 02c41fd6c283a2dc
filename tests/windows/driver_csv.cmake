# A run of the cross-built driver under wine whose CSV must agree with the
# Linux build's record of the same run:
#   cmake -DWINE=<wine64> -DWINE_PREFIX=<dir> -DCOMPARE=<compare_csv.exe>
#         -DOUTPUT=<csv the run writes> -DREFERENCE=<csv of the Linux build>
#         -P driver_csv.cmake -- <viscohyper.exe> run ... --csv <OUTPUT>
include(${CMAKE_CURRENT_LIST_DIR}/wine.cmake)

vh_wine_usable(usable)
if(NOT usable)
  return()
endif()
if(NOT EXISTS "${REFERENCE}")
  message(FATAL_ERROR "no Linux record ${REFERENCE}: build the Linux tree that VISCOHYPER_LINUX_REFERENCE points into")
endif()

vh_arguments_after_separator(command)

# A CSV of an earlier run must not stand in for this one's.
file(REMOVE "${OUTPUT}")
vh_wine_run(rc ${command})
if(NOT rc EQUAL 0 OR NOT EXISTS "${OUTPUT}")
  message(FATAL_ERROR "under wine, '${command}' exited with ${rc}")
endif()
vh_wine_run(rc "${COMPARE}" "${OUTPUT}" "${REFERENCE}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Windows driver's ${OUTPUT} disagrees with the Linux driver's ${REFERENCE}")
endif()
