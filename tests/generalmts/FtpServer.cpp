/*
 * Runs a Python FTP server as a child process for a test and tears it down with it. The
 * constructor makes the root folder and a random user and password. It forks and execs the server
 * script, passes the password on the child's standard input, and reads back the port the child
 * prints. The destructor ends and reaps the child. Commands re-reads the server's log file on
 * every call, and Stopped polls the child without blocking. ClosedPort lets the kernel pick a free
 * loopback port, then closes it.
 */
#include "FtpServer.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace attachment_test {

namespace {

std::string Random(size_t n) {
  static const char* chars = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::string s;
  // Each of the 36 characters is chosen with a fresh random_device draw, so names differ between
  // servers in one run.
  for (size_t i = 0; i < n; ++i) s += chars[rd() % 36];
  return s;
}

}  // namespace

FtpServer::FtpServer(const std::string& root, const std::string& options) : root_(root) {
  std::filesystem::create_directories(root_);
  user_ = "u" + Random(8);
  password_ = "pw" + Random(16);
  log_ = root_ + ".ftp.log";
  int in[2], out[2];
  // The child's standard input is fed from "in" and its standard output goes into "out"; the
  // parent keeps only the ends it writes and reads.
  if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    const std::string script = ZEQO_FTPSERVER_SCRIPT;
    ::execl("/usr/bin/python3", "python3", script.c_str(), root_.c_str(), user_.c_str(), log_.c_str(),
            options.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The password goes through the pipe rather than execl's arguments, so it never appears in the
  // child's command line.
  const std::string line = password_ + "\n";
  (void)!::write(in[1], line.data(), line.size());
  ::close(in[1]);
  // The port line is read a byte at a time up to the newline, e.g. "2121\n" gives 2121; if the
  // child exits first, read returns 0 and port stays empty.
  std::string port;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') port += c;
  ::close(out[0]);
  if (port.empty()) throw std::runtime_error("the FTP server did not start");
  port_ = std::stoi(port);
}

FtpServer::~FtpServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGCONT);  // a stopped server would keep the termination pending
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
  }
}

std::string FtpServer::Commands() const {
  std::ifstream in(log_);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    auto at = line.find("<- ");
    if (at != std::string::npos) out += line.substr(at + 3) + "\n";
  }
  return out;
}

bool FtpServer::Stopped() {
  int status = 0;
  // WNOHANG returns 0 while nothing changed, and WUNTRACED makes a stop reportable; each stop is
  // reported once, so a second call after the same stop is false.
  return ::waitpid(pid_, &status, WUNTRACED | WNOHANG) == pid_ && WIFSTOPPED(status);
}

int ClosedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays 0 from the zeroed addr, so bind takes an ephemeral port, which getsockname
  // reads back before the socket is closed.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  return ntohs(addr.sin_port);
}

}  // namespace attachment_test
