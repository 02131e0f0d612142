/*
 * Chooses the media type for an attachment. The extension is looked up in a table read once from
 * /etc/mime.types, or a built-in list when that file is missing or yields nothing. Otherwise the
 * content is sniffed by its leading bytes and a UTF-8 text test. For a text type the content then
 * decides the charset, or demotes the part to octets.
 */
#include "MediaType.h"

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace cdo::detail {

namespace {

constexpr const char* kTypesFile = "/etc/mime.types";

// Lowering goes through unsigned char, so bytes above 0x7F are never passed to tolower as negative
// values.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

using Types = std::unordered_map<std::string, std::string>;  // extension (lower case) -> type/subtype

// The list a machine without the media-types package still knows: the files a contract is sent with.
Types Fallback() {
  return {{"txt", "text/plain"},       {"csv", "text/csv"},         {"htm", "text/html"},
          {"html", "text/html"},       {"xml", "application/xml"},  {"pdf", "application/pdf"},
          {"zip", "application/zip"},  {"png", "image/png"},        {"jpg", "image/jpeg"},
          {"jpeg", "image/jpeg"},      {"gif", "image/gif"},        {"tif", "image/tiff"},
          {"tiff", "image/tiff"},      {"doc", "application/msword"}, {"xls", "application/vnd.ms-excel"},
          {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
          {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}};
}

Types Load() {
  std::ifstream in(kTypesFile);
  if (!in) return Fallback();
  Types types;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string type, ext;
    // A line whose first word holds no "/" is skipped.
    if (!(words >> type) || type.find('/') == std::string::npos) continue;
    while (words >> ext) types.emplace(Lower(ext), Lower(type));  // the first type named for an extension wins
  }
  // A file holding only comments or unusable lines also falls back to the built-in list.
  return types.empty() ? Fallback() : types;
}

const Types& KnownTypes() {
  // Read once per process, on the first lookup; later changes to the file are not seen.
  static const Types types = Load();
  return types;
}

bool IsUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // n counts the continuation bytes; 9 marks a byte that cannot lead a sequence, such as a stray
    // continuation byte or 0xF8 and above.
    size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    // 0xC0 and 0xC1 could only start overlong two-byte forms; the length test rejects a sequence
    // cut off by the end of the text.
    if (n == 9 || (n == 1 && c < 0xC2) || i + n >= s.size()) return false;
    // 0x3F >> n keeps 5, 4 or 3 payload bits of the lead byte; for C3 A9, cp starts at 0x03 and
    // becomes 0xE9.
    uint32_t cp = n ? c & (0x3F >> n) : c;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // overlong forms, surrogates and code points beyond Unicode
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Text when it is UTF-8 without control characters beyond line ends, tabs and form feeds.
bool LooksLikeText(const std::string& s) {
  if (!IsUtf8(s)) return false;
  return std::none_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f') || c == 0x7F;
  });
}

std::string ByContent(const std::string& s) {
  static const std::pair<std::string, const char*> kMagic[] = {
      {"%PDF-", "application/pdf"},          {std::string("\x89PNG\r\n\x1a\n", 8), "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},       {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},               {std::string("PK\x03\x04", 4), "application/zip"}};
  // Signatures match as prefixes in order and the first match wins; content shorter than a
  // signature never matches it.
  for (const auto& [magic, type] : kMagic)
    if (StartsWith(s, magic)) return type;
  // Empty content passes both tests and is labelled text/plain.
  return LooksLikeText(s) ? "text/plain" : "application/octet-stream";
}

}  // namespace

MediaType MediaTypeOf(const std::string& name, const std::string& content) {
  const auto dot = name.rfind('.');
  // The extension is the text after the last dot, lower-cased, so "a.TXT" looks up "txt"; a name
  // without a dot or with an unknown extension falls to sniffing.
  const auto known = dot == std::string::npos ? KnownTypes().end() : KnownTypes().find(Lower(name.substr(dot + 1)));
  const std::string full = known != KnownTypes().end() ? known->second : ByContent(content);
  const auto slash = full.find('/');
  // Every type from the file, the built-in list or sniffing holds a "/", so type and subtype split
  // cleanly.
  MediaType t{full.substr(0, slash), full.substr(slash + 1), {}};
  if (t.type == "text") {
    // A byte-order mark in either order names UTF-16. Otherwise the bytes must be UTF-8, so a
    // Latin-1 .txt whose 0xE9 is followed by ASCII goes as application/octet-stream.
    if (StartsWith(content, "\xFF\xFE") || StartsWith(content, "\xFE\xFF")) t.charset = "UTF-16";
    else if (IsUtf8(content)) t.charset = "UTF-8";
    else t = {"application", "octet-stream", {}};  // no charset to name: a reader saves the bytes as they are
  }
  return t;
}

}  // namespace cdo::detail
