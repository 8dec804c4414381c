# Helpers shared by the folders' CMake files.

# Our own code builds warning-free.
function(lumeter_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Sources of a folder: every .cpp and .h directly in it.
function(lumeter_folder_sources out dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  set(${out} ${_src} PARENT_SCOPE)
endfunction()

# Globbed sources reach a target without its moc step noticing: when the
# folder's list of files changes, drop the moc step's stamp so that it runs
# again and a newly added header is moc'ed in an existing build tree too.
function(lumeter_autogen_depends target)
  string(JOIN "\n" _content ${ARGN})
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  set(_old "")
  if(EXISTS ${_list})
    file(READ ${_list} _old)
  endif()
  if(NOT _old STREQUAL _content)
    file(WRITE ${_list} "${_content}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# Every header name of the QtWidgets module and of Qwt, one a line, for
# lumeter_without_widgets.
set(LUMETER_NO_WIDGETS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/LumeterNoWidgets.cmake)
set(LUMETER_WIDGET_HEADERS ${CMAKE_BINARY_DIR}/lumeter_widget_headers.txt)
get_target_property(_widget_dirs Qt5::Widgets INTERFACE_INCLUDE_DIRECTORIES)
list(FILTER _widget_dirs INCLUDE REGEX "/QtWidgets$")
set(_widget_headers "")
foreach(_dir ${_widget_dirs} ${QWT_INCLUDE_DIR})
  file(GLOB _names RELATIVE ${_dir} ${_dir}/*)
  list(APPEND _widget_headers ${_names})
endforeach()
list(REMOVE_DUPLICATES _widget_headers)
if(NOT _widget_headers)
  message(FATAL_ERROR "Found no QtWidgets or Qwt headers to refuse; the widget check would pass anything")
endif()
list(SORT _widget_headers)
string(JOIN "\n" _widget_headers ${_widget_headers})
file(CONFIGURE OUTPUT ${LUMETER_WIDGET_HEADERS} CONTENT "${_widget_headers}\n" @ONLY)

# lumeter_without_widgets(target path...): `target` and its sources build
# without Qt Widgets and Qwt; a `path` is a source file or a folder whose .cpp
# and .h files are sources. Building `target` first reads those files and
# stops at any include of a widget or Qwt header;
# at the end of configuring, a link of `target` that reaches Qt Widgets or Qwt,
# directly or through a library it links, stops the configure.
function(lumeter_without_widgets target)
  set(_sources "")
  foreach(_path ${ARGN})
    if(IS_DIRECTORY ${_path})
      file(GLOB _s CONFIGURE_DEPENDS ${_path}/*.cpp ${_path}/*.h)
      list(APPEND _sources ${_s})
    else()
      list(APPEND _sources ${_path})
    endif()
  endforeach()
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${target}_widget_check.txt)
  string(JOIN "\n" _content ${_sources})
  file(CONFIGURE OUTPUT ${_list} CONTENT "${_content}\n" @ONLY)
  set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_widget_check.stamp)
  add_custom_command(OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -DHEADERS=${LUMETER_WIDGET_HEADERS} -DSOURCES=${_list} -DWHAT=${target}
            -DSTAMP=${_stamp} -P ${LUMETER_NO_WIDGETS_SCRIPT}
    DEPENDS ${_sources} ${_list} ${LUMETER_WIDGET_HEADERS} ${LUMETER_NO_WIDGETS_SCRIPT}
    COMMENT "Checking that ${target} includes no widget or Qwt header"
    VERBATIM)
  add_custom_target(${target}_widget_check DEPENDS ${_stamp})
  add_dependencies(${target} ${target}_widget_check)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL lumeter_check_no_widget_links [[${target}]])")
endfunction()

# Stops the configure when `target` links Qt Widgets or Qwt, directly or
# through the libraries it links.
function(lumeter_check_no_widget_links target)
  get_target_property(_todo ${target} LINK_LIBRARIES)
  if(NOT _todo)
    set(_todo "")
  endif()
  set(_seen "")
  while(_todo)
    list(POP_FRONT _todo _lib)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _lib "${_lib}")
    # What only an installed library's users link is not part of this build.
    if(_lib MATCHES "^\\$<INSTALL_INTERFACE:")
      continue()
    endif()
    if(_lib IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_lib})
    if(_lib MATCHES "Qt[0-9]*::Widgets|Qt[0-9]*Widgets|Qwt|qwt")
      message(FATAL_ERROR "${target} builds without Qt Widgets and Qwt, but links ${_lib}, "
        "directly or through a library it links")
    endif()
    if(TARGET ${_lib})
      get_target_property(_next ${_lib} INTERFACE_LINK_LIBRARIES)
      if(_next)
        list(APPEND _todo ${_next})
      endif()
    endif()
  endwhile()
endfunction()
