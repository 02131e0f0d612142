// A failure at each statement of a contract's creation from a quotation leaves no row and no file behind.
#include <filesystem>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "FtpServer.h"
#include "QuotationFixture.h"
#include "VylenorFramework/Setup.h"
#include "support/FaultSweep.h"

namespace quotation_test {
namespace {

// The fixture under its own name, so that this suite is instantiated per database by itself.
class QuotationSweep : public QuotationTest {};

TEST_P(QuotationSweep, CreateContractFromQuotationOfThreeLinesWithTiersAndAttachments) {
  OnFreshThread([&] {
    auto input = contractmts_test::Rec(
        {{"HEADERDETAILS", HeaderDetails()},
         {"HEADERATTACHMENTS", Arr({QuotationFile(Variant::Null(), "51_terms.doc")})},
         {"LINEDETAILS", Lines({LineOf(10), LineOf(20), LineOf(30)})},
         {"USERDATA", Table({{Variant(), Variant(10), Variant("WEIGHT"), Variant("3"), Variant::Null()}})},
         {"UNIT", Variant(contractmts_test::Rec({{"WEIGHT", Arr({Variant("KG")})}}))},
         {"PRICEBREAKUP", Table({{Variant(), Variant(10), Variant(1.0), Variant(12.5)},
                                 {Variant(), Variant(20), Variant(1.0), Variant(9.0)}})},
         {"DISCOUNTBREAKUP", Table({{Variant(), Variant(30), Variant(10.0), Variant(2.0)}})},
         {"DELIVERYSCHEDULE", Table({{Variant(), Variant(20), Variant(Day(2026, 2, 15)), Variant(2.0)}})},
         {"LINEATTACHMENTS", Arr({QuotationFile(Variant(20), "52_drawing.pdf")})}});
    // Each run starts from an empty storage tree, so the check sees only what that run left.
    auto setup = [&] { std::filesystem::remove_all(StorageRoot()); };
    // The check is called with the leftovers after each failed creation; n must exceed 10, which
    // shows the sweep reached well into the creation.
    const uint64_t n = zeqo::test::FaultSweep(
        ConnectionString(), setup,
        [&] {
          Variant errors;
          // Called without InTransaction, unlike Create, and the errors output is ignored; only
          // the leftovers are checked.
          NewHeaderClass()->CreateContractFromQuotation(2, input, errors);
        },
        [&](uint64_t, uint64_t) { EXPECT_EQ(ContractFiles(), std::vector<std::string>{}); });
    EXPECT_GT(n, 10u);
    // The tree is still empty once the sweep is over.
    EXPECT_EQ(ContractFiles(), std::vector<std::string>{});
  });
}

TEST_P(QuotationSweep, LinesWithAttachmentsIntoAContractThatHasFilesOfItsOwn) {
  OnFreshThread([&] {
    // The input targets the existing contract 1 with no header details: two lines, each with an
    // attachment.
    auto input = contractmts_test::Rec(
        {{"CONTRACTID", Variant(1)},
         {"CURRENCYCODE", Variant("EUR")},
         {"LINEDETAILS", Lines({LineOf(10), LineOf(20)})},
         {"PRICEBREAKUP", Table({{Variant(), Variant(10), Variant(1.0), Variant(12.5)}})},
         {"LINEATTACHMENTS", Arr({QuotationFile(Variant(10), "61_a.pdf"), QuotationFile(Variant(20), "62_b.pdf")})}});
    std::vector<std::string> own;
    // Before each run, setup rebuilds contract 1 with one line and one attachment and records its
    // files as the expected tree.
    auto setup = [&] {
      std::filesystem::remove_all(StorageRoot());
      Header(1);
      Line(1, 1);
      Attach(1, 1, "old.doc");
      own = ContractFiles();
    };
    const uint64_t n = zeqo::test::FaultSweep(
        ConnectionString(), setup,
        [&] {
          Variant errors;
          NewHeaderClass()->CreateContractFromQuotation(2, input, errors);
        },
        [&](uint64_t, uint64_t) { EXPECT_EQ(ContractFiles(), own); });
    EXPECT_GT(n, 10u);
    // own is filled by setup; exactly one entry confirms that the setup's attachment landed in the
    // tree.
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(ContractFiles(), own);
  });
}

// Line attachments mirrored on the central storage, a mounted folder (2) or an FTP server (3): a creation that
// fails at any statement leaves no copy there either.
TEST_P(QuotationSweep, LineAttachmentsMirroredCentrallyGoWithAFailedCreation) {
  OnFreshThread([&] {
    // One FTP server serves both modes; its port and credentials are written into the
    // configuration.
    attachment_test::FtpServer server(Dir() + "/ftproot");
    const std::string central = Dir() + "/central";
    auto configure = [&](const std::string& mode) {
      std::ifstream in(Inst().ConfigPath());
      nlohmann::json config = nlohmann::json::parse(in);
      auto& params = config["applications"]["Fenwa"]["sections"]["TENDARAPARAMETERS"];
      params["CENTRALFILESTORAGE"] = mode;
      params["FILESTORAGEPATH"] = central;
      params["FTP_SERVER_ADDRESS"] = "127.0.0.1";
      params["FTP_PORT"] = std::to_string(server.Port());
      params["FTP_USERID"] = server.User();
      params["FTP_PASSWORD"] = server.Password();
      // The configuration is rewritten for each mode before its sweep, so the creation reads the
      // mode under test.
      vylenor::WriteConfiguration(Inst().ConfigPath(), config.dump());
    };
    auto filesBelow = [](const std::string& root) {
      std::vector<std::string> out;
      std::error_code ec;
      // An error from opening a missing root ends the loop and yields an empty list instead of
      // throwing.
      for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) out.push_back(std::filesystem::relative(it->path(), root).string());
      return out;
    };
    auto input = contractmts_test::Rec(
        {{"HEADERDETAILS", HeaderDetails()},
         {"LINEDETAILS", Lines({LineOf(10), LineOf(20)})},
         {"PRICEBREAKUP", Table({{Variant(), Variant(10), Variant(1.0), Variant(12.5)}})},
         {"LINEATTACHMENTS", Arr({QuotationFile(Variant(10), "71_a.pdf"), QuotationFile(Variant(20), "72_b.pdf")})}});
    // Mode 2 mirrors into the central folder and mode 3 into the FTP server's root; in both cases
    // the tree checked is Quor below it.
    for (const std::string mode : {"2", "3"}) {
      SCOPED_TRACE(mode);
      configure(mode);
      const std::string tree = (mode == "2" ? central : server.Root()) + "/Quor";
      auto setup = [&] {
        std::filesystem::remove_all(StorageRoot());
        // Both trees are cleared before each run.
        std::filesystem::remove_all(tree);
      };
      auto create = [&] {
        Variant errors;
        NewHeaderClass()->CreateContractFromQuotation(2, input, errors);
      };
      const uint64_t n = zeqo::test::FaultSweep(ConnectionString(), setup, create, [&](uint64_t, uint64_t) {
        EXPECT_EQ(ContractFiles(), std::vector<std::string>{});
        EXPECT_EQ(filesBelow(tree), std::vector<std::string>{});
      });
      EXPECT_GT(n, 10u);
      // The creation that commits mirrors both files.
      setup();
      // A committed run through InTransaction copies both line files into the contract's tree and
      // mirrors both into the central one.
      InTransaction(create);
      EXPECT_EQ(ContractFiles().size(), 2u);
      EXPECT_EQ(filesBelow(tree).size(), 2u);
      // The attachment rows of the committed creation are deleted before the next mode, because
      // setup clears only files.
      Exec("DELETE FROM ATTACHMENT");
    }
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(QuotationSweep);

}  // namespace
}  // namespace quotation_test
