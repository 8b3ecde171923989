# The libraries of src/ and the layers between them. Each folder is one library that lists its
# sources and links only the libraries below it:
#
#   base
#   disasm, pe          on base
#   symbols             on pe, base
#   process             on symbols, pe, base
#   analysis            on disasm, pe, symbols, process, base
#   listing             on analysis, disasm, pe, symbols, process, base
#   controls            on listing
#   cli, ui             on top
#
# tarnwick_library() also reads every source of the library at configure time and refuses an
# #include "<folder>/..." of a folder that is not one of its declared dependencies, so a header
# that reaches up a layer (pe including process, say) stops the build at once. A folder's
# internal/ headers (disasm/internal/: the decoder's frame, rows and tables) are its own: an
# #include "<folder>/internal/..." from any other library is refused too.

set(TARNWICK_FOLDERS base disasm pe symbols process analysis listing controls cli ui)

# tarnwick_layer_violation(<out> <folder> SOURCES <files...> USES <folders...>)
# Sets <out> to the first "<file>: <folder>/" include that reaches outside the folder and the
# folders it builds on, or "<file>: <folder>/internal/" for another folder's internal header,
# or to an empty text when there is none.
function(tarnwick_layer_violation out folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;USES" ${ARGN})
  set(_allowed ${folder} ${ARG_USES})
  foreach(_src ${ARG_SOURCES})
    file(STRINGS ${_src} _includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z_0-9]+/")
    foreach(_line ${_includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([a-z_0-9]+)/.*" "\\1" _used "${_line}")
      list(FIND TARNWICK_FOLDERS ${_used} _known)
      list(FIND _allowed ${_used} _ok)
      if(_known GREATER -1 AND _ok EQUAL -1)
        set(${out} "${_src}: ${_used}/" PARENT_SCOPE)
        return()
      endif()
      if(NOT _used STREQUAL folder AND _line MATCHES "include[ \t]+\"[a-z_0-9]+/internal/")
        set(${out} "${_src}: ${_used}/internal/" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# tarnwick_library(<name> <folder> SOURCES <files...> USES <folders...> [LINK <libs...>]
#                  [FILE_BY_FILE])
# A static library from the listed sources (relative to the calling folder) and their headers
# beside them; USES names the folders below it, whose libraries it links. Its sources are
# compiled a few at a time as one unit (a unity build: a third of the compile time on two
# cores), unless FILE_BY_FILE (the decoder's maps and the windows each name their own
# tables and sizes alike).
function(tarnwick_library name folder)
  cmake_parse_arguments(ARG "FILE_BY_FILE" "" "SOURCES;USES;LINK" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  file(GLOB_RECURSE _headers ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${ARG_SOURCES})
  if(NOT ARG_FILE_BY_FILE)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  foreach(_use ${ARG_USES})
    target_link_libraries(${name} PUBLIC tarnwick_${_use})
  endforeach()
  if(ARG_LINK)
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  endif()
  tarnwick_layer_violation(_bad ${folder} SOURCES ${ARG_SOURCES} ${_headers} USES ${ARG_USES})
  if(_bad)
    message(FATAL_ERROR "${_bad} is included, but the ${folder} library builds only on: "
                        "${ARG_USES}")
  endif()
endfunction()
