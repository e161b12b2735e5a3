#pragma once

// A system library opened when first needed instead of with the program, for libraries that
// no start needs before its window shows: each one the loader maps at start delays it.

#include <string>

#include "support/result.h"

namespace kestrova {

class DynamicLibrary {
public:
    // `what` names the library in errors ("could not load {what}: ...").
    static Result<DynamicLibrary> open(const char* name, std::string what);

    // Sets `entry` to the library's `symbol`; a missing one is remembered for `complete`.
    template <typename Entry>
    void find(const char* symbol, Entry& entry) {
        entry = reinterpret_cast<Entry>(address_of(symbol));
    }

    // Whether every `find` succeeded; the error names the first entry that did not.
    Result<void> complete() const;

    // Opens `name` and fills a table of its entries with `fill(library, table)`; fails when the
    // library or any entry is missing.
    template <typename Table, typename Fill>
    static Result<Table> load_table(const char* name, std::string what, Fill fill) {
        auto library = open(name, std::move(what));
        if (!library) {
            return library.failure();
        }
        Table table{};
        fill(*library, table);
        if (auto complete = library->complete(); !complete) {
            return complete.failure();
        }
        return table;
    }

private:
    DynamicLibrary(void* handle, std::string name, std::string what);
    void* address_of(const char* symbol);

    // Never closed: what was taken from it may be in use until the process ends.
    void* m_handle;
    std::string m_name;
    std::string m_what;
    std::string m_missing;
};

// The table a process keeps (a function's static), or why it could not be loaded.
template <typename Table>
Result<const Table*> kept_table(const Result<Table>& loaded) {
    if (!loaded) {
        return loaded.failure();
    }
    return &*loaded;
}

}  // namespace kestrova
