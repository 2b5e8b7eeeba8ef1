// Binding a library by its SONAME at run time, for a library that only some runs need.
#pragma once

#include <dlfcn.h>

#include <optional>
#include <string>

namespace vellum {

template <class Table>
struct LoadedLibrary {
  std::optional<Table> table;
  std::string problem;  // dlerror's text when the library or a function is missing
};

template <class Function>
bool BindSymbol(void* handle, Function& function, const char* name) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

// Opens soname, never to unload it, and fills a Table through bindAll(handle, table), which says
// whether every function was found.
template <class Table, class BindAll>
LoadedLibrary<Table> LoadSharedLibrary(const char* soname, BindAll bindAll) {
  LoadedLibrary<Table> loaded;
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    loaded.problem = dlerror();
    return loaded;
  }
  Table table{};
  if (!bindAll(handle, table)) {
    loaded.problem = dlerror();
    return loaded;
  }
  loaded.table = table;
  return loaded;
}

}  // namespace vellum
