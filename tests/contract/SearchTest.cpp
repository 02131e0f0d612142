// The contract search: the SQL text built from the criteria, and what that text selects on each engine.
#include "ContractFixture.h"
#include "ado/Diagnostics.h"
#include "ado/Recordset.h"

namespace contract_test {
namespace {

using com::Variant;

// Prefix of every search text: headers A joined to lines B. Its trailing space is followed
// directly by each "AND ..." criterion.
const std::string kSelect =
    "SELECT A.BUSINESSPARTNERID, A.BUYERID, A.HEADERSTATUS, A.AUTHORISEALLBUYERS, B.CONTRACTHEADERID, "
    "B.CONTRACTLINEID, B.COMMCODE, B.PRODID, B.PRODPARTNO, B.EFFECTIVEDATE, B.EXPIRYDATE, B.LINESTATUS "
    "FROM CONTRACTHEADER A, CONTRACTLINE B WHERE B.CONTRACTHEADERID = A.CONTRACTHEADERID ";
// Suffix of every text that has at least one applied criterion; a text without one ends in " AND
// 0=1" and has no ORDER BY.
const std::string kOrder =
    " ORDER BY A.BUSINESSPARTNERID,A.BUYERID,A.HEADERSTATUS, B.CONTRACTHEADERID,B.CONTRACTLINEID, B.COMMCODE, "
    "B.PRODID, B.EFFECTIVEDATE, B.EXPIRYDATE, B.LINESTATUS ";

class Search : public ContractTest {
 protected:
  // Headers: 1 buyer1's, active; 2 buyer2's, active, for all buyers; 3 buyer2's, for all buyers but under
  // approval; 4 o'brien's, active.
  void Seed() const {
    // Header 4's quotes in buyer, office and administrative office let the quoting cases match it
    // exactly.
    Header(1,
           {{"BUSINESSPARTNERID", "10"}, {"BUYERID", Q("buyer1")}, {"CATEGORYID", "7"}, {"CONTRACTOFFICE", Q("CO1")}});
    Header(2, {{"BUSINESSPARTNERID", "20"},
               {"BUYERID", Q("buyer2")},
               {"CATEGORYID", "8"},
               {"CONTRACTOFFICE", Q("CO2")},
               {"AUTHORISEALLBUYERS", "1"}});
    Header(3, {{"BUSINESSPARTNERID", "30"},
               {"BUYERID", Q("buyer2")},
               {"CATEGORYID", "7"},
               {"CONTRACTOFFICE", Q("CO3")},
               {"AUTHORISEALLBUYERS", "1"},
               {"HEADERSTATUS", "10"}});
    Header(
        4,
        {{"BUSINESSPARTNERID", "40"}, {"BUYERID", Q("o'brien")}, {"CATEGORYID", "9"}, {"CONTRACTOFFICE", Q("C'O4")}});
    Line(1, 1,
         {{"ADMINOFFICE", Q("A1")},
          {"COMMCODE", Q("K1")},
          {"PRODID", "100"},
          {"EFFECTIVEDATE", D(2026, 1, 1)},
          {"EXPIRYDATE", D(2026, 6, 30)}});
    Line(1, 2,
         {{"ADMINOFFICE", Q("A2")},
          {"COMMCODE", Q("K2")},
          {"EFFECTIVEDATE", D(2026, 3, 1)},
          {"EXPIRYDATE", "NULL"},
          {"LINESTATUS", "20"}});
    Line(2, 1,
         {{"ADMINOFFICE", Q("A1")},
          {"COMMCODE", Q("K3")},
          {"PRODID", "200"},
          {"EFFECTIVEDATE", D(2026, 2, 1)},
          {"EXPIRYDATE", D(2026, 12, 31)}});
    Line(3, 1, {{"ADMINOFFICE", Q("A1")}, {"COMMCODE", Q("K1")}, {"PRODID", "300"}});
    Line(4, 1, {{"ADMINOFFICE", Q("A'4")}, {"COMMCODE", Q("K4")}, {"PRODID", "400"}});
  }
  // "header/line" of the rows the text selects, in its order.
  std::vector<std::string> Run(const std::string& sql) const {
    // A separate connection executes the text, so the rows checked depend only on the SQL string
    // returned.
    auto cn = Connect();
    auto rs = cn->Execute(sql);
    std::vector<std::string> out;
    // Collects "header/line" pairs until EOF_, then closes the recordset and the connection.
    while (!rs->EOF_()) {
      out.push_back(rs->Collect(Variant("CONTRACTHEADERID")).ToString() + "/" +
                    rs->Collect(Variant("CONTRACTLINEID")).ToString());
      rs->MoveNext();
    }
    rs->Close();
    cn->Close();
    return out;
  }
};

// Adds the pairs in the listed order, each key as a string Variant.
com::DictionaryPtr Criteria(std::initializer_list<std::pair<const char*, Variant>> items) {
  auto d = com::Dictionary::New();
  for (const auto& [k, v] : items) d->Add(Variant(k), v);
  return d;
}

// None of these dictionaries applies a criterion. A user alone does not count. Administrative
// office and effective date need both ends. A lone TO expiry, a negative TO product, a NULL TO
// partner and a blank office are all left out.
TEST_P(Search, NoCriterionSelectsNothingAndOpensNoConnection) {
  OnFreshThread([&] {
    Seed();
    auto c = NewContract();
    for (const auto& d :
         {Criteria({}), Criteria({{"CURRENTUSER", Variant("buyer1")}}), Criteria({{"TOADMINOFF", Variant("A9")}}),
          Criteria({{"FROMEFFDT", Variant(Day(2026, 1, 1))}}), Criteria({{"TOEXPDT", Variant(Day(2026, 1, 1))}}),
          Criteria({{"TOPRODID", Variant(-3)}}),
          Criteria({{"TOBPID", Variant::Null()}, {"TOCONTOFF", Variant("  ")}})}) {
      // An unchanged statement count shows that SearchContracts built the text without running any
      // statement.
      const uint64_t before = ado::StatementCount();
      std::string sql = c->SearchContracts(d);
      EXPECT_EQ(ado::StatementCount(), before);
      // Note the double space: kSelect's trailing space plus " AND 0=1".
      EXPECT_EQ(sql, kSelect + " AND 0=1");
      EXPECT_TRUE(Run(sql).empty());
    }
  });
}

// A TO office alone starts its range from ''. A FROM expiry alone becomes "after it or NULL". The
// user clause admits buyer1's own headers and headers for all buyers with HEADERSTATUS 25.
TEST_P(Search, TheWholeTextOfACombinedSearch) {
  OnFreshThread([&] {
    Seed();
    std::string sql = NewContract()->SearchContracts(Criteria(
        {{"TOCONTOFF", Variant("CO2")}, {"FROMEXPDT", Variant(Day(2026, 7, 1))}, {"CURRENTUSER", Variant("buyer1")}}));
    EXPECT_EQ(sql, kSelect +
                       "AND (A.CONTRACTOFFICE BETWEEN '' AND 'CO2') AND ((B.EXPIRYDATE > TIMESTAMP '2026-07-01 "
                       "00:00:00') OR (B.EXPIRYDATE IS NULL)) AND (A.BUYERID = 'buyer1' OR (A.AUTHORISEALLBUYERS = 1 "
                       "AND  A.HEADERSTATUS = 25))" +
                       kOrder);
    // 1/1 expires on 2026-06-30 and is excluded. 1/2 has no expiry. 2/1 is header 2, for all
    // buyers. Header 3, with status 10, fails the user clause.
    EXPECT_EQ(Run(sql), (std::vector<std::string>{"1/2", "2/1"}));
  });
}

// A lone TO numeric criterion starts from 0. Negative values still apply and select nothing.
// Quotes inside values are doubled, so the injected text stays within its literal. Its user "x' OR
// '1'='1" matches no buyer, leaving only header 2's row.
TEST_P(Search, EachCriterionWithItsOwnRule) {
  OnFreshThread([&] {
    Seed();
    struct Case {
      const char* name;
      com::DictionaryPtr criteria;
      const char* fragment;  // the criterion's text, or nullptr when it must be left out
      std::vector<std::string> rows;
    } cases[] = {
        {"contract office from the empty text",
         Criteria({{"TOCONTOFF", Variant("CO1")}}),
         "AND (A.CONTRACTOFFICE BETWEEN '' AND 'CO1')",
         {"1/1", "1/2"}},
        {"administrative office needs both keys",
         Criteria({{"FROMADMINOFF", Variant("A1")}, {"TOADMINOFF", Variant("A1")}}),
         "AND (B.ADMINOFFICE BETWEEN 'A1' AND 'A1')",
         {"1/1", "2/1"}},
        {"buyer from the empty text",
         Criteria({{"TOBUYER", Variant("buyer1")}}),
         "AND (A.BUYERID BETWEEN '' AND 'buyer1')",
         {"1/1", "1/2"}},
        {"business partner",
         Criteria({{"FROMBPID", Variant(15)}, {"TOBPID", Variant(25)}}),
         "AND (A.BUSINESSPARTNERID BETWEEN 15 AND 25)",
         {"2/1"}},
        {"a negative partner applies",
         Criteria({{"TOBPID", Variant(-5)}}),
         "AND (A.BUSINESSPARTNERID BETWEEN 0 AND -5)",
         {}},
        {"partner 0 is left out, the status applies",
         Criteria({{"TOBPID", Variant(0)}, {"FROMSTATUS", Variant(20)}, {"TOSTATUS", Variant(20)}}),
         "AND (B.LINESTATUS BETWEEN 20 AND 20)",
         {"1/2"}},
        {"commodity code needs both keys",
         Criteria({{"FROMCOMMCODE", Variant("K1")}, {"TOCOMMCODE", Variant("K2")}}),
         "AND (B.COMMCODE BETWEEN 'K1' AND 'K2')",
         {"1/1", "1/2"}},
        {"category needs both keys",
         Criteria({{"FROMCATGID", Variant(7)}, {"TOCATGID", Variant(7)}}),
         "AND (A.CATEGORYID BETWEEN 7 AND 7)",
         {"1/1", "1/2"}},
        {"a negative category applies",
         Criteria({{"FROMCATGID", Variant(0)}, {"TOCATGID", Variant(-1)}}),
         "AND (A.CATEGORYID BETWEEN 0 AND -1)",
         {}},
        {"product from 0", Criteria({{"TOPRODID", Variant(150)}}), "AND (B.PRODID BETWEEN 0 AND 150)", {"1/1"}},
        {"effective date needs both values",
         Criteria({{"FROMEFFDT", Variant(Day(2026, 1, 15))}, {"TOEFFDT", Variant("2026-03-01")}}),
         "AND (B.EFFECTIVEDATE BETWEEN TIMESTAMP '2026-01-15 00:00:00' AND TIMESTAMP '2026-03-01 00:00:00')",
         {"1/2", "2/1"}},
        {"expiry date range",
         Criteria({{"FROMEXPDT", Variant(Day(2026, 6, 30))}, {"TOEXPDT", Variant(Day(2026, 12, 31))}}),
         "AND (B.EXPIRYDATE BETWEEN TIMESTAMP '2026-06-30 00:00:00' AND TIMESTAMP '2026-12-31 00:00:00')",
         {"1/1", "2/1"}},
        {"an open-ended expiry (a NULL TO value counts as empty)",
         Criteria({{"FROMEXPDT", Variant(Day(2026, 6, 30))}, {"TOEXPDT", Variant::Null()}}),
         " AND ((B.EXPIRYDATE > TIMESTAMP '2026-06-30 00:00:00') OR (B.EXPIRYDATE IS NULL))",
         {"1/2", "2/1"}},
        {"a negative status applies", Criteria({{"TOSTATUS", Variant(-1)}}), "AND (B.LINESTATUS BETWEEN 0 AND -1)", {}},
        {"values with quotes",
         Criteria(
             {{"FROMCONTOFF", Variant("C'O4")}, {"TOCONTOFF", Variant("C'O4")}, {"CURRENTUSER", Variant("o'brien")}}),
         "AND (A.CONTRACTOFFICE BETWEEN 'C''O4' AND 'C''O4')",
         {"4/1"}},
        {"an injected quote stays inside its literal",
         Criteria({{"TOCONTOFF", Variant("ZZ') OR (1=1")}, {"CURRENTUSER", Variant("x' OR '1'='1")}}),
         "AND (A.CONTRACTOFFICE BETWEEN '' AND 'ZZ'') OR (1=1')",
         {"2/1"}},
        {"without a user only active contracts for all buyers",
         Criteria({{"TOSTATUS", Variant(30)}}),
         "AND (B.LINESTATUS BETWEEN 0 AND 30)",
         {"2/1"}},
    };
    auto c = NewContract();
    // The case dictionaries are changed in place: buyer1 is added as CURRENTUSER unless a case
    // sets its own user or its name starts with "without a user".
    for (const auto& k : cases) {
      SCOPED_TRACE(k.name);
      if (!k.criteria->Exists(Variant("CURRENTUSER"))) {
        // rfind with position 0 is a prefix test on the name.
        if (std::string(k.name).rfind("without a user", 0) != 0)
          k.criteria->Add(Variant("CURRENTUSER"), Variant("buyer1"));
      }
      std::string sql = c->SearchContracts(k.criteria);
      EXPECT_EQ(sql.find(" AND 0=1"), std::string::npos);
      EXPECT_NE(sql.find(k.fragment), std::string::npos) << sql;
      // The text always exceeds kOrder in length, because kSelect precedes it.
      EXPECT_EQ(sql.substr(sql.size() - kOrder.size()), kOrder);
      EXPECT_EQ(Run(sql), k.rows) << sql;
    }
  });
}

// NULL values raise InvalidNull, and values of the wrong kind raise TypeMismatch. The NULL cases
// cover a text TO value, a FROM value whose TO is set, and the user. The wrong-kind cases are the
// empty text, "x" and "someday". Each description names the method.
TEST_P(Search, ValuesThatDoNotConvertFail) {
  OnFreshThread([&] {
    struct Case {
      const char* name;
      com::DictionaryPtr criteria;
      int32_t number;
    } cases[] = {
        {"a NULL TO value of a text criterion", Criteria({{"TOCONTOFF", Variant::Null()}}), com::err::InvalidNull},
        {"a NULL FROM value of an applied text criterion",
         Criteria({{"FROMBUYER", Variant::Null()}, {"TOBUYER", Variant("b")}}), com::err::InvalidNull},
        {"the empty text as TO value of a numeric criterion", Criteria({{"TOBPID", Variant("")}}),
         com::err::TypeMismatch},
        {"a TO value that is not a number", Criteria({{"TOSTATUS", Variant("x")}}), com::err::TypeMismatch},
        {"a NULL FROM value of an applied numeric criterion",
         Criteria({{"FROMPRODID", Variant::Null()}, {"TOPRODID", Variant(5)}}), com::err::InvalidNull},
        {"a date that is not a date", Criteria({{"FROMEXPDT", Variant("someday")}}), com::err::TypeMismatch},
        {"a NULL user", Criteria({{"TOSTATUS", Variant(30)}, {"CURRENTUSER", Variant::Null()}}), com::err::InvalidNull},
    };
    auto c = NewContract();
    for (const auto& k : cases) {
      SCOPED_TRACE(k.name);
      com::Error e = Caught([&] { c->SearchContracts(k.criteria); });
      EXPECT_EQ(e.Number(), k.number);
      EXPECT_NE(e.Description().find(" METHOD: ZeqoContract.Contract.SearchContracts\r\n"), std::string::npos);
    }
    // A NULL TO value of a numeric criterion leaves it out, as does a NULL effective date.
    std::string sql = c->SearchContracts(
        Criteria({{"TOBPID", Variant::Null()}, {"FROMEFFDT", Variant::Null()}, {"TOEFFDT", Variant(Day(2026, 1, 1))}}));
    EXPECT_EQ(sql, kSelect + " AND 0=1");
  });
}

// Instantiates the Search cases for each database parameter.
ZEQO_INSTANTIATE_DATABASE_TEST(Search);

}  // namespace
}  // namespace contract_test
