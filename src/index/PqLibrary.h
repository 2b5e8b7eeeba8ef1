// libpq, loaded when the first PostgreSQL connection is made rather than when the program starts:
// only a --db postgresql:// run talks to a server, and libpq with the two dozen libraries it pulls
// in (Kerberos, LDAP, TLS) more than triples every other run's start-up.
#pragma once

#include <libpq-fe.h>

namespace vellum {

// The functions of libpq that the PostgreSQL index calls.
struct PqLibrary {
  decltype(&PQbackendPID) backendPID;
  decltype(&PQclear) clear;
  decltype(&PQcmdTuples) cmdTuples;
  decltype(&PQconnectdbParams) connectdbParams;
  decltype(&PQenterPipelineMode) enterPipelineMode;
  decltype(&PQerrorMessage) errorMessage;
  decltype(&PQexecParams) execParams;
  decltype(&PQexitPipelineMode) exitPipelineMode;
  decltype(&PQfinish) finish;
  decltype(&PQgetResult) getResult;
  decltype(&PQgetisnull) getisnull;
  decltype(&PQgetlength) getlength;
  decltype(&PQgetvalue) getvalue;
  decltype(&PQnfields) nfields;
  decltype(&PQntuples) ntuples;
  decltype(&PQpass) pass;
  decltype(&PQpipelineSync) pipelineSync;
  decltype(&PQputCopyData) putCopyData;
  decltype(&PQputCopyEnd) putCopyEnd;
  decltype(&PQresultErrorField) resultErrorField;
  decltype(&PQresultStatus) resultStatus;
  decltype(&PQsendQueryParams) sendQueryParams;
  decltype(&PQsetClientEncoding) setClientEncoding;
  decltype(&PQsetNoticeProcessor) setNoticeProcessor;
  decltype(&PQsetSingleRowMode) setSingleRowMode;
  decltype(&PQstatus) status;
};

// Loads libpq on the first call; raises Error when it or one of its functions cannot be loaded.
const PqLibrary& Pq();

}  // namespace vellum
