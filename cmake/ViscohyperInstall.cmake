# Install layout and packages (cmake --install, cpack).
#
#   Linux                                   Windows
#   lib/libviscohyper.so.1.0.0 (+ .so.1, .so)  bin/viscohyper.dll
#   lib/libVISCOHYPER.so -> libviscohyper.so.1  bin/libVISCOHYPER.dll (a copy)
#                                           lib/libviscohyper.dll.a
#   lib/libviscohyperabaqus.so.1.0.0 (+ .so.1, .so)  bin/viscohyperabaqus.dll
#   lib/libVISCOHYPERABAQUS.so -> libviscohyperabaqus.so.1  bin/libVISCOHYPERABAQUS.dll (a copy)
#                                           lib/libviscohyperabaqus.dll.a
#   include/viscohyper/umat.h, abaqus_umat.h, share/viscohyper/examples/ and data/, share/doc/viscohyper/
#
# A host resolving the material @VISCOHYPER upper-cases the name and loads
# libVISCOHYPER.so (libVISCOHYPER.dll) from its library search path; that
# alias sits beside the library in the build tree as in an install. Programs
# (the driver) add their own install(TARGETS ... RUNTIME DESTINATION
# ${CMAKE_INSTALL_BINDIR}) and join the same packages.
include(GNUInstallDirs)

install(TARGETS viscohyper viscohyper_abaqus
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The alias VISCOHYPER_HOST_NAME is made in the build tree whenever the
# library is linked (src/CMakeLists.txt), so every build tree installs.
if(WIN32)
  # Copied from the installed DLL, so a stripped install (cpack) strips both.
  install(CODE "
    set(_vh_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(INSTALL \"\${_vh_bin}/$<TARGET_FILE_NAME:viscohyper>\" DESTINATION \"\${_vh_bin}\"
         RENAME ${VISCOHYPER_HOST_NAME})
    file(INSTALL \"\${_vh_bin}/$<TARGET_FILE_NAME:viscohyper_abaqus>\" DESTINATION \"\${_vh_bin}\"
         RENAME ${VISCOHYPER_ABAQUS_HOST_NAME})")
else()
  install(FILES $<TARGET_FILE_DIR:viscohyper>/${VISCOHYPER_HOST_NAME}
                $<TARGET_FILE_DIR:viscohyper_abaqus>/${VISCOHYPER_ABAQUS_HOST_NAME}
          DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/include/viscohyper/umat.h ${PROJECT_SOURCE_DIR}/include/viscohyper/abaqus_umat.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/viscohyper)
# Examples and data side by side as in the source tree, folders whole, so the
# examples' relative paths (fit-treloar/fit.toml -> ../../data/...) hold in
# an install and an unpacked package alike.
# The mesh script of examples/solver/ keeps its execute bit.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/viscohyper/examples
        USE_SOURCE_PERMISSIONS)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/viscohyper/data)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Packages: viscohyper-<version>-Linux-x86_64.tar.gz from a native build,
# viscohyper-<version>-win64.zip from the mingw-w64 cross build, each with one
# top-level folder holding the install layout above.
set(CPACK_PACKAGE_NAME viscohyper)
set(CPACK_PACKAGE_VENDOR "the viscohyper developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()
# include(CPack) leaves CPACK_PACKAGE_FILE_NAME set to the source package's.
set(VISCOHYPER_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_FILE_NAME ${VISCOHYPER_PACKAGE_FILE_NAME})
# The debug information of RelWithDebInfo stays in the build tree.
set(CPACK_STRIP_FILES TRUE)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
include(CPack)
