// A failure at each statement of the header transactions that write many rows: the product tables, the
// workflow's routings and the stored files are as they were.
#include <filesystem>

#include "HeaderFixture.h"
#include "ZeqoGeneralMTS/Attachment.h"
#include "ado/Diagnostics.h"
#include "com/Registry.h"
#include "support/FaultSweep.h"

namespace contractmts_test {
namespace {

using com::Variant;

class HeaderSweep : public HeaderTest {
 protected:
  std::string AllRoutings() const {
    std::string s;
    for (const auto& r : Rows("SELECT DOCUMENTID, SEQUENCENO, USERID, STATUS FROM HALVEXWFROUTING ORDER BY DOCUMENTID, "
                              "SEQUENCENO"))
      s += r + " ";
    return s;
  }
  void Route(int32_t header, const std::string& user, int32_t seq, int32_t status) const {
    Exec("INSERT INTO HALVEXWFROUTING (DOCUMENTTYPE, DOCUMENTID, SEQUENCENO, USERID, STATUS) VALUES (2, " +
         std::to_string(header) + ", " + std::to_string(seq) + ", " + Q(user) + ", " + std::to_string(status) + ")");
  }
  // Three headers of the status, each with two lines, a price tier, a schedule, a header and a line attachment,
  // an open alert and a routing; the storage tree holds only their files.
  void Seed(const char* status) const {
    std::filesystem::remove_all(StorageRoot());
    Exec("DELETE FROM HALVEXWFROUTING");
    for (int32_t h = 101; h <= 103; ++h) {
      Header(h, {{"HEADERSTATUS", status}, {"ORIGIN", h == 103 ? "2" : "1"}});
      for (int32_t l = 1; l <= 2; ++l) {
        Line(h, l, {{"LINESTATUS", status}, {"INCLPRICEBKP", "1"}, {"BREAKUPTYPE", "1"}});
        PriceTier(h, l, 50, "9");
        Schedule(h, l, D(2026, 3, l), "1");
      }
      Attach(h, 0, "terms.doc");
      Attach(h, 2, "line.doc");
      Insert("ALERT", {{"ALERTTYPE", "8"}, {"DOCUMENTHEADERID", Q(std::to_string(h))}, {"EXPIRED", "0"},
                       {"RECEIVERID", Q("anna")}});
      Route(h, "anna", 1, 0);
      if (h == 101) Route(h, "boris", 2, 0);
    }
  }
};

TEST_P(HeaderSweep, DeleteHeaderOfThreeHeadersWithAttachments) {
  OnFreshThread([&] {
    // The attachments' own deletion comes last: measure its statements, so that the sweep is seen to reach
    // failures inside the deletion of a later header's attachments.
    Seed("5");
    const uint64_t start = ado::StatementCount();
    InTransaction([&] {
      auto att = std::dynamic_pointer_cast<ZeqoGeneralMTS::IAttachment>(com::CreateObject("ZeqoGeneralMTS.Attachment"));
      for (int32_t h = 101; h <= 103; ++h) att->DeleteDocument(6, h, Variant(0));
    });
    const uint64_t attachmentStatements = ado::StatementCount() - start;
    ASSERT_GT(attachmentStatements, 0u);

    std::vector<std::string> files;
    std::string routings;
    const uint64_t n = zeqo::test::FaultSweep(
        ConnectionString(),
        [&] {
          Seed("5");
          files = StoredFiles();
          routings = AllRoutings();
        },
        [&] {
          Variant errors;
          NewHeader()->DeleteHeader(Arr({Variant(101), Variant(102), Variant(103)}), errors);
        },
        [&](uint64_t, uint64_t) {
          EXPECT_EQ(AllRoutings(), routings);
          // Files are deleted only when the transaction commits: every failure leaves every file.
          EXPECT_EQ(StoredFiles(), files);
        });
    EXPECT_GT(n, attachmentStatements);
    ASSERT_EQ(files.size(), 6u);
    // The last failed run left the seeded headers: the same call that commits takes every file with it.
    InTransaction([&] {
      Variant errors;
      NewHeader()->DeleteHeader(Arr({Variant(101), Variant(102), Variant(103)}), errors);
    });
    EXPECT_EQ(StoredFiles(), std::vector<std::string>{});
  });
}

TEST_P(HeaderSweep, ApproveContractOfThreeHeaders) {
  OnFreshThread([&] {
    std::string routings;
    const uint64_t n = zeqo::test::FaultSweep(
        ConnectionString(),
        [&] {
          Seed("10");
          routings = AllRoutings();
        },
        [&] {
          Variant errors;
          NewHeader()->ApproveContract(Arr({Variant(101), Variant(102), Variant(103)}), "anna", false, errors);
        },
        [&](uint64_t, uint64_t) { EXPECT_EQ(AllRoutings(), routings); });
    EXPECT_GT(n, 3u);
  });
}

TEST_P(HeaderSweep, CopyContractOfAHeaderWithLinesAndAttachments) {
  OnFreshThread([&] {
    const uint64_t n = zeqo::test::FaultSweep(
        ConnectionString(), [&] { Seed("5"); },
        [&] { NewHeader()->CopyContract(101, Rec({{"TITLE", Variant("copy")}})); });
    EXPECT_GT(n, 5u);
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(HeaderSweep);

}  // namespace
}  // namespace contractmts_test
