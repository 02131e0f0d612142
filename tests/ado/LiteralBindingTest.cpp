// A statement whose literal values the layer binds (one prepared statement per shape, reused with other
// values) answers exactly what its text answers with the values left in it: the same rows, field names, types
// and sizes, the same rows affected, and the same error for a statement that fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Diagnostics.h"
#include "ado/Field.h"
#include "ado/Fields.h"
#include "ado/Recordset.h"
#include "Dialect.h"
#include "com/Error.h"
#include "support/TestDatabase.h"

namespace {

using zeqo::test::DatabaseTest;

class LiteralBinding : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("CREATE TABLE LB (ID INTEGER IDENTITY PRIMARY KEY, N INTEGER, R FLOAT, M MONEY, T VARCHAR(20), TX TEXT, "
         "DT DATETIME, F BIT)");
    Exec("INSERT INTO LB (N, R, M, T, TX, DT, F) VALUES (1, 1.5, 10.25, '1', 'abc', TIMESTAMP '2026-03-05 09:30:12', 1)");
    Exec("INSERT INTO LB (N, R, M, T, TX, DT, F) VALUES (2, 2, 0, 'o''k', 'b%c', TIMESTAMP '2026-03-06 00:00:00', 0)");
    Exec("INSERT INTO LB (N, R, M, T, TX, DT, F) VALUES (10, -0.5, 3, '10', '', TIMESTAMP '2026-03-06 12:00:00', 1)");
    Exec("INSERT INTO LB (N, R, M, T, TX, DT, F) VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  }
  void TearDown() override {
    ado::SetLiteralBinding(true);
    DatabaseTest::TearDown();
  }

  // Everything a caller can see of a statement's outcome, as text.
  std::string Outcome(ado::Connection& c, const std::string& sql) {
    std::string out;
    try {
      com::Variant affected;
      auto rs = c.Execute(sql, affected);
      out = "affected " + zeqo::test::Text(affected) + "\n";
      if (rs->State() == ado::adStateClosed) return out;
      auto fields = rs->Fields();
      for (int32_t i = 0; i < fields->Count(); ++i) {
        auto f = fields->Item(com::Variant(i));
        out += f->Name() + " " + std::to_string(f->Type()) + "(" + std::to_string(f->DefinedSize()) + ") ";
      }
      out += "\n";
      for (; !rs->EOF_(); rs->MoveNext()) {
        for (int32_t i = 0; i < fields->Count(); ++i) {
          const com::Variant v = fields->Item(com::Variant(i))->Value();
          out += std::to_string(static_cast<int>(v.Type())) + ":" + zeqo::test::Text(v) + "|";
        }
        out += "\n";
      }
    } catch (const com::Error& e) {
      out = "error " + std::to_string(e.Number()) + " " + e.Source() + " " + e.Description();
    }
    return out;
  }
};

struct Case {
  const char* shape;  // % stands for each literal in turn
  std::vector<const char*> literals;
};

std::string Fill(const std::string& shape, const std::string& literal) {
  std::string s = shape;
  s.replace(s.find('%'), 1, literal);
  return s;
}

TEST_P(LiteralBinding, BoundLiteralsAnswerAsTheTextDoes) {
  const Case cases[] = {
      // Integers and text against columns of either type (affinity, type inference).
      {"SELECT ID, T FROM LB WHERE N = % ORDER BY ID", {"1", "2", "- 1", "2147483647", "2147483648", "'1'", "'01'"}},
      {"SELECT ID FROM LB WHERE T = % ORDER BY ID", {"'1'", "'o''k'", "''", "'10'", "'x'"}},
      {"SELECT ID FROM LB WHERE N = % OR T = % ORDER BY ID", {}},
      {"SELECT ID FROM LB WHERE R > % ORDER BY ID", {"0", "1.5", "- 1", "2"}},
      {"SELECT ID FROM LB WHERE M >= % ORDER BY ID", {"3", "10.25", "0"}},
      {"SELECT ID FROM LB WHERE F = % ORDER BY ID", {"1", "0"}},
      {"SELECT ID FROM LB WHERE DT >= % ORDER BY ID", {"TIMESTAMP '2026-03-06 00:00:00'", "DATE '2026-03-05'"}},
      {"SELECT ID FROM LB WHERE N BETWEEN % AND 10 ORDER BY ID", {"1", "2", "11"}},
      {"SELECT ID FROM LB WHERE N IN (%) ORDER BY ID", {"1", "1, 2", "2, 10, 1", "1, 'x'"}},
      {"SELECT COUNT(*) AS C FROM LB WHERE TX LIKE %", {"'a%'", "'%c'", "'b%'", "''"}},
      {"SELECT ID FROM LB WHERE SUBSTR(TX, %, 1) = 'b' ORDER BY ID", {"1", "2"}},
      {"SELECT ID FROM LB WHERE N / % = 1 ORDER BY ID", {"1", "2", "0"}},
      {"SELECT ID FROM LB WHERE CASE WHEN N = % THEN 'y' ELSE 'n' END = 'y'", {"1", "10"}},
      {"SELECT ID FROM LB WHERE ID IN (SELECT ID FROM LB WHERE N > %) ORDER BY ID", {"1", "5"}},
      {"SELECT ID, K FROM (SELECT ID, % AS K FROM LB) Q WHERE ID = 1", {"5", "'x'", "1.5"}},
      {"SELECT N FROM LB WHERE ID = 1 UNION ALL SELECT % FROM LB WHERE ID = 2", {"7", "'x'"}},
      // Literals that are part of the shape, or name and type a result column.
      {"SELECT %, N FROM LB WHERE ID = 1", {"5", "'x'", "1.5", "NULL"}},
      {"SELECT % AS V, N + % AS W FROM LB WHERE ID = 1", {}},
      {"SELECT ID, N FROM LB ORDER BY %", {"1", "2"}},
      {"SELECT N, COUNT(*) AS C FROM LB GROUP BY N HAVING COUNT(*) >= % ORDER BY N", {"1", "2"}},
      {"SELECT TOP % ID FROM LB ORDER BY ID", {"1", "3"}},
      {"SELECT ID FROM LB WHERE CAST(N AS VARCHAR(%)) = '1'", {"1", "5"}},
      {"SELECT ID FROM LB AS X WHERE X.T = % ORDER BY 1", {"'1'", "'10'"}},
      // Writes: what they change and report.
      {"UPDATE LB SET TX = TX WHERE N >= %", {"1", "2", "100"}},
      {"DELETE FROM LB WHERE N = % AND ID = 0", {"1", "'1'"}},
      // Where PostgreSQL infers the type of an untyped value from its place, as for the literal (or keeps it).
      {"SELECT ID FROM LB WHERE % = % ORDER BY ID", {}},
      {"SELECT ID FROM LB WHERE N + % = 3 ORDER BY ID", {"1", "'1'", "'1.5'", "'x'"}},
      {"SELECT ID FROM LB WHERE % IS NULL ORDER BY ID", {"'x'", "NULL", "1"}},
      {"SELECT ID FROM LB WHERE LENGTH(%) = 1 ORDER BY ID", {"'a'", "'ab'", "1"}},
      {"SELECT ID FROM LB WHERE CONCAT(T, %) = '1x' ORDER BY ID", {"'x'", "1"}},
      {"SELECT ID FROM LB WHERE CAST(% AS INTEGER) = N ORDER BY ID", {"'1'", "'x'", "2"}},
      {"SELECT ID FROM LB WHERE COALESCE(T, %) = 'z' ORDER BY ID", {"'z'", "1"}},
      {"SELECT ID FROM LB WHERE M = % ORDER BY ID", {"'10.25'", "10", "'x'"}},
      {"SELECT ID FROM LB WHERE DT > % ORDER BY ID", {"'2026-03-05 12:00:00'", "'x'", "1"}},
      {"SELECT ID FROM LB WHERE T = % ORDER BY ID", {"'a\\b'", "'\\'"}},
      {"SELECT ID FROM LB WHERE T LIKE % ESCAPE '!' ORDER BY ID", {"'1%'", "'!%'", "'1!%'"}},
      {"SELECT ID FROM LB WHERE T IN (SELECT % FROM LB) ORDER BY ID", {"'1'", "1", "'10'"}},
      {"SELECT T, COUNT(*) AS C FROM LB GROUP BY T HAVING T = % ORDER BY T", {"'1'", "1"}},
      {"SELECT Q.S FROM (SELECT SUBSTR(T, %, 1) AS S FROM LB GROUP BY SUBSTR(T, 1, 1)) Q ORDER BY Q.S", {"1", "2"}},
      {"SELECT ID FROM LB WHERE N IN (SELECT N FROM LB WHERE N < % GROUP BY N) ORDER BY ID", {"2", "'x'"}},
      {"SELECT ID FROM LB WHERE N = CASE WHEN T = % THEN 1 ELSE 2 END ORDER BY ID", {"'1'", "1"}},
      {"UPDATE LB SET T = % WHERE ID = 0", {"5", "'x'", "1.5"}},
      {"UPDATE LB SET N = % WHERE ID = 0", {"'5'", "'x'", "5", "1.5"}},
      {"UPDATE LB SET DT = DT - % WHERE ID = 0", {"1", "'1'"}},
      // Statements that fail.
      {"SELECT ID FROM LB WHERE NOPE = %", {"1", "'a'"}},
      {"SELECT ID FROM LB WHERE N = % ORDER BY", {"1", "'a'"}},
      {"SELECT ID FROM LB WHERE NOFUNC(%) = 1", {"1", "'a'"}},
      {"INSERT INTO LB (ID, N) VALUES (%, 1)", {"1", "2", "'abc'", "'1'"}},
      {"SELECT ID FROM NOTABLE WHERE N = %", {"1"}},
  };
  auto c = Connect();
  for (const Case& k : cases) {
    std::vector<std::string> texts;
    for (const char* l : k.literals) texts.push_back(Fill(k.shape, l));
    if (k.literals.empty()) {  // two literals of the shape, changed together
      for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{{"1", "'1'"}, {"2", "'o''k'"}, {"10", "'x'"}})
        texts.push_back(Fill(Fill(k.shape, a), b));
    }
    std::vector<std::string> bound;
    ado::SetLiteralBinding(true);
    for (int round = 0; round < 2; ++round)  // the second round takes every shape from the session's statements
      for (const auto& t : texts) bound.push_back(Outcome(*c, t));
    ado::SetLiteralBinding(false);
    for (int round = 0; round < 2; ++round)
      for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(Outcome(*c, texts[i]), bound[round * texts.size() + i]);
      }
  }
  // Nothing was written by the failing inserts, whichever way they ran.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM LB"), (std::vector<std::string>{"4"}));
}

// PostgreSQL keeps each shape prepared in the session: a bounded number of them, and a caller that closes them
// (DEALLOCATE) or changes a table under them does not break the statements that follow.
TEST_P(LiteralBinding, PreparedStatementsAreKeptPerSessionAndBounded) {
  if (IsSQLite()) GTEST_SKIP() << "PostgreSQL's named prepared statements";
  auto c = Connect();
  auto prepared = [&] {
    auto rs = c->Execute("SELECT COUNT(*) AS C FROM pg_prepared_statements WHERE name LIKE 'zeqo%'");
    return rs->Fields()->Item(com::Variant(int32_t{0}))->Value().ToLong();
  };
  prepared();  // a shape gets its name the second time it comes: so does the count's own statement
  const int32_t before = prepared();
  for (const char* n : {"1", "2", "10", "1"}) Outcome(*c, std::string("SELECT ID FROM LB WHERE N = ") + n);
  EXPECT_EQ(prepared(), before + 1);  // one shape, one statement
  std::vector<std::string> first;
  for (int k = 0; k < 40; ++k)  // 40 shapes: the aliases differ
    first.push_back(Outcome(*c, "SELECT ID AS A" + std::to_string(k) + " FROM LB WHERE N = 1 OR T = 'o''k' ORDER BY ID"));
  EXPECT_EQ(prepared(), before + 1);  // a shape sent once goes as the unnamed statement: nothing to close later
  for (int k = 0; k < 40; ++k)
    EXPECT_EQ(Outcome(*c, "SELECT ID AS A" + std::to_string(k) + " FROM LB WHERE N = 2 OR T = 'x' ORDER BY ID"),
              "affected -1\nA" + std::to_string(k) + " 3(4) \n4:2|\n");
  EXPECT_LE(prepared(), 32 + 8);  // pushed-out ones are closed a few at a time with the next statements
  EXPECT_GE(prepared(), 32);
  c->Execute("DEALLOCATE ALL");
  EXPECT_EQ(Outcome(*c, "SELECT ID FROM LB WHERE N = 10"), "affected -1\nID 3(4) \n4:3|\n");
  c->Execute("ALTER TABLE LB ADD EXTRA INTEGER");
  EXPECT_EQ(Outcome(*c, "SELECT ID FROM LB WHERE N = 1"), "affected -1\nID 3(4) \n4:1|\n");
  EXPECT_EQ(first[7], "affected -1\nA7 3(4) \n4:1|\n4:2|\n");
  // A column added behind the layer (by a function: nothing the layer sees as a schema change) changes what a
  // kept "SELECT *" answers: the statement is prepared again.
  Exec("CREATE FUNCTION zq_widen() RETURNS integer LANGUAGE plpgsql AS "
       "'BEGIN ALTER TABLE LB ADD WIDER INTEGER; RETURN 1; END'");
  const std::string star = Outcome(*c, "SELECT * FROM LB WHERE N = 1");
  Outcome(*c, "SELECT zq_widen() AS W");
  const std::string wider = Outcome(*c, "SELECT * FROM LB WHERE N = 10");
  EXPECT_NE(wider.find("WIDER"), std::string::npos) << wider;
  EXPECT_EQ(star.find("WIDER"), std::string::npos) << star;
  EXPECT_EQ(wider, (ado::SetLiteralBinding(false), Outcome(*c, "SELECT * FROM LB WHERE N = 10")));
}

ZEQO_INSTANTIATE_DATABASE_TEST(LiteralBinding);

// The translation cache is keyed on the text with its literals taken out: a text found there with other values
// must give what translating that text gives, and a text whose kept literals differ must not be found.
TEST(TranslationCache, ATextOfACachedShapeTranslatesAsItsOwnText) {
  using ado::detail::Engine;
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT ID FROM T WHERE N = 1 AND S = 'a'", "SELECT ID FROM T WHERE N = 22 AND S = 'b''c'"},
      {"SELECT ID FROM T WHERE S = 'a' OR S = 'x'", "SELECT ID FROM T WHERE S = 'a\\b' OR S = 'x'"},
      {"SELECT TOP 5 ID FROM T WHERE N = 1", "SELECT TOP 7 ID FROM T WHERE N = 2"},
      {"SELECT ID FROM T WHERE D >= TIMESTAMP '2026-01-01 00:00:00' AND N = 1",
       "SELECT ID FROM T WHERE D >= TIMESTAMP '2026-01-02 00:00:00' AND N = 2"},
      {"SELECT 'x' AS K, ID FROM T WHERE N = 1", "SELECT 'y' AS K, ID FROM T WHERE N = 2"},
      {"SELECT N + 1, ID FROM T WHERE N = 1", "SELECT N + 2, ID FROM T WHERE N = 1"},
      {"SELECT ID FROM T WHERE N = 1", "SELECT ID FROM T WHERE N = 1.5"},
      {"SELECT ID FROM T WHERE N = 1", "SELECT ID FROM T WHERE N = 01"},
      {"SELECT ID FROM T WHERE N = 1", "SELECT ID FROM T WHERE N = 2147483648"},
      {"SELECT ID FROM T WHERE N = 1", "SELECT ID FROM T WHERE N = '1'"},
      {"SELECT ID FROM T WHERE S = N'a'", "SELECT ID FROM T WHERE S = N'b'"},
      {"SELECT ID FROM T -- it's\nWHERE N = 1", "SELECT ID FROM T -- it's\nWHERE N = 2"},
      {"SELECT ID FROM T /* 'q' */ WHERE [S] = 'a'", "SELECT ID FROM T /* 'q' */ WHERE [S] = 'b'"},
      {"INSERT INTO T (N, S) VALUES (1, 'a')", "INSERT INTO T (N, S) VALUES (2, '')"},
      {"UPDATE T SET S = CAST(N AS VARCHAR(5)) WHERE N = 1", "UPDATE T SET S = CAST(N AS VARCHAR(6)) WHERE N = 2"},
      {"SELECT ID FROM T WHERE N IN (1, 2) ORDER BY 1", "SELECT ID FROM T WHERE N IN (3, 4) ORDER BY 2"},
      {"SELECT S, COUNT(*) FROM T GROUP BY S HAVING COUNT(*) > 1", "SELECT S, COUNT(*) FROM T GROUP BY S HAVING COUNT(*) > 2"},
      {"SELECT * FROM T WHERE N = 1", "SELECT * FROM T WHERE N = 2"},
  };
  auto describe = [](const ado::detail::Statement& st) {
    std::string d = st.text + "\n" + st.bound + "\n" + st.Sql() + "\n";
    for (const auto& v : st.values) d += std::to_string(static_cast<int>(v.Type())) + ":" + v.ToString() + "|";
    for (const auto& it : st.items) d += it.name + ",";
    ado::detail::Statement hidden = st;
    ado::detail::AddHiddenColumns(hidden, {{"ID", "__ZQK0"}});
    return d + "\n" + hidden.text + "\n" + hidden.bound;
  };
  for (Engine e : {Engine::SQLite, Engine::PostgreSQL})
    for (const auto& [first, second] : cases) {
      SCOPED_TRACE(std::string(first) + " / " + second);
      ado::detail::TranslateCached(first, e);
      EXPECT_EQ(describe(*ado::detail::TranslateCached(second, e)), describe(ado::detail::Translate(second, e)));
      EXPECT_EQ(describe(*ado::detail::TranslateCached(first, e)), describe(ado::detail::Translate(first, e)));
    }
  // A refused text is refused also when a text of its shape is kept.
  for (Engine e : {Engine::SQLite, Engine::PostgreSQL}) {
    ado::detail::TranslateCached("SELECT ID FROM T WHERE D = TIMESTAMP '2026-02-28 00:00:00'", e);
    EXPECT_THROW(ado::detail::TranslateCached("SELECT ID FROM T WHERE D = TIMESTAMP '2026-02-30 00:00:00'", e),
                 com::Error);
    ado::detail::TranslateCached("SELECT ID FROM T WHERE S = 'a'", e);
    EXPECT_THROW(ado::detail::TranslateCached(std::string("SELECT ID FROM T WHERE S = 'a\0b'", 32), e), com::Error);
    EXPECT_THROW(ado::detail::TranslateCached("SELECT ID FROM T WHERE S = \x01", e), com::Error);
  }
}

}  // namespace
