#pragma once
#include <string>
#include <vector>

namespace zeqo {
// zeqo init [--dir D] [--postgres CONN | --postgres -] [--change-engine]: writes a configuration, creates the
// product and common databases with their schemas, and registers the built component libraries. On an existing
// installation it keeps the configuration and the site file, adds only what they lack, and keeps the engine and
// databases unless --change-engine is given. "--postgres -" reads the connection string from standard input.
// Prints one JSON line; returns the exit code.
int Init(const std::vector<std::string>& args);
}  // namespace zeqo
