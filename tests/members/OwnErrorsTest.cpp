// Members called by name as the web pages call them, their optional arguments left out: each answers its own
// error (number, source, wrapped description, and the log entry of that error), exactly as when the same
// arguments are passed as Missing.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ClassTable.h"
#include "Install/Install.h"
#include "LineFixture.h"
#include "com/Registry.h"

namespace {

using com::Variant;
using contractmts_test::Rec;

class OwnErrors : public contractmts_test::LineTest {
 protected:
  void CentralStorage(const std::string& mode) const {
    install::Configuration config = Inst().DatabaseConfig(ConnectionString());
    config.application = "Fenwa";
    config.parameters = {{"CENTRALFILESTORAGE", mode}, {"FILESTORAGEPATH", Dir() + "/central/"}};
    config.parametersAsGlobal = true;
    install::WriteConfiguration(Inst().ConfigPath(), config);
  }
};

TEST_P(OwnErrors, ALeftOutOptionalArgumentKeepsTheMembersError) {
  OnFreshThread([&] {
    Header(1);
    Header(2);
    Line(1, 1);
    Line(1, 2, {{"PRICE", "NULL"}});
    const int32_t attachment = Attach(1, 1, "terms.txt");
    struct Case {
      const char* progid;
      const char* member;
      std::vector<Variant> given;
      size_t arity;
      std::function<void()> setUp;
      int32_t number;
      bool wrapped;  // by the member's error handler; else raised by the binding, before the member runs
      const char* text;  // in the description
    } cases[] = {
        {"ZeqoUtility.General",
         "DateTime",
         {Variant(contract_test::Day(2026, 12, 16)), Variant("abc")},
         3,
         nullptr,
         13,
         true,
         " DESC: Type mismatch."},
        {"ZeqoGeneralMTS.Attachment",
         "GetAttachmentCount",
         {Variant(6), Variant("x")},
         5,
         nullptr,
         13,
         false,
         "Type mismatch (argument 2)"},
        {"ZeqoContractMTS.ContractLine",
         "UpdateContractLine",
         {Variant(1), Variant(Rec({{"SHIPTOADDR", "abc"}}))},
         3,
         nullptr,
         13,
         true,
         " DESC: Type mismatch."},
        // The header identifier that the member needs when no alert identifier is given.
        {"ZeqoGeneral.Alert",
         "SetExpiryFlagAndStatus",
         {Variant(true)},
         10,
         nullptr,
         449,
         true,
         " DESC: Argument not optional (argument 5)"},
        {"ZeqoContractMTS.Contract",
         "ChangeHeaderStatus",
         {contract_test::Arr({Variant("x")}), Variant(30)},
         3,
         nullptr,
         13,
         true,
         " DESC: Type mismatch."},
        {"ZeqoContractMTS.ContractLine",
         "ChangeLineStatus",
         {contract_test::Arr({Variant(1)}), Variant(10), Variant(2)},
         4,
         nullptr,
         13,
         true,
         " DESC: The line identifiers must be an array."},
        {"ZeqoUtility.FormCache", "UpdateCache", {Variant("notaform")}, 2, nullptr, 13, true, " DESC: Type mismatch."},
        {"ZeqoContractMTS.ContractLine",
         "CopyContractLine",
         {Variant(1), contract_test::Arr({Variant(2)}), Variant(true)},
         4,
         nullptr,
         13,
         true,
         "its PRICE is NULL"},
        {"ZeqoGeneralMTS.Attachment",
         "SyncFile",
         {Variant(6), Variant(1), Variant(attachment), Variant(std::to_string(attachment) + "_terms.txt")},
         6,
         [&] { CentralStorage("abc"); },
         13,
         true,
         " DESC: Type mismatch."},
        {"ZeqoGeneralMTS.Attachment",
         "CopyDocument",
         {Variant(6), Variant(1), Variant(2)},
         5,
         [&] { CentralStorage("abc"); },
         13,
         true,
         " DESC: Type mismatch."},
    };
    for (const auto& c : cases) {
      Configure(true, "2");
      if (c.setUp) c.setUp();
      members_test::Outcome answers[2];
      for (const bool asMissing : {false, true}) {
        SCOPED_TRACE(std::string(c.progid) + "." + c.member + (asMissing ? ", as Missing" : ", left out"));
        std::vector<Variant> args = c.given;
        if (asMissing) args.resize(c.arity, Variant::Missing());
        const size_t logged = LogLines().size();
        const members_test::Outcome& a = answers[asMissing] =
            members_test::Answered(com::CreateObject(c.progid), c.member, com::DispKind::Method, args);
        EXPECT_EQ(a.number, c.number);
        EXPECT_NE(a.description.find(c.text), std::string::npos) << a.description;
        if (!c.wrapped) {
          EXPECT_EQ(a.source, "");
        } else {
          // The member's error as its handler raised it, and logged it.
          EXPECT_EQ(a.source, "Vask Kelto Quor");
          EXPECT_NE(a.description.find(std::string(" METHOD: ") + c.progid + "." + c.member + "\r\n"),
                    std::string::npos)
              << a.description;
          const std::vector<std::string> log = LogLines();
          ASSERT_GT(log.size(), logged);
          EXPECT_NE(nlohmann::json::parse(log.back()).value("text", "").find(a.description), std::string::npos)
              << log.back();
        }
      }
      EXPECT_EQ(answers[0].description, answers[1].description) << c.member;
    }
  });
}

// The walk of every member with left-out arguments, on a database with a contract, a line and an attachment, so
// that members get past their connection to the arguments they convert.
TEST_P(OwnErrors, EveryMemberOnADatabaseAnswersLeftOutArgumentsAsMissing) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1);
    Attach(1, 1, "terms.txt");
    // Whatever a member does with relative paths stays in the installation's folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(Dir());
    members_test::ExpectLeftOutArgumentsAnswerAsMissing();
    std::filesystem::current_path(previous);
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(OwnErrors);

}  // namespace
