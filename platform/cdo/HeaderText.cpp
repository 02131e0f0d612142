/*
 * Builds and checks mail header text. Caller strings are screened for line breaks and control
 * characters, and addresses are reduced to their envelope form. Subjects and attachment names are
 * encoded when they cannot go as plain ASCII, and dates are formatted in UTC. Each exported
 * function stands alone; Base64 serves only the subject, and PrintableAscii decides between the
 * plain and encoded forms.
 */
#include "HeaderText.h"

#include <cstdint>

namespace cdo::detail {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 with "=" padding: the loop takes whole 3-byte groups and the tail handles one or two
// leftover bytes. Example: "ab" skips the loop with i=0, gives v=0x616200, then three digits and
// one "=".
std::string Base64(const std::string& in) {
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kBase64[(v >> s) & 63];
  }
  if (i < in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    if (i + 1 < in.size()) v |= uint8_t(in[i + 1]) << 8;
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < in.size() ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Only 0x20 through 0x7E pass, so a tab or any UTF-8 multibyte text fails and takes the encoded
// path.
bool PrintableAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// A mail header line may hold 998 characters; "Subject: " takes nine of them.
constexpr size_t kPlainSubjectMax = 998 - 9;
// 45 bytes make 60 base64 characters: with "=?UTF-8?B?" and "?=" an encoded word of 72.
constexpr size_t kWordBytes = 45;

}  // namespace

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

bool HasControl(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// The last "<" is the one used, so "a <b> <c@d>" yields "c@d"; any text after the matching ">" is
// ignored.
std::optional<std::string> EnvelopeAddress(const std::string& address) {
  std::string a = address;
  auto lt = a.rfind('<');
  if (lt != std::string::npos) {
    auto gt = a.find('>', lt);
    if (gt == std::string::npos) return std::nullopt;
    a = a.substr(lt + 1, gt - lt - 1);
  } else {
    // Only spaces are trimmed; a remaining tab is refused below as a control character.
    auto b = a.find_first_not_of(' ');
    auto e = a.find_last_not_of(' ');
    a = b == std::string::npos ? std::string() : a.substr(b, e - b + 1);
  }
  if (a.empty() || HasControl(a) || a.find_first_of(" <>") != std::string::npos) return std::nullopt;
  return a;
}

std::string SubjectHeader(const std::string& subject) {
  // The plain form needs no encoding and holds nothing a reader would decode as an encoded word;
  // anything else is encoded whole, including an all-ASCII subject longer than the line allows.
  if (PrintableAscii(subject) && subject.size() <= kPlainSubjectMax && subject.find("=?") == std::string::npos)
    return "Subject: " + subject;
  std::string out = "Subject:";
  size_t i = 0;
  while (i < subject.size()) {
    // Words take at most 45 bytes, so a 100-byte ASCII subject becomes words of 45, 45 and 10.
    size_t n = std::min(kWordBytes, subject.size() - i);
    // Never split a UTF-8 sequence: back off over continuation bytes.
    while (n > 1 && i + n < subject.size() && (uint8_t(subject[i + n]) & 0xC0) == 0x80) --n;
    // Every word after the first starts a folded line: CRLF, then the leading blank of the next
    // word.
    if (i > 0) out += "\r\n";
    out += " =?UTF-8?B?" + Base64(subject.substr(i, n)) + "?=";
    i += n;
  }
  return out;
}

std::string FileNameOf(const std::string& path) {
  // A path ending in a separator yields the empty text.
  auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string DispositionHeader(const std::string& fileName) {
  // The quoted-string form; only backslash and double quote need escaping inside it.
  if (PrintableAscii(fileName)) {
    std::string quoted;
    for (char c : fileName) {
      if (c == '\\' || c == '"') quoted += '\\';
      quoted += c;
    }
    return "Content-Disposition: attachment; filename=\"" + quoted + "\"";
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // Each byte outside letters, digits and the listed marks becomes %XX in upper-case hex, so a
  // space becomes %20 and byte 0xC3 becomes %C3.
  for (unsigned char c : fileName) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::string_view("!#$&+-.^_`|~").find(char(c)) != std::string_view::npos) {
      encoded += char(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return "Content-Disposition: attachment; filename*=UTF-8''" + encoded;
}

std::string DateHeader(std::time_t when) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  gmtime_r(&when, &t);
  char buf[64];
  // The day and month names come from fixed tables, not the locale, and the zone is always +0000
  // because gmtime_r gives UTC.
  std::snprintf(buf, sizeof buf, "Date: %s, %02d %s %04d %02d:%02d:%02d +0000", kDays[t.tm_wday], t.tm_mday,
                kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

}  // namespace cdo::detail
