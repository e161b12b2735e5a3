#pragma once

// Where a palette result lives in the workspace web application, and the two commands that
// open it in the main window or give its address to copy.

#include "src/core/shell.h"
#include "src/desktop/windows.h"
#include "src/palette/records.h"
#include "support/result.h"

#include <nlohmann/json.hpp>

#include <string>

namespace kestrova {

// "/board/{id}", "/board/{board}?cards={id}", "/board/{board}?note={id}" or
// "/tasks?inbox={id}" by kind. Both ids must be record ids, for every kind ("invalid result
// reference"); any other kind is "unknown result kind".
Result<std::string> search_result_path(const SearchResultRef& result);

// Hides the palette and shows the result in the site view; a note always loads in full,
// since the page's router keeps an open note. Main thread.
Result<void> open_search_result(const MainWindowHost& host, Shell& shell, const SearchResultRef& result);

// The result's absolute address: the workspace origin followed by its route. Fails with
// "no workspace configured" when there is none.
Result<nlohmann::json> palette_result_url(Shell& shell, const SearchResultRef& result);

}  // namespace kestrova
