// New line identifiers on every path that numbers lines (a new line, copies, lines from a quotation): above the
// header's lines, its result rows and every line its contract alerts name, so that a deleted line's open alert
// never names a new line.
#include "LineFixture.h"

#include "Lib/Lib_Enum.h"
#include "com/SafeArray.h"

namespace contractmts_test {
namespace {

using com::Variant;

// An alert row as the raisers write it: the document and its line as the given literals (a number literal as
// a raiser that hands in a long writes it).
struct AlertRow {
  std::string header, line;
  int32_t type;
  bool expired;
};

class LineNumbers : public LineTest {
 protected:
  void Alert(const AlertRow& a) const {
    Insert("ALERT", {{"NOTIFICATIONTYPE", "3"},
                     {"ALERTTYPE", std::to_string(a.type)},
                     {"DOCUMENTHEADERID", a.header},
                     {"DOCUMENTLINEID", a.line},
                     {"GENERATIONDATE", D(2026, 1, 1)},
                     {"ACTIVATIONDATE", D(2026, 1, 1)},
                     {"STATUS", "2"},
                     {"EXPIRED", a.expired ? "1" : "0"},
                     {"RECEIVERID", Q("buyer")},
                     {"MAILSENT", "0"}});
  }
  // The identifier the path gives one new line under the header.
  int32_t NewLineId(const std::string& path, int32_t header) const {
    if (path == "create")
      return NewLine()->CreateContractLine(header, Rec({{"QUANTITY", Variant(1.0)},
                                                        {"PRICE", Variant(1.0)},
                                                        {"DISCPERC", Variant(0.0)},
                                                        {"DISCAMOUNT", Variant(0.0)},
                                                        {"LANDEDCOST", Variant(0.0)}}));
    if (path == "copy") return NewLine()->CopyContractLine(header, Arr({Variant(1)}), true).Arr().At(0).ToLong();
    const Variant ids = LinesFromQuotation(header);
    return ids.Arr().At(ids.Arr().LBound()).ToLong();
  }
};

TEST_P(LineNumbers, NewLinesAreNumberedAboveTheLinesTheHeadersAlertsName) {
  // Each case: header h with lines 1 and 2, line 2 deleted, and these alerts ("H": h's identifier as text) or
  // result row.
  struct Case {
    const char* name;
    std::vector<AlertRow> alerts;
    int32_t expected;
    int32_t resultLine = 0;  // a result row the deleted line left, when not 0
  } cases[] = {
      {"the deleted line's open alert", {{"'H'", "'2'", EAlertType::ContractQuantityExceeds, false}}, 3},
      {"written as numbers", {{"H", "2", EAlertType::ContractLineExpires, false}}, 3},
      {"compared as numbers, not as texts",
       {{"'H'", "'9'", EAlertType::ContractAmountExceeds, false},
        {"'H'", "'10'", EAlertType::ContractApproved, false}},
       11},
      {"an expired alert still names its line", {{"'H'", "'6'", EAlertType::ContractToBeApproved, true}}, 7},
      {"alerts that name no line of the contract",
       {{"'H000'", "'9'", EAlertType::ContractQuantityExceeds, false},
        {"'H'", "'8'", EAlertType::RFQReminder, false},
        {"'H'", "NULL", EAlertType::ContractApproved, false},
        {"'H'", "'x'", EAlertType::ContractApproved, false},
        {"'H'", "'4.5'", EAlertType::ContractApproved, false},
        {"'H'", "'99999999999'", EAlertType::ContractApproved, false}},
       2},
      {"the deleted line's result row", {}, 5, 4},
  };
  int32_t header = 0;
  OnFreshThread([&] {
    for (const char* path : {"create", "copy", "quotation"})
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(path) + ": " + c.name);
        const int32_t h = ++header;
        Header(h);
        Line(h, 1, {{"LANDEDCOST", "0"}});
        Line(h, 2, {{"LANDEDCOST", "0"}});
        Exec("DELETE FROM CONTRACTLINE WHERE CONTRACTHEADERID = " + std::to_string(h) + " AND CONTRACTLINEID = 2");
        if (c.resultLine != 0)
          Insert("CONTRACTRESULT", {{"CONTRACTHEADERID", std::to_string(h)},
                                    {"CONTRACTLINEID", std::to_string(c.resultLine)},
                                    {"PLANTCODE", Q("P1")},
                                    {"RESULTTYPE", "1"}});
        for (AlertRow a : c.alerts) {
          if (const auto at = a.header.find('H'); at != std::string::npos)
            a.header.replace(at, 1, std::to_string(h));
          Alert(a);
        }
        EXPECT_EQ(NewLineId(path, h), c.expected);
      }
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(LineNumbers);

}  // namespace
}  // namespace contractmts_test
