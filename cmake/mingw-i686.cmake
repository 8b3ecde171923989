# Cross-compiling for 32-bit Windows with mingw-w64: the release build of Tarnwick.exe.
# This machine cannot run what it builds; the x86_64 toolchain file builds the same sources
# to run under Wine.
set(TARNWICK_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
