// The connection-string reader as a caller outside the layer sees it (tests, benches): the parts a string names,
// and the errors of a string the layer would refuse.
#include "ado/ConnectionString.h"

#include <gtest/gtest.h>

#include "ado/Ado.h"
#include "com/Error.h"

namespace {

// One expected reading: the engine and each part, with empty text for any part the string does not
// name.
struct Named {
  const char* text;
  ado::Engine engine;
  const char *dataSource, *host, *port, *database, *user, *password, *schema;
};

TEST(ConnectionStringReader, ReadsThePartsAStringNames) {
  // The cases cover: no provider, read as SQLite; lowercase keys with doubled spaces and a quoted
  // value holding a semicolon; a single-quoted password with a doubled quote; and other key names
  // (Server, Initial Catalog, UID, PWD) alongside an unknown key that is ignored.
  const Named cases[] = {
      {"Data Source=/tmp/a.db", ado::Engine::SQLite, "/tmp/a.db", "", "", "", "", "", ""},
      {"provider=sqlite; data  source = \"/tmp/x;y.db\"", ado::Engine::SQLite, "/tmp/x;y.db", "", "", "", "", "", ""},
      {"Provider=PostgreSQL;Host=127.0.0.1;Port=5433;Database=quor;User ID=zeqo;Password='p;''w';Schema=zt_1",
       ado::Engine::PostgreSQL, "", "127.0.0.1", "5433", "quor", "zeqo", "p;'w", "zt_1"},
      {"Provider=postgres;Server=db;Initial Catalog=c;UID=u;PWD=Se3cr;Other=1", ado::Engine::PostgreSQL, "", "db", "",
       "c", "u", "Se3cr", ""},
  };
  for (const auto& c : cases) {
    const ado::ConnectionSettings s = ado::ParseConnectionString(c.text);
    EXPECT_EQ(s.engine, c.engine) << c.text;
    EXPECT_EQ(s.dataSource, c.dataSource) << c.text;
    EXPECT_EQ(s.host, c.host) << c.text;
    EXPECT_EQ(s.port, c.port) << c.text;
    EXPECT_EQ(s.database, c.database) << c.text;
    EXPECT_EQ(s.user, c.user) << c.text;
    EXPECT_EQ(s.password, c.password) << c.text;
    EXPECT_EQ(s.schema, c.schema) << c.text;
    // Describe must never contain the password. For an empty password, a text expected in no
    // description is searched instead, because searching for an empty string always matches at
    // position 0.
    EXPECT_EQ(s.Describe().find(c.password[0] ? c.password : "\x01"), std::string::npos) << c.text;
  }
  // A user and password given apart replace those of the string.
  const auto s = ado::ParseConnectionString("Provider=PostgreSQL;User ID=a;Password=b", "c", "d");
  EXPECT_EQ(s.user, "c");
  EXPECT_EQ(s.password, "d");
  // WithoutPassword drops the Password pair together with the semicolon before it.
  EXPECT_EQ(ado::WithoutPassword("Provider=PostgreSQL;Host=h;Password=b"), "Provider=PostgreSQL;Host=h");
}

TEST(ConnectionStringReader, RefusesWhatTheLayerRefuses) {
  // Each refused string must raise a com::Error whose source names the reader that refused it. The
  // connection reader refuses unreadable text and unknown providers; the engine's reader refuses
  // what only that engine checks, such as a missing SQLite data source, a non-numeric port, or a
  // schema starting with a digit.
  const struct {
    const char* text;
    int32_t number;
    const char* source;
  } cases[] = {
      {"Provider=SQLite;garbage", ado::errors::Unspecified, ado::kSourceConnection},
      {"Provider=Oracle;Data Source=x", ado::errors::ProviderNotFound, ado::kSourceConnection},
      {"Provider=SQLite", ado::errors::Unspecified, ado::kSourceSQLite},
      {"Provider=PostgreSQL;Port=54a", ado::errors::Unspecified, ado::kSourcePostgreSQL},
      {"Provider=PostgreSQL;Schema=1x", ado::errors::Unspecified, ado::kSourcePostgreSQL},
  };
  for (const auto& c : cases) {
    try {
      ado::ParseConnectionString(c.text);
      // Reached only when parsing did not throw.
      ADD_FAILURE() << c.text << " was read";
    } catch (const com::Error& e) {
      EXPECT_EQ(e.Number(), c.number) << c.text;
      EXPECT_EQ(e.Source(), c.source) << c.text;
    }
  }
}

}  // namespace
