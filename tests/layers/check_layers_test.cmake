# Runs cmake/check_layers.cmake over small trees, one per case, and checks that it refuses
# exactly the includes that reach up a layer.
# Run as: cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch folder> -P check_layers_test.cmake

cmake_minimum_required(VERSION 3.25)

# Each case: name | file in the tree | its include line | "pass" or "fail".
set(cases
    "commands uses every lower folder|src/commands/a.cpp|#include \"src/desktop/x.h\"\n#include \"src/palette/x.h\"\n#include \"src/core/x.h\"|pass"
    "app uses commands|src/app/a.cpp|#include \"src/commands/x.h\"|pass"
    "a folder uses itself|src/core/a.cpp|#include \"src/core/x.h\"|pass"
    "host uses support|host/a.cpp|#include \"support/result.h\"|pass"
    "a comment is not an include|src/core/a.cpp|// #include \"src/app/app.h\"|pass"
    "core reaches up to app|src/core/a.cpp|#include \"src/app/app.h\"|fail"
    "core reaches up to desktop|src/core/a.h|#include \"src/desktop/x.h\"|fail"
    "desktop reaches across to palette|src/desktop/a.cpp|#include \"src/palette/x.h\"|fail"
    "palette reaches across to desktop|src/palette/a.cpp|#include \"src/desktop/x.h\"|fail"
    "desktop reaches up to commands|src/desktop/a.cpp|#  include <src/commands/x.h>|fail"
    "commands reaches up to app|src/commands/a.h|#include \"src/app/app.h\"|fail"
    "host reaches into src|host/gtk/a.cpp|#include \"src/core/x.h\"|fail"
    "support reaches into src|support/json/a.h|#include \"src/core/x.h\"|fail")

set(failures "")
foreach(row ${cases})
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 file)
  list(GET row 2 include)
  list(GET row 3 expected)
  set(tree ${WORK_DIR}/layers_case)
  file(REMOVE_RECURSE ${tree})
  string(REPLACE "\\n" "\n" include "${include}")
  file(WRITE ${tree}/${file} "${include}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${SOURCE_DIR}/cmake/check_layers.cmake
                  RESULT_VARIABLE status ERROR_VARIABLE said OUTPUT_QUIET)
  if(status EQUAL 0)
    set(outcome pass)
  else()
    set(outcome fail)
  endif()
  if(NOT outcome STREQUAL expected)
    list(APPEND failures "${name}: expected ${expected}, got ${outcome}: ${said}")
  elseif(expected STREQUAL "fail" AND NOT said MATCHES "${file}")
    list(APPEND failures "${name}: the refusal does not name ${file}: ${said}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR}/layers_case)

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
