# The scripts injected into pages are kept as JavaScript sources (tested on their own with
# Vitest in tests/pagescripts) and compiled into the shell as text constants generated here.
set(kestrova_page_scripts theme bridge keepalive session_seed sign_out)
set(kestrova_page_scripts_dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(kestrova_page_scripts_out ${kestrova_page_scripts_dir}/src/desktop/page_scripts_text.inc)

# Event names come from the shell's one list of them.
set(shell_names ${CMAKE_SOURCE_DIR}/host/shell_names.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${shell_names})
file(STRINGS ${shell_names} navigate_line REGEX "NAVIGATE_EVENT = \"[^\"]+\"")
if(NOT navigate_line MATCHES "NAVIGATE_EVENT = \"([^\"]+)\"")
  message(FATAL_ERROR "${shell_names} names no NAVIGATE_EVENT")
endif()
set(navigate_event "${CMAKE_MATCH_1}")

set(text "// Generated from src/desktop/scripts/*.js by src/desktop/scripts/scripts.cmake.\n")
foreach(name ${kestrova_page_scripts})
  set(js ${CMAKE_CURRENT_LIST_DIR}/${name}.js)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${js})
  file(READ ${js} source)
  string(FIND "${source}" ")kvjs\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${js} contains the raw-string delimiter )kvjs\"")
  endif()
  # The version is the build's, put in here once rather than on every page load.
  string(REPLACE "__KV_VERSION__" "${PROJECT_VERSION}" source "${source}")
  string(REPLACE "__KV_NAVIGATE_EVENT__" "${navigate_event}" source "${source}")
  string(TOUPPER ${name} upper)
  string(APPEND text "inline constexpr std::string_view ${upper}_SCRIPT_SOURCE = R\"kvjs(${source})kvjs\";\n")
endforeach()
# Written through a copy so the file (and everything including it) changes only when a
# script does.
file(WRITE ${kestrova_page_scripts_out}.tmp "${text}")
configure_file(${kestrova_page_scripts_out}.tmp ${kestrova_page_scripts_out} COPYONLY)
target_include_directories(kestrova_desktop PRIVATE ${kestrova_page_scripts_dir})
