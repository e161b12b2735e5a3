# Fails when a source includes what its layer may not use, so that each library needs only the
# ones below it. Every include is first resolved to the file it names, the way the compiler
# looks for it (beside the including file, then from the tree's root, where the build's include
# folder is), so "../x.h", "src/x.h" and <src/x.h> are judged alike; what resolves to no file of
# ours is a library header, judged by the toolkit rules below.
# Run as: cmake -DROOT=<source tree> [-DSTAMP=<file>] -P check_layers.cmake
#
#   src/app/        start-up wiring: may use every folder below, and the GTK backend it starts
#   src/commands/   may use desktop/, palette/, core/
#   src/desktop/    may use core/
#   src/palette/    may use core/
#   src/core/       uses no other folder of src/
#   src/tools/      build-time programs: the support libraries only
#   linkparser/     pure link parsing
#   host/           the host's interface and shared layer; never a backend
#   host/gtk/, host/fake/   the two backends, each over the shared layer, never the other
#   support/        small libraries over well-kept packages; nothing of ours above them
# Toolkit headers (GTK, GDK, GLib, WebKit, libsecret, the tray, shortcut and notification
# libraries, X11) appear only in host/gtk/, libcurl's only in support/http/.
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "check_layers.cmake needs -DROOT=<source tree>")
endif()
cmake_path(SET ROOT NORMALIZE "${ROOT}")
string(REGEX REPLACE "/$" "" ROOT "${ROOT}")

# What each layer may include besides itself; kestrova/ is the build's generated information.
set(below_src host support linkparser kestrova)
set(uses_src/core ${below_src})
set(uses_src/desktop src/core ${below_src})
set(uses_src/palette src/core ${below_src})
set(uses_src/commands src/core src/desktop src/palette ${below_src})
set(uses_src/app src/core src/desktop src/palette src/commands host/gtk ${below_src})
set(uses_src/tools support kestrova)
set(uses_linkparser host support kestrova)
set(uses_host support kestrova)
set(uses_host/gtk host support kestrova)
set(uses_host/fake host support kestrova)
set(uses_support kestrova)
set(uses_kestrova "")
set(layers src/core src/desktop src/palette src/commands src/app src/tools linkparser host host/gtk host/fake support)

# Library headers by the one layer each may appear in.
set(toolkit_headers
    "^(gtk|gdk|gdk-pixbuf|gio|glib|gobject|gmodule|webkit|webkit2|jsc|libsecret|libayatana-appindicator|libappindicator|libnotify|X11)/"
    "^(glib|glib-object|gmodule|keybinder)\\.h$")
set(toolkit_layer host/gtk)
set(curl_headers "^curl/")
set(curl_layer support/http)

# Top folders of ours that an include may start with though no such file exists in the tree:
# the build's generated files.
set(own_roots src host support linkparser kestrova tests bench)

# The layer a path of the tree (relative to ROOT) belongs to; "" for one outside every layer.
function(layer_of path out)
  set(layer "")
  if(path MATCHES "^src/([^/]+)/")
    set(layer src/${CMAKE_MATCH_1})
  elseif(path MATCHES "^host/(gtk|fake)/")
    set(layer host/${CMAKE_MATCH_1})
  elseif(path MATCHES "^(host|support|linkparser|kestrova)/")
    set(layer ${CMAKE_MATCH_1})
  elseif(path MATCHES "^([^/]+)/")
    set(layer ${CMAKE_MATCH_1})
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# Sets <out> to the file an include names, relative to ROOT ("../…" when it lies outside the
# tree), or to "<name>" for a library header.
function(resolve_include file quote name out)
  get_filename_component(dir "${file}" DIRECTORY)
  set(candidates "")
  if(quote STREQUAL "\"")
    list(APPEND candidates "${dir}/${name}")
  endif()
  list(APPEND candidates "${ROOT}/${name}")
  set(found "")
  foreach(candidate ${candidates})
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      set(found "${candidate}")
      break()
    endif()
  endforeach()
  if(NOT found)
    string(REGEX MATCH "^[^/]+" first "${name}")
    if(quote STREQUAL "\"" AND name MATCHES "^\\.\\.?/")
      set(found "${dir}/${name}")
    elseif(first IN_LIST own_roots OR (EXISTS "${ROOT}/${first}" AND name MATCHES "/"))
      set(found "${ROOT}/${name}")
    else()
      set(${out} "<${name}>" PARENT_SCOPE)
      return()
    endif()
  endif()
  cmake_path(SET found NORMALIZE "${found}")
  file(RELATIVE_PATH relative "${ROOT}" "${found}")
  set(${out} "${relative}" PARENT_SCOPE)
endfunction()

# The line number of an include line, for the message.
function(line_number file line out)
  file(READ "${file}" text)
  string(FIND "\n${text}" "\n${line}" at)
  string(SUBSTRING "${text}" 0 ${at} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks count)
  math(EXPR number "${count} + 1")
  set(${out} ${number} PARENT_SCOPE)
endfunction()

set(include_line "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
set(faults "")
set(sources "")
foreach(top src host support linkparser)
  file(GLOB_RECURSE found ${ROOT}/${top}/*.h ${ROOT}/${top}/*.hpp ${ROOT}/${top}/*.cpp ${ROOT}/${top}/*.cc
       ${ROOT}/${top}/*.c ${ROOT}/${top}/*.inc)
  list(APPEND sources ${found})
endforeach()
list(SORT sources)

foreach(file ${sources})
  file(RELATIVE_PATH where ${ROOT} ${file})
  layer_of(${where} layer)
  if(NOT layer IN_LIST layers)
    list(APPEND faults "${where}: is in no layer the check knows (${layer}/)")
    continue()
  endif()
  file(STRINGS ${file} lines REGEX "${include_line}")
  foreach(line ${lines})
    string(REGEX MATCH "${include_line}" spelled "${line}")
    resolve_include(${file} "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" named)
    string(STRIP "${spelled}" spelled)
    set(fault "")
    if(named MATCHES "^<(.*)>$")
      set(header ${CMAKE_MATCH_1})
      foreach(kind toolkit curl)
        foreach(pattern ${${kind}_headers})
          if(header MATCHES "${pattern}" AND NOT where MATCHES "^${${kind}_layer}/")
            set(fault "${header} belongs in ${${kind}_layer}/ only")
          endif()
        endforeach()
      endforeach()
    elseif(named MATCHES "^\\.\\./")
      set(fault "names ${named}, outside the tree")
    else()
      layer_of(${named} used)
      if(NOT used STREQUAL layer AND NOT used IN_LIST uses_${layer})
        set(fault "${layer}/ may not use ${used}/ (${named})")
      endif()
    endif()
    if(fault)
      line_number(${file} "${line}" number)
      list(APPEND faults "${where}:${number}: ${spelled}: ${fault}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the layers:\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
