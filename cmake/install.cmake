# Install rules of plinx: the static library, its one public header, a CMake
# package (find_package(plinx) gives the target plinx::plinx) and a
# pkg-config file (pkg-config --cflags --libs plinx).
include(CMakePackageConfigHelpers)

install(TARGETS plinx EXPORT plinxTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/src/library/plinx.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(PLINX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/plinx)
install(EXPORT plinxTargets NAMESPACE plinx:: DESTINATION ${PLINX_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/plinxConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/plinxConfig.cmake
                              INSTALL_DESTINATION ${PLINX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/plinxConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/plinxConfig.cmake ${PROJECT_BINARY_DIR}/plinxConfigVersion.cmake
        DESTINATION ${PLINX_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so that it stays right
# for `cmake --install --prefix DIR` and for a moved installation.
set(PLINX_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH PLINX_PC_TO_PREFIX /${PLINX_PC_DIR} /)
string(REGEX REPLACE "/$" "" PLINX_PC_TO_PREFIX "${PLINX_PC_TO_PREFIX}")
# The library is C++ inside: a C program linking it needs the C++ runtime.
set(PLINX_PC_LIBS "-lstdc++ -lm")
if(PLINX_SANITIZE)
  string(REPLACE ";" " " PLINX_PC_SANITIZE "${PLINX_SANITIZE_FLAGS}")
  string(PREPEND PLINX_PC_LIBS "${PLINX_PC_SANITIZE} ")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/plinx.pc.in ${PROJECT_BINARY_DIR}/plinx.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/plinx.pc DESTINATION ${PLINX_PC_DIR})
