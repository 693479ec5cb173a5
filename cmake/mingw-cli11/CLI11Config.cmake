# CLI11 for the Windows cross build: the header-only library from the build
# machine's Debian package, staged into a folder of its own so that the
# cross compiler sees CLI/ and none of the machine's other headers.
set(FRG_CLI11_HEADERS /usr/include/CLI CACHE PATH
    "Folder of the CLI11 headers (CLI/CLI.hpp) to build against")
if(NOT EXISTS "${FRG_CLI11_HEADERS}/CLI.hpp")
  set(CLI11_FOUND FALSE)
  set(CLI11_NOT_FOUND_MESSAGE
      "no CLI11 headers at ${FRG_CLI11_HEADERS} (install libcli11-dev)")
  return()
endif()
if(NOT TARGET CLI11::CLI11)
  set(_frg_cli11_stage ${CMAKE_BINARY_DIR}/cli11-headers)
  file(COPY ${FRG_CLI11_HEADERS} DESTINATION ${_frg_cli11_stage})
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES ${_frg_cli11_stage})
endif()
set(CLI11_FOUND TRUE)
