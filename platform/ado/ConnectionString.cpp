/*
 * Reads an ADO-style connection string into ConnectionSettings and rebuilds a shareable copy of
 * it. Split cuts the text into key=value pairs at ";" outside quoted values. NormKey folds each
 * key's case and spacing so that Classify can map synonyms such as "uid" and "user id" to one
 * setting. Parse fills the settings, lets non-empty explicit user and password arguments win,
 * picks the engine from Provider and checks Port and Schema. ParseConnectionString keeps each
 * thread's last result, and WithoutPassword uses Split and Classify to write back only the
 * recognised keys other than the password.
 */
#include "ado/ConnectionString.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>
#include <vector>

#include "ado/Ado.h"
#include "com/Error.h"
#include "com/Text.h"

namespace ado {

namespace {

// One pair as written: key is what Classify compares, rawKey is what WithoutPassword writes back.
struct Pair {
  std::string key;  // normalised: lower case, single spaces
  std::string rawKey;
  std::string value;
};

std::string Trim(const std::string& s) { return com::Trim(s, " \t\r\n"); }

// Trims, collapses each inner run of blanks to one space and lower-cases, so "  User   ID "
// becomes "user id".
std::string NormKey(const std::string& k) {
  std::string r;
  bool space = false;
  for (char c : Trim(k)) {
    if (c == ' ' || c == '\t') {
      space = true;
      continue;
    }
    if (space && !r.empty()) r += ' ';
    space = false;
    r += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return r;
}

[[noreturn]] void BadFormat() {
  com::Raise(errors::Unspecified, kSourceConnection,
             "The connection string is malformed: it must be key=value pairs separated by \";\".");
}

// Splits at ";" outside quoted values; a value may be quoted with " or ' (the quote doubled inside).
std::vector<Pair> Split(const std::string& text) {
  std::vector<Pair> out;
  size_t i = 0, n = text.size();
  while (i < n) {
    size_t eq = i;
    while (eq < n && text[eq] != '=' && text[eq] != ';') ++eq;
    // A segment with no "=" before the next ";" or the end is accepted only when blank, so
    // "a=1;;b=2" and a trailing ";" pass while "junk;" raises.
    if (eq >= n || text[eq] == ';') {
      if (!Trim(text.substr(i, eq - i)).empty()) BadFormat();
      i = eq + 1;
      continue;
    }
    Pair p;
    p.rawKey = text.substr(i, eq - i);
    p.key = NormKey(p.rawKey);
    // "=x" has no key and is refused.
    if (p.key.empty()) BadFormat();
    size_t j = eq + 1;
    while (j < n && (text[j] == ' ' || text[j] == '\t')) ++j;
    // A quoted value keeps its inner blanks, and a doubled quote stands for one: 'it''s' reads as
    // it's. After the closing quote only blanks, then ";" or the end, may follow.
    if (j < n && (text[j] == '"' || text[j] == '\'')) {
      char q = text[j++];
      std::string v;
      for (;;) {
        if (j >= n) BadFormat();
        if (text[j] == q) {
          if (j + 1 < n && text[j + 1] == q) {
            v += q;
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        v += text[j++];
      }
      while (j < n && (text[j] == ' ' || text[j] == '\t')) ++j;
      if (j < n && text[j] != ';') BadFormat();
      p.value = v;
      // Steps past the ";", or past the end, which ends the loop.
      i = j + 1;
    } else {
      // An unquoted value runs to the next ";" and is trimmed; "=" may appear in it, so
      // "Password=a=b" gives "a=b".
      size_t e = text.find(';', j);
      if (e == std::string::npos) e = n;
      p.value = Trim(text.substr(j, e - j));
      i = e + 1;
    }
    out.push_back(std::move(p));
  }
  return out;
}

enum class Key { Provider, DataSource, Host, Port, Database, User, Password, Schema, Other };

// Keys arrive normalised, so "Initial  Catalog" matches too; an unlisted key is Other.
Key Classify(const std::string& k) {
  static const std::map<std::string, Key> keys = {
      {"provider", Key::Provider},
      {"data source", Key::DataSource},
      {"datasource", Key::DataSource},
      {"host", Key::Host},
      {"server", Key::Host},
      {"port", Key::Port},
      {"database", Key::Database},
      {"initial catalog", Key::Database},
      {"user id", Key::User},
      {"uid", Key::User},
      {"user", Key::User},
      {"username", Key::User},
      {"password", Key::Password},
      {"pwd", Key::Password},
      {"schema", Key::Schema},
  };
  auto it = keys.find(k);
  return it == keys.end() ? Key::Other : it->second;
}

using com::Lower;

// Doubles each '"' and wraps the value in '"', which Split reads back as the same value.
std::string QuoteValue(const std::string& v) {
  std::string r = "\"";
  for (char c : v) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

}  // namespace

// Every engine other than SQLite gets the PostgreSQL source and name.
const char* EngineSource(Engine e) { return e == Engine::SQLite ? kSourceSQLite : kSourcePostgreSQL; }
const char* EngineName(Engine e) { return e == Engine::SQLite ? "SQLite" : "PostgreSQL"; }

// Leaves the password out. For example, an empty host with port 5433 gives "... on
// localhost:5433".
std::string ConnectionSettings::Describe() const {
  if (engine == Engine::SQLite) return "SQLite database \"" + dataSource + "\"";
  std::string d = "PostgreSQL database \"" + database + "\" on " + (host.empty() ? "localhost" : host);
  if (!port.empty()) d += ":" + port;
  if (!user.empty()) d += " as user \"" + user + "\"";
  return d;
}

namespace {

ConnectionSettings Parse(const std::string& text, const std::string& user, const std::string& password) {
  ConnectionSettings s;
  std::string provider;
  bool providerGiven = false;
  // When a setting appears more than once, its last pair wins.
  for (auto& p : Split(text)) {
    switch (Classify(p.key)) {
      case Key::Provider:
        provider = Lower(p.value);
        providerGiven = true;
        break;
      case Key::DataSource: s.dataSource = p.value; break;
      case Key::Host: s.host = p.value; break;
      case Key::Port: s.port = p.value; break;
      case Key::Database: s.database = p.value; break;
      case Key::User: s.user = p.value; break;
      case Key::Password: s.password = p.value; break;
      case Key::Schema: s.schema = p.value; break;
      case Key::Other: break;  // settings of other providers are ignored
    }
  }
  // Explicit arguments override the string only when they are non-empty.
  if (!user.empty()) s.user = user;
  if (!password.empty()) s.password = password;
  // The embedded database is the default.
  if (!providerGiven || provider == "sqlite" || provider == "sqlite3") {
    // No Provider key at all also selects SQLite.
    s.engine = Engine::SQLite;
  } else if (provider == "postgresql" || provider == "postgres" || provider == "pgsql") {
    s.engine = Engine::PostgreSQL;
  } else {
    com::Raise(errors::ProviderNotFound, kSourceConnection,
               "Provider cannot be found. It may not be properly installed.");
  }
  if (s.engine == Engine::SQLite) {
    if (s.dataSource.empty())
      com::Raise(errors::Unspecified, kSourceSQLite, "The connection string names no Data Source (database file).");
    // SQLite pools by file alone; user and password play no part.
    s.poolKey = "sqlite\n" + s.dataSource;
  } else {
    // An empty port is allowed; otherwise only ASCII digits pass, so "54a" raises.
    if (!s.port.empty() && !std::all_of(s.port.begin(), s.port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      com::Raise(errors::Unspecified, kSourcePostgreSQL, "The Port of the connection string is not a number.");
    if (!s.schema.empty() && (std::isdigit(static_cast<unsigned char>(s.schema[0])) ||
                              !std::all_of(s.schema.begin(), s.schema.end(), [](char c) {
                                return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                              })))
      com::Raise(errors::Unspecified, kSourcePostgreSQL,
                 "The Schema of the connection string must be a name of letters, digits and \"_\".");
    // Every PostgreSQL setting, the password included, goes into the key, so sessions opened with
    // different credentials or schemas are never pooled together.
    s.poolKey =
        "pg\n" + s.host + "\n" + s.port + "\n" + s.database + "\n" + s.user + "\n" + s.password + "\n" + s.schema;
  }
  return s;
}

}  // namespace

// Every connection a component opens names the same string: the thread keeps the last one it parsed.
ConnectionSettings ParseConnectionString(const std::string& text, const std::string& user,
                                         const std::string& password) {
  struct Last {
    std::string text, user, password;
    ConnectionSettings settings;
    bool valid = false;
  };
  // Per thread, so the cache needs no lock; a hit requires text, user and password all to match.
  thread_local Last last;
  if (last.valid && last.text == text && last.user == user && last.password == password) return last.settings;
  ConnectionSettings s = Parse(text, user, password);  // a refused string raises and is not kept
  last.text = text;
  last.user = user;
  last.password = password;
  last.settings = s;
  last.valid = true;
  return s;
}

// Answers an empty string for malformed text rather than part of it.
std::string WithoutPassword(const std::string& text) {
  std::vector<Pair> pairs;
  try {
    pairs = Split(text);
  } catch (const com::Error&) {
    return {};  // a malformed string is not shown at all: it might hold a secret anywhere
  }
  std::string out;
  for (auto& p : pairs) {
    // Only the keys the provider reads, and of those not the password: a key it does not know may be a
    // password under a spelling of the caller's ("Pass word", "Pasword"), and is ignored anyway.
    const Key k = Classify(p.key);
    if (k == Key::Password || k == Key::Other) continue;
    if (!out.empty()) out += ';';
    std::string v = p.value;
    // A value is quoted when Split would otherwise cut it at a ";" or trim it: " x" is written as
    // "\" x\"".
    bool quote = v.find_first_of(";\"'") != std::string::npos || v != Trim(v);
    // The key keeps its caller's spelling and inner spacing, with only the outer blanks trimmed.
    out += Trim(p.rawKey) + "=" + (quote ? QuoteValue(v) : v);
  }
  return out;
}

}  // namespace ado
