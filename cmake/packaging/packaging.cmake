# Installing and packaging. Native builds install tarnwick-cli with its manual page (made from
# its --help), its bash completion, the README and the LICENSE, and CPack makes a .deb of them;
# the i686 Windows build (the release) puts Tarnwick.exe, tarnwick-cli.exe, the README and the
# LICENSE into a zip with its SHA-256 beside it. Both: `cpack` in the build folder.
include(GNUInstallDirs)

set(_packaging ${PROJECT_SOURCE_DIR}/cmake/packaging)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "Tarnwick developers <maintainers@users.noreply.c-seed-aae6fcef.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/tarnwick/tarnwick")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
  # The release build makes only the two programs (tools/build-windows.sh); packaging them
  # must not build every test program first.
  set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
  install(TARGETS Tarnwick tarnwick-cli RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME Tarnwick)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME win64)
  endif()
  set(CPACK_PACKAGE_FILE_NAME Tarnwick-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
else()
  install(TARGETS tarnwick-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # The manual page, from the help texts of the program just built.
  set(_man ${PROJECT_BINARY_DIR}/tarnwick-cli.1)
  add_custom_command(
    OUTPUT ${_man}
    COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:tarnwick-cli> -DOUT=${_man}
            -DVERSION=${PROJECT_VERSION} -P ${_packaging}/man_page.cmake
    DEPENDS tarnwick-cli ${_packaging}/man_page.cmake
    COMMENT "Writing the manual page of tarnwick-cli")
  add_custom_target(tarnwick_cli_man ALL DEPENDS ${_man})
  install(FILES ${_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${_packaging}/tarnwick-cli.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tarnwick-cli)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarnwick-cli)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME tarnwick-cli)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "disassembler of 32-bit Windows programs and processes, command line")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "tarnwick-cli lists the modules of a 32-bit Windows program as loaded with its DLLs\n"
      "(without running it), disassembles their code into an annotated listing, shows\n"
      "their PE headers, imports and exports, and sweeps the code of PE32 files.")
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_STRIP_FILES ON)  # the build keeps its debug information, the package does not
endif()

include(CPack)
