// The effective price from the shell: the command-line host on a database seeded with a few contracts.
#include "ContractFixture.h"
#include "ZeqoHost.h"

namespace contract_test {
namespace {

using zeqo_test::RunZeqo;

// Runs the command-line host as its own process against the seeded database, so these tests do not
// use OnFreshThread.
class FromTheShell : public ContractTest {
 protected:
  void Seed() const {
    // Header 1 carries the partner 42 that the section comment below names; header 2 is set to 43.
    Header(1, {{"CURRENCYCODE", Q("EUR")}, {"PAYMENTTERMCODE", Q("P30")}});
    Header(2, {{"BUSINESSPARTNERID", "43"}, {"CURRENCYCODE", Q("USD")}});
    Header(3, {{"CURRENCYCODE", Q("GBP")}});
    // Partner 42: a commodity line, a product line with price tiers, and a line for another unit.
    Line(1, 1, {{"COMMCODE", Q("C1")}, {"PRICE", "12"}});
    Line(3, 1,
         {{"PRODID", "555"},
          {"PRICE", "11"},
          {"INCLPRICEBKP", "1"},
          {"BREAKUPTYPE", "1"},
          {"TAXPERCENT", "19"},
          {"LEADTIME", "5"}});
    Line(3, 2, {{"PRODID", "555"}, {"UNIT", Q("KG")}, {"PRICE", "3"}});
    PriceTier(3, 1, 1, "11");
    PriceTier(3, 1, 10, "9.5");
    Line(2, 1, {{"PRODID", "555"}, {"PRICE", "1"}});  // another partner
  }
};

TEST_P(FromTheShell, GetEffectivePrice) {
  Seed();
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"42", "555", "C1", "O1", R"({"$date":"2026-06-01T00:00:00"})", "PCS", "15"},
       R"({"result":{"$dict":[["PRICE",9.5],["DISCOUNTPERCENTAGE",0.0],["DISCOUNTAMOUNT",0.0],)"
       R"(["CONTRACTHEADERID",3],["CONTRACTLINEID",1],["CURRENCYCODE","GBP"],["PAYMENTTERMCODE",null],)"
       R"(["PAYMENTMETHODCODE",null],["DELIVERYTERMCODE",null],["DELIVERYMETHODCODE",null],)"
       R"(["PACKAGINGTERMCODE",null],["WARRANTYTERMCODE",null],["PENALTYTERMCODE",null],["FREIGHTCHG",null],)"
       R"(["LEADTIME",5.0],["TAXPERCENT",19.0],["LOTSIZE",null]]},"byref":{}})"},
      {{"42", "999", "C1", "O1", R"({"$date":"2026-06-01T00:00:00"})", "PCS", "15"},
       R"({"result":{"$dict":[["PRICE",12.0],["DISCOUNTPERCENTAGE",0.0],["DISCOUNTAMOUNT",0.0],)"
       R"(["CONTRACTHEADERID",1],["CONTRACTLINEID",1],["CURRENCYCODE","EUR"],["PAYMENTTERMCODE","P30"],)"
       R"(["PAYMENTMETHODCODE",null],["DELIVERYTERMCODE",null],["DELIVERYMETHODCODE",null],)"
       R"(["PACKAGINGTERMCODE",null],["WARRANTYTERMCODE",null],["PENALTYTERMCODE",null],["FREIGHTCHG",null],)"
       R"(["LEADTIME",null],["TAXPERCENT",null],["LOTSIZE",null]]},"byref":{}})"},
      {{"42", "555", "C1", "O1", R"({"$date":"2027-06-01T00:00:00"})", "PCS", "15"},
       R"({"result":{"$nothing":true},"byref":{}})"},
  };
  for (const auto& c : cases) {
    // The command is "call", the class and the method, followed by the case's arguments as plain
    // text or JSON.
    std::vector<std::string> args{"call", "ZeqoContract.Contract", "GetEffectivePrice"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunZeqo(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The host prints one JSON line per call, with an empty "byref" object.
    EXPECT_EQ(r.out, c.out + "\n");
  }
}

TEST_P(FromTheShell, GetEffectivePriceforPdtsAndARefusedFieldName) {
  Seed();
  auto r = RunZeqo({"call", "ZeqoContract.Contract", "GetEffectivePriceforPdts", "O1",
                    R"({"$date":"2026-06-01T00:00:00"})", "1",
                    R"({"$dict":[[555,{"$array":{"lbound":[0],"shape":[3],"items":[42,"C1","KG"]}}],)"
                    R"([777,{"$array":{"lbound":[0],"shape":[3],"items":[42,"C1","PCS"]}}]]})"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(
      r.out,
      R"({"result":{"$dict":[[555,{"$array":{"lbound":[0],"shape":[8],"items":[3,2,3.0,0.0,0.0,"GBP",null,null]}}],)"
      R"([777,{"$array":{"lbound":[0],"shape":[8],"items":[1,1,12.0,0.0,0.0,"EUR",null,null]}}]]},"byref":{}})"
      "\n");
  // A field name that is not a header column is refused: exit code 1, with the error written to
  // standard output as JSON naming the method and the rejected text.
  r = RunZeqo({"call", "ZeqoContract.Contract", "GetContractHeaderDetails", "1",
               R"({"$array":{"lbound":[0],"shape":[1],"items":["TITLE FROM CONTRACTLINE;--"]}})"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, R"({"error":{"number":"0x5","source":"Vask Kelto Quor","description":"\r\nERROR 0x5\r\n METHOD: )"
                   R"(ZeqoContract.Contract.GetContractHeaderDetails\r\n DESC: 'TITLE FROM CONTRACTLINE;--' is not a )"
                   R"(column of table CONTRACTHEADER.\r\n"}})"
                   "\n");
}

// A page runs the text of the contract search itself, through the data layer's connection.
TEST_P(FromTheShell, TheSearchTextRunsThroughADODBConnection) {
  Seed();
  std::string cs;
  // Escapes quotes and backslashes so the connection string can sit inside a JSON string literal
  // in the script.
  for (char ch : ConnectionString()) {
    if (ch == '"' || ch == '\\') cs += '\\';
    cs += ch;
  }
  // One JSON command per line. "as" stores a result under a name that "$ref" or a later "call" can
  // use: the search text feeds Execute on a new connection.
  const std::string script =
      R"({"call": "ZeqoContract.Contract", "member": "SearchContracts", "args": [{"$dict": [["FROMBPID", 42], ["TOBPID", 42], ["CURRENTUSER", "buyer1"]]}], "as": "sql"})"
      "\n"
      R"({"new": "ADODB.Connection", "as": "cn"})"
      "\n"
      R"({"call": "cn", "member": "Open", "args": [")" +
      cs +
      R"("]})"
      "\n"
      R"({"call": "cn", "member": "Execute", "args": [{"$ref": "sql"}], "as": "rs"})"
      "\n"
      R"({"call": "rs", "member": "GetRows", "args": [-1, 0, {"$array": {"lbound": [0], "shape": [2], "items": ["CONTRACTHEADERID", "CONTRACTLINEID"]}}]})"
      "\n";
  auto r = RunZeqo({"script"}, script);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  auto lines = r.Lines();
  // The host answers each of the five commands with one line.
  ASSERT_EQ(lines.size(), 5u) << r.out;
  // Partner 42's lines of headers 1 and 3, in the search's order.
  EXPECT_EQ(lines[4], R"({"result":{"$array":{"lbound":[0,0],"shape":[2,3],"items":[1,1,3,1,3,2]}},"byref":{}})");
}

ZEQO_INSTANTIATE_DATABASE_TEST(FromTheShell);

}  // namespace
}  // namespace contract_test
