// What a mail program makes of the parts and the subject: each attachment labelled with its media type (text
// with its charset), and a subject read back exactly as it was set.
#include <gtest/gtest.h>

#include "MailFixture.h"

using nlohmann::json;

namespace mailtest {
namespace {

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// A PDF of 6067 bytes with every kind of line end in it, which a text label would have a reader change.
std::string Pdf() {
  std::string pdf = "%PDF-1.4\r\n";
  for (int i = 0; pdf.size() < 6067; ++i) pdf += i % 3 == 0 ? "obj\n" : i % 3 == 1 ? "\r\xe2\x00" : std::string("\r\n\xff", 3);
  pdf.resize(6067);
  return pdf;
}

TEST_F(MailTest, ThePdfArrivesByteForByteThroughTheRelay) {
  SmtpServer server;
  UseRelay(server);
  const std::string pdf = Pdf();
  auto m = cdo::Message::New();
  m->SetFrom("a@example.com");
  m->SetTo("b@example.com");
  m->AddAttachment(File("Angebot.pdf", pdf));
  m->Send();
  ASSERT_EQ(server.Messages().size(), 1u);
  const json part = ParseMail(server.Messages()[0].path)["parts"][1];
  EXPECT_EQ(part["content_type"], "application/pdf");
  EXPECT_EQ(part["charset"], "");
  EXPECT_EQ(part["saved_hex"].get<std::string>().size(), 2 * 6067u);
  EXPECT_TRUE(part["saved_hex"] == Hex(pdf));  // not printed: 12134 digits
  EXPECT_EQ(part["defects"], json::array());
}

TEST_F(MailTest, EachAttachmentHasItsMediaType) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\r\n", 3);
  struct Case {
    std::string name, content, type, charset, shown;
  } cases[] = {
      {"Preis.txt", "12 \xe2\x82\xac\r\n", "text/plain", "utf-8", "12 \xe2\x82\xac\r\n"},  // "€"
      {"NOTES.TXT", "plain\r\n", "text/plain", "utf-8", "plain\r\n"},
      {"liste.csv", "a;b\r\n", "text/csv", "utf-8", "a;b\r\n"},
      {"bild.png", png, "image/png", "", ""},
      {"scan", "%PDF-1.7\r\n", "application/pdf", "", ""},             // no extension: by its content
      {"readme", "Gr\xc3\xbc\xc3\x9f" "e\n", "text/plain", "utf-8", "Gr\xc3\xbc\xc3\x9f" "e\n"},
      {"daten.zqx9", std::string("\0\x01\x02", 3), "application/octet-stream", "", ""},
      {"latin1.txt", "caf\xe9", "application/octet-stream", "", ""},  // a text in no charset that can be told
  };
  UsePickup();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    std::filesystem::remove_all(PickupDir(), ec);
    auto m = cdo::Message::New();
    m->SetFrom("a@example.com");
    m->SetTo("b@example.com");
    m->AddAttachment(File(c.name, c.content));
    m->Send();
    auto files = PickupFiles();
    ASSERT_EQ(files.size(), 1u);
    const json part = ParseMail(files[0])["parts"][1];
    EXPECT_EQ(part["content_type"], c.type);
    EXPECT_EQ(part["charset"], c.charset);
    EXPECT_EQ(part["hex"], Hex(c.content));
    EXPECT_EQ(part["shown"], c.shown);
    EXPECT_EQ(part["filename"], c.name);
    EXPECT_EQ(part["defects"], json::array());
  }
}

TEST_F(MailTest, ASubjectReachesTheReaderAsGiven) {
  std::string umlauts;  // two-byte characters, split across encoded words only between characters
  for (int i = 0; i < 30; ++i) umlauts += "\xc3\xbc";
  const std::string subjects[] = {
      "Price =?UTF-8?B?SGk=?= as text",
      "=?UTF-8?Q?x?=",
      "  two blanks before",
      "after\t ",
      "a \t b",
      "a  b",
      " Preis 12 \xe2\x82\xac ",
      "=?" + std::string(100, 'w') + " \xe4\xbe\xa1\xe6\xa0\xbc " + umlauts,
  };
  UsePickup();
  for (const std::string& subject : subjects) {
    SCOPED_TRACE(subject);
    std::error_code ec;
    std::filesystem::remove_all(PickupDir(), ec);
    auto m = cdo::Message::New();
    m->SetFrom("a@example.com");
    m->SetTo("b@example.com");
    m->SetSubject(subject);
    m->Send();
    auto files = PickupFiles();
    ASSERT_EQ(files.size(), 1u);
    const json mail = ParseMail(files[0]);
    EXPECT_EQ(mail["subject"], subject);
    EXPECT_EQ(mail["defects"], json::array());
    const std::string data = ReadFile(files[0]);
    for (size_t at = 0, end; (end = data.find("\r\n", at)) != std::string::npos; at = end + 2)
      EXPECT_LE(end - at, 78u);
  }
}

}  // namespace
}  // namespace mailtest
