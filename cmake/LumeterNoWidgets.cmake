# Refuses Qt Widgets and Qwt headers in code that builds without them.
#   cmake -DHEADERS=<file> -DSOURCES=<file> -DWHAT=<name> [-DSTAMP=<file>] -P LumeterNoWidgets.cmake
# HEADERS lists the refused header names one a line (every header of the
# QtWidgets module and of Qwt); SOURCES lists the files to read. An include is
# refused when its file name is one of HEADERS, when it reaches into the
# QtWidgets or Qwt folders ("QtWidgets/QLabel"), or when it names a qwt_*
# header. Nothing refused: STAMP is touched.
cmake_minimum_required(VERSION 3.18)

foreach(_v HEADERS SOURCES WHAT)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "LumeterNoWidgets.cmake needs -D${_v}=...")
  endif()
endforeach()

file(STRINGS "${HEADERS}" _refused)
file(STRINGS "${SOURCES}" _sources)
set(_include "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
set(_found "")
foreach(_src IN LISTS _sources)
  file(STRINGS "${_src}" _lines REGEX "${_include}")
  foreach(_line IN LISTS _lines)
    string(REGEX MATCH "${_include}" _ "${_line}")
    set(_header "${CMAKE_MATCH_1}")
    get_filename_component(_name "${_header}" NAME)
    string(TOLOWER "${_header}" _lower)
    if(_name IN_LIST _refused OR _lower MATCHES "(^|/)(qtwidgets|qwt)/" OR _lower MATCHES "(^|/)qwt[_.]")
      string(APPEND _found "\n  ${_src}: #include ${_header}")
    endif()
  endforeach()
endforeach()

if(_found)
  message(FATAL_ERROR "${WHAT} builds without Qt Widgets and Qwt, but these lines include them:${_found}\n"
    "A computation returns its results; the window that shows them lives in viewer/ or app/.")
endif()
if(DEFINED STAMP)
  file(TOUCH "${STAMP}")
endif()
