// The pickup folder: the message is rendered by the same libcurl SMTP conversation as for a relay, held with
// a receiver inside the process on a loopback port that serves only that conversation, and written as one .eml file.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "Transport.h"
#include "cdo/Message.h"

namespace cdo::detail {

namespace {

[[noreturn]] void PickupFailed(const std::string& folder, const std::string& why) {
  com::Raise(err::SendFailed, kSource, "Cannot write the message to the pickup folder \"" + folder + "\": " + why);
}

// The receiving side of one SMTP conversation: accepts every command and keeps what follows DATA, with the
// dot-stuffing undone, as a relay stores it.
class Receiver {
 public:
  explicit Receiver(int fd) : fd_(fd) {}
  ~Receiver() { ::close(fd_); }

  void Run() {
    Say("220 pickup");
    std::string line;
    while (ReadLine(line)) {
      std::string verb = line.substr(0, 4);
      for (auto& ch : verb) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      if (verb == "DATA") {
        Say("354 end with <CRLF>.<CRLF>");
        while (ReadLine(line) && line != ".") {
          message_ += line[0] == '.' ? line.substr(1) : line;
          message_ += "\r\n";
        }
        complete_ = line == ".";
        Say("250 kept");
      } else if (verb == "QUIT") {
        Say("221 bye");
        return;
      } else {
        Say("250 pickup");
      }
    }
  }

  bool Complete() const { return complete_; }
  std::string Take() { return std::move(message_); }

 private:
  void Say(const std::string& reply) {
    std::string out = reply + "\r\n";
    for (size_t done = 0; done < out.size();) {
      ssize_t k = ::send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return;
      done += size_t(k);
    }
  }
  // One line without its CRLF; false at the end of the stream.
  bool ReadLine(std::string& line) {
    for (;;) {
      auto at = buffer_.find("\r\n");
      if (at != std::string::npos) {
        line = buffer_.substr(0, at);
        buffer_.erase(0, at + 2);
        return true;
      }
      char chunk[16384];
      ssize_t k = ::recv(fd_, chunk, sizeof chunk, 0);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return false;
      buffer_.append(chunk, size_t(k));
    }
  }

  int fd_;
  std::string buffer_, message_;
  bool complete_ = false;
};

std::string RandomName() {
  unsigned char bytes[16];
  for (size_t got = 0; got < sizeof bytes;) {
    ssize_t k = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) com::Raise(err::SendFailed, kSource, std::string("No random name: ") + std::strerror(errno));
    got += size_t(k);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string name;
  for (unsigned char b : bytes) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return name;
}

}  // namespace

std::string RenderMessage(const MailContent& mail) {
  auto fail = [](const char* what) {
    com::Raise(err::SendFailed, kSource,
               std::string("Cannot render the message: ") + what + ": " + std::strerror(errno));
  };
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) fail("socket");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closeListener{listener};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &len) != 0 || ::listen(listener, 4) != 0)
    fail("listen");

  std::atomic<int> clientPort{0};
  std::unique_ptr<Receiver> receiver;
  // Serves the one connection that comes from our own client socket; any other is closed unanswered.
  std::thread serve([&] {
    for (;;) {
      sockaddr_in peer{};
      socklen_t n = sizeof peer;
      int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &n, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      if (peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || ntohs(peer.sin_port) != clientPort.load()) {
        ::close(fd);
        continue;
      }
      receiver = std::make_unique<Receiver>(fd);
      receiver->Run();
      return;
    }
  });
  struct Joiner {
    std::thread& t;
    int listener;
    ~Joiner() {
      ::shutdown(listener, SHUT_RDWR);  // wakes the accept when the client never came
      t.join();
    }
  };
  SmtpTarget target;
  target.url = "smtp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  target.localPort = &clientPort;
  {
    Joiner join{serve, listener};
    SendOverSmtp(mail, target);
  }
  if (!receiver || !receiver->Complete()) com::Raise(err::SendFailed, kSource, "Cannot render the message");
  return receiver->Take();
}

void WriteToPickup(const MailContent& mail, const std::string& folder) {
  const std::string message = RenderMessage(mail);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) PickupFailed(folder, ec.message());
  // Exclusive create under an unpredictable name, so that nothing can be planted or read half-written.
  std::string temporary, name;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    name = RandomName();
    temporary = folder + "/." + name + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (fd < 0 && (errno != EEXIST || attempt > 3)) PickupFailed(folder, std::strerror(errno));
  }
  auto failed = [&](int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    PickupFailed(folder, std::strerror(error));
  };
  for (size_t done = 0; done < message.size();) {
    ssize_t k = ::write(fd, message.data() + done, message.size() - done);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) failed(errno);
    done += size_t(k);
  }
  if (::fsync(fd) != 0) failed(errno);
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    PickupFailed(folder, std::strerror(error));
  }
  const std::string final = folder + "/" + name + ".eml";
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    PickupFailed(folder, std::strerror(error));
  }
}

}  // namespace cdo::detail
