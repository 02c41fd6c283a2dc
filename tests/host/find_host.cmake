# Finds the real solver for the host tests and writes its path to PATH_FILE:
# VISCOHYPER_HOST when set, else what tools/solver builds from ARCHIVE (it
# caches the binary, so a second build is instant). Without either, PATH_FILE
# is left empty and the tests skip. A build that fails stops here with its log.
#   cmake -DSOLVER_SCRIPT=tools/solver -DARCHIVE=... -DPATH_FILE=... -P find_host.cmake
if(DEFINED ENV{VISCOHYPER_HOST} AND NOT "$ENV{VISCOHYPER_HOST}" STREQUAL "")
  if(NOT EXISTS "$ENV{VISCOHYPER_HOST}")
    message(FATAL_ERROR "VISCOHYPER_HOST names $ENV{VISCOHYPER_HOST}, which does not exist")
  endif()
  file(WRITE "${PATH_FILE}" "$ENV{VISCOHYPER_HOST}\n")
  message(STATUS "real host: $ENV{VISCOHYPER_HOST} (VISCOHYPER_HOST)")
  return()
endif()
if(ARCHIVE STREQUAL "" OR NOT EXISTS "${ARCHIVE}")
  file(WRITE "${PATH_FILE}" "")
  message(STATUS "no real host: VISCOHYPER_HOST is unset and there is no solver source archive "
                 "(VISCOHYPER_SOLVER_ARCHIVE: '${ARCHIVE}'); the real-host tests are skipped")
  return()
endif()
string(TIMESTAMP started "%s")
execute_process(COMMAND bash "${SOLVER_SCRIPT}" "${ARCHIVE}" OUTPUT_VARIABLE host ERROR_VARIABLE log
                RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
string(TIMESTAMP finished "%s")
math(EXPR seconds "${finished} - ${started}")
if(NOT status EQUAL 0 OR NOT EXISTS "${host}")
  file(WRITE "${PATH_FILE}" "")
  # The end of what the script said: the failing step and where its log is.
  string(LENGTH "${log}" length)
  if(length GREATER 3000)
    math(EXPR from "${length} - 3000")
    string(SUBSTRING "${log}" ${from} -1 log)
  endif()
  message(FATAL_ERROR "building the real host with ${SOLVER_SCRIPT} ${ARCHIVE} failed (exit ${status}, after ${seconds} s):\n${log}")
endif()
file(WRITE "${PATH_FILE}" "${host}\n")
message(STATUS "real host: ${host} (${SOLVER_SCRIPT} ${ARCHIVE}, ${seconds} s)")
