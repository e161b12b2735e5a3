/*
 * Holds a fixed table of fifteen page operations, each pairing a command string with the
 * permission that grants it and a handler taking the host, the calling view's label and the JSON
 * arguments. Handlers read their arguments through the required_* helpers, which turn a missing or
 * mistyped key into an invalid-arguments refusal that names the key. Path operations work on the
 * text alone with std::filesystem's lexical functions, while the reveal operation asks the host
 * whether the path is a saved download and consumes a user gesture before handing the path to the
 * opener. find_page_op searches the table by command, and page_ops exposes the whole table.
 */
#include "host/page_ops.h"

#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/acl.h"
#include "host/host.h"
#include "host/known_folders.h"
#include "support/diagnostics.h"
#include "support/text/utf8.h"

namespace kestrova::host {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// An argument the operation cannot do without: refused, naming the key, when missing or of
// another type.
Result<std::string> required_string_arg(const json& args, const char* key, std::string_view command) {
    // Arguments that are not an object (null, an array) are refused like a missing key, so the
    // refusal names the key either way.
    if (!args.is_object() || !args.contains(key)) {
        return make_error(invalid_args_refusal(key, command, "missing required key " + std::string(key)));
    }
    // Reached only once the key is known to be present. A JSON null here counts as the wrong type,
    // not as missing.
    if (!args[key].is_string()) {
        return make_error(invalid_args_refusal(key, command, "expected a string"));
    }
    return args[key].get<std::string>();
}

// An empty array gives an empty vector. A single non-string element refuses the whole list, so no
// partial list is ever returned.
Result<std::vector<std::string>> required_strings_arg(const json& args, const char* key, std::string_view command) {
    if (!args.is_object() || !args.contains(key)) {
        return make_error(invalid_args_refusal(key, command, "missing required key " + std::string(key)));
    }
    const json& value = args[key];
    if (!value.is_array()) {
        return make_error(invalid_args_refusal(key, command, "expected a sequence of strings"));
    }
    std::vector<std::string> out;
    for (const auto& item : value) {
        if (!item.is_string()) {
            return make_error(invalid_args_refusal(key, command, "expected a sequence of strings"));
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

// A path without the trailing separators that would leave it an empty last component.
fs::path trimmed(const std::string& text) {
    // A single "/" is kept by the size check. Without the trimming, "a/b/" would have an empty
    // filename and basename would refuse it; trimmed it becomes "a/b", whose filename is "b".
    std::string path = text;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return fs::path(path);
}

// Example: "a/./b/../c/" normalises lexically to "a/c/", and the loop strips it to "a/c". An empty
// result, as from an empty input, becomes ".".
std::string normalised(const fs::path& path) {
    std::string out = path.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    return out.empty() ? "." : out;
}

// `start` with the texts of {"paths": [...]} joined on in order; an absolute one starts over.
Result<json> joined(const json& args, std::string_view command, fs::path start) {
    // Each part is joined with path's /=, so an absolute part replaces everything before it. Start
    // "/home/u" with ["a", "/etc", "b"] gives "/etc/b"; for join the start is empty, so an empty
    // list gives ".".
    auto parts = required_strings_arg(args, "paths", command);
    if (!parts) {
        return parts.failure();
    }
    for (const auto& part : *parts) {
        start /= part;
    }
    return json(normalised(start));
}

// One path operation taking {"path": text}.
template <typename Fn>
PageOp path_op(std::string_view command, Fn fn) {
    // Captures the command and fn by value, since the entry outlives this call. The empty
    // permission puts the operation in the default set, and the host and view are not used.
    return {command, "", [command, fn](Host&, std::string_view, const json& args) -> Result<json> {
                auto path = required_string_arg(args, "path", command);
                if (!path) {
                    return path.failure();
                }
                return fn(*path);
            }};
}

// The member pointer picks the field to return, so host_version can reuse version.
Result<json> app_field(Host& host, std::string AppInfo::*field) { return json(host.app_info().*field); }

// Maps the names a page may ask for onto the known folders, with "data" and "localData" sharing
// one. home is given only when HOME is set and absolute; temp reports the library's error text.
Result<fs::path> standard_folder(std::string_view name) {
    if (name == "appConfig") {
        return app_config_dir();
    }
    if (name == "appLocalData") {
        return app_local_data_dir();
    }
    if (name == "config") {
        return roaming_app_data_dir();
    }
    if (name == "data" || name == "localData") {
        return local_app_data_dir();
    }
    if (name == "home") {
        if (auto home = process_environment("HOME"); home && fs::path(*home).is_absolute()) {
            return fs::path(*home);
        }
        return make_error("unknown path");
    }
    if (name == "temp") {
        std::error_code error;
        auto temp = fs::temp_directory_path(error);
        if (error) {
            return make_error(error.message());
        }
        return temp;
    }
    return make_error("unknown folder " + std::string(name));
}

const std::array<PageOp, 15> PAGE_OPS = {{
    // Application queries.
    {"host:app|name", "", [](Host& host, std::string_view, const json&) { return app_field(host, &AppInfo::name); }},
    {"host:app|version", "",
     [](Host& host, std::string_view, const json&) { return app_field(host, &AppInfo::version); }},
    {"host:app|identifier", "",
     [](Host& host, std::string_view, const json&) { return app_field(host, &AppInfo::identifier); }},
    // The windowing host is part of the program and shares its version.
    {"host:app|host_version", "",
     [](Host& host, std::string_view, const json&) { return app_field(host, &AppInfo::version); }},
    // The program is not installed from a bundle of its own kind.
    {"host:app|bundle_type", "", [](Host&, std::string_view, const json&) -> Result<json> { return json(nullptr); }},
    {"host:app|supports_multiple_windows", "",
     [](Host&, std::string_view, const json&) -> Result<json> { return json(true); }},
    // Path queries, on the text alone (nothing is looked up on disk).
    path_op("host:path|basename",
            [](const std::string& path) -> Result<json> {
                // "/a/b.txt/" gives "b.txt". A path with no final name, such as "" or "/", gives
                // an empty name and is refused.
                const auto name = trimmed(path).filename().string();
                if (name.empty() || name == "/") {
                    return make_error("path has no file name: " + text::excerpt(path));
                }
                return json(name);
            }),
    path_op("host:path|dirname",
            [](const std::string& path) -> Result<json> {
                // "/a/b.txt" gives "/a", while a bare "b.txt" has no parent part and is refused.
                const auto parent = trimmed(path).parent_path().string();
                if (parent.empty()) {
                    return make_error("path has no parent: " + text::excerpt(path));
                }
                return json(parent);
            }),
    path_op("host:path|extname",
            [](const std::string& path) -> Result<json> {
                // The extension keeps its dot: "x.tar.gz" gives ".gz", returned as "gz". A name
                // ending in "." yields "." (size 1) and is refused, as is ".bashrc", whose
                // extension is empty.
                const auto extension = trimmed(path).extension().string();
                if (extension.size() < 2) {
                    return make_error("path has no extension: " + text::excerpt(path));
                }
                return json(extension.substr(1));
            }),
    path_op("host:path|is_absolute",
            [](const std::string& path) -> Result<json> { return json(!path.empty() && path[0] == '/'); }),
    path_op("host:path|normalize", [](const std::string& path) -> Result<json> { return json(normalised(path)); }),
    {"host:path|join", "",
     [](Host&, std::string_view, const json& args) { return joined(args, "host:path|join", fs::path()); }},
    {"host:path|resolve", "",
     [](Host&, std::string_view, const json& args) -> Result<json> {
         // Relative parts resolve against the process's working folder at the time of the call,
         // and an absolute part restarts from itself.
         std::error_code error;
         fs::path start = fs::current_path(error);
         if (error) {
             return make_error(error.message());
         }
         return joined(args, "host:path|resolve", start);
     }},
    {"host:path|resolve_directory", "",
     [](Host&, std::string_view, const json& args) -> Result<json> {
         // The folder name comes from the "directory" key; an unknown name fails with "unknown
         // folder" plus the name.
         auto name = required_string_arg(args, "directory", "host:path|resolve_directory");
         if (!name) {
             return name.failure();
         }
         auto folder = standard_folder(*name);
         if (!folder) {
             return folder.failure();
         }
         return json(folder->string());
     }},
    // Shows a file in the desktop's file manager; the site view is granted it. Only a file a
    // download of this run was saved as, once per input of the user: a page may neither probe
    // the file system through it nor keep opening windows. Every refusal reads the same.
    {"host:opener|reveal_item_in_dir", "host:opener:allow-reveal-item-in-dir",
     [](Host& host, std::string_view view, const json& args) -> Result<json> {
         auto path = required_string_arg(args, "path", "host:opener|reveal_item_in_dir");
         if (!path) {
             return path.failure();
         }
         // The || short-circuits: a path that is not a saved download never consumes the gesture,
         // so a refused probe leaves the user's gesture for a real reveal.
         if (!host.is_saved_download(*path) || !host.take_user_gesture(view)) {
             return make_error(std::string(REVEAL_REFUSED));
         }
         // The desktop's reason goes only to the diagnostics; the page gets the same text as any
         // other refusal.
         if (auto shown = host.services().opener->reveal_item(*path); !shown) {
             print_diagnostic("could not show a download in its folder: %s", shown.error().c_str());
             return make_error(std::string(REVEAL_REFUSED));
         }
         return json(nullptr);
     }},
}};

}  // namespace

std::span<const PageOp> page_ops() { return PAGE_OPS; }

// Scans the table in order and returns the first entry with an equal command, or nullptr for an
// unknown command.
const PageOp* find_page_op(std::string_view command) {
    for (const auto& op : PAGE_OPS) {
        if (op.command == command) {
            return &op;
        }
    }
    return nullptr;
}

}  // namespace kestrova::host
