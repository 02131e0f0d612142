// The raw sides: the engine's own client connection beside the data layer's, its statements and prepared
// statements, and the replay of captured statements on it.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "HarnessDetail.h"
#include "ado/Ado.h"
#include "ado/ConnectionString.h"

namespace bench {

namespace detail {

sqlite3* g_sqlite = nullptr;
PGconn* g_pgconn = nullptr;

}  // namespace detail

using namespace detail;

namespace {

// PostgreSQL: the raw transaction's BEGIN, due to go with its first statement that is not a plain read, as the
// data layer sends it; RawCommit sends nothing while it is still due.
bool g_beginDue = false;

// A SELECT with no locking clause and no INTO: what the data layer runs ahead of its BEGIN.
bool PlainRead(const std::string& sql) {
  std::string up;
  up.reserve(sql.size());
  for (char c : sql) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Leading spaces, tabs, newlines and opening parentheses are skipped, so "(SELECT ..." counts as
  // a read. An empty or all-blank text is not a plain read.
  const size_t b = up.find_first_not_of(" \t\n(");
  if (b == std::string::npos || up.compare(b, 6, "SELECT") != 0) return false;
  // Any of these found anywhere in the upper-cased text, subqueries included, makes the statement
  // one that needs the transaction.
  for (const char* k : {" FOR UPDATE", " FOR SHARE", " FOR NO KEY", " FOR KEY", " INTO "})
    if (up.find(k) != std::string::npos) return false;
  return true;
}

// One text on the raw PostgreSQL connection, with the transaction's BEGIN in front of it when due: one round
// trip, as the data layer sends its BEGIN in the text of the statement that begins the transaction.
PGresult* PgText(const std::string& sql) {
  // The flag is cleared before sending, so only the first non-plain statement after RawBegin
  // carries the BEGIN. Plain reads ahead of it run on their own, outside any transaction.
  if (g_beginDue && !PlainRead(sql)) {
    g_beginDue = false;
    return PQexec(g_pgconn, ("BEGIN; " + sql).c_str());
  }
  return PQexec(g_pgconn, sql.c_str());
}

// A prepared statement on the raw PostgreSQL connection; with the BEGIN due, both in one pipeline with one sync,
// as the data layer sends a statement with parameters that begins its transaction.
PGresult* PgPrepared(const std::string& name, const std::string& sql, const std::vector<const char*>& values) {
  const int n = static_cast<int>(values.size());
  // With no BEGIN due, or a plain read, this is a single PQexecPrepared with text values: null
  // length and format arrays, text results.
  if (!g_beginDue || PlainRead(sql)) return PQexecPrepared(g_pgconn, name.c_str(), n, values.data(), nullptr, nullptr, 0);
  g_beginDue = false;
  // BEGIN goes through the extended protocol, since pipeline mode does not allow a simple-query
  // send. With the prepared statement and one sync after it, the two travel in one round trip.
  if (PQenterPipelineMode(g_pgconn) != 1 ||
      PQsendQueryParams(g_pgconn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) != 1 ||
      PQsendQueryPrepared(g_pgconn, name.c_str(), n, values.data(), nullptr, nullptr, 0) != 1 ||
      PQpipelineSync(g_pgconn) != 1)
    Die(std::string("PostgreSQL pipeline: ") + PQerrorMessage(g_pgconn));
  PGresult* begin = PQgetResult(g_pgconn);
  const bool begun = PQresultStatus(begin) == PGRES_COMMAND_OK;
  std::string err = PQresultErrorMessage(begin);
  PQclear(begin);
  while (PGresult* more = PQgetResult(g_pgconn)) PQclear(more);
  PGresult* r = PQgetResult(g_pgconn);
  while (PGresult* more = PQgetResult(g_pgconn)) PQclear(more);
  for (PGresult* s = PQgetResult(g_pgconn); s; s = PQgetResult(g_pgconn)) {
    const bool sync = PQresultStatus(s) == PGRES_PIPELINE_SYNC;
    PQclear(s);
    if (sync) break;
  }
  // libpq only leaves pipeline mode once every result, the sync included, has been read, which is
  // why the loop above must reach the sync first.
  if (PQexitPipelineMode(g_pgconn) != 1) Die(std::string("PostgreSQL pipeline: ") + PQerrorMessage(g_pgconn));
  // BEGIN's error is judged only after leaving pipeline mode. The statement's result r goes back
  // unchecked, for the caller to judge its status.
  if (!begun) Die("PostgreSQL: " + err + " in BEGIN");
  return r;
}

}  // namespace

namespace detail {

// This can be called with neither connection open. Both are reset to null, so RawPrepared and
// ReplayPrepared destructors that run later release nothing on a closed connection.
void RawClose() {
  if (g_sqlite) sqlite3_close(g_sqlite);
  if (g_pgconn) PQfinish(g_pgconn);
  g_sqlite = nullptr;
  g_pgconn = nullptr;
}

PGresult* PgRun(const std::string& sql) {
  // It goes through PgText, so a due BEGIN rides in front of the text. Unlike RawQuery, it also
  // accepts results that are commands and carry no rows.
  PGresult* r = PgText(sql);
  const auto st = PQresultStatus(r);
  if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
    std::string err = PQresultErrorMessage(r);
    PQclear(r);
    Die("PostgreSQL: " + err + " in " + sql);
  }
  return r;
}

}  // namespace detail

std::string Numbers(int64_t count) {
  // Numbers gives a FROM clause whose column i runs from 0 to count-1. For count 3, PostgreSQL
  // gets generate_series(0, 2), and SQLite gets a recursive CTE that seeds 0 and adds 1 while i <
  // 2.
  const std::string to = std::to_string(count - 1);
  return g_pg ? " FROM generate_series(0, " + to + ") AS s(i)"
              : " FROM (WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < " + to +
                    ") SELECT i FROM s) AS s";
}

// Day uses the data layer's literal on both engines, unlike RawDate.
std::string Day(int y, int m, int d) { return ado::FormatDateLiteral(com::Date::FromParts(y, m, d)); }

std::string RawDate(com::Date d) {
  if (g_pg) return ado::FormatDateLiteral(d);
  char buf[64];
  // On SQLite the value is shifted by 2415018.5, rounded to whole seconds (times 86400, rounded,
  // divided by 86400) and printed with 10 decimals. A value of 0.5 gives 2415019.0000000000.
  std::snprintf(buf, sizeof buf, "%.10f", std::round((d.value + 2415018.5) * 86400.0) / 86400.0);
  return buf;
}

void RawOpen() {
  // Any earlier raw connection is closed first. PostgreSQL connects with the data layer's server
  // settings and the run's schema as its search_path, and SQLite opens the product's data source.
  RawClose();
  if (g_pg) {
    const ado::ConnectionSettings s = ado::ParseConnectionString(g_pgServer);
    const std::string conninfo = "host=" + s.host + " port=" + s.port + " dbname=" + s.database + " user=" +
                                 s.user + " password=" + s.password + " options='-c search_path=" + g_schema + "'";
    g_pgconn = PQconnectdb(conninfo.c_str());
    if (PQstatus(g_pgconn) != CONNECTION_OK) Die(std::string("PostgreSQL: ") + PQerrorMessage(g_pgconn));
    RawExec("SET client_min_messages = warning");
    RawExec("SET jit = off");  // as the layer's sessions run
  } else {
    if (sqlite3_open(ado::ParseConnectionString(g_product).dataSource.c_str(), &g_sqlite) != SQLITE_OK) Die("cannot open the SQLite file");
    // The journal settings the SQLite provider uses.
    RawExec("PRAGMA journal_mode=TRUNCATE; PRAGMA synchronous=OFF; PRAGMA busy_timeout=60000");
  }
}

void RawExec(const std::string& sql) {
  if (g_pg) {
    PGresult* r = PgText(sql);
    const auto st = PQresultStatus(r);
    // The message is copied before PQclear because it lives in the result's memory.
    std::string err = PQresultErrorMessage(r);
    PQclear(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) Die("PostgreSQL: " + err);
  } else {
    char* err = nullptr;
    if (sqlite3_exec(g_sqlite, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      // sqlite3_exec may leave err null, hence the "?". The message is freed before Die so it does
      // not leak.
      std::string e = err ? err : "?";
      sqlite3_free(err);
      Die("SQLite: " + e);
    }
  }
}

// Every field of up to maxRows rows is handed to DoNotOptimize so the read is not dropped, and the
// count of rows read is returned. On PostgreSQL PQexec has already fetched the whole result, so
// maxRows only limits what is touched. On SQLite, stepping stops at the limit.
int64_t RawQuery(const std::string& sql, int64_t maxRows) {
  int64_t rows = 0;
  if (g_pg) {
    PGresult* r = PgText(sql);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) Die(std::string("PostgreSQL: ") + PQresultErrorMessage(r));
    for (int i = 0; i < PQntuples(r) && (maxRows == 0 || rows < maxRows); ++i, ++rows)
      for (int f = 0; f < PQnfields(r); ++f) benchmark::DoNotOptimize(PQgetvalue(r, i, f));
    PQclear(r);
  } else {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(g_sqlite, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(g_sqlite));
    while ((maxRows == 0 || rows < maxRows) && sqlite3_step(st) == SQLITE_ROW) {
      for (int f = 0; f < sqlite3_column_count(st); ++f) benchmark::DoNotOptimize(sqlite3_column_value(st, f));
      ++rows;
    }
    sqlite3_finalize(st);
  }
  return rows;
}

// Every value comes back as text. A NULL on SQLite becomes an empty string, and libpq's PQgetvalue
// already gives an empty string for one, so both engines read NULL alike.
std::vector<std::vector<std::string>> RawRows(const std::string& sql) {
  std::vector<std::vector<std::string>> out;
  if (g_pg) {
    PGresult* r = PgText(sql);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) Die(std::string("PostgreSQL: ") + PQresultErrorMessage(r));
    for (int i = 0; i < PQntuples(r); ++i) {
      out.emplace_back();
      for (int f = 0; f < PQnfields(r); ++f) out.back().emplace_back(PQgetvalue(r, i, f));
    }
    PQclear(r);
  } else {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(g_sqlite, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(g_sqlite));
    while (sqlite3_step(st) == SQLITE_ROW) {
      out.emplace_back();
      for (int f = 0; f < sqlite3_column_count(st); ++f) {
        const unsigned char* text = sqlite3_column_text(st, f);
        out.back().emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      }
    }
    sqlite3_finalize(st);
  }
  return out;
}

std::vector<std::string> Columns(const std::string& table) {
  std::vector<std::string> out;
  std::string lower;
  for (char c : table) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto rows = g_pg ? RawRows("SELECT column_name FROM information_schema.columns WHERE table_schema = '" +
                                   g_schema + "' AND table_name = '" + lower + "' ORDER BY ordinal_position")
                         : RawRows("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
  for (const auto& row : rows) {
    std::string name;
    // Names come back upper case, so callers' column lists, such as CopyRows' values and left,
    // must be written in upper case to match.
    for (char c : row.at(0)) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.push_back(name);
  }
  if (out.empty()) Die("no columns of " + table);
  return out;
}

// CopyRows builds an INSERT ... SELECT from a table into itself for the rows where matches. Each
// column is dropped when listed in left, replaced by its expression in values, or copied as
// itself. Columns A, B, C with values {B: "5"} and left {C} give "INSERT INTO T (A, B) SELECT A, 5
// FROM T WHERE ...".
std::string CopyRows(const std::string& table, const std::string& where,
                     const std::unordered_map<std::string, std::string>& values, const std::vector<std::string>& left) {
  std::string into, from;
  for (const auto& c : Columns(table)) {
    if (std::find(left.begin(), left.end(), c) != left.end()) continue;
    const auto v = values.find(c);
    into += (into.empty() ? "" : ", ") + c;
    from += (from.empty() ? "" : ", ") + (v == values.end() ? c : v->second);
  }
  return "INSERT INTO " + table + " (" + into + ") SELECT " + from + " FROM " + table + " WHERE " + where;
}

std::string ActivateLines(int64_t header, int64_t partner) {
  // Lines of the header move from status 20 to 25 unless the same partner already has a line at 25
  // for the same product, with the three other keys null, whose dates overlap. An overlapping line
  // either starts on or before this line's start and ends on or after it (or never ends), or
  // starts after it but no later than its expiry.
  return "UPDATE CONTRACTLINE SET LINESTATUS = 25 WHERE CONTRACTHEADERID = " + std::to_string(header) +
         " AND LINESTATUS = 20 AND NOT EXISTS (SELECT 1 FROM CONTRACTLINE AS L INNER JOIN CONTRACTHEADER AS H ON "
         "H.CONTRACTHEADERID = L.CONTRACTHEADERID WHERE L.LINESTATUS = 25 AND H.BUSINESSPARTNERID = " +
         std::to_string(partner) +
         " AND L.SHIPFMADDR IS NULL AND L.PRODID = CONTRACTLINE.PRODID AND L.COMMCODE IS NULL AND L.ADMINOFFICE IS "
         "NULL AND ((L.EFFECTIVEDATE <= CONTRACTLINE.EFFECTIVEDATE AND (L.EXPIRYDATE >= CONTRACTLINE.EFFECTIVEDATE OR "
         "L.EXPIRYDATE IS NULL)) OR (L.EFFECTIVEDATE > CONTRACTLINE.EFFECTIVEDATE AND L.EFFECTIVEDATE <= "
         "CONTRACTLINE.EXPIRYDATE)))";
}

void CopyLines(int64_t from, const std::string& to, const std::string& effective) {
  // The lines go first, then prices and delivery schedule, which keep their CONTRACTLINEID values
  // under header to. Copied lines get origin 1, status 5, the new effective date, no expiry and an
  // amount recomputed from quantity and price, and the listed columns are left out of the insert.
  const std::string source = "CONTRACTHEADERID = " + std::to_string(from);
  RawExec(CopyRows("CONTRACTLINE", source,
                   {{"CONTRACTHEADERID", to}, {"ORIGIN", "1"}, {"LINESTATUS", "5"}, {"EFFECTIVEDATE", effective},
                    {"EXPIRYDATE", "NULL"}, {"LINEAMOUNT", "QUANTITY * PRICE"}},
                   {"ORIGINDOCNO", "ORIGINDOCLINENO", "CALLEDQUANTITY", "INVOICEDQUANTITY", "CALLEDAMOUNT",
                    "INVOICEDAMOUNT", "RFQGENERATED"}));
  RawExec("INSERT INTO CONTRACTPRICE (CONTRACTHEADERID, CONTRACTLINEID, QUANTITY, PRICE) SELECT " + to +
          ", CONTRACTLINEID, QUANTITY, PRICE FROM CONTRACTPRICE WHERE " + source);
  RawExec("INSERT INTO CONTRACTDELSCHEDULE (CONTRACTHEADERID, CONTRACTLINEID, DELIVERYDATE, QUANTITY) SELECT " + to +
          ", CONTRACTLINEID, DELIVERYDATE, QUANTITY FROM CONTRACTDELSCHEDULE WHERE " + source);
}

std::vector<std::string> CopyChecks(const std::string& where) {
  std::string lines;
  // CONTRACTHEADERID is left out of the line query's columns. where is appended right after
  // CONTRACTHEADERID, so it must begin with its operator, as in " = 7".
  for (const auto& c : Columns("CONTRACTLINE"))
    if (c != "CONTRACTHEADERID") lines += (lines.empty() ? "" : ", ") + c;
  return {"SELECT " + lines + " FROM CONTRACTLINE WHERE CONTRACTHEADERID" + where + " ORDER BY CONTRACTLINEID",
          "SELECT CONTRACTLINEID, QUANTITY, PRICE FROM CONTRACTPRICE WHERE CONTRACTHEADERID" + where +
              " ORDER BY CONTRACTLINEID, QUANTITY",
          "SELECT CONTRACTLINEID, DELIVERYDATE, QUANTITY FROM CONTRACTDELSCHEDULE WHERE CONTRACTHEADERID" + where +
              " ORDER BY CONTRACTLINEID, DELIVERYDATE"};
}

RawPrepared::RawPrepared(std::string sql) : sql_(std::move(sql)) {
  static int counter = 0;
  if (g_pg) {
    // The counter is shared by every instance and never reset, so names zb1, zb2, ... do not
    // repeat within the process.
    name_ = "zb" + std::to_string(++counter);
    PGresult* r = PQprepare(g_pgconn, name_.c_str(), sql_.c_str(), 0, nullptr);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    std::string err = PQresultErrorMessage(r);
    PQclear(r);
    if (!ok) Die("PostgreSQL: " + err + " in " + sql_);
  } else {
    // $N as SQLite's ?N, so that a value named twice or out of order binds by its number.
    std::string text;
    for (size_t i = 0; i < sql_.size(); ++i) text += sql_[i] == '$' ? '?' : sql_[i];
    sqlite3_stmt* st = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and run many times.
    if (sqlite3_prepare_v3(g_sqlite, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
      Die(std::string("SQLite: ") + sqlite3_errmsg(g_sqlite) + " in " + sql_);
    stmt_ = st;
  }
}

RawPrepared::RawPrepared(RawPrepared&& other) noexcept { *this = std::move(other); }

// Swapping hands this object's former statement to other, which releases it when it is destroyed.
RawPrepared& RawPrepared::operator=(RawPrepared&& other) noexcept {
  std::swap(sql_, other.sql_);
  std::swap(name_, other.name_);
  std::swap(stmt_, other.stmt_);
  return *this;
}

// Nothing is released once RawClose has nulled the connection. DEALLOCATE goes through PQexec
// directly, not PgText, so a due BEGIN is not sent with it, and its result is cleared unchecked.
RawPrepared::~RawPrepared() {
  if (stmt_ && g_sqlite) sqlite3_finalize(static_cast<sqlite3_stmt*>(stmt_));
  if (!name_.empty() && g_pgconn) {
    PGresult* r = PQexec(g_pgconn, ("DEALLOCATE " + name_).c_str());
    PQclear(r);
  }
}

namespace {

// This is the text form for libpq's text parameters. Doubles use 17 significant digits so the text
// converts back to the same double. RunPrepared passes a null pointer for NULL instead of the
// empty text.
std::string ValueText(const RawValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return {};
  if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", *d);
    return buf;
  }
  return std::get<std::string>(v);
}

// Runs a prepared statement; row(fields) is called for each row read, up to maxRows (0: all).
template <typename Row>
int64_t RunPrepared(const std::string& name, void* stmt, const std::string& sql, const std::vector<RawValue>& values,
                    int64_t maxRows, Row row) {
  int64_t rows = 0;
  if (g_pg) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const auto& v : values) texts.push_back(ValueText(v));
    // ptrs is built only after texts is complete, since growing texts could move a short string's
    // buffer and leave a pointer dangling.
    std::vector<const char*> ptrs;
    for (size_t i = 0; i < texts.size(); ++i)
      ptrs.push_back(std::holds_alternative<std::monostate>(values[i]) ? nullptr : texts[i].c_str());
    PGresult* r = PgPrepared(name, sql, ptrs);
    const auto st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
      std::string err = PQresultErrorMessage(r);
      PQclear(r);
      Die("PostgreSQL: " + err + " in " + sql);
    }
    // As in RawQuery, the whole result has arrived; maxRows only limits the rows handed to row.
    for (int i = 0; i < PQntuples(r) && (maxRows == 0 || rows < maxRows); ++i, ++rows) {
      std::vector<const char*> fields;
      for (int f = 0; f < PQnfields(r); ++f) fields.push_back(PQgetvalue(r, i, f));
      row(fields);
    }
    PQclear(r);
    return rows;
  }
  auto* st = static_cast<sqlite3_stmt*>(stmt);
  // Values bind by position i+1, matching ?1 to ?N. SQLITE_TRANSIENT has SQLite copy the text, so
  // t need not outlive the step.
  for (size_t i = 0; i < values.size(); ++i) {
    const int n = static_cast<int>(i + 1);
    if (std::holds_alternative<std::monostate>(values[i])) sqlite3_bind_null(st, n);
    else if (const auto* v = std::get_if<int64_t>(&values[i])) sqlite3_bind_int64(st, n, *v);
    else if (const auto* d = std::get_if<double>(&values[i])) sqlite3_bind_double(st, n, *d);
    else {
      const auto& t = std::get<std::string>(values[i]);
      sqlite3_bind_text(st, n, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
  }
  int rc = SQLITE_DONE;
  while ((maxRows == 0 || rows < maxRows) && (rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::vector<const char*> fields;
    for (int f = 0; f < sqlite3_column_count(st); ++f)
      fields.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, f)));
    row(fields);
    ++rows;
  }
  // The step's code is judged only when every row was wanted: with a limit, the loop can stop at
  // the limit with rc still SQLITE_ROW. The message is copied before sqlite3_reset, which readies
  // the statement for its next run either way.
  if (maxRows == 0 && rc != SQLITE_DONE) {
    std::string err = sqlite3_errmsg(g_sqlite);
    sqlite3_reset(st);
    Die("SQLite: " + err + " in " + sql);
  }
  sqlite3_reset(st);
  return rows;
}

}  // namespace

int64_t RawPrepared::Query(const std::vector<RawValue>& values, int64_t maxRows) const {
  return RunPrepared(name_, stmt_, sql_, values, maxRows, [](const std::vector<const char*>& fields) {
    for (const char* f : fields) benchmark::DoNotOptimize(f);
  });
}

// Row reads only the first row, with maxRows 1. It returns an empty vector when there is none, and
// ignores any rows after the first.
std::vector<std::string> RawPrepared::Row(const std::vector<RawValue>& values) const {
  std::vector<std::string> out;
  RunPrepared(name_, stmt_, sql_, values, 1, [&](const std::vector<const char*>& fields) {
    for (const char* f : fields) out.emplace_back(f ? f : "");
  });
  return out;
}

std::vector<std::vector<std::string>> RawPrepared::All(const std::vector<RawValue>& values) const {
  std::vector<std::vector<std::string>> out;
  RunPrepared(name_, stmt_, sql_, values, 0, [&](const std::vector<const char*>& fields) {
    out.emplace_back();
    for (const char* f : fields) out.back().emplace_back(f ? f : "");
  });
  return out;
}

void RawBegin(bool writes) {
  // PostgreSQL only marks BEGIN as due, to go with the first statement that is not a plain read.
  // On SQLite, BEGIN IMMEDIATE takes the write lock at once for a writing transaction, while a
  // plain BEGIN waits for the first access.
  if (g_pg) g_beginDue = true;
  else RawExec(writes ? "BEGIN IMMEDIATE" : "BEGIN");
}

void RawCommit() {
  if (g_pg && g_beginDue) {
    g_beginDue = false;  // only plain reads: nothing was begun
    return;
  }
  RawExec("COMMIT");
}

namespace {

// One statement of a replay on the raw connection, every field of every row read.
void RawRun(const std::string& sql) {
  if (!g_pg) {
    RawQuery(sql);
    return;
  }
  // PgRun is used rather than RawQuery because replayed statements include writes, and RawQuery
  // accepts only results with rows.
  PGresult* r = PgRun(sql);
  for (int i = 0; i < PQntuples(r); ++i)
    for (int f = 0; f < PQnfields(r); ++f) benchmark::DoNotOptimize(PQgetvalue(r, i, f));
  PQclear(r);
}

}  // namespace

// One writing transaction is wrapped around the captured texts, each run as text. The session
// control that Control recognizes is skipped, since RawBegin and RawCommit take its place.
void Replay(const Captured& statements) {
  RawBegin(true);
  for (const auto& sql : statements.text)
    if (!Control(sql)) RawRun(sql);
  RawCommit();
}

void ReplayPrepared::operator()(const Captured& statements) {
  RawBegin(true);
  for (size_t i = 0; i < statements.text.size(); ++i) {
    const std::string& shape = statements.shape[i];
    if (Control(shape)) continue;
    const auto read = [](const std::vector<const char*>& fields) {
      for (const char* f : fields) benchmark::DoNotOptimize(f);
    };
    if (g_pg) {
      // A statement with no parameter values has nothing to bind and runs as its captured text.
      if (statements.values[i].empty()) {
        RawRun(statements.text[i]);
        continue;
      }
      auto found = named_.find(shape);
      if (found == named_.end()) {
        // A shape the server cannot type without the layer's parameter types runs as text.
        std::string n = "zr" + std::to_string(named_.size() + 1);
        PGresult* r = PQprepare(g_pgconn, n.c_str(), shape.c_str(), 0, nullptr);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) n.clear();
        PQclear(r);
        found = named_.emplace(shape, n).first;
      }
      const std::string* name = &found->second;
      if (name->empty()) RawRun(statements.text[i]);
      else RunPrepared(*name, nullptr, shape, statements.values[i], 0, read);
      continue;
    }
    // operator[] adds a null entry for a new shape, and the statement prepared here fills it. Each
    // shape is prepared once for the object's life.
    void*& stmt = prepared_[shape];
    if (!stmt) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v3(g_sqlite, shape.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        Die(std::string("SQLite: ") + sqlite3_errmsg(g_sqlite) + " in " + shape);
      stmt = st;
    }
    // SQLite gets its parameter values back by reading them out of the expanded text against the
    // shape's ?N markers.
    RunPrepared({}, stmt, shape, Values(shape, statements.text[i]), 0, read);
  }
  RawCommit();
}

// As in RawPrepared, nothing is released on a connection that RawClose has already closed.
ReplayPrepared::~ReplayPrepared() {
  for (const auto& [sql, st] : prepared_)
    if (g_sqlite) sqlite3_finalize(static_cast<sqlite3_stmt*>(st));
  for (const auto& [sql, name] : named_)
    if (g_pgconn && !name.empty()) PQclear(PQexec(g_pgconn, ("DEALLOCATE " + name).c_str()));
}

}  // namespace bench
