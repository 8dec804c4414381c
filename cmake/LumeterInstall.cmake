# Installation of the project library for host programs: libgabbro and
# libvux with their public headers, the image and mesh file plug-ins, and a
# CMake package, so that a host finds the library with find_package(vux) and
# links the imported target vux::vux.
#
# Layout under the prefix:
#   lib/libgabbro.so, lib/libvux.so
#   include/vux/            the headers of gabbro, api and vux
#   include/vux/dialogs/    the project dialogs and the property sheet
#   include/vux/plugins/    the C interfaces of the plug-ins
#   lib/vux/plugins/        the *.2dio and *.3dio plug-ins (vux_PLUGIN_DIR)
#   lib/cmake/vux/          the package

include(CMakePackageConfigHelpers)

set(VUX_INSTALL_LIBDIR lib)
set(VUX_INSTALL_INCLUDEDIR include/vux)
set(VUX_INSTALL_PLUGINDIR lib/vux/plugins)
set(VUX_INSTALL_CMAKEDIR lib/cmake/vux)

# An installed libvux finds the libgabbro beside it.
set_target_properties(gabbro vux PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS gabbro vux EXPORT vuxTargets
  LIBRARY DESTINATION ${VUX_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${VUX_INSTALL_LIBDIR}
  RUNTIME DESTINATION bin
  INCLUDES DESTINATION ${VUX_INSTALL_INCLUDEDIR})
install(TARGETS tiff_2dio qimage_2dio text_3dio LIBRARY DESTINATION ${VUX_INSTALL_PLUGINDIR})

file(GLOB _vux_public_headers ${CMAKE_SOURCE_DIR}/gabbro/*.h ${CMAKE_SOURCE_DIR}/api/*.h ${CMAKE_SOURCE_DIR}/vux/*.h)
install(FILES ${_vux_public_headers} DESTINATION ${VUX_INSTALL_INCLUDEDIR})
file(GLOB _vux_dialog_headers ${CMAKE_SOURCE_DIR}/vux/dialogs/*.h)
install(FILES ${_vux_dialog_headers} DESTINATION ${VUX_INSTALL_INCLUDEDIR}/dialogs)
install(FILES ${CMAKE_SOURCE_DIR}/gabbro/plugins/lumeter_2dio.h ${CMAKE_SOURCE_DIR}/gabbro/plugins/lumeter_3dio.h
  DESTINATION ${VUX_INSTALL_INCLUDEDIR}/plugins)

install(EXPORT vuxTargets NAMESPACE vux:: DESTINATION ${VUX_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/vuxConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/vuxConfig.cmake
  INSTALL_DESTINATION ${VUX_INSTALL_CMAKEDIR}
  PATH_VARS VUX_INSTALL_PLUGINDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/vuxConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/vuxConfig.cmake ${CMAKE_BINARY_DIR}/package/vuxConfigVersion.cmake
  DESTINATION ${VUX_INSTALL_CMAKEDIR})

# A host program built against the installed tree, not the build tree,
# opens a project and shows the property sheet (tests/host).
if(LUMETER_BUILD_TESTS AND NOT LUMETER_BUILD_FUZZ)
  set(_host_flags "")
  if(LUMETER_SANITIZE)
    set(_host_flags "-fsanitize=address,undefined")
  endif()
  add_test(NAME installed_host
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DHOST_SOURCE_DIR=${CMAKE_SOURCE_DIR}/tests/host
      -DWORK_DIR=${CMAKE_BINARY_DIR}/installed-host
      -DGENERATOR=${CMAKE_GENERATOR}
      -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
      -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
      -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DHOST_FLAGS=${_host_flags}
      -P ${CMAKE_SOURCE_DIR}/tests/host/run_installed_host.cmake)
  set_tests_properties(installed_host PROPERTIES TIMEOUT 300 ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endif()
