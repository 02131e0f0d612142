#pragma once
// Connection strings: key=value pairs separated by ";", keys without regard to case. The reader the data
// layer opens its connections with, for every caller that needs a part of one (the tests' and the benches'
// databases, a raw client connection beside the layer's).
#include <string>

namespace ado {

enum class Engine { SQLite, PostgreSQL };
const char* EngineSource(Engine e);  // the error source of the provider
const char* EngineName(Engine e);  // "SQLite", "PostgreSQL"

struct ConnectionSettings {
  Engine engine = Engine::SQLite;
  std::string dataSource;  // SQLite: the database file
  std::string host, port, database, user, password, schema;  // PostgreSQL
  std::string poolKey;  // canonical form, identifies one database and login; holds the password, never shown
  std::string Describe() const;  // for error texts: no password
};

// Parses a connection string. A user or password that is not empty replaces that of the string.
// Malformed text or an unknown provider is raised as an error of the connection.
ConnectionSettings ParseConnectionString(const std::string& text, const std::string& user = {},
                                         const std::string& password = {});

// What a caller may see of a connection string: the entries of the keys the provider reads, but for the
// password (an unknown key might be a misspelt password, and has no effect).
std::string WithoutPassword(const std::string& text);

}  // namespace ado
