// libgsf, loaded when the first workbook is packed rather than when the program starts: most runs
// write no workbook, and libgsf with the dozen libraries it pulls in is about a quarter of a
// search's time from a cold cache.
#pragma once

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>

namespace vellum {

// The functions of libgsf (and of GObject beneath it) that the workbook writer calls.
struct GsfLibrary {
  decltype(&gsf_output_memory_new) outputMemoryNew;
  decltype(&gsf_output_memory_get_bytes) outputMemoryGetBytes;
  decltype(&gsf_outfile_msole_new) outfileMsoleNew;
  decltype(&gsf_outfile_msole_set_class_id) outfileMsoleSetClassId;
  decltype(&gsf_outfile_new_child) outfileNewChild;
  decltype(&gsf_output_write) outputWrite;
  decltype(&gsf_output_close) outputClose;
  decltype(&gsf_output_is_closed) outputIsClosed;
  decltype(&gsf_output_size) outputSize;
  decltype(&gsf_output_error) outputError;
  decltype(&g_object_unref) objectUnref;
};

// Loads libgsf on the first call; raises Error when it cannot be loaded.
const GsfLibrary& Gsf();

}  // namespace vellum
