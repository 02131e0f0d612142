#pragma once
// Runs the statements in order on one connection to the database, then closes it.
#include <initializer_list>
#include <string>

#include "ado/Connection.h"

namespace suite {

inline void RunStatements(const std::string& connectionString, std::initializer_list<std::string> statements) {
  auto cn = ado::Connection::New();
  cn->Open(com::Variant(connectionString));
  for (const auto& s : statements) cn->Execute(s);
  cn->Close();
}

}  // namespace suite
