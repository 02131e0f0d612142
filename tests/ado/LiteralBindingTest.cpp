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

ZEQO_INSTANTIATE_DATABASE_TEST(LiteralBinding);

}  // namespace
