#pragma once
// The common database the stand-ins keep their data in: the connection string "Tircom" of the application
// "VylServer".
#include <string>

namespace suite {

// Raises err::NotConfigured with the source, "<what> need the connection string ..." when it is not configured.
std::string CommonDatabase(const char* source, const std::string& what);

}  // namespace suite
