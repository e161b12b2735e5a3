/*
 * Opens a shared library with dlopen and looks up its symbols, keeping only the name of the first
 * one missing, so that a caller can fill a whole table of entries and check them once through
 * complete.
 */
#include "support/loader/dynamic_library.h"

#include <dlfcn.h>

#include <utility>

namespace kestrova {

DynamicLibrary::DynamicLibrary(void* handle, std::string name, std::string what)
    : m_handle(handle), m_name(std::move(name)), m_what(std::move(what)) {}

Result<DynamicLibrary> DynamicLibrary::open(const char* name, std::string what) {
    // Local: its names must not stand in for another library's of the same spelling.
    void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror's text names the cause; when it has none, the library name stands in.
        const char* why = ::dlerror();
        return make_error("could not load " + what + ": " + (why != nullptr ? why : name));
    }
    return DynamicLibrary(handle, name, std::move(what));
}

void* DynamicLibrary::address_of(const char* symbol) {
    void* address = ::dlsym(m_handle, symbol);
    // Later misses leave the first name in place, so the error names the earliest.
    if (address == nullptr && m_missing.empty()) {
        m_missing = symbol;
    }
    return address;
}

Result<void> DynamicLibrary::complete() const {
    if (!m_missing.empty()) {
        return make_error("could not load " + m_what + ": " + m_name + " has no " + m_missing);
    }
    return {};
}

}  // namespace kestrova
