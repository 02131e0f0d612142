#pragma once
// The one reading of SQL text into lexemes: where each word, quoted name, literal, operator and semicolon
// stands, comments and spaces skipped. The tokenizer, the translation cache's key and the bench's reading of
// traced statements all read text through it, so they cannot disagree on where a literal or a comment ends.
// Nothing here allocates: a lexeme is a place in the text.
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// How the scanner reads a byte that begins a lexeme. Up to kPair: a byte that stands for itself (or with the one
// after it), so it neither hides a literal nor begins one.
enum Class : unsigned char { kSpace, kOther, kSemicolon, kOp, kPair, kWord, kDigit, kQuote, kName, kDash, kSlash, kDot };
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
// Plain bytes begin no literal, quoted name or comment and never make the digits after them a number's: a run of
// them is passed over at once when only literals are read (a dot is one unless a digit follows it). The others
// are the digits and these.
inline constexpr std::string_view kNotPlain = "'\"[-/$#@";
constexpr std::array<bool, 256> PlainChars() {
  std::array<bool, 256> t{};
  for (int b = 0; b < 256; ++b) {
    const auto u = static_cast<unsigned char>(b);
    t[u] = !IsAsciiDigit(u) && kNotPlain.find(static_cast<char>(u)) == std::string_view::npos;
  }
  return t;
}
inline constexpr std::array<unsigned char, 256> kClass = Classes();
inline constexpr std::array<bool, 256> kWordChar = WordChars();
inline constexpr std::array<bool, 256> kPlain = PlainChars();

// Where the run of plain bytes from i ends: sixteen at a time where the machine compares them so.
inline size_t PlainEnd(std::string_view s, size_t i) {
  const size_t n = s.size();
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8('0'));
    __m128i hit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);  // a digit
    for (char c : kNotPlain) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, _mm_set1_epi8(c)));
    if (const int m = _mm_movemask_epi8(hit)) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
#endif
  while (i < n && kPlain[static_cast<unsigned char>(s[i])]) ++i;
  return i;
}

}  // namespace scan

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  // The next lexeme; false at the end of the text or at an error (error() says which). kLiteralsOnly: the
  // next text literal or number, the lexemes between them read and passed over (the cache key's reading).
  template <bool kLiteralsOnly = false>
  bool Next(Lexeme& x) {
    const size_t n = s_.size();
    size_t i = i_;  // in a register while passing over what is no literal
    for (;;) {
      if (i >= n) {
        i_ = i;
        return false;
      }
      const unsigned char c = At(i);
      const unsigned char k = scan::kClass[c];
      if constexpr (kLiteralsOnly) {
        if (size_t j; scan::kPlain[c] && (j = PlainRunEnd(i)) != i) {
          i = j;
          continue;
        }
        if (k <= scan::kPair) {
          ++i;
          continue;
        }
      }
      Lexeme::Kind kind = Lexeme::Op;
      size_t end = i + 1;
      switch (k) {
        case scan::kSpace: ++i; continue;
        case scan::kWord:
          // N'text' is a text literal of national characters: the same text here.
          if ((c == 'N' || c == 'n') && i + 1 < n && s_[i + 1] == '\'') {
            i_ = i + 1;
            return Literal(x);
          }
          while (end < n && scan::kWordChar[At(end)]) ++end;
          kind = Lexeme::Word;
          break;
        case scan::kDigit: i_ = i; return Emit(x, Lexeme::Num, NumberEnd(s_, i));
        case scan::kQuote: i_ = i; return Literal(x);
        case scan::kName:
          i_ = i;
          end = NameEnd();
          if (end == 0) return false;
          kind = Lexeme::Ident;
          break;
        case scan::kSemicolon: kind = Lexeme::Semicolon; break;
        case scan::kOp: break;
        case scan::kDash:
          if (i + 1 < n && s_[i + 1] == '-') {
            const size_t j = s_.find('\n', i);
            i = j == std::string_view::npos ? n : j;
            continue;
          }
          break;
        case scan::kSlash:
          if (i + 1 < n && s_[i + 1] == '*') {
            const size_t close = s_.find("*/", i + 2);
            if (close == std::string_view::npos) return Fail(ScanError::OpenComment);
            i = close + 2;
            continue;
          }
          break;
        case scan::kDot:
          if (i + 1 < n && IsAsciiDigit(At(i + 1))) {
            i_ = i;
            return Emit(x, Lexeme::Num, NumberEnd(s_, i));
          }
          break;
        case scan::kPair: {  // < > ! | : alone or as the first of a pair
          const char d = i + 1 < n ? s_[i + 1] : '\0';
          if ((c == '<' && (d == '=' || d == '>')) || ((c == '>' || c == '!') && d == '=') || (c == '|' && d == '|') ||
              (c == ':' && d == ':'))
            end = i + 2;
          else if (c != '<' && c != '>')
            kind = Lexeme::Bad;
          break;
        }
        default: kind = Lexeme::Bad; break;
      }
      if constexpr (kLiteralsOnly) {
        i = end;
        continue;
      }
      i_ = i;
      return Emit(x, kind, end);
    }
  }

  ScanError error() const { return error_; }

 private:
  unsigned char At(size_t k) const { return static_cast<unsigned char>(s_[k]); }
  // Where reading goes on after the run of plain bytes from i (a plain one) and the rest of a word the run ends
  // in (a digit there is part of the word): at the run's last byte when that is a dot, as a number may begin
  // there.
  size_t PlainRunEnd(size_t i) const {
    const size_t j = scan::PlainEnd(s_, i + 1);
    if (s_[j - 1] == '.') return j - 1;
    size_t k = j;
    if (scan::kWordChar[At(k - 1)])
      while (k < s_.size() && scan::kWordChar[At(k)]) ++k;
    return k;
  }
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
  // The end of the quoted name, "name" or [name], at i_ (its closing character doubled standing for one); 0
  // when it does not close.
  size_t NameEnd() {
    const size_t n = s_.size();
    const char close = s_[i_] == '"' ? '"' : ']';
    for (size_t j = i_ + 1;;) {
      const size_t k = j < n ? s_.find(close, j) : std::string_view::npos;
      if (k == std::string_view::npos) {
        Fail(ScanError::OpenName);
        return 0;
      }
      if (k + 1 < n && s_[k + 1] == close) {
        j = k + 2;
        continue;
      }
      return k + 1;
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  ScanError error_ = ScanError::None;
};

}  // namespace ado::detail
