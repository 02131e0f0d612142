// A fresh installation from zeqo init mails to its pickup folder without a server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "SmtpServer.h"
#include "ZeqoHost.h"

namespace fs = std::filesystem;

namespace mailtest {
namespace {

TEST(ZeqoInit, AFreshInstallationMailsToItsPickupFolder) {
  std::string dir = (fs::temp_directory_path() / "zeqo-mail-init-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const char* registry = std::getenv("ZEQO_REGISTRY");
  const std::string savedRegistry = registry ? registry : "";
  ::unsetenv("ZEQO_REGISTRY");
  ::setenv("ZEQO_CONFIG", (dir + "/config.json").c_str(), 1);

  auto init = zeqo_test::RunZeqo({"init", "--dir", dir});
  EXPECT_EQ(init.exitCode, 0) << init.out << init.err;
  auto sent = zeqo_test::RunZeqo({"script"}, R"({"new": "CDO.Message", "as": "m"}
{"put": "m", "member": "From", "value": "quor@localhost"}
{"put": "m", "member": "To", "value": "buyer@example.com"}
{"put": "m", "member": "Subject", "value": "Erste Mail"}
{"put": "m", "member": "TextBody", "value": "Grüße"}
{"call": "m", "member": "Send", "args": []}
)");
  EXPECT_EQ(sent.exitCode, 0) << sent.out << sent.err;
  std::vector<std::string> files;
  for (auto& e : fs::directory_iterator(dir + "/mail/pickup")) files.push_back(e.path().string());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(fs::path(files[0]).extension(), ".eml");
  auto mail = ParseMail(files[0]);
  EXPECT_EQ(mail["to"], "buyer@example.com");
  EXPECT_EQ(mail["parts"][0]["text"], "Grüße");

  ::unsetenv("ZEQO_CONFIG");
  if (!savedRegistry.empty()) ::setenv("ZEQO_REGISTRY", savedRegistry.c_str(), 1);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace mailtest
