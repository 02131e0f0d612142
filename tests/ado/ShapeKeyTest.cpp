// The translation cache's key and the tokenizer read a text with one lexer: the literals the key takes out are
// the tokens' literals, in their order, whatever comments, quoted names and number forms stand around them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialectDetail.h"
#include "com/Error.h"

namespace {

using ado::detail::Engine;

TEST(ShapeKey, TakesOutTheLiteralsTheTokenizerReads) {
  const std::vector<std::string> texts = {
      "SELECT ID FROM T WHERE S = 'it''s' -- 'x\nAND N = 1",
      "SELECT \"A\"\"B\", [C]]D] FROM T /* it's 5 */ WHERE S = N'a' AND M = n'' AND R = 1.5",
      "SELECT ID FROM T WHERE R = .5 AND Q = 5. AND E = 1.5e3 AND F = 2E-7 AND G = 3e AND H = 1e+9",
      "SELECT A$1, B#2, C@3, \xC3\x89TAT9 FROM T WHERE N >= 01 AND M <> 2147483648 AND K != -3",
      "SELECT ID FROM T WHERE S = '-- not a comment' AND U = '/* nor this */'; DELETE FROM T WHERE N = 4",
      "SELECT X::TEXT || 'a' FROM T WHERE N=1AND M=2",
      "SELECT ID FROM T -- a comment to the end",
  };
  for (Engine e : {Engine::SQLite, Engine::PostgreSQL})
    for (const std::string& sql : texts) {
      SCOPED_TRACE(sql);
      std::vector<std::string> tokens;
      for (const auto& statement : ado::detail::Tokenize(sql, e))
        for (const auto& t : statement)
          if (t.source >= 0) {
            ASSERT_EQ(t.source, static_cast<int32_t>(tokens.size()));
            tokens.push_back(t.text);
          }
      std::string key;
      std::vector<std::string_view> literals;
      ASSERT_TRUE(ado::detail::ShapeKey(sql, e, key, literals));
      EXPECT_EQ(std::vector<std::string>(literals.begin(), literals.end()), tokens);
    }
}

// A text is keyed on what is not a bound value: the same key for other values in the places that bind, another
// for anything else; text that holds a mark byte, or that the lexer stops on, is not keyed.
TEST(ShapeKey, KeysTextsOfOneShapeAlike) {
  auto key = [](const std::string& sql, Engine e) {
    std::string k;
    std::vector<std::string_view> literals;
    return ado::detail::ShapeKey(sql, e, k, literals) ? k : std::string("(none)");
  };
  for (Engine e : {Engine::SQLite, Engine::PostgreSQL}) {
    EXPECT_EQ(key("SELECT ID FROM T WHERE N = 1 AND S = N'a'", e), key("SELECT ID FROM T WHERE N = 22 AND S = N'b'", e));
    EXPECT_NE(key("SELECT ID FROM T WHERE N = 1", e), key("SELECT ID FROM T WHERE N = 01", e));
    EXPECT_NE(key("SELECT ID FROM T WHERE N = 1", e), key("SELECT ID FROM T WHERE N = 1.5", e));
    EXPECT_NE(key("SELECT ID FROM T /* a */ WHERE N = 1", e), key("SELECT ID FROM T /* b */ WHERE N = 1", e));
    for (const char* unkeyed : {"SELECT ID FROM T WHERE S = 'a\x01'", "SELECT [S\x02] FROM T",
                                "SELECT ID FROM T -- \x03", "SELECT ID FROM T WHERE S = 'a", "SELECT ID FROM T /* a",
                                "SELECT [S FROM T", "SELECT \"S FROM T"})
      EXPECT_EQ(key(unkeyed, e), "(none)") << unkeyed;
  }
  // PostgreSQL binds a fraction as its digits, SQLite keeps it in the text.
  EXPECT_EQ(key("UPDATE T SET R = 1.5, Q = -2.5E-3 WHERE ID = 1", Engine::PostgreSQL),
            key("UPDATE T SET R = 10.25, Q = -7e9 WHERE ID = 2", Engine::PostgreSQL));
  EXPECT_NE(key("UPDATE T SET R = 1.5 WHERE ID = 1", Engine::SQLite),
            key("UPDATE T SET R = 10.25 WHERE ID = 1", Engine::SQLite));
}

}  // namespace
