// Binding libpq by name at run time: the library the build found, by its SONAME.
#include "index/PqLibrary.h"

#include <dlfcn.h>

#include <optional>
#include <string>

#include "core/Error.h"

namespace vellum {
namespace {

struct Loaded {
  std::optional<PqLibrary> library;
  std::string problem;
};

template <class Function>
bool Bind(void* handle, Function& function, const char* name) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

Loaded Load() {
  Loaded loaded;
  // Never unloaded: libpq's TLS and Kerberos libraries keep process-wide state.
  void* handle = dlopen(VELLUM_PQ_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    loaded.problem = dlerror();
    return loaded;
  }
  PqLibrary p{};
  const bool bound = Bind(handle, p.backendPID, "PQbackendPID") &&
                     Bind(handle, p.clear, "PQclear") &&
                     Bind(handle, p.cmdTuples, "PQcmdTuples") &&
                     Bind(handle, p.connectdbParams, "PQconnectdbParams") &&
                     Bind(handle, p.enterPipelineMode, "PQenterPipelineMode") &&
                     Bind(handle, p.errorMessage, "PQerrorMessage") &&
                     Bind(handle, p.execParams, "PQexecParams") &&
                     Bind(handle, p.exitPipelineMode, "PQexitPipelineMode") &&
                     Bind(handle, p.finish, "PQfinish") &&
                     Bind(handle, p.getResult, "PQgetResult") &&
                     Bind(handle, p.getisnull, "PQgetisnull") &&
                     Bind(handle, p.getlength, "PQgetlength") &&
                     Bind(handle, p.getvalue, "PQgetvalue") &&
                     Bind(handle, p.nfields, "PQnfields") &&
                     Bind(handle, p.ntuples, "PQntuples") &&
                     Bind(handle, p.pass, "PQpass") &&
                     Bind(handle, p.pipelineSync, "PQpipelineSync") &&
                     Bind(handle, p.putCopyData, "PQputCopyData") &&
                     Bind(handle, p.putCopyEnd, "PQputCopyEnd") &&
                     Bind(handle, p.resultErrorField, "PQresultErrorField") &&
                     Bind(handle, p.resultStatus, "PQresultStatus") &&
                     Bind(handle, p.sendQueryParams, "PQsendQueryParams") &&
                     Bind(handle, p.setClientEncoding, "PQsetClientEncoding") &&
                     Bind(handle, p.setNoticeProcessor, "PQsetNoticeProcessor") &&
                     Bind(handle, p.status, "PQstatus");
  if (!bound) {
    loaded.problem = dlerror();
    return loaded;
  }
  loaded.library = p;
  return loaded;
}

}  // namespace

const PqLibrary& Pq() {
  static const Loaded loaded = Load();
  if (!loaded.library) {
    throw Error(ErrorNumber::NoConnection, "the PostgreSQL client library " VELLUM_PQ_SONAME
                                           " could not be loaded: " + loaded.problem);
  }
  return *loaded.library;
}

}  // namespace vellum
