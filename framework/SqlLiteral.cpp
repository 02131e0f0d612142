#include "SqlLiteral.h"

#include <charconv>
#include <cmath>

#include "VylenorFramework/Errors.h"
#include "ado/Ado.h"
#include "com/Error.h"

namespace vylenor {

std::string TextLiteral(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '\'';
  for (char c : value) {
    if (c == '\0')
      com::Raise(com::err::InvalidCall, kUtilitiesSource,
                 "A text holding a NUL character cannot be written as an SQL literal");
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string LongLiteral(int32_t value) { return std::to_string(value); }

std::string DoubleLiteral(double value) {
  if (!std::isfinite(value))
    com::Raise(com::err::InvalidCall, kUtilitiesSource,
               std::string("The double ") +
                   (std::isnan(value) ? "NaN"
                    : value > 0       ? "+Infinity"
                                      : "-Infinity") +
                   " cannot be written as an SQL number");
  char buf[64];
  // Without a format argument to_chars writes the shortest form that reads back exactly, in the "C" form
  // whatever the locale.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string out(buf, end);
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

// The one form both providers read and compare with their date columns.
std::string DateLiteral(com::Date value) { return ado::FormatDateLiteral(value); }

}  // namespace vylenor
