# The endpoint list is core/support/endpoints/endpoint_list.hpp; this reads its
# rows into MOLVARIN_ENDPOINT_NAMES, MOLVARIN_<NAME>_DEFAULT (a cache setting
# that replaces the compiled-in default) and MOLVARIN_ENDPOINT_PAGE_NAMES (the
# ones the window hands to the pages). The run-time override is MOLVARIN_<NAME>.
set(MOLVARIN_ENDPOINT_LIST "${PROJECT_SOURCE_DIR}/core/support/endpoints/endpoint_list.hpp")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${MOLVARIN_ENDPOINT_LIST}")
set(row_regex "^MOLVARIN_ENDPOINT\\(([A-Za-z]+), ([A-Z_]+), \"([^\"]*)\", \"([^\"]*)\", \"([A-Za-z]*)\"\\)$")
file(STRINGS "${MOLVARIN_ENDPOINT_LIST}" rows REGEX "^MOLVARIN_ENDPOINT\\(")
set(MOLVARIN_ENDPOINT_NAMES "")
set(MOLVARIN_ENDPOINT_PAGE_NAMES "")
foreach(row IN LISTS rows)
  if(NOT row MATCHES "${row_regex}")
    message(FATAL_ERROR "endpoint_list.hpp: a row not in the form MOLVARIN_ENDPOINT(Enumerator, NAME, \"default\", \"about\", \"pageKey\"): ${row}")
  endif()
  set(name "${CMAKE_MATCH_2}")
  list(APPEND MOLVARIN_ENDPOINT_NAMES "${name}")
  set(MOLVARIN_${name}_DEFAULT "${CMAKE_MATCH_3}" CACHE STRING "${CMAKE_MATCH_4}")
  if(NOT CMAKE_MATCH_5 STREQUAL "")
    list(APPEND MOLVARIN_ENDPOINT_PAGE_NAMES "${name}")
  endif()
endforeach()
if(NOT MOLVARIN_ENDPOINT_NAMES)
  message(FATAL_ERROR "endpoint_list.hpp holds no endpoint rows")
endif()
