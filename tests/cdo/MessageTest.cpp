// The message as a real SMTP server receives it, parsed by Python's email package, and the same message
// written to the pickup folder.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "MailFixture.h"
#include "Transport.h"
#include "com/Registry.h"

using nlohmann::json;

namespace mailtest {
namespace {

const std::string kSubject = "Vertrag 17 – Bestätigung 価格";  // not ASCII: RFC 2047
const std::string kBody = "Guten Tag Jürgen,\r\n\r\nder Preis beträgt 12 € (価格).\r\n";
// The length 14 keeps the embedded NUL byte; the constructor that takes only a const char* would
// stop at it. The CR LF, dot, CR LF in the middle is SMTP's end-of-data sequence, so the
// attachment must get through unchanged.
const std::string kBinary("PDF\0\xff\xfe\r\n.\r\nend", 14);

class MessageTest : public MailTest {
 protected:
  // A message of two attachments: one named by the part after the last "\", one by the whole path.
  std::shared_ptr<cdo::Message> TwoAttachments() {
    // On POSIX a backslash is an ordinary character, so this creates a single file whose name
    // contains the backslashes.
    File("x\\y\\Bericht.pdf", kBinary);
    File("notes.txt", "Zeile 1\r\nZeile 2\r\n");
    // The working directory changes for the whole process, so the relative "notes.txt" below
    // resolves inside this test's folder.
    EXPECT_EQ(::chdir(Dir().c_str()), 0);
    auto m = cdo::Message::New();
    m->SetFrom("sender@example.com");
    m->SetTo("receiver@example.com");
    m->SetSubject(kSubject);
    m->SetTextBody(kBody);
    // The expected filename Bericht.pdf shows that only the part after the last backslash is used
    // as the attachment name.
    m->AddAttachment(Dir() + "/x\\y\\Bericht.pdf");
    m->AddAttachment("notes.txt");
    return m;
  }
};

void ExpectLayout(const json& mail) {
  EXPECT_EQ(mail["header_names"],
            json({"Date", "From", "To", "Subject", "Message-Id", "MIME-Version", "Content-Type"}));
  // The Message-Id must be 32 lowercase hex digits at the sender's domain.
  EXPECT_TRUE(std::regex_match(mail["message_id"].get<std::string>(), std::regex("<[0-9a-f]{32}@example\\.com>")))
      << mail["message_id"];
  EXPECT_EQ(mail["from"], "sender@example.com");
  EXPECT_EQ(mail["to"], "receiver@example.com");
  EXPECT_EQ(mail["subject"], kSubject);
  // The header as written must hold a base64 encoded word, because the subject is not ASCII.
  EXPECT_NE(mail["raw_subject"].get<std::string>().find("=?UTF-8?B?"), std::string::npos) << mail["raw_subject"];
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
  // The text body has no Content-Disposition, while each attachment part does.
  EXPECT_EQ(parts[0]["disposition"], "");
  EXPECT_EQ(parts[0]["text"], kBody);
  EXPECT_EQ(parts[1]["content_type"], "application/pdf");
  EXPECT_EQ(parts[1]["transfer_encoding"], "base64");
  EXPECT_EQ(parts[1]["raw_disposition"], "attachment; filename=Bericht.pdf");
  EXPECT_EQ(parts[1]["filename"], "Bericht.pdf");
  // The decoded attachment in hex must match all 14 bytes of kBinary, including the NUL and the
  // dot line.
  EXPECT_EQ(parts[1]["hex"], "50444600fffe0d0a2e0d0a656e64");
  EXPECT_EQ(parts[2]["content_type"], "text/plain");
  EXPECT_EQ(parts[2]["charset"], "utf-8");
  EXPECT_EQ(parts[2]["raw_disposition"], "attachment; filename=notes.txt");
  EXPECT_EQ(parts[2]["text"], "Zeile 1\r\nZeile 2\r\n");
  for (auto& p : parts) EXPECT_EQ(p["defects"], json::array());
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

// One composition, two transports: the relay stores exactly the bytes the pickup file holds (the relay adds
// no header of its own here, and libcurl's dot-stuffing is undone by the server).
TEST_F(MessageTest, ThePickupFolderGetsTheBytesTheRelayGets) {
  SmtpServer server;
  File("dots.txt", ".\r\n..\r\n.x\r\n");
  // The body begins with a line that holds only a dot, and the attachment has lone dots and double
  // dots; SMTP dot-stuffing changes both.
  cdo::detail::MailContent mail{"Jane Doe <sender@example.com>", "receiver@example.com", kSubject, ".\r\n" + kBody, {}};
  mail.attachments.push_back({"dots.txt", ".\r\n..\r\n.x\r\n"});
  // A fixed timestamp makes the Date header known, so it can be checked below.
  const std::string bytes = cdo::detail::RenderMessage(mail, 1797500000);
  cdo::detail::TransportSettings relay;
  relay.server = "127.0.0.1";
  relay.port = server.Port();
  // Only server and port are set, so the relay is reached without a login.
  cdo::detail::SendToRelay(bytes, mail.from, mail.to, relay);
  cdo::detail::WriteToPickup(bytes, PickupDir());
  std::vector<std::string> others;
  auto files = PickupFiles(&others);
  ASSERT_EQ(files.size(), 1u);
  // Writing to pickup must leave only the finished .eml, with no temporary file next to it.
  EXPECT_EQ(others, std::vector<std::string>{});  // no temporary file is left
  EXPECT_TRUE(std::regex_match(std::filesystem::path(files[0]).filename().string(), std::regex("[0-9a-f]{32}\\.eml")));
  ASSERT_EQ(server.Messages().size(), 1u);
  // Both copies must equal the rendered bytes, which shows that the server removed the dots
  // libcurl added.
  EXPECT_EQ(server.Messages()[0].data, bytes);
  EXPECT_EQ(ReadFile(files[0]), bytes);
  EXPECT_NE(bytes.find("Date: Thu, 17 Dec 2026 "), std::string::npos);
  json parsed = ParseMail(files[0]);
  EXPECT_EQ(parsed["defects"], json::array());
  EXPECT_EQ(parsed["parts"][1]["text"], ".\r\n..\r\n.x\r\n");
}

// Every mail has a Message-ID of its own, in the sender's domain.
TEST_F(MailTest, EveryMailHasAMessageIdOfItsOwn) {
  UsePickup();
  auto m = cdo::Message::New();
  m->SetFrom("Quor <quor@buyer.example>");
  m->SetTo("b@example.com");
  // The same message object is sent 20 times; the set must end with 20 entries, so no Message-ID
  // repeats.
  for (int i = 0; i < 20; ++i) m->Send();
  std::set<std::string> ids;
  for (const auto& f : PickupFiles()) {
    std::string id = ParseMail(f)["message_id"];
    EXPECT_TRUE(std::regex_match(id, std::regex("<[0-9a-f]{32}@buyer\\.example>"))) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 20u);
}

// The address forms a caller may write, as the header carries them and a mail program reads them back.
TEST_F(MailTest, AddressesArriveAsWritten) {
  // Surrounding spaces are trimmed, and an address given only in angle brackets comes back bare.
  struct Case {
    const char* set;
    const char* read;
  } cases[] = {
      {"b@example.com", "b@example.com"},
      {"  b@example.com  ", "b@example.com"},
      {"Jane Doe <b@example.com>", "Jane Doe <b@example.com>"},
      {"\"Doe, Jane\" <b@example.com>", "\"Doe, Jane\" <b@example.com>"},
      {"Jürgen Müller <b@example.com>", "Jürgen Müller <b@example.com>"},
      {"<b@example.com>", "b@example.com"},
  };
  UsePickup();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    std::error_code ec;
    // Each case starts from an empty pickup folder, so exactly one file is expected; the
    // error_code lets a folder that does not exist yet pass.
    std::filesystem::remove_all(PickupDir(), ec);
    auto m = cdo::Message::New();
    m->SetFrom(c.set);
    m->SetTo(c.set);
    m->Send();
    auto files = PickupFiles();
    ASSERT_EQ(files.size(), 1u);
    json mail = ParseMail(files[0]);
    EXPECT_EQ(mail["to"], c.read);
    EXPECT_EQ(mail["from"], c.read);
    EXPECT_EQ(mail["defects"], json::array());
  }
}

TEST_F(MessageTest, EachMailIsANewFile) {
  UsePickup();
  auto m = cdo::Message::New();
  m->SetFrom("a@example.com");
  m->SetTo("b@example.com");
  m->Send();
  // A second Send of the same object writes a second file. A message with no subject and no body
  // still has one empty text part.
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
  // File creates parent folders as needed; in the backslash case the whole string is one file
  // name.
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

// Quotes and semicolons force a quoted filename with backslash escapes. Non-ASCII forces RFC 2231
// filename* in percent-encoded UTF-8, folded onto a tab-indented line.
INSTANTIATE_TEST_SUITE_P(
    Names, AttachmentNames,
    ::testing::Values(NameCase{"sub/plain.txt", "plain.txt", "attachment; filename=plain.txt"},
                      NameCase{"C:\\Dokumente\\a\\b.txt", "b.txt", "attachment; filename=b.txt"},
                      NameCase{"say \"hi\".txt", "say \"hi\".txt", "attachment; filename=\"say \\\"hi\\\".txt\""},
                      NameCase{"semi;colon = x.txt", "semi;colon = x.txt",
                               "attachment; filename=\"semi;colon = x.txt\""},
                      NameCase{"Preisübersicht 価格.txt", "Preisübersicht 価格.txt",
                               "attachment;\r\n\tfilename*=UTF-8''Preis%C3%BCbersicht%20%E4%BE%A1%E6%A0%BC.txt"}));

TEST_F(MailTest, ByMemberNameAsAScriptHostDrivesIt) {
  UsePickup();
  // Creates the object by its class name and drives it only by member names, the way a script host
  // does.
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

// Subjects that stand as they are, and subjects that travel as encoded words or on folded lines, read back
// whole.
TEST_F(MailTest, SubjectsArriveWhole) {
  std::string longText = "Größe";
  // "Größe" plus 40 repeats of " 価格 Größe": not ASCII, and long enough to need several encoded
  // words.
  for (int i = 0; i < 40; ++i) longText += " 価格 Größe";
  struct Case {
    std::string subject;
    bool plain;
  } cases[] = {
      {"Contract 17/3 expires", true},
      {"", true},
      {"Tab\there", true},
      {longText, false},
      {std::string(990, 'x'), false},  // longer than a header line may be: folded after the name
      {std::string(300, 'y') + " " + std::string(800, 'z'), false},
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
    // The header as written must equal the subject exactly for the plain cases, and must differ
    // for the encoded or folded ones.
    EXPECT_EQ(mail["raw_subject"] == c.subject, c.plain) << mail["raw_subject"];
    EXPECT_EQ(mail["defects"], json::array());
    const std::string data = ReadFile(files[0]);
    // Every line between CR LFs must stay within 998 characters. "Subject: " (9) plus 990 x's is
    // 999, so that subject has to be folded.
    for (size_t at = 0, end; (end = data.find("\r\n", at)) != std::string::npos; at = end + 2)
      EXPECT_LE(end - at, 998u);
  }
}

}  // namespace
}  // namespace mailtest
