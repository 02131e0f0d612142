#pragma once
#include <string>
#include <vector>

namespace zeqo {
// zeqo init [--dir D] [--postgres CONN]: writes a configuration, creates the product and common databases with
// their schemas, and registers the built component libraries. Prints one JSON line; returns the exit code.
int Init(const std::vector<std::string>& args);
}  // namespace zeqo
