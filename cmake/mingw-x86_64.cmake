# Cross-compiling for 64-bit Windows with mingw-w64: the same sources as the release, built
# so that they run under Wine here. CTest runs .exe tests through wine64.
set(TARNWICK_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
