// Binding libgsf by name at run time: the library the build found, by its SONAME.
#include "reports/GsfLibrary.h"

#include <dlfcn.h>

#include <optional>
#include <string>

#include "core/Error.h"

namespace vellum {
namespace {

struct Loaded {
  std::optional<GsfLibrary> library;
  std::string problem;
};

template <class Function>
bool Bind(void* handle, Function& function, const char* name) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

Loaded Load() {
  Loaded loaded;
  // Never unloaded: GObject types cannot be registered twice in one process.
  void* handle = dlopen(VELLUM_GSF_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    loaded.problem = dlerror();
    return loaded;
  }
  GsfLibrary g{};
  const bool bound = Bind(handle, g.outputMemoryNew, "gsf_output_memory_new") &&
                     Bind(handle, g.outputMemoryGetBytes, "gsf_output_memory_get_bytes") &&
                     Bind(handle, g.outfileMsoleNew, "gsf_outfile_msole_new") &&
                     Bind(handle, g.outfileMsoleSetClassId, "gsf_outfile_msole_set_class_id") &&
                     Bind(handle, g.outfileNewChild, "gsf_outfile_new_child") &&
                     Bind(handle, g.outputWrite, "gsf_output_write") &&
                     Bind(handle, g.outputClose, "gsf_output_close") &&
                     Bind(handle, g.outputIsClosed, "gsf_output_is_closed") &&
                     Bind(handle, g.outputSize, "gsf_output_size") &&
                     Bind(handle, g.outputError, "gsf_output_error") &&
                     Bind(handle, g.objectUnref, "g_object_unref");
  if (!bound) {
    loaded.problem = dlerror();
    return loaded;
  }
  loaded.library = g;
  return loaded;
}

}  // namespace

const GsfLibrary& Gsf() {
  static const Loaded loaded = Load();
  if (!loaded.library) {
    throw Error(ErrorNumber::PathFileAccess,
                "Cannot build the workbook file: libgsf cannot be loaded (" + loaded.problem + ")");
  }
  return *loaded.library;
}

}  // namespace vellum
