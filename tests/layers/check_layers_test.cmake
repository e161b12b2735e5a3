# Runs cmake/check_layers.cmake over small trees, one per case, and checks that it refuses
# exactly the includes that reach where their layer may not, however they are spelt, naming the
# file and line of each.
# Run as: cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch folder> -P check_layers_test.cmake

cmake_minimum_required(VERSION 3.25)

# Each case: name | file in the tree | its text | "pass", or "fail:<line of the refused include>"
# | other files of the tree, comma-separated (an include beside its file resolves to one).
set(cases
    # Allowed.
    "commands uses every lower folder|src/commands/a.cpp|#include \"src/desktop/x.h\"\n#include \"src/palette/x.h\"\n#include \"src/core/x.h\"|pass|"
    "app uses commands|src/app/a.cpp|#include \"src/commands/x.h\"|pass|"
    "app starts the GTK backend|src/app/main.cpp|#include \"host/gtk/gtk_host.h\"|pass|"
    "a folder uses itself|src/core/a.cpp|#include \"src/core/x.h\"|pass|"
    "a relative include down a layer|src/desktop/a.cpp|#include \"../core/x.h\"|pass|"
    "host uses support|host/a.cpp|#include \"support/result.h\"|pass|"
    "a backend uses the shared layer|host/gtk/a.cpp|#include \"../origin.h\"\n#include \"host/host.h\"|pass|"
    "a file beside its includer|host/gtk/a.cpp|#include \"views.h\"|pass|host/gtk/views.h"
    "every layer reads the build information|support/json/a.cpp|#include \"kestrova/build_info.h\"|pass|"
    "toolkit headers in the GTK backend|host/gtk/a.cpp|#include <gtk/gtk.h>\n#include <webkit2/webkit2.h>\n#include <libsecret/secret.h>\n#include <glib.h>|pass|"
    "libcurl in the HTTP client|support/http/a.h|#include <curl/curl.h>|pass|"
    "other library headers anywhere|src/core/a.cpp|#include <nlohmann/json.hpp>\n#include <string>\n#include \"brotli/decode.h\"|pass|"
    "a comment is not an include|src/core/a.cpp|// #include \"src/app/app.h\"|pass|"
    # Up or across a layer, spelt from the root.
    "core reaches up to app|src/core/a.cpp|#include \"src/app/app.h\"|fail:1|"
    "core reaches up to desktop|src/core/a.h|#include <string>\n\n#include \"src/desktop/x.h\"|fail:3|"
    "desktop reaches across to palette|src/desktop/a.cpp|#include \"src/palette/x.h\"|fail:1|"
    "palette reaches across to desktop|src/palette/a.cpp|#include \"src/desktop/x.h\"|fail:1|"
    "desktop reaches up to commands|src/desktop/a.cpp|#  include <src/commands/x.h>|fail:1|"
    "commands reaches up to app|src/commands/a.h|#include \"src/app/app.h\"|fail:1|"
    "commands uses the GTK backend|src/commands/a.cpp|#include \"host/gtk/windows.h\"|fail:1|"
    "app uses the fake host|src/app/a.cpp|#include \"host/fake/fake_host.h\"|fail:1|"
    "host reaches into src|host/gtk/a.cpp|#include \"src/core/x.h\"|fail:1|"
    "host reaches up to linkparser|host/a.cpp|#include \"linkparser/deep_link.h\"|fail:1|"
    "linkparser reaches into src|linkparser/a.cpp|#include \"src/core/x.h\"|fail:1|"
    "support reaches into src|support/json/a.h|#include \"src/core/x.h\"|fail:1|"
    "support reaches up to host|support/url/a.cpp|#include \"host/origin.h\"|fail:1|"
    "support reaches up to linkparser|support/text/a.cpp|#include \"linkparser/deep_link.h\"|fail:1|"
    "src uses a test header|src/core/a.cpp|#include \"tests/unit/printable.h\"|fail:1|"
    "the shared host layer uses the GTK backend|host/a.h|#include \"host/gtk/windows.h\"|fail:1|"
    "the shared host layer uses the fake backend|host/a.cpp|#include \"host/fake/fake_host.h\"|fail:1|"
    "the GTK backend uses the fake one|host/gtk/a.cpp|#include \"host/fake/fake_host.h\"|fail:1|"
    "the fake backend uses the GTK one|host/fake/a.cpp|#include <host/gtk/windows.h>|fail:1|"
    # Up or across a layer, spelt relative to the including file.
    "core reaches up through a relative path|src/core/a.cpp|#include \"../commands/dispatcher.h\"|fail:1|"
    "desktop reaches across through a relative path|src/desktop/a.cpp|#include \"../palette/search.h\"|fail:1|"
    "host reaches into src through a relative path|host/a.cpp|#include \"../src/core/identity.h\"|fail:1|"
    "the shared host layer names the GTK backend beside it|host/a.cpp|#include \"gtk/windows.h\"|fail:1|host/gtk/windows.h"
    "the GTK backend reaches the fake one relatively|host/gtk/a.cpp|#include \"../fake/fake_host.h\"|fail:1|"
    "a relative path that leaves the tree|src/core/a.cpp|#include \"../../../elsewhere.h\"|fail:1|"
    # Toolkit and libcurl headers out of their layer.
    "core includes libcurl|src/core/a.cpp|#include <curl/curl.h>|fail:1|"
    "desktop includes GTK|src/desktop/a.h|#include <gtk/gtk.h>|fail:1|"
    "commands includes GLib|src/commands/a.cpp|#include <glib.h>|fail:1|"
    "palette includes libsecret|src/palette/a.cpp|#include <libsecret/secret.h>|fail:1|"
    "app includes GIO|src/app/a.cpp|#include <gio/gio.h>|fail:1|"
    "the shared host layer includes WebKit|host/a.cpp|#include <webkit2/webkit2.h>|fail:1|"
    "the fake backend includes GDK|host/fake/a.cpp|#include <gdk/gdk.h>|fail:1|"
    "a toolkit header in quotes|src/core/a.cpp|#include \"gtk/gtk.h\"|fail:1|"
    "linkparser includes the tray library|linkparser/a.cpp|#include <libayatana-appindicator/app-indicator.h>|fail:1|"
    "the HTTP client includes GTK|support/http/a.cpp|#include <gtk/gtk.h>|fail:1|"
    "the loader includes libcurl|support/loader/a.cpp|#include <curl/curl.h>|fail:1|"
    "the GTK backend includes libcurl|host/gtk/a.cpp|#include <curl/curl.h>|fail:1|"
    "another support library includes libcurl|support/json/a.cpp|#include <curl/easy.h>|fail:1|"
    # A file no layer holds.
    "a folder of src that is no layer|src/extra/a.cpp|#include \"src/core/x.h\"|fail:|")

set(failures "")
foreach(row ${cases})
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 file)
  list(GET row 2 include)
  list(GET row 3 expected)
  list(GET row 4 others)
  set(tree ${WORK_DIR}/layers_case)
  file(REMOVE_RECURSE ${tree})
  string(REPLACE "\\n" "\n" include "${include}")
  file(WRITE ${tree}/${file} "${include}\n")
  string(REPLACE "," ";" others "${others}")
  foreach(other ${others})
    file(WRITE ${tree}/${other} "")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${SOURCE_DIR}/cmake/check_layers.cmake
                  RESULT_VARIABLE status ERROR_VARIABLE said OUTPUT_QUIET)
  if(status EQUAL 0)
    set(outcome pass)
  else()
    set(outcome fail)
  endif()
  string(REGEX MATCH "^[a-z]+" wanted "${expected}")
  string(REGEX REPLACE "^fail:?" "" line "${expected}")
  if(NOT outcome STREQUAL wanted)
    list(APPEND failures "${name}: expected ${wanted}, got ${outcome}: ${said}")
  elseif(wanted STREQUAL "fail" AND NOT said MATCHES "${file}:${line}")
    list(APPEND failures "${name}: the refusal does not name ${file}:${line}: ${said}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR}/layers_case)

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
