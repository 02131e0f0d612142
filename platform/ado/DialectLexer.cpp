// The tokenizer of the translation and the helpers that read its tokens.
#include "DialectDetail.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <set>

#include "ado/Ado.h"
#include "com/Error.h"

namespace ado::detail {

// Raises and never returns, so callers such as MatchParen and RefuseScan may end without a return
// value.
[[noreturn]] void Refuse(Engine e, const std::string& msg) { com::Raise(errors::CommandError, EngineSource(e), msg); }

// The upper-case form is taken before text is moved into the token, so this order of steps is
// needed.
Token MakeWord(std::string text) {
  Token t;
  t.type = Token::Word;
  t.up = Upper(text);
  t.text = std::move(text);
  return t;
}
namespace {
// The token keeps source -1: it is made here, not a literal of the caller's text.
Token Of(Token::Type type, std::string text) {
  Token t;
  t.type = type;
  t.text = std::move(text);
  return t;
}
}  // namespace
Token MakeOp(std::string text) { return Of(Token::Op, std::move(text)); }
Token MakeNum(std::string text) { return Of(Token::Num, std::move(text)); }
Token MakeIdent(std::string name) { return Of(Token::Ident, std::move(name)); }

namespace {

// Called only after the scanner stopped on an error: a NUL inside a text literal is raised as an
// invalid call rather than a command error, and any error not named here is reported as an
// unterminated comment.
[[noreturn]] void RefuseScan(const Scanner& sc, Engine e) {
  switch (sc.error()) {
    case ScanError::OpenLiteral: Refuse(e, "The SQL text has an unterminated quoted literal.");
    case ScanError::NulInLiteral:
      com::Raise(com::err::InvalidCall, EngineSource(e),
                 "Invalid procedure call or argument: a text literal holds a NUL character.");
    case ScanError::OpenName: Refuse(e, "The SQL text has an unterminated quoted name.");
    default: Refuse(e, "The SQL text has an unterminated comment.");
  }
}

// The name of a quoted name's lexeme: without its quotes, a doubled closing character read as one.
std::string QuotedName(std::string_view q) {
  // The lexeme opens with a double quote or a bracket, and a bracketed name closes with ']'; the
  // loop skips the first and last characters, and on a closing character appends it once and steps
  // over its double, so "a""b" gives a"b.
  const char close = q.front() == '"' ? '"' : ']';
  std::string name;
  name.reserve(q.size() - 2);
  for (size_t k = 1; k + 1 < q.size(); ++k) {
    name += q[k];
    if (q[k] == close) ++k;
  }
  return name;
}

}  // namespace

// Splits the text into statements of tokens; comments are dropped.
std::vector<std::vector<Token>> Tokenize(std::string_view s, Engine e) {
  // Starts with one empty statement; a semicolon opens a new one only after tokens, so leading or
  // repeated semicolons make no empty statements, and the empty last one is dropped below (an
  // empty text gives no statements).
  std::vector<std::vector<Token>> out(1);
  // Every Str and Num token takes the next number, in text order, so that the n-th literal
  // ShapeKey collects is the token whose source is n.
  int32_t literals = 0;  // in order, as the translation cache's key counts them
  out.back().reserve(s.size() / 4 + 8);  // about a token per four characters in long value lists
  Scanner sc(s);
  Lexeme x;
  while (sc.Next(x)) {
    Tokens& t = out.back();
    const std::string_view text = x.In(s);
    switch (x.kind) {
      case Lexeme::Word: t.push_back(MakeWord(std::string(text))); break;
      case Lexeme::Ident:
        t.push_back(MakeIdent(QuotedName(text)));
        t.back().bracketed = text.front() == '[';
        break;
      case Lexeme::Str:
      case Lexeme::Num: {
        Token k;
        k.type = x.kind == Lexeme::Str ? Token::Str : Token::Num;
        k.text = std::string(text);
        k.source = literals++;
        t.push_back(std::move(k));
        break;
      }
      case Lexeme::Op: t.push_back(MakeOp(std::string(text))); break;
      case Lexeme::Semicolon:
        if (!t.empty()) out.emplace_back();
        break;
      case Lexeme::Bad: {
        // Only the first byte of the unexpected lexeme is shown in the message.
        char buf[64];
        std::snprintf(buf, sizeof buf, "The SQL text holds an unexpected character '%c'.", text.front());
        Refuse(e, buf);
      }
    }
  }
  // The scanner stops without a lexeme on an open literal, name or comment; that is raised only
  // after the loop.
  if (sc.error() != ScanError::None) RefuseScan(sc, e);
  if (out.back().empty()) out.pop_back();
  return out;
}

// open must index a "(": depth counts from it and the returned index is its matching ")", so for
// "( a ( b ) )" with open 0 the result is 5; no match raises.
size_t MatchParen(const Tokens& t, size_t open, Engine e) {
  int depth = 0;
  for (size_t k = open; k < t.size(); ++k) {
    if (t[k].IsOp("(")) ++depth;
    else if (t[k].IsOp(")") && --depth == 0) return k;
  }
  Refuse(e, "The SQL text has unbalanced parentheses.");
}

// The end (exclusive) of the parenthesised level that holds position i.
size_t ScopeEnd(const Tokens& t, size_t i) {
  // Depth starts at zero at i, so the first ")" not closing a "(" seen after i ends the level; at
  // the outermost level the result is t.size().
  int depth = 0;
  for (size_t k = i; k < t.size(); ++k) {
    if (t[k].IsOp("(")) ++depth;
    else if (t[k].IsOp(")")) {
      if (depth == 0) return k;
      --depth;
    }
  }
  return t.size();
}

namespace {

// Words that IsName never takes as a name and the rewrites read as syntax.
const std::set<std::string>& Keywords() {
  static const std::set<std::string> k = {
      "FROM",    "WHERE",  "AND",   "OR",      "NOT",   "IS",        "NULL",   "IN",       "BETWEEN", "LIKE",
      "THEN",    "ELSE",   "END",   "WHEN",    "CASE",  "ON",        "AS",     "DISTINCT", "ALL",     "ASC",
      "DESC",    "SELECT", "UNION", "JOIN",    "INNER", "LEFT",      "RIGHT",  "FULL",     "OUTER",   "CROSS",
      "GROUP",   "ORDER",  "BY",    "HAVING",  "LIMIT", "OFFSET",    "EXISTS", "TRUE",     "FALSE",   "ESCAPE",
      "COLLATE", "NULLS",  "FIRST", "LAST",    "OVER",  "INTERSECT", "EXCEPT", "INTO",     "VALUES",  "SET",
      "WINDOW",  "FOR",    "USING", "NATURAL", "WITH"};
  return k;
}
bool IsKeyword(const Token& t) { return t.type == Token::Word && Keywords().count(t.up) > 0; }

// Words after which an expression is not complete.
bool IsOperatorWord(const Token& t) {
  static const std::set<std::string> k = {"AND",  "OR",     "NOT",    "IS",      "IN", "BETWEEN", "LIKE",
                                          "THEN", "ELSE",   "WHEN",   "CASE",    "ON", "AS",      "DISTINCT",
                                          "ALL",  "SELECT", "ESCAPE", "COLLATE", "BY", "INTERVAL"};
  return t.type == Token::Word && k.count(t.up) > 0;
}

}  // namespace

bool IsName(const Token& t) { return t.type == Token::Ident || (t.type == Token::Word && !IsKeyword(t)); }

// A name, number, text, ")" or any other word (END, NULL) may close an expression; operators other
// than ")" may not.
bool EndsExpression(const Token& t) {
  if (t.type == Token::Ident || t.type == Token::Num || t.type == Token::Str) return true;
  if (t.IsOp(")")) return true;
  if (t.type == Token::Word) return !IsOperatorWord(t);
  return false;
}

bool IsClauseWord(const Token& t) {
  static const std::set<std::string> k = {"FROM",  "WHERE",     "GROUP",  "HAVING", "ORDER",  "LIMIT", "OFFSET",
                                          "UNION", "INTERSECT", "EXCEPT", "FOR",    "WINDOW", "INTO",  "FETCH"};
  return t.type == Token::Word && k.count(t.up) > 0;
}

bool IsJoinWord(const Token& t) {
  return t.Is("JOIN") || t.Is("INNER") || t.Is("LEFT") || t.Is("RIGHT") || t.Is("FULL") || t.Is("OUTER") ||
         t.Is("CROSS") || t.Is("NATURAL");
}

// Ident tokens already hold the name without quotes, as Tokenize stored it.
std::string NameText(const Token& t) { return t.text; }

// The compact text of an expression, used as the name of an unnamed result column.
std::string CompactText(const Tokens& t, size_t a, size_t b) {
  std::string r;
  for (size_t k = a; k < b; ++k) {
    const Token& x = t[k];
    std::string piece = x.type == Token::Ident ? "\"" + x.text + "\"" : x.text;
    if (!r.empty() && k > a) {
      const Token& p = t[k - 1];
      bool wordish = (p.type != Token::Op) && (x.type != Token::Op);
      if (wordish) r += ' ';
    }
    r += piece;
  }
  return r;
}

// Drops the first and last characters and reads a doubled quote as one: 'it''s' gives it's.
std::string Unquote(const std::string& lit) {
  std::string r;
  for (size_t i = 1; i + 1 < lit.size(); ++i) {
    r += lit[i];
    if (lit[i] == '\'' && lit[i + 1] == '\'') ++i;
  }
  return r;
}

// Seventeen significant digits in general form, enough for the text to read back as the same
// double.
std::string FormatJulian(double jd) {
  char buf[40];
  // to_chars writes the "C" form whatever the process's locale.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, jd, std::chars_format::general, 17);
  return std::string(buf, end);
}

}  // namespace ado::detail
