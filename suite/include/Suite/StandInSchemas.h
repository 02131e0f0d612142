#pragma once
// The tables of every stand-in, created in the common database (connection string "Tircom" of the application
// "VylServer") when they do not exist, as zeqo init lays down an installation (docs/suite.md lists them).
#include <string>

namespace suite {

void CreateStandInSchemas(const std::string& connectionString);

}  // namespace suite
