# Installs the library, its header, a CMake package (find_package(xmsolo)) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS xmsolo_library EXPORT xmsoloTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES "${PROJECT_SOURCE_DIR}/include/xmsolo/xmsolo.h" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/xmsolo)

set(xmsolo_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/xmsolo)
install(EXPORT xmsoloTargets NAMESPACE xmsolo:: DESTINATION ${xmsolo_cmake_dir})
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/xmsoloConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/xmsoloConfig.cmake" INSTALL_DESTINATION ${xmsolo_cmake_dir})
write_basic_package_version_file("${PROJECT_BINARY_DIR}/xmsoloConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/xmsoloConfig.cmake" "${PROJECT_BINARY_DIR}/xmsoloConfigVersion.cmake"
  DESTINATION ${xmsolo_cmake_dir})

# A static library needs the maths library its objects call into; a shared one brings it along.
if(BUILD_SHARED_LIBS)
  set(XMSOLO_PC_CFLAGS "-DXMSOLO_SHARED")
  set(XMSOLO_PC_LIBS "")
else()
  set(XMSOLO_PC_CFLAGS "")
  set(XMSOLO_PC_LIBS "-lm")
endif()
configure_file("${PROJECT_SOURCE_DIR}/cmake/xmsolo.pc.in" "${PROJECT_BINARY_DIR}/xmsolo.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/xmsolo.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The programs, for a distribution's package (the Debian package xmsolo-tools).
if(XMSOLO_INSTALL_TOOLS AND TARGET xmrender AND TARGET xmplay)
  install(TARGETS xmrender xmplay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES "${PROJECT_SOURCE_DIR}/tools/xmrender/xmrender.1" "${PROJECT_SOURCE_DIR}/tools/xmplay/xmplay.1"
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
