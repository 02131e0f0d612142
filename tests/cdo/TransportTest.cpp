// Input that would break the header, the relay's login and refusals, and the transport configuration.
#include <gtest/gtest.h>

#include "MailFixture.h"

namespace mailtest {
namespace {

// Builds a complete, sendable message: one sender, one receiver, a subject and a text body. Each
// test changes at most one field of it.
std::shared_ptr<cdo::Message> Simple() {
  auto m = cdo::Message::New();
  m->SetFrom("sender@example.com");
  m->SetTo("receiver@example.com");
  m->SetSubject("Subject");
  m->SetTextBody("Body");
  return m;
}

// TLS is switched on because the server accepts AUTH only over TLS.
SmtpOptions WithLogin(const std::string& user, const std::string& password) {
  SmtpOptions o;
  o.tls = true;
  o.user = user;
  o.password = password;
  return o;
}

// `what` names the instance, `set` applies the value that must be refused, and `number` and
// `description` are the error it must raise.
struct HostileCase {
  const char* what;
  std::function<void(cdo::Message&, const std::string& dir)> set;
  int32_t number;
  const char* description;
};

class HostileInput : public MailTest, public ::testing::WithParamInterface<HostileCase> {};

// The refused value is neither kept nor sent: the server gets the message as it was before, and no one else.
TEST_P(HostileInput, IsRefusedAndNothingOfItIsSent) {
  // The file with the hostile name really exists in Dir(). The "file name" case is therefore
  // refused for its name and not as an unreadable file. The "missing file" case uses a name that
  // was never created.
  File("a\"b\r\nBcc: x@y.txt", "planted");
  SmtpServer server;
  UseRelay(server);
  auto m = Simple();
  com::Error e = Caught([&] { GetParam().set(*m, Dir()); });
  EXPECT_EQ(e.Number(), GetParam().number);
  EXPECT_EQ(e.Source(), "CDO.Message");
  EXPECT_EQ(e.Description(), GetParam().description);
  // Sending after the refusal shows that the refused value changed nothing: the server gets
  // exactly the message Simple built.
  m->Send();
  auto got = server.Messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].from, "sender@example.com");
  EXPECT_EQ(got[0].to, std::vector<std::string>{"receiver@example.com"});
  // The raw bytes are searched, so the injected header and the planted address show up even
  // outside a header the parser would report.
  EXPECT_EQ(got[0].data.find("Bcc"), std::string::npos);
  EXPECT_EQ(got[0].data.find("x@y"), std::string::npos);
  auto mail = ParseMail(got[0].path);
  EXPECT_EQ(mail["subject"], "Subject");
  // A single part means the refused attachment was not added alongside the body.
  EXPECT_EQ(mail["parts"].size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileInput,
    ::testing::Values(
        HostileCase{"subject", [](cdo::Message& m, auto&) { m.SetSubject("Hello\r\nBcc: x@y"); }, cdo::err::BadHeader,
                    "The subject holds a line break"},
        HostileCase{"subject LF", [](cdo::Message& m, auto&) { m.SetSubject("Hello\nBcc: x@y"); }, cdo::err::BadHeader,
                    "The subject holds a line break"},
        HostileCase{"receiver", [](cdo::Message& m, auto&) { m.SetTo("receiver@example.com\r\nBcc: x@y"); },
                    cdo::err::BadHeader, "The receiver address holds a line break or a control character"},
        HostileCase{"sender", [](cdo::Message& m, auto&) { m.SetFrom("sender@example.com\rBcc: x@y"); },
                    cdo::err::BadHeader, "The sender address holds a line break or a control character"},
        HostileCase{"receiver list", [](cdo::Message& m, auto&) { m.SetTo("receiver@example.com> <x@y"); },
                    cdo::err::BadHeader, "The receiver \"receiver@example.com> <x@y\" is not a mail address"},
        // One address per field: a second address, a list or a group is refused whole.
        HostileCase{"receiver and a second address",
                    [](cdo::Message& m, auto&) { m.SetTo("Ra <receiver@example.com>, x@y"); }, cdo::err::BadHeader,
                    "The receiver \"Ra <receiver@example.com>, x@y\" is not a mail address"},
        HostileCase{"text after the address",
                    [](cdo::Message& m, auto&) { m.SetTo("Ra <receiver@example.com> x@y"); }, cdo::err::BadHeader,
                    "The receiver \"Ra <receiver@example.com> x@y\" is not a mail address"},
        HostileCase{"a second address before", [](cdo::Message& m, auto&) { m.SetTo("x@y, Ra <receiver@example.com>"); },
                    cdo::err::BadHeader, "The receiver \"x@y, Ra <receiver@example.com>\" is not a mail address"},
        HostileCase{"bare list", [](cdo::Message& m, auto&) { m.SetTo("receiver@example.com,x@y"); },
                    cdo::err::BadHeader, "The receiver \"receiver@example.com,x@y\" is not a mail address"},
        HostileCase{"group", [](cdo::Message& m, auto&) { m.SetTo("g:receiver@example.com,x@y;"); },
                    cdo::err::BadHeader, "The receiver \"g:receiver@example.com,x@y;\" is not a mail address"},
        HostileCase{"address in the name", [](cdo::Message& m, auto&) { m.SetTo("x@y <receiver@example.com>"); },
                    cdo::err::BadHeader, "The receiver \"x@y <receiver@example.com>\" is not a mail address"},
        HostileCase{"sender and a second address",
                    [](cdo::Message& m, auto&) { m.SetFrom("Ra <sender@example.com>, x@y"); }, cdo::err::BadHeader,
                    "The sender \"Ra <sender@example.com>, x@y\" is not a mail address"},
        HostileCase{"file name",
                    [](cdo::Message& m, const std::string& dir) { m.AddAttachment(dir + "/a\"b\r\nBcc: x@y.txt"); },
                    cdo::err::BadAttachment,
                    "The attachment's file name is empty, \".\" or \"..\", or holds a control character"},
        HostileCase{"no name", [](cdo::Message& m, const std::string& dir) { m.AddAttachment(dir + "/"); },
                    cdo::err::BadAttachment,
                    "The attachment's file name is empty, \".\" or \"..\", or holds a control character"},
        HostileCase{"missing file", [](cdo::Message& m, const std::string& dir) { m.AddAttachment(dir + "/x@y.txt"); },
                    cdo::err::BadAttachment, "Cannot read the attachment \"x@y.txt\": No such file or directory"}),
    [](const auto& info) {
      // A generated test name may hold only letters, digits and underscores, so every other
      // character becomes '_': "subject LF" gives "subject_LF". The `what` values are distinct, so
      // the names stay unique.
      std::string n = info.param.what;
      for (auto& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

// The receiver is checked before the sender. With only From set, the error names the receiver.
// After From is cleared to "" and To is set, it names the sender, so an empty sender counts as
// none.
TEST_F(MailTest, AMessageNeedsAReceiverAndASender) {
  UsePickup();
  auto m = cdo::Message::New();
  m->SetFrom("sender@example.com");
  com::Error e = Caught([&] { m->Send(); });
  EXPECT_EQ(e.Number(), cdo::err::BadHeader);
  EXPECT_EQ(e.Description(), "The message has no receiver");
  m->SetFrom("");
  m->SetTo("receiver@example.com");
  e = Caught([&] { m->Send(); });
  EXPECT_EQ(e.Description(), "The message has no sender");
  // Neither refused send left a file in the pickup folder.
  EXPECT_EQ(PickupFiles().size(), 0u);
}

TEST_F(MailTest, TheRelayLogsInOverStartTls) {
  // This server offers STARTTLS and accepts only this user and password, and it records the login
  // of each stored message.
  SmtpServer server(WithLogin("mailer", "S3cret-pa55"));
  UseRelay(server, "mailer", "S3cret-pa55");
  Simple()->Send();
  auto got = server.Messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].login, "mailer");
}

TEST_F(MailTest, ARefusedLoginNamesTheUserAndNeverThePassword) {
  SmtpServer server(WithLogin("mailer", "S3cret-pa55"));
  UseRelay(server, "mailer", "Wrong-pa55word");
  // The wrong password gives LoginRefused rather than SendFailed. The description must name the
  // user and the relay's host and port.
  com::Error e = Caught([&] { Simple()->Send(); });
  EXPECT_EQ(e.Number(), cdo::err::LoginRefused);
  EXPECT_EQ(e.Source(), "CDO.Message");
  EXPECT_NE(e.Description().find("The mail server refused the login of the user \"mailer\""), std::string::npos)
      << e.Description();
  EXPECT_NE(e.Description().find("(relay 127.0.0.1:" + std::to_string(server.Port()) + ")"), std::string::npos);
  EXPECT_EQ(e.Description().find("Wrong-pa55word"), std::string::npos);
  // Nothing is stored, because the login fails before any message data is sent.
  EXPECT_EQ(e.Description().find("V3JvbmctcGE1NXdvcmQ"), std::string::npos);  // nor its base64
  EXPECT_EQ(server.Messages().size(), 0u);
}

TEST_F(MailTest, ALoginIsNeverSentWithoutTls) {
  // The credentials are configured, but the server offers no STARTTLS. The send must stop before
  // AUTH, so it fails with SendFailed and the password appears nowhere in the description.
  SmtpServer server;  // offers no STARTTLS
  UseRelay(server, "mailer", "S3cret-pa55");
  com::Error e = Caught([&] { Simple()->Send(); });
  EXPECT_EQ(e.Number(), cdo::err::SendFailed);
  EXPECT_NE(e.Description().find("offers no STARTTLS, and a login is sent only over TLS"), std::string::npos)
      << e.Description();
  EXPECT_EQ(e.Description().find("S3cret"), std::string::npos);
  EXPECT_EQ(server.Messages().size(), 0u);
}

TEST_F(MailTest, AReceiverTheRelayRefusesFailsTheSend) {
  SmtpOptions refusing;
  refusing.refuse = {"receiver@example.com"};
  // The server answers RCPT for this address with 550.
  SmtpServer server(refusing);
  UseRelay(server);
  com::Error e = Caught([&] { Simple()->Send(); });
  EXPECT_EQ(e.Number(), cdo::err::SendFailed);
  // The single refused receiver fails the whole send, and the relay's host and port are appended
  // to the server's reply.
  EXPECT_EQ(e.Description(), "The mail server did not take the message: RCPT failed: 550 (relay 127.0.0.1:" +
                                 std::to_string(server.Port()) + ")");
  EXPECT_EQ(server.Messages().size(), 0u);
}

TEST_F(MailTest, ARelayThatIsNotThereFailsTheSend) {
  int port = 0;
  {
    // The server is started only to get a port. Leaving the block closes its input and waits for
    // it, so nothing is listening there any more.
    SmtpServer gone;
    port = gone.Port();
  }
  Configure(R"({"TRANSPORT": "smtp", "SMTPSERVER": "127.0.0.1", "SMTPPORT": )" + std::to_string(port) + "}");
  com::Error e = Caught([&] { Simple()->Send(); });
  EXPECT_EQ(e.Number(), cdo::err::SendFailed);
  // rfind with position 0 tests for a prefix. Only the start of the description is checked, not
  // what follows it.
  EXPECT_EQ(e.Description().rfind("The mail server did not take the message: ", 0), 0u) << e.Description();
}

struct ConfigCase {
  const char* section;
  const char* description;
};

class TransportConfiguration : public MailTest, public ::testing::WithParamInterface<ConfigCase> {};

// Each bad configuration fails with NotConfigured when Send is called. No server is started, so
// these tests need no network.
TEST_P(TransportConfiguration, IsRefusedBeforeAnythingIsSent) {
  Configure(GetParam().section);
  com::Error e = Caught([&] { Simple()->Send(); });
  EXPECT_EQ(e.Number(), cdo::err::NotConfigured);
  EXPECT_EQ(e.Description(), std::string("The mail transport is not configured: ") + GetParam().description);
}

// "sendmail" and a missing TRANSPORT are refused. "SMTP" in upper case passes the transport check,
// since its error is the missing SMTPSERVER. A missing host and "relay/x@evil" give the same
// error. 70000 is above the 16-bit port range. Text ports, Boolean TLS values and timeouts outside
// 1 to 3600 are refused by type or by range.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransportConfiguration,
    ::testing::Values(
        ConfigCase{"{}", "the entry \"TRANSPORT\" of the section \"MAIL\" must be \"smtp\" or \"pickup\""},
        ConfigCase{R"({"TRANSPORT": "sendmail"})",
                   "the entry \"TRANSPORT\" of the section \"MAIL\" must be \"smtp\" or \"pickup\""},
        ConfigCase{R"({"TRANSPORT": "pickup"})", "the entry \"PICKUPDIRECTORY\" of the section \"MAIL\" is empty"},
        ConfigCase{R"({"TRANSPORT": "SMTP"})", "the entry \"SMTPSERVER\" of the section \"MAIL\" names no host"},
        ConfigCase{R"({"TRANSPORT": "smtp", "SMTPSERVER": "relay/x@evil"})",
                   "the entry \"SMTPSERVER\" of the section \"MAIL\" names no host"},
        ConfigCase{R"({"TRANSPORT": "smtp", "SMTPSERVER": "relay", "SMTPPORT": 70000})",
                   "the entry \"SMTPPORT\" of the section \"MAIL\" is not a port number"},
        ConfigCase{R"({"TRANSPORT": "smtp", "SMTPSERVER": "relay", "SMTPPORT": "25x"})",
                   "the entry \"SMTPPORT\" of the section \"MAIL\" is not a port number"},
        ConfigCase{R"({"TRANSPORT": "smtp", "SMTPSERVER": "relay", "SMTPTLS": "ssl"})",
                   "the entry \"SMTPTLS\" of the section \"MAIL\" must be \"starttls\" or \"implicit\""},
        ConfigCase{R"({"TRANSPORT": "smtp", "SMTPSERVER": "relay", "SMTPTLS": true})",
                   "the entry \"SMTPTLS\" of the section \"MAIL\" must be \"starttls\" or \"implicit\""},
        ConfigCase{R"({"TRANSPORT": "smtp", "SMTPSERVER": "relay", "SMTPTIMEOUT": 0})",
                   "the entry \"SMTPTIMEOUT\" of the section \"MAIL\" is not a number of seconds from 1 to 3600"},
        ConfigCase{R"({"TRANSPORT": "smtp", "SMTPSERVER": "relay", "SMTPTIMEOUT": "30s"})",
                   "the entry \"SMTPTIMEOUT\" of the section \"MAIL\" is not a number of seconds from 1 to 3600"},
        ConfigCase{R"({"TRANSPORT": "smtp", "SMTPSERVER": "relay", "SMTPTIMEOUT": 3601})",
                   "the entry \"SMTPTIMEOUT\" of the section \"MAIL\" is not a number of seconds from 1 to 3600"}));

}  // namespace
}  // namespace mailtest
