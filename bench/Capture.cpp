// The statements the data layer's sessions run during a call: SQLite's statement trace, PostgreSQL's server log.
#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "DialectScanner.h"
#include "HarnessDetail.h"

namespace bench {

using namespace detail;

namespace fs = std::filesystem;

namespace {

Captured* g_capture = nullptr;

int TraceStatement(unsigned, void*, void* p, void*) {
  auto* st = static_cast<sqlite3_stmt*>(p);
  if (!g_capture || sqlite3_db_handle(st) == g_sqlite) return 0;
  char* text = sqlite3_expanded_sql(st);
  g_capture->text.emplace_back(text ? text : sqlite3_sql(st));
  g_capture->shape.emplace_back(sqlite3_sql(st));
  sqlite3_free(text);
  return 0;
}

}  // namespace

namespace detail {

// Every SQLite connection the process opens from now on traces its statements (the data layer loads the same
// libsqlite3).
int TraceConnection(sqlite3* db, char**, const void*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, TraceStatement, nullptr);
  return SQLITE_OK;
}

// Session control the raw side's own transaction replaces.
bool Control(const std::string& sql) {
  std::string head;
  for (char c : sql.substr(0, 16)) head += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* k : {"BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE", "PRAGMA", "ATTACH", "DETACH",
                        "--"})
    if (head.rfind(k, 0) == 0) return true;
  return false;
}

// The values of shape's ?N parameters, read from the same statement expanded: the two texts read by the data
// layer's lexer side by side, a placeholder standing where the expanded text has a value.
std::vector<RawValue> Values(const std::string& shape, const std::string& text) {
  using ado::detail::Lexeme;
  std::vector<RawValue> out;
  ado::detail::Scanner s(shape), t(text);
  Lexeme a, b;
  while (s.Next(a) && t.Next(b)) {
    if (!(a.kind == Lexeme::Bad && shape[a.begin] == '?')) continue;
    size_t index = out.size();
    if (Lexeme n; a.end < shape.size() && std::isdigit(static_cast<unsigned char>(shape[a.end])) && s.Next(n))
      index = std::stoul(std::string(n.In(shape))) - 1;
    const bool negative = b.kind == Lexeme::Op && text[b.begin] == '-' && t.Next(b);
    const std::string lit(b.In(text));
    RawValue v;
    if (b.kind == Lexeme::Str) {
      std::string value;
      for (size_t k = 1; k + 1 < lit.size(); ++k) {
        value += lit[k];
        if (lit[k] == '\'') ++k;
      }
      v = value;
    } else if (b.kind == Lexeme::Num) {
      if (lit.find_first_of(".eE") != std::string::npos) v = negative ? -std::stod(lit) : std::stod(lit);
      else v = static_cast<int64_t>(negative ? -std::stoll(lit) : std::stoll(lit));
    } else {
      v = std::monostate{};  // NULL
    }
    if (out.size() <= index) out.resize(index + 1);
    out[index] = v;
  }
  return out;
}

}  // namespace detail

namespace {

std::string PgValue(const std::string& sql) {
  PGresult* r = PgRun(sql);
  std::string v = PQntuples(r) > 0 && !PQgetisnull(r, 0, 0) ? PQgetvalue(r, 0, 0) : "";
  PQclear(r);
  return v;
}

std::string g_pgLog;  // the server log's path; "-" when it cannot be read

// Switches the server's statement log on or off and waits until this session sees the change (the other
// sessions take it on with their next statement after the signal, which comes with it).
void PgLogStatements(bool on) {
  PQclear(PgRun(on ? "ALTER SYSTEM SET log_statement = 'all'" : "ALTER SYSTEM RESET log_statement"));
  PQclear(PgRun("SELECT pg_reload_conf()"));
  for (int i = 0; i < 200 && (PgValue("SHOW log_statement") == "all") != on; ++i) ::usleep(5000);
  ::usleep(50000);
}

// A literal of the server log's parameter list ('text' with quotes doubled, or NULL) at p, moved past.
RawValue PgLiteral(const std::string& s, size_t& p) {
  if (s.compare(p, 4, "NULL") == 0) {
    p += 4;
    return std::monostate{};
  }
  std::string v;
  if (p < s.size() && s[p] == '\'') {
    for (++p; p < s.size(); ++p) {
      if (s[p] == '\'') {
        if (p + 1 < s.size() && s[p + 1] == '\'') {
          v += '\'';
          ++p;
          continue;
        }
        ++p;
        break;
      }
      v += s[p];
    }
  }
  return v;
}

std::string SqlLiteral(const RawValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return "NULL";
  std::string out = "'";
  for (char c : std::get<std::string>(v)) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The statements of one simple-query text, split at its semicolons as the data layer's lexer reads them.
std::vector<std::string> SplitStatements(const std::string& text) {
  std::vector<std::string> out;
  ado::detail::Scanner sc(text);
  size_t from = 0;
  for (ado::detail::Lexeme x; sc.Next(x);)
    if (x.kind == ado::detail::Lexeme::Semicolon) {
      out.push_back(text.substr(from, x.begin - from));
      from = x.end;
    }
  out.push_back(text.substr(from));
  std::vector<std::string> kept;
  for (auto& sql : out) {
    const size_t b = sql.find_first_not_of(" \t\n");
    if (b != std::string::npos) kept.push_back(sql.substr(b));
  }
  return kept;
}

bool PgControl(const std::string& sql) {
  std::string head;
  for (char c : sql.substr(0, 24)) head += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* k : {"RESET", "DISCARD", "SET ", "SHOW", "PREPARE TRANSACTION", "COMMIT PREPARED",
                        "ROLLBACK PREPARED", "DEALLOCATE"})
    if (head.rfind(k, 0) == 0) return true;
  return false;
}

// The statements of the sessions other than the raw one in the log from offset on.
Captured PgStatements(const std::string& log) {
  Captured out;
  const std::string self = std::to_string(PQbackendPID(g_pgconn));
  struct Entry {
    std::string pid, kind, text;
  };
  std::vector<Entry> entries;
  size_t p = 0;
  while (p < log.size()) {
    size_t e = log.find('\n', p);
    if (e == std::string::npos) e = log.size();
    const std::string line = log.substr(p, e - p);
    p = e + 1;
    // "<date> <time> <zone> [<pid>] <KIND>:  <text>", or a further line of the entry before.
    const size_t lb = line.find(" ["), rb = line.find("] ");
    const bool head = line.size() > 4 && std::isdigit(static_cast<unsigned char>(line[0])) && line[4] == '-' &&
                      lb != std::string::npos && rb != std::string::npos && lb < rb;
    if (!head) {
      if (!entries.empty()) entries.back().text += "\n" + line;
      continue;
    }
    const size_t colon = line.find(":  ", rb);
    if (colon == std::string::npos) continue;
    entries.push_back({line.substr(lb + 2, rb - lb - 2), line.substr(rb + 2, colon - rb - 2), line.substr(colon + 3)});
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& en = entries[i];
    if (en.pid == self || en.kind != "LOG") continue;
    if (en.text.rfind("statement: ", 0) == 0) {
      for (const auto& sql : SplitStatements(en.text.substr(11))) {
        if (PgControl(sql)) continue;
        out.text.push_back(sql);
        out.shape.push_back(sql);
        out.values.emplace_back();
      }
    } else if (en.text.rfind("execute ", 0) == 0) {
      const size_t c = en.text.find(": ");
      if (c == std::string::npos) continue;
      const std::string shape = en.text.substr(c + 2);
      std::vector<RawValue> values;
      if (i + 1 < entries.size() && entries[i + 1].pid == en.pid && entries[i + 1].kind == "DETAIL" &&
          (entries[i + 1].text.rfind("parameters: ", 0) == 0 || entries[i + 1].text.rfind("Parameters: ", 0) == 0)) {
        const std::string& d = entries[i + 1].text;
        for (size_t q = 12; q < d.size();) {
          const size_t eq = d.find(" = ", q);
          if (eq == std::string::npos) break;
          q = eq + 3;
          values.push_back(PgLiteral(d, q));
          while (q < d.size() && (d[q] == ',' || d[q] == ' ')) ++q;
        }
      }
      // The text: the values put in place of $N, from the highest number down.
      std::string text = shape;
      for (size_t k = values.size(); k-- > 0;) {
        const std::string mark = "$" + std::to_string(k + 1);
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
          text.replace(at, mark.size(), SqlLiteral(values[k]));
          at += 1;
        }
      }
      if (PgControl(shape)) continue;
      out.text.push_back(text);
      out.shape.push_back(shape);
      out.values.push_back(std::move(values));
    }
  }
  return out;
}

std::vector<Captured> PgCapture(int64_t count, const std::function<void(int64_t)>& before,
                                const std::function<void()>& call) {
  if (g_pgLog.empty()) {
    const std::string data = PgValue("SHOW data_directory");
    const std::string path = fs::path(data).parent_path().string() + "/server.log";
    g_pgLog = PgValue("SELECT CASE WHEN pg_stat_file('" + path + "', true) IS NULL THEN '-' ELSE '" + path + "' END");
  }
  std::vector<Captured> out(static_cast<size_t>(count));
  if (g_pgLog == "-") {
    for (int64_t i = 0; i < count; ++i) {
      if (before) before(i);
      call();
    }
    return out;
  }
  const std::string size = "(pg_stat_file('" + g_pgLog + "')).size";
  std::vector<std::pair<std::string, std::string>> ranges;
  PgLogStatements(true);
  try {
    for (int64_t i = 0; i < count; ++i) {
      if (before) {
        before(i);
        ::usleep(20000);  // its statements written to the log before the range begins
      }
      const std::string from = PgValue("SELECT " + size);
      call();
      ::usleep(20000);
      ranges.emplace_back(from, PgValue("SELECT " + size));
    }
  } catch (...) {
    PgLogStatements(false);
    throw;
  }
  PgLogStatements(false);
  for (size_t i = 0; i < ranges.size(); ++i) {
    const auto& [from, to] = ranges[i];
    out[i] = PgStatements(
        PgValue("SELECT pg_read_file('" + g_pgLog + "', " + from + ", " + to + " - " + from + ")"));
  }
  return out;
}

}  // namespace

std::vector<Captured> CaptureEach(int64_t count, const std::function<void(int64_t)>& before,
                                  const std::function<void()>& call) {
  if (g_pg) return PgCapture(count, before, call);
  std::vector<Captured> out(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    if (before) before(i);
    g_capture = &out[static_cast<size_t>(i)];
    try {
      call();
    } catch (...) {
      g_capture = nullptr;
      throw;
    }
    g_capture = nullptr;
  }
  return out;
}

Captured Capture(const std::function<void()>& call) { return std::move(CaptureEach(1, {}, call).front()); }

}  // namespace bench
