// The key columns a write-back recordset adds to its statement: the statement runs as the same text would with
// the columns written into its select list (its text, its bound text, its values and where they stand), also
// when a text of the same shape with other values answered it from the translation cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Dialect.h"

namespace {

using ado::detail::Engine;
using ado::detail::Statement;

std::string DescribeWithKeys(const Statement& st) {
  std::string d = st.text + "\n" + st.bound + "\n" + st.Sql() + "\n" + std::to_string(st.fromPos) + "\n";
  for (const auto& v : st.values) d += std::to_string(static_cast<int>(v.Type())) + ":" + v.ToString() + "|";
  for (size_t k : st.lifted) d += std::to_string(k) + ",";
  return d;
}

TEST(HiddenColumns, AddedColumnsRunAsTheTextWithThemWrittenIn) {
  struct Case {
    const char* select;  // the statement's select list and FROM, up to its rest
    const char* rest;
  };
  const std::vector<Case> cases = {
      {"SELECT CALLEDQUANTITY,CALLEDAMOUNT FROM CONTRACTRESULT",
       " WHERE CONTRACTHEADERID = 7 AND CONTRACTLINEID = 3 AND PLANTCODE = 'APP1' AND RESULTTYPE = 2"},
      {"SELECT A, B AS X, 'k' AS K, N + 1 FROM T", " WHERE N = 5 AND S = 'it''s' ORDER BY 1"},
      {"SELECT (SELECT MAX(N) FROM U WHERE U.ID = 4) AS M, T.A FROM T", " WHERE T.N IN (1, 2, 3)"},
      {"SELECT R.A FROM T R", " WHERE R.N = 1.5 AND R.D >= TIMESTAMP '2026-01-01 00:00:00'"},
      {"select a from t", " where n = 9"},
      {"SELECT DISTINCT A FROM T", ""},
  };
  const std::vector<std::pair<std::string, std::string>> hidden = {{"ID", "__ZQK0"}, {"ctid", "__ZQK1"}};
  for (Engine e : {Engine::SQLite, Engine::PostgreSQL})
    for (const Case& c : cases) {
      const std::string sql = std::string(c.select) + c.rest;
      SCOPED_TRACE(sql);
      const Statement plain = ado::detail::Translate(sql, e);
      const std::string from = " FROM";
      const size_t at = std::string(c.select).rfind(from) != std::string::npos ? std::string(c.select).rfind(from)
                                                                                : std::string(c.select).rfind(" from");
      std::string qualifier = plain.tables.front().alias.empty() ? plain.tables.front().name : plain.tables.front().alias;
      std::string written = std::string(c.select).substr(0, at);
      for (const auto& [col, alias] : hidden) written += ", " + qualifier + ".\"" + col + "\" AS \"" + alias + "\"";
      written += std::string(c.select).substr(at) + c.rest;
      Statement direct = plain;
      ado::detail::AddHiddenColumns(direct, hidden);
      const std::string expected = DescribeWithKeys(ado::detail::Translate(written, e));
      EXPECT_EQ(DescribeWithKeys(direct), expected);
      // A statement answered by a text of its shape with other values.
      ado::detail::TranslateCached(sql, e);
      std::string other = sql;
      for (char& ch : other)
        if (ch == '7' || ch == '5' || ch == '9') ch = '8';
      Statement cached = *ado::detail::TranslateCached(other, e);
      ado::detail::AddHiddenColumns(cached, hidden);
      Statement again = ado::detail::Translate(other, e);
      ado::detail::AddHiddenColumns(again, hidden);
      EXPECT_EQ(DescribeWithKeys(cached), DescribeWithKeys(again));
    }
}

}  // namespace
