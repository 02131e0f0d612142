// Rules that a second writer could break, tried by eight host processes at once, round after round, on both
// engines: overlapping activations of one partner's product, a header deletion racing new lines and bookings,
// a line termination racing bookings, and two ERP imports of one contract racing bookings.
#include <memory>
#include <string>
#include <vector>

#include "ErpFixture.h"
#include "Suite/ErpSetup.h"
#include "Suite/WorkflowSetup.h"
#include "ZeqoHost.h"

namespace contractmts_test {
namespace {

constexpr int kProcesses = 8, kRounds = 12;

// Eight `zeqo script` processes kept open over the rounds; a round hands each its line at once and reads the
// answers.
class Processes {
 public:
  Processes() {
    for (int p = 0; p < kProcesses; ++p)
      sessions_.push_back(std::make_unique<zeqo_test::Session>(std::vector<std::string>{"script"}));
  }
  ~Processes() {
    for (auto& s : sessions_) {
      s->CloseInput();
      s->Wait();
    }
  }
  std::vector<std::string> Round(const std::vector<std::string>& lines) {
    for (size_t p = 0; p < lines.size(); ++p) sessions_[p]->WriteLine(lines[p]);
    std::vector<std::string> answers;
    for (size_t p = 0; p < lines.size(); ++p) answers.push_back(sessions_[p]->ReadLine().value_or("no answer"));
    return answers;
  }

 private:
  std::vector<std::unique_ptr<zeqo_test::Session>> sessions_;
};

std::string Call(const std::string& progId, const std::string& member, const std::string& args) {
  return R"({"call": ")" + progId + R"(", "member": ")" + member + R"(", "args": [)" + args + "]}";
}
std::string LineCall(const std::string& member, const std::string& args) {
  return Call("ZeqoContractMTS.ContractLine", member, args);
}
std::string Ids(const std::vector<int>& ids) {
  std::string items;
  for (int id : ids) items += (items.empty() ? "" : ",") + std::to_string(id);
  return R"({"$array": {"lbound": [0], "shape": [)" + std::to_string(ids.size()) + R"(], "items": [)" + items + "]}}";
}
bool Failed(const std::string& answer) { return answer.rfind(R"({"error")", 0) == 0; }
bool FailedWith(const std::string& answer, const char* hex) {
  return answer.rfind(std::string(R"({"error":{"number":")") + hex + "\"", 0) == 0;
}

class ConcurrentWriters : public ErpTest {
 protected:
  int32_t Count(const std::string& sql) const { return std::stoi(Rows(sql).at(0)); }
};

// Each process activates the one line of its own approved header, every line of partner 42's product 500 over
// the same dates, half through the lines and half through the header: one becomes active, the others are
// reported overlapping (2558).
TEST_P(ConcurrentWriters, OverlappingActivationsLeaveOneLineActive) {
  for (int h = 1; h <= kProcesses; ++h) {
    Header(h, {{"HEADERSTATUS", "20"}});
    Line(h, 1, {{"LINESTATUS", "20"}, {"PRODID", "500"}});
  }
  const std::string overlapping = std::to_string(Product(2558));
  Processes run;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> lines;
    for (int h = 1; h <= kProcesses; ++h)
      lines.push_back(h % 2 ? LineCall("ActivateContractLines",
                                       std::to_string(h) + ", " + Ids({1}) + R"(, {"$empty": true})")
                            : Call("ZeqoContractMTS.Contract", "ActivateContract",
                                   std::to_string(h) + R"(, {"$empty": true})"));
    const auto answers = run.Round(lines);
    const auto active = Rows("SELECT CONTRACTHEADERID FROM CONTRACTLINE WHERE LINESTATUS = 25");
    ASSERT_EQ(active.size(), 1u);
    for (int h = 1; h <= kProcesses; ++h) {
      const std::string& a = answers[h - 1];
      EXPECT_FALSE(Failed(a)) << a;
      EXPECT_EQ(a.find(overlapping) == std::string::npos, active[0] == std::to_string(h)) << h << ": " << a;
    }
    Exec("UPDATE CONTRACTLINE SET LINESTATUS = 20");
    Exec("UPDATE CONTRACTHEADER SET HEADERSTATUS = 20");
  }
}

// A draft header is deleted while four processes add lines to it and three book on its line: each call either
// comes before the deletion, and goes with it, or after it and fails (a new line with 2528, a booking with 2532,
// its line being gone); no line or result row outlives its header.
TEST_P(ConcurrentWriters, AHeaderDeletionLeavesNoRowWithoutItsHeader) {
  const std::string line = LineCall(
      "CreateContractLine",
      R"(1, {"$dict": [["QUANTITY", 2], ["PRICE", 5], ["DISCPERC", 0], ["DISCAMOUNT", 0], ["LANDEDCOST", 0],)"
      R"( ["UNIT", "PCS"]]})");
  suite::CreateWorkflowSchema(ConnectionString());
  Processes run;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Header(1, {{"HEADERSTATUS", "5"}});
    Line(1, 1, {{"LINESTATUS", "5"}});
    std::vector<std::string> lines;
    for (int p = 0; p < kProcesses; ++p) {
      if (p == 4) lines.push_back(Call("ZeqoContractMTS.Contract", "DeleteHeader", Ids({1}) + R"(, {"$empty": true})"));
      else if (p % 2) lines.push_back(line);
      else lines.push_back(LineCall("UpdateCalledValues", R"(1, 1, "APP)" + std::to_string(p) + R"(", 1, 2.5)"));
    }
    const auto answers = run.Round(lines);
    for (int p = 0; p < kProcesses; ++p) {
      const std::string& a = answers[p];
      // After the deletion a new line finds no header (2528), a booking no line (2532).
      EXPECT_TRUE(!Failed(a) || FailedWith(a, p % 2 ? "0x800409E0" : "0x800409E4")) << a;
    }
    EXPECT_FALSE(Failed(answers[4])) << answers[4];
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CONTRACTHEADER"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CONTRACTLINE"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CONTRACTRESULT"), 0);
    Exec("DELETE FROM CONTRACTLINE");
    Exec("DELETE FROM CONTRACTRESULT");
    Exec("DELETE FROM CONTRACTHEADER");
  }
}

// One process terminates the four lines of an active contract while seven book on them: the termination
// changes the lines and then the header, the bookings hold the header and then a line, and neither waits for the
// other in a circle (no call fails); every booking is kept.
TEST_P(ConcurrentWriters, TerminatingLinesWhileBookingDeadlocksNothing) {
  Header(1);
  for (int l = 1; l <= 4; ++l) Line(1, l);
  Processes run;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> lines;
    for (int p = 0; p < kProcesses; ++p)
      lines.push_back(p == 3 ? LineCall("TerminateContractLines", "1, " + Ids({1, 2, 3, 4}) + R"(, {"$empty": true})")
                             : LineCall("UpdateCalledValues", "1, " + std::to_string(1 + p % 4) + R"(, "APP1", 1, 2)"));
    for (const auto& a : run.Round(lines)) EXPECT_FALSE(Failed(a)) << a;
    EXPECT_EQ(Rows("SELECT HEADERSTATUS FROM CONTRACTHEADER"), std::vector<std::string>{"30"});
    Exec("UPDATE CONTRACTLINE SET LINESTATUS = 25");
    Exec("UPDATE CONTRACTHEADER SET HEADERSTATUS = 25");
  }
  EXPECT_EQ(Rows("SELECT SUM(CALLEDQUANTITY) FROM CONTRACTRESULT"), std::vector<std::string>{std::to_string(7 * kRounds)});
}

// The six lines of an active contract are exported to two plants (in opposite orders); each round two
// processes import one plant each while six book, one on each line. No call fails (no deadlock), each line
// holds the sums of both plants' figures of the round (a booking after the last import adds its own), and the
// bookings add up exactly.
TEST_P(ConcurrentWriters, ImportsAndBookingsRunWithoutDeadlockAndKeepTheSums) {
  Header(1);
  for (int l = 1; l <= 6; ++l) Line(1, l);
  for (int l = 1; l <= 6; ++l) {
    ExportRow(1, l, "P1", "SO1", std::to_string(10 * l));
    ExportRow(1, 7 - l, "P2", "SO2", std::to_string(10 * (7 - l)));
  }
  auto figure = [](int knx, int round, int l) { return (knx - 700) * 1000 + round * 10 + l; };
  for (int l = 1; l <= 6; ++l)
    for (int knx : {701, 702})
      suite::SetActivity(ConnectionString(), knx, knx == 701 ? "SO1" : "SO2", std::to_string(10 * l), 0, 0, 0, 0);
  const int bookedLine[kProcesses] = {1, 2, 0, 3, 4, 0, 5, 6};  // 0: an import
  Processes run;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int l = 1; l <= 6; ++l)
      for (int knx : {701, 702}) {
        const std::string v = std::to_string(figure(knx, round, l));
        Exec("UPDATE HALVEXERPACTIVITY SET CALLEDAMOUNT = " + v + ", CALLEDQUANTITY = " + v + ", INVOICEDAMOUNT = " +
             v + ", INVOICEDQUANTITY = " + v + " WHERE KNXID = " + std::to_string(knx) + " AND LINENUMBER = '" +
             std::to_string(10 * l) + "'");
      }
    std::vector<std::string> lines;
    for (int p = 0; p < kProcesses; ++p)
      lines.push_back(bookedLine[p] ? LineCall("UpdateCalledValues", "1, " + std::to_string(bookedLine[p]) +
                                                                         R"(, "APP1", 1, 2)")
                                    : LineCall("ImportActivityDetailsFromERP",
                                               std::string("1, \"") + (p == 2 ? "P1" : "P2") + R"(", {"$dict": []})"));
    for (const auto& a : run.Round(lines)) EXPECT_FALSE(Failed(a)) << a;
    for (int l = 1; l <= 6; ++l) {
      const int sum = figure(701, round, l) + figure(702, round, l);
      const std::string s = std::to_string(sum);
      const std::string totals = LineTotals(1, l);
      EXPECT_TRUE(totals == s + "|" + s + "|" + s + "|" + s ||
                  totals == std::to_string(sum + 1) + "|" + std::to_string(sum + 2) + "|" + s + "|" + s)
          << "line " << l << ": " << totals;
    }
  }
  std::vector<std::string> booked;
  for (int l = 1; l <= 6; ++l)
    booked.push_back(std::to_string(l) + "|" + std::to_string(kRounds) + "|" + std::to_string(2 * kRounds));
  EXPECT_EQ(Rows("SELECT CONTRACTLINEID, CALLEDQUANTITY, CALLEDAMOUNT FROM CONTRACTRESULT WHERE RESULTTYPE = 2 "
                 "ORDER BY CONTRACTLINEID"),
            booked);
}

ZEQO_INSTANTIATE_DATABASE_TEST(ConcurrentWriters);

}  // namespace
}  // namespace contractmts_test
