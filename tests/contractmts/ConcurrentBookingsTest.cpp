// Bookings that run at the same time on the same line never lose an amount: eight host processes, each
// booking fifty times through `zeqo script`, on both engines.
#include <thread>

#include "ErpFixture.h"
#include "ZeqoHost.h"

namespace contractmts_test {
namespace {

class ConcurrentBookings : public ErpTest {};

TEST_P(ConcurrentBookings, EightProcessesBookingFiftyTimesEach) {
  constexpr int kProcesses = 8, kBookings = 50;
  Header(1);
  Line(1, 1);
  Line(1, 2);
  std::vector<std::unique_ptr<zeqo_test::Session>> sessions;
  for (int p = 0; p < kProcesses; ++p)
    sessions.push_back(std::make_unique<zeqo_test::Session>(std::vector<std::string>{"script"}));
  const std::string call =
      R"({"call": "ZeqoContractMTS.ContractLine", "member": "UpdateCalledValues", "args": [1, 1, "APP1", 1, 1.25]})";
  std::vector<std::thread> writers;
  for (auto& s : sessions)
    writers.emplace_back([&s, &call] {
      for (int i = 0; i < kBookings; ++i) s->WriteLine(call);
      s->CloseInput();
    });
  for (auto& w : writers) w.join();
  int answered = 0;
  for (auto& s : sessions) {
    while (auto line = s->ReadLine()) {
      EXPECT_EQ(*line, R"({"result":{"$empty":true},"byref":{}})");
      ++answered;
    }
    EXPECT_EQ(s->Wait(), 0);
  }
  EXPECT_EQ(answered, kProcesses * kBookings);
  EXPECT_EQ(LineTotals(1, 1), "400|500|NULL|NULL");
  EXPECT_EQ(LineTotals(1, 2), "NULL|NULL|NULL|NULL");
  EXPECT_EQ(HeaderTotals(1), "500|NULL");
  EXPECT_EQ(Rows("SELECT PLANTCODE, CALLEDQUANTITY, CALLEDAMOUNT FROM CONTRACTRESULT"),
            std::vector<std::string>{"APP1|400|500"});
}

ZEQO_INSTANTIATE_DATABASE_TEST(ConcurrentBookings);

}  // namespace
}  // namespace contractmts_test
