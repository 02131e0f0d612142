// The translation cache reads a text's key in one pass: whatever order texts of one shape come in, and
// whatever the text holds around its literals, what the cache answers is what translating the text gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ColumnValue.h"
#include "Dialect.h"
#include "ado/Ado.h"
#include "com/Error.h"

namespace {

using ado::detail::Engine;

std::string Describe(const ado::detail::Statement& st) {
  std::string d = st.text + "\n" + st.bound + "\n" + st.Sql() + "\n";
  for (const auto& v : st.values) d += std::to_string(static_cast<int>(v.Type())) + ":" + v.ToString() + "|";
  for (const auto& it : st.items) d += it.name + ",";
  return d;
}

// What the cache answers, or the error it raises, against the translation of the text itself.
std::string Cached(const std::string& sql, Engine e) {
  try {
    return Describe(*ado::detail::TranslateCached(sql, e));
  } catch (const com::Error& err) {
    return "error " + std::to_string(err.Number()) + ": " + err.Description();
  }
}
std::string Direct(const std::string& sql, Engine e) {
  try {
    return Describe(ado::detail::Translate(sql, e));
  } catch (const com::Error& err) {
    return "error " + std::to_string(err.Number()) + ": " + err.Description();
  }
}

TEST(TranslationKey, EveryTextInASequenceOfOneShapeTranslatesAsItself) {
  // Each sequence runs in order through the cache; every text, also one seen again, must read as its own.
  const std::vector<std::vector<std::string>> sequences = {
      // A text again after its shape was taken by a text whose kept literal differs.
      {"SELECT TOP 5 ID FROM T WHERE N = 1", "SELECT TOP 6 ID FROM T WHERE N = 1", "SELECT TOP 5 ID FROM T WHERE N = 1",
       "SELECT TOP 5 ID FROM T WHERE N = 2"},
      // Digits and $, #, @ inside names are no literals; a fraction is kept in the text.
      {"SELECT T1.ID FROM T1 WHERE T1.N = 1 AND A$1 = 'x'", "SELECT T1.ID FROM T1 WHERE T1.N = 2 AND A$1 = 'y'",
       "SELECT T2.ID FROM T2 WHERE T2.N = 1 AND A$1 = 'x'"},
      {"SELECT ID FROM T WHERE N = .5 AND M = 1", "SELECT ID FROM T WHERE N = .5 AND M = 2",
       "SELECT ID FROM T WHERE N = .6 AND M = 1", "SELECT ID FROM T WHERE N=1.5e3 AND M=3"},
      // Lower-case n before a literal, words with bytes beyond ASCII, operators against numbers.
      {"SELECT \xC3\x89TAT FROM T WHERE S = n'a' AND N>=1", "SELECT \xC3\x89TAT FROM T WHERE S = n'b' AND N>=2",
       "SELECT \xC3\x89TAT FROM T WHERE S = n'' AND N>=3"},
      // Literals and names with doubled quotes, and quote characters inside comments.
      {"SELECT \"A\"\"B\" FROM T WHERE S = 'it''s' -- 'x\nAND N = 1",
       "SELECT \"A\"\"B\" FROM T WHERE S = 'at''s' -- 'x\nAND N = 2",
       "SELECT [A]]B] FROM T /* it's */ WHERE S = 'a' AND N = 3"},
      // A mark byte in a comment, a quoted name or a literal: such a text is translated as it stands.
      {"SELECT ID FROM T /* \x01 */ WHERE N = 1", "SELECT ID FROM T /* \x02 */ WHERE N = 2",
       "SELECT [S\x02] FROM T WHERE N = 1", "SELECT \"S\x01\" FROM T WHERE N = 2",
       "SELECT ID FROM T WHERE N = 1 -- \x01", "SELECT ID FROM T WHERE S = 'a\x02'"},
      // What the tokenizer refuses is refused whatever was kept before.
      {"SELECT ID FROM T WHERE S = 'a'", "SELECT ID FROM T WHERE S = 'a", "SELECT ID FROM T /* open",
       "SELECT [S FROM T", "SELECT ID FROM T WHERE S = 'b'"},
  };
  for (Engine e : {Engine::SQLite, Engine::PostgreSQL})
    for (const auto& sequence : sequences)
      for (const std::string& sql : sequence) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(Cached(sql, e), Direct(sql, e));
      }
}

// Text is counted in characters, ASCII in runs: a character of several bytes or a byte that is no UTF-8 is
// found at every place of a run, whichever byte of eight it falls on.
TEST(StoredText, LengthAndUtf8AreCheckedAtEveryPlaceOfARun) {
  ado::detail::ColumnRule rule;
  rule.kind = ado::detail::Kind::String;
  for (size_t before = 0; before <= 17; ++before) {
    const std::string a(before, 'a'), b(17 - before, 'b');
    SCOPED_TRACE(before);
    const std::string accented = a + "\xC3\xA9" + b;  // 18 characters in 19 bytes
    rule.size = 18;
    EXPECT_EQ(ado::detail::StoredValue(com::Variant(accented), rule, "T", "S", "src").Str(), accented);
    rule.size = 17;
    EXPECT_THROW(ado::detail::StoredValue(com::Variant(accented), rule, "T", "S", "src"), com::Error);
    rule.size = 0;
    EXPECT_THROW(ado::detail::StoredValue(com::Variant(a + "\xC0\xAF" + b), rule, "T", "S", "src"), com::Error);
    EXPECT_THROW(ado::detail::StoredValue(com::Variant(a + "\xE2\x82" + b), rule, "T", "S", "src"), com::Error);
    EXPECT_THROW(ado::detail::CheckUtf8(a + "\x80" + b, "The text", "src"), com::Error);
    EXPECT_NO_THROW(ado::detail::CheckUtf8(a + "\xF0\x9F\x98\x80" + b, "The text", "src"));
  }
}

}  // namespace
