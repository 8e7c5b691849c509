# Reads the build settings shared with the interface: runs scripts/settings.mjs
# (the same resolver vite uses) with the preset and overrides given here or in
# the environment, and writes them into a generated source file.
find_program(CORVANE_NODE node REQUIRED)

set(CORVANE_PRESET "$ENV{CORVANE_PRESET}" CACHE STRING "Build preset: local (default) or release")
set(_corvane_overrides API_BASE SITE_ROOT BOARD_ORIGIN CONFERENCE_ORIGINS SPEECH_ORIGINS)
foreach(name IN LISTS _corvane_overrides)
  set(CORVANE_${name} "$ENV{CORVANE_${name}}" CACHE STRING "Override of the preset's ${name}")
endforeach()

set(_corvane_env "")
if(CORVANE_PRESET)
  list(APPEND _corvane_env "CORVANE_PRESET=${CORVANE_PRESET}")
endif()
foreach(name IN LISTS _corvane_overrides)
  if(NOT "${CORVANE_${name}}" STREQUAL "")
    list(APPEND _corvane_env "CORVANE_${name}=${CORVANE_${name}}")
  endif()
endforeach()

set(_corvane_settings_script "${CORVANE_REPO}/scripts/settings.mjs")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${_corvane_env} ${CORVANE_NODE} ${_corvane_settings_script}
  OUTPUT_VARIABLE _corvane_json
  ERROR_VARIABLE _corvane_err
  RESULT_VARIABLE _corvane_rc)
if(NOT _corvane_rc EQUAL 0)
  message(FATAL_ERROR "build settings: ${_corvane_err}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${_corvane_settings_script}" "${CORVANE_REPO}/config/settings.json")

function(corvane_json_string out key)
  string(JSON value GET "${_corvane_json}" ${key})
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(corvane_json_list out key)
  string(JSON n LENGTH "${_corvane_json}" ${key})
  set(items "")
  if(n GREATER 0)
    math(EXPR last "${n} - 1")
    foreach(i RANGE ${last})
      string(JSON item GET "${_corvane_json}" ${key} ${i})
      string(APPEND items "R\"cfg(${item})cfg\", ")
    endforeach()
  endif()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

corvane_json_string(CORVANE_PRODUCT_NAME productName)
corvane_json_string(CORVANE_VERSION version)
corvane_json_string(CORVANE_APP_ID appId)
corvane_json_string(CORVANE_SHELL_ORIGIN shellOrigin)
corvane_json_string(CORVANE_API_BASE_VALUE apiBase)
corvane_json_string(CORVANE_SITE_ROOT_VALUE siteRoot)
corvane_json_string(CORVANE_BOARD_ORIGIN_VALUE boardOrigin)
corvane_json_list(CORVANE_CONFERENCE_LIST conferenceOrigins)
corvane_json_list(CORVANE_SPEECH_LIST speechOrigins)

configure_file("${CMAKE_CURRENT_LIST_DIR}/build_config.cpp.in"
  "${CMAKE_CURRENT_BINARY_DIR}/generated/build_config.cpp" @ONLY)
message(STATUS "Corvane Board ${CORVANE_VERSION}: room service ${CORVANE_API_BASE_VALUE}")
