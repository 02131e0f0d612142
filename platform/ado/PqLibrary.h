#pragma once
// libpq, loaded when the first PostgreSQL session opens: a process that only uses SQLite never maps libpq and
// the libraries it pulls in (TLS, Kerberos, LDAP).
#include <libpq-fe.h>

#include "com/ClientLibrary.h"

namespace ado::detail {

#define ZEQO_PQ_FUNCTIONS(X)                                                                                  \
  X(PQclear) X(PQcmdStatus) X(PQcmdTuples) X(PQconnectdbParams) X(PQconsumeInput) X(PQerrorMessage)           \
  X(PQexec) X(PQexecParams) X(PQfinish) X(PQfmod) X(PQfname) X(PQftable) X(PQftablecol) X(PQftype)            \
  X(PQgetResult) X(PQgetisnull) X(PQgetlength) X(PQgetvalue) X(PQnfields) X(PQntuples)                        \
  X(PQresultErrorField) X(PQenterPipelineMode) X(PQexitPipelineMode) X(PQpipelineSync) X(PQsendPrepare)     \
  X(PQsendQueryParams) X(PQsendQueryPrepared)                                                                 \
  X(PQresultStatus) X(PQsendQuery) X(PQsetNoticeProcessor) X(PQsocket) X(PQstatus) X(PQtransactionStatus)

struct PqLibrary {
  ZEQO_PQ_FUNCTIONS(ZEQO_LIBRARY_ENTRY)
};

// The entry points; raises 0x80004005 with the PostgreSQL provider's source when libpq cannot be loaded.
const PqLibrary& Pq();

}  // namespace ado::detail
