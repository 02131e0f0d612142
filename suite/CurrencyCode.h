#pragma once
// Currency codes as the rate table keeps them: 1 to 10 letters or digits, in upper case. Nothing else reaches
// the statements, so a code is written into SQL text as it stands.
#include <cctype>
#include <optional>
#include <string>

namespace suite {

inline std::optional<std::string> NormalizeCurrencyCode(const std::string& code) {
  if (code.empty() || code.size() > 10) return std::nullopt;
  std::string up;
  for (char c : code) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
    up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return up;
}

}  // namespace suite
