# Installs the build tree into a fresh prefix, builds the host program of
# this folder against that prefix alone and runs it headless. Run by CTest:
#   cmake -DBUILD_DIR=... -DHOST_SOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=...
#         -DMAKE_PROGRAM=... -DCXX_COMPILER=... -DBUILD_TYPE=... [-DHOST_FLAGS=...]
#         -P run_installed_host.cmake

foreach(var BUILD_DIR HOST_SOURCE_DIR WORK_DIR GENERATOR CXX_COMPILER)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

set(prefix ${WORK_DIR}/prefix)
set(host_build ${WORK_DIR}/build)
set(project_dir ${WORK_DIR}/project)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${project_dir} ${WORK_DIR}/config)

function(run step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${step} failed (${rc}):\n${out}\n${err}")
  endif()
  set(step_output "${out}${err}" PARENT_SCOPE)
endfunction()

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(installed lib/libvux.so lib/libgabbro.so lib/cmake/vux/vuxConfig.cmake include/vux/vuxData.h
                  include/vux/dialogs/dlgProjectFeatures.h lib/vux/plugins/qimage.2dio lib/vux/plugins/tiff.2dio
                  lib/vux/plugins/text.3dio)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

# Only the prefix: no package registry, no other search path.
run("configure" ${CMAKE_COMMAND} -S ${HOST_SOURCE_DIR} -B ${host_build} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    "-DCMAKE_CXX_FLAGS=${HOST_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${HOST_FLAGS}"
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON)
if(NOT step_output MATCHES "vux package: ${prefix}/lib/cmake/vux")
  message(FATAL_ERROR "the host did not find the installed package:\n${step_output}")
endif()
run("build" ${CMAKE_COMMAND} --build ${host_build})

# A project of the current form that names one image; the host writes the
# image before it opens the project. It also names a folder as an image and
# as the mesh, which the host must see left out and named, not thrown at it.
file(WRITE ${project_dir}/host.vux
  "[head]\nversion=2.51\n[test]\ntest_id=HOST-1\nmodel_id=M\nmesh_file=img\n"
  "[test_point]\nwind_off_sens_file=img/off.png\nwind_on_sens_file=img\n")
file(MAKE_DIRECTORY ${project_dir}/img)

# The settings file goes into the work folder, never the user's own.
run("host" ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=${WORK_DIR}/config
    ${host_build}/vux_host ${project_dir}/host.vux ${prefix})
message("${step_output}")
if(NOT step_output MATCHES "host: ok")
  message(FATAL_ERROR "the host did not finish")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
