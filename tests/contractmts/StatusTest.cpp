// Line status: activation against the partner's active lines, termination (and the header's), deletion with
// everything that hangs from a line, the plain status change, and the header status.
#include "LineFixture.h"

#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "ZeqoContractMTS/Contract.h"
#include "com/Registry.h"

namespace contractmts_test {
namespace {

using com::Variant;

const int32_t kNotAllowed = Product(EProductError::LineActionNotAllowed);
const int32_t kOverlap = Product(EProductError::OverlappingActiveLine);

// Flattens an error dictionary into lines, in the dictionary's own order, marking each key as text
// or long so a test can tell whether the caller's keys were kept as given. A negative item is
// shown by its low 16 bits, giving small numbers such as 2540. A non-object or null gives an empty
// list.
std::vector<std::string> Entries(const Variant& dic) {
  std::vector<std::string> out;
  if (!dic.IsObject() || !dic.Obj()) return out;
  for (const auto& e : dic.As<com::Dictionary>()->Entries())
    out.push_back(std::string(e.key.IsString() ? "text " : "long ") + e.key.ToString() + "=" +
                  (e.item.ToLong() < 0 ? std::to_string(e.item.ToLong() & 0xFFFF) : e.item.ToString()));
  return out;
}

// Joins an array's items with commas, for example 1,3. An Empty result reads "Empty" and any other
// non-array reads "?", so no result and a result of the wrong kind stay apart.
std::string Ids(const Variant& v) {
  if (!v.IsArray()) return v.IsEmpty() ? "Empty" : "?";
  std::string s;
  for (const Variant& x : v.Arr().Data()) s += (s.empty() ? "" : ",") + x.ToString();
  return s;
}

class Status : public LineTest {
 protected:
  std::vector<std::string> Statuses(int32_t header) const {
    return Rows("SELECT CONTRACTLINEID, LINESTATUS FROM CONTRACTLINE WHERE CONTRACTHEADERID = " +
                std::to_string(header) + " ORDER BY CONTRACTLINEID");
  }
};

TEST_P(Status, OfTwoOverlappingApprovedLinesTheFirstIsActivatedAndTheBuyerAlerted) {
  OnFreshThread([&] {
    Header(1, {{"HEADERSTATUS", "20"}});
    Line(1, 1, {{"LINESTATUS", "20"}, {"PRODID", "5"}});
    Line(1, 2, {{"LINESTATUS", "20"}, {"PRODID", "5"}, {"EFFECTIVEDATE", D(2026, 6, 1)}});
    Line(1, 3, {{"LINESTATUS", "20"}, {"PRODID", "6"}, {"EXPIRYDATE", "NULL"}});
    Line(1, 4, {{"LINESTATUS", "5"}});
    Insert("ALERTSSUBSCRIPTION", {{"USERID", Q("buyer1")}, {"ALERTTYPE", "11"}, {"WEBALERT", "1"}, {"MAILALERT", "1"}});
    auto old = com::Dictionary::New();
    old->Add(Variant(99), Variant(1));
    Variant errors(old);
    Variant r = NewLine()->ActivateContractLines(1, Arr({Variant(1), Variant(2), Variant(3), Variant(4)}), errors);
    EXPECT_EQ(Ids(r), "1,3");
    EXPECT_EQ(Entries(errors), (std::vector<std::string>{"long 99=1", "long 2=2558", "long 4=2540"}));
    EXPECT_EQ(Statuses(1), (std::vector<std::string>{"1|25", "2|20", "3|25", "4|5"}));
    // One alert, for the line with an expiry date, dated on it.
    EXPECT_EQ(Rows("SELECT RECEIVERID, SENDERID, ALERTTYPE, DOCUMENTHEADERID, DOCUMENTLINEID, ACTIVATIONDATE FROM "
                   "ALERT"),
              (std::vector<std::string>{"buyer1|buyer1|11|1|1|2026-12-31T00:00:00"}));
  });
}

TEST_P(Status, NoApprovedLineGivesANewDictionaryOfEveryRequest) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1, {{"LINESTATUS", "5"}});
    auto old = com::Dictionary::New();
    old->Add(Variant(99), Variant(1));
    Variant errors(old);
    // Nothing here is approved, so the result is Empty and the errors become a new dictionary with
    // one entry per request; entry 99 is gone, and the text key "1" comes back as a long.
    Variant r = NewLine()->ActivateContractLines(1, Arr({Variant("1"), Variant(7)}), errors);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(Entries(errors), (std::vector<std::string>{"long 1=2540", "long 7=2540"}));
    // A key that is not a number raises TypeMismatch instead of being read as a line id.
    EXPECT_EQ(ErrorOf([&] { NewLine()->ActivateContractLines(1, Arr({Variant("1 OR 1=1")}), errors); }),
              com::err::TypeMismatch);
  });
}

TEST_P(Status, TheOverlapBoundsAreWholeDays) {
  // The approved line runs 2026-03-10 to 2026-03-20; an active line of the partner (another contract) blocks it
  // when their days meet.
  struct Case {
    const char* effective;
    const char* expiry;  // "NULL": open-ended
    bool blocks;
  } cases[] = {
      {"2026-01-01", "2026-03-09", false}, {"2026-01-01", "2026-03-10", true},  {"2026-03-20", "2026-12-31", true},
      {"2026-03-21", "2026-12-31", false}, {"2026-01-01", "NULL", true},        {"2026-03-11", "2026-03-12", true},
  };
  // Counts the cases so a failure message says which one failed.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.effective) + " to " + c.expiry);
    Exec("DELETE FROM CONTRACTLINE");
    Exec("DELETE FROM CONTRACTHEADER");
    Header(1, {{"HEADERSTATUS", "20"}});
    Header(2);
    // Turns "YYYY-MM-DD" into the fixture's date literal and passes "NULL" through unchanged for
    // an open end.
    auto date = [](const std::string& iso) {
      if (iso == "NULL") return std::string("NULL");
      return D(std::stoi(iso.substr(0, 4)), std::stoi(iso.substr(5, 2)), std::stoi(iso.substr(8, 2)));
    };
    Line(1, 1, {{"LINESTATUS", "20"}, {"EFFECTIVEDATE", D(2026, 3, 10)}, {"EXPIRYDATE", D(2026, 3, 20)}});
    Line(2, 1, {{"EFFECTIVEDATE", date(c.effective)}, {"EXPIRYDATE", date(c.expiry)}});
    Variant errors;
    OnFreshThread([&] { NewLine()->ActivateContractLines(1, Arr({Variant(1)}), errors); });
    EXPECT_EQ(Statuses(1), (std::vector<std::string>{c.blocks ? "1|20" : "1|25"})) << ++n;
  }
  // Another partner's line never blocks.
  Exec("DELETE FROM CONTRACTLINE");
  // Header 2 now belongs to partner 43, so its active line shares the key values but not the
  // partner.
  Exec("UPDATE CONTRACTHEADER SET BUSINESSPARTNERID = 43 WHERE CONTRACTHEADERID = 2");
  Line(1, 1, {{"LINESTATUS", "20"}});
  Line(2, 1);
  Variant errors;
  OnFreshThread([&] { NewLine()->ActivateContractLines(1, Arr({Variant(1)}), errors); });
  EXPECT_EQ(Statuses(1), (std::vector<std::string>{"1|25"}));
}

TEST_P(Status, TerminatingTheLastLiveLineTerminatesTheHeader) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1, {{"LINESTATUS", "25"}});
    Line(1, 2, {{"LINESTATUS", "20"}});
    Line(1, 3, {{"LINESTATUS", "15"}});
    Variant errors;
    EXPECT_EQ(Ids(NewLine()->TerminateContractLines(1, Arr({Variant(1), Variant(3)}), errors)), "1");
    EXPECT_EQ(Entries(errors), (std::vector<std::string>{"long 3=2540"}));
    EXPECT_EQ(Rows("SELECT HEADERSTATUS FROM CONTRACTHEADER"), (std::vector<std::string>{"25"}));
    Variant none;
    EXPECT_EQ(Ids(NewLine()->TerminateContractLines(1, Arr({Variant(2)}), none)), "2");
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(Statuses(1), (std::vector<std::string>{"1|30", "2|30", "3|15"}));
    EXPECT_EQ(Rows("SELECT HEADERSTATUS FROM CONTRACTHEADER"), (std::vector<std::string>{"30"}));
  });
}

TEST_P(Status, DeleteLinesRemovesWhatHangsFromTheLinesAndKeepsTheirResults) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1, {{"LINESTATUS", "30"}});
    Line(1, 2, {{"LINESTATUS", "25"}});
    Line(1, 3, {{"LINESTATUS", "5"}});
    PriceTier(1, 1, 10, "9");
    DiscountTier(1, 1, 10, "1", "0");
    Schedule(1, 1, D(2026, 3, 1), "5");
    Insert("CONTRACTUSERDATA", {{"CONTRACTHEADERID", "1"}, {"CONTRACTLINEID", "1"}, {"ATTRIBUTECODE", Q("A")}});
    Insert("CONTRACTRESULT", {{"CONTRACTHEADERID", "1"}, {"CONTRACTLINEID", "1"}, {"PLANTCODE", Q("P")},
                              {"RESULTTYPE", "2"}});
    Attach(1, 1, "one.txt");
    Attach(1, 2, "two.txt");
    Variant errors;
    // Texts when none qualifies: the keys are the caller's.
    EXPECT_TRUE(NewLine()->DeleteLines(1, Arr({Variant("2"), Variant("9")}), errors).IsEmpty());
    EXPECT_EQ(Entries(errors), (std::vector<std::string>{"text 2=2540", "text 9=2540"}));
    // Mixed: the left-over one as a long.
    EXPECT_EQ(Ids(NewLine()->DeleteLines(1, Arr({Variant("1"), Variant(2), Variant(3)}), errors)), "1,3");
    EXPECT_EQ(Entries(errors), (std::vector<std::string>{"long 2=2540"}));
    EXPECT_EQ(Statuses(1), (std::vector<std::string>{"2|25"}));
    // Price and discount tiers, schedules and user data of a deleted line are removed, while its
    // CONTRACTRESULT row stays.
    for (const char* t : {"CONTRACTPRICE", "CONTRACTDISCOUNT", "CONTRACTDELSCHEDULE", "CONTRACTUSERDATA"})
      EXPECT_TRUE(Rows(std::string("SELECT * FROM ") + t).empty()) << t;
    EXPECT_EQ(Rows("SELECT CONTRACTLINEID FROM CONTRACTRESULT"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(Rows("SELECT LINEID FROM ATTACHMENT"), (std::vector<std::string>{"2"}));
    ASSERT_EQ(StoredFiles().size(), 1u);
    EXPECT_NE(StoredFiles()[0].find("two.txt"), std::string::npos);
  });
}

TEST_P(Status, LineZeroIsNeverHandedToTheAttachmentDeletion) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 0, {{"LINESTATUS", "5"}});
    Attach(1, 1, "kept.txt");
    Variant errors;
    EXPECT_EQ(ErrorOf([&] { NewLine()->DeleteLines(1, Arr({Variant(0)}), errors); }), com::err::InvalidCall);
    EXPECT_EQ(StoredFiles().size(), 1u);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM CONTRACTLINE"), (std::vector<std::string>{"1"}));
  });
}

TEST_P(Status, ChangeLineStatusAndChangeHeaderStatus) {
  OnFreshThread([&] {
    Header(1);
    Header(2, {{"HEADERSTATUS", "5"}});
    Line(1, 1, {{"LINESTATUS", "5"}});
    Line(1, 2, {{"LINESTATUS", "5"}});
    Line(2, 1, {{"LINESTATUS", "5"}});
    Variant none = Variant::Missing();
    NewLine()->ChangeLineStatus(Arr({Variant(1)}), 10, Arr({Variant(2)}), none);
    EXPECT_EQ(Statuses(1), (std::vector<std::string>{"1|5", "2|10"}));
    Variant cn(Lib::GetQuorConnection());
    // With the lines Missing, every line of headers 1 and 2 changes. The caller's connection is
    // passed in and is still open afterwards.
    NewLine()->ChangeLineStatus(Arr({Variant(1), Variant(2)}), 20, Variant::Missing(), cn);
    EXPECT_EQ(cn.As<ado::Connection>()->State(), ado::adStateOpen);
    EXPECT_EQ(Rows("SELECT LINESTATUS FROM CONTRACTLINE"), (std::vector<std::string>{"20", "20", "20"}));
    // A single number is no list of lines.
    EXPECT_EQ(ErrorOf([&] { NewLine()->ChangeLineStatus(Arr({Variant(1)}), 5, Variant(1), none); }),
              com::err::TypeMismatch);
    auto header = std::dynamic_pointer_cast<ZeqoContractMTS::IContract>(com::CreateObject("ZeqoContractMTS.Contract"));
    ASSERT_TRUE(header);
    // The header status change uses the same caller's connection and sets both headers to 30.
    header->ChangeHeaderStatus(Arr({Variant(1), Variant(2)}), 30, cn);
    EXPECT_EQ(Rows("SELECT HEADERSTATUS FROM CONTRACTHEADER ORDER BY CONTRACTHEADERID"),
              (std::vector<std::string>{"30", "30"}));
    // A terminated header cannot be submitted.
    const com::Error e = Caught([&] { header->SubmitContract(1); });
    EXPECT_EQ(e.Number(), Product(EProductError::HeaderActionNotAllowed));
    EXPECT_EQ(e.Source(), "Vask Kelto Quor");
    // The test opened the connection, so the test closes it.
    com::ObjectPtr o = cn.Obj();
    Lib::CloseConnection(o);
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(Status);

}  // namespace
}  // namespace contractmts_test
