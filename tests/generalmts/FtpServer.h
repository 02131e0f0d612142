#pragma once
// A real FTP server on loopback for one test: Debian's pyftpdlib under /usr/bin/python3, rooted in a folder,
// with a user and password of its own, on a free port. Its log holds every command it received.
#include <sys/types.h>

#include <string>

namespace attachment_test {

class FtpServer {
 public:
  // options: the behaviours of ftpserver.py, comma-separated ("refuse-active", "freeze-stor", ...). Throws
  // std::runtime_error when it does not start.
  explicit FtpServer(const std::string& root, const std::string& options = "");
  ~FtpServer();
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  int Port() const { return port_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  const std::string& Root() const { return root_; }
  pid_t Pid() const { return pid_; }
  // The client commands received so far, one per line ("MKD /Quor", "PASS ******").
  std::string Commands() const;
  // Whether the server has stopped itself (a freeze-* behaviour) since the last ask.
  bool Stopped();

 private:
  std::string root_, user_, password_, log_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A loopback port on which nothing listens (bound once, then closed).
int ClosedPort();

}  // namespace attachment_test
