# Third-party libraries, all from Debian packages (scripts/install-deps).
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Test)
find_package(XercesC REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4)

find_path(QWT_INCLUDE_DIR qwt_plot.h PATHS /usr/include/qwt /usr/include/qt5/qwt REQUIRED)
find_library(QWT_LIBRARY NAMES qwt-qt5 qwt REQUIRED)
add_library(Qwt::Qwt UNKNOWN IMPORTED)
set_target_properties(Qwt::Qwt PROPERTIES
  IMPORTED_LOCATION ${QWT_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${QWT_INCLUDE_DIR}
  INTERFACE_LINK_LIBRARIES "Qt5::Widgets")

# JAMA and TNT are header-only.
find_path(JAMA_INCLUDE_DIR jama/jama_qr.h PATHS /usr/include REQUIRED)
add_library(Jama::Jama INTERFACE IMPORTED)
set_target_properties(Jama::Jama PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${JAMA_INCLUDE_DIR})
