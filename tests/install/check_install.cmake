# What a user gets from cmake --install (-DMODE=install) or from unpacking
# the cpack archive (-DMODE=package), in a fresh folder WORK_DIR:
#   - the library under its own and its host-loadable name, the header, the
#     examples, README and LICENSE, and nothing internal to the build;
#   - the host-like probe loads the library under each name, resolves umat_
#     and reproduces the reference values;
#   - as a host finds it: the bare name libVISCOHYPER.so through
#     LD_LIBRARY_PATH (libVISCOHYPER.dll through PATH).
#   - with -DDRIVER=ON, the installed driver finds the installed library
#     beside it, and as a host does for --material @VISCOHYPER, and writes
#     the CSVs the Linux build recorded (compared by -DCOMPARE).
# -DPLATFORM=linux|windows and the variables of tests/install/CMakeLists.txt;
# on Windows also -DWINE and -DWINE_PREFIX.
file(REMOVE_RECURSE "${WORK_DIR}")
if(MODE STREQUAL "install")
  set(root "${WORK_DIR}/prefix")
  execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${root}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed:\n${log}")
  endif()
else()
  execute_process(COMMAND ${CPACK} --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}/packages"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  file(GLOB archive "${WORK_DIR}/packages/${PACKAGE_FILE_NAME}.*")
  if(NOT rc EQUAL 0 OR NOT archive)
    message(FATAL_ERROR "cpack made no ${PACKAGE_FILE_NAME} archive:\n${log}")
  endif()
  get_filename_component(archive_name "${archive}" NAME)
  message(STATUS "unpacking ${archive_name}")
  file(MAKE_DIRECTORY "${WORK_DIR}/unpacked")
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${archive}" WORKING_DIRECTORY "${WORK_DIR}/unpacked"
                  RESULT_VARIABLE rc)
  set(root "${WORK_DIR}/unpacked/${PACKAGE_FILE_NAME}")
  if(NOT rc EQUAL 0 OR NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "${archive_name} does not unpack into one folder ${PACKAGE_FILE_NAME}")
  endif()
endif()

set(errors "")
function(expect_file path)
  if(IS_SYMLINK "${root}/${path}" OR NOT EXISTS "${root}/${path}" OR IS_DIRECTORY "${root}/${path}")
    set(errors "${errors}\n  ${path}: missing or not a regular file" PARENT_SCOPE)
  endif()
endfunction()
# A relative link within its folder, so an unpacked tree works wherever it lands.
function(expect_link path target)
  if(NOT IS_SYMLINK "${root}/${path}")
    set(errors "${errors}\n  ${path}: missing or not a symbolic link" PARENT_SCOPE)
    return()
  endif()
  file(READ_SYMLINK "${root}/${path}" points_to)
  if(NOT points_to STREQUAL target OR NOT EXISTS "${root}/${path}")
    set(errors "${errors}\n  ${path} -> '${points_to}', expected -> '${target}'" PARENT_SCOPE)
  endif()
endfunction()
function(expect_absent pattern)
  file(GLOB_RECURSE found RELATIVE "${root}" "${root}/${pattern}")
  if(found)
    set(errors "${errors}\n  internal to the build: ${found}" PARENT_SCOPE)
  endif()
endfunction()

if(PLATFORM STREQUAL "linux")
  expect_file(${LIBDIR}/libviscohyper.so.${VERSION})
  expect_link(${LIBDIR}/libviscohyper.so.${SOVERSION} libviscohyper.so.${VERSION})
  expect_link(${LIBDIR}/libviscohyper.so libviscohyper.so.${SOVERSION})
  expect_link(${LIBDIR}/libVISCOHYPER.so libviscohyper.so.${SOVERSION})
  execute_process(COMMAND ${OBJDUMP} -p "${root}/${LIBDIR}/libviscohyper.so.${VERSION}" OUTPUT_VARIABLE table)
  if(NOT table MATCHES "SONAME +libviscohyper\\.so\\.${SOVERSION}\n")
    set(errors "${errors}\n  ${LIBDIR}/libviscohyper.so.${VERSION}: no SONAME libviscohyper.so.${SOVERSION}")
  endif()
  set(library_dir ${LIBDIR})
  set(host_name libVISCOHYPER.so)
  set(other_name libviscohyper.so)
else()
  expect_file(${BINDIR}/viscohyper.dll)
  expect_file(${BINDIR}/libVISCOHYPER.dll)
  expect_file(${LIBDIR}/libviscohyper.dll.a)
  if(EXISTS "${root}/${BINDIR}/viscohyper.dll" AND EXISTS "${root}/${BINDIR}/libVISCOHYPER.dll")
    file(SHA256 "${root}/${BINDIR}/viscohyper.dll" own)
    file(SHA256 "${root}/${BINDIR}/libVISCOHYPER.dll" alias)
    if(NOT own STREQUAL alias)
      set(errors "${errors}\n  ${BINDIR}/libVISCOHYPER.dll is not a copy of viscohyper.dll")
    endif()
  endif()
  set(library_dir ${BINDIR})
  set(host_name libVISCOHYPER.dll)
  set(other_name viscohyper.dll)
endif()
if(DRIVER)
  if(PLATFORM STREQUAL "linux")
    set(driver ${BINDIR}/viscohyper)
  else()
    set(driver ${BINDIR}/viscohyper.exe)
  endif()
  expect_file(${driver})
endif()
expect_file(include/viscohyper/umat.h)
expect_file(${DOCDIR}/README.md)
expect_file(${DOCDIR}/LICENSE)
expect_file(${DATADIR}/viscohyper/examples/solver-material.inp)
file(GLOB_RECURSE examples RELATIVE "${SOURCE_DIR}/examples" "${SOURCE_DIR}/examples/*")
foreach(example IN LISTS examples)
  expect_file(${DATADIR}/viscohyper/examples/${example})
endforeach()
expect_absent("*viscohyper_core*")
expect_absent("*reference_cases*")
expect_absent("*compare_csv*")
expect_absent("*driver_core*")

if(errors)
  message(FATAL_ERROR "layout of ${root}:${errors}")
endif()
message(STATUS "layout of ${root}: complete")

if(PLATFORM STREQUAL "windows")
  include(${CMAKE_CURRENT_LIST_DIR}/../windows/wine.cmake)
  vh_wine_usable(usable)
  if(NOT usable)
    return()
  endif()
endif()

function(probe what library)
  message(STATUS "loading ${what}")
  if(PLATFORM STREQUAL "windows")
    vh_wine_run(rc "${program}" "${library}" --check "${REFERENCE}")
  else()
    execute_process(COMMAND "${program}" "${library}" --check "${REFERENCE}" RESULT_VARIABLE rc)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: the reference cases failed (exit ${rc})")
  endif()
endfunction()

set(program "${PROBE}")
probe("${library_dir}/${host_name}" "${root}/${library_dir}/${host_name}")
probe("${library_dir}/${other_name}" "${root}/${library_dir}/${other_name}")

# The bare name, found only through the search path: the probe runs from a
# folder of its own, away from the build tree's copies of the library.
get_filename_component(probe_name "${PROBE}" NAME)
file(COPY "${PROBE}" DESTINATION "${WORK_DIR}/host")
set(program "${WORK_DIR}/host/${probe_name}")
if(PLATFORM STREQUAL "windows")
  string(REPLACE "/" "\\" windows_dir "Z:${root}/${library_dir}")
  set(ENV{WINEPATH} "${windows_dir}")
  probe("${host_name} through PATH=${windows_dir}" "${host_name}")
else()
  set(ENV{LD_LIBRARY_PATH} "${root}/${library_dir}")
  probe("${host_name} through LD_LIBRARY_PATH=${root}/${library_dir}" "${host_name}")
endif()

if(NOT DRIVER)
  return()
endif()

# run_driver(<what> <expected library> <csv> <reference csv> args...): runs
# the installed driver, which must name the expected library in its summary
# and write the reference CSV.
function(run_driver what library csv reference)
  message(STATUS "installed driver: ${what}")
  if(PLATFORM STREQUAL "windows")
    vh_wine_run(rc "${root}/${driver}" ${ARGN})
    set(output "${VH_WINE_OUTPUT}")
    # The summary names the library as Windows does: Z:\dir\file.
    string(REPLACE "\\" "/" output "${output}")
    string(REPLACE "Z:/" "/" output "${output}")
    string(REPLACE "\r" "" output "${output}")
  else()
    execute_process(COMMAND "${root}/${driver}" ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
    message("${output}")
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: viscohyper exited with ${rc}")
  endif()
  string(FIND "${output}" "library   ${library}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what}: the summary does not name the library ${library}")
  endif()
  if(PLATFORM STREQUAL "windows")
    vh_wine_run(rc "${COMPARE}" "${csv}" "${reference}")
  else()
    execute_process(COMMAND "${COMPARE}" "${csv}" "${reference}" RESULT_VARIABLE rc)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: ${csv} disagrees with ${reference}")
  endif()
endfunction()

# The default library: the installed one beside the program, whatever the
# search path says.
unset(ENV{LD_LIBRARY_PATH})
unset(ENV{WINEPATH})
if(PLATFORM STREQUAL "windows")
  set(default_library ${root}/${BINDIR}/viscohyper.dll)
else()
  set(default_library ${root}/${LIBDIR}/libviscohyper.so)
endif()
run_driver("viscohyper run (default library)" "${default_library}"
           "${WORK_DIR}/default.csv" "${DRIVER_REFERENCE_DIR}/driver_default.csv"
           run --csv "${WORK_DIR}/default.csv")

# The library a host loads for the material @VISCOHYPER, through the search
# path, with an installed example.
if(PLATFORM STREQUAL "windows")
  set(ENV{WINEPATH} "${windows_dir}")
else()
  set(ENV{LD_LIBRARY_PATH} "${root}/${library_dir}")
endif()
run_driver("viscohyper run --material @VISCOHYPER" "${root}/${library_dir}/${host_name}"
           "${WORK_DIR}/relaxation.csv" "${DRIVER_REFERENCE_DIR}/driver_relaxation.csv"
           run --material @VISCOHYPER --state --csv "${WORK_DIR}/relaxation.csv"
           "${root}/${DATADIR}/viscohyper/examples/relaxation.toml")
