// Libraries opened at run time, when first needed, so that a process that
// never needs them maps none of their pages: the library is opened once,
// its functions bound into a table, and the table (or the reason it could
// not be made) kept for the process. The handle stays open until exit.
// Callers link the dynamic loader (CMAKE_DL_LIBS).
#pragma once

#include <dlfcn.h>

#include <string>

#include <fmt/format.h>

namespace qel_util::shared_library {

// A library's function table, or why there is none (empty when usable).
template <class Table>
struct Loaded {
  Table table;
  std::string error;
};

// Opens `soname` and hands its handle to `bind(handle, out)`, which fills
// the table and names a missing function in `out.error`.
template <class Table, class Bind>
Loaded<Table> open(const char* soname, Bind bind) {
  Loaded<Table> out;
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    out.error = fmt::format("cannot load {}: {}", soname, why ? why : "unknown error");
    return out;
  }
  bind(handle, out);
  return out;
}

// The symbol `prefix` + `name` of the handle into `slot`; the first one
// missing is named in `error`.
template <class F>
void bind_symbol(void* handle, const char* soname, const char* prefix, const char* name, F& slot,
                 std::string& error) {
  const std::string symbol = std::string(prefix) + name;
  slot = reinterpret_cast<F>(dlsym(handle, symbol.c_str()));
  if (!slot && error.empty()) error = fmt::format("{} has no {}", soname, symbol);
}

// The table of a loaded library, or none with the reason in `error`.
template <class Table>
const Table* table_of(const Loaded<Table>& loaded, std::string* error) {
  if (!loaded.error.empty()) {
    if (error) *error = loaded.error;
    return nullptr;
  }
  return &loaded.table;
}

}  // namespace qel_util::shared_library
