#pragma once
// What the files of the translation share: the lexer's tokens (read by DialectScanner.h) and their helpers (DialectLexer.cpp), the
// rewrite passes Translate runs (DialectRewrite.cpp, DialectSchema.cpp), rendering (Dialect.cpp) and the
// reading of a number that binds (DialectLiterals.cpp). Private to the data layer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Dialect.h"
#include "DialectScanner.h"
#include "com/Text.h"

namespace ado::detail {

using com::Upper;

using Tokens = std::vector<Token>;

[[noreturn]] void Refuse(Engine e, const std::string& msg);

// --- lexer ---------------------------------------------------------------------------------------------

Token MakeWord(std::string text);
Token MakeOp(std::string text);
Token MakeNum(std::string text);
Token MakeIdent(std::string name);

std::vector<std::vector<Token>> Tokenize(std::string_view s, Engine e);

size_t MatchParen(const Tokens& t, size_t open, Engine e);
size_t ScopeEnd(const Tokens& t, size_t i);

// Positions in [from, to) at the nesting depth of from.
template <class F>
void AtDepth(const Tokens& t, size_t from, size_t to, F f) {
  int depth = 0;
  for (size_t k = from; k < to; ++k) {
    if (t[k].IsOp("(")) {
      if (depth == 0 && !f(k)) return;
      ++depth;
      continue;
    }
    if (t[k].IsOp(")")) {
      --depth;
      continue;
    }
    if (depth == 0 && !f(k)) return;
  }
}

bool IsName(const Token& t);
bool EndsExpression(const Token& t);
bool IsClauseWord(const Token& t);
bool IsJoinWord(const Token& t);
std::string NameText(const Token& t);
std::string CompactText(const Tokens& t, size_t a, size_t b);
std::string Unquote(const std::string& lit);
std::string FormatJulian(double jd);

// --- passes --------------------------------------------------------------------------------------------

struct ItemSpan {
  size_t a, b;
};

void RefuseEmptyIn(const Tokens& t, Engine e);
void DateLiterals(Tokens& t, Engine e);
void InsertForms(Tokens& t, Engine e);
std::vector<ValueTarget> ValueTargets(const Tokens& t);
void DeleteForm(Tokens& t);
void TopToLimit(Tokens& t, Engine e);
void NullsLowest(Tokens& t);
void SelectLists(Tokens& t, Engine e, bool outermostIsQuery, std::vector<SelectItem>* outItems);
void FromList(const Statement& st, Tokens& t, Engine e, std::vector<TableRef>& tables, size_t& fromPos, bool& simple);
bool LockingClause(Tokens& t, Engine e);
void ValidateParens(const Tokens& t, Engine e);
void CreateTable(Tokens& t, Engine e);
void AlterTableAdd(Tokens& t, Engine e);

// --- rendering -----------------------------------------------------------------------------------------

void RenderToken(const Token& x, Engine engine, std::string& r);
std::string Render(const std::vector<Token>& tokens, Engine engine, std::vector<size_t>* starts);

// --- literal lifting -----------------------------------------------------------------------------------

bool SmallInteger(std::string_view d, int32_t* value);
// How a number literal goes where the place it stands in binds: as an int4 (a whole number that fits), as its
// digits typed numeric (PostgreSQL, a fraction or an exponent: the literal's own type), or kept in the text.
enum class NumberBinding : unsigned char { Kept, Integer, Fraction };
NumberBinding HowNumberBinds(std::string_view d, Engine e);
// The value a bound number goes as: a Long, or the literal's digits as text.
com::Variant LiftedNumber(std::string_view d);

// --- the translation cache -------------------------------------------------------------------------------

// The key of a text's shape (the engine's mark is the caller's) and its literals in order, as the tokens'
// sources number them; false when the text is not keyed (DialectCache.cpp).
bool ShapeKey(std::string_view s, Engine e, std::string& key, std::vector<std::string_view>& literals);

}  // namespace ado::detail
