// Writers of a contract's rows racing the deletion of the contract or its lines, sixteen processes at once (fork),
// round after round, on both engines: no tier, schedule or user data outlives its header or line, a copy of a
// contract that is being deleted is whole or fails, and a mix of every kind of writer waits in no circle.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "HeaderFixture.h"
#include "Lib/Lib_Enum.h"
#include "ado/Connection.h"
#include "ado/Diagnostics.h"
#include "mts/ObjectContext.h"
#include "com/SafeArray.h"

namespace contractmts_test {
namespace {

using com::Variant;

constexpr int kProcesses = 16, kRounds = 6;

// Runs each body in a process of its own, all let go at once, and answers each one's error number (0: it
// returned). The children open sessions of their own.
std::vector<int32_t> Race(const std::vector<std::function<void()>>& bodies) {
  ado::ClosePooledSessions();
  int go[2];
  if (::pipe(go) != 0) throw std::runtime_error("pipe");
  std::vector<pid_t> children;
  std::vector<int> answers;
  for (const auto& body : bodies) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      ::close(out[0]);
      char c;
      while (::read(go[0], &c, 1) > 0) {
      }
      int32_t number = 0;
      std::thread([&] {
        try {
          body();
        } catch (const com::Error& e) {
          number = e.Number();
        } catch (...) {
          number = -1;
        }
      }).join();
      ::_exit(::write(out[1], &number, sizeof number) == sizeof number ? 0 : 1);
    }
    ::close(out[1]);
    children.push_back(pid);
    answers.push_back(out[0]);
  }
  ::close(go[0]);
  ::close(go[1]);
  std::vector<int32_t> numbers;
  for (size_t i = 0; i < children.size(); ++i) {
    int32_t number = -2;
    if (::read(answers[i], &number, sizeof number) != sizeof number) number = -2;
    ::close(answers[i]);
    int status = 0;
    ::waitpid(children[i], &status, 0);
    numbers.push_back(number);
  }
  return numbers;
}

std::string Hex(int32_t n) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%08X", static_cast<uint32_t>(n));
  return s;
}

class WriterRaces : public HeaderTest {
 protected:
  int32_t Count(const std::string& sql) const { return std::stoi(Rows(sql).at(0)); }
  void Clear() const {
    for (const char* t : {"CONTRACTHEADER", "CONTRACTLINE", "CONTRACTPRICE", "CONTRACTDISCOUNT",
                          "CONTRACTDELSCHEDULE", "CONTRACTUSERDATA", "CONTRACTRESULT", "ATTACHMENT"})
      Exec(std::string("DELETE FROM ") + t);
    std::filesystem::remove_all(StorageRoot());
  }
};

// Each round one process deletes the draft header (even rounds) or two of its four lines (odd rounds) while
// thirteen add price tiers, discount tiers and schedules to its lines and two add a line from a quotation with
// its user data, tier and schedule. Every call succeeds or finds its header (2528) or line (2532) gone;
// afterwards no tier or user data belongs to a missing header or line, no line or schedule to a missing header.
TEST_P(WriterRaces, TierAndScheduleWritersAgainstDeletions) {
  const int32_t gone[] = {Product(EProductError::ContractHeaderNotFound), Product(EProductError::ContractLineNotFound)};
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Clear();
    Header(1, {{"HEADERSTATUS", "5"}});
    for (int32_t l = 1; l <= 4; ++l) Line(1, l, {{"LINESTATUS", "5"}, {"LANDEDCOST", "0"}});
    const bool wholeHeader = round % 2 == 0;
    std::vector<std::function<void()>> bodies;
    for (int p = 0; p < kProcesses; ++p) {
      const int32_t line = 1 + p % 4;
      const double qty = 10 + p;
      if (p == kProcesses / 2) {
        bodies.push_back([this, wholeHeader] {
          Variant errors;
          if (wholeHeader) NewHeader()->DeleteHeader(Arr({Variant(1)}), errors);
          else NewLine()->DeleteLines(1, Arr({Variant(1), Variant(2)}), errors);
        });
      } else if (p == 3 || p == 12) {
        bodies.push_back([this] { LinesFromQuotation(1); });
      } else if (p % 3 == 0) {
        bodies.push_back([this, line, qty] { NewLine()->AddPriceBreakup(1, line, Arr({Variant(qty), Variant(9)})); });
      } else if (p % 3 == 1) {
        bodies.push_back(
            [this, line, qty] { NewLine()->AddDiscountBreakup(1, line, Arr({Variant(qty), Variant(1), Variant(0)})); });
      } else {
        bodies.push_back([this, line, p] { NewLine()->InsertDeliverySchedule(1, line, Day(2026, 3, 1 + p), 1); });
      }
    }
    const auto numbers = Race(bodies);
    for (int p = 0; p < kProcesses; ++p)
      EXPECT_TRUE(numbers[p] == 0 || (p != kProcesses / 2 && (numbers[p] == gone[0] || numbers[p] == gone[1])))
          << p << ": " << Hex(numbers[p]);
    for (const char* t : {"CONTRACTPRICE", "CONTRACTDISCOUNT", "CONTRACTUSERDATA"})
      EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM ") + t +
                      " T WHERE NOT EXISTS (SELECT 1 FROM CONTRACTLINE L INNER JOIN CONTRACTHEADER H ON "
                      "H.CONTRACTHEADERID = L.CONTRACTHEADERID WHERE L.CONTRACTHEADERID = T.CONTRACTHEADERID AND "
                      "L.CONTRACTLINEID = T.CONTRACTLINEID)"),
                0)
          << t;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CONTRACTDELSCHEDULE T WHERE NOT EXISTS (SELECT 1 FROM CONTRACTHEADER H "
                    "WHERE H.CONTRACTHEADERID = T.CONTRACTHEADERID)"),
              0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CONTRACTLINE T WHERE NOT EXISTS (SELECT 1 FROM CONTRACTHEADER H "
                    "WHERE H.CONTRACTHEADERID = T.CONTRACTHEADERID)"),
              0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CONTRACTLINE WHERE CONTRACTLINEID IN (1, 2)"), 0);
  }
}

// Each round one process deletes a draft contract of three lines (each with a tier, a schedule and an
// attachment) and a header attachment while fifteen copy it. Every copy that answers is whole, with its files;
// the others fail with 2528 and leave nothing.
TEST_P(WriterRaces, CopiesOfAContractBeingDeletedAreWholeOrFail) {
  namespace fs = std::filesystem;
  // Far above the identifiers the copies are given.
  constexpr int32_t kSource = 900000;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Clear();
    Header(kSource, {{"HEADERSTATUS", "5"}});
    for (int32_t l = 1; l <= 3; ++l) {
      Line(kSource, l, {{"LINESTATUS", "5"}, {"INCLPRICEBKP", "1"}, {"BREAKUPTYPE", "1"}, {"LANDEDCOST", "0"}});
      PriceTier(kSource, l, 10, "9");
      Schedule(kSource, l, D(2026, 3, l), "5");
      Attach(kSource, l, "line" + std::to_string(l) + ".doc");
    }
    Attach(kSource, 0, "terms.doc");
    std::vector<std::function<void()>> bodies;
    for (int p = 0; p < kProcesses; ++p)
      bodies.push_back(p == kProcesses / 2 ? std::function<void()>([this] {
        Variant errors;
        NewHeader()->DeleteHeader(Arr({Variant(kSource)}), errors);
      })
                                           : std::function<void()>([this] {
                                               NewHeader()->CopyContract(kSource, Rec({{"TITLE", Variant("copy")}}));
                                             }));
    const auto numbers = Race(bodies);
    int copied = 0;
    for (int p = 0; p < kProcesses; ++p) {
      if (numbers[p] == 0) copied += p != kProcesses / 2;
      else EXPECT_TRUE(p != kProcesses / 2 && numbers[p] == Product(EProductError::ContractHeaderNotFound))
               << p << ": " << Hex(numbers[p]);
    }
    EXPECT_EQ(numbers[kProcesses / 2], 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CONTRACTHEADER"), copied);
    for (const auto& id : Rows("SELECT CONTRACTHEADERID FROM CONTRACTHEADER")) {
      SCOPED_TRACE("copy " + id);
      const std::string of = " WHERE CONTRACTHEADERID = " + id;
      EXPECT_EQ(Count("SELECT COUNT(*) FROM CONTRACTLINE" + of), 3);
      EXPECT_EQ(Count("SELECT COUNT(*) FROM CONTRACTPRICE" + of), 3);
      EXPECT_EQ(Count("SELECT COUNT(*) FROM CONTRACTDELSCHEDULE" + of), 3);
      EXPECT_EQ(Count("SELECT COUNT(*) FROM ATTACHMENT WHERE HEADERID = " + id), 4);
      size_t files = 0;
      if (fs::exists(StorageRoot() + id))
        for (const auto& f : fs::recursive_directory_iterator(StorageRoot() + id)) files += f.is_regular_file();
      EXPECT_EQ(files, 4u);
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ATTACHMENT WHERE HEADERID = " + std::to_string(kSource)), 0);
  }
}

// Each round sixteen processes work on two contracts of one partner at once: a draft one is deleted while it is
// copied, given lines, tiers, a schedule and a booking; an active one is copied, booked, given a line and tiers
// while a terminated line of it is deleted. No call waits for another in a circle (every one succeeds or finds
// its header or line gone), no row outlives its header or line, and both bookings of the active contract count.
TEST_P(WriterRaces, AMixOfWritersOnOnePartnersContracts) {
  const int32_t gone[] = {Product(EProductError::ContractHeaderNotFound), Product(EProductError::ContractLineNotFound)};
  auto newLine = [] {
    return Rec({{"QUANTITY", Variant(2)}, {"PRICE", Variant(5)}, {"DISCPERC", Variant(0)}, {"DISCAMOUNT", Variant(0)},
                {"LANDEDCOST", Variant(0)}, {"UNIT", Variant("PCS")}});
  };
  // Far above the identifiers the copies are given.
  constexpr int32_t kDraft = 900001, kActive = 900002;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Clear();
    Header(kDraft, {{"HEADERSTATUS", "5"}});
    Header(kActive);
    for (int32_t h : {kDraft, kActive})
      for (int32_t l = 1; l <= 2; ++l) {
        Line(h, l, {{"LINESTATUS", h == kDraft ? "5" : l == 1 ? "25" : "30"}, {"INCLPRICEBKP", "1"},
                    {"BREAKUPTYPE", "1"}, {"LANDEDCOST", "0"}});
        PriceTier(h, l, 10, "9");
      }
    const std::vector<std::function<void()>> bodies = {
        [this] {
          Variant errors;
          NewHeader()->DeleteHeader(Arr({Variant(kDraft)}), errors);
        },
        [this] {
          Variant errors;
          NewLine()->DeleteLines(kActive, Arr({Variant(2)}), errors);
        },
        [this] { NewHeader()->CopyContract(kDraft, Rec({{"TITLE", Variant("copy")}})); },
        [this] { NewHeader()->CopyContract(kDraft, Rec({{"TITLE", Variant("copy")}})); },
        [this] { NewHeader()->CopyContract(kActive, Rec({{"TITLE", Variant("copy")}})); },
        [this, newLine] { NewLine()->CreateContractLine(kDraft, newLine()); },
        [this, newLine] { NewLine()->CreateContractLine(kDraft, newLine()); },
        [this, newLine] { NewLine()->CreateContractLine(kActive, newLine()); },
        [this] { NewLine()->AddPriceBreakup(kDraft, 1, Arr({Variant(20), Variant(8)})); },
        [this] { NewLine()->AddPriceBreakup(kDraft, 2, Arr({Variant(20), Variant(8)})); },
        [this] { NewLine()->AddPriceBreakup(kActive, 1, Arr({Variant(20), Variant(8)})); },
        [this] { NewLine()->AddDiscountBreakup(kActive, 2, Arr({Variant(20), Variant(1), Variant(0)})); },
        [this] { NewLine()->UpdateCalledValues(kActive, 1, "APP1", 1, 2); },
        [this] { NewLine()->UpdateCalledValues(kActive, 1, "APP1", 1, 2); },
        [this] { NewLine()->UpdateCalledValues(kDraft, 1, "APP2", 1, 2); },
        [this] { NewLine()->InsertDeliverySchedule(kDraft, 1, Day(2026, 3, 1), 1); },
    };
    ASSERT_EQ(int(bodies.size()), kProcesses);
    const auto numbers = Race(bodies);
    for (int p = 0; p < kProcesses; ++p)
      EXPECT_TRUE(numbers[p] == 0 || (p > 1 && (numbers[p] == gone[0] || numbers[p] == gone[1])))
          << p << ": " << Hex(numbers[p]);
    const std::string withoutHeader =
        " T WHERE NOT EXISTS (SELECT 1 FROM CONTRACTHEADER H WHERE H.CONTRACTHEADERID = T.CONTRACTHEADERID)";
    for (const char* t : {"CONTRACTLINE", "CONTRACTDELSCHEDULE", "CONTRACTRESULT"})
      EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM ") + t + withoutHeader), 0) << t;
    for (const char* t : {"CONTRACTPRICE", "CONTRACTDISCOUNT"})
      EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM ") + t +
                      " T WHERE NOT EXISTS (SELECT 1 FROM CONTRACTLINE L WHERE L.CONTRACTHEADERID = "
                      "T.CONTRACTHEADERID AND L.CONTRACTLINEID = T.CONTRACTLINEID)"),
                0)
          << t;
    const std::string draft = std::to_string(kDraft), active = std::to_string(kActive);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CONTRACTHEADER WHERE CONTRACTHEADERID = " + draft), 0);
    // The terminated line is gone (a new line may take its number).
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CONTRACTLINE WHERE CONTRACTHEADERID = " + active + " AND LINESTATUS = 30"),
              0);
    EXPECT_EQ(Rows("SELECT CALLEDQUANTITY FROM CONTRACTRESULT WHERE CONTRACTHEADERID = " + active),
              std::vector<std::string>{"2"});
  }
}

ZEQO_INSTANTIATE_DATABASE_TEST(WriterRaces);

}  // namespace
}  // namespace contractmts_test
