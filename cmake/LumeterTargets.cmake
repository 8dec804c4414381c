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

# Globbed sources reach a target without its moc step noticing: list them in a
# file that changes only when the list does, and make moc depend on it, so a
# header added to the folder is moc'ed in an existing build tree too.
function(lumeter_autogen_depends target)
  string(JOIN "\n" _content ${ARGN})
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  file(CONFIGURE OUTPUT ${_list} CONTENT "${_content}")
  set_property(TARGET ${target} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${_list})
endfunction()
