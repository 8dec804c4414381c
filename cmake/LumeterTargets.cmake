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
