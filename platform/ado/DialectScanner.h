#pragma once
// The one reading of SQL text into lexemes: where each word, quoted name, literal, operator and semicolon
// stands, comments and spaces skipped. The tokenizer, the translation cache's key and the bench's reading of
// traced statements all read text through it, so they cannot disagree on where a literal or a comment ends.
// Nothing here allocates: a lexeme is a place in the text.
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace ado::detail {

// ASCII letters and digits whatever the process's locale (every byte from 0x80 is a word character anyway).
constexpr bool IsAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool IsWordStart(unsigned char c) { return IsAsciiLetter(c) || c == '_' || c >= 0x80; }
constexpr bool IsWordChar(unsigned char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_' || c == '$' || c == '#' || c == '@' || c >= 0x80;
}

struct Lexeme {
  // Str: from its opening quote to its closing one (the N of N'text' stays outside); Ident: with its quotes;
  // Op: one of "(),.=<>+-*/%" or "<=", ">=", "<>", "!=", "||", "::"; Bad: any other character, one byte.
  enum Kind : unsigned char { Word, Ident, Str, Num, Op, Semicolon, Bad };
  Kind kind = Bad;
  size_t begin = 0, end = 0;
  std::string_view In(std::string_view s) const { return s.substr(begin, end - begin); }
};

// Why the text cannot be read further; Bad lexemes are no error here (the tokenizer refuses them).
enum class ScanError : unsigned char { None, OpenLiteral, NulInLiteral, OpenName, OpenComment };

// Where a number that begins at i ends: digits, a fraction, an exponent with its sign.
constexpr size_t NumberEnd(std::string_view s, size_t i) {
  const size_t n = s.size();
  const auto digit = [&](size_t k) { return k < n && IsAsciiDigit(static_cast<unsigned char>(s[k])); };
  size_t j = i;
  while (digit(j)) ++j;
  if (j < n && s[j] == '.') {
    ++j;
    while (digit(j)) ++j;
  }
  if (j < n && (s[j] == 'e' || s[j] == 'E')) {
    size_t k = j + 1;
    if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
    if (digit(k)) {
      j = k;
      while (digit(j)) ++j;
    }
  }
  return j;
}

namespace scan {

// How the scanner reads a byte that begins a lexeme.
enum Class : unsigned char { kOther, kSpace, kWord, kDigit, kQuote, kName, kSemicolon, kOp, kDash, kSlash, kDot, kPair };
constexpr std::array<unsigned char, 256> Classes() {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 256; ++b) {
    const auto u = static_cast<unsigned char>(b);
    unsigned char k = kOther;
    if (u == ' ' || u == '\t' || u == '\n' || u == '\v' || u == '\f' || u == '\r') k = kSpace;
    else if (IsAsciiDigit(u)) k = kDigit;
    else if (IsWordStart(u)) k = kWord;
    else if (u == '\'') k = kQuote;
    else if (u == '"' || u == '[') k = kName;
    else if (u == ';') k = kSemicolon;
    else if (u == '-') k = kDash;
    else if (u == '/') k = kSlash;
    else if (u == '.') k = kDot;
    else if (u == '<' || u == '>' || u == '!' || u == '|' || u == ':') k = kPair;
    else if (std::string_view("(),=+*%").find(static_cast<char>(u)) != std::string_view::npos) k = kOp;
    t[u] = k;
  }
  return t;
}
constexpr std::array<bool, 256> WordChars() {
  std::array<bool, 256> t{};
  for (int b = 0; b < 256; ++b) t[static_cast<size_t>(b)] = IsWordChar(static_cast<unsigned char>(b));
  return t;
}
inline constexpr std::array<unsigned char, 256> kClass = Classes();
inline constexpr std::array<bool, 256> kWordChar = WordChars();

}  // namespace scan

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  // The next lexeme; false at the end of the text or at an error (error() says which).
  bool Next(Lexeme& x) {
    const size_t n = s_.size();
    for (;;) {
      if (i_ >= n) return false;
      const unsigned char c = At(i_);
      switch (scan::kClass[c]) {
        case scan::kSpace: ++i_; continue;
        case scan::kWord:
          // N'text' is a text literal of national characters: the same text here.
          if ((c == 'N' || c == 'n') && i_ + 1 < n && s_[i_ + 1] == '\'') {
            ++i_;
            return Literal(x);
          }
          {
            size_t j = i_ + 1;
            while (j < n && scan::kWordChar[At(j)]) ++j;
            return Emit(x, Lexeme::Word, j);
          }
        case scan::kDigit: return Emit(x, Lexeme::Num, NumberEnd(s_, i_));
        case scan::kQuote: return Literal(x);
        case scan::kName: return Name(x);
        case scan::kSemicolon: return Emit(x, Lexeme::Semicolon, i_ + 1);
        case scan::kOp: return Emit(x, Lexeme::Op, i_ + 1);
        case scan::kDash:
          if (i_ + 1 < n && s_[i_ + 1] == '-') {
            const size_t j = s_.find('\n', i_);
            i_ = j == std::string_view::npos ? n : j;
            continue;
          }
          return Emit(x, Lexeme::Op, i_ + 1);
        case scan::kSlash:
          if (i_ + 1 < n && s_[i_ + 1] == '*') {
            const size_t end = s_.find("*/", i_ + 2);
            if (end == std::string_view::npos) return Fail(ScanError::OpenComment);
            i_ = end + 2;
            continue;
          }
          return Emit(x, Lexeme::Op, i_ + 1);
        case scan::kDot:
          if (i_ + 1 < n && IsAsciiDigit(At(i_ + 1))) return Emit(x, Lexeme::Num, NumberEnd(s_, i_));
          return Emit(x, Lexeme::Op, i_ + 1);
        case scan::kPair: {  // < > ! | : alone or as the first of a pair
          const char d = i_ + 1 < n ? s_[i_ + 1] : '\0';
          const bool pair = (c == '<' && (d == '=' || d == '>')) || ((c == '>' || c == '!') && d == '=') ||
                            (c == '|' && d == '|') || (c == ':' && d == ':');
          if (pair) return Emit(x, Lexeme::Op, i_ + 2);
          return Emit(x, c == '<' || c == '>' ? Lexeme::Op : Lexeme::Bad, i_ + 1);
        }
        default: return Emit(x, Lexeme::Bad, i_ + 1);
      }
    }
  }

  ScanError error() const { return error_; }
  size_t position() const { return i_; }

 private:
  unsigned char At(size_t k) const { return static_cast<unsigned char>(s_[k]); }
  bool Emit(Lexeme& x, Lexeme::Kind kind, size_t end) {
    x.kind = kind;
    x.begin = i_;
    x.end = end;
    i_ = end;
    return true;
  }
  bool Fail(ScanError e) {
    error_ = e;
    i_ = s_.size();
    return false;
  }
  // A text literal from the quote at i_, a doubled quote standing for one.
  bool Literal(Lexeme& x) {
    const size_t n = s_.size();
    size_t j = i_ + 1;
    for (;;) {
      const void* q = j < n ? std::memchr(s_.data() + j, '\'', n - j) : nullptr;
      if (!q) return Fail(ScanError::OpenLiteral);
      j = static_cast<size_t>(static_cast<const char*>(q) - s_.data());
      if (j + 1 < n && s_[j + 1] == '\'') {
        j += 2;
        continue;
      }
      break;
    }
    // Both engines would read the text only up to the NUL.
    if (std::memchr(s_.data() + i_, '\0', j - i_)) return Fail(ScanError::NulInLiteral);
    return Emit(x, Lexeme::Str, j + 1);
  }
  // A quoted name, "name" or [name], its closing character doubled standing for one.
  bool Name(Lexeme& x) {
    const size_t n = s_.size();
    const char close = s_[i_] == '"' ? '"' : ']';
    size_t j = i_ + 1;
    for (;;) {
      const size_t k = j < n ? s_.find(close, j) : std::string_view::npos;
      if (k == std::string_view::npos) return Fail(ScanError::OpenName);
      if (k + 1 < n && s_[k + 1] == close) {
        j = k + 2;
        continue;
      }
      return Emit(x, Lexeme::Ident, k + 1);
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  ScanError error_ = ScanError::None;
};

}  // namespace ado::detail
