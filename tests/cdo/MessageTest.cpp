// The message as a real SMTP server receives it, parsed by Python's email package, and the same message
// written to the pickup folder.
#include <gtest/gtest.h>

#include <regex>

#include "MailFixture.h"
#include "com/Registry.h"

using nlohmann::json;

namespace mailtest {
namespace {

const std::string kSubject = "Vertrag 17 – Bestätigung 価格";  // not ASCII: RFC 2047
const std::string kBody = "Guten Tag Jürgen,\r\n\r\nder Preis beträgt 12 € (価格).\r\n";
const std::string kBinary("PDF\0\xff\xfe\r\n.\r\nend", 14);

class MessageTest : public MailTest {
 protected:
  // A message of two attachments: one named by the part after the last "\", one by the whole path.
  std::shared_ptr<cdo::Message> TwoAttachments() {
    File("x\\y\\Bericht.pdf", kBinary);
    File("notes.txt", "Zeile 1\r\nZeile 2\r\n");
    EXPECT_EQ(::chdir(Dir().c_str()), 0);
    auto m = cdo::Message::New();
    m->SetFrom("sender@example.com");
    m->SetTo("receiver@example.com");
    m->SetSubject(kSubject);
    m->SetTextBody(kBody);
    m->AddAttachment(Dir() + "/x\\y\\Bericht.pdf");
    m->AddAttachment("notes.txt");
    return m;
  }
};

void ExpectLayout(const json& mail) {
  EXPECT_EQ(mail["header_names"], json({"Content-Type", "Date", "From", "To", "Subject", "MIME-Version"}));
  EXPECT_EQ(mail["from"], "sender@example.com");
  EXPECT_EQ(mail["to"], "receiver@example.com");
  EXPECT_EQ(mail["subject"], kSubject);
  EXPECT_EQ(mail["raw_subject"].get<std::string>().rfind("=?UTF-8?B?", 0), 0u) << mail["raw_subject"];
  EXPECT_TRUE(mail["date_valid"]) << mail["date"];
  EXPECT_EQ(mail["mime_version"], "1.0");
  EXPECT_EQ(mail["content_type"], "multipart/mixed");
  EXPECT_TRUE(mail["crlf_only"]);
  EXPECT_EQ(mail["defects"], json::array());
  const json& parts = mail["parts"];
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0]["content_type"], "text/plain");
  EXPECT_EQ(parts[0]["charset"], "utf-8");
  EXPECT_EQ(parts[0]["transfer_encoding"], "base64");
  EXPECT_EQ(parts[0]["disposition"], "");
  EXPECT_EQ(parts[0]["text"], kBody);
  EXPECT_EQ(parts[1]["content_type"], "text/plain");
  EXPECT_EQ(parts[1]["transfer_encoding"], "base64");
  EXPECT_EQ(parts[1]["raw_disposition"], "attachment; filename=\"Bericht.pdf\"");
  EXPECT_EQ(parts[1]["filename"], "Bericht.pdf");
  EXPECT_EQ(parts[1]["hex"], "50444600fffe0d0a2e0d0a656e64");
  EXPECT_EQ(parts[2]["raw_disposition"], "attachment; filename=\"notes.txt\"");
  EXPECT_EQ(parts[2]["text"], "Zeile 1\r\nZeile 2\r\n");
  for (auto& p : parts) EXPECT_EQ(p["defects"], json::array());
}

// The message with its boundary and date replaced, for comparing two renderings.
std::string Normalised(std::string data) {
  std::smatch m;
  if (std::regex_search(data, m, std::regex("boundary=([-0-9A-Za-z]+)"))) {
    const std::string b = m[1];
    for (size_t at; (at = data.find(b)) != std::string::npos;) data.replace(at, b.size(), "BOUNDARY");
  }
  return std::regex_replace(data, std::regex("Date: [^\r]*"), "Date: (date)");
}

TEST_F(MessageTest, TheRelayReceivesTheLayout) {
  SmtpServer server;
  UseRelay(server);
  TwoAttachments()->Send();
  auto got = server.Messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].from, "sender@example.com");
  EXPECT_EQ(got[0].to, std::vector<std::string>{"receiver@example.com"});
  ExpectLayout(ParseMail(got[0].path));
}

TEST_F(MessageTest, ThePickupFolderGetsTheBytesTheRelayGets) {
  SmtpServer server;
  UseRelay(server);
  TwoAttachments()->Send();
  UsePickup();
  TwoAttachments()->Send();
  std::vector<std::string> others;
  auto files = PickupFiles(&others);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(others, std::vector<std::string>{});  // no temporary file is left
  EXPECT_TRUE(std::regex_match(std::filesystem::path(files[0]).filename().string(), std::regex("[0-9a-f]{32}\\.eml")));
  ExpectLayout(ParseMail(files[0]));
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_EQ(Normalised(ReadFile(files[0])), Normalised(server.Messages()[0].data));
}

TEST_F(MessageTest, EachMailIsANewFile) {
  UsePickup();
  auto m = cdo::Message::New();
  m->SetFrom("a@example.com");
  m->SetTo("b@example.com");
  m->Send();
  m->Send();
  auto files = PickupFiles();
  ASSERT_EQ(files.size(), 2u);
  json mail = ParseMail(files[0]);
  EXPECT_EQ(mail["subject"], "");
  ASSERT_EQ(mail["parts"].size(), 1u);
  EXPECT_EQ(mail["parts"][0]["text"], "");
}

// File names that the header must carry whole: quoted, escaped or encoded.
struct NameCase {
  const char* path;
  const char* fileName;
  const char* disposition;
};

class AttachmentNames : public MailTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(AttachmentNames, TheNameArrivesWhole) {
  const NameCase& c = GetParam();
  File(c.path, "x");
  UsePickup();
  auto m = cdo::Message::New();
  m->SetFrom("a@example.com");
  m->SetTo("b@example.com");
  m->AddAttachment(Dir() + "/" + c.path);
  m->Send();
  auto files = PickupFiles();
  ASSERT_EQ(files.size(), 1u);
  json part = ParseMail(files[0])["parts"][1];
  EXPECT_EQ(part["filename"], c.fileName);
  EXPECT_EQ(part["raw_disposition"], c.disposition);
  EXPECT_EQ(part["defects"], json::array());
  EXPECT_EQ(part["text"], "x");
}

INSTANTIATE_TEST_SUITE_P(
    Names, AttachmentNames,
    ::testing::Values(NameCase{"sub/plain.txt", "plain.txt", "attachment; filename=\"plain.txt\""},
                      NameCase{"C:\\Dokumente\\a\\b.txt", "b.txt", "attachment; filename=\"b.txt\""},
                      NameCase{"say \"hi\".txt", "say \"hi\".txt", "attachment; filename=\"say \\\"hi\\\".txt\""},
                      NameCase{"semi;colon = x.txt", "semi;colon = x.txt",
                               "attachment; filename=\"semi;colon = x.txt\""},
                      NameCase{"Preisübersicht 価格.txt", "Preisübersicht 価格.txt",
                               "attachment; filename*=UTF-8''Preis%C3%BCbersicht%20%E4%BE%A1%E6%A0%BC.txt"}));

TEST_F(MailTest, ByMemberNameAsAScriptHostDrivesIt) {
  UsePickup();
  com::ObjectPtr m = com::CreateObject("CDO.Message");
  EXPECT_STREQ(m->ClassName(), "CDO.Message");
  com::PutProperty(m, "From", com::Variant("a@example.com"));
  com::PutProperty(m, "To", com::Variant("Jane Doe <b@example.com>"));
  com::PutProperty(m, "Subject", com::Variant("Plain subject"));
  com::PutProperty(m, "TextBody", com::Variant("Body"));
  EXPECT_EQ(com::GetProperty(m, "To").ToString(), "Jane Doe <b@example.com>");
  com::CallMethod(m, "Send");
  auto files = PickupFiles();
  ASSERT_EQ(files.size(), 1u);
  json mail = ParseMail(files[0]);
  EXPECT_EQ(mail["to"], "Jane Doe <b@example.com>");
  EXPECT_EQ(mail["raw_subject"], "Plain subject");
  EXPECT_EQ(mail["parts"][0]["text"], "Body");
}

}  // namespace
}  // namespace mailtest

namespace mailtest {
namespace {

// Subjects that stand as they are, and subjects that travel as encoded words, read back whole.
TEST_F(MailTest, SubjectsArriveWhole) {
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += "Größe 価格 ";
  struct Case {
    std::string subject;
    bool plain;
  } cases[] = {
      {"Contract 17/3 expires", true},
      {"", true},
      {"Looks like =?UTF-8?B?eA==?= but is text", false},
      {"Tab\there", false},
      {longText, false},
      {std::string(990, 'x'), false},  // longer than a header line may be
  };
  UsePickup();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject);
    std::error_code ec;
    std::filesystem::remove_all(PickupDir(), ec);
    auto m = cdo::Message::New();
    m->SetFrom("a@example.com");
    m->SetTo("b@example.com");
    m->SetSubject(c.subject);
    m->Send();
    auto files = PickupFiles();
    ASSERT_EQ(files.size(), 1u);
    json mail = ParseMail(files[0]);
    EXPECT_EQ(mail["subject"], c.subject);
    EXPECT_EQ(mail["raw_subject"] == c.subject, c.plain) << mail["raw_subject"];
    EXPECT_EQ(mail["defects"], json::array());
    const std::string data = ReadFile(files[0]);
    for (size_t at = 0, end; (end = data.find("\r\n", at)) != std::string::npos; at = end + 2)
      EXPECT_LE(end - at, 998u);
  }
}

}  // namespace
}  // namespace mailtest
