/*
 * Compiles Filter and Find criteria into a tree and tests rows against it. Lex turns the text into
 * tokens and closes the list with an End token. Parser builds Criteria::Node trees by recursive
 * descent, where AND binds tighter than OR, resolves each field name to a column index through the
 * caller's lookup, and converts each value to the type its column's kind compares with. Evaluate
 * walks the tree over one row's values, indexed by those column indexes.
 */
#include "Criteria.h"

#include <cctype>
#include <cmath>
#include <optional>

#include "ado/Ado.h"
#include "com/Error.h"
#include "com/Text.h"

namespace ado::detail {

namespace {

// The reason is appended in parentheses to the standard invalid-argument message.
[[noreturn]] void BadCriteria(const std::string& why) {
  com::Raise(errors::InvalidArgument, kSourceRecordset,
             "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another. (" +
                 why + ")");
}

// up is the upper-cased text and serves keyword tests (OR, AND, LIKE, NULL, TRUE), so keywords
// ignore case while text keeps the original spelling for names and values.
struct Tok {
  enum Type { Name, Text, DateLit, Number, Op, LParen, RParen, End } type = End;
  std::string text;
  std::string up;
};

using com::Upper;

// A quoted text value from the quote at i ('' stands for a quote); answers the position after it.
size_t LexText(const std::string& s, size_t i, Tok& t) {
  // i is the opening quote. For example, 'O''Brien' yields O'Brien and returns the index just past
  // the closing quote.
  const size_t n = s.size();
  size_t j = i + 1;
  for (;;) {
    if (j >= n) BadCriteria("unterminated text value");
    if (s[j] == '\'') {
      if (j + 1 < n && s[j + 1] == '\'') {
        t.text += '\'';
        j += 2;
        continue;
      }
      break;
    }
    t.text += s[j++];
  }
  t.type = Tok::Text;
  return j + 1;
}

// A number from i (a sign, a currency sign, digits, an exponent); answers the position after it.
size_t LexNumber(const std::string& s, size_t i, Tok& t) {
  const size_t n = s.size();
  size_t j = i;
  // The sign is kept in the text, but a '$' that follows is skipped, so "-$12.50" yields "-12.50".
  if (s[j] == '-' || s[j] == '+') t.text += s[j++];
  if (j < n && s[j] == '$') ++j;
  while (j < n && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) t.text += s[j++];
  if (j < n && (s[j] == 'e' || s[j] == 'E')) {
    t.text += s[j++];
    if (j < n && (s[j] == '-' || s[j] == '+')) t.text += s[j++];
    while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) t.text += s[j++];
  }
  t.type = Tok::Number;
  return j;
}

std::vector<Tok> Lex(const std::string& s) {
  std::vector<Tok> out;
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    Tok t;
    if (c == '(') {
      t.type = Tok::LParen;
      ++i;
    } else if (c == ')') {
      t.type = Tok::RParen;
      ++i;
    } else if (c == '\'') {
      i = LexText(s, i, t);
    } else if (c == '#') {
      // The date runs to the very next '#', with no escaping.
      size_t j = s.find('#', i + 1);
      if (j == std::string::npos) BadCriteria("unterminated date value");
      t.type = Tok::DateLit;
      t.text = s.substr(i + 1, j - i - 1);
      i = j + 1;
    } else if (c == '[') {
      // A bracketed name may hold blanks or operators; the text between the brackets is the name.
      size_t j = s.find(']', i + 1);
      if (j == std::string::npos) BadCriteria("unterminated field name");
      t.type = Tok::Name;
      t.text = s.substr(i + 1, j - i - 1);
      i = j + 1;
    } else if (c == '<' || c == '>' || c == '=' || c == '!') {
      t.type = Tok::Op;
      // Only a second '=' or the pair "<>" makes a two-character operator, so "<=" is one token
      // and "< =" is two.
      if (i + 1 < n && (s[i + 1] == '=' || (c == '<' && s[i + 1] == '>'))) {
        t.text = s.substr(i, 2);
        i += 2;
      } else {
        t.text = s.substr(i, 1);
        ++i;
      }
      // Refused here so that "!=" fails with a hint instead of a parse error.
      if (t.text == "!" || t.text == "!=") BadCriteria("use <> for not equal");
    } else if (std::isdigit(c) || c == '.' || c == '$' ||
               ((c == '-' || c == '+') && i + 1 < n &&
                (std::isdigit(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '.' || s[i + 1] == '$'))) {
      // A sign starts a number only when a digit, '.' or '$' follows it directly, so "-5" is one
      // token.
      i = LexNumber(s, i, t);
    } else if (std::isalpha(c) || c == '_' || c >= 0x80) {
      size_t j = i;
      while (j < n && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' ||
                       static_cast<unsigned char>(s[j]) >= 0x80))
        ++j;
      t.type = Tok::Name;
      t.text = s.substr(i, j - i);
      i = j;
    } else {
      BadCriteria(std::string("unexpected character '") + static_cast<char>(c) + "'");
    }
    t.up = Upper(t.text);
    out.push_back(std::move(t));
  }
  // The End sentinel lets Peek read one token past the last real one without a bounds check.
  out.push_back(Tok{});
  return out;
}

enum class Op { Eq, Ne, Lt, Le, Gt, Ge, Like };

}  // namespace

// And and Or nodes use left and right; a Clause uses column, op and either literal or literalNull.
struct Criteria::Node {
  enum class Type { And, Or, Clause } type = Type::Clause;
  std::unique_ptr<Node> left, right;
  int column = -1;
  Op op = Op::Eq;
  bool literalNull = false;
  com::Variant literal;
};

namespace {

class Parser {
 public:
  Parser(std::vector<Tok> toks, const std::function<int(const std::string&)>& lookup, const std::vector<Kind>& kinds)
      : t_(std::move(toks)), lookup_(lookup), kinds_(kinds) {}

  // OR chains build to the left: "a OR b OR c" becomes Or(Or(a, b), c).
  std::unique_ptr<Criteria::Node> Expr() {
    auto left = Term();
    while (Peek().type == Tok::Name && Peek().up == "OR") {
      ++p_;
      auto n = std::make_unique<Criteria::Node>();
      n->type = Criteria::Node::Type::Or;
      n->left = std::move(left);
      n->right = Term();
      left = std::move(n);
    }
    return left;
  }
  bool AtEnd() const { return t_[p_].type == Tok::End; }

 private:
  const Tok& Peek() const { return t_[p_]; }
  // Called under Expr, so "a OR b AND c" groups as Or(a, And(b, c)).
  std::unique_ptr<Criteria::Node> Term() {
    auto left = Factor();
    while (Peek().type == Tok::Name && Peek().up == "AND") {
      ++p_;
      auto n = std::make_unique<Criteria::Node>();
      n->type = Criteria::Node::Type::And;
      n->left = std::move(left);
      n->right = Factor();
      left = std::move(n);
    }
    return left;
  }
  std::unique_ptr<Criteria::Node> Factor() {
    if (Peek().type == Tok::LParen) {
      ++p_;
      auto e = Expr();
      // The closing parenthesis is required, and is then consumed.
      if (Peek().type != Tok::RParen) BadCriteria("a parenthesis is not closed");
      ++p_;
      return e;
    }
    return Clause();
  }
  std::unique_ptr<Criteria::Node> Clause() {
    if (Peek().type != Tok::Name) BadCriteria("a field name is expected");
    auto n = std::make_unique<Criteria::Node>();
    n->column = lookup_(Peek().text);
    ++p_;
    const Tok& o = Peek();
    if (o.type == Tok::Op) {
      n->op = o.text == "="    ? Op::Eq
              : o.text == "<>" ? Op::Ne
              : o.text == "<"  ? Op::Lt
              : o.text == "<=" ? Op::Le
              : o.text == ">"  ? Op::Gt
                               : Op::Ge;
    } else if (o.type == Tok::Name && o.up == "LIKE") {
      n->op = Op::Like;
    } else {
      BadCriteria("a comparison operator is expected");
    }
    ++p_;
    const Tok& v = Peek();
    // A column outside kinds, such as a negative index, gets Kind::Unknown, and its value stays
    // untyped.
    Kind kind = n->column >= 0 && static_cast<size_t>(n->column) < kinds_.size()
                    ? kinds_[static_cast<size_t>(n->column)]
                    : Kind::Unknown;
    Literal(v, kind, *n);
    // Each clause consumes exactly one value token; an End token there reaches Literal's default
    // case and raises.
    ++p_;
    return n;
  }
  // The value of a clause, in the type its field compares with.
  static void Literal(const Tok& v, Kind kind, Criteria::Node& n) {
    switch (v.type) {
      case Tok::Name:
        // NULL is allowed only with = or <>, and is marked rather than stored as a value.
        if (v.up == "NULL") {
          if (n.op != Op::Eq && n.op != Op::Ne) BadCriteria("NULL compares only with = and <>");
          n.literalNull = true;
          return;
        }
        if (v.up == "TRUE" || v.up == "FALSE") {
          n.literal = com::Variant(v.up == "TRUE");
          return;
        }
        // Any other bare word raises, so a clause cannot compare one field with another.
        BadCriteria("a value is expected after the operator");
      case Tok::Text: n.literal = Typed(v.text, kind, n.op); return;
      case Tok::DateLit: {
        const std::string& inner = v.text;
        // #'text'# gives the text without its quotes and without date parsing.
        if (inner.size() >= 2 && inner.front() == '\'' && inner.back() == '\'') {
          n.literal = com::Variant(inner.substr(1, inner.size() - 2));
          return;
        }
        auto d = com::ParseDate(inner);
        if (!d) BadCriteria("#" + inner + "# is not a date");
        n.literal = com::Variant(*d);
        return;
      }
      case Tok::Number: {
        auto d = com::ParseNumber(v.text);
        if (!d) BadCriteria(v.text + " is not a number");
        n.literal = com::Variant(*d);
        return;
      }
      default: BadCriteria("a value is expected after the operator");
    }
  }
  // A text value compared with a number or date field takes the field's type.
  static com::Variant Typed(const std::string& text, Kind kind, Op op) {
    // LIKE keeps the text so that its wildcards survive. For example, with a Long field, = '12'
    // becomes the number 12, while String and Unknown fields keep the text.
    if (op != Op::Like && (kind == Kind::Long || kind == Kind::Double)) {
      auto d = com::ParseNumber(text);
      if (!d) BadCriteria("'" + text + "' is not a number");
      return com::Variant(*d);
    }
    if (op != Op::Like && kind == Kind::Date) {
      auto d = com::ParseDate(text);
      if (!d) BadCriteria("'" + text + "' is not a date");
      return com::Variant(*d);
    }
    return com::Variant(text);
  }

  std::vector<Tok> t_;
  size_t p_ = 0;
  const std::function<int(const std::string&)>& lookup_;
  const std::vector<Kind>& kinds_;
};

// '*' and '%' match any run, even an empty one: each split point is tried recursively. Every other
// character must match exactly, and there is no one-character wildcard. For example, "ABC" against
// "A*C" succeeds when the star takes "B".
bool LikeMatch(const std::string& s, size_t si, const std::string& p, size_t pi) {
  while (pi < p.size()) {
    char c = p[pi];
    if (c == '*' || c == '%') {
      for (size_t k = si; k <= s.size(); ++k)
        if (LikeMatch(s, k, p, pi + 1)) return true;
      return false;
    }
    if (si >= s.size() || s[si] != c) return false;
    ++si;
    ++pi;
  }
  // The pattern has to cover the whole string.
  return si == s.size();
}

std::optional<double> AsNumber(const com::Variant& v) {
  switch (v.Type()) {
    case com::VT::Integer:
    case com::VT::Long:
    case com::VT::Single:
    case com::VT::Double:
    case com::VT::Currency:
    case com::VT::Byte:
    case com::VT::Date: return v.ToDouble();
    // True counts as -1, the COM value of True, so = -1 matches a true Boolean.
    case com::VT::Boolean: return v.ToBool() ? -1.0 : 0.0;
    case com::VT::String: return com::ParseNumber(v.Str());
    // Values of other types compare as false under every operator.
    default: return std::nullopt;
  }
}

int Sign(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }

bool Evaluate(const Criteria::Node& n, const std::vector<com::Variant>& values) {
  using T = Criteria::Node::Type;
  if (n.type == T::And) return Evaluate(*n.left, values) && Evaluate(*n.right, values);
  if (n.type == T::Or) return Evaluate(*n.left, values) || Evaluate(*n.right, values);
  // values must hold an entry for every column index in the tree.
  const com::Variant& v = values[static_cast<size_t>(n.column)];
  // Null and Empty both count as null.
  bool isNull = v.IsNull() || v.IsEmpty();
  if (n.literalNull) return n.op == Op::Eq ? isNull : !isNull;
  // Against a null, every comparison except NULL itself is false, <> included.
  if (isNull) return false;
  const com::Variant& lit = n.literal;
  if (n.op == Op::Like) return LikeMatch(Upper(v.ToString()), 0, Upper(lit.ToString()), 0);
  int c;
  // A text literal compares case-insensitively, byte by byte, even against numbers, so "10" sorts
  // before "9".
  if (lit.Type() == com::VT::String) {
    std::string a = Upper(v.Type() == com::VT::String ? v.Str() : v.ToString()), b = Upper(lit.Str());
    c = a < b ? -1 : a > b ? 1 : 0;
  } else if (lit.Type() == com::VT::Date) {
    double a;
    if (v.Type() == com::VT::Date) a = v.ToDate().value;
    else if (auto d = v.Type() == com::VT::String ? com::ParseDate(v.Str()) : std::nullopt) a = d->value;
    else return false;
    // Days times 86400 gives seconds, so two dates compare equal when they round to the same
    // second.
    c = Sign(std::round(a * 86400.0), std::round(lit.ToDate().value * 86400.0));
  } else {
    auto a = AsNumber(v);
    auto b = AsNumber(lit);
    if (!a || !b) return false;
    c = Sign(*a, *b);
  }
  switch (n.op) {
    case Op::Eq: return c == 0;
    case Op::Ne: return c != 0;
    case Op::Lt: return c < 0;
    case Op::Le: return c <= 0;
    case Op::Gt: return c > 0;
    case Op::Ge: return c >= 0;
    case Op::Like: break;
  }
  // Reached only by Like, which has already returned at its own test.
  return false;
}

}  // namespace

Criteria::~Criteria() = default;

std::shared_ptr<Criteria> Criteria::Parse(const std::string& text, const std::function<int(const std::string&)>& lookup,
                                          const std::vector<Kind>& kinds) {
  Parser p(Lex(text), lookup, kinds);
  auto root = p.Expr();
  // All the text must be used: "A = 1 B" raises. Empty text raises earlier, in Clause, because a
  // field name is expected.
  if (!p.AtEnd()) BadCriteria("unexpected text after the criteria");
  auto c = std::make_shared<Criteria>();
  c->root_ = std::move(root);
  return c;
}

// root_ is set only by Parse, so a Criteria made another way has no tree to evaluate.
bool Criteria::Matches(const std::vector<com::Variant>& values) const { return Evaluate(*root_, values); }

// True also for a single clause in parentheses, because Factor returns the inner node.
bool Criteria::SingleClause() const { return root_->type == Node::Type::Clause; }

}  // namespace ado::detail
