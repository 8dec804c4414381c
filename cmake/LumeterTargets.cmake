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
