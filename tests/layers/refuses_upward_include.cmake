# cmake -P check: the layer rule refuses a pe source that includes a process header, and
# accepts the same include in a library that builds on process.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layers.cmake)
set(_dir ${CMAKE_CURRENT_BINARY_DIR}/layer_check)
file(WRITE ${_dir}/upward.cpp "#include \"pe/image_parser.h\"\n#include \"process/target_handle.h\"\n")
tarnwick_layer_violation(_bad pe SOURCES ${_dir}/upward.cpp USES base)
if(NOT _bad MATCHES "process/$")
  message(FATAL_ERROR "a pe source including a process header was not refused")
endif()
tarnwick_layer_violation(_bad listing SOURCES ${_dir}/upward.cpp USES disasm pe process base)
if(_bad)
  message(FATAL_ERROR "a listing source including process was refused: ${_bad}")
endif()
message(STATUS "layers: an upward include is refused")
