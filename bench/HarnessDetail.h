#pragma once
// What the harness's files share, not for the bench programs (they use Harness.h): the run's settings
// (Runner.cpp), the raw connection (RawSides.cpp) and the captured statements' reading (Capture.cpp).
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Harness.h"

namespace bench::detail {

// The run: its program, engine and flags, the installation's folder and databases, the data layer's connection.
extern const char* g_name;
extern bool g_pg, g_ownCommon;
extern int64_t g_size;
extern std::string g_dir, g_product, g_common, g_schema, g_pgServer;
extern std::shared_ptr<ado::Connection> g_layer;
extern Sides g_sides;

// The raw connection: sqlite3 on SQLite, libpq on PostgreSQL; null while closed.
extern sqlite3* g_sqlite;
extern PGconn* g_pgconn;
void RawClose();
// A text on the raw PostgreSQL connection, as RawExec sends it; dies on an error, else the caller clears it.
PGresult* PgRun(const std::string& sql);

// Every SQLite connection opened from now on traces its statements for Capture (installed by Main).
int TraceConnection(sqlite3* db, char**, const void*);
// Session control the raw side's own transaction replaces.
bool Control(const std::string& sql);
// The values of shape's ?N parameters, read from the same statement expanded.
std::vector<RawValue> Values(const std::string& shape, const std::string& text);

}  // namespace bench::detail
