#include "MailAddress.h"

#include <algorithm>

namespace cdo::detail {

namespace {

std::string Trimmed(const std::string& s) {
  auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool ControlIn(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// The address itself: no blank and none of the characters that start a display name, a comment, a quoted
// local part or a second address; at most one "@".
bool ValidAddress(const std::string& a) {
  if (a.empty() || ControlIn(a) || a.find_first_of(" <>,;:\"()\\") != std::string::npos) return false;
  return std::count(a.begin(), a.end(), '@') <= 1;
}

// The display name: a quoted string (with "\" escapes) or plain text that holds nothing a reader would take
// for another address or a group.
std::optional<std::string> DisplayName(const std::string& text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    std::string name;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
      if (text[i] == '\\' && i + 2 < text.size()) name += text[++i];
      else if (text[i] == '"' || text[i] == '\\') return std::nullopt;
      else name += text[i];
    }
    return name;
  }
  if (text.find_first_of("\",;:@<>") != std::string::npos) return std::nullopt;
  return text;
}

}  // namespace

std::optional<MailAddress> ParseAddress(const std::string& text) {
  if (ControlIn(text)) return std::nullopt;
  const std::string t = Trimmed(text);
  MailAddress m;
  if (t.empty() || t.back() != '>') {
    if (!ValidAddress(t)) return std::nullopt;
    m.address = t;
    return m;
  }
  const auto lt = t.rfind('<');
  if (lt == std::string::npos) return std::nullopt;
  m.address = t.substr(lt + 1, t.size() - lt - 2);
  auto name = DisplayName(Trimmed(t.substr(0, lt)));
  if (!name || !ValidAddress(m.address)) return std::nullopt;
  m.name = *name;
  return m;
}

}  // namespace cdo::detail
