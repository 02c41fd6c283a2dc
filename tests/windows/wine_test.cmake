# The steps of the wine tests, run by CTest:
#   -DACTION=prefix    create the prefix (fixture setup), timed
#   -DACTION=run       run a program: cmake ... -P wine_test.cmake -- PROGRAM ARGS...
#   -DACTION=shutdown  stop this prefix's wineserver (fixture cleanup)
# with -DWINE=<wine64> -DWINE_PREFIX=<dir> [-DWINESERVER=<wineserver>].
include(${CMAKE_CURRENT_LIST_DIR}/wine.cmake)

# A persistent wineserver for the tests of this prefix: one that exits a few
# seconds after its last client can be met by the next client as it goes
# ("wine client error:0: recvmsg: Connection reset by peer"), which under a
# loaded machine failed a test now and then. It daemonizes, so its output goes
# to a file, not a pipe that would hold execute_process until it exits.
function(vh_start_persistent_wineserver)
  if(WINESERVER)
    vh_wine_environment()
    execute_process(COMMAND ${WINESERVER} -p OUTPUT_FILE "${WINE_PREFIX}.wineserver.log"
                    ERROR_FILE "${WINE_PREFIX}.wineserver.log")
  endif()
endfunction()

if(ACTION STREQUAL "prefix")
  file(REMOVE "${WINE_PREFIX}.unusable")
  if(EXISTS "${WINE_PREFIX}/system.reg")
    message(STATUS "wine prefix ${WINE_PREFIX} exists")
    vh_start_persistent_wineserver()
    return()
  endif()
  file(REMOVE_RECURSE "${WINE_PREFIX}")
  string(TIMESTAMP start "%s")
  vh_wine_run(rc wineboot --init)
  # The registry files are written when the server exits.
  if(WINESERVER)
    execute_process(COMMAND ${WINESERVER} -w)
  endif()
  string(TIMESTAMP stop "%s")
  math(EXPR seconds "${stop} - ${start}")
  if(NOT rc EQUAL 0 OR NOT EXISTS "${WINE_PREFIX}/system.reg")
    file(WRITE "${WINE_PREFIX}.unusable" "'${WINE} wineboot --init' exited with ${rc} (its output is in the log of the test windows_wine_prefix)")
    message("SKIPPED: wine cannot run here: wineboot exited with ${rc} after ${seconds} s")
    return()
  endif()
  message(STATUS "wine prefix ${WINE_PREFIX} created in ${seconds} s")
  vh_start_persistent_wineserver()
elseif(ACTION STREQUAL "run")
  vh_wine_usable(usable)
  if(NOT usable)
    return()
  endif()
  vh_arguments_after_separator(command)
  vh_wine_run(rc ${command})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "under wine, '${command}' exited with ${rc}")
  endif()
elseif(ACTION STREQUAL "shutdown")
  vh_wine_environment()
  if(WINESERVER)
    # -k exits with 1 when no server of this prefix runs: nothing to stop.
    execute_process(COMMAND ${WINESERVER} -k OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND ${WINESERVER} -w OUTPUT_QUIET ERROR_QUIET)
  endif()
else()
  message(FATAL_ERROR "ACTION must be prefix, run or shutdown, not '${ACTION}'")
endif()
