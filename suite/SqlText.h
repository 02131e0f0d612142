#pragma once
// A text as an SQL string literal: '...' with every ' doubled. NUL, which neither engine stores, fails with 5.
#include <string>

#include "com/Error.h"

namespace suite {

inline std::string SqlText(const std::string& text) {
  if (text.find('\0') != std::string::npos) com::Raise(com::err::InvalidCall);
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace suite
