# Running Windows programs of a cross build under wine, from cmake -P
# scripts: headless, quiet, in a throwaway 64-bit prefix of the build tree.
# Callers define WINE (the wine64 loader) and WINE_PREFIX.
#
# A prefix that cannot be created is recorded in WINE_PREFIX.unusable with
# the reason; every later run then reports "SKIPPED: wine cannot run here"
# (the tests' SKIP_REGULAR_EXPRESSION) instead of failing.

function(vh_wine_environment)
  set(ENV{WINEPREFIX} "${WINE_PREFIX}")
  set(ENV{WINEARCH} win64)
  set(ENV{WINEDEBUG} -all)
  # No Mono or Gecko installers (they would ask through a dialog).
  set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
  unset(ENV{DISPLAY})
  unset(ENV{WAYLAND_DISPLAY})
endfunction()

# vh_wine_usable(<var>): FALSE, after printing the skip message, when the
# prefix was found unusable; stops when it was never created.
function(vh_wine_usable var)
  if(EXISTS "${WINE_PREFIX}.unusable")
    file(READ "${WINE_PREFIX}.unusable" reason)
    message("SKIPPED: wine cannot run here: ${reason}")
    set(${var} FALSE PARENT_SCOPE)
    return()
  endif()
  if(NOT EXISTS "${WINE_PREFIX}/system.reg")
    message(FATAL_ERROR "no wine prefix at ${WINE_PREFIX}: the test windows_wine_prefix creates it")
  endif()
  set(${var} TRUE PARENT_SCOPE)
endfunction()

# vh_wine_run(<result-var> program [args...]): runs the program under wine
# and prints its output afterwards; sets <result-var> to its exit status and
# VH_WINE_OUTPUT to the output.
# The output goes through a file, not a pipe: the wineserver and the wine
# services that a run may start outlive it, and a pipe they inherit would
# hold the caller until they exit.
function(vh_wine_run result)
  vh_wine_environment()
  string(RANDOM LENGTH 12 run)
  set(log "${WINE_PREFIX}.logs/${run}.log")
  file(MAKE_DIRECTORY "${WINE_PREFIX}.logs")
  execute_process(COMMAND ${WINE} ${ARGN} RESULT_VARIABLE rc OUTPUT_FILE "${log}" ERROR_FILE "${log}")
  file(READ "${log}" output)
  file(REMOVE "${log}")
  string(STRIP "${output}" output)
  if(output)
    message("${output}")
  endif()
  set(${result} ${rc} PARENT_SCOPE)
  set(VH_WINE_OUTPUT "${output}" PARENT_SCOPE)
endfunction()

# vh_arguments_after_separator(<var>): the arguments of cmake -P SCRIPT after "--".
function(vh_arguments_after_separator var)
  set(arguments "")
  set(after_separator FALSE)
  foreach(i RANGE 1 ${CMAKE_ARGC})
    if(i EQUAL CMAKE_ARGC)
      break()
    endif()
    if(after_separator)
      list(APPEND arguments "${CMAKE_ARGV${i}}")
    elseif(CMAKE_ARGV${i} STREQUAL "--")
      set(after_separator TRUE)
    endif()
  endforeach()
  set(${var} "${arguments}" PARENT_SCOPE)
endfunction()
