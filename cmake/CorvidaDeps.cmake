# Third-party libraries, found once for the whole tree.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Svg SerialPort Concurrent Test)
find_package(Threads REQUIRED)

# Debian's Qwt for Qt 5 ships no CMake package: locate headers and library ourselves.
find_path(QWT_INCLUDE_DIR qwt_plot.h
    PATHS /usr/include/qwt /usr/include/qt5/qwt /usr/include/x86_64-linux-gnu/qt5/qwt /usr/local/include/qwt)
find_library(QWT_LIBRARY NAMES qwt-qt5 qwt6-qt5 qwt)
if(QWT_INCLUDE_DIR AND QWT_LIBRARY)
    add_library(Qwt::Qwt UNKNOWN IMPORTED)
    set_target_properties(Qwt::Qwt PROPERTIES
        IMPORTED_LOCATION ${QWT_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${QWT_INCLUDE_DIR}
        INTERFACE_LINK_LIBRARIES "Qt5::Widgets;Qt5::Svg")
else()
    message(FATAL_ERROR "Qwt for Qt 5 not found (install libqwt-qt5-dev)")
endif()

# ALGLIB: Debian installs its headers under /usr/include/libalglib.
find_path(ALGLIB_INCLUDE_DIR interpolation.h PATH_SUFFIXES libalglib alglib)
find_library(ALGLIB_LIBRARY NAMES alglib alglib3)
if(ALGLIB_INCLUDE_DIR AND ALGLIB_LIBRARY)
    add_library(Alglib::Alglib UNKNOWN IMPORTED)
    set_target_properties(Alglib::Alglib PROPERTIES
        IMPORTED_LOCATION ${ALGLIB_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${ALGLIB_INCLUDE_DIR})
else()
    message(FATAL_ERROR "ALGLIB not found (install libalglib-dev)")
endif()

find_package(benchmark QUIET)
