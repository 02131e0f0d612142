#pragma once
// A real SMTP server for one test (tests/cdo/smtp_server.py under Debian's /usr/bin/python3 with aiosmtpd) on a
// free loopback port, storing what it receives in a folder of its own; and the mail parser of Python's email
// package, for reading what was received.
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace mailtest {

struct SmtpOptions {
  bool tls = false;  // offer STARTTLS with a certificate of its own (see CaFile)
  bool implicitTls = false;  // speak TLS from the first byte, with such a certificate
  std::string user{}, password{};  // accept AUTH (over TLS) with exactly this login
  std::vector<std::string> refuse;  // receivers answered with 550
};

struct Received {
  std::string from;  // envelope
  std::vector<std::string> to;
  std::string login;  // "" without AUTH
  std::string path;  // the stored message
  std::string data;  // its bytes
};

class SmtpServer {
 public:
  explicit SmtpServer(const SmtpOptions& options = {});
  ~SmtpServer();
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;

  int Port() const { return port_; }
  std::string CaFile() const { return folder_ + "/cert.pem"; }
  // The messages stored so far, in the order received.
  std::vector<Received> Messages() const;

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int in_ = -1;
  int port_ = 0;
};

// The mail file parsed by Python's email package (see parse_mail.py for the members).
nlohmann::json ParseMail(const std::string& path);

std::string ReadFile(const std::string& path);

}  // namespace mailtest
