#pragma once
// One mail address as a caller writes it: bare ("a@example.com") or with a display name
// ("Jane Doe <a@example.com>", "\"Doe, Jane\" <a@example.com>").
#include <optional>
#include <string>

namespace cdo::detail {

struct MailAddress {
  std::string name;     // the display name as shown (quotes removed); empty for a bare address
  std::string address;  // the address the envelope names
};

// The one address the text holds; nullopt for anything else: a list, a group, text after the closing ">",
// an empty address or one holding a blank, a control character or a character that separates addresses.
std::optional<MailAddress> ParseAddress(const std::string& text);

}  // namespace cdo::detail
