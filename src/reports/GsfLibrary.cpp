// Binding libgsf by name at run time: the library the build found, by its SONAME.
#include "reports/GsfLibrary.h"

#include <string>

#include "core/Error.h"
#include "core/SharedLibrary.h"

namespace vellum {
namespace {

LoadedLibrary<GsfLibrary> Load() {
  // Never unloaded: GObject types cannot be registered twice in one process.
  return LoadSharedLibrary<GsfLibrary>(VELLUM_GSF_SONAME, [](void* handle, GsfLibrary& g) {
    return BindSymbol(handle, g.outputMemoryNew, "gsf_output_memory_new") &&
           BindSymbol(handle, g.outputMemoryGetBytes, "gsf_output_memory_get_bytes") &&
           BindSymbol(handle, g.outfileMsoleNew, "gsf_outfile_msole_new") &&
           BindSymbol(handle, g.outfileMsoleSetClassId, "gsf_outfile_msole_set_class_id") &&
           BindSymbol(handle, g.outfileNewChild, "gsf_outfile_new_child") &&
           BindSymbol(handle, g.outputWrite, "gsf_output_write") &&
           BindSymbol(handle, g.outputClose, "gsf_output_close") &&
           BindSymbol(handle, g.outputIsClosed, "gsf_output_is_closed") &&
           BindSymbol(handle, g.outputSize, "gsf_output_size") &&
           BindSymbol(handle, g.outputError, "gsf_output_error") &&
           BindSymbol(handle, g.objectUnref, "g_object_unref");
  });
}

}  // namespace

const GsfLibrary& Gsf() {
  static const auto loaded = Load();
  if (!loaded.table) {
    throw Error(ErrorNumber::PathFileAccess,
                "Cannot build the workbook file: libgsf cannot be loaded (" + loaded.problem + ")");
  }
  return *loaded.table;
}

}  // namespace vellum
