// A relay that speaks TLS from the first byte ("SMTPTLS": "implicit", the default on port 465), and the
// clear, bounded failures when the setting and the relay do not match.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>

#include "MailFixture.h"

namespace mailtest {
namespace {

constexpr const char* kPassword = "S3cret-pa55";

std::shared_ptr<cdo::Message> TlsMail(const std::string& dir = {}) {
  auto m = cdo::Message::New();
  m->SetFrom("sender@example.com");
  m->SetTo("Zoë Receiver <receiver@example.com>");
  m->SetSubject("Über TLS");
  m->SetTextBody("Body\r\n");
  if (!dir.empty()) m->AddAttachment(dir);
  return m;
}

std::string RelaySection(int port, const std::string& more) {
  return R"({"TRANSPORT": "smtp", "SMTPSERVER": "127.0.0.1", "SMTPPORT": )" + std::to_string(port) + more + "}";
}

std::string Login(const SmtpServer& server) {
  return R"(, "SMTPUSER": "mailer", "SMTPPASSWORD": ")" + std::string(kPassword) + R"(", "SMTPCAFILE": ")" +
         server.CaFile() + "\"";
}

TEST_F(MailTest, AMessageGoesToARelayThatSpeaksTlsFromTheFirstByte) {
  SmtpOptions o;
  o.implicitTls = true;
  o.user = "mailer";
  o.password = kPassword;
  SmtpServer server(o);
  Configure(RelaySection(server.Port(), R"(, "SMTPTLS": "Implicit")" + Login(server)));
  TlsMail(File("Bericht.csv", "a;b\r\n1;2\r\n"))->Send();

  auto got = server.Messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].login, "mailer");
  EXPECT_EQ(got[0].from, "sender@example.com");
  EXPECT_EQ(got[0].to, std::vector<std::string>{"receiver@example.com"});
  auto mail = ParseMail(got[0].path);
  EXPECT_EQ(mail["defects"], nlohmann::json::array());
  EXPECT_EQ(mail["subject"], "Über TLS");
  EXPECT_EQ(mail["to"], "Zoë Receiver <receiver@example.com>");
  ASSERT_EQ(mail["parts"].size(), 2u);
  EXPECT_EQ(mail["parts"][0]["shown"], "Body\r\n");
  EXPECT_EQ(mail["parts"][1]["filename"], "Bericht.csv");
  EXPECT_EQ(mail["parts"][1]["text"], "a;b\r\n1;2\r\n");
}

// The relay and the setting disagree, or the relay's certificate is not trusted: the send fails within the
// configured time-out (2 s here, far below the default), with libcurl's reason and never the password.
enum class Relay { Plain, Implicit, Silent };  // plain SMTP without STARTTLS; TLS from the first byte; mute

// Takes connections (the kernel's backlog) and never says or reads a thing.
class SilentRelay {
 public:
  SilentRelay() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(a.sin_port);
  }
  ~SilentRelay() { ::close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

struct MismatchCase {
  const char* what;
  Relay relay;
  const char* setting;  // the entries after SMTPPORT
  bool trusted;  // SMTPCAFILE names the relay's certificate
  const char* starts;  // the description's beginning
  friend void PrintTo(const MismatchCase& c, std::ostream* os) { *os << c.what; }
};

class TlsMismatch : public MailTest, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(TlsMismatch, FailsClearlyWithinTheTimeOut) {
  const MismatchCase& c = GetParam();
  SmtpOptions o;
  o.implicitTls = c.relay == Relay::Implicit;
  std::optional<SmtpServer> server;
  std::optional<SilentRelay> silent;
  if (c.relay == Relay::Silent) silent.emplace();
  else server.emplace(o);
  const int port = silent ? silent->Port() : server->Port();
  std::string more = std::string(c.setting) + R"(, "SMTPTIMEOUT": 2, "SMTPUSER": "mailer", "SMTPPASSWORD": ")" +
                     kPassword + "\"";
  if (c.trusted) more += R"(, "SMTPCAFILE": ")" + server->CaFile() + "\"";
  Configure(RelaySection(port, more));

  auto start = std::chrono::steady_clock::now();
  com::Error e = Caught([&] { TlsMail()->Send(); });
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(e.Number(), cdo::err::SendFailed);
  EXPECT_EQ(e.Source(), "CDO.Message");
  const std::string& d = e.Description();
  EXPECT_EQ(d.rfind(c.starts, 0), 0u) << d;
  // libcurl's reason between the layer's text and the relay's name.
  size_t relay = d.find(" (relay 127.0.0.1:" + std::to_string(port));
  ASSERT_NE(relay, std::string::npos) << d;
  EXPECT_GT(relay, std::string(c.starts).size() + 2) << d;
  EXPECT_EQ(d.find("S3cret"), std::string::npos) << d;
  EXPECT_LT(took, std::chrono::seconds(20)) << d;  // not the default 30 s
  if (server) {
    EXPECT_EQ(server->Messages().size(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsMismatch,
    ::testing::Values(
        MismatchCase{"plain relay on the implicit setting", Relay::Plain, R"(, "SMTPTLS": "implicit")", false,
                     "The mail server did not answer in TLS (\"SMTPTLS\" is \"implicit\": TLS from the first "
                     "byte): "},
        MismatchCase{"silent relay on the implicit setting", Relay::Silent, R"(, "SMTPTLS": "implicit")", false,
                     "The mail server did not answer in TLS (\"SMTPTLS\" is \"implicit\": TLS from the first "
                     "byte): "},
        MismatchCase{"implicit relay on the STARTTLS setting", Relay::Implicit, R"(, "SMTPTLS": "starttls")", true,
                     "The mail server sent no greeting; a relay that speaks TLS from the first byte (often on port "
                     "465) needs \"SMTPTLS\": \"implicit\": "},
        MismatchCase{"implicit relay on the default setting", Relay::Implicit, "", true,
                     "The mail server sent no greeting; a relay that speaks TLS from the first byte (often on port "
                     "465) needs \"SMTPTLS\": \"implicit\": "},
        // The certificate is checked as for STARTTLS: against the system's authorities without SMTPCAFILE.
        MismatchCase{"untrusted certificate", Relay::Implicit, R"(, "SMTPTLS": "implicit")", false,
                     "The mail server did not take the message: SSL certificate problem: "}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (auto& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Port 465 is TLS from the first byte unless the setting says otherwise; the failure names the relay so.
TEST_F(MailTest, Port465IsTlsFromTheFirstByteByDefault) {
  struct Case {
    const char* setting;
    const char* relay;
  } cases[] = {
      {"", "(relay 127.0.0.1:465, TLS from the first byte)"},
      {R"(, "SMTPTLS": "implicit")", "(relay 127.0.0.1:465, TLS from the first byte)"},
      {R"(, "SMTPTLS": "STARTTLS")", "(relay 127.0.0.1:465)"},
  };
  for (const Case& c : cases) {
    Configure(RelaySection(465, std::string(c.setting) + R"(, "SMTPTIMEOUT": 2)"));
    com::Error e = Caught([&] { TlsMail()->Send(); });  // nothing listens on loopback's port 465 here
    EXPECT_EQ(e.Number(), cdo::err::SendFailed);
    const std::string& d = e.Description();
    EXPECT_EQ(d.substr(d.size() - std::min(d.size(), std::string(c.relay).size())), c.relay) << d;
  }
}

}  // namespace
}  // namespace mailtest
