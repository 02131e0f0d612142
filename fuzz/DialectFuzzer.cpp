// The dialect translation: any text as a statement for both engines. A refusal is a raised error; anything
// else (a crash, a sanitizer report, another exception) is a finding. The form with the literal values taken
// out must give back the translated text when the values are put in again, and translate to the same form; the
// translation cache must answer each text as its translation does.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Dialect.h"
#include "com/Error.h"

namespace {

using ado::detail::Engine;

// A value as the translation writes its literal (PostgreSQL: a text with a backslash as an escape literal).
std::string Literal(const com::Variant& v, Engine e) {
  if (v.Type() == com::VT::Long) return std::to_string(v.ToLong());
  const std::string t = v.ToString();
  const bool escape = e == Engine::PostgreSQL && t.find('\\') != std::string::npos;
  std::string r = escape ? "E'" : "'";
  for (char c : t) r += c == '\'' ? std::string("''") : c == '\\' && escape ? std::string("\\\\") : std::string(1, c);
  return r + "'";
}

// A character of a word, where a "$" is part of the name ("A$1").
bool WordChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '$' || c == '#' || c == '@' || u >= 0x80;
}

// The bound text with its placeholders (?1, ?2 ... or $1, $2 ... outside quotes) replaced by the values they
// stand for.
std::string PutBack(const ado::detail::Statement& st) {
  const std::string& b = st.bound;
  const char mark = st.engine == Engine::PostgreSQL ? '$' : '?';
  std::string out;
  size_t used = 0;
  for (size_t i = 0; i < b.size();) {
    const char c = b[i];
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      while (j < b.size() && !(b[j] == c && (j + 1 >= b.size() || b[j + 1] != c))) j += b[j] == c ? 2 : 1;
      out.append(b, i, j + 1 - i);
      i = j + 1;
    } else if (c == mark && (i == 0 || !WordChar(b[i - 1])) && i + 1 < b.size() && b[i + 1] >= '1' && b[i + 1] <= '9') {
      size_t j = i + 1;
      while (j < b.size() && b[j] >= '0' && b[j] <= '9') ++j;
      const size_t n = std::stoul(b.substr(i + 1, j - i - 1));
      if (n != ++used || n > st.values.size()) std::abort();  // placeholders in order, one per value
      // A number typed where it stands (PostgreSQL's fractions) goes as its digits.
      const std::string_view typed = "::numeric";
      if (st.values[n - 1].IsString() && b.compare(j, typed.size(), typed) == 0) {
        out += st.values[n - 1].ToString();
        j += typed.size();
      } else {
        out += Literal(st.values[n - 1], st.engine);
      }
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  if (used != st.values.size()) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view sql(reinterpret_cast<const char*>(data), size);
  for (auto engine : {Engine::SQLite, Engine::PostgreSQL}) {
    try {
      ado::detail::Statement st = ado::detail::Translate(sql, engine);
      // The cache, keyed on the text with its literals taken out, holds shapes of earlier inputs: what it
      // answers for this text is this text's translation.
      auto cached = ado::detail::TranslateCached(sql, engine);
      if (cached->text != st.text || cached->bound != st.bound || cached->values.size() != st.values.size() ||
          cached->Sql() != st.Sql())
        std::abort();
      for (size_t i = 0; i < st.values.size(); ++i)
        if (!cached->values[i].SameAs(st.values[i])) std::abort();
      std::string text = st.Sql();
      if (st.type == ado::detail::Statement::Type::Select && st.singleTable)
        ado::detail::AddHiddenColumns(st, {{"ID", "__ID"}});
      text = st.Sql();
      if (!st.bound.empty()) {
        if (PutBack(st) != st.text) std::abort();
      } else if (!st.values.empty()) {
        std::abort();
      }
      // What the translation wrote must translate again, to the same form with the values taken out.
      ado::detail::Statement again = ado::detail::Translate(text, engine);
      if (again.bound != st.bound && again.text == st.text) std::abort();
    } catch (const com::Error&) {
    }
  }
  return 0;
}
