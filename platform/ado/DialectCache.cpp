// The per-thread cache of translations, keyed on a text's shape.
#include "DialectDetail.h"
#include "MruCache.h"

#include <cstring>

namespace ado::detail {

bool LiteralBinding();  // Diagnostics.cpp

namespace {

// A statement of a method is often sent again with the same text (the isolation statement of every
// connection, a reader called in a loop) or with other values in the same places (the next purchase, the next
// line): those are translated once per thread. Long texts, which carry their values and rarely come again, are
// not kept.
constexpr size_t kCachedStatements = 128;  // shapes and whole texts
constexpr size_t kLongestCachedText = 4096;

// In a shape key a text literal and a number that binds stand as one of these bytes (a whole number and a
// fraction apart: they bind as values of different types); a text holding any of them anywhere is not keyed
// (it could not be told from a mark).
constexpr char kTextMark = '\x01', kNumberMark = '\x02', kFractionMark = '\x03';

bool HoldsMark(std::string_view s) {
  return std::memchr(s.data(), kTextMark, s.size()) || std::memchr(s.data(), kNumberMark, s.size()) ||
         std::memchr(s.data(), kFractionMark, s.size());
}

}  // namespace

// The text with its text literals and the numbers that bind marked, and every literal in order, read by the
// lexer that Tokenize reads with (the n-th is the token whose source is n): what is not a literal goes into
// the key in runs. False when the text cannot be keyed (it holds a mark byte, or the lexer stops on it): it is
// then translated as it stands. What the lexer reads but Tokenize refuses is refused by the translation.
bool ShapeKey(std::string_view s, Engine e, std::string& key, std::vector<std::string_view>& literals) {
  if (HoldsMark(s)) return false;
  key.reserve(key.size() + s.size());
  size_t run = 0;  // the start of the text not yet in the key
  const auto mark = [&](const Lexeme& x, char m) {
    key.append(s.data() + run, x.begin - run);
    key += m;
    run = x.end;
  };
  Scanner sc(s);
  Lexeme x;
  while (sc.Next<true>(x)) {
    if (x.kind == Lexeme::Str) {
      literals.push_back(x.In(s));
      mark(x, kTextMark);
    } else {
      const std::string_view d = x.In(s);
      literals.push_back(d);
      // Other numbers are never bound: they are part of the shape.
      const NumberBinding how = HowNumberBinds(d, e);
      if (how != NumberBinding::Kept) mark(x, how == NumberBinding::Integer ? kNumberMark : kFractionMark);
    }
  }
  if (sc.error() != ScanError::None) return false;
  key.append(s.data() + run, s.size() - run);
  return true;
}

namespace {

// What a shape's first translation leaves for the texts of the same shape: which literals are bound values
// (the others must be the same for the translation to hold), and where each value stands in the text.
struct Shape {
  std::shared_ptr<const Statement> first;
  // first without its text: what a statement of other values is copied from (its text is written anew).
  std::shared_ptr<const Statement> blank;
  std::vector<std::string> literals;  // of the text that made it, by source
  std::vector<int32_t> value;  // by source: the index of its value; -1: kept in the text
  std::vector<std::pair<size_t, size_t>> span;  // by value: its literal's place in first->text
};

// The shape of st, translated from a text with these literals; false when the values cannot be told apart
// from the rest of the translation (a literal copied, or not where it came from), which is then not kept.
bool MakeShape(const std::shared_ptr<const Statement>& st, const std::vector<std::string_view>& literals, Shape& out) {
  out.first = st;
  out.literals.assign(literals.begin(), literals.end());
  out.value.assign(literals.size(), -1);
  std::vector<int> uses(literals.size(), 0);
  for (const Token& x : st->tokens)
    if (x.source >= 0) {
      if (static_cast<size_t>(x.source) >= literals.size()) return false;
      ++uses[static_cast<size_t>(x.source)];
    }
  for (size_t v = 0; v < st->lifted.size(); ++v) {
    const Token& x = st->tokens[st->lifted[v]];
    if (x.source < 0 || uses[static_cast<size_t>(x.source)] != 1 || x.text != literals[static_cast<size_t>(x.source)])
      return false;
    out.value[static_cast<size_t>(x.source)] = static_cast<int32_t>(v);
  }
  if (!st->lifted.empty()) {
    std::vector<size_t> starts;
    if (Render(st->tokens, st->engine, &starts) != st->text) return false;
    for (size_t v = 0; v < st->lifted.size(); ++v) {
      const size_t tok = st->lifted[v];
      std::string one;
      RenderToken(st->tokens[tok], st->engine, one);
      if (st->text.compare(starts[tok], one.size(), one) != 0) return false;
      out.span.emplace_back(starts[tok], one.size());
    }
    auto blank = std::make_shared<Statement>(*st);
    blank->text.clear();
    blank->text.shrink_to_fit();
    out.blank = std::move(blank);
  }
  return true;
}

// The statement of shape for a text whose literals are these; null when a literal kept in the text differs.
std::shared_ptr<const Statement> FromShape(const Shape& shape, const std::vector<std::string_view>& literals) {
  if (literals.size() != shape.literals.size()) return nullptr;
  bool same = true;
  for (size_t i = 0; i < literals.size(); ++i) {
    if (literals[i] == shape.literals[i]) continue;
    if (shape.value[i] < 0) return nullptr;
    same = false;
  }
  if (same) return shape.first;
  const Statement& first = *shape.first;
  // The tokens, select list and tables are the first text's, shared: only the values and the text are new.
  auto out = std::make_shared<Statement>(*shape.blank);
  std::string& text = out->text;
  text.reserve(first.text.size() + 16);
  size_t pos = 0;
  Token x;
  for (size_t i = 0; i < literals.size(); ++i) {
    const int32_t v = shape.value[i];
    if (v < 0) continue;
    const Token& own = first.tokens[first.lifted[static_cast<size_t>(v)]];
    x.type = own.type;
    x.text.assign(literals[i]);
    if (literals[i] != shape.literals[i]) {
      if (x.type == Token::Num) {
        out->values[static_cast<size_t>(v)] = LiftedNumber(x.text);
      } else {
        out->values[static_cast<size_t>(v)] = com::Variant(Unquote(x.text));
      }
    }
    auto [at, len] = shape.span[static_cast<size_t>(v)];
    text.append(first.text, pos, at - pos);
    RenderToken(x, first.engine, text);
    pos = at + len;
  }
  text.append(first.text, pos, std::string::npos);
  return out;
}

}  // namespace

std::shared_ptr<const Statement> TranslateCached(std::string_view sql, Engine e) {
  if (sql.size() > kLongestCachedText) return std::make_shared<const Statement>(Translate(sql, e));
  // One thread-local object: each one is looked up apart in a shared library.
  struct Own {
    MruCache<Shape> cache{kCachedStatements};
    std::string exact, key;
    std::vector<std::string_view> literals;
  };
  thread_local Own own;
  auto& [cache, exact, key, literals] = own;
  // One pass over the text makes its shape key, which answers it whether it comes again as it is or with
  // other values; the whole text is the key only when the shape cannot answer.
  key.clear();
  literals.clear();
  key += static_cast<char>('0' + static_cast<int>(e));
  key += '~';
  // With binding off every text is its own shape, so the text runs exactly as translated from it.
  const bool shaped = LiteralBinding() && ShapeKey(sql, e, key, literals);
  std::shared_ptr<const Statement> st;
  if (shaped)
    if (const Shape* kept = cache.Find(key))
      if ((st = FromShape(*kept, literals))) {
        // Not kept by its text as well: texts of one shape with other values (the next purchase) would push
        // the shapes of other statements out, and the shape answers them nearly as fast.
        return st;
      }
  // A text the shape cannot answer (one whose kept literals differ from the shape's, or one without a shape)
  // may have been translated as it is.
  exact.clear();
  exact += static_cast<char>('0' + static_cast<int>(e));
  exact += '=';
  exact += sql;
  if (const Shape* kept = cache.Find(exact)) return kept->first;
  st = std::make_shared<const Statement>(Translate(sql, e));  // a refused text raises and is not kept
  Shape shape;
  // The same shape with other kept literals gives way to this one.
  if (shaped && MakeShape(st, literals, shape)) cache.Put(key, std::move(shape));
  Shape whole;
  whole.first = st;
  cache.Put(exact, std::move(whole));
  return st;
}

}  // namespace ado::detail
