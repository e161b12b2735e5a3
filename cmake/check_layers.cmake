# Fails when a source includes a folder above its own, so that each folder's library needs only
# the ones below it. Run as: cmake -DROOT=<source tree> [-DSTAMP=<file>] -P check_layers.cmake
#
#   app/        start-up wiring: may use every folder below
#   commands/   may use desktop/, palette/, core/
#   desktop/    may use core/
#   palette/    may use core/
#   core/       uses no other folder of src/
# host/, support/ and linkparser/ sit below src/ and use none of it.
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "check_layers.cmake needs -DROOT=<source tree>")
endif()

set(uses_core "")
set(uses_desktop core)
set(uses_palette core)
set(uses_commands core desktop palette)
set(uses_app core desktop palette commands)
set(include_line "^[ \t]*#[ \t]*include[ \t]*[\"<]src/")

set(faults "")
foreach(folder core desktop palette commands app)
  file(GLOB_RECURSE files ${ROOT}/src/${folder}/*.h ${ROOT}/src/${folder}/*.cpp ${ROOT}/src/${folder}/*.inc)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "${include_line}")
    foreach(line ${lines})
      string(REGEX MATCH "src/([A-Za-z0-9_]+)/" used "${line}")
      set(used ${CMAKE_MATCH_1})
      if(NOT used STREQUAL folder AND NOT used IN_LIST uses_${folder})
        file(RELATIVE_PATH where ${ROOT} ${file})
        string(STRIP "${line}" line)
        list(APPEND faults "${where}: ${line} src/${folder}/ may not use src/${used}/")
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(folder host support linkparser)
  file(GLOB_RECURSE files ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.inc)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "${include_line}")
    foreach(line ${lines})
      file(RELATIVE_PATH where ${ROOT} ${file})
      string(STRIP "${line}" line)
      list(APPEND faults "${where}: ${line} ${folder}/ may not use src/")
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the layers:\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
