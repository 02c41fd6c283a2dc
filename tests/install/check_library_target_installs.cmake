# A build tree in which only the library target was built (as tools/run
# builds only what it runs) installs completely: the host-loadable name is
# made by linking the library, not by a target of its own.
# -DSOURCE_DIR, -DWORK_DIR, -DGENERATOR, -DLIBDIR, -DHOST_NAME.
file(REMOVE_RECURSE "${WORK_DIR}")
foreach(step
    "${CMAKE_COMMAND};-S;${SOURCE_DIR};-B;${WORK_DIR}/build;-G;${GENERATOR};-DCMAKE_BUILD_TYPE=Release;-DVISCOHYPER_BUILD_DRIVER=OFF;-DVISCOHYPER_ENABLE_TESTS=OFF"
    "${CMAKE_COMMAND};--build;${WORK_DIR}/build;--target;viscohyper"
    "${CMAKE_COMMAND};--install;${WORK_DIR}/build;--prefix;${WORK_DIR}/prefix")
  execute_process(COMMAND ${step} RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    list(JOIN step " " shown)
    message(FATAL_ERROR "${shown} failed:\n${log}")
  endif()
endforeach()
if(NOT EXISTS "${WORK_DIR}/prefix/${LIBDIR}/${HOST_NAME}")
  message(FATAL_ERROR "the install has no ${LIBDIR}/${HOST_NAME}")
endif()
message(STATUS "installed ${LIBDIR}/${HOST_NAME} after building the library target alone")
