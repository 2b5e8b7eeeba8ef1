// Binding libpq by name at run time: the library the build found, by its SONAME.
#include "index/PqLibrary.h"

#include <string>

#include "core/Error.h"
#include "core/SharedLibrary.h"

namespace vellum {
namespace {

// Fills a table of libpq function pointers once per process and hands out a reference to it.
// Callers go through Pq(), whose static local runs Load() on first use and keeps the result:
// either a bound table or the text of what went wrong. Calls then go through the table's members,
// so nothing here needs libpq at link time.
LoadedLibrary<PqLibrary> Load() {
  // Never unloaded: libpq's TLS and Kerberos libraries keep process-wide state.
  return LoadSharedLibrary<PqLibrary>(VELLUM_PQ_SONAME, [](void* handle, PqLibrary& p) {
    // The && chain stops at the first name that fails to bind, leaving later members unset, so one
    // missing function refuses the whole library. The compiler cannot check a name string against
    // its member's type: a mismatched pair would call through the wrong signature.
    return BindSymbol(handle, p.backendPID, "PQbackendPID") &&
           BindSymbol(handle, p.clear, "PQclear") &&
           BindSymbol(handle, p.cmdTuples, "PQcmdTuples") &&
           BindSymbol(handle, p.connectdbParams, "PQconnectdbParams") &&
           BindSymbol(handle, p.enterPipelineMode, "PQenterPipelineMode") &&
           BindSymbol(handle, p.errorMessage, "PQerrorMessage") &&
           BindSymbol(handle, p.execParams, "PQexecParams") &&
           BindSymbol(handle, p.exitPipelineMode, "PQexitPipelineMode") &&
           BindSymbol(handle, p.finish, "PQfinish") &&
           BindSymbol(handle, p.getResult, "PQgetResult") &&
           BindSymbol(handle, p.getisnull, "PQgetisnull") &&
           BindSymbol(handle, p.getlength, "PQgetlength") &&
           BindSymbol(handle, p.getvalue, "PQgetvalue") &&
           BindSymbol(handle, p.nfields, "PQnfields") &&
           BindSymbol(handle, p.ntuples, "PQntuples") && BindSymbol(handle, p.pass, "PQpass") &&
           BindSymbol(handle, p.pipelineSync, "PQpipelineSync") &&
           BindSymbol(handle, p.putCopyData, "PQputCopyData") &&
           BindSymbol(handle, p.putCopyEnd, "PQputCopyEnd") &&
           BindSymbol(handle, p.resultErrorField, "PQresultErrorField") &&
           BindSymbol(handle, p.resultStatus, "PQresultStatus") &&
           BindSymbol(handle, p.sendQueryParams, "PQsendQueryParams") &&
           BindSymbol(handle, p.setClientEncoding, "PQsetClientEncoding") &&
           BindSymbol(handle, p.setNoticeProcessor, "PQsetNoticeProcessor") &&
           BindSymbol(handle, p.setSingleRowMode, "PQsetSingleRowMode") &&
           BindSymbol(handle, p.status, "PQstatus");
  });
}

}  // namespace

const PqLibrary& Pq() {
  // Initialised once even when threads race here. A load that returned no table is kept too, so
  // later calls throw the same problem without trying again.
  static const auto loaded = Load();
  if (!loaded.table) {
    throw Error(ErrorNumber::NoConnection, "the PostgreSQL client library " VELLUM_PQ_SONAME
                                           " could not be loaded: " +
                                               loaded.problem);
  }
  // Refers into the static above, so callers may hold on to it.
  return *loaded.table;
}

}  // namespace vellum
