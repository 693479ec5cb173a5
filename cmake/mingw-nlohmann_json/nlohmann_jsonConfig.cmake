# nlohmann-json for the Windows cross build: the header-only library from
# the build machine's Debian package, staged into a folder of its own so
# that the cross compiler sees nlohmann/ and none of the machine's other
# headers.
set(FRG_NLOHMANN_JSON_HEADERS /usr/include/nlohmann CACHE PATH
    "Folder of the nlohmann-json headers (nlohmann/json.hpp)")
if(NOT EXISTS "${FRG_NLOHMANN_JSON_HEADERS}/json.hpp")
  set(nlohmann_json_FOUND FALSE)
  set(nlohmann_json_NOT_FOUND_MESSAGE
      "no nlohmann-json headers at ${FRG_NLOHMANN_JSON_HEADERS} (install nlohmann-json3-dev)")
  return()
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(_frg_json_stage ${CMAKE_BINARY_DIR}/nlohmann-json-headers)
  file(COPY ${FRG_NLOHMANN_JSON_HEADERS} DESTINATION ${_frg_json_stage})
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES ${_frg_json_stage})
endif()
set(nlohmann_json_FOUND TRUE)
